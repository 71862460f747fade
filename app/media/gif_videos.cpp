/*
 * Makes an MP4 attachment out of a GIF attachment, or describes the expected one without
 * rendering. gifVideoStandIn fills in size, duration and name from the GIF's timing alone.
 * makeGifVideo does the work: it draws the pictures to temporary PNG files, has the compositor
 * join them by the timeline's runs, and records how the video was made. Both share the timeline,
 * frame size and file name functions, so a change there affects the forecast and the real video
 * alike.
 */
#include "media/gif_videos.h"

#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "util/exceptions.h"
#include "util/json.h"
#include "util/uuid.h"

#include <QHash>

#include <algorithm>
#include <exception>

namespace pelmora {

namespace {

// Takes the list by value because the coroutine may be suspended between deletions and must own
// what it walks.
QCoro::Task<void> deleteFiles(QStringList paths)
{
    for (const QString& path : std::as_const(paths))
        co_await deleteMediaFile(path);
}

} // namespace

MediaAttachment gifVideoStandIn(
    const MediaAttachment& gif, const GifAnimation& animation, const PhotoFit& fit, PhotoFitMode mode)
{
    // gifVideoTimeline throws on an empty list, so no delays means a duration of 0. Ten pictures
    // of 100 ms play five times and give 5000 ms.
    const std::int64_t durationMs
        = animation.delaysMs.isEmpty() ? 0 : gifVideoTimeline(animation.delaysMs).durationMs();
    // The attachment's own size counts only when both sides are known; otherwise both come from
    // the animation, never one from each.
    const bool sized = gif.width && gif.height;
    const QSize frame = gifVideoFrameSize(
        sized ? int(*gif.width) : animation.width, sized ? int(*gif.height) : animation.height, fit, mode);
    MediaAttachment standIn;
    // Keeps the GIF's own id and path, as no video file exists yet; `generated` stays false for
    // the same reason.
    standIn.id = gif.id;
    standIn.path = gif.path;
    standIn.mimeType = QStringLiteral("video/mp4");
    standIn.sizeBytes = gifVideoSizeEstimate(durationMs);
    standIn.width = frame.width();
    standIn.height = frame.height();
    standIn.durationMs = durationMs;
    standIn.altText = gif.altText;
    standIn.fileName = gifVideoFileName(gif);
    standIn.extras.edit().generated = false;
    standIn.extras.edit().derivedFrom = gif.id;
    return standIn;
}

QString gifVideoFileName(const MediaAttachment& gif)
{
    QString name = gif.fileName.value_or(gif.id);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place is not taken for an extension: "cat.gif" becomes "cat (video).mp4", but
    // ".gif" becomes ".gif (video).mp4".
    if (dot > 0)
        name.truncate(dot);
    return name + QStringLiteral(" (video).mp4");
}

// Stored as the video's fitKey. Changing any part of the text, "v1" included, stops new keys from
// matching those already stored.
QString gifVideoFitKey(const PhotoFit& fit, PhotoFitMode mode)
{
    return QStringLiteral("gifVideo|") + fit.keyFor(mode) + QStringLiteral("|v1");
}

// Gives none for a GIF with fewer than two pictures, for a failed drawing and for an exception
// inside the try block. The compositor is held by reference, so it must live until the coroutine
// ends.
QCoro::Task<std::optional<MediaAttachment>> makeGifVideo(QString dataFolder, MediaAttachment gif, QByteArray bytes,
    PhotoFit fit, PhotoFitMode mode, VideoCompositor& compositor)
{
    const std::optional<GifAnimation> animation = readGifAnimation(bytes);
    if (!animation || animation->delaysMs.size() < 2)
        co_return std::nullopt;
    const QSize frame = gifVideoFrameSize(animation->width, animation->height, fit, mode);
    const GifVideoTimeline timeline = gifVideoTimeline(animation->delaysMs);
    const QString id = uuidV7();
    const QString output = newMediaFilePath(dataFolder, id, QStringLiteral("mp4"));
    QList<int> used = timeline.framesUsed();
    std::sort(used.begin(), used.end());
    QHash<int, QString> pathOf;
    GifFramesJob frames { bytes, frame.width(), frame.height(), mode, used, {} };
    for (const int index : std::as_const(used)) {
        const QString path = newMediaFilePath(
            dataFolder, id + QStringLiteral("-frame-") + QString::number(index), QStringLiteral("png"));
        pathOf.insert(index, path);
        frames.paths.append(path);
    }
    // Copied before `frames` is moved away below, since the clean-up at the end needs the paths.
    const QStringList framePaths = frames.paths;
    std::optional<MediaAttachment> video;
    bool failed = false;
    try {
        const bool drawn = co_await renderGifFrames(std::move(frames));
        if (drawn) {
            FramesVideoJob job;
            // Loops reuse the same files: two pictures of 500 ms play five times, giving ten runs
            // of 15 frames from two PNGs.
            for (const GifVideoRun& run : timeline.runs) {
                job.framePaths.append(pathOf.value(run.frame));
                job.frameCounts.append(run.count);
            }
            job.outputPath = output;
            job.frameWidth = frame.width();
            job.frameHeight = frame.height();
            co_await compositor.renderFramesVideo(std::move(job));
            MediaAttachment made;
            made.id = id;
            made.path = output;
            made.mimeType = QStringLiteral("video/mp4");
            made.sizeBytes = co_await mediaFileLength(output);
            made.width = frame.width();
            made.height = frame.height();
            made.durationMs = timeline.durationMs();
            made.altText = gif.altText;
            made.fileName = gifVideoFileName(gif);
            MediaExtras& extras = made.extras.edit();
            extras.generated = true;
            extras.derivedFrom = gif.id;
            extras.fitKey = gifVideoFitKey(fit, mode);
            Json parameters = Json::object();
            parameters["kind"] = "gifVideo";
            parameters["width"] = frame.width();
            parameters["height"] = frame.height();
            parameters["fps"] = GifVideoTimeline::fps;
            parameters["loops"] = timeline.loops;
            parameters["frames"] = animation->delaysMs.size();
            extras.renderParameters = parameters;
            // Set last, so an exception in any earlier step leaves the result empty.
            video = made;
        }
    } catch (...) {
        // C++ forbids co_await in a catch handler, so the flag carries the failure to the deletion
        // below.
        failed = true;
        debugPrint(QStringLiteral("Could not make a video of ") + gif.fileName.value_or(gif.id) + QStringLiteral(": ")
            + exceptionMessage(std::current_exception()));
    }
    if (failed)
        co_await deleteMediaFile(output);
    // Reached after success, a failed drawing and an exception alike, so the temporary pictures do
    // not pile up.
    co_await deleteFiles(framePaths);
    co_return video;
}

} // namespace pelmora
