/*
 * Checks the kaomoji groups, the flat list made from them and the builder that puts a kaomoji
 * together from parts. The first test pins the group order, the opening groups and some rules for
 * the texts. The second rebuilds the flat list from the same groups and expects an equal result,
 * order included. The builder test looks up parts by index and then passes picked ones through
 * build(), so reordering a part list breaks it.
 */
#include "characters/kaomoji.h"

#include "utf16_text.h"

#include <QSet>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::u;

TEST(Kaomoji, TheFirstGroupsAreTheFixedOnes)
{
    const auto& groups = kaomojiGroups();
    // A wrong count stops the test here, before the fixed indexes 0 to 4 below are read.
    ASSERT_EQ(groups.size(), 25);
    struct Expected {
        const char16_t* id;
        const char16_t* title;
        QStringList keywords;
        qsizetype count;
        QStringList first;
    };
    const Expected expected[] = {
        { u"joy", u"Joy",
            { QStringLiteral("happy"), QStringLiteral("smile"), QStringLiteral("glad"), QStringLiteral("yay"),
                QStringLiteral("excited") },
            32, { u(u"(＾▽＾)"), u(u"(^_^)"), u(u"(^o^)"), u(u"(*^▽^*)"), u(u"ヽ(・∀・)ﾉ"), u(u"(≧▽≦)") } },
        { u"love", u"Love",
            { QStringLiteral("heart"), QStringLiteral("cute"), QStringLiteral("kiss"), QStringLiteral("crush"),
                QStringLiteral("adore") },
            20, { u(u"(♡°▽°♡)"), u(u"(´∀｀)♡"), u(u"(◍•ᴗ•◍)❤"), u(u"(ღ˘⌣˘ღ)") } },
        { u"shy", u"Shy",
            { QStringLiteral("blush"), QStringLiteral("embarrassed"), QStringLiteral("bashful"),
                QStringLiteral("flustered") },
            14, { u(u"(⁄ ⁄•⁄ω⁄•⁄ ⁄)"), u(u"(/ω＼)"), u(u"(〃▽〃)"), u(u"(///▽///)") } },
        { u"sad", u"Sad",
            { QStringLiteral("cry"), QStringLiteral("tears"), QStringLiteral("upset"), QStringLiteral("unhappy"),
                QStringLiteral("sorrow") },
            20, { u(u"(╥﹏╥)"), u(u"(T_T)"), u(u"(ಥ﹏ಥ)"), u(u"(;﹏;)") } },
    };
    for (qsizetype i = 0; i < 4; ++i) {
        const KaomojiGroup& g = groups[i];
        EXPECT_EQ(g.id, u(expected[i].id));
        EXPECT_EQ(g.title, u(expected[i].title));
        EXPECT_EQ(g.keywords, expected[i].keywords);
        EXPECT_EQ(g.kaomoji.size(), expected[i].count) << g.id.toStdString();
        // Only the opening entries are compared, as many as first holds. Appending to one of these
        // groups therefore means changing just its count.
        EXPECT_EQ(g.kaomoji.mid(0, expected[i].first.size()), expected[i].first);
    }
    EXPECT_EQ(groups[4].id, QStringLiteral("comfort"));
    EXPECT_TRUE(groups[4].kaomoji.contains(u(u"ヽ(~_~(・_・ )ゝ")));
    EXPECT_TRUE(groups[4].kaomoji.contains(u(u"(つ≧▽≦)つ(╥﹏╥)")));

    QSet<QString> ids;
    for (const KaomojiGroup& g : groups) {
        EXPECT_EQ(g.id, g.id.toLower());
        EXPECT_FALSE(g.title.isEmpty());
        EXPECT_FALSE(g.kaomoji.isEmpty()) << g.id.toStdString();
        ids.insert(g.id);
        for (const QString& k : g.kaomoji) {
            EXPECT_FALSE(k.isEmpty());
            EXPECT_EQ(k, k.trimmed()) << k.toStdString();
        }
    }
    // The set swallows repeated ids, so 25 entries for 25 groups prove that no two groups share
    // one.
    EXPECT_EQ(ids.size(), 25);
}

TEST(Kaomoji, AllKaomojiKeepsTheFirstPlaceOfEachText)
{
    QStringList expected;
    for (const KaomojiGroup& g : kaomojiGroups()) {
        for (const QString& k : g.kaomoji) {
            if (!expected.contains(k))
                expected << k;
        }
    }
    EXPECT_EQ(allKaomoji(), expected);
    // begin() and end() come from separate calls, so this relies on allKaomoji() handing out the
    // same list both times.
    EXPECT_EQ(QSet<QString>(allKaomoji().begin(), allKaomoji().end()).size(), allKaomoji().size());
    // The magic group repeats one of joy's: it is listed once, at joy's place.
    EXPECT_EQ(allKaomoji().indexOf(u(u"(ﾉ◕ヮ◕)ﾉ*:･ﾟ✧")), kaomojiGroups()[0].kaomoji.indexOf(u(u"(ﾉ◕ヮ◕)ﾉ*:･ﾟ✧")));
}

TEST(KaomojiBuilder, OffersThePartsInOrderAndJoinsThem)
{
    EXPECT_EQ(KaomojiBuilder::arms().size(), 12);
    EXPECT_EQ(KaomojiBuilder::faces().size(), 8);
    EXPECT_EQ(KaomojiBuilder::eyes().size(), 20);
    EXPECT_EQ(KaomojiBuilder::mouths().size(), 20);
    // A default-made pair stands for leaving that part out: arms offer it first, faces last.
    const KaomojiBuilder::Pair none;
    EXPECT_EQ(KaomojiBuilder::arms().front(), none);
    EXPECT_EQ(KaomojiBuilder::faces().back(), none);
    EXPECT_EQ(KaomojiBuilder::arms()[10], (KaomojiBuilder::Pair { u(u"(ﾉ"), u(u")ﾉ") }));
    EXPECT_EQ(KaomojiBuilder::eyes()[15], (KaomojiBuilder::Pair { u(u"ò"), u(u"ó") }));
    EXPECT_EQ(KaomojiBuilder::mouths().back(), u(u"⌓"));

    struct Case {
        KaomojiBuilder::Pair arms, face, eyes;
        const char16_t* mouth;
        const char16_t* expected;
    };
    // build() nests the pairs around the mouth: left arm, left face, left eye, mouth, then the
    // right halves in reverse. In the third case arms[10] gives "(ﾉ" and ")ﾉ", the face ʕ and ʔ,
    // the eyes ᗒ and ᗕ, so the result is (ﾉʕᗒᗜᗕʔ)ﾉ. With three empty pairs the mouth stands alone.
    const Case cases[] = {
        { KaomojiBuilder::arms()[1], KaomojiBuilder::faces()[0], KaomojiBuilder::eyes()[2], u"‿", u"ヽ(◕‿◕)ﾉ" },
        { none, none, none, u"ω", u"ω" },
        { KaomojiBuilder::arms()[10], KaomojiBuilder::faces()[2], KaomojiBuilder::eyes()[18], u"ᗜ", u"(ﾉʕᗒᗜᗕʔ)ﾉ" },
        { none, KaomojiBuilder::faces()[1], KaomojiBuilder::eyes()[5], u"_", u"（>_<）" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(KaomojiBuilder::build(c.arms, c.face, c.eyes, u(c.mouth)), u(c.expected));
}

} // namespace
} // namespace pelmora
