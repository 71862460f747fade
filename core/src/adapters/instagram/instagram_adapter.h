#pragma once

#include "adapters/family_adapter.h"
#include "adapters/instagram/instagram_api.h"
#include "adapters/instagram/instagram_family.h"
#include "adapters/instagram/instagram_rules.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"

namespace pelmora {

/// The adapter of Instagram professional accounts through the Instagram API with Instagram login (a
/// long-lived token renewed as it posts), with every file placed on the person's media host for Instagram
/// to fetch; or by hand-off to the Instagram app for any account.
class InstagramAdapter : public HostlessFamilyAdapter<instagramFamily, SignInPolicies::instagramFor, instagramErrors> {
public:
    static inline const QString fixedRedirect = QStringLiteral("https://localhost:52771/callback");

    PhotoFit photoFit(const ConnectedAccount& account, const PostVariant& variant) const override;
    ProgressShape progressShape(const PostVariant& variant) const override;

    QCoro::Task<ConnectResult> connect(PlatformTier tier, ConnectInput input, AdapterContext& context) override;

    ValidationIssues validate(const PostVariant& variant, const ConnectedAccount& account) const override;
    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    QCoro::Task<std::optional<SecretMap>> renewSignInNow(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// The code of the address the sign-in came back to (or the person pasted).
    static QString extractCode(const QUrl& returned, const AuthorizationRequest& request);

    /// For tests: Instagram's hosts, the status waits and their ladder.
    void setHosts(InstagramHosts hosts) { m_hosts = std::move(hosts); }
    const InstagramHosts& hosts() const { return m_hosts; }
    void setPollDelay(Delay delay) { m_delay = std::move(delay); }

private:
    InstagramApi api(AdapterContext& context) const;
    QCoro::Task<InstagramLongToken> oauth(ConnectInput input, AdapterContext& context, Json& config) const;
    SecretMap tokenSecrets(
        const QString& token, std::optional<std::chrono::seconds> lifetime, const DateTime& at, SecretMap base) const;
    SecretMap renewedSecrets(
        const QString& token, std::optional<std::chrono::seconds> lifetime, const DateTime& at, SecretMap base) const;
    QCoro::Task<PublishResult> publishApi(PostVariant variant, ConnectedAccount account, SecretMap secrets,
        AdapterContext& context, std::shared_ptr<QList<HostedMedia>> hosted) const;
    struct ApiRun;
    /// Puts each file on the media host; the public address of each by media id.
    QCoro::Task<QHash<QString, QString>> hostFiles(
        MediaList files, MediaHostPtr host, AdapterContext& context, std::shared_ptr<QList<HostedMedia>> hosted) const;
    /// A container Instagram has fetched and processed.
    QCoro::Task<QString> readyContainer(ApiRun& run, TextPairs fields, QString label, AdapterContext& context) const;
    QCoro::Task<void> publishFeed(ApiRun& run, MediaList feed, PostVariant variant, AdapterContext& context) const;
    QCoro::Task<QString> carouselContainer(ApiRun& run, MediaList feed, AdapterContext& context) const;
    /// Publishes the story frames one by one; the partial result where one fails after something is live.
    QCoro::Task<std::optional<PublishResult>> publishStories(
        ApiRun& run, MediaList frames, AdapterContext& context) const;
    PublishResult storyStopped(const ApiRun& run, const QString& label, const PublishError& folded) const;

    InstagramHosts m_hosts;
    Delay m_delay;
};

} // namespace pelmora
