// A video over Bluesky's byte limit reaches the reference PDS smaller: the service container over a data folder
// publishes a due post with a 105 MB recording to a Bluesky account on the PDS on this machine, whose blob limit
// is set to Bluesky's 100,000,000 bytes; the desktop host's FFmpeg compositor shrinks it on the way, the stand-in
// for Bluesky's video service stores it as the account's blob, and the blob read back from the PDS is judged by
// ffprobe: under the limit, H.264 with AAC, as long as the recording and with its sound.
#include "adapters/bluesky/bluesky_adapter.h"
#include "media/shrunk_videos.h"
#include "platform/media_library.h"
#include "state/scheduler/background_publish.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"

#include "pds_harness.h"
#include "services_fixture.h"
#include "video_host.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;

// Wires one service container to a PDS harness so that a scheduled post can travel the whole way
// from storage to a stored blob. SetUp brings up the server, turns shrinking on, and signs in one
// account whose id keys both the account row and its secrets. The test then saves a due post,
// publishes it without a window, and compares what the saved post says with what the PDS returns
// through blob().
class ShrunkVideoPdsTest : public testing::ServicesTest {
protected:
    // The order matters: the base fixture supplies the storage used below, and the harness must be
    // up before its addresses can go into the adapter. A failed ASSERT leaves SetUp early, and
    // GoogleTest then skips the test body but still runs TearDown.
    void SetUp() override
    {
        ServicesTest::SetUp();
        testing::offerVideoHost();
        // Both variables are set before the harness is constructed, so that they are already in
        // the environment when it brings the PDS up.
        qputenv("PELMORA_PDS_BLOB_LIMIT", QByteArray::number(BlueskyAdapter::videoByteLimit));
        qputenv("PELMORA_PDS_VIDEO_SERVICE", "on");
        pds = std::make_unique<testing::PdsHarness>(QStringList { QStringLiteral("alice") });
        ASSERT_TRUE(pds->failure().empty()) << pds->failure();
        const QUrl videoService(QString::fromStdString(pds->ready().value("videoUrl", std::string())));
        ASSERT_TRUE(videoService.isValid());
        // Names under .invalid never resolve, so a request sent to this address instead of the PDS
        // named at sign-in would fail rather than reach a public server.
        const auto bluesky = std::make_shared<BlueskyAdapter>(
            BlueskyAdapterOptions { QUrl(QStringLiteral("https://bsky.invalid")), videoService, {} });
        AppServices::Options options;
        options.storage = storage;
        options.keychain = std::make_shared<InMemorySecretStore>();
        options.registry = std::make_shared<AdapterRegistry>(QList<std::shared_ptr<PlatformAdapter>> { bluesky });
        services = waitForTask(AppServices::create(false, options));
        built.append(services);
        AppSettings settings = services->settings();
        // The test reads the post back after it is published, so the post has to outlive its
        // publishing.
        settings.publishedPostRetention = PublishedPostRetention::retainIndefinitely;
        settings.shrinkOversizedVideos = true;
        waitForTask(services->saveSettings(settings));

        // Sign-in goes through the adapter directly, so its result has to be stored by hand: the
        // account and its secrets are both filed under the id that the post's target names later.
        AdapterContext context(nullptr, std::make_shared<PelmoraHttp>(), nullptr, {}, {}, AdapterContextOptions {});
        const ConnectInput input = { { QStringLiteral("identifier"), pds->account(0).handle },
            { QStringLiteral("app_password"), pds->account(0).appPassword },
            { QStringLiteral("service"), pds->url().toString() } };
        const ConnectResult connected = waitForTask(bluesky->connect(PlatformTier::openApi, input, context));
        accountId = connected.account.id;
        waitForTask(services->accounts()->upsert(connected.account));
        waitForTask(services->secrets()->write(accountId, connected.secrets));
    }
    // The base fixture is torn down while the PDS still exists; the server goes last.
    void TearDown() override
    {
        ServicesTest::TearDown();
        pds.reset();
    }

    // Fetches a blob by the account's DID and the blob's CID. The wait uses EXPECT because ASSERT
    // cannot return from a function with a result, so after a timeout the test goes on with
    // whatever bytes arrived.
    QByteArray blob(const QString& cid)
    {
        QUrl address = pds->url();
        address.setPath(QStringLiteral("/xrpc/com.atproto.sync.getBlob"));
        address.setQuery(QUrlQuery { { QStringLiteral("did"), pds->account(0).did }, { QStringLiteral("cid"), cid } });
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(address));
        EXPECT_TRUE(testing::waitUntil([&] { return reply->isFinished(); }, 120s));
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    }

    // A pointer, because the harness can be built only once SetUp has set the environment.
    std::unique_ptr<testing::PdsHarness> pds;
    std::shared_ptr<AppServices> services;
    QString accountId;
    QTemporaryDir work;
};

TEST_F(ShrunkVideoPdsTest, AVideoOverTheLimitIsShrunkAndTheBlobPlaysWithItsSound)
{
    // 4.5 minutes of a small picture with a tone kept as 64-bit samples: over 100 MB, though cheap to make
    // and to shrink.
    const QString recording = work.filePath(QStringLiteral("harbour.mov"));
    // The sound alone exceeds the limit: 270 s × 48,000 samples × 8 bytes is 103,680,000 bytes for
    // the one channel. The picture adds just 540 small frames.
    testing::makeWithFfmpeg({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=160x120:rate=2:duration=270"), QStringLiteral("-f"), QStringLiteral("lavfi"),
        QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000:duration=270"),
        QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
        QStringLiteral("-c:a"), QStringLiteral("pcm_f64le"), recording });
    const QByteArray bytes = testing::fileBytes(recording);
    // At or under the limit there would be nothing to shrink, so the rest of the test would prove
    // nothing.
    ASSERT_GT(bytes.size(), BlueskyAdapter::videoByteLimit);

    MediaAttachment video = waitForTask(
        services->mediaLibrary()->importBytes(bytes, QStringLiteral("harbour.mov"), QStringLiteral("video/quicktime")));
    video.altText = QStringLiteral("Boats leaving the harbour");
    Post post;
    post.id = QStringLiteral("harbour");
    post.text = QStringLiteral("The harbour this morning");
    post.media = { video };
    post.createdAt = systemClock() - 3600s;
    post.updatedAt = post.createdAt;
    post.status = PostStatus::scheduled;
    // A minute in the past, so the post is already due when the run starts.
    post.scheduledAt = systemClock() - 60s;
    PostTarget target;
    target.accountId = accountId;
    post.targets = { target };
    // The post is moved into the repository call, which is why the code below names it by its id
    // again.
    waitForTask(services->posts()->upsert(std::make_shared<const Post>(std::move(post))));

    const DeviceMayPublish always = [](PostPtr) -> QCoro::Task<bool> { co_return true; };
    EXPECT_TRUE(waitForTask(publishOneHeadless(services, QStringLiteral("harbour"), HeadlessPublishing { always })));

    const PostPtr after = waitForTask(services->posts()->get(QStringLiteral("harbour")));
    ASSERT_TRUE(after);
    ASSERT_EQ(after->targets.size(), 1);
    EXPECT_EQ(after->targets[0].status, TargetStatus::published);
    ASSERT_EQ(after->media.size(), 2);
    // The original stays first in the post's media and the copy follows it; the target's override
    // then selects the copy alone.
    const MediaAttachment& copy = after->media[1];
    EXPECT_TRUE(isShrunkCopy(copy));
    EXPECT_EQ(after->targets[0].overrides->mediaIds, QStringList { copy.id });

    Json record;
    // Keeps the last record listed. With none, the value stays null and the next assertion stops
    // the test.
    for (const Json& r : pds->command({ { "cmd", "listRecords" }, { "did", pds->account(0).did } }))
        record = r;
    ASSERT_TRUE(record.is_object()) << "no record of the run";
    const Json& embed = record["value"]["embed"];
    ASSERT_EQ(embed.value("$type", std::string()), "app.bsky.embed.video") << embed.dump();
    EXPECT_EQ(embed.value("alt", std::string()), "Boats leaving the harbour");
    const QByteArray upload = blob(embed["video"]["ref"]["$link"].get<QString>());
    EXPECT_LE(upload.size(), BlueskyAdapter::videoByteLimit);
    // Equal sizes tie the stored blob to the copy recorded in the post, not merely to some file
    // under the limit.
    EXPECT_EQ(upload.size(), copy.sizeBytes);
    const QString received = work.filePath(QStringLiteral("received.mp4"));
    testing::writeFile(received, upload);
    const testing::Probed out = testing::probedByFfprobe(received);
    EXPECT_EQ(out.videoCodec(), QStringLiteral("h264"));
    EXPECT_EQ(out.audioCodec(), QStringLiteral("aac"));
    // The width is that of the recording, so the bytes were not saved by scaling the picture down.
    EXPECT_EQ(out.video.value(QStringLiteral("width")).toInt(), 160);
    EXPECT_NEAR(out.duration(), 270.0, 0.5);
    // A silent track would still pass the codec check above, so the loudness is compared with the
    // recording's.
    EXPECT_NEAR(testing::meanVolume(received), testing::meanVolume(recording), 1.0);
}

} // namespace
} // namespace pelmora
