/*
 * Keeps the connections to a set of relays and sends signed events over them until a relay
 * confirms or three tries are used up. The pool opens sessions and stores them by address; the
 * broadcast takes the live ones, sends the event and records what comes back in a Run that its
 * coroutines share. Answers arrive out of step, so an answer ends in Run::wake, and the waiting
 * loops then test their condition again. Silent relays are asked whether they hold the event
 * before it is sent to them again, and the collected states become the outcome.
 */
#include "adapters/nostr/nostr_broadcast.h"

#include "util/race.h"

#include <algorithm>

namespace pelmora {

using std::chrono::milliseconds;

const NostrRelayTimings& NostrRelayTimings::standard()
{
    static const NostrRelayTimings timings;
    return timings;
}

namespace {

// A timer that `stop` cancels: true when the time passed first. Platform timers are stopped with it, and
// `stop` must complete in the end, since the losing wait on it holds its frame until then.
QCoro::Task<bool> timerUnless(Delay delay, milliseconds duration, std::shared_ptr<Completion> stop)
{
    auto waiting = awaitCompletion(stop);
    std::optional<RaceTimeout> limit = RaceTimeout { delay, duration };
    const auto outcome = co_await race(std::move(waiting), nullptr, limit);
    co_return outcome.end == RaceEnd::timedOut;
}

} // namespace

// ---- pool ----

RelayPool::RelayPool(
    Logger logger, RelayAuthSigner signer, RelayConnector connector, NostrRelayTimings timings, Delay delay)
    : m_logger(std::move(logger))
    , m_signer(std::move(signer))
    , m_connector(std::move(connector))
    , m_timings(std::move(timings))
    , m_delay(std::move(delay))
{ }

std::shared_ptr<RelayPool> RelayPool::create(
    Logger logger, RelayAuthSigner signer, RelayConnector connector, const NostrRelayTimings& timings, Delay delay)
{
    return std::shared_ptr<RelayPool>(
        new RelayPool(std::move(logger), std::move(signer), std::move(connector), timings, std::move(delay)));
}

// Connects one relay and files the result: a failure goes to m_failures and leaves an older
// session in its slot, a success replaces the slot. True means that the session was stored.
QCoro::Task<bool> RelayPool::openOne(QString address)
{
    std::shared_ptr<RelayPool> self = shared_from_this();
    auto opening = RelaySession::open(address, m_logger, m_signer, m_timings.connectTimeout, m_connector, m_delay);
    RelayOpenResult result = co_await std::move(opening);
    if (result.failure) {
        m_failures[address] = *result.failure;
        m_logger.warn(QStringLiteral("Nostr relay ") + result.failure->text());
        co_return false;
    }
    std::shared_ptr<RelaySession> session = result.session;
    session->authTimeout = m_timings.authWait;
    // close() may have run during the wait above. It walked the sessions stored by then, so this
    // late one has to be closed here or nothing would close it.
    if (m_closed) {
        auto closing = closeQuietly(session);
        co_return false;
    }
    // Two openings of one address can overlap. The later one takes the slot and the session it
    // pushes out is closed, so one address keeps one session.
    std::shared_ptr<RelaySession> replaced;
    auto& slot = m_sessions[address];
    replaced = slot;
    slot = session;
    m_failures.erase(address);
    if (replaced && replaced != session) {
        auto closing = closeQuietly(replaced);
    }
    co_return true;
}

// Starts the openings side by side and waits on one shared Completion. With the standard timings,
// if the first relay connects after 1 s and another hangs, the wait ends at 4 s; the slow one goes
// on connecting and joins the pool when it succeeds. A relay that fails starts no grace.
QCoro::Task<void> RelayPool::openAll(QStringList addresses)
{
    if (addresses.isEmpty())
        co_return;
    std::shared_ptr<RelayPool> self = shared_from_this();
    struct State {
        qsizetype remaining = 0;
        std::shared_ptr<Completion> done = std::make_shared<Completion>();
        bool settling = false;
    };
    auto state = std::make_shared<State>();
    // Set in full before the first opening starts: one that finishes at once would otherwise bring
    // the count to zero early.
    state->remaining = addresses.size();
    const Delay delay = m_delay;
    const milliseconds grace = m_timings.connectGrace;
    for (const QString& address : addresses) {
        if (!m_relays.contains(address))
            m_relays.append(address);
    }
    for (const QString& address : addresses) {
        // The lambda captures nothing and takes its values as parameters, since a coroutine copies
        // parameters into its frame, while captures would die with the temporary lambda.
        [](std::shared_ptr<RelayPool> pool, QString a, std::shared_ptr<State> s, Delay d,
            milliseconds g) -> QCoro::Task<void> {
            auto opening = pool->openOne(a);
            const bool added = co_await std::move(opening);
            if (--s->remaining == 0) {
                s->done->complete();
                co_return;
            }
            if (added && !s->settling && !s->done->isCompleted()) {
                s->settling = true;
                // The settle timer, cancelled when every relay answered first.
                auto settling = timerUnless(d, g, s->done);
                co_await std::move(settling);
                s->done->complete();
            }
        }(self, address, state, delay, grace);
    }
    co_await state->done->wait();
}

std::shared_ptr<RelaySession> RelayPool::openSessionFor(const QString& address) const
{
    const auto stored = m_sessions.find(address);
    if (stored != m_sessions.end() && !stored->second->closed())
        return stored->second;
    return {};
}

QCoro::Task<std::shared_ptr<RelaySession>> RelayPool::reopen(QString address)
{
    std::shared_ptr<RelayPool> self = shared_from_this();
    std::shared_ptr<RelaySession> session = self->openSessionFor(address);
    if (!session && !self->m_closed) {
        if (!self->m_relays.contains(address))
            self->m_relays.append(address);
        auto opening = self->openOne(address);
        co_await std::move(opening);
        // Asks the map instead of the result of openOne, because an overlapping opening may have
        // stored a session even if this one failed.
        session = self->openSessionFor(address);
    }
    co_return session;
}

QList<std::shared_ptr<RelaySession>> RelayPool::live() const
{
    QList<std::shared_ptr<RelaySession>> out;
    for (const QString& address : m_relays) {
        const auto it = m_sessions.find(address);
        if (it != m_sessions.end() && !it->second->closed())
            out.append(it->second);
    }
    return out;
}

// Lists relays that never got a session. One that connected and dropped later still has its map
// entry, so it is left out even if reconnecting failed.
QList<RelayAck> RelayPool::openFailures() const
{
    QList<RelayAck> out;
    for (const QString& address : m_relays) {
        const auto failure = m_failures.find(address);
        if (failure != m_failures.end() && m_sessions.find(address) == m_sessions.end())
            out.append(failure->second);
    }
    return out;
}

QCoro::Task<void> RelayPool::close()
{
    std::shared_ptr<RelayPool> self = shared_from_this();
    // Set before the first wait, so that openings still under way close their session instead of
    // storing it.
    m_closed = true;
    std::vector<QCoro::Task<void>> closing;
    for (const auto& [address, session] : m_sessions)
        closing.push_back(closeQuietly(session));
    for (auto& task : closing)
        co_await std::move(task);
}

QCoro::Task<void> RelayPool::closeQuietly(std::shared_ptr<RelaySession> session)
{
    try {
        if (session) {
            auto closing = session->close();
            co_await std::move(closing);
        }
    } catch (...) {
        // A session that fails to close is gone all the same.
    }
}

// ---- broadcast ----

namespace {

struct RelayState {
    std::shared_ptr<RelaySession> session;
    std::optional<RelayAck> ack;
    std::optional<RelayLookupStatus> lookup;

    bool accepted() const { return ack && ack->status == RelayAckStatus::accepted; }
    // True when the relay surely lacks the event: it refused it, or it gave no OK and a lookup
    // found it missing. No OK and an unknown lookup gives false, as the relay may hold it.
    bool definitelyWithout() const
    {
        if (ack && ack->status == RelayAckStatus::rejected)
            return true;
        return (!ack || ack->status == RelayAckStatus::connectionError) && lookup == RelayLookupStatus::missing;
    }
};

} // namespace

// The state of one event's broadcast. Coroutines that outlive the wait hold it by shared_ptr, so
// an answer that comes after the outcome still finds valid memory.
struct RelayBroadcast::Run {
    NostrEvent event;
    QStringList order;
    std::map<QString, std::shared_ptr<RelayState>> states;
    QStringList acceptedBy;
    std::shared_ptr<Completion> signal = std::make_shared<Completion>();

    // The new Completion is in place before the old one completes: a waiter resumed inside
    // complete() that waits again must get the fresh one, not a signal already given.
    void wake()
    {
        auto old = signal;
        signal = std::make_shared<Completion>();
        old->complete();
    }
    bool anyAccepted() const { return !acceptedBy.isEmpty(); }
    bool allAnswered() const
    {
        return std::all_of(
            states.begin(), states.end(), [](const auto& entry) { return entry.second->ack.has_value(); });
    }
    // A broken connection counts as silence, because the relay may have stored the event before
    // the line broke. A refusal is an answer and is left out.
    QStringList silent() const
    {
        QStringList out;
        for (const QString& url : order) {
            const RelayState& state = *states.at(url);
            if (!state.ack || state.ack->status == RelayAckStatus::connectionError)
                out.append(url);
        }
        return out;
    }
    void accept(const QString& url)
    {
        if (!acceptedBy.contains(url))
            acceptedBy.append(url);
    }
};

RelayBroadcast::RelayBroadcast(std::shared_ptr<RelayPool> pool, const NostrRelayTimings& timings, Logger logger,
    Progress progress, Wait wait, std::function<void()> throwIfCancelled, Delay timerDelay)
    : m_pool(std::move(pool))
    , m_timings(timings)
    , m_logger(std::move(logger))
    , m_progress(std::move(progress))
    , m_wait(std::move(wait))
    , m_throwIfCancelled(std::move(throwIfCancelled))
    , m_timerDelay(std::move(timerDelay))
{ }

// Sends the event on a session and starts a coroutine that records the answer. A relay new to the
// run gets a state; a new session for a known relay voids the old answer; the same session is sent
// to again only while it has not answered.
void RelayBroadcast::sendOn(const std::shared_ptr<Run>& run, const std::shared_ptr<RelaySession>& session)
{
    const QString url = session->url();
    auto& slot = run->states[url];
    if (!slot) {
        slot = std::make_shared<RelayState>();
        slot->session = session;
        run->order.append(url);
    } else if (slot->session != session) {
        slot->session = session;
        slot->ack.reset();
    } else if (slot->ack) {
        return;
    }
    session->send(run->event);
    [](std::shared_ptr<Run> r, std::shared_ptr<RelaySession> s, QString u) -> QCoro::Task<void> {
        auto answering = s->answerFor(r->event.id);
        const RelayAck ack = co_await std::move(answering);
        const auto it = r->states.find(u);
        // An answer from a session that was replaced must not be taken for one of the new session.
        if (it != r->states.end() && it->second->session == s) {
            it->second->ack = ack;
            if (ack.status == RelayAckStatus::accepted)
                r->accept(u);
        }
        r->wake();
    }(run, session, url);
}

// Returns when the condition holds or the limit has passed. It does not say which, so callers test
// the run again.
QCoro::Task<void> RelayBroadcast::waitFor(
    std::shared_ptr<Run> run, std::function<bool()> condition, milliseconds limit, QString label)
{
    if (condition())
        co_return;
    struct Timers {
        bool expired = false;
        std::shared_ptr<Completion> stop = std::make_shared<Completion>();
    };
    auto timers = std::make_shared<Timers>();
    const Delay delay = m_timerDelay;
    [](std::shared_ptr<Run> r, std::shared_ptr<Timers> t, Delay d, milliseconds l) -> QCoro::Task<void> {
        auto timing = timerUnless(d, l, t->stop);
        const bool passed = co_await std::move(timing);
        if (!passed)
            co_return;
        t->expired = true;
        r->wake();
    }(run, timers, delay, limit);
    if (!label.isEmpty()) {
        [](std::shared_ptr<Timers> t, Delay d, milliseconds every, Progress progress,
            QString what) -> QCoro::Task<void> {
            // With the standard 5 s step the lines say 5 s, 10 s, 15 s, until stop completes or
            // the limit has expired.
            for (int k = 1;; ++k) {
                auto timing = timerUnless(d, every, t->stop);
                const bool passed = co_await std::move(timing);
                if (!passed || t->expired)
                    co_return;
                const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(every * k).count();
                progress(QStringLiteral("Waiting for the relays to confirm %1 (%2 s)").arg(what).arg(seconds));
            }
        }(timers, delay, m_timings.progressEvery, m_progress, label);
    }
    try {
        while (!timers->expired && !condition()) {
            auto waiting = awaitCompletion(run->signal);
            co_await std::move(waiting);
        }
    } catch (...) {
        // Without this the timers would run on after the error and hold their frames.
        timers->stop->complete();
        throw;
    }
    timers->stop->complete();
}

// Runs on after its check stopped waiting, so it owns what it touches (never the broadcast itself).
QCoro::Task<void> RelayBroadcast::lookupOne(
    std::shared_ptr<RelayPool> pool, Logger logger, std::shared_ptr<Run> run, QString url)
{
    std::shared_ptr<RelayState> state = run->states.at(url);
    std::shared_ptr<RelaySession> session = state->session;
    // A lost connection is reopened to ask. state->session keeps the old session, so a later
    // sendOn sees a different one and sends the event again.
    if (session->closed()) {
        auto reopening = pool->reopen(url);
        session = co_await std::move(reopening);
        if (!session) {
            // Unknown and not missing: an unreachable relay may still hold the event, which keeps
            // the outcome from calling it unposted.
            state->lookup = RelayLookupStatus::unknown;
            co_return;
        }
    }
    auto looking = session->lookup(run->event.id);
    const RelayLookupStatus status = co_await std::move(looking);
    const auto it = run->states.find(url);
    if (it == run->states.end() || it->second != state)
        co_return;
    state->lookup = status;
    if (status == RelayLookupStatus::found && !state->accepted()) {
        logger.info(QStringLiteral("Nostr relay ") + url + QStringLiteral(" has the note although it sent no OK"));
        state->ack = RelayAck { url, RelayAckStatus::accepted, QStringLiteral("no OK, but it has the note") };
        run->accept(url);
        run->wake();
    }
}

// Asks the relays side by side and returns at the first acceptance, by lookup or by a late OK, or
// when the last lookup ends. Lookups still open then run on, and what they find still goes into
// the run.
QCoro::Task<void> RelayBroadcast::check(std::shared_ptr<Run> run, QStringList urls)
{
    struct Combined {
        qsizetype remaining = 0;
        bool done = false;
        std::exception_ptr error;
    };
    auto combined = std::make_shared<Combined>();
    combined->remaining = urls.size();
    const Logger logger = m_logger;
    for (const QString& url : urls) {
        [](std::shared_ptr<RelayPool> pool, std::shared_ptr<Run> r, QString u, std::shared_ptr<Combined> c,
            Logger log) -> QCoro::Task<void> {
            try {
                auto looking = lookupOne(pool, log, r, u);
                co_await std::move(looking);
            } catch (...) {
                // The first error is kept and logged when the last lookup ends. It is not
                // rethrown, so a failed lookup does not stop the broadcast.
                if (!c->error)
                    c->error = std::current_exception();
            }
            if (--c->remaining == 0) {
                if (c->error)
                    log.warn(QStringLiteral("Nostr relay check failed"), c->error);
                c->done = true;
                r->wake();
            }
        }(m_pool, run, url, combined, logger);
    }
    if (urls.isEmpty())
        combined->done = true;
    while (!combined->done && !run->anyAccepted()) {
        auto waiting = awaitCompletion(run->signal);
        co_await std::move(waiting);
    }
}

QCoro::Task<void> RelayBroadcast::reopenAndSend(std::shared_ptr<Run> run, QStringList urls)
{
    std::vector<QCoro::Task<std::shared_ptr<RelaySession>>> reopening;
    reopening.reserve(static_cast<std::size_t>(urls.size()));
    for (const QString& url : urls)
        reopening.push_back(m_pool->reopen(url));
    QList<std::shared_ptr<RelaySession>> sessions;
    for (auto& task : reopening) {
        std::shared_ptr<RelaySession> session = co_await std::move(task);
        sessions.append(session);
    }
    // Tested after the last wait and before the first send, so a run cancelled during the
    // reconnecting sends nothing more.
    m_throwIfCancelled();
    for (const auto& session : sessions)
        if (session)
            sendOn(run, session);
}

QCoro::Task<BroadcastOutcome> RelayBroadcast::send(NostrEvent event, QString label)
{
    auto run = std::make_shared<Run>();
    run->event = std::move(event);
    // The sessions may have dropped since the pool was opened, for instance between two events, so
    // the relays get one chance to reconnect first.
    if (m_pool->live().isEmpty()) {
        std::vector<QCoro::Task<std::shared_ptr<RelaySession>>> reopening;
        for (const QString& url : m_pool->relays())
            reopening.push_back(m_pool->reopen(url));
        for (auto& task : reopening)
            co_await std::move(task);
        m_throwIfCancelled();
    }
    for (const auto& session : m_pool->live())
        sendOn(run, session);
    // Nothing was sent, so the event is surely unposted and the failures are those of connecting.
    if (run->states.empty())
        co_return BroadcastOutcome { {}, m_pool->openFailures(), true };

    const std::function<bool()> settled = [run] { return run->anyAccepted() || run->allAnswered(); };
    auto first = waitFor(run, settled, m_timings.firstAckWait, label);
    co_await std::move(first);

    // The send above is the first try. Round 0 checks, pauses 2 s and sends try 2; round 1 checks,
    // pauses 5 s and sends try 3; round 2 only checks. resendPauses therefore needs at least two
    // entries.
    constexpr int tries = 3;
    for (int j = 0; j < tries && !run->anyAccepted(); ++j) {
        const QStringList silent = run->silent();
        if (silent.isEmpty())
            break;
        m_progress(QStringLiteral("No relay has confirmed %1 yet. Checking whether a relay has it").arg(label));
        auto checking = check(run, silent);
        co_await std::move(checking);
        m_throwIfCancelled();
        if (run->anyAccepted() || j == tries - 1)
            break;
        auto pausing = m_wait(m_timings.resendPauses[static_cast<std::size_t>(j)]);
        co_await std::move(pausing);
        m_throwIfCancelled();
        m_progress(QStringLiteral("Sending %1 again (try %2 of %3)").arg(label).arg(j + 2).arg(tries));
        auto resending = reopenAndSend(run, run->silent());
        co_await std::move(resending);
        // Relays that connected after the first send, such as those slower than the pool's grace,
        // get the event here.
        for (const auto& session : m_pool->live())
            if (run->states.find(session->url()) == run->states.end())
                sendOn(run, session);
        auto again = waitFor(run, settled, m_timings.resendAckWait, label);
        co_await std::move(again);
    }
    if (run->anyAccepted()) {
        // One acceptance is enough for success; the others get a short time more so the outcome
        // can name them too. The empty label means no progress lines.
        const std::function<bool()> allAnswered = [run] { return run->allAnswered(); };
        auto grace = waitFor(run, allAnswered, m_timings.acceptGrace, QString());
        co_await std::move(grace);
    }
    co_return outcome(*run);
}

BroadcastOutcome RelayBroadcast::outcome(const Run& run) const
{
    BroadcastOutcome out;
    for (const QString& url : run.acceptedBy)
        out.accepted.append(*run.states.at(url)->ack);
    bool allWithout = true;
    for (const QString& url : run.order) {
        const RelayState& state = *run.states.at(url);
        if (state.accepted())
            continue;
        allWithout = allWithout && state.definitelyWithout();
        if (state.ack && state.ack->status == RelayAckStatus::rejected) {
            out.failures.append(*state.ack);
            continue;
        }
        RelayAck failure;
        failure.relay = url;
        // A relay that was asked and lacks the event is reported as a timeout, even when its
        // answer was a connection error.
        if (state.lookup == RelayLookupStatus::missing || !state.ack)
            failure.status = RelayAckStatus::timeout;
        else
            failure.status = state.ack->status;
        QStringList parts;
        parts.append(state.ack ? state.ack->message : QStringLiteral("no OK"));
        if (state.lookup == RelayLookupStatus::missing)
            parts.append(QStringLiteral("checked: it does not have the note"));
        else if (state.lookup == RelayLookupStatus::unknown)
            parts.append(QStringLiteral("no answer when asked for the note"));
        if (state.session && state.session->lastNotice() && !state.session->lastNotice()->isEmpty())
            parts.append(QStringLiteral("NOTICE: ") + *state.session->lastNotice());
        failure.message = parts.join(QStringLiteral("; "));
        out.failures.append(failure);
    }
    // One refusal and one relay found without the event give true. One refusal and one unanswered
    // lookup give false, because that second relay may hold it.
    out.definitelyUnposted = out.accepted.isEmpty() && allWithout;
    return out;
}

} // namespace pelmora
