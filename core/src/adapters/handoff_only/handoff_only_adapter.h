#pragma once

#include "adapters/family_spec.h"
#include "adapters/platform_adapter.h"

namespace pelmora {

/// The base of every network that offers no posting interface the system can use: it is reached only by
/// hand-off. Connecting makes a local account that holds nothing but an optional label, and a post is
/// handed to the person, who posts it in the network's own app or website.
///
/// A network supplies its descriptor (the hand-off tier alone, and as default), the Markdown above the
/// connect form, its checks where it has its own, and its hand-off plan. Like every adapter it keeps no
/// state.
class HandoffOnlyAdapter : public PlatformAdapter {
public:
    /// The longest label, in UTF-16 code units, after trimming.
    static constexpr qsizetype labelLimit = 80;

    std::optional<QString> connectIntro() const override = 0;
    std::optional<HandoffPlan> buildHandoff(
        const PostVariant& variant, const ConnectedAccount& account) const override = 0;

    /// The network as data (`handoffOnlyFamily`): its descriptor, the one form and the account's naming.
    FamilySpec family() const;
    /// "<name> (hand-off)": the name of an account without a label.
    QString defaultDisplayName() const;
    /// The help under the label field.
    QString labelHelp() const;

    /// The family's one form: the hand-off tier with one optional text field, "label".
    QList<ConnectSpec> connectSpecs() const override;
    /// Makes the local account. Throws ConnectException for another tier or a label over the limit.
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;

    /// Never posts: the engine sends hand-off targets down its hand-off path, so only a stray call gets
    /// here. It answers with an unsupported failure instead of throwing.
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
};

} // namespace pelmora
