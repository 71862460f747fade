#include "storage/ordered_map.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

OrderedMap<int> numbered(int count)
{
    OrderedMap<int> map;
    for (int i = 0; i < count; ++i)
        map.insert(QStringLiteral("k%1").arg(i), i);
    return map;
}

// Removing a few keys or most of them leaves the same map, in the same order, and a copy taken before is
// left as it was.
TEST(OrderedMapTakeAll, LeavesTheRestInOrderWhateverShareGoes)
{
    struct Case {
        const char* name;
        QSet<QString> keys;
        QList<int> left;
    };
    const QList<Case> cases {
        { "none", {}, { 0, 1, 2, 3, 4 } },
        { "one", { QStringLiteral("k2") }, { 0, 1, 3, 4 } },
        { "most", { QStringLiteral("k0"), QStringLiteral("k1"), QStringLiteral("k3") }, { 2, 4 } },
        { "all",
            { QStringLiteral("k0"), QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3"),
                QStringLiteral("k4") },
            {} },
        { "most, with keys not held", { QStringLiteral("k4"), QStringLiteral("x"), QStringLiteral("y") },
            { 0, 1, 2, 3 } },
    };
    for (const Case& c : cases) {
        OrderedMap<int> map = numbered(5);
        const OrderedMap<int> before = map;
        map.takeAll(c.keys);
        EXPECT_EQ(map.values(), c.left) << c.name;
        EXPECT_EQ(map.size(), c.left.size()) << c.name;
        for (const int i : c.left)
            EXPECT_EQ(map.value(QStringLiteral("k%1").arg(i)), i) << c.name;
        for (const QString& key : c.keys)
            EXPECT_FALSE(map.contains(key)) << c.name;
        EXPECT_EQ(before, numbered(5)) << c.name;
        // The same keys as a list, each named twice.
        OrderedMap<int> listed = numbered(5);
        QList<QString> twice(c.keys.cbegin(), c.keys.cend());
        twice += twice;
        listed.takeAll(twice);
        EXPECT_EQ(listed, map) << c.name;
        for (const int i : c.left)
            EXPECT_EQ(listed.value(QStringLiteral("k%1").arg(i)), i) << c.name;
    }
}

// Many keys at once, found by their text's place where they are the map's own strings and looked up
// where they are not: the same map whichever way each key is given, each named once or more, held or not.
TEST(OrderedMapTakeAll, ManyKeysGoWhetherOrNotTheyAreTheMapsOwnStrings)
{
    enum class Given { own, copyOfText, twiceOwn, ownAndCopy, notHeld };
    struct Case {
        const char* name;
        int count;
        // The key k<i> goes when i % every == 0; the way it is given is chosen by i.
        int every;
    };
    const QList<Case> cases {
        { "most of a large map", 600, 1 },
        { "half", 600, 2 },
        { "a few of many, above the look-up threshold", 2000, 20 },
        { "below the threshold", 200, 4 },
    };
    for (const Case& c : cases) {
        OrderedMap<int> map = numbered(c.count);
        const OrderedMap<int> before = map;
        QList<QString> keys;
        QList<int> left;
        for (int i = 0; i < c.count; ++i) {
            if (i % c.every != 0) {
                left.push_back(i);
                continue;
            }
            const QString& own = map.keys().at(i);
            const QString copy = QString(own.constData(), own.size()); // the same text elsewhere
            switch (static_cast<Given>(i % 5)) {
            case Given::own:
                keys.push_back(own);
                break;
            case Given::copyOfText:
                keys.push_back(copy);
                break;
            case Given::twiceOwn:
                keys.push_back(own);
                keys.push_back(own);
                break;
            case Given::ownAndCopy:
                keys.push_back(copy);
                keys.push_back(own);
                break;
            case Given::notHeld:
                keys.push_back(own);
                keys.push_back(QStringLiteral("x%1").arg(i));
                break;
            }
        }
        // A text that starts where a held key does but is shorter is another key, not held.
        keys.push_back(QString::fromRawData(map.keys().at(1).constData(), 1));
        map.takeAll(keys);
        EXPECT_EQ(map.values(), left) << c.name;
        for (qsizetype at = 0; at < map.size(); ++at)
            EXPECT_EQ(map.value(map.keys().at(at)), left.at(at)) << c.name;
        for (const QString& key : std::as_const(keys))
            EXPECT_FALSE(map.contains(key)) << c.name << " " << key.toStdString();
        EXPECT_EQ(before, numbered(c.count)) << c.name;
        // The same keys one at a time leave the same map.
        OrderedMap<int> oneByOne = numbered(c.count);
        for (const QString& key : std::as_const(keys))
            oneByOne.take(key);
        EXPECT_EQ(oneByOne, map) << c.name;
    }
}

// Taking one key, replacing a value and adding one after: each key still finds its own value, in order.
TEST(OrderedMapTake, KeepsEveryOtherKeyWithItsValue)
{
    for (int taken = 0; taken < 5; ++taken) {
        OrderedMap<int> map = numbered(5);
        EXPECT_EQ(map.take(QStringLiteral("k%1").arg(taken)), taken);
        EXPECT_EQ(map.take(QStringLiteral("k%1").arg(taken)), std::nullopt);
        map.insert(QStringLiteral("k%1").arg((taken + 1) % 5), 10);
        map.insert(QStringLiteral("k%1").arg(taken), 20); // back after a removal: it goes last
        QList<int> expected;
        for (int i = 0; i < 5; ++i) {
            if (i != taken)
                expected.push_back(i == (taken + 1) % 5 ? 10 : i);
        }
        expected.push_back(20);
        EXPECT_EQ(map.values(), expected) << taken;
        for (qsizetype at = 0; at < map.size(); ++at)
            EXPECT_EQ(map.value(map.keys().at(at)), expected.at(at)) << taken;
    }
}

} // namespace
} // namespace pelmora
