#pragma once

#include "util/completion.h"
#include "util/exceptions.h"
#include "util/form_encoding.h"
#include "util/redaction.h"

#include <QByteArray>
#include <QIODevice>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// What kind of transport failure happened, classified once from the platform's error (see NetworkTransport).
enum class TransportErrorKind {
    refused, // the connection was refused
    hostNotFound, // the host name did not resolve
    unreachable, // no route to the network or the host
    tls, // the TLS handshake failed (certificate, protocol)
    timedOut, // the socket timed out
    remoteClosed, // the server closed or reset the connection
    protocol, // the answer broke HTTP (bad head, too many or unsafe redirects)
    aborted, // the request was abandoned through its abort trigger
    closed, // the HTTP client was closed before the request ended
    other,
};

/// A failure of the platform transport: the socket, TLS or HTTP protocol error of one request.
/// Its message is the system's text, redacted at once (the platform quotes whole addresses, queries
/// included); it is scrubbed further before it is logged or kept.
class TransportException : public PelmoraException {
public:
    TransportException(TransportErrorKind kind, const QString& systemText)
        : PelmoraException(redactSecrets(systemText))
        , m_kind(kind)
    { }
    TransportErrorKind kind() const { return m_kind; }

private:
    TransportErrorKind m_kind;
};

/// A redirect this client would not follow (to another scheme, from https to http, one too many, or one
/// that would carry the body to another origin). Its message is this client's own sentence, naming origins
/// only, and is what the person is told.
class RedirectRefused : public TransportException {
public:
    explicit RedirectRefused(const QString& reason)
        : TransportException(TransportErrorKind::protocol, reason)
    { }
};

/// An answer longer than its request accepts. Not a transport failure: asking again brings the same answer.
class AnswerTooLarge : public PelmoraException {
public:
    /// `declared` is the length the answer announced, when it was refused for that before its body was read.
    AnswerTooLarge(const QUrl& url, qint64 limit, std::optional<qint64> declared = std::nullopt);
    qint64 limit() const { return m_limit; }
    const std::optional<qint64>& declaredLength() const { return m_declared; }

private:
    qint64 m_limit;
    std::optional<qint64> m_declared;
};

/// A request body that could not be read from its device (a file that went away, a read error, a range
/// that ends early, a device that cannot go back for a retry). Nothing is retried after it.
class BodyReadFailed : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// An answer that could not be written to the file it was meant for.
class AnswerWriteFailed : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// One request as the transport sends it: the headers are final (User-Agent and Content-Type included).
struct TransportRequest {
    QByteArray method;
    QUrl url;
    TextPairs headers;
    /// The body of an unwatched request (empty with `hasBody` false: no body at all).
    QByteArray body;
    bool hasBody = false;
    /// A body read from a device as the connection asks for it (a watched body, or one streamed from a
    /// file). When set, `body` is unused and `contentLength` gives the length.
    std::shared_ptr<QIODevice> streamedBody;
    qint64 contentLength = 0;
    /// The most answer bytes accepted; none: no limit. An answer that announces more fails before its body
    /// is read, one that sends more is cut off as soon as it passes the limit: the waits end with
    /// AnswerTooLarge.
    std::optional<qint64> answerLimit;
    /// Where the body of a 2xx answer goes instead of memory (the body's wait then gives no bytes); any other
    /// answer is kept in memory. A write that fails ends the waits with AnswerWriteFailed.
    std::shared_ptr<QIODevice> answerSink;
    /// Told the length of each piece of the answer's body as it arrives (a stall watch rests on it).
    std::function<void(qint64)> answerReceived;
};

/// The head of an answer.
struct TransportHead {
    int status = 0;
    TextPairs headers;
    QUrl url;
};

/// One request in flight. Its waits may be abandoned by a race: the exchange keeps itself alive until the
/// request has ended, so an abandoned wait never touches freed memory.
class TransportExchange {
public:
    virtual ~TransportExchange() = default;
    /// Completes with the answer's head, or throws TransportException.
    virtual QCoro::Task<TransportHead> head() = 0;
    /// Completes with the whole body of the answer, or throws TransportException.
    virtual QCoro::Task<QByteArray> body() = 0;
    /// Abandons the request: pending waits end with TransportException(aborted). Harmless when over.
    virtual void abort() = 0;
};

/// The seam under the HTTP client: production over QNetworkAccessManager, tests over a scripted transport.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual std::shared_ptr<TransportExchange> start(TransportRequest request) = 0;
    /// Releases the platform client; requests started later fail.
    virtual void close() { }
};

/// A helper for exchanges: a head and a body that arrive once, or an error that ends both waits.
class ExchangeState {
public:
    void setHead(TransportHead head);
    void setBody(QByteArray body);
    void fail(std::exception_ptr error);
    bool isOver() const { return m_bodyReady.isCompleted(); }

    QCoro::Task<TransportHead> head(std::shared_ptr<void> keepAlive);
    QCoro::Task<QByteArray> body(std::shared_ptr<void> keepAlive);

private:
    Completion m_headReady;
    Completion m_bodyReady;
    TransportHead m_head;
    QByteArray m_body;
    std::exception_ptr m_error;
};

/// The body of one answer as it arrives, for the exchanges: each piece counted against the request's limit,
/// told to its watcher, and kept in memory or, for a 2xx answer, written to the request's file. Each step
/// gives the failure that ends the exchange, or null; the exchange lets its connection go before it fails.
class AnswerIntake {
public:
    /// Whether an answer with this status to a request with this method has no body, whatever its head says.
    static bool carriesNoBody(const QByteArray& method, int status);
    /// The failure of an answer whose head announces more than the request accepts, or null.
    static std::exception_ptr refusedByLength(
        const TransportRequest& request, int status, std::optional<qint64> declaredLength);

    /// Starts again for the answer of another request (the next step of a redirect).
    void reset();
    std::exception_ptr take(const TransportRequest& request, const QByteArray& piece, int status);
    /// Once the body has ended: what the request's file was given is handed to the system.
    std::exception_ptr finish(const TransportRequest& request, int status);

    qint64 receivedBytes() const { return m_receivedBytes; }
    /// The body kept in memory (empty when it went to the request's file).
    QByteArray takeBody() { return std::move(m_received); }

private:
    QByteArray m_received;
    qint64 m_receivedBytes = 0;
};

} // namespace pelmora
