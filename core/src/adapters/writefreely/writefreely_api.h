#pragma once

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "http/http_errors.h"
#include "http/pelmora_http.h"
#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "util/clock.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <type_traits>
#include <utility>

namespace pelmora {

/// What a sign-in answered: the access token and the user name the server reported, when it did.
struct WriteFreelyLogin {
    QString token;
    std::optional<QString> username;
};

/// A post the server holds, as a create or a listing answers it.
struct WriteFreelyPost {
    QString id;
    std::optional<QString> slug;
    std::optional<QString> title;
    std::optional<QString> body;
    /// "created" as the server wrote it (RFC 3339).
    std::optional<DateTime> created;
    /// The address of the blog holding it ("collection"."url").
    std::optional<QString> collectionUrl;
};

/// The readers of WriteFreely's answers; every member they need that is missing or of another type reads as
/// absent. The answers wrap what they carry in "data".
namespace writefreely_answers {
/// "error_msg" as a non-blank text.
std::optional<QString> errorMessage(const PelmoraResponse& response);
/// "data"."access_token" as a non-blank text, with "data"."user"."username"; none without a token.
std::optional<WriteFreelyLogin> login(const PelmoraResponse& response);
/// The objects of "data" (a list of blogs); none when "data" is no list (the answer is not the API's).
std::optional<QList<Json>> collections(const PelmoraResponse& response);
/// "data" as a post, when it has an "id" that is a non-blank text.
std::optional<WriteFreelyPost> post(const Json& data);
/// The posts of a listing: "data" as a list, or "data"."posts" (one blog's posts).
QList<WriteFreelyPost> posts(const PelmoraResponse& response);
/// "data"."url" of an image host's upload as a non-blank text.
std::optional<QString> photoUrl(const PelmoraResponse& response);
} // namespace writefreely_answers

/// A client of one WriteFreely server's JSON API over the context's HTTP client. With a token every request
/// carries "Authorization: Token <token>"; without one the requests go unsigned (the sign-in, an anonymous
/// post). Refusals come back as HttpFailure. Built for one call sequence; keeps no state between calls.
class WriteFreelyApi : public JsonApi {
public:
    WriteFreelyApi(QUrl server, AdapterContext& context, std::optional<QString> token);

    /// "Accept: application/json", and the token as "Authorization: Token <token>" when there is one.
    static TextPairs authHeaders(const std::optional<QString>& token);

    /// POST "/api/auth/login" with {"alias", "pass"}.
    QCoro::Task<PelmoraResponse> login(QString username, QString password);
    /// GET "/api/me/collections".
    QCoro::Task<PelmoraResponse> collections();
    /// DELETE "/api/auth/me": the token is revoked.
    QCoro::Task<PelmoraResponse> revoke();
    /// POST "/api/collections/<alias>/posts", or "/api/posts" for an anonymous post (no alias).
    QCoro::Task<PelmoraResponse> createPost(std::optional<QString> alias, Json body);
    /// GET "/api/me/posts": every post of the signed-in user.
    QCoro::Task<PelmoraResponse> ownPosts();
    /// POST multipart to the image host's "/api/photos/upload" at `imageHost`, the bare token as
    /// "Authorization".
    QCoro::Task<PelmoraResponse> uploadPhoto(QUrl imageHost, HttpFilePart file);

private:
    SendOptions options(bool retrySafe) const;
};

/// The publish error of a WriteFreely refusal; `label` names the operation ("WriteFreely post", an upload's
/// label) at the start of the message.
PublishError mapWriteFreelyFailure(const HttpFailure& failure, const QString& label, const DateTime& now);

/// How WriteFreely words its failures: a refusal by `mapWriteFreelyFailure` with the step as its label, a
/// transport failure (or an answer of the wrong shape) as a network error that may be retried.
const NetworkErrors& writeFreelyErrors();

/// An anonymous post's refusals: a server that wants a sign-in says so; the rest as `mapWriteFreelyFailure`.
PublishError mapAnonymousPostFailure(const HttpFailure& failure, const QString& label, const DateTime& now);
const NetworkErrors& anonymousPostErrors();

/// Runs `call` (a callable giving a task); whatever it fails with leaves as an AdapterException worded by
/// `writeFreelyErrors` with `label`, while cancellations, AdapterExceptions and bugs pass on unchanged.
template<typename Call>
auto guardWriteFreely(QString label, Clock clock, Call call, const NetworkErrors& errors = writeFreelyErrors())
    -> std::invoke_result_t<Call&>
{
    return funnelled(errors, FailureScene { .network = QStringLiteral("WriteFreely"), .step = std::move(label) },
        std::move(clock), std::move(call));
}

} // namespace pelmora
