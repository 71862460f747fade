#include "schedule_sheet.h"

#include "state/actions/post_action_rules.h"
#include "state/composer/composer_previews.h"
#include "state/composer/composer_state.h"
#include "state/time_formatting.h"

#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <chrono>
#include <utility>

namespace pelmora {

namespace {

constexpr auto scheduleSheetDay = std::chrono::seconds(86400);
constexpr auto scheduleSheetYear = std::chrono::seconds(31536000);

bool isFinishedStatus(TargetStatus status)
{
    return status == TargetStatus::published || status == TargetStatus::handedOff || status == TargetStatus::skipped;
}

// The earliest of some moments: the left one when it lies before the right one, else the right one.
std::optional<DateTime> earlierOf(std::optional<DateTime> left, DateTime right)
{
    if (left && left->isBefore(right))
        return left;
    return right;
}

} // namespace

ScheduleSheetEnvironment ScheduleSheetEnvironment::system(Clock clock)
{
    ScheduleSheetEnvironment env;
    env.clock = std::move(clock);
    env.zoneName = [](std::int64_t ms) {
        const QTimeZone zone = localZone();
        return zone.abbreviation(QDateTime::fromMSecsSinceEpoch(ms, zone));
    };
    return env;
}

QList<ScheduleRow> composerScheduleRows(const QList<TargetPreview>& previews)
{
    QList<ScheduleRow> rows;
    rows.reserve(previews.size());
    for (const TargetPreview& preview : previews)
        rows.append({ preview.account, preview.descriptor.name });
    return rows;
}

QList<ScheduleRow> savedPostScheduleRows(
    const Post& post, const ScheduleAccountLookup& accountOf, const ScheduleNetworkLabel& labelOf)
{
    QList<ScheduleRow> rows;
    for (const PostTarget& target : post.targets) {
        const std::optional<ConnectedAccount> account = accountOf(target.accountId);
        if (!account)
            continue;
        std::optional<QString> label = labelOf(*account);
        if (!label)
            continue;
        rows.append({ *account, std::move(*label) });
    }
    return rows;
}

QSet<QString> finishedScheduleAccounts(const Post* editedPost)
{
    QSet<QString> finished;
    if (!editedPost)
        return finished;
    for (const PostTarget& target : editedPost->targets) {
        if (isFinishedStatus(target.status))
            finished.insert(target.accountId);
    }
    return finished;
}

ScheduleSheetModel::ScheduleSheetModel(
    ScheduleSheetEnvironment env, std::optional<DateTime> current, bool composerMode, Logger log)
    : m_env(std::move(env))
    , m_current(current)
    , m_composerMode(composerMode)
    , m_log(std::move(log))
{
    setMoment(current ? *current : roundUpToQuarter(now() + std::chrono::hours(1)));
}

void ScheduleSheetModel::startFromComposer(bool schedulesEachTarget, const QList<PostTarget>& selectedTargets)
{
    m_eachTarget = schedulesEachTarget;
    for (const PostTarget& target : selectedTargets) {
        if (target.overrides->scheduledAt)
            m_targetTimes.insert(target.accountId, *target.overrides->scheduledAt);
    }
}

void ScheduleSheetModel::setMoment(DateTime moment)
{
    const DateTime::Fields f = m_env.zone.wallClock(moment.millisecondsSinceEpoch());
    m_day = QDate(f.year, f.month, f.day);
    m_hour = f.hour;
    m_minute = f.minute;
    m_exact = moment;
}

void ScheduleSheetModel::choosePick(const QuickPick& pick)
{
    m_tooCloseFlag = false;
    setMoment(pick.moment);
}

void ScheduleSheetModel::chooseDay(QDate day)
{
    m_tooCloseFlag = false;
    m_day = day;
    m_exact.reset();
}

void ScheduleSheetModel::chooseTime(int hour, int minute)
{
    m_tooCloseFlag = false;
    m_hour = hour;
    m_minute = minute;
    m_exact.reset();
}

DateTime ScheduleSheetModel::picked() const
{
    if (m_exact)
        return *m_exact;
    return m_env.zone.moment(m_day.year(), m_day.month(), m_day.day(), m_hour, m_minute);
}

DateTime ScheduleSheetModel::when() const
{
    if (m_randomMode && m_drawn)
        return *m_drawn;
    return picked();
}

DateTime ScheduleSheetModel::timeOf(const QString& accountId) const
{
    if (m_randomMode && !m_finished.contains(accountId)) {
        if (const DateTime* drawn = m_drawnTimes.find(accountId))
            return *drawn;
        return when();
    }
    if (const DateTime* own = m_targetTimes.find(accountId))
        return *own;
    return picked();
}

DateTime ScheduleSheetModel::firstDay(DateTime day) const
{
    const DateTime bound = now() - scheduleSheetDay;
    return day.isBefore(bound) ? day : bound;
}

DateTime ScheduleSheetModel::lastDay(DateTime day) const
{
    const DateTime bound = now() + scheduleSheetYear;
    return day.isAfter(bound) ? day : bound;
}

std::optional<QString> ScheduleSheetModel::skippedTimeWords(const TimeFormatting& formatting) const
{
    if (m_exact)
        return std::nullopt;
    const DateTime at = picked();
    const DateTime::Fields shown = m_env.zone.wallClock(at.millisecondsSinceEpoch());
    if (shown.hour == m_hour && shown.minute == m_minute)
        return std::nullopt;
    // The chosen time of day on its own, in the person's clock: it names no instant.
    const QString chosen
        = clockFormat(formatting.use24Hour).format(DateTime::utc(1970, 1, 1, m_hour, m_minute), QTimeZone::utc());
    return chosen + QStringLiteral(" does not exist on ") + skeletonLabel(at, QStringLiteral("MMMd"))
        + QStringLiteral(": the clocks skip it. This post goes at ") + formatting.clock(at) + QStringLiteral(".");
}

QString ScheduleSheetModel::zoneName(DateTime moment) const
{
    if (moment.isUtc())
        return QStringLiteral("UTC");
    if (m_env.zoneName)
        return m_env.zoneName(moment.millisecondsSinceEpoch());
    return ScheduleSheetEnvironment::system().zoneName(moment.millisecondsSinceEpoch());
}

bool ScheduleSheetModel::happensTwice(DateTime moment) const
{
    return otherMomentWithSameWallClock(moment, m_env.zone).has_value();
}

QString ScheduleSheetModel::zoneWords(DateTime moment) const
{
    if (happensTwice(moment))
        return QStringLiteral("This time happens twice that day. This is the one in ") + zoneName(moment)
            + QStringLiteral(".");
    return QStringLiteral("Time zone: ") + zoneName(moment);
}

void ScheduleSheetModel::setEachTarget(bool on, const QStringList& rowAccounts)
{
    m_eachTarget = on;
    if (m_randomMode)
        return;
    if (on) {
        const DateTime at = picked();
        for (const QString& id : rowAccounts) {
            if (!m_targetTimes.contains(id))
                m_targetTimes.insert(id, at);
        }
        return;
    }
    std::optional<DateTime> earliest;
    for (const QString& id : rowAccounts) {
        if (const DateTime* own = m_targetTimes.find(id))
            earliest = earlierOf(earliest, *own);
    }
    if (earliest)
        setMoment(*earliest);
}

DateTime ScheduleSheetModel::targetPickStart(const QString& accountId) const
{
    if (const DateTime* own = m_targetTimes.find(accountId))
        return *own;
    return picked();
}

void ScheduleSheetModel::setTargetTime(const QString& accountId, QDate day, int hour, int minute)
{
    m_tooCloseFlag = false;
    m_targetTimes.insert(accountId, m_env.zone.moment(day.year(), day.month(), day.day(), hour, minute));
}

QString ScheduleSheetModel::targetTimeLabel(const QString& accountId, const TimeFormatting& formatting) const
{
    const DateTime at = timeOf(accountId);
    QString label = formatting.scheduled(at, now());
    if (happensTwice(at))
        label += QStringLiteral(" (") + zoneName(at) + QStringLiteral(")");
    return label;
}

std::optional<QString> ScheduleSheetModel::eachTargetZoneWords(const QStringList& rowAccounts) const
{
    if (rowAccounts.isEmpty())
        return std::nullopt;
    return QStringLiteral("Time zone: ") + zoneName(timeOf(rowAccounts.first()));
}

void ScheduleSheetModel::setRandomMode(bool on)
{
    if (m_randomMode && !on)
        m_tooCloseFlag = false;
    m_randomMode = on;
}

void ScheduleSheetModel::setDraw(std::optional<DateTime> moment, TextKeyedMap<DateTime> perTarget)
{
    m_tooCloseFlag = false;
    m_drawn = moment;
    m_drawnTimes = std::move(perTarget);
}

bool ScheduleSheetModel::tooClose(const QStringList& rowAccounts, bool eachTarget) const
{
    const DateTime at = now();
    if (eachTarget) {
        for (const QString& id : rowAccounts) {
            if (!m_finished.contains(id) && !scheduleTimeAccepted(timeOf(id), at))
                return true;
        }
        return false;
    }
    return !scheduleTimeAccepted(when(), at);
}

bool ScheduleSheetModel::confirmEnabled(const QStringList& rowAccounts, bool eachTarget) const
{
    if (m_randomMode && !m_drawn)
        return false;
    return !tooClose(rowAccounts, eachTarget);
}

QString ScheduleSheetModel::confirmLabel(const QStringList& rowAccounts, bool eachTarget, bool compact) const
{
    if (!tooClose(rowAccounts, eachTarget)) {
        // For the composer the sheet only picks the time: the post button schedules the post, so the
        // button here must not read as if it did. A saved post is rescheduled as soon as the sheet answers.
        if (m_composerMode && eachTarget)
            return QStringLiteral("Set times");
        if (compact || eachTarget)
            return m_composerMode ? QStringLiteral("Set time") : QStringLiteral("Schedule");
        const DateTime at = when();
        return (m_composerMode ? QStringLiteral("Set time: ") : QStringLiteral("Schedule for "))
            + skeletonLabel(at, QStringLiteral("MMMEd")) + QStringLiteral(" ")
            + skeletonLabel(at, QStringLiteral("jm"));
    }
    if (m_randomMode)
        return QStringLiteral("Try another first");
    return eachTarget ? QStringLiteral("Pick future times") : QStringLiteral("Pick a future time");
}

ScheduleConfirmation ScheduleSheetModel::confirm(const QStringList& rowAccounts, bool eachTarget)
{
    ScheduleConfirmation outcome;
    if (tooClose(rowAccounts, eachTarget)) {
        m_log.debug(QStringLiteral("schedule refused: the time is under 60 s ahead"));
        m_tooCloseFlag = true;
        outcome.refused = true;
        return outcome;
    }
    if (!m_composerMode) {
        outcome.moment = when();
        return outcome;
    }
    outcome.writesTargetSchedules = true;
    if (eachTarget && !rowAccounts.isEmpty()) {
        TextKeyedMap<DateTime> times;
        std::optional<DateTime> earliestOpen;
        std::optional<DateTime> earliestAll;
        for (const QString& id : rowAccounts) {
            const DateTime at = timeOf(id);
            times.insert(id, at);
            earliestAll = earlierOf(earliestAll, at);
            if (!m_finished.contains(id))
                earliestOpen = earlierOf(earliestOpen, at);
        }
        outcome.targetSchedules = std::move(times);
        outcome.moment = earliestOpen ? earliestOpen : earliestAll;
        return outcome;
    }
    outcome.moment = when();
    return outcome;
}

Post ScheduleSheetModel::composerPostAtTheseTimes(
    const ComposerState& state, const Post* editedPost, bool eachTarget) const
{
    const DateTime at = now();
    Post post = state.toPost(state.editingPostId.value_or(QStringLiteral("preview")), at, PostStatus::scheduled);
    for (PostTarget& target : post.targets) {
        PostOverrides overrides = target.overrides;
        overrides.scheduledAt = eachTarget ? std::optional<DateTime>(timeOf(target.accountId)) : std::nullopt;
        target.overrides = std::move(overrides);
        if (!editedPost)
            continue;
        const std::optional<PostTarget> saved = editedPost->targetFor(target.accountId);
        if (saved && isFinishedStatus(saved->status)) {
            target.status = saved->status;
            target.result = saved->result;
            target.attempts = saved->attempts;
            target.lastAttemptAt = saved->lastAttemptAt;
            target.handoffNote = saved->handoffNote;
        }
    }
    post.scheduledAt = when();
    return post;
}

Post ScheduleSheetModel::savedPostAtTheseTimes(const Post& post) const
{
    Post copy = post;
    for (PostTarget& target : copy.targets) {
        if (target.status == TargetStatus::heldByPlatform) {
            target.status = TargetStatus::pending;
            target.result.reset();
        }
    }
    return rescheduledPost(copy, when(), now());
}

} // namespace pelmora
