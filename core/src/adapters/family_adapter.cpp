#include "adapters/family_adapter.h"

#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "model/publish_result.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace pelmora {

void requireTier(PlatformTier tier, PlatformTier offered, const QString& sentence)
{
    if (tier != offered)
        throw ConnectException(fillIn(sentence, { { u"tier", tierLabel(tier) } }));
}

QString requiredInput(const ConnectInput& input, const QString& key, const QString& missing)
{
    QString value = input.value(key).trimmed();
    if (value.isEmpty())
        throw ConnectException(missing, key);
    return value;
}

namespace {

AdapterException authRefusal(const QString& sentence)
{
    return AdapterException(PublishError::of(PublishErrorKind::auth, sentence));
}

/// The stored sign-in renewed by `refresh` once it has expired; none while it lasts.
QCoro::Task<std::optional<SecretMap>> refreshTokens(
    TokenRefresh refresh, ConnectedAccount account, SecretMap secrets, AdapterContext& context, Clock clock)
{
    if (!refresh.tiers.contains(account.tier) || (refresh.signsInOtherwise && refresh.signsInOtherwise(account)))
        co_return std::nullopt;
    const OAuthTokens tokens = storedTokens(secrets, refresh.notSignedIn);
    if (!tokens.isExpired(clock()))
        co_return std::nullopt;
    const OAuth2Client oauth = refresh.client(account, secrets);
    if (!tokens.refreshToken || tokens.refreshToken->isEmpty())
        throw authRefusal(refresh.ended);
    if (oauth.clientId.isEmpty() || (refresh.needsSecret && oauth.clientSecret.value_or(QString()).isEmpty()))
        throw authRefusal(refresh.noClientId.value_or(refresh.ended));
    if (refresh.logged)
        context.log().debug(*refresh.logged + account.displayName);
    const QString refreshToken = *tokens.refreshToken;
    std::optional<PublishError> refusal;
    std::exception_ptr failure;
    try {
        const std::optional<DateTime> now = clock();
        auto renewing = oauth.refresh(context.http(), now, refreshToken);
        const OAuthTokens renewed = co_await std::move(renewing);
        co_return renewed.toSecrets(secrets);
    } catch (const OAuthException& refused) {
        if (refresh.rejectedGrantEnds && refused.isGrantRejected())
            refusal = PublishError::of(PublishErrorKind::auth, refresh.ended, false, refused.toString());
        else
            refusal = refused.toRefreshError(refresh.network);
    } catch (...) {
        failure = std::current_exception();
    }
    if (refusal)
        throw AdapterException(*refusal);
    const FailureClass kind = classifyFailure(failure);
    if (!refresh.reachErrors || (kind != FailureClass::transport && kind != FailureClass::timedOut))
        std::rethrow_exception(failure);
    throw AdapterException(
        describeFailure(failure, refresh.reachErrors(), FailureScene { .network = refresh.network }, clock()));
}

bool keepsAny(const SecretMap& secrets, const QStringList& keys)
{
    return std::any_of(keys.cbegin(), keys.cend(), [&](const QString& key) { return !secrets.value(key).isEmpty(); });
}

} // namespace

QCoro::Task<ConnectResult> connectAsDeclared(std::optional<TierConnect> declared, PlatformTier tier, ConnectInput input,
    AdapterContext& context, HandoffConnect handoff, NetworkConnect throughNetwork)
{
    if (!declared)
        throw std::logic_error("connectAsDeclared: the family connects in code");
    if (tier == PlatformTier::handoff)
        co_return handoff(input);
    requireTier(tier, declared->networkTier, declared->refusal);
    auto connecting = throughNetwork(std::move(input), context);
    co_return co_await std::move(connecting);
}

QCoro::Task<std::optional<SecretMap>> renewAsDeclared(
    FamilySpec family, ConnectedAccount account, SecretMap secrets, AdapterContext& context, Clock clock)
{
    if (const auto& lasting = family.lastingSignIn) {
        if (account.tier == lasting->tier && !keepsAny(secrets, lasting->secrets))
            throw authRefusal(lasting->missing);
        co_return std::nullopt;
    }
    if (!family.tokenRefresh)
        co_return std::nullopt;
    auto refreshing = refreshTokens(
        std::move(*family.tokenRefresh), std::move(account), std::move(secrets), context, std::move(clock));
    co_return co_await std::move(refreshing);
}

} // namespace pelmora
