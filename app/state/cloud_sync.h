#pragma once

#include "model/post.h"
#include "publish/renewal_sync.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace pelmora {

/// The application's side of device sync. Sync storages and the sync file's engine are not part of this
/// build yet, so the driver never has an engine: sync is off, every scheduled post may be published here,
/// and renewals run at once on this device.
class CloudSync final : public RenewalSync {
public:
    /// Builds the engine over the configured storage and, in the foreground, its timers; without an engine
    /// there is nothing to start.
    QCoro::Task<void> start(bool background = false);
    void stop() { }
    /// A settings save outside demo mode; counts as a local change once an engine exists.
    QCoro::Task<void> settingsChanged() { co_return; }
    /// Whether this device may publish the scheduled post: always, while sync is off.
    QCoro::Task<bool> mayPublish(PostPtr post);
    /// One pass now; none without an engine.
    QCoro::Task<bool> syncNow() { co_return false; }
    /// Without an engine the renewal runs at once on the keys.
    QCoro::Task<std::optional<SecretMap>> renew(
        ConnectedAccount account, SecretMap storedKeys, Renewal renewal, DueTest due) override;
    /// The renewals the publishing engine routes through sync: only while an engine exists.
    std::shared_ptr<RenewalSync> engineRenewals() { return nullptr; }
    bool hasEngine() const { return false; }
    void dispose() { }
};

} // namespace pelmora
