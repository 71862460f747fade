#pragma once

#include "adapters/family_adapter.h"
#include "adapters/youtube/youtube_api.h"
#include "adapters/youtube/youtube_family.h"
#include "adapters/youtube/youtube_upload.h"
#include "auth/oauth2.h"
#include "auth/sign_in_policies.h"
#include "util/delay.h"

#include <chrono>
#include <optional>

namespace pelmora {

/// The adapter of YouTube's video upload. With the person's own Google OAuth client ("Desktop app") it signs
/// in through the browser on the loopback address and uploads one video per post through a resumable upload,
/// holding a scheduled video on YouTube as private until its time. Without one it hands the video to the
/// YouTube app or upload page.
///
/// Exactly once: the upload session is the create. It is kept in the account's config under the attempt
/// while the upload runs, and a retry of that attempt asks the session first: a finished video is the
/// result, a partial one is resumed from where YouTube stands, and a session that is gone after bytes were
/// sent is an outcome the person checks (`RetrySafety::repeatsAttempt`).
class YouTubeAdapter : public FamilyAdapter<YouTubeSites, youtubeFamily, SignInPolicies::youTubeFor, youtubeErrors> {
public:
    static constexpr int titleLimit = 100;
    static constexpr int tagsLimit = 500;
    static constexpr std::int64_t thumbnailLimit = 52'428'800;
    static constexpr std::int64_t thumbnailAdvised = 2'097'152;
    /// Google's client ids end with this.
    static const QString clientIdSuffix;

    explicit YouTubeAdapter(int uploadRetries = 3, std::chrono::milliseconds retryDelay = std::chrono::seconds(2));

    /// For tests: the delay of the waits between transfers.
    void setWaitDelay(Delay delay) { m_waitDelay = std::move(delay); }

    PlatformDescriptor descriptorForAccount(const ConnectedAccount& account) const override;
    std::optional<SubscriptionPlans> subscriptionPlansFor(PlatformTier tier) const override;
    QCoro::Task<std::optional<SecretMap>> refreshSecrets(
        ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    QCoro::Task<void> disconnect(ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    QCoro::Task<PublishResult> publish(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;
    RetrySafety retrySafety() const override { return RetrySafety::repeatsAttempt; }
    QCoro::Task<void> cancelScheduled(
        PublishResult held, ConnectedAccount account, SecretMap secrets, AdapterContext& context) override;

    /// The OAuth 2 client of the person's own Google app.
    OAuth2Client oauthClient(const QString& clientId, const QString& clientSecret) const;
    /// The connect message of a refused sign-in.
    static QString oauthMessage(const OAuthException& refusal);

    // ---- reading a post ----

    /// "<" as "‹" and ">" as "›".
    static QString sanitize(const QString& text);
    /// Each tag trimmed, without one leading "#" and without "<" and ">", trimmed again; empty ones and
    /// repeats (ignoring case) left out.
    static QStringList cleanTags(const QStringList& tags);
    /// The tags' length as YouTube counts it: commas between them, two quotes around a tag with a space.
    static int tagsLength(const QStringList& tags);
    /// The scheduled time when it is after `now`: YouTube then holds the video.
    static std::optional<DateTime> heldUntil(const PostVariant& variant, const DateTime& now);
    /// The attachment under the option "thumbnail", when it reads as one.
    static std::optional<MediaAttachment> thumbnailOf(const PostVariant& variant);
    /// The video's title: the title, else the first line of the text, cut to 100 code points. Throws a
    /// validation AdapterException when there is none.
    static QString titleOf(const PostVariant& variant);
    /// "public", "unlisted" or "private": the option, else from the post's visibility.
    static QString privacyFor(const PostVariant& variant);
    /// Why a scheduled video cannot be held on YouTube (code and message), or none. `scopes`: the granted
    /// scopes at publish time; none reads the account's stored permission.
    static std::optional<std::pair<QString, QString>> scheduleRefusal(
        const PostVariant& variant, const ConnectedAccount& account, const std::optional<QString>& scopes);
    /// The video resource sent when the upload opens.
    static Json buildMetadata(const PostVariant& variant, const DateTime& now);

private:
    QCoro::Task<ConnectResult> connectApi(ConnectInput input, AdapterContext& context) override;
    QCoro::Task<PublishResult> publishVideo(
        PostVariant variant, ConnectedAccount account, SecretMap secrets, AdapterContext& context);
    QCoro::Task<std::optional<QString>> setThumbnail(
        PostVariant variant, QString videoId, YouTubeApi& api, AdapterContext& context);
    void checkStatus(const Json& video, const QString& requested, const QString& id, AdapterContext& context) const;
    QUrl webPage(const QString& path) const;

    int m_uploadRetries;
    std::chrono::milliseconds m_retryDelay;
    Delay m_waitDelay;
};

} // namespace pelmora
