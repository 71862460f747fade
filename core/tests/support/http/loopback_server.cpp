#include "loopback_server.h"

#include <QHostAddress>
#include <QtGlobal>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace pelmora::testing {

struct LoopbackServer::Connection {
    QTcpSocket* socket = nullptr;
    QByteArray buffer;
    bool headRead = false;
    qint64 expected = 0;
    ReceivedRequest request; // the head; the body goes straight into the server's list
    qsizetype index = -1; // in the server's list of requests
    std::optional<Behaviour> behaviour;
    bool done = false;
    QByteArray trickling; // what is left of an answer that trickles
};

LoopbackServer::LoopbackServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
}

LoopbackServer::~LoopbackServer()
{
    for (auto& c : m_open)
        if (c->socket) {
            QObject::disconnect(c->socket, nullptr, this, nullptr);
            c->socket->abort();
        }
}

void LoopbackServer::script(QList<Behaviour> behaviours)
{
    m_script = std::move(behaviours);
}

void LoopbackServer::handler(std::function<Behaviour(const ReceivedRequest&)> decide)
{
    m_decide = std::move(decide);
}

void LoopbackServer::handlerOfWholeRequests(std::function<Behaviour(const ReceivedRequest&)> decide)
{
    // The head alone decides nothing: every request is read whole first.
    m_decide = [](const ReceivedRequest&) { return Behaviour {}; };
    m_decideWhole = std::move(decide);
}

QUrl LoopbackServer::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

quint16 LoopbackServer::closedPort()
{
    // A socket bound to the port and never listening, kept for the process's life: a connection to it is
    // refused at once, and no other socket of this or another process can take the port meanwhile (a port
    // only looked up and let go could be given to any listener before the test connects to it).
    static const quint16 reserved = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("closedPort: no loopback port could be reserved");
        return ntohs(address.sin_port);
    }();
    return reserved;
}

void LoopbackServer::sendPiece(Connection& c)
{
    if (!c.socket || c.trickling.isEmpty())
        return;
    const qint64 piece = c.behaviour && c.behaviour->cutAfter > 0 ? c.behaviour->cutAfter : 1000;
    c.socket->write(c.trickling.left(piece));
    c.trickling.remove(0, std::min<qint64>(piece, c.trickling.size()));
    if (c.trickling.isEmpty())
        c.socket->disconnectFromHost();
}

void LoopbackServer::trickle()
{
    for (auto& c : m_open)
        sendPiece(*c);
}

Behaviour LoopbackServer::decide(const ReceivedRequest& request)
{
    if (m_decide)
        return m_decide(request);
    const qsizetype index = m_requests.size() - 1;
    if (m_script.isEmpty())
        return Behaviour::reply(200, "ok");
    (void)request;
    return m_script.at(std::min<qsizetype>(index, m_script.size() - 1));
}

void LoopbackServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connections;
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        socket->setParent(this);
        if (m_smallBuffer) {
            const int size = 4096;
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            socket->setReadBufferSize(4096);
        }
        Connection* c = connection.get();
        m_open.push_back(std::move(connection));
        QObject::connect(socket, &QIODevice::readyRead, this, [this, c] {
            if (c->done)
                return;
            if (c->headRead && c->behaviour && c->behaviour->mode == Behaviour::Mode::stopReading)
                return; // leave the bytes in the kernel: the sender fills its window and stalls
            c->buffer += c->socket->readAll();
            if (!c->headRead) {
                const qsizetype end = c->buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QList<QByteArray> lines = c->buffer.left(end).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                c->request.method = first.value(0);
                c->request.target = first.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        c->request.headers.insert(
                            lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
                }
                c->expected = c->request.headers.value("content-length").toLongLong();
                c->buffer.remove(0, end + 4);
                c->headRead = true;
                c->index = m_requests.size();
                m_requests.append(c->request);
                c->behaviour = decide(c->request);
                if (c->behaviour->mode == Behaviour::Mode::stopReading) {
                    c->socket->setReadBufferSize(4096);
                    return;
                }
            }
            // Appended in place: a copy per piece would make a large body cost its square.
            ReceivedRequest& received = m_requests[c->index];
            received.bodyLength += c->buffer.size();
            if (m_keepBodies)
                received.body += c->buffer;
            c->buffer.clear();
            const Behaviour& b = *c->behaviour;
            if (b.mode == Behaviour::Mode::resetMidBody && received.bodyLength >= b.cutAfter) {
                c->done = true;
                // Closing with unread bytes makes the kernel answer with a reset.
                c->socket->abort();
                return;
            }
            if (received.bodyLength < c->expected)
                return;
            c->done = true;
            if (m_received)
                m_received(received);
            if (m_decideWhole)
                c->behaviour = m_decideWhole(received);
            if (m_reconsider)
                if (std::optional<Behaviour> instead = m_reconsider(received))
                    c->behaviour = std::move(*instead);
            if (b.mode == Behaviour::Mode::neverAnswer)
                return;
            // Decided on the whole request: the connection drops instead of an answer.
            if (b.mode == Behaviour::Mode::resetMidBody) {
                c->socket->abort();
                return;
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(b.status) + " Status\r\nConnection: close\r\n";
            bool hasLength = false;
            for (const auto& [name, value] : b.headers) {
                hasLength = hasLength || name.toLower() == "content-length";
                out += name + ": " + value + "\r\n";
            }
            if (b.mode == Behaviour::Mode::chunked || b.mode == Behaviour::Mode::chunkedStall) {
                out += "Transfer-Encoding: chunked\r\n\r\n";
                const qint64 piece = b.cutAfter > 0 ? b.cutAfter : 1000;
                for (qint64 at = 0; at < b.body.size(); at += piece) {
                    const QByteArray chunk = b.body.mid(at, piece);
                    out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
                }
                if (b.mode == Behaviour::Mode::chunkedStall) {
                    c->socket->write(out);
                    return;
                }
                out += "0\r\n\r\n";
                c->socket->write(out);
                c->socket->disconnectFromHost();
                return;
            }
            if (b.mode == Behaviour::Mode::trickle) {
                out += "Content-Length: " + QByteArray::number(b.body.size()) + "\r\n\r\n";
                c->socket->write(out);
                c->trickling = b.body;
                sendPiece(*c);
                return;
            }
            if (b.mode == Behaviour::Mode::headThenStall || b.mode == Behaviour::Mode::truncated) {
                out += "Content-Length: " + QByteArray::number(b.body.size() + 1000) + "\r\n\r\n" + b.body;
                c->socket->write(out);
                if (b.mode == Behaviour::Mode::truncated)
                    c->socket->disconnectFromHost();
                return;
            }
            if (!hasLength)
                out += "Content-Length: " + QByteArray::number(b.body.size()) + "\r\n";
            out += "\r\n" + b.body;
            c->socket->write(out);
            c->socket->disconnectFromHost();
        });
    }
}

} // namespace pelmora::testing
