#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("state/settings_notifier.h")

namespace pelmora {

class SettingsNotifier;

/// The toast's words when a change of the settings was kept in the window but could not be written.
QString settingsNotSavedMessage(const QString& error);

/// Tells the person, in the window's toast, when a change of the settings could not be written: the
/// screens go on showing the change, and the next save writes it again, but until then it would be lost
/// with the application.
class SettingsSaveReport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The open workspace's settings.
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    /// The window whose toast tells it.
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit SettingsSaveReport(QObject* parent = nullptr);

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);

Q_SIGNALS:
    void settingsChanged();
    void windowChanged();

private:
    void report(const QString& error) const;

    QPointer<SettingsNotifier> m_settings;
    QMetaObject::Connection m_failures;
    QPointer<QQuickWindow> m_window;
};

} // namespace pelmora
