/*
 * Runs the calls to media hosts and words their failures for the user. `attempt` sorts what a call
 * throws: HTTP answers come back as responses, cancellation passes through, and the rest becomes a
 * `MediaHostException` marked as transient or not. `guardedCall` makes one such attempt, while
 * `guardedUpload` waits and makes a second one after a transient failure. A caller left with a bad
 * status passes the response to `hostHttpFailure`, which combines status, page title or body text
 * with advice, and redacts the result.
 */
#include "media_hosts/upload_guard.h"

#include "http/http_errors.h"
#include "http/transport.h"
#include "media_hosts/media_host_registry.h"
#include "util/html_entities.h"
#include "util/race.h"
#include "util/redaction.h"

#include <QRegularExpression>

#include <exception>

namespace pelmora {

namespace {

const QList<std::pair<int, QString>>& standardReasons()
{
    static const QList<std::pair<int, QString>> table {
        { 400, QStringLiteral("Bad Request") },
        { 401, QStringLiteral("Unauthorized") },
        { 403, QStringLiteral("Forbidden") },
        { 404, QStringLiteral("Not Found") },
        { 405, QStringLiteral("Method Not Allowed") },
        { 408, QStringLiteral("Request Timeout") },
        { 409, QStringLiteral("Conflict") },
        { 411, QStringLiteral("Length Required") },
        { 412, QStringLiteral("Precondition Failed") },
        { 413, QStringLiteral("Content Too Large") },
        { 415, QStringLiteral("Unsupported Media Type") },
        { 422, QStringLiteral("Unprocessable Content") },
        { 429, QStringLiteral("Too Many Requests") },
        { 500, QStringLiteral("Internal Server Error") },
        { 501, QStringLiteral("Not Implemented") },
        { 502, QStringLiteral("Bad Gateway") },
        { 503, QStringLiteral("Service Unavailable") },
        { 504, QStringLiteral("Gateway Timeout") },
        { 507, QStringLiteral("Insufficient Storage") },
        { 520, QStringLiteral("Unknown Error") },
        { 521, QStringLiteral("Web Server Is Down") },
        { 522, QStringLiteral("Connection Timed Out") },
        { 523, QStringLiteral("Origin Is Unreachable") },
        { 524, QStringLiteral("A Timeout Occurred") },
    };
    return table;
}

// A status outside the table, such as 418, gives nothing, and the message then shows the bare
// number.
std::optional<QString> standardReason(int status)
{
    for (const auto& [code, reason] : standardReasons())
        if (code == status)
            return reason;
    return std::nullopt;
}

QString bodyText(const PelmoraResponse& response)
{
    return response.body().trimmed();
}

// The sentences built around the text add their own full stop, so "Access denied." must not bring
// a second one.
QString withoutTrailingStops(QString text)
{
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

// An exception pointer can only be inspected by rethrowing it; the handlers catch by reference and
// so match derived types too.
bool isClientFamily(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientException&) {
        return true;
    } catch (const TransportException&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isTimedOut(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutException&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString ownMessage(const std::exception_ptr& error)
{
    return exceptionMessage(error);
}

// One attempt with every failure but the answer turned into the host's error.
QCoro::Task<PelmoraResponse> attempt(const QString& hostId, const QString& action, const HostCall& call)
{
    std::exception_ptr error;
    try {
        co_return co_await call();
    } catch (const HttpFailure& failure) {
        // A failure that carries an answer is returned like any other response, so callers judge
        // the status in one place.
        co_return failure.response();
    } catch (const MediaHostException&) {
        // Already in the host's terms: wrapping it again would lose its own message and transient
        // mark.
        throw;
    } catch (const OperationCancelledException&) {
        // A cancelled call must not look like a host failure, which `guardedUpload` might repeat.
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    // Asked before the client family, so that a timeout which also belongs there keeps its own
    // wording.
    if (isTimeout(error) || isTimedOut(error))
        throw MediaHostException(QStringLiteral("Timed out while trying to ") + action, hostId, std::nullopt, true);
    if (isClientFamily(error))
        throw MediaHostException(QStringLiteral("Could not ") + action + QStringLiteral(": ") + ownMessage(error),
            hostId, transportDetails(error), true);
    // Unlike the two cases above, an unknown error counts as transient only if `isTransportError`
    // says so; otherwise there is no second attempt.
    throw MediaHostException(QStringLiteral("Could not ") + action + QStringLiteral(": ") + errorText(error), hostId,
        transportDetails(error), isTransportError(error));
}

// Waits the fixed `mediaHostDefaultDelay`; `delay` supplies only the way of waiting. With a
// signal, the wait ends as soon as cancellation is reported and throws, so the second attempt
// never starts.
QCoro::Task<void> pause(Delay delay, CancellationSignalPtr cancellation)
{
    const std::chrono::milliseconds wait = mediaHostDefaultDelay;
    if (!cancellation) {
        co_await delay(wait);
        co_return;
    }
    // A signal that was raised during the first attempt ends things here, before a wait is begun.
    cancellation->throwIfCancelled();
    const auto outcome = co_await race(delay(wait), &cancellation->completion());
    if (outcome.end == RaceEnd::cancelled)
        throw OperationCancelledException(true);
}

} // namespace

// Server errors that may pass by themselves: 503 and 522 count. Not implemented (501), unsupported
// HTTP version (505) and full storage (507) would meet a quick repeat with the same answer.
// Everything in the 4xx range is left out, 429 included.
bool isTransientStatus(int status)
{
    return status >= 500 && status <= 599 && status != 501 && status != 505 && status != 507;
}

// The arguments are taken by value so that they live in this coroutine's frame while `attempt`,
// which holds references to them, is suspended.
QCoro::Task<PelmoraResponse> guardedCall(QString hostId, QString action, HostCall call)
{
    co_return co_await attempt(hostId, action, call);
}

// `call` may run twice, so it has to produce a complete request each time it is invoked. The
// second answer is returned whatever its status: after 503 twice the caller receives a 503
// response, not an exception, and must check it.
QCoro::Task<PelmoraResponse> guardedUpload(
    QString hostId, QString action, HostCall call, CancellationSignalPtr cancellation, Logger log, Delay delay)
{
    if (!delay)
        delay = realDelay;
    const QString seconds = QString::number(std::chrono::seconds(mediaHostDefaultDelay).count());
    try {
        PelmoraResponse first = co_await attempt(hostId, action, call);
        if (!isTransientStatus(first.statusCode))
            co_return first;
        // Only the host of the address is logged, not its path or query.
        log.warn(QStringLiteral("HTTP %1 from %2; trying once more in %3s")
                     .arg(first.statusCode)
                     .arg(first.uri.host(), seconds));
    } catch (const MediaHostException& e) {
        if (!e.transient())
            throw;
        log.warn(e.message() + QStringLiteral("; trying once more in ") + seconds + u's');
    }
    // Stands after the handler because C++ does not allow `co_await` inside a `catch` block. Both
    // transient outcomes, a bad status and an exception, meet here.
    co_await pause(delay, cancellation);
    try {
        co_return co_await attempt(hostId, action, call);
    } catch (const MediaHostException& e) {
        if (!e.transient())
            throw;
        // The new exception keeps host id, detail and the transient mark; only the message grows.
        throw MediaHostException(e.message()
                + QStringLiteral(" (tried twice). Check your internet connection, then try again later or choose "
                                 "another media host in Settings."),
            e.hostId(), e.detail(), true);
    }
}

namespace {

// Joins status, reason and detail, then picks the advice by status range. For 403 with the plain
// body "Access denied." the middle part reads "HTTP 403 (Forbidden): Access denied", followed by
// the hint that repeating won't help.
QString composedHostFailure(const QString& service, const PelmoraResponse& response, const HostFailureOptions& options)
{
    const QString body = bodyText(response);
    const bool html = looksLikeHtml(body);
    const std::optional<QString> reason = statusReason(response);
    std::optional<QString> detail = options.detail;
    // An HTML body is not quoted as detail, since its title already reaches the message through
    // `statusReason`. A detail given by the caller takes precedence over the body.
    if (!detail && !body.isEmpty() && !html)
        detail = bodySnippet(response);
    if (detail) {
        *detail = withoutTrailingStops(*detail);
        // Avoids saying the same thing twice: a 404 with the body "Not Found." gives just "HTTP
        // 404 (Not Found)".
        if (detail->isEmpty() || (reason && *detail == *reason))
            detail.reset();
    }
    const int status = response.statusCode;
    QString statusText = QStringLiteral("HTTP ") + QString::number(status);
    if (reason)
        statusText += QStringLiteral(" (") + *reason + u')';
    else if (html)
        statusText += QStringLiteral(" with an error page");
    if (detail)
        statusText += QStringLiteral(": ") + *detail;
    // Covers answers that are no HTTP error but still did not give the caller what it needed.
    if (status < 400)
        return service + QStringLiteral(" couldn't ") + options.action + QStringLiteral(": it answered ") + statusText
            + u'.';
    if (status < 500) {
        QString out = service + QStringLiteral(" refused to ") + options.action + QStringLiteral(": it answered ")
            + statusText + QStringLiteral(". ");
        if (status == 413)
            return out + QStringLiteral("The file is too large for ") + service + u'.';
        if (status == 429)
            return out + service
                + QStringLiteral(" is limiting uploads right now; wait a few minutes before trying again.");
        return out
            + QStringLiteral("Trying again unchanged won't help; check the file's type and size and the media host "
                             "settings.");
    }
    // `side` has to be a possessive, because the word "side" follows it in the sentence.
    const QString side = options.side.value_or(service + QStringLiteral("'s"));
    return service + QStringLiteral(" couldn't ") + options.action + QStringLiteral(": its server answered ")
        + statusText + QStringLiteral(". This is a problem on ") + side
        + QStringLiteral(" side; try again later or choose another media host in Settings.");
}

} // namespace

QString hostHttpFailure(const QString& service, const PelmoraResponse& response, const HostFailureOptions& options)
{
    // The quoted detail is redacted already, but an address at its end runs on into the sentence around it:
    // redacted once more whole, the text reads the same wherever it is redacted again.
    return redactSecrets(composedHostFailure(service, response, options));
}

QString bodySnippet(const PelmoraResponse& response)
{
    const QString body = bodyText(response);
    // What a server says may hold credentials (a share's token, a password it echoes): taken out before the
    // cut, and once more after it, so that a cut never leaves something that reads as one.
    if (looksLikeHtml(body))
        return redactSecrets(clipText(redactSecrets(htmlTitle(body).value_or(QStringLiteral("an error page")))));
    return redactSecrets(clipText(redactSecrets(body)));
}

// Prefers the title of an HTML error page to the standard phrase, as it often says more. Text
// bodies are not looked at here; they become the detail.
std::optional<QString> statusReason(const PelmoraResponse& response)
{
    const QString body = bodyText(response);
    if (looksLikeHtml(body)) {
        if (const auto title = htmlTitle(body)) {
            const QString status = QString::number(response.statusCode);
            // Strips the part of the title that repeats the status: with 503, "HTTP Error 503 -
            // Maintenance" leaves "Maintenance". The digit check keeps "4041 Shop" whole for a
            // 404. The number is part of the pattern, so it is built per call.
            const QRegularExpression lead(QStringLiteral("\\A(?:http\\s*)?(?:error\\s*)?(?:%1(?![0-9]))?\\s*"
                                                         "(?:[|:\\-\\x{2013}\\x{2014}])?\\s*")
                                              .arg(status),
                QRegularExpression::CaseInsensitiveOption);
            QString rest = *title;
            const auto m = lead.match(rest);
            if (m.hasMatch())
                rest = rest.mid(m.capturedLength());
            rest = rest.trimmed();
            // A title of just "404" leaves nothing over, and the standard phrase is used instead.
            if (!rest.isEmpty())
                return clipText(rest);
        }
    }
    return standardReason(response.statusCode);
}

// Judges by how the text begins, so plain text that merely mentions a tag further on is not taken
// for a page.
bool looksLikeHtml(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    const QString head = text.mid(start, 512).toLower();
    if (head.startsWith(QStringLiteral("<!doctype")) || head.startsWith(QStringLiteral("<html")))
        return true;
    if (!head.startsWith(QStringLiteral("<?xml")))
        return false;
    // An XML declaration may open an XHTML page or plain XML. A storage error such as "<?xml
    // ...?><Error>" has no html tag in the first 512 characters and stays quotable text.
    static const QRegularExpression inside(QStringLiteral("<!doctype\\s+html|<html[\\s>]"));
    return inside.match(head).hasMatch();
}

std::optional<QString> htmlTitle(const QString& text)
{
    // Takes the first title, also across line breaks. Attributes need a space before them, so
    // "<titlebar>" does not match.
    static const QRegularExpression title(QStringLiteral("<title(?:\\s[^>]*)?>(.*?)</title\\s*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = title.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // Entities are decoded before the whitespace is folded, so that spaces they produce are folded
    // as well.
    QString content = decodeHtmlEntities(m.captured(1), u' ');
    content.replace(spaces, QStringLiteral(" "));
    content = content.trimmed();
    if (content.isEmpty())
        return std::nullopt;
    return content;
}

// Cuts after 200 UTF-16 units and adds an ellipsis, so the result is at most 201 long.
QString clipText(const QString& text)
{
    if (text.size() <= 200)
        return text;
    return text.left(200) + QChar(0x2026);
}

QByteArray probeBytes()
{
    return QByteArrayLiteral("PELMORA media host test");
}

MediaAttachment probeAttachment()
{
    MediaAttachment a;
    a.id = QStringLiteral("pelmora-probe");
    a.path = QStringLiteral("pelmora-probe.txt");
    a.mimeType = QStringLiteral("text/plain");
    a.fileName = QStringLiteral("pelmora-probe.txt");
    // Taken from `probeBytes`, so the declared size follows if the probe text changes.
    a.sizeBytes = probeBytes().size();
    a.extras.edit().generated = false;
    return a;
}

} // namespace pelmora
