#pragma once

#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pelmora {

/// The target of a smaller copy of a video: its bit rates and its longest side.
struct VideoShrinkPlan {
    std::int64_t videoBitrate = 0; ///< bits per second, at least 64000
    int audioBitrate = 0; ///< bits per second: 128000, 96000, or 0 for a video without sound
    int maxSide = 0; ///< the copy's longest side in pixels

    bool operator==(const VideoShrinkPlan&) const = default;
    /// "VideoShrinkPlan(video 6582886 bit/s, audio 128000 bit/s, max side 1920)".
    QString toString() const;
};
size_t qHash(const VideoShrinkPlan& plan, size_t seed = 0);

struct VideoShrinkOptions {
    /// 0 for the first try; each further try asks for 15 % fewer bits.
    int attempt = 0;
    bool hasAudio = true;
};

/// The plan that makes a copy of `durationMs` fit `limitBytes` (4 % left free for the container), or
/// none when the inputs are not all positive or less than 64000 bits per second of video would remain.
/// `height` and `width` are as displayed (already swapped for a quarter-turned video).
std::optional<VideoShrinkPlan> planVideoShrink(
    std::int64_t durationMs, int height, int width, std::int64_t limitBytes, VideoShrinkOptions options = {});

/// The pixel size of the copy the compositor makes of a `width` x `height` video for `maxSide`: scaled
/// down only, each side even and from 16 to 4096.
QSize shrunkFrameSize(int width, int height, int maxSide);

} // namespace pelmora
