/*
 * Covers relay lists of kind 10002: which addresses normalise, which tags name write relays, and
 * how a fetch over several relays settles on one list. The helpers sign events that go either
 * straight into the pure functions or into relays that hand them back. The fetch runs on virtual
 * time with scripted relays, where pauses and forged signatures are exact, and again over real
 * sockets, where lists are published first and then read. One shared key signs unless a test
 * passes another, because the fetch asks for that key's list.
 */
#include "adapters/nostr/nostr_relay_list.h"

#include "adapters/nostr/nostr_broadcast.h"
#include "fake_relay.h"
#include "relay_harness.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace t = pelmora::testing;

namespace {

// Parsed on the first call and kept for the whole run, so signed lists, sign-in answers and the
// public key given to the fetch belong to one author.
const NostrKeys& listKeys()
{
    static const NostrKeys keys
        = NostrKeys::parse(QStringLiteral("c90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b14e5c9"));
    return keys;
}

RelayAuthSigner listSigner()
{
    return [](const QString& relay, const QString& challenge) {
        return listKeys().sign(QString(), QDateTime::currentSecsSinceEpoch(), 22242,
            { { QStringLiteral("relay"), relay }, { QStringLiteral("challenge"), challenge } });
    };
}

// Each address gets a bare "r" tag, which without a marker counts as a write relay. The caller
// sets createdAt because the fetch ranks lists by it.
NostrEvent relayList(std::int64_t createdAt, const QStringList& writeRelays, const NostrKeys& keys = listKeys())
{
    NostrTags tags;
    for (const QString& relay : writeRelays)
        tags.append({ QStringLiteral("r"), relay });
    return keys.sign(QString(), createdAt, 10002, tags);
}

// A relay that answers a REQ with the given events and EOSE, after a virtual pause.
QCoro::Task<void> answerLater(
    Delay delay, std::chrono::milliseconds after, std::shared_ptr<t::ScriptedRelay> relay, QList<Json> frames)
{
    // Everything is taken by value because the handler that starts this coroutine returns before
    // the pause ends; the relay and frames then live in the coroutine's own frame.
    auto waiting = delay(after);
    co_await std::move(waiting);
    for (const Json& frame : frames)
        relay->push(frame);
}

} // namespace

TEST(NostrRelayList, NormaliseTable)
{
    struct Row {
        const char* input;
        const char* expected; // nullptr: nothing
    };
    const Row rows[] = {
        { "wss://relay.example.com/", "wss://relay.example.com" },
        { "  wss://relay.example.com  ", "wss://relay.example.com" },
        { "wss://relay.example.com/inbox/", "wss://relay.example.com/inbox/" },
        { "WSS://Relay.Example.COM", "wss://relay.example.com" },
        { "ws://127.0.0.1:7777", "ws://127.0.0.1:7777" },
        { "ws://localhost:7777", "ws://localhost:7777" },
        { "ws://relay.localhost", "ws://relay.localhost" },
        { "ws://relay.test", nullptr },
        { "ws://relay.example.com", nullptr },
        { "ws://192.0.2.7:7777", nullptr },
        { "https://relay.example.com", nullptr },
        { "ws://", nullptr },
        { "not a uri", nullptr },
        { "", nullptr },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const std::optional<QString> got = normaliseRelayUrl(QString::fromUtf8(row.input));
        // Comparing the optional itself makes an empty result fail the check without being
        // dereferenced. In the other branch, got is read only when the check fails, which means
        // that it holds a value.
        if (row.expected)
            EXPECT_EQ(got, QString::fromUtf8(row.expected));
        else
            EXPECT_FALSE(got) << got->toStdString();
    }
}

TEST(NostrRelayList, WriteRelaysOfTags)
{
    const NostrEvent event = listKeys().sign(QString(), 1, 10002,
        { { QStringLiteral("r"), QStringLiteral("wss://a.test") },
            { QStringLiteral("r"), QStringLiteral("wss://b.test/"), QStringLiteral("write") },
            { QStringLiteral("r"), QStringLiteral("wss://c.test"), QStringLiteral("read") },
            { QStringLiteral("r"), QStringLiteral("wss://d.test"), QStringLiteral("other") }, { QStringLiteral("r") },
            { QStringLiteral("r"), QStringLiteral("https://e.test") },
            { QStringLiteral("p"), QStringLiteral("wss://f.test") },
            { QStringLiteral("r"), QStringLiteral("WSS://A.test") } });
    EXPECT_EQ(writeRelaysOf(event), (QStringList { QStringLiteral("wss://a.test"), QStringLiteral("wss://b.test") }));
}

// On virtual time: the newest list whose signature holds wins, ties keep the first collected, late and
// unreachable relays contribute nothing, and every session is closed before the answer.
TEST(NostrRelayList, FetchChoosesTheNewestValidList)
{
    t::VirtualTime time;
    t::ScriptedNetwork network;
    network.delay = time.delay();
    // Each wrong winner breaks one rule: newerForged (200) if signatures went unchecked, stranger
    // (300) if authors did, late (400) if the fetch waited for it. That leaves two lists at 100,
    // of which older is collected first.
    const NostrEvent older = relayList(100, { QStringLiteral("wss://old.test") });
    NostrEvent newerForged = relayList(200, { QStringLiteral("wss://forged.test") });
    newerForged.sig = relayList(200, { QStringLiteral("wss://other.test") }).sig; // a signature of another event
    const NostrEvent sameTime = relayList(100, { QStringLiteral("wss://tie.test") });
    const NostrEvent stranger = relayList(300, { QStringLiteral("wss://stranger.test") },
        NostrKeys::parse(QStringLiteral("0b432b2677937381aef05bb02a66ecd012773062cf3fa2549e44f58ed2401710")));
    const NostrEvent late = relayList(400, { QStringLiteral("wss://late.test") });

    const auto scripted = [&](const QString& url, std::chrono::milliseconds after, QList<NostrEvent> events) {
        network.endpoints[url] = t::ScriptedEndpoint {};
        network.endpoints[url].make = [&time, after, events] {
            auto relay = std::make_shared<t::ScriptedRelay>();
            // The handler is stored in the relay itself, so a shared pointer here would form a
            // cycle and the relay would never be freed.
            std::weak_ptr<t::ScriptedRelay> weak = relay;
            relay->onFrame = [&time, after, events, weak](t::ScriptedRelay&, const Json& frame) {
                if (frame[0] != "REQ")
                    return;
                QList<Json> frames;
                for (const NostrEvent& e : events)
                    frames.append(Json::array({ "EVENT", frame[1], e.toJson() }));
                frames.append(Json::array({ "EOSE", frame[1] }));
                // Nobody awaits this task: the coroutine runs on by itself, and the pointer from
                // lock() keeps the relay alive until it has pushed its frames.
                auto answering = answerLater(time.delay(), after, weak.lock(), frames);
            };
            return relay;
        };
    };
    scripted(QStringLiteral("wss://one.test"), 100ms, { older, newerForged });
    scripted(QStringLiteral("wss://two.test"), 200ms, { sameTime, stranger });
    scripted(QStringLiteral("wss://slow.test"), 6s, { late });
    network.endpoints[QStringLiteral("wss://down.test")] = { t::ScriptedEndpoint::Kind::refuses };

    const DateTime begin = time.now();
    auto fetching = fetchWriteRelays({ QStringLiteral("wss://one.test"), QStringLiteral("wss://two.test"),
                                         QStringLiteral("wss://slow.test"), QStringLiteral("wss://down.test") },
        Logger(QStringLiteral("list")), listKeys().publicKeyHex(), listSigner(), network.connector(), time.delay());
    const QStringList found = time.run(std::move(fetching));
    EXPECT_EQ(found, QStringList { QStringLiteral("wss://old.test") });
    // The slow relay would answer after 6 s, so exactly 5 s shows that the fetch's own limit ended
    // the wait.
    EXPECT_EQ(time.now().microsecondsSinceEpoch() - begin.microsecondsSinceEpoch(), 5'000'000);
    for (const auto& [url, connections] : network.connections)
        for (const auto& c : connections)
            EXPECT_TRUE(c->closedByClient) << url.toStdString();
    // Lets the answer still due at 6 s run while the relays and the clock exist.
    time.runOut();

    // Nothing reachable: an empty list, nothing raised.
    auto none = fetchWriteRelays({ QStringLiteral("wss://down.test") }, Logger(QStringLiteral("list")),
        listKeys().publicKeyHex(), listSigner(), network.connector(), time.delay());
    EXPECT_TRUE(time.run(std::move(none)).isEmpty());
}

TEST(NostrRelayList, FetchFromARealRelay)
{
    t::RelayHarness harness({ QStringLiteral("accept=accept"), QStringLiteral("auth=auth") });
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // Publish a list to each relay; the one behind NIP-42 holds the newer list.
    const NostrEvent first = relayList(now - 10, { QStringLiteral("wss://first.test") });
    const NostrEvent second
        = relayList(now, { QStringLiteral("wss://second.test"), QStringLiteral("wss://third.test/") });
    const QList<std::pair<QString, NostrEvent>> publishes
        = { { QStringLiteral("accept"), first }, { QStringLiteral("auth"), second } };
    for (const auto& [name, event] : publishes) {
        auto opening = RelaySession::open(harness.url(name), Logger(QStringLiteral("t")), listSigner(), 5s);
        auto session = t::waitForTask(std::move(opening)).session;
        ASSERT_TRUE(session);
        session->send(event);
        // Waiting for the acceptance ensures that the relay has taken the list before the fetch
        // asks for it.
        EXPECT_EQ(t::waitForTask(session->answerFor(event.id)).status, RelayAckStatus::accepted);
        t::waitForTask(session->close());
    }
    auto fetching = fetchWriteRelays(
        { harness.url(QStringLiteral("accept")), harness.url(QStringLiteral("auth")), t::RelayHarness::refusedUrl() },
        Logger(QStringLiteral("list")), listKeys().publicKeyHex(), listSigner());
    // The list behind sign-in is ten seconds newer, so getting it shows that the fetch
    // authenticated. Its third.test address comes back without the slash, and the refused address
    // adds nothing.
    EXPECT_EQ(t::waitForTask(std::move(fetching)),
        (QStringList { QStringLiteral("wss://second.test"), QStringLiteral("wss://third.test") }));
    t::drainEvents();
}
