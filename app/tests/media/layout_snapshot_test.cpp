// What a layout on a worker reads of the emoji and custom font records: the snapshot its job took on the
// main thread, while the main thread goes on reading its own records.
#include "media/custom_fonts.h"
#include "media/emoji_support.h"
#include "media/layout_snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace pelmora {
namespace layout_snapshot_test {

struct Seen {
    QString shown;
    std::optional<EmojiDraw> known;
    std::optional<QString> alias;
    QStringList subsets;
};

TEST(LayoutSnapshot, AThreadWithAScopeReadsTheSnapshotAndTheMainThreadItsRecords)
{
    // A cluster no other test asks about, and a font never registered.
    const QString flamingo = QString::fromUcs4(U"\U0001F9A9", 1);
    const QString text = QStringLiteral("pink ") + flamingo + QStringLiteral(" birds");
    const QString family = QStringLiteral("Snapshot Serif");
    const auto look = [&] {
        return Seen { EmojiSupport::withoutMissing(text), EmojiSupport::known(flamingo),
            CustomFontRegistry::registeredAlias(family), CustomFontRegistry::subsetAliases(family) };
    };
    LayoutSnapshot snapshot;
    snapshot.emojiDraws.insert(flamingo, EmojiDraw::missing);
    snapshot.fontAliases.insert(family, QStringLiteral("PELMORA font: Snapshot Serif"));
    snapshot.fontSubsets.insert(family, { QStringLiteral("PELMORA font: Snapshot Serif 2") });
    const LayoutSnapshot empty;

    Seen scoped;
    Seen nested;
    Seen after;
    std::thread worker([&] {
        {
            const LayoutSnapshotScope scope(snapshot);
            scoped = look();
            {
                const LayoutSnapshotScope inner(empty);
                nested = look();
            }
            EXPECT_EQ(LayoutSnapshotScope::current(), &snapshot) << "an inner scope gives back the outer one";
        }
        EXPECT_EQ(LayoutSnapshotScope::current(), nullptr);
        after = look();
    });
    worker.join();
    EXPECT_EQ(scoped.shown, QStringLiteral("pink  birds")) << "the snapshot's missing emoji is left out";
    EXPECT_EQ(scoped.known, EmojiDraw::missing);
    EXPECT_EQ(scoped.alias, QStringLiteral("PELMORA font: Snapshot Serif"));
    EXPECT_EQ(scoped.subsets, QStringList { QStringLiteral("PELMORA font: Snapshot Serif 2") });
    EXPECT_EQ(nested.shown, text);
    EXPECT_FALSE(nested.known);
    EXPECT_FALSE(nested.alias);
    EXPECT_TRUE(nested.subsets.isEmpty());

    // The main thread never learnt of the cluster nor the font: its records are untouched by the snapshot.
    const Seen here = look();
    EXPECT_EQ(here.shown, text);
    EXPECT_FALSE(here.known);
    EXPECT_FALSE(here.alias);
    EXPECT_TRUE(here.subsets.isEmpty());
    EXPECT_EQ(after.shown, text) << "without a scope a thread reads the records";

    // Taken on the main thread, a snapshot holds what probing each cluster answered, and the fonts asked for.
    const LayoutSnapshot taken = takeLayoutSnapshot({ text, QStringLiteral("no emoji") }, { family });
    ASSERT_TRUE(EmojiSupport::known(flamingo)) << "probed as before a drawing";
    EXPECT_EQ(taken.emojiDraws.value(flamingo), *EmojiSupport::known(flamingo));
    EXPECT_EQ(taken.emojiDraws.size(), 1);
    EXPECT_FALSE(taken.fontAliases.contains(family)) << "not registered";
    EXPECT_TRUE(taken.fontSubsets.value(family).isEmpty());
}

} // namespace layout_snapshot_test
} // namespace pelmora
