/*
 * Answers the application's video calls by checking their arguments here and letting a child
 * process do the work on the media. Probes and still frames go straight to runChild, while jobs
 * pass through runJob, the serial queue and runQueued before they reach it. An id moves from
 * m_waiting to m_running on that path, which is how cancel and reportProgress know where a job
 * stands. The child enters at pelmora_serve_video_job and reads its arguments with the same
 * helpers, so both processes apply the same rules. Coroutines that resume after an await consult
 * m_alive before touching the channel, because it may have been destroyed meanwhile.
 */
#include "compositor_channel.h"

#include "video_jobs.h"

#include "util/exceptions.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QDir>

#include <algorithm>
#include <cmath>
#include <optional>

namespace pelmora::host {

namespace {

using video::VideoJobError;
namespace job_codes = video::job_codes;

[[noreturn]] void invalid(const QString& message)
{
    throw HostChannelError(job_codes::invalid, message);
}

// An absent key yields an invalid QVariant, whose type is not QString, so absent, wrongly typed
// and empty values all fail in the same way.
QString text(const QVariantMap& map, const char* key)
{
    const QVariant value = map.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        invalid(QStringLiteral("The call is missing \"%1\".").arg(QLatin1String(key)));
    return value.toString();
}

// Looks at the stored type because QVariant would also convert a string such as "12" or a bool to
// a number, and those are refused here.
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

// The fallback stands in only for an absent key. A value that is present but unusable, such as the
// string "640", fails even where a fallback exists.
qint64 integer(const QVariantMap& map, const char* key, std::optional<qint64> fallback = std::nullopt)
{
    const QVariant value = map.value(QLatin1String(key));
    if (!value.isValid() && fallback)
        return *fallback;
    const double number = isNumber(value) ? value.toDouble() : NAN;
    // NAN from the line above brings non-numbers into this same failure. Up to 1e15 a double holds
    // every whole number exactly, so the cast below loses nothing: 2.0 gives 2, while 2.5 is
    // refused.
    if (!std::isfinite(number) || std::abs(number) > 1e15 || std::floor(number) != number)
        invalid(QStringLiteral("The call is missing \"%1\".").arg(QLatin1String(key)));
    return static_cast<qint64>(number);
}

// Clamps before narrowing so that the cast to int cannot overflow: 250000 becomes 100000. The sign
// survives, so an offset such as videoLeft can be negative.
int side(const QVariantMap& map, const char* key)
{
    return static_cast<int>(std::clamp<qint64>(integer(map, key), -100000, 100000));
}

// Checks presence and type only; unlike text, it lets an empty value through.
QByteArray bytes(const QVariantMap& map, const char* key)
{
    const QVariant value = map.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QByteArray)
        invalid(QStringLiteral("The call is missing \"%1\".").arg(QLatin1String(key)));
    return value.toByteArray();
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

// Takes its parameters by value since the coroutine's frame must own them after the caller has
// returned. Nobody awaits the result, so an exception is logged here and a failed report does not
// stop the job.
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

CompositorChannel::CompositorChannel(QString program, video::JobLimits reading, video::JobLimits making)
    : m_program(std::move(program))
    , m_reading(reading)
    , m_making(making)
{
    // FFmpeg's own chatter stays out of the host's output; failures reach the application as errors.
    av_log_set_level(AV_LOG_ERROR);
}

// The flag is cleared before any child is abandoned, so a runChild that resumes from then on
// leaves the members alone, including the set this loop is walking.
CompositorChannel::~CompositorChannel()
{
    *m_alive = false;
    for (video::JobProcess* child : std::as_const(m_children))
        child->abandon();
}

void CompositorChannel::setMethodCallHandler(Handler handler)
{
    m_handler = std::move(handler);
}

bool CompositorChannel::cancel(qint64 id)
{
    if (m_running && m_running->id == id) {
        // Null whenever runChild has no child attached to the running job.
        if (m_running->process)
            m_running->process->cancel();
        return true;
    }
    // A waiting job has no child to stop, so its id is only marked and runQueued refuses it when
    // its turn comes. Until then the id stays in m_waiting, and a second cancel also answers true.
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
    // The task is deliberately not awaited: the job goes on without waiting for the application to
    // take the report.
    auto telling
        = tellApp(m_handler, QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("progress"), fraction } });
    Q_UNUSED(telling);
}

// The child lives in this coroutine's frame, and m_children and m_running hold bare pointers to
// it, so both must be cleared before the frame ends. A call without a job id gets no progress
// function and cannot be reached by cancel.
QCoro::Task<QVariant> CompositorChannel::runChild(
    QString method, QVariantMap arguments, video::JobLimits limits, std::optional<qint64> job)
{
    video::JobProcess child(m_program, limits);
    const std::weak_ptr<bool> alive = m_alive;
    m_children.insert(&child);
    std::function<void(double)> progress;
    if (job) {
        // runQueued has set m_running by now; attaching the child here is what lets cancel reach
        // it.
        if (m_running && m_running->id == *job)
            m_running->process = &child;
        progress = [this, id = *job](double fraction) { reportProgress(id, fraction); };
    }
    // Held until the cleanup below has run, so that success and failure both unregister the child
    // before the caller hears of either.
    std::optional<HostChannelError> failure;
    QVariant answer;
    try {
        auto running = child.run(std::move(method), std::move(arguments), std::move(progress));
        answer = co_await std::move(running);
    } catch (const HostChannelError& error) {
        failure = error;
    }
    // The flag covers a resumption while the destructor is still running, the expired pointer one
    // after the channel is gone. In both cases the members must not be touched.
    if (!alive.expired() && *alive.lock()) {
        m_children.remove(&child);
        // Compares addresses because a probe or frame can run beside a job; when such a child
        // ends, the job's own pointer has to stay.
        if (m_running && m_running->process == &child)
            m_running->process = nullptr;
    }
    if (failure)
        throw *failure;
    co_return answer;
}

QCoro::Task<QVariant> CompositorChannel::runJob(qint64 id, QString method, QVariantMap arguments)
{
    // Must come before the queue gets the turn: if the turn started at once, runQueued would
    // remove the id first and a later insert would leave it waiting for good.
    m_waiting.insert(id);
    auto turn = turnOf(id, std::move(method), std::move(arguments));
    auto queued = m_queue.run(std::move(turn));
    QVariant answer = co_await std::move(queued);
    co_return answer;
}

// The lambda is not a coroutine itself; it passes its captures to runQueued, which keeps its own
// copies in its frame. The queue may therefore drop the function while the task is still running.
std::function<QCoro::Task<QVariant>()> CompositorChannel::turnOf(qint64 id, QString method, QVariantMap arguments)
{
    return [this, id, method, arguments] { return runQueued(id, method, arguments); };
}

QCoro::Task<QVariant> CompositorChannel::runQueued(qint64 id, QString method, QVariantMap arguments)
{
    m_waiting.remove(id);
    // remove answers true only when the id was marked, and takes the mark away with it, so a later
    // job with the same id is unaffected. No child has been started at this point.
    if (m_cancelledWaiting.remove(id))
        throw HostChannelError(job_codes::cancelled, QStringLiteral("The video was cancelled."));
    m_running = Running { id, nullptr };
    const std::weak_ptr<bool> alive = m_alive;
    std::optional<HostChannelError> failure;
    try {
        auto running = runChild(std::move(method), std::move(arguments), m_making, id);
        co_await std::move(running);
    } catch (const HostChannelError& error) {
        failure = error;
    }
    // Reset after success and failure alike, so that cancel no longer finds a job that has ended.
    if (!alive.expired() && *alive.lock())
        m_running.reset();
    if (failure)
        throw *failure;
    co_return QVariant();
}

namespace {

// Reads a job's arguments, so that a bad call fails before it is queued; the child reads them again to run it.
std::function<void(const video::JobControl&)> jobOf(const QString& method, const QVariantMap& map);

} // namespace

// Arguments that are not a map become an empty one, so the first required key fails. Errors thrown
// while reading reach the caller through the returned task.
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
        auto answering = runChild(method, { { QStringLiteral("path"), path } }, m_reading, std::nullopt);
        co_return co_await std::move(answering);
    }
    if (method == u"frame") {
        const QString path = text(map, "path");
        const qint64 position = std::max<qint64>(0, integer(map, "positionMs", 0));
        // Clamped before it is sent, so 10000 reaches the child as 4096. Position and side are
        // both passed explicitly, since runInChild reads them without fallbacks.
        const int maxSide = static_cast<int>(std::clamp<qint64>(integer(map, "maxSide", 640), 16, 4096));
        auto answering = runChild(method,
            { { QStringLiteral("path"), path }, { QStringLiteral("positionMs"), position },
                { QStringLiteral("maxSide"), maxSide } },
            m_reading, std::nullopt);
        co_return co_await std::move(answering);
    }
    // Answered outside the queue, as it would otherwise wait behind the very job it is meant to
    // stop.
    if (method == u"cancel")
        co_return cancel(integer(map, "id"));
    // The function built here is only tested and dropped. An empty one means an unknown method,
    // which is answered with a null value; bad arguments throw instead.
    if (!jobOf(method, map))
        co_return QVariant();
    const qint64 id = integer(map, "id");
    auto running = runJob(id, method, map);
    co_return co_await std::move(running);
}

namespace {

// The application never asks for this; a new file made over its own source would lose the source.
void checkDistinct(const QString& input, const QString& output)
{
    // Cleaning first catches different spellings of one path: "/v/./a.mp4" and "/v/x/../a.mp4"
    // both become "/v/a.mp4".
    if (QDir::cleanPath(input) == QDir::cleanPath(output))
        invalid(QStringLiteral("The new file cannot replace the original."));
}

video::TranscodeJob transcodeOf(const QVariantMap& map)
{
    video::TranscodeJob job;
    job.inputPath = text(map, "inputPath");
    job.outputPath = text(map, "outputPath");
    checkDistinct(job.inputPath, job.outputPath);
    // No fallback: a call without a video bitrate fails, while the sound's bitrate has a default.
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
    // Required here, unlike in framesVideoOf, where 30 is the default. The lower bound turns 0
    // into 1, so the rate is never zero.
    job.frameRate = static_cast<int>(std::clamp<qint64>(integer(map, "frameRate"), 1, 60));
    return job;
}

video::FramesVideoJob framesVideoOf(const QVariantMap& map)
{
    video::FramesVideoJob job;
    // A missing key gives an empty list, which passes through the loop without an error.
    for (const QVariant& path : map.value(QStringLiteral("framePaths")).toList()) {
        if (path.typeId() != QMetaType::QString || path.toString().isEmpty())
            invalid(QStringLiteral("No pictures were given."));
        job.framePaths << path.toString();
    }
    for (const QVariant& count : map.value(QStringLiteral("frameCounts")).toList()) {
        if (!isNumber(count))
            invalid(QStringLiteral("Every picture needs its number of frames."));
        // A negative count stays recognisable, as -7 becomes -1, and a huge one is cut to 100000
        // before the cast to int.
        job.frameCounts << static_cast<int>(std::clamp<qint64>(count.toLongLong(), -1, 100000));
    }
    job.outputPath = text(map, "outputPath");
    // Each picture is a source of its own, so the output is compared with all of them.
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
    // Keeps the low 24 bits, so an alpha byte is dropped: 0xFF336699 becomes 0x336699.
    job.backgroundRgb = static_cast<quint32>(integer(map, "backgroundRgb", 0) & 0xFFFFFF);
    return job;
}

// Arguments are read while the lambda's capture is initialised, that is during this call and not
// when the function runs; that is why invokeMethod can use it as a check. The job is captured by
// value and does not depend on the map afterwards.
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

namespace pelmora::host {

namespace {

// The child's side of one call: what the channel would have run itself.
QVariant runInChild(const QString& method, const QVariantMap& map, const std::atomic<bool>& cancelled,
    const std::function<void(double)>& progress)
{
    if (method == u"probe")
        return factsMap(video::probeVideo(text(map, "path")));
    if (method == u"frame")
        return stillMap(video::grabFrame(text(map, "path"), integer(map, "positionMs"), int(integer(map, "maxSide"))));
    const auto job = jobOf(method, map);
    if (!job)
        invalid(QStringLiteral("The compositor has no call \"%1\".").arg(method));
    // The job runs to its end within this call, so the pointer to the caller's flag stays valid
    // throughout. A failure leaves as an exception.
    job(video::JobControl { &cancelled, progress });
    return {};
}

} // namespace

} // namespace pelmora::host

extern "C" Q_DECL_EXPORT pelmora::HostChannel* pelmora_make_video_channel()
{
    return new pelmora::host::CompositorChannel();
}

// Both pointers must be non-null. The limits are copied into the channel, so they need not outlive
// the call.
extern "C" Q_DECL_EXPORT pelmora::HostChannel* pelmora_make_limited_video_channel(
    const pelmora::host::video::JobLimits* reading, const pelmora::host::video::JobLimits* making)
{
    return new pelmora::host::CompositorChannel(pelmora::host::video::jobProgramPath(), *reading, *making);
}

extern "C" Q_DECL_EXPORT int pelmora_serve_video_job()
{
    // The log level belongs to the process, and no CompositorChannel is constructed on this path
    // to set it.
    av_log_set_level(AV_LOG_ERROR);
    return pelmora::host::video::serveOneJob(pelmora::host::runInChild);
}
