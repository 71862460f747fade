#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace pelmora {

/// The device's local notifications, as far as the service container needs them: a deleted post takes
/// its notifications with it.
class NotificationService {
public:
    virtual ~NotificationService() = default;

    /// Withdraws every notification of the post (its reminder and its results, per target too).
    virtual QCoro::Task<void> cancelPostNotifications(QString postId, QStringList accountIds) = 0;
};

/// A device without local notifications: nothing to withdraw.
class NoNotificationService final : public NotificationService {
public:
    QCoro::Task<void> cancelPostNotifications(QString, QStringList) override { co_return; }
};

} // namespace pelmora
