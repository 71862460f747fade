#include "adapters/nostr/nostr_media.h"

#include "nip96_harness.h"
#include "test_media_host.h"
#include "util/crypto.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace t = pelmora::testing;

namespace {

const NostrKeys& mediaKeys()
{
    static const NostrKeys keys
        = NostrKeys::parse(QStringLiteral("0b432b2677937381aef05bb02a66ecd012773062cf3fa2549e44f58ed2401710"));
    return keys;
}

using t::Nip96Server;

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
    std::unique_ptr<AdapterContext> context(MediaHostPtr host = {})
    {
        AdapterContextOptions options;
        options.clock = systemClock;
        return std::make_unique<AdapterContext>(
            nullptr, http, std::move(host), [this](const QString& s) { statuses.append(s); },
            [](const MediaAttachment& m) -> QCoro::Task<QByteArray> { co_return m.id.toUtf8().repeated(100); },
            std::move(options));
    }
    NostrMediaUploader uploader(AdapterContext& ctx, const QString& server)
    {
        time.endWaitsUpTo(2s);
        return NostrMediaUploader(ctx, mediaKeys(), server, [] { return QDateTime::currentSecsSinceEpoch(); }, 2s, 15,
                                  time.delay());
    }
    PublishError failure(AdapterContext& ctx, const QString& server, MediaList media)
    {
        NostrMediaUploader up = uploader(ctx, server);
        try {
            t::waitForTask(up.uploadAll(media));
        } catch (const AdapterException& e) {
            return e.error();
        }
        ADD_FAILURE() << "no error";
        return {};
    }

    static void SetUpTestSuite() { server = new Nip96Server; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void TearDown() override { t::drainEvents(); }

    static Nip96Server* server;
    std::shared_ptr<PelmoraHttp> http = std::make_shared<PelmoraHttp>();
    t::VirtualTime time;
    QStringList statuses;
};

Nip96Server* MediaTest::server = nullptr;

} // namespace

TEST_F(MediaTest, UploadsThroughNip96WithSignedRequests)
{
    auto ctx = context();
    NostrMediaUploader up = uploader(*ctx, server->base(QStringLiteral("delegate")) + QLatin1Char('/'));
    const MediaList media = {picture(QStringLiteral("one"), QStringLiteral("  A cat\non  a\tmat ")), picture(QStringLiteral("two"))};
    const QList<NostrUploadedMedia> uploaded = t::waitForTask(up.uploadAll(media));
    ASSERT_EQ(uploaded.size(), 2);
    const QString origin = server->base(QString()).chopped(1);
    EXPECT_EQ(uploaded[0].url, origin + QStringLiteral("/files/abc.png")); // the first "url" tag wins
    EXPECT_EQ(uploaded[0].imeta,
              (QStringList{QStringLiteral("imeta"), QStringLiteral("url ") + origin + QStringLiteral("/files/abc.png"),
                           QStringLiteral("m image/png"), QStringLiteral("x ") + QStringLiteral("aa").repeated(32),
                           QStringLiteral("ox ") + QStringLiteral("bb").repeated(32), QStringLiteral("dim 640x480"),
                           QStringLiteral("alt A cat on a mat")}));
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
    EXPECT_EQ(uploads[0]["fields"]["size"], "300");
    EXPECT_EQ(uploads[0]["fields"]["content_type"], "image/png");
    EXPECT_EQ(uploads[0]["fields"]["file"]["filename"], "one.png");
    EXPECT_FALSE(uploads[1]["fields"].contains("alt"));
}

TEST_F(MediaTest, ProcessingIsPolledWithSignedGets)
{
    auto ctx = context();
    NostrMediaUploader up = uploader(*ctx, server->base(QStringLiteral("p202")));
    const QList<NostrUploadedMedia> uploaded = t::waitForTask(up.uploadAll({picture(QStringLiteral("p"))}));
    ASSERT_EQ(uploaded.size(), 1);
    int polls = 0;
    for (const Json& r : server->requests())
        if (r["path"] == "/processing/1") {
            ++polls;
            EXPECT_EQ(r["auth"], "valid");
        }
    EXPECT_EQ(polls, 2); // a 202 is polled even though it carried a nip94_event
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
    const Row rows[] = {
        {server->base(QStringLiteral("empty")), PublishErrorKind::configuration, false,
         server->base(QStringLiteral("empty")) + QStringLiteral(" does not look like a NIP-96 media server (no api_url in /.well-known/nostr/nip96.json).")},
        {server->base(QStringLiteral("loop")), PublishErrorKind::configuration, false,
         server->base(QStringLiteral("loop")) + QStringLiteral(" does not look like a NIP-96 media server (no api_url in /.well-known/nostr/nip96.json).")},
        {server->base(QStringLiteral("missing")), PublishErrorKind::configuration, false,
         QStringLiteral("NIP-96 discovery failed: ") + host + QStringLiteral(" has no NIP-96 endpoint (404).")},
        {server->base(QStringLiteral("stuck")), PublishErrorKind::network, true,
         QStringLiteral("The media server is still processing the upload; try again in a minute.")},
        {server->base(QStringLiteral("r429")), PublishErrorKind::quota, true,
         QStringLiteral("Media upload: ") + host + QStringLiteral(" is rate limiting uploads: slow down")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server.toStdString());
        const PublishError e = failure(*ctx, row.server, {picture(QStringLiteral("f"))});
        EXPECT_EQ(e.kind, row.kind);
        EXPECT_EQ(e.retryable, row.retryable);
        EXPECT_EQ(e.message, row.message);
        if (row.kind == PublishErrorKind::quota) {
            EXPECT_EQ(e.retryAfter, std::chrono::milliseconds(1000));
            EXPECT_EQ(e.statusCode, 429);
        }
    }
    // No media: nothing is contacted.
    const qsizetype before = server->requests().size();
    NostrMediaUploader none = uploader(*ctx, server->base(QStringLiteral("missing")));
    EXPECT_TRUE(t::waitForTask(none.uploadAll({})).isEmpty());
    EXPECT_EQ(server->requests().size(), before);
}

TEST_F(MediaTest, AFalseSignatureIsRefusedAsNip98)
{
    // A header signed by a clock an hour off: nostr-tools refuses it, and the 401 maps to a not-allowed auth error.
    auto ctx = context();
    time.endWaitsUpTo(2s);
    NostrMediaUploader skewed(*ctx, mediaKeys(), server->base(QStringLiteral("ok")),
                              [] { return QDateTime::currentSecsSinceEpoch() - 3600; }, 2s, 15, time.delay());
    try {
        t::waitForTask(skewed.uploadAll({picture(QStringLiteral("s"))}));
        ADD_FAILURE() << "no error";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().kind, PublishErrorKind::auth);
        EXPECT_EQ(e.error().notAllowed, true);
        EXPECT_FALSE(e.error().retryable);
        EXPECT_EQ(e.error().message, QStringLiteral("Media upload: 127.0.0.1 rejected the signed NIP-98 authorisation: "
                                                    "bad NIP-98 token. Check that the device clock is correct."));
    }
}

TEST_F(MediaTest, MediaHostFallback)
{
    // No server and no host.
    auto bare = context();
    const PublishError none = failure(*bare, QString(), {picture(QStringLiteral("a"))});
    EXPECT_EQ(none.kind, PublishErrorKind::configuration);
    EXPECT_TRUE(none.message.startsWith(QLatin1String("Nostr notes link to media by URL")));

    auto host = std::make_shared<t::TestMediaHost>();
    auto ctx = context(host);
    NostrMediaUploader up = uploader(*ctx, QString());
    const QList<NostrUploadedMedia> uploaded = t::waitForTask(up.uploadAll({picture(QStringLiteral("h"))}));
    ASSERT_EQ(uploaded.size(), 1);
    EXPECT_EQ(uploaded[0].url, QStringLiteral("https://media.test/1/h"));
    EXPECT_EQ(uploaded[0].imeta[3], QStringLiteral("x ") + hexEncode(crypto::sha256(QByteArray("h").repeated(100))));
    EXPECT_EQ(uploaded[0].imeta[4], QStringLiteral("dim 100x50"));

    host->limit = 10;
    const PublishError tooLarge = failure(*ctx, QString(), {picture(QStringLiteral("big"))});
    EXPECT_EQ(tooLarge.kind, PublishErrorKind::validation);
    EXPECT_EQ(tooLarge.message, QStringLiteral("big.png is larger than Test host accepts (10 bytes)."));

    host->limit.reset();
    host->expiresAt = DateTime::utc(2030, 1, 1);
    const PublishError temporary = failure(*ctx, QString(), {picture(QStringLiteral("tmp"))});
    EXPECT_EQ(temporary.kind, PublishErrorKind::configuration);
    EXPECT_TRUE(temporary.message.startsWith(QLatin1String("Test host only makes temporary links")));
    EXPECT_EQ(host->deleted.size(), 1u);
}
