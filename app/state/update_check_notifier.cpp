/*
 * Keeps the update check going as a chain of coroutines: schedule() works out a delay and starts
 * waitThenCheck(), which sleeps, runs checkNow() and then schedules again. Results pass through
 * setStatus(), while what must outlast the run is written as a function applied to the current
 * settings. A generation counter makes an outdated wait end quietly, and a shared flag tells a
 * resumed coroutine whether the notifier still exists. The constructor arms nothing, so schedule()
 * has to be called once to start the chain.
 */
#include "state/update_check_notifier.h"

#include "platform/debug_console.h"

namespace pelmora {

std::optional<LatestRelease> UpdateCheckStatus::available() const
{
    if (release && release->isNewerThan())
        return release;
    return std::nullopt;
}

bool UpdateCheckStatus::showsBanner(const AppSettings& settings) const
{
    const std::optional<LatestRelease> newer = available();
    if (!newer || hiddenThisRun)
        return false;
    // A critical release ignores the stored dismissal, but not hiddenThisRun, which was tested
    // above.
    if (newer->critical)
        return true;
    return settings.updateDismissedVersion != newer->version;
}

Delay& UpdateCheckNotifier::workspaceDelay()
{
    // Handed out by reference, so an assignment by one caller is seen by later ones.
    static Delay delay = defaultDelay();
    return delay;
}

UpdateCheckNotifier::UpdateCheckNotifier(UpdateCheckSetup setup, QObject* parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_alive(std::make_shared<bool>(true))
{
    const AppSettings current = settings();
    m_mode = current.updateCheck;
    // An unreadable stored release counts as none, so construction goes on and the next successful
    // check fills it in.
    if (current.updateLatestRelease.is_object() && !current.updateLatestRelease.empty()) {
        try {
            m_status.release = LatestRelease::fromJson(current.updateLatestRelease);
        } catch (const UpdateFeedException&) {
            m_status.release.reset();
        }
    }
}

UpdateCheckNotifier::~UpdateCheckNotifier()
{
    *m_alive = false;
}

void UpdateCheckNotifier::setStatus(UpdateCheckStatus status)
{
    m_status = std::move(status);
    Q_EMIT changed();
}

void UpdateCheckNotifier::settingsChanged()
{
    const UpdateCheckMode mode = settings().updateCheck;
    if (mode != m_mode) {
        m_mode = mode;
        schedule();
    }
    // The dismissed version may have changed what the banner shows.
    Q_EMIT changed();
}

void UpdateCheckNotifier::dispose()
{
    m_disposed = true;
    ++m_generation;
    m_armed = false;
}

void UpdateCheckNotifier::schedule()
{
    // Raised before the early return, so that turning the automatic mode off also ends a wait
    // already running.
    ++m_generation;
    m_armed = false;
    if (m_disposed || !applies() || settings().updateCheck != UpdateCheckMode::automatic)
        return;
    // The later of the stored time and this run's last attempt counts. A failed fetch stores no
    // time, so with 08:00 stored and a failure at 09:00 the delay is reckoned from 09:00.
    std::optional<DateTime> last = settings().updateCheckedAt;
    if (m_lastAttempt && (!last || *last < *m_lastAttempt))
        last = m_lastAttempt;
    const int spread = m_setup.spread ? m_setup.spread() : 0;
    const std::chrono::seconds delay = nextUpdateDelay(last, m_setup.clock(), spread);
    // Set before the call because the coroutine starts running at once and clears the flag itself
    // when its wait ends. Dropping the task afterwards does not stop it.
    m_armed = true;
    auto waiting = waitThenCheck(delay, m_generation);
    Q_UNUSED(waiting);
}

QCoro::Task<void> UpdateCheckNotifier::waitThenCheck(std::chrono::seconds delay, quint64 generation)
{
    // Both copies live in the coroutine frame, since the notifier may be destroyed during the
    // wait.
    const std::shared_ptr<bool> alive = m_alive;
    const Delay wait = m_setup.delay;
    co_await wait(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
    // The flag is tested first: m_generation may be read only while the notifier exists.
    if (!*alive || generation != m_generation)
        co_return;
    m_armed = false;
    try {
        co_await checkNow();
    } catch (...) {
        debugPrint(QStringLiteral("Update check failed: ") + exceptionMessage(std::current_exception()));
    }
    // A generation changed during the check means that schedule() or dispose() has run meanwhile
    // and decided what comes next.
    if (*alive && generation == m_generation)
        schedule();
}

QCoro::Task<std::optional<LatestRelease>> UpdateCheckNotifier::checkNow()
{
    if (!m_setup.available || !m_setup.fetch)
        co_return std::nullopt;
    // A second caller does not wait for the running fetch; it gets the release known so far, which
    // may be none.
    if (m_status.checking) {
        const std::optional<LatestRelease> known = m_status.release;
        co_return known;
    }
    const std::shared_ptr<bool> alive = m_alive;
    UpdateCheckStatus checking = m_status;
    checking.checking = true;
    setStatus(checking);
    const DateTime startedAt = m_setup.clock();
    m_lastAttempt = startedAt;
    const auto fetch = m_setup.fetch;
    std::optional<LatestRelease> release;
    std::exception_ptr failure;
    try {
        release = co_await fetch();
        if (*alive) {
            const Json stored = release->toJson();
            std::function<AppSettings(const AppSettings&)> record = [startedAt, stored](const AppSettings& current) {
                AppSettingsChanges changes;
                changes.updateCheckedAt = startedAt;
                changes.updateLatestRelease = stored;
                return current.copyWith(changes);
            };
            if (m_setup.update)
                co_await m_setup.update(std::move(record));
        }
    } catch (...) {
        // Held back so that the checking flag is cleared before the caller sees the failure. A
        // failed settings write lands here too, and the fetched release then stays out of the
        // status.
        failure = std::current_exception();
    }
    if (!*alive)
        co_return release;
    // Read afresh, because dismiss() may have changed the status during the fetch. Hiding survives
    // only for the same version: with 1.5 hidden, an answer of 1.6 brings the banner back.
    UpdateCheckStatus next = m_status;
    if (!failure) {
        const bool sameVersion = m_status.release && m_status.release->version == release->version;
        next.release = release;
        next.hiddenThisRun = m_status.hiddenThisRun && sameVersion;
    }
    next.checking = false;
    setStatus(next);
    if (failure)
        std::rethrow_exception(failure);
    co_return release;
}

QCoro::Task<void> UpdateCheckNotifier::dismiss()
{
    const std::optional<LatestRelease> newer = m_status.available();
    if (!newer)
        co_return;
    UpdateCheckStatus hidden = m_status;
    hidden.hiddenThisRun = true;
    setStatus(hidden);
    // The dismissal of a critical release is not stored, so it shows again after a restart.
    if (newer->critical || !m_setup.update)
        co_return;
    const QString version = newer->version;
    std::function<AppSettings(const AppSettings&)> record = [version](const AppSettings& current) {
        AppSettingsChanges changes;
        changes.updateDismissedVersion = version;
        return current.copyWith(changes);
    };
    co_await m_setup.update(std::move(record));
}

QCoro::Task<void> UpdateCheckNotifier::setMode(UpdateCheckMode mode)
{
    if (!m_setup.update)
        co_return;
    std::function<AppSettings(const AppSettings&)> record = [mode](const AppSettings& current) {
        AppSettingsChanges changes;
        changes.updateCheck = mode;
        return current.copyWith(changes);
    };
    // The write comes first because settingsChanged() compares the stored mode with m_mode; before
    // it, the old mode would still match and nothing would be rearmed.
    co_await m_setup.update(std::move(record));
    settingsChanged();
}

} // namespace pelmora

#include "moc_update_check_notifier.cpp"
