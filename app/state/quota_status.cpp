#include "state/quota_status.h"

#include "adapters/adapter_registry.h"
#include "state/account_store.h"

namespace pelmora {

QCoro::Task<QList<QuotaStatus>> quotaStatus(std::shared_ptr<QuotaTracker> tracker,
    std::shared_ptr<const AdapterRegistry> registry, QList<ConnectedAccount> accounts, QString accountId)
{
    const auto account = accountById(accounts, accountId);
    if (!account)
        co_return QList<QuotaStatus> {};
    const auto descriptor = registry->descriptor(account->platformId);
    if (!descriptor)
        co_return QList<QuotaStatus> {};
    auto status = tracker->status(*account, *descriptor);
    co_return co_await std::move(status);
}

} // namespace pelmora
