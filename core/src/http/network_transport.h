#pragma once

#include "http/transport.h"

#include <QNetworkReply>
#include <QSslConfiguration>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace pelmora {

/// Reads the platform client's transport errors: maps a QNetworkReply error to its kind (the transport's own
/// connections map their socket errors alike). Qt gives no operating-system error numbers, so this is what
/// the connect-failure rules rest on.
TransportErrorKind classifyNetworkError(QNetworkReply::NetworkError error, const QString& errorText);

/// The production transport: requests without a body over QNetworkAccessManager (HTTP/2 allowed), requests
/// with one over connections of its own with Nagle's algorithm off (socket_exchange.h); TLS with peer
/// verification either way, and a redirect policy of its own (redirect_policy.h): redirects are followed
/// here (at most 10), never from https to http, and a redirect to another origin (scheme, host and port)
/// carries only the headers known to hold no credential (Accept, User-Agent, the body's type and length,
/// caching and range headers; never Authorization, a cookie or an API key) and no user name or password in
/// the address. One to another origin that would send the request's body again (307 and 308, and 301 and
/// 302 of a method other than POST) is refused: the request fails and nothing goes to that origin.
class NetworkTransport : public HttpTransport {
public:
    /// Uses `manager` when given (the one the application installed), else creates its own. Requests with a
    /// body go over connections of this transport's own (see SocketConnectionPool), verified with `tls`
    /// (the system's defaults when none is given) unless a proxy is set.
    explicit NetworkTransport(
        QNetworkAccessManager* manager = nullptr, std::optional<QSslConfiguration> tls = std::nullopt);
    ~NetworkTransport() override;

    std::shared_ptr<TransportExchange> start(TransportRequest request) override;
    void close() override;

    static constexpr int maximumRedirects = 10;

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace pelmora
