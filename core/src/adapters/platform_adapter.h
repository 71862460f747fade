#pragma once

#include "adapters/adapter_context.h"
#include "adapters/connect_spec.h"
#include "adapters/failure_funnel.h"
#include "adapters/subscription_tiers.h"
#include "auth/secret_map.h"
#include "auth/sign_in_lifetime.h"
#include "handoff/handoff_plan.h"
#include "model/connected_account.h"
#include "model/photo_fit.h"
#include "model/platform_descriptor.h"
#include "model/post_option.h"
#include "model/post_variant.h"
#include "model/publish_result.h"
#include "publish/publish_progress.h"
#include "util/date_time.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QUrl>

#include <optional>

namespace pelmora {

/// How a retry of a target keeps from making a second copy when an earlier attempt was cut off after its
/// create call may have reached the network (the attempt is then known, `AdapterContext::attempt`).
enum class RetrySafety {
    /// The network offers no way: the person checks it before retrying.
    none,
    /// The adapter sends the attempt again under the same keys (record keys, event ids), and the network
    /// keeps one copy; an answer that the copy exists counts as published.
    repeatsAttempt,
    /// The engine first asks `findPublished` whether the account already shows the post; only when it
    /// does not is the attempt made again.
    looksFirst,
};

/// The one object through which the system reaches a network: the engine, the connect forms, the account
/// screens and the sign-in tracking talk to a network only through this contract. One instance serves every
/// account of its network and every run and screen at once, so an adapter keeps no per-account state: what
/// lasts about an account lives in its `ConnectedAccount` and its secrets, handed in call by call, and what
/// an adapter learns goes back through the context's `updateAccountConfig`. Whatever an adapter keeps in
/// memory between calls is keyed by account and post.
///
/// Operations that are not pure virtual carry the contract's base behaviour.
class PlatformAdapter {
public:
    virtual ~PlatformAdapter() = default;

    // ---- identity and per-account limits ----

    /// The network's constant description.
    virtual const PlatformDescriptor& descriptor() const = 0;
    /// The network id: the registry's key and the `platformId` of the network's accounts.
    QString id() const { return descriptor().id; }
    /// The limits that apply to this account (its server's, its plan's); the descriptor unless overridden.
    virtual PlatformDescriptor descriptorForAccount(const ConnectedAccount& account) const;
    /// How photos are fitted for this account: the account's media rules, labelled with its network's name.
    virtual PhotoFit photoFit(const ConnectedAccount& account, const PostVariant& variant) const;
    /// The post options shown for this account's tier.
    virtual QList<PostOption> postOptionsFor(const ConnectedAccount& account) const;
    /// The planned work of publishing the variant; the default shape with direct uploads.
    virtual ProgressShape progressShape(const PostVariant& variant) const;
    /// Whether the account can post stories (which changes how many posts a variant needs).
    virtual bool supportsStories(const ConnectedAccount& account) const;

    // ---- connecting and disconnecting ----

    /// One spec per tier the network offers, in display order.
    virtual QList<ConnectSpec> connectSpecs() const = 0;
    /// The first spec of the tier, else the first spec of the list; none only when there are no specs.
    virtual std::optional<ConnectSpec> specFor(PlatformTier tier) const;
    /// Markdown shown above the connect form.
    virtual std::optional<QString> connectIntro() const;
    /// Runs the network's sign-in. Throws ConnectException for what the person can fix in the form,
    /// AuthCancelled when the browser sign-in was not completed.
    virtual QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) = 0;
    /// Revokes the sign-in where the network allows it; nothing otherwise.
    virtual QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    /// Field key → the config or secret key that holds its answer, for rebuilding a reconnect's input.
    virtual QMap<QString, QString> reconnectFieldSources() const;
    /// The connect input of a browser reconnect, or none (hand-off account, no browser sign-in for the
    /// tier, or a required field with nothing to fill it).
    virtual std::optional<ConnectInput> reconnectInput(
        const ConnectedAccount& account, const SecretMap& secrets, const QUrl& redirect) const;
    /// The result with the plan the person chose in the form, for networks whose plans are chosen by hand.
    ConnectResult withChosenSubscription(PlatformTier tier, const ConnectInput& input, ConnectResult result) const;

    // ---- checking, publishing and hand-off ----

    /// The generic rules of the account's descriptor and tier; adapters add their network's own.
    virtual ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const;
    /// The words of each post or message the variant goes out as, in order, so that a preview shows what
    /// the network receives: the thread parts, or the text alone. An adapter that adds words of its own
    /// (a mention that notifies a channel) gives them here too.
    virtual QStringList sentTexts(const PostVariant& variant) const;
    /// Publishes the variant. A failure is an AdapterException carrying its PublishError, or a failed result.
    virtual QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context)
        = 0;
    /// Publishes the variant with every failure the funnel understands settled into a failed result, worded
    /// by `networkErrors`; cancellation and bugs pass on. The engine publishes only through this.
    QCoro::Task<PublishResult> publishSettled(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    /// How the network words its refusals and failures; the plain wording unless overridden.
    virtual const NetworkErrors& networkErrors() const;
    /// How a retry after a cut-off attempt avoids a second copy; none unless overridden.
    virtual RetrySafety retrySafety() const;
    /// For `looksFirst`: looks among the account's own latest posts for what `attempt` made (its text and
    /// time match) and answers the published result, or none when the account does not show it. Throws
    /// AdapterException when it cannot tell (the posts could not be read, or they do not reach back to the
    /// attempt's time); its message then says what was checked. Fails with kind unsupported unless
    /// overridden.
    virtual QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context);
    /// The adapter continues a broken thread from the parts already live: it skips the parts listed in the
    /// variant's `postedThreadIds` and replies to the last of them.
    virtual bool resumesThreads() const;
    /// Deletes a copy the network holds for a later time. Fails with kind unsupported unless overridden.
    virtual QCoro::Task<void> cancelScheduled(
        PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    /// How a person posts the variant by hand; none when the network has no hand-off route.
    virtual std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const;
    /// The hand-off plan after any work it needs first (placing media online); `buildHandoff` by default.
    virtual QCoro::Task<std::optional<HandoffPlan>> prepareHandoff(
        PostVariant variant, ConnectedAccount account, AdapterContext& context);

    // ---- sign-in lifetime ----

    /// The sign-in policy of the account's network and tier; no limit and no renewal unless overridden.
    virtual SignInPolicy signInPolicyFor(const ConnectedAccount& account) const;
    /// Renews the keys when they are due; none when nothing was renewed.
    virtual QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    /// Renews now, whatever the keys' end says: `refreshSecrets` of keys stamped as expired a day ago.
    virtual QCoro::Task<std::optional<SecretMap>> renewSignInNow(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    /// A renewal before the token ends is expected to work, so a refused early renewal leaves the unexpired
    /// keys in use.
    virtual bool renewsEarly(const ConnectedAccount& account, const SecretMap& secrets, const DateTime& now) const;
    /// The network replaces the refresh token at each renewal, so renewals go through device sync and are
    /// not retried locally.
    virtual bool rotatesRefreshTokensFor(const ConnectedAccount& account) const;
    /// What the server says about the sign-in's end; none when the network offers no way to ask.
    virtual QCoro::Task<std::optional<SignInServerRead>> readSignIn(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    /// Whether the account screens may ask the server about this account.
    virtual bool canReadSignIn(const ConnectedAccount& account) const;

    // ---- plans (the networks' paid tiers) ----

    virtual std::optional<SubscriptionPlans> subscriptionPlansFor(PlatformTier tier) const;
    /// The plan id under an older config key.
    virtual std::optional<QString> legacySubscriptionTierId(const ConnectedAccount& account) const;
    /// The account's plan: its stored id, else its legacy id, else the default, else the free plan; none for
    /// a tier without plans.
    std::optional<SubscriptionTier> subscriptionTierOf(const ConnectedAccount& account) const;
    /// Whether `readSubscriptionTier` can ask the network for this account's plan.
    virtual bool canReadSubscriptionTier(const ConnectedAccount& account) const;
    /// Reads the plan from the network; none when it cannot say.
    virtual QCoro::Task<std::optional<SubscriptionTier>> readSubscriptionTier(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    /// The account with the plan recorded in its config.
    virtual ConnectedAccount withSubscriptionTier(const ConnectedAccount& account, const QString& tierId,
        const std::optional<DateTime>& at = std::nullopt, SubscriptionSource source = SubscriptionSource::chosen) const;
};

} // namespace pelmora
