#include "adapters/platform_adapter.h"

#include "adapters/reconnect_input.h"
#include "auth/sign_in_policies.h"
#include "text/rules_validator.h"

namespace pelmora {

// ---- identity and per-account limits ----

PlatformDescriptor PlatformAdapter::descriptorForAccount(const ConnectedAccount&) const
{
    return descriptor();
}

PhotoFit PlatformAdapter::photoFit(const ConnectedAccount& account, const PostVariant&) const
{
    const PlatformDescriptor limits = descriptorForAccount(account);
    PhotoFitChanges changes;
    changes.label = limits.name;
    return PhotoFit::fromRules(limits.media).copyWith(changes);
}

QList<PostOption> PlatformAdapter::postOptionsFor(const ConnectedAccount& account) const
{
    return descriptorForAccount(account).userOptionsFor(account.tier);
}

ProgressShape PlatformAdapter::progressShape(const PostVariant& variant) const
{
    return ProgressShape::forVariant(variant, ProgressFamily::direct);
}

bool PlatformAdapter::supportsStories(const ConnectedAccount&) const
{
    return false;
}

// ---- connecting and disconnecting ----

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

std::optional<QString> PlatformAdapter::connectIntro() const
{
    return std::nullopt;
}

QCoro::Task<void> PlatformAdapter::disconnect(ConnectedAccount, SecretMap, AdapterContext&)
{
    co_return;
}

QMap<QString, QString> PlatformAdapter::reconnectFieldSources() const
{
    return {};
}

std::optional<ConnectInput> PlatformAdapter::reconnectInput(
    const ConnectedAccount& account, const SecretMap& secrets, const QUrl&) const
{
    // The default has no use for the chosen redirect; adapters that do override this.
    return browserReconnectInput(connectSpecs(), account, secrets, reconnectFieldSources());
}

ConnectResult PlatformAdapter::withChosenSubscription(
    PlatformTier tier, const ConnectInput& input, ConnectResult result) const
{
    const std::optional<SubscriptionPlans> plans = subscriptionPlansFor(tier);
    if (!plans || plans->detectedBy)
        return result;
    const auto value = input.constFind(QStringLiteral("subscriptionTier"));
    const std::optional<SubscriptionTier> chosen
        = plans->fromInput(value == input.cend() ? std::nullopt : std::optional<QString>(*value));
    if (!chosen)
        return result;
    result.account = withSubscriptionTier(result.account, chosen->id, std::nullopt, SubscriptionSource::chosen);
    return result;
}

// ---- checking, publishing and hand-off ----

ValidationIssues PlatformAdapter::validate(const PostVariant& variant, const ConnectedAccount& account) const
{
    return RulesValidator::validate(variant, descriptorForAccount(account), account.tier);
}

QStringList PlatformAdapter::sentTexts(const PostVariant& variant) const
{
    return variant.isThread() ? variant.threadParts : QStringList { variant.text };
}

QCoro::Task<PublishResult> PlatformAdapter::publishSettled(
    PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    const FailureScene scene { descriptor().name, std::nullopt,
        context.livePostCount() + static_cast<int>(variant.postedThreadIds.size()) };
    std::exception_ptr failure;
    try {
        co_return co_await publish(std::move(variant), std::move(account), std::move(secrets), context);
    } catch (...) {
        failure = std::current_exception();
    }
    const NetworkErrors& errors = networkErrors();
    const PublishError error = describeFailure(failure, errors, scene, context.clock()());
    if (errors.logsFailedPublish())
        context.log().warn(scene.network + QStringLiteral(" publish failed: ") + error.message);
    co_return PublishResult::failure(error);
}

const NetworkErrors& PlatformAdapter::networkErrors() const
{
    return plainNetworkErrors();
}

bool PlatformAdapter::resumesThreads() const
{
    return false;
}

RetrySafety PlatformAdapter::retrySafety() const
{
    return RetrySafety::none;
}

QCoro::Task<std::optional<PublishResult>> PlatformAdapter::findPublished(
    PostVariant, ConnectedAccount, SecretMap, CreateAttempt, AdapterContext&)
{
    throw AdapterException(PublishError::of(PublishErrorKind::unsupported,
        descriptor().name + QStringLiteral(" cannot look for a post it may already show")));
    co_return std::nullopt;
}

QCoro::Task<void> PlatformAdapter::cancelScheduled(PublishResult, ConnectedAccount, SecretMap, AdapterContext&)
{
    throw AdapterException(PublishError::of(
        PublishErrorKind::unsupported, descriptor().name + QStringLiteral(" cannot cancel scheduled posts")));
    co_return;
}

std::optional<HandoffPlan> PlatformAdapter::buildHandoff(const PostVariant&, const ConnectedAccount&) const
{
    return std::nullopt;
}

QCoro::Task<std::optional<HandoffPlan>> PlatformAdapter::prepareHandoff(
    PostVariant variant, ConnectedAccount account, AdapterContext&)
{
    co_return buildHandoff(variant, account);
}

// ---- sign-in lifetime ----

SignInPolicy PlatformAdapter::signInPolicyFor(const ConnectedAccount&) const
{
    return SignInPolicies::none();
}

QCoro::Task<std::optional<SecretMap>> PlatformAdapter::refreshSecrets(ConnectedAccount, SecretMap, AdapterContext&)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<SecretMap>> PlatformAdapter::renewSignInNow(
    ConnectedAccount account, SecretMap secrets, AdapterContext& context)
{
    // Keys that ended a day ago make `refreshSecrets` renew whatever the real end is.
    const QString stamp = context.clock()().toUtc().add(-std::chrono::seconds(86400)).toIso8601();
    secrets.insert(QStringLiteral("expires_at"), stamp);
    std::optional<SecretMap> renewed = co_await refreshSecrets(std::move(account), std::move(secrets), context);
    if (renewed && renewed->value(QStringLiteral("expires_at")) == stamp
        && renewed->contains(QStringLiteral("expires_at")))
        renewed->remove(QStringLiteral("expires_at")); // the network renewed nothing that carries an end
    co_return renewed;
}

bool PlatformAdapter::renewsEarly(const ConnectedAccount&, const SecretMap&, const DateTime&) const
{
    return false;
}

bool PlatformAdapter::rotatesRefreshTokensFor(const ConnectedAccount&) const
{
    return false;
}

QCoro::Task<std::optional<SignInServerRead>> PlatformAdapter::readSignIn(ConnectedAccount, SecretMap, AdapterContext&)
{
    co_return std::nullopt;
}

bool PlatformAdapter::canReadSignIn(const ConnectedAccount&) const
{
    // The accounts screen offers a server read only where one helps; adapters narrow this per tier.
    return true;
}

// ---- plans ----

std::optional<SubscriptionPlans> PlatformAdapter::subscriptionPlansFor(PlatformTier) const
{
    return std::nullopt;
}

std::optional<QString> PlatformAdapter::legacySubscriptionTierId(const ConnectedAccount&) const
{
    return std::nullopt;
}

std::optional<SubscriptionTier> PlatformAdapter::subscriptionTierOf(const ConnectedAccount& account) const
{
    const std::optional<SubscriptionPlans> plans = subscriptionPlansFor(account.tier);
    if (!plans)
        return std::nullopt;
    if (const auto stored = AccountSubscription::storedTierId(account)) {
        if (auto tier = plans->tierWithId(*stored))
            return tier;
    }
    if (const auto legacy = legacySubscriptionTierId(account)) {
        if (auto tier = plans->tierWithId(*legacy))
            return tier;
    }
    if (auto tier = plans->tierWithId(plans->defaultTierId))
        return tier;
    return plans->free();
}

bool PlatformAdapter::canReadSubscriptionTier(const ConnectedAccount&) const
{
    return false;
}

QCoro::Task<std::optional<SubscriptionTier>> PlatformAdapter::readSubscriptionTier(
    ConnectedAccount, SecretMap, AdapterContext&)
{
    co_return std::nullopt;
}

ConnectedAccount PlatformAdapter::withSubscriptionTier(const ConnectedAccount& account, const QString& tierId,
    const std::optional<DateTime>& at, SubscriptionSource source) const
{
    Json config = account.config.is_object() ? account.config : Json::object();
    config.update(AccountSubscription::entries(tierId, at, source));
    if (source == SubscriptionSource::chosen)
        config.erase("subscriptionCheckedAt");
    ConnectedAccountChanges changes;
    changes.config = std::move(config);
    return account.copyWith(changes);
}

} // namespace pelmora
