/*
 * Turns the update check's status, the settings and the demo flag into the texts and flags of the
 * banner. UpdateBannerState keeps no computed view: each getter works it out afresh, so a changed
 * signal is enough to make QML read new values. The two notifier setters move the signal
 * connection to the new notifier before they announce the change.
 */
#include "update_banner.h"

#include "platform/update_check.h"
#include "state/settings_notifier.h"
#include "state/update_check_notifier.h"
#include "widgets/toast_host.h"

namespace pelmora {

UpdateBannerView updateBannerView(const UpdateCheckStatus& status, const AppSettings& settings, bool demo)
{
    UpdateBannerView view;
    const std::optional<LatestRelease> newer = status.available();
    // The default view has shown false and empty texts. The test for a newer release also guards
    // the dereferences below.
    if (demo || !newer || !status.showsBanner(settings))
        return view;
    view.shown = true;
    view.critical = newer->critical;
    view.title = newer->critical
        ? QStringLiteral("Important update: PELMORA ") + newer->version + QStringLiteral(" fixes a serious problem")
        : QStringLiteral("PELMORA ") + newer->version + QStringLiteral(" is available");
    // Notes of white space alone count as none. Other notes keep their own spacing, since the
    // trimmed copy serves only the test.
    view.notes = newer->notes.trimmed().isEmpty() ? QString() : newer->notes;
    view.closeTooltip
        = newer->critical ? QStringLiteral("Hide until the next start") : QStringLiteral("Hide for this version");
    view.notesTitle = QStringLiteral("PELMORA ") + newer->version;
    return view;
}

QStringList updateQuestionParagraphs(const QString& feedHost)
{
    return { QStringLiteral("PELMORA can look for a newer version once a day, at a random time while it runs."),
        updateRequestText(feedHost), QStringLiteral("You can change this any time in Settings > Updates.") };
}

UpdateBannerState::UpdateBannerState(QObject* parent)
    : QObject(parent)
{ }

void UpdateBannerState::setUpdateCheck(UpdateCheckNotifier* check)
{
    if (m_updateCheck == check)
        return;
    // Without this a replaced notifier that still lives would go on raising changed. Before the
    // first check the stored connection is empty, and disconnecting it does nothing.
    disconnect(m_checkChanged);
    m_updateCheck = check;
    if (check)
        m_checkChanged = connect(check, &UpdateCheckNotifier::changed, this, &UpdateBannerState::changed);
    Q_EMIT storesChanged();
    // The new notifier may hold another status without signalling it, so the computed properties
    // are announced here too.
    Q_EMIT changed();
}

void UpdateBannerState::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    disconnect(m_settingsChanged);
    m_settings = settings;
    if (settings)
        m_settingsChanged = connect(settings, &SettingsNotifier::settingsChanged, this, &UpdateBannerState::changed);
    Q_EMIT storesChanged();
    Q_EMIT changed();
}

void UpdateBannerState::setDemo(bool demo)
{
    if (m_demo == demo)
        return;
    m_demo = demo;
    Q_EMIT storesChanged();
    Q_EMIT changed();
}

UpdateBannerView UpdateBannerState::view() const
{
    const UpdateCheckNotifier* check = m_updateCheck;
    const SettingsNotifier* settings = m_settings;
    // QPointer turns null when its notifier is deleted, so the banner hides both before the pair
    // is set and after either one has gone.
    if (!check || !settings)
        return {};
    return updateBannerView(check->status(), settings->settings(), m_demo);
}

void UpdateBannerState::download() const
{
    openInBrowser(downloadPageAddress(updateSite()));
}

void UpdateBannerState::dismiss()
{
    UpdateCheckNotifier* check = m_updateCheck;
    if (!check)
        return;
    auto hiding = check->dismiss();
    Q_UNUSED(hiding);
}

} // namespace pelmora

#include "moc_update_banner.cpp"
