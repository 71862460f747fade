/*
 * Runs the whole caption pass over posts in a data folder and checks which media the targets end
 * up with, which files are on disk and what the person is told. The fixture imports a real JPEG
 * and sets up two instagram accounts and one on x; its captioned method sends a post through
 * attachCaptionedPhotos. Photos are really drawn, while videos go to a fake compositor that
 * records its jobs. Many cases compare whole posts as JSON, so a stray change shows too.
 */
#include "media/captioned_media.h"
#include "media/render_parameters.h"

#include "adapters/builtin_adapters.h"
#include "platform/app_storage.h"
#include "platform/media_library.h"
#include "platform/video_compositor.h"
#include "util/completion.h"

#include "data_folder.h"
#include "wait_for.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace pelmora {
namespace {

using testing::waitForTask;

QByteArray captionJpegOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return out;
}

ConnectedAccount captionAccount(const QString& id, const QString& network)
{
    ConnectedAccount account;
    account.id = id;
    account.platformId = network;
    account.tier = PlatformTier::openApi;
    account.displayName = id;
    account.createdAt = DateTime::utc(2026, 12, 1);
    return account;
}

/// The host's compositor as far as captions use it: it writes the output file, or fails as a video it
/// cannot read makes it fail.
class CaptionCompositor final : public VideoCompositor {
public:
    CaptionCompositor()
        : VideoCompositor(nullptr)
    { }
    bool supported = true;
    std::optional<QString> failure;
    QList<ComposeJob> jobs;

    QCoro::Task<bool> isSupported() override { co_return supported; }
    // Records the job first, so a refused or failed one is counted as well. The set failure is
    // thrown after the output file is written, which leaves a file behind that the pass has to
    // clear away.
    QCoro::Task<void> compose(ComposeJob job) override
    {
        jobs << job;
        if (const auto problem = validationProblem(job))
            throw VideoCompositionException(QStringLiteral("invalid"), *problem);
        QFile file(job.outputPath);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write");
        // The length matters: the copy's sizeBytes is compared with 2048 in the video case.
        file.write(QByteArray(2048, 'v'));
        file.close();
        if (failure)
            throw VideoCompositionException(QStringLiteral("probe"), *failure);
        co_return;
    }
};

class CaptionedMediaTest : public ::testing::Test {
protected:
    // The order is needed: the library works on the opened storage, and the photo is imported
    // through the library. Having two accounts on instagram lets the cases see whether work is
    // shared.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        storage = waitForTask(openAppStorage(folder.path()));
        inputs.folder = MediaFolder { storage, std::make_shared<MediaLibrary>(storage) };
        inputs.compositor = &compositor;
        inputs.renderWarning = [this](const QString& text) { warnings << text; };
        for (const auto& [id, network] :
            { std::pair { "ig-1", "instagram" }, std::pair { "ig-2", "instagram" }, std::pair { "x-1", "x" } }) {
            const ConnectedAccount account = captionAccount(QString::fromLatin1(id), QString::fromLatin1(network));
            inputs.networks.insert(account.id, TargetNetwork { account, registry->byId(account.platformId) });
        }
        photo = waitForTask(inputs.folder.library->importBytes(captionJpegOf(800, 600), QStringLiteral("beach.jpg")));
        photo.altText = QStringLiteral("Waves at dusk");
    }

    Post post(MediaList media) const
    {
        Post p;
        p.id = QStringLiteral("post-1");
        // Ends in a tag and a link on purpose: the words to be drawn are expected to be just "At
        // the beach".
        p.text = QStringLiteral("At the beach\n\n#sea https://example.com");
        p.media = std::move(media);
        for (const char* id : { "ig-1", "ig-2", "x-1" }) {
            PostTarget target;
            target.accountId = QString::fromLatin1(id);
            p.targets.append(target);
        }
        return p;
    }

    QCoro::Task<Post> captioned(
        Post p, std::optional<Json> style = std::nullopt, Json choices = Json { { "instagram", true } })
    {
        CaptionPassOptions options;
        // The lambda holds its own share of gate, so the time limit cannot run out before TearDown
        // completes it.
        options.delay = [gate = gate](std::chrono::milliseconds) -> QCoro::Task<void> { co_await gate->wait(); };
        return attachCaptionedPhotos(inputs, std::move(p), settings, std::move(choices), std::move(style), options);
    }

    /// The post as the next save hands it in: its targets on the person's own media again, the copies kept.
    static Post onSources(Post p)
    {
        for (PostTarget& target : p.targets)
            target.overrides.edit().mediaIds.reset();
        return p;
    }

    // QDir sorts by name unless told otherwise, so lists taken at different times can be compared
    // directly.
    QStringList mediaFiles() const { return QDir(storage->root() + QStringLiteral("/media")).entryList(QDir::Files); }

    // Releases the waits still pending on gate, so that they are not left suspended when the
    // fixture goes.
    void TearDown() override { gate->complete(); }

    // Members are destroyed in reverse order, so the fixture lets go of storage before the folder
    // it was opened in, and of inputs before the compositor it points to.
    testing::DataFolder folder;
    std::shared_ptr<AppStorage> storage;
    std::shared_ptr<AdapterRegistry> registry = builtinRegistry();
    CaptionCompositor compositor;
    RenditionInputs inputs;
    AppSettings settings;
    QStringList warnings;
    MediaAttachment photo;
    /// The time limit's wait: it never ends while the test runs, so no drawing races a timer.
    std::shared_ptr<Completion> gate = std::make_shared<Completion>();
};

TEST_F(CaptionedMediaTest, AccountsWithTheSameCaptionShareOneCopyThatTheNextPassFindsAgain)
{
    const Post first = waitForTask(captioned(post({ photo })));
    ASSERT_EQ(first.media.size(), 2);
    const MediaAttachment copy = first.media[1];
    EXPECT_TRUE(copy.extras->generated);
    EXPECT_EQ(copy.extras->derivedFrom, photo.id);
    EXPECT_EQ(copy.mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(copy.fileName, QStringLiteral("beach (captioned).jpg"));
    EXPECT_EQ(copy.altText, photo.altText);
    EXPECT_TRUE(copy.extras->fitKey->startsWith(QStringLiteral("caption|instagram|") + photo.id + u'|'));
    EXPECT_TRUE(isCaptionedCopy(copy));
    EXPECT_EQ(renderKindOf(copy), QStringLiteral("caption"));
    // Drawn over the photo at its own size, with the post's words without the trailing tags and links.
    EXPECT_EQ(QSize(*copy.width, *copy.height), QSize(800, 600));
    // The blank line, the tag and the link are gone before the words are hashed.
    EXPECT_EQ(copy.extras->renderParameters->at("textHash"), toStd(stableHash(QStringLiteral("At the beach"))));
    EXPECT_EQ(first.targetFor(QStringLiteral("ig-1"))->overrides->mediaIds, QStringList { copy.id });
    EXPECT_EQ(first.targetFor(QStringLiteral("ig-2"))->overrides->mediaIds, QStringList { copy.id });
    // The choices name instagram alone, so the target on x gets no media list of its own.
    EXPECT_FALSE(first.targetFor(QStringLiteral("x-1"))->overrides->mediaIds);

    // The next save hands the post in with its targets on the sources again: nothing is drawn anew.
    const QStringList files = mediaFiles();
    // Set for the second pass only, so it collects just what that pass gives up; finding the copy
    // again must leave it empty.
    auto unused = std::make_shared<UnusedRenditions>();
    inputs.folder.unused = unused;
    const Post again = waitForTask(captioned(onSources(first)));
    // Equal JSON means the very same copy with the same id, not a new picture that looks alike.
    EXPECT_EQ(again.toJson(), first.toJson());
    EXPECT_EQ(mediaFiles(), files);
    EXPECT_TRUE(unused->media().isEmpty());
}

TEST_F(CaptionedMediaTest, ANewStyleDrawsANewCopyAndTheOldFileGoesOnlyOnceThePostIsSaved)
{
    const Post first = waitForTask(captioned(post({ photo })));
    const MediaAttachment old = first.media[1];
    auto unused = std::make_shared<UnusedRenditions>();
    inputs.folder.unused = unused;
    const Json style = CaptionStyle::fromJson(Json::object()).copyWith({ .placement = CaptionPlacement::top }).toJson();
    const Post changed = waitForTask(captioned(onSources(first), style));
    // Still two: the new copy takes the old one's place in the post instead of joining it.
    ASSERT_EQ(changed.media.size(), 2);
    EXPECT_NE(changed.media[1].id, old.id);
    EXPECT_EQ(changed.media[1].extras->renderParameters->at("style"), style);
    // Still on disk: the stored post names it until the changed one is saved.
    EXPECT_TRUE(QFile::exists(old.path));
    // The pass notes the replaced copy here and leaves its file alone. The file goes when discard
    // runs, which must spare the new copy's file.
    ASSERT_EQ(unused->media().size(), 1);
    EXPECT_EQ(unused->media().first().id, old.id);
    waitForTask(unused->discard(storage));
    EXPECT_FALSE(QFile::exists(old.path));
    EXPECT_TRUE(QFile::exists(changed.media[1].path));
}

TEST_F(CaptionedMediaTest, TargetsThatGetNoCaptionKeepTheirMedia)
{
    // The GIF and the video are the photo's record with another id and MIME type, so the type
    // alone makes the difference.
    MediaAttachment gif = photo;
    gif.id = QStringLiteral("gif-1");
    gif.mimeType = QStringLiteral("image/gif");
    MediaAttachment video = photo;
    video.id = QStringLiteral("video-1");
    video.mimeType = QStringLiteral("video/mp4");
    struct Case {
        const char* name;
        MediaList media;
        Json choices;
        QString text;
    };
    // In the GIF case the photo behind it does not step in. The video is skipped for its
    // placement: a null style means the default, bottom, while the video case further down gets
    // its caption with blockAbove.
    const Case cases[] = {
        { "choice off", { photo }, Json { { "instagram", false } }, QStringLiteral("Words") },
        { "a GIF first", { gif, photo }, Json { { "instagram", true } }, QStringLiteral("Words") },
        { "a video under a bottom caption", { video }, Json { { "instagram", true } }, QStringLiteral("Words") },
        { "no words", { photo }, Json { { "instagram", true } }, QStringLiteral("  \n ") },
        { "no media", {}, Json { { "instagram", true } }, QStringLiteral("Words") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Post p = post(c.media);
        p.text = c.text;
        const Post out = waitForTask(captioned(p, std::nullopt, c.choices));
        EXPECT_EQ(out.toJson(), p.toJson());
    }
    // None of these counts as a problem, so there is neither a job nor a warning.
    EXPECT_TRUE(compositor.jobs.isEmpty());
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(CaptionedMediaTest, WordsOverTheLimitAreNotDrawnAndThePersonIsTold)
{
    Post p = post({ photo });
    // One grapheme over the limit. Two accounts want the same words, yet a single warning is
    // expected.
    p.text = QString(maxCaptionGraphemes + 1, u'a');
    const Post out = waitForTask(captioned(p));
    EXPECT_EQ(out.toJson(), p.toJson());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("The caption on the photo has 2201 characters")));
}

TEST_F(CaptionedMediaTest, APhotoThatTakesTooLongGoesWithoutItsCaption)
{
    CaptionPassOptions options;
    // A wait that is over at once, so the time limit passes before the drawing can finish.
    options.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    const Post p = post({ photo });
    const Post out = waitForTask(
        attachCaptionedPhotos(inputs, p, settings, Json { { "instagram", true } }, std::nullopt, options));
    EXPECT_EQ(out.toJson(), p.toJson());
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_EQ(warnings[0],
        QStringLiteral("Writing the caption on the photo for Instagram took too long, so the photo goes without it. To "
                       "try again, open the post and turn Caption on photo back on."));
    // The drawing that lost goes on by itself: let it end before the folder goes.
    for (int i = 0; i < 6; ++i) {
        // Drawing uses pool threads, and what they post back is handled by the event loop, which
        // may start more pool work. A single round could miss that, hence the repeats.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

TEST_F(CaptionedMediaTest, AVideoGetsItsCaptionBlockFromTheCompositorOrStaysAsItIs)
{
    const QString videoPath = newMediaFilePath(storage->root(), QStringLiteral("video-1"), QStringLiteral("mp4"));
    QFile file(videoPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Five bytes that are no video are enough, because the fake compositor does not open its
    // input. The size, dimensions and duration are therefore set by hand below.
    file.write("video");
    file.close();
    MediaAttachment video;
    video.id = QStringLiteral("video-1");
    video.path = videoPath;
    video.mimeType = QStringLiteral("video/mp4");
    video.sizeBytes = 5;
    video.width = 1920;
    video.height = 1080;
    video.durationMs = 4000;
    video.fileName = QStringLiteral("clip.mov");
    const Json above
        = CaptionStyle::fromJson(Json::object()).copyWith({ .placement = CaptionPlacement::blockAbove }).toJson();

    const Post out = waitForTask(captioned(post({ video }), above));
    ASSERT_EQ(compositor.jobs.size(), 1);
    // A reference into the list, good until another job is appended. Its last use is before the
    // next pass that composes.
    const ComposeJob& job = compositor.jobs[0];
    EXPECT_EQ(job.inputPath, videoPath);
    EXPECT_EQ(QSize(job.frameWidth, job.frameHeight), QSize(1080, 1920));
    // The video fills the frame's width: 1080 / (1920 / 1080) = 607.5.
    EXPECT_DOUBLE_EQ(job.videoArea.height(), 607.5);
    ASSERT_EQ(out.media.size(), 2);
    const MediaAttachment copy = out.media[1];
    EXPECT_EQ(copy.mimeType, QStringLiteral("video/mp4"));
    EXPECT_EQ(copy.path, job.outputPath);
    EXPECT_EQ(copy.sizeBytes, 2048);
    EXPECT_EQ(copy.extras->derivedFrom, video.id);
    EXPECT_EQ(copy.fileName, QStringLiteral("clip (captioned).mp4"));
    // The frame's size, not the source's 1920 × 1080; the duration is carried over.
    EXPECT_EQ(QSize(*copy.width, *copy.height), QSize(1080, 1920));
    EXPECT_EQ(copy.durationMs, 4000);
    EXPECT_EQ(copy.extras->renderParameters->at("video"), true);
    EXPECT_EQ(out.targetFor(QStringLiteral("ig-1"))->overrides->mediaIds, QStringList { copy.id });

    // Found again without composing; a compositor that cannot read the video leaves it plain, with the reason.
    const Post again = waitForTask(captioned(onSources(out), above));
    EXPECT_EQ(compositor.jobs.size(), 1);
    EXPECT_EQ(again.toJson(), out.toJson());

    compositor.failure = QStringLiteral("The video could not be read.");
    const QStringList before = mediaFiles();
    // Starts from the source video alone, with new words, so there is no copy to find and the pass
    // has to compose and meet the failure.
    Post other = post({ video });
    other.text = QStringLiteral("Other words");
    const Post plain = waitForTask(captioned(other, above));
    EXPECT_EQ(plain.toJson(), other.toJson());
    EXPECT_FALSE(plain.targetFor(QStringLiteral("ig-1"))->overrides->mediaIds);
    // The compositor had already written its output when it failed, so equal lists show that this
    // file was removed.
    EXPECT_EQ(mediaFiles(), before);
    // Tried once for both accounts, and told once.
    EXPECT_EQ(compositor.jobs.size(), 2);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.last().contains(QStringLiteral("The video could not be read.")))
        << warnings.last().toStdString();
    EXPECT_TRUE(warnings.last().contains(QStringLiteral("clip.mov")));
}

} // namespace
} // namespace pelmora
