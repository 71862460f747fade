#pragma once

// The still frame that stands for a video in the composer: a few random moments of the video are grabbed
// through the compositor, and the first that is neither too dark nor too flat is kept.

#include "platform/video_compositor.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace pelmora {

/// The brightness of a frame's sampled pixels on a 0 to 255 scale.
struct FrameLuminance {
    double mean = 0;
    double variance = 0;
};

/// A frame is good to show from this mean and variance on.
inline constexpr double goodFrameMean = 16;
inline constexpr double goodFrameVariance = 40;

/// The mean and variance of the brightness of a grid of pixels of the PNG, or none when it does not decode.
std::optional<FrameLuminance> frameLuminance(const QByteArray& png);

/// A uniform random number in [0, 1).
using UniformRandom = std::function<double()>;

/// The frame that shows the video best, from up to 4 random moments, or none when the compositor cannot
/// read it. `random` defaults to an unseeded generator.
QCoro::Task<std::optional<VideoFrame>> readPreviewFrame(
    VideoCompositor& compositor, QString path, UniformRandom random = {});

} // namespace pelmora
