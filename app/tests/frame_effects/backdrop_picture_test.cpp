/*
 * Checks the code that keeps text readable over a backdrop picture, from the picture's bytes to
 * the opacity of the scrim between picture and text. The tests build pictures or RGBA sample bytes
 * in memory, hand them to the search, sampling, blur and decoding functions, and compare results
 * with hand-worked numbers or with a slow second calculation. Two such judges live here: one
 * recomputes contrast pixel by pixel, the other convolves with a full Gaussian kernel. Samples are
 * passed as four bytes per pixel, so byte counts in the expectations are pixel counts times four.
 */
#include "ui/frame_effects/backdrop_picture.h"
#include "ui/frame_effects/legibility.h"

#include "wait_for.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pelmora {
namespace {

using pelmora::testing::waitForTask;

// The buffer writes into the byte array through a pointer, so the array is declared first and
// outlives it. The quality of 95 keeps JPEG loss small; PNG stays lossless whatever the value.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

// Gives count pixels in the order red, green, blue, alpha, with alpha fixed at 255. The result is
// count * 4 bytes, and empty for a count of 0.
QByteArray solidSamples(int count, QColor colour)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        out.append(static_cast<char>(colour.red()));
        out.append(static_cast<char>(colour.green()));
        out.append(static_cast<char>(colour.blue()));
        out.append(static_cast<char>(255));
    }
    return out;
}

// Opaque page, ink and muted ink of a light and a dark palette. In the legibility tests the page
// colour is the scrim and the inks are the texts that must stay readable over it.
const PmColor lightPage = PmColor::fromArgb(0xFFFFFFFF);
const PmColor lightInk = PmColor::fromArgb(0xFF1A1523);
const PmColor lightInkMuted = PmColor::fromArgb(0xFF6B6577);
const PmColor darkPage = PmColor::fromArgb(0xFF15101F);
const PmColor darkInk = PmColor::fromArgb(0xFFF4F1F8);
const PmColor darkInkMuted = PmColor::fromArgb(0xFFA59FB0);

/// The pixels of the samples that fail a contrast goal under a scrim of opacity v, judged by the theme's
/// own WCAG contrast (not the search's table).
int failingPixels(
    const QByteArray& samples, const PmColor& scrim, const std::vector<PmColor>& texts, double target, double v)
{
    // Counts pixels, not pixel and text pairs, so the result can be compared with a share of the
    // picture.
    int failing = 0;
    const double ls = relativeLuminance(scrim.opaque());
    // Stepping by four with i + 3 in range skips an incomplete pixel at the end and does nothing
    // for empty samples.
    for (qsizetype i = 0; i + 3 < samples.size(); i += 4) {
        auto mix = [&](int c, double s) {
            // The byte goes through unsigned char because plain char may be signed, which would
            // turn 255 into -1. Rounding to a whole channel value before dividing by 255 judges
            // the colour as an 8-bit screen would hold it.
            return std::lround(s * 255 * v + static_cast<unsigned char>(samples[i + c]) * (1 - v)) / 255.0;
        };
        const PmColor pixel { 1, mix(0, scrim.r), mix(1, scrim.g), mix(2, scrim.b) };
        for (const PmColor& text : texts) {
            const double lt = relativeLuminance(text);
            // The goal is capped at 97 % of the contrast between text and bare scrim, since no
            // opacity can give more than a full scrim does. The muted light ink reaches about 5.6
            // on white, so a target of 7 becomes a goal of about 5.4 for it, while the darker ink
            // keeps 7.
            const double goal = std::min(target, 0.97 * (std::max(lt, ls) + 0.05) / (std::min(lt, ls) + 0.05));
            if (contrastRatio(pixel, text) < goal) {
                ++failing;
                // One unreadable text is enough to fail the pixel; going on would count it twice.
                break;
            }
        }
    }
    return failing;
}

TEST(Legibility, NoScrimIsNeededOverAPictureTheInkAlreadyReads)
{
    const std::vector<PmColor> texts { lightInk, lightInkMuted };
    // The muted ink has a contrast of about 5.6 on white, above 4.5, so the answer is exactly 0.
    // Empty samples hold no pixel that could fail and give 0 as well.
    EXPECT_EQ(legibleScrimOpacity(solidSamples(300, Qt::white), lightPage, texts, 4.5), 0.0);
    EXPECT_EQ(legibleScrimOpacity(QByteArray(), lightPage, texts, 4.5), 0.0);
}

TEST(Legibility, AWhitePictureUnderTheDarkPaletteNeedsAScrimNearOne)
{
    const std::vector<PmColor> texts { darkInk, darkInkMuted };
    const QByteArray white = solidSamples(400, Qt::white);
    const double a = legibleScrimOpacity(white, darkPage, texts, 4.5);
    EXPECT_GT(a, 0.8);
    EXPECT_LE(a, 1.0);
    // The opacity is a whole multiple of 1/1024. A double holds such fractions exactly, so the
    // remainder can be compared with 0 without a tolerance.
    EXPECT_EQ(std::fmod(a * 1024, 1.0), 0.0);
    // The least such opacity: legible at it, not a step below.
    EXPECT_EQ(failingPixels(white, darkPage, texts, 4.5, a), 0);
    EXPECT_GT(failingPixels(white, darkPage, texts, 4.5, a - 1.0 / 1024), 0);
}

TEST(Legibility, UpToHalfAPercentOfThePixelsMayFail)
{
    const std::vector<PmColor> texts { lightInk };
    // 400 pixels allow 2 failures.
    QByteArray two = solidSamples(398, Qt::white) + solidSamples(2, Qt::black);
    // Black pixels under dark ink fail without a scrim, but 2 of 400 is just the allowed 0.5 %.
    // The third one below exceeds it and forces an opacity above 0.
    EXPECT_EQ(legibleScrimOpacity(two, lightPage, texts, 4.5), 0.0);
    QByteArray three = solidSamples(397, Qt::white) + solidSamples(3, Qt::black);
    EXPECT_GT(legibleScrimOpacity(three, lightPage, texts, 4.5), 0.0);
}

TEST(Legibility, HighContrastRaisesTheScrim)
{
    const std::vector<PmColor> texts { lightInk, lightInkMuted };
    const QByteArray grey = solidSamples(200, QColor(0x90, 0x88, 0xA0));
    const double normal = legibleScrimOpacity(grey, lightPage, texts, 4.5);
    const double high = legibleScrimOpacity(grey, lightPage, texts, 7);
    // The darker ink's goal rises from 4.5 to 7 and the muted ink's from 4.5 to its cap of about
    // 5.4, so more of the grey has to be covered.
    EXPECT_GT(high, normal);
    EXPECT_EQ(failingPixels(grey, lightPage, texts, 7, high), 0);
}

TEST(Legibility, ColourOverBackdropMovesTowardInkUntilAsDarkAsMuted)
{
    const PmColor yellow = PmColor::fromArgb(0xFFFFCC00);
    const PmColor light = legibleOverBackdrop(yellow, lightInk, lightInkMuted, false);
    // On a light theme readable means dark: yellow is blended toward the ink until its luminance
    // is no higher than the muted ink's. It must stop short of the ink itself, so that some of the
    // hue is left.
    EXPECT_LE(relativeLuminance(light), relativeLuminance(lightInkMuted));
    EXPECT_NE(light, lightInk);
    // Already dark enough: unchanged.
    EXPECT_EQ(legibleOverBackdrop(lightInk, lightInk, lightInkMuted, false), lightInk);
    const PmColor purple = PmColor::fromArgb(0xFF3A0080);
    // With the dark flag the comparison turns round, and the result has to be at least as bright
    // as the muted ink.
    EXPECT_GE(
        relativeLuminance(legibleOverBackdrop(purple, darkInk, darkInkMuted, true)), relativeLuminance(darkInkMuted));
}

TEST(BackdropSampling, UnderTakesTheBlockBeneathTheRectangleWithTheScrimOver)
{
    // 4 x 2 samples: pixel i has red = 10 * i.
    QByteArray samples;
    for (int i = 0; i < 8; ++i) {
        samples.append(static_cast<char>(10 * i));
        samples.append(static_cast<char>(0));
        samples.append(static_cast<char>(0));
        samples.append(static_cast<char>(255));
    }
    // The arguments are the shared samples, their width in pixels, the scrim colour and its
    // opacity. The height follows from the byte count: 32 bytes / 4 / 4 gives 2 rows. Opacity 0
    // lets the raw reds through for the cases below.
    BackdropSampling sampling { std::make_shared<const QByteArray>(samples), 4, PmColor::fromArgb(0xFFFFFFFF), 0 };
    struct Case {
        QRectF rect;
        QSizeF screen;
        std::vector<int> reds;
    };
    // On a 400 x 200 screen each sample covers 100 x 100. The second rectangle spans x 150 to 250
    // and y 50 to 150, hence columns 1 and 2 of rows 0 and 1: pixels 1, 2, 5 and 6. The first ends
    // exactly at 100 and does not take in the next column. A rectangle off the screen or a screen
    // without width gives no samples.
    const Case cases[] = {
        { QRectF(0, 0, 100, 100), QSizeF(400, 200), { 0 } },
        { QRectF(150, 50, 100, 100), QSizeF(400, 200), { 10, 20, 50, 60 } },
        // The cover crops the sides: one sample pixel is 200 wide, the first starts at -200.
        { QRectF(0, 0, 10, 10), QSizeF(400, 400), { 10 } },
        { QRectF(-50, -50, 10, 10), QSizeF(400, 200), {} },
        { QRectF(0, 0, 10, 10), QSizeF(0, 200), {} },
    };
    for (const Case& c : cases) {
        const QByteArray out = sampling.under(c.rect, c.screen);
        // The size is asserted first because the loop indexes the returned bytes by the expected
        // count.
        ASSERT_EQ(out.size(), static_cast<qsizetype>(c.reds.size() * 4)) << c.rect.x();
        for (std::size_t i = 0; i < c.reds.size(); ++i) {
            EXPECT_EQ(static_cast<unsigned char>(out[static_cast<qsizetype>(i * 4)]), c.reds[i]);
            EXPECT_EQ(static_cast<unsigned char>(out[static_cast<qsizetype>(i * 4 + 3)]), 255);
        }
    }
    sampling.scrimOpacity = 0.5;
    const QByteArray half = sampling.under(QRectF(0, 0, 100, 100), QSizeF(400, 200));
    ASSERT_EQ(half.size(), 4);
    EXPECT_EQ(static_cast<unsigned char>(half[0]), 128); // round(255 * 0.5 + 0 * 0.5)
    EXPECT_EQ(static_cast<unsigned char>(half[1]), 128);
}

/// A straightforward Gaussian convolution with extended edges, the judge of the fast blur.
QImage referenceBlur(const QImage& source, double sigma)
{
    const QImage in = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The kernel reaches four sigmas each way, where the weight has fallen to exp(-8), about
    // 0.0003. Sigma 1.5 gives radius 6 and 13 weights. Sigma must be above 0, as 0 would make the
    // single weight 0 / 0.
    const int radius = static_cast<int>(std::ceil(sigma * 4));
    std::vector<double> kernel;
    double total = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel.push_back(std::exp(-(i * i) / (2 * sigma * sigma)));
        total += kernel.back();
    }
    // Scaling the weights to a sum of 1 keeps a plain area at its own colour and the results
    // within 0 to 255.
    for (double& k : kernel)
        k /= total;
    const int w = in.width();
    const int h = in.height();
    // The horizontal pass keeps doubles, so rounding happens once, after the vertical pass. Two
    // one-dimensional passes equal the full two-dimensional Gaussian. Clamping the index repeats
    // the edge pixel beyond the border.
    std::vector<double> tmp(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                double s = 0;
                for (int i = -radius; i <= radius; ++i)
                    s += kernel[static_cast<std::size_t>(i + radius)]
                        * in.constScanLine(y)[std::clamp(x + i, 0, w - 1) * 4 + c];
                tmp[static_cast<std::size_t>((y * w + x) * 4 + c)] = s;
            }
    QImage out(in.size(), in.format());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                double s = 0;
                for (int i = -radius; i <= radius; ++i)
                    s += kernel[static_cast<std::size_t>(i + radius)]
                        * tmp[static_cast<std::size_t>((std::clamp(y + i, 0, h - 1) * w + x) * 4 + c)];
                out.scanLine(y)[x * 4 + c] = static_cast<uchar>(std::lround(s));
            }
    return out;
}

TEST(BackdropPicture, BlurFollowsTheGaussianBellCurve)
{
    QImage picture(72, 48, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.fillRect(QRect(20, 10, 30, 20), Qt::white);
    // The stripe runs over the full width, so the blur also has to extend colour past the left and
    // right borders.
    painter.fillRect(QRect(0, 36, 72, 4), QColor(200, 40, 90));
    painter.end();
    for (double sigma : { 1.5, 4.0, 9.0 }) {
        const QImage fast = gaussianBlurred(picture, sigma);
        const QImage exact = referenceBlur(picture, sigma);
        ASSERT_EQ(fast.size(), picture.size());
        int worst = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width() * 4; ++x)
                worst = std::max(worst, std::abs(fast.constScanLine(y)[x] - exact.constScanLine(y)[x]));
        // The fast blur may differ from the exact one by up to 12 of 255 in the worst single
        // channel. Sigma 0 must hand the picture back unchanged.
        EXPECT_LE(worst, 12) << "sigma " << sigma;
    }
    EXPECT_EQ(gaussianBlurred(picture, 0), picture);
}

TEST(BackdropPicture, BucketsRoundUpTo256)
{
    EXPECT_EQ(backdropBucketOf(QSize(1280, 800)), QSize(1280, 1024));
    EXPECT_EQ(backdropBucketOf(QSize(1, 257)), QSize(256, 512));
    // Both sides have to be large enough; an equal area does not do, as the second pair shows.
    EXPECT_TRUE(bucketCovers(QSize(512, 512), QSize(512, 256)));
    EXPECT_FALSE(bucketCovers(QSize(512, 256), QSize(256, 512)));
}

TEST(BackdropPicture, DecodesAtTheSizeThatCoversTheBucket)
{
    QImage picture(1000, 500, QImage::Format_RGB32);
    picture.fill(QColor(30, 60, 90));
    const QByteArray png = encoded(picture, "PNG");
    struct Case {
        QSize bucket;
        double blur;
        QSize decoded;
    };
    // The scale is the larger of the two side ratios. For 256 x 256 that is 256 / 500, giving 512
    // x 256. The source is never enlarged here: 2048 x 2048 would need 4096 x 2048, or half that
    // with the blur, so the picture stays at 1000 x 500.
    const Case cases[] = {
        { QSize(512, 256), 0, QSize(512, 256) },
        // A strong blur decodes at half the cover size.
        { QSize(512, 256), 16, QSize(256, 128) },
        // Cover: the height decides.
        { QSize(256, 512), 0, QSize(1000, 500) },
        { QSize(2048, 2048), 40, QSize(1000, 500) },
        { QSize(256, 256), 0, QSize(512, 256) },
    };
    for (const Case& c : cases) {
        const PreparedBackdrop prepared = prepareBackdropNow(png, c.bucket, c.blur);
        EXPECT_EQ(prepared.image.size(), c.decoded) << c.bucket.width() << "x" << c.bucket.height();
        // Samples are at most 160 wide and keep the picture's proportions: 512 x 256 becomes 160 x
        // 80, which is 51200 bytes.
        const int sw = std::min(160, c.decoded.width());
        EXPECT_EQ(prepared.sampleWidth, sw);
        const int sh = std::max(1, static_cast<int>(std::lround(double(sw) * c.decoded.height() / c.decoded.width())));
        ASSERT_EQ(prepared.samples->size(), sw * sh * 4);
        // Byte 0 is red and byte 2 blue, so the samples are in RGBA order whatever order the image
        // format uses in memory.
        EXPECT_EQ(static_cast<unsigned char>(prepared.samples->at(0)), 30);
        EXPECT_EQ(static_cast<unsigned char>(prepared.samples->at(2)), 90);
        EXPECT_EQ(static_cast<unsigned char>(prepared.samples->at(3)), 255);
    }
}

TEST(BackdropPicture, BadBytesAreAClearErrorAndNoPicture)
{
    EXPECT_THROW(prepareBackdropNow(QByteArray("not a picture"), QSize(256, 256), 0), BackdropException);
    // Through the task the failure surfaces as the same exception, thrown to whoever waits for it.
    EXPECT_THROW(waitForTask(prepareBackdrop(QByteArray(), QSize(256, 256), 0)), BackdropException);
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::red);
    EXPECT_TRUE(waitForTask(isDecodablePicture(encoded(tiny, "PNG"))));
    EXPECT_TRUE(isDecodablePictureNow(encoded(tiny, "JPEG")));
    // A valid GIF signature alone is no picture: the check has to get past the header.
    EXPECT_FALSE(waitForTask(isDecodablePicture(QByteArray("GIF89a"))));
    EXPECT_FALSE(isDecodablePictureNow(QByteArray()));
}

TEST(BackdropPicture, PreparesOffTheMainThread)
{
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const PreparedBackdrop prepared = waitForTask(prepareBackdrop(encoded(picture, "JPEG"), QSize(256, 256), 20));
    EXPECT_FALSE(prepared.image.isNull());
    // Covering 256 x 256 would take 384 x 256. Even half of that is wider than 160, so the sample
    // width is at its limit.
    EXPECT_EQ(prepared.sampleWidth, 160);
}

} // namespace
} // namespace pelmora
