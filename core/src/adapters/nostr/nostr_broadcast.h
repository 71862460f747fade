#pragma once

#include "adapters/nostr/nostr_relay.h"

#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace pelmora {

/// The time-outs and waits shared by the relay pool, the broadcast and the relay sessions.
struct NostrRelayTimings {
    std::chrono::milliseconds connectTimeout { 8000 };
    std::chrono::milliseconds connectGrace { 3000 };
    std::chrono::milliseconds firstAckWait { 20000 };
    std::chrono::milliseconds resendAckWait { 10000 };
    std::chrono::milliseconds lookupTimeout { 8000 };
    std::vector<std::chrono::milliseconds> resendPauses { std::chrono::milliseconds(2000),
        std::chrono::milliseconds(5000) };
    std::chrono::milliseconds acceptGrace { 2000 };
    std::chrono::milliseconds progressEvery { 5000 };
    std::chrono::milliseconds authWait { 10000 };

    /// The one constant set every part of the system uses.
    static const NostrRelayTimings& standard();
};

/// The relay sessions of one publish: connects to all relays at once, keeps one session per address,
/// remembers why a relay could not be reached, reconnects on demand and closes everything at the end.
class RelayPool : public std::enable_shared_from_this<RelayPool> {
public:
    /// `delay` measures the pool's and its sessions' time limits (empty: platform timers).
    static std::shared_ptr<RelayPool> create(Logger logger, RelayAuthSigner signer,
        RelayConnector connector = webSocketRelayConnector,
        const NostrRelayTimings& timings = NostrRelayTimings::standard(), Delay delay = {});

    /// Completes when every relay answered, or `connectGrace` after the first one connected.
    QCoro::Task<void> openAll(QStringList addresses);
    /// The relay's open session, a new one, or none (unreachable, or the pool is closed).
    QCoro::Task<std::shared_ptr<RelaySession>> reopen(QString address);
    QList<std::shared_ptr<RelaySession>> live() const;
    QStringList relays() const { return m_relays; }
    QList<RelayAck> openFailures() const;
    QCoro::Task<void> close();
    bool isClosed() const { return m_closed; }

    /// Closes a session and swallows every error.
    static QCoro::Task<void> closeQuietly(std::shared_ptr<RelaySession> session);

private:
    RelayPool(Logger logger, RelayAuthSigner signer, RelayConnector connector, NostrRelayTimings timings, Delay delay);
    QCoro::Task<bool> openOne(QString address);
    std::shared_ptr<RelaySession> openSessionFor(const QString& address) const;

    Logger m_logger;
    RelayAuthSigner m_signer;
    RelayConnector m_connector;
    NostrRelayTimings m_timings;
    Delay m_delay;
    QStringList m_relays;
    std::map<QString, std::shared_ptr<RelaySession>> m_sessions;
    std::map<QString, RelayAck> m_failures;
    bool m_closed = false;
};

/// What the relays of a broadcast said about one event.
struct BroadcastOutcome {
    QList<RelayAck> accepted;
    QList<RelayAck> failures;
    /// No relay accepted and every relay is known not to hold the event (or none could be sent to).
    bool definitelyUnposted = false;
};

/// Publishes one signed event to every relay of a pool: sends, waits for OK answers, asks the silent
/// relays whether they hold it, tries at most three times, and gives the first acceptance a short grace.
class RelayBroadcast {
public:
    using Progress = std::function<void(const QString&)>;
    using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    /// `wait` and `throwIfCancelled` are the run's (the adapter context's); `timerDelay` measures the
    /// broadcast's own time limits and waiting lines (empty: platform timers).
    RelayBroadcast(std::shared_ptr<RelayPool> pool, const NostrRelayTimings& timings, Logger logger, Progress progress,
        Wait wait, std::function<void()> throwIfCancelled, Delay timerDelay = {});

    /// Only the cancellation errors of `wait` and `throwIfCancelled` leave it.
    QCoro::Task<BroadcastOutcome> send(NostrEvent event, QString label);

    struct Run;

private:
    void sendOn(const std::shared_ptr<Run>& run, const std::shared_ptr<RelaySession>& session);
    QCoro::Task<void> waitFor(
        std::shared_ptr<Run> run, std::function<bool()> condition, std::chrono::milliseconds limit, QString label);
    QCoro::Task<void> check(std::shared_ptr<Run> run, QStringList urls);
    static QCoro::Task<void> lookupOne(
        std::shared_ptr<RelayPool> pool, Logger logger, std::shared_ptr<Run> run, QString url);
    QCoro::Task<void> reopenAndSend(std::shared_ptr<Run> run, QStringList urls);
    BroadcastOutcome outcome(const Run& run) const;

    std::shared_ptr<RelayPool> m_pool;
    NostrRelayTimings m_timings;
    Logger m_logger;
    Progress m_progress;
    Wait m_wait;
    std::function<void()> m_throwIfCancelled;
    Delay m_timerDelay;
};

} // namespace pelmora
