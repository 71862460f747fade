#pragma once

#include "adapters/adapter_context.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/network_hosts.h"
#include "http/http_errors.h"
#include "model/media_attachment.h"
#include "util/clock.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace pelmora {

/// Where LinkedIn lives: the REST API host and the web site (sign-in pages, token endpoints, post
/// addresses, the share pages). Injectable, the sign-in's pages too (`SignInPages`), so that tests stay on loopback.
struct LinkedInHosts : SignInPages, ApiAndWeb<"https://api.linkedin.com", "https://www.linkedin.com"> { };

/// The site name people type, as the hand-off steps quote it.
inline constexpr const char* linkedInSiteName = "linkedin.com";

/// The addresses of LinkedIn's sign-in and of the signed-in member (the host comes from `LinkedInHosts`); the
/// client names the paths of its own REST calls where it makes them.
namespace LinkedInEndpoints {
QUrl authorization(const LinkedInHosts& hosts);
QUrl token(const LinkedInHosts& hosts);
QUrl introspect(const LinkedInHosts& hosts);
QUrl userInfo(const LinkedInHosts& hosts);
} // namespace LinkedInEndpoints

/// The escaping of post text into LinkedIn's little-text commentary, where brackets, the at sign and a
/// few more characters carry markup: every reserved character gets a backslash, except the "#" that
/// starts a hashtag.
namespace LittleText {
QString escape(const QString& text);
} // namespace LittleText

/// One client of LinkedIn's REST API per publish attempt, over the context's HTTP client: image and video
/// uploads, the wait for a video to be processed and the post itself, with LinkedIn's versioned headers.
/// Every refusal leaves as an AdapterException worded by `mapFailure` with the step's context.
class LinkedInApi : public JsonApi {
public:
    static inline const QString defaultVersion = QStringLiteral("202609");
    static constexpr std::chrono::seconds videoCheckPause { 5 };
    static constexpr int videoChecks = 36;

    /// `delay`: the waits between video checks (none: the context's timer).
    LinkedInApi(AdapterContext& context, LinkedInHosts hosts, QString accessToken, QString apiVersion = defaultVersion,
        Delay delay = {});

    const QString& apiVersion() const { return m_version; }
    /// "Authorization", "LinkedIn-Version" and "X-Restli-Protocol-Version".
    TextPairs restHeaders() const;

    /// Registers and sends one image; gives its URN.
    QCoro::Task<QString> uploadImage(MediaAttachment item, QString ownerUrn);
    /// Registers and sends one video in the parts LinkedIn asks for, then waits for its processing; gives
    /// its URN.
    QCoro::Task<QString> uploadVideo(MediaAttachment item, QString ownerUrn);
    /// Creates the post; gives its URN.
    QCoro::Task<QString> createPost(Json body);

    /// The signed-in member's OpenID profile ("userinfo"), sent with `authorization` as the sign-in gave
    /// it. A refusal is the HttpFailure the client throws.
    QCoro::Task<Json> userInfo(TextPairs authorization);
    /// What LinkedIn says of an access token, asked with the app's credentials: the answer, whatever its
    /// status.
    QCoro::Task<PelmoraResponse> introspect(QString clientId, QString clientSecret, QString token);

    /// The publish error of a failed LinkedIn answer at the step `context` names.
    static PublishError mapFailure(const HttpFailure& failure, const QString& context, const DateTime& now);
    /// How long until LinkedIn's daily limits reset.
    static std::chrono::milliseconds untilNextUtcMidnight(const DateTime& now);

private:
    QCoro::Task<PelmoraResponse> rest(QString context, QString method, QUrl url, SendOptions options);
    QCoro::Task<PelmoraResponse> guard(QString context, QString method, QUrl url, SendOptions options);
    QCoro::Task<void> waitForVideo(QString urn);

    LinkedInHosts m_hosts;
    QString m_version;
    Delay m_delay;
};

/// How LinkedIn's failures are worded: a refusal by `LinkedInApi::mapFailure` with the step (else
/// "Posting"), an unreachable LinkedIn as the plain wording says it.
const NetworkErrors& linkedInErrors();

} // namespace pelmora
