// An animated GIF posted to Instagram, whose feed takes only JPEG photos: the rendition pass of a saved post
// finds the GIF outside the photo limits, has the desktop host's FFmpeg compositor make it into an MP4 of
// the feed's frame, and points the Instagram target at that video. The Instagram adapter
// hands the video to the media host and makes a Reel container from its address on the fake Graph API.
// ffprobe reads what the host received: H.264 at 30 frames per second, the GIF's pictures in turn, each
// for as long as its own delay (read by ImageMagick's identify).
#include "adapters/instagram/instagram_adapter.h"
#include "media/rendition_pipeline.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "platform/video_compositor.h"
#include "text/variant_resolver.h"

#include "../adapter_fixture.h"
#include "data_folder.h"
#include "fake_instagram.h"
#include "test_media_host.h"
#include "video_host.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace pelmora {
namespace {

using testing::FakeInstagram;
using testing::waitForTask;

const QByteArray igUser = "17841400000000001";

class GifVideoInstagramTest : public testing::AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        testing::offerVideoHost();
        ASSERT_TRUE(work.isValid());
        storage = waitForTask(openAppStorage(folder.path()));
        InstagramHosts hosts;
        hosts.graph = QUrl(fake.base());
        hosts.api = QUrl(fake.base());
        hosts.web = QUrl(QStringLiteral("http://127.0.0.1:1"));
        adapter->setHosts(hosts);
        adapter->setClock(time.clock());
        adapter->setPollDelay(time.delay());

        fake.on(
            igUser + "/media", { fake.fixture("instagram-platform_content-publishing_container", { { "id", "c1" } }) });
        fake.on("c1",
            { fake.fixture("instagram-platform_reference_ig-container",
                { { "code", "FINISHED" }, { "status", "Finished: Media has been uploaded" }, { "id", "c1" } }) },
            "GET");
        fake.on(igUser + "/media_publish",
            { fake.fixture("instagram-platform_reference_media-publish", { { "id", "m1" } }) });
        fake.on("m1",
            { fake.fixture("instagram-platform_reference_ig-media_permalink", { { "code", "Cm1" }, { "id", "m1" } }) },
            "GET");
    }

    static ConnectedAccount account()
    {
        ConnectedAccount a;
        a.id = QStringLiteral("instagram-17841400000000001");
        a.platformId = QStringLiteral("instagram");
        a.tier = PlatformTier::byokApi;
        a.displayName = QStringLiteral("pelmora_test");
        a.createdAt = DateTime::utc(2026, 12, 1);
        a.config = { { "igUserId", "17841400000000001" }, { "username", "pelmora_test" } };
        return a;
    }
    static SecretMap secrets()
    {
        return { { QStringLiteral("access_token"), QStringLiteral("IGQVJ-token") },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } };
    }
    QStringList mediaFiles() const { return QDir(storage->root() + QStringLiteral("/media")).entryList(QDir::Files); }

    QTemporaryDir work;
    testing::DataFolder folder;
    std::shared_ptr<AppStorage> storage;
    std::shared_ptr<InstagramAdapter> adapter = std::make_shared<InstagramAdapter>();
    FakeInstagram fake { server };
    std::shared_ptr<testing::TestMediaHost> host = std::make_shared<testing::TestMediaHost>();
};

TEST_F(GifVideoInstagramTest, TheSavedPostsRenditionsTurnTheGifIntoAReelThatKeepsItsTiming)
{
    const QString gifPath = work.filePath(QStringLiteral("wave.gif"));
    QProcess convert;
    convert.start(QStandardPaths::findExecutable(QStringLiteral("convert")),
        { QStringLiteral("-size"), QStringLiteral("64x48"), QStringLiteral("-delay"), QStringLiteral("50"),
            QStringLiteral("xc:red"), QStringLiteral("-delay"), QStringLiteral("20"), QStringLiteral("xc:lime"),
            QStringLiteral("-delay"), QStringLiteral("130"), QStringLiteral("xc:blue"), QStringLiteral("-loop"),
            QStringLiteral("0"), gifPath });
    ASSERT_TRUE(convert.waitForFinished(testing::processHangLimitMs));
    QProcess identify;
    identify.start(QStandardPaths::findExecutable(QStringLiteral("identify")),
        { QStringLiteral("-format"), QStringLiteral("%T "), gifPath });
    ASSERT_TRUE(identify.waitForFinished(testing::processHangLimitMs));
    QList<int> delaysMs;
    for (const QByteArray& hundredths : identify.readAllStandardOutput().simplified().split(' '))
        delaysMs << hundredths.toInt() * 10;
    ASSERT_EQ(delaysMs, (QList<int> { 500, 200, 1300 }));

    // The post as saved: the GIF itself, one Instagram target.
    const MediaFolder media { storage, std::make_shared<MediaLibrary>(storage) };
    MediaAttachment gif
        = waitForTask(media.library->importBytes(testing::fileBytes(gifPath), QStringLiteral("wave.gif")));
    ASSERT_EQ(gif.mimeType, QStringLiteral("image/gif"));
    gif.altText = QStringLiteral("A wave of colours");
    Post post;
    post.id = QStringLiteral("post-1");
    post.text = QStringLiteral("Colours");
    post.media = { gif };
    PostTarget target;
    target.accountId = account().id;
    post.targets = { target };
    RenditionInputs inputs;
    inputs.folder = media;
    inputs.networks.insert(account().id, TargetNetwork { account(), adapter });
    inputs.compositor = &VideoCompositor::instance();
    // As a scheduled run prepares a saved post: its text cards are made already, the sound is only reused.
    RenditionSteps steps;
    steps.textCards = false;
    steps.renderSound = false;
    const Post prepared = waitForTask(renditionsOf(inputs, post, AppSettings {}, steps));

    ASSERT_EQ(prepared.media.size(), 2);
    const MediaAttachment& video = prepared.media[1];
    EXPECT_EQ(video.mimeType, QStringLiteral("video/mp4"));
    EXPECT_EQ(video.extras->derivedFrom, gif.id);
    EXPECT_EQ(video.fileName, QStringLiteral("wave (video).mp4"));
    EXPECT_EQ(prepared.targets[0].overrides->mediaIds, QStringList { video.id });
    // Only the GIF and its video stay in the media folder: no frame file is left behind.
    EXPECT_EQ(mediaFiles().size(), 2) << mediaFiles().join(u' ').toStdString();
    // A second pass over the prepared post makes nothing new.
    const Post again = waitForTask(renditionsOf(inputs, prepared, AppSettings {}, steps));
    EXPECT_EQ(again.toJson(), prepared.toJson());

    const PostVariant variant
        = VariantResolver(ResolverOptions {}).resolve(prepared, prepared.targets[0], adapter->descriptor(), account());
    ASSERT_EQ(variant.media.size(), 1);
    ASSERT_EQ(variant.media[0].id, video.id);
    files[video.path] = testing::fileBytes(video.path);
    const PublishResult result = publishThrough(
        *adapter, variant, account(), secrets(), contextFor(QStringLiteral("Instagram"), {}, nullptr, host));
    ASSERT_TRUE(result.success) << result.toString().toStdString();

    // Instagram was asked for a Reel from the host's address of the video, and published it once.
    ASSERT_EQ(host->uploads.size(), 1u);
    const auto containers = fake.to(igUser + "/media");
    ASSERT_EQ(containers.size(), 1);
    const auto fields = FakeInstagram::form(containers.first());
    EXPECT_EQ(fields.value(QStringLiteral("media_type")), QStringLiteral("REELS"));
    EXPECT_FALSE(fields.contains(QStringLiteral("image_url")));
    EXPECT_EQ(fields.value(QStringLiteral("video_url")),
        QStringLiteral("https://media.test/1/%1").arg(host->uploads[0].attachment.id));
    EXPECT_EQ(fake.to(igUser + "/media_publish").size(), 1);

    const QString received = work.filePath(QStringLiteral("received.mp4"));
    testing::writeFile(received, host->uploads[0].bytes);
    const testing::Probed out = testing::probedByFfprobe(received);
    EXPECT_EQ(out.videoCodec(), QStringLiteral("h264"));
    EXPECT_EQ(out.video.value(QStringLiteral("r_frame_rate")).toString(), QStringLiteral("30/1"));
    // Instagram's photos fill the feed's 4:5 frame unless the person says otherwise: the small GIF is padded
    // into it, on a long side raised to 1280.
    EXPECT_EQ(out.video.value(QStringLiteral("width")).toInt(), 1024);
    EXPECT_EQ(out.video.value(QStringLiteral("height")).toInt(), 1280);
    // Whole loops of its two seconds for at least five seconds: three.
    EXPECT_EQ(out.frames(), 180);
    EXPECT_NEAR(out.duration(), 6.0, 0.05);

    const QByteArray colours = testing::colourPerFrame(received);
    ASSERT_EQ(colours.size(), 180);
    QList<std::pair<char, int>> runs;
    for (const char colour : colours) {
        if (!runs.isEmpty() && runs.last().first == colour)
            ++runs.last().second;
        else
            runs.append({ colour, 1 });
    }
    ASSERT_EQ(runs.size(), 9) << colours.toStdString();
    const char shown[] = { 'r', 'g', 'b' };
    for (qsizetype i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].first, shown[i % 3]);
        EXPECT_LE(std::abs(runs[i].second - delaysMs[i % 3] * 30 / 1000), 1);
    }
}

} // namespace
} // namespace pelmora
