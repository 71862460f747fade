#include "http/network_transport.h"

#include "http/watched_body.h"

#include <QBuffer>
#include <QNetworkAccessManager>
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

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

bool isCredentialHeader(const QString& name)
{
    return name.compare(u"authorization", Qt::CaseInsensitive) == 0
        || name.compare(u"cookie", Qt::CaseInsensitive) == 0
        || name.compare(u"proxy-authorization", Qt::CaseInsensitive) == 0;
}

bool isBodyHeader(const QString& name)
{
    return name.compare(u"content-type", Qt::CaseInsensitive) == 0
        || name.compare(u"content-length", Qt::CaseInsensitive) == 0;
}

} // namespace

struct NetworkTransport::Private {
    QPointer<QNetworkAccessManager> manager;
    std::unique_ptr<QNetworkAccessManager> owned;
    bool closed = false;
};

namespace {

class NetworkExchange : public TransportExchange, public std::enable_shared_from_this<NetworkExchange> {
public:
    NetworkExchange(QNetworkAccessManager* manager, TransportRequest request)
        : m_manager(manager)
        , m_request(std::move(request))
    {
    }

    ~NetworkExchange() override
    {
        if (m_reply) {
            QObject::disconnect(m_reply, nullptr, nullptr, nullptr);
            keepBodyWithReply();
            m_reply->abort();
            m_reply->deleteLater();
        }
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

private:
    void send(const QUrl& url)
    {
        if (!m_manager) {
            m_state.fail(std::make_exception_ptr(
                TransportException(TransportErrorKind::other, QStringLiteral("The HTTP client was closed"))));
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
            m_request.streamedBody = std::make_shared<WatchedBodyDevice>(QList<QByteArray>{m_request.body},
                                                                         WatchedBodyDevice::Hooks{});
            m_request.contentLength = m_request.body.size();
        }
        if (m_request.streamedBody) {
            request.setHeader(QNetworkRequest::ContentLengthHeader, m_request.contentLength);
            // Stream from the device as the connection asks for it; never buffer it whole.
            request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            if (auto* body = dynamic_cast<WatchedBodyDevice*>(m_request.streamedBody.get()))
                body->rewind();
            m_reply = m_manager->sendCustomRequest(request, m_request.method, m_request.streamedBody.get());
        } else {
            m_reply = m_manager->sendCustomRequest(request, m_request.method);
        }
        m_received.clear();
        QNetworkReply* reply = m_reply;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { onHead(); });
        QObject::connect(reply, &QIODevice::readyRead, reply, [this] { m_received += m_reply->readAll(); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] { onFinished(); });
    }

    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    bool isRedirect(int code) const
    {
        return (code == 301 || code == 302 || code == 303 || code == 307 || code == 308)
            && m_reply->hasRawHeader("Location");
    }

    void onHead()
    {
        const int code = status();
        if (code == 0 || isRedirect(code) || m_headSent)
            return;
        m_headSent = true;
        TransportHead head;
        head.status = code;
        head.url = m_reply->url();
        for (const auto& [name, value] : m_reply->rawHeaderPairs())
            head.headers.append({QString::fromLatin1(name), QString::fromUtf8(value)});
        m_state.setHead(std::move(head));
    }

    void onFinished()
    {
        QNetworkReply* reply = m_reply;
        m_received += reply->readAll();
        const auto error = reply->error();
        const int code = status();
        // With the manual policy an HTTP error status is an answer, not a transport failure.
        if (code == 0 || m_aborted) {
            const auto kind = m_aborted ? TransportErrorKind::aborted : classifyNetworkError(error, reply->errorString());
            const QString text = reply->errorString();
            finishReply();
            m_state.fail(std::make_exception_ptr(TransportException(kind, text)));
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
            m_state.fail(std::make_exception_ptr(TransportException(kind, text)));
            return;
        }
        onHead();
        QByteArray body = std::move(m_received);
        finishReply();
        m_state.setBody(std::move(body));
    }

    // The platform may touch the body device until the reply is gone: it lives as long as the reply.
    void keepBodyWithReply()
    {
        if (m_request.streamedBody)
            QObject::connect(m_reply, &QObject::destroyed, [body = m_request.streamedBody] { (void)body; });
    }

    void finishReply()
    {
        QObject::disconnect(m_reply, nullptr, nullptr, nullptr);
        keepBodyWithReply();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    void followRedirect(int code)
    {
        const QUrl from = m_reply->url();
        const QUrl to = from.resolved(QUrl::fromEncoded(m_reply->rawHeader("Location")));
        finishReply();
        auto failWith = [this](const QString& text) {
            m_state.fail(std::make_exception_ptr(TransportException(TransportErrorKind::protocol, text)));
        };
        if (++m_redirects > NetworkTransport::maximumRedirects)
            return failWith(QStringLiteral("Too many redirects"));
        if (!to.isValid() || (to.scheme() != u"https" && to.scheme() != u"http"))
            return failWith(QStringLiteral("Redirect to an address that is not HTTP"));
        if (from.scheme() == u"https" && to.scheme() == u"http")
            return failWith(QStringLiteral("Insecure redirect from https to http"));
        QUrl next = to;
        if (!sameOrigin(from, to)) {
            // Credentials are for the server they were given to, never for the one it sends us on to.
            next.setUserInfo(QString());
            m_request.headers.removeIf([](const auto& h) { return isCredentialHeader(h.first); });
        }
        const bool toGet = code == 303 || ((code == 301 || code == 302) && m_request.method == "POST");
        if (toGet) {
            m_request.method = m_request.method == "HEAD" ? QByteArray("HEAD") : QByteArray("GET");
            m_request.hasBody = false;
            m_request.body.clear();
            m_request.contentLength = 0;
            m_request.streamedBody.reset();
            m_request.headers.removeIf([](const auto& h) { return isBodyHeader(h.first); });
        }
        send(next);
    }

    QPointer<QNetworkAccessManager> m_manager;
    TransportRequest m_request;
    QNetworkReply* m_reply = nullptr;
    QByteArray m_received;
    ExchangeState m_state;
    int m_redirects = 0;
    bool m_headSent = false;
    bool m_aborted = false;
};

} // namespace

NetworkTransport::NetworkTransport(QNetworkAccessManager* manager)
    : d(std::make_shared<Private>())
{
    if (manager) {
        d->manager = manager;
    } else {
        d->owned = std::make_unique<QNetworkAccessManager>();
        d->manager = d->owned.get();
    }
}

NetworkTransport::~NetworkTransport() = default;

std::shared_ptr<TransportExchange> NetworkTransport::start(TransportRequest request)
{
    auto exchange = std::make_shared<NetworkExchange>(d->closed ? nullptr : d->manager.data(), std::move(request));
    exchange->begin();
    return exchange;
}

void NetworkTransport::close()
{
    d->closed = true;
    d->owned.reset();
}

} // namespace pelmora
