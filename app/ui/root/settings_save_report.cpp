#include "settings_save_report.h"

#include "state/settings_notifier.h"
#include "widgets/toast_host.h"

#include <optional>

namespace pelmora {

QString settingsNotSavedMessage(const QString& error)
{
    return QStringLiteral("Could not save the settings: ") + error;
}

SettingsSaveReport::SettingsSaveReport(QObject* parent)
    : QObject(parent)
{ }

SettingsNotifier* SettingsSaveReport::settings() const
{
    return m_settings;
}

void SettingsSaveReport::setSettings(SettingsNotifier* settings)
{
    if (settings == m_settings)
        return;
    disconnect(m_failures);
    m_settings = settings;
    if (settings)
        m_failures = connect(settings, &SettingsNotifier::saveFailed, this, &SettingsSaveReport::report);
    Q_EMIT settingsChanged();
}

void SettingsSaveReport::setWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    m_window = window;
    Q_EMIT windowChanged();
}

void SettingsSaveReport::report(const QString& error) const
{
    ToastHost* host = ToastHost::ofWindow(m_window);
    if (host)
        host->showToast(settingsNotSavedMessage(error), QStringLiteral("error"), {}, {}, std::nullopt);
}

} // namespace pelmora

#include "moc_settings_save_report.cpp"
