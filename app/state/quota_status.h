#pragma once

#include "model/connected_account.h"
#include "quota/quota_tracker.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>

namespace pelmora {

class AdapterRegistry;

/// The quota state of one account: the tracker's status for the first account with that id and its
/// network's descriptor; an empty list when there is no such account or its network has no adapter. A
/// failure of the tracker reaches the caller. Screens ask again whenever the posts change.
QCoro::Task<QList<QuotaStatus>> quotaStatus(std::shared_ptr<QuotaTracker> tracker,
    std::shared_ptr<const AdapterRegistry> registry, QList<ConnectedAccount> accounts, QString accountId);

} // namespace pelmora
