/*
 * Drives the Nostr media uploader from the attachment to the imeta tag or the error it ends in,
 * and checks what was put on the wire along the way. The fixture joins an adapter context, a
 * signing uploader and a virtual clock; t::waitForTask then runs the upload coroutine to its end
 * on the test's thread. Given a server URL, the uploader discovers and posts to the in-process
 * NIP-96 server, whose request log the tests read back afterwards. Given an empty URL, it falls
 * back to the context's media host, which these tests replace with hosts that succeed, fail or
 * stream from disk. Two groups need no fixture, as they call the failure mapping and the address
 * rule directly.
 */
#include "adapters/nostr/nostr_media.h"

#include "../large_media.h"
#include "http/network_transport.h"
#include "nip96_harness.h"
#include "scripted_transport.h"
#include "test_media_host.h"
#include "util/cancellation.h"
#include "util/crypto.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace pelmora;
using namespace std::chrono_literals;
namespace t = pelmora::testing;

namespace {

// The static local is parsed on the first call only; later calls return a reference to the same
// object, so it can be handed out freely for the life of the program.
const NostrKeys& mediaKeys()
{
    static const NostrKeys keys
        = NostrKeys::parse(QStringLiteral("0b432b2677937381aef05bb02a66ecd012773062cf3fa2549e44f58ed2401710"));
    return keys;
}

using t::Nip96Server;

// Requests for 127.0.0.1 go to the real network (the NIP-96 server); a request for any other host is kept
// here and refused at once, so that nothing leaves this machine and a test sees what would have been sent.
class LoopbackOnlyTransport : public HttpTransport {
public:
    std::shared_ptr<TransportExchange> start(TransportRequest request) override
    {
        if (request.url.host() == QLatin1String("127.0.0.1"))
            return m_network.start(std::move(request));
        elsewhere.push_back(request);
        return m_refused.start(std::move(request));
    }
    void close() override { m_network.close(); }

    // Filled in the order the requests were started. A test keeps its own pointer to the transport
    // and reads this after its uploads are done; an empty list means that nothing tried to leave.
    std::vector<TransportRequest> elsewhere;

private:
    NetworkTransport m_network;
    // The script ignores the request and the call number, so each refused request gets the same
    // host-not-found failure, with no response at all.
    t::ScriptedTransport m_refused { [](const TransportRequest&, int) {
        t::ScriptedTransport::Step step;
        step.failure = TransportErrorKind::hostNotFound;
        step.failureText = QStringLiteral("Host not found");
        return step;
    } };
};

// The path is only a label here, because the fixture's context makes the bytes from the id and
// opens no file. The size of 100 by 50 comes back as "dim 100x50" when a media host, which reports
// no dimensions of its own, takes the picture.
MediaAttachment picture(const QString& id, std::optional<QString> alt = std::nullopt)
{
    MediaAttachment m;
    m.id = id;
    m.path = QStringLiteral("/tmp/") + id;
    m.mimeType = QStringLiteral("image/png");
    m.fileName = id + QStringLiteral(".png");
    m.altText = std::move(alt);
    m.width = 100;
    m.height = 50;
    return m;
}

class MediaTest : public ::testing::Test {
protected:
    // The context takes the fixture's http as it is at this moment, so a test that wants another
    // transport must replace http before calling this. The reader returns the id a hundred times
    // over: "one" becomes 300 bytes, which makes sizes and hashes predictable. The status callback
    // holds the fixture's address, so the context must not outlive the fixture.
    std::unique_ptr<AdapterContext> context(MediaHostPtr host = {})
    {
        AdapterContextOptions options;
        options.clock = systemClock;
        return std::make_unique<AdapterContext>(
            nullptr, http, std::move(host), [this](const QString& s) { statuses.append(s); },
            [](const MediaAttachment& m) -> QCoro::Task<QByteArray> { co_return m.id.toUtf8().repeated(100); },
            std::move(options));
    }
    // The virtual time ends waits of up to 2s, the same 2s the uploader is given, so polling
    // through time.delay() does not hold the test up. The signing clock is the real one, since the
    // server checks the age of the authorisation.
    NostrMediaUploader uploader(AdapterContext& ctx, const QString& serverUrl)
    {
        time.endWaitsUpTo(2s);
        return NostrMediaUploader(
            ctx, mediaKeys(), serverUrl, [] { return QDateTime::currentSecsSinceEpoch(); }, 2s, 15, time.delay());
    }
    // Builds a fresh uploader on the given context, so a test can call this repeatedly and share
    // one context. Only an AdapterException is turned into a value; anything else leaves through
    // waitForTask to the caller.
    PublishError failure(AdapterContext& ctx, const QString& serverUrl, MediaList media)
    {
        NostrMediaUploader up = uploader(ctx, serverUrl);
        try {
            t::waitForTask(up.uploadAll(media));
        } catch (const AdapterException& e) {
            return e.error();
        }
        // ADD_FAILURE records the failure and goes on, which lets this function still return a
        // value; the fatal ASSERT macros work only in functions that return void.
        ADD_FAILURE() << "no error";
        return {};
    }

    // Runs before the fixture's members are destroyed, so events still queued are handled while
    // the server and the http client exist.
    void TearDown() override { t::drainEvents(); }

    // A server of each test's own: the tests count the requests it saw, and it keeps how often an upload
    // was polled.
    std::unique_ptr<Nip96Server> server = std::make_unique<Nip96Server>();
    // Shared with each context made from it. It is a plain member so that a test can put a client
    // with a guarded transport in its place.
    std::shared_ptr<PelmoraHttp> http = std::make_shared<PelmoraHttp>();
    t::VirtualTime time;
    // Status lines from all contexts made by context(), in the order they were reported.
    QStringList statuses;
};

// A media host whose every upload fails with the one failure it was given.
class FailingMediaHost final : public MediaHost {
public:
    explicit FailingMediaHost(std::exception_ptr failure)
        : m_failure(std::move(failure))
    { }
    QString id() const override { return QStringLiteral("failing"); }
    QString name() const override { return QStringLiteral("Failing host"); }
    std::optional<qint64> maxBytes() const override { return std::nullopt; }
    QCoro::Task<HostedMedia> upload(MediaAttachment, QByteArray, MediaUploadOptions) override
    {
        // The co_return after this is never reached, but it makes the function a coroutine. The
        // exception is therefore kept in the task and thrown to whoever awaits it, as with a real
        // upload, and not out of the call itself.
        std::rethrow_exception(m_failure);
        co_return HostedMedia {};
    }
    QCoro::Task<void> delete_(HostedMedia) override { co_return; }
    QCoro::Task<void> verify() override { co_return; }
    QString verifiedMessage() const override { return QString(); }

private:
    // An exception_ptr keeps the exact type thrown, which the tests rely on when they tell a host
    // failure, a cancellation and a logic error apart.
    std::exception_ptr m_failure;
};

} // namespace

TEST_F(MediaTest, UploadsThroughNip96WithSignedRequests)
{
    auto ctx = context();
    // The extra slash checks that a server address typed with a trailing slash still leads to the
    // right discovery address.
    NostrMediaUploader up = uploader(*ctx, server->base(QStringLiteral("delegate")) + QLatin1Char('/'));
    // The alt text has outer spaces, a line break, a double space and a tab. The form fields are
    // only trimmed at the ends, while the imeta tag also turns each inner run of whitespace into
    // one space.
    const MediaList media
        = { picture(QStringLiteral("one"), QStringLiteral("  A cat\non  a\tmat ")), picture(QStringLiteral("two")) };
    const QList<NostrUploadedMedia> uploaded = t::waitForTask(up.uploadAll(media));
    ASSERT_EQ(uploaded.size(), 2);
    // The last character is dropped so that paths beginning with a slash can be appended.
    const QString origin = server->base(QString()).chopped(1);
    EXPECT_EQ(uploaded[0].url, origin + QStringLiteral("/files/abc.png")); // the first "url" tag wins
    // The whole list is compared, so the order of the entries counts as well as their text. The
    // type, hashes and dimensions are the server's: the picture itself says 100x50, yet the tag
    // must say 640x480.
    EXPECT_EQ(uploaded[0].imeta,
        (QStringList { QStringLiteral("imeta"), QStringLiteral("url ") + origin + QStringLiteral("/files/abc.png"),
            QStringLiteral("m image/png"), QStringLiteral("x ") + QStringLiteral("aa").repeated(32),
            QStringLiteral("ox ") + QStringLiteral("bb").repeated(32), QStringLiteral("dim 640x480"),
            QStringLiteral("alt A cat on a mat") }));
    // Joining the entries lets one search cover the whole tag: a picture without alt text must get
    // no alt entry, not an empty one.
    EXPECT_FALSE(uploaded[1].imeta.join(QLatin1Char('|')).contains(QLatin1String("alt ")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading image 2 of 2 to 127.0.0.1")));

    const QList<Json> requests = server->requests();
    QList<Json> uploads;
    int discoveries = 0;
    for (const Json& r : requests) {
        if (r["method"] == "POST")
            uploads.append(r);
        else if (r["path"].get<std::string>().find("nip96.json") != std::string::npos)
            ++discoveries;
    }
    EXPECT_EQ(discoveries, 2); // the delegation, then the server it names: once for all files
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[0]["auth"], "valid");
    EXPECT_EQ(uploads[0]["fields"]["alt"], "A cat\non  a\tmat");
    EXPECT_EQ(uploads[0]["fields"]["caption"], "A cat\non  a\tmat");
    // The id "one" is three bytes, repeated 100 times by the reader, so 300.
    EXPECT_EQ(uploads[0]["fields"]["size"], "300");
    EXPECT_EQ(uploads[0]["fields"]["content_type"], "image/png");
    EXPECT_EQ(uploads[0]["fields"]["file"]["filename"], "one.png");
    EXPECT_FALSE(uploads[1]["fields"].contains("alt"));
}

TEST_F(MediaTest, ProcessingIsPolledWithSignedGets)
{
    auto ctx = context();
    NostrMediaUploader up = uploader(*ctx, server->base(QStringLiteral("p202")));
    const QList<NostrUploadedMedia> uploaded = t::waitForTask(up.uploadAll({ picture(QStringLiteral("p")) }));
    ASSERT_EQ(uploaded.size(), 1);
    // Counts the requests for the processing address alone, apart from the discovery and the
    // upload itself.
    int polls = 0;
    for (const Json& r : server->requests())
        if (r["path"] == "/processing/1") {
            ++polls;
            EXPECT_EQ(r["auth"], "valid");
        }
    EXPECT_EQ(polls, 2); // a 202 is polled even though it carried a nip94_event
    // The stage is left at server processing after the upload has ended; nothing in the uploader
    // moves it on.
    EXPECT_EQ(ctx->currentStage(), ProgressStage::serverProcessing);
}

TEST_F(MediaTest, FailureTable)
{
    auto ctx = context();
    struct Row {
        QString server;
        PublishErrorKind kind;
        bool retryable;
        QString message;
    };
    const QString host = QStringLiteral("127.0.0.1");
    // Messages are compared whole, since users read them. An empty discovery document and a
    // delegation loop end in the same message, and "stuck" is a server whose processing never
    // finishes, so the polling has to give up by itself with a retryable error.
    const Row rows[] = {
        { server->base(QStringLiteral("empty")), PublishErrorKind::configuration, false,
            server->base(QStringLiteral("empty"))
                + QStringLiteral(
                    " does not look like a NIP-96 media server (no api_url in /.well-known/nostr/nip96.json).") },
        { server->base(QStringLiteral("loop")), PublishErrorKind::configuration, false,
            server->base(QStringLiteral("loop"))
                + QStringLiteral(
                    " does not look like a NIP-96 media server (no api_url in /.well-known/nostr/nip96.json).") },
        { server->base(QStringLiteral("missing")), PublishErrorKind::configuration, false,
            QStringLiteral("NIP-96 discovery failed: ") + host + QStringLiteral(" has no NIP-96 endpoint (404).") },
        { server->base(QStringLiteral("stuck")), PublishErrorKind::network, true,
            QStringLiteral("The media server is still processing the upload; try again in a minute.") },
        { server->base(QStringLiteral("r429")), PublishErrorKind::quota, true,
            QStringLiteral("Media upload: ") + host + QStringLiteral(" is rate limiting uploads: slow down") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server.toStdString());
        const PublishError e = failure(*ctx, row.server, { picture(QStringLiteral("f")) });
        EXPECT_EQ(e.kind, row.kind);
        EXPECT_EQ(e.retryable, row.retryable);
        EXPECT_EQ(e.message, row.message);
        // Only the rate-limited row carries a wait and a status code to check: one second, given
        // as 1000 milliseconds, with the 429.
        if (row.kind == PublishErrorKind::quota) {
            EXPECT_EQ(e.retryAfter, std::chrono::milliseconds(1000));
            EXPECT_EQ(e.statusCode, 429);
        }
    }
    // No media: nothing is contacted.
    const qsizetype before = server->requests().size();
    // This server's discovery fails, so if an empty list did contact it, the task would throw as
    // well as raise the request count.
    NostrMediaUploader none = uploader(*ctx, server->base(QStringLiteral("missing")));
    EXPECT_TRUE(t::waitForTask(none.uploadAll({})).isEmpty());
    EXPECT_EQ(server->requests().size(), before);
}

// A media server that quotes the signed NIP-98 authorisation it refuses: the error and its kept detail
// carry neither the authorisation nor any part of it.
TEST_F(MediaTest, AQuotedAuthorisationStaysOutOfTheErrorAndItsDetail)
{
    auto ctx = context();
    const PublishError e = failure(*ctx, server->base(QStringLiteral("echo")), { picture(QStringLiteral("f")) });
    EXPECT_EQ(e.kind, PublishErrorKind::platform);
    EXPECT_EQ(e.statusCode, 403);
    EXPECT_EQ(e.message, QStringLiteral("Media upload: 127.0.0.1 refused the upload: refused Nostr …"));
    ASSERT_TRUE(e.raw);
    // The kept body differs from what was sent only where the authorisation stood; the quotes and
    // braces around it survive.
    EXPECT_EQ(*e.raw, QStringLiteral(R"({"status":"error","message":"refused Nostr …"})"));
}

// Every refusal keeps the server's sentence and body redacted, the body cut only afterwards: a key that
// a cut would halve is taken out whole, not left as half a key no rule recognises.
TEST(Nip96Failures, SentenceAndBodyAreRedactedBeforeTheyAreCut)
{
    const QString key = QStringLiteral("67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa");
    // The head is 113 characters long, 64 of them the key, so 477 x's pad it to 590. The second
    // key then fills positions 590 to 653, and a cut at 600 made before the redaction would leave
    // its first ten characters.
    const QString head
        = QStringLiteral(R"({"status":"error","message":"bad key )") + key + QStringLiteral(R"(","detail":")");
    // The second copy of the key starts ten characters before the 600 kept.
    const QString body = head + QString(590 - head.size(), QLatin1Char('x')) + key + QStringLiteral(R"("})");
    for (const int status : { 401, 402, 403, 413, 429, 500 }) {
        SCOPED_TRACE(status);
        PelmoraResponse response;
        response.statusCode = status;
        response.uri = QUrl(QStringLiteral("https://media.example/api/v2/media"));
        response.bodyBytes = body.toUtf8();
        // The mapping is called directly with a made-up response, and the current time is passed
        // in as a fixed date, so the result depends on neither a server nor the clock.
        const PublishError e = NostrMediaUploader::mapNip96Failure(
            HttpFailure(response), QStringLiteral("Media upload"), DateTime::utc(2026, 1, 1));
        EXPECT_TRUE(e.message.contains(QStringLiteral(": bad key …"))) << e.message.toStdString();
        ASSERT_TRUE(e.raw);
        EXPECT_TRUE(e.raw->startsWith(QStringLiteral(R"({"status":"error","message":"bad key …","detail":"xx)")))
            << e.raw->toStdString();
        // Eight characters are fewer than the ten a too-early cut would leave, so this finds a
        // halved key as well as a whole one.
        for (const QString& text : { e.message, *e.raw })
            EXPECT_FALSE(text.contains(key.left(8))) << text.toStdString();
    }
}

TEST(Nip96Addresses, HttpOnlyOnLocalHostsAndOnlyWhenALocalServerNamedIt)
{
    struct Row {
        const char* address;
        const char* namedBy; // empty: the account's own setting
        bool allowed;
    };
    // The rule the rows spell out: https with a host is allowed whoever named it. Plain http needs
    // a local host, and if a server named the address, that server must be local too; otherwise a
    // remote server could direct uploads at this device's own ports. Other schemes, a bare path
    // and an address without a host are refused.
    const Row rows[] = {
        { "https://media.example", "", true },
        { "HTTPS://media.example/up", "", true },
        { "http://media.example", "", false },
        { "http://127.0.0.1:8080", "", true },
        { "http://[::1]:8080", "", true },
        { "http://localhost:3000", "", true },
        { "http://files.test", "", false },
        { "http://files.localhost", "", true },
        { "ftp://media.example", "", false },
        { "wss://media.example", "", false },
        { "/ok/upload", "", false },
        { "https://", "", false },
        { "https://upload.example/api", "https://media.example/.well-known/nostr/nip96.json", true },
        { "https://upload.example/api", "http://127.0.0.1:9/.well-known/nostr/nip96.json", true },
        { "http://upload.example/api", "https://media.example/.well-known/nostr/nip96.json", false },
        { "http://upload.example/api", "http://127.0.0.1:9/.well-known/nostr/nip96.json", false },
        { "http://127.0.0.1:9/api", "https://media.example/.well-known/nostr/nip96.json", false },
        { "http://127.0.0.1:9/api", "http://127.0.0.1:9/.well-known/nostr/nip96.json", true },
        { "http://localhost:9/processing", "http://127.0.0.1:9/api", true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.address) + " named by " + row.namedBy);
        // An address from the account's own setting is passed as no value at all, not as an empty
        // QUrl, because the two cases follow different rules.
        const std::optional<QUrl> namedBy
            = *row.namedBy ? std::optional<QUrl>(QUrl(QString::fromLatin1(row.namedBy))) : std::nullopt;
        EXPECT_EQ(nip96AddressAllowed(QUrl(QString::fromLatin1(row.address)), namedBy), row.allowed);
    }
}

// Addresses the account or a server names that are not https (outside this machine) are refused with a
// clear error before anything, and so no NIP-98 authorisation, is sent to them.
TEST_F(MediaTest, AddressesThatAreNotHttpsAreRefused)
{
    auto guard = std::make_shared<LoopbackOnlyTransport>();
    HttpClientSetup setup;
    setup.transport = guard;
    // Must come before context(), which takes over the client that http points to at that time.
    http = std::make_shared<PelmoraHttp>(setup);
    auto ctx = context();
    const QString local = QStringLiteral("127.0.0.1");
    const QString https = QStringLiteral(
        ", which is not an https address. PELMORA sends the signed NIP-98 authorisation only over https.");
    struct Row {
        QString server;
        QString message;
    };
    // In the first row the account's own address is at fault, so the message says which setting to
    // change. In the others the account names a local server that is allowed, and the bad address
    // comes from its answer: the upload address, the delegated server or the processing address. A
    // relative address is worded as "(no host)".
    const Row rows[] = {
        { QStringLiteral("http://nip96.example/ok"),
            QStringLiteral(
                "The media server http://nip96.example must be an https address: plain http is only for this "
                "device's own addresses. Change the NIP-96 media server of this Nostr account.") },
        { server->base(QStringLiteral("plainapi")),
            local + QStringLiteral(" named the upload address http://nip96.example") + https },
        { server->base(QStringLiteral("plaindelegate")),
            local + QStringLiteral(" named the media server http://nip96.example") + https },
        { server->base(QStringLiteral("relative")),
            local + QStringLiteral(" named the upload address (no host)") + https },
        { server->base(QStringLiteral("plainprocessing")),
            local + QStringLiteral(" named the processing address http://nip96.example") + https },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server.toStdString());
        const PublishError e = failure(*ctx, row.server, { picture(QStringLiteral("f")) });
        EXPECT_EQ(e.kind, PublishErrorKind::configuration);
        EXPECT_FALSE(e.retryable);
        EXPECT_EQ(e.message, row.message);
    }
    // Checked once after all rows, so that a single stray request fails the test. Only header
    // names are printed, which shows whether an authorisation was among them without putting its
    // value in the log.
    for (const TransportRequest& r : guard->elsewhere) {
        QStringList headers;
        for (const auto& [name, value] : r.headers)
            headers.append(name);
        ADD_FAILURE() << "sent to " << r.url.host().toStdString() << " with the headers "
                      << headers.join(QStringLiteral(", ")).toStdString();
    }
    // The local server that asked for the processing upload still had the upload itself, signed.
    bool uploaded = false;
    for (const Json& r : server->requests())
        if (r["path"] == "/ok/upload202plain") {
            uploaded = true;
            EXPECT_EQ(r["auth"], "valid");
        }
    // Without this flag the loop above would pass even if no such upload had been made.
    EXPECT_TRUE(uploaded);
}

TEST_F(MediaTest, AFalseSignatureIsRefusedAsNip98)
{
    // A header signed by a clock an hour off: nostr-tools refuses it, and the 401 maps to a not-allowed auth error.
    auto ctx = context();
    // The fixture's uploader() always signs with the true time, so this test builds its own with a
    // clock 3600 seconds slow and must set the virtual waits itself.
    time.endWaitsUpTo(2s);
    NostrMediaUploader skewed(
        *ctx, mediaKeys(), server->base(QStringLiteral("ok")), [] { return QDateTime::currentSecsSinceEpoch() - 3600; },
        2s, 15, time.delay());
    try {
        t::waitForTask(skewed.uploadAll({ picture(QStringLiteral("s")) }));
        ADD_FAILURE() << "no error";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().kind, PublishErrorKind::auth);
        EXPECT_EQ(e.error().notAllowed, true);
        EXPECT_FALSE(e.error().retryable);
        EXPECT_EQ(e.error().message,
            QStringLiteral("Media upload: 127.0.0.1 rejected the signed NIP-98 authorisation: "
                           "bad NIP-98 token. Check that the device clock is correct."));
    }
}

TEST_F(MediaTest, MediaHostFallback)
{
    // No server and no host.
    auto bare = context();
    // With an empty server URL the uploader turns to the context's media host, and this context
    // has none, so the error has to explain why one is needed.
    const PublishError none = failure(*bare, QString(), { picture(QStringLiteral("a")) });
    EXPECT_EQ(none.kind, PublishErrorKind::configuration);
    EXPECT_TRUE(none.message.startsWith(QLatin1String("Nostr notes link to media by URL")));

    auto host = std::make_shared<t::TestMediaHost>();
    auto ctx = context(host);
    NostrMediaUploader up = uploader(*ctx, QString());
    const QList<NostrUploadedMedia> uploaded = t::waitForTask(up.uploadAll({ picture(QStringLiteral("h")) }));
    ASSERT_EQ(uploaded.size(), 1);
    EXPECT_EQ(uploaded[0].url, QStringLiteral("https://media.test/1/h"));
    // Entry 0 is the tag's name, 1 the URL and 2 the type, so the hash is at 3. It must be the
    // SHA-256 of what the reader returns for "h", a hundred of that letter. A host gives no "ox"
    // hash, so the dimensions follow at 4.
    EXPECT_EQ(uploaded[0].imeta[3], QStringLiteral("x ") + hexEncode(crypto::sha256(QByteArray("h").repeated(100))));
    EXPECT_EQ(uploaded[0].imeta[4], QStringLiteral("dim 100x50"));

    // The test shares the host with the context, so changing it here affects the next upload.
    // "big" comes to 300 bytes, well over the limit of 10.
    host->limit = 10;
    const PublishError tooLarge = failure(*ctx, QString(), { picture(QStringLiteral("big")) });
    EXPECT_EQ(tooLarge.kind, PublishErrorKind::validation);
    EXPECT_EQ(tooLarge.message, QStringLiteral("big.png is larger than Test host accepts (10 bytes)."));

    // The limit has to go first: "tmp" is 300 bytes too and would be refused for its size before
    // its expiry was looked at.
    host->limit.reset();
    host->expiresAt = DateTime::utc(2030, 1, 1);
    const PublishError temporary = failure(*ctx, QString(), { picture(QStringLiteral("tmp")) });
    EXPECT_EQ(temporary.kind, PublishErrorKind::configuration);
    EXPECT_TRUE(temporary.message.startsWith(QLatin1String("Test host only makes temporary links")));
    // The expiry is known only once the host has answered, so the file was already uploaded; the
    // uploader must delete it again when it refuses the link.
    EXPECT_EQ(host->deleted.size(), 1u);
}

TEST_F(MediaTest, AMediaHostFailureIsWordedWhileACancellationAndABugPassOn)
{
    const MediaHostException refused(QStringLiteral("The host is full"), QStringLiteral("failing"));
    auto worded = context(std::make_shared<FailingMediaHost>(std::make_exception_ptr(refused)));
    const PublishError error = failure(*worded, QString(), { picture(QStringLiteral("a")) });
    EXPECT_EQ(error.kind, PublishErrorKind::network);
    EXPECT_EQ(error.message, QStringLiteral("Upload to Failing host failed: The host is full"));
    EXPECT_EQ(error.retryable, true);

    auto cancelled
        = context(std::make_shared<FailingMediaHost>(std::make_exception_ptr(OperationCancelledException())));
    // The failure() helper catches only AdapterException, so it does not fit here. EXPECT_THROW
    // checks the type: a cancellation that came out as a network error would look like something
    // to retry.
    NostrMediaUploader stopped = uploader(*cancelled, QString());
    EXPECT_THROW(t::waitForTask(stopped.uploadAll({ picture(QStringLiteral("b")) })), OperationCancelledException);

    // A logic error is a defect in the program, so it must come through unchanged and not be
    // worded as a failed upload.
    auto broken = context(std::make_shared<FailingMediaHost>(std::make_exception_ptr(std::logic_error("bug"))));
    NostrMediaUploader buggy = uploader(*broken, QString());
    EXPECT_THROW(t::waitForTask(buggy.uploadAll({ picture(QStringLiteral("c")) })), std::logic_error);
}

namespace {

// The bytes the heap holds for the program now: the address sanitizer's count when it runs, else glibc's.
// A host that takes files from disk as the real ones do, a piece at a time, and hashes what it took. It
// samples the heap while it works, when whatever its caller holds is held.
class FileStreamingHost final : public StreamingMediaHost {
public:
    int fileUploads = 0;
    int byteUploads = 0;
    QByteArray receivedSha256;
    // Not owned, and null means no sampling. The test points it at a local of its own, which must
    // live until the upload has ended.
    t::HeapPeak* heap = nullptr;

    QString id() const override { return QStringLiteral("streaming"); }
    QString name() const override { return QStringLiteral("Streaming host"); }
    std::optional<qint64> maxBytes() const override { return std::nullopt; }
    QCoro::Task<HostedMedia> upload(MediaAttachment attachment, QByteArray bytes, MediaUploadOptions) override
    {
        ++byteUploads;
        if (heap)
            heap->sample();
        receivedSha256 = crypto::sha256(bytes);
        co_return hosted(attachment);
    }
    // Reads pieces of 1 MiB, so a file of 100,000,000 bytes takes 96 reads. Each piece is a
    // temporary that is gone by the end of its statement, so the sample after it shows mainly what
    // the caller is holding.
    QCoro::Task<HostedMedia> uploadFile(MediaAttachment attachment, QString path, MediaUploadOptions) override
    {
        ++fileUploads;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw MediaHostException(QStringLiteral("cannot open"), id());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        while (!file.atEnd()) {
            hash.addData(file.read(1 << 20));
            if (heap)
                heap->sample();
        }
        receivedSha256 = hash.result();
        co_return hosted(attachment);
    }
    QCoro::Task<void> delete_(HostedMedia) override { co_return; }
    QCoro::Task<void> verify() override { co_return; }
    QString verifiedMessage() const override { return QString(); }

private:
    HostedMedia hosted(const MediaAttachment& attachment) const
    {
        return HostedMedia { id(), QUrl(QStringLiteral("https://media.test/") + attachment.id), attachment.id, {} };
    }
};

TEST_F(MediaTest, AHundredMegabyteVideoIsHashedAndHostedFromTheFileNotFromMemory)
{
    constexpr qint64 size = 100'000'000;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::optional<MediaAttachment> made = t::sparseVideo(dir, size);
    ASSERT_TRUE(made);
    const MediaAttachment& video = *made;
    const auto host = std::make_shared<FileStreamingHost>();
    AdapterContextOptions options;
    options.clock = systemClock;
    // Built by hand because context() supplies a reader that invents bytes from the id, while this
    // test needs the real file.
    AdapterContext ctx(nullptr, http, host, {}, t::readWholeFile, std::move(options));
    NostrMediaUploader up = uploader(ctx, QString());

    t::HeapPeak heap;
    host->heap = &heap;
    // The temporary directory deletes its contents when it is destroyed, so it has to stay in
    // scope until this has finished.
    const QList<NostrUploadedMedia> uploaded = t::waitForTask(up.uploadAll({ video }));
    const std::int64_t rise = heap.rise();
    ASSERT_EQ(uploaded.size(), 1);
    // Shows that a streaming host is given the path and that the variant taking bytes is not used
    // at all.
    EXPECT_EQ(host->fileUploads, 1);
    EXPECT_EQ(host->byteUploads, 0);
    // The hash of a hundred million zero bytes (sha256sum's), the same the host saw.
    const QString zeros = QStringLiteral("a993f8c574e0fea8c1cdcbcd9408d9e2e107ee6e4d120edcfa11decd53fa0cae");
    EXPECT_TRUE(uploaded[0].imeta.contains(QStringLiteral("x ") + zeros)) << uploaded[0].imeta.join(u'|').toStdString();
    // The uploader and the host compute their hashes separately; comparing both with one constant
    // shows that each of them read the whole file.
    EXPECT_EQ(hexEncode(host->receivedSha256), zeros);
    // Holding the file whole would cost its hundred megabytes; what is left is the pieces in flight.
    EXPECT_LT(rise, size / 4) << "the heap rose by " << rise / 1000000 << " MB";
}

} // namespace
