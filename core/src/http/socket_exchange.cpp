#include "http/socket_exchange.h"

#include "http/http1_answer.h"
#include "http/redirect_policy.h"
#include "http/watched_body.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSslSocket>

#include <vector>

namespace pelmora {

namespace {

/// How much of the body waits in the socket's buffers at most; the rest is read as the socket takes it.
constexpr qint64 bufferedBodyLimit = 512 * 1024;
/// The size of one read from the body.
constexpr qint64 bodyPieceSize = 64 * 1024;

QString originKey(const QUrl& url)
{
    const bool tls = url.scheme() == u"https";
    return url.scheme() + u"://" + url.host().toLower() + u':' + QString::number(url.port(tls ? 443 : 80));
}

TransportErrorKind kindOf(QAbstractSocket::SocketError error, const QString& text)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return TransportErrorKind::refused;
    case QAbstractSocket::HostNotFoundError:
        return TransportErrorKind::hostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return TransportErrorKind::timedOut;
    case QAbstractSocket::RemoteHostClosedError:
        return TransportErrorKind::remoteClosed;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return TransportErrorKind::tls;
    case QAbstractSocket::NetworkError:
        // ENETUNREACH and EHOSTUNREACH come as a network error with the system's text.
        if (text.contains(u"unreachable", Qt::CaseInsensitive))
            return TransportErrorKind::unreachable;
        return TransportErrorKind::other;
    default:
        return TransportErrorKind::other;
    }
}

/// A header line may not end early: a line break or a NUL in a name or value would start another header.
bool isSafeHeaderText(const QByteArray& text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

/// The fields this connection writes itself.
bool isFramingHeader(const QString& name)
{
    for (const auto own : { u"host", u"content-length", u"transfer-encoding", u"connection" })
        if (name.compare(QStringView(own), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

const QString socketClosedText = QStringLiteral("The HTTP client was closed");

} // namespace

struct SocketConnections {
    struct Entry {
        QString origin;
        QSslSocket* socket;
        QElapsedTimer idle;
    };
    std::vector<Entry> entries;
};

SocketConnectionPool::SocketConnectionPool(std::optional<QSslConfiguration> tls)
    : m_tls(std::move(tls))
    , m_idle(std::make_unique<SocketConnections>())
{ }

QSslConfiguration SocketConnectionPool::tls() const
{
    return m_tls ? *m_tls : QSslConfiguration::defaultConfiguration();
}

SocketConnectionPool::~SocketConnectionPool()
{
    clear();
}

void SocketConnectionPool::clear()
{
    for (auto& entry : std::exchange(m_idle->entries, {})) {
        entry.socket->abort();
        delete entry.socket;
    }
}

QSslSocket* SocketConnectionPool::take(const QString& origin)
{
    QSslSocket* found = nullptr;
    std::erase_if(m_idle->entries, [&](SocketConnections::Entry& entry) {
        // A connection the server closed, or one with bytes nobody asked for, is of no use again.
        const bool stale = entry.idle.hasExpired(idleLimitMs)
            || entry.socket->state() != QAbstractSocket::ConnectedState || entry.socket->bytesAvailable() > 0;
        if (stale) {
            entry.socket->abort();
            delete entry.socket;
            return true;
        }
        if (!found && entry.origin == origin) {
            found = entry.socket;
            return true;
        }
        return false;
    });
    return found;
}

void SocketConnectionPool::give(const QString& origin, QSslSocket* socket)
{
    const auto kept = std::count_if(m_idle->entries.begin(), m_idle->entries.end(),
        [&](const SocketConnections::Entry& e) { return e.origin == origin; });
    if (kept >= perOrigin) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->disconnect();
    SocketConnections::Entry entry { origin, socket, {} };
    entry.idle.start();
    m_idle->entries.push_back(std::move(entry));
}

namespace {

class SocketExchange : public ClosableExchange, public std::enable_shared_from_this<SocketExchange> {
public:
    SocketExchange(std::shared_ptr<SocketConnectionPool> pool, TransportRequest request)
        : m_pool(std::move(pool))
        , m_request(std::move(request))
    { }

    ~SocketExchange() override { dropSocket(); }

    void begin()
    {
        // A body with nothing to give yet (a part still being read) says when it has more.
        if (m_request.streamedBody)
            QObject::connect(m_request.streamedBody.get(), &QIODevice::readyRead, m_request.streamedBody.get(),
                [weak = weak_from_this()] {
                    if (auto self = weak.lock())
                        self->writeMore();
                });
        send(m_request.url);
    }

    QCoro::Task<TransportHead> head() override { return m_state.head(shared_from_this()); }
    QCoro::Task<QByteArray> body() override { return m_state.body(shared_from_this()); }

    void abort() override
    {
        if (isOver())
            return;
        dropSocket();
        failWith(TransportException(TransportErrorKind::aborted, QStringLiteral("Operation canceled")));
    }

    bool isOver() const override { return m_state.isOver(); }

    void transportClosed() override
    {
        if (isOver())
            return;
        dropSocket();
        failWith(TransportException(TransportErrorKind::closed, socketClosedText));
    }

private:
    template<typename E> void failWith(E error) { m_state.fail(std::make_exception_ptr(std::move(error))); }

    void send(const QUrl& url)
    {
        m_url = url;
        m_reader = Http1AnswerReader(m_request.method == "HEAD");
        m_sent = 0;
        m_headWritten = false;
        m_bodyDone = false;
        m_answer.reset();
        m_headSent = false;
        if (url.scheme() != u"https" && url.scheme() != u"http") {
            failWith(TransportException(TransportErrorKind::protocol, QStringLiteral("Protocol is unknown")));
            return;
        }
        for (const auto& [name, value] : m_request.headers) {
            if (!isSafeHeaderText(name.toUtf8()) || !isSafeHeaderText(value.toUtf8())) {
                failWith(TransportException(
                    TransportErrorKind::protocol, QStringLiteral("A request header holds a line break")));
                return;
            }
        }
        if (m_request.streamedBody) {
            if (auto* body = dynamic_cast<WatchedBodyDevice*>(m_request.streamedBody.get()))
                body->rewind();
        }
        m_origin = originKey(url);
        m_socket = m_pool ? m_pool->take(m_origin) : nullptr;
        const bool kept = m_socket != nullptr;
        if (!kept)
            m_socket = new QSslSocket;
        connectSocket();
        if (kept) {
            writeMore();
            return;
        }
        m_socket->setProxy(QNetworkProxy::NoProxy);
        const bool tls = url.scheme() == u"https";
        const quint16 port = quint16(url.port(tls ? 443 : 80));
        if (tls) {
            m_socket->setSslConfiguration(m_pool ? m_pool->tls() : QSslConfiguration::defaultConfiguration());
            m_socket->setPeerVerifyName(url.host());
            m_socket->connectToHostEncrypted(url.host(), port);
        } else {
            m_socket->connectToHost(url.host(), port);
        }
    }

    template<typename Signal, typename Method> void on(Signal signal, Method method)
    {
        QObject::connect(m_socket, signal, m_socket, [weak = weak_from_this(), method](auto... args) {
            if (auto self = weak.lock())
                (self.get()->*method)(args...);
        });
    }

    void connectSocket()
    {
        on(&QAbstractSocket::connected, &SocketExchange::onConnected);
        on(&QSslSocket::encrypted, &SocketExchange::writeMore);
        on(&QIODevice::bytesWritten, &SocketExchange::onWritten);
        on(&QSslSocket::encryptedBytesWritten, &SocketExchange::onWritten);
        on(&QIODevice::readyRead, &SocketExchange::onReadyRead);
        on(&QAbstractSocket::errorOccurred, &SocketExchange::onError);
        on(&QAbstractSocket::disconnected, &SocketExchange::onDisconnected);
    }

    void onConnected()
    {
        // The head and the body's pieces go out as they are written, never held back for an acknowledgement.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (m_url.scheme() != u"https")
            writeMore();
    }

    void onWritten(qint64) { writeMore(); }

    QByteArray requestHead() const
    {
        QByteArray target = m_url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (target.isEmpty())
            target = "/";
        const bool tls = m_url.scheme() == u"https";
        QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
        if (host.contains(':'))
            host = '[' + host + ']';
        if (m_url.port() != -1 && m_url.port() != (tls ? 443 : 80))
            host += ':' + QByteArray::number(m_url.port());
        QByteArray head = m_request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        for (const auto& [name, value] : m_request.headers) {
            if (isFramingHeader(name))
                continue;
            head += name.toUtf8() + ": " + value.toUtf8() + "\r\n";
        }
        if (hasBody())
            head += "Content-Length: " + QByteArray::number(bodyLength()) + "\r\n";
        head += "\r\n";
        return head;
    }

    bool hasBody() const { return m_request.streamedBody || m_request.hasBody; }
    qint64 bodyLength() const
    {
        return m_request.streamedBody ? m_request.contentLength : qint64(m_request.body.size());
    }
    qint64 buffered() const { return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite(); }

    /// Writes the head with the first piece of the body, then the body as the socket takes it.
    void writeMore()
    {
        if (isOver() || !m_socket || m_bodyDone || m_reader.isComplete())
            return;
        if (m_url.scheme() == u"https" && !m_socket->isEncrypted())
            return;
        QByteArray out;
        if (!m_headWritten) {
            out = requestHead();
            m_headWritten = true;
        }
        const qint64 length = hasBody() ? bodyLength() : 0;
        while (m_sent < length && buffered() + out.size() < bufferedBodyLimit) {
            const qint64 want = std::min(bodyPieceSize, length - m_sent);
            if (!m_request.streamedBody) {
                out.append(QByteArrayView(m_request.body).sliced(m_sent, want));
                m_sent += want;
                continue;
            }
            const qsizetype at = out.size();
            out.resize(at + want);
            const qint64 got = m_request.streamedBody->read(out.data() + at, want);
            if (got == 0 && !m_request.streamedBody->atEnd()) {
                out.resize(at); // more comes with the body's readyRead
                break;
            }
            if (got <= 0) {
                // The HTTP client tells the reason from its own watch on the body.
                dropSocket();
                failWith(TransportException(TransportErrorKind::other,
                    QStringLiteral("The body ended after %1 of %2 bytes").arg(m_sent).arg(length)));
                return;
            }
            out.resize(at + got);
            m_sent += got;
        }
        if (m_sent >= length)
            m_bodyDone = true;
        if (!out.isEmpty())
            m_socket->write(out);
    }

    void onReadyRead()
    {
        if (isOver() || !m_socket)
            return;
        const QByteArray bytes = m_socket->readAll();
        if (!m_reader.feed(bytes)) {
            dropSocket();
            failWith(TransportException(TransportErrorKind::protocol, m_reader.error()));
            return;
        }
        afterRead();
    }

    /// Hands on what the reader made of the bytes so far.
    void afterRead()
    {
        if (!m_reader.hasHead())
            return;
        const int code = m_reader.status();
        const bool redirect = isRedirectStatus(code) && hasField(u"location");
        if (redirect) {
            // The body of a redirect is not the answer; the connection is not kept for it.
            m_reader.takeBody();
            if (m_reader.isComplete())
                followRedirect(code);
            return;
        }
        if (!m_headSent && !sendHead(code))
            return;
        if (!take(m_reader.takeBody(), code))
            return;
        if (m_reader.isComplete())
            finish(code);
    }

    bool hasField(QStringView name) const
    {
        for (const auto& field : m_reader.headers())
            if (field.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    QByteArray field(QStringView name) const
    {
        for (const auto& field : m_reader.headers())
            if (field.first.compare(name, Qt::CaseInsensitive) == 0)
                return field.second.toUtf8();
        return {};
    }

    bool sendHead(int code)
    {
        m_headSent = true;
        if (auto refused = AnswerIntake::refusedByLength(m_request, code, m_reader.declaredLength())) {
            dropSocket();
            m_state.fail(std::move(refused));
            return false;
        }
        TransportHead head;
        head.status = code;
        head.url = m_url;
        head.headers = m_reader.headers();
        m_state.setHead(std::move(head));
        return !isOver();
    }

    /// Keeps a piece of the answer; false when the exchange ended on it.
    bool take(const QByteArray& piece, int code)
    {
        auto failure = m_answer.take(m_request, piece, code);
        if (!failure)
            return true;
        dropSocket();
        m_state.fail(std::move(failure));
        return false;
    }

    void finish(int code)
    {
        if (auto failure = m_answer.finish(m_request, code)) {
            dropSocket();
            m_state.fail(std::move(failure));
            return;
        }
        // Kept for the next request only when both sides are done with this one, cleanly.
        if (m_bodyDone && buffered() == 0 && m_reader.keepsConnection() && m_reader.leftover().isEmpty() && m_pool
            && m_socket->state() == QAbstractSocket::ConnectedState) {
            QSslSocket* socket = std::exchange(m_socket, nullptr);
            m_pool->give(m_origin, socket);
        } else {
            dropSocket();
        }
        m_state.setBody(m_answer.takeBody());
    }

    void followRedirect(int code)
    {
        const QByteArray location = field(u"location");
        dropSocket();
        const RedirectStep step = redirectStep(m_request, m_url, location, code, m_redirects);
        if (!step.refused.isEmpty())
            return failWith(RedirectRefused(step.refused));
        send(step.next);
    }

    void onError(QAbstractSocket::SocketError error)
    {
        if (isOver() || !m_socket)
            return;
        // A server may answer and close before it has read the whole body (an early 413, say): the answer
        // it gave is the answer.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            onDisconnected();
            return;
        }
        const QString text = m_socket->errorString();
        dropSocket();
        failWith(TransportException(kindOf(error, text), text));
    }

    void onDisconnected()
    {
        if (isOver() || !m_socket)
            return;
        if (m_socket->bytesAvailable() > 0 && !m_reader.feed(m_socket->readAll())) {
            dropSocket();
            failWith(TransportException(TransportErrorKind::protocol, m_reader.error()));
            return;
        }
        const bool ended = m_reader.finish();
        if (ended) {
            afterRead();
            return;
        }
        const QString text = m_reader.hasHead() ? m_reader.error() : QStringLiteral("Connection closed");
        dropSocket();
        failWith(TransportException(TransportErrorKind::remoteClosed, text));
    }

    void dropSocket()
    {
        QSslSocket* socket = std::exchange(m_socket, nullptr);
        if (!socket)
            return;
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }

    std::shared_ptr<SocketConnectionPool> m_pool;
    TransportRequest m_request;
    QUrl m_url;
    QString m_origin;
    QSslSocket* m_socket = nullptr;
    Http1AnswerReader m_reader;
    qint64 m_sent = 0;
    bool m_headWritten = false;
    bool m_bodyDone = false;
    AnswerIntake m_answer;
    bool m_headSent = false;
    int m_redirects = 0;
    ExchangeState m_state;
};

} // namespace

std::shared_ptr<ClosableExchange> startSocketExchange(
    std::shared_ptr<SocketConnectionPool> pool, TransportRequest request)
{
    auto exchange = std::make_shared<SocketExchange>(std::move(pool), std::move(request));
    exchange->begin();
    return exchange;
}

} // namespace pelmora
