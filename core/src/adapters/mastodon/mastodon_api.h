#pragma once

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/mastodon/mastodon_instance.h"
#include "adapters/upload_body.h"
#include "http/http_errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <utility>

namespace pelmora {

/// The id and secret of the app registered on a server.
struct MastodonClientCredentials {
    QString clientId;
    QString clientSecret;
};

/// Where a server signs people in, as its OAuth metadata says (or the defaults).
struct MastodonOAuthMetadata {
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    QUrl revocationEndpoint;
    QStringList scopes;
    bool supportsS256 = false;
};

/// The software a server names in its NodeInfo.
struct MastodonNodeInfoSoftware {
    QString name;
    std::optional<QString> version;
};

/// The body of one upload: a picture's bytes in memory, or a video or sound file read as it is sent.
using MastodonUploadBody = UploadBody;

/// A thin REST client for one Mastodon-API server over the context's HTTP client. Refusals come back as
/// HttpFailure (or, for discovery, as "not offered"); transport failures pass through as the client throws
/// them. Built for one call sequence.
class MastodonApi : public JsonApi {
public:
    static constexpr std::chrono::milliseconds pollInterval { 2000 };
    static constexpr int pollCount = 90;

    /// `delay`: the waits between processing polls (none: the context's timer).
    MastodonApi(
        AdapterContext& context, QUrl base, std::optional<QString> accessToken = std::nullopt, Delay delay = {});

    QCoro::Task<Json> verifyCredentials();
    QCoro::Task<std::optional<MastodonInstanceProfile>> fetchInstance(
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    /// The same through a given client; owns everything it touches, so it may outlive its caller.
    static QCoro::Task<std::optional<MastodonInstanceProfile>> fetchInstanceVia(
        std::shared_ptr<PelmoraHttp> http, QUrl base, std::optional<std::chrono::milliseconds> timeout);
    QCoro::Task<std::optional<MastodonNodeInfoSoftware>> fetchNodeInfoSoftware();
    QCoro::Task<MastodonOAuthMetadata> fetchOAuthMetadata();
    QCoro::Task<MastodonClientCredentials> registerApp(QUrl redirect, QString scopes);
    QCoro::Task<void> revoke(QUrl endpoint, QString clientId, QString clientSecret, QString token);
    /// Without a key the status goes without an Idempotency-Key header, so the HTTP client never repeats it.
    QCoro::Task<Json> postStatus(TextPairs form, std::optional<QString> idempotencyKey);
    /// Uploads one medium and waits for its processing when the server asks for that; gives the media id.
    QCoro::Task<QString> uploadMedia(MediaAttachment attachment, MastodonUploadBody body,
        std::optional<QString> description, std::optional<std::int64_t> descriptionLimit,
        std::optional<HttpFilePart> thumbnail = std::nullopt);
    /// Answers of the listings below are refused beyond this size.
    static constexpr qint64 listingAnswerLimit = 2 * 1024 * 1024;
    /// One page of an account's statuses, newest first, boosts left out: at most `limit`, older than `maxId`
    /// when given. `withToken` false asks as a visitor (public posts only). The answer as sent (a list).
    QCoro::Task<Json> accountStatuses(QString accountId, int limit, std::optional<QString> maxId, bool withToken);
    /// The statuses the server holds for later, at most `limit`. The answer as sent (a list).
    QCoro::Task<Json> scheduledStatuses(int limit);
    /// True when removed, false when the server no longer had it (404, 410).
    QCoro::Task<bool> deleteScheduledStatus(QString id);

    static PublishError mapFailure(
        const HttpFailure& failure, const std::optional<QString>& context, const DateTime& now);
    static std::optional<QString> errorText(const PelmoraResponse& response);
    /// The first `limit` grapheme clusters of the text.
    static QString truncateGraphemes(const QString& text, int limit);

private:
    QCoro::Task<void> waitForProcessing(QString id, MediaAttachment attachment);

    Delay m_delay;
};

/// How Mastodon-API servers word their failures: refusals by `MastodonApi::mapFailure`, a transport failure
/// by its own sentence (saying what an interrupted upload left), anything else as an unexpected error.
const NetworkErrors& mastodonErrors();

/// The same while an account is connected (`connectFailure`, the scene's network being the host):
/// "<host> did not answer in time. …" and "Could not reach <host>: …" for an unreachable server.
const NetworkErrors& mastodonConnectErrors();

/// The registration of the app while connecting: its refusals by the registration table.
const NetworkErrors& mastodonRegistrationErrors();

} // namespace pelmora
