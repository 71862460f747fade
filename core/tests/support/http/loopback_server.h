#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora::testing {

/// A request as the loopback server read it.
struct ReceivedRequest {
    QByteArray method;
    QByteArray target; // path and query
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    qint64 bodyLength = 0; // bytes received (also when the body is not kept)

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

/// What the server does with one request.
struct Behaviour {
    enum class Mode {
        answer, // read the whole request, answer
        resetMidBody, // read `cutAfter` body bytes, then drop the connection (the kernel sends a reset)
        stopReading, // read the head, then read nothing more and never answer
        neverAnswer, // read the whole request, never answer
        headThenStall, // read the whole request, send the head and part of the body, then nothing
        truncated, // read the whole request, send the head and part of the body, then close
        chunked, // answer with the body in chunks of `cutAfter` bytes (1000 when 0)
        chunkedStall, // send the body's chunks as `chunked` does, then nothing: no last chunk, no close
        trickle, // send the head (the body's whole length) and `cutAfter` body bytes, the next ones on `trickle()`
    };
    Mode mode = Mode::answer;
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 cutAfter = 0;

    static Behaviour reply(int status, QByteArray body = {}, QList<std::pair<QByteArray, QByteArray>> headers = {})
    {
        Behaviour b;
        b.status = status;
        b.body = std::move(body);
        b.headers = std::move(headers);
        return b;
    }
    static Behaviour of(Mode mode, qint64 cutAfter = 0)
    {
        Behaviour b;
        b.mode = mode;
        b.cutAfter = cutAfter;
        return b;
    }
};

/// A raw HTTP/1.1 server on 127.0.0.1 that answers each request by a script, one connection per request,
/// so that tests meet a real socket: real refusals, resets, back-pressure and timing.
class LoopbackServer : public QObject {
public:
    LoopbackServer();
    ~LoopbackServer() override;

    /// The behaviour for each next request in turn; after the list the last one repeats.
    void script(QList<Behaviour> behaviours);
    /// Or one function deciding per request (called once the head is read).
    void handler(std::function<Behaviour(const ReceivedRequest&)> decide);
    /// Or one function deciding once the whole request has arrived: for fakes that answer by the body (forms).
    void handlerOfWholeRequests(std::function<Behaviour(const ReceivedRequest&)> decide);
    /// Called once a request has arrived whole (head and body), before it is answered.
    void whenReceived(std::function<void(const ReceivedRequest&)> received) { m_received = std::move(received); }
    /// Called once a request has arrived whole, after `whenReceived`: an answer given replaces the one the head
    /// chose (for fakes whose answer to a few requests depends on the body).
    void reconsiderWhole(std::function<std::optional<Behaviour>(const ReceivedRequest&)> reconsider)
    {
        m_reconsider = std::move(reconsider);
    }
    /// Do not keep bodies (the benchmark), only count them.
    void keepBodies(bool keep) { m_keepBodies = keep; }
    /// Shrink the receive buffer of accepted sockets, so that a peer that stops reading stalls its sender soon.
    void smallReceiveBuffer(bool small) { m_smallBuffer = small; }

    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;
    quint16 port() const { return m_server.serverPort(); }
    const QList<ReceivedRequest>& requests() const { return m_requests; }
    int connections() const { return m_connections; }

    /// A port on which nothing listens, held so for the process's life: a connection to it is refused.
    static quint16 closedPort();

    /// Sends the next piece of every answer that trickles (the connection closes after its last piece).
    void trickle();

private:
    struct Connection;
    void accept();
    Behaviour decide(const ReceivedRequest& request);
    void sendPiece(Connection& c);

    QTcpServer m_server;
    QList<Behaviour> m_script;
    std::function<Behaviour(const ReceivedRequest&)> m_decide;
    std::function<void(const ReceivedRequest&)> m_received;
    std::function<Behaviour(const ReceivedRequest&)> m_decideWhole;
    std::function<std::optional<Behaviour>(const ReceivedRequest&)> m_reconsider;
    QList<ReceivedRequest> m_requests;
    std::vector<std::unique_ptr<Connection>> m_open;
    int m_connections = 0;
    bool m_keepBodies = true;
    bool m_smallBuffer = false;
};

} // namespace pelmora::testing
