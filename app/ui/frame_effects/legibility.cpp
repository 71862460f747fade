/*
 * Works out how far a scrim or a text colour must change to keep its contrast over a picture. A
 * caller takes the pixels beneath its area from under(), which has already composited the
 * backdrop's own scrim, and passes them to legibleScrimOpacity() to learn how opaque a further
 * scrim must be. That search repeats one pass or fail test while halving the opacity range.
 * legibleOverBackdrop() needs no pixels and compares luminances only.
 */
#include "legibility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace pelmora {

namespace {

// Built on the first call and only read afterwards, so that the pixel loop looks channels up
// instead of calling std::pow three times per pixel in up to eleven passes.
const std::array<double, 256>& linearLight()
{
    static const std::array<double, 256> table = [] {
        std::array<double, 256> out {};
        for (int i = 0; i < 256; ++i) {
            const double x = i / 255.0;
            out[static_cast<std::size_t>(i)] = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        }
        return out;
    }();
    return table;
}

// Clamping before rounding keeps the result within 0 to 255; 0.5 gives 127.5, which rounds to 128.
int channel255(double c)
{
    return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
}

struct TextGoal {
    double luminance;
    double goal;
};

bool legibleAt(const unsigned char* pixels, std::size_t count, const std::array<int, 3>& scrim,
    const std::vector<TextGoal>& goals, std::size_t allowedFailures, double v)
{
    const auto& table = linearLight();
    std::size_t failures = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = pixels + i * 4;
        std::array<double, 3> lin {};
        for (int c = 0; c < 3; ++c) {
            const long mixed = std::lround(scrim[static_cast<std::size_t>(c)] * v + p[c] * (1 - v));
            lin[static_cast<std::size_t>(c)] = table[static_cast<std::size_t>(std::clamp(mixed, 0L, 255L))];
        }
        const double l = 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
        for (const TextGoal& text : goals) {
            const double ratio = (std::max(l, text.luminance) + 0.05) / (std::min(l, text.luminance) + 0.05);
            if (ratio < text.goal) {
                // A pixel counts as one failure however many texts miss their goal on it, hence
                // the break below.
                if (++failures > allowedFailures)
                    return false;
                break;
            }
        }
    }
    return true;
}

} // namespace

double legibleScrimOpacity(
    const QByteArray& samples, const PmColor& scrim, std::span<const PmColor> textColours, double target)
{
    const std::size_t count = static_cast<std::size_t>(samples.size()) / 4;
    if (count == 0)
        return 0;
    const std::array<int, 3> scrim255 { channel255(scrim.r), channel255(scrim.g), channel255(scrim.b) };
    const double scrimLuminance = relativeLuminance(scrim.opaque());
    std::vector<TextGoal> goals;
    goals.reserve(textColours.size());
    for (const PmColor& text : textColours) {
        const double lt = relativeLuminance(text);
        const double onScrim = (std::max(lt, scrimLuminance) + 0.05) / (std::min(lt, scrimLuminance) + 0.05);
        // Text with a contrast of 4 on the bare scrim and a target of 4.5 gets the goal 3.88.
        goals.push_back({ lt, std::min(target, 0.97 * onScrim) });
    }
    // Integer division: 1000 pixels may have 5 failures, fewer than 200 may have none.
    const std::size_t allowed = count / 200;
    const auto* pixels = reinterpret_cast<const unsigned char*>(samples.constData());
    if (legibleAt(pixels, count, scrim255, goals, allowed, 0))
        return 0;
    double low = 0;
    double high = 1;
    // The upper end is 1 or an opacity that passed, so the value returned is never one the test
    // rejected.
    for (int i = 0; i < 10; ++i) {
        const double mid = (low + high) / 2;
        if (legibleAt(pixels, count, scrim255, goals, allowed, mid))
            high = mid;
        else
            low = mid;
    }
    return high;
}

PmColor legibleOverBackdrop(const PmColor& colour, const PmColor& ink, const PmColor& inkMuted, bool darkPalette)
{
    const double muted = relativeLuminance(inkMuted);
    for (int i = 0; i <= 20; ++i) {
        // The step i = 0 tests the colour unmixed; each later one moves 5 % further toward the
        // ink.
        const PmColor mix = lerpColor(colour, ink, i / 20.0);
        const double l = relativeLuminance(mix);
        if (darkPalette ? l >= muted : l <= muted)
            return mix;
    }
    return ink;
}

QByteArray BackdropSampling::under(const QRectF& rect, const QSizeF& screen) const
{
    if (!samples || sampleWidth <= 0 || screen.width() <= 0 || screen.height() <= 0)
        return {};
    const int pixels = static_cast<int>(samples->size() / 4);
    const int hs = pixels / sampleWidth;
    if (hs <= 0)
        return {};
    // The larger ratio makes the picture cover the screen, and the overflow is split evenly
    // between both sides. With 160 x 100 samples on a 1600 x 1200 screen, d is max(10, 12) = 12
    // and ox is -160, so the left edge 0 falls in column 13 and the right edge 1600 ends before
    // column 147.
    const double d = std::max(screen.width() / sampleWidth, screen.height() / hs);
    const double ox = (screen.width() - sampleWidth * d) / 2;
    const double oy = (screen.height() - hs * d) / 2;
    auto clampTo = [](double v, int limit) { return static_cast<int>(std::clamp(v, 0.0, double(limit))); };
    const int c0 = clampTo(std::floor((rect.left() - ox) / d), sampleWidth);
    const int c1 = std::max(c0, clampTo(std::ceil((rect.right() - ox) / d), sampleWidth));
    const int r0 = clampTo(std::floor((rect.top() - oy) / d), hs);
    const int r1 = std::max(r0, clampTo(std::ceil((rect.bottom() - oy) / d), hs));
    const double a = scrimOpacity;
    const std::array<double, 3> scrim { scrimColour.r * 255 * a, scrimColour.g * 255 * a, scrimColour.b * 255 * a };
    QByteArray out;
    out.reserve((c1 - c0) * (r1 - r0) * 4);
    const auto* src = reinterpret_cast<const unsigned char*>(samples->constData());
    for (int row = r0; row < r1; ++row) {
        for (int col = c0; col < c1; ++col) {
            const unsigned char* p = src + (static_cast<std::size_t>(row) * sampleWidth + col) * 4;
            for (int c = 0; c < 3; ++c)
                out.append(static_cast<char>(
                    std::clamp(std::lround(scrim[static_cast<std::size_t>(c)] + p[c] * (1 - a)), 0L, 255L)));
            out.append(static_cast<char>(255));
        }
    }
    return out;
}

} // namespace pelmora
