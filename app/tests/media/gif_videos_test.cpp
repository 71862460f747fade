/*
 * Tests how a GIF becomes an MP4 attachment, from single calls of makeGifVideo up to
 * attachFittedPhotos working on a whole post. ImageMagick makes the input GIFs, while
 * FramesCompositor stands in for the video compositor: it records the jobs and writes a file of
 * fixed size, so no video is encoded. The fixture opens a storage in a temporary folder, and its
 * tests compare the returned attachments with the recorded jobs and with the files on disk. The
 * two tests at the end need neither storage nor compositor; they check the video's file name and
 * the attachment that describes a video before it exists.
 */
#include "media/gif_videos.h"

#include "adapters/builtin_adapters.h"
#include "media/fitted_photos.h"
#include "platform/media_library.h"

#include "platform/app_storage.h"
#include "test_photos.h"

#include "data_folder.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace gif_videos_test {

using testing::waitForTask;

/// A GIF of the given colours, each shown for a tenth of a second, made by ImageMagick: 8 x 8, or 640 x 640
/// and full of noise, which no GIF encoding makes small.
QByteArray gifOf(const QStringList& colours, bool noisy = false)
{
    // Removed with its content when the function returns, so the GIF has to be read into memory
    // before that.
    QTemporaryDir dir;
    QStringList arguments { QStringLiteral("-size"), noisy ? QStringLiteral("640x640") : QStringLiteral("8x8") };
    for (const QString& colour : colours) {
        // ImageMagick counts -delay in hundredths of a second and applies it to pictures read
        // afterwards, so it has to stand before the xc: colour it belongs to.
        arguments << QStringLiteral("-delay") << QStringLiteral("10") << QStringLiteral("xc:") + colour;
        // An operator works on pictures already read, so it follows the xc: that creates one.
        if (noisy)
            arguments << QStringLiteral("+noise") << QStringLiteral("Random");
    }
    arguments << dir.filePath(QStringLiteral("out.gif"));
    QProcess convert;
    // Without convert on the PATH the process never starts, waitForFinished returns false and the
    // test is marked as failed, while the function goes on and returns empty bytes.
    convert.start(QStandardPaths::findExecutable(QStringLiteral("convert")), arguments);
    EXPECT_TRUE(convert.waitForFinished(testing::processHangLimitMs));
    QFile out(dir.filePath(QStringLiteral("out.gif")));
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

/// Writes a small file for each frames video, or refuses the job; keeps what it was asked.
class FramesCompositor final : public VideoCompositor {
public:
    FramesCompositor()
        : VideoCompositor(nullptr)
    { }
    // Set by a test before the call. The job is still recorded and its output still written; only
    // then does the exception come.
    bool refuses = false;
    QList<FramesVideoJob> jobs;
    // Distinct frame files that were on disk while a job ran. A job may name one path many times
    // to loop a picture, so this counts pictures, where framePaths counts entries.
    QStringList framesSeen;

    QCoro::Task<bool> isSupported() override { co_return true; }
    QCoro::Task<void> renderFramesVideo(FramesVideoJob job) override
    {
        jobs << job;
        // Looked up during the job, because the caller may delete its frame files as soon as the
        // job ends.
        for (const QString& path : job.framePaths) {
            if (QFile::exists(path) && !framesSeen.contains(path))
                framesSeen << path;
        }
        QFile out(job.outputPath);
        out.open(QIODevice::WriteOnly);
        // No real video, only a size that is easy to recognise: the tests find 4321 again in
        // sizeBytes.
        out.write(QByteArray(4321, 'm'));
        out.close();
        // Comes after the write, so that a refused job leaves a file behind and a test can see
        // whether the caller removes it.
        if (refuses)
            throw VideoCompositionException(QStringLiteral("invalid"), QStringLiteral("The frame is too small."));
        co_return;
    }
};

class GifVideosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // storage.
        ASSERT_TRUE(folder.isValid());
        storage = waitForTask(openAppStorage(folder.path()));
        gif.id = QStringLiteral("gif-1");
        gif.fileName = QStringLiteral("party.gif");
        gif.mimeType = QStringLiteral("image/gif");
        gif.altText = QStringLiteral("Confetti");
        fit.includesGifs = true;
    }
    // File names directly in the media folder, without subfolders or hidden files. A missing
    // folder gives an empty list too.
    QStringList mediaFiles() const { return QDir(storage->root() + QStringLiteral("/media")).entryList(QDir::Files); }
    // The attachment gif has no path here, so the pictures can come only from the bytes passed in.
    // An empty result means that no video was made.
    std::optional<MediaAttachment> made(const QByteArray& bytes)
    {
        return waitForTask(makeGifVideo(storage->root(), gif, bytes, fit, PhotoFitMode::pad, compositor));
    }

    // Declared before storage, so it is destroyed after the fixture has let go of its storage.
    testing::DataFolder folder;
    std::shared_ptr<AppStorage> storage;
    FramesCompositor compositor;
    MediaAttachment gif;
    PhotoFit fit;
};

TEST_F(GifVideosTest, TwoAlternatingPicturesWriteTwoFramesAndLeaveOnlyTheVideo)
{
    const std::optional<MediaAttachment> video = made(gifOf({ QStringLiteral("red"), QStringLiteral("blue") }));
    ASSERT_TRUE(video);
    ASSERT_EQ(compositor.jobs.size(), 1);
    EXPECT_EQ(compositor.framesSeen.size(), 2);
    EXPECT_GT(compositor.jobs[0].framePaths.size(), 2); // the runs loop the two pictures
    // Comparing the whole list also shows that no frame file stays in the media folder.
    EXPECT_EQ(mediaFiles(), QStringList { QFileInfo(video->path).fileName() });
    EXPECT_EQ(video->mimeType, QStringLiteral("video/mp4"));
    EXPECT_EQ(video->sizeBytes, 4321);
    EXPECT_EQ(video->extras->derivedFrom, gif.id);
    EXPECT_EQ(video->extras->fitKey, gifVideoFitKey(fit, PhotoFitMode::pad));
    // The equality above would hold for whatever text gifVideoFitKey returns; these two lines pin
    // the beginning and the end of the stored key itself.
    EXPECT_TRUE(video->extras->fitKey->startsWith(QStringLiteral("gifVideo|")));
    EXPECT_TRUE(video->extras->fitKey->endsWith(QStringLiteral("|v1")));
    EXPECT_EQ(video->fileName, QStringLiteral("party (video).mp4"));
    EXPECT_EQ(video->altText, gif.altText);
    EXPECT_TRUE(video->extras->generated);
    EXPECT_EQ((*video->extras->renderParameters)["kind"], "gifVideo");
    // Counts the different pictures, not the longer list of looped entries in framePaths.
    EXPECT_EQ((*video->extras->renderParameters)["frames"], 2);
    EXPECT_EQ((*video->extras->renderParameters)["fps"], 30);
    // The two pictures last 0.2 s together, so the loop has to be repeated: 25 rounds of 200 ms
    // reach 5000 ms.
    EXPECT_GE(*video->durationMs, 5000);
}

TEST_F(GifVideosTest, NoVideoForOnePictureABrokenGifOrARefusedJobAndNoFileLeft)
{
    EXPECT_FALSE(made(gifOf({ QStringLiteral("red") })));
    // Begins with a GIF signature but has no valid structure after it, so a look at the first
    // bytes alone would let it through.
    EXPECT_FALSE(made(QByteArray("GIF89a not really")));
    // Neither input may get as far as a job, which also means that the single job counted below is
    // the refused one.
    EXPECT_TRUE(compositor.jobs.isEmpty());

    compositor.refuses = true;
    EXPECT_FALSE(made(gifOf({ QStringLiteral("red"), QStringLiteral("blue") })));
    EXPECT_EQ(compositor.jobs.size(), 1);
    // The compositor had written its output before it threw, so an empty folder shows that
    // makeGifVideo cleans up after a refusal and turns the exception into an empty result.
    EXPECT_EQ(mediaFiles(), QStringList());
}

TEST_F(GifVideosTest, TwoInstagramAccountsShareOneVideoAndTheNextPassMakesNothing)
{
    const auto registry = builtinRegistry();
    const MediaFolder media { storage, std::make_shared<MediaLibrary>(storage) };
    TargetNetworks networks;
    Post post;
    post.id = QStringLiteral("post-1");
    post.text = QStringLiteral("Party");
    post.media = { waitForTask(media.library->importBytes(
        gifOf({ QStringLiteral("red"), QStringLiteral("blue") }), QStringLiteral("party.gif"))) };
    // Both accounts are on the same platform and tier, so they need the same fit and one video can
    // serve them both.
    for (const char* id : { "gram-1", "gram-2" }) {
        ConnectedAccount account;
        account.id = QString::fromLatin1(id);
        account.platformId = QStringLiteral("instagram");
        account.tier = PlatformTier::openApi;
        account.displayName = account.id;
        account.createdAt = DateTime::utc(2026, 12, 1);
        // Keyed by the account id, which the target below repeats in accountId; this is what ties
        // a target to its network.
        networks.insert(account.id, TargetNetwork { account, registry->byId(account.platformId) });
        PostTarget target;
        target.accountId = account.id;
        post.targets.append(target);
    }
    const AppSettings settings;
    // The result is a post of its own. The variable post still holds the GIF alone, which the last
    // call of this test depends on.
    const Post first = waitForTask(attachFittedPhotos(media, networks, post, settings, &compositor));
    ASSERT_EQ(compositor.jobs.size(), 1);
    ASSERT_EQ(first.media.size(), 2);
    // The GIF stays at index 0 and the video is appended behind it.
    const MediaAttachment& video = first.media[1];
    EXPECT_EQ(video.mimeType, QStringLiteral("video/mp4"));
    EXPECT_EQ(video.extras->derivedFrom, post.media[0].id);
    // Each target's own media list names the video in place of the GIF, while the post keeps both.
    for (const auto& target : first.targets)
        EXPECT_EQ(target.overrides->mediaIds, QStringList { video.id });

    // Runs on the result of the first pass. The job count stays at one and the JSON stays equal,
    // so repeating the pass changes nothing.
    const Post second = waitForTask(attachFittedPhotos(media, networks, first, settings, &compositor));
    EXPECT_EQ(compositor.jobs.size(), 1);
    EXPECT_EQ(second.toJson(), first.toJson());
    EXPECT_TRUE(QFile::exists(video.path));

    // Without a compositor the video already made is still used; a GIF without one is fitted as a still.
    const Post kept = waitForTask(attachFittedPhotos(media, networks, second, settings));
    EXPECT_EQ(kept.toJson(), first.toJson());
    // Starts again from the post that has only the GIF, so there is no earlier video to use.
    const Post still = waitForTask(attachFittedPhotos(media, networks, post, settings));
    ASSERT_EQ(still.media.size(), 2);
    EXPECT_EQ(still.media[1].mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(compositor.jobs.size(), 1);
}

// Bluesky takes video but no picture over 1,000,000 bytes: such a GIF goes out as a video, a smaller one as
// it is; a hand-off account, whose person attaches the file, keeps the GIF.
TEST_F(GifVideosTest, ABlueskyGifOverTheImageLimitGoesOutAsAVideo)
{
    const auto registry = builtinRegistry();
    const MediaFolder media { storage, std::make_shared<MediaLibrary>(storage) };
    const MediaAttachment big = waitForTask(media.library->importBytes(
        gifOf({ QStringLiteral("red"), QStringLiteral("blue") }, true), QStringLiteral("party.gif")));
    // Makes sure of the premise: a GIF under the limit would go out unchanged and the checks below
    // would say nothing about large ones.
    ASSERT_GT(big.sizeBytes, 1'000'000);
    const MediaAttachment small = waitForTask(media.library->importBytes(
        gifOf({ QStringLiteral("red"), QStringLiteral("blue") }), QStringLiteral("small.gif")));
    TargetNetworks networks;
    Post post;
    post.id = QStringLiteral("post-1");
    post.text = QStringLiteral("Party");
    // The order matters, as the target's list below has to keep it.
    post.media = { big, small };
    // The two accounts differ only in id and tier, so a different outcome comes from the tier.
    for (const auto& [id, tier] :
        { std::pair { "sky", PlatformTier::openApi }, std::pair { "sky-handoff", PlatformTier::handoff } }) {
        ConnectedAccount account;
        account.id = QString::fromLatin1(id);
        account.platformId = QStringLiteral("bluesky");
        account.tier = tier;
        account.displayName = account.id;
        account.createdAt = DateTime::utc(2026, 12, 1);
        networks.insert(account.id, TargetNetwork { account, registry->byId(account.platformId) });
        PostTarget target;
        target.accountId = account.id;
        post.targets.append(target);
    }
    const Post fitted = waitForTask(attachFittedPhotos(media, networks, post, AppSettings {}, &compositor));
    // One job for two GIFs and two accounts: the small GIF needs no video and the hand-off account
    // asks for none.
    ASSERT_EQ(compositor.jobs.size(), 1);
    ASSERT_EQ(fitted.media.size(), 3);
    const MediaAttachment& video = fitted.media[2];
    EXPECT_EQ(video.mimeType, QStringLiteral("video/mp4"));
    EXPECT_EQ(video.extras->derivedFrom, big.id);
    // The video takes the place of the big GIF and the small one keeps its own. The extra
    // parentheses stop the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(fitted.targetFor(QStringLiteral("sky"))->overrides->mediaIds, (QStringList { video.id, small.id }));
    // No list of its own, so this target stays with the post's media.
    EXPECT_FALSE(fitted.targetFor(QStringLiteral("sky-handoff"))->overrides->mediaIds);
}

TEST(GifVideoFileName, KeepsEverythingBeforeTheLastDot)
{
    MediaAttachment gif;
    gif.id = QStringLiteral("id-1");
    gif.fileName = QStringLiteral("my.party.gif");
    EXPECT_EQ(gifVideoFileName(gif), QStringLiteral("my.party (video).mp4"));
    // fileName is optional; without one the id takes its place in the video's name.
    gif.fileName.reset();
    EXPECT_EQ(gifVideoFileName(gif), QStringLiteral("id-1 (video).mp4"));
}

TEST(GifVideoStandIn, DescribesTheVideoBeforeItIsMade)
{
    MediaAttachment gif;
    gif.id = QStringLiteral("gif-1");
    gif.path = QStringLiteral("media/gif-1.gif");
    gif.mimeType = QStringLiteral("image/gif");
    gif.fileName = QStringLiteral("party.gif");
    gif.altText = QStringLiteral("a dancing cat");
    // Differs from the size expected below, which has to come from the video's length and not from
    // the GIF.
    gif.sizeBytes = 9'000'000;
    const GifAnimation animation { 200, 100, { 100, 100 } }; // a 0.2 s loop plays 25 times: 5 s
    struct Case {
        const char* name;
        std::optional<std::int64_t> width, height;
        QSize frame;
    };
    // The longer side becomes 1280 in both rows: 200 x 100 gives 1280 x 640, and 100 x 200 gives
    // 640 x 1280. The second row stores an upright size against a wide animation, so the frame
    // shows which of the two was used.
    const Case cases[] = {
        { "size read from the animation", std::nullopt, std::nullopt, QSize(1280, 640) },
        { "its stored size first", 100, 200, QSize(640, 1280) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gif.width = c.width;
        gif.height = c.height;
        const MediaAttachment standIn = gifVideoStandIn(gif, animation, PhotoFit {}, PhotoFitMode::pad);
        // No video file exists yet, so id and path are still those of the GIF, although the type
        // already says MP4.
        EXPECT_EQ(standIn.id, gif.id);
        EXPECT_EQ(standIn.path, gif.path);
        EXPECT_EQ(standIn.mimeType, QStringLiteral("video/mp4"));
        EXPECT_EQ(standIn.durationMs, 5000);
        EXPECT_EQ(standIn.sizeBytes, 1'602'500); // 5000 ms x 2,564,000 bit/s / 8000
        // A missing side counts as 0, so the comparison fails with a readable size.
        EXPECT_EQ(QSize(int(standIn.width.value_or(0)), int(standIn.height.value_or(0))), c.frame);
        EXPECT_EQ(standIn.altText, gif.altText);
        EXPECT_EQ(standIn.fileName, QStringLiteral("party (video).mp4"));
        EXPECT_FALSE(standIn.extras->generated);
        EXPECT_EQ(standIn.extras->derivedFrom, gif.id);
    }
    // An empty list of delays makes a loop of 0 ms, which no number of repeats brings to 5 s.
    EXPECT_EQ(gifVideoStandIn(gif, GifAnimation { 200, 100, {} }, PhotoFit {}, PhotoFitMode::pad).durationMs, 0)
        << "no frames: no length, and no throw";
}

} // namespace gif_videos_test
} // namespace pelmora
