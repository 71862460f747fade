// The application's video renditions on the desktop host's FFmpeg compositor when the input or the run goes
// wrong: an application killed in the middle of shrinking a video (a child process, SIGKILL) leaves nothing
// after the next start's sweep and the next run makes the copy again; a recording of eight hours is refused
// before any transcode; a GIF of 3,601 pictures becomes a video of one minute, within what the compositor
// takes; a compositor module that cannot be loaded leaves the post its own video. The videos are made by ffmpeg's own
// sources and judged by ffprobe.
#include "adapters/bluesky/bluesky_adapter.h"
#include "media/gif_video.h"
#include "media/gif_videos.h"
#include "media/shrunk_videos.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "platform/video_compositor.h"
#include "state/actions/derived_media.h"
#include "state/composer/composer_media_facts.h"
#include "storage/account_repository.h"
#include "storage/post_repository.h"

#include "services_fixture.h"
#include "video_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;

const QString postId = QStringLiteral("harbour");

ConnectedAccount blueskyAccount()
{
    ConnectedAccount account;
    account.id = QStringLiteral("sky-1");
    account.platformId = QStringLiteral("bluesky");
    account.tier = PlatformTier::openApi;
    account.displayName = QStringLiteral("sky-1");
    account.createdAt = DateTime::utc(2026, 12, 1);
    return account;
}

QStringList mediaFilesIn(const QString& dataFolder)
{
    return QDir(dataFolder + QStringLiteral("/media")).entryList(QDir::Files, QDir::Name);
}

/// The post as `attachShrunkVideos` leaves it, run as a publish run does, over the compositor of this host.
QCoro::Task<Post> shrunkAsARunDoes(std::shared_ptr<AppServices> services, Post post, ShrinkProgress progress)
{
    RenditionInputs inputs = co_await renditionInputsOf(services, post);
    const AppSettings settings = services->settings();
    co_return co_await attachShrunkVideos(inputs, post, settings, std::move(progress), nullptr, std::nullopt);
}

std::shared_ptr<AppServices> servicesOver(std::shared_ptr<AppStorage> storage)
{
    AppServices::Options options;
    options.storage = std::move(storage);
    options.keychain = std::make_shared<InMemorySecretStore>();
    return waitForTask(AppServices::create(false, options));
}

/// A compositor on a channel of its own that counts the transcodes it is asked for.
class CountingCompositor final : public VideoCompositor {
public:
    explicit CountingCompositor(HostChannel* channel)
        : VideoCompositor(channel)
    { }
    int transcodes = 0;
    QCoro::Task<void> transcode(TranscodeJob job) override
    {
        ++transcodes;
        co_await VideoCompositor::transcode(std::move(job));
    }
};

class VideoBadInputTest : public testing::ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        testing::offerVideoHost();
        ASSERT_TRUE(work.isValid());
        services = servicesOver(storage);
        built.append(services);
        AppSettings settings = services->settings();
        settings.shrinkOversizedVideos = true;
        waitForTask(services->saveSettings(settings));
        waitForTask(services->accounts()->upsert(blueskyAccount()));
    }

    /// A post to the Bluesky account with the video made by ffmpeg from `arguments`; the video's recorded
    /// size is over Bluesky's limit (only the recorded size decides whether it is shrunk).
    Post postWithVideo(const QStringList& arguments, std::optional<qint64> durationMs)
    {
        const QString made = work.filePath(QStringLiteral("recording.mp4"));
        testing::makeWithFfmpeg(arguments + QStringList { made });
        MediaAttachment video = waitForTask(services->mediaLibrary()->importBytes(
            testing::fileBytes(made), QStringLiteral("recording.mp4"), QStringLiteral("video/mp4")));
        video.sizeBytes = BlueskyAdapter::videoByteLimit + 1;
        video.durationMs = durationMs;
        Post post;
        post.id = postId;
        post.text = QStringLiteral("The harbour");
        post.media = { video };
        post.createdAt = systemClock() - 3600s;
        post.updatedAt = post.createdAt;
        PostTarget target;
        target.accountId = blueskyAccount().id;
        post.targets = { target };
        waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));
        return post;
    }

    QTemporaryDir work;
    std::shared_ptr<AppServices> services;
};

TEST_F(VideoBadInputTest, AShrinkCutOffByAKillLeavesNothingAfterTheNextStartAndIsMadeAgain)
{
    const Post post = postWithVideo(
        { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc=size=640x480:rate=25:duration=20"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=44100:duration=20") },
        20'000);
    const QStringList source = mediaFilesIn(storage->root());
    ASSERT_EQ(source.size(), 1);

    // The application, in a process of its own, starts shrinking the video and is killed once it reports
    // progress: the compositor is in the middle of writing the copy.
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PELMORA_SHRINKING_DATA_FOLDER"), storage->root());
    // The child runs its one test whichever shard this one is.
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    app.setProcessEnvironment(environment);
    app.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=VideoShrinkingApplication.DISABLED_ShrinksUntilKilled") });
    ASSERT_TRUE(app.waitForStarted(testing::processHangLimitMs));
    QByteArray told;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            told += app.readAllStandardOutput();
            return told.contains("shrinking");
        },
        std::chrono::milliseconds(testing::processHangLimitMs)))
        << told.toStdString() << app.readAllStandardError().toStdString();
    app.kill();
    ASSERT_TRUE(app.waitForFinished(testing::processHangLimitMs));
    EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);
    const QStringList cutOff = mediaFilesIn(storage->root());
    EXPECT_GT(cutOff.size(), 1) << "the cut-off copy is on the disk until the sweep";
    const PostPtr stored = waitForTask(services->posts()->get(postId));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->media.size(), 1) << "nothing names the cut-off copy";

    // The next start sweeps the media folder of files no post names, once they are older than the sweep's
    // grace (which spares what another process is still writing).
    const auto next = servicesOver(waitForTask(openAppStorage(storage->root())));
    built.append(next);
    EXPECT_EQ(waitForTask(next->deleteUnreferencedMedia(
                  AppServices::mediaSweepGrace, {}, systemClock() + AppServices::mediaSweepGrace + 60s)),
        cutOff.size() - 1);
    EXPECT_EQ(mediaFilesIn(storage->root()), source);

    const Post again = waitForTask(shrunkAsARunDoes(next, *stored, {}));
    ASSERT_EQ(again.media.size(), 2);
    const MediaAttachment& copy = again.media[1];
    EXPECT_TRUE(isShrunkCopy(copy));
    EXPECT_EQ(mediaFilesIn(storage->root()), (QStringList { source[0], QFileInfo(copy.path).fileName() }));
    const testing::Probed out = testing::probedByFfprobe(copy.path);
    EXPECT_EQ(out.videoCodec(), QStringLiteral("h264"));
    EXPECT_EQ(out.audioCodec(), QStringLiteral("aac"));
    EXPECT_NEAR(out.duration(), 20.0, 0.2);
}

// The application of the test above, run only as its child process.
TEST(VideoShrinkingApplication, DISABLED_ShrinksUntilKilled)
{
    const QString folder = qEnvironmentVariable("PELMORA_SHRINKING_DATA_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    testing::offerVideoHost();
    const auto services = servicesOver(waitForTask(openAppStorage(folder)));
    const PostPtr post = waitForTask(services->posts()->get(postId));
    ASSERT_TRUE(post);
    bool told = false;
    const ShrinkProgress progress = [&told](const QString&, const QString& text) {
        if (told || !text.endsWith(QStringLiteral("%")) || text.endsWith(QStringLiteral(" 0%")))
            return;
        told = true;
        std::cout << "shrinking" << std::endl;
    };
    waitForTask(shrunkAsARunDoes(services, *post, progress));
    ADD_FAILURE() << "the shrink ended before the process was killed";
}

TEST(VideoPreviewFrames, AFrameAskedOfTheHostLeavesTheAskedPathWhole)
{
    // The compose screen asks the host for a preview frame of each video it shows. The path travels to the
    // host's worker in copies that are each freed once: the asker's own string stays whole.
    testing::offerVideoHost();
    QTemporaryDir folder;
    const QString made = folder.filePath(QStringLiteral("asked.mp4"));
    testing::makeWithFfmpeg({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=320x240:rate=10:duration=2"), QStringLiteral("-pix_fmt"),
        QStringLiteral("yuv420p"), made });
    for (int round = 0; round < 4; ++round) {
        ComposerMediaProviders providers(&VideoCompositor::instance(), {});
        QString path = made;
        path.detach();
        std::optional<std::optional<VideoFrame>> answered;
        // As the compose screen does: the probe and the frame asked together.
        providers.videoProbeProvider(path);
        providers.videoPreviewFrameProvider(QStringLiteral("media-%1").arg(round), path,
            [&answered](std::optional<VideoFrame> frame) { answered = std::move(frame); });
        ASSERT_TRUE(testing::waitUntil([&] { return answered.has_value(); }, 60s));
        ASSERT_TRUE(*answered);
        EXPECT_EQ((*answered)->width, 320);
        ASSERT_TRUE(testing::waitUntil([&] { return providers.videoProbeProvider(path); }, 60s));
        EXPECT_EQ(path, made);
    }
}

TEST_F(VideoBadInputTest, AVideoTheCompositorCannotReadIsRefusedAtAttachAndLeavesNothing)
{
    const QString made = work.filePath(QStringLiteral("whole.mp4"));
    testing::makeWithFfmpeg({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=320x240:rate=30:duration=3"), QStringLiteral("-pix_fmt"),
        QStringLiteral("yuv420p"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), made });
    const QByteArray whole = testing::fileBytes(made);
    ASSERT_GT(whole.size(), 8000);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool attached;
    };
    const Case cases[] = {
        { "whole.mp4", whole, true },
        // Only the header: the container's first box and nothing after it.
        { "header.mp4", whole.left(48), false },
        // Cut off after its index: the streams are described, yet not one picture decodes.
        { "cut-after-index.mp4", whole.left(whole.indexOf("mdat") + 200), false },
        { "empty-named.mov",
            QByteArray("\x00\x00\x00\x14"
                       "ftypqt  ",
                12),
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = mediaFilesIn(storage->root());
        std::optional<MediaAttachment> attached;
        try {
            attached = waitForTask(services->mediaLibrary()->importBytes(c.bytes, QString::fromLatin1(c.name)));
        } catch (const UnreadableVideoException& e) {
            EXPECT_EQ(e.message(),
                QString::fromLatin1(c.name)
                    + QStringLiteral(" could not be attached: its contents are not a video that can be read."));
        }
        EXPECT_EQ(attached.has_value(), c.attached);
        const QStringList after = mediaFilesIn(storage->root());
        EXPECT_EQ(after.size(), before.size() + (c.attached ? 1 : 0));
    }
}

TEST_F(VideoBadInputTest, AnEightHourRecordingIsRefusedBeforeAnyTranscode)
{
    // Eight hours at one picture a minute: 480 pictures, made in a moment.
    const Post post = postWithVideo({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        QStringLiteral("color=c=gray:size=16x16:rate=1/60:duration=28800") },
        std::nullopt);
    host::VideoChannel channel { QStringLiteral(PELMORA_VIDEO_MODULE) };
    CountingCompositor compositor(&channel);
    const std::optional<VideoProbe> probe = waitForTask(compositor.probe(post.media[0].path));
    ASSERT_TRUE(probe);
    EXPECT_NEAR(double(probe->durationMs), 8 * 3600 * 1000.0, 1000);

    RenditionInputs inputs = waitForTask(renditionInputsOf(services, post));
    inputs.compositor = &compositor;
    QStringList warnings;
    inputs.renderWarning = [&warnings](const QString& text) { warnings << text; };
    const Post out = waitForTask(attachShrunkVideos(inputs, post, services->settings(), {}, nullptr, std::nullopt));
    EXPECT_EQ(compositor.transcodes, 0);
    EXPECT_EQ(out.media.size(), 1);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("could not be made smaller than"))) << warnings[0].toStdString();
    EXPECT_EQ(mediaFilesIn(storage->root()), QStringList { QFileInfo(post.media[0].path).fileName() });
}

TEST_F(VideoBadInputTest, ACompositorThatCannotBeLoadedLeavesThePostItsOwnVideo)
{
    const Post post = postWithVideo({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                        QStringLiteral("testsrc=size=64x64:rate=10:duration=1") },
        1000);
    // The module is there, so the start's question offers smaller copies, but it is no library.
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("broken")));
    const QString broken = work.filePath(QStringLiteral("broken/libpelmora_video.so"));
    testing::writeFile(broken, "no library at all");
    host::VideoChannel channel(broken);
    CountingCompositor compositor(&channel);

    RenditionInputs inputs = waitForTask(renditionInputsOf(services, post));
    inputs.compositor = &compositor;
    const Post out = waitForTask(attachShrunkVideos(inputs, post, services->settings(), {}, nullptr, std::nullopt));
    ASSERT_EQ(out.media.size(), 1);
    EXPECT_EQ(out.media[0].id, post.media[0].id);
    EXPECT_EQ(out.media[0].path, post.media[0].path);
    EXPECT_EQ(testing::fileBytes(out.media[0].path).size(), QFileInfo(post.media[0].path).size());
    EXPECT_EQ(mediaFilesIn(storage->root()), QStringList { QFileInfo(post.media[0].path).fileName() });
}

TEST_F(VideoBadInputTest, AGifOfThousandsOfPicturesBecomesAVideoOfAMinute)
{
    const QString gifPath = work.filePath(QStringLiteral("long.gif"));
    testing::makeWithFfmpeg({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=16x16:rate=1"), QStringLiteral("-frames:v"), QStringLiteral("3601"), gifPath });
    const QByteArray bytes = testing::fileBytes(gifPath);
    const std::optional<GifAnimation> animation = readGifAnimation(bytes);
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->delaysMs.size(), 3601);

    MediaAttachment gif;
    gif.id = QStringLiteral("gif-1");
    gif.fileName = QStringLiteral("long.gif");
    gif.mimeType = QStringLiteral("image/gif");
    PhotoFit fit;
    fit.includesGifs = true;
    const std::optional<MediaAttachment> video
        = waitForTask(makeGifVideo(storage->root(), gif, bytes, fit, PhotoFitMode::pad, VideoCompositor::instance()));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->durationMs, 60'000);
    EXPECT_EQ(mediaFilesIn(storage->root()), QStringList { QFileInfo(video->path).fileName() });
    const testing::Probed out = testing::probedByFfprobe(video->path);
    EXPECT_EQ(out.videoCodec(), QStringLiteral("h264"));
    EXPECT_EQ(out.frames(), 1800);
    EXPECT_NEAR(out.duration(), 60.0, 0.05);
}

} // namespace
} // namespace pelmora
