/*
 * Runs the relay pool and the note broadcast against relays scripted in process, on a virtual
 * clock, so that waits of many seconds can be checked to the microsecond. A test describes its
 * relays in network.endpoints, opens a pool, sends one signed event and then reads the outcome,
 * the frames the relays took in and the progress lines. Pool, network and broadcast share the
 * fixture's clock, and a relay has to be described before the pool tries to open it. The last test
 * sends a thread through the same classes over real sockets and real time, where the outcome
 * counts and not the duration.
 */
#include "adapters/nostr/nostr_broadcast.h"

#include "fake_relay.h"
#include "node_script.h"
#include "relay_harness.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace t = pelmora::testing;

namespace {

// Parsed once, on the first call; the reference then stays valid, so the fixture's event, the
// sign-in events and the thread parts carry the same public key.
const NostrKeys& broadcastKeys()
{
    static const NostrKeys keys
        = NostrKeys::parse(QStringLiteral("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef"));
    return keys;
}

// Answers a relay's challenge with a signed event of empty content that names relay and challenge
// in its tags. The time comes from the real clock, even in the tests that run on virtual time.
RelayAuthSigner broadcastSigner()
{
    return [](const QString& relay, const QString& challenge) {
        return broadcastKeys().sign(QString(), QDateTime::currentSecsSinceEpoch(), 22242,
            { { QStringLiteral("relay"), relay }, { QStringLiteral("challenge"), challenge } });
    };
}

QString relayUrl(int i)
{
    return QStringLiteral("wss://r%1.test").arg(i);
}

// Virtual time passed since the given moment: 4 s gives 4'000'000.
std::int64_t micros(const t::VirtualTime& time, DateTime since)
{
    return time.now().microsecondsSinceEpoch() - since.microsecondsSinceEpoch();
}

// Pushes a frame after a virtual pause.
QCoro::Task<void> pushLater(
    Delay delay, std::chrono::milliseconds after, std::shared_ptr<t::ScriptedRelay> relay, Json frame)
{
    // The parameters are taken by value because the coroutine outlives the call that starts it:
    // frame and relay have to last until the pause is over.
    auto waiting = delay(after);
    co_await std::move(waiting);
    relay->push(frame);
}

/// How a scripted relay answers EVENT and REQ frames.
struct Behaviour {
    // The default is silence, so script(2, {}) is a relay that takes the event, sends no OK, and
    // still answers a look-up with "not here".
    enum class Ok { accept, refuse, silent } ok = Ok::silent;
    // Counted on the virtual clock from the moment the EVENT frame arrives.
    std::chrono::milliseconds after { 0 };
    // Last element of the OK frame. The word before the colon is what prefix() returns: "invalid:
    // bad" gives "invalid".
    QString message;
    /// REQ: answer EOSE (missing) or nothing (the look-up times out).
    bool answersReq = true;
};

class BroadcastTest : public ::testing::Test {
protected:
    // Describes relay i. A new relay object is built for each connection, so one that is reopened
    // behaves as it did the first time.
    void script(int i, Behaviour behaviour)
    {
        network.endpoints[relayUrl(i)] = t::ScriptedEndpoint {};
        network.endpoints[relayUrl(i)].make = [this, behaviour] {
            auto relay = std::make_shared<t::ScriptedRelay>();
            // The relay owns onFrame, so a shared pointer captured there would keep the relay
            // alive through itself. The weak one is locked for the time of a call.
            std::weak_ptr<t::ScriptedRelay> weak = relay;
            relay->onFrame = [this, behaviour, weak](t::ScriptedRelay&, const Json& frame) {
                auto self = weak.lock();
                if (frame[0] == "EVENT" && behaviour.ok != Behaviour::Ok::silent) {
                    // For a refusal with "blocked: no" this is ["OK", id, false, "blocked: no"];
                    // the id is copied from the event that came in.
                    const Json ok = Json::array(
                        { "OK", frame[1]["id"], behaviour.ok == Behaviour::Ok::accept, toStd(behaviour.message) });
                    // The task handle goes away at the end of this block, but a QCoro task starts
                    // at once and runs on without it, so the OK still arrives after the pause. The
                    // coroutine holds self until then.
                    auto pushing = pushLater(time.delay(), behaviour.after, self, ok);
                }
                // An EOSE with no EVENT before it tells the client that the relay has nothing that
                // matches.
                if (frame[0] == "REQ" && behaviour.answersReq)
                    self->push(Json::array({ "EOSE", frame[1] }));
            };
            return relay;
        };
    }

    // Opens relays 1 to count, which the test must have described by now. It returns when openAll
    // ends, which can be before slow relays have connected.
    std::shared_ptr<RelayPool> openPool(int count)
    {
        network.delay = time.delay();
        auto pool = RelayPool::create(Logger(QStringLiteral("pool")), broadcastSigner(), network.connector(),
            NostrRelayTimings::standard(), time.delay());
        QStringList urls;
        for (int i = 1; i <= count; ++i)
            urls.append(relayUrl(i));
        time.run(pool->openAll(urls));
        return pool;
    }

    // Sends one note and runs the clock until the outcome is there. The time starts after the
    // construction, so took covers the send alone.
    BroadcastOutcome broadcast(const std::shared_ptr<RelayPool>& pool, const NostrEvent& note)
    {
        RelayBroadcast b(
            pool, NostrRelayTimings::standard(), Logger(QStringLiteral("broadcast")),
            [this](const QString& line) { progress.append(line); }, time.delay(), [] {}, time.delay());
        start = time.now();
        BroadcastOutcome outcome = time.run(b.send(note, QStringLiteral("the note")));
        took = micros(time, start);
        return outcome;
    }

    // Runs out what is still waiting on the clock while the fixture's members exist, since late
    // pushes and the scripted relays refer to them.
    void TearDown() override { time.runOut(); }

    // Adds up the frames of one type over all connections of relay i, so a relay that was reopened
    // is counted as a whole.
    int sentCount(int i, const char* type)
    {
        int n = 0;
        for (const auto& relay : network.connections[relayUrl(i)])
            n += static_cast<int>(relay->sentOf(type).size());
        return n;
    }

    // Declared before the network, and so destroyed after it: the network holds a delay taken from
    // this clock.
    t::VirtualTime time;
    t::ScriptedNetwork network;
    QStringList progress;
    DateTime start;
    std::int64_t took = 0;
    NostrEvent event = broadcastKeys().sign(QStringLiteral("broadcast me"), 1700000000, 1, {});
};

} // namespace

TEST_F(BroadcastTest, PoolOpensWithGraceAndLateJoiners)
{
    network.delay = time.delay();
    auto empty = RelayPool::create(Logger(QStringLiteral("pool")), broadcastSigner(), network.connector(),
        NostrRelayTimings::standard(), time.delay());
    // With no URLs there is no first connection to wait for; openAll has to finish all the same
    // and leave both lists empty.
    time.run(empty->openAll({}));
    EXPECT_TRUE(empty->live().isEmpty());
    EXPECT_TRUE(empty->openFailures().isEmpty());

    // Relay 1 connects inside the opening window, relay 2 after it, and relay 3 never does.
    network.endpoints[relayUrl(1)] = { t::ScriptedEndpoint::Kind::connects, 1s };
    network.endpoints[relayUrl(2)] = { t::ScriptedEndpoint::Kind::connects, 6s };
    network.endpoints[relayUrl(3)] = { t::ScriptedEndpoint::Kind::hangs };
    auto pool = RelayPool::create(Logger(QStringLiteral("pool")), broadcastSigner(), network.connector(),
        NostrRelayTimings::standard(), time.delay());
    const DateTime begin = time.now();
    // Relay 1 is listed twice. The second mention must be dropped: relays() below has three
    // entries, and one session is live.
    time.run(pool->openAll({ relayUrl(1), relayUrl(2), relayUrl(3), relayUrl(1) }));
    EXPECT_EQ(micros(time, begin), 4'000'000); // 1 s to the first connection, then 3 s of grace
    EXPECT_EQ(pool->live().size(), 1);
    EXPECT_EQ(pool->relays(), (QStringList { relayUrl(1), relayUrl(2), relayUrl(3) }));
    // Runs the clock past 6 s, when relay 2 connects, and past the time at which the attempt on
    // relay 3 is given up.
    time.runOut();
    ASSERT_EQ(pool->live().size(), 2); // the relay that connected at 6 s joined
    EXPECT_EQ(pool->live()[1]->url(), relayUrl(2));
    const QList<RelayAck> failures = pool->openFailures();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].text(), QStringLiteral("wss://r3.test: connectionError (connection timed out)"));

    // A relay that failed and connects on reopen leaves the failures; an open one is returned as it is.
    network.endpoints[relayUrl(3)] = { t::ScriptedEndpoint::Kind::connects };
    const auto reopened = time.run(pool->reopen(relayUrl(3)));
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(pool->openFailures().isEmpty());
    // An open relay must come back as the same session. The count of attempts shows that no second
    // connection was tried behind it.
    const int attempts = network.attempts;
    EXPECT_EQ(time.run(pool->reopen(relayUrl(3))), reopened);
    EXPECT_EQ(network.attempts, attempts);

    // After close nothing joins: a connection that completes late is closed at once.
    network.endpoints[relayUrl(4)] = { t::ScriptedEndpoint::Kind::connects, 1s };
    // Started but not yet awaited: the connection needs 1 s, so close() comes in between and the
    // attempt finishes on a closed pool.
    auto opening = pool->reopen(relayUrl(4));
    time.run(pool->close());
    EXPECT_FALSE(time.run(std::move(opening)));
    EXPECT_TRUE(pool->live().isEmpty());
    // The connection did come about on the relay's side, which is why the test can see that the
    // client ended it.
    ASSERT_EQ(network.connections[relayUrl(4)].size(), 1);
    EXPECT_TRUE(network.connections[relayUrl(4)][0]->closedByClient);
    // Relay 1 was open before the close, and even so it cannot be opened again afterwards.
    EXPECT_FALSE(time.run(pool->reopen(relayUrl(1))));
}

TEST_F(BroadcastTest, EveryRelayFailsToOpen)
{
    network.endpoints[relayUrl(1)] = { t::ScriptedEndpoint::Kind::refuses };
    network.endpoints[relayUrl(2)] = { t::ScriptedEndpoint::Kind::hangs };
    const DateTime begin = time.now();
    auto pool = openPool(2);
    // Relay 1 refuses at once, but with no connection made the grace period never starts, so
    // openAll waits until the attempt on relay 2 times out at 8 s.
    EXPECT_EQ(micros(time, begin), 8'000'000);
    ASSERT_EQ(pool->openFailures().size(), 2);
    EXPECT_EQ(pool->openFailures()[0].message, QStringLiteral("could not connect: Connection refused"));
    const BroadcastOutcome outcome = broadcast(pool, event);
    EXPECT_TRUE(outcome.accepted.isEmpty());
    // No session was open, so the event was sent to nobody. That makes it certain that the note is
    // not posted, and the pool's open failures become the failures of the broadcast.
    EXPECT_TRUE(outcome.definitelyUnposted);
    EXPECT_EQ(outcome.failures, pool->openFailures());
    time.run(pool->close());
}

TEST_F(BroadcastTest, EveryRelayRefusesAtOnce)
{
    script(1, { Behaviour::Ok::refuse, 100ms, QStringLiteral("blocked: no") });
    script(2, { Behaviour::Ok::refuse, 300ms, QStringLiteral("invalid: bad") });
    auto pool = openPool(2);
    const BroadcastOutcome outcome = broadcast(pool, event);
    // The send ends with the later of the two answers, at 300 ms, and does not sit out the wait
    // for an OK.
    EXPECT_EQ(took, 300'000);
    EXPECT_TRUE(outcome.accepted.isEmpty());
    ASSERT_EQ(outcome.failures.size(), 2);
    EXPECT_EQ(outcome.failures[0].message, QStringLiteral("blocked: no"));
    EXPECT_EQ(outcome.failures[1].prefix(), QStringLiteral("invalid"));
    EXPECT_TRUE(outcome.definitelyUnposted);
    // A refusal already says that the relay did not take the note, so no look-up is sent and the
    // event is not repeated.
    EXPECT_EQ(sentCount(1, "REQ") + sentCount(2, "REQ"), 0);
    EXPECT_EQ(sentCount(1, "EVENT"), 1);
    time.run(pool->close());
}

TEST_F(BroadcastTest, OneAcceptsAtOneSecondTheOthersGetTwoMore)
{
    script(1, { Behaviour::Ok::accept, 1s, QString() });
    script(2, {});
    script(3, {});
    auto pool = openPool(3);
    const BroadcastOutcome outcome = broadcast(pool, event);
    // The first OK comes at 1 s and gives the silent relays 2 s more: 1 + 2 = 3 s, far less than
    // the wait when nobody accepts.
    EXPECT_EQ(took, 3'000'000);
    ASSERT_EQ(outcome.accepted.size(), 1);
    EXPECT_EQ(outcome.accepted[0].relay, relayUrl(1));
    ASSERT_EQ(outcome.failures.size(), 2);
    EXPECT_EQ(outcome.failures[0].status, RelayAckStatus::timeout);
    EXPECT_EQ(outcome.failures[0].message, QStringLiteral("no OK"));
    EXPECT_FALSE(outcome.definitelyUnposted);
    // One relay has the note, so the silent ones are not asked for it; their message stays a plain
    // "no OK".
    EXPECT_EQ(sentCount(2, "REQ"), 0);
    time.run(pool->close());
}

TEST_F(BroadcastTest, NobodyAnswersAndNobodyHasIt)
{
    script(1, {});
    script(2, {});
    auto pool = openPool(2);
    const BroadcastOutcome outcome = broadcast(pool, event);
    // The checks add nothing to the sum because the scripted EOSE comes back at once: 20 + 2 + 10
    // + 5 + 10 = 47 s.
    EXPECT_EQ(took, 47'000'000); // 20 + check + 2 + 10 + check + 5 + 10 + check
    EXPECT_TRUE(outcome.accepted.isEmpty());
    ASSERT_EQ(outcome.failures.size(), 2);
    for (const RelayAck& failure : outcome.failures) {
        EXPECT_EQ(failure.status, RelayAckStatus::timeout);
        EXPECT_EQ(failure.message, QStringLiteral("no OK; checked: it does not have the note"));
    }
    // Each relay said on being asked that it lacks the note, so silence after the EVENT can be
    // counted as not posted.
    EXPECT_TRUE(outcome.definitelyUnposted);
    EXPECT_EQ(sentCount(1, "EVENT"), 3);
    EXPECT_EQ(sentCount(1, "REQ"), 3);
    EXPECT_TRUE(progress.contains(QStringLiteral("Sending the note again (try 2 of 3)")));
    EXPECT_TRUE(progress.contains(QStringLiteral("Sending the note again (try 3 of 3)")));
    // The number is the time left of the 20 s wait: a line appears with 15 s to go, but none for
    // the full 20 s.
    EXPECT_TRUE(progress.contains(QStringLiteral("Waiting for the relays to confirm the note (15 s)")));
    EXPECT_FALSE(progress.contains(QStringLiteral("Waiting for the relays to confirm the note (20 s)")));
    EXPECT_TRUE(
        progress.contains(QStringLiteral("No relay has confirmed the note yet. Checking whether a relay has it")));
    time.run(pool->close());
}

TEST_F(BroadcastTest, SilentLookupsLeaveTheOutcomeUnknown)
{
    // The last value turns off the answer to REQ, so the relay neither confirms the event nor says
    // whether it has it.
    script(1, { Behaviour::Ok::silent, 0ms, QString(), false });
    auto pool = openPool(1);
    const BroadcastOutcome outcome = broadcast(pool, event);
    ASSERT_EQ(outcome.failures.size(), 1);
    EXPECT_EQ(outcome.failures[0].message, QStringLiteral("no OK; no answer when asked for the note"));
    EXPECT_EQ(outcome.failures[0].status, RelayAckStatus::timeout);
    // Without an answer to the look-up the note may have been stored, so the outcome must not
    // claim that it was not posted. The test before differs in just this point.
    EXPECT_FALSE(outcome.definitelyUnposted);
    time.run(pool->close());
}

TEST_F(BroadcastTest, LostConnectionIsReopenedAndSentAgain)
{
    // The first connection takes the event and drops; the second accepts it.
    int connection = 0;
    network.endpoints[relayUrl(1)] = t::ScriptedEndpoint {};
    network.endpoints[relayUrl(1)].make = [&] {
        auto relay = std::make_shared<t::ScriptedRelay>();
        // Copied into the handler, so each relay keeps the number of its own connection when the
        // counter moves on.
        const int n = ++connection;
        std::weak_ptr<t::ScriptedRelay> weak = relay;
        relay->onFrame = [n, weak](t::ScriptedRelay&, const Json& frame) {
            auto self = weak.lock();
            if (frame[0] == "EVENT" && n == 1) {
                self->push(Json::array({ "NOTICE", "going away" }));
                self->end();
            } else if (frame[0] == "EVENT") {
                self->push(Json::array({ "OK", frame[1]["id"], true, "" }));
            } else if (frame[0] == "REQ") {
                self->push(Json::array({ "EOSE", frame[1] }));
            }
        };
        return relay;
    };
    // The second relay answers at once, so the first round ends at 0 s and not after a full wait
    // for an OK.
    script(2, { Behaviour::Ok::refuse, 0ms, QStringLiteral("rate-limited: later") });
    auto pool = openPool(2);
    const BroadcastOutcome outcome = broadcast(pool, event);
    ASSERT_EQ(outcome.accepted.size(), 1);
    EXPECT_EQ(outcome.accepted[0].relay, relayUrl(1));
    // One connection from opening the pool and one from the broadcast, which reopened the lost
    // relay before it sent again.
    EXPECT_EQ(connection, 2);
    // 0 s: relay 1 lost, relay 2 refused; check (missing), 2 s pause, re-open and send: accepted at once.
    EXPECT_EQ(took, 2'000'000);
    time.run(pool->close());
}

TEST_F(BroadcastTest, NoticeOfALostRelayEndsItsFailure)
{
    // This relay stays connected and answers each EVENT with a NOTICE, never with an OK. The
    // notice is repeated with each try, yet the failure text carries it once, at the end.
    network.endpoints[relayUrl(1)] = t::ScriptedEndpoint {};
    network.endpoints[relayUrl(1)].make = [] {
        auto relay = std::make_shared<t::ScriptedRelay>();
        std::weak_ptr<t::ScriptedRelay> weak = relay;
        relay->onFrame = [weak](t::ScriptedRelay&, const Json& frame) {
            auto self = weak.lock();
            if (frame[0] == "EVENT")
                self->push(Json::array({ "NOTICE", "disk full" }));
            else if (frame[0] == "REQ")
                self->push(Json::array({ "EOSE", frame[1] }));
        };
        return relay;
    };
    auto pool = openPool(1);
    const BroadcastOutcome outcome = broadcast(pool, event);
    ASSERT_EQ(outcome.failures.size(), 1);
    EXPECT_EQ(
        outcome.failures[0].message, QStringLiteral("no OK; checked: it does not have the note; NOTICE: disk full"));
    time.run(pool->close());
}

// A relay set on loopback: real relays that accept, refuse with "blocked:", ask for NIP-42 sign-in, answer
// "duplicate:", a relay that never answers and a port where nothing listens. A thread goes out part by
// part and is read back with a REQ; nostr-tools' nip10.parse reads its thread tags.
TEST(RealRelaySet, ThreadBroadcastAndReadBack)
{
    // Each entry is a name, used for url() below, and the way that relay behaves.
    t::RelayHarness harness({ QStringLiteral("accept=accept"), QStringLiteral("blocked=blocked"),
        QStringLiteral("auth=auth"), QStringLiteral("dup=dup"), QStringLiteral("silent=silent") });
    NostrRelayTimings timings = NostrRelayTimings::standard();
    // Shorter waits on real time: the outcome, not the timing, is under test here.
    timings.acceptGrace = 300ms;
    timings.connectGrace = 2s;
    auto pool = RelayPool::create(Logger(QStringLiteral("pool")), broadcastSigner(), webSocketRelayConnector, timings);
    const QStringList relays = { harness.url(QStringLiteral("accept")), harness.url(QStringLiteral("blocked")),
        harness.url(QStringLiteral("auth")), harness.url(QStringLiteral("dup")), harness.url(QStringLiteral("silent")),
        t::RelayHarness::refusedUrl() };
    t::waitForTask(pool->openAll(relays));
    // The silent relay counts as live, since it accepts the connection and just never answers. The
    // port without a listener is the one open failure.
    EXPECT_EQ(pool->live().size(), 5);
    ASSERT_EQ(pool->openFailures().size(), 1);
    EXPECT_TRUE(pool->openFailures()[0].message.startsWith(QLatin1String("could not connect: ")));

    RelayBroadcast broadcast(
        pool, timings, Logger(QStringLiteral("broadcast")), [](const QString&) {},
        [](std::chrono::milliseconds d) { return realDelay(d); }, [] {});
    const NostrKeys& keys = broadcastKeys();
    const QString pk = keys.publicKeyHex();
    const QString hint = relays[0];
    // The parts are dated base, base + 1 and base + 2, so their times rise in thread order.
    const std::int64_t base = QDateTime::currentSecsSinceEpoch();
    QStringList ids;
    QList<NostrEvent> parts;
    for (int i = 0; i < 3; ++i) {
        NostrTags tags;
        if (i > 0) {
            // Part 1 has no tags, part 2 names part 1 as its root, and part 3 names part 1 as root
            // and part 2 as reply.
            tags.append({ QStringLiteral("e"), ids[0], hint, QStringLiteral("root"), pk });
            if (i > 1)
                tags.append({ QStringLiteral("e"), ids[i - 1], hint, QStringLiteral("reply"), pk });
            tags.append({ QStringLiteral("p"), pk });
        }
        const NostrEvent part = keys.sign(QStringLiteral("part %1 of 3").arg(i + 1), base + i, 1, tags);
        const BroadcastOutcome outcome
            = t::waitForTask(broadcast.send(part, QStringLiteral("part %1 of 3").arg(i + 1)));
        QStringList acceptedBy;
        for (const RelayAck& ack : outcome.accepted)
            acceptedBy.append(ack.relay);
        // On real sockets the order of the OKs is not fixed, so both lists are sorted before they
        // are compared.
        acceptedBy.sort();
        // The relay that asks for sign-in accepts once it is signed in to, and a "duplicate:"
        // answer counts as accepted, because the relay has the note.
        QStringList expected { relays[0], relays[2], relays[3] };
        expected.sort();
        EXPECT_EQ(acceptedBy, expected) << i;
        ASSERT_EQ(outcome.failures.size(), 2);
        EXPECT_EQ(outcome.failures[0].prefix(), QStringLiteral("blocked"));
        EXPECT_EQ(outcome.failures[1].relay, relays[4]);
        EXPECT_EQ(outcome.failures[1].status, RelayAckStatus::timeout);
        ids.append(part.id);
        parts.append(part);
    }

    // Read back from the accepting relay with a REQ, and let nip10.parse read the thread.
    const auto session = t::waitForTask(pool->reopen(relays[0]));
    ASSERT_TRUE(session);
    Json idList = Json::array();
    for (const QString& id : ids)
        idList.push_back(id);
    const RelayQueryResult read = t::waitForTask(session->query({ { "ids", idList } }, 5s));
    EXPECT_TRUE(read.complete);
    ASSERT_EQ(read.events.size(), 3);
    Json events = Json::array();
    // The relay may return the events in any order. Each is looked up by value, and the oracle
    // gets the parts in thread order so that the indexes below fit.
    for (const NostrEvent& part : parts) {
        EXPECT_TRUE(std::find(read.events.begin(), read.events.end(), part) != read.events.end());
        events.push_back(part.toJson());
    }
    const Json threads = t::runNodeScript(
        QStringLiteral(PELMORA_NOSTR_TEST_DIR "/nostr_tools_oracle.js"), { { "op", "nip10" }, { "events", events } });
    ASSERT_TRUE(threads.contains("threads"));
    // The first part has no "e" tag, so it has neither a root nor a reply.
    EXPECT_TRUE(threads["threads"][0]["root"].is_null());
    EXPECT_TRUE(threads["threads"][0]["reply"].is_null());
    EXPECT_EQ(threads["threads"][1]["root"]["id"].get<QString>(), ids[0]);
    EXPECT_EQ(threads["threads"][1]["reply"]["id"].get<QString>(), ids[0]); // a reply to the root itself
    EXPECT_EQ(threads["threads"][1]["root"]["relays"][0].get<QString>(), hint);
    EXPECT_EQ(threads["threads"][2]["root"]["id"].get<QString>(), ids[0]);
    EXPECT_EQ(threads["threads"][2]["reply"]["id"].get<QString>(), ids[1]);
    EXPECT_EQ(threads["threads"][2]["reply"]["author"].get<QString>(), pk);
    EXPECT_EQ(threads["threads"][2]["profiles"][0].get<QString>(), pk);
    t::waitForTask(pool->close());
    t::drainEvents();
}
