/*
 * Puts the update check's status and the settings into the texts and flags of the update rows, and
 * starts the checks and mode changes asked for there. The free functions build sentences from
 * plain values; the controller's getters fetch those values from its stores at the time they are
 * read, so no text is kept here. Replacing the settings or the update check rebuilds the watches,
 * whose signals are passed on as changed() to have the getters read again. A check by hand runs as
 * a coroutine and reports through toast().
 */
#include "update_rows.h"

#include "state/settings_notifier.h"
#include "state/settings_operations/settings_operations.h"
#include "state/update_check_notifier.h"
#include "util/exceptions.h"
#include "widgets/toast_host.h"

namespace pelmora {

QString updateSwitchDescription(const QString& feedHost)
{
    return QStringLiteral("At most once a day, at a random time while PELMORA runs. ") + updateRequestText(feedHost);
}

// With a newer release 2.1.0 the title reads "PELMORA 2.1.0 is available"; without one it names
// the running version.
QString updateVersionTitle(const UpdateCheckStatus& status)
{
    if (const std::optional<LatestRelease> newer = status.available())
        return QStringLiteral("PELMORA ") + newer->version + QStringLiteral(" is available");
    return QStringLiteral("Version ") + applicationVersion;
}

QString updateVersionDescription(
    const UpdateCheckStatus& status, const AppSettings& settings, const TimeFormatting& formatting, DateTime now)
{
    // The time of the last check comes from the settings and not from the status, so it can be
    // shown while no update check is set.
    QString text = settings.updateCheckedAt
        ? QStringLiteral("Last checked ") + formatting.moment(*settings.updateCheckedAt, now) + u'.'
        : QStringLiteral("Never checked.");
    // The two line breaks put the note in a paragraph of its own below the sentence on the last
    // check.
    if (status.available())
        text += QStringLiteral("\n\nDownload opens the download page in your browser; PELMORA installs nothing by "
                               "itself.");
    return text;
}

QString updateCheckToast(const LatestRelease& release)
{
    return release.isNewerThan() ? QStringLiteral("PELMORA ") + release.version + QStringLiteral(" is available")
                                 : QStringLiteral("PELMORA is up to date");
}

UpdateRowsController::UpdateRowsController(QObject* parent)
    : QObject(parent)
{ }

void UpdateRowsController::setSettings(SettingsNotifier* settings)
{
    // When holdStore() returns false the watches stay as they are and no signal goes out.
    if (!holdStore(m_settings, settings))
        return;
    follow();
    Q_EMIT storesChanged();
}

void UpdateRowsController::setUpdateCheck(UpdateCheckNotifier* updateCheck)
{
    if (!holdStore(m_updateCheck, updateCheck))
        return;
    follow();
    Q_EMIT storesChanged();
}

void UpdateRowsController::setOperations(SettingsOperations* operations)
{
    if (!holdStore(m_operations, operations))
        return;
    // No signal of the operations is watched, so changed() is sent here by hand:
    // versionDescription() takes its clock from them. The other two setters get it from follow().
    Q_EMIT storesChanged();
    Q_EMIT changed();
}

void UpdateRowsController::follow()
{
    // The old connections go first; otherwise a replaced store would still trigger changed(), and
    // the store that stayed would be connected twice.
    m_watches.drop();
    if (m_updateCheck)
        m_watches.add(connect(m_updateCheck, &UpdateCheckNotifier::changed, this, &UpdateRowsController::changed));
    if (m_settings)
        m_watches.add(connect(m_settings, &SettingsNotifier::settingsChanged, this, &UpdateRowsController::changed));
    Q_EMIT changed();
}

bool UpdateRowsController::automatic() const
{
    // Without a settings store the switch reads as off.
    return m_settings && m_settings->settings().updateCheck == UpdateCheckMode::automatic;
}

QString UpdateRowsController::switchDescription() const
{
    return updateSwitchDescription(updateSite().host());
}

QString UpdateRowsController::versionTitle() const
{
    const UpdateCheckNotifier* check = m_updateCheck.data();
    return updateVersionTitle(check ? check->status() : UpdateCheckStatus {});
}

QString UpdateRowsController::versionDescription() const
{
    const UpdateCheckNotifier* check = m_updateCheck.data();
    const AppSettings settings = m_settings ? m_settings->settings() : AppSettings();
    // The system clock stands in while no operations are set.
    const DateTime now = m_operations ? m_operations->now() : systemClock();
    return updateVersionDescription(check ? check->status() : UpdateCheckStatus {}, settings,
        TimeFormatting::from(settings, platformPrefers24HourClock()), now);
}

bool UpdateRowsController::downloadShown() const
{
    const UpdateCheckNotifier* check = m_updateCheck.data();
    return check && check->status().available().has_value();
}

bool UpdateRowsController::checking() const
{
    const UpdateCheckNotifier* check = m_updateCheck.data();
    return check && check->status().checking;
}

void UpdateRowsController::setAutomatic(bool on)
{
    UpdateCheckNotifier* check = m_updateCheck.data();
    if (!check)
        return;
    // The mode goes through the update check, while automatic() reads the settings; the switch
    // therefore follows once the settings report the change. Dropping the task does not stop the
    // coroutine.
    auto saving = check->setMode(on ? UpdateCheckMode::automatic : UpdateCheckMode::off);
    Q_UNUSED(saving);
}

void UpdateRowsController::checkNow()
{
    if (checking())
        return;
    auto running = runCheck();
    Q_UNUSED(running);
}

QCoro::Task<void> UpdateRowsController::runCheck()
{
    // The controller and the check can both be destroyed during the wait, so they are held as
    // guarded pointers and the controller is tested again before it emits.
    QPointer<UpdateRowsController> self(this);
    QPointer<UpdateCheckNotifier> check = m_updateCheck.data();
    if (!check)
        co_return;
    try {
        const std::optional<LatestRelease> release = co_await check->checkNow();
        // A check that gives back no release ends without a toast.
        if (!self || !release)
            co_return;
        Q_EMIT toast(
            updateCheckToast(*release), release->isNewerThan() ? QStringLiteral("download") : QStringLiteral("check"));
    } catch (...) {
        // checkNow() drops the task, so a failure has to be told here or it would go unnoticed.
        if (self)
            Q_EMIT toast(QStringLiteral("Could not check for updates: ") + exceptionMessage(std::current_exception()),
                QStringLiteral("error"));
    }
}

QUrl UpdateRowsController::downloadPage() const
{
    return downloadPageAddress(updateSite());
}

void UpdateRowsController::download() const
{
    openInBrowser(downloadPage());
}

SettingsNotifier* UpdateRowsController::settings() const
{
    return m_settings;
}

SettingsOperations* UpdateRowsController::operations() const
{
    return m_operations;
}

} // namespace pelmora

#include "moc_update_rows.cpp"
