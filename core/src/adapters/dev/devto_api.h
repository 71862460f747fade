#pragma once

#include "adapters/adapter_context.h"
#include "adapters/blogs_b/blogs_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "http/http_errors.h"
#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace pelmora {

/// The DEV community's own address: the default community.
extern const QUrl devtoDefaultBase;

/// The community address typed into a connect form: https (added when no scheme is given), a host with a
/// dot, its port kept, the rest dropped; empty gives the DEV community. Throws ConnectException on "instance".
QUrl devtoParseBase(const std::optional<QString>& input);
/// Whether the API key may travel to a stored community address: https, or plain http to this computer.
bool devtoKeyMayGoTo(const QUrl& base);

/// A client of one Forem community's API version 1 with a personal API key: every request carries the
/// "api-key" header and Forem's versioned accept header. Refusals come back as HttpFailure.
class DevtoApi : public JsonApi {
public:
    DevtoApi(AdapterContext& context, QUrl base, QString apiKey);

    /// {"api-key", "Accept"} of every request.
    static TextPairs headersFor(const QString& apiKey);

    /// The signed-in user: GET /api/users/me.
    QCoro::Task<PelmoraResponse> me();
    /// A new article: POST /api/articles.
    QCoro::Task<PelmoraResponse> createArticle(Json body);
    /// One page (from 1) of the user's articles, published and not: GET /api/articles/me/all.
    QCoro::Task<PelmoraResponse> myArticles(int page, int perPage);

private:
    QString m_key;
};

/// The retry delay DEV's 429 means when it names none.
inline constexpr std::chrono::seconds devtoDefaultRetry { 30 };

/// The publish error of a request DEV refused, at the step `label` ("DEV article").
PublishError devtoError(const HttpFailure& failure, const QString& label, const DateTime& now);

/// How DEV words the failures of a step: refusals by devtoError, a time-out, a lost connection and an
/// unreadable answer as the step's.
const NetworkErrors& devtoErrors();

/// The answers DEV gives, read: the user of /api/users/me and the article a create made.
namespace devto_answers {

struct User {
    QString id;
    QString username;
    std::optional<QString> name;
    std::optional<QString> profileImage;
};
/// None when the answer is no user (no id or no user name).
std::optional<User> user(const Json& answer);

struct Article {
    std::optional<QString> id;
    std::optional<QString> url;
};
/// The new article's id (a number as decimal text, else a text) and address (`url`, else the answer's
/// Location, else `path` resolved against the community).
Article article(const PelmoraResponse& response, const QUrl& base);

} // namespace devto_answers

} // namespace pelmora
