#pragma once

// What speaks Dribbble's REST API (version 2): the signed-in user, a shot made by one multipart upload whose
// id comes back in the Location header, the account's own shots (what a retry looks through) and how
// Dribbble's error answers are worded.

#include "adapters/adapter_context.h"
#include "adapters/browser_sign_in.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/network_hosts.h"
#include "adapters/upload_body.h"
#include "http/http_errors.h"
#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace pelmora {

/// Where Dribbble lives: the API host and the website (sign-in, shot pages, the uploader). Tests point them,
/// and the sign-in's pages, at loopback.
struct DribbbleHosts : ApiAndWeb<"https://api.dribbble.com", "https://dribbble.com">, SignInPages { };

/// The signed-in user as "/v2/user" describes them.
struct DribbbleUser {
    /// Empty when the answer has none.
    QString login;
    std::optional<QString> id {};
    std::optional<QString> name {};
    std::optional<QString> avatarUrl {};
    std::optional<QString> htmlUrl {};
    std::optional<bool> canUploadShot {};
};

/// One of the account's shots as "/v2/user/shots" lists it.
struct DribbbleListedShot {
    QString id;
    QString title;
    /// When it was published; none when the listing gave no time.
    std::optional<DateTime> publishedAt {};
};

namespace DribbbleAnswers {

/// The user of a "/v2/user" answer's object.
DribbbleUser userFrom(const Json& answer);
/// The shots of a "/v2/user/shots" answer (a list), in its order, each with an id.
QList<DribbbleListedShot> shotsFrom(const Json& answer);
/// The shot id of a created shot's Location: the leading digits of the segment after the last "shots"
/// segment of its path; none without such a segment or digits.
std::optional<QString> shotIdFrom(const std::optional<QString>& location);
/// What an error answer says: its "message", each "errors" entry's attribute and message, its
/// "error_description", joined by "; "; none when it says nothing.
std::optional<QString> errorText(const PelmoraResponse& answer);

} // namespace DribbbleAnswers

/// The API of one sign-in (the person's own app's token).
class DribbbleApi : public JsonApi {
public:
    DribbbleApi(AdapterContext& context, DribbbleHosts hosts, QString accessToken);

    static QUrl authorizationEndpoint(const DribbbleHosts& hosts);
    static QUrl tokenEndpoint(const DribbbleHosts& hosts);
    /// "<web>/shots/<id>".
    static QString shotUrl(const DribbbleHosts& hosts, const QString& id);

    /// Throws HttpFailure for an answer outside 200–299.
    QCoro::Task<DribbbleUser> user();
    /// Creates a shot of one image: "title", "description" (when not empty), one "tags[]" per tag, then the
    /// file as "image" ("shot" when it has no name). The new shot's id, or none when the answer names none.
    /// Throws HttpFailure for an answer outside 200–299.
    QCoro::Task<std::optional<QString>> createShot(
        UploadBody body, QString mimeType, QString fileName, QString description, QStringList tags, QString title);
    /// The account's latest shots, newest first as Dribbble lists them (one page of 100).
    QCoro::Task<QList<DribbbleListedShot>> latestShots();

    /// The publish error of a refused call, `context` naming the step ("Posting to Dribbble").
    static PublishError mapFailure(const HttpFailure& failure, const QString& context, const DateTime& now);

private:
    DribbbleHosts m_hosts;
};

/// How Dribbble's failures are worded: its refusals by `mapFailure`, an unreachable Dribbble as "Could not
/// reach Dribbble (<reason>)".
const NetworkErrors& dribbbleErrors();

} // namespace pelmora
