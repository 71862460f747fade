#include "publish/publish_engine.h"

#include <stdexcept>

namespace pelmora {

// Placeholder bodies until the renewal lands.

QCoro::Task<FreshKeys> PublishEngine::freshSecrets(ConnectedAccount, std::shared_ptr<PlatformAdapter>, AdapterContextPtr,
                                                   bool, bool)
{
    throw std::logic_error("freshSecrets is not built yet");
    co_return FreshKeys{};
}

QCoro::Task<FreshKeys> PublishEngine::freshSecretsOnce(ConnectedAccount, std::shared_ptr<PlatformAdapter>,
                                                       AdapterContextPtr, bool, bool)
{
    throw std::logic_error("freshSecretsOnce is not built yet");
    co_return FreshKeys{};
}

PublishError PublishEngine::passingRenewalError(const PublishError& error, const PlatformAdapter&) const
{
    return error;
}

QCoro::Task<std::optional<SecretMap>> PublishEngine::keysThatStillWork(ConnectedAccount, std::shared_ptr<PlatformAdapter>,
                                                                       SecretMap)
{
    co_return std::nullopt;
}

QCoro::Task<SignInRenewalOutcome> PublishEngine::renewSignIn(QString)
{
    throw std::logic_error("renewSignIn is not built yet");
    co_return SignInRenewalOutcome{};
}

} // namespace pelmora
