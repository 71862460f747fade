#include "compositor_channel.h"

#include "video_jobs.h"

#include "util/exceptions.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

namespace pelmora::host {

namespace {

using video::VideoJobError;
namespace job_codes = video::job_codes;

[[noreturn]] void invalid(const QString& message)
{
    throw HostChannelError(job_codes::invalid, message);
}

QString text(const QVariantMap& map, const char* key)
{
    const QVariant value = map.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        invalid(QStringLiteral("The call is missing \"%1\".").arg(QLatin1String(key)));
    return value.toString();
}

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

qint64 integer(const QVariantMap& map, const char* key, std::optional<qint64> fallback = std::nullopt)
{
    const QVariant value = map.value(QLatin1String(key));
    if (!value.isValid() && fallback)
        return *fallback;
    const double number = isNumber(value) ? value.toDouble() : NAN;
    if (!std::isfinite(number) || std::abs(number) > 1e15 || std::floor(number) != number)
        invalid(QStringLiteral("The call is missing \"%1\".").arg(QLatin1String(key)));
    return static_cast<qint64>(number);
}

int side(const QVariantMap& map, const char* key)
{
    return static_cast<int>(std::clamp<qint64>(integer(map, key), -100000, 100000));
}

QByteArray bytes(const QVariantMap& map, const char* key)
{
    const QVariant value = map.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QByteArray)
        invalid(QStringLiteral("The call is missing \"%1\".").arg(QLatin1String(key)));
    return value.toByteArray();
}

/// Runs a piece of FFmpeg work on a worker thread and turns its failure into the channel's error.
struct Outcome {
    QVariant value;
    std::optional<HostChannelError> error;
};

template<typename Fn> Outcome attempt(Fn fn)
{
    try {
        return Outcome { fn(), std::nullopt };
    } catch (const VideoJobError& error) {
        return Outcome { {}, HostChannelError(error.code(), error.message()) };
    } catch (const std::bad_alloc&) {
        return Outcome { {}, HostChannelError(job_codes::failed, QStringLiteral("There was not enough memory.")) };
    } catch (const std::exception&) {
        return Outcome { {}, HostChannelError(job_codes::failed, QStringLiteral("The file could not be made.")) };
    }
}

// GCC 12 mishandles lambdas that capture a coroutine's own parameters, so the threads start from plain
// functions.
template<typename Fn> QFuture<Outcome> startOnWorker(Fn fn)
{
    return QtConcurrent::run([fn = std::move(fn)] { return attempt(fn); });
}

QFuture<Outcome> startJob(
    std::shared_ptr<const std::function<void(const std::atomic<bool>&, std::function<void(double)>)>> work,
    std::shared_ptr<std::atomic<bool>> cancelled, std::function<void(double)> progress)
{
    return QtConcurrent::run([work, cancelled, progress] {
        return attempt([&] {
            (*work)(*cancelled, progress);
            return QVariant();
        });
    });
}

QCoro::Task<QVariant> awaitOutcome(QFuture<Outcome> future)
{
    Outcome outcome = co_await future;
    if (outcome.error)
        throw *outcome.error;
    co_return outcome.value;
}

QVariantMap factsMap(const video::VideoFacts& facts)
{
    return {
        { QStringLiteral("width"), facts.width },
        { QStringLiteral("height"), facts.height },
        { QStringLiteral("rotation"), facts.rotation },
        { QStringLiteral("durationMs"), qint64(facts.durationMs) },
        { QStringLiteral("hasAudio"), facts.hasAudio },
    };
}

QVariantMap stillMap(const video::StillFrame& still)
{
    return {
        { QStringLiteral("png"), still.png },
        { QStringLiteral("width"), still.width },
        { QStringLiteral("height"), still.height },
        { QStringLiteral("positionMs"), qint64(still.positionMs) },
    };
}

QCoro::Task<void> tellApp(HostChannel::Handler handler, QVariantMap arguments)
{
    try {
        co_await handler(QStringLiteral("progress"), arguments);
    } catch (...) {
        qWarning("The application failed to take a video job's progress: %s",
            qPrintable(exceptionMessage(std::current_exception())));
    }
}

} // namespace

CompositorChannel::CompositorChannel()
{
    // FFmpeg's own chatter stays out of the host's output; failures reach the application as errors.
    av_log_set_level(AV_LOG_ERROR);
}

CompositorChannel::~CompositorChannel()
{
    if (m_running)
        m_running->cancelled->store(true);
    m_work.waitForFinished();
}

void CompositorChannel::setMethodCallHandler(Handler handler)
{
    m_handler = std::move(handler);
}

bool CompositorChannel::cancel(qint64 id)
{
    if (m_running && m_running->id == id) {
        m_running->cancelled->store(true);
        return true;
    }
    if (m_waiting.contains(id)) {
        m_cancelledWaiting.insert(id);
        return true;
    }
    return false;
}

void CompositorChannel::reportProgress(qint64 id, double fraction)
{
    if (!m_handler || !m_running || m_running->id != id)
        return;
    auto telling
        = tellApp(m_handler, QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("progress"), fraction } });
    Q_UNUSED(telling);
}

QCoro::Task<QVariant> CompositorChannel::runJob(qint64 id, SharedWork work)
{
    m_waiting.insert(id);
    auto turn = turnOf(id, work);
    auto queued = m_queue.run(std::move(turn));
    QVariant answer = co_await std::move(queued);
    co_return answer;
}

std::function<QCoro::Task<QVariant>()> CompositorChannel::turnOf(qint64 id, SharedWork work)
{
    return [this, id, work] { return runQueued(id, work); };
}

std::function<void(double)> CompositorChannel::progressReporter(qint64 id)
{
    QPointer<QObject> context(&m_context);
    // Progress goes to the application from its own thread, in steps of a hundredth.
    return [this, context, id, last = -1.0](double fraction) mutable {
        if (fraction < 1.0 && fraction - last < 0.01)
            return;
        last = fraction;
        QMetaObject::invokeMethod(
            context.data(), [this, id, fraction] { reportProgress(id, fraction); }, Qt::QueuedConnection);
    };
}

QCoro::Task<QVariant> CompositorChannel::runQueued(qint64 id, SharedWork work)
{
    m_waiting.remove(id);
    if (m_cancelledWaiting.remove(id))
        throw HostChannelError(job_codes::cancelled, QStringLiteral("The video was cancelled."));
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_running = Running { id, cancelled };
    QFuture<Outcome> future = startJob(work, cancelled, progressReporter(id));
    m_work = QFuture<void>(future);
    Outcome outcome = co_await future;
    m_running.reset();
    if (outcome.error)
        throw *outcome.error;
    co_return QVariant();
}

namespace {

// Reads a job's arguments on the loop, so that a bad call fails before it is queued.
std::function<void(const video::JobControl&)> jobOf(const QString& method, const QVariantMap& map);

} // namespace

CompositorChannel::SharedWork CompositorChannel::workOf(std::function<void(const video::JobControl&)> job)
{
    return std::make_shared<const Work>(
        [job](const std::atomic<bool>& cancelled, std::function<void(double)> progress) {
            job(video::JobControl { &cancelled, std::move(progress) });
        });
}

QCoro::Task<QVariant> CompositorChannel::invokeMethod(QString method, QVariant arguments)
{
    const QVariantMap map = arguments.toMap();
    if (method == u"isSupported")
        co_return video::canMakeVideos();
    if (method == u"audioFormats") {
        QVariantList formats; // a plain list, as a channel hands lists over
        for (const QString& format : video::audioFormats())
            formats << format;
        co_return formats;
    }
    if (method == u"probe") {
        const QString path = text(map, "path");
        // Started before it is awaited: a temporary inside the awaited call is destroyed twice by GCC 12.
        QFuture<Outcome> probing = startOnWorker([path] { return QVariant(factsMap(video::probeVideo(path))); });
        auto answering = awaitOutcome(std::move(probing));
        co_return co_await std::move(answering);
    }
    if (method == u"frame") {
        const QString path = text(map, "path");
        const qint64 position = std::max<qint64>(0, integer(map, "positionMs", 0));
        const int maxSide = static_cast<int>(std::clamp<qint64>(integer(map, "maxSide", 640), 16, 4096));
        QFuture<Outcome> grabbing = startOnWorker(
            [path, position, maxSide] { return QVariant(stillMap(video::grabFrame(path, position, maxSide))); });
        auto answering = awaitOutcome(std::move(grabbing));
        co_return co_await std::move(answering);
    }
    if (method == u"cancel")
        co_return cancel(integer(map, "id"));
    auto job = jobOf(method, map);
    if (!job)
        co_return QVariant();
    const qint64 id = integer(map, "id");
    SharedWork work = workOf(std::move(job));
    auto running = runJob(id, std::move(work));
    co_return co_await std::move(running);
}

namespace {

// The application never asks for this; a new file made over its own source would lose the source.
void checkDistinct(const QString& input, const QString& output)
{
    if (QDir::cleanPath(input) == QDir::cleanPath(output))
        invalid(QStringLiteral("The new file cannot replace the original."));
}

video::TranscodeJob transcodeOf(const QVariantMap& map)
{
    video::TranscodeJob job;
    job.inputPath = text(map, "inputPath");
    job.outputPath = text(map, "outputPath");
    checkDistinct(job.inputPath, job.outputPath);
    job.videoBitrate = integer(map, "videoBitrate");
    job.audioBitrate = integer(map, "audioBitrate", 128000);
    job.maxSide = static_cast<int>(std::clamp<qint64>(integer(map, "maxSide", 1280), 16, 4096));
    return job;
}

video::AudioVideoJob audioVideoOf(const QVariantMap& map)
{
    video::AudioVideoJob job;
    job.audioPath = text(map, "audioPath");
    job.outputPath = text(map, "outputPath");
    checkDistinct(job.audioPath, job.outputPath);
    job.imagePng = bytes(map, "imagePng");
    job.frameWidth = side(map, "frameWidth");
    job.frameHeight = side(map, "frameHeight");
    job.audioBitrate = integer(map, "audioBitrate", 256000);
    job.frameRate = static_cast<int>(std::clamp<qint64>(integer(map, "frameRate"), 1, 60));
    return job;
}

video::FramesVideoJob framesVideoOf(const QVariantMap& map)
{
    video::FramesVideoJob job;
    for (const QVariant& path : map.value(QStringLiteral("framePaths")).toList()) {
        if (path.typeId() != QMetaType::QString || path.toString().isEmpty())
            invalid(QStringLiteral("No pictures were given."));
        job.framePaths << path.toString();
    }
    for (const QVariant& count : map.value(QStringLiteral("frameCounts")).toList()) {
        if (!isNumber(count))
            invalid(QStringLiteral("Every picture needs its number of frames."));
        job.frameCounts << static_cast<int>(std::clamp<qint64>(count.toLongLong(), -1, 100000));
    }
    job.outputPath = text(map, "outputPath");
    for (const QString& path : std::as_const(job.framePaths))
        checkDistinct(path, job.outputPath);
    job.frameWidth = side(map, "frameWidth");
    job.frameHeight = side(map, "frameHeight");
    job.frameRate = static_cast<int>(std::clamp<qint64>(integer(map, "frameRate", 30), 1, 60));
    return job;
}

video::ComposeJob composeOf(const QVariantMap& map)
{
    video::ComposeJob job;
    job.inputPath = text(map, "inputPath");
    job.outputPath = text(map, "outputPath");
    checkDistinct(job.inputPath, job.outputPath);
    job.overlayPng = bytes(map, "overlayPng");
    job.frameWidth = side(map, "frameWidth");
    job.frameHeight = side(map, "frameHeight");
    job.videoLeft = side(map, "videoLeft");
    job.videoTop = side(map, "videoTop");
    job.videoWidth = side(map, "videoWidth");
    job.videoHeight = side(map, "videoHeight");
    job.backgroundRgb = static_cast<quint32>(integer(map, "backgroundRgb", 0) & 0xFFFFFF);
    return job;
}

std::function<void(const video::JobControl&)> jobOf(const QString& method, const QVariantMap& map)
{
    if (method == u"transcode")
        return [job = transcodeOf(map)](const video::JobControl& control) { video::transcode(job, control); };
    if (method == u"transcodeAudio") {
        video::AudioJob job { text(map, "inputPath"), text(map, "outputPath"), text(map, "format"),
            integer(map, "bitrate", 256000) };
        checkDistinct(job.inputPath, job.outputPath);
        return [job](const video::JobControl& control) { video::transcodeAudio(job, control); };
    }
    if (method == u"audioVideo")
        return [job = audioVideoOf(map)](const video::JobControl& control) { video::renderAudioVideo(job, control); };
    if (method == u"framesVideo")
        return [job = framesVideoOf(map)](const video::JobControl& control) { video::renderFramesVideo(job, control); };
    if (method == u"compose")
        return [job = composeOf(map)](const video::JobControl& control) { video::compose(job, control); };
    return {};
}

} // namespace

} // namespace pelmora::host

extern "C" Q_DECL_EXPORT pelmora::HostChannel* pelmora_make_video_channel()
{
    return new pelmora::host::CompositorChannel();
}
