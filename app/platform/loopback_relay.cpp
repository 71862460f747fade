#include "loopback_relay.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>

#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

/// Hands every request to the relay; nothing is left to a router.
class RelayHttpServer final : public QAbstractHttpServer {
public:
    using Handler = std::function<void(const QHttpServerRequest&, QHttpServerResponder&)>;
    explicit RelayHttpServer(Handler handler)
        : m_handler(std::move(handler))
    { }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override
    {
        QHttpServerResponder responder = makeResponder(request, socket);
        try {
            m_handler(request, responder);
        } catch (...) {
            // A failure while answering one request ends only that request.
        }
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override { }

private:
    Handler m_handler;
};

struct RelayListener {
    RelayHttpServer* http = nullptr;
    QTcpServer* tcp = nullptr;
};

std::optional<int> osErrorOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return EADDRINUSE;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    default:
        return std::nullopt;
    }
}

QString htmlEscaped(QString text)
{
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'"', QStringLiteral("&quot;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

QString relayDocument(const QString& main)
{
    return QStringLiteral("<!doctype html>\n<html><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                          "<title>PELMORA</title><style>"
                          "body{font-family:system-ui,sans-serif;display:grid;place-items:center;"
                          "min-height:100vh;margin:0;background:#111;color:#eee}"
                          "main{text-align:center;padding:2rem}a{color:#8ab4ff}"
                          "</style></head><body><main>")
        + main + QStringLiteral("</main></body></html>\n");
}

class IoLoopbackRelay final : public LoopbackRelay, public std::enable_shared_from_this<IoLoopbackRelay> {
public:
    IoLoopbackRelay(QUrl redirect, QUrl target, std::optional<SignInAnswerKey> expected, RelayForward forward)
        : m_redirect(std::move(redirect))
        , m_target(std::move(target))
        , m_expected(std::move(expected))
        , m_forward(std::move(forward))
    {
        m_path = m_redirect.path().isEmpty() ? QStringLiteral("/") : m_redirect.path();
    }
    ~IoLoopbackRelay() override { stop(); }

    /// Binds the redirect's host and port: the first (or only) socket's failure is the caller's.
    std::vector<RelayListener> bind()
    {
        const QString host = m_redirect.host();
        const int port = m_redirect.port(80);
        std::vector<RelayListener> listeners;
        if (host != u"127.0.0.1" && host != u"localhost")
            throw std::invalid_argument("The sign-in relay listens on the loopback address only.");
        RelayListener first = listen(QHostAddress(QHostAddress::LocalHost), port);
        if (!first.tcp->isListening()) {
            const auto error = osErrorOf(first.tcp->serverError());
            discard(first);
            throw LoopbackRelayUnavailable(port, error);
        }
        const int bound = first.tcp->serverPort();
        listeners.push_back(first);
        if (host == u"localhost") {
            RelayListener second = listen(QHostAddress(QHostAddress::LocalHostIPv6), bound);
            if (second.tcp->isListening())
                listeners.push_back(second);
            else
                discard(second); // no IPv6 loopback here: IPv4 alone serves the sign-in
        }
        return listeners;
    }

    void serve(std::vector<RelayListener> listeners)
    {
        const std::weak_ptr<IoLoopbackRelay> weak = weak_from_this();
        for (const RelayListener& listener : listeners) {
            listener.http->bind(listener.tcp);
            QObject::connect(
                listener.tcp, &QTcpServer::acceptError, listener.http, [weak](QAbstractSocket::SocketError) {
                    if (const auto self = weak.lock())
                        self->lost();
                });
        }
        m_listeners = std::move(listeners);
    }

    QCoro::Task<void> close() override
    {
        if (!m_closed) {
            m_closed = true;
            stop();
        }
        co_return;
    }

    QCoro::Task<void> restart() override
    {
        reopen();
        co_return;
    }

    std::optional<QUrl> lastRequest() const override { return m_lastRequest; }
    Completion& answered() override { return m_answered; }
    int port() const override { return m_listeners.empty() ? 0 : m_listeners.front().tcp->serverPort(); }

private:
    RelayListener listen(const QHostAddress& address, int port)
    {
        const std::weak_ptr<IoLoopbackRelay> weak = weak_from_this();
        RelayListener listener;
        listener.http = new RelayHttpServer([weak](const QHttpServerRequest& request, QHttpServerResponder& responder) {
            if (const auto self = weak.lock())
                self->handle(request, responder);
        });
        listener.tcp = new QTcpServer(listener.http);
        listener.tcp->listen(address, static_cast<quint16>(port));
        return listener;
    }

    static void discard(RelayListener& listener)
    {
        listener.tcp->close();
        listener.http->deleteLater();
    }

    void handle(const QHttpServerRequest& request, QHttpServerResponder& responder)
    {
        using Status = QHttpServerResponder::StatusCode;
        const QUrl url = request.url();
        if (url.path() != m_path) {
            responder.write(Status::NotFound);
            return;
        }
        const auto method = request.method();
        const bool head = method == QHttpServerRequest::Method::Head;
        if (method != QHttpServerRequest::Method::Get && !head) {
            responder.write({ { "allow", "GET, HEAD" } }, Status::MethodNotAllowed);
            return;
        }
        const QString query = url.query(QUrl::FullyEncoded);
        if (!query.isEmpty() && m_expected && !carriesKey(query, *m_expected)) {
            // Another sign-in's answer (an old tab, a second window) must not end or change this one.
            const QByteArray page = head ? QByteArray() : relayRefusalPage().toUtf8();
            responder.write(page, { { "cache-control", "no-store" }, { "content-type", "text/html; charset=utf-8" } },
                Status::BadRequest);
            return;
        }
        const QUrl location = relayTarget(m_target, query);
        if (!query.isEmpty()) {
            QUrl received;
            received.setPath(url.path(QUrl::FullyEncoded), QUrl::TolerantMode);
            received.setQuery(query, QUrl::TolerantMode);
            m_lastRequest = received;
        }
        const QByteArray page = head ? QByteArray() : relayPage(location).toUtf8();
        responder.write(page,
            { { "location", location.toEncoded() }, { "cache-control", "no-store" },
                { "content-type", "text/html; charset=utf-8" } },
            Status::Found);
        if (!query.isEmpty()) {
            if (m_forward)
                m_forward(location);
            m_answered.complete();
        }
    }

    void lost()
    {
        if (m_closed || m_restarting)
            return;
        if (m_restarts < 3) {
            ++m_restarts;
            reopen();
        }
    }

    void reopen()
    {
        if (m_closed || m_restarting)
            return;
        m_restarting = true;
        stop();
        try {
            serve(bind());
        } catch (...) {
            // The relay stays without sockets; the sign-in can still finish through the application's scheme.
        }
        m_restarting = false;
    }

    void stop()
    {
        auto listeners = std::move(m_listeners);
        m_listeners.clear();
        for (RelayListener& listener : listeners) {
            QObject::disconnect(listener.tcp, nullptr, listener.http, nullptr);
            discard(listener);
        }
    }

    QUrl m_redirect;
    QUrl m_target;
    std::optional<SignInAnswerKey> m_expected;
    RelayForward m_forward;
    QString m_path;
    std::vector<RelayListener> m_listeners;
    std::optional<QUrl> m_lastRequest;
    Completion m_answered;
    bool m_closed = false;
    bool m_restarting = false;
    int m_restarts = 0;
};

} // namespace

LoopbackRelayUnavailable::LoopbackRelayUnavailable(int port, std::optional<int> errorCode)
    : PelmoraException([&]() -> QString {
        const QString p = QString::number(port);
        if (errorCode == 10013)
            return u"Windows has reserved port " + p
                + u" (Hyper-V, used by WSL, Docker and Windows Sandbox, reserves random port blocks), so PELMORA "
                  u"cannot receive the sign-in. Restart the computer, or reserve the port for PELMORA, and try again.";
        if (errorCode == 13 || errorCode == 1)
            return u"This device refused to open port " + p + u" (error " + QString::number(*errorCode)
                + u"), so PELMORA cannot receive the sign-in.";
        return u"Port " + p
            + u" is in use by another app, so PELMORA cannot receive the sign-in. Close the other app (or another "
              u"PELMORA) and try again.";
    }())
    , m_port(port)
    , m_errorCode(errorCode)
{ }

bool LoopbackRelayUnavailable::refused() const
{
    return m_errorCode == 10013 || m_errorCode == 13 || m_errorCode == 1;
}

QCoro::Task<std::shared_ptr<LoopbackRelay>> startLoopbackRelay(
    QUrl redirect, QUrl target, std::optional<SignInAnswerKey> expected, RelayForward forward)
{
    auto relay = std::make_shared<IoLoopbackRelay>(
        std::move(redirect), std::move(target), std::move(expected), std::move(forward));
    relay->serve(relay->bind());
    co_return relay;
}

QUrl relayTarget(const QUrl& target, const QString& query)
{
    if (query.isEmpty())
        return target;
    QUrl out = target;
    out.setQuery(query, QUrl::TolerantMode);
    return out;
}

QString relayPage(const QUrl& target)
{
    return relayDocument(u"<h1>Almost done</h1><p><a href=\"" + htmlEscaped(target.toString(QUrl::FullyEncoded))
        + u"\">Return to PELMORA</a> to finish signing in.</p>");
}

QString relayRefusalPage()
{
    return relayDocument(QStringLiteral(
        "<h1>Not this sign-in</h1><p>This answer belongs to another sign-in, so PELMORA did not use it. Go back "
        "to PELMORA and finish the sign-in you started last, or start it again.</p>"));
}

} // namespace pelmora
