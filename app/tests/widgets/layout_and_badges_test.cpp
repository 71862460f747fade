#include "widgets/badges.h"
#include "widgets/layout_metrics.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

TEST(PageLayout, GuttersAndTopPaddingFollowTheWindowClasses)
{
    struct Case {
        double width;
        double gutter;
        double top;
        double denseTop;
    };
    for (const Case& c : { Case { 0, 16, 16, 16 }, Case { 719.9, 16, 16, 16 }, Case { 720, 24, 40, 24 },
             Case { 1179.9, 24, 40, 24 }, Case { 1180, 40, 40, 24 }, Case { 2400, 40, 40, 24 } }) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(pageGutters(c.width), c.gutter);
        EXPECT_EQ(pageTopPadding(c.width, false), c.top);
        EXPECT_EQ(pageTopPadding(c.width, true), c.denseTop);
    }
}

TEST(ResponsiveGrid, TakesOneColumnLessWhenThatAvoidsARaggedRow)
{
    struct Case {
        double width;
        double minTile;
        double spacing;
        int maxColumns;
        int count;
        int columns;
        double tile;
    };
    const Case cases[] = {
        { 1000, 230, 16, 4, 6, 3, (1000 - 32) / 3.0 }, // 6 is no multiple of 4, but 3 divides it
        { 1000, 230, 16, 4, 5, 4, (1000 - 48) / 4.0 }, // 3 does not divide 5
        { 1000, 230, 16, 4, 3, 4, (1000 - 48) / 4.0 }, // not more children than columns
        { 1000, 230, 16, 4, 8, 4, (1000 - 48) / 4.0 }, // a whole number of rows already
        { 1000, 230, 16, 2, 9, 2, (1000 - 16) / 2.0 }, // the greatest number of columns caps the fit
        { 1000, 230, 16, 3, 4, 2, (1000 - 16) / 2.0 }, // two columns divide 4
        { 1000, 230, 16, 2, 3, 2, (1000 - 16) / 2.0 }, // never down to a single column
        { 100, 230, 16, 4, 6, 1, 100 }, // room for less than one tile: one column of the width
        { 0, 230, 16, 4, 2, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " wide, " << c.count << " children");
        const auto grid = responsiveGrid(c.width, c.minTile, c.spacing, c.maxColumns, c.count);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_DOUBLE_EQ(grid.tileWidth, c.tile);
    }
}

TEST(StatusStyles, TonesTiersAndPostStatusesUseTheirTables)
{
    EXPECT_EQ(toneColors(Tone::neutral), (ToneColors { QStringLiteral("inkMuted"), QStringLiteral("well") }));
    EXPECT_EQ(toneColors(Tone::info), (ToneColors { QStringLiteral("info"), QStringLiteral("infoSoft") }));
    EXPECT_EQ(tierBadgeStyle(PlatformTier::webSession).label, QStringLiteral("Web session"));
    EXPECT_EQ(tierBadgeStyle(PlatformTier::webSession).tone, Tone::danger);
    EXPECT_EQ(tierBadgeStyle(PlatformTier::openApi).label, QStringLiteral("Auto"));
    EXPECT_EQ(tierBadgeStyle(PlatformTier::byokApi).tone, Tone::info);

    const auto target = [](TargetStatus status) {
        PostTarget t;
        t.accountId = QStringLiteral("a");
        t.status = status;
        return t;
    };
    struct Case {
        PostStatus status;
        QList<TargetStatus> targets;
        QString label;
        Tone tone;
    };
    const Case cases[] = {
        { PostStatus::scheduled, { TargetStatus::published, TargetStatus::pending }, QStringLiteral("Partly published"),
            Tone::accent },
        { PostStatus::scheduled, { TargetStatus::handedOff }, QStringLiteral("Partly published"), Tone::accent },
        { PostStatus::scheduled, { TargetStatus::pending }, QStringLiteral("Scheduled"), Tone::accent },
        { PostStatus::published, { TargetStatus::published }, QStringLiteral("Published"), Tone::success },
        // Only a scheduled post is partly published.
        { PostStatus::partial, { TargetStatus::published, TargetStatus::failed }, QStringLiteral("Needs you"),
            Tone::warning },
        { PostStatus::draft, {}, QStringLiteral("Draft"), Tone::neutral },
        { PostStatus::publishing, {}, QStringLiteral("Publishing"), Tone::info },
        { PostStatus::failed, {}, QStringLiteral("Failed"), Tone::danger },
        { PostStatus::cancelled, {}, QStringLiteral("Cancelled"), Tone::neutral },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        Post post;
        post.status = c.status;
        for (const TargetStatus s : c.targets)
            post.targets.append(target(s));
        const StatusStyle style = postStatusStyleOf(post);
        EXPECT_EQ(style.label, c.label);
        EXPECT_EQ(style.tone, c.tone);
    }

    // Back in the queue after a failure: nothing out yet reads "Will retry", and so does the target itself.
    PostTarget retried = target(TargetStatus::pending);
    retried.result = PublishResult::failure(PublishError::of(PublishErrorKind::network, QStringLiteral("Timed out.")));
    Post waiting;
    waiting.status = PostStatus::scheduled;
    waiting.targets = { retried };
    EXPECT_EQ(postStatusStyleOf(waiting).label, QStringLiteral("Will retry"));
    EXPECT_EQ(postStatusStyleOf(waiting).tone, Tone::warning);
    waiting.targets.prepend(target(TargetStatus::published));
    EXPECT_EQ(postStatusStyleOf(waiting).label, QStringLiteral("Partly published"));
    EXPECT_EQ(targetStatusStyleOf(retried).label, QStringLiteral("Will retry"));
    EXPECT_EQ(targetStatusStyleOf(target(TargetStatus::pending)).label, QStringLiteral("Queued"));
}

TEST(CharRing, ColourNumberAndSizeFollowTheRatio)
{
    struct Case {
        int used;
        std::optional<int> limit;
        bool alwaysShow;
        int parts;
        QString ring;
        bool showNumber;
        QString number;
        QString numberColor;
        bool over;
    };
    const QString none;
    const Case cases[] = {
        { 450, 500, false, 1, QStringLiteral("warning"), true, QStringLiteral("50"), QStringLiteral("warning"), false },
        { 390, 500, false, 1, QStringLiteral("accent"), false, QStringLiteral("110"), QStringLiteral("inkFaint"),
            false },
        { 390, 500, true, 1, QStringLiteral("accent"), true, QStringLiteral("110"), QStringLiteral("inkFaint"), false },
        { 400, 500, false, 1, QStringLiteral("accent"), true, QStringLiteral("100"), QStringLiteral("inkFaint"),
            false },
        { 510, 500, false, 1, QStringLiteral("danger"), true, QStringLiteral("-10"), QStringLiteral("danger"), true },
        { 500, 500, false, 1, QStringLiteral("warning"), true, QStringLiteral("0"), QStringLiteral("warning"), false },
        { 0, 0, false, 1, QStringLiteral("warning"), true, QStringLiteral("0"), QStringLiteral("warning"), false },
        { 700, 500, false, 3, QStringLiteral("info"), true, QStringLiteral("3 parts"), QStringLiteral("info"), true },
        { 100, 500, false, 3, QStringLiteral("info"), true, QStringLiteral("3 parts"), QStringLiteral("info"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.used << " of " << c.limit.value_or(-1) << " in " << c.parts);
        const CharRingView view = charRingView(c.used, c.limit, true, c.alwaysShow, c.parts);
        EXPECT_TRUE(view.hasRing);
        EXPECT_EQ(view.ringColor, c.ring);
        EXPECT_EQ(view.showNumber, c.showNumber);
        EXPECT_EQ(view.number, c.number);
        EXPECT_EQ(view.numberColor, c.numberColor);
        EXPECT_EQ(view.over, c.over);
        EXPECT_DOUBLE_EQ(view.sizeFactor, c.over ? 1.15 : 1.0);
        EXPECT_GE(view.progress, 0.0);
        EXPECT_LE(view.progress, 1.0);
    }

    EXPECT_FALSE(charRingView(450, 500, false, true, 1).showNumber) << "never without show count";
    const CharRingView thread = charRingView(700, 500, true, false, 3);
    EXPECT_EQ(thread.tooltip, QStringLiteral("700 characters → 3-part thread"));
    EXPECT_EQ(thread.numberKey, QStringLiteral("p3"));
    EXPECT_EQ(charRingView(450, 500, true, false, 1).tooltip, QStringLiteral("450 / 500 characters"));

    const CharRingView bare = charRingView(42, std::nullopt, true, false, 1);
    EXPECT_FALSE(bare.hasRing);
    EXPECT_EQ(bare.number, QStringLiteral("42"));
    EXPECT_EQ(bare.numberColor, QStringLiteral("inkFaint"));
    EXPECT_TRUE(bare.tooltip.isEmpty());
}

} // namespace
} // namespace pelmora
