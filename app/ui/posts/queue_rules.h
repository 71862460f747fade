#pragma once

#include "model/post.h"
#include "util/date_time.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <optional>

namespace pelmora {

struct TimeFormatting;

/// The queue's decisions, over local calendar days (`QDate` of the local date).

/// "<n> scheduled · <m> draft" with "drafts" unless m is 1.
QString queueSubtitle(qsizetype scheduled, qsizetype drafts);
/// What publishes scheduled posts on this computer besides the open window.
struct QueueBackground {
    /// Closing the window leaves PELMORA running in the desktop's tray.
    bool keepsRunningInTray = false;
    /// The publishing timer sends what is due while PELMORA is closed.
    bool timerPublishes = false;
    /// The timer is installed but off: the queue offers to turn it on.
    bool timerCanTurnOn = false;

    friend bool operator==(const QueueBackground&, const QueueBackground&) = default;
};

/// How scheduled posts go out on this computer: the tray only where there is one, the timer only when it
/// runs.
QString queueInfoLine(const QueueBackground& background);
/// The text of the empty queue.
QString queueEmptyBody(const QueueBackground& background);
/// The queue's button that turns the publishing timer on.
QString queueTurnOnTimerLabel();
/// The toasts after it: on, or why not.
QString queueTimerTurnedOn();
QString queueTimerNotTurnedOn(const QString& reason);

/// The scheduled posts that have a time, earliest first (posts of one moment keep their stored order).
QList<PostPtr> queueScheduledPosts(const QList<PostPtr>& posts);
/// The drafts in stored order.
QList<PostPtr> queueDraftPosts(const QList<PostPtr>& posts);

/// The local calendar day of a moment.
QDate calendarDayOf(DateTime moment);
/// A moment of that local day to format it by: its noon, which every zone's clock passes through.
DateTime middayOf(QDate day);

/// The strip's first day after moving by `weeks`: never before today.
QDate movedWeekStart(QDate weekStart, int weeks, QDate today);
/// "Earlier" goes back only while the strip starts after today.
bool canMoveEarlier(QDate weekStart, QDate today);
/// Tapping the selected day clears the selection; tapping another selects it.
std::optional<QDate> toggledDay(const std::optional<QDate>& selected, QDate tapped);

struct QueueDayGroup {
    QDate day;
    QList<PostPtr> posts;
};
/// The listed posts by local day, in the order of each day's first post; each day's posts in list order.
QList<QueueDayGroup> queueDayGroups(const QList<PostPtr>& listed);

/// The number of scheduled posts on each local day, from the posts by day.
QHash<QDate, int> scheduledDayCounts(const QList<QueueDayGroup>& days);
/// All days of scheduled posts, or only the selected day.
QList<QueueDayGroup> queueListedDays(const QList<QueueDayGroup>& days, const std::optional<QDate>& selected);

/// A day group's heading: the exact date in the exact display, else "Today", "Tomorrow" and the like.
QString queueDayHeading(QDate day, const TimeFormatting& formatting, DateTime now);
/// "<k> post" or "<k> posts".
QString queuePostCount(qsizetype count);
/// "Monday, March 2".
QString queueLongDay(QDate day);
/// The agenda's title on a selected day without posts.
QString nothingOnDayTitle(QDate day);

/// Fewer than 60 whole minutes to go, or already past.
bool queueDueSoon(DateTime at, DateTime now);

/// One day of the week strip.
struct QueueDayCell {
    Q_GADGET
    Q_PROPERTY(QString day READ dayText CONSTANT)
    Q_PROPERTY(QString weekday MEMBER weekday CONSTANT)
    Q_PROPERTY(QString dayNumber MEMBER dayNumber CONSTANT)
    Q_PROPERTY(int count MEMBER count CONSTANT)
    Q_PROPERTY(int dots MEMBER dots CONSTANT)
    Q_PROPERTY(bool today MEMBER today CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)
    Q_PROPERTY(QString tooltip MEMBER tooltip CONSTANT)

public:
    QDate day;
    /// The weekday in capitals: narrow ("M") on compact windows, abbreviated ("MON") otherwise.
    QString weekday;
    QString dayNumber;
    int count = 0;
    /// One per post, never more than three.
    int dots = 0;
    bool today = false;
    bool selected = false;
    QString tooltip;

    QString dayText() const { return day.toString(Qt::ISODate); }
    friend bool operator==(const QueueDayCell&, const QueueDayCell&) = default;
};
QueueDayCell queueDayCell(QDate day, int count, QDate today, const std::optional<QDate>& selected, bool compact);
/// The seven cells from the strip's first day.
QList<QueueDayCell> queueWeekCells(
    QDate weekStart, const QHash<QDate, int>& counts, QDate today, const std::optional<QDate>& selected, bool compact);

} // namespace pelmora
