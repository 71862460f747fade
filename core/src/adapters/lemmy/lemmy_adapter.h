#pragma once

#include "adapters/family_adapter.h"
#include "adapters/lemmy/lemmy_api.h"
#include "adapters/lemmy/lemmy_family.h"
#include "adapters/validation_rules.h"
#include "auth/sign_in_policies.h"

#include <cstdint>
#include <optional>

namespace pelmora {

/// The checks of a post that are code, named in the family's rules (lemmy_family.cpp): the title's length
/// and line breaks, the community, the link, an image embedded beside a link.
PostCheckFunction lemmyTitle, lemmyCommunity, lemmyLink, lemmyVideoUpload, lemmyEmbeddedImage;

/// The adapter of Lemmy instances. With the open API the person signs in once with username and password
/// (and a two-factor code); only the login token the instance returns is kept, never the password. With
/// the hand-off only the instance (and a default community) is remembered, to open its Create post page.
///
/// A post is one Lemmy post in one community: a one-line title, an optional link, a Markdown body (a
/// thread's parts joined), at most one image or video. The adapter keeps no state between calls.
class LemmyAdapter : public HostlessFamilyAdapter<lemmyFamily, SignInPolicies::lemmy, lemmyErrors> {
public:
    static const QString exampleInstance;
    static const QString secondExampleInstance;
    /// The Android app hand-offs share to (Jerboa).
    static const QString androidPackage;
    /// The public list of instances, for hand-off accounts without one.
    static const QString instanceList;
    /// A compose address longer than this goes without the body.
    static constexpr qsizetype composeUrlLimit = 6000;
    static constexpr qsizetype linkLimit = 2000;
    static constexpr qsizetype altTextLimit = 1500;

    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;
    QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    /// What the hand-off reads of `variant` for `account`: the Create post page of the account's instance
    /// with what fits in its address, and the texts; no page where the instance is unknown.
    static HandoffFacts handoffFacts(const PostVariant& variant, const ConnectedAccount& account);

    QCoro::Task<std::optional<SignInServerRead>> readSignIn(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// The community of a published post found by name: the community object (with its numeric "id").
    /// Throws AdapterException; a validation error when the instance cannot find it.
    static QCoro::Task<Json> resolveCommunity(LemmyApi& api, QString name, AdapterContext& context);

    /// Every run of line breaks with the white space around it becomes one space; trimmed.
    static QString cleanTitle(const QString& title);
    /// Safe inside Markdown image syntax: brackets and line breaks become spaces; trimmed.
    static QString markdownAlt(const QString& alt);
    /// At most 1500 UTF-16 code units, never splitting a surrogate pair; none for none or empty.
    static std::optional<QString> clipAltText(const std::optional<QString>& alt);
    /// The login token of the secrets (also under the older key "jwt"); none when empty.
    static std::optional<QString> jwtOf(const SecretMap& secrets);

    /// Lemmy has no idempotency key: a retry looks among the account's own latest posts first.
    RetrySafety retrySafety() const override { return RetrySafety::looksFirst; }
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;
    /// Posts read per page (the most Lemmy gives), and pages read at most, when looking for a post.
    static constexpr int postPageSize = 50;
    static constexpr int postPages = 2;

private:
    /// A community by its number, or by its name as typed.
    struct CommunityTarget {
        std::optional<std::int64_t> id;
        QString name;
    };

    QCoro::Task<QString> login(
        LemmyApi& api, QString username, QString password, QString totp, AdapterContext& context);
    QCoro::Task<bool> isPiefed(QUrl instance, AdapterContext& context);
    QCoro::Task<Json> readSite(LemmyApi& api, AdapterContext& context);
    QCoro::Task<Json> connectCommunity(LemmyApi& api, QString typed, AdapterContext& context);

    QCoro::Task<PublishResult> publishPost(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    QCoro::Task<std::int64_t> communityId(
        LemmyApi& api, PostVariant variant, ConnectedAccount account, AdapterContext& context);
    QCoro::Task<LemmyUpload> upload(LemmyApi& api, MediaAttachment media, AdapterContext& context);
    QCoro::Task<QString> withSound(LemmyApi& api, MediaAttachment media, LemmyUpload upload, AdapterContext& context);

    static std::optional<CommunityTarget> communityTarget(const PostVariant& variant, const ConnectedAccount& account);
    static std::optional<std::int64_t> handoffCommunityId(const PostVariant& variant, const ConnectedAccount& account);
    static std::optional<std::int64_t> languageId(const PostVariant& variant, const ConnectedAccount& account);

    friend void lemmyCommunity(const ValidationScene& scene, ValidationIssues& issues);
};

} // namespace pelmora
