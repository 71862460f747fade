#pragma once

#include "adapters/adapter_registry.h"
#include "adapters/platform_adapter.h"
#include "util/delay.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

namespace pelmora {

/// A network of the demo workspace: it keeps the real adapter's descriptor, forms, rules, plans and
/// sign-in policy, but its connect, publish and cancel only pretend, with waits that feel like a network.
/// Nothing reaches a network.
class DemoAdapter final : public PlatformAdapter {
public:
    /// `delay`: the wait every pause goes through (the context's own timer when empty).
    explicit DemoAdapter(std::shared_ptr<PlatformAdapter> real, Delay delay = {});

    const std::shared_ptr<PlatformAdapter>& real() const { return m_real; }

    /// Demo connects made in this process so far; each new demo account takes the next number.
    static int connectCount();
    /// 32-bit FNV-1a of the text's UTF-8 bytes: a hash that is the same on every machine and run, which
    /// spreads the creation wait over the networks.
    static std::uint32_t textHash(const QString& text);
    /// The creation wait of a network: 500 ms plus 120 ms per step of its id's hash modulo 7.
    static std::chrono::milliseconds creationWait(const QString& networkId);

    // Forwarded to the real adapter.
    const PlatformDescriptor& descriptor() const override;
    PlatformDescriptor descriptorForAccount(const ConnectedAccount& account) const override;
    PhotoFit photoFit(const ConnectedAccount& account, const PostVariant& variant) const override;
    QList<PostOption> postOptionsFor(const ConnectedAccount& account) const override;
    bool supportsStories(const ConnectedAccount& account) const override;
    QList<ConnectSpec> connectSpecs() const override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;
    SignInPolicy signInPolicyFor(const ConnectedAccount& account) const override;
    std::optional<SubscriptionPlans> subscriptionPlansFor(PlatformTier tier) const override;
    std::optional<QString> legacySubscriptionTierId(const ConnectedAccount& account) const override;
    ConnectedAccount withSubscriptionTier(const ConnectedAccount& account, const QString& tierId,
        const std::optional<DateTime>& at = std::nullopt,
        SubscriptionSource source = SubscriptionSource::chosen) const override;

    // The demo's own.
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;
    /// The real checks, without those about the account's sign-in or configuration, which a demo account
    /// never has.
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    QCoro::Task<void> cancelScheduled(
        PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

private:
    std::shared_ptr<PlatformAdapter> m_real;
    Delay m_delay;
};

/// A new registry with one demo adapter for each adapter of `real`, registered in the order of its `all`.
std::shared_ptr<AdapterRegistry> demoRegistry(const AdapterRegistry& real, Delay delay = {});

} // namespace pelmora
