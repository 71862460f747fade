#pragma once

#include "activity_digest.h"
#include "model/post.h"
#include "util/enum_names.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class QPainterPath;

namespace pelmora {

enum class Tone;

/// Which posts the activity list shows.
enum class ActivityFilter { all, attention, failed, published };

template<>
inline constexpr std::array enumNames<ActivityFilter> = {
    EnumName<ActivityFilter> { ActivityFilter::all, "all" },
    EnumName<ActivityFilter> { ActivityFilter::attention, "attention" },
    EnumName<ActivityFilter> { ActivityFilter::failed, "failed" },
    EnumName<ActivityFilter> { ActivityFilter::published, "published" },
};

/// Whether a history post is shown under the filter.
bool activityMatches(const Post& post, ActivityFilter filter);
/// The same, from the facts the digest keeps of the post.
bool activityMatches(const ActivityPostFacts& facts, ActivityFilter filter);

/// Targets waiting for a hand-off, and targets worth a retry, over a list of posts.
int awaitingHandoffCount(const QList<PostPtr>& posts);
int needsRetryCount(const QList<PostPtr>& posts);

/// Seven values, oldest day first and today last: for each of the last seven local dates, the sum of
/// `count` over the posts last updated on that date.
QList<double> activityPerDay(const QList<PostPtr>& posts, const std::function<int(const Post&)>& count, DateTime now);

/// One statistic tile above the activity list.
struct ActivityTile {
    QString label;
    int value = 0;
    QString icon;
    Tone tone {};
    /// Seven per-day values, when the tile draws a sparkline.
    std::optional<QList<double>> sparkline;
    /// The filter a tap selects; none when the tile is not tappable.
    std::optional<ActivityFilter> tap;
};

/// The four tiles over the history posts.
QList<ActivityTile> activityTiles(const QList<PostPtr>& history, DateTime now);
/// The same with the posts waiting for the person and those that need a retry counted already.
QList<ActivityTile> activityTiles(const QList<PostPtr>& history, DateTime now, int waiting, int failed);

/// A filter bar segment.
struct ActivitySegment {
    ActivityFilter filter = ActivityFilter::all;
    QString label;
    friend bool operator==(const ActivitySegment&, const ActivitySegment&) = default;
};
/// "All", "Needs you (<n>)", "Failed (<n>)", "Published", the counts shown when at least 1.
QList<ActivitySegment> activitySegments(int waiting, int failed);

/// The empty list's body for the retention setting.
QString noPostsBody(PublishedPostRetention retention);

/// The question before failed posts are cleared, and the toast after.
QString clearFailedTitle(int count);
QString clearFailedMessage();
QString clearedFailedToast(int count);

/// The sparkline's points in a box of the given size: spread evenly from left to right, the largest value
/// 1.5 below the top, zero 1.5 above the bottom. Empty for fewer than two values.
QList<QPointF> sparklinePoints(const QList<double>& values, double width, double height);
/// The line through the points: quadratic segments to each midpoint, then straight to the last point.
QPainterPath sparklinePath(const QList<QPointF>& points);
/// The line closed along the bottom of the box, for the fill under it.
QPainterPath sparklineArea(const QList<QPointF>& points, double width, double height);

/// "Finish <n> hand-off" with "s" when n is not 1.
QString finishHandoffsLabel(int count);
/// "Retry failed" when every target to retry has failed, else "Retry".
QString retryTargetsLabel(const QList<PostTarget>& retry);

} // namespace pelmora
