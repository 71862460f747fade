#include "http/network_transport.h"

#include "http/redirect_policy.h"
#include "http/socket_exchange.h"
#include "http/watched_body.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QPointer>

namespace pelmora {

TransportErrorKind classifyNetworkError(QNetworkReply::NetworkError error, const QString& errorText)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return TransportErrorKind::refused;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return TransportErrorKind::hostNotFound;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return TransportErrorKind::unreachable;
    case QNetworkReply::SslHandshakeFailedError:
        return TransportErrorKind::tls;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return TransportErrorKind::timedOut;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    // The platform client wanted to send the body again after the server dropped the connection, and the
    // body refused (only the HTTP client repeats requests).
    case QNetworkReply::ContentReSendError:
        return TransportErrorKind::remoteClosed;
    case QNetworkReply::OperationCanceledError:
        return TransportErrorKind::aborted;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
        return TransportErrorKind::protocol;
    case QNetworkReply::UnknownNetworkError:
        // Qt reports ENETUNREACH and EHOSTUNREACH as an unknown network error with the system's text.
        if (errorText.contains(u"unreachable", Qt::CaseInsensitive))
            return TransportErrorKind::unreachable;
        return TransportErrorKind::other;
    default:
        return TransportErrorKind::other;
    }
}

namespace {

const QString closedText = QStringLiteral("The HTTP client was closed");

class NetworkExchange : public ClosableExchange, public std::enable_shared_from_this<NetworkExchange> {
public:
    NetworkExchange(QNetworkAccessManager* manager, TransportRequest request)
        : m_manager(manager)
        , m_request(std::move(request))
    { }

    ~NetworkExchange() override
    {
        if (m_reply)
            dropReply();
    }

    void begin() { send(m_request.url); }

    QCoro::Task<TransportHead> head() override { return m_state.head(shared_from_this()); }
    QCoro::Task<QByteArray> body() override { return m_state.body(shared_from_this()); }

    void abort() override
    {
        m_aborted = true;
        if (m_reply)
            m_reply->abort();
        else
            m_state.fail(std::make_exception_ptr(
                TransportException(TransportErrorKind::aborted, QStringLiteral("Operation canceled"))));
    }

    bool isOver() const override { return m_state.isOver(); }

    /// The transport is closing: the request ends now, before its manager takes the reply with it.
    void transportClosed() override
    {
        m_manager = nullptr;
        if (m_reply)
            dropReply();
        failWith(TransportException(TransportErrorKind::closed, closedText));
    }

private:
    template<typename E> void failWith(E error) { m_state.fail(std::make_exception_ptr(std::move(error))); }

    void send(const QUrl& url)
    {
        if (!m_manager) {
            failWith(TransportException(TransportErrorKind::closed, closedText));
            return;
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
        // Time-outs are the client's own; the platform's would race with them.
        request.setTransferTimeout(0);
        for (const auto& [name, value] : m_request.headers)
            request.setRawHeader(name.toUtf8(), value.toUtf8());
        if (m_request.hasBody && !m_request.streamedBody) {
            // Every body goes through a device that refuses to be sent twice (see WatchedBodyDevice).
            m_request.streamedBody = std::make_shared<WatchedBodyDevice>(
                QList<BodySegment> { BodySegment::fromBytes(m_request.body) }, WatchedBodyDevice::Hooks {});
            m_request.contentLength = m_request.body.size();
        }
        QNetworkReply* reply = nullptr;
        if (m_request.streamedBody) {
            request.setHeader(QNetworkRequest::ContentLengthHeader, m_request.contentLength);
            // Stream from the device as the connection asks for it; never buffer it whole.
            request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            if (auto* body = dynamic_cast<WatchedBodyDevice*>(m_request.streamedBody.get()))
                body->rewind();
            reply = m_manager->sendCustomRequest(request, m_request.method, m_request.streamedBody.get());
        } else if (m_request.method == "HEAD") {
            // As a custom verb the platform would wait for the body that the Content-Length describes.
            reply = m_manager->head(request);
        } else {
            reply = m_manager->sendCustomRequest(request, m_request.method);
        }
        m_reply = reply;
        m_answer.reset();
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { onHead(); });
        QObject::connect(reply, &QIODevice::readyRead, reply, [this] { onReadyRead(); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] { onFinished(); });
        // The manager takes its replies with it when it goes (a manager the application owned and deleted):
        // the request has ended then, and nothing may touch the reply again.
        QObject::connect(reply, &QObject::destroyed, [this] {
            m_manager = nullptr;
            failWith(TransportException(TransportErrorKind::closed, closedText));
        });
    }

    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    bool isRedirect(int code) const { return isRedirectStatus(code) && m_reply->hasRawHeader("Location"); }

    void onHead()
    {
        const int code = status();
        if (code == 0 || isRedirect(code) || m_headSent)
            return;
        m_headSent = true;
        // Refused before a byte of the body is read, when the answer says it is too long.
        const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (auto refused = AnswerIntake::refusedByLength(
                m_request, code, declared.isValid() ? std::optional(declared.toLongLong()) : std::nullopt)) {
            dropReply();
            m_state.fail(std::move(refused));
            return;
        }
        TransportHead head;
        head.status = code;
        head.url = m_reply->url();
        for (const auto& [name, value] : m_reply->rawHeaderPairs())
            head.headers.append({ QString::fromLatin1(name), QString::fromUtf8(value) });
        m_state.setHead(std::move(head));
    }

    void onReadyRead()
    {
        const int code = status();
        // The body of a redirect is not the answer.
        if (isRedirect(code) && !m_headSent) {
            m_reply->skip(m_reply->bytesAvailable());
            return;
        }
        take(m_reply->readAll(), code);
    }

    /// Keeps a piece of the answer; false when the exchange ended on it.
    bool take(const QByteArray& piece, int code)
    {
        auto failure = m_answer.take(m_request, piece, code);
        if (!failure)
            return true;
        dropReply();
        m_state.fail(std::move(failure));
        return false;
    }

    void onFinished()
    {
        QNetworkReply* reply = m_reply;
        const auto error = reply->error();
        const int code = status();
        if (reply->isOpen() && !(isRedirect(code) && !m_headSent) && !take(reply->readAll(), code))
            return;
        // With the manual policy an HTTP error status is an answer, not a transport failure.
        if (code == 0 || m_aborted) {
            const auto kind
                = m_aborted ? TransportErrorKind::aborted : classifyNetworkError(error, reply->errorString());
            const QString text = reply->errorString();
            finishReply();
            failWith(TransportException(kind, text));
            return;
        }
        if (isRedirect(code) && !m_headSent) {
            followRedirect(code);
            return;
        }
        // With a status the platform also reports HTTP error statuses as errors (400 as an invalid
        // operation, 404 as content not found): those are answers. Only a connection or parsing failure
        // after the head means the body was cut off.
        const bool transportBroke = (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
            || error == QNetworkReply::ProtocolFailure;
        if (transportBroke) {
            // The body was cut off after the head.
            const QString text = reply->errorString();
            const auto kind = classifyNetworkError(error, text);
            finishReply();
            failWith(TransportException(kind, text));
            return;
        }
        onHead();
        if (m_state.isOver())
            return; // refused by its length
        // The platform sometimes reports a body cut off by a closed connection as complete: the length the
        // answer announced decides. (A body it decompressed has no Content-Length left to compare.)
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && !AnswerIntake::carriesNoBody(m_request.method, code)
            && m_answer.receivedBytes() < declared.toLongLong()) {
            finishReply();
            failWith(TransportException(TransportErrorKind::remoteClosed,
                u"The answer ended after " + QString::number(m_answer.receivedBytes()) + u" of "
                    + QString::number(declared.toLongLong()) + u" bytes"));
            return;
        }
        if (auto failure = m_answer.finish(m_request, code)) {
            finishReply();
            m_state.fail(std::move(failure));
            return;
        }
        QByteArray body = m_answer.takeBody();
        finishReply();
        m_state.setBody(std::move(body));
    }

    // The platform may touch the body device until the reply is gone: it lives as long as the reply.
    void keepBodyWithReply()
    {
        if (m_request.streamedBody)
            QObject::connect(m_reply, &QObject::destroyed, [body = m_request.streamedBody] { (void)body; });
    }

    /// Lets the reply go after it has ended.
    void finishReply()
    {
        QObject::disconnect(m_reply, nullptr, nullptr, nullptr);
        keepBodyWithReply();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    /// Abandons the reply while it may still be running.
    void dropReply()
    {
        QNetworkReply* reply = m_reply;
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        keepBodyWithReply();
        m_reply = nullptr;
        reply->abort();
        reply->deleteLater();
    }

    void followRedirect(int code)
    {
        const QUrl from = m_reply->url();
        const QByteArray location = m_reply->rawHeader("Location");
        finishReply();
        const RedirectStep step = redirectStep(m_request, from, location, code, m_redirects);
        if (!step.refused.isEmpty())
            return failWith(RedirectRefused(step.refused));
        send(step.next);
    }

    QPointer<QNetworkAccessManager> m_manager;
    TransportRequest m_request;
    // Guarded: the manager deletes its replies when it goes, and an exchange may outlive it.
    QPointer<QNetworkReply> m_reply;
    AnswerIntake m_answer;
    ExchangeState m_state;
    int m_redirects = 0;
    bool m_headSent = false;
    bool m_aborted = false;
};

} // namespace

struct NetworkTransport::Private {
    QPointer<QNetworkAccessManager> manager;
    std::unique_ptr<QNetworkAccessManager> owned;
    /// The connections of the requests with a body.
    std::shared_ptr<SocketConnectionPool> connections;
    bool closed = false;
    /// The exchanges started here, so that closing can end the ones still open.
    std::vector<std::weak_ptr<ClosableExchange>> exchanges;

    /// Requests with a body go over this client's own connections, unless a proxy stands between: the
    /// platform's client knows how to speak through one.
    bool sendsOwnConnection(const TransportRequest& request) const
    {
        if (!(request.hasBody || request.streamedBody) || !manager || manager->proxyFactory())
            return false;
        const auto type = manager->proxy().type();
        if (type == QNetworkProxy::NoProxy)
            return true;
        if (type != QNetworkProxy::DefaultProxy)
            return false;
        // The application's proxy, or the system's (its settings, or http_proxy and no_proxy here).
        const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(request.url));
        return proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy
            || proxies.first().type() == QNetworkProxy::DefaultProxy;
    }
};

NetworkTransport::NetworkTransport(QNetworkAccessManager* manager, std::optional<QSslConfiguration> tls)
    : d(std::make_shared<Private>())
{
    if (manager) {
        d->manager = manager;
    } else {
        d->owned = std::make_unique<QNetworkAccessManager>();
        d->manager = d->owned.get();
    }
    d->connections = std::make_shared<SocketConnectionPool>(std::move(tls));
}

NetworkTransport::~NetworkTransport()
{
    // Requests still open end now, as the platform's do when their manager goes with the transport.
    close();
}

std::shared_ptr<TransportExchange> NetworkTransport::start(TransportRequest request)
{
    std::erase_if(d->exchanges, [](const auto& weak) {
        auto e = weak.lock();
        return !e || e->isOver();
    });
    if (!d->closed && d->sendsOwnConnection(request)) {
        auto exchange = startSocketExchange(d->connections, std::move(request));
        d->exchanges.push_back(exchange);
        return exchange;
    }
    auto exchange = std::make_shared<NetworkExchange>(d->closed ? nullptr : d->manager.data(), std::move(request));
    d->exchanges.push_back(exchange);
    exchange->begin();
    return exchange;
}

void NetworkTransport::close()
{
    d->closed = true;
    // Every open request fails now with a clear error, instead of waiting on a reply that the manager is
    // about to delete.
    auto exchanges = std::move(d->exchanges);
    d->exchanges.clear();
    for (const auto& weak : exchanges)
        if (auto exchange = weak.lock())
            exchange->transportClosed();
    d->connections->clear();
    d->owned.reset();
}

} // namespace pelmora
