#pragma once

// Requests with a body over connections of this client's own, HTTP/1.1 on a TCP socket with Nagle's
// algorithm off (TCP_NODELAY), TLS verified against the system's authorities.
//
// The platform's HTTP client leaves Nagle's algorithm on and writes a request's head and its body apart,
// so the body waits for the server to acknowledge the head: with a server that delays its acknowledgement
// (as Linux does, by up to 40 ms) every request with a body stalls once. Here the head and the first piece
// of the body leave in one write, the body follows as the socket takes it, and a connection whose answer
// ended cleanly is kept for the next request to the same origin for a few seconds.
//
// The request is sent once: nothing here sends a body again after a dropped connection; the HTTP client
// above decides about repeating.

#include "http/transport.h"

#include <QSslConfiguration>

#include <memory>
#include <optional>

class QSslSocket;

namespace pelmora {

class SocketConnections;

/// The connections kept between requests, and the TLS settings of new ones.
class SocketConnectionPool {
public:
    /// An idle connection is kept this long at most: well inside the five seconds after which common servers
    /// close one, so that a kept connection is not one the server is closing just then.
    static constexpr int idleLimitMs = 2000;
    /// The most idle connections kept to one origin.
    static constexpr int perOrigin = 4;

    /// `tls` verifies the connections over TLS; none: the system's defaults, read when the first TLS
    /// connection is made (reading them loads the TLS library, which a start that sends nothing never does).
    explicit SocketConnectionPool(std::optional<QSslConfiguration> tls = std::nullopt);
    ~SocketConnectionPool();
    SocketConnectionPool(const SocketConnectionPool&) = delete;
    SocketConnectionPool& operator=(const SocketConnectionPool&) = delete;

    QSslConfiguration tls() const;
    /// Closes every idle connection.
    void clear();

    /// A kept connection to `origin` (scheme, host and port) that is still open, or null; the caller owns it.
    QSslSocket* take(const QString& origin);
    /// Keeps `socket`, open after an answer that ended cleanly, for the next request to `origin`; closes it
    /// when the origin already has its share.
    void give(const QString& origin, QSslSocket* socket);

private:
    std::optional<QSslConfiguration> m_tls;
    std::unique_ptr<SocketConnections> m_idle;
};

/// An exchange its transport ends when the transport closes.
class ClosableExchange : public TransportExchange {
public:
    virtual bool isOver() const = 0;
    /// The transport is closing: a request still running ends now with TransportException(closed).
    virtual void transportClosed() = 0;
};

/// Starts `request` over a connection of `pool` (a kept one to the same origin, or a new one).
std::shared_ptr<ClosableExchange> startSocketExchange(
    std::shared_ptr<SocketConnectionPool> pool, TransportRequest request);

} // namespace pelmora
