#pragma once

#include "adapters/adapter_context.h"
#include "adapters/failure_funnel.h"
#include "adapters/json_api.h"
#include "adapters/upload_body.h"
#include "http/http_errors.h"
#include "http/pelmora_http.h"
#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "util/clock.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <type_traits>
#include <utility>

namespace pelmora {

/// The fixed beginning of every personal API token an EmDash site makes.
inline constexpr char16_t emdashTokenPrefix[] = u"ec_pat_";

/// The token a person pasted: spaces around it and one leading "Bearer " (any case) dropped. A text that is
/// not an EmDash personal token is a ConnectException on the field "token" saying what to copy.
QString parseEmDashToken(const QString& text);
/// The site's base address: an admin or API address pasted from the browser is cut before "/_emdash", then
/// read as a blog address (https, or plain http to this computer).
QUrl parseEmDashSite(const QString& text);

/// The "data" object of an answer; an empty object when there is none.
Json emdashData(const PelmoraResponse& response);

/// The error object of an EmDash answer: {"error": {"code", "message"}}.
struct EmDashError {
    /// Upper-case word ("INVALID_TOKEN"); empty when the answer names none.
    QString code;
    std::optional<QString> message;
};
EmDashError emdashErrorOf(const PelmoraResponse& response);
/// The answer is a 404 (with or without an error object).
bool emdashNotFound(const PelmoraResponse& response);

/// A client of one EmDash site's JSON API ("<site>/_emdash/api/…") over the context's HTTP client, with the
/// personal API token as a bearer token (none: the calls that need no sign-in). Refusals come back as
/// HttpFailure; `guardEmDash` turns them into the adapter's errors. Built per use; keeps no state.
class EmDashApi : public JsonApi {
public:
    EmDashApi(QUrl site, AdapterContext& context, std::optional<QString> token);

    const QUrl& site() const { return base(); }
    /// "<site>/_emdash/api/<path>", with the query when given.
    QUrl endpoint(const QString& path, const std::optional<QMap<QString, QString>>& query = std::nullopt) const;

    QCoro::Task<PelmoraResponse> get(QString path, std::optional<QMap<QString, QString>> query = std::nullopt);
    QCoro::Task<PelmoraResponse> postJson(QString path, Json body);
    /// One file into the media library as a multipart form: "deduplicate", then "alt" when there is one, then
    /// "width" and "height" when both are known, then the file part "file".
    QCoro::Task<PelmoraResponse> uploadMedia(UploadBody body, QString alt, QString mimeType, QString fileName,
        std::optional<qint64> height, std::optional<qint64> width);
    /// The site's own page, as a browser asks for it (its title names the account).
    QCoro::Task<PelmoraResponse> sitePage();

private:
    SendOptions sendOptions(bool retrySafe) const;
};

/// The publish error of an EmDash refusal; `label` names the operation ("EmDash post", an upload's label) at
/// the start of the message.
PublishError mapEmDashFailure(const HttpFailure& failure, const QString& label, const DateTime& now);

/// How EmDash words its failures: a refusal by `mapEmDashFailure` with the step as its label, a transport
/// failure or an answer of the wrong shape as "<label> failed: …", worth a retry.
const NetworkErrors& emdashErrors();

/// Runs `call`; whatever it fails with leaves as an AdapterException worded by `emdashErrors` with `label`,
/// while cancellations, AdapterExceptions and bugs pass on unchanged.
template<typename Call> auto guardEmDash(QString label, Clock clock, Call call) -> std::invoke_result_t<Call&>
{
    return funnelled(emdashErrors(), FailureScene { .network = QStringLiteral("EmDash"), .step = std::move(label) },
        std::move(clock), std::move(call));
}

} // namespace pelmora
