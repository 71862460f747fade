#include "adapters/platform_adapter.h"

#include "adapters/reconnect_input.h"
#include "auth/sign_in_policies.h"

namespace pelmora {

SignInPolicy PlatformAdapter::signInPolicyFor(const ConnectedAccount&) const
{
    return SignInPolicies::none();
}

QCoro::Task<std::optional<SignInServerRead>> PlatformAdapter::readSignIn(const ConnectedAccount&, const SecretMap&,
                                                                         const AdapterContext&)
{
    co_return std::nullopt;
}

bool PlatformAdapter::canReadSignIn(const ConnectedAccount&) const
{
    return true;
}

std::optional<ConnectSpec> PlatformAdapter::specFor(PlatformTier tier) const
{
    const QList<ConnectSpec> specs = connectSpecs();
    for (const auto& spec : specs) {
        if (spec.tier == tier)
            return spec;
    }
    if (specs.isEmpty())
        return std::nullopt;
    return specs.first();
}

std::optional<ConnectInput> PlatformAdapter::reconnectInput(const ConnectedAccount& account, const SecretMap& secrets,
                                                            const QUrl&) const
{
    // The default has no use for the chosen redirect; adapters that do override this.
    return browserReconnectInput(connectSpecs(), account, secrets, reconnectFieldSources());
}

QCoro::Task<void> PlatformAdapter::disconnect(const ConnectedAccount&, const SecretMap&, const AdapterContext&)
{
    co_return;
}

} // namespace pelmora
