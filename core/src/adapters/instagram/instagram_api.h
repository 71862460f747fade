#pragma once

#include "adapters/adapter_context.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "adapters/graph/graph_api.h"
#include "adapters/json_api.h"
#include "http/http_errors.h"
#include "util/delay.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace pelmora {

/// Where Instagram lives: the Graph host (profile, containers, token renewal), the API host of the code
/// exchange and the website (sign-in page, profiles). Injectable, the sign-in's pages too (`SignInPages`), so that
/// tests stay on loopback.
struct InstagramHosts : SignInPages {
    QUrl graph { QStringLiteral("https://graph.instagram.com") };
    QUrl api { QStringLiteral("https://api.instagram.com") };
    QUrl web { QStringLiteral("https://www.instagram.com") };
};

/// Where the browser sign-in asks the person, and where its code is exchanged.
QUrl instagramAuthorizeUrl(const InstagramHosts& hosts);
QUrl instagramTokenUrl(const InstagramHosts& hosts);

struct InstagramProfile {
    QString id;
    QString username;
    std::optional<QString> accountType;
    std::optional<QString> pictureUrl;
    std::optional<QString> name;
};

struct InstagramShortToken {
    QString token;
    QStringList permissions;
};

struct InstagramLongToken {
    QString token;
    std::optional<std::chrono::seconds> lifetime;
};

/// The publish error of a failed Instagram answer; `context` ("creating your photo") names what was done.
PublishError instagramErrorFrom(const HttpFailure& failure, const std::optional<QString>& context, const DateTime& now);
/// The error of an Instagram content-publishing subcode; none for a subcode not listed.
std::optional<PublishError> instagramSubcodeError(
    std::int64_t subcode, const QString& message, const QString& raw, std::optional<int> status);
/// The error of a container that failed processing, from its "status" text.
PublishError containerStatusError(const std::optional<QString>& status);

/// How Instagram's failures are worded: refusals by `instagramErrorFrom`, "Timed out talking to Instagram"
/// and the connection's failure for an unreachable Instagram.
const NetworkErrors& instagramErrors();

/// The client of one adapter call: every request converts its failures into AdapterExceptions whose
/// message names what was being done.
class InstagramApi : public JsonApi {
public:
    /// Ten waits, 303 s in all, between the polls of a container's status.
    static const QList<std::chrono::seconds> statusLadder;
    static constexpr int skippedPollLimit = 5;

    InstagramApi(AdapterContext& context, InstagramHosts hosts, Delay delay = {},
        QList<std::chrono::seconds> ladder = statusLadder);

    QCoro::Task<InstagramProfile> me(QString token);
    QCoro::Task<InstagramShortToken> exchangeCode(QString appId, QString appSecret, QString code, QUrl redirect);
    QCoro::Task<InstagramLongToken> exchangeLongLived(QString shortToken, QString appSecret);
    QCoro::Task<InstagramLongToken> refresh(QString token);
    /// A container's id.
    QCoro::Task<QString> createContainer(QString igUserId, QString token, TextPairs fields, QString what);
    QCoro::Task<void> waitUntilFinished(QString containerId, QString token, QString what);
    /// The published medium's id; the one create of a post.
    QCoro::Task<QString> publish(QString igUserId, QString token, QString containerId, QString label);
    /// The medium's address; none when Instagram does not say (logged, never a failure).
    QCoro::Task<std::optional<QString>> permalink(QString mediaId, QString token);

    /// The first element of a non-empty "data" list of objects, else the answer itself.
    static Json unwrapData(const Json& answer);

private:
    QUrl graph(const QString& path, const TextPairs& query = {}) const;
    template<typename Call> auto guard(QString context, Call call) -> std::invoke_result_t<Call&>;

    InstagramHosts m_hosts;
    Delay m_delay;
    QList<std::chrono::seconds> m_ladder;
};

} // namespace pelmora
