#pragma once

#include "adapters/family_adapter.h"
#include "adapters/tumblr/tumblr_api.h"
#include "adapters/tumblr/tumblr_content.h"
#include "adapters/tumblr/tumblr_family.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"
#include "media_hosts/media_host.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace pelmora {

/// The adapter of Tumblr. With the person's own Tumblr app it signs in through the browser (OAuth 2, renewed
/// every 42 minutes, the refresh token replaced each time) or with the app's four OAuth 1.0a keys, and posts
/// to one blog as NPF content blocks with the files in the same multipart request; a scheduled post waits in
/// the blog's queue with a publish time. Without an app it opens Tumblr's share tool or composer (hand-off).
///
/// Tumblr takes no idempotency key, so a retry is never made blind: the one create runs inside the context's
/// journalled create, and a create cut off after it may have reached Tumblr, or one Tumblr answered without
/// naming the post, ends as an outcome the person checks (`RetrySafety::none`).
class TumblrAdapter : public FamilyAdapter<TumblrSites, tumblrFamily, SignInPolicies::tumblr, tumblrErrors> {
public:
    /// The Android app hand-offs share to.
    static const QString androidPackage;

    bool rotatesRefreshTokensFor(const ConnectedAccount& account) const override;

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    QCoro::Task<void> cancelScheduled(
        PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    std::optional<HandoffPlan> buildHandoff(const PostVariant& variant, const ConnectedAccount& account) const override;
    QCoro::Task<std::optional<HandoffPlan>> prepareHandoff(
        PostVariant variant, ConnectedAccount account, AdapterContext& context) override;

    /// A blog's own address, its address on the Tumblr website, "@name" and the bare name all give the name.
    QString normalizeBlogName(const QString& text) const;
    /// The OAuth 2 client of the person's app: scopes basic, write and offline_access, the secret in the body,
    /// no PKCE.
    static OAuth2Client oauthClient(
        const TumblrSites& sites, const QString& consumerKey, const QString& consumerSecret);
    /// The connect message of a refused sign-in at `redirect`.
    QString oauthMessage(const OAuthException& refusal, const QUrl& redirect) const;

    /// The post state an option value names ("queued" is "queue", "publish" is "published"); none for anything
    /// else.
    static std::optional<QString> stateValue(const Json& value);
    /// The state the post goes out with: its option, else "private" for a private post, else "draft" for a
    /// draft article, else "published".
    static QString effectiveState(const PostVariant& variant);
    /// The publish time and the state: a time after `now` queues a published or queued post; otherwise no time.
    static std::pair<std::optional<DateTime>, QString> schedule(const PostVariant& variant, const DateTime& now);
    /// The file name ending of a MIME type Tumblr takes (".jpg", ".mov", ...); empty for others.
    static QString extension(const QString& mimeType);
    /// The post's JSON as Tumblr takes it.
    static Json postBody(const PostVariant& variant, const QList<Json>& content, const std::optional<Json>& layout,
        const std::optional<DateTime>& publishOn, const QString& state);

private:
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    /// A hand-off account as the family names it, with an empty config.
    ConnectResult connectHandoff(const ConnectInput& input) const override;
    QCoro::Task<ConnectResult> connectOAuth1(QString consumerKey, QString consumerSecret, QString token,
        QString tokenSecret, QString blog, AdapterContext& context);
    ConnectResult connected(const Json& user, const QString& wantedBlog, const QString& consumerKey,
        const Json& additions, SecretMap secrets) const;
    QUrl redirectUri(const QString& typed, AdapterContext& context) const;

    QCoro::Task<PublishResult> publishPost(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context);

    HandoffPlan textHandoff(const PostVariant& variant) const;
    HandoffPlan mediaHandoff(const PostVariant& variant, const std::optional<QString>& hostProblem) const;
    HandoffPlan typedHandoff(const PostVariant& variant, const QString& type) const;
    HandoffPlan photoToolHandoff(
        const PostVariant& variant, const QStringList& addresses, const QString& hostName) const;
    HandoffPlan withCommon(HandoffPlan plan, const PostVariant& variant) const;
    QUrl composerFor(const PostVariant& variant) const;
    QString composerSteps(const PostVariant& variant) const;
    QUrl shareTool(const TextPairs& parameters) const;
    QUrl websitePage(const QString& path) const;
};

} // namespace pelmora
