#pragma once

#include "adapters/family_adapter.h"
#include "adapters/tiktok/tiktok_api.h"
#include "adapters/tiktok/tiktok_family.h"
#include "auth/sign_in_policies.h"
#include "util/delay.h"

#include <QStringList>

#include <chrono>
#include <optional>

namespace pelmora {

/// The adapter of TikTok. By hand-off it copies the caption and opens TikTok with the media; with the
/// person's own developer app (a client key and secret) it signs in through the browser (PKCE, loopback
/// redirect only) and posts one video, or 1 to 35 photos pulled from the media host, through the Content
/// Posting API, then follows the publish until TikTok reports it done.
///
/// TikTok takes no idempotency key, but every publish has an id that its status call answers for. The id
/// is kept in the account's config (under the attempt's key) from the moment TikTok hands it out until the
/// outcome is known, so a retry after a cut-off attempt first asks TikTok about that publish
/// (`RetrySafety::looksFirst`) and never sends the video a second time while TikTok may hold the first.
class TikTokAdapter : public FamilyAdapter<TikTokSites, tiktokFamily, SignInPolicies::tikTokFor, tiktokErrors> {
public:
    /// The Android app hand-offs share to.
    static const QString androidPackage;

    explicit TikTokAdapter(std::chrono::milliseconds pollInterval = std::chrono::seconds(5), int maxPolls = 60);

    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    bool renewsEarly(const ConnectedAccount& account, const SecretMap& secrets, const DateTime& now) const override;
    QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    RetrySafety retrySafety() const override { return RetrySafety::looksFirst; }
    /// What became of the publish a cut-off attempt started: the published result when TikTok finished it
    /// (or still works on it), none when TikTok holds nothing that could still go out (the attempt never got
    /// a publish id for a video, or TikTok reports it failed or still waiting for its bytes). Throws when it
    /// cannot tell.
    QCoro::Task<std::optional<PublishResult>> findPublished(PostVariant variant, ConnectedAccount account,
        SecretMap secrets, CreateAttempt attempt, AdapterContext& context) override;

    std::chrono::milliseconds pollInterval() const { return m_pollInterval; }
    int maxPolls() const { return m_maxPolls; }
    /// For tests: the delay of the status polling (the virtual clock's).
    void setDelay(Delay delay) { m_delay = std::move(delay); }

    /// The config key that keeps the publish id of an attempt, from TikTok's handing it out until a refusal
    /// shows nothing went out, or until it is older than `pendingLifetime`.
    static QString pendingKey(const QString& attemptKey);
    /// How long a publish id is kept for a repeat of its attempt to ask TikTok about.
    static constexpr std::chrono::hours pendingLifetime { 24 * 7 };
    /// The keys of the publish ids of other attempts kept longer than `pendingLifetime`.
    static QStringList stalePublishKeys(const Json& config, const QString& attemptKey, const DateTime& now);
    /// Whether a redirect is one TikTok takes from a desktop app: http(s) to 127.0.0.1 or localhost on an
    /// explicit port.
    static bool isLoopback(const QUrl& redirect);

private:
    struct Creator;
    struct Status;
    struct Published;

    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    OAuth2Client oauthClient(const QString& clientKey, const QString& secret) const;

    QCoro::Task<PublishResult> publishChecked(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    QCoro::Task<PublishResult> publishVideo(PostVariant variant, MediaAttachment video, TikTokApi& api,
        std::optional<Creator> creator, AdapterContext& context);
    QCoro::Task<PublishResult> publishPhotos(
        PostVariant variant, MediaList photos, TikTokApi& api, std::optional<Creator> creator, AdapterContext& context);
    /// Sends the chunks in order; a refused chunk before the last throws, a refused last one is given back.
    QCoro::Task<std::optional<PublishError>> uploadChunks(
        TikTokApi& api, MediaAttachment video, QUrl upload, TikTokChunkPlan plan, AdapterContext& context);
    /// Whether TikTok has every byte of the publish (it processes, posted or failed it for another reason).
    QCoro::Task<bool> holdsWholeVideo(TikTokApi& api, QString publishId);
    QCoro::Task<Status> poll(TikTokApi& api, QString publishId, AdapterContext& context);
    QCoro::Task<Status> pollOnce(TikTokApi& api, QString publishId, AdapterContext& context);
    PublishResult resultOf(const Status& status, const QString& publishId, const std::optional<QString>& username,
        const QString& kindWord) const;

    /// Keeps the publish id of this attempt in the account's config (a null `pending` removes it).
    static QCoro::Task<void> remember(AdapterContext& context, Json pending);
    /// Forgets it, once nothing of the attempt can go out any more.
    static QCoro::Task<void> forget(AdapterContext& context);
    /// Forgets the publish ids `stalePublishKeys` names in `config`.
    static QCoro::Task<void> forgetStale(AdapterContext& context, Json config);

    std::chrono::milliseconds m_pollInterval;
    int m_maxPolls;
    Delay m_delay {};
};

} // namespace pelmora
