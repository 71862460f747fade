#pragma once

#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "auth/oauth2.h"
#include "http/http_errors.h"
#include "http/pelmora_http.h"
#include "util/clock.h"
#include "util/date_time.h"
#include "util/delay.h"
#include "util/form_encoding.h"
#include "util/json.h"
#include "util/logger.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// Where Threads lives: the Graph API host and the website (sign-in page, profiles, the composer).
/// Injectable, the sign-in's pages too (`SignInPages`), so that tests stay on loopback.
struct ThreadsHosts : SignInPages {
    QUrl graph { QStringLiteral("https://graph.threads.net") };
    QUrl website { QStringLiteral("https://www.threads.net") };
};

/// What a debug_token check says about a token.
struct ThreadsTokenInfo {
    bool isValid = true;
    std::optional<DateTime> expiresAt {};
    std::optional<DateTime> dataAccessExpiresAt {};
    std::optional<DateTime> issuedAt {};
    QStringList scopes;
    std::optional<QString> userId {};
};

/// A media container's state as Threads reports it.
struct ThreadsContainerStatus {
    QString status = QStringLiteral("IN_PROGRESS");
    std::optional<QString> errorMessage {};
};

/// Receives a status text while Threads prepares or publishes something.
using ThreadsStatusSink = std::function<void(const QString&)>;
using ThreadsLadder = QList<std::chrono::seconds>;

/// The one road to the Threads API: profile, token checks and swaps, media containers, their preparation
/// and publishing. The token travels as the "access_token" parameter, never in a header. Built anew for
/// each connect or publish attempt over its context; keeps nothing between calls.
class ThreadsApi : public JsonApi {
public:
    /// The waits between status reads of a media container (300 s in all).
    static const ThreadsLadder defaultLadder;
    /// The same for a text container (307 s in all).
    static const ThreadsLadder textLadder;

    ThreadsApi(AdapterContext& context, ThreadsHosts hosts, QString token, Delay delay);

    /// A Graph path under the version segment: "me" → /v1.0/me.
    static QUrl graphUri(const ThreadsHosts& hosts, const QString& path, const TextPairs& query = {});
    static QUrl authorizationEndpoint(const ThreadsHosts& hosts);
    static QUrl tokenEndpoint(const ThreadsHosts& hosts);

    /// The signed-in profile: "id", "username", "threads_profile_picture_url".
    QCoro::Task<Json> me();
    /// What Threads says about the token; none when the check itself failed. Never throws.
    static QCoro::Task<std::optional<ThreadsTokenInfo>> debugToken(
        std::shared_ptr<PelmoraHttp> http, ThreadsHosts hosts, QString token, Logger log);
    /// Swaps a short-lived token for a 60-day one.
    static QCoro::Task<OAuthTokens> exchangeForLongLived(
        std::shared_ptr<PelmoraHttp> http, ThreadsHosts hosts, QString appSecret, DateTime now, QString token);
    /// Gives a long-lived token 60 more days.
    static QCoro::Task<OAuthTokens> refreshLongLived(
        std::shared_ptr<PelmoraHttp> http, ThreadsHosts hosts, QString token, DateTime now);

    /// Creates a media container; its id.
    QCoro::Task<QString> createContainer(QString userId, TextPairs params, ThreadsStatusSink onWait = {});
    /// Returns once the container is ready to publish; throws when it failed, expired or stayed in progress
    /// past the ladder.
    QCoro::Task<void> waitUntilReady(QString containerId, ThreadsStatusSink onWait,
        ThreadsLadder delays = defaultLadder, std::optional<QString> mediaUrl = std::nullopt,
        QString what = QStringLiteral("the media"));
    /// Publishes a prepared container; the id of the post.
    QCoro::Task<QString> publishContainer(QString userId, QString creationId, ThreadsStatusSink onWait = {});
    /// The public address of a post; none when Threads does not say.
    QCoro::Task<std::optional<QString>> permalink(QString mediaId);

    /// The retry delays after Threads reported the media as not found.
    static const ThreadsLadder notFoundDelays;

private:
    /// How a step of the client words a refusal: the step ("Reading your Threads profile") opens it.
    static const NetworkErrors& stepErrors();

    using Request = std::function<QCoro::Task<PelmoraResponse>()>;
    using BeforeRetry = std::function<QCoro::Task<void>()>;

    QCoro::Task<PelmoraResponse> get(QUrl url);
    QCoro::Task<PelmoraResponse> postForm(QUrl url, TextPairs form);
    QCoro::Task<std::optional<ThreadsContainerStatus>> statusOrNull(QString containerId);
    QCoro::Task<PelmoraResponse> retryNotFound(
        QString context, Request request, ThreadsStatusSink onWait, BeforeRetry beforeRetry = {});
    QCoro::Task<void> checkBeforeRepublish(QString creationId);
    static void throwIfFailed(const ThreadsContainerStatus& status, const std::optional<QString>& mediaUrl);
    /// A Graph address of this client's host under the version segment.
    QUrl graph(const QString& path, const TextPairs& query = {}) const;
    /// The token as the "access_token" parameter carries it.
    QString accessToken() const { return token().value_or(QString()); }

    ThreadsHosts m_hosts;
    Delay m_delay;
};

/// The publish error of a failed Threads answer; `context` starts its sentence.
PublishError threadsErrorFrom(const HttpFailure& failure, const std::optional<QString>& context = std::nullopt,
    const DateTime& now = systemClock());
/// Threads' answer that it has not registered the media (or container) yet.
bool threadsMediaNotFound(const HttpFailure& failure);
/// The publish error of a container that ended in ERROR with `errorMessage`, made from `mediaUrl`.
PublishError containerError(const std::optional<QString>& errorMessage, const std::optional<QString>& mediaUrl);

/// How Threads' failures are worded: refusals by `threadsErrorFrom`, "Could not reach Threads: …" otherwise.
const NetworkErrors& threadsErrors();

} // namespace pelmora
