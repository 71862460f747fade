#pragma once

// A network adapter for tests: a settable descriptor and connect specs, and connect and publish calls that
// do what the test says (by default: an empty connect, and a publish that fails as unsupported).

#include "adapters/platform_adapter.h"

#include <functional>

namespace pelmora::testing {

class TestAdapter : public PlatformAdapter {
public:
    explicit TestAdapter(QString id = QStringLiteral("test"), QString name = QStringLiteral("Test"))
    {
        desc.id = std::move(id);
        desc.name = std::move(name);
    }

    PlatformDescriptor desc;
    QList<ConnectSpec> specs;
    std::function<QCoro::Task<PublishResult>(PostVariant, ConnectedAccount, SecretMap, AdapterContext&)> onPublish;
    /// The hand-off plan; none by default.
    std::function<std::optional<HandoffPlan>(const PostVariant&, const ConnectedAccount&)> onHandoff;

    const PlatformDescriptor& descriptor() const override { return desc; }
    QList<ConnectSpec> connectSpecs() const override { return specs; }
    QCoro::Task<ConnectResult> connect(PlatformTier, ConnectInput, AdapterContext&) override
    {
        co_return ConnectResult {};
    }
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override
    {
        return onHandoff ? onHandoff(variant, account) : std::nullopt;
    }
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override
    {
        if (onPublish)
            co_return co_await onPublish(std::move(variant), std::move(account), std::move(secrets), context);
        PublishError error;
        error.kind = PublishErrorKind::unsupported;
        error.message = desc.name + QStringLiteral(" cannot publish in this test");
        co_return PublishResult::failure(std::move(error));
    }
};

} // namespace pelmora::testing
