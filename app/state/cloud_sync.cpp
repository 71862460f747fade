#include "state/cloud_sync.h"

namespace pelmora {

QCoro::Task<void> CloudSync::start(bool)
{
    co_return;
}

QCoro::Task<bool> CloudSync::mayPublish(PostPtr)
{
    co_return true;
}

QCoro::Task<std::optional<SecretMap>> CloudSync::renew(ConnectedAccount, SecretMap storedKeys, Renewal renewal, DueTest)
{
    co_return co_await renewal(std::move(storedKeys));
}

} // namespace pelmora
