/*
 * Checks how facts about attached media are gathered: whether the device makes videos, the length
 * of a video, the frames of a GIF and the preview picture of a clip.
 * ComposerMediaProviders::factsFor() returns what is known at that moment and starts the questions
 * still open; each answer is kept and announced by changed(), so that a listener can ask again.
 * Preview frames go through a callback instead, which is also called when there is no frame. The
 * tests count the questions with a compositor that can hold its answers back until a signal
 * releases them.
 */
#include "state/composer/composer_media_facts.h"

#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"

#include "composer_test_support.h"
#include "util/crypto.h"
#include "wait_for.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace composer_media_facts_test {

using testing::composerAccount;
using testing::composerMedia;

/// An 8 x 8 GIF of the given colours, each shown for a tenth of a second, made by ImageMagick.
QByteArray gifOf(const QStringList& colours)
{
    // The folder is removed with this object, so the bytes have to be read before the function
    // returns.
    QTemporaryDir dir;
    QStringList arguments { QStringLiteral("-size"), QStringLiteral("8x8") };
    // ImageMagick counts the delay in hundredths of a second, and the option applies to the images
    // after it, so it is given before each colour.
    for (const QString& colour : colours)
        arguments << QStringLiteral("-delay") << QStringLiteral("10") << QStringLiteral("xc:") + colour;
    arguments << dir.filePath(QStringLiteral("out.gif"));
    QProcess convert;
    convert.start(QStandardPaths::findExecutable(QStringLiteral("convert")), arguments);
    // If convert is not installed this expectation fails, the file cannot be opened and the caller
    // gets an empty array.
    EXPECT_TRUE(convert.waitForFinished(testing::processHangLimitMs));
    QFile out(dir.filePath(QStringLiteral("out.gif")));
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

// The white line matters: the preview test expects the very first frame to be varied enough to be
// taken, which a picture of one flat colour would not show.
QByteArray pngOf(const QColor& colour)
{
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(colour);
    // The remainder keeps the line inside the 36 rows: x = 35 lands on row 35, and x = 36 starts
    // again on row 0.
    for (int x = 0; x < 64; ++x)
        image.setPixelColor(x, x % 36, Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

/// A compositor that counts what it is asked; an answer may be held until the test lets it through.
class CountingCompositor final : public VideoCompositor {
public:
    CountingCompositor()
        : VideoCompositor(nullptr)
    { }
    bool supported = true;
    bool held = false;
    // Held calls wait for this object's name to change. Qt sends that signal only when the new
    // name differs from the old one, so a given name opens the gate once.
    QObject gate;
    QHash<QString, std::optional<VideoProbe>> probes;
    QHash<QString, int> probed;
    int supportAsked = 0;
    int framesAsked = 0;

    QCoro::Task<bool> isSupported() override
    {
        // Counted before the wait, here and in the two methods below, so a question that is still
        // held already shows in the numbers.
        ++supportAsked;
        if (held)
            co_await qCoro(&gate, &QObject::objectNameChanged);
        co_return supported;
    }
    QCoro::Task<std::optional<VideoProbe>> probe(QString path) override
    {
        ++probed[path];
        if (held)
            co_await qCoro(&gate, &QObject::objectNameChanged);
        // Thrown after the count, so that a test can see that a failed probe was asked for and how
        // often.
        if (path.contains(QLatin1String("broken")))
            throw std::runtime_error("the host went away");
        // A path that no test has entered gives none, the same as a file that cannot be probed.
        co_return probes.value(path);
    }
    QStringList framePaths;
    QCoro::Task<std::optional<VideoFrame>> frameAt(QString path, qint64 positionMs) override
    {
        ++framesAsked;
        framePaths.append(path);
        if (held)
            co_await qCoro(&gate, &QObject::objectNameChanged);
        // The size stated here has to match the picture that pngOf() draws.
        co_return VideoFrame { pngOf(QColor(90, 120, 160)), 64, 36, positionMs };
    }
};

// The length is left unknown unless it is given, and an unknown length is what makes a probe
// necessary.
MediaAttachment videoAt(const QString& id, std::optional<std::int64_t> durationMs = std::nullopt)
{
    MediaAttachment m = composerMedia(id, QStringLiteral("video/mp4"));
    m.durationMs = durationMs;
    return m;
}

TEST(ComposerMediaProvidersTest, EachQuestionIsAskedOncePerArgumentAndItsAnswerKept)
{
    CountingCompositor compositor;
    compositor.probes.insert(QStringLiteral("/media/clip"), VideoProbe { 1280, 720, 0, 9000, true });
    int reads = 0;
    const QByteArray moving = gifOf({ QStringLiteral("red"), QStringLiteral("blue") });
    // The path decides the outcome: gone fails to read, party gives a real GIF of two frames, and
    // the others give bytes that begin like a GIF but hold no animation.
    ComposerMediaProviders providers(&compositor, [&reads, moving](QString path) -> QCoro::Task<QByteArray> {
        ++reads;
        if (path.contains(QLatin1String("gone")))
            throw std::runtime_error("no such file");
        co_return path.contains(QLatin1String("party")) ? moving : QByteArray("GIF89a not really");
    });
    const MediaList media { videoAt(QStringLiteral("clip")), videoAt(QStringLiteral("timed"), 4000),
        videoAt(QStringLiteral("broken")), composerMedia(QStringLiteral("party"), QStringLiteral("image/gif")),
        composerMedia(QStringLiteral("gone"), QStringLiteral("image/gif")),
        composerMedia(QStringLiteral("fake"), QStringLiteral("image/gif")), composerMedia(QStringLiteral("pic")) };
    QSignalSpy changed(&providers, &ComposerMediaProviders::changed);
    // Nothing is held in this test, so the answers are already in the facts when the first call
    // returns. The second call has to find them kept and ask nothing.
    const ComposerMediaFacts facts = providers.factsFor(media);
    providers.factsFor(media);

    EXPECT_EQ(compositor.supportAsked, 1);
    EXPECT_EQ(facts.videosSupported, std::optional<bool>(true));
    EXPECT_EQ(compositor.probed.value(QStringLiteral("/media/clip")), 1);
    EXPECT_EQ(compositor.probed.value(QStringLiteral("/media/broken")), 1);
    EXPECT_FALSE(compositor.probed.contains(QStringLiteral("/media/timed"))) << "a video with a length is not probed";
    EXPECT_EQ(facts.probeOf(QStringLiteral("/media/clip")), (VideoProbe { 1280, 720, 0, 9000, true }));
    // An entry holding none means asked and failed, while a missing entry would mean not known
    // yet. Both checks are needed to tell the two apart.
    EXPECT_TRUE(facts.probes.contains(QStringLiteral("/media/broken")));
    EXPECT_FALSE(facts.probeOf(QStringLiteral("/media/broken"))) << "a failed probe is known as none";
    EXPECT_EQ(reads, 3) << "each GIF read once, photos never";
    ASSERT_TRUE(facts.animationOf(QStringLiteral("/media/party")));
    EXPECT_EQ(facts.animationOf(QStringLiteral("/media/party"))->delaysMs.size(), 2);
    for (const char* failed : { "/media/gone", "/media/fake" }) {
        EXPECT_TRUE(facts.animations.contains(QString::fromLatin1(failed))) << failed;
        EXPECT_FALSE(facts.animationOf(QString::fromLatin1(failed))) << failed;
    }
    // The sum is one answer about support, two probes for clip and broken, and three GIF reads for
    // party, gone and fake. The timed video and the photo add nothing.
    EXPECT_EQ(changed.count(), 6) << "one announcement per answer";
}

// With neither a compositor nor a reader there is nobody to wait for, so the facts are settled at
// once and the frame callback runs within the call.
TEST(ComposerMediaProvidersTest, WithoutACompositorTheDeviceMakesNoVideosAndNothingIsProbed)
{
    ComposerMediaProviders providers(nullptr, {});
    const ComposerMediaFacts facts = providers.factsFor(
        { videoAt(QStringLiteral("clip")), composerMedia(QStringLiteral("party"), QStringLiteral("image/gif")) });
    EXPECT_EQ(facts.videosSupported, std::optional<bool>(false));
    EXPECT_FALSE(facts.videoShrinkingSupported());
    EXPECT_FALSE(facts.videoCaptionsSupported());
    EXPECT_FALSE(facts.probeOf(QStringLiteral("/media/clip")));
    EXPECT_FALSE(facts.animationOf(QStringLiteral("/media/party")));
    // The outer optional tells whether the callback has run, the inner one whether it brought a
    // frame.
    std::optional<std::optional<VideoFrame>> frame;
    providers.videoPreviewFrameProvider(
        QStringLiteral("clip"), QStringLiteral("/media/clip"), [&frame](std::optional<VideoFrame> f) { frame = f; });
    ASSERT_TRUE(frame) << "answered";
    EXPECT_FALSE(*frame);
}

// Two requests made while the compositor is held share one piece of work, and a third made later
// is served from the kept frame.
TEST(ComposerMediaProvidersTest, APreviewFrameIsTakenOnceAndHandedToEveryoneWhoAsked)
{
    CountingCompositor compositor;
    compositor.held = true;
    compositor.probes.insert(QStringLiteral("/media/clip"), VideoProbe { 64, 36, 0, 10'000, false });
    ComposerMediaProviders providers(&compositor, {});
    QList<std::optional<VideoFrame>> answers;
    const auto take = [&answers](std::optional<VideoFrame> f) { answers.append(f); };
    providers.videoPreviewFrameProvider(QStringLiteral("clip"), QStringLiteral("/media/clip"), take);
    providers.videoPreviewFrameProvider(QStringLiteral("clip"), QStringLiteral("/media/clip"), take);
    EXPECT_TRUE(answers.isEmpty()) << "nothing before the compositor answers";
    // Cleared before the gate opens: the released work goes on to make further calls, and with
    // held still true those would wait for a second signal.
    compositor.held = false;
    compositor.gate.setObjectName(QStringLiteral("go"));
    ASSERT_TRUE(testing::waitUntil([&answers] { return answers.size() == 2; }));
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0], answers[1]);
    const int asked = compositor.framesAsked;
    EXPECT_EQ(asked, 1) << "the first frame is lit and varied enough";
    providers.videoPreviewFrameProvider(QStringLiteral("clip"), QStringLiteral("/media/clip"), take);
    // There is no waiting between the request and this check, so the callback must have run inside
    // the call.
    ASSERT_EQ(answers.size(), 3) << "a known frame is handed over at once";
    EXPECT_EQ(compositor.framesAsked, asked);
    EXPECT_EQ(compositor.probed.value(QStringLiteral("/media/clip")), 1);
}

// A kept frame is found again by the remembered hash of the file, so a copy elsewhere shares it
// and new content at an old path does not. A file without such a hash is still recognised while it
// stays unchanged, and read again once it is rewritten.
TEST(ComposerMediaProvidersTest, APreviewFrameBelongsToTheFilesContentNotToItsNameOrPath)
{
    QTemporaryDir dir;
    const auto write = [&dir](const QString& name, const QByteArray& bytes, bool remembered) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        // Splits the steps into files whose hash is on record and files for which none was ever
        // noted.
        if (remembered)
            crypto::rememberFileSha256(path, crypto::sha256(bytes));
        return path;
    };
    CountingCompositor compositor;
    ComposerMediaProviders providers(&compositor, {});
    // Waits for the callback before returning, because the callback writes into a local variable
    // of this function.
    const auto frameOf = [&providers](const QString& id, const QString& path) {
        std::optional<std::optional<VideoFrame>> answer;
        providers.videoPreviewFrameProvider(id, path, [&answer](std::optional<VideoFrame> f) { answer = f; });
        EXPECT_TRUE(testing::waitUntil([&answer] { return answer.has_value(); }));
    };
    struct Step {
        const char* what;
        const char* id;
        const char* name;
        QByteArray bytes; // empty: the file stays as it is
        bool remembered;
        int reads; // the videos read for a frame so far
    };
    // The steps build on one another and reads is a running total. It stays at 1 while the content
    // is the first video, becomes 2 for other bytes at the same path, and goes 3, 3, 4 for the
    // file without a hash.
    const Step steps[] = {
        { "a stored video", "a", "a.mp4", "first video", true, 1 },
        { "the same file again", "a", "a.mp4", {}, true, 1 },
        { "a copy under another id and path", "b", "b.mp4", "first video", true, 1 },
        { "another video written where the first lay", "a", "a.mp4", "another video", true, 2 },
        { "a file the media folder never hashed", "c", "c.mp4", "third", false, 3 },
        { "the same unhashed file again", "c", "c.mp4", {}, false, 3 },
        { "written again with other bytes", "c", "c.mp4", "third, longer", false, 4 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const QString name = QString::fromLatin1(step.name);
        const QString path = step.bytes.isEmpty() ? dir.filePath(name) : write(name, step.bytes, step.remembered);
        compositor.probes.insert(path, VideoProbe { 64, 36, 0, 10'000, false });
        frameOf(QString::fromLatin1(step.id), path);
        int reads = 0;
        // Sums over all paths, so a needless second reading of the copy at b.mp4 would raise the
        // total too.
        for (const int n : std::as_const(compositor.probed))
            reads += n;
        EXPECT_EQ(reads, step.reads);
    }
}

// When the providers are destroyed with a frame still under way, the waiting callback is called
// with none instead of being left without an answer.
TEST(ComposerMediaProvidersTest, AFrameStillComingWhenTheProvidersGoIsAnsweredWithNone)
{
    CountingCompositor compositor;
    compositor.held = true;
    // Lives outside the inner block, as does the compositor, because the callback writes to it
    // while the providers are being destroyed.
    std::optional<std::optional<VideoFrame>> answer;
    {
        ComposerMediaProviders providers(&compositor, {});
        providers.videoPreviewFrameProvider(QStringLiteral("clip"), QStringLiteral("/media/clip"),
            [&answer](std::optional<VideoFrame> f) { answer = f; });
        EXPECT_FALSE(answer);
    }
    ASSERT_TRUE(answer) << "a thumbnail waiting for it is told";
    EXPECT_FALSE(*answer);
    // Lets the held coroutine go on after its providers are gone, and drainEvents() makes that
    // happen within this test.
    compositor.held = false;
    compositor.gate.setObjectName(QStringLiteral("go"));
    testing::drainEvents();
}

// The previews read the facts as they stand and are made again when one arrives.
TEST(ComposerMediaProvidersTest, ThePreviewsAreMadeAgainWhenAProbeArrives)
{
    auto registry = std::make_shared<AdapterRegistry>();
    auto network = testing::makeNetwork({ .id = QStringLiteral("clips"), .maxVideos = 1 });
    // The limit is 60 seconds and the probe will report 120'000 ms. The attachment has no length
    // of its own, so the video can be found too long only after the probe has answered.
    network->desc.media.videoMaxSeconds = 60;
    network->desc.media.videoTypes = { QStringLiteral("video/mp4") };
    registry->register_(network);
    const QList<ConnectedAccount> accounts { composerAccount(QStringLiteral("a"), QStringLiteral("clips")) };
    testing::ComposerWorld world;
    world.registry = registry;
    world.accounts = accounts;
    ComposerNotifier composer(world.sources());
    CountingCompositor compositor;
    compositor.held = true;
    compositor.probes.insert(QStringLiteral("/media/long"), VideoProbe { 1280, 720, 0, 120'000, true });
    ComposerMediaProviders providers(&compositor, {});
    ComposerPreviewSources sources;
    sources.accounts = [accounts] { return accounts; };
    sources.registry = registry;
    sources.mediaFacts = [&providers](const MediaList& media) { return providers.factsFor(media); };
    ComposerPreviewsNotifier previews(&composer, sources);
    // Closes the circle: making the previews calls factsFor(), which starts the probe; its answer
    // sends changed(), and the previews made after that find the length.
    QObject::connect(&providers, &ComposerMediaProviders::changed, &previews, &ComposerPreviewsNotifier::refreshSoon);
    composer.selectAccounts({ QStringLiteral("a") });
    composer.setText(QStringLiteral("words"));
    composer.addMedia({ videoAt(QStringLiteral("long")) });
    // An empty list counts as not too long, so waitUntil() can call this at a moment when there
    // are no previews.
    const auto tooLong = [&previews] {
        if (previews.previews().isEmpty())
            return false;
        const auto& issues = previews.previews().first().issues;
        return std::any_of(issues.begin(), issues.end(),
            [](const ValidationIssue& i) { return i.code == QLatin1String("media.video_too_long"); });
    };
    ASSERT_EQ(previews.previews().size(), 1);
    ASSERT_EQ(previews.previews().first().sentMedia.size(), 1);
    // An unknown length is not reported as too long; the issue has to wait for a known value.
    EXPECT_FALSE(tooLong()) << "the length is not known yet";
    compositor.held = false;
    compositor.gate.setObjectName(QStringLiteral("go"));
    ASSERT_TRUE(testing::waitUntil(tooLong)) << "the probed length of two minutes is over the minute allowed";
    ASSERT_EQ(previews.previews().first().sentMedia.size(), 1);
    // The probed length is also filled into the media to be sent, although the attachment that was
    // added had none.
    EXPECT_EQ(previews.previews().first().sentMedia.first().durationMs, std::optional<std::int64_t>(120'000));
}

} // namespace composer_media_facts_test
} // namespace pelmora
