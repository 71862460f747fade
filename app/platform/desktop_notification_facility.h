#pragma once

#include "platform/notification_facility.h"

#include <QHash>

#include <memory>

namespace pelmora {

class FreedesktopNotifications;

/// Local notifications on a Linux desktop, through its freedesktop notification server. The server
/// gives each notification an id of its own: it is remembered per stable id, so that showing a key again
/// replaces its notification in place and cancelling closes it. The server keeps nothing for later, and
/// a notification never starts the application, so there is no launch tap; nor does the desktop ask for
/// permission.
class DesktopNotificationFacility final : public NotificationFacility {
public:
    /// Over the session bus's server unless a client is given (made at `initialize`).
    explicit DesktopNotificationFacility(std::shared_ptr<FreedesktopNotifications> client = nullptr);
    ~DesktopNotificationFacility() override;

    QCoro::Task<QString> initialize(QList<NotificationCategory> categories, ResponseHandler onResponse) override;
    QCoro::Task<void> show(NotificationRequest request) override;
    QCoro::Task<void> cancel(int id) override;
    QCoro::Task<QList<ShownNotification>> shown() override;
    QCoro::Task<std::optional<NotificationResponse>> launchResponse() override;
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<void> openSettings() override;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace pelmora
