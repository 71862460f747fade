#include "media/rgb_frame.h"

#include "test_photos.h"
#include "wait_for.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::identify;
using testing::waitForTask;

QByteArray rgbaFilled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    QByteArray out;
    for (int i = 0; i < w * h; ++i) {
        out.append(static_cast<char>(r));
        out.append(static_cast<char>(g));
        out.append(static_cast<char>(b));
        out.append(static_cast<char>(a));
    }
    return out;
}

int px(const RgbFrame& f, int x, int y, int k)
{
    return static_cast<std::uint8_t>(f.pixels()[(static_cast<qsizetype>(y) * f.width() + x) * 3 + k]);
}

TEST(RgbFrame, ResampleEnlargesAndAverages)
{
    const QByteArray one("\x0A\x14\x1E", 3);
    const QByteArray big = resample(one, 1, 1, 3, 10, 10, 0, 0, 1, 1);
    ASSERT_EQ(big.size(), 300);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(big.mid(i * 3, 3), one);

    // 4 × 4 with a bright right half to 2 × 2: each output mixes its neighbourhood.
    QByteArray grid;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            grid.append(static_cast<char>(x < 2 ? 0 : 200));
    const QByteArray small = resample(grid, 4, 4, 1, 2, 2, 0, 0, 4, 4);
    const int left = static_cast<std::uint8_t>(small[0]);
    const int right = static_cast<std::uint8_t>(small[1]);
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 100);
    EXPECT_GT(right, 100);
    EXPECT_LT(right, 200);

    const QByteArray clear = resample(rgbaFilled(8, 8, 255, 255, 255, 0), 8, 8, 4, 3, 3, 0, 0, 8, 8);
    EXPECT_EQ(clear, QByteArray(36, '\0'));
    RgbFrame frame(3, 3);
    frame.blendColor(0xFF336699u);
    const QByteArray before = frame.pixels();
    frame.draw(clear, 3, 3, 0, 0, true);
    EXPECT_EQ(frame.pixels(), before);
}

TEST(RgbFrame, DrawClipsAndBlends)
{
    RgbFrame frame(4, 4);
    frame.draw(rgbaFilled(3, 3, 255, 0, 0, 255), 3, 3, -2, -2);
    EXPECT_EQ(px(frame, 0, 0, 0), 255);
    EXPECT_EQ(px(frame, 1, 0, 0), 0);
    EXPECT_EQ(px(frame, 0, 1, 0), 0);
    frame.draw(rgbaFilled(1, 1, 255, 255, 255, 128), 1, 1, 3, 3);
    EXPECT_EQ(px(frame, 3, 3, 0), (255 * 128 + 127) / 255);
    frame.draw(rgbaFilled(2, 2, 9, 9, 9, 255), 2, 2, 10, 10); // wholly outside
}

TEST(RgbFrame, VignetteGradientAndFill)
{
    RgbFrame frame(100, 60);
    frame.blendColor(0xFFC8C8C8u);
    frame.vignette(0.5);
    EXPECT_EQ(px(frame, 50, 30, 0), 200);
    EXPECT_NEAR(px(frame, 0, 0, 0), 100, 3);

    RgbFrame gradient(50, 10);
    gradient.blendLinearGradient(0x00FF0000u, 0x000000FFu, 90);
    EXPECT_EQ(gradient.pixels(), QByteArray(50 * 10 * 3, '\0'));
    gradient.blendLinearGradient(0xFFFF0000u, 0xFF0000FFu, 90);
    EXPECT_GT(px(gradient, 0, 5, 0), 240);
    EXPECT_LT(px(gradient, 0, 5, 2), 15);
    EXPECT_GT(px(gradient, 49, 5, 2), 240);

    RgbFrame fill(2, 2);
    fill.fillVerticalGradient(0xFF000000u, 0xFFFFFFFFu);
    EXPECT_EQ(px(fill, 0, 0, 0), 64);
    EXPECT_EQ(px(fill, 1, 1, 1), 191);
}

TEST(RgbFrame, PlacingAPhoto)
{
    // Contain: a square photo in a 2 : 1 frame leaves the fill on the left and right quarters.
    RgbFrame frame(200, 100);
    frame.placePhoto(rgbaFilled(50, 50, 255, 255, 255, 255), 50, 50, true, 0xFF0000FFu, 0, 0, 0, 1);
    EXPECT_EQ(px(frame, 10, 50, 2), 255);
    EXPECT_EQ(px(frame, 10, 50, 0), 0);
    EXPECT_EQ(px(frame, 100, 50, 0), 255);
    EXPECT_EQ(px(frame, 190, 50, 2), 255);

    // Cover with a blur ignores the fill; transparent parts come out black.
    RgbFrame cover(40, 40);
    cover.placePhoto(rgbaFilled(20, 20, 255, 255, 255, 0), 20, 20, false, 0xFFFF0000u, 0, 0, 4, 1);
    EXPECT_EQ(px(cover, 20, 20, 0), 0);

    const PhotoPlacement p = photoPlacement(100, 50, false, 50, 50, 0, 0, 1);
    EXPECT_DOUBLE_EQ(p.sourceLeft, 25);
    EXPECT_DOUBLE_EQ(p.sourceWidth, 50);
}

TEST(RgbFrame, TurnsMirrorsAndColourMatrix)
{
    // 2 × 1: red then green.
    QByteArray two = rgbaFilled(1, 1, 255, 0, 0, 255) + rgbaFilled(1, 1, 0, 255, 0, 255);
    const RgbaImage same = orientRgba(two, 2, 1, false, 0);
    EXPECT_EQ(same.bytes.constData(), two.constData());
    const RgbaImage left = orientRgba(two, 2, 1, false, -1);
    const RgbaImage three = orientRgba(two, 2, 1, false, 3);
    EXPECT_EQ(left.bytes, three.bytes);
    EXPECT_EQ(left.width, 1);
    EXPECT_EQ(left.height, 2);
    const RgbaImage quarter = orientRgba(two, 2, 1, false, 1);
    EXPECT_EQ(static_cast<std::uint8_t>(quarter.bytes[0]), 255); // red on top after a clockwise turn
    const RgbaImage mirrored = orientRgba(two, 2, 1, true, 0);
    EXPECT_EQ(static_cast<std::uint8_t>(mirrored.bytes[1]), 255);

    const std::vector<double> identity = { 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0 };
    const QByteArray input = rgbaFilled(2, 2, 10, 20, 30, 40);
    EXPECT_EQ(applyColorMatrix(input, identity), input);
    const std::vector<double> bright = { 2, 0, 0, 0, 0, 0, 1, 0, 0, 300, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9 };
    const QByteArray changed = applyColorMatrix(input, bright);
    EXPECT_EQ(static_cast<std::uint8_t>(changed[0]), 20);
    EXPECT_EQ(static_cast<std::uint8_t>(changed[1]), 255);
    EXPECT_EQ(static_cast<std::uint8_t>(changed[3]), 40);
}

TEST(RgbFrame, WordsLayerAndJpegComeBack)
{
    const QByteArray layer = waitForTask(
        rasterizeWordsLayer(20, 10, [](QPainter& canvas) { canvas.fillRect(0, 0, 10, 10, QColor(255, 0, 0, 128)); }));
    ASSERT_EQ(layer.size(), 20 * 10 * 4);
    EXPECT_EQ(static_cast<std::uint8_t>(layer[0]), 255); // straight, not premultiplied
    EXPECT_NEAR(static_cast<std::uint8_t>(layer[3]), 128, 1);
    EXPECT_EQ(static_cast<std::uint8_t>(layer[15 * 4 + 3]), 0);

    RgbFrame frame(30, 20);
    frame.draw(layer, 20, 10, 0, 0);
    const auto seen = identify(frame.encodeJpeg());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->format, QStringLiteral("JPEG"));
    EXPECT_EQ(seen->width, 30);
    EXPECT_EQ(seen->height, 20);
}

} // namespace
} // namespace pelmora
