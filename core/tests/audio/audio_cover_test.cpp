/*
 * Checks how cover art is prepared for upload and how small JPEG thumbnails are made. The helpers
 * build pictures in memory, encode them and decode the results, so no files on disk are needed.
 * Noise gives files that are too large in bytes, and single-colour pictures test the pixel limits
 * on their own. Covers within the limits must come back byte for byte, others as a smaller JPEG,
 * and bytes that cannot be decoded as nothing. The asynchronous form is held to the result of the
 * synchronous one.
 */
#include "audio/audio_cover.h"

#include "wait_for.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <random>

namespace pelmora {
namespace {

// A picture of random pixels, which compresses badly: the way to get large files from small sizes.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    // The seed depends on the size alone, so the same size gives the same pixels in each run and
    // the encoded sizes stay comparable.
    std::mt19937 random(width * 7919 + height);
    for (int y = 0; y < height; ++y) {
        // Rows are filled one at a time because QImage pads each row to a multiple of four bytes:
        // a row of 10 pixels has 30 bytes of colour in 32 bytes of memory.
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x)
            line[x] = uchar(random());
    }
    return image;
}

QImage plain(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(QColor(200, 40, 90));
    return image;
}

// A quality of -1 leaves the choice to the image writer. A failed write is recorded as a test
// failure, but the function still returns the bytes it has.
QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

// A JPEG whose EXIF orientation says the camera was turned a quarter clockwise.
QByteArray jpegTurnedAQuarter(const QImage& image)
{
    const QByteArray jpeg = encoded(image, "jpeg", 90);
    // The lengths are given explicitly because the literals contain zero bytes, at which a plain C
    // string would end. "MM" marks big-endian numbers, and the 8 is the offset of the directory
    // that follows the header.
    const QByteArray exif = QByteArray("Exif\0\0", 6) + QByteArray("MM\0\x2a\0\0\0\x08", 8)
        + QByteArray("\0\x01", 2) // one entry: Orientation (0x0112), SHORT, 1 value, 6
        + QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + QByteArray("\0\0\0\0", 4);
    // The length field of a JPEG segment counts its own two bytes but not the marker: 6 + 8 + 2 +
    // 12 + 4 = 32 bytes of EXIF give 34.
    const int length = int(exif.size()) + 2;
    QByteArray segment("\xff\xe1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(exif);
    // The first two bytes are the start-of-image marker, which has to stay in front, so the EXIF
    // segment is inserted right after it.
    return jpeg.first(2) + segment + jpeg.sliced(2);
}

QImage decoded(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Orientation is applied on reading, so the size checked is the one a viewer sees. A prepared
    // cover that lost its turn, or was turned twice, would show the wrong sides.
    reader.setAutoTransform(true);
    return reader.read();
}

TEST(AudioCoverForUpload, PngAndJpegWithinTheLimitsGoUnchanged)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* mimeType;
    };
    const Case cases[] = {
        { "a PNG of 1000 x 1000", encoded(plain(1000, 1000), "png"), "image/png" },
        { "a PNG of exactly 1400 x 1400", encoded(plain(1400, 1400), "png"), "image/png" },
        { "a PNG with transparency", encoded(plain(300, 200, QImage::Format_ARGB32), "png"), "image/png" },
        { "a JPEG of 1400 x 900", encoded(plain(1400, 900), "jpeg"), "image/jpeg" },
        // Within the limits as stored: the orientation is the network's to apply.
        { "a turned JPEG", jpegTurnedAQuarter(plain(1400, 700)), "image/jpeg" },
    };
    for (const Case& c : cases) {
        // A case that is over the byte limit would be re-encoded for that reason, so the input is
        // checked before the result.
        ASSERT_LE(c.bytes.size(), audioCoverMaxBytes) << c.what;
        const std::optional<PreparedAudioCover> cover = audioCoverForUploadSync(c.bytes);
        ASSERT_TRUE(cover) << c.what;
        EXPECT_EQ(cover->mimeType.toStdString(), std::string(c.mimeType)) << c.what;
        // Equal bytes prove that nothing was decoded and encoded again, which would cost a JPEG
        // some quality.
        EXPECT_EQ(cover->bytes, c.bytes) << c.what;
    }
}

TEST(AudioCoverForUpload, AnythingElseBecomesAJpegWithinTheLimits)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QSize size; // of the prepared JPEG
    };
    const QByteArray largePng = encoded(noise(1000, 1000), "png");
    // At 1000 x 1000 the picture is within the pixel limits, so only its bytes can force the
    // conversion. If noise ever compressed below the limit, the case would test nothing.
    ASSERT_GT(largePng.size(), audioCoverMaxBytes);
    const QByteArray largeJpeg = encoded(noise(1000, 1000), "jpeg", 100);
    ASSERT_GT(largeJpeg.size(), audioCoverMaxBytes);
    // The longer side is brought down to 1400 and the other follows: 1500 x 1000 gives 1000 * 1400
    // / 1500 = 933. The turned picture is stored as 2000 x 1000 but seen as 1000 x 2000, which
    // gives 700 x 1400. Pictures under the limit are not enlarged.
    const Case cases[] = {
        { "a JPEG wider than 1400 px", encoded(noise(1500, 1000), "jpeg", 80), QSize(1400, 933) },
        { "a PNG taller than 1400 px", encoded(plain(700, 2800), "png"), QSize(700 / 2, 1400) },
        { "a PNG over the byte limit", largePng, QSize(1000, 1000) },
        { "a JPEG over the byte limit", largeJpeg, QSize(1000, 1000) },
        { "a BMP", encoded(plain(64, 48), "bmp"), QSize(64, 48) },
        { "a GIF",
            QByteArray::fromHex(
                "47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b"),
            QSize(1, 1) },
        { "a JPEG turned a quarter", jpegTurnedAQuarter(plain(2000, 1000)), QSize(700, 1400) },
    };
    for (const Case& c : cases) {
        const std::optional<PreparedAudioCover> cover = audioCoverForUploadSync(c.bytes);
        ASSERT_TRUE(cover) << c.what;
        EXPECT_EQ(cover->mimeType, QStringLiteral("image/jpeg")) << c.what;
        EXPECT_LT(cover->bytes.size(), audioCoverMaxBytes) << c.what;
        // The type is also read from the bytes, so a wrong label on the result cannot pass.
        EXPECT_EQ(audioCoverMimeTypeOf(cover->bytes), QStringLiteral("image/jpeg")) << c.what;
        const QImage image = decoded(cover->bytes);
        // Scaling may round the shorter side either way.
        EXPECT_NEAR(image.width(), c.size.width(), 1) << c.what;
        EXPECT_NEAR(image.height(), c.size.height(), 1) << c.what;
        // The longer side has no tolerance, since one pixel more would break the limit.
        EXPECT_EQ(std::max(image.width(), image.height()), std::max(c.size.width(), c.size.height())) << c.what;
    }
}

TEST(AudioCoverForUpload, BytesThatAreNoPictureGiveNone)
{
    const QByteArray png = encoded(plain(20, 20), "png");
    // Two of these begin with a real PNG or JPEG signature, so passing the signature check must
    // not be enough: the picture has to decode as well.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not a picture at all"),
        QByteArray("\x89PNG\r\n\x1a\n", 8),
        QByteArray("\xff\xd8\xff\xe0 garbage after a JPEG signature", 36),
        QByteArray(2000, '\0'),
    };
    for (const QByteArray& bytes : cases) {
        EXPECT_FALSE(audioCoverForUploadSync(bytes)) << bytes.left(16).toHex().toStdString();
        EXPECT_FALSE(testing::waitForTask(audioCoverForUpload(bytes))) << bytes.left(16).toHex().toStdString();
    }
}

TEST(AudioCoverForUpload, TheAsynchronousFormGivesTheSameCover)
{
    const QByteArray kept = encoded(plain(100, 100), "png");
    const QByteArray wide = encoded(noise(1800, 600), "jpeg", 85);
    // One picture goes through unchanged and the other has to be scaled, so both ways are
    // compared.
    for (const QByteArray& bytes : { kept, wide }) {
        const std::optional<PreparedAudioCover> cover = testing::waitForTask(audioCoverForUpload(bytes));
        EXPECT_EQ(cover, audioCoverForUploadSync(bytes));
    }
    const QImage scaled = decoded(testing::waitForTask(audioCoverForUpload(wide))->bytes);
    EXPECT_EQ(scaled.width(), 1400);
    // 600 * 1400 / 1800 is 466.7, hence 467 with one pixel of tolerance.
    EXPECT_NEAR(scaled.height(), 467, 1);
}

TEST(AudioThumbnailJpeg, TakesTheFirstQualityThatFitsAndGivesUpBelowTheLast)
{
    const QImage image = noise(400, 300);
    const QByteArray source = encoded(image, "png");
    // The encodings the qualities give, made the same way.
    std::vector<QByteArray> byQuality;
    // The order matters: the function is expected to try the qualities from the highest down, and
    // the checks below use the index as the number of the attempt.
    for (const int quality : { 88, 76, 64, 52, 40 })
        byQuality.push_back(encoded(image, "jpeg", quality));
    // Needed for the third check below: with a limit one byte above the size at 64, the encoding
    // at 76 is too large only if it is really bigger.
    ASSERT_GT(byQuality[1].size(), byQuality[2].size());

    // The 400 equals the width of the picture, so nothing is scaled and the bytes can be compared
    // exactly.
    EXPECT_EQ(audioThumbnailJpegSync(source, 400, byQuality[0].size() + 1), byQuality[0]);
    // The limit is strict: an encoding of exactly the limit is too large.
    EXPECT_EQ(audioThumbnailJpegSync(source, 400, byQuality[0].size()), byQuality[1]);
    EXPECT_EQ(audioThumbnailJpegSync(source, 400, byQuality[2].size() + 1), byQuality[2]);
    // Even the last quality is not below this limit, so there is no thumbnail rather than one that
    // is too large.
    EXPECT_EQ(audioThumbnailJpegSync(source, 400, byQuality[4].size()), std::nullopt);
}

TEST(AudioCoverMimeTypeOf, BySignatureAlone)
{
    // Eight bytes are needed for PNG and three for JPEG; a PNG signature cut to seven is not
    // recognised.
    EXPECT_EQ(audioCoverMimeTypeOf(QByteArray("\x89PNG\r\n\x1a\n", 8)), QStringLiteral("image/png"));
    EXPECT_EQ(audioCoverMimeTypeOf(QByteArray("\xff\xd8\xff", 3)), QStringLiteral("image/jpeg"));
    EXPECT_EQ(audioCoverMimeTypeOf(QByteArray("\x89PNG\r\n\x1a", 7)), std::nullopt);
    EXPECT_EQ(audioCoverMimeTypeOf(QByteArray("GIF89a")), std::nullopt);
    EXPECT_EQ(audioCoverMimeTypeOf(QByteArray()), std::nullopt);
}

} // namespace
} // namespace pelmora
