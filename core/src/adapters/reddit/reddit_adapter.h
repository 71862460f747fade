#pragma once

#include "adapters/family_adapter.h"
#include "adapters/reddit/reddit_api.h"
#include "adapters/reddit/reddit_family.h"
#include "adapters/reddit/reddit_media.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"

#include <QRegularExpression>

#include <chrono>
#include <functional>
#include <optional>

namespace pelmora {

/// The checks of a Reddit post beyond the descriptor's rules, and the hand-off to Reddit's Create post page at
/// `sites`.
PostCheckFunction redditChecks;
std::optional<HandoffPlan> redditHandoff(const RedditSites& sites, const PostVariant& variant,
    const ConnectedAccount& account, const PlatformDescriptor& descriptor);

/// The adapter of Reddit. With the person's own "installed app" (a client id, no secret) it signs in through
/// the browser and posts through the API: one post per publish, to one subreddit or the person's profile, as
/// a text, link, image, gallery or video post. Without an app it opens Reddit's Create post page (hand-off).
///
/// Reddit takes no idempotency key and a submission cannot be matched back to an attempt reliably, so a retry
/// is never made blind: each submission runs inside the context's journalled create, and a submission cut off
/// after it may have reached Reddit ends as an outcome the person checks (`RetrySafety::none`).
class RedditAdapter : public FamilyAdapter<RedditSites, redditFamily, SignInPolicies::redditFor, redditErrors> {
public:
    /// Opens the media processing socket and returns its first text message; throws when the socket fails.
    using MediaStatusReader = std::function<QCoro::Task<QString>(QUrl socket, std::chrono::milliseconds limit)>;

    /// The post kinds of Reddit.
    enum class Kind { self, link, image, gallery, video };

    static constexpr int titleLimit = 300;
    static constexpr int commentLimit = 10000;
    static constexpr int flairIdLimit = 36;
    static constexpr int flairTextLimit = 64;
    /// The scopes of the sign-in.
    static const QStringList scopes;
    /// The Android app hand-offs share to.
    static const QString androidPackage;

    explicit RedditAdapter(
        MediaStatusReader mediaStatusReader = {}, std::chrono::milliseconds mediaWait = std::chrono::seconds(90));

    std::optional<ConnectSpec> specFor(PlatformTier tier) const override;
    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;
    QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    ProgressShape progressShape(const PostVariant& variant) const override;

    /// Whether accounts of `tier` post through the API (byokApi, and openApi asked for by older callers).
    static bool usesApi(PlatformTier tier) { return tier == PlatformTier::byokApi || tier == PlatformTier::openApi; }
    /// The User-Agent Reddit asks for: "<platform>:org.pelmora.app:v0.1.0 (by /u/<name>)".
    static QString userAgent(const QString& platform, const QString& username = {});
    static QString userAgentFor(const ConnectedAccount& account);
    /// "Basic " and the Base64 of the client id followed by ":" (an installed app has no secret).
    static QString basicAuth(const QString& clientId);
    /// The OAuth 2 client of the installed app; `compact`: the sign-in page for phones and pasted codes.
    static OAuth2Client oauthClient(
        const RedditSites& sites, const QString& clientId, const QString& userAgent, bool compact = false);
    /// The connect message of a refused sign-in.
    static QString oauthHint(const OAuthException& refusal, const QUrl& redirect);

    /// A bare subreddit name, "u_" and a user name for a profile, or none; a web address, "r/" or "/u/" is
    /// taken off.
    static std::optional<QString> normalizeSubreddit(const std::optional<QString>& text);
    /// A profile "u_" plus 3-20 letters, digits, "_" or "-", or a subreddit of 2-21 letters, digits or "_".
    static const QRegularExpression& subredditName();
    static bool isSubredditName(const QString& name);
    /// The subreddit a post goes to: its option, else the account's default; none without either.
    static std::optional<QString> subredditFor(const PostVariant& variant, const ConnectedAccount& account);
    static Kind kindFor(const PostVariant& variant);
    static QString bodyFor(const PostVariant& variant, Kind kind);
    /// The form every submission starts from.
    static TextPairs commonFields(const PostVariant& variant, const QString& subreddit, const QString& title);

    /// The first value under `keys` that is a string with something besides blanks, trimmed.
    static std::optional<QString> extraString(const PostVariant& variant, const QStringList& keys);
    /// The first value under `keys` that is a boolean or the text "true" or "false"; else `fallback`.
    static bool extraBool(const PostVariant& variant, const QStringList& keys, bool fallback = false);

private:
    QCoro::Task<ConnectResult> connectInstalledApp(
        ConnectInput input, std::optional<QString> defaultSubreddit, AdapterContext& context);
    ConnectResult connectHandoffWith(const ConnectInput& input, const std::optional<QString>& defaultSubreddit) const;

    QCoro::Task<PublishResult> publishChecked(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    QCoro::Task<PublishResult> publishPost(PostVariant variant, ConnectedAccount account, RedditApi& api,
        QString subreddit, QString title, AdapterContext& context);
    QCoro::Task<RedditSubmission> submitGallery(
        RedditApi& api, PostVariant variant, TextPairs common, QString body, QString place, AdapterContext& context);
    QCoro::Task<RedditUploadedMedia> upload(RedditApi& api, MediaAttachment media, AdapterContext& context);
    QCoro::Task<RedditUploadedMedia> uploadPoster(RedditApi& api, PostVariant variant, AdapterContext& context);
    QCoro::Task<RedditSubmission> awaitMedia(
        RedditSubmission submission, std::optional<QUrl> mediaSocket, AdapterContext& context);
    QCoro::Task<void> addBodyComment(RedditApi& api, QString postId, QString body, AdapterContext& context);

    QUrl webPage(const QString& path) const;

    MediaStatusReader m_mediaStatusReader;
    std::chrono::milliseconds m_mediaWait;
};

} // namespace pelmora
