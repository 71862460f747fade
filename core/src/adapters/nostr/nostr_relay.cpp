/*
 * Runs one connection to a Nostr relay, from the WebSocket handshake through NIP-42 sign-in to
 * sending events and running queries. RelaySession::open races a connector against a time limit
 * and attaches the listener once the session exists. Incoming frames then pass through onMessage,
 * which settles records kept in two maps, one by event id and one by subscription id; send and
 * query create these records, and answerFor and query wait on them. The first outcome of a record
 * stands and later ones are ignored. When the connection ends, m_closed is set first and the open
 * records are then settled, so that waiters wake and start no new traffic.
 */
#include "adapters/nostr/nostr_relay.h"

#include "http/local_host.h"

#include "http/http_errors.h"
#include "util/json.h"
#include "util/race.h"

#include <QTimer>
#include <QWebSocket>

#include <stdexcept>

namespace pelmora {

namespace {

using std::chrono::milliseconds;

// How long a closing handshake may take before the socket is aborted.
constexpr milliseconds kCloseWait { 2000 };
// The query limit of a lookup. When it runs out the lookup gives "unknown", unless the event had
// already arrived.
constexpr milliseconds kLookupTimeout { 8000 };

// Waits for a completion owned by `holder` (kept alive while the wait runs), at most `limit`.
template<typename Holder> QCoro::Task<void> waitMember(std::shared_ptr<Holder> holder, Completion Holder::*member)
{
    co_await (holder.get()->*member).wait();
}

// Gives a JSON string without its quotes and anything else as JSON text, so 42 becomes "42" and
// null becomes "null". A relay that sends an id or reason of the wrong type thus causes no type
// exception.
QString frameText(const Json& value)
{
    if (value.is_string())
        return value.get<QString>();
    return toQString(value.dump());
}

// Whether the socket closed because a frame or message of the relay went over the limits set on it. Qt
// closes with 1009 and one of these reasons; a relay that closes with 1009 itself gives its own reason.
bool closedOverTheLimit(const QWebSocket& socket)
{
    if (socket.closeCode() != QWebSocketProtocol::CloseCodeTooMuchData)
        return false;
    const QString reason = socket.closeReason();
    return reason == QLatin1String("Maximum framesize exceeded.")
        || reason == QLatin1String("Received message is too big.");
}

// Owns a socket that has already connected. It has one listener at a time, and the signal handlers
// belong to that listener until stopListening removes them.
class WebSocketRelayConnection : public RelayConnection {
public:
    explicit WebSocketRelayConnection(std::unique_ptr<QWebSocket> socket)
        : m_socket(std::move(socket))
    { }
    ~WebSocketRelayConnection() override
    {
        // Must come before abort(), which can emit "disconnected" and would otherwise call a
        // listener whose owner is going away.
        stopListening();
        if (m_socket) {
            m_socket->abort();
            // The destructor may run inside one of the socket's own signals, where deleting it
            // directly would pull the object from under the emitter. release() keeps the
            // unique_ptr from deleting it a second time.
            m_socket.release()->deleteLater();
        }
    }

    void listen(Listener listener) override
    {
        // Without this a second call would leave the old handlers in place, and both listeners
        // would get each message.
        stopListening();
        auto shared = std::make_shared<Listener>(std::move(listener));
        m_connections.append(QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, m_socket.get(),
            [shared](const QString& text) { shared->onMessage(text); }));
        // QWebSocket has both a getter and a signal named error, so the overload has to be picked
        // by its argument.
        m_connections.append(
            QObject::connect(m_socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                m_socket.get(), [shared, socket = m_socket.get()](QAbstractSocket::SocketError) {
                    shared->onError(socket->errorString());
                }));
        // Going over the size limit is passed on as an error, so that pending sends fail with that
        // reason instead of a plain "closed by relay".
        m_connections.append(QObject::connect(
            m_socket.get(), &QWebSocket::disconnected, m_socket.get(), [shared, socket = m_socket.get()] {
                if (closedOverTheLimit(*socket))
                    shared->onError(QStringLiteral("the relay sent a message larger than 1 MiB"));
                else
                    shared->onDone();
            }));
    }

    void stopListening() override
    {
        for (const auto& c : m_connections)
            QObject::disconnect(c);
        m_connections.clear();
    }

    void send(const QString& text) override
    {
        // Both failures are thrown; RelaySession::write catches them and turns them into false.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            throw std::runtime_error("the WebSocket is not connected");
        // sendTextMessage returns the number of bytes sent, so zero is a failure unless the text
        // itself was empty.
        if (m_socket->sendTextMessage(text) <= 0 && !text.isEmpty())
            throw std::runtime_error("the WebSocket did not take the frame");
    }

    // Asks for an orderly close, waits at most kCloseWait for it and then aborts. The caller must
    // keep this object alive until the task ends, because m_socket is used again after the wait.
    QCoro::Task<void> close() override
    {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            co_return;
        auto closedDone = std::make_shared<Completion>();
        // Connected before close() is called, so that a "disconnected" emitted during that call is
        // not missed.
        auto connection = QObject::connect(
            m_socket.get(), &QWebSocket::disconnected, m_socket.get(), [closedDone] { closedDone->complete(); });
        m_socket->close();
        if (m_socket->state() != QAbstractSocket::UnconnectedState) {
            auto waiting = awaitCompletion(closedDone);
            std::optional<RaceTimeout> limit = RaceTimeout { Delay {}, kCloseWait };
            co_await race(std::move(waiting), nullptr, limit);
        }
        // After a time-out the losing wait is still suspended; completing it here lets its
        // coroutine end.
        closedDone->complete();
        QObject::disconnect(connection);
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
    }

private:
    std::unique_ptr<QWebSocket> m_socket;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace

// Waits for whichever comes first: connected, an error, a disconnect or the opener giving up.
// Gives a connection or throws; it does not return null.
QCoro::Task<std::shared_ptr<RelayConnection>> webSocketRelayConnector(
    const QUrl& url, std::shared_ptr<Completion> abandoned)
{
    auto socket = std::make_unique<QWebSocket>();
    // Set before open(), so that the limits already hold for the first frame.
    socket->setMaxAllowedIncomingFrameSize(relayMessageLimit);
    socket->setMaxAllowedIncomingMessageSize(relayMessageLimit);
    // What the signal handlers and the abandon callback report to the waiting coroutine. They
    // share ownership, so a late call still finds it.
    struct Attempt {
        Completion settled;
        bool connected = false;
        QString error;
    };
    auto attempt = std::make_shared<Attempt>();
    QList<QMetaObject::Connection> connections;
    connections.append(QObject::connect(socket.get(), &QWebSocket::connected, socket.get(), [attempt] {
        attempt->connected = true;
        attempt->settled.complete();
    }));
    connections.append(QObject::connect(socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
        socket.get(), [attempt, s = socket.get()](QAbstractSocket::SocketError) {
            attempt->error = s->errorString();
            attempt->settled.complete();
        }));
    connections.append(QObject::connect(socket.get(), &QWebSocket::disconnected, socket.get(), [attempt] {
        // An error signal often comes before the disconnect; its text says more and is kept.
        if (attempt->error.isEmpty())
            attempt->error = QStringLiteral("the connection closed during the handshake");
        attempt->settled.complete();
    }));
    Completion::Token token = 0;
    if (abandoned)
        token = abandoned->onComplete([attempt] { attempt->settled.complete(); });
    socket->open(url);
    co_await attempt->settled.wait();
    // From here on the socket must report to the session's listener alone, or to nobody if it is
    // aborted below.
    for (const auto& c : connections)
        QObject::disconnect(c);
    // A zero token means that there is no callback to remove.
    if (abandoned && token)
        abandoned->removeCallback(token);
    // A socket that connected just as the opener gave up is dropped too, since nobody would use
    // it.
    if (!attempt->connected || (abandoned && abandoned->isCompleted())) {
        socket->abort();
        socket.release()->deleteLater();
        if (attempt->connected || attempt->error.isEmpty())
            throw std::runtime_error("the attempt was abandoned");
        throw std::runtime_error(attempt->error.toStdString());
    }
    co_return std::make_shared<WebSocketRelayConnection>(std::move(socket));
}

// Takes the pointer by value, so that the coroutine itself keeps the completion alive while it
// waits.
QCoro::Task<void> awaitCompletion(std::shared_ptr<Completion> completion)
{
    co_await completion->wait();
}

QString relayAckStatusName(RelayAckStatus status)
{
    switch (status) {
    case RelayAckStatus::accepted:
        return QStringLiteral("accepted");
    case RelayAckStatus::rejected:
        return QStringLiteral("rejected");
    case RelayAckStatus::connectionError:
        return QStringLiteral("connectionError");
    case RelayAckStatus::timeout:
        return QStringLiteral("timeout");
    }
    // Reached when the value matches none of the cases above.
    return {};
}

// The machine-readable start of a refusal, in lower case: "Auth-Required: sign in" gives
// "auth-required". Acks with another status give an empty string, as their messages are not
// prefixed relay reasons.
QString RelayAck::prefix() const
{
    if (status != RelayAckStatus::rejected)
        return {};
    const qsizetype colon = message.indexOf(QLatin1Char(':'));
    // Covers both no colon (-1) and a colon in first place (0), which leaves no prefix.
    if (colon < 1)
        return {};
    return message.left(colon).trimmed().toLower();
}

// For a relay R that refused with "blocked: no" this gives "R: rejected (blocked: no)"; with no
// message the brackets are left out.
QString RelayAck::text() const
{
    QString out = relay + QStringLiteral(": ") + relayAckStatusName(status);
    if (!message.isEmpty())
        out += QStringLiteral(" (") + message + QLatin1Char(')');
    return out;
}

namespace {

// Connects and, when the opener has stopped waiting by then, closes what arrives late.
QCoro::Task<std::shared_ptr<RelayConnection>> connectOrClose(
    RelayConnector connector, QUrl url, std::shared_ptr<Completion> abandoned)
{
    auto connecting = connector(url, abandoned);
    std::shared_ptr<RelayConnection> connection = co_await std::move(connecting);
    // The opener can give up after the connector's own check, and another connector may not check
    // at all. The result is then null.
    if (abandoned->isCompleted() && connection) {
        auto closing = connection->close();
        co_await std::move(closing);
        connection.reset();
    }
    co_return connection;
}

} // namespace

RelaySession::RelaySession(
    QString url, Logger logger, RelayAuthSigner signer, std::shared_ptr<RelayConnection> connection, Delay delay)
    : m_url(std::move(url))
    , m_logger(std::move(logger))
    , m_signer(std::move(signer))
    , m_connection(std::move(connection))
    , m_delay(std::move(delay))
{ }

// Drops the connection without a closing handshake; close() is the orderly way to end a session.
RelaySession::~RelaySession()
{
    if (m_connection)
        m_connection->stopListening();
}

// Separate from the constructor because weak_from_this() needs a shared_ptr that already owns the
// session. The handlers hold weak pointers: the session owns the connection, which holds the
// listener, so strong ones would form a cycle and keep all three alive.
void RelaySession::start()
{
    std::weak_ptr<RelaySession> weak = weak_from_this();
    RelayConnection::Listener listener;
    listener.onMessage = [weak](const QString& text) {
        if (auto self = weak.lock())
            self->onMessage(text);
    };
    listener.onError = [weak](const QString& error) {
        if (auto self = weak.lock())
            self->onError(error);
    };
    listener.onDone = [weak] {
        if (auto self = weak.lock())
            self->onDone();
    };
    m_connection->listen(std::move(listener));
}

// Reports a bad address, a refused connection or a time-out as a failure ack instead of throwing,
// so the result holds either a session or a failure.
QCoro::Task<RelayOpenResult> RelaySession::open(
    QString url, Logger logger, RelayAuthSigner signer, milliseconds timeLimit, RelayConnector connector, Delay delay)
{
    RelayOpenResult result;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        const QString why = parsed.isValid() ? QStringLiteral("not a relay address") : parsed.errorString();
        result.failure = RelayAck { url, RelayAckStatus::connectionError, QStringLiteral("could not connect: ") + why };
        co_return result;
    }
    // A relay list stored before this rule may still name one.
    if (parsed.scheme().toLower() == QLatin1String("ws") && !isLocalHost(parsed.host())) {
        result.failure = RelayAck { url, RelayAckStatus::connectionError,
            QStringLiteral("not connecting: plain ws:// is only for a relay on this computer; use wss://") };
        co_return result;
    }
    // Shared with the connector, so that a time-out here also ends its wait for the handshake.
    auto abandoned = std::make_shared<Completion>();
    auto connecting = connectOrClose(connector, parsed, abandoned);
    std::optional<RaceTimeout> limit = RaceTimeout { delay, timeLimit };
    std::function<void()> onLose = [abandoned] { abandoned->complete(); };
    RaceOutcome<std::shared_ptr<RelayConnection>> outcome;
    try {
        outcome = co_await race(std::move(connecting), nullptr, limit, onLose);
    } catch (const std::exception& e) {
        result.failure = RelayAck { url, RelayAckStatus::connectionError,
            QStringLiteral("could not connect: ") + QString::fromUtf8(e.what()) };
        co_return result;
    }
    if (outcome.end != RaceEnd::finished) {
        result.failure = RelayAck { url, RelayAckStatus::connectionError, QStringLiteral("connection timed out") };
        co_return result;
    }
    // The outcome may carry no value, and a connector may hand back a null connection; neither can
    // make a session.
    if (!outcome.value || !*outcome.value) {
        result.failure
            = RelayAck { url, RelayAckStatus::connectionError, QStringLiteral("could not connect: no connection") };
        co_return result;
    }
    result.session = std::shared_ptr<RelaySession>(
        new RelaySession(url, std::move(logger), std::move(signer), std::move(*outcome.value), std::move(delay)));
    result.session->start();
    co_return result;
}

// True means that the connection took the frame, not that the relay accepted it. Exceptions are
// logged and become false.
bool RelaySession::write(const Json& frame)
{
    try {
        m_connection->send(toQString(frame.dump()));
        return true;
    } catch (...) {
        m_logger.warn(m_url + QStringLiteral(": send failed"), std::current_exception());
        return false;
    }
}

void RelaySession::complete(Outgoing& outgoing, RelayAck ack)
{
    if (outgoing.answered.isCompleted())
        return;
    // Stored before the completion, because answerFor reads the ack without a check as soon as it
    // wakes.
    outgoing.ack = std::move(ack);
    outgoing.answered.complete();
}

// Copies the events gathered so far, so a query that is cut short still returns them. `complete`
// is true when the relay sent EOSE and false for any other end.
void RelaySession::giveResult(Subscription& subscription, bool complete)
{
    if (subscription.result)
        return;
    subscription.result = RelayQueryResult { subscription.events, complete };
    subscription.done.complete();
}

// Starts or repeats the sending of an event and returns without waiting. An id that already has
// its answer is not sent again; one still open is written again on the same record, with the
// stopwatch running from the first time.
void RelaySession::send(const NostrEvent& event)
{
    auto& slot = m_outgoing[event.id];
    if (!slot) {
        slot = std::make_shared<Outgoing>();
        slot->event = event;
        slot->stopwatch.start();
    }
    Outgoing& outgoing = *slot;
    if (outgoing.answered.isCompleted())
        return;
    // Settled at once, so that answerFor returns this failure instead of waiting for an OK that
    // cannot come.
    if (m_closed) {
        complete(outgoing, { m_url, RelayAckStatus::connectionError, QStringLiteral("connection closed") });
        return;
    }
    const Json frame = Json::array({ "EVENT", event.toJson() });
    if (!write(frame))
        complete(outgoing, { m_url, RelayAckStatus::connectionError, QStringLiteral("send failed") });
}

// Needs an earlier send() of the same event and throws logic_error otherwise. It sets no time
// limit: the wait ends with the relay's answer or with the end of the connection. Records stay in
// the map, so asking again later gives the same ack.
QCoro::Task<RelayAck> RelaySession::answerFor(QString eventId)
{
    const auto it = m_outgoing.find(eventId);
    if (it == m_outgoing.end())
        throw std::logic_error(QString(eventId + QStringLiteral(" was not sent to ") + m_url).toStdString());
    std::shared_ptr<Outgoing> outgoing = it->second;
    co_await outgoing->answered.wait();
    co_return *outgoing->ack;
}

QCoro::Task<RelayQueryResult> RelaySession::query(Json filter, milliseconds limit, qsizetype maxEvents)
{
    if (m_closed)
        co_return RelayQueryResult {};
    // Keeps the session alive across the wait, since its members are used afterwards.
    std::shared_ptr<RelaySession> self = shared_from_this();
    ++m_subscriptionCount;
    // The counter gives "pelmora-1", then "pelmora-2", so late frames of an ended query cannot
    // land in a newer one.
    const QString id = QStringLiteral("pelmora-") + QString::number(m_subscriptionCount);
    auto subscription = std::make_shared<Subscription>();
    subscription->filter = filter;
    subscription->maxEvents = maxEvents;
    // Registered before the frame is written, so that the relay's answers find the record.
    m_subscriptions[id] = subscription;
    const Json frame = Json::array({ "REQ", id, filter });
    if (!write(frame)) {
        m_subscriptions.erase(id);
        co_return RelayQueryResult {};
    }
    auto waiting = waitMember(subscription, &Subscription::done);
    std::optional<RaceTimeout> timeLimit = RaceTimeout { m_delay, limit };
    co_await race(std::move(waiting), nullptr, timeLimit);
    // After a time-out this also ends the losing wait, which would otherwise hold the record for ever.
    giveResult(*subscription, false);
    RelayQueryResult result = *subscription->result;
    const auto registered = m_subscriptions.find(id);
    // onClosed removes the record when the relay ended the subscription itself, and then no CLOSE
    // is owed. After EOSE or a time-out it is still here and the relay has to be told.
    if (registered != m_subscriptions.end() && registered->second == subscription) {
        m_subscriptions.erase(registered);
        if (!m_closed) {
            const Json closeFrame = Json::array({ "CLOSE", id });
            write(closeFrame);
        }
    }
    co_return result;
}

// "missing" needs a complete answer without the event; a query that was cut short proves nothing
// and gives "unknown". The ids are compared again because a relay may send events that do not
// match the filter.
QCoro::Task<RelayLookupStatus> RelaySession::lookup(QString eventId)
{
    std::shared_ptr<RelaySession> self = shared_from_this();
    Json filter = { { "ids", Json::array({ eventId }) } };
    auto querying = query(std::move(filter), kLookupTimeout);
    const RelayQueryResult result = co_await std::move(querying);
    for (const NostrEvent& event : result.events)
        if (event.id == eventId)
            co_return RelayLookupStatus::found;
    co_return result.complete ? RelayLookupStatus::missing : RelayLookupStatus::unknown;
}

// Sorts the relay's frames by their first element. Malformed or unknown frames are dropped and
// leave the session running.
void RelaySession::onMessage(const QString& text)
{
    const std::optional<Json> parsed = parseJson(toStd(text));
    if (!parsed) {
        m_logger.debug(m_url + QStringLiteral(" sent non-JSON frame"));
        return;
    }
    const Json& frame = *parsed;
    if (!frame.is_array() || frame.empty())
        return;
    const Json& type = frame[0];
    if (!type.is_string())
        return;
    const std::string name = type.get<std::string>();
    const std::size_t size = frame.size();
    // The relay's own texts reach logs, errors and the stored result: they are kept cut, as a server's are.
    if (name == "OK" && size >= 3) {
        // Anything but a JSON true counts as a refusal, even the string "true".
        onOk(frameText(frame[1]), frame[2].is_boolean() && frame[2].get<bool>(),
            size >= 4 ? cutRawText(frameText(frame[3])) : QString());
    } else if (name == "AUTH" && size >= 2 && frame[1].is_string()) {
        onAuthChallenge(frame[1].get<QString>());
    } else if (name == "EVENT" && size >= 3) {
        const auto it = m_subscriptions.find(frameText(frame[1]));
        if (it == m_subscriptions.end())
            return;
        Subscription& subscription = *it->second;
        if (subscription.result)
            return;
        if (std::optional<NostrEvent> event = NostrEvent::fromJson(frame[2])) {
            // Checked before appending: with maxEvents 2, the third event ends the query, which
            // returns two events marked incomplete. The query then wakes and sends CLOSE.
            if (subscription.events.size() >= subscription.maxEvents) {
                m_logger.debug(m_url + QStringLiteral(" sent more events than a query keeps"));
                giveResult(subscription, false);
                return;
            }
            subscription.events.append(*event);
        }
    } else if (name == "EOSE" && size >= 2) {
        const auto it = m_subscriptions.find(frameText(frame[1]));
        if (it != m_subscriptions.end())
            giveResult(*it->second, true);
    } else if (name == "CLOSED" && size >= 2) {
        onClosed(frameText(frame[1]), size >= 3 ? cutRawText(frameText(frame[2])) : QString());
    } else if (name == "NOTICE" && size >= 2) {
        m_lastNotice = cutRawText(frameText(frame[1]));
        m_logger.info(m_url + QStringLiteral(" NOTICE: ") + *m_lastNotice);
    }
}

// Handles the answer to an AUTH event first, as its id is not among the outgoing notes. An OK for
// an unknown or already answered id is ignored.
void RelaySession::onOk(const QString& id, bool accepted, const QString& message)
{
    if (m_authEventId && id == *m_authEventId) {
        m_authenticated = accepted;
        m_authRejected = !accepted;
        if (!accepted)
            m_logger.warn(m_url + QStringLiteral(" rejected NIP-42 AUTH: ") + message);
        if (m_authWaiter && !m_authWaiter->done.isCompleted()) {
            m_authWaiter->value = accepted;
            m_authWaiter->done.complete();
        }
        // Coroutines already waiting hold their own pointer to the waiter; a later wait gets a
        // fresh one.
        m_authWaiter.reset();
        return;
    }
    const auto it = m_outgoing.find(id);
    if (it == m_outgoing.end() || it->second->answered.isCompleted())
        return;
    std::shared_ptr<Outgoing> outgoing = it->second;
    // A relay that answers "duplicate:" already has the event, which is as good as taking it.
    const bool counts = accepted || message.toLower().startsWith(QLatin1String("duplicate:"));
    RelayAck ack { m_url, counts ? RelayAckStatus::accepted : RelayAckStatus::rejected, message };
    // The flag allows one retry per event, so a relay that keeps asking for sign-in gets its
    // second refusal recorded as the answer.
    if (!counts && ack.prefix() == QLatin1String("auth-required") && !outgoing->authRetried && !m_closed) {
        outgoing->authRetried = true;
        m_logger.debug(m_url + QStringLiteral(" asks for NIP-42 sign-in before it takes the note"));
        // Not awaited: the task starts at once and runs on by itself, while the record stays open
        // for answerFor.
        retryEventAfterAuth(outgoing, std::move(ack));
        return;
    }
    m_logger.debug(m_url + (counts ? QStringLiteral(" accepted ") : QStringLiteral(" refused ")) + id.left(8)
        + QStringLiteral(" after ") + QString::number(outgoing->stopwatch.elapsed()) + QStringLiteral(" ms"));
    complete(*outgoing, std::move(ack));
}

// After sign-in the event goes out again on the same record, and the next OK settles it. If
// sign-in or the write fails, the relay's first refusal becomes the answer.
QCoro::Task<void> RelaySession::retryEventAfterAuth(std::shared_ptr<Outgoing> outgoing, RelayAck refusal)
{
    // Nobody awaits this task, so it has to keep the session alive itself.
    std::shared_ptr<RelaySession> self = shared_from_this();
    auto waiting = waitAuthenticated();
    const bool authenticated = co_await std::move(waiting);
    if (authenticated && !outgoing->answered.isCompleted() && !m_closed) {
        const Json frame = Json::array({ "EVENT", outgoing->event.toJson() });
        if (write(frame))
            co_return;
    }
    complete(*outgoing, std::move(refusal));
}

void RelaySession::onClosed(const QString& subscriptionId, const QString& message)
{
    const auto it = m_subscriptions.find(subscriptionId);
    if (it == m_subscriptions.end() || it->second->result)
        return;
    // Holds the record past the erase below, which drops the map's own pointer to it.
    std::shared_ptr<Subscription> subscription = it->second;
    // The record stays registered during the retry, because the repeated REQ uses the same
    // subscription id.
    if (message.toLower().startsWith(QLatin1String("auth-required:")) && !subscription->authRetried && !m_closed) {
        subscription->authRetried = true;
        retryQueryAfterAuth(subscriptionId, subscription);
        return;
    }
    m_subscriptions.erase(it);
    giveResult(*subscription, false);
}

// Repeats the REQ after sign-in. The query's time limit keeps running meanwhile, so the record may
// be settled or gone by the time the wait ends; hence the checks before writing.
QCoro::Task<void> RelaySession::retryQueryAfterAuth(QString subscriptionId, std::shared_ptr<Subscription> subscription)
{
    std::shared_ptr<RelaySession> self = shared_from_this();
    auto waiting = waitAuthenticated();
    const bool authenticated = co_await std::move(waiting);
    const auto it = m_subscriptions.find(subscriptionId);
    if (authenticated && !subscription->result && !m_closed && it != m_subscriptions.end()
        && it->second == subscription) {
        const Json frame = Json::array({ "REQ", subscriptionId, subscription->filter });
        if (write(frame))
            co_return;
    }
    giveResult(*subscription, false);
}

void RelaySession::onAuthChallenge(const QString& challenge)
{
    try {
        const NostrEvent event = m_signer(m_url, challenge);
        // Noted before the frame goes out, so that onOk can tell the answer to this sign-in from
        // that to a note. A new challenge also voids the outcome of the previous one.
        m_authEventId = event.id;
        m_authenticated = false;
        m_authRejected = false;
        const Json frame = Json::array({ "AUTH", event.toJson() });
        write(frame);
        m_logger.debug(m_url + QStringLiteral(": answered NIP-42 AUTH challenge"));
    } catch (...) {
        m_logger.warn(m_url + QStringLiteral(": could not answer AUTH challenge"), std::current_exception());
    }
}

// Returns a known outcome at once and otherwise waits up to authTimeout for the OK to the AUTH
// event. It may be called before the challenge has arrived, and concurrent callers share one
// waiter.
QCoro::Task<bool> RelaySession::waitAuthenticated()
{
    if (m_authenticated)
        co_return true;
    if (m_closed || m_authRejected)
        co_return false;
    std::shared_ptr<RelaySession> self = shared_from_this();
    if (!m_authWaiter)
        m_authWaiter = std::make_shared<AuthWaiter>();
    // A copy of its own, since onOk resets the member before this coroutine resumes.
    std::shared_ptr<AuthWaiter> waiter = m_authWaiter;
    auto waiting = waitMember(waiter, &AuthWaiter::done);
    std::optional<RaceTimeout> limit = RaceTimeout { m_delay, authTimeout };
    const auto outcome = co_await race(std::move(waiting), nullptr, limit);
    co_return outcome.end == RaceEnd::finished && waiter->value;
}

// Settles whatever is still open. Callers set m_closed first, so that the retries woken here see
// it and send nothing.
void RelaySession::failPending(const QString& reason)
{
    // Completing wakes waiters from the event loop; copy first so that nothing changes the maps meanwhile.
    const auto outgoing = m_outgoing;
    for (const auto& [id, record] : outgoing)
        complete(*record, { m_url, RelayAckStatus::connectionError, reason });
    const auto subscriptions = m_subscriptions;
    for (const auto& [id, subscription] : subscriptions)
        giveResult(*subscription, false);
    if (m_authWaiter && !m_authWaiter->done.isCompleted()) {
        m_authWaiter->value = false;
        m_authWaiter->done.complete();
    }
}

// Does nothing after onError or close(), so the first reason given to the waiters stands.
void RelaySession::onDone()
{
    if (m_closed)
        return;
    m_closed = true;
    failPending(QStringLiteral("connection closed by relay"));
}

void RelaySession::onError(const QString& error)
{
    m_logger.warn(
        m_url + QStringLiteral(" WebSocket error"), std::make_exception_ptr(std::runtime_error(error.toStdString())));
    // An error after the end is still logged, but the records were settled already.
    const bool wasClosed = m_closed;
    m_closed = true;
    if (!wasClosed)
        failPending(QStringLiteral("connection error: ") + error);
}

// Pending sends and queries are failed before the closing handshake, so their waiters need not sit
// through it.
QCoro::Task<void> RelaySession::close()
{
    std::shared_ptr<RelaySession> self = shared_from_this();
    m_closed = true;
    failPending(QStringLiteral("connection closed"));
    // The disconnect that follows is our own and must not be reported as the relay's.
    m_connection->stopListening();
    try {
        auto closing = m_connection->close();
        co_await std::move(closing);
    } catch (...) {
        // Closing is best effort.
    }
}

} // namespace pelmora
