// The activity list's filters, tiles, per-day values, sparkline and footer labels.
#include "ui/posts/activity_rules.h"
#include "widgets/badges.h"

#include "state_fakes.h"

#include <QPainterPath>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::makePost;
using testing::makeTarget;

PostPtr updatedAt(const QString& id, DateTime at, QList<PostTarget> targets, PostStatus status = PostStatus::partial)
{
    Post post = *makePost(id, status, std::move(targets));
    post.updatedAt = at;
    return std::make_shared<const Post>(post);
}

PostTarget partlyLiveFailed()
{
    // A thread broken part-way that cannot resume: not worth a retry.
    return makeTarget(QStringLiteral("z"), TargetStatus::failed,
        PublishResult::partialFailure(
            PublishError::of(PublishErrorKind::network, QStringLiteral("Part 2 of 3 failed: x")), QStringLiteral("r1"),
            std::nullopt, { .threadRemoteIds = { QStringLiteral("r1") } }));
}

TEST(ActivityRules, FilterMatch)
{
    const PostPtr waiting = makePost(
        QStringLiteral("w"), PostStatus::partial, { makeTarget(QStringLiteral("a"), TargetStatus::awaitingHandoff) });
    const PostPtr failed = makePost(
        QStringLiteral("f"), PostStatus::failed, { makeTarget(QStringLiteral("a"), TargetStatus::cancelled) });
    const PostPtr stuck = makePost(QStringLiteral("s"), PostStatus::failed, { partlyLiveFailed() });
    const PostPtr published = makePost(
        QStringLiteral("p"), PostStatus::published, { makeTarget(QStringLiteral("a"), TargetStatus::published) });
    struct Row {
        PostPtr post;
        bool all, attention, failed, published;
    };
    const Row rows[] = {
        { waiting, true, true, false, false },
        { failed, true, false, true, false },
        { stuck, true, false, false, false },
        { published, true, false, false, true },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(activityMatches(*row.post, ActivityFilter::all), row.all) << row.post->id.toStdString();
        EXPECT_EQ(activityMatches(*row.post, ActivityFilter::attention), row.attention) << row.post->id.toStdString();
        EXPECT_EQ(activityMatches(*row.post, ActivityFilter::failed), row.failed) << row.post->id.toStdString();
        EXPECT_EQ(activityMatches(*row.post, ActivityFilter::published), row.published) << row.post->id.toStdString();
    }
}

TEST(ActivityRules, TilesWithoutPostsReadZeroAndAreNeutralAndNotTappable)
{
    const QList<ActivityTile> tiles = activityTiles({}, DateTime::utc(2026, 3, 10, 12));
    ASSERT_EQ(tiles.size(), 4);
    QStringList labels;
    for (const ActivityTile& tile : tiles) {
        labels.append(tile.label);
        EXPECT_EQ(tile.value, 0);
        EXPECT_FALSE(tile.tap.has_value());
    }
    EXPECT_EQ(labels,
        QStringList({ QStringLiteral("Posts this week"), QStringLiteral("Networks reached"),
            QStringLiteral("Waiting for you"), QStringLiteral("Failed") }));
    EXPECT_EQ(tiles[0].tone, Tone::accent);
    EXPECT_EQ(tiles[1].tone, Tone::info);
    EXPECT_EQ(tiles[2].tone, Tone::neutral);
    EXPECT_EQ(tiles[3].tone, Tone::neutral);
    EXPECT_EQ(tiles[0].sparkline, QList<double>(7, 0.0));
    EXPECT_FALSE(tiles[2].sparkline.has_value());
    EXPECT_EQ(activitySegments(0, 0),
        (QList<ActivitySegment> { { ActivityFilter::all, QStringLiteral("All") },
            { ActivityFilter::attention, QStringLiteral("Needs you") },
            { ActivityFilter::failed, QStringLiteral("Failed") },
            { ActivityFilter::published, QStringLiteral("Published") } }));
}

TEST(ActivityRules, TilesCountTheWeekTheWaitingAndTheFailed)
{
    const ScopedLocalZone zone(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    const DateTime now = DateTime::local(2026, 3, 10, 12);
    const QList<PostPtr> history = {
        // Today: two networks reached, two waiting for a hand-off.
        updatedAt(QStringLiteral("today"), now - std::chrono::hours(1),
            { makeTarget(QStringLiteral("a"), TargetStatus::published),
                makeTarget(QStringLiteral("b"), TargetStatus::handedOff),
                makeTarget(QStringLiteral("c"), TargetStatus::awaitingHandoff),
                makeTarget(QStringLiteral("d"), TargetStatus::awaitingHandoff) }),
        // Three days ago: one reached, one failed.
        updatedAt(QStringLiteral("older"), DateTime::local(2026, 3, 7, 23, 30),
            { makeTarget(QStringLiteral("a"), TargetStatus::published),
                makeTarget(QStringLiteral("b"), TargetStatus::failed) }),
        // Seven days and a minute ago: counted neither in the week nor in the line, but its failure counts.
        updatedAt(QStringLiteral("old"), now - std::chrono::seconds(604800 + 60),
            { makeTarget(QStringLiteral("a"), TargetStatus::published),
                makeTarget(QStringLiteral("b"), TargetStatus::cancelled) }),
    };
    const QList<ActivityTile> tiles = activityTiles(history, now);
    EXPECT_EQ(tiles[0].value, 2);
    EXPECT_EQ(tiles[0].sparkline, (QList<double> { 0, 0, 0, 1, 0, 0, 1 }));
    EXPECT_EQ(tiles[1].value, 3);
    EXPECT_EQ(tiles[1].sparkline, (QList<double> { 0, 0, 0, 1, 0, 0, 2 }));
    EXPECT_EQ(tiles[2].value, 2);
    EXPECT_EQ(tiles[2].tone, Tone::warning);
    EXPECT_EQ(tiles[2].tap, ActivityFilter::attention);
    EXPECT_EQ(tiles[3].value, 2);
    EXPECT_EQ(tiles[3].tone, Tone::danger);
    EXPECT_EQ(tiles[3].tap, ActivityFilter::failed);
    EXPECT_EQ(activitySegments(2, 2)[1].label, QStringLiteral("Needs you (2)"));
    EXPECT_EQ(activitySegments(2, 2)[2].label, QStringLiteral("Failed (2)"));
}

TEST(ActivityRules, PerDayGoesByTheLocalDateOfTheZone)
{
    // 23:30 in Berlin on 7 March is 22:30 UTC; in Tokyo it is already 8 March.
    const PostPtr post = updatedAt(QStringLiteral("p"), DateTime::utc(2026, 3, 7, 22, 30), {});
    const auto one = [](const Post&) { return 1; };
    {
        const ScopedLocalZone zone(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
        EXPECT_EQ(
            activityPerDay({ post }, one, DateTime::utc(2026, 3, 10, 12)), (QList<double> { 0, 0, 0, 1, 0, 0, 0 }));
    }
    {
        const ScopedLocalZone zone(QTimeZone(QByteArrayLiteral("Asia/Tokyo")));
        EXPECT_EQ(
            activityPerDay({ post }, one, DateTime::utc(2026, 3, 10, 12)), (QList<double> { 0, 0, 0, 0, 1, 0, 0 }));
    }
}

// A week in which summer time starts: each post keeps the date its own moment has there, not the date it
// would have at today's offset.
TEST(ActivityRules, PerDayReadsEachDateAcrossAChangeToSummerTime)
{
    // Berlin moves from UTC+1 to UTC+2 at 01:00 UTC on 29 March 2026; now is 14:00 on 30 March there.
    const ScopedLocalZone zone(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    const DateTime now = DateTime::utc(2026, 3, 30, 12);
    const QList<PostPtr> posts {
        // 23:30 on 24 March (00:30 on the 25th at summer time's offset): six days back.
        updatedAt(QStringLiteral("a"), DateTime::utc(2026, 3, 24, 22, 30), {}),
        // 23:30 on 28 March, the last evening of winter time.
        updatedAt(QStringLiteral("b"), DateTime::utc(2026, 3, 28, 22, 30), {}),
        // 00:30 on 30 March, in summer time.
        updatedAt(QStringLiteral("c"), DateTime::utc(2026, 3, 29, 22, 30), {}),
    };
    const auto one = [](const Post&) { return 1; };
    EXPECT_EQ(activityPerDay(posts, one, now), (QList<double> { 1, 0, 0, 0, 1, 0, 1 }));
    EXPECT_EQ(activityTiles(posts, now)[0].sparkline, (QList<double> { 1, 0, 0, 0, 1, 0, 1 }));
}

TEST(ActivityRules, SparklinePointsSpanTheBox)
{
    EXPECT_TRUE(sparklinePoints({}, 72, 26).isEmpty());
    EXPECT_TRUE(sparklinePoints({ 3 }, 72, 26).isEmpty());
    const QList<QPointF> points = sparklinePoints({ 0, 2, 4 }, 72, 26);
    EXPECT_EQ(points, (QList<QPointF> { { 0, 24.5 }, { 36, 13 }, { 72, 1.5 } }));
    // All zero: a flat line 1.5 above the bottom.
    for (const QPointF& p : sparklinePoints(QList<double>(7, 0), 72, 26))
        EXPECT_DOUBLE_EQ(p.y(), 24.5);
}

TEST(ActivityRules, SparklinePathCurvesThroughMidpointsAndEndsAtTheLastPoint)
{
    const QList<QPointF> points = sparklinePoints({ 0, 2, 4 }, 72, 26);
    const QPainterPath path = sparklinePath(points);
    // Qt keeps a quadratic segment as a cubic one (three elements): a move, two segments, the closing line.
    ASSERT_EQ(path.elementCount(), 8);
    EXPECT_TRUE(path.elementAt(0).isMoveTo());
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, 24.5));
    EXPECT_TRUE(path.elementAt(1).isCurveTo());
    // Each segment ends halfway to the next point; the last runs straight to the last point.
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(18, 18.75));
    EXPECT_EQ(QPointF(path.elementAt(6)), QPointF(54, 7.25));
    EXPECT_TRUE(path.elementAt(7).isLineTo());
    EXPECT_EQ(QPointF(path.elementAt(7)), QPointF(72, 1.5));
    // The second segment's control point is the middle point: its cubic handles lie 2/3 of the way to it.
    EXPECT_EQ(QPointF(path.elementAt(4)), QPointF(18, 18.75) + (QPointF(36, 13) - QPointF(18, 18.75)) * 2.0 / 3.0);
    const QPainterPath area = sparklineArea(points, 72, 26);
    EXPECT_EQ(area.boundingRect(), QRectF(0, 1.5, 72, 24.5));
    EXPECT_TRUE(sparklinePath({}).isEmpty());
}

TEST(ActivityRules, Texts)
{
    EXPECT_EQ(clearFailedTitle(1), QStringLiteral("Clear 1 failed post?"));
    EXPECT_EQ(clearFailedTitle(3), QStringLiteral("Clear 3 failed posts?"));
    EXPECT_EQ(clearedFailedToast(1), QStringLiteral("Cleared 1 failed post"));
    EXPECT_EQ(clearedFailedToast(2), QStringLiteral("Cleared 2 failed posts"));
    EXPECT_EQ(finishHandoffsLabel(1), QStringLiteral("Finish 1 hand-off"));
    EXPECT_EQ(finishHandoffsLabel(2), QStringLiteral("Finish 2 hand-offs"));
    EXPECT_EQ(
        retryTargetsLabel({ makeTarget(QStringLiteral("a"), TargetStatus::failed) }), QStringLiteral("Retry failed"));
    EXPECT_EQ(retryTargetsLabel({ makeTarget(QStringLiteral("a"), TargetStatus::failed),
                  makeTarget(QStringLiteral("b"), TargetStatus::cancelled) }),
        QStringLiteral("Retry"));
    // Says why the list is empty and where that is chosen.
    EXPECT_EQ(noPostsBody(PublishedPostRetention::discardOnCompletion),
        QStringLiteral("Posts show up here while they go out and while a network still needs you. Once every "
                       "network has a post, PELMORA deletes its copy (Settings > Activity and history)."));
    EXPECT_EQ(noPostsBody(PublishedPostRetention::retainSevenDays),
        QStringLiteral("Everything you publish shows up here, with a live link for every network."));
}

} // namespace
} // namespace pelmora
