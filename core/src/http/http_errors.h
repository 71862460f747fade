#pragma once

#include "http/pelmora_response.h"
#include "model/publish_result.h"
#include "util/exceptions.h"
#include "util/logger.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <optional>

namespace pelmora {

/// What an upload reached when it failed.
struct UploadTrace {
    qint64 sent = 0; // bytes handed to the connection in the last attempt
    qint64 total = 0; // bytes of the whole body
    int attempt = 1; // the last attempt, from 1
    std::chrono::milliseconds elapsed { 0 }; // since the first attempt began, waits included

    /// "<sent> of <total> bytes handed to the connection, <s> s, attempt <n>"
    QString summary() const;
};

/// The server answered with a status outside 200–299. It carries the answer, not a sentence: its message
/// is the redacted technical text of toString, and the sentence for the person comes from toPublishError.
class HttpFailure : public PelmoraException {
public:
    explicit HttpFailure(PelmoraResponse response);
    const PelmoraResponse& response() const { return m_response; }
    QString body() const { return m_response.body(); }
    /// "HttpFailure(<status> <host><path>): <first 200 characters of the body>"
    QString toString() const { return message(); }
    /// The publish error of this answer; `context` (a network's name, the step that failed) prefixes the
    /// message; `now` reckons a Retry-After date.
    PublishError toPublishError(
        const std::optional<QString>& context = std::nullopt, const DateTime& now = systemClock()) const;

private:
    PelmoraResponse m_response;
};

/// Base of the HTTP layer's own client exceptions.
class HttpClientException : public PelmoraException {
public:
    HttpClientException(QString message, QUrl uri)
        : PelmoraException(std::move(message))
        , m_uri(std::move(uri))
    { }
    const QUrl& uri() const { return m_uri; }

private:
    QUrl m_uri;
};

/// The request failed in transport.
class ConnectionFailed : public HttpClientException {
public:
    ConnectionFailed(QString message, QUrl uri, QString details, bool connectFailure)
        : HttpClientException(std::move(message), std::move(uri))
        , m_details(std::move(details))
        , m_connectFailure(connectFailure)
    { }
    /// Scrubbed technical text; never holds sent data.
    const QString& details() const { return m_details; }
    /// True when the error proves that no connection was made.
    bool connectFailure() const { return m_connectFailure; }

private:
    QString m_details;
    bool m_connectFailure;
};

/// A watched upload failed in transport.
class UploadInterrupted : public ConnectionFailed {
public:
    UploadInterrupted(QString message, QUrl uri, QString details, bool connectFailure, UploadTrace trace)
        : ConnectionFailed(std::move(message), std::move(uri), std::move(details), connectFailure)
        , m_trace(trace)
    { }
    const UploadTrace& trace() const { return m_trace; }

private:
    UploadTrace m_trace;
};

/// No complete answer within the time allowed (the platform-level time-out).
class TimeoutException : public PelmoraException {
public:
    TimeoutException(QString message, std::chrono::milliseconds duration)
        : PelmoraException(std::move(message))
        , m_duration(duration)
    { }
    std::chrono::milliseconds duration() const { return m_duration; }

private:
    std::chrono::milliseconds m_duration;
};

/// How much of a server's own text is kept for diagnosis (PublishError.raw): its first 600 characters,
/// then "…" when there was more.
QString cutRawText(const QString& text);

/// Whether the failure is the platform-level time-out.
bool isTimeout(const std::exception_ptr& error);

/// The client's time-out after its retries, with the scrubbed details and, for a watched upload, its trace.
class RequestTimedOut : public TimeoutException {
public:
    RequestTimedOut(
        QString message, std::chrono::milliseconds duration, QString details, std::optional<UploadTrace> trace)
        : TimeoutException(std::move(message), duration)
        , m_details(std::move(details))
        , m_trace(trace)
    { }
    const QString& details() const { return m_details; }
    const std::optional<UploadTrace>& trace() const { return m_trace; }

private:
    QString m_details;
    std::optional<UploadTrace> m_trace;
};

/// True for time-outs, the HTTP layer's client exceptions and the transport's socket, TLS and protocol
/// failures; false for everything else, HttpFailure and OperationCancelledException included.
bool isTransportError(const std::exception_ptr& error);
/// The sentence for a transport error.
QString transportMessage(const std::exception_ptr& error);
/// The sentence of a request to `url` that failed in transport with `error` (a TransportException): a
/// connection that could not be made says why and names the host, a refused one the port too ("Nothing
/// answers at <host>:<port>: the connection was refused.", "No server named <host> could be found (the
/// name lookup failed)."); any other failure names the host ("The connection to <host> failed.").
QString connectionFailedMessage(const std::exception_ptr& error, const QUrl& url);
/// The words of a watched upload to `url` that failed in transport with `error`: "The upload to <host>
/// could not start" when no connection was made, else "The upload to <host> was cut off", then `tried`
/// (" (tried 3 times)" or empty), a full stop and, when the failure tells it, a sentence saying what
/// happened ("No server named <host> could be found (the name lookup failed).").
QString uploadFailedMessage(const std::exception_ptr& error, const QUrl& url, const QString& tried);
/// The scrubbed technical text of an error.
QString transportDetails(const std::exception_ptr& error);
/// True when the error proves that the request never reached the server.
bool neverReachedServer(const std::exception_ptr& error);

/// A system error text made safe to log or keep: addresses cut to scheme and host (any user name and
/// password dropped), and a text that quotes what was sent replaced by a fixed sentence.
QString safeDetails(const QString& text);

/// How a message names the place of an answer: the host directly followed by the path, with every path
/// segment that may be a credential (20 characters or more, or holding ":" or "@", as bot and webhook
/// tokens do) replaced by "…". The query is never shown.
QString safePlace(const QUrl& url);

/// The text form of any error, as the details are made from, redacted.
QString errorText(const std::exception_ptr& error);

} // namespace pelmora
