// Reddit's media: the placeholder poster judged by zlib and pngcheck, the names and types files are sent
// under, the processing socket's status, the storage's refusals, and the upload through a leased slot to a
// real S3-compatible server (s3rver) on 127.0.0.1.

#include "adapters/adapter_context.h"
#include "adapters/reddit/reddit_api.h"
#include "adapters/reddit/reddit_media.h"

#include "../../media_hosts/peer_process.h"
#include "../adapter_fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using K = PublishErrorKind;

std::uint32_t u32At(const QByteArray& b, qsizetype at)
{
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16)
        | (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// ---- the placeholder poster ----

TEST(RedditPoster, IsTheExactPngOfAPlainDarkFrame)
{
    const QByteArray png = redditPlaceholderPoster();
    ASSERT_EQ(png.size(), 173058);
    EXPECT_EQ(png.left(8), QByteArray::fromHex("89504e470d0a1a0a"));
    // IHDR: 13 bytes, 320 x 180, depth 8, RGB.
    EXPECT_EQ(u32At(png, 8), 13U);
    EXPECT_EQ(png.mid(12, 4), "IHDR");
    EXPECT_EQ(u32At(png, 16), 320U);
    EXPECT_EQ(u32At(png, 20), 180U);
    EXPECT_EQ(png.mid(24, 5), QByteArray::fromHex("0802000000"));
    EXPECT_EQ(u32At(png, 29), 0x6A866246U);
    // IDAT: 173,001 bytes of stored blocks, Adler-32 0x4ECF80DB, CRC 0xB6CC2FFD.
    EXPECT_EQ(u32At(png, 33), 173001U);
    EXPECT_EQ(png.mid(37, 4), "IDAT");
    const QByteArray idat = png.mid(41, 173001);
    EXPECT_EQ(u32At(idat, idat.size() - 4), 0x4ECF80DBU);
    EXPECT_EQ(u32At(png, 41 + 173001), 0xB6CC2FFDU);
    EXPECT_EQ(png.right(12), QByteArray::fromHex("0000000049454e44ae426082"));
    EXPECT_EQ(redditPlaceholderPoster(), png) << "the same bytes at every call";
}

/// python3's zlib as the judge: it inflates the stream and computes both checksums itself.
TEST(RedditPoster, ZlibAgreesWithTheStreamAndTheChecksums)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("poster.png"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(redditPlaceholderPoster());
    out.close();
    const QString script = QStringLiteral(
        "import sys, zlib, struct\n"
        "b = open(sys.argv[1], 'rb').read()\n"
        "n = struct.unpack('>I', b[33:37])[0]\n"
        "idat = b[41:41 + n]\n"
        "raw = zlib.decompress(idat)\n"
        "assert raw == (b'\\x00' + b'\\x33' * 960) * 180, 'pixels'\n"
        "assert zlib.adler32(raw) == struct.unpack('>I', idat[-4:])[0], 'adler'\n"
        "pos = 8\n"
        "while pos < len(b):\n"
        "    ln = struct.unpack('>I', b[pos:pos + 4])[0]\n"
        "    body = b[pos + 4:pos + 8 + ln]\n"
        "    assert zlib.crc32(body) == struct.unpack('>I', b[pos + 8 + ln:pos + 12 + ln])[0], body[:4]\n"
        "    pos += 12 + ln\n"
        "print('ok')\n");
    QProcess python;
    python.start(QStringLiteral("python3"), { QStringLiteral("-c"), script, path });
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), "ok");

    const QString pngcheck = QStandardPaths::findExecutable(QStringLiteral("pngcheck"));
    ASSERT_FALSE(pngcheck.isEmpty()) << "tools/setup installs pngcheck";
    QProcess check;
    check.start(pngcheck, { QStringLiteral("-v"), path });
    ASSERT_TRUE(check.waitForFinished(60000));
    const QString report = QString::fromUtf8(check.readAllStandardOutput());
    EXPECT_EQ(check.exitCode(), 0) << report.toStdString();
    EXPECT_TRUE(report.contains(u"320 x 180 image, 24-bit RGB, non-interlaced")) << report.toStdString();
    EXPECT_TRUE(report.contains(u"No errors detected")) << report.toStdString();
}

TEST(RedditPoster, StoredBlocksSplitAt65535)
{
    struct Case {
        qsizetype size;
        QList<std::pair<char, int>> blocks;
    } cases[] = {
        { 0, { { 1, 0 } } },
        { 65535, { { 1, 65535 } } },
        { 65536, { { 0, 65535 }, { 1, 1 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray data(c.size, 'a');
        const QByteArray z = zlibStored(data);
        EXPECT_EQ(z.left(2), QByteArray::fromHex("7801"));
        qsizetype at = 2;
        for (const auto& [final, length] : c.blocks) {
            EXPECT_EQ(z[at], final);
            const int len = std::uint8_t(z[at + 1]) | (std::uint8_t(z[at + 2]) << 8);
            const int nlen = std::uint8_t(z[at + 3]) | (std::uint8_t(z[at + 4]) << 8);
            EXPECT_EQ(len, length);
            EXPECT_EQ(nlen, 0xFFFF ^ length);
            at += 5 + length;
        }
        EXPECT_EQ(at + 4, z.size());
        EXPECT_EQ(u32At(z, at), adler32(data));
    }
    // The check values of RFC 1950 and ISO-HDLC on "123456789".
    EXPECT_EQ(adler32("123456789"), 0x091E01DEU);
    EXPECT_EQ(pngCrc32("123456789"), 0xCBF43926U);
}

// ---- names, types and statuses ----

TEST(RedditMedia, NamesFilesAfterTheTypeSent)
{
    struct Case {
        QString mime;
        std::optional<QString> fileName;
        QString path;
        QString sentMime;
        QString sentName;
    } cases[] = {
        { QStringLiteral("image/jpg"), QStringLiteral("Beach.JPEG"), QStringLiteral("/m/a"),
            QStringLiteral("image/jpeg"), QStringLiteral("Beach.JPEG") },
        { QStringLiteral("video/quicktime"), QStringLiteral("clip.mp4"), QStringLiteral("/m/a"),
            QStringLiteral("video/quicktime"), QStringLiteral("clip.mov") },
        { QStringLiteral("image/gif"), QStringLiteral(".png"), QStringLiteral("/m/a"), QStringLiteral("image/gif"),
            QStringLiteral("m1.gif") },
        { QStringLiteral("image/jpeg"), QStringLiteral("IMG_1.HEIC"), QStringLiteral("/m/a"),
            QStringLiteral("image/jpeg"), QStringLiteral("IMG_1.jpg") },
        { QStringLiteral("IMAGE/PNG"), std::nullopt, QStringLiteral("C:\\media\\shot"), QStringLiteral("image/png"),
            QStringLiteral("shot.png") },
        { QStringLiteral("image/pjpeg"), QString(), QString(), QStringLiteral("image/jpeg"), QStringLiteral("m1.jpg") },
        { QStringLiteral("video/mp4"), QStringLiteral("a\"b\r\nX-Evil: 1.mp4"), QString(), QStringLiteral("video/mp4"),
            QStringLiteral("a\"b\r\nX-Evil: 1.mp4") },
    };
    for (const auto& c : cases) {
        MediaAttachment m;
        m.id = QStringLiteral("m1");
        m.mimeType = c.mime;
        m.fileName = c.fileName;
        m.path = c.path;
        EXPECT_EQ(redditMimeType(m), c.sentMime) << c.mime.toStdString();
        EXPECT_EQ(redditFileName(m, redditMimeType(m)), c.sentName) << c.fileName.value_or(c.path).toStdString();
    }
    EXPECT_EQ(redditPosterMime(QStringLiteral("/p/Cover.PNG")), QStringLiteral("image/png"));
    EXPECT_EQ(redditPosterMime(QStringLiteral("/p/cover.gif")), QStringLiteral("image/gif"));
    EXPECT_EQ(redditPosterMime(QStringLiteral("/p/cover.webp")), QStringLiteral("image/jpeg"));
}

TEST(RedditMedia, ReadsTheProcessingStatus)
{
    struct Case {
        QString text;
        bool parsed;
        bool failed;
        std::optional<QString> postId;
        std::optional<QString> message;
    } cases[] = {
        { QStringLiteral(
              R"({"type":"success","payload":{"redirect":"https://www.reddit.com/r/t/comments/1abc2d/x/"}})"),
            true, false, QStringLiteral("1abc2d"), std::nullopt },
        { QStringLiteral(R"({"type":"failed","payload":{"message":"video too long"}})"), true, true, std::nullopt,
            QStringLiteral("video too long") },
        { QStringLiteral(R"({"type":"success","payload":{"redirect":"https://www.reddit.com/user/a/"}})"), true, false,
            std::nullopt, std::nullopt },
        { QStringLiteral(R"({"type":"success","payload":"x"})"), true, false, std::nullopt, std::nullopt },
        { QStringLiteral("not json"), false, false, std::nullopt, std::nullopt },
        { QStringLiteral("[1,2]"), false, false, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto status = RedditMediaStatus::parse(c.text);
        ASSERT_EQ(status.has_value(), c.parsed);
        if (!status)
            continue;
        EXPECT_EQ(status->failed, c.failed);
        EXPECT_EQ(status->postId(), c.postId);
        EXPECT_EQ(status->message, c.message);
    }
}

TEST(RedditMedia, StorageRefusalsAreWordedFromS3sXml)
{
    QFile fixture(QStringLiteral(PELMORA_REDDIT_FIXTURES "/s3_EntityTooLarge.xml"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray tooLarge = fixture.readAll();
    struct Case {
        int status;
        QByteArray body;
        K kind;
        bool retryable;
        QString message;
    } cases[] = {
        { 400, tooLarge, K::validation, false, QStringLiteral("The file is too large for Reddit (limit 20 MB)") },
        { 400, "<Error><Code>EntityTooLarge</Code></Error>", K::validation, false,
            QStringLiteral("The file is too large for Reddit") },
        { 403, "", K::platform, false, QStringLiteral("Reddit's media storage refused the upload: HTTP 403") },
        { 403, "<Error><Code>AccessDenied</Code><Message>Policy expired</Message></Error>", K::platform, false,
            QStringLiteral("Reddit's media storage refused the upload: AccessDenied Policy expired") },
        { 503, "<Error><Code>SlowDown</Code></Error>", K::network, true,
            QStringLiteral("Reddit's media storage is having trouble (SlowDown)") },
    };
    for (const auto& c : cases) {
        PelmoraResponse r;
        r.statusCode = c.status;
        r.bodyBytes = c.body;
        const PublishError e = RedditApi::storageError(r);
        EXPECT_EQ(e.kind, c.kind) << c.body.toStdString();
        EXPECT_EQ(e.retryable, c.retryable);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.statusCode, c.status);
    }
}

// ---- the upload to a real S3-compatible server ----

class FakeRedditLease : public FakeNetwork<FakeRedditLease> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_REDDIT_FIXTURES, jsonUTF8, "", methodThenPath };

    explicit FakeRedditLease(LoopbackServer& server)
        : FakeNetwork(server)
    {
        m_server.handler([this](const ReceivedRequest& r) {
            if (auto scriptedAnswer = scripted(r))
                return *scriptedAnswer;
            return json(404, R"({"message": "Not Found", "error": 404})");
        });
    }
    void lease(const QByteArray& action, const QByteArray& key, const QByteArray& mime, const QByteArray& name)
    {
        route("POST", "/api/media/asset.json",
            { fixture(QStringLiteral("POST_api_media_asset.json"), 200,
                { { "action", action }, { "key", key }, { "mime", mime }, { "name", name } }) });
    }
};

class RedditUploadTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(storage.startPrintingPort(QStringLiteral(PELMORA_NODE),
            { QStringLiteral(PELMORA_REDDIT_TEST_DIR "/reddit_s3_peer.js"), dir.filePath(QStringLiteral("s3")) }));
        bucket = QStringLiteral("http://127.0.0.1:%1/reddit-uploaded-media").arg(storage.port());
    }

    RedditUploadedMedia upload(RedditMediaFile file)
    {
        auto context = contextFor(QStringLiteral("Reddit"));
        return run(uploadIn(context, std::move(file)));
    }
    QCoro::Task<RedditUploadedMedia> uploadIn(std::shared_ptr<AdapterContext> ctx, RedditMediaFile file)
    {
        const RedditHosts hosts { .api = QUrl(lease.base()), .web = QUrl(lease.base()) };
        RedditApi api(*ctx, hosts, QStringLiteral("tok-123"), QStringLiteral("desktop:pelmora:1.0"));
        co_return co_await api.uploadMedia(std::move(file));
    }
    /// The object s3rver stored under `key`, read back over HTTP.
    QByteArray stored(const QString& key)
    {
        SendOptions o;
        o.throwOnError = false;
        const PelmoraResponse r = waitForTask(http->get(QUrl(bucket + u'/' + key), o));
        EXPECT_EQ(r.statusCode, 200) << key.toStdString();
        return r.bodyBytes;
    }

    QTemporaryDir dir;
    PeerProcess storage;
    QString bucket;
    FakeRedditLease lease { server };
};

TEST_F(RedditUploadTest, BytesGoThroughTheLeasedSlotWithoutTheSignIn)
{
    lease.lease(bucket.toUtf8(), "abc123", "image/png", "poster.png");
    const QByteArray poster = redditPlaceholderPoster();
    const RedditUploadedMedia up = upload(
        { .bytes = poster, .fileName = QStringLiteral("poster.png"), .mimeType = QStringLiteral("image/png") });
    EXPECT_EQ(up.assetId, QStringLiteral("abc123"));
    EXPECT_EQ(up.url, bucket + QStringLiteral("/rte_images/abc123"));
    ASSERT_TRUE(up.websocketUrl.has_value());
    EXPECT_EQ(up.websocketUrl->host(), QStringLiteral("ws-05ba9e4989f78959d.wss.redditmedia.com"));
    EXPECT_EQ(stored(QStringLiteral("rte_images/abc123")), poster);

    const auto leases = lease.requestsTo("POST", "/api/media/asset.json");
    ASSERT_EQ(leases.size(), 1);
    const TextPairs form { { QStringLiteral("filepath"), QStringLiteral("poster.png") },
        { QStringLiteral("mimetype"), QStringLiteral("image/png") } };
    EXPECT_EQ(decodeForm(QString::fromUtf8(leases[0].body)), form);
    EXPECT_EQ(leases[0].header("Authorization"), "bearer tok-123");
}

TEST_F(RedditUploadTest, AFileIsStreamedFromDiskAndAHostileNameStaysInItsHeader)
{
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray content;
    for (int i = 0; i < 300000; ++i)
        content.append(char(i * 7));
    f.write(content);
    f.close();
    lease.lease(bucket.toUtf8(), "vid9", "video/mp4", "clip.mp4");
    const RedditUploadedMedia up = upload(
        { .path = path, .fileName = QStringLiteral("a\"b\r\nX-Evil: 1.mp4"), .mimeType = QStringLiteral("video/mp4") });
    EXPECT_EQ(up.assetId, QStringLiteral("vid9"));
    EXPECT_EQ(stored(QStringLiteral("rte_images/vid9")), content);
}

} // namespace
} // namespace pelmora::testing
