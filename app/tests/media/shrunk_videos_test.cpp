/*
 * Runs the step that replaces oversized videos with smaller copies, over a real data folder but
 * with a fake compositor instead of a transcoder. The fixture holds a video that only claims to be
 * over the limit; post() wraps it in a post, and shrunk() sends that post through the step. The
 * tests then look at the returned post, the files in the media folder, the number of jobs and the
 * warnings. Feeding a returned post into a second pass is how reuse and removal are tested. Video,
 * settings and compositor are shared state, so a test has to change them before it calls the
 * helpers.
 */
#include "media/shrunk_videos.h"

#include "adapters/builtin_adapters.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"

#include "data_folder.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace pelmora {
namespace shrunk_videos_test {

using testing::waitForTask;

// In bytes. A video of exactly this size still fits and one byte more does not. The same number
// ends the fit key of a copy, so it has to agree with what the registry holds for Bluesky.
constexpr std::int64_t blueskyLimit = 100'000'000;

ConnectedAccount accountOn(const QString& id, const QString& network)
{
    ConnectedAccount account;
    account.id = id;
    account.platformId = network;
    account.tier = PlatformTier::openApi;
    account.displayName = id;
    account.createdAt = DateTime::utc(2026, 12, 1);
    return account;
}

/// A compositor whose transcodes write a file of the next length asked for, and count the jobs.
class FakeCompositor final : public VideoCompositor {
public:
    FakeCompositor()
        : VideoCompositor(nullptr)
    { }
    // Read anew on each call, so a test can take the compositor away between two passes.
    bool supported = true;
    // A 1920 × 1080 recording with a turn of 90 degrees, which is therefore seen 1080 wide and
    // 1920 tall.
    std::optional<VideoProbe> probed = VideoProbe { 1920, 1080, 90, 60'000, true };
    /// The length of each attempt's file; the last one repeats.
    QList<qint64> lengths { 1000 };
    // Counts the jobs and also picks the entry of lengths for the next one, so setting it to 0
    // starts that list again. The list of transcodes is not cleared with it.
    int jobs = 0;
    QList<TranscodeJob> transcodes;
    /// Runs while a job is under way, after the output is written.
    std::function<void()> duringJob;

    QCoro::Task<bool> isSupported() override { co_return supported; }
    QCoro::Task<std::optional<VideoProbe>> probe(QString) override { co_return probed; }
    QCoro::Task<void> transcode(TranscodeJob job) override
    {
        // With lengths of { limit + 1, 1000 }, job 0 takes the first entry, job 1 the second, and
        // later jobs stay on the second. The list must not be empty, and the count may go up only
        // after this line.
        const qint64 length = lengths[std::min<qsizetype>(jobs, lengths.size() - 1)];
        ++jobs;
        transcodes << job;
        if (job.onProgress)
            job.onProgress(0);
        QFile file(job.outputPath);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write");
        // The file really gets this many bytes: a transcode returns nothing, so the finished file
        // is the only sign of whether an attempt fits.
        file.write(QByteArray(length, 'v'));
        file.close();
        // Runs after the file is closed, so a cancel from here leaves a complete output behind for
        // the step to clear away.
        if (duringJob)
            duringJob();
        if (job.onProgress)
            job.onProgress(1);
        co_return;
    }
};

class ShrunkVideosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        storage = waitForTask(openAppStorage(folder.path()));
        inputs.folder = MediaFolder { storage, std::make_shared<MediaLibrary>(storage) };
        // A plain pointer to a member of the fixture, which therefore has to outlive every run of
        // the step.
        inputs.compositor = &shrinker;
        inputs.renderWarning = [this](const QString& text) { warnings << text; };
        // Two accounts on one network can share a copy, while the third account is on another
        // network.
        for (const auto& [id, network] :
            { std::pair { "sky-1", "bluesky" }, std::pair { "sky-2", "bluesky" }, std::pair { "toot", "mastodon" } })
            addNetwork(accountOn(QString::fromLatin1(id), QString::fromLatin1(network)));
        video = waitForTask(inputs.folder.library->importBytes(
            QByteArray(64, 'x'), QStringLiteral("trip.mov"), QStringLiteral("video/quicktime")));
        // Stands for a long recording: only its recorded size decides.
        video.mimeType = QStringLiteral("video/quicktime");
        // The smallest size that has to be shrunk. The imported file itself has only 64 bytes.
        video.sizeBytes = blueskyLimit + 1;
        video.durationMs = 60'000;
        video.altText = QStringLiteral("The harbour");
        settings.shrinkOversizedVideos = true;
    }

    void addNetwork(const ConnectedAccount& account)
    {
        inputs.networks.insert(account.id, TargetNetwork { account, registry->byId(account.platformId) });
    }

    // Copies the fixture's video as it is at this moment, so a later change to its size, length or
    // id does not reach a post already built.
    Post post(QStringList accounts = { QStringLiteral("sky-1"), QStringLiteral("sky-2") }) const
    {
        Post p;
        p.id = QStringLiteral("post-1");
        p.text = QStringLiteral("Harbour");
        p.media = { video };
        for (const QString& id : accounts) {
            PostTarget target;
            target.accountId = id;
            p.targets.append(target);
        }
        return p;
    }

    // Runs the step to its end and records the progress lines. With std::nullopt no target is left
    // out; a set names the accounts that may cause a new copy, so an empty set allows none. An
    // exception from the step, such as a cancel, passes through to the test.
    Post shrunk(Post p, std::optional<QSet<QString>> only = std::nullopt, CancellationSignalPtr signal = nullptr)
    {
        const ShrinkProgress progress = [this](const QString& account, const QString& text) {
            progressLines << account + QStringLiteral(": ") + text;
        };
        return waitForTask(attachShrunkVideos(inputs, std::move(p), settings, progress, std::move(signal), only));
    }

    // Lists names only; comparing two lists shows a file left behind as well as one removed too
    // early.
    QStringList mediaFiles() const { return QDir(storage->root() + QStringLiteral("/media")).entryList(QDir::Files); }

    // Gives an empty list when the target has no list of its own and follows the media of the
    // post. The account must be a target of the post, because the lookup is used unchecked.
    static QStringList feedOf(const Post& p, const char* account)
    {
        return p.targetFor(QString::fromLatin1(account))->overrides->mediaIds.value_or(QStringList());
    }

    // Declared before the storage and the inputs, so it is destroyed after them and the folder
    // outlives what works inside it.
    testing::DataFolder folder;
    std::shared_ptr<AppStorage> storage;
    std::shared_ptr<AdapterRegistry> registry = builtinRegistry();
    FakeCompositor shrinker;
    RenditionInputs inputs;
    AppSettings settings;
    MediaAttachment video;
    QStringList warnings;
    QStringList progressLines;
};

TEST_F(ShrunkVideosTest, TwoAccountsUnderOneLimitShareOneCopyAndTheSecondPassMakesNothing)
{
    const Post first = shrunk(post());
    ASSERT_EQ(shrinker.jobs, 1);
    ASSERT_EQ(first.media.size(), 2);
    const MediaAttachment& copy = first.media[1];
    EXPECT_TRUE(isShrunkCopy(copy));
    EXPECT_EQ(copy.extras->derivedFrom, video.id);
    // The key joins source and limit. Both accounts arrive at the same key, which is why one job
    // serves them.
    EXPECT_EQ(copy.extras->fitKey, QStringLiteral("shrunk|") + video.id + QStringLiteral("|100000000"));
    EXPECT_EQ(copy.fileName, QStringLiteral("trip (smaller).mp4"));
    EXPECT_EQ(copy.mimeType, QStringLiteral("video/mp4"));
    EXPECT_EQ(copy.altText, video.altText);
    EXPECT_EQ(copy.sizeBytes, QFile(copy.path).size());
    EXPECT_EQ(renderKindOf(copy), QStringLiteral("shrunkVideo"));
    EXPECT_EQ((*copy.extras->renderParameters)["source"], video.id.toStdString());
    EXPECT_EQ((*copy.extras->renderParameters)["limitBytes"], blueskyLimit);
    EXPECT_EQ(feedOf(first, "sky-1"), QStringList { copy.id });
    EXPECT_EQ(feedOf(first, "sky-2"), QStringList { copy.id });
    // Both accounts follow the one job.
    const QString done = QStringLiteral("Making trip.mov smaller to fit ") + MediaLibrary::formatBytes(blueskyLimit)
        + QStringLiteral(" for Bluesky\u2026 100%");
    EXPECT_TRUE(progressLines.contains(QStringLiteral("sky-1: ") + done)) << progressLines.join(u'\n').toStdString();
    EXPECT_TRUE(progressLines.contains(QStringLiteral("sky-2: ") + done));

    const QStringList files = mediaFiles();
    const Post second = shrunk(first);
    EXPECT_EQ(shrinker.jobs, 1);
    // The whole post is compared as JSON, so even a new id for the same copy would count as a
    // change.
    EXPECT_EQ(second.toJson(), first.toJson());
    EXPECT_EQ(mediaFiles(), files);
}

TEST_F(ShrunkVideosTest, OnlyVideosOverTheLimitAndWithinTheLengthAreShrunk)
{
    struct Case {
        const char* name;
        std::int64_t size;
        std::int64_t durationMs;
        QStringList accounts;
    };
    // The first case sits exactly on the limit. The second lasts 10 minutes and 1 second: a
    // smaller file would be just as long, so no job is worth starting.
    const QList<Case> cases {
        { "within the limit", blueskyLimit, 60'000, { QStringLiteral("sky-1") } },
        { "longer than the network takes", blueskyLimit + 1, 601'000, { QStringLiteral("sky-1") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video.sizeBytes = c.size;
        video.durationMs = c.durationMs;
        const Post out = shrunk(post(c.accounts));
        EXPECT_EQ(out.media.size(), 1);
        EXPECT_EQ(shrinker.jobs, 0);
    }
}

TEST_F(ShrunkVideosTest, OldCopiesLoseTheirFilesOnlyWhenTheCallerDiscardsThemAfterItsSave)
{
    const Post first = shrunk(post());
    const QString copyPath = first.media[1].path;
    // From here on, copies that a pass drops from the post are collected instead of being lost
    // from view.
    inputs.folder.unused = std::make_shared<UnusedRenditions>();
    // With the setting off, the next pass takes the copy out of the post and clears the target's
    // own list, so the target follows the post again.
    settings.shrinkOversizedVideos = false;
    const Post off = shrunk(first);
    EXPECT_EQ(off.media.size(), 1);
    EXPECT_FALSE(off.targetFor(QStringLiteral("sky-1"))->overrides->mediaIds);
    // Until the post that no longer names the copy is saved, the stored post still does: its file stays.
    EXPECT_TRUE(QFile::exists(copyPath));
    ASSERT_EQ(inputs.folder.unused->media().size(), 1);
    // Discarding deletes the collected files and empties the list, so it belongs after the save of
    // the post.
    waitForTask(inputs.folder.unused->discard(storage));
    EXPECT_FALSE(QFile::exists(copyPath));
    EXPECT_TRUE(inputs.folder.unused->media().isEmpty());
}

TEST_F(ShrunkVideosTest, ACancelDuringAJobLeavesNoFileAndStops)
{
    const QStringList before = mediaFiles();
    const auto signal = std::make_shared<CancellationSignal>();
    // The cancel arrives inside the first job, when its output already exists. The step must then
    // delete that file and not go on to another attempt.
    shrinker.duringJob = [signal] { signal->cancel(); };
    EXPECT_THROW(shrunk(post(), std::nullopt, signal), OperationCancelledException);
    EXPECT_EQ(shrinker.jobs, 1);
    // The list still holds the imported source, so equality also shows that the original was left
    // alone.
    EXPECT_EQ(mediaFiles(), before);

    // Cancelled before the step: nothing is started at all.
    EXPECT_THROW(shrunk(post(), std::nullopt, signal), OperationCancelledException);
    EXPECT_EQ(shrinker.jobs, 1);
}

TEST_F(ShrunkVideosTest, TargetsOutsideTheRunOrAlreadyOutReuseACopyButNeverCauseOne)
{
    const QSet<QString> onlySecond { QStringLiteral("sky-2") };
    // sky-1 is outside the run and sky-2 already published: neither causes a copy.
    Post p = post();
    p.targets[1].status = TargetStatus::published;
    const Post none = shrunk(p, onlySecond);
    EXPECT_EQ(shrinker.jobs, 0);
    EXPECT_EQ(none.media.size(), 1);

    // A fresh post, in which sky-2 is not yet published and may cause the copy.
    const Post first = shrunk(post(), onlySecond);
    ASSERT_EQ(shrinker.jobs, 1);
    ASSERT_EQ(first.media.size(), 2);
    EXPECT_EQ(feedOf(first, "sky-2"), QStringList { first.media[1].id });
    // Being outside the run, sky-1 gets nothing from the pass that makes the copy, although both
    // accounts share one limit.
    EXPECT_EQ(feedOf(first, "sky-1"), QStringList {});

    Post later = first;
    later.targets[1].status = TargetStatus::published;
    // Nobody is in this run, yet the post already carries a fitting copy when the pass starts, so
    // sky-1 takes it up without a job.
    const Post again = shrunk(later, QSet<QString> {});
    EXPECT_EQ(shrinker.jobs, 1);
    EXPECT_EQ(feedOf(again, "sky-1"), QStringList { first.media[1].id });
}

TEST_F(ShrunkVideosTest, EachAttemptAimsLowerAndAVideoThatNeverFitsGoesAsItIsWithOneWarningForEveryNetwork)
{
    {
        SCOPED_TRACE("the second attempt fits");
        // The first attempt ends one byte over the limit, so a second one has to follow at a lower
        // bitrate.
        shrinker.lengths = { blueskyLimit + 1, 1000 };
        const Post out = shrunk(post({ QStringLiteral("sky-1") }));
        ASSERT_EQ(shrinker.jobs, 2);
        EXPECT_LT(shrinker.transcodes[1].videoBitrate, shrinker.transcodes[0].videoBitrate);
        ASSERT_EQ(out.media.size(), 2);
        // The copy records the bitrate of the attempt that fitted, not of the first one.
        EXPECT_EQ((*out.media[1].extras->renderParameters)["videoBitrate"], shrinker.transcodes[1].videoBitrate);
        // The probe's quarter turn: the copy is as tall as the source is wide.
        EXPECT_LT(*out.media[1].width, *out.media[1].height);
        EXPECT_EQ(out.media[1].durationMs, 60'000);
        waitForTask(storage->deleteMedia(out.media[1].path));
    }
    // Brings the fake back to the start of its lengths and makes the count below cover this part
    // alone.
    shrinker.jobs = 0;
    // The only entry repeats, so no attempt can ever fit.
    shrinker.lengths = { blueskyLimit + 1 };
    const QStringList before = mediaFiles();
    const Post out = shrunk(post({ QStringLiteral("sky-1"), QStringLiteral("sky-2") }));
    // Four attempts for the pair the two targets share, not four each.
    EXPECT_EQ(shrinker.jobs, 4);
    EXPECT_EQ(out.media.size(), 1);
    EXPECT_FALSE(out.targetFor(QStringLiteral("sky-1"))->overrides->mediaIds);
    // The outputs of all failed attempts are gone again.
    EXPECT_EQ(mediaFiles(), before);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0],
        QStringLiteral("trip.mov could not be made smaller than ") + MediaLibrary::formatBytes(blueskyLimit)
            + QStringLiteral(" for Bluesky, so it goes as it is and that network may refuse it."));
}

TEST_F(ShrunkVideosTest, WithoutACompositorCopiesAreReusedAndNoneIsDeleted)
{
    const Post first = shrunk(post());
    const QString copyId = first.media[1].id;
    shrinker.supported = false;
    Post p = first;
    p.targets.removeLast(); // sky-2 no longer takes part: its copy stays in the post, named by no target
    const Post kept = shrunk(p);
    EXPECT_EQ(shrinker.jobs, 1);
    EXPECT_EQ(feedOf(kept, "sky-1"), QStringList { copyId });

    // A source with another id and no copy in its post: with nothing to reuse and no compositor,
    // the video stays as it is and the step does not fail.
    video.id = QStringLiteral("other");
    const Post fresh = shrunk(post());
    EXPECT_EQ(fresh.media.size(), 1);
    EXPECT_EQ(shrinker.jobs, 1);
}

TEST_F(ShrunkVideosTest, RemovingCopiesGivesEveryListItsSourceBack)
{
    const Post first = shrunk(post());
    Post withStory = first;
    // A copy of the target is changed and put back with withTarget, whose result has to be
    // assigned, as it returns the changed post.
    PostTarget t = *withStory.targetFor(QStringLiteral("sky-1"));
    // Now the feed list and the story list both name the copy, so removal has to mend the two of
    // them.
    t.overrides.edit().storyMediaIds = QStringList { first.media[1].id };
    withStory = withStory.withTarget(t);
    const Post back = withoutShrunkVideos(withStory);
    EXPECT_EQ(back.media.size(), 1);
    // The feed list is the post's own media again, so it follows the post; the story list is kept.
    EXPECT_FALSE(back.targetFor(QStringLiteral("sky-1"))->overrides->mediaIds);
    EXPECT_EQ(back.targetFor(QStringLiteral("sky-1"))->overrides->storyMediaIds, QStringList { video.id });
}

// The last extension gives way to the suffix and .mp4, while earlier dots stay. In .hidden the
// only dot is the first character; cutting there would leave no name, so the whole name is kept.
// Without a file name the id takes its place.
TEST(ShrunkName, KeepsEverythingBeforeTheLastDot)
{
    const QList<std::pair<const char*, const char*>> cases {
        { "clip.mov", "clip (smaller).mp4" },
        { "my.holiday.mp4", "my.holiday (smaller).mp4" },
        { ".hidden", ".hidden (smaller).mp4" },
    };
    for (const auto& [name, expected] : cases) {
        MediaAttachment source;
        source.id = QStringLiteral("id-1");
        source.fileName = QString::fromUtf8(name);
        EXPECT_EQ(shrunkName(source), QString::fromUtf8(expected));
    }
    MediaAttachment unnamed;
    unnamed.id = QStringLiteral("id-1");
    EXPECT_EQ(shrunkName(unnamed), QStringLiteral("id-1 (smaller).mp4"));
}

} // namespace shrunk_videos_test
} // namespace pelmora
