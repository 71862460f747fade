/*
 * Tests fitting photos to a network's limits on bytes, pixels, sides, aspect and file type,
 * together with the framing and edge colours that belong to it. One table runs fitPhoto over many
 * shapes and compares the result with what ImageMagick reads from the fitted bytes, so a wrong
 * size in the result cannot confirm itself; libvips does the same for one large photo. The
 * remaining tests feed in broken bytes, or paint pictures in known colours and look at single
 * pixels or edge values afterwards.
 */
#include "media/photo_decoding.h"
#include "media/photo_fitting.h"

#include "test_photos.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelmora {
namespace {

using testing::encodedAs;
using testing::identify;
using testing::jpegPhoto;
using testing::photoPicture;
using testing::vipsheader;
using testing::waitForTask;

// Starts from a default PhotoFit, so change names only the limits a case is about.
PhotoFit fitWith(std::function<void(PhotoFit&)> change)
{
    PhotoFit fit;
    fit.label = QStringLiteral("Test");
    change(fit);
    return fit;
}

struct FitCase {
    const char* name;
    int width;
    int height;
    const char* format; // "jpeg" or "png"
    PhotoFit fit;
    PhotoFitMode mode;
    int wantWidth; // 0: no result
    // Zero or less when the exact size is not known beforehand. Then only a smaller width and the
    // kept aspect are checked, and wantWidth merely has to differ from 0.
    int wantHeight;
    const char* wantType; // ImageMagick's name: "JPEG", "PNG"
};

// Networks' limits over photos of many shapes; every result is read back by ImageMagick.
TEST(PhotoFitting, NetworksLimitsOverPhotosOfManyShapes)
{
    const PhotoFit bluesky = fitWith([](PhotoFit& f) {
        f.maxBytes = 1'000'000;
        f.mimeTypes
            = QSet<QString> { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/webp") };
    });
    // 4000 x 3000 shrinks by the root of 2,000,000 / 12,000,000, about 0.408, and is rounded down
    // to 1632 x 1224, or 1,997,568 pixels.
    const PhotoFit pixels2m = fitWith([](PhotoFit& f) { f.maxPixels = 2'000'000; });
    // 7000 down to 2560 is a factor of about 0.3657: 1462.9 x 1097.1, rounded down to 1462 x 1097
    // with a sum of 2559.
    const PhotoFit sides2560 = fitWith([](PhotoFit& f) { f.maxSideSum = 2560; });
    // The 1000 x 1000 row has exactly this many pixels and still shrinks to 999 x 999, so the
    // count has to stay below the limit.
    const PhotoFit pixels1m = fitWith([](PhotoFit& f) { f.maxPixels = 1'000'000; });
    // For 790 x 1000, cropping shortens the height to 790 / 0.8 = 987.5, rounded to 988, while a
    // border or colour fill widens it to 1000 x 0.8 = 800. At the other end, 3000 x 1000 is
    // cropped to a width of 1.91 x 1000 = 1910.
    const PhotoFit portrait = fitWith([](PhotoFit& f) {
        f.minAspect = 0.8;
        f.maxAspect = 1.91;
    });
    const PhotoFit jpegOnly
        = fitWith([](PhotoFit& f) { f.mimeTypes = QSet<QString> { QStringLiteral("image/jpeg") }; });
    const PhotoFit tiny = fitWith([](PhotoFit& f) { f.maxBytes = 20'000; });
    // A photo that already has one of these sizes keeps it, as 400 x 300 does. The 1024 x 768 and
    // 900 x 900 photos go to the first size in the list.
    const PhotoFit exact = fitWith([](PhotoFit& f) {
        f.minAspect = 4.0 / 3.0;
        f.maxAspect = 4.0 / 3.0;
        f.exactSizes = QList<PixelSize> { { 800, 600 }, { 400, 300 } };
    });
    // An exact size leaves no room for shrinking, so a photo that stays over 2,000 bytes at 800 x
    // 600 gives no result.
    const PhotoFit exactTiny = fitWith([](PhotoFit& f) {
        f.exactSizes = QList<PixelSize> { { 800, 600 } };
        f.maxBytes = 2'000;
    });
    const PhotoFit panorama = fitWith([](PhotoFit& f) {
        f.minAspect = 0.1;
        f.maxAspect = 10.0;
        f.maxPixels = 36'152'320;
    });

    const FitCase cases[] = {
        { "4000x3000 under 2,000,000 pixels", 4000, 3000, "jpeg", pixels2m, PhotoFitMode::pad, 1632, 1224, "JPEG" },
        { "4000x3000 under a side sum of 2560", 4000, 3000, "jpeg", sides2560, PhotoFitMode::pad, 1462, 1097, "JPEG" },
        { "1000x1000 at exactly the pixel limit", 1000, 1000, "png", pixels1m, PhotoFitMode::pad, 999, 999, "PNG" },
        { "aspect 0.797 within the slack", 797, 1000, "jpeg", portrait, PhotoFitMode::crop, 797, 1000, "JPEG" },
        { "aspect 0.79 cropped", 790, 1000, "jpeg", portrait, PhotoFitMode::crop, 790, 988, "JPEG" },
        { "aspect 0.79 bordered", 790, 1000, "jpeg", portrait, PhotoFitMode::pad, 800, 1000, "JPEG" },
        { "aspect 0.79 colour-filled", 790, 1000, "jpeg", portrait, PhotoFitMode::color, 800, 1000, "JPEG" },
        { "1080x1920 cropped to 4:5", 1080, 1920, "jpeg", portrait, PhotoFitMode::crop, 1080, 1350, "JPEG" },
        { "a wide panorama cropped to 1.91", 3000, 1000, "jpeg", portrait, PhotoFitMode::crop, 1910, 1000, "JPEG" },
        { "fit off keeps the aspect", 1080, 1920, "jpeg", portrait, PhotoFitMode::off, 1080, 1920, "JPEG" },
        { "an exact size kept", 400, 300, "jpeg", exact, PhotoFitMode::crop, 400, 300, "JPEG" },
        { "1024x768 to the first exact size", 1024, 768, "jpeg", exact, PhotoFitMode::crop, 800, 600, "JPEG" },
        { "a square to an exact size", 900, 900, "jpeg", exact, PhotoFitMode::pad, 800, 600, "JPEG" },
        { "an exact size over the bytes", 1024, 768, "jpeg", exactTiny, PhotoFitMode::crop, 0, 0, "" },
        { "PNG where only JPEG goes", 640, 480, "png", jpegOnly, PhotoFitMode::pad, 640, 480, "JPEG" },
        { "PNG accepted stays PNG", 600, 400, "png", bluesky, PhotoFitMode::pad, 600, 400, "PNG" },
        { "a tall strip within 0.1 to 10", 200, 1900, "jpeg", panorama, PhotoFitMode::crop, 200, 1900, "JPEG" },
        { "shrunk until under the bytes", 1200, 900, "jpeg", tiny, PhotoFitMode::pad, 1, -1, "JPEG" },
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = encodedAs(photoPicture(c.width, c.height), c.format, 95);
        // The format name serves twice, for the encoder and as the end of the MIME type.
        const QString mime = QStringLiteral("image/") + QString::fromLatin1(c.format);
        const auto fitted = waitForTask(fitPhoto(bytes, mime, c.fit, c.mode));
        if (c.wantWidth == 0) {
            EXPECT_FALSE(fitted);
            continue;
        }
        ASSERT_TRUE(fitted);
        const auto seen = identify(fitted->bytes);
        ASSERT_TRUE(seen) << "identify could not read the fitted file";
        EXPECT_EQ(seen->format, QString::fromLatin1(c.wantType));
        // The size reported with the result has to agree with the file itself, whichever size the
        // row expects.
        EXPECT_EQ(seen->width, fitted->width);
        EXPECT_EQ(seen->height, fitted->height);
        // Made a QByteArray so that the text is compared; two plain char pointers would compare
        // addresses.
        EXPECT_EQ(fitted->mimeType,
            c.wantType == QByteArray("PNG") ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"));
        if (c.wantHeight > 0) {
            EXPECT_EQ(seen->width, c.wantWidth);
            EXPECT_EQ(seen->height, c.wantHeight);
        } else {
            // Shrunk by the ladder: smaller, the aspect kept within a pixel.
            EXPECT_LT(seen->width, c.width);
            EXPECT_NEAR(static_cast<double>(seen->width) / seen->height, static_cast<double>(c.width) / c.height, 0.01);
        }
        if (c.fit.maxBytes) {
            EXPECT_LE(fitted->bytes.size(), *c.fit.maxBytes);
        }
        EXPECT_TRUE(seen->exif.isEmpty()) << seen->exif.toStdString();
    }
}

// The large phone photo: 24 megapixels at about 6 MB down to Bluesky's byte limit, the aspect kept,
// judged by libvips.
TEST(PhotoFitting, ALargePhonePhotoGetsUnderBlueskysLimit)
{
    const QByteArray big = jpegPhoto(6000, 4000, 90);
    // The input has to be far over the limit, or the test would not show any shrinking.
    ASSERT_GT(big.size(), 3'000'000);
    const PhotoFit bluesky = fitWith([](PhotoFit& f) { f.maxBytes = 1'000'000; });
    const auto fitted = waitForTask(fitPhoto(big, QStringLiteral("image/jpeg"), bluesky, PhotoFitMode::pad));
    ASSERT_TRUE(fitted);
    EXPECT_LE(fitted->bytes.size(), 1'000'000);
    const auto width = vipsheader(fitted->bytes, QStringLiteral("width"));
    const auto height = vipsheader(fitted->bytes, QStringLiteral("height"));
    ASSERT_TRUE(width && height) << "vipsheader is missing (libvips-tools)";
    EXPECT_EQ(width->toInt(), fitted->width);
    EXPECT_EQ(height->toInt(), fitted->height);
    // Leaves room for rounding to whole pixels: at a height near 1000, one pixel of width changes
    // the ratio by 0.001.
    EXPECT_NEAR(width->toDouble() / height->toDouble(), 1.5, 0.005);
}

TEST(PhotoFitting, UndecodableBytesAreRefusedWithAClearError)
{
    const QByteArray noise = QByteArray("this is not a photo at all, only words");
    try {
        waitForTask(fitPhoto(noise, QStringLiteral("image/jpeg"), PhotoFit {}, PhotoFitMode::pad));
        FAIL() << "no error";
    } catch (const PhotoDecodeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The file is not a picture this computer can decode."));
    }
    // 300 bytes still begin like a JPEG, so the refusal has to come from decoding and not from a
    // look at the first bytes.
    QByteArray cut = jpegPhoto(400, 300);
    cut.truncate(300);
    EXPECT_THROW(
        waitForTask(fitPhoto(cut, QStringLiteral("image/jpeg"), PhotoFit {}, PhotoFitMode::pad)), PhotoDecodeException);
}

TEST(PhotoFitting, ATransparentGifIsFittedOverBlack)
{
    // The left half stays transparent and the right half becomes white, so one picture shows both
    // the background and the content.
    QImage frame(40, 20, QImage::Format_ARGB32);
    frame.fill(Qt::transparent);
    for (int x = 20; x < 40; ++x)
        for (int y = 0; y < 20; ++y)
            frame.setPixel(x, y, qRgb(255, 255, 255));
    const QByteArray gif = testing::convertedBy(encodedAs(frame, "png"), QStringLiteral("gif"));
    ASSERT_TRUE(isGifBytes(gif)) << "ImageMagick's convert made no GIF";
    const PhotoFit jpegOnly
        = fitWith([](PhotoFit& f) { f.mimeTypes = QSet<QString> { QStringLiteral("image/jpeg") }; });
    const auto fitted = waitForTask(fitPhoto(gif, QStringLiteral("image/gif"), jpegOnly, PhotoFitMode::pad));
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->mimeType, QStringLiteral("image/jpeg"));
    const QImage back = QImage::fromData(fitted->bytes);
    // JPEG has no transparency, so the left half needs a background colour. The limits of 16 and
    // 240 allow for the small changes of lossy encoding.
    EXPECT_LT(qGray(back.pixel(5, 10)), 16);
    EXPECT_GT(qGray(back.pixel(35, 10)), 240);
}

TEST(PhotoFitting, EdgeColoursFindSkyAndGrass)
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(QColor(40, 110, 230));
    for (int y = 100; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            image.setPixel(x, y, qRgb(30, 160, 40));
    const EdgeColours edges = edgeColours(image, true);
    // The colours as 0xRRGGBB: the upper (40, 110, 230) is 28 6E E6 in hex, and the lower (30,
    // 160, 40) is 1E A0 28. first belongs to the top edge, second to the bottom.
    EXPECT_EQ(edges.first, 0x286EE6u);
    EXPECT_EQ(edges.second, 0x1EA028u);
    // Takes the way through encoding and decoding; PNG loses nothing, so the result has to be
    // identical.
    const auto fromBytes = waitForTask(edgeColoursOf(encodedAs(image, "png"), true));
    ASSERT_TRUE(fromBytes);
    EXPECT_EQ(*fromBytes, edges);
}

TEST(PhotoFitting, AFramedSquareGetsBlurredBordersAboveAndBelow)
{
    QImage square(600, 600, QImage::Format_RGB32);
    square.fill(QColor(200, 40, 40));
    // The square grows to the full width, 1080 x 1080, which leaves (1920 - 1080) / 2 = 420 rows
    // above and below. Row 100, read further down, therefore lies in the border and row 960 in the
    // photo.
    const auto png = waitForTask(framePhotoPng(encodedAs(square, "png"), 1080, 1920, PhotoFitMode::off));
    ASSERT_TRUE(png);
    const auto seen = identify(*png);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->format, QStringLiteral("PNG"));
    EXPECT_EQ(seen->width, 1080);
    EXPECT_EQ(seen->height, 1920);
    const QImage back = QImage::fromData(*png);
    EXPECT_FALSE(back.hasAlphaChannel());
    // The borders are the photo's own colours, blurred and stretched: near red, never black.
    EXPECT_GT(qRed(back.pixel(540, 100)), 150);
    EXPECT_GT(qRed(back.pixel(540, 960)), 190);
    // Undecodable bytes give an empty result here, where fitPhoto throws.
    EXPECT_FALSE(waitForTask(framePhotoPng(QByteArray("nope"), 10, 10, PhotoFitMode::crop)));
}

} // namespace
} // namespace pelmora
