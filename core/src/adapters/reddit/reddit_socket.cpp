/*
 * Waits for one text message on a WebSocket by turning Qt signals into phases a coroutine can
 * await. The signal handlers write to one shared `SocketState` and settle its current phase; the
 * coroutine races that phase against a limit, first for the connection, then, if needed, for the
 * message. Before it returns or throws, it copies the outcome, drops the handlers and closes the
 * socket. A message outranks an error, and an error outranks a timeout.
 */
#include "adapters/reddit/reddit_socket.h"

#include "http/http_errors.h"
#include "util/completion.h"
#include "util/race.h"

#include <QWebSocket>

#include <memory>

namespace pelmora {

namespace {

constexpr std::chrono::milliseconds closeWait { 2000 };

/// What the socket did so far; each phase waits on its own completion.
struct SocketState {
    std::unique_ptr<Completion> phase = std::make_unique<Completion>();
    bool connected = false;
    std::optional<QString> message;
    QString error;

    void settle() { phase->complete(); }
    void nextPhase() { phase = std::make_unique<Completion>(); }
};

// `phase` is not owned: its holder must keep it alive until this wait ends, so a phase is settled
// before `nextPhase` replaces it.
QCoro::Task<void> settled(Completion* phase)
{
    co_await phase->wait();
}

/// Closes the socket, waiting at most `closeWait`; nothing of the close is an error.
QCoro::Task<void> closeSocket(std::shared_ptr<QWebSocket> socket, Delay delay)
{
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        auto closed = std::make_shared<Completion>();
        auto connection
            = QObject::connect(socket.get(), &QWebSocket::disconnected, socket.get(), [closed] { closed->complete(); });
        // The handler is connected first, so a `disconnected` sent from within `close()` is not
        // missed; the state is then read again, as there may be nothing left to wait for.
        socket->close();
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            std::optional<RaceTimeout> limit = RaceTimeout { delay, closeWait };
            auto waiting = settled(closed.get());
            co_await race(std::move(waiting), nullptr, limit);
        }
        QObject::disconnect(connection);
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
    }
}

/// Waits for the phase to settle within the limit; false when the limit came first.
QCoro::Task<bool> within(Completion* phase, std::chrono::milliseconds limit, Delay delay)
{
    std::optional<RaceTimeout> timeout = RaceTimeout { std::move(delay), limit };
    auto waiting = settled(phase);
    const auto outcome = co_await race(std::move(waiting), nullptr, timeout);
    co_return outcome.end == RaceEnd::finished;
}

} // namespace

QCoro::Task<QString> redditSocketFirstMessage(QUrl url, std::chrono::milliseconds limit, Delay delay)
{
    // Deleted later: a signal may still be on its way when this returns.
    std::shared_ptr<QWebSocket> socket(new QWebSocket(), [](QWebSocket* s) { s->deleteLater(); });
    // A message may be split over many frames, so the frame limit alone would not bound it.
    socket->setMaxAllowedIncomingFrameSize(redditStatusMessageLimit);
    socket->setMaxAllowedIncomingMessageSize(redditStatusMessageLimit);
    auto state = std::make_shared<SocketState>();
    QObject::connect(socket.get(), &QWebSocket::connected, socket.get(), [state] {
        state->connected = true;
        state->settle();
    });
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, socket.get(), [state](const QString& text) {
        if (!state->message)
            state->message = text;
        state->settle();
    });
    QObject::connect(socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket.get(),
        [state, s = socket.get()](QAbstractSocket::SocketError) {
            // The first cause stays: the `disconnected` handler also fills `error` only while it
            // is empty, so its general text cannot replace this one.
            if (state->error.isEmpty())
                state->error = s->errorString();
            state->settle();
        });
    QObject::connect(socket.get(), &QWebSocket::disconnected, socket.get(), [state] {
        if (state->error.isEmpty())
            state->error = state->connected ? QStringLiteral("the socket closed before any status")
                                            : QStringLiteral("the connection closed during the handshake");
        state->settle();
    });

    socket->open(url);
    // Each phase gets the full limit: with 10 s the call may take about 22 s, 10 to connect, 10
    // for the message and 2 to close.
    const bool opened = co_await within(state->phase.get(), limit, delay);
    // A wait that lost to its limit ends here too, so nothing waits on after the phase.
    state->settle();
    if (opened && state->connected && !state->message) {
        state->nextPhase();
        // If the socket closed before this coroutine resumed, that signal settled the old phase; a
        // wait on the new one would only use up the limit.
        if (state->error.isEmpty())
            co_await within(state->phase.get(), limit, delay);
        state->settle();
    }
    const auto message = state->message;
    const bool connected = state->connected;
    const QString error = state->error;
    // Drops the handlers above, so the close no longer reports into `state`; `closeSocket`
    // connects its own.
    QObject::disconnect(socket.get(), nullptr, nullptr, nullptr);
    co_await closeSocket(socket, delay);
    if (message)
        co_return *message;
    if (!error.isEmpty())
        throw ConnectionFailed(QStringLiteral("Reddit's media status socket failed: ") + error, url, error, !connected);
    if (!connected)
        throw TimeoutException(QStringLiteral("Reddit's media status socket did not connect"), limit);
    throw TimeoutException(QStringLiteral("Reddit's media status socket stayed silent"), limit);
}

} // namespace pelmora
