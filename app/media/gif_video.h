#pragma once

#include "model/photo_fit.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

namespace pelmora {

/// What an animated GIF shows: its logical screen and each frame's display time.
struct GifAnimation {
    int width = 0; ///< above 0
    int height = 0; ///< above 0
    QList<int> delaysMs; ///< one per frame, in frame order

    bool operator==(const GifAnimation&) const = default;
};

/// `count` consecutive video frames that show GIF frame `frame`.
struct GifVideoRun {
    int count = 0;
    int frame = 0;

    bool operator==(const GifVideoRun&) const = default;
};

/// A 30 frames-per-second plan that plays a GIF in whole loops for at least 5 s, cut at 60 s.
struct GifVideoTimeline {
    static constexpr int fps = 30;

    QList<GifVideoRun> runs; ///< in play order; two runs in a row never show the same GIF frame
    int loops = 1; ///< how often the GIF was asked to play (the cut at 60 s may stop it earlier)

    int frameCount() const;
    /// round(frameCount × 1000 / 30).
    std::int64_t durationMs() const;
    /// The GIF frames the runs show, each once, in order of first use.
    QList<int> framesUsed() const;
};

/// The frame delays of a GIF, read from its Graphics Control Extensions (hundredths of a second; 0 and 1
/// count as 100 ms), or none when the bytes are no GIF, have no frame, no screen size or are cut short.
std::optional<GifAnimation> readGifAnimation(const QByteArray& bytes);

/// The timeline of the delays. Throws std::invalid_argument for an empty list.
GifVideoTimeline gifVideoTimeline(const QList<int>& delaysMs);

/// The video frame size of a `width` x `height` GIF for a network's photo limits and the person's mode:
/// the long side from 1280 to 1920, each side even and from 16 to 4096.
QSize gifVideoFrameSize(int width, int height, const PhotoFit& fit, PhotoFitMode mode);

/// The expected size in bytes of the GIF's MP4 (about 2,564,000 bits per second).
std::int64_t gifVideoSizeEstimate(std::int64_t durationMs);

/// What the frame renderer needs: plain values only, for a worker thread.
struct GifFramesJob {
    QByteArray bytes;
    int width = 0;
    int height = 0;
    PhotoFitMode mode = PhotoFitMode::pad;
    QList<int> frames; ///< GIF frame indexes to render
    QStringList paths; ///< one PNG file per index
};

/// Writes each listed GIF frame, opaque over black and brought to the video's size, as a PNG. False when
/// the GIF does not decode, its first frame is empty, an index is outside its frames (files written
/// before stay) or a file cannot be written. Blocks: run it on a worker (renderGifFrames does).
bool renderGifFramesJob(const GifFramesJob& job);
/// renderGifFramesJob on a worker thread.
QCoro::Task<bool> renderGifFrames(GifFramesJob job);

} // namespace pelmora
