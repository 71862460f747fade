/*
 * Checks video and audio jobs, sends them over a host channel to the platform's compositor and
 * turns its loosely typed answers into values. Queries such as probe() go straight to the channel
 * and turn failures into empty or negative answers. Jobs are validated first, then pass through
 * m_queue, and report failure by throwing VideoCompositionException. Each running job has an id
 * and a Reporter in m_listeners, which is how progress calls from the host find their listener.
 * The host's handler is installed with the first job and reaches the compositor through m_self,
 * which the destructor clears.
 */
#include "platform/video_compositor.h"

#include "platform/debug_console.h"
#include "util/completion.h"

#include <QHash>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace pelmora {

namespace {

const QString cannotMakeVideos = QStringLiteral("Videos cannot be made on this device.");
const QString cannotCaption = QStringLiteral("Captions cannot be added to videos on this device.");
const QString codeUnsupported = QStringLiteral("unsupported");
const QString codeInvalid = QStringLiteral("invalid");

// videoFrameSideProblem() repeats these two limits as text in its message, so a change here needs
// one there too.
constexpr int minFrameSide = 16;
constexpr int maxFrameSide = 4096;
// Bounds the pictures asked for by both frameAt() and readability().
constexpr int frameMaxSide = 640;
// Used by transcodeAudio() and renderAudioVideo(); transcode() takes its audio bitrate from the
// job instead.
constexpr int soundBitrate = 256000;
constexpr int framesVideoRate = 30;

// The exact type is tested because QVariant would also convert strings and booleans: a width of
// "640" or true is refused here rather than read as a number.
bool isIntegerAnswer(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isNumberAnswer(const QVariant& value)
{
    return isIntegerAnswer(value) || value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// An integer answer above 0 that fits an int, or 0.
int positiveSideAnswer(const QVariant& value)
{
    if (!isIntegerAnswer(value))
        return 0;
    bool ok = false;
    // Reading 64 bits first lets the range be tested before narrowing: 3000000000 gives 0 instead
    // of wrapping to a negative int.
    const qlonglong side = value.toLongLong(&ok);
    return ok && side > 0 && side <= std::numeric_limits<int>::max() ? static_cast<int>(side) : 0;
}

// A number rounded half away from zero to whole milliseconds, kept inside qint64.
std::optional<qint64> roundedMsAnswer(const QVariant& value)
{
    if (!isNumberAnswer(value))
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return std::nullopt;
    // Just below the largest qint64 (about 9.22e18), because casting a double outside the range is
    // undefined. Ordinary values pass unchanged: 1500.5 gives 1501 and -2.5 gives -3.
    constexpr double limit = 9.0e18;
    return static_cast<qint64>(std::round(std::clamp(number, -limit, limit)));
}

// Looks at the 8-byte PNG signature only, so a truncated or damaged picture still passes. Empty
// data fails.
bool startsAsPng(const QByteArray& bytes)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return bytes.size() >= 8 && bytes.startsWith(signature);
}

// Only the path is lowered, so the extension must be given in lower case: "A.MP4" matches ".mp4",
// but nothing ever matches ".MP4".
bool endsWithInLowerCase(const QString& path, const QString& extension)
{
    return path.toLower().endsWith(extension);
}

// Answers with the message for the first problem found, or nothing when the paths can be used. The
// extension is judged before the comparison with the input, so an output equal to the input but
// with the wrong extension gets the message about the extension.
std::optional<QString> outputPathProblem(const QString& input, const QString& output, const QString& extension)
{
    if (input.isEmpty())
        return QStringLiteral("No file was given.");
    if (!output.isEmpty() && endsWithInLowerCase(output, extension)) {
        if (output == input)
            return QStringLiteral("The new file cannot replace the original.");
        return std::nullopt;
    }
    return QStringLiteral("The new file must be a %1 file.").arg(extension);
}

std::optional<QString> videoFrameSideProblem(int width, int height)
{
    for (const int side : { width, height }) {
        // Both limits are allowed: 16 and 4096 pass, while 14, 17 and 4098 are refused. The sign
        // needs no check of its own, since a negative side is below the minimum.
        if (side % 2 != 0 || side < minFrameSide || side > maxFrameSide)
            return QStringLiteral("The frame must be an even number of pixels from 16 to 4096 on each side.");
    }
    return std::nullopt;
}

// Leaves maxSide and audioBitrate unchecked: transcode() clamps the first and passes the second on
// as given.
std::optional<QString> transcodeProblem(const TranscodeJob& job)
{
    if (auto problem = outputPathProblem(job.inputPath, job.outputPath, QStringLiteral(".mp4")))
        return problem;
    if (job.videoBitrate < 50000)
        return QStringLiteral("The video bitrate is too low to make a watchable video.");
    return std::nullopt;
}

std::optional<QString> transcodeAudioProblem(const TranscodeAudioJob& job)
{
    // The format has to be known before the paths are checked, because it becomes the required
    // extension: "mp3" asks for an output ending in ".mp3".
    if (job.format != QLatin1String("mp3") && job.format != QLatin1String("m4a"))
        return QStringLiteral("Unknown audio format \"%1\".").arg(job.format);
    return outputPathProblem(job.inputPath, job.outputPath, QLatin1Char('.') + job.format);
}

std::optional<QString> audioVideoProblem(const AudioVideoJob& job)
{
    if (auto problem = outputPathProblem(job.audioPath, job.outputPath, QStringLiteral(".mp4")))
        return problem;
    if (auto problem = videoFrameSideProblem(job.frameWidth, job.frameHeight))
        return problem;
    if (!startsAsPng(job.imagePng))
        return QStringLiteral("The picture must be a PNG image.");
    if (job.frameRate < 1 || job.frameRate > 60)
        return QStringLiteral("The frame rate must be from 1 to 60 frames per second.");
    return std::nullopt;
}

// Called inside coroutines, so the exception is kept in the task and reaches the caller when the
// task is awaited.
[[noreturn]] void failAsInvalid(const QString& problem)
{
    throw VideoCompositionException(codeInvalid, problem);
}

} // namespace

// ---- values ----

QString VideoProbe::toString() const
{
    return QStringLiteral("VideoProbe(%1x%2, rotation %3, %4ms, %5)")
        .arg(width)
        .arg(height)
        .arg(rotation)
        .arg(durationMs)
        .arg(hasAudio ? QStringLiteral("audio") : QStringLiteral("no audio"));
}

// Width and height are required, and without both there is no probe. Rotation, duration and sound
// are optional: a missing or mistyped one leaves the field's default, or false for sound.
std::optional<VideoProbe> VideoProbe::fromChannel(const QVariant& answer)
{
    if (answer.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = answer.toMap();
    VideoProbe probe;
    probe.width = positiveSideAnswer(map.value(QStringLiteral("width")));
    probe.height = positiveSideAnswer(map.value(QStringLiteral("height")));
    if (probe.width == 0 || probe.height == 0)
        return std::nullopt;
    const QVariant rotation = map.value(QStringLiteral("rotation"));
    if (isNumberAnswer(rotation) && std::isfinite(rotation.toDouble())) {
        // The nearest quarter turn (half away from zero), so that -90 reads as 270.
        double quarter = std::fmod(std::round(rotation.toDouble() / 90.0), 4.0);
        // std::fmod keeps the sign of its first operand, so a negative turn is moved up into 0 to
        // 3. For -90 the quarter is -1, then 3, which gives 270; for 450 it is 5, then 1, which
        // gives 90.
        if (quarter < 0)
            quarter += 4.0;
        probe.rotation = static_cast<int>(quarter) * 90;
    }
    const QVariant duration = map.value(QStringLiteral("durationMs"));
    // NaN fails this comparison, and an infinite duration passes it but is turned into 0 by
    // value_or().
    if (isNumberAnswer(duration) && duration.toDouble() > 0)
        probe.durationMs = roundedMsAnswer(duration).value_or(0);
    const QVariant audio = map.value(QStringLiteral("hasAudio"));
    probe.hasAudio = audio.typeId() == QMetaType::Bool && audio.toBool();
    return probe;
}

// Equal probes must have equal hashes, so a field may be mixed in here only if the equality of
// probes compares it as well.
size_t qHash(const VideoProbe& probe, size_t seed)
{
    return qHashMulti(seed, probe.width, probe.height, probe.rotation, probe.durationMs, probe.hasAudio);
}

std::optional<VideoFrame> VideoFrame::fromChannel(const QVariant& answer, qint64 askedPositionMs)
{
    if (answer.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = answer.toMap();
    const QVariant png = map.value(QStringLiteral("png"));
    VideoFrame frame;
    frame.width = positiveSideAnswer(map.value(QStringLiteral("width")));
    frame.height = positiveSideAnswer(map.value(QStringLiteral("height")));
    // A frame needs both its picture bytes and its size. The bytes are not checked to be a PNG,
    // only to be a non-empty byte array.
    if (png.typeId() != QMetaType::QByteArray || png.toByteArray().isEmpty() || frame.width == 0 || frame.height == 0)
        return std::nullopt;
    frame.png = png.toByteArray();
    // The host may answer with the position of the frame it really found; without a usable number
    // the asked position stands in.
    frame.positionMs = roundedMsAnswer(map.value(QStringLiteral("positionMs"))).value_or(askedPositionMs);
    return frame;
}

QString VideoCompositionException::toString() const
{
    return QStringLiteral("VideoCompositionException(%1): %2").arg(m_code, message());
}

// ---- the compositor ----

struct VideoCompositor::SupportCache {
    std::optional<bool> answer;
    bool asking = false;
    Completion answered;
};

// Passes a job's progress on to its listener: finite values, clamped to 0..1, only when they grow.
class VideoCompositor::Reporter {
public:
    explicit Reporter(std::function<void(double)> listener)
        : m_listener(std::move(listener))
    { }

    // Values of 0, 0.4, 0.3 and 1.7 reach the listener as 0, 0.4 and 1: the third does not grow
    // and the last is clamped.
    void report(double value)
    {
        if (!std::isfinite(value))
            return;
        value = std::clamp(value, 0.0, 1.0);
        if (value <= m_last)
            return;
        // Stored before the listener is called, so that a listener that throws, or that leads back
        // into report(), does not get the same value again.
        m_last = value;
        if (!m_listener)
            return;
        try {
            // An exception from the listener is logged and goes no further, since it would
            // otherwise end the job that is reporting.
            m_listener(value);
        } catch (...) {
            debugPrint(QStringLiteral("Video progress listener failed: ") + exceptionMessage(std::current_exception()));
        }
    }

private:
    std::function<void(double)> m_listener;
    // Below the clamped range, so that a first report of 0 still counts as growth.
    double m_last = -1;
};

VideoCompositor::VideoCompositor(HostChannel* channel)
    : m_channel(channel)
    , m_supported(std::make_shared<SupportCache>())
    , m_self(std::make_shared<VideoCompositor*>(this))
{ }

// The handler given to the channel holds its own share of m_self. Clearing the pointer inside
// makes later host calls answer with nothing instead of reaching a destroyed object.
VideoCompositor::~VideoCompositor()
{
    *m_self = nullptr;
}

VideoCompositor& VideoCompositor::instance()
{
    static VideoCompositor compositor(hostChannels().video());
    return compositor;
}

// Asks the host once and keeps the answer, also when it is false. Callers that arrive while the
// question is open wait for its result instead of sending another.
QCoro::Task<bool> VideoCompositor::isSupported()
{
    auto cache = m_supported;
    if (cache->answer)
        co_return *cache->answer;
    if (cache->asking) {
        co_await cache->answered.wait();
        co_return cache->answer.value_or(false);
    }
    cache->asking = true;
    const bool answer = co_await askSupported();
    // The answer is stored before the waiters are released, because they read it as soon as they
    // resume. askSupported() turns channel failures into false, so a failed call does not leave
    // them waiting.
    cache->answer = answer;
    cache->answered.complete();
    co_return answer;
}

QCoro::Task<bool> VideoCompositor::askSupported()
{
    if (!m_channel)
        co_return false;
    try {
        const QVariant answer = co_await m_channel->invokeMethod(QStringLiteral("isSupported"), QVariant());
        co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
    } catch (const HostChannelMissing&) {
        co_return false;
    } catch (...) {
        debugPrint(
            QStringLiteral("The video compositor is not available: ") + exceptionMessage(std::current_exception()));
    }
    co_return false;
}

// An empty result covers every failure alike: no path, no channel, a host error or an answer
// without a size. Callers that must tell a bad video from a failing compositor use readability().
QCoro::Task<std::optional<VideoProbe>> VideoCompositor::probe(QString path)
{
    if (path.isEmpty() || !m_channel)
        co_return std::nullopt;
    try {
        QVariantMap arguments { { QStringLiteral("path"), path } };
        const QVariant answer = co_await m_channel->invokeMethod(QStringLiteral("probe"), std::move(arguments));
        co_return VideoProbe::fromChannel(answer);
    } catch (...) {
        debugPrint(
            QStringLiteral("Could not read the video %1: %2").arg(path, exceptionMessage(std::current_exception())));
    }
    co_return std::nullopt;
}

// Works in two steps: the host must first describe the video, then deliver its frame at 0 ms. Only
// passing both gives readable, and the second step is not tried when the first has failed.
QCoro::Task<VideoReadability> VideoCompositor::readability(QString path)
{
    if (path.isEmpty() || !m_channel)
        co_return VideoReadability::unknown;
    // Only the compositor's own verdict refuses a video; a compositor that failed otherwise says nothing.
    const auto verdictOf = [&path](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const HostChannelError& failure) {
            // The code "probe" counts as a verdict on the file in either step. Other codes, a
            // missing channel and foreign exceptions end as unknown and are logged.
            if (failure.code() == QLatin1String("probe"))
                return VideoReadability::unreadable;
        } catch (...) { }
        debugPrint(QStringLiteral("Could not check the video %1: %2").arg(path, exceptionMessage(error)));
        return VideoReadability::unknown;
    };
    std::exception_ptr failure;
    try {
        QVariantMap arguments { { QStringLiteral("path"), path } };
        const QVariant answer = co_await m_channel->invokeMethod(QStringLiteral("probe"), std::move(arguments));
        // An answer without a usable size counts against the video here, whereas an unusable frame
        // answer below only gives unknown.
        if (!VideoProbe::fromChannel(answer))
            co_return VideoReadability::unreadable;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return verdictOf(failure);
    try {
        QVariantMap arguments { { QStringLiteral("path"), path }, { QStringLiteral("positionMs"), 0 },
            { QStringLiteral("maxSide"), frameMaxSide } };
        const QVariant answer = co_await m_channel->invokeMethod(QStringLiteral("frame"), std::move(arguments));
        if (!VideoFrame::fromChannel(answer, 0))
            co_return VideoReadability::unknown;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return verdictOf(failure);
    co_return VideoReadability::readable;
}

QCoro::Task<std::optional<VideoFrame>> VideoCompositor::frameAt(QString path, qint64 positionMs)
{
    if (path.isEmpty() || !m_channel)
        co_return std::nullopt;
    // A negative position is read as the start, and the corrected value is also the fallback that
    // fromChannel() puts in the frame.
    const qint64 position = std::max<qint64>(positionMs, 0);
    try {
        QVariantMap arguments { { QStringLiteral("path"), path }, { QStringLiteral("positionMs"), position },
            { QStringLiteral("maxSide"), frameMaxSide } };
        const QVariant answer = co_await m_channel->invokeMethod(QStringLiteral("frame"), std::move(arguments));
        co_return VideoFrame::fromChannel(answer, position);
    } catch (...) {
        debugPrint(
            QStringLiteral("Could not read a frame of %1: %2").arg(path, exceptionMessage(std::current_exception())));
    }
    co_return std::nullopt;
}

// Keeps the host's order and drops whatever transcodeAudio() would refuse: an answer of "mp3",
// "ogg" and 5 gives just "mp3". An empty list stands for no formats as well as for a failed
// question.
QCoro::Task<QStringList> VideoCompositor::audioOutputFormats()
{
    if (!m_channel)
        co_return QStringList();
    try {
        const QVariant answer = co_await m_channel->invokeMethod(QStringLiteral("audioFormats"), QVariant());
        QStringList formats;
        const bool isList = answer.typeId() == QMetaType::QVariantList || answer.typeId() == QMetaType::QStringList;
        const QVariantList entries = isList ? answer.toList() : QVariantList();
        for (const QVariant& entry : entries) {
            if (entry.typeId() == QMetaType::QString
                && (entry.toString() == QLatin1String("mp3") || entry.toString() == QLatin1String("m4a")))
                formats.append(entry.toString());
        }
        co_return formats;
    } catch (...) {
        debugPrint(QStringLiteral("Could not list the audio formats: ") + exceptionMessage(std::current_exception()));
    }
    co_return QStringList();
}

// Problems in the job are thrown before anything is queued, so an invalid job never waits its turn
// or reaches the host.
QCoro::Task<void> VideoCompositor::transcode(TranscodeJob job)
{
    if (auto problem = transcodeProblem(job))
        failAsInvalid(*problem);
    QVariantMap arguments { { QStringLiteral("inputPath"), job.inputPath },
        { QStringLiteral("outputPath"), job.outputPath }, { QStringLiteral("videoBitrate"), job.videoBitrate },
        { QStringLiteral("audioBitrate"), job.audioBitrate },
        { QStringLiteral("maxSide"), std::clamp(job.maxSide, minFrameSide, maxFrameSide) } };
    co_await enqueue(QStringLiteral("transcode"), std::move(arguments), std::move(job.onProgress));
}

QCoro::Task<void> VideoCompositor::transcodeAudio(TranscodeAudioJob job)
{
    if (auto problem = transcodeAudioProblem(job))
        failAsInvalid(*problem);
    QVariantMap arguments { { QStringLiteral("inputPath"), job.inputPath },
        { QStringLiteral("outputPath"), job.outputPath }, { QStringLiteral("format"), job.format },
        { QStringLiteral("bitrate"), soundBitrate } };
    co_await enqueue(QStringLiteral("transcodeAudio"), std::move(arguments), {});
}

QCoro::Task<void> VideoCompositor::renderAudioVideo(AudioVideoJob job)
{
    if (auto problem = audioVideoProblem(job))
        failAsInvalid(*problem);
    QVariantMap arguments { { QStringLiteral("audioPath"), job.audioPath },
        { QStringLiteral("outputPath"), job.outputPath }, { QStringLiteral("imagePng"), job.imagePng },
        { QStringLiteral("frameWidth"), job.frameWidth }, { QStringLiteral("frameHeight"), job.frameHeight },
        { QStringLiteral("audioBitrate"), soundBitrate }, { QStringLiteral("frameRate"), job.frameRate } };
    co_await enqueue(QStringLiteral("audioVideo"), std::move(arguments), {});
}

// The host gets two lists matched by position, the pictures and how many frames each one stays. At
// the fixed 30 frames per second, counts of 30 and 60 show the first picture for one second and
// the second for two.
QCoro::Task<void> VideoCompositor::renderFramesVideo(FramesVideoJob job)
{
    if (auto problem = framesVideoProblem(job))
        failAsInvalid(*problem);
    // Built as QVariantList, entry by entry, so that the channel receives generic lists for both
    // the paths and the counts.
    QVariantList paths;
    for (const QString& path : job.framePaths)
        paths.append(path);
    QVariantList counts;
    for (const int count : job.frameCounts)
        counts.append(count);
    QVariantMap arguments { { QStringLiteral("framePaths"), paths }, { QStringLiteral("frameCounts"), counts },
        { QStringLiteral("outputPath"), job.outputPath }, { QStringLiteral("frameWidth"), job.frameWidth },
        { QStringLiteral("frameHeight"), job.frameHeight }, { QStringLiteral("frameRate"), framesVideoRate } };
    co_await enqueue(QStringLiteral("framesVideo"), std::move(arguments), {});
}

QCoro::Task<void> VideoCompositor::compose(ComposeJob job)
{
    if (auto problem = validationProblem(job))
        failAsInvalid(*problem);
    // The probe happens inside the queued work, in runCompose(), so the input is read when the
    // job's turn comes and not when it is requested.
    auto run = [this, job = std::move(job)]() mutable { return runCompose(std::move(job)); };
    co_await m_queue.run(std::move(run));
}

QCoro::Task<void> VideoCompositor::enqueue(
    QString method, QVariantMap arguments, std::function<void(double)> onProgress)
{
    // The lambda is mutable because it moves its captures out, so it can be run only once.
    // runJob() takes its parameters by value, which leaves them in its own coroutine frame,
    // independent of the lambda's lifetime.
    auto run = [this, method = std::move(method), arguments = std::move(arguments),
                   onProgress = std::move(onProgress)]() mutable {
        return runJob(std::move(method), std::move(arguments), std::move(onProgress));
    };
    co_await m_queue.run(std::move(run));
}

// Needs a channel, because installHandler() uses m_channel without a check; both callers test it
// first. The handler is in place before the id is returned, so progress can be received from the
// moment the host learns the id.
int VideoCompositor::nextJob(std::function<void(double)> onProgress)
{
    const int id = ++m_lastJob;
    installHandler();
    m_listeners[id] = std::make_shared<Reporter>(std::move(onProgress));
    return id;
}

namespace {
// Removes a job's reporter however the job ends.
struct ListenerRemoval {
    std::function<void()> remove;
    ~ListenerRemoval() { remove(); }
};
} // namespace

// Runs one queued job: registers its reporter, calls the host and translates channel failures into
// VideoCompositionException. The listener hears 0 before the call and 1 only after success, so a
// failed job never reports itself complete.
QCoro::Task<void> VideoCompositor::runJob(QString method, QVariantMap arguments, std::function<void(double)> onProgress)
{
    if (!m_channel)
        throw VideoCompositionException(codeUnsupported, cannotMakeVideos);
    const int id = nextJob(std::move(onProgress));
    // A share of its own, so that the reporter does not depend on the entry in m_listeners.
    const std::shared_ptr<Reporter> reporter = m_listeners[id];
    ListenerRemoval removal { [this, id] { m_listeners.erase(id); } };
    reporter->report(0);
    // The host sends this id back with its progress calls, and handleHostCall() uses it to find
    // the reporter.
    arguments.insert(QStringLiteral("id"), id);
    try {
        co_await m_channel->invokeMethod(method, std::move(arguments));
    } catch (const HostChannelError& error) {
        // The host's code is passed on unchanged so that callers can tell failures apart; the
        // general text stands in only when the host gave no message.
        throw VideoCompositionException(
            error.code(), error.hostMessage().value_or(QStringLiteral("The file could not be made.")));
    } catch (const HostChannelMissing&) {
        throw VideoCompositionException(codeUnsupported, cannotMakeVideos);
    }
    reporter->report(1);
}

// Probes the video first, because its size and rotation decide where it lies in the frame. A video
// that cannot be probed ends the job before an id is taken or the host is asked to compose.
QCoro::Task<void> VideoCompositor::runCompose(ComposeJob job)
{
    if (!m_channel)
        throw VideoCompositionException(codeUnsupported, cannotCaption);
    const std::optional<VideoProbe> probed = co_await probe(job.inputPath);
    if (!probed)
        throw VideoCompositionException(QStringLiteral("probe"), QStringLiteral("PELMORA could not read this video."));
    const QRect placed = fittedVideoRect(*probed, job.videoArea, job.frameWidth, job.frameHeight);
    // The job has no listener, but the host still gets an id, and progress sent for it ends in a
    // reporter that calls nobody.
    const int id = nextJob({});
    ListenerRemoval removal { [this, id] { m_listeners.erase(id); } };
    QVariantMap arguments { { QStringLiteral("id"), id }, { QStringLiteral("inputPath"), job.inputPath },
        { QStringLiteral("outputPath"), job.outputPath }, { QStringLiteral("overlayPng"), job.overlayPng },
        { QStringLiteral("frameWidth"), job.frameWidth }, { QStringLiteral("frameHeight"), job.frameHeight },
        { QStringLiteral("videoLeft"), placed.left() }, { QStringLiteral("videoTop"), placed.top() },
        { QStringLiteral("videoWidth"), placed.width() }, { QStringLiteral("videoHeight"), placed.height() },
        { QStringLiteral("backgroundRgb"), static_cast<int>(job.background & 0x00ffffffu) } };
    try {
        co_await m_channel->invokeMethod(QStringLiteral("compose"), std::move(arguments));
    } catch (const HostChannelError& error) {
        throw VideoCompositionException(
            error.code(), error.hostMessage().value_or(QStringLiteral("The video could not be made.")));
    } catch (const HostChannelMissing&) {
        throw VideoCompositionException(codeUnsupported, cannotCaption);
    }
}

void VideoCompositor::installHandler()
{
    // One handler serves all jobs, told apart by id, so it is set only once.
    if (m_handlerInstalled)
        return;
    m_handlerInstalled = true;
    m_channel->setMethodCallHandler(
        [self = m_self](const QString& method, const QVariant& arguments) -> QCoro::Task<QVariant> {
            if (VideoCompositor* compositor = *self)
                return compositor->handleHostCall(method, arguments);
            // The compositor is gone, but the host still needs a task to await, so it gets one
            // that ends at once with an empty answer.
            return []() -> QCoro::Task<QVariant> { co_return QVariant(); }();
        });
}

// Takes its parameters by value, as references could dangle once the coroutine is suspended.
// Unknown methods, malformed progress and ids of finished jobs are ignored, and the host gets an
// empty answer each time.
QCoro::Task<QVariant> VideoCompositor::handleHostCall(QString method, QVariant arguments)
{
    if (method == QLatin1String("progress") && arguments.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = arguments.toMap();
        const QVariant id = map.value(QStringLiteral("id"));
        const QVariant progress = map.value(QStringLiteral("progress"));
        if (isIntegerAnswer(id) && isNumberAnswer(progress)) {
            // A number beyond any job's is no job's (it must not wrap onto one).
            const qlonglong number = id.toLongLong();
            // The range is tested on the 64-bit number before the cast: 4294967297 would otherwise
            // become 1 and move another job's progress.
            const auto it
                = number >= 1 && number <= m_lastJob ? m_listeners.find(static_cast<int>(number)) : m_listeners.end();
            if (it != m_listeners.end()) {
                // Copied out of the map, so that the reporter survives its own call even if the
                // listener leads to the entry being removed.
                const std::shared_ptr<Reporter> reporter = it->second;
                reporter->report(progress.toDouble());
            }
        }
    }
    co_return QVariant();
}

// ---- checks and placement ----

std::optional<QString> VideoCompositor::framesVideoProblem(const FramesVideoJob& job)
{
    if (job.framePaths.isEmpty()
        || std::any_of(job.framePaths.begin(), job.framePaths.end(), [](const QString& p) { return p.isEmpty(); }))
        return QStringLiteral("No pictures were given.");
    // Checked before the counts are used, since renderFramesVideo() sends both lists for the host
    // to pair by position.
    if (job.frameCounts.size() != job.framePaths.size())
        return QStringLiteral("Every picture needs its number of frames.");
    // Summed in 64 bits, because two counts near the largest int would already overflow an int and
    // could slip under the limit.
    qint64 total = 0;
    for (const int count : job.frameCounts) {
        if (count < 1)
            return QStringLiteral("Every picture must stay for at least one frame.");
        total += count;
    }
    if (total > maxFramesVideoFrames)
        return QStringLiteral("The video would be too long.");
    if (job.outputPath.isEmpty() || !endsWithInLowerCase(job.outputPath, QStringLiteral(".mp4")))
        return QStringLiteral("The new file must be a .mp4 file.");
    // Compared with every picture, since writing the video over any one of them would destroy an
    // input.
    if (job.framePaths.contains(job.outputPath))
        return QStringLiteral("The new file cannot replace a picture.");
    return videoFrameSideProblem(job.frameWidth, job.frameHeight);
}

// The frame's sides are settled before the area is compared with them, so the last check can rely
// on valid sizes.
std::optional<QString> VideoCompositor::validationProblem(const ComposeJob& job)
{
    if (job.inputPath.isEmpty())
        return QStringLiteral("No video was given.");
    if (job.outputPath.isEmpty() || !endsWithInLowerCase(job.outputPath, QStringLiteral(".mp4")))
        return QStringLiteral("The new video must be an .mp4 file.");
    if (job.outputPath == job.inputPath)
        return QStringLiteral("The new video cannot replace the original.");
    if (auto problem = videoFrameSideProblem(job.frameWidth, job.frameHeight))
        return problem;
    if (!startsAsPng(job.overlayPng))
        return QStringLiteral("The caption must be a PNG image.");
    const QRectF& area = job.videoArea;
    const double left = area.x();
    const double top = area.y();
    const double width = area.width();
    const double height = area.height();
    // Must come before the comparisons below, which are all false for NaN and would let such an
    // area through.
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(width) || !std::isfinite(height) || width < 1
        || height < 1)
        return QStringLiteral("The video needs room in the frame.");
    // Half a pixel of slack absorbs rounding in the caller's layout: in a frame 1080 wide a right
    // edge of 1080.4 passes and 1081 does not. fittedVideoRect() cuts off the excess.
    if (left < -0.5 || top < -0.5 || left + width > job.frameWidth + 0.5 || top + height > job.frameHeight + 0.5)
        return QStringLiteral("The video's place must be inside the frame.");
    return std::nullopt;
}

// Centres the video in the area at the largest scale that shows all of it. A 1920x1080 video in a
// whole 1080x1920 frame is scaled by 0.5625 to 1080x607.5 with its top at 656.25. The rounded
// edges are 656 and 1264, so the result is 1080x608 at (0, 656).
QRect VideoCompositor::fittedVideoRect(const VideoProbe& probe, const QRectF& area, int frameWidth, int frameHeight)
{
    if (frameWidth < 1 || frameHeight < 1)
        return {};
    double left = std::max(area.left(), 0.0);
    double top = std::max(area.top(), 0.0);
    double right = std::min(area.left() + area.width(), static_cast<double>(frameWidth));
    double bottom = std::min(area.top() + area.height(), static_cast<double>(frameHeight));
    // Written as negated comparisons so that NaN lands here too. An area that is empty or wholly
    // outside the frame is replaced by the whole frame.
    if (!(right - left > 0) || !(bottom - top > 0)) {
        left = 0;
        top = 0;
        right = frameWidth;
        bottom = frameHeight;
    }
    const double areaWidth = right - left;
    const double areaHeight = bottom - top;
    // The probe's size is the one before rotation, so a quarter turn swaps the sides: 1920x1080
    // with rotation 90 is shown as 1080x1920.
    const bool turned = probe.rotation == 90 || probe.rotation == 270;
    // At least 1, so that a probe without a size cannot cause a division by zero in the scale.
    const double shownWidth = std::max(turned ? probe.height : probe.width, 1);
    const double shownHeight = std::max(turned ? probe.width : probe.height, 1);
    const double scale = std::min(areaWidth / shownWidth, areaHeight / shownHeight);
    const double x = left + (areaWidth - shownWidth * scale) / 2;
    const double y = top + (areaHeight - shownHeight * scale) / 2;
    const auto rounded = [](double value) { return static_cast<int>(std::round(value)); };
    // Stopping one pixel short of the frame's edge leaves room for the far edge, which is at least
    // one pixel further. The result is therefore never empty and never outside the frame, and the
    // lower bounds of the next clamps cannot exceed their upper ones.
    const int resultLeft = std::clamp(rounded(x), 0, frameWidth - 1);
    const int resultTop = std::clamp(rounded(y), 0, frameHeight - 1);
    // The far edges are rounded by themselves instead of adding a rounded size to a rounded start,
    // so each edge stays within half a pixel of its exact place before clamping.
    const int resultRight = std::clamp(rounded(x + shownWidth * scale), resultLeft + 1, frameWidth);
    const int resultBottom = std::clamp(rounded(y + shownHeight * scale), resultTop + 1, frameHeight);
    return QRect(QPoint(resultLeft, resultTop), QSize(resultRight - resultLeft, resultBottom - resultTop));
}

} // namespace pelmora
