#include "media_hosts/s3_media_host.h"
#include "media_hosts/upload_guard.h"

#include "http_fixture.h"
#include "peer_process.h"
#include "printing.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

MediaAttachment photo(QString fileName = u"Beach Day.JPG"_s, QString mime = u"image/jpeg"_s)
{
    MediaAttachment a;
    a.id = u"m1"_s;
    a.path = u"media/m1.jpg"_s;
    a.mimeType = std::move(mime);
    a.fileName = std::move(fileName);
    return a;
}

MediaHostConfig s3Config(std::initializer_list<std::pair<QString, QString>> extra = {})
{
    MediaHostConfig c;
    c.insert(u"endpoint"_s, u"https://s3.eu-central-1.amazonaws.com"_s);
    c.insert(u"bucket"_s, u"media"_s);
    c.insert(u"accessKeyId"_s, u"S3RVER"_s);
    c.insert(u"secretAccessKey"_s, u"S3RVER"_s);
    for (const auto& [k, v] : extra)
        c.insert(k, v);
    return c;
}

std::shared_ptr<S3CompatibleMediaHost> hostOf(const MediaHostConfig& config, MediaHostDeps deps = {})
{
    return S3CompatibleMediaHost::fromConfig(config, deps);
}

} // namespace

TEST(S3Host, RegionGuessAndAddressingFollowTheEndpoint)
{
    struct Case {
        QString endpoint;
        QString region;
    };
    const QList<Case> cases {
        { u"https://abc123.r2.cloudflarestorage.com"_s, u"auto"_s },
        { u"https://s3.eu-west-2.amazonaws.com"_s, u"eu-west-2"_s },
        { u"https://s3-us-west-1.amazonaws.com"_s, u"us-west-1"_s },
        { u"https://s3.dualstack.ap-south-1.amazonaws.com"_s, u"ap-south-1"_s },
        { u"https://s3-external-1.amazonaws.com"_s, u"us-east-1"_s },
        { u"https://s3.amazonaws.com"_s, u"us-east-1"_s },
        { u"https://s3.us-west-004.backblazeb2.com"_s, u"us-west-004"_s },
        { u"https://minio.local:9000"_s, u"us-east-1"_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(S3CompatibleMediaHost::defaultRegionFor(QUrl(c.endpoint)), c.region) << c.endpoint.toStdString();

    // A region of spaces is guessed; a bare host and port becomes https with its port kept.
    const auto minio = hostOf(s3Config({ { u"endpoint"_s, u"minio.local:9000/"_s }, { u"region"_s, u"  "_s } }));
    EXPECT_EQ(minio->signer().region(), u"us-east-1"_s);
    EXPECT_FALSE(minio->usesVirtualHost());
    EXPECT_EQ(
        minio->objectUri(u"a b/c.jpg"_s).toString(QUrl::FullyEncoded), u"https://minio.local:9000/media/a%20b/c.jpg"_s);

    const auto aws = hostOf(s3Config());
    EXPECT_TRUE(aws->usesVirtualHost());
    EXPECT_EQ(aws->objectUri(u"p/k.jpg"_s).toString(), u"https://media.s3.eu-central-1.amazonaws.com/p/k.jpg"_s);
    const auto dotted = hostOf(s3Config(
        { { u"bucket"_s, u"my.bucket"_s }, { u"endpoint"_s, u"https://s3.eu-central-1.amazonaws.com:443"_s } }));
    EXPECT_FALSE(dotted->usesVirtualHost());
    EXPECT_EQ(dotted->objectUri(u"k"_s).toString(), u"https://s3.eu-central-1.amazonaws.com/my.bucket/k"_s);
    const auto spaced = hostOf(s3Config({ { u"bucket"_s, u"my bucket"_s }, { u"addressing"_s, u"PATH"_s } }));
    EXPECT_EQ(spaced->objectUri(u"k"_s).toString(QUrl::FullyEncoded),
        u"https://s3.eu-central-1.amazonaws.com/my%20bucket/k"_s);

    EXPECT_EQ(hostOf(s3Config({ { u"pathPrefix"_s, u"  my folder/../x  "_s } }))->prefix(), u"my-folder/x/"_s);
    EXPECT_EQ(hostOf(s3Config({ { u"pathPrefix"_s, u"/"_s } }))->prefix(), QString());
}

TEST(S3Host, SignedLinksLastTheTtlUpToSevenDays)
{
    const auto host = hostOf(s3Config());
    const QUrl link
        = host->signer().presign(std::chrono::seconds(604800), DateTime::utc(2026, 3, 1), host->objectUri(u"k.jpg"_s));
    EXPECT_EQ(QUrlQuery(link).queryItemValue(u"X-Amz-Expires"_s), u"604800"_s);
    EXPECT_EQ(S3CompatibleMediaHost::longestLinkLifetime.count(), 604800);
}

class S3Peer : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(peer.startPrintingPort(QStringLiteral(PELMORA_NODE),
            { QStringLiteral(PELMORA_MEDIA_HOSTS_TEST_DIR "/s3_peer.js"), dir.filePath(u"data"_s) }));
        endpoint = u"http://127.0.0.1:%1"_s.arg(peer.port());
    }

    std::shared_ptr<S3CompatibleMediaHost> host(const QList<std::pair<QString, QString>>& extra = {})
    {
        MediaHostConfig c = s3Config({ { u"endpoint"_s, endpoint } });
        for (const auto& [k, v] : extra)
            c.insert(k, v);
        MediaHostDeps deps;
        deps.http = http;
        deps.delay = time.delay();
        // s3rver checks signatures against its own clock.
        deps.clock = systemClock;
        return S3CompatibleMediaHost::fromConfig(c, deps);
    }

    int statusOf(const QUrl& url)
    {
        SendOptions o;
        o.throwOnError = false;
        return waitForTask(http->get(url, o)).statusCode;
    }

    QTemporaryDir dir;
    PeerProcess peer;
    QString endpoint;
};

TEST_F(S3Peer, APublicBucketStoresServesAndDeletesTheFile)
{
    const auto s3 = host({ { u"publicBaseUrl"_s, endpoint + u"/media"_s }, { u"pathPrefix"_s, u"pelmora"_s } });
    const QByteArray bytes = QByteArray(70000, 'j');
    const HostedMedia hosted = waitForTask(s3->upload(photo(), bytes, {}));
    EXPECT_EQ(hosted.hostId, u"s3"_s);
    EXPECT_FALSE(hosted.expiresAt.has_value());
    ASSERT_TRUE(hosted.deleteHandle.has_value());
    EXPECT_TRUE(QRegularExpression(u"\\Apelmora/[0-9a-f]{32}\\.jpg\\z"_s).match(*hosted.deleteHandle).hasMatch());
    EXPECT_FALSE(hosted.url.toString().contains(u"Beach"_s));
    EXPECT_EQ(waitForTask(http->download(hosted.url)), bytes);

    waitForTask(s3->delete_(hosted));
    EXPECT_EQ(statusOf(hosted.url), 404);
    // Deleting twice is harmless.
    waitForTask(s3->delete_(hosted));
}

TEST_F(S3Peer, APrivateBucketGivesASignedLinkThatOpensTheFile)
{
    const auto s3 = host();
    MediaUploadOptions options;
    options.ttl = std::chrono::hours(240);
    const HostedMedia hosted = waitForTask(s3->upload(photo(u"clip.mov"_s, u"video/quicktime"_s), "movie", options));
    EXPECT_EQ(QUrlQuery(hosted.url).queryItemValue(u"X-Amz-Expires"_s), u"604800"_s);
    ASSERT_TRUE(hosted.expiresAt.has_value());
    EXPECT_TRUE(hosted.url.path().endsWith(u".mov"_s));
    EXPECT_EQ(waitForTask(http->download(hosted.url)), QByteArray("movie"));
    waitForTask(s3->verify());
    EXPECT_TRUE(s3->verifiedMessage().contains(u"signed link"_s));
}

TEST_F(S3Peer, AFileStreamsFromDisk)
{
    const QString path = dir.filePath(u"big.mp4"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray chunk(1 << 20, '\0');
    for (int i = 0; i < 3; ++i) {
        chunk.fill(char('a' + i));
        file.write(chunk);
    }
    file.close();
    const auto s3 = host({ { u"publicBaseUrl"_s, endpoint + u"/media"_s } });
    const HostedMedia hosted = waitForTask(s3->uploadFile(photo(u"big.mp4"_s, u"video/mp4"_s), path, {}));
    QFile back(path);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(waitForTask(http->download(hosted.url)), back.readAll());
}

TEST_F(S3Peer, RefusedCredentialsAndAMissingBucketSayWhatToFix)
{
    struct Case {
        QList<std::pair<QString, QString>> config;
        QString message;
    };
    const QList<Case> cases {
        { { { u"accessKeyId"_s, u"NOBODY"_s } },
            u"Could not upload the file (HTTP 403): the access key ID is not recognised"_s },
        { { { u"bucket"_s, u"absent"_s } },
            u"Could not upload the file (HTTP 404): bucket \"absent\" does not exist at 127.0.0.1"_s },
    };
    for (const auto& c : cases) {
        try {
            waitForTask(host(c.config)->upload(photo(), "x", {}));
            ADD_FAILURE() << "no failure for " << c.message.toStdString();
        } catch (const MediaHostException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_FALSE(e.transient());
        }
    }
}

TEST_F(S3Peer, TheCheckFailsWhenThePublicLinkDoesNotServeTheFile)
{
    // The public base URL points at a place that does not serve the bucket: the check must catch it and
    // still remove its probe.
    LoopbackServer elsewhere;
    elsewhere.handler([](const ReceivedRequest&) { return Behaviour::reply(404, "<html><title>Nope</title></html>"); });
    const auto s3 = host({ { u"publicBaseUrl"_s, elsewhere.url().toString() } });
    try {
        waitForTask(s3->verify());
        FAIL() << "no failure";
    } catch (const MediaHostException& e) {
        EXPECT_EQ(e.message(),
            u"Upload works, but the public link answered HTTP 404. Make the bucket publicly readable and check the public base URL."_s);
    }
}

TEST_F(S3Peer, ServerTroubleIsTransientAndNamesTheProvidersSide)
{
    LoopbackServer busy;
    busy.handler([](const ReceivedRequest&) {
        return Behaviour::reply(503,
            "<?xml version=\"1.0\"?><Error><Code>SlowDown</Code><Message>Reduce your request rate.</Message></Error>");
    });
    MediaHostConfig c = s3Config({ { u"endpoint"_s, busy.url().toString() } });
    MediaHostDeps deps;
    deps.http = http;
    deps.delay = time.delay();
    try {
        waitForTask(S3CompatibleMediaHost::fromConfig(c, deps)->upload(photo(), "x", {}));
        FAIL() << "no failure";
    } catch (const MediaHostException& e) {
        EXPECT_TRUE(e.transient());
        EXPECT_EQ(e.message(),
            u"Your bucket couldn't store the file: its server answered HTTP 503 (Service Unavailable): SlowDown: "
            u"Reduce "
            "your request rate. This is a problem on the storage provider's side; try again later or choose another "
            "media host in Settings."_s);
    }
}

// s3rver takes any well-formed SigV4 signature, so the answers of a bucket that refuses come from a loopback
// server in S3's documented error format.
TEST_F(S3Peer, ErrorDocumentsOfARefusingBucketBecomeSentences)
{
    struct Case {
        int status;
        QByteArray body;
        QString message;
    };
    const QList<Case> cases {
        { 403,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>SignatureDoesNotMatch</Code><Message>The request "
            "signature we calculated does not match</Message></Error>",
            u"Could not upload the file (HTTP 403): the secret access key is wrong (or does not belong to this access key)"_s },
        { 403, "<Error><Code>RequestTimeTooSkewed</Code></Error>",
            u"Could not upload the file (HTTP 403): this device's clock is off; fix the date and time"_s },
        { 403, "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>",
            u"Could not upload the file (HTTP 403): the key is not allowed to write to bucket \"media\""_s },
        { 400, "<Error><Code>AuthorizationHeaderMalformed</Code><Message>expecting 'eu-west-1'</Message></Error>",
            u"Could not upload the file (HTTP 400): the region is wrong (expecting 'eu-west-1')"_s },
        { 400, "<Error><Code>Odd</Code><Message>Strange</Message></Error>",
            u"Could not upload the file (HTTP 400): Odd: Strange"_s },
        { 403, "<html><head><title>403 Forbidden by proxy</title></head></html>",
            u"Could not upload the file (HTTP 403): Forbidden by proxy"_s },
        { 401, "", u"Could not upload the file (HTTP 401)"_s },
    };
    for (const auto& c : cases) {
        LoopbackServer refusing;
        refusing.handler([&c](const ReceivedRequest&) { return Behaviour::reply(c.status, c.body); });
        MediaHostDeps deps;
        deps.http = http;
        deps.delay = time.delay();
        const auto s3
            = S3CompatibleMediaHost::fromConfig(s3Config({ { u"endpoint"_s, refusing.url().toString() } }), deps);
        try {
            waitForTask(s3->upload(photo(), "x", {}));
            ADD_FAILURE() << "no failure for " << c.message.toStdString();
        } catch (const MediaHostException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_FALSE(e.transient());
        }
        ASSERT_FALSE(refusing.requests().isEmpty());
        // Every request is signed, with the content type among the signed headers.
        EXPECT_TRUE(refusing.requests().first().header("authorization").contains("SignedHeaders=content-type;host;"));
    }
}
