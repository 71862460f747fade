// Nostr relay frames: what a relay sends to a session that has sent one event and asked two queries
// (OK, EVENT, EOSE, CLOSED, NOTICE, AUTH and anything else), one frame a line, "$ID" standing for the id of
// the event sent. Every event of a frame goes through NostrEvent::fromJson, whose events keep their id and
// read back from their own JSON; every event a query answers is one whose id matches its content.

#include "support/fuzz_support.h"

#include "adapters/nostr/nostr_event.h"
#include "adapters/nostr/nostr_relay.h"
#include "util/json.h"

#include "fake_relay.h"
#include "virtual_time.h"

#include <chrono>
#include <memory>

using namespace pelmora;
using namespace std::chrono_literals;
using fuzz::check;

namespace {

const QString relayUrl = QStringLiteral("wss://relay.example");

const NostrKeys& keys()
{
    static const NostrKeys k
        = NostrKeys::parse(QStringLiteral("67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa"));
    return k;
}

const NostrEvent& note()
{
    static const NostrEvent e
        = keys().sign(QStringLiteral("Hello from the harbour"), 1700000000, 1, {}, QByteArray(32, '\x01'));
    return e;
}

void checkEvent(const NostrEvent& event, const char* where)
{
    check(event.id == nostrEventId(event.content, event.createdAt, event.kind, event.pubkey, event.tags), where,
        event.id);
    const auto again = NostrEvent::fromJson(event.toJson());
    check(again.has_value() && *again == event, "an event reads back from its own JSON",
        toQString(event.toJson().dump()));
}

/// Every object in a frame read as an event.
void readEvents(const QString& frame)
{
    const Json value = Json::parse(toStd(frame), nullptr, false);
    if (!value.is_array())
        return;
    for (const Json& element : value)
        if (element.is_object())
            if (const auto event = NostrEvent::fromJson(element))
                checkEvent(*event, "an event read from a frame matches its id");
}

void run(const std::uint8_t* data, std::size_t size)
{
    fuzz::application();
    QStringList frames;
    for (const QByteArray& line : fuzz::piecesOf(data, size, '\n'))
        frames.append(QString::fromUtf8(line).replace(QStringLiteral("$ID"), note().id));
    for (const QString& frame : frames)
        readEvents(frame);

    testing::VirtualTime time;
    auto relay = std::make_shared<testing::ScriptedRelay>();
    RelayConnector connector
        = [relay](const QUrl&, std::shared_ptr<Completion>) -> QCoro::Task<std::shared_ptr<RelayConnection>> {
        co_return relay;
    };
    RelayAuthSigner signer = [](const QString& url, const QString& challenge) {
        return keys().sign(QString(), 1700000000, 22242,
            { { QStringLiteral("relay"), url }, { QStringLiteral("challenge"), challenge } }, QByteArray(32, '\x02'));
    };
    const Logger quiet(QStringLiteral("fuzz"), [](const LogRecord&) {});
    RelayOpenResult opened = time.run(RelaySession::open(relayUrl, quiet, signer, 8s, connector, time.delay()));
    check(opened.session != nullptr, "a session opens over a connection that is there");
    auto session = opened.session;

    session->send(note());
    auto answering = session->answerFor(note().id);
    auto querying
        = session->query(Json { { "authors", Json::array({ toStd(keys().publicKeyHex()) }) }, { "limit", 5 } }, 5s);
    auto looking = session->lookup(note().id);
    for (const QString& frame : frames) {
        relay->pushText(frame);
        testing::settle();
    }
    relay->end();
    testing::settle();

    const RelayAck ack = time.run(std::move(answering));
    check(ack.relay == relayUrl, "an answer names its relay", ack.relay);
    ack.text();
    ack.prefix();
    const RelayQueryResult result = time.run(std::move(querying));
    for (const NostrEvent& event : result.events)
        checkEvent(event, "an event a query answers matches its id");
    time.run(std::move(looking));
    time.run(session->close());
    time.runOut();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    run(data, size);
    return 0;
}
