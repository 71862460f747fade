#pragma once

#include "adapters/nostr/nostr_event.h"
#include "util/completion.h"
#include "util/delay.h"
#include "util/logger.h"

#include <QCoro/QCoroTask>

#include <QElapsedTimer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pelmora {

/// The largest message (and frame) a relay may send: 1 MiB. Relays cap the events they take far lower
/// (64 KiB to 512 KiB), so no honest answer comes near it; a relay that goes over it is disconnected as soon
/// as the frame's header announces the size, before its payload is read.
inline constexpr qint64 relayMessageLimit = 1048576;

/// Completes when `completion` does, keeping it alive meanwhile: for waits that may lose a race and run on.
QCoro::Task<void> awaitCompletion(std::shared_ptr<Completion> completion);

/// The transport under a relay session: a stream of text frames one way, text frames the other.
class RelayConnection {
public:
    struct Listener {
        std::function<void(const QString& text)> onMessage;
        std::function<void(const QString& error)> onError;
        std::function<void()> onDone;
    };
    virtual ~RelayConnection() = default;
    /// Starts delivering the relay's text frames (other frames are dropped) and the end of the stream.
    virtual void listen(Listener listener) = 0;
    /// Stops delivering: no callback of the listener runs afterwards.
    virtual void stopListening() = 0;
    /// Sends one text frame; throws when it cannot.
    virtual void send(const QString& text) = 0;
    /// Closes the connection, waiting for that at most 2 s; never throws.
    virtual QCoro::Task<void> close() = 0;
};

/// How a session reaches a relay. `abandoned` completes when the opener stopped waiting (its time limit
/// passed): the connector then gives up the attempt, and a connection it still delivers is closed by the
/// opener, so no socket outlives a time-out.
using RelayConnector = std::function<QCoro::Task<std::shared_ptr<RelayConnection>>(
    const QUrl& url, std::shared_ptr<Completion> abandoned)>;

/// Opens a WebSocket to the relay and answers once the opening handshake finished. No time limit of its own.
QCoro::Task<std::shared_ptr<RelayConnection>> webSocketRelayConnector(
    const QUrl& url, std::shared_ptr<Completion> abandoned);

/// Makes the answer to a NIP-42 challenge (relay URL, challenge); returns at once and may throw.
using RelayAuthSigner = std::function<NostrEvent(const QString& relay, const QString& challenge)>;

enum class RelayAckStatus { accepted, rejected, connectionError, timeout };

/// One relay's answer to one event.
struct RelayAck {
    QString relay;
    RelayAckStatus status = RelayAckStatus::connectionError;
    QString message;

    /// The machine-readable prefix of a refusal ("blocked", "rate-limited", …); empty otherwise.
    QString prefix() const;
    /// "<relay>: <status>" and " (<message>)" when there is one.
    QString text() const;

    bool operator==(const RelayAck&) const = default;
};

QString relayAckStatusName(RelayAckStatus status);

enum class RelayLookupStatus { found, missing, unknown };

struct RelayQueryResult {
    QList<NostrEvent> events;
    /// True only when the relay ended its stored events with EOSE.
    bool complete = false;
};

class RelaySession;

/// The answer of `RelaySession::open`: exactly one of the two is set.
struct RelayOpenResult {
    std::optional<RelayAck> failure;
    std::shared_ptr<RelaySession> session;
};

/// One open connection to one Nostr relay (NIP-01 client side, NIP-42 answers). Failures are values.
class RelaySession : public std::enable_shared_from_this<RelaySession> {
public:
    /// Connects within `timeLimit`. `delay` measures the time limits of the session (empty: platform timers).
    static QCoro::Task<RelayOpenResult> open(QString url, Logger logger, RelayAuthSigner signer,
        std::chrono::milliseconds timeLimit, RelayConnector connector = webSocketRelayConnector, Delay delay = {});
    ~RelaySession();

    RelaySession(const RelaySession&) = delete;
    RelaySession& operator=(const RelaySession&) = delete;

    const QString& url() const { return m_url; }
    bool closed() const { return m_closed; }
    const std::optional<QString>& lastNotice() const { return m_lastNotice; }

    /// How long a refused event or query waits for authentication.
    std::chrono::milliseconds authTimeout { 10000 };

    /// The most events one query keeps. The filters sent here match one event id, one author's relay list
    /// or one author's notes of one second, so an honest relay sends one or a few; the room above that is
    /// for relays that ignore "limit" and send older copies, newest first. A relay that sends more ends the
    /// query as not complete, and at most this many events of at most relayMessageLimit each are held. A
    /// reader that asks for a whole history (an author's notes) names its own cap.
    static constexpr qsizetype maxEventsPerQuery = 20;

    /// Starts or repeats the sending of one event; its answer arrives through `answerFor`.
    void send(const NostrEvent& event);
    /// The answer for an event sent through this session; std::logic_error when it was never sent.
    QCoro::Task<RelayAck> answerFor(QString eventId);
    /// One single-filter query bounded by `limit`, keeping at most `maxEvents` events. Never fails.
    QCoro::Task<RelayQueryResult> query(
        Json filter, std::chrono::milliseconds limit, qsizetype maxEvents = maxEventsPerQuery);
    /// Whether the relay holds the event (8 s).
    QCoro::Task<RelayLookupStatus> lookup(QString eventId);
    QCoro::Task<void> close();

private:
    struct Outgoing {
        NostrEvent event;
        Completion answered;
        std::optional<RelayAck> ack;
        QElapsedTimer stopwatch;
        bool authRetried = false;
    };
    struct Subscription {
        Json filter;
        QList<NostrEvent> events;
        Completion done;
        std::optional<RelayQueryResult> result;
        qsizetype maxEvents = maxEventsPerQuery;
        bool authRetried = false;
    };
    struct AuthWaiter {
        Completion done;
        bool value = false;
    };

    RelaySession(
        QString url, Logger logger, RelayAuthSigner signer, std::shared_ptr<RelayConnection> connection, Delay delay);
    void start();

    bool write(const Json& frame);
    void complete(Outgoing& outgoing, RelayAck ack);
    void giveResult(Subscription& subscription, bool complete);
    void onMessage(const QString& text);
    void onOk(const QString& id, bool accepted, const QString& message);
    QCoro::Task<void> retryEventAfterAuth(std::shared_ptr<Outgoing> outgoing, RelayAck refusal);
    void onClosed(const QString& subscriptionId, const QString& message);
    QCoro::Task<void> retryQueryAfterAuth(QString subscriptionId, std::shared_ptr<Subscription> subscription);
    void onAuthChallenge(const QString& challenge);
    QCoro::Task<bool> waitAuthenticated();
    void failPending(const QString& reason);
    void onDone();
    void onError(const QString& error);

    QString m_url;
    Logger m_logger;
    RelayAuthSigner m_signer;
    std::shared_ptr<RelayConnection> m_connection;
    Delay m_delay;
    std::map<QString, std::shared_ptr<Outgoing>> m_outgoing;
    std::map<QString, std::shared_ptr<Subscription>> m_subscriptions;
    int m_subscriptionCount = 0;
    bool m_closed = false;
    std::optional<QString> m_authEventId;
    bool m_authenticated = false;
    bool m_authRejected = false;
    std::shared_ptr<AuthWaiter> m_authWaiter;
    std::optional<QString> m_lastNotice;
};

} // namespace pelmora
