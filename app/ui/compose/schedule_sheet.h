#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "model/text_keyed_map.h"
#include "schedule/random_schedule.h"
#include "schedule_quick_picks.h"
#include "util/clock.h"
#include "util/date_time.h"
#include "util/logger.h"

#include <functional>
#include <optional>

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace pelmora {

struct ComposerState;
struct TargetPreview;
struct TimeFormatting;

/// What the schedule sheet answers to mean "remove the schedule": the epoch's first instant.
inline constexpr DateTime kClearSchedule {};

/// What the schedule sheet takes from outside, replaceable as a whole (tests pass a fixed clock and zone).
struct ScheduleSheetEnvironment {
    Clock clock = systemClock;
    SecureRandom random = systemSecureRandom();
    LocalZone zone = systemLocalZone();
    /// The name of the zone at an instant (ms since the epoch), as the words under the pickers show it.
    std::function<QString(std::int64_t)> zoneName;

    /// The system's clock, secure random source and local zone, its names those of `localZone()`.
    static ScheduleSheetEnvironment system(Clock clock = systemClock);
};

/// One line of the sheet per network: the account and the network's display name.
struct ScheduleRow {
    ConnectedAccount account;
    QString label;
};

/// The rows of the composer: one per target preview, in order, labelled by the network's name.
QList<ScheduleRow> composerScheduleRows(const QList<TargetPreview>& previews);

/// The account with an id, or none when it is gone.
using ScheduleAccountLookup = std::function<std::optional<ConnectedAccount>(const QString& accountId)>;
/// The display name of the network of an account (its descriptor for that account), or none when the
/// registry has no adapter for it.
using ScheduleNetworkLabel = std::function<std::optional<QString>(const ConnectedAccount& account)>;

/// The rows of a saved post: one per target whose account and adapter are still there, in its order.
QList<ScheduleRow> savedPostScheduleRows(
    const Post& post, const ScheduleAccountLookup& accountOf, const ScheduleNetworkLabel& labelOf);

/// The accounts of a post that are done with it (published, handed off or skipped): they keep their time
/// and take no part in the too-close test, the random draw or the moment the sheet answers. Empty without
/// a post.
QSet<QString> finishedScheduleAccounts(const Post* editedPost);

/// The texts of the sheet that its decisions choose between.
inline const QString kTooCloseWords = QStringLiteral("That time is too close now. Pick a later one.");
inline const QString kTargetTooCloseWords = QStringLiteral("A time is too close now. Pick a later one.");
inline const QString kEachTargetSwitchWords = QStringLiteral("Different time per network");
inline const QString kEachTargetOnWords = QStringLiteral(
    "Each network goes out at its own time. A synced device with PELMORA 1.2 would post to every network at "
    "the earliest time.");
inline const QString kEachTargetOffWords = QStringLiteral("Same time for all networks.");

/// What a confirm of the sheet comes to.
struct ScheduleConfirmation {
    /// The time was under a minute ahead: the sheet stays open with its too-close words shown.
    bool refused = false;
    /// The moment the sheet closes with (absent when refused).
    std::optional<DateTime> moment;
    /// In composer mode the per-network times go to the composer before the sheet closes: a map of every
    /// row's time, or none to remove every per-network time.
    bool writesTargetSchedules = false;
    std::optional<TextKeyedMap<DateTime>> targetSchedules;
};

/// The decisions of the schedule sheet: the chosen day and time or exact moment, the per-network times,
/// the too-close test, the words about the zone and the clock changes, and what a confirm answers. The
/// sheet's QML binds to it; random draws are set in by the random panel.
class ScheduleSheetModel {
public:
    /// Opens on `current`, else on an hour from now rounded up to the quarter. `composerMode` is the sheet
    /// serving the composer (no saved post given).
    ScheduleSheetModel(ScheduleSheetEnvironment env, std::optional<DateTime> current, bool composerMode,
        Logger log = Logger(QStringLiteral("schedule")));

    /// The composer's own per-network times at opening: the switch starts as `schedulesEachTarget`, and every
    /// selected target with its own scheduled time starts with it.
    void startFromComposer(bool schedulesEachTarget, const QList<PostTarget>& selectedTargets);
    /// Replaced on every rebuild from the edited post (finishedScheduleAccounts).
    void setFinishedAccounts(QSet<QString> finished) { m_finished = std::move(finished); }
    const QSet<QString>& finishedAccounts() const { return m_finished; }

    bool composerMode() const { return m_composerMode; }
    /// "Remove schedule" is offered only when the sheet was opened on a moment.
    bool offersRemoveSchedule() const { return m_current.has_value(); }

    // The moments.
    void setMoment(DateTime moment);
    /// A quick pick: clears the too-close flag and takes the pick's exact moment.
    void choosePick(const QuickPick& pick);
    /// The calendar's day (its local date counts): clears the too-close flag and the exact moment.
    void chooseDay(QDate day);
    /// The time picker's hour and minute: clears the too-close flag and the exact moment.
    void chooseTime(int hour, int minute);
    QDate day() const { return m_day; }
    int hour() const { return m_hour; }
    int minute() const { return m_minute; }
    /// The exact moment, else the local moment of the day at the time as the zone makes it.
    DateTime picked() const;
    /// The drawn moment in random mode once one is drawn, else picked().
    DateTime when() const;
    DateTime now() const { return m_env.clock(); }
    const ScheduleSheetEnvironment& environment() const { return m_env; }
    /// The sheet's "schedule" logger.
    const Logger& log() const { return m_log; }
    /// The time one account goes out at.
    DateTime timeOf(const QString& accountId) const;
    /// Whether a quick pick shows as chosen.
    bool isPicked(const QuickPick& pick) const { return picked() == pick.moment; }

    // The calendar's bounds: the day before today at the earliest, a year ahead at the latest, or the
    // given day when it lies outside them.
    DateTime firstDay(DateTime day) const;
    DateTime lastDay(DateTime day) const;

    // The words about the zone.
    /// "<time> does not exist on <day>: the clocks skip it. This post goes at <clock>." when the chosen
    /// wall-clock time is one a clock change skips (only without an exact moment); else none.
    std::optional<QString> skippedTimeWords(const TimeFormatting& formatting) const;
    /// Which of two equal wall-clock times a moment is, or just its zone.
    QString zoneWords(DateTime moment) const;
    /// The zone's name at a moment; "UTC" for a UTC value.
    QString zoneName(DateTime moment) const;
    /// Whether another instant of that day shows the same wall-clock time.
    bool happensTwice(DateTime moment) const;

    // The per-network times.
    /// The switch is offered only in composer mode with two rows or more.
    bool offersEachTarget(qsizetype rows) const { return m_composerMode && rows >= 2; }
    bool eachTargetSwitch() const { return m_eachTarget; }
    bool eachTargetMode(qsizetype rows) const { return offersEachTarget(rows) && m_eachTarget; }
    /// Switching on gives every row without a time of its own the picked moment; switching off moves the
    /// main moment to the earliest of the rows' own times. In random mode a new draw follows instead (the
    /// random panel's), so only the switch changes here.
    void setEachTarget(bool on, const QStringList& rowAccounts);
    /// Where a network's pickers start: its own time, else picked().
    DateTime targetPickStart(const QString& accountId) const;
    /// A network's day and time from its pickers: clears the too-close flag.
    void setTargetTime(const QString& accountId, QDate day, int hour, int minute);
    const TextKeyedMap<DateTime>& targetTimes() const { return m_targetTimes; }
    /// The row's button: the time in the person's form, with " (<zone>)" when it happens twice that day.
    QString targetTimeLabel(const QString& accountId, const TimeFormatting& formatting) const;
    /// Under the networks' lines: "Time zone: <zone>" of the first row's time; none without rows.
    std::optional<QString> eachTargetZoneWords(const QStringList& rowAccounts) const;
    /// A network time that is not after now shows in the danger colour.
    bool targetTimeInPast(const QString& accountId) const { return !(timeOf(accountId) > now()); }

    // The random-time state the random panel writes.
    bool randomMode() const { return m_randomMode; }
    void setRandomMode(bool on);
    std::optional<DateTime> drawnMoment() const { return m_drawn; }
    void setDraw(std::optional<DateTime> moment, TextKeyedMap<DateTime> perTarget);
    const TextKeyedMap<DateTime>& drawnTimes() const { return m_drawnTimes; }

    // Too close and confirm.
    bool tooCloseFlag() const { return m_tooCloseFlag; }
    /// Whether the time (or, per network, any unfinished row's time) is under a minute ahead.
    bool tooClose(const QStringList& rowAccounts, bool eachTarget) const;
    bool confirmEnabled(const QStringList& rowAccounts, bool eachTarget) const;
    /// For the composer "Set time: <MMMEd> <jm>", "Set time" or "Set times"; for a saved post "Schedule for
    /// <MMMEd> <jm>" or "Schedule"; when the time is too close "Pick a future time", "Pick future times" or
    /// "Try another first".
    QString confirmLabel(const QStringList& rowAccounts, bool eachTarget, bool compact) const;
    /// Refuses (and sets the too-close flag) when the time is under a minute ahead; else the moment to close
    /// with and, in composer mode, the per-network times to write.
    ScheduleConfirmation confirm(const QStringList& rowAccounts, bool eachTarget);

    // The post as it would go out at these times, which the notes under the pickers read.
    /// The composer's post (its editing id, else "preview"), scheduled at when(): every target's own time
    /// is its timeOf() per network and cleared otherwise; a target the edited saved post has finished keeps
    /// that saved target's status, result, attempts, last attempt and hand-off note.
    Post composerPostAtTheseTimes(const ComposerState& state, const Post* editedPost, bool eachTarget) const;
    /// The saved post moved to when(): its targets the network held go back to pending without a result.
    Post savedPostAtTheseTimes(const Post& post) const;

private:
    ScheduleSheetEnvironment m_env;
    std::optional<DateTime> m_current;
    bool m_composerMode;
    Logger m_log;
    QDate m_day;
    int m_hour = 0;
    int m_minute = 0;
    std::optional<DateTime> m_exact;
    bool m_eachTarget = false;
    TextKeyedMap<DateTime> m_targetTimes;
    bool m_randomMode = false;
    std::optional<DateTime> m_drawn;
    TextKeyedMap<DateTime> m_drawnTimes;
    bool m_tooCloseFlag = false;
    QSet<QString> m_finished;
};

} // namespace pelmora
