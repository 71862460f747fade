/*
 * Carries calls to the LBRY daemon and sorts what comes back. odyseeDaemonUri vets an address
 * before an OdyseeApi is built on it. OdyseeApi::call then posts the request, turns connection
 * failures into OdyseeSdkUnreachable where that is certain enough, and passes any HTTP answer to
 * readOdyseeAnswer, which returns the result or throws through refuse.
 */
#include "adapters/video_sites/odysee_api.h"

#include "adapters/answer_reader.h"
#include "http/http_errors.h"

#include <QHostAddress>

#include <exception>

namespace pelmora {

namespace {

/// What an "error" value says: a string as it is, anything else as its JSON.
QString errorText(const Json& error)
{
    if (error.is_object()) {
        if (const Json* message = answer::member(error, "message"); message && !message->is_null())
            return answer::anyText(message).value_or(QString());
    }
    return answer::anyText(&error).value_or(QString());
}

[[noreturn]] void refuse(const QString& text)
{
    throw OdyseeSdkError(JsonApi::rawText(text));
}

} // namespace

std::optional<QUrl> odyseeDaemonUri(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Strict mode keeps Qt from repairing the input. "localhost:5279" parses with "localhost" as
    // its scheme and no host, so it is refused below.
    const QUrl url(trimmed.isEmpty() ? odyseeDefaultDaemon : trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    const QString host = url.host().toLower();
    const QHostAddress address(host);
    if (host != u"localhost" && (address.isNull() || !address.isLoopback()))
        return std::nullopt;
    return url;
}

Json readOdyseeAnswer(int status, const QByteArray& body)
{
    if (!JsonApi::succeeded(status))
        refuse(QStringLiteral("HTTP ") + QString::number(status));
    const std::optional<Json> parsed = parseJson(std::string_view(body.constData(), size_t(body.size())));
    if (!parsed || !parsed->is_object())
        refuse(QStringLiteral("the LBRY SDK's answer was not a JSON object"));
    const Json& answer = *parsed;
    if (const Json* error = answer::member(answer, "error"); error && !error->is_null())
        refuse(errorText(*error));
    const Json* result = answer::member(answer, "result");
    if (!result)
        return Json();
    if (result->is_object())
        if (const Json* error = answer::member(*result, "error"); error && !error->is_null())
            refuse(answer::anyText(error).value_or(QString()));
    return *result;
}

OdyseeApi::OdyseeApi(AdapterContext& context, QUrl daemon)
    : JsonApi(context, std::move(daemon), std::nullopt,
        Setup { .auth = ApiAuth::none, .acceptsJson = true, .network = QStringLiteral("The LBRY app") })
{ }

QCoro::Task<Json> OdyseeApi::call(QString method, Json params, std::chrono::milliseconds wait, bool creates)
{
    Json body = Json::object();
    body["method"] = toStd(method);
    body["params"] = std::move(params);
    SendOptions options;
    options.headers = headers();
    // Error statuses must come back as responses, so that readOdyseeAnswer can turn them into
    // OdyseeSdkError.
    options.throwOnError = false;
    options.timeout = wait;
    // A creating call must not be repeated by the HTTP layer, as the daemon may already have acted
    // on the first one.
    options.retrySafe = !creates;
    std::optional<PelmoraResponse> response;
    std::exception_ptr failure;
    try {
        auto request = http()->postJson(base(), std::move(body), std::move(options));
        response = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // If the connection drops after sending, "claim_list" becomes OdyseeSdkUnreachable, but
        // "publish" is rethrown unchanged, because the daemon may have carried it out.
        const bool unreachable = isTransportError(failure) && (!creates || neverReachedServer(failure));
        if (unreachable)
            throw OdyseeSdkUnreachable(transportMessage(failure));
        std::rethrow_exception(failure);
    }
    co_return readOdyseeAnswer(response->statusCode, response->bodyBytes);
}

} // namespace pelmora
