// A GIF's frame delays as the GIF-to-video step reads them, and the video timeline planned from them: a
// read GIF has a screen size and a delay of at least 20 ms per frame; its timeline plays 5 to 60 seconds
// at 30 frames per second, never shows one GIF frame in two runs in a row, uses only frames the GIF has,
// and its runs are a frames video the compositor accepts.

#include "support/fuzz_support.h"

#include "media/gif_video.h"
#include "platform/video_compositor.h"

#include <QByteArray>

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto animation = readGifAnimation(bytes);
    if (!animation)
        return 0;
    check(animation->width > 0 && animation->height > 0, "a read GIF has a screen size");
    check(!animation->delaysMs.isEmpty(), "a read GIF has a frame");
    for (const int delay : animation->delaysMs)
        check(delay >= 20 && delay <= 655350, "a delay is whole hundredths of at least 20 ms",
            QString::number(delay));

    const GifVideoTimeline timeline = gifVideoTimeline(animation->delaysMs);
    const int frames = timeline.frameCount();
    check(frames >= 150 && frames <= 1800, "the video lasts 5 to 60 seconds", QString::number(frames));
    FramesVideoJob job;
    for (qsizetype i = 0; i < timeline.runs.size(); ++i) {
        const GifVideoRun& run = timeline.runs[i];
        check(run.count >= 1, "a run holds a frame");
        check(run.frame >= 0 && run.frame < animation->delaysMs.size(), "a run shows a frame of the GIF");
        check(i == 0 || timeline.runs[i - 1].frame != run.frame, "two runs in a row show different frames");
        job.framePaths.append(QStringLiteral("/frames/%1.png").arg(run.frame));
        job.frameCounts.append(run.count);
    }
    job.outputPath = QStringLiteral("/frames/out.mp4");
    const QSize side = gifVideoFrameSize(animation->width, animation->height, PhotoFit {}, PhotoFitMode::pad);
    job.frameWidth = side.width();
    job.frameHeight = side.height();
    check(!VideoCompositor::framesVideoProblem(job), "the compositor accepts the timeline",
        VideoCompositor::framesVideoProblem(job).value_or(QString()));
    return 0;
}
