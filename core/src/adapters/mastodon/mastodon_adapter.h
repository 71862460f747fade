#pragma once

#include "adapters/mastodon/mastodon_api.h"
#include "adapters/mastodon/mastodon_family.h"
#include "adapters/mastodon/mastodon_instance.h"
#include "adapters/platform_adapter.h"
#include "adapters/validation_rules.h"
#include "auth/oauth2.h"

#include <QSet>

#include <exception>
#include <map>
#include <optional>

namespace pelmora {

/// The checks of a post that are code, named in the family's rules (mastodon_family.cpp), each against the
/// server's profile in the account's config: the text with its content warning, the warning's length,
/// direct posts, alt text, a file's pixels, a time the server would hold the post to, a server without a
/// share page.
PostCheckFunction mastodonWarningWithText, mastodonWarningLength, mastodonDirectVisibility, mastodonAltText,
    mastodonSchedule, mastodonSharePage;
AttachmentCheckFunction mastodonPixels;

/// The adapter of every server that speaks the Mastodon client API (Mastodon, Pleroma, Akkoma, GoToSocial,
/// Friendica, Mitra; the base of Pixelfed's). Each account carries its server's profile in its config.
///
/// Besides the contract's per-call state it keeps two in-memory tables keyed by account and post: media
/// uploaded in the last six hours, and status creates whose answer was lost, so that a retry in the same
/// process neither uploads the same files again nor posts a second copy.
class MastodonAdapter : public PlatformAdapter {
public:
    MastodonAdapter();

    const PlatformDescriptor& descriptor() const override;
    PlatformDescriptor descriptorForAccount(const ConnectedAccount& account) const override;
    /// The server's own limits: its image types and byte limit, and below its pixel limit
    /// ("image_matrix_limit"), which the server checks as well.
    PhotoFit photoFit(const ConnectedAccount& account, const PostVariant& variant) const override;

    QList<ConnectSpec> connectSpecs() const override;
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;
    QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    std::optional<ConnectInput> reconnectInput(
        const ConnectedAccount& account, const SecretMap& secrets, const QUrl& redirect) const override;

    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    ValidationIssues validateAt(const PostVariant& variant, const ConnectedAccount& account, const DateTime& now) const;
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    const NetworkErrors& networkErrors() const override;
    bool resumesThreads() const override { return true; }
    /// Servers that ignore the Idempotency-Key, and answers lost beyond its hour, leave only a look at the
    /// account's own statuses.
    RetrySafety retrySafety() const override { return RetrySafety::looksFirst; }
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;
    QCoro::Task<void> cancelScheduled(
        PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;
    /// What the hand-off reads of `variant` for `account`: the server's share page (on Mastodon itself),
    /// the content warning and the texts.
    static HandoffFacts handoffFacts(const PostVariant& variant, const ConnectedAccount& account);

    SignInPolicy signInPolicyFor(const ConnectedAccount& account) const override;
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    QCoro::Task<SecretMap> renewToken(
        ConnectedAccount account, SecretMap secrets, OAuthTokens tokens, AdapterContext& context);

    /// The idempotency key of one status: a content hash, or a fresh UUID for a status the server holds.
    static QString idempotencyKey(const ConnectedAccount& account, const PostVariant& variant, int partIndex,
        const TextPairs& form, bool scheduled);
    /// The idempotency key of one status of an attempt: the same for every repeat of the attempt.
    static QString attemptKey(const ConnectedAccount& account, const CreateAttempt& attempt, int partIndex);
    /// A status's HTML content as plain text, as compared with what was posted: line and paragraph breaks as
    /// blanks, tags dropped, entities decoded, white space collapsed, "@name@host" mentions as "@name".
    static QString comparableStatusText(const QString& html);
    /// Posted text made comparable in the same way.
    static QString comparablePostedText(const QString& text);
    /// Statuses read per page, and pages read at most, when looking for a status an attempt made.
    static constexpr int statusPageSize = 40;
    static constexpr int statusPages = 2;
    /// "12.3 MB": the nearest tenth of a MiB, halves up.
    static QString megabytes(std::int64_t bytes);
    /// The scopes asked for on this server.
    static QString scopesFor(const MastodonInstanceProfile& profile, const MastodonOAuthMetadata& metadata);

    /// For tests: the clock of every "now", and the waits between processing polls.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setPollDelay(Delay delay) { m_pollDelay = std::move(delay); }

protected:
    /// The per-server descriptor; the Pixelfed subclass gives its own.
    virtual PlatformDescriptor descriptorForProfile(const MastodonInstanceProfile& profile) const;
    /// The clock of every "now".
    DateTime now() const { return m_clock(); }

private:
    struct PublishAttempt;
    void refuseInvalid(const PostVariant& variant, const ConnectedAccount& account, const DateTime& now) const;
    QCoro::Task<void> uploadParts(PublishAttempt& run, MastodonApi& api, AdapterContext& context);
    static TextPairs statusForm(const PublishAttempt& run, int partIndex);
    /// Posts one status, uploading its media again where the server refuses media kept from an earlier
    /// attempt; the failure it stops at, if any.
    struct CreatedStatus {
        Json answer;
        std::exception_ptr failure;
    };
    QCoro::Task<CreatedStatus> createStatus(
        PublishAttempt& run, MastodonApi& api, AdapterContext& context, int partIndex);
    /// The failure to stop at after a refused create; none when the media is to be uploaded again.
    std::exception_ptr stopAfterRefusal(
        PublishAttempt& run, AdapterContext& context, int partIndex, std::exception_ptr failure);
    QCoro::Task<void> uploadAgainFrom(PublishAttempt& run, MastodonApi& api, AdapterContext& context, int partIndex);
    PublishResult stoppedPartway(const PublishAttempt& run, std::exception_ptr failure) const;
    /// Takes a created status's id; the result when the server holds the post.
    std::optional<PublishResult> takePosted(PublishAttempt& run, AdapterContext& context, const Json& answer);
    QCoro::Task<std::optional<PublishResult>> findScheduled(
        MastodonApi& api, PostVariant variant, MastodonInstanceProfile profile, DateTime heldAt);
    QCoro::Task<QStringList> uploadAll(MastodonApi& api, MediaList media, MastodonInstanceProfile profile,
        AdapterContext& context, int position, int partIndex, QString scope, std::shared_ptr<bool> reused);
    QCoro::Task<std::optional<PublishError>> refusedBySizeLimit(MastodonApi& api, MediaAttachment attachment,
        std::int64_t byteCount, std::exception_ptr error, MastodonInstanceProfile profile, AdapterContext& context,
        int position);
    QCoro::Task<MastodonClientCredentials> registerOnServer(
        MastodonApi& api, QUrl redirect, QString scopes, QString host);
    QCoro::Task<ConnectResult> connectOAuth(
        MastodonApi& api, MastodonInstanceProfile profile, ConnectInput input, AdapterContext& context);
    void dropExpiredUploads();
    void forgetUploads(const QString& scope);

    Clock m_clock;
    Delay m_pollDelay;
    std::map<QString, std::pair<DateTime, QString>> m_recentUploads;
    QSet<QString> m_unansweredCreates;
};

} // namespace pelmora
