#pragma once

#include "adapters/handoff_only/handoff_only_adapter.h"

#include <QUrl>

#include <optional>

namespace pelmora {

// The networks without a posting interface PELMORA can use, each reached by its own hand-off plan.

/// Parler: the post on the clipboard and the web composer open. Its text limit follows the person's plan:
/// 300 characters free, 2000 with Parler Premium, chosen when connecting.
class ParlerAdapter : public HandoffOnlyAdapter {
public:
    /// The free account's descriptor.
    const PlatformDescriptor& descriptor() const override;
    std::optional<QString> connectIntro() const override;
    /// The label and the Premium switch.
    QList<ConnectSpec> connectSpecs() const override;
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;
    std::optional<SubscriptionPlans> subscriptionPlansFor(PlatformTier tier) const override;
    /// From "premium", the key accounts had before plans: true (or the text "true") is Premium.
    std::optional<QString> legacySubscriptionTierId(const ConnectedAccount& account) const override;
    /// Also keeps the older "premium" key in step with the plan.
    ConnectedAccount withSubscriptionTier(const ConnectedAccount& account, const QString& tierId,
        const std::optional<DateTime>& at = std::nullopt,
        SubscriptionSource source = SubscriptionSource::chosen) const override;
    PlatformDescriptor descriptorForAccount(const ConnectedAccount& account) const override;
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;
};

/// Google Business Profile: an update's text on the clipboard and the profile's page open.
class GoogleBusinessAdapter : public HandoffOnlyAdapter {
public:
    const PlatformDescriptor& descriptor() const override;
    std::optional<QString> connectIntro() const override;
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;

    /// A run of digit groups with 9 digits or more, not glued to a word, "/" or a leading ".".
    static bool hasPhoneNumber(const QString& text);
};

/// Locals: the post on the clipboard and the community's feed open; the account may name its community.
class LocalsAdapter : public HandoffOnlyAdapter {
public:
    const PlatformDescriptor& descriptor() const override;
    std::optional<QString> connectIntro() const override;
    /// The label and the optional community.
    QList<ConnectSpec> connectSpecs() const override;
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;

    /// The community's name from a name, its address or its subdomain, lower case; none for an empty input.
    /// Throws ConnectException on the field "community" for anything else.
    static std::optional<QString> parseCommunity(const std::optional<QString>& input);
    /// The feed of the account's community; none when it names none.
    static std::optional<QUrl> communityUrl(const ConnectedAccount& account);
};

/// Snapchat: the photo or video shared to the app, the caption on the clipboard.
class SnapchatAdapter : public HandoffOnlyAdapter {
public:
    const PlatformDescriptor& descriptor() const override;
    std::optional<QString> connectIntro() const override;
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;
};

/// Substack Notes: a note's text on the clipboard and Notes open; an article goes on the clipboard with its
/// formatting for a new text post.
class SubstackAdapter : public HandoffOnlyAdapter {
public:
    const PlatformDescriptor& descriptor() const override;
    std::optional<QString> connectIntro() const override;
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;
};

/// WhatsApp: its share link with the text filled in, or the media shared to the app.
class WhatsAppAdapter : public HandoffOnlyAdapter {
public:
    const PlatformDescriptor& descriptor() const override;
    std::optional<QString> connectIntro() const override;
    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;

    /// WhatsApp's share link with `text` as a URI component.
    static QUrl webIntentFor(const QString& text);
};

} // namespace pelmora
