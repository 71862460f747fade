#include "media/video_shrink_plan.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>

namespace pelmora {

namespace {

constexpr std::array<int, 7> shrinkSides { 1920, 1280, 960, 720, 640, 480, 360 };
constexpr std::int64_t leastVideoBitrate = 64000;
// Below this many bits per pixel and frame (at 30 frames per second) a side is too large for the rate.
constexpr double leastBitsPerPixel = 0.05;

int evenSide(double side)
{
    return std::clamp(static_cast<int>(std::round(side / 2)) * 2, 16, 4096);
}

int shrinkSide(std::int64_t videoBitrate, int width, int height)
{
    const double longSide = std::max(width, height);
    const double shortSide = std::min(width, height);
    int side = std::min(1920, static_cast<int>(longSide));
    for (const int entry : shrinkSides) {
        if (entry >= side)
            continue;
        const double bitsPerPixel
            = static_cast<double>(videoBitrate) / (side * std::max(1.0, shortSide * side / longSide) * 30);
        if (bitsPerPixel >= leastBitsPerPixel)
            return side;
        side = entry;
    }
    return side;
}

} // namespace

QString VideoShrinkPlan::toString() const
{
    return QStringLiteral("VideoShrinkPlan(video %1 bit/s, audio %2 bit/s, max side %3)")
        .arg(videoBitrate)
        .arg(audioBitrate)
        .arg(maxSide);
}

size_t qHash(const VideoShrinkPlan& plan, size_t seed)
{
    return qHashMulti(seed, plan.videoBitrate, plan.audioBitrate, plan.maxSide);
}

std::optional<VideoShrinkPlan> planVideoShrink(
    std::int64_t durationMs, int height, int width, std::int64_t limitBytes, VideoShrinkOptions options)
{
    if (limitBytes <= 0 || durationMs <= 0 || width <= 0 || height <= 0 || options.attempt < 0)
        return std::nullopt;
    const double budget = static_cast<double>(limitBytes) * 0.96 * std::pow(0.85, options.attempt) * 8
        / (static_cast<double>(durationMs) / 1000);
    const int audio = !options.hasAudio ? 0 : budget >= 1'000'000 ? 128000 : 96000;
    const double video = std::floor(budget - audio);
    if (!(video >= leastVideoBitrate))
        return std::nullopt;
    // Far beyond any encoder's rate, and inside the integer.
    const auto videoBitrate = static_cast<std::int64_t>(std::min(video, 1.0e15));
    return VideoShrinkPlan { videoBitrate, audio, shrinkSide(videoBitrate, width, height) };
}

QSize shrunkFrameSize(int width, int height, int maxSide)
{
    const int longer = std::max(width, height);
    const double scale = longer == 0 ? 1.0 : std::min(1.0, static_cast<double>(maxSide) / longer);
    return QSize(evenSide(width * scale), evenSide(height * scale));
}

} // namespace pelmora
