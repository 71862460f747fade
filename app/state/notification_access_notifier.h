#pragma once

#include "platform/notification_access.h"
#include "settings/app_settings.h"
#include "util/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// What the notification access holder works with.
struct NotificationAccessSetup {
    std::shared_ptr<NotificationAccessPlatform> platform;
    bool demo = false;
    /// The settings of the moment.
    std::function<AppSettings()> settings;
    /// Saves one change of the settings.
    std::function<QCoro::Task<void>(std::function<AppSettings(const AppSettings&)>)> update;
    /// The notification clock.
    Clock clock = systemClock;
    /// When the newest unseen result was kept; none without one.
    std::function<QCoro::Task<std::optional<DateTime>>()> lastResultAt;
};

/// Holds the notification access of the workspace: read from the platform after it is made (not in the
/// demo, whose access is always "no permission needed"), again at each `refresh`, and after `ask`.
class NotificationAccessNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString access READ accessName NOTIFY changed)
    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(bool isOff READ isOff NOTIFY changed)
    Q_PROPERTY(bool needsAttention READ needsAttention NOTIFY changed)

public:
    explicit NotificationAccessNotifier(NotificationAccessSetup setup, QObject* parent = nullptr);
    ~NotificationAccessNotifier() override;

    const NotificationAccessView& view() const { return m_view; }
    QString accessName() const { return notificationAccessName(m_view.access); }
    bool known() const { return m_view.known; }
    bool isOff() const { return m_view.isOff(); }
    bool needsAttention() const { return m_view.needsAttention(); }
    bool demo() const { return m_setup.demo; }
    NotificationAccessPlatform* platform() const { return m_setup.platform.get(); }

    /// Reads the platform and the unseen results again; nothing in the demo. A holder deleted meanwhile
    /// publishes nothing.
    QCoro::Task<void> refresh();
    /// Reads another platform from now on (a platform of a test's own) and refreshes.
    QCoro::Task<void> usePlatform(std::shared_ptr<NotificationAccessPlatform> platform);
    /// Records "notificationOsAskedAt", asks the platform, refreshes; whether notifications are allowed.
    QCoro::Task<bool> ask();

    /// The notification clock's current time.
    DateTime now() const { return m_setup.clock(); }
    AppSettings settings() const { return m_setup.settings ? m_setup.settings() : AppSettings(); }
    QCoro::Task<void> updateSettings(std::function<AppSettings(const AppSettings&)> change);

Q_SIGNALS:
    void changed();

private:
    NotificationAccessSetup m_setup;
    NotificationAccessView m_view;
    std::shared_ptr<bool> m_alive;
};

/// Where `turnOnNotifications` says how it went.
struct TurnOnNotice {
    QString message;
    /// "check", "info" or "bell_slash".
    QString icon;
    /// The notice carries "Open settings", which opens the application's notification settings.
    bool openSettingsAction = false;
};

/// The one action behind "Turn on", "Open settings" and "Turn on notifications": opens the platform's
/// settings where they are the way, else asks; the notice to show, or none. `stillShown` says whether
/// the view that asked is still there after the request.
QCoro::Task<std::optional<TurnOnNotice>> turnOnNotifications(
    NotificationAccessNotifier* notifier, std::function<bool()> stillShown = {});

/// The one-line hint under the schedule pickers and in the publish progress sheet.
struct NotificationHint {
    QString text;
    /// "Turn on" or "Open settings".
    QString action;
};
/// What a hint line shows (none: nothing); `claimed` is whether this line holds the one-time hint.
std::optional<NotificationHint> notificationHintFor(const NotificationAccessView& view, bool forSchedule, bool claimed);
/// Whether a line that has not claimed the one-time hint claims it now.
bool notificationHintClaims(const NotificationAccessView& view, bool demo, const AppSettings& settings);

} // namespace pelmora
