/*
 * Turns failed requests into texts and error values that can be shown, stored or acted on. An
 * answer with an error status becomes an HttpFailure, which toPublishError sorts by status into a
 * kind and retry advice. Failures without an answer arrive as exception pointers; the functions
 * rethrow them to find their type and so pick a message, details or a yes or no. Text taken from
 * servers or the system passes through redaction or safeDetails on the way out.
 */
#include "http/http_errors.h"

#include "http/is_connect_failure.h"
#include "http/transport.h"
#include "util/cancellation.h"
#include "util/redaction.h"

#include <QRegularExpression>

namespace pelmora {

QString UploadTrace::summary() const
{
    // Whole seconds, cut and not rounded: 2.9 s reads as 2 s. The byte count tells what was given
    // to the connection, not what the server received.
    return QString::number(sent) + u" of " + QString::number(total) + u" bytes handed to the connection, "
        + QString::number(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) + u" s, attempt "
        + QString::number(attempt);
}

namespace {

QString describeHttpFailure(const PelmoraResponse& response)
{
    // Cut after redaction, so that a cut can never leave half a credential that no rule recognises.
    return u"HttpFailure(" + QString::number(response.statusCode) + u' ' + safePlace(response.uri) + u"): "
        + redactSecrets(response.body()).left(200);
}

} // namespace

// The base class is initialised before the member, so describeHttpFailure reads the response while
// it is still whole; only then is it moved into m_response.
HttpFailure::HttpFailure(PelmoraResponse response)
    : PelmoraException(describeHttpFailure(response))
    , m_response(std::move(response))
{ }

PublishError HttpFailure::toPublishError(const std::optional<QString>& context, const DateTime& now) const
{
    const int status = m_response.statusCode;
    const QString prefix = context ? *context + u": " : QString();
    const QString place = safePlace(m_response.uri);
    // A server may echo what it refused, tokens included: what is kept is the redacted body.
    const QString body = redactSecrets(m_response.body());
    PublishError error;
    error.statusCode = status;
    error.raw = cutRawText(body);
    error.message = prefix + u"HTTP " + QString::number(status) + u" from " + place;
    // These statuses blame the request itself. The ranges further down rely on the single statuses
    // being tested first: 429 would otherwise fall under "below 500" and lose its retry advice.
    if (status == 400 || status == 413 || status == 415 || status == 422) {
        error.kind = PublishErrorKind::validation;
    } else if (status == 401) {
        error.kind = PublishErrorKind::auth;
    } else if (status == 403) {
        error.kind = PublishErrorKind::auth;
        // Shares the auth kind with 401; this flag is what tells a refused permission from a
        // refused sign-in.
        error.notAllowed = true;
    } else if (status == 429) {
        error.kind = PublishErrorKind::quota;
        error.retryable = true;
        error.message = prefix + u"rate limited by " + place;
        error.retryAfter = m_response.retryAfter(now);
    } else if (status < 500) {
        // Whatever else is below 500, for example 404. It is not marked for a retry here.
        error.kind = PublishErrorKind::platform;
    } else {
        error.kind = PublishErrorKind::network;
        error.retryable = true;
        // The wait is worked out against the `now` passed in, as for 429.
        error.retryAfter = m_response.retryAfter(now);
    }
    return error;
}

QString cutRawText(const QString& text)
{
    constexpr qsizetype limit = 600;
    // A text of 600 characters stays as it is; one of 601 becomes its first 600 and an ellipsis.
    // Callers redact before cutting, so that a cut secret is not missed.
    return text.size() <= limit ? text : text.left(limit) + u"…";
}

QString safePlace(const QUrl& url)
{
    // Scheme, user info, port, query and fragment are left out; the path is kept in redacted form.
    return url.host() + redactPath(url.path());
}

QString errorText(const std::exception_ptr& error)
{
    // std::rethrow_exception must not be given a null pointer, so "no error" is answered first
    // with an empty text.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure& e) {
        return e.toString();
    } catch (...) {
        return redactSecrets(exceptionMessage(error));
    }
}

bool isTimeout(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isTransportError(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException&) {
        return true;
    } catch (const HttpClientException&) {
        return true;
    } catch (const TransportException&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString transportMessage(const std::exception_ptr& error)
{
    // Handlers are tried from top to bottom: the types that carry their own message must stay
    // above the general ones, or the fixed sentences would replace it.
    try {
        std::rethrow_exception(error);
    } catch (const ConnectionFailed& e) {
        return e.message();
    } catch (const RequestTimedOut& e) {
        return e.message();
    } catch (const TimeoutException&) {
        return QStringLiteral("The server did not answer in time.");
    } catch (...) {
        if (isTransportError(error))
            return QStringLiteral("The connection failed.");
        return errorText(error);
    }
}

namespace {

// What a failure in transport says happened, as a clause naming the host and never starting with it; empty
// for a failure that tells nothing more (abandoned, closed client, unknown).
QString transportCause(const TransportErrorKind kind, const QUrl& url)
{
    const QString host = url.host();
    switch (kind) {
    case TransportErrorKind::refused: {
        // The scheme's usual port stands in when the URL names none: 80 for http and ws, otherwise
        // 443. An IPv6 host gets brackets, so that "::1" with port 8080 reads "[::1]:8080".
        const int port = url.port(url.scheme() == u"http" || url.scheme() == u"ws" ? 80 : 443);
        const QString place = host.contains(u':') ? u'[' + host + u']' : host;
        return u"nothing answers at " + place + u':' + QString::number(port) + u": the connection was refused";
    }
    case TransportErrorKind::hostNotFound:
        return u"no server named " + host + u" could be found (the name lookup failed)";
    case TransportErrorKind::unreachable:
        return u"there is no route to " + host + u" from this network";
    case TransportErrorKind::tls:
        return u"no secure connection to " + host + u" could be set up";
    case TransportErrorKind::timedOut:
        return u"the connection to " + host + u" timed out";
    case TransportErrorKind::remoteClosed:
        return u"the server at " + host + u" closed the connection";
    case TransportErrorKind::protocol:
        return u"the answer from " + host + u" is not valid HTTP";
    case TransportErrorKind::aborted:
    case TransportErrorKind::closed:
    case TransportErrorKind::other:
        break;
    }
    return {};
}

QString sentence(const QString& clause)
{
    return clause.left(1).toUpper() + clause.mid(1) + u'.';
}

} // namespace

QString connectionFailedMessage(const std::exception_ptr& error, const QUrl& url)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const RedirectRefused& e) {
        // Our own refusal says what happened better than "failed".
        return e.message() + u'.';
    } catch (const TransportException& e) {
        // The failures of setting up a connection say which; a dropped connection keeps the plain words.
        if (isConnectFailure(error))
            return sentence(transportCause(e.kind(), url));
    } catch (...) { }
    // Reached for a null error, a connection that dropped after it was set up, and exceptions of
    // other types.
    return u"The connection to " + url.host() + u" failed.";
}

QString uploadFailedMessage(const std::exception_ptr& error, const QUrl& url, const QString& tried)
{
    const QString start = u"The upload to " + url.host();
    QString cause;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TransportException& e) {
        cause = transportCause(e.kind(), url);
    } catch (...) { }
    // `tried` follows the words directly, so it has to bring its own leading space. A null error
    // or one that is no TransportException ends here too.
    if (cause.isEmpty())
        return start + u" was cut off" + tried + u'.';
    return start + (isConnectFailure(error) ? u" could not start" : u" was cut off") + tried + u". " + sentence(cause);
}

QString transportDetails(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ConnectionFailed& e) {
        return e.details();
    } catch (const RequestTimedOut& e) {
        return e.details();
    } catch (...) {
        return safeDetails(errorText(error));
    }
}

bool neverReachedServer(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const UploadInterrupted& e) {
        // True means the server cannot have the whole request: 500 of 2000 bytes handed over is
        // proof of that. With 2000 of 2000 the request may have arrived, so the answer is false
        // unless the connection was never set up.
        return e.connectFailure() || e.trace().sent < e.trace().total;
    } catch (const ConnectionFailed& e) {
        return e.connectFailure();
    } catch (const RequestTimedOut& e) {
        // A timeout without a trace proves nothing and gives false.
        return e.trace() && e.trace()->sent < e.trace()->total;
    } catch (...) {
        return isConnectFailure(error);
    }
}

QString safeDetails(const QString& text)
{
    // The host alone: path, query and any "user:password@" are dropped.
    static const QRegularExpression address(
        QStringLiteral(R"((https?://)(?:[^/\s?#]*@)?([^/\s?#@]*)[^\s]*)"), QRegularExpression::CaseInsensitiveOption);
    // The lookahead spares web addresses, which the first pattern has already cut down to scheme,
    // host and port.
    static const QRegularExpression bareUri(QStringLiteral(R"(uri=(?!https?://)\S+)"));
    static const QRegularExpression entries(QStringLiteral(R"(\b(address|port|errno|uri)\s*=\s*\S*)"));
    static const QRegularExpression quoted(QStringLiteral(R"(["{}&]|\S=\S)"));
    QString out = text;
    out.replace(address, QStringLiteral("\\1\\2"));
    out.replace(bareUri, QStringLiteral("uri=(address removed)"));
    // The check runs on a copy without the harmless entries, so "errno = 111" or "uri=" does not
    // trip it and still appears in the result.
    QString test = out;
    test.remove(entries);
    // A quote, brace, ampersand or a tight "name=value" that is still there suggests request
    // content. The whole message is then dropped, as "token=abc" would cause, instead of cutting
    // out parts.
    if (quoted.match(test).hasMatch())
        return QStringLiteral("The system message was left out because it quoted what was sent.");
    return redactSecrets(out);
}

} // namespace pelmora
