#pragma once

#include "adapters/adapter_context.h"
#include "adapters/blogs_b/blogs_common.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/upload_body.h"
#include "model/publish_result.h"
#include "util/date_time.h"
#include "util/exceptions.h"
#include "util/json.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelmora {

/// The address of Hashnode's GraphQL API, and of the one it retired (an account still set to it is moved to
/// the current one without a reconnect).
extern const QUrl hashnodeDefaultEndpoint;
extern const QString hashnodeRetiredHost;

/// The endpoint to use: `endpoint` when it has a host that is not the retired API's; else the default.
QUrl hashnodeEndpointOrDefault(const std::optional<QUrl>& endpoint);
/// Whether the token may travel to `endpoint`: https, or plain http to this computer.
bool hashnodeTokenMayGoTo(const QUrl& endpoint);

/// A GraphQL answer that is not the data asked for: the errors it carried (the first one's code, every
/// message), a status outside 200–299, a redirect, or an answer that is no GraphQL.
class HashnodeError : public PelmoraException {
public:
    struct Details {
        /// The "code" in "extensions" of the first error.
        std::optional<QString> code {};
        QString message {};
        int statusCode = 0;
        /// The answer's text, cut to 600 characters and "…".
        std::optional<QString> raw {};
        std::optional<std::chrono::milliseconds> retryAfter {};
        /// What "data" held beside the errors (an empty object when nothing).
        Json partialData = Json::object();
    };

    explicit HashnodeError(Details details);
    const Details& details() const { return m_details; }
    const std::optional<QString>& code() const { return m_details.code; }
    int statusCode() const { return m_details.statusCode; }
    const QString& text() const { return m_details.message; }

    /// "FORBIDDEN" whose words speak of Hashnode Pro.
    bool isProRequired() const;
    /// "BAD_USER_INPUT", "GRAPHQL_VALIDATION_FAILED", or no code on HTTP 400.
    bool isInputError() const;

private:
    Details m_details;
};

/// One connect or publish attempt's client of Hashnode's GraphQL API: every call is a POST of a document
/// and its variables, the personal access token as the Authorization header itself.
class HashnodeApi : public JsonApi {
public:
    /// `endpoint` already passed through hashnodeEndpointOrDefault.
    HashnodeApi(AdapterContext& context, QString token, QUrl endpoint);

    /// The answer's "data" object. GraphQL errors win over data, even on HTTP 200: they throw HashnodeError, as
    /// does any answer that is no GraphQL; the HTTP client's own failures pass on.
    QCoro::Task<Json> call(QString document, Json variables = Json::object());

    /// The request body of a call: {"query"} and "variables" when there are any.
    static Json requestBody(const QString& document, const Json& variables);
    /// The data of an answer, or the HashnodeError it means (`host`: where it came from).
    static Json readAnswer(const PelmoraResponse& response, const QString& host, const DateTime& now);

    /// The bytes of an image to the presigned `url` Hashnode gave, with a time limit of its own; an error
    /// status throws HttpFailure.
    QCoro::Task<PelmoraResponse> putImage(QUrl url, UploadBody body, QString mimeType);

private:
    QString m_token;
};

/// The GraphQL documents the client sends.
namespace hashnode_documents {
extern const QString me;
extern const QString publicationById;
extern const QString publicationByHost;
extern const QString createImageUpload;
extern const QString confirmImageUpload;
extern const QString publishPost;
extern const QString publicationPosts;
} // namespace hashnode_documents

/// The publish error of a Hashnode answer at the step `label` ("Hashnode post", "Hashnode image 2/3").
PublishError hashnodePublishError(const HashnodeError& error, const QString& label);

/// How Hashnode words the failures of a step: a refusal of a plain request (the image PUT) by the HTTP
/// layer's reading of its status, a time-out, a lost connection and an unreadable answer as the step's.
const NetworkErrors& hashnodeErrors();

/// How the image PUT's refusals are worded: 403 as an expired upload link, the others by their status.
const NetworkErrors& hashnodeUploadErrors();

/// Runs one step named `label`: a HashnodeError becomes an AdapterException worded by hashnodePublishError, the
/// other failures as hashnodeErrors words them; an error already decided, a cancellation and a bug pass on.
template<typename Call> auto guardHashnode(QString label, Clock clock, Call call) -> std::invoke_result_t<Call&>
{
    auto mapped = [label, call = std::move(call)]() mutable -> std::invoke_result_t<Call&> {
        std::optional<PublishError> refused;
        try {
            co_return co_await call();
        } catch (const HashnodeError& error) {
            refused = hashnodePublishError(error, label);
        }
        throw AdapterException(*refused);
    };
    return blogs_b::guardBlog(std::move(label), std::move(mapped), hashnodeErrors(), std::move(clock));
}

} // namespace pelmora
