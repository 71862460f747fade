#include "adapters/nostr/nostr_adapter.h"

#include "fake_relay.h"
#include "http/pelmora_http.h"
#include "nip96_harness.h"
#include "node_script.h"
#include "relay_harness.h"
#include "test_media_host.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace pelmora;
using namespace std::chrono_literals;
namespace t = pelmora::testing;

namespace {

const QString kAdapterSecret = QStringLiteral("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef");

const NostrKeys& adapterKeys()
{
    static const NostrKeys keys = NostrKeys::parse(kAdapterSecret);
    return keys;
}

PostVariant variantWith(const QString& text)
{
    PostVariant v;
    v.text = text;
    return v;
}

QString connectError(const std::function<void()>& call, QString* field = nullptr)
{
    try {
        call();
    } catch (const ConnectException& e) {
        if (field)
            *field = e.field().value_or(QString());
        return e.message();
    }
    return QStringLiteral("<no error>");
}

MediaAttachment video(qint64 bytes)
{
    MediaAttachment m;
    m.id = QStringLiteral("v1");
    m.path = QStringLiteral("/tmp/v1.mp4");
    m.mimeType = QStringLiteral("video/mp4");
    m.sizeBytes = bytes;
    return m;
}

ConnectedAccount accountWith(const Json& config)
{
    ConnectedAccount a;
    a.id = QStringLiteral("nostr-x");
    a.platformId = QStringLiteral("nostr");
    a.config = config;
    return a;
}

} // namespace

TEST(NostrAdapterTags, HashtagsLinksWarningsAndThreads)
{
    PostVariant v = variantWith(
        QStringLiteral("#art and #2024 and #music &#35;x a/#frag b#c _#d https://example.com/x example.org"));
    v.tags = { QStringLiteral("#Art"), QStringLiteral("  music "), QString(), QStringLiteral("#Extra") };
    v.link = QStringLiteral(" https://link.test/post ");
    v.contentWarning = QStringLiteral(" spoilers ");
    const NostrTags first
        = NostrAdapter::buildTags(true, {}, std::nullopt, QStringLiteral("pk"), QString(), std::nullopt, v.text, v);
    EXPECT_EQ(first,
        (NostrTags { { QStringLiteral("t"), QStringLiteral("art") }, { QStringLiteral("t"), QStringLiteral("music") },
            { QStringLiteral("t"), QStringLiteral("extra") },
            { QStringLiteral("r"), QStringLiteral("https://example.com/x") },
            { QStringLiteral("r"), QStringLiteral("https://link.test/post") },
            { QStringLiteral("content-warning"), QStringLiteral("spoilers") } }));

    const QString id1 = QString(64, QLatin1Char('a'));
    const QString id2 = QString(64, QLatin1Char('b'));
    const QString pk = adapterKeys().publicKeyHex();
    // Thread tags: part 2 names only the root, part 3 root and reply; media only on the first part.
    PostVariant thread = variantWith(QString());
    thread.sensitive = true;
    const NostrUploadedMedia file { QStringLiteral("https://m.test/a.png"),
        { QStringLiteral("imeta"), QStringLiteral("url https://m.test/a.png") } };
    const NostrTags p1 = NostrAdapter::buildTags(
        true, { file }, std::nullopt, pk, QString(), std::nullopt, QStringLiteral("one"), thread);
    const NostrTags p2
        = NostrAdapter::buildTags(false, {}, id1, pk, QStringLiteral("wss://h"), id1, QStringLiteral("two"), thread);
    const NostrTags p3
        = NostrAdapter::buildTags(false, {}, id2, pk, QStringLiteral("wss://h"), id1, QStringLiteral("three"), thread);
    EXPECT_EQ(p1, (NostrTags { file.imeta, { QStringLiteral("content-warning") } }));
    EXPECT_EQ(p2,
        (NostrTags { { QStringLiteral("e"), id1, QStringLiteral("wss://h"), QStringLiteral("root"), pk },
            { QStringLiteral("p"), pk }, { QStringLiteral("content-warning") } }));
    EXPECT_EQ(
        p3[1], (QStringList { QStringLiteral("e"), id2, QStringLiteral("wss://h"), QStringLiteral("reply"), pk }));

    // nip10.parse reads the thread tags as root and reply.
    Json events = Json::array();
    for (const NostrTags& tags : { p2, p3 }) {
        Json tagJson = Json::array();
        for (const QStringList& tag : tags) {
            Json one = Json::array();
            for (const QString& e : tag)
                one.push_back(e);
            tagJson.push_back(one);
        }
        events.push_back(
            { { "tags", tagJson }, { "content", "" }, { "kind", 1 }, { "created_at", 1 }, { "pubkey", pk } });
    }
    const Json parsed = t::runNodeScript(
        QStringLiteral(PELMORA_NOSTR_TEST_DIR "/nostr_tools_oracle.js"), { { "op", "nip10" }, { "events", events } });
    EXPECT_EQ(parsed["threads"][0]["root"]["id"].get<QString>(), id1);
    EXPECT_EQ(parsed["threads"][1]["root"]["id"].get<QString>(), id1);
    EXPECT_EQ(parsed["threads"][1]["reply"]["id"].get<QString>(), id2);

    const QList<NostrUploadedMedia> two = { file, { QStringLiteral("https://m.test/b.png"), {} } };
    EXPECT_EQ(NostrAdapter::contentFor(QStringLiteral("  \n"), two),
        QStringLiteral("https://m.test/a.png\nhttps://m.test/b.png"));
    EXPECT_EQ(NostrAdapter::contentFor(QStringLiteral("hi"), { file }), QStringLiteral("hi\n\nhttps://m.test/a.png"));
}

TEST(NostrAdapterRelays, ClassificationTable)
{
    const auto ack = [](RelayAckStatus status, const char* message) {
        return RelayAck { QStringLiteral("wss://r"), status, QString::fromUtf8(message) };
    };
    struct Row {
        QList<RelayAck> failures;
        PublishErrorKind kind;
        bool retryable;
        const char* start;
        bool hasRaw;
    };
    const Row rows[] = {
        { { ack(RelayAckStatus::timeout, "no OK"), ack(RelayAckStatus::connectionError, "x") },
            PublishErrorKind::network, true, "No relay confirmed the note", true },
        { { ack(RelayAckStatus::connectionError, "connection timed out") }, PublishErrorKind::network, true,
            "Could not reach any Nostr relay.", true },
        { { ack(RelayAckStatus::rejected, "blocked: no"), ack(RelayAckStatus::rejected, "rate-limited: slow") },
            PublishErrorKind::quota, true, "Relays are rate limiting", true },
        { { ack(RelayAckStatus::rejected, "invalid: bad") }, PublishErrorKind::validation, false,
            "Relays rejected the note as invalid.", true },
        { { ack(RelayAckStatus::rejected, "blocked: no"), ack(RelayAckStatus::rejected, "Blocked: no") },
            PublishErrorKind::configuration, false, "Your relays do not accept notes", false },
        { { ack(RelayAckStatus::rejected, "pow: 20 bits") }, PublishErrorKind::platform, false,
            "Your relays require proof-of-work", true },
        { { ack(RelayAckStatus::rejected, "error: disk") }, PublishErrorKind::platform, false,
            "No relay accepted the note.", true },
        { {}, PublishErrorKind::platform, false, "No relay accepted the note.", true },
    };
    for (const Row& row : rows) {
        const PublishError e = classifyRelayFailures(row.failures);
        SCOPED_TRACE(e.message.toStdString());
        EXPECT_EQ(e.kind, row.kind);
        EXPECT_EQ(e.retryable, row.retryable);
        EXPECT_TRUE(e.message.startsWith(QString::fromUtf8(row.start)));
        EXPECT_EQ(e.raw.has_value(), row.hasRaw);
    }
}

TEST(NostrAdapterConnect, FormsInputsAndRelayLists)
{
    NostrAdapter adapter;
    const QStringList two = adapter.parseRelays(QStringLiteral("wss://a.test, wss://b.test/\nwss://a.test"));
    EXPECT_EQ(two, (QStringList { QStringLiteral("wss://a.test"), QStringLiteral("wss://b.test") }));
    EXPECT_EQ(adapter.parseRelays(QString()), NostrConfig::defaultRelays());
    QString field;
    EXPECT_EQ(connectError([&] { adapter.parseRelays(QStringLiteral("https://x.test")); }, &field),
        QStringLiteral("\"https://x.test\" is not a relay address. Relay addresses start with wss:// (ws:// only "
                       "for a relay on this computer)"));
    EXPECT_EQ(field, QStringLiteral("relays"));
    EXPECT_EQ(connectError([&] { adapter.parseRelays(QStringLiteral("ws://relay.example.com")); }),
        QStringLiteral("\"ws://relay.example.com\" is not a relay address. Relay addresses start with wss:// (ws:// "
                       "only for a relay on this computer)"));

    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten.append(QStringLiteral("wss://w%1.test").arg(i));
    const QStringList merged = NostrAdapter::mergeRelayLists(ten, NostrConfig::defaultRelays());
    EXPECT_EQ(merged, ten.mid(0, 6) + NostrConfig::defaultRelays().mid(0, 2));

    // Connecting with the default relays looks up the key's relay list (scripted relays, virtual time).
    t::VirtualTime time;
    t::ScriptedNetwork network;
    network.delay = time.delay();
    NostrTags listTags;
    for (const QString& r : ten)
        listTags.append({ QStringLiteral("r"), r });
    const NostrEvent list = adapterKeys().sign(QString(), 100, 10002, listTags);
    QStringList defaults;
    for (int i = 0; i < 5; ++i)
        defaults.append(QStringLiteral("wss://d%1.test").arg(i));
    for (const QString& url : defaults + QStringList { QStringLiteral("wss://lists.test") }) {
        network.endpoints[url] = t::ScriptedEndpoint {};
        network.endpoints[url].make = [list] {
            auto relay = std::make_shared<t::ScriptedRelay>();
            std::weak_ptr<t::ScriptedRelay> weak = relay;
            relay->onFrame = [list, weak](t::ScriptedRelay&, const Json& frame) {
                if (frame[0] == "REQ") {
                    weak.lock()->push(Json::array({ "EVENT", frame[1], list.toJson() }));
                    weak.lock()->push(Json::array({ "EOSE", frame[1] }));
                }
            };
            return relay;
        };
    }
    NostrAdapterOptions options;
    options.connector = network.connector();
    options.timerDelay = time.delay();
    options.defaultRelays = defaults;
    options.relayListRelay = QStringLiteral("wss://lists.test");
    NostrAdapter scripted(options);
    AdapterContextOptions contextOptions;
    contextOptions.clock = time.clock();
    AdapterContext context(nullptr, nullptr, nullptr, {}, {}, std::move(contextOptions));
    ConnectInput input { { QStringLiteral("privateKey"),
                             QStringLiteral("  ") + adapterKeys().privateKeyHex().toUpper() },
        { QStringLiteral("nip96Server"), QStringLiteral("media.example.com/") } };
    const ConnectResult result = time.run(scripted.connect(PlatformTier::openApi, input, context));
    EXPECT_EQ(result.account.id, QStringLiteral("nostr-") + adapterKeys().publicKeyHex());
    EXPECT_EQ(result.account.config["nip96Server"], "https://media.example.com");
    Json expected = Json::array();
    for (const QString& r : ten.mid(0, 6) + defaults.mid(0, 2))
        expected.push_back(r);
    EXPECT_EQ(result.account.config["relays"], expected);
    EXPECT_EQ(result.secrets.value(QStringLiteral("privateKey")), adapterKeys().privateKeyHex());
    EXPECT_EQ(result.account.handle->size(), 19);
    EXPECT_EQ(result.account.displayName, QStringLiteral("Nostr (") + *result.account.handle + QLatin1Char(')'));
    time.runOut();

    ConnectInput badKey { { QStringLiteral("privateKey"), QStringLiteral("npub1xyz") } };
    try {
        time.run(scripted.connect(PlatformTier::openApi, badKey, context));
        ADD_FAILURE() << "no error";
    } catch (const ConnectException& e) {
        EXPECT_EQ(e.field(), QStringLiteral("privateKey"));
    }
    ConnectInput ftp { { QStringLiteral("privateKey"), kAdapterSecret },
        { QStringLiteral("relays"), QStringLiteral("wss://one.test") },
        { QStringLiteral("nip96Server"), QStringLiteral("ftp://files.test") } };
    try {
        time.run(scripted.connect(PlatformTier::openApi, ftp, context));
        ADD_FAILURE() << "no error";
    } catch (const ConnectException& e) {
        EXPECT_EQ(e.field(), QStringLiteral("nip96Server"));
        EXPECT_EQ(e.message(), QStringLiteral("\"ftp://files.test\" is not a valid media server address."));
    }
    // The server is sent a signed authorisation with every upload: plain http only on this device.
    ConnectInput plain { { QStringLiteral("privateKey"), kAdapterSecret },
        { QStringLiteral("relays"), QStringLiteral("wss://one.test") },
        { QStringLiteral("nip96Server"), QStringLiteral("http://media.example.com") } };
    try {
        time.run(scripted.connect(PlatformTier::openApi, plain, context));
        ADD_FAILURE() << "no error";
    } catch (const ConnectException& e) {
        EXPECT_EQ(e.field(), QStringLiteral("nip96Server"));
        EXPECT_EQ(e.message(),
            QStringLiteral("The media server must be an https address: plain http is only for this "
                           "device's own addresses."));
    }
    ConnectInput local { { QStringLiteral("privateKey"), kAdapterSecret },
        { QStringLiteral("relays"), QStringLiteral("wss://one.test") },
        { QStringLiteral("nip96Server"), QStringLiteral("http://127.0.0.1:8080/") } };
    EXPECT_EQ(time.run(scripted.connect(PlatformTier::openApi, local, context)).account.config["nip96Server"],
        "http://127.0.0.1:8080");
    ConnectInput emptyServer { { QStringLiteral("privateKey"), kAdapterSecret },
        { QStringLiteral("relays"), QStringLiteral("wss://one.test") },
        { QStringLiteral("nip96Server"), QStringLiteral("  ") } };
    EXPECT_EQ(
        time.run(scripted.connect(PlatformTier::openApi, emptyServer, context)).account.config["nip96Server"], "");
}

// Connecting opens the relays once. When none answers (a relay suspended, an address where nothing listens)
// the account comes back with the doubt the person decides on, and the log says why each failed; one relay that
// answers is enough.
TEST(NostrAdapterConnect, SaysWhenNoRelayAnswers)
{
    t::RelayHarness up({ QStringLiteral("up=accept") });
    t::RelayHarness down({ QStringLiteral("down=accept") });
    down.pause();
    const QString refused = t::RelayHarness::refusedUrl();
    struct Case {
        const char* name;
        QStringList relays;
        std::optional<QString> question; // none: no doubt
    };
    const Case cases[] = {
        { "suspended and absent", { down.url(QStringLiteral("down")), refused },
            QStringLiteral("None of the 2 relays answered, so notes cannot be sent now. Keep this account anyway? "
                           "Posting to it fails until one of its relays answers.") },
        { "absent alone", { refused },
            QStringLiteral("The relay did not answer, so notes cannot be sent now. Keep this account anyway? "
                           "Posting to it fails until one of its relays answers.") },
        { "one answers", { refused, up.url(QStringLiteral("up")) }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NostrAdapterOptions options;
        // Real time here: a suspended relay never answers, so its time limit decides nothing; the relays of
        // the other cases answer at once, well within the standard limits.
        if (c.question)
            options.timings.connectTimeout = 1s;
        NostrAdapter adapter(options);
        QStringList statuses;
        QStringList warnings;
        AdapterContextOptions contextOptions;
        contextOptions.log = Logger(QStringLiteral("adapter"), [&warnings](const LogRecord& r) {
            if (r.level == LogLevel::warn)
                warnings.append(r.message);
        });
        AdapterContext context(
            nullptr, nullptr, nullptr, [&statuses](const QString& s) { statuses.append(s); }, {},
            std::move(contextOptions));
        const ConnectInput input { { QStringLiteral("privateKey"), kAdapterSecret },
            { QStringLiteral("relays"), c.relays.join(u'\n') } };
        const ConnectResult result = t::waitForTask(adapter.connect(PlatformTier::openApi, input, context));
        EXPECT_EQ(result.account.id, QStringLiteral("nostr-") + adapterKeys().publicKeyHex());
        EXPECT_TRUE(statuses.contains(QStringLiteral("Checking the relays"))
            || statuses.contains(QStringLiteral("Checking the relay")));
        if (!c.question) {
            EXPECT_FALSE(result.doubt);
            continue;
        }
        ASSERT_TRUE(result.doubt);
        EXPECT_EQ(result.doubt->title, QStringLiteral("No relay answered"));
        EXPECT_EQ(result.doubt->question, *c.question);
        EXPECT_EQ(result.doubt->keepLabel, QStringLiteral("Keep it"));
        EXPECT_EQ(result.doubt->field, QStringLiteral("relays"));
        EXPECT_TRUE(result.doubt->declined.endsWith(
            QStringLiteral(". Check the addresses and your connection, then connect again.")));
        EXPECT_EQ(warnings.size(), c.relays.size()) << warnings.join(u'\n').toStdString();
    }
    down.resume();
    t::drainEvents();
}

TEST(NostrAdapterValidate, MediaServerAndAccountChecks)
{
    NostrAdapter adapter;
    PostVariant v = variantWith(QStringLiteral("hello"));
    v.media = { video(30 * 1024 * 1024) };
    v.visibility = Visibility::followers;
    const ConnectedAccount onDefault = accountWith({ { "relays", Json::array({ "wss://a.test" }) } });
    const ConnectedAccount ownServer
        = accountWith({ { "relays", "wss://a.test wss://b.test" }, { "nip96Server", "" } });
    const ConnectedAccount noRelays = accountWith({ { "relays", Json::array() } });
    const auto find = [](const ValidationIssues& issues, const char* code) -> std::optional<ValidationIssue> {
        for (const ValidationIssue& i : issues)
            if (i.code == QLatin1String(code))
                return i;
        return std::nullopt;
    };
    const auto strict = find(adapter.validate(v, onDefault), "media.video_too_large");
    ASSERT_TRUE(strict);
    EXPECT_EQ(strict->severity, IssueSeverity::error);
    const ValidationIssues own = adapter.validate(v, ownServer);
    const auto relaxed = find(own, "media.video_too_large");
    ASSERT_TRUE(relaxed);
    EXPECT_EQ(relaxed->severity, IssueSeverity::warning);
    EXPECT_TRUE(relaxed->message.endsWith(QLatin1String(" (nostr.build free plan; your server may allow more)")));
    EXPECT_TRUE(find(own, "nostr.media_host"));
    EXPECT_TRUE(find(own, "nostr.public_only"));
    EXPECT_FALSE(find(own, "nostr.no_relays"));
    EXPECT_TRUE(find(adapter.validate(v, noRelays), "nostr.no_relays"));
}

// Publishing over scripted relays on virtual time: a three-part thread whose second part every relay
// refuses, and a note that goes out whole.
TEST(NostrAdapterPublish, ThreadsAndTheirFailures)
{
    t::VirtualTime time;
    t::ScriptedNetwork network;
    network.delay = time.delay();
    int events = 0;
    QList<NostrEvent> accepted;
    for (const QString& url : { QStringLiteral("wss://p1.test"), QStringLiteral("wss://p2.test") }) {
        network.endpoints[url] = t::ScriptedEndpoint {};
        network.endpoints[url].make = [&events, &accepted] {
            auto relay = std::make_shared<t::ScriptedRelay>();
            std::weak_ptr<t::ScriptedRelay> weak = relay;
            relay->onFrame = [&events, &accepted, weak](t::ScriptedRelay&, const Json& frame) {
                if (frame[0] != "EVENT")
                    return;
                ++events;
                const std::optional<NostrEvent> event = NostrEvent::fromJson(frame[1]);
                const bool second = event && event->content.startsWith(QLatin1String("refuse"));
                if (!second && event)
                    accepted.append(*event);
                weak.lock()->push(
                    Json::array({ "OK", frame[1]["id"], !second, second ? "blocked: not this one" : "" }));
            };
            return relay;
        };
    }
    NostrAdapterOptions options;
    options.connector = network.connector();
    options.timerDelay = time.delay();
    options.nowSecs = [] { return std::int64_t(1700000000); };
    NostrAdapter adapter(options);
    AdapterContextOptions contextOptions;
    contextOptions.clock = time.clock();
    AdapterContext context(nullptr, nullptr, nullptr, {}, {}, std::move(contextOptions));
    ConnectedAccount account = accountWith({ { "pubkey", adapterKeys().publicKeyHex() },
        { "relays", Json::array({ "wss://p1.test", "wss://p2.test" }) } });
    const SecretMap secrets { { QStringLiteral("privateKey"), kAdapterSecret } };

    PostVariant thread = variantWith(QString());
    thread.threadParts = { QStringLiteral("first #one"), QStringLiteral("second"), QStringLiteral("third") };
    const PublishResult ok = time.run(adapter.publish(thread, account, secrets, context));
    ASSERT_TRUE(ok.success) << (ok.error ? ok.error->message.toStdString() : "");
    ASSERT_EQ(ok.extras->threadRemoteIds.size(), 3);
    ASSERT_EQ(accepted.size(), 6);
    EXPECT_EQ(accepted[0].createdAt + 2, accepted[5].createdAt);
    EXPECT_EQ(
        ok.remoteUrl, NostrConfig::noteViewer() + Nip19::encode(QStringLiteral("note"), ok.extras->threadRemoteIds[0]));
    time.runOut();

    PostVariant broken = variantWith(QString());
    broken.threadParts = { QStringLiteral("fine"), QStringLiteral("refuse me"), QStringLiteral("never sent") };
    const PublishResult failed = time.run(adapter.publish(broken, account, secrets, context));
    ASSERT_FALSE(failed.success);
    ASSERT_TRUE(failed.error);
    EXPECT_FALSE(failed.error->retryable);
    EXPECT_TRUE(failed.error->message.startsWith(QLatin1String(
        "Part 2 of 3 was not accepted by any relay (Your relays do not accept notes from this key (they may be paid, "
        "invite-only or need sign-in). Add free public relays to the account). The first 1 part is already live at "
        "https://njump.me/")))
        << failed.error->message.toStdString();
    time.runOut();

    // Keys: missing, unusable, mismatched.
    const PublishResult missing = time.run(adapter.publish(variantWith(QStringLiteral("x")), account, {}, context));
    EXPECT_EQ(missing.error->message, QStringLiteral("The Nostr private key is missing. Reconnect this account."));
    ConnectedAccount other = account;
    other.config["pubkey"] = std::string(64, 'a');
    const PublishResult mismatch = time.run(adapter.publish(variantWith(QStringLiteral("x")), other, secrets, context));
    EXPECT_EQ(mismatch.error->kind, PublishErrorKind::auth);
    EXPECT_TRUE(mismatch.error->message.startsWith(QLatin1String("The stored Nostr key does not match")));
    time.runOut();

    const std::optional<HandoffPlan> plan = adapter.buildHandoff(thread, account);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->copyText, QStringLiteral("first #one\n\nsecond\n\nthird"));
    EXPECT_EQ(plan->method, HandoffMethod::shareSheet);
    EXPECT_FALSE(plan->note);
}

// The adapter against real relays on loopback: a three-part thread goes out part by part, the relays'
// answers decide, and a REQ reads the parts back; nostr-tools' nip10.parse reads their thread tags.
TEST(NostrAdapterPublish, ThreadToRealRelays)
{
    t::RelayHarness harness({ QStringLiteral("accept=accept"), QStringLiteral("blocked=blocked"),
        QStringLiteral("auth=auth"), QStringLiteral("dup=dup"), QStringLiteral("silent=silent") });
    NostrAdapterOptions options;
    options.timings.acceptGrace = 300ms; // real time here: the outcome, not the timing, is under test
    options.timings.connectGrace = 2s;
    NostrAdapter adapter(options);
    AdapterContext context(nullptr, nullptr);
    const QString acceptUrl = harness.url(QStringLiteral("accept"));
    ConnectedAccount account = accountWith({ { "pubkey", adapterKeys().publicKeyHex() },
        { "relays",
            Json::array({ acceptUrl, harness.url(QStringLiteral("blocked")), harness.url(QStringLiteral("auth")),
                harness.url(QStringLiteral("dup")), harness.url(QStringLiteral("silent")),
                t::RelayHarness::refusedUrl() }) } });
    PostVariant thread = variantWith(QString());
    thread.threadParts = { QStringLiteral("one #nostr"), QStringLiteral("two"), QStringLiteral("three") };
    const PublishResult result = t::waitForTask(
        adapter.publish(thread, account, { { QStringLiteral("privateKey"), kAdapterSecret } }, context));
    ASSERT_TRUE(result.success) << (result.error ? result.error->message.toStdString() : "");
    ASSERT_EQ(result.extras->threadRemoteIds.size(), 3);

    auto opening = RelaySession::open(acceptUrl, Logger(QStringLiteral("t")), {}, 5s);
    auto session = t::waitForTask(std::move(opening)).session;
    ASSERT_TRUE(session);
    Json ids = Json::array();
    for (const QString& id : result.extras->threadRemoteIds)
        ids.push_back(id);
    const RelayQueryResult read = t::waitForTask(session->query({ { "ids", ids } }, 5s));
    EXPECT_TRUE(read.complete);
    ASSERT_EQ(read.events.size(), 3);
    std::map<QString, NostrEvent> byId;
    for (const NostrEvent& e : read.events)
        byId[e.id] = e;
    Json events = Json::array();
    for (const QString& id : result.extras->threadRemoteIds) {
        ASSERT_TRUE(byId.count(id));
        EXPECT_TRUE(verifyNostrSignature(byId[id]));
        events.push_back(byId[id].toJson());
    }
    EXPECT_EQ(
        byId[result.extras->threadRemoteIds[0]].tags, (NostrTags { { QStringLiteral("t"), QStringLiteral("nostr") } }));
    const Json parsed = t::runNodeScript(
        QStringLiteral(PELMORA_NOSTR_TEST_DIR "/nostr_tools_oracle.js"), { { "op", "nip10" }, { "events", events } });
    EXPECT_TRUE(parsed["threads"][0]["root"].is_null());
    EXPECT_EQ(parsed["threads"][1]["root"]["id"].get<QString>(), result.extras->threadRemoteIds[0]);
    EXPECT_EQ(parsed["threads"][2]["root"]["id"].get<QString>(), result.extras->threadRemoteIds[0]);
    EXPECT_EQ(parsed["threads"][2]["reply"]["id"].get<QString>(), result.extras->threadRemoteIds[1]);
    // The relay hint is the first relay that accepted part 1.
    EXPECT_FALSE(parsed["threads"][1]["root"]["relays"][0].get<QString>().isEmpty());
    t::waitForTask(session->close());
    t::drainEvents();
}

// Repeating a cut-off attempt against real relays: the adapter signs the very same events again, the
// relays answer "duplicate:" (counted as accepted) and keep one copy each, and a thread's chain stays whole.
// The adapter's clock moves on between the tries; only the attempt decides the events.
TEST(NostrAdapterPublish, RepeatedAttemptKeepsOneCopyOnRealRelays)
{
    struct Case {
        const char* name;
        QStringList parts;
    };
    const Case cases[] = {
        { "note", { QStringLiteral("a note sent once #once https://example.com/x") } },
        { "thread", { QStringLiteral("one #chain"), QStringLiteral("two"), QStringLiteral("three") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t::RelayHarness harness({ QStringLiteral("first=accept"), QStringLiteral("second=accept") });
        const QStringList relays = { harness.url(QStringLiteral("first")), harness.url(QStringLiteral("second")) };
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        NostrAdapterOptions options;
        options.timings.acceptGrace = 300ms; // real time here: the outcome, not the timing, is under test
        options.timings.connectGrace = 2s;
        std::int64_t ticks = 0;
        options.nowSecs = [now, &ticks] { return now + 7 * ticks++; };
        NostrAdapter adapter(options);
        const ConnectedAccount account = accountWith(
            { { "pubkey", adapterKeys().publicKeyHex() }, { "relays", Json::array({ relays[0], relays[1] }) } });
        const SecretMap secrets { { QStringLiteral("privateKey"), kAdapterSecret } };
        PostVariant variant = variantWith(c.parts.size() == 1 ? c.parts[0] : QString());
        if (c.parts.size() > 1)
            variant.threadParts = c.parts;
        // Two minutes ago and a fraction: relays of the harness take events within ten minutes of now.
        const std::int64_t at = now - 120;
        const CreateAttempt attempt { QStringLiteral("0123456789abcdef0123456789abcdef"),
            DateTime::fromMicrosecondsSinceEpoch(at * 1000000 + 654321, true) };

        QList<PublishResult> results;
        QStringList logLines;
        for (const bool repeats : { false, true }) {
            AdapterContextOptions contextOptions;
            contextOptions.attempt = attempt;
            contextOptions.repeatsAttempt = repeats;
            contextOptions.log
                = Logger(QStringLiteral("nostr"), [&logLines](const LogRecord& r) { logLines.append(r.message); });
            AdapterContext context(nullptr, nullptr, nullptr, {}, {}, std::move(contextOptions));
            results.append(t::waitForTask(adapter.publish(variant, account, secrets, context)));
            ASSERT_TRUE(results.last().success)
                << (results.last().error ? results.last().error->message.toStdString() : "");
        }
        EXPECT_EQ(adapter.retrySafety(), RetrySafety::repeatsAttempt);
        EXPECT_EQ(results[0].remoteId.value_or(QString()).toStdString(),
            results[1].remoteId.value_or(QString()).toStdString());
        EXPECT_EQ(results[0].extras->threadRemoteIds.join(u' ').toStdString(),
            results[1].extras->threadRemoteIds.join(u' ').toStdString());
        const QStringList ids
            = c.parts.size() > 1 ? results[0].extras->threadRemoteIds : QStringList { *results[0].remoteId };
        ASSERT_EQ(ids.size(), c.parts.size());
        // The repeat heard "duplicate:" from both relays and still counted them.
        const QString repeatLine = logLines.filter(QStringLiteral("Nostr note ")).last();
        EXPECT_TRUE(repeatLine.contains(QLatin1String("accepted by 2/2 relays"))) << repeatLine.toStdString();
        EXPECT_TRUE(repeatLine.contains(QLatin1String("duplicate:"))) << repeatLine.toStdString();

        for (const QString& relay : relays) {
            auto opening = RelaySession::open(relay, Logger(QStringLiteral("t")), {}, 5s);
            auto session = t::waitForTask(std::move(opening)).session;
            ASSERT_TRUE(session);
            const RelayQueryResult read
                = t::waitForTask(session->query({ { "authors", Json::array({ adapterKeys().publicKeyHex() }) } }, 5s));
            EXPECT_TRUE(read.complete);
            ASSERT_EQ(read.events.size(), c.parts.size()) << relay.toStdString();
            std::map<QString, NostrEvent> byId;
            for (const NostrEvent& e : read.events)
                byId[e.id] = e;
            for (qsizetype i = 0; i < ids.size(); ++i) {
                ASSERT_TRUE(byId.count(ids[i])) << i;
                const NostrEvent& part = byId[ids[i]];
                EXPECT_EQ(part.createdAt, at + i);
                EXPECT_TRUE(verifyNostrSignature(part));
                const QString pk = adapterKeys().publicKeyHex();
                // The hint is the account's first relay, whichever relay answered first.
                if (i >= 1) {
                    EXPECT_EQ(part.tags[0],
                        (QStringList { QStringLiteral("e"), ids[0], relays[0], QStringLiteral("root"), pk }));
                }
                if (i >= 2) {
                    EXPECT_EQ(part.tags[1],
                        (QStringList { QStringLiteral("e"), ids[i - 1], relays[0], QStringLiteral("reply"), pk }));
                }
            }
            t::waitForTask(session->close());
        }
        t::drainEvents();
    }
}

// A repeat of a note with media takes the files from the note the relays already hold instead of
// uploading them again (a media host names every upload anew, which would make another note); a repeat
// whose note reached no relay uploads as usual.
TEST(NostrAdapterPublish, RepeatedAttemptReusesTheFilesOfTheNoteOnTheRelays)
{
    t::Nip96Server nip96;
    struct Case {
        const char* name;
        QString server;
    };
    const Case cases[] = { { "media host", QString() }, { "NIP-96 server", nip96.base(QStringLiteral("ok")) } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t::RelayHarness harness({ QStringLiteral("relay=accept") });
        const QString relay = harness.url(QStringLiteral("relay"));
        NostrAdapterOptions options;
        options.timings.acceptGrace = 300ms;
        options.timings.connectGrace = 2s;
        NostrAdapter adapter(options);
        const ConnectedAccount account = accountWith({ { "pubkey", adapterKeys().publicKeyHex() },
            { "relays", Json::array({ relay }) }, { "nip96Server", c.server.toStdString() } });
        const SecretMap secrets { { QStringLiteral("privateKey"), kAdapterSecret } };
        PostVariant variant = variantWith(QStringLiteral("with a picture"));
        MediaAttachment picture;
        picture.id = QStringLiteral("p1");
        picture.path = QStringLiteral("/tmp/p1.png");
        picture.mimeType = QStringLiteral("image/png");
        picture.fileName = QStringLiteral("p1.png");
        picture.altText = QStringLiteral("a red square");
        variant.media = { picture };
        auto host = std::make_shared<t::TestMediaHost>();
        auto http = std::make_shared<PelmoraHttp>();
        const auto uploads = [&] {
            if (c.server.isEmpty())
                return static_cast<qsizetype>(host->uploads.size());
            const QList<Json> requests = nip96.requests();
            return static_cast<qsizetype>(
                std::count_if(requests.begin(), requests.end(), [](const Json& r) { return r["method"] == "POST"; }));
        };
        const qsizetype before = uploads();
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        const CreateAttempt first { QStringLiteral("aaaa"),
            DateTime::fromMicrosecondsSinceEpoch((now - 60) * 1000000, true) };
        const CreateAttempt second { QStringLiteral("bbbb"),
            DateTime::fromMicrosecondsSinceEpoch((now - 30) * 1000000, true) };
        const auto publish = [&](const CreateAttempt& attempt, bool repeats) {
            AdapterContextOptions contextOptions;
            contextOptions.attempt = attempt;
            contextOptions.repeatsAttempt = repeats;
            AdapterContext context(
                nullptr, http, host, {},
                [](const MediaAttachment& m) -> QCoro::Task<QByteArray> { co_return m.id.toUtf8().repeated(100); },
                std::move(contextOptions));
            const PublishResult result = t::waitForTask(adapter.publish(variant, account, secrets, context));
            EXPECT_TRUE(result.success) << (result.error ? result.error->message.toStdString() : "");
            return result.remoteId.value_or(QString()).toStdString();
        };

        const std::string id = publish(first, false);
        EXPECT_EQ(uploads() - before, 1);
        EXPECT_EQ(publish(first, true), id);
        EXPECT_EQ(uploads() - before, 1);
        // Cut off before any relay had it: nothing to find, so the files go up again.
        const std::string other = publish(second, true);
        EXPECT_NE(other, id);
        EXPECT_EQ(uploads() - before, 2);

        auto opening = RelaySession::open(relay, Logger(QStringLiteral("t")), {}, 5s);
        auto session = t::waitForTask(std::move(opening)).session;
        ASSERT_TRUE(session);
        const RelayQueryResult read
            = t::waitForTask(session->query({ { "authors", Json::array({ adapterKeys().publicKeyHex() }) } }, 5s));
        EXPECT_TRUE(read.complete);
        std::set<std::string> held;
        for (const NostrEvent& e : read.events)
            held.insert(e.id.toStdString());
        EXPECT_EQ(held, (std::set<std::string> { id, other }));
        t::waitForTask(session->close());
        t::drainEvents();
    }
}
