/*
 * Checks the pixel work on RGB frames and RGBA buffers: resampling, blending, gradients, placing
 * photos, turning them, colour matrices and painted layers of words. Small pictures of known
 * colours are compared with values worked out by hand or with bounds, while seeded noise is
 * compared by digest, so that a change of a single rounding shows. Frames hold three bytes per
 * pixel and the pictures drawn on them four, both row by row from the top left. Drawing calls act
 * on what the frame already holds, so their order within a test matters.
 */
#include "media/rgb_frame.h"

#include "test_photos.h"
#include "wait_for.h"

#include <QCryptographicHash>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pelmora {
namespace {

using testing::identify;
using testing::waitForTask;

// Builds a picture of one colour, w * h * 4 bytes long, in the order red, green, blue, alpha and
// with no padding between rows.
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

// Reads channel k (0 red, 1 green, 2 blue) of one pixel. In a frame 4 wide, x = 1, y = 1, k = 2 is
// byte (4 + 1) * 3 + 2 = 17. The cast to an unsigned byte is needed where char is signed, or 200
// would come back as -56. The position must lie inside the frame.
int px(const RgbFrame& f, int x, int y, int k)
{
    return static_cast<std::uint8_t>(f.pixels()[(static_cast<qsizetype>(y) * f.width() + x) * 3 + k]);
}

TEST(RgbFrame, ResampleEnlargesAndAverages)
{
    const QByteArray one("\x0A\x14\x1E", 3);
    // The arguments are the source with its width, height and channels, the output width and
    // height, and then left, top, width and height of the part of the source to use.
    const QByteArray big = resample(one, 1, 1, 3, 10, 10, 0, 0, 1, 1);
    ASSERT_EQ(big.size(), 300);
    // With one source pixel there is nothing to mix, so the filter weights have to add up to one
    // for the colour to come through unchanged.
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
    // A plain average of 2 × 2 blocks would give exactly 0 and 200. The strict bounds ask for a
    // filter that also reaches over the edge between the halves.
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 100);
    EXPECT_GT(right, 100);
    EXPECT_LT(right, 200);

    // White that is wholly see-through must come out as zeros in all four channels, so that its
    // hidden colour cannot leak into visible neighbours.
    const QByteArray clear = resample(rgbaFilled(8, 8, 255, 255, 255, 0), 8, 8, 4, 3, 3, 0, 0, 8, 8);
    EXPECT_EQ(clear, QByteArray(36, '\0'));
    RgbFrame frame(3, 3);
    // The frame gets a colour first, since on black a layer that darkened it by mistake would go
    // unnoticed.
    frame.blendColor(0xFF336699u);
    const QByteArray before = frame.pixels();
    frame.draw(clear, 3, 3, 0, 0, true);
    EXPECT_EQ(frame.pixels(), before);
}

/// Bytes of a fixed pseudo-random picture: the same on every machine.
QByteArray noise(int count, std::uint32_t seed)
{
    // The C++ standard fixes the number sequence of mt19937 but not that of its distributions, so
    // the low byte is taken directly.
    std::mt19937 random(seed);
    QByteArray out(count, Qt::Uninitialized);
    for (auto& byte : out)
        byte = static_cast<char>(random() & 0xFF);
    return out;
}

// Keeps the first 16 hex digits, 8 bytes, of the SHA-256. That is short enough for a table and
// still changes with any pixel.
std::string digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16).toStdString();
}

// The pixels of resampled and placed photos, to the byte, as first made with every row of the photo resampled
// across into one buffer before any went down, and every channel rounded with the C library: enlarging and
// shrinking in both directions, taps of every width, part of a photo, one to four channels, see-through pixels,
// a placed photo with its blur and a dimmed one.
TEST(RgbFrame, ResampledAndPlacedPhotosKeepTheirPixelsToTheByte)
{
    struct ResampleCase {
        const char* name;
        int channels;
        int sourceWidth;
        int sourceHeight;
        int destWidth;
        int destHeight;
        // The part of the source to use, in source pixels. It may begin and end between two
        // pixels: the first case runs from 13.3 to 109.3 across.
        double left, top, width, height;
        const char* digest;
    };
    const ResampleCase cases[] = {
        { "a card's cover, enlarged", 4, 160, 120, 108, 135, 13.3, 0, 96, 120, "1b5756d2ce869cfd" },
        { "shrunk a lot", 4, 97, 61, 13, 9, 0, 0, 97, 61, "c01c8a4b23dd5f57" },
        { "part of a photo, wider and flatter", 3, 50, 40, 120, 33, 4.25, 7.5, 30.5, 20, "2fbe45184e51fb34" },
        { "one channel, narrower and taller", 1, 33, 33, 7, 50, 0, 0, 33, 33, "c64293eaa74652bd" },
        { "two channels, shrunk across and enlarged down", 2, 64, 16, 9, 40, 1, 1, 62, 14, "88c7d006b464b7a2" },
    };
    for (const ResampleCase& c : cases) {
        const QByteArray source = noise(c.sourceWidth * c.sourceHeight * c.channels, 11);
        const QByteArray out = resample(source, c.sourceWidth, c.sourceHeight, c.channels, c.destWidth, c.destHeight,
            c.left, c.top, c.width, c.height);
        ASSERT_EQ(out.size(), c.destWidth * c.destHeight * c.channels) << c.name;
        EXPECT_EQ(digestOf(out), c.digest) << c.name;
    }

    const QByteArray photo = noise(160 * 120 * 4, 12);
    RgbFrame cover(108, 135);
    // To cover 108 × 135 the photo is scaled by 135 / 120 = 1.125, so 108 / 1.125 = 96 of its 160
    // columns show. The last four arguments are the two offsets, the blur and the zoom.
    cover.placePhoto(photo, 160, 120, false, 0xFF000000u, 0, 0, 0, 1);
    cover.blendColor(0x59000000u);
    EXPECT_EQ(digestOf(cover.pixels()), "883b3860aa67a6b7") << "a dimmed cover";
    RgbFrame blurred(108, 135);
    blurred.placePhoto(photo, 160, 120, false, 0xFF000000u, 0, 0, 6, 1);
    EXPECT_EQ(digestOf(blurred.pixels()), "0e85f0c096a1af01") << "a blurred cover";
    RgbFrame placed(120, 90);
    placed.placePhoto(photo, 160, 120, true, 0xFF336699u, 0.3, -0.5, 3, 1.7);
    EXPECT_EQ(digestOf(placed.pixels()), "f402f486628395dc") << "contained, moved, zoomed and blurred";
}

TEST(RgbFrame, DrawClipsAndBlends)
{
    RgbFrame frame(4, 4);
    // Placed at -2, -2, only the bottom right pixel of the 3 × 3 square lands on the frame, at 0,
    // 0. Its neighbours must stay black.
    frame.draw(rgbaFilled(3, 3, 255, 0, 0, 255), 3, 3, -2, -2);
    EXPECT_EQ(px(frame, 0, 0, 0), 255);
    EXPECT_EQ(px(frame, 1, 0, 0), 0);
    EXPECT_EQ(px(frame, 0, 1, 0), 0);
    frame.draw(rgbaFilled(1, 1, 255, 255, 255, 128), 1, 1, 3, 3);
    // White at alpha 128 over black: (32640 + 127) / 255 is 128 in whole numbers. The 127 makes
    // the division round to the nearest value.
    EXPECT_EQ(px(frame, 3, 3, 0), (255 * 128 + 127) / 255);
    frame.draw(rgbaFilled(2, 2, 9, 9, 9, 255), 2, 2, 10, 10); // wholly outside
}

TEST(RgbFrame, VignetteGradientAndFill)
{
    RgbFrame frame(100, 60);
    frame.blendColor(0xFFC8C8C8u);
    frame.vignette(0.5);
    // The centre keeps its 200 (0xC8), while a strength of 0.5 takes the corner down to about
    // half, 100.
    EXPECT_EQ(px(frame, 50, 30, 0), 200);
    EXPECT_NEAR(px(frame, 0, 0, 0), 100, 3);

    RgbFrame gradient(50, 10);
    // Both ends have alpha 0, so neither the red nor the blue may leave a trace. At 90 degrees the
    // gradient runs from left to right.
    gradient.blendLinearGradient(0x00FF0000u, 0x000000FFu, 90);
    EXPECT_EQ(gradient.pixels(), QByteArray(50 * 10 * 3, '\0'));
    gradient.blendLinearGradient(0xFFFF0000u, 0xFF0000FFu, 90);
    EXPECT_GT(px(gradient, 0, 5, 0), 240);
    EXPECT_LT(px(gradient, 0, 5, 2), 15);
    EXPECT_GT(px(gradient, 49, 5, 2), 240);

    RgbFrame fill(2, 2);
    fill.fillVerticalGradient(0xFF000000u, 0xFFFFFFFFu);
    // Rows are sampled at their middle: a quarter of the way down gives 63.75, rounded to 64, and
    // three quarters gives 191.25, rounded to 191.
    EXPECT_EQ(px(fill, 0, 0, 0), 64);
    EXPECT_EQ(px(fill, 1, 1, 1), 191);
}

TEST(RgbFrame, PlacingAPhoto)
{
    // Contain: a square photo in a 2 : 1 frame leaves the fill on the left and right quarters.
    RgbFrame frame(200, 100);
    frame.placePhoto(rgbaFilled(50, 50, 255, 255, 255, 255), 50, 50, true, 0xFF0000FFu, 0, 0, 0, 1);
    // Scaled by 100 / 50 = 2, the photo spans columns 50 to 149. So x = 10 and x = 190 lie on the
    // blue fill and x = 100 on the white photo.
    EXPECT_EQ(px(frame, 10, 50, 2), 255);
    EXPECT_EQ(px(frame, 10, 50, 0), 0);
    EXPECT_EQ(px(frame, 100, 50, 0), 255);
    EXPECT_EQ(px(frame, 190, 50, 2), 255);

    // Cover with a blur ignores the fill; transparent parts come out black.
    RgbFrame cover(40, 40);
    cover.placePhoto(rgbaFilled(20, 20, 255, 255, 255, 0), 20, 20, false, 0xFFFF0000u, 0, 0, 4, 1);
    EXPECT_EQ(px(cover, 20, 20, 0), 0);

    const PhotoPlacement p = photoPlacement(100, 50, false, 50, 50, 0, 0, 1);
    // The photo already has the height of the frame, so the scale is 1 and the 50 spare columns
    // are cut evenly: (100 - 50) / 2 = 25.
    EXPECT_DOUBLE_EQ(p.sourceLeft, 25);
    EXPECT_DOUBLE_EQ(p.sourceWidth, 50);
}

TEST(RgbFrame, TurnsMirrorsAndColourMatrix)
{
    // 2 × 1: red then green.
    QByteArray two = rgbaFilled(1, 1, 255, 0, 0, 255) + rgbaFilled(1, 1, 0, 255, 0, 255);
    const RgbaImage same = orientRgba(two, 2, 1, false, 0);
    // This compares addresses, not contents: without a mirror or a turn the same shared buffer
    // comes back and no pixel is copied.
    EXPECT_EQ(same.bytes.constData(), two.constData());
    const RgbaImage left = orientRgba(two, 2, 1, false, -1);
    const RgbaImage three = orientRgba(two, 2, 1, false, 3);
    // Quarter turns count modulo four, so one turn back equals three forward.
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
    // Each row holds factors for red, green, blue and alpha and then an offset. Red becomes 2 * 10
    // = 20, and green 20 + 300 = 320, held at 255. The fourth row is ignored, so alpha stays 40.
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

    // Antialiased words of every coverage read back as Qt itself makes premultiplied pixels straight.
    const auto words = [](QPainter& canvas) {
        canvas.setRenderHint(QPainter::Antialiasing);
        // A see-through pen with antialiasing yields many alpha values, which is where rounding on
        // the way back to straight colours would show.
        canvas.setPen(QColor(250, 200, 40, 190));
        QFont font;
        font.setPixelSize(13);
        canvas.setFont(font);
        canvas.drawText(QRectF(1, 1, 60, 30), QStringLiteral("Ag & Wy"));
        canvas.drawEllipse(QRectF(30, 2, 25, 25));
    };
    QPicture picture;
    {
        // The inner scope ends the painter before the picture is played back, as a QPicture is
        // complete only when its painter has finished.
        QPainter recorder(&picture);
        words(recorder);
    }
    QImage painted(64, 32, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before painting.
    painted.fill(Qt::transparent);
    {
        QPainter canvas(&painted);
        canvas.drawPicture(0, 0, picture);
    }
    const QImage straight = painted.convertToFormat(QImage::Format_RGBA8888);
    const QByteArray read = waitForTask(rasterizeWordsLayer(64, 32, words));
    // At four bytes per pixel the rows have no padding, so the image memory can be compared as one
    // block.
    EXPECT_EQ(read, QByteArray(reinterpret_cast<const char*>(straight.constBits()), straight.sizeInBytes()));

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
