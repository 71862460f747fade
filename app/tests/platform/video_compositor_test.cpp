#include "platform/video_compositor.h"

#include "platform/debug_console.h"
#include "util/completion.h"
#include "wait_for.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>

namespace pelmora {
namespace {

using testing::waitForTask;

const QByteArray pngStart("\x89PNG\r\n\x1a\n-rest-of-picture", 24);

// The host's side of "pelmora/video" as its call table describes it: answers per method, failures per
// method, and jobs that can be held until the test lets them finish.
class ScriptedVideoHost final : public HostChannel {
public:
    std::map<QString, QVariant> answers;
    std::map<QString, std::exception_ptr> failures;
    QList<std::pair<QString, QVariantMap>> calls;
    Handler handler;
    bool holdJobs = false;
    std::deque<std::shared_ptr<Completion>> held;
    /// Runs while a call is in progress, before it answers (a host sending progress, say).
    std::function<void(const QString&, const QVariantMap&)> during;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments) override
    {
        const QVariantMap map = arguments.toMap();
        calls.push_back({ method, map });
        if (holdJobs && map.contains(QStringLiteral("id"))) {
            auto gate = std::make_shared<Completion>();
            held.push_back(gate);
            co_await gate->wait();
        }
        if (during)
            during(method, map);
        if (auto it = failures.find(method); it != failures.end())
            std::rethrow_exception(it->second);
        co_return answers.count(method) ? answers[method] : QVariant();
    }
    void setMethodCallHandler(Handler h) override { handler = std::move(h); }

    void sendProgress(const QVariant& id, const QVariant& progress)
    {
        QVariantMap arguments { { QStringLiteral("id"), id }, { QStringLiteral("progress"), progress } };
        waitForTask(handler(QStringLiteral("progress"), arguments));
    }
    QStringList methods() const
    {
        QStringList names;
        for (const auto& call : calls)
            names.append(call.first);
        return names;
    }
};

QVariantMap probeAnswer(QVariant width = 1920, QVariant height = 1080)
{
    return { { QStringLiteral("width"), width }, { QStringLiteral("height"), height },
        { QStringLiteral("rotation"), 0 }, { QStringLiteral("durationMs"), 5000 },
        { QStringLiteral("hasAudio"), true } };
}

// Runs a job to its end and gives its failure, or none when it succeeded.
std::optional<VideoCompositionException> failureOf(QCoro::Task<void> job)
{
    try {
        waitForTask(std::move(job));
    } catch (const VideoCompositionException& error) {
        return error;
    }
    return std::nullopt;
}

// A job started now and watched while the test goes on.
struct Started {
    std::shared_ptr<testing::detail::Outcome<void>> outcome = std::make_shared<testing::detail::Outcome<void>>();
    explicit Started(QCoro::Task<void> job) { testing::detail::capture(std::move(job), outcome); }
    bool done() const { return outcome->done; }
};

struct VideoCompositorTest : ::testing::Test {
    ScriptedVideoHost host;
    VideoCompositor compositor { &host };
    VideoCompositor missing { nullptr };
};

// ---- questions ----

TEST(VideoProbeReading, TheAnswerIsReadByItsRules)
{
    struct Case {
        const char* name;
        QVariant answer;
        std::optional<VideoProbe> expected;
    };
    auto with = [](const char* key, QVariant value) {
        QVariantMap map = probeAnswer();
        if (value.isValid())
            map.insert(QString::fromLatin1(key), value);
        else
            map.remove(QString::fromLatin1(key));
        return QVariant(map);
    };
    const VideoProbe plain { 1920, 1080, 0, 5000, true };
    auto rotated = [&](int rotation) {
        VideoProbe probe = plain;
        probe.rotation = rotation;
        return probe;
    };
    auto lasting = [&](qint64 ms) {
        VideoProbe probe = plain;
        probe.durationMs = ms;
        return probe;
    };
    VideoProbe silent = plain;
    silent.hasAudio = false;
    const Case cases[] = {
        { "plain", probeAnswer(), plain },
        { "rotation -90", with("rotation", -90), rotated(270) },
        { "rotation 45 rounds away from zero", with("rotation", 45.0), rotated(90) },
        { "rotation 44", with("rotation", 44), rotated(0) },
        { "rotation -45", with("rotation", -45.0), rotated(270) },
        { "rotation 450", with("rotation", 450), rotated(90) },
        { "rotation text", with("rotation", QStringLiteral("90")), rotated(0) },
        { "rotation NaN", with("rotation", std::nan("")), rotated(0) },
        { "rotation missing", with("rotation", QVariant()), rotated(0) },
        { "duration rounded", with("durationMs", 1234.5), lasting(1235) },
        { "duration negative", with("durationMs", -5), lasting(0) },
        { "duration infinite", with("durationMs", std::numeric_limits<double>::infinity()), lasting(0) },
        { "duration missing", with("durationMs", QVariant()), lasting(0) },
        { "hasAudio not exactly true", with("hasAudio", 1), silent },
        { "width as a floating-point number", with("width", 1920.0), std::nullopt },
        { "height 0", with("height", 0), std::nullopt },
        { "width missing", with("width", QVariant()), std::nullopt },
        { "width beyond an int", with("width", qlonglong(1) << 40), std::nullopt },
        { "not a map", QVariant(QVariantList { 1920, 1080 }), std::nullopt },
        { "nothing", QVariant(), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoProbe::fromChannel(c.answer), c.expected) << c.name;
}

TEST(VideoProbeReading, TextAndEquality)
{
    const VideoProbe probe { 1920, 1080, 90, 5000, true };
    EXPECT_EQ(probe.toString(), QStringLiteral("VideoProbe(1920x1080, rotation 90, 5000ms, audio)"));
    EXPECT_EQ(
        (VideoProbe { 2, 4, 0, 0, false }.toString()), QStringLiteral("VideoProbe(2x4, rotation 0, 0ms, no audio)"));
    VideoProbe other = probe;
    EXPECT_EQ(qHash(other), qHash(probe));
    other.hasAudio = false;
    EXPECT_NE(other, probe);
    EXPECT_EQ(VideoCompositionException(QStringLiteral("invalid"), QStringLiteral("No file was given.")).toString(),
        QStringLiteral("VideoCompositionException(invalid): No file was given."));
}

TEST_F(VideoCompositorTest, AProbeAsksTheHostForThePathAndPrintsAFailure)
{
    host.answers[QStringLiteral("probe")] = probeAnswer();
    EXPECT_EQ(waitForTask(compositor.probe(QStringLiteral("/v/a.mp4"))), (VideoProbe { 1920, 1080, 0, 5000, true }));
    ASSERT_EQ(host.calls.size(), 1);
    EXPECT_EQ(host.calls[0].second, (QVariantMap { { QStringLiteral("path"), QStringLiteral("/v/a.mp4") } }));

    EXPECT_EQ(waitForTask(compositor.probe(QString())), std::nullopt);
    EXPECT_EQ(waitForTask(missing.probe(QStringLiteral("/v/a.mp4"))), std::nullopt);
    EXPECT_EQ(host.calls.size(), 1);

    host.failures[QStringLiteral("probe")]
        = std::make_exception_ptr(HostChannelError(QStringLiteral("io"), QStringLiteral("broken")));
    DebugConsoleCapture console;
    EXPECT_EQ(waitForTask(compositor.probe(QStringLiteral("/v/b.mp4"))), std::nullopt);
    EXPECT_EQ(console.lines(), QStringList { QStringLiteral("Could not read the video /v/b.mp4: broken") });
}

TEST_F(VideoCompositorTest, AVideoIsUnreadableOnlyWhenTheCompositorSaysItCannotReadItsStreamsOrFirstFrame)
{
    const QVariantMap frame { { QStringLiteral("png"), pngStart }, { QStringLiteral("width"), 640 },
        { QStringLiteral("height"), 360 }, { QStringLiteral("positionMs"), 0 } };
    const auto refusal = [](const char* code) {
        return std::make_exception_ptr(
            HostChannelError(QString::fromLatin1(code), QStringLiteral("PELMORA could not read this video.")));
    };
    struct Case {
        const char* name;
        QVariant probe;
        std::exception_ptr probeFailure;
        QVariant frame;
        std::exception_ptr frameFailure;
        VideoReadability expected;
        QStringList asked;
    };
    const QStringList both { QStringLiteral("probe"), QStringLiteral("frame") };
    const QStringList probeOnly { QStringLiteral("probe") };
    const Case cases[] = {
        { "streams and first frame read", probeAnswer(), {}, frame, {}, VideoReadability::readable, both },
        { "header-only or cut-off file", {}, refusal("probe"), frame, {}, VideoReadability::unreadable, probeOnly },
        { "a probe without a picture size", probeAnswer(0, 0), {}, frame, {}, VideoReadability::unreadable, probeOnly },
        { "streams read but no frame decodes", probeAnswer(), {}, {}, refusal("probe"), VideoReadability::unreadable,
            both },
        { "the work process died", {}, refusal("failed"), frame, {}, VideoReadability::unknown, probeOnly },
        { "the frame took too long", probeAnswer(), {}, {}, refusal("failed"), VideoReadability::unknown, both },
        { "the host lost its compositor", {}, std::make_exception_ptr(HostChannelMissing(QStringLiteral("video"))),
            frame, {}, VideoReadability::unknown, probeOnly },
        { "a malformed frame reply", probeAnswer(), {}, QVariant(7), {}, VideoReadability::unknown, both },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedVideoHost scripted;
        scripted.answers[QStringLiteral("probe")] = c.probe;
        scripted.answers[QStringLiteral("frame")] = c.frame;
        if (c.probeFailure)
            scripted.failures[QStringLiteral("probe")] = c.probeFailure;
        if (c.frameFailure)
            scripted.failures[QStringLiteral("frame")] = c.frameFailure;
        VideoCompositor checking(&scripted);
        DebugConsoleCapture console;
        EXPECT_EQ(waitForTask(checking.readability(QStringLiteral("/v/a.mp4"))), c.expected);
        EXPECT_EQ(scripted.methods(), c.asked);
        if (c.asked.size() == 2) {
            EXPECT_EQ(scripted.calls[1].second,
                (QVariantMap { { QStringLiteral("path"), QStringLiteral("/v/a.mp4") },
                    { QStringLiteral("positionMs"), 0 }, { QStringLiteral("maxSide"), 640 } }));
        }
    }
    EXPECT_EQ(waitForTask(missing.readability(QStringLiteral("/v/a.mp4"))), VideoReadability::unknown);
    EXPECT_EQ(waitForTask(compositor.readability(QString())), VideoReadability::unknown);
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(VideoCompositorTest, AFrameIsAskedAtNoEarlierThanTheStartAndAtMost640PixelsAcross)
{
    const QVariantMap reply { { QStringLiteral("png"), pngStart }, { QStringLiteral("width"), 640 },
        { QStringLiteral("height"), 360 }, { QStringLiteral("positionMs"), 1499.6 } };
    host.answers[QStringLiteral("frame")] = reply;
    const auto frame = waitForTask(compositor.frameAt(QStringLiteral("/v/a.mp4"), -20));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->png, pngStart);
    EXPECT_EQ(frame->positionMs, 1500);
    EXPECT_EQ(host.calls[0].second,
        (QVariantMap { { QStringLiteral("path"), QStringLiteral("/v/a.mp4") },
            { QStringLiteral("positionMs"), qint64(0) }, { QStringLiteral("maxSide"), 640 } }));

    struct Case {
        const char* name;
        const char* key;
        QVariant value;
    };
    const Case malformed[] = {
        { "empty png", "png", QByteArray() },
        { "png as text", "png", QStringLiteral("iVBOR") },
        { "width as a floating-point number", "width", 640.0 },
        { "height 0", "height", 0 },
    };
    for (const Case& c : malformed) {
        QVariantMap bad = reply;
        bad.insert(QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(VideoFrame::fromChannel(bad, 7), std::nullopt) << c.name;
    }
    QVariantMap noPosition = reply;
    noPosition.remove(QStringLiteral("positionMs"));
    EXPECT_EQ(VideoFrame::fromChannel(noPosition, 7)->positionMs, 7);

    host.failures[QStringLiteral("frame")] = std::make_exception_ptr(std::runtime_error("decoder gone"));
    DebugConsoleCapture console;
    EXPECT_EQ(waitForTask(compositor.frameAt(QStringLiteral("/v/a.mp4"), 10)), std::nullopt);
    EXPECT_EQ(console.lines(), QStringList { QStringLiteral("Could not read a frame of /v/a.mp4: decoder gone") });
    EXPECT_EQ(waitForTask(missing.frameAt(QStringLiteral("/v/a.mp4"), 10)), std::nullopt);
}

TEST_F(VideoCompositorTest, WhetherTheCompositorIsThereIsAskedOnceAndOnlyExactlyTrueCounts)
{
    host.answers[QStringLiteral("isSupported")] = true;
    EXPECT_TRUE(waitForTask(compositor.isSupported()));
    host.answers[QStringLiteral("isSupported")] = false;
    EXPECT_TRUE(waitForTask(compositor.isSupported()));
    EXPECT_EQ(host.calls.size(), 1);
    EXPECT_FALSE(waitForTask(missing.isSupported()));

    struct Case {
        const char* name;
        QVariant answer;
        std::exception_ptr failure;
        bool printed;
    };
    const Case cases[] = {
        { "the number 1", 1, nullptr, false },
        { "the text true", QStringLiteral("true"), nullptr, false },
        { "no native side", QVariant(), std::make_exception_ptr(HostChannelMissing(QStringLiteral("none"))), false },
        { "a failure", QVariant(), std::make_exception_ptr(std::runtime_error("no encoder")), true },
    };
    for (const Case& c : cases) {
        ScriptedVideoHost other;
        other.answers[QStringLiteral("isSupported")] = c.answer;
        if (c.failure)
            other.failures[QStringLiteral("isSupported")] = c.failure;
        VideoCompositor asked(&other);
        DebugConsoleCapture console;
        EXPECT_FALSE(waitForTask(asked.isSupported())) << c.name;
        EXPECT_EQ(console.printed(QStringLiteral("The video compositor is not available: no encoder")), c.printed)
            << c.name;
    }
}

TEST_F(VideoCompositorTest, TheAudioFormatsKeepOnlyMp3AndM4aInTheHostsOrder)
{
    host.answers[QStringLiteral("audioFormats")] = QVariantList { QStringLiteral("m4a"), QStringLiteral("ogg"), 3,
        QStringLiteral("mp3"), QStringLiteral("MP3") };
    EXPECT_EQ(
        waitForTask(compositor.audioOutputFormats()), (QStringList { QStringLiteral("m4a"), QStringLiteral("mp3") }));
    host.answers[QStringLiteral("audioFormats")] = QStringLiteral("mp3");
    EXPECT_EQ(waitForTask(compositor.audioOutputFormats()), QStringList()) << "a text is no list";
    host.answers.erase(QStringLiteral("audioFormats"));
    EXPECT_EQ(waitForTask(compositor.audioOutputFormats()), QStringList());
    EXPECT_EQ(waitForTask(missing.audioOutputFormats()), QStringList());
    host.failures[QStringLiteral("audioFormats")] = std::make_exception_ptr(std::runtime_error("busy"));
    DebugConsoleCapture console;
    EXPECT_EQ(waitForTask(compositor.audioOutputFormats()), QStringList());
    EXPECT_TRUE(console.printed(QStringLiteral("Could not list the audio formats: busy")));
}

// ---- argument checks ----

TranscodeJob goodTranscode()
{
    return { QStringLiteral("/v/in.mov"), QStringLiteral("/v/out.mp4"), 50000, 128000, 1280, {} };
}
AudioVideoJob goodAudioVideo()
{
    return { QStringLiteral("/a/in.m4a"), QStringLiteral("/a/out.mp4"), pngStart, 1280, 720, 30 };
}
FramesVideoJob goodFramesVideo()
{
    return { { QStringLiteral("/f/0.png"), QStringLiteral("/f/1.png") }, { 3599, 1 }, QStringLiteral("/f/out.MP4"),
        1280, 720 };
}
ComposeJob goodCompose()
{
    return { QStringLiteral("/v/in.mp4"), QStringLiteral("/v/out.mp4"), pngStart, 1080, 1920,
        QRectF(0, 570, 1080, 1350), 0xff123456 };
}

TEST_F(VideoCompositorTest, EveryJobChecksItsArgumentsBeforeAnythingIsSent)
{
    using Launch = std::function<QCoro::Task<void>(VideoCompositor&)>;
    auto transcodeWith = [](std::function<void(TranscodeJob&)> change) -> Launch {
        return [change](VideoCompositor& c) {
            TranscodeJob job = goodTranscode();
            change(job);
            return c.transcode(job);
        };
    };
    auto audioWith = [](QString input, QString output, QString format) -> Launch {
        return [=](VideoCompositor& c) { return c.transcodeAudio({ input, output, format }); };
    };
    auto audioVideoWith = [](std::function<void(AudioVideoJob&)> change) -> Launch {
        return [change](VideoCompositor& c) {
            AudioVideoJob job = goodAudioVideo();
            change(job);
            return c.renderAudioVideo(job);
        };
    };
    auto framesWith = [](std::function<void(FramesVideoJob&)> change) -> Launch {
        return [change](VideoCompositor& c) {
            FramesVideoJob job = goodFramesVideo();
            change(job);
            return c.renderFramesVideo(job);
        };
    };
    auto composeWith = [](std::function<void(ComposeJob&)> change) -> Launch {
        return [change](VideoCompositor& c) {
            ComposeJob job = goodCompose();
            change(job);
            return c.compose(job);
        };
    };
    const QString frameSides
        = QStringLiteral("The frame must be an even number of pixels from 16 to 4096 on each side.");
    struct Case {
        const char* name;
        Launch launch;
        QString problem; // empty: accepted and sent
    };
    const Case cases[] = {
        { "transcode at 50000", transcodeWith([](auto&) {}), {} },
        { "transcode at 49999", transcodeWith([](auto& j) { j.videoBitrate = 49999; }),
            QStringLiteral("The video bitrate is too low to make a watchable video.") },
        { "transcode without input", transcodeWith([](auto& j) { j.inputPath.clear(); }),
            QStringLiteral("No file was given.") },
        { "transcode to .mov", transcodeWith([](auto& j) { j.outputPath = QStringLiteral("/v/out.mov"); }),
            QStringLiteral("The new file must be a .mp4 file.") },
        { "transcode to nowhere", transcodeWith([](auto& j) { j.outputPath.clear(); }),
            QStringLiteral("The new file must be a .mp4 file.") },
        { "transcode over itself", transcodeWith([](auto& j) { j.inputPath = j.outputPath; }),
            QStringLiteral("The new file cannot replace the original.") },
        { "audio as ogg", audioWith(QStringLiteral("/a/in.wav"), QStringLiteral("/a/out.ogg"), QStringLiteral("ogg")),
            QStringLiteral("Unknown audio format \"ogg\".") },
        { "audio to .MP3", audioWith(QStringLiteral("/a/in.wav"), QStringLiteral("/a/out.MP3"), QStringLiteral("mp3")),
            {} },
        { "audio m4a to .mp3",
            audioWith(QStringLiteral("/a/in.wav"), QStringLiteral("/a/out.mp3"), QStringLiteral("m4a")),
            QStringLiteral("The new file must be a .m4a file.") },
        { "audio video", audioVideoWith([](auto&) {}), {} },
        { "audio video odd side", audioVideoWith([](auto& j) { j.frameWidth = 1281; }), frameSides },
        { "audio video 14 high", audioVideoWith([](auto& j) { j.frameHeight = 14; }), frameSides },
        { "audio video 4098 wide", audioVideoWith([](auto& j) { j.frameWidth = 4098; }), frameSides },
        { "audio video JPEG", audioVideoWith([](auto& j) { j.imagePng = QByteArray("\xff\xd8\xff\xe0-jpeg-", 10); }),
            QStringLiteral("The picture must be a PNG image.") },
        { "audio video 0 fps", audioVideoWith([](auto& j) { j.frameRate = 0; }),
            QStringLiteral("The frame rate must be from 1 to 60 frames per second.") },
        { "audio video 61 fps", audioVideoWith([](auto& j) { j.frameRate = 61; }),
            QStringLiteral("The frame rate must be from 1 to 60 frames per second.") },
        { "frames adding up to 3600", framesWith([](auto&) {}), {} },
        { "frames adding up to 3601", framesWith([](auto& j) {
             j.frameCounts = { 3600, 1 };
         }),
            QStringLiteral("The video would be too long.") },
        { "no frames", framesWith([](auto& j) {
             j.framePaths.clear();
             j.frameCounts.clear();
         }),
            QStringLiteral("No pictures were given.") },
        { "an empty frame path", framesWith([](auto& j) { j.framePaths[1].clear(); }),
            QStringLiteral("No pictures were given.") },
        { "a count missing", framesWith([](auto& j) { j.frameCounts = { 3 }; }),
            QStringLiteral("Every picture needs its number of frames.") },
        { "a count of 0", framesWith([](auto& j) {
             j.frameCounts = { 3, 0 };
         }),
            QStringLiteral("Every picture must stay for at least one frame.") },
        { "frames to .gif", framesWith([](auto& j) { j.outputPath = QStringLiteral("/f/out.gif"); }),
            QStringLiteral("The new file must be a .mp4 file.") },
        { "frames over a picture", framesWith([](auto& j) { j.framePaths[0] = j.outputPath; }),
            QStringLiteral("The new file cannot replace a picture.") },
        { "frames odd side", framesWith([](auto& j) { j.frameHeight = 721; }), frameSides },
        { "compose", composeWith([](auto&) {}), {} },
        { "compose without video", composeWith([](auto& j) { j.inputPath.clear(); }),
            QStringLiteral("No video was given.") },
        { "compose to .mov", composeWith([](auto& j) { j.outputPath = QStringLiteral("/v/o.mov"); }),
            QStringLiteral("The new video must be an .mp4 file.") },
        { "compose over itself", composeWith([](auto& j) { j.outputPath = j.inputPath; }),
            QStringLiteral("The new video cannot replace the original.") },
        { "compose odd frame", composeWith([](auto& j) { j.frameWidth = 1079; }), frameSides },
        { "compose JPEG caption", composeWith([](auto& j) { j.overlayPng = QByteArray("\x89PNG", 4); }),
            QStringLiteral("The caption must be a PNG image.") },
        { "compose area NaN", composeWith([](auto& j) { j.videoArea.setLeft(std::nan("")); }),
            QStringLiteral("The video needs room in the frame.") },
        { "compose area 0.5 wide", composeWith([](auto& j) { j.videoArea.setWidth(0.5); }),
            QStringLiteral("The video needs room in the frame.") },
        { "compose area half a pixel out", composeWith([](auto& j) { j.videoArea.moveTop(570.5); }), {} },
        { "compose area out of the frame", composeWith([](auto& j) { j.videoArea.moveTop(571); }),
            QStringLiteral("The video's place must be inside the frame.") },
        { "compose area left of the frame", composeWith([](auto& j) { j.videoArea.moveLeft(-0.6); }),
            QStringLiteral("The video's place must be inside the frame.") },
    };
    host.answers[QStringLiteral("probe")] = probeAnswer();
    for (const Case& c : cases) {
        host.calls.clear();
        const auto failure = failureOf(c.launch(compositor));
        if (c.problem.isEmpty()) {
            EXPECT_FALSE(failure) << c.name << ": " << qPrintable(failure->message());
            EXPECT_FALSE(host.calls.isEmpty()) << c.name;
        } else {
            ASSERT_TRUE(failure) << c.name;
            EXPECT_EQ(failure->code(), QStringLiteral("invalid")) << c.name;
            EXPECT_EQ(failure->message(), c.problem) << c.name;
            EXPECT_TRUE(host.calls.isEmpty()) << c.name;
        }
    }
}

TEST_F(VideoCompositorTest, JobsSendTheirValuesWithTheJobNumberAndTheFixedRates)
{
    TranscodeJob small = goodTranscode();
    small.maxSide = 10;
    TranscodeJob large = goodTranscode();
    large.maxSide = 5000;
    EXPECT_FALSE(failureOf(compositor.transcode(small)));
    EXPECT_FALSE(failureOf(compositor.transcode(large)));
    EXPECT_FALSE(failureOf(
        compositor.transcodeAudio({ QStringLiteral("/a/in.wav"), QStringLiteral("/a/o.m4a"), QStringLiteral("m4a") })));
    EXPECT_FALSE(failureOf(compositor.renderAudioVideo(goodAudioVideo())));
    EXPECT_FALSE(failureOf(compositor.renderFramesVideo(goodFramesVideo())));
    ASSERT_EQ(host.methods(),
        (QStringList { QStringLiteral("transcode"), QStringLiteral("transcode"), QStringLiteral("transcodeAudio"),
            QStringLiteral("audioVideo"), QStringLiteral("framesVideo") }));
    const QVariantMap first = host.calls[0].second;
    EXPECT_EQ(first,
        (QVariantMap { { QStringLiteral("id"), 1 }, { QStringLiteral("inputPath"), QStringLiteral("/v/in.mov") },
            { QStringLiteral("outputPath"), QStringLiteral("/v/out.mp4") }, { QStringLiteral("videoBitrate"), 50000 },
            { QStringLiteral("audioBitrate"), 128000 }, { QStringLiteral("maxSide"), 16 } }));
    EXPECT_EQ(host.calls[1].second.value(QStringLiteral("maxSide")), 4096);
    EXPECT_EQ(host.calls[1].second.value(QStringLiteral("id")), 2);
    EXPECT_EQ(host.calls[2].second.value(QStringLiteral("bitrate")), 256000);
    EXPECT_EQ(host.calls[3].second.value(QStringLiteral("audioBitrate")), 256000);
    EXPECT_EQ(host.calls[3].second.value(QStringLiteral("imagePng")), pngStart);
    const QVariantMap frames = host.calls[4].second;
    EXPECT_EQ(frames.value(QStringLiteral("frameRate")), 30);
    EXPECT_EQ(frames.value(QStringLiteral("frameCounts")), (QVariantList { 3599, 1 }));
    EXPECT_EQ(frames.value(QStringLiteral("framePaths")).toStringList(),
        (QStringList { QStringLiteral("/f/0.png"), QStringLiteral("/f/1.png") }));
    EXPECT_EQ(frames.value(QStringLiteral("id")), 5);
}

// ---- the queue, failures and progress ----

TEST_F(VideoCompositorTest, JobsRunOneAtATimeInOrderAndAFailedOneDoesNotStopTheNext)
{
    host.holdJobs = true;
    host.failures[QStringLiteral("transcodeAudio")]
        = std::make_exception_ptr(HostChannelError(QStringLiteral("encoder"), QStringLiteral("The encoder stopped.")));
    Started first(compositor.transcode(goodTranscode()));
    Started second(
        compositor.transcodeAudio({ QStringLiteral("/a/in.wav"), QStringLiteral("/a/o.mp3"), QStringLiteral("mp3") }));
    Started third(compositor.renderFramesVideo(goodFramesVideo()));
    testing::drainEvents();
    EXPECT_EQ(host.methods(), QStringList { QStringLiteral("transcode") });

    host.held.front()->complete();
    ASSERT_TRUE(testing::waitUntil([&] { return host.calls.size() == 2; }));
    EXPECT_TRUE(first.done());
    EXPECT_FALSE(second.done());
    host.held[1]->complete();
    ASSERT_TRUE(testing::waitUntil([&] { return host.calls.size() == 3; }));
    ASSERT_TRUE(second.done());
    try {
        std::rethrow_exception(second.outcome->error);
    } catch (const VideoCompositionException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("encoder"));
        EXPECT_EQ(error.message(), QStringLiteral("The encoder stopped."));
    }
    host.held[2]->complete();
    ASSERT_TRUE(testing::waitUntil([&] { return third.done(); }));
    EXPECT_FALSE(third.outcome->error);
    EXPECT_EQ(host.methods().last(), QStringLiteral("framesVideo"));
}

TEST_F(VideoCompositorTest, ACaptionedVideoWaitsInTheSameQueueAndProbesOnlyWhenItsTurnComes)
{
    host.holdJobs = true;
    host.answers[QStringLiteral("probe")] = probeAnswer();
    Started shrink(compositor.transcode(goodTranscode()));
    Started captioned(compositor.compose(goodCompose()));
    testing::drainEvents();
    EXPECT_EQ(host.methods(), QStringList { QStringLiteral("transcode") });
    host.held.front()->complete();
    ASSERT_TRUE(testing::waitUntil([&] { return host.calls.size() == 3; }));
    EXPECT_EQ(host.methods(),
        (QStringList { QStringLiteral("transcode"), QStringLiteral("probe"), QStringLiteral("compose") }));
    EXPECT_EQ(host.calls[2].second.value(QStringLiteral("id")), 2);
    host.held[1]->complete();
    ASSERT_TRUE(testing::waitUntil([&] { return captioned.done(); }));
    EXPECT_FALSE(captioned.outcome->error);
}

TEST_F(VideoCompositorTest, HostFailuresBecomeCompositionFailuresWithTheHostsWords)
{
    struct Case {
        const char* name;
        std::exception_ptr failure;
        QString code;
        QString message;
        QString composeMessage;
    };
    const Case cases[] = {
        { "host error with a message",
            std::make_exception_ptr(HostChannelError(QStringLiteral("disk"), QStringLiteral("The disk is full."))),
            QStringLiteral("disk"), QStringLiteral("The disk is full."), QStringLiteral("The disk is full.") },
        { "host error without a message", std::make_exception_ptr(HostChannelError(QStringLiteral("codec"))),
            QStringLiteral("codec"), QStringLiteral("The file could not be made."),
            QStringLiteral("The video could not be made.") },
        { "no native side", std::make_exception_ptr(HostChannelMissing(QStringLiteral("gone"))),
            QStringLiteral("unsupported"), QStringLiteral("Videos cannot be made on this device."),
            QStringLiteral("Captions cannot be added to videos on this device.") },
    };
    for (const Case& c : cases) {
        ScriptedVideoHost failing;
        failing.answers[QStringLiteral("probe")] = probeAnswer();
        failing.failures[QStringLiteral("transcode")] = c.failure;
        failing.failures[QStringLiteral("compose")] = c.failure;
        VideoCompositor asked(&failing);
        const auto job = failureOf(asked.transcode(goodTranscode()));
        ASSERT_TRUE(job) << c.name;
        EXPECT_EQ(job->code(), c.code) << c.name;
        EXPECT_EQ(job->message(), c.message) << c.name;
        const auto composed = failureOf(asked.compose(goodCompose()));
        ASSERT_TRUE(composed) << c.name;
        EXPECT_EQ(composed->code(), c.code) << c.name;
        EXPECT_EQ(composed->message(), c.composeMessage) << c.name;
    }
    // A failure that is no host's report passes through as it is.
    host.failures[QStringLiteral("transcode")] = std::make_exception_ptr(std::logic_error("bug"));
    EXPECT_THROW(waitForTask(compositor.transcode(goodTranscode())), std::logic_error);

    const auto noCompositor = failureOf(missing.transcode(goodTranscode()));
    ASSERT_TRUE(noCompositor);
    EXPECT_EQ(noCompositor->code(), QStringLiteral("unsupported"));
    EXPECT_EQ(noCompositor->message(), QStringLiteral("Videos cannot be made on this device."));
    const auto noCaptions = failureOf(missing.compose(goodCompose()));
    ASSERT_TRUE(noCaptions);
    EXPECT_EQ(noCaptions->message(), QStringLiteral("Captions cannot be added to videos on this device."));
}

TEST_F(VideoCompositorTest, ProgressGrowsOnlyWithinZeroToOneAndOnlyWhileTheJobRuns)
{
    QList<double> seen;
    host.during = [&](const QString&, const QVariantMap& arguments) {
        const QVariant id = arguments.value(QStringLiteral("id"));
        host.sendProgress(id.toDouble() + 0.5, 0.9); // not a job number
        host.sendProgress(id.toLongLong() + (qlonglong(1) << 32), 0.9); // would wrap onto the job as an int
        host.sendProgress(id, QStringLiteral("0.95")); // not a number
        for (const double value : { 0.2, 0.1, 0.5, std::nan(""), 1.7 })
            host.sendProgress(id, value);
    };
    TranscodeJob job = goodTranscode();
    job.onProgress = [&](double value) { seen.append(value); };
    EXPECT_FALSE(failureOf(compositor.transcode(job)));
    EXPECT_EQ(seen, (QList<double> { 0, 0.2, 0.5, 1 }));

    host.during = nullptr;
    host.sendProgress(1, 0.99); // the job has ended: no one to tell, and nothing breaks
    EXPECT_EQ(seen.size(), 4);
}

TEST_F(VideoCompositorTest, AFailingProgressListenerIsPrintedAndTheJobGoesOn)
{
    host.during = [&](const QString&, const QVariantMap& arguments) {
        host.sendProgress(arguments.value(QStringLiteral("id")), 0.5);
    };
    TranscodeJob job = goodTranscode();
    job.onProgress = [](double value) {
        if (value > 0)
            throw std::runtime_error("listener broke");
    };
    DebugConsoleCapture console;
    EXPECT_FALSE(failureOf(compositor.transcode(job)));
    EXPECT_EQ(console.lines(),
        (QStringList { QStringLiteral("Video progress listener failed: listener broke"),
            QStringLiteral("Video progress listener failed: listener broke") }));
}

// ---- compose and the placement ----

TEST_F(VideoCompositorTest, ComposePlacesATurnedVideoInTheAreaAndSendsTheColourWithoutAlpha)
{
    QVariantMap turned = probeAnswer();
    turned.insert(QStringLiteral("rotation"), 90);
    host.answers[QStringLiteral("probe")] = turned;
    EXPECT_FALSE(failureOf(compositor.compose(goodCompose())));
    ASSERT_EQ(host.methods(), (QStringList { QStringLiteral("probe"), QStringLiteral("compose") }));
    EXPECT_EQ(host.calls[1].second,
        (QVariantMap { { QStringLiteral("id"), 1 }, { QStringLiteral("inputPath"), QStringLiteral("/v/in.mp4") },
            { QStringLiteral("outputPath"), QStringLiteral("/v/out.mp4") }, { QStringLiteral("overlayPng"), pngStart },
            { QStringLiteral("frameWidth"), 1080 }, { QStringLiteral("frameHeight"), 1920 },
            { QStringLiteral("videoLeft"), 160 }, { QStringLiteral("videoTop"), 570 },
            { QStringLiteral("videoWidth"), 760 }, { QStringLiteral("videoHeight"), 1350 },
            { QStringLiteral("backgroundRgb"), 0x123456 } }));

    host.answers[QStringLiteral("probe")] = probeAnswer(0, 0);
    const auto unreadable = failureOf(compositor.compose(goodCompose()));
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->code(), QStringLiteral("probe"));
    EXPECT_EQ(unreadable->message(), QStringLiteral("PELMORA could not read this video."));
}

TEST(VideoPlacement, TheVideoIsFittedAndCentredInTheAreaCutToTheFrame)
{
    struct Case {
        const char* name;
        VideoProbe probe;
        QRectF area;
        QSize frame;
        QRect expected;
    };
    const Case cases[] = {
        { "turned phone video under a caption", { 1920, 1080, 90, 0, false }, QRectF(0, 570, 1080, 1350),
            { 1080, 1920 }, QRect(160, 570, 760, 1350) },
        { "wide video in a square", { 1920, 1080, 0, 0, false }, QRectF(0, 0, 1080, 1080), { 1080, 1080 },
            QRect(0, 236, 1080, 608) },
        { "upside down keeps its shape", { 1920, 1080, 180, 0, false }, QRectF(0, 0, 1920, 1080), { 1920, 1080 },
            QRect(0, 0, 1920, 1080) },
        { "area reaching past the frame is cut", { 100, 100, 0, 0, false }, QRectF(-50, -50, 200, 200), { 100, 100 },
            QRect(0, 0, 100, 100) },
        { "area outside the frame takes the whole frame", { 100, 50, 0, 0, false }, QRectF(500, 500, 10, 10),
            { 200, 200 }, QRect(0, 50, 200, 100) },
        { "a sliver keeps at least one pixel", { 10000, 1, 0, 0, false }, QRectF(0, 0, 16, 16), { 16, 16 },
            QRect(0, 8, 16, 1) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoCompositor::fittedVideoRect(c.probe, c.area, c.frame.width(), c.frame.height()), c.expected)
            << c.name;
}

} // namespace
} // namespace pelmora
