#include "media/photo_decoding.h"
#include "media/photo_metadata.h"

#include "test_photos.h"
#include "wait_for.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::encodedAs;
using testing::identify;
using testing::jpegPhoto;
using testing::waitForTask;
using testing::withExif;

TEST(PhotoDecoding, ALargeJpegIsReducedWhileDecodingAndEndsAtTheLimit)
{
    const QByteArray bytes = jpegPhoto(4000, 3000, 85);
    const auto limited = waitForTask(decodePhotoPixels(bytes, 1920));
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->width, 1920);
    EXPECT_EQ(limited->height, 1440);
    EXPECT_EQ(limited->bytes.size(), 1920 * 1440 * 4);
    const auto whole = waitForTask(decodePhotoPixels(bytes, 5000));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 4000);
    EXPECT_EQ(whole->height, 3000);

    // libjpeg's scaled decoding: what comes out of the decoder is the nearest eighth above the need, not
    // the whole picture.
    const UprightPicture reduced = decodeUpright(bytes, [](QSize) { return QSize(1920, 1440); });
    EXPECT_EQ(reduced.fullSize, QSize(4000, 3000));
    EXPECT_EQ(reduced.image.size(), QSize(2000, 1500));
}

TEST(PhotoDecoding, TheExifOrientationTurnsThePhotoUpright)
{
    const QByteArray turned = withExif(jpegPhoto(400, 300), 6, false);
    const auto pixels = waitForTask(decodePhotoPixels(turned, 1000));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 300);
    EXPECT_EQ(pixels->height, 400);
    // Reduced and turned at once.
    const UprightPicture reduced = decodeUpright(turned, [](QSize) { return QSize(150, 200); });
    EXPECT_EQ(reduced.fullSize, QSize(300, 400));
    EXPECT_EQ(reduced.image.size(), QSize(150, 200));
}

TEST(PhotoDecoding, LuminanceAndEdgesOfPlainPhotos)
{
    struct Case {
        QColor colour;
        double luminance;
        std::uint32_t edge;
    };
    for (const Case& c : { Case { Qt::white, 1.0, 0xFFFFFFu }, Case { Qt::black, 0.0, 0u } }) {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(c.colour);
        const auto pixels = waitForTask(decodePhotoPixels(encodedAs(image, "png"), 720));
        ASSERT_TRUE(pixels);
        EXPECT_DOUBLE_EQ(pixels->luminance, c.luminance);
        EXPECT_EQ(pixels->topEdge, c.edge);
        EXPECT_EQ(pixels->bottomEdge, c.edge);
    }
}

TEST(PhotoDecoding, SixteenBitPngAndBadBytes)
{
    QImage deep(30, 20, QImage::Format_RGBA64);
    deep.fill(QColor(10, 200, 30));
    const auto pixels = waitForTask(decodePhotoPixels(encodedAs(deep, "png"), 720));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->bytes.size(), 30 * 20 * 4);
    EXPECT_EQ(static_cast<std::uint8_t>(pixels->bytes[1]), 200);
    EXPECT_FALSE(waitForTask(decodePhotoPixels(QByteArray("\x01\x02\x03 random", 10), 720)));
    EXPECT_THROW(decodeUpright(QByteArray("random words")), PhotoDecodeException);
}

// GPS and the other identifying tags leave, the orientation and the pixels stay; ImageMagick is the judge.
TEST(PhotoMetadata, GpsLeavesAJpegWhileItsOrientationAndPixelsStay)
{
    const QByteArray plain = jpegPhoto(64, 48);
    const QByteArray tagged = withExif(plain, 6, true);
    const auto before = identify(tagged);
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->exif.contains(QStringLiteral("GPSLatitude"))) << before->exif.toStdString();

    const QByteArray stripped = withoutPrivateMetadata(tagged);
    const auto after = identify(stripped);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->exif.contains(QStringLiteral("GPS"))) << after->exif.toStdString();
    EXPECT_FALSE(after->exif.contains(QStringLiteral("PhoneCo")));
    EXPECT_FALSE(stripped.contains("taken at home"));
    EXPECT_TRUE(after->exif.contains(QStringLiteral("Orientation=6"))) << after->exif.toStdString();
    EXPECT_EQ(QImage::fromData(stripped), QImage::fromData(tagged));

    // Without a turn nothing of the EXIF block is kept; a clean file stays byte for byte.
    const auto upright = identify(withoutPrivateMetadata(withExif(plain, 1, true)));
    ASSERT_TRUE(upright);
    EXPECT_TRUE(upright->exif.isEmpty()) << upright->exif.toStdString();
    EXPECT_EQ(withoutPrivateMetadata(plain), plain);
    EXPECT_EQ(withoutPrivateMetadata(QByteArray("not a picture")), QByteArray("not a picture"));
}

TEST(PhotoMetadata, PngAndWebpLoseTheirMetadataChunks)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(QColor(1, 2, 3));
    image.setText(QStringLiteral("Location"), QStringLiteral("48.858, 2.294"));
    const QByteArray png = encodedAs(image, "png");
    ASSERT_TRUE(png.contains("48.858"));
    const QByteArray cleanPng = withoutPrivateMetadata(png);
    EXPECT_FALSE(cleanPng.contains("48.858"));
    EXPECT_EQ(QImage::fromData(cleanPng).pixel(3, 3), image.pixel(3, 3));

    // A WebP with EXIF, made by ImageMagick from the tagged JPEG.
    const QByteArray webp = testing::convertedBy(withExif(testing::jpegPhoto(40, 30), 1, true), QStringLiteral("webp"));
    if (webp.isEmpty() || !webp.contains("EXIF"))
        GTEST_SKIP() << "this ImageMagick writes no WebP with EXIF";
    const QByteArray cleanWebp = withoutPrivateMetadata(webp);
    EXPECT_FALSE(cleanWebp.contains("EXIF"));
    const auto seen = identify(cleanWebp);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->width, 40);
    EXPECT_FALSE(seen->exif.contains(QStringLiteral("GPS")));
}

} // namespace
} // namespace pelmora
