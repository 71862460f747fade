/*
 * Exercises a relay session: how sent events get their answers, how queries end, how a sign-in
 * makes a refused frame go out again, and what becomes of frames that cannot be used. The first
 * tests script the relay's side in a handler that sees the client's frames and pushes replies, on
 * virtual time, so that limits of 8 and 10 seconds can be checked exactly. Later ones talk to
 * running relays over the system's sockets, where control characters, message sizes and floods
 * come into play. In both, an event is sent first and its answer then asked for by the event's id.
 */
#include "adapters/nostr/nostr_relay.h"
#include "http/http_errors.h"
#include "util/crypto.h"

#include "fake_relay.h"
#include "node_script.h"
#include "relay_harness.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace t = pelmora::testing;

namespace {

// Kept as text as well as parsed, because the control character test signs one event by hand and
// hands the secret to a Node script for another.
const QString kTestSecret = QStringLiteral("67d3c9d11118bf9c15eb5a18290db7239a217fd28552cd2de8a8a0332cdef733");
const QString kUrl = QStringLiteral("wss://relay.test");

NostrKeys testKeys()
{
    return NostrKeys::parse(kTestSecret);
}

std::int64_t nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The keys are captured by value, so the signer outlives the argument, which in the open tests is
// a temporary. It answers a challenge with the kind 22242 event of NIP-42.
RelayAuthSigner signerFor(const NostrKeys& keys)
{
    return [keys](const QString& relay, const QString& challenge) {
        return keys.sign(QString(), nowSeconds(), 22242,
            { { QStringLiteral("relay"), relay }, { QStringLiteral("challenge"), challenge } });
    };
}

// The logger's sink keeps the address of this object, so it must stay in place and outlive the
// sessions that log through it.
struct LogLines {
    QStringList lines;
    Logger logger()
    {
        return Logger(QStringLiteral("test"), [this](const LogRecord& r) { lines.append(r.message); });
    }
};

// A session over one scripted relay, on virtual time.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        network.delay = time.delay();
        network.endpoints[kUrl] = t::ScriptedEndpoint {};
        // The member is read when a connection is made, not here, so a test can put another relay
        // in place and open a new session to it, as OkFramesTable does.
        network.endpoints[kUrl].make = [this] { return relay; };
        auto opening = RelaySession::open(kUrl, log.logger(), signerFor(keys), 8s, network.connector(), time.delay());
        RelayOpenResult opened = time.run(std::move(opening));
        ASSERT_TRUE(opened.session);
        session = opened.session;
    }
    void TearDown() override
    {
        // The session is null when SetUp stopped at its ASSERT: gtest then skips the test body but
        // still runs TearDown.
        if (session)
            time.run(session->close());
        // Works off the timers left over from the test while the objects they may touch still
        // exist.
        time.runOut();
    }

    // Time, kind and tags are fixed, so the id varies with the text alone. Two notes that must
    // count as separate events need different texts.
    NostrEvent note(const QString& text) { return keys.sign(text, 1700000000, 1, {}); }

    /// Sends, lets the script answer, then closes the session so that an open answer settles.
    RelayAck sendAndSettle(const NostrEvent& event)
    {
        session->send(event);
        // The answer is requested before the close, so an OK that the script has pushed settles it
        // first, and only an answer still open turns into "connection closed".
        auto answering = session->answerFor(event.id);
        t::settle();
        time.run(session->close());
        return time.run(std::move(answering));
    }

    // Members are destroyed from last to first, so the session goes before the log, the relay, the
    // network and the clock that it uses. Keep it declared last.
    t::VirtualTime time;
    t::ScriptedNetwork network;
    std::shared_ptr<t::ScriptedRelay> relay = std::make_shared<t::ScriptedRelay>();
    NostrKeys keys = testKeys();
    LogLines log;
    std::shared_ptr<RelaySession> session;
};

} // namespace

TEST_F(SessionTest, OkFramesTable)
{
    struct Row {
        // The tail [true] goes out as ["OK", id, true]. Acceptance takes a JSON true; the text
        // "true" is a rejection. An empty tail carries no verdict, so the frame is passed over and
        // the answer stays open until the close. A message that is not text is kept as its JSON,
        // 42 as "42".
        Json tail; // the OK frame after the id
        RelayAckStatus status;
        QString message;
        // The part of a rejection before its colon, trimmed and in lower case: "Blocked : no"
        // gives "blocked". It is empty when nothing precedes the colon, when there is no colon,
        // and for the duplicate, which counts as accepted.
        QString prefix;
    };
    const Row rows[] = {
        { Json::parse("[true]"), RelayAckStatus::accepted, QString(), QString() },
        { Json::parse(R"(["true", "x"])"), RelayAckStatus::rejected, QStringLiteral("x"), QString() },
        { Json::parse("[]"), RelayAckStatus::connectionError, QStringLiteral("connection closed"), QString() },
        { Json::parse(R"([false, "DUPLICATE: have it"])"), RelayAckStatus::accepted,
            QStringLiteral("DUPLICATE: have it"), QString() },
        { Json::parse(R"([false, "rate-limited: slow down"])"), RelayAckStatus::rejected,
            QStringLiteral("rate-limited: slow down"), QStringLiteral("rate-limited") },
        { Json::parse(R"([false, "Blocked : no"])"), RelayAckStatus::rejected, QStringLiteral("Blocked : no"),
            QStringLiteral("blocked") },
        { Json::parse(R"([false, ":odd"])"), RelayAckStatus::rejected, QStringLiteral(":odd"), QString() },
        { Json::parse(R"([false, "no colon here"])"), RelayAckStatus::rejected, QStringLiteral("no colon here"),
            QString() },
        { Json::parse(R"([false, 42])"), RelayAckStatus::rejected, QStringLiteral("42"), QString() },
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tail.dump());
        // A fresh session per row: the previous one was closed to settle its answer.
        relay = std::make_shared<t::ScriptedRelay>();
        relay->onFrame = [&row](t::ScriptedRelay& r, const Json& frame) {
            if (frame[0] != "EVENT")
                return;
            Json ok = Json::array({ "OK", frame[1]["id"] });
            for (const Json& e : row.tail)
                ok.push_back(e);
            r.push(ok);
        };
        auto opening = RelaySession::open(kUrl, log.logger(), signerFor(keys), 8s, network.connector(), time.delay());
        // Replaces the session from SetUp, then that of the row before. The last row's session is
        // closed twice, in sendAndSettle and again in TearDown, so close() has to bear a repeated
        // call.
        session = time.run(std::move(opening)).session;
        const RelayAck ack = sendAndSettle(note(QStringLiteral("row %1").arg(++n)));
        EXPECT_EQ(ack.status, row.status);
        EXPECT_EQ(ack.message, row.message);
        EXPECT_EQ(ack.prefix(), row.prefix);
        EXPECT_EQ(ack.relay, kUrl);
    }
    // The message goes in brackets after the status, and the brackets are left out when it is
    // empty, as for the timeout below.
    EXPECT_EQ((RelayAck { kUrl, RelayAckStatus::rejected, QStringLiteral("blocked: x") }).text(),
        QStringLiteral("wss://relay.test: rejected (blocked: x)"));
    EXPECT_EQ(
        (RelayAck { kUrl, RelayAckStatus::timeout, QString() }).text(), QStringLiteral("wss://relay.test: timeout"));
}

TEST_F(SessionTest, AuthRequiredThenAuthSendsOnceMore)
{
    // The first refusal is followed by a challenge, the sign-in is accepted and the event is
    // written again. The second refusal then stands although it too says auth-required, so a relay
    // that keeps refusing cannot draw the session into a loop.
    int events = 0;
    relay->onFrame = [&](t::ScriptedRelay& r, const Json& frame) {
        if (frame[0] == "EVENT") {
            ++events;
            r.push(Json::array(
                { "OK", frame[1]["id"], false, events == 1 ? "auth-required: sign in" : "auth-required: still no" }));
            // The challenge arrives after the refusal, so the session has to hold the refused
            // event back until it can sign in.
            if (events == 1)
                r.push(Json::array({ "AUTH", "challenge-1" }));
        } else if (frame[0] == "AUTH") {
            r.push(Json::array({ "OK", frame[1]["id"], true, "" }));
        }
    };
    const NostrEvent event = note(QStringLiteral("needs auth"));
    session->send(event);
    const RelayAck ack = time.run(session->answerFor(event.id));
    EXPECT_EQ(ack.status, RelayAckStatus::rejected);
    EXPECT_EQ(ack.message, QStringLiteral("auth-required: still no"));
    ASSERT_EQ(relay->sentOf("EVENT").size(), 2);
    const QList<Json> auths = relay->sentOf("AUTH");
    ASSERT_EQ(auths.size(), 1);
    const std::optional<NostrEvent> authEvent = NostrEvent::fromJson(auths[0][1]);
    ASSERT_TRUE(authEvent);
    EXPECT_EQ(authEvent->kind, 22242);
    // The relay tag repeats the address the session was opened with, and the challenge tag the
    // relay's text unchanged.
    EXPECT_EQ(authEvent->tags,
        (NostrTags {
            { QStringLiteral("relay"), kUrl }, { QStringLiteral("challenge"), QStringLiteral("challenge-1") } }));
    EXPECT_TRUE(verifyNostrSignature(*authEvent));
}

TEST_F(SessionTest, AuthNeverAcceptedGivesTheFirstRefusalAfterTenSeconds)
{
    // The relay sends a challenge but no OK for the sign-in. After ten seconds the session gives
    // up and answers with the refusal it already holds, not with a timeout, and the event is not
    // written again.
    relay->onFrame = [&](t::ScriptedRelay& r, const Json& frame) {
        if (frame[0] == "EVENT") {
            r.push(Json::array({ "OK", frame[1]["id"], false, "auth-required: sign in" }));
            r.push(Json::array({ "AUTH", "c" }));
        }
    };
    const NostrEvent event = note(QStringLiteral("silent auth"));
    const DateTime start = time.now();
    session->send(event);
    const RelayAck ack = time.run(session->answerFor(event.id));
    EXPECT_EQ(ack.message, QStringLiteral("auth-required: sign in"));
    EXPECT_EQ(time.now().microsecondsSinceEpoch() - start.microsecondsSinceEpoch(), 10'000'000);
    EXPECT_EQ(relay->sentOf("EVENT").size(), 1);
}

TEST_F(SessionTest, QueriesIdsEoseClosedAndAuth)
{
    // Three queries produce four REQ frames: the third is refused until sign-in and then goes out
    // again under the same id. The handler tells the steps apart by counting.
    const NostrEvent stored = note(QStringLiteral("stored"));
    int reqs = 0;
    relay->onFrame = [&](t::ScriptedRelay& r, const Json& frame) {
        if (frame[0] == "AUTH")
            r.push(Json::array({ "OK", frame[1]["id"], true }));
        if (frame[0] != "REQ")
            return;
        ++reqs;
        const Json id = frame[1];
        if (reqs == 1) { // a stored event, an unregistered id's frames, then EOSE
            r.push(Json::array({ "EVENT", "other", stored.toJson() }));
            r.push(Json::array({ "EVENT", id, stored.toJson() }));
            // The content changes while id and signature stay, so the event no longer verifies and
            // is left out. With the event for "other" also passed over, one of the three remains.
            Json broken = stored.toJson();
            broken["content"] = "tampered";
            r.push(Json::array({ "EVENT", id, broken }));
            r.push(Json::array({ "EOSE", "other" }));
            r.push(Json::array({ "EOSE", id }));
        } else if (reqs == 2) {
            // Any stored events may still be unsent when the relay closes a query with an error,
            // so the result is not complete, and no sign-in or second attempt follows.
            r.push(Json::array({ "CLOSED", id, "error: shutting down" }));
        } else if (reqs == 3) {
            r.push(Json::array({ "CLOSED", id, "auth-required: sign in" }));
            r.push(Json::array({ "AUTH", "c2" }));
        } else if (reqs == 4) { // the same query once more after authentication
            r.push(Json::array({ "EOSE", id }));
        }
    };
    const RelayQueryResult first = time.run(session->query({ { "kinds", { 1 } } }, 5s));
    EXPECT_TRUE(first.complete);
    ASSERT_EQ(first.events.size(), 1);
    EXPECT_EQ(first.events[0], stored);
    const RelayQueryResult second = time.run(session->query({ { "kinds", { 1 } } }, 5s));
    EXPECT_FALSE(second.complete);
    const RelayQueryResult third = time.run(session->query({ { "kinds", { 1 } } }, 5s));
    EXPECT_TRUE(third.complete);

    const QList<Json> reqFrames = relay->sentOf("REQ");
    ASSERT_EQ(reqFrames.size(), 4);
    EXPECT_EQ(reqFrames[0][1], "pelmora-1");
    EXPECT_EQ(reqFrames[1][1], "pelmora-2");
    EXPECT_EQ(reqFrames[2][1], "pelmora-3");
    EXPECT_EQ(reqFrames[3][1], "pelmora-3");
    // CLOSE for the queries still registered when they ended; none for the one the relay closed.
    const QList<Json> closes = relay->sentOf("CLOSE");
    // The relay closed pelmora-3 as well, but sending it again after sign-in registered it anew,
    // so its EOSE is followed by a CLOSE.
    ASSERT_EQ(closes.size(), 2);
    EXPECT_EQ(closes[0][1], "pelmora-1");
    EXPECT_EQ(closes[1][1], "pelmora-3");
}

TEST_F(SessionTest, LookupFoundMissingUnknown)
{
    // Only an EOSE with no event before it proves that the relay lacks the event. A matching event
    // is enough for found, even without EOSE, and silence gives unknown after 8 s, so a slow relay
    // is not mistaken for one without the event.
    const NostrEvent held = note(QStringLiteral("held"));
    int reqs = 0;
    relay->onFrame = [&](t::ScriptedRelay& r, const Json& frame) {
        if (frame[0] != "REQ")
            return;
        ++reqs;
        if (reqs == 1)
            r.push(Json::array({ "EOSE", frame[1] }));
        else if (reqs == 2)
            r.push(Json::array({ "EVENT", frame[1], held.toJson() })); // found, without EOSE
        // the third stays silent
    };
    EXPECT_EQ(time.run(session->lookup(held.id)), RelayLookupStatus::missing);
    EXPECT_EQ(time.run(session->lookup(held.id)), RelayLookupStatus::found);
    const DateTime start = time.now();
    EXPECT_EQ(time.run(session->lookup(held.id)), RelayLookupStatus::unknown);
    EXPECT_EQ(time.now().microsecondsSinceEpoch() - start.microsecondsSinceEpoch(), 8'000'000);
}

TEST_F(SessionTest, FramesDroppedAndLogged)
{
    // These frames come unasked, outside a handler. The NOTICE follows three unusable ones and is
    // still read, so they do not end the session. A challenge must be text: the number 5 brings no
    // AUTH reply.
    relay->pushText(QStringLiteral("not json"));
    relay->push(Json::array());
    relay->push(Json::object());
    relay->push(Json::array({ "NOTICE", "slow down" }));
    relay->push(Json::array({ "UNKNOWN", 1, 2 }));
    relay->push(Json::array({ "AUTH", 5 }));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("wss://relay.test sent non-JSON frame")));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("wss://relay.test NOTICE: slow down")));
    EXPECT_EQ(session->lastNotice(), QStringLiteral("slow down"));
    EXPECT_TRUE(relay->sentOf("AUTH").empty());
}

// A frame nested deeper than JSON is read is dropped like any frame that is not JSON; one just within the
// limit, and brackets inside texts, read as usual.
TEST_F(SessionTest, FramesNestedTooDeepAreDropped)
{
    // For example, lists(2) is "[[]]". The return type is spelled out so that a real QString comes
    // back even where Qt's string builder makes + yield an expression over temporaries.
    const auto lists = [](int depth) -> QString { return QString(depth, u'[') + QString(depth, u']'); };
    // Far too deep in both shapes, directly in the frame and inside an object. Neither may leave a
    // notice behind.
    relay->pushText(u"[\"NOTICE\"," + lists(60000) + u']');
    relay->pushText(u"[\"NOTICE\",{\"a\":" + lists(60000) + u"}]");
    EXPECT_EQ(log.lines.count(QStringLiteral("wss://relay.test sent non-JSON frame")), 2);
    EXPECT_FALSE(session->lastNotice());
    // The frame's own array counts as a level: 128 lists inside it make 129 and are dropped, while
    // the 127 below make 128 and are read. The limit is therefore 128 levels.
    relay->pushText(u"[\"NOTICE\"," + lists(128) + u']');
    EXPECT_EQ(log.lines.count(QStringLiteral("wss://relay.test sent non-JSON frame")), 3);
    relay->pushText(u"[\"NOTICE\"," + lists(127) + u']');
    // A notice that is not text is kept as its JSON, here 254 brackets, short enough not to be
    // cut.
    EXPECT_EQ(session->lastNotice(), lists(127));
    // Brackets inside a text are no nesting: the frame is read, and its text kept cut as relay texts are.
    const QString brackets = QString(60000, u'[');
    relay->pushText(u"[\"NOTICE\",\"" + brackets + u"\"]");
    EXPECT_EQ(session->lastNotice(), cutRawText(brackets));
    EXPECT_EQ(log.lines.count(QStringLiteral("wss://relay.test sent non-JSON frame")), 3);
}

TEST_F(SessionTest, ClosedAndFailedSessions)
{
    // Asking about an event that was never sent is a mistake of the caller, so it throws instead
    // of waiting for an OK that cannot come.
    EXPECT_THROW(time.run(session->answerFor(QStringLiteral("never"))), std::logic_error);

    // An accepted event is never written again through the same session.
    relay->onFrame = [](t::ScriptedRelay& r, const Json& frame) {
        if (frame[0] == "EVENT")
            r.push(Json::array({ "OK", frame[1]["id"], true }));
    };
    const NostrEvent first = note(QStringLiteral("first"));
    session->send(first);
    EXPECT_EQ(time.run(session->answerFor(first.id)).status, RelayAckStatus::accepted);
    session->send(first);
    EXPECT_EQ(relay->sentOf("EVENT").size(), 1);

    // A write that fails answers "send failed" and leaves the session open.
    relay->failSends = true;
    const NostrEvent second = note(QStringLiteral("second"));
    session->send(second);
    EXPECT_EQ(time.run(session->answerFor(second.id)).message, QStringLiteral("send failed"));
    EXPECT_FALSE(session->closed());
    // A REQ that cannot be written ends the query as not complete, so its empty result does not
    // read as the relay having nothing.
    EXPECT_FALSE(time.run(session->query({ { "ids", { "x" } } }, 5s)).complete);
    relay->failSends = false;

    // The relay ends the stream: open answers fail, later sends and queries answer at once.
    relay->onFrame = {};
    const NostrEvent third = note(QStringLiteral("third"));
    session->send(third);
    // Taken while the stream is still up, so this answer is open when the relay ends it and
    // carries that reason. The fourth event, sent afterwards, gets the plain "connection closed".
    auto waiting = session->answerFor(third.id);
    relay->end();
    EXPECT_EQ(time.run(std::move(waiting)).message, QStringLiteral("connection closed by relay"));
    EXPECT_TRUE(session->closed());
    const NostrEvent fourth = note(QStringLiteral("fourth"));
    // Counts frames of every type, so the comparison below shows that neither the fourth event nor
    // the query reached the relay.
    const int written = static_cast<int>(relay->sent.size());
    session->send(fourth);
    EXPECT_EQ(time.run(session->answerFor(fourth.id)).message, QStringLiteral("connection closed"));
    const RelayQueryResult none = time.run(session->query({ { "ids", { "x" } } }, 5s));
    EXPECT_FALSE(none.complete);
    EXPECT_EQ(relay->sent.size(), written);
    // An answer that was settled before the stream ended keeps its result and can be asked for
    // again.
    EXPECT_EQ(time.run(session->answerFor(first.id)).status, RelayAckStatus::accepted);
}

TEST(RelaySessionOpen, TimeOutsRefusalsAndLateConnections)
{
    t::VirtualTime time;
    t::ScriptedNetwork network;
    network.delay = time.delay();
    const QString hangs = QStringLiteral("wss://hangs.test");
    const QString late = QStringLiteral("wss://late.test");
    const QString refused = QStringLiteral("wss://refused.test");
    network.endpoints[hangs] = { t::ScriptedEndpoint::Kind::hangs };
    // Connects one second after the 8 s limit used below, so the open has already failed when this
    // connection turns up.
    network.endpoints[late] = { t::ScriptedEndpoint::Kind::connects, 9s };
    network.endpoints[refused] = { t::ScriptedEndpoint::Kind::refuses };
    const Logger logger(QStringLiteral("test"));
    const RelayAuthSigner signer = signerFor(testKeys());

    struct Row {
        QString url;
        QString message;
    };
    // A timeout reads the same whether the connection never comes or comes too late. An address
    // without a scheme fails with the same status as a refused connection, and its message starts
    // the same way.
    const Row rows[] = {
        { hangs, QStringLiteral("connection timed out") },
        { late, QStringLiteral("connection timed out") },
        { refused, QStringLiteral("could not connect: Connection refused") },
        { QStringLiteral("relay.test"), QStringLiteral("could not connect: not a relay address") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url.toStdString());
        auto opening = RelaySession::open(row.url, logger, signer, 8s, network.connector(), time.delay());
        const RelayOpenResult result = time.run(std::move(opening));
        EXPECT_FALSE(result.session);
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->status, RelayAckStatus::connectionError);
        EXPECT_EQ(result.failure->message, row.message);
        EXPECT_EQ(result.failure->relay, row.url);
    }
    // The connection that arrived after the limit was closed, not kept.
    time.runOut();
    ASSERT_EQ(network.connections[late].size(), 1);
    EXPECT_TRUE(network.connections[late][0]->closedByClient);
}

// Against a real relay (@nostr-relay over ws) through the system's WebSocket connector.
class RealRelayTest : public ::testing::Test {
protected:
    // One harness serves the whole suite, so what a relay stored in one test may still be there in
    // the next. Tests therefore look for their own events by id and do not count on an empty
    // relay.
    static void SetUpTestSuite()
    {
        harness = new t::RelayHarness({ QStringLiteral("accept=accept"), QStringLiteral("blocked=blocked"),
            QStringLiteral("auth=auth"), QStringLiteral("dup=dup"), QStringLiteral("silent=silent"),
            QStringLiteral("bigframe=bigframe"), QStringLiteral("fragments=fragments"), QStringLiteral("header=header"),
            QStringLiteral("deaf=deaf"), QStringLiteral("long=long"), QStringLiteral("flood=flood") });
    }
    // Runs what is still queued in Qt's event loop while this fixture's log, which the sessions
    // write to, exists.
    void TearDown() override { t::drainEvents(); }
    static void TearDownTestSuite()
    {
        delete harness;
        harness = nullptr;
    }

    // The failure is recorded with EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value. The pointer is null in that case.
    std::shared_ptr<RelaySession> openSession(const QString& name)
    {
        auto opening = RelaySession::open(harness->url(name), log.logger(), signerFor(keys), 8s);
        RelayOpenResult opened = t::waitForTask(std::move(opening));
        EXPECT_TRUE(opened.session) << (opened.failure ? opened.failure->text().toStdString() : "");
        return opened.session;
    }
    // The order matters: answerFor throws for an event that was not sent through the session.
    RelayAck publish(const std::shared_ptr<RelaySession>& session, const NostrEvent& event)
    {
        session->send(event);
        return t::waitForTask(session->answerFor(event.id));
    }

    static t::RelayHarness* harness;
    NostrKeys keys = testKeys();
    LogLines log;
};

t::RelayHarness* RealRelayTest::harness = nullptr;

TEST_F(RealRelayTest, AnswersOfRealRelays)
{
    // The same event goes to all four relays, so a single id serves for the reads afterwards.
    const NostrEvent event = keys.sign(QStringLiteral("hello relay"), nowSeconds(), 1, {});
    struct Row {
        QString relay;
        RelayAckStatus status;
        QString prefix;
    };
    const Row rows[] = {
        { QStringLiteral("accept"), RelayAckStatus::accepted, QString() },
        { QStringLiteral("blocked"), RelayAckStatus::rejected, QStringLiteral("blocked") },
        { QStringLiteral("auth"), RelayAckStatus::accepted, QString() }, // after NIP-42 sign-in
        { QStringLiteral("dup"), RelayAckStatus::accepted, QString() }, // "duplicate:" counts as held
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.relay.toStdString());
        auto session = openSession(row.relay);
        ASSERT_TRUE(session);
        const RelayAck ack = publish(session, event);
        EXPECT_EQ(ack.status, row.status) << ack.text().toStdString();
        EXPECT_EQ(ack.prefix(), row.prefix);
        t::waitForTask(session->close());
    }

    // Read back with a REQ on a new session; the relay that asks for sign-in also takes a query after AUTH.
    auto reader = openSession(QStringLiteral("accept"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(t::waitForTask(reader->lookup(event.id)), RelayLookupStatus::found);
    // Sixty-four hex digits form a valid id that the event does not have, so the relay handles the
    // request as usual and missing comes from its EOSE, not from a refusal.
    EXPECT_EQ(t::waitForTask(reader->lookup(QString(64, QLatin1Char('a')))), RelayLookupStatus::missing);
    t::waitForTask(reader->close());
    auto authReader = openSession(QStringLiteral("auth"));
    // A NIP-42 sign-in lasts for one connection. The session that published has been closed, so
    // this one has to answer a challenge of its own before the query completes.
    const RelayQueryResult read = t::waitForTask(authReader->query({ { "ids", { toStd(event.id) } } }, 5s));
    EXPECT_TRUE(read.complete);
    ASSERT_EQ(read.events.size(), 1);
    EXPECT_EQ(read.events[0], event);
    t::waitForTask(authReader->close());
}

// The C0 control characters beyond JSON's seven escapes: this relay, like every relay written in
// JavaScript, hashes the JSON.stringify form (\u0001) where NIP-01 hashes the character itself, and refuses
// the NIP-01 id as "invalid: id is wrong". The signer leaves such characters out, so both kinds agree.
TEST_F(RealRelayTest, ControlCharactersInContent)
{
    auto session = openSession(QStringLiteral("accept"));
    ASSERT_TRUE(session);
    // The tab has a short JSON escape and stays, while 0x07 and 0x1F have none and are left out by
    // the signer, which gives "bell and\t".
    const QString content = QStringLiteral("bell") + QChar(0x07) + QStringLiteral(" and\t") + QChar(0x1F);
    const NostrTags tags = { { QStringLiteral("t"), QStringLiteral("x") + QChar(0x01) } };

    // The evidence: an event that keeps the character, with its NIP-01 id, is refused.
    NostrEvent verbatim = keys.sign(QStringLiteral("placeholder"), nowSeconds(), 1, {});
    // Signing the placeholder supplies the public key, time and empty tags. Content, id and
    // signature are then replaced by hand, because sign() would strip the characters this event
    // has to carry. Id and signature must both be redone, as the signature covers the id.
    verbatim.content = content;
    verbatim.id = nostrEventId(content, verbatim.createdAt, 1, verbatim.pubkey, {});
    verbatim.sig
        = hexEncode(crypto::schnorrSign(hexDecode(verbatim.id), hexDecode(kTestSecret), QByteArray(32, '\x01')));
    const RelayAck refused = publish(session, verbatim);
    EXPECT_EQ(refused.status, RelayAckStatus::rejected);
    EXPECT_EQ(refused.message, QStringLiteral("invalid: id is wrong"));

    const NostrEvent signedEvent = keys.sign(content, nowSeconds(), 1, tags);
    EXPECT_EQ(signedEvent.content, QStringLiteral("bell and\t"));
    EXPECT_EQ(signedEvent.tags, (NostrTags { { QStringLiteral("t"), QStringLiteral("x") } }));
    const RelayAck ack = publish(session, signedEvent);
    EXPECT_EQ(ack.status, RelayAckStatus::accepted) << ack.text().toStdString();
    EXPECT_EQ(t::waitForTask(session->lookup(signedEvent.id)), RelayLookupStatus::found);

    // An event that nostr-tools made with the characters kept (another client's reply, say) is stored by the
    // relay under its JSON.stringify id, and reads back here under that id.
    const Json made = t::runNodeScript(QStringLiteral(PELMORA_NOSTR_TEST_DIR "/nostr_tools_oracle.js"),
        { { "op", "sign" }, { "secret", toStd(kTestSecret) },
            { "events",
                Json::array({ Json { { "kind", 1 }, { "created_at", nowSeconds() },
                    { "tags", Json::array({ Json::array({ "t", toStd(tags[0][1]) }) }) },
                    { "content", toStd(content) } } }) } });
    ASSERT_TRUE(made.contains("events"));
    const Json& j = made["events"][0];
    // Assembled field by field without sign(), which would drop the control characters and compute
    // another id. The tags and content are the originals that the script was given.
    NostrEvent byTools { j["id"].get<QString>(), j["pubkey"].get<QString>(), j["created_at"].get<std::int64_t>(), 1,
        tags, content, j["sig"].get<QString>() };
    const RelayAck stored = publish(session, byTools);
    EXPECT_EQ(stored.status, RelayAckStatus::accepted) << stored.text().toStdString();
    const RelayQueryResult read = t::waitForTask(session->query({ { "ids", { toStd(byTools.id) } } }, 5s));
    EXPECT_TRUE(read.complete);
    ASSERT_EQ(read.events.size(), 1);
    // The check on events read back has to accept the JSON.stringify form of the id too: if it
    // knew the NIP-01 form alone, this event would be discarded and the result empty.
    EXPECT_EQ(read.events[0], byTools);
    t::waitForTask(session->close());
}

TEST_F(RealRelayTest, SilentRelayLeavesTheAnswerOpenUntilClosed)
{
    auto session = openSession(QStringLiteral("silent"));
    ASSERT_TRUE(session);
    const NostrEvent event = keys.sign(QStringLiteral("into the void"), nowSeconds(), 1, {});
    session->send(event);
    auto answering = session->answerFor(event.id);
    // Lets the event go out and gives a reply the chance to arrive, so the answer is open because
    // of the relay's silence when the close settles it.
    t::drainEvents();
    t::waitForTask(session->close());
    EXPECT_EQ(t::waitForTask(std::move(answering)).message, QStringLiteral("connection closed"));

    auto refusedOpen = RelaySession::open(t::RelayHarness::refusedUrl(), log.logger(), signerFor(keys), 8s);
    const RelayOpenResult refused = t::waitForTask(std::move(refusedOpen));
    ASSERT_TRUE(refused.failure);
    // Only the start is compared, because the reason after it comes from the system and need not
    // read the same everywhere.
    EXPECT_TRUE(refused.failure->message.startsWith(QLatin1String("could not connect: ")))
        << refused.failure->message.toStdString();
}

// A relay that sends more than a message may hold is disconnected with a clear reason: a single frame over the
// limit, a message over it in frames under it, and a frame whose header alone announces 2 GiB (refused on
// the header, without waiting for a payload that never comes).
TEST_F(RealRelayTest, OversizedMessagesEndTheSession)
{
    // Pins the limit at 1024 × 1024 bytes, because the message expected below names it as 1 MiB.
    // Whoever changes the limit has to change that text with it.
    ASSERT_EQ(relayMessageLimit, 1048576);
    for (const QString& name :
        { QStringLiteral("bigframe"), QStringLiteral("fragments"), QStringLiteral("header"), QStringLiteral("deaf") }) {
        SCOPED_TRACE(name.toStdString());
        log.lines.clear();
        auto session = openSession(name);
        ASSERT_TRUE(session);
        const NostrEvent event = keys.sign(QStringLiteral("answered too loudly"), nowSeconds(), 1, {});
        const RelayAck ack = publish(session, event);
        EXPECT_EQ(ack.status, RelayAckStatus::connectionError);
        EXPECT_EQ(ack.message, QStringLiteral("connection error: the relay sent a message larger than 1 MiB"));
        EXPECT_TRUE(session->closed());
        // The oversized message is dropped whole, so no part of it turns up as a notice.
        EXPECT_FALSE(session->lastNotice());
        EXPECT_TRUE(log.lines.contains(harness->url(name) + QStringLiteral(" WebSocket error")));
        // Nothing more goes to it, even where the relay never answers the closing frame ("deaf").
        const NostrEvent next = keys.sign(QStringLiteral("and again"), nowSeconds(), 1, {});
        // The size is given as the reason to the answer that was open when the connection failed.
        // An event sent later learns only that the session is closed.
        const RelayAck again = publish(session, next);
        EXPECT_EQ(again.status, RelayAckStatus::connectionError);
        EXPECT_EQ(again.message, QStringLiteral("connection closed"));
        t::waitForTask(session->close());
    }
}

// A message of exactly the limit is taken; what the relay says is kept cut to 600 characters and "…".
TEST_F(RealRelayTest, RelayTextsAreKeptCut)
{
    auto session = openSession(QStringLiteral("long"));
    ASSERT_TRUE(session);
    const NostrEvent event = keys.sign(QStringLiteral("a long answer"), nowSeconds(), 1, {});
    const RelayAck ack = publish(session, event);
    EXPECT_FALSE(session->closed());
    EXPECT_EQ(ack.status, RelayAckStatus::rejected);
    EXPECT_EQ(ack.prefix(), QStringLiteral("blocked"));
    // The cut counts the whole message: "blocked: " takes 9 characters and 591 of the y's make up
    // the 600, followed by the ellipsis. Since only the end is lost, prefix() still finds
    // "blocked".
    EXPECT_EQ(ack.message, QStringLiteral("blocked: ") + QString(591, QLatin1Char('y')) + QStringLiteral("…"));
    ASSERT_TRUE(session->lastNotice());
    EXPECT_EQ(*session->lastNotice(), QString(600, QLatin1Char('x')) + QStringLiteral("…"));
    // The log line carries the cut text as well, so a long notice does not fill the log.
    EXPECT_TRUE(log.lines.contains(
        harness->url(QStringLiteral("long")) + QStringLiteral(" NOTICE: ") + *session->lastNotice()));
    t::waitForTask(session->close());
}

// A relay that floods a query: the first events are kept up to the cap and the query ends as not complete,
// so a lookup cannot conclude that the relay lacks an event it may have sent after the cap.
TEST_F(RealRelayTest, FloodedQueryKeepsTheFirstEventsOnly)
{
    auto session = openSession(QStringLiteral("flood"));
    ASSERT_TRUE(session);
    // The limit is generous because the cap, not the clock, is meant to end this query.
    const RelayQueryResult result = t::waitForTask(session->query({ { "kinds", { 1 } } }, 30s));
    EXPECT_FALSE(result.complete);
    ASSERT_EQ(result.events.size(), RelaySession::maxEventsPerQuery);
    // The relay numbers its events from 0, so equal index and content show that the kept ones are
    // the first, in order and without gaps.
    for (qsizetype i = 0; i < result.events.size(); ++i)
        EXPECT_EQ(result.events[i].content, QStringLiteral("flood %1").arg(i));
    EXPECT_FALSE(session->closed());
    // The session outlives the capped query, and this lookup runs into the flood as well. No event
    // with this id turns up among those kept, yet the result is unknown and not missing.
    EXPECT_EQ(t::waitForTask(session->lookup(QString(64, QLatin1Char('a')))), RelayLookupStatus::unknown);
    t::waitForTask(session->close());
}

// A stored relay list may name a plain ws:// relay elsewhere: no connection is tried.
TEST(RelaySessionOpen, PlainWsIsOnlyForThisComputer)
{
    bool tried = false;
    // Stands in for the system's connector and only notes that it was called. If the flag stays
    // false, the open was refused on the address alone, before any attempt to connect.
    RelayConnector connector
        = [&tried](const QUrl&, std::shared_ptr<Completion>) -> QCoro::Task<std::shared_ptr<RelayConnection>> {
        tried = true;
        co_return std::shared_ptr<RelayConnection> {};
    };
    const RelayOpenResult result = t::waitForTask(RelaySession::open(QStringLiteral("ws://relay.example.com"),
        Logger(QStringLiteral("test")), signerFor(testKeys()), 300ms, connector));
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->message,
        QStringLiteral("not connecting: plain ws:// is only for a relay on this computer; use wss://"));
    EXPECT_FALSE(tried);
}

// The system's WebSocket connector against a server that takes the TCP connection and never finishes the
// handshake: the open times out, and the abandoned socket is closed rather than left connected.
TEST(RelaySessionOpen, AbandonedWebSocketIsClosed)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* accepted = nullptr;
    // The socket is accepted but never written to, so the client's upgrade request stays
    // unanswered. It belongs to the server, which deletes it at the end of the test.
    QObject::connect(&server, &QTcpServer::newConnection, [&] { accepted = server.nextPendingConnection(); });
    auto opening = RelaySession::open(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort()),
        Logger(QStringLiteral("test")), signerFor(testKeys()), 300ms);
    const RelayOpenResult result = t::waitForTask(std::move(opening));
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->message, QStringLiteral("connection timed out"));
    // The server may hear of the connection only after the open has failed, so the arrival is
    // waited for before the socket is used.
    ASSERT_TRUE(t::waitUntil([&] { return accepted != nullptr; }));
    // The server's end becomes unconnected once the client closes its own. A socket left behind by
    // the timed-out open would keep it connected, and this wait would fail.
    EXPECT_TRUE(t::waitUntil([&] { return accepted->state() == QAbstractSocket::UnconnectedState; }));
    t::drainEvents();
}
