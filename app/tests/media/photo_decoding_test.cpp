/*
 * Tests how photos are decoded into pixels and how identifying metadata is taken out of picture
 * files. The decoding tests look at reduced sizes, the EXIF turn, edge colours and the answer to
 * broken bytes. The metadata tests plant traces such as GPS tags, comments and text chunks, clean
 * the file, and search for the traces both in the bytes and in ImageMagick's reading. Cleaning has
 * three entry points: withoutPrivateMetadata returns bytes even for input it does not know,
 * cleanedOfPrivateMetadata returns nothing for a file it cannot clean, and
 * withoutPrivateMetadataOnRead wraps an upload reader and throws for such a file.
 */
#include "media/photo_decoding.h"
#include "media/photo_metadata.h"
#include "model/publish_result.h"

#include "test_photos.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <map>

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
    // The limit applies to the longer side, and the other follows: 3000 x 1920 / 4000 = 1440.
    EXPECT_EQ(limited->width, 1920);
    EXPECT_EQ(limited->height, 1440);
    // Four bytes for each pixel, with no padding at the end of a row.
    EXPECT_EQ(limited->bytes.size(), 1920 * 1440 * 4);
    // A limit above the photo's size does not enlarge it.
    const auto whole = waitForTask(decodePhotoPixels(bytes, 5000));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 4000);
    EXPECT_EQ(whole->height, 3000);

    // libjpeg's scaled decoding: what comes out of the decoder is the nearest eighth above the need, not
    // the whole picture.
    const UprightPicture reduced = decodeUpright(bytes, [](QSize) { return QSize(1920, 1440); });
    EXPECT_EQ(reduced.fullSize, QSize(4000, 3000));
    // Half of 4000 x 3000, that is 4/8, covers the 1920 x 1440 asked for; 3/8 would give 1500 x
    // 1125 and be too small.
    EXPECT_EQ(reduced.image.size(), QSize(2000, 1500));
}

TEST(PhotoDecoding, TheExifOrientationTurnsThePhotoUpright)
{
    // Orientation 6 asks for a quarter turn, so the stored 400 x 300 has to come out as 300 x 400.
    const QByteArray turned = withExif(jpegPhoto(400, 300), 6, false);
    const auto pixels = waitForTask(decodePhotoPixels(turned, 1000));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 300);
    EXPECT_EQ(pixels->height, 400);
    // Reduced and turned at once.
    const UprightPicture reduced = decodeUpright(turned, [](QSize) { return QSize(150, 200); });
    // Given after the turn, like the size the callback returns; the stored width and height are
    // the other way round.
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
        // The picture is smaller than 720 and PNG is lossless, so the colours arrive unchanged and
        // can be compared exactly.
        const auto pixels = waitForTask(decodePhotoPixels(encodedAs(image, "png"), 720));
        ASSERT_TRUE(pixels);
        EXPECT_DOUBLE_EQ(pixels->luminance, c.luminance);
        EXPECT_EQ(pixels->topEdge, c.edge);
        EXPECT_EQ(pixels->bottomEdge, c.edge);
    }
}

TEST(PhotoDecoding, SixteenBitPngAndBadBytes)
{
    // 16 bits for each channel, which has to come out as the same four bytes a pixel as other
    // photos.
    QImage deep(30, 20, QImage::Format_RGBA64);
    deep.fill(QColor(10, 200, 30));
    const auto pixels = waitForTask(decodePhotoPixels(encodedAs(deep, "png"), 720));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->bytes.size(), 30 * 20 * 4);
    // Byte 1 is the green of the first pixel. Where char is signed, 200 would read as -56, hence
    // the cast.
    EXPECT_EQ(static_cast<std::uint8_t>(pixels->bytes[1]), 200);
    // The two ways in answer bad bytes differently: decodePhotoPixels gives an empty result,
    // decodeUpright throws.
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
    // Without this check, a tag that was never written would count as removed further down.
    ASSERT_TRUE(before->exif.contains(QStringLiteral("GPSLatitude"))) << before->exif.toStdString();

    const QByteArray stripped = withoutPrivateMetadata(tagged);
    const auto after = identify(stripped);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->exif.contains(QStringLiteral("GPS"))) << after->exif.toStdString();
    EXPECT_FALSE(after->exif.contains(QStringLiteral("PhoneCo")));
    EXPECT_FALSE(stripped.contains("taken at home"));
    // This tag has to survive, or a viewer would show the photo lying on its side.
    EXPECT_TRUE(after->exif.contains(QStringLiteral("Orientation=6"))) << after->exif.toStdString();
    // Holds when the compressed picture data is carried over; encoding the JPEG a second time
    // would be likely to alter pixels.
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
    // Shows that the text stands uncompressed in the file. Otherwise the search in the cleaned
    // bytes would find nothing whether or not the chunk was removed.
    ASSERT_TRUE(png.contains("48.858"));
    const QByteArray cleanPng = withoutPrivateMetadata(png);
    EXPECT_FALSE(cleanPng.contains("48.858"));
    // The picture has a single colour, so one pixel is enough.
    EXPECT_EQ(QImage::fromData(cleanPng).pixel(3, 3), image.pixel(3, 3));

    // A WebP with EXIF, made by ImageMagick from the tagged JPEG.
    const QByteArray webp = testing::convertedBy(withExif(testing::jpegPhoto(40, 30), 1, true), QStringLiteral("webp"));
    if (webp.isEmpty() || !webp.contains("EXIF"))
        GTEST_SKIP() << "this ImageMagick writes no WebP with EXIF";
    const QByteArray cleanWebp = withoutPrivateMetadata(webp);
    // EXIF is also the name of the chunk in a WebP file, so its absence shows that the chunk
    // itself is gone.
    EXPECT_FALSE(cleanWebp.contains("EXIF"));
    const auto seen = identify(cleanWebp);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->width, 40);
    EXPECT_FALSE(seen->exif.contains(QStringLiteral("GPS")));
}

/// ImageMagick's full reading of the bytes: every property and profile it finds.
QString verboseReading(const QByteArray& bytes)
{
    // The [0] limits ImageMagick to the first picture in the file. No output from the tool becomes
    // an empty text, in which no trace would be found either, so a caller has to rule that out
    // first.
    return testing::toolOutput(
        QStringLiteral("identify"), { QStringLiteral("-verbose"), QStringLiteral("{file}[0]") }, bytes)
        .value_or(QString());
}

/// A GIF (written by ImageMagick) with a comment and an XMP packet that gives the place, the packet in
/// the raw layout XMP uses in GIF (its magic trailer ends every walk through it at a terminator).
QByteArray gifWithPrivateBlocks()
{
    const QByteArray gif = testing::convertedBy(encodedAs(testing::photoPicture(24, 16), "png"), QStringLiteral("gif"));
    // A GIF starts with a 6-byte signature and a 7-byte screen descriptor, so anything shorter has
    // no place to insert blocks.
    if (gif.size() < 13)
        return {};
    const auto packed = static_cast<std::uint8_t>(gif.at(10));
    // The top bit of byte 10 says that a global colour table follows, and its low three bits give
    // the size. With 0xF7 the table takes 3 x 2^8 = 768 bytes and head is 781. Extension blocks
    // may begin only behind the table.
    const qsizetype head = 13 + ((packed & 0x80) ? 3 * (qsizetype(1) << ((packed & 0x07) + 1)) : 0);
    QByteArray comment("\x21\xFE", 2);
    // The length of the sub-block, which has to match the 13 letters and spaces of the text; the
    // zero byte after it ends the comment.
    comment.append(static_cast<char>(13));
    comment.append("taken at home");
    comment.append('\0');
    // 0x0B is the length of the 11-byte application name that follows. The packet comes after it
    // raw, without being divided into sub-blocks.
    QByteArray xmp("\x21\xFF\x0BXMP DataXMP", 14);
    xmp.append(
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
        R"(<rdf:Description xmlns:exif="http://ns.adobe.com/exif/1.0/" exif:GPSLatitude="48,51.48N"/>)"
        R"(</rdf:RDF></x:xmpmeta>)");
    xmp.append(static_cast<char>(1));
    // A reader that takes text bytes for block lengths jumps somewhere into this falling row.
    // Landing on 5, for example, it skips 4, 3, 2, 1 and 0 and stands on the final zero. ASCII
    // bytes jump too short a way to pass over the 256 values.
    for (int v = 255; v >= 0; --v)
        xmp.append(static_cast<char>(v));
    xmp.append('\0');
    return gif.left(head) + comment + xmp + gif.mid(head);
}

// Every picture format an upload may carry: cleaned where its structure allows, and refused where it
// cannot be told clean, never sent as it is. ImageMagick reads what is left.
TEST(PhotoMetadata, EveryFormatIsCleanedOrRefused)
{
    const QByteArray tagged = withExif(jpegPhoto(40, 30), 1, true);
    QImage texts(32, 24, QImage::Format_RGB32);
    texts.fill(QColor(10, 20, 30));
    texts.setText(QStringLiteral("GPSLatitude"), QStringLiteral("48.858"));
    QByteArray brokenJpeg = tagged;
    // Byte 4 is the high byte of the first segment's length, so the segment claims at least 32,512
    // bytes.
    brokenJpeg[4] = static_cast<char>(0x7F); // the EXIF segment now runs past the end
    // Only a file type box of 0x18 = 24 bytes, followed by zeros. The literal is split after \x18
    // because the f of ftyp is a hex digit and would be read as part of the escape.
    QByteArray heic("\x00\x00\x00\x18"
                    "ftypheic\x00\x00\x00\x00"
                    "mif1heic",
        24);
    heic.append(QByteArray(64, '\0'));
    struct Row {
        const char* name;
        QByteArray bytes;
        bool cleaned;
    };
    const Row rows[] = {
        { "JPEG with EXIF and a comment", tagged, true },
        { "PNG with text chunks", encodedAs(texts, "png"), true },
        { "PNG made from the tagged JPEG", testing::convertedBy(tagged, QStringLiteral("png")), true },
        { "GIF with a comment and XMP", gifWithPrivateBlocks(), true },
        { "BMP", encodedAs(texts, "bmp"), true },
        { "TIFF made from the tagged JPEG", testing::convertedBy(tagged, QStringLiteral("tiff")), false },
        { "HEIC", heic, false },
        { "JPEG cut inside its EXIF block", brokenJpeg, false },
        { "GIF cut inside a picture", gifWithPrivateBlocks().chopped(20), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_GT(row.bytes.size(), 20) << "ImageMagick did not write it";
        const std::optional<QByteArray> cleaned = cleanedOfPrivateMetadata(row.bytes);
        // Has to match in both directions: a refusal where cleaning is expected fails, and so does
        // a result where a refusal is expected.
        ASSERT_EQ(cleaned.has_value(), row.cleaned);
        if (!cleaned)
            continue;
        // Finds traces that stand openly in the bytes. Those inside compressed chunks show up only
        // in ImageMagick's reading below.
        for (const char* trace : { "GPS", "48.858", "PhoneCo", "taken at home" })
            EXPECT_FALSE(cleaned->contains(trace)) << trace;
        const QString reading = verboseReading(*cleaned);
        ASSERT_FALSE(reading.isEmpty());
        EXPECT_FALSE(reading.contains(QStringLiteral("GPS"))) << reading.toStdString();
        EXPECT_FALSE(reading.contains(QStringLiteral("taken at home"))) << reading.toStdString();
        EXPECT_FALSE(reading.contains(QStringLiteral("PhoneCo"))) << reading.toStdString();
        EXPECT_EQ(QImage::fromData(*cleaned), QImage::fromData(row.bytes));
    }
    // The GIF's traces were there to lose.
    const QString before = verboseReading(gifWithPrivateBlocks());
    EXPECT_TRUE(before.contains(QStringLiteral("taken at home"))) << before.toStdString();
}

// The upload reader sends a picture only cleaned: one it cannot clean fails with a sentence for the
// person, and videos pass as they are.
TEST(PhotoMetadata, TheUploadReaderRefusesWhatItCannotClean)
{
    std::map<QString, QByteArray> files;
    files[QStringLiteral("tiff")] = testing::convertedBy(withExif(jpegPhoto(40, 30), 1, true), QStringLiteral("tiff"));
    files[QStringLiteral("gif")] = gifWithPrivateBlocks();
    files[QStringLiteral("video")] = QByteArray("\x00\x00\x00\x18"
                                                "ftypmp42 GPS",
        16);
    // The inner reader holds a reference to files, so the map has to outlive read.
    const UploadReader read
        = withoutPrivateMetadataOnRead([&files](const MediaAttachment& m) -> QCoro::Task<QByteArray> {
              // QCoro moves what `co_return` names: hand out a copy.
              QByteArray bytes = files.at(m.id);
              co_return bytes;
          });
    // The id is the key under which the inner reader finds the bytes.
    const auto media = [](const char* id, const char* type, const char* name) {
        MediaAttachment m;
        m.id = QString::fromLatin1(id);
        m.mimeType = QString::fromLatin1(type);
        m.fileName = QString::fromLatin1(name);
        return m;
    };
    try {
        waitForTask(read(media("tiff", "image/tiff", "scan.tiff")));
        // Does not end the test, so the GIF and the video are still checked.
        ADD_FAILURE() << "the TIFF went out";
    } catch (const AdapterException& e) {
        EXPECT_EQ(e.error().kind, PublishErrorKind::validation);
        // The same file would fail again, so trying once more is pointless.
        EXPECT_FALSE(e.error().retryable);
        EXPECT_EQ(e.error().message,
            u"scan.tiff could not be cleaned of its location and other camera details, so it was not sent. PELMORA "
            u"cleans JPEG, PNG, WebP, GIF and BMP pictures; save this one as a JPEG and attach it again.");
    }
    const QByteArray gif = waitForTask(read(media("gif", "image/gif", "wave.gif")));
    EXPECT_FALSE(gif.contains("GPS"));
    EXPECT_EQ(QImage::fromData(gif), QImage::fromData(files[QStringLiteral("gif")]));
    // These bytes contain the letters GPS, so equality shows that a video is passed on without
    // being searched.
    EXPECT_EQ(waitForTask(read(media("video", "video/mp4", "clip.mp4"))), files[QStringLiteral("video")]);
}

} // namespace
} // namespace pelmora
