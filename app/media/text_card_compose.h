#pragma once

// The pixel side of a classic text card: its photo effects as plain numbers, and the worker jobs that turn
// a painted words layer into the card's JPEG, alone or over the background photo. The jobs hold copies of
// everything they read, so a worker shares nothing with the main thread while it runs.

#include "media/rgb_frame.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora {

/// The largest side of a card picture this system renders: well above every network's card size, and small
/// enough that the frame and the words layer of one card stay within a few hundred megabytes.
inline constexpr int maxTextCardSide = 4096;

/// "A card of W × H pixels cannot be drawn: each side must be 1 to 4096 pixels" for a size outside that
/// range, else none.
std::optional<QString> textCardSizeProblem(int width, int height);

/// The colour adjustments of a background photo, each −1 to 1 except the tint strength (0 to 1).
struct TextCardColourAdjustments {
    double brightness = 0;
    double contrast = 0;
    double saturation = 0;
    bool blackAndWhite = false;
    std::uint32_t tintColor = 0xFF7D00FF;
    double tintStrength = 0;
};

/// Four rows of five (offsets in the 0 to 255 scale), saturation, then contrast, then brightness, then the
/// tint, each applied after the ones before; none when nothing is adjusted.
std::optional<std::vector<double>> textCardColorMatrix(const TextCardColourAdjustments& adjustments);

/// The gradient's two colours with their alpha scaled by the strength (rounded, halves away from zero);
/// none at a strength of 0 or below.
std::optional<std::pair<std::uint32_t, std::uint32_t>> textCardGradientColors(
    std::uint32_t start, std::uint32_t end, double strength);

/// A card composed over its background photo, handed to a worker by value.
struct TextCardComposeJob {
    QByteArray photo; ///< straight RGBA
    int photoWidth = 0;
    int photoHeight = 0;
    QByteArray wordsLayer; ///< straight RGBA of the card's size
    int width = 0;
    int height = 0;
    double blur = 0;
    double dimming = 0;
    double offsetX = 0;
    double offsetY = 0;
    double zoom = 1;
    bool contain = false;
    std::uint8_t cardRed = 0;
    std::uint8_t cardGreen = 0;
    std::uint8_t cardBlue = 0;
    int quarterTurns = 0;
    bool flipHorizontal = false;
    std::optional<std::vector<double>> colorMatrix {};
    std::uint32_t gradientStart = 0; ///< 0 with no gradient
    std::uint32_t gradientEnd = 0;
    double gradientAngle = 0;
    double vignette = 0;
};

/// The photo oriented, adjusted, placed (blur scaled to the card's width over 1080) on the card colour,
/// dimmed, graded and vignetted, with the words layer drawn on top; JPEG at quality 92. Throws
/// std::invalid_argument for a size outside 1 to `maxTextCardSide` or buffers of the wrong length.
QByteArray composeTextCardNow(const TextCardComposeJob& job);
/// `composeTextCardNow` on a worker.
QCoro::Task<QByteArray> composeTextCard(TextCardComposeJob job);

/// A straight RGBA picture encoded as JPEG at quality 92 (its alpha dropped), for callers on a worker.
/// Throws std::invalid_argument like `composeTextCardNow`.
QByteArray encodeRgbaJpegNow(const RgbaImage& image);
/// `encodeRgbaJpegNow` on a worker.
QCoro::Task<QByteArray> encodeRgbaJpeg(RgbaImage image);

} // namespace pelmora
