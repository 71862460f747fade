#pragma once

#include "adapters/family_adapter.h"
#include "adapters/validation_rules.h"
#include "adapters/x/x_api.h"
#include "adapters/x/x_family.h"
#include "adapters/x/x_media_capacity.h"
#include "adapters/x/x_subscription.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"
#include "model/article_document.h"

#include <QHash>

namespace pelmora {

/// The variant goes to X as an X Article: it carries an article and "Post as an X Article" is on. Its media
/// then sit inside the Article, not on posts.
bool xGoesAsArticle(const PostVariant& variant);

/// The checks of a post that are code, named in the family's rules (x_family.cpp): how many media go in one
/// post for the account, a long post on a paid plan, a GIF with other media, a photo's bytes, a video's
/// shape, a missing Client ID, the price of links.
PostCheckFunction xMediaCapacity, xLongPost, xGifAlone, xClientId, xLinkCost;
AttachmentCheckFunction xPhotoBytes, xVideoAspect;

/// The adapter of X through version 2 of its API with the person's own developer app (OAuth 1.0a keys or
/// an OAuth 2 browser sign-in), or by hand-off to X's composer. What it learns about an account (its plan,
/// whether X takes 20 media in one post for it) goes into the account's config; it keeps nothing else.
class XAdapter : public FamilyAdapter<XHosts, xFamily, SignInPolicies::x, xErrors> {
public:
    static constexpr int classicTextLimit = 280;
    static constexpr int paidTextLimit = 25'000;
    static constexpr qint64 photoLimit = 5'242'880;
    static constexpr qint64 largeVideo = 536'870'912;
    /// The scopes of the OAuth 2 sign-in.
    static const QStringList scopes;

    PlatformDescriptor descriptorForAccount(const ConnectedAccount& account) const override;
    ProgressShape progressShape(const PostVariant& variant) const override;

    QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    /// A retry skips the parts already live and replies to the last of them.
    bool resumesThreads() const override { return true; }

    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    bool rotatesRefreshTokensFor(const ConnectedAccount& account) const override;

    std::optional<SubscriptionPlans> subscriptionPlansFor(PlatformTier tier) const override;
    bool canReadSubscriptionTier(const ConnectedAccount& account) const override;
    QCoro::Task<std::optional<SubscriptionTier>> readSubscriptionTier(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// The client of an account's stored sign-in; none without one.
    std::optional<XApi> api(const ConnectedAccount& account, const SecretMap& secrets, AdapterContext& context) const;
    /// The OAuth 2 client of a developer app.
    OAuth2Client oauthClient(const QString& clientId, const QString& clientSecret) const;
    /// The address of a post on X's website.
    QString postUrl(const QString& handle, const QString& id) const;

    /// For tests: the waits between processing queries.
    void setPollDelay(Delay delay) { m_pollDelay = std::move(delay); }

private:
    struct Attempt;
    /// The account's handle without one leading "@".
    static QString handleOf(const ConnectedAccount& account);
    /// How an X Article draft saved by a failed attempt travels to its retry among the ids already posted,
    /// told apart from the ids of live posts, with the key of the content it was saved from.
    static QString markedDraft(const QString& draftId, const QString& content);
    /// The draft saved from this content; none when there is none or the content has changed since.
    static std::optional<QString> savedDraft(const QStringList& postedIds, const QString& content);
    /// The ids of live posts among those handed in, without a saved draft.
    static QStringList livePosts(const QStringList& postedIds);
    QCoro::Task<PublishResult> publishWith(PostVariant variant, ConnectedAccount account, XApi& client,
        AdapterContext& context, std::shared_ptr<QHash<QString, QString>> uploads, bool replanned);
    /// The result of an attempt that stopped: a failure, or the posts already live as a resumable thread.
    PublishResult settle(const Attempt& a, std::exception_ptr failure) const;
    PublishResult done(const Attempt& a) const;
    static QCoro::Task<void> uploadMissing(
        const Attempt& a, PostVariant variant, XApi& client, std::shared_ptr<QHash<QString, QString>> uploads);
    /// One create through the context, replying to the last live post.
    static QCoro::Task<QString> createPost(
        Attempt& a, XApi& client, AdapterContext& context, QString label, QStringList mediaIds, QString text);
    /// Posts the parts still to post; the result when one fails, none when all are live or X refused a
    /// part's media as too many for one post.
    QCoro::Task<std::optional<PublishResult>> postParts(Attempt& a, PostVariant variant, XApi& client,
        AdapterContext& context, std::shared_ptr<QHash<QString, QString>> uploads);
    /// Posts the refused part and those after it as a thread of classic posts.
    static QCoro::Task<void> postSplit(Attempt& a, PostVariant variant, XApi& client, AdapterContext& context,
        std::shared_ptr<QHash<QString, QString>> uploads);
    /// The variant's article as an X Article: its photos and GIFs up, the rendered Article saved as a draft
    /// on X and, unless the article is a draft itself, published. A draft saved by an earlier attempt whose
    /// publish failed is published again rather than saved a second time.
    QCoro::Task<PublishResult> publishArticle(
        PostVariant variant, ArticleDocument article, ConnectedAccount account, XApi& client, AdapterContext& context);
    QCoro::Task<ConnectResult> connectKeys(OAuth1Credentials keys, AdapterContext& context);
    QCoro::Task<ConnectResult> connectBrowser(ConnectInput input, AdapterContext& context);
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    ConnectResult connectHandoff(const ConnectInput& input) const override;
    ConnectedAccount signedInAccount(const XUser& user, Json config) const;
    QCoro::Task<ConnectedAccount> learn(ConnectedAccount account, AdapterContext& context, bool accepted) const;

    Delay m_pollDelay;
};

} // namespace pelmora
