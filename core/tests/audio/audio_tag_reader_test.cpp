/*
 * Builds tagged audio files byte by byte and checks what readAudioTags makes of them, then repeats
 * the check on files made by real tools. Small builder functions nest into one another: text
 * bodies go into frames, frames into a tag, and boxes, blocks or chunks into a container, with
 * sizes computed from the content. The first group of tests compares the result with values
 * written by hand, including damaged, oversized and cut input. The oracle group runs external
 * programs in a temporary folder and takes the readings of mutagen, TagLib or ffprobe as the
 * expected values, so it depends on those programs being installed.
 */
#include "audio/audio_tag_reader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>

namespace pelmora {
namespace tag_reader_test {

// Writes the most significant byte first, whatever the byte order of the machine: 0x0102 becomes
// 00 00 01 02. ID3 version 3 frame sizes, FLAC picture fields, MP4 boxes and AIFF chunks are built
// with it.
QByteArray be32(std::uint32_t v)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(v >> (24 - 8 * i));
    return out;
}

// The least significant byte comes first, as Vorbis comments, RIFF chunks and Ogg pages need:
// 0x0102 becomes 02 01 00 00.
QByteArray le32(std::uint32_t v)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(v >> (8 * i));
    return out;
}

QByteArray bytesOf(std::initializer_list<char> bytes)
{
    // The length is passed explicitly, so zero bytes inside the list are kept and do not end the
    // array.
    return QByteArray(std::data(bytes), qsizetype(bytes.size()));
}

// Spreads the number over four bytes of seven bits each, leaving the top bit of each byte clear:
// 258 becomes 00 00 02 02, since 2 * 128 + 2 = 258. Only 28 bits fit, so the largest value is
// 0x0FFFFFFF and higher bits are dropped.
QByteArray syncsafe(std::uint32_t n)
{
    return bytesOf({ char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F) });
}

// The leading zero byte is the ID3 encoding mark for Latin-1. The text ends at its first zero
// byte, so bodies with several values or embedded zeros are spelled out as sized QByteArrays in
// the tests instead.
QByteArray latin1Text(const char* text)
{
    return QByteArray(1, '\0') + QByteArray(text);
}

// One frame of a version 3 or 4 tag; `plainSize` writes a version 4 size as a plain number.
QByteArray frame(const char* id, const QByteArray& body, int version = 4, char format = 0, bool plainSize = false)
{
    // Below 128 both notations give the same bytes, so a test that is to tell them apart needs a
    // longer body. A plain 258 is 00 00 01 02, which read as syncsafe would be 130 and end the
    // frame in the middle of its text.
    const QByteArray size
        = version == 4 && !plainSize ? syncsafe(std::uint32_t(body.size())) : be32(std::uint32_t(body.size()));
    // The two flag bytes are separate: the first stays zero and `format` fills the second. The
    // tests use 0x02 for unsynchronised, 0x04 for encrypted, and 0x09 for compressed (0x08) with a
    // length in front (0x01). The flag only labels the body; the caller must already have encoded
    // it that way.
    return QByteArray(id, 4) + size + QByteArray(1, '\0') + QByteArray(1, format) + body;
}

// Version 2.2 frames have a three-letter id, a plain three-byte size and no flags, so the header
// is 6 bytes rather than 10. The body must stay below 16 MiB for its size to fit.
QByteArray frame22(const char* id, const QByteArray& body)
{
    const auto n = std::uint32_t(body.size());
    return QByteArray(id, 3) + bytesOf({ char(n >> 16), char(n >> 8), char(n) }) + body;
}

// The size field counts the frames alone, not the 10 header bytes in front of them. The version
// byte does not convert anything: frames must already be in the layout of that version, so version
// 2 goes with frame22.
QByteArray id3Tag(const QByteArray& frames, int version = 4, char flags = 0)
{
    return QByteArrayLiteral("ID3") + char(version) + QByteArray(1, '\0') + QByteArray(1, flags)
        + syncsafe(std::uint32_t(frames.size())) + frames;
}

// Makes the fixed 128-byte trailer: 3 bytes of mark and 125 of fields. The title starts at offset
// 3 and is replaced by as many bytes as it has, which keeps the total at 128. A title longer than
// 30 bytes would run into the artist field.
QByteArray id3v1(const char* title, int track, int genre)
{
    QByteArray tag = QByteArrayLiteral("TAG") + QByteArray(125, '\0');
    tag.replace(3, int(strlen(title)), title);
    // A zero here, followed by a nonzero byte, is what marks the next byte as a track number
    // instead of the end of the comment.
    tag[125] = 0;
    tag[126] = char(track);
    tag[127] = char(genre);
    return tag;
}

// `size` counts the four signature bytes too, so jpeg(80) is the signature and 76 filler bytes.
// This is no decodable picture; the signature is what identifies it, and a different size makes a
// distinguishable cover.
QByteArray jpeg(int size = 64)
{
    QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
    bytes.append(QByteArray(size - 4, 'j'));
    return bytes;
}
QByteArray png()
{
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(24, 'p');
}

// The order is encoding, MIME type ended by a zero, picture type, an empty description ended by a
// zero, then the picture. Picture type 3 is the front cover and 4 the back cover.
QByteArray apic(const QByteArray& mime, char pictureType, const QByteArray& picture)
{
    return QByteArray(1, '\0') + mime + QByteArray(1, '\0') + QByteArray(1, pictureType) + QByteArray(1, '\0')
        + picture;
}

// Returns the bare zlib stream. Where a frame flag promises a length, the caller puts the
// uncompressed size in front, such as syncsafe(6) for the six bytes of latin1Text("Small").
QByteArray zlibOf(const QByteArray& data)
{
    // compress2 takes `length` as the room available and overwrites it with the bytes used, so the
    // buffer starts at the worst-case size and is trimmed afterwards. Without the trim, zero
    // padding would become part of the frame body.
    uLongf length = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(length), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.constData()),
        uLong(data.size()), 9);
    out.resize(qsizetype(length));
    return out;
}

TEST(AudioTagReader, EmptyOrUnknownBytesGiveAnEmptyExtraction)
{
    EXPECT_TRUE(readAudioTags(QByteArray()).isEmpty());
    EXPECT_TRUE(readAudioTags(QByteArray("\x01\x02\x03", 3)).isEmpty());
    EXPECT_TRUE(readAudioTags(QByteArrayLiteral("ID3")).isEmpty());
    // Dropping the first byte leaves 127 bytes that begin with "AG", so both the size and the mark
    // of a version 1 tag are wrong.
    QByteArray almostV1 = id3v1("Title", 7, 17);
    EXPECT_TRUE(readAudioTags(almostV1.mid(1)).isEmpty());
}

TEST(AudioTagReader, Id3v2WinsOverId3v1FieldByField)
{
    QByteArray v1 = id3v1("B", 7, 17);
    // The album field starts at 3 + 30 + 30 = 63. Only the trailer has an album, track and genre,
    // while both tags have a title, so the test sees the fallback and the precedence at once.
    v1.replace(63, 1, "C");
    const QByteArray file = id3Tag(frame("TIT2", latin1Text("A"))) + QByteArray(100, '\x55') + v1;
    const AudioTags tags = readAudioTags(file).tags;
    EXPECT_EQ(tags.title, u"A");
    EXPECT_EQ(tags.album, u"C");
    EXPECT_EQ(tags.trackNumber, 7);
    EXPECT_EQ(tags.genre, u"Rock");
}

TEST(AudioTagReader, Id3v1GenreAndVersion)
{
    // Track 0 and genre 255 both mean "not set" and must come out as absent, not as numbers. The
    // ten bytes in front make the reader find the trailer from the end of the file.
    QByteArray v1 = id3v1("T", 0, 255);
    EXPECT_EQ(readAudioTags(QByteArray(10, 'x') + v1).tags.genre, std::nullopt);
    EXPECT_EQ(readAudioTags(QByteArray(10, 'x') + v1).tags.trackNumber, std::nullopt);
}

// One row of the table below: `frames` holds frames without a tag header, and `name` is printed
// when the row fails.
struct Id3Case {
    const char* name;
    QByteArray frames;
    AudioTags expected;
};

class Id3Cases : public ::testing::TestWithParam<Id3Case> { };

TEST_P(Id3Cases, ReadAsExpected)
{
    const Id3Case& c = GetParam();
    // The header is a version 4 one for every row, so rows with older frames such as TYER, TDAT
    // and TORY also require those to be read in a version 4 tag.
    AudioTags tags = readAudioTags(id3Tag(c.frames)).tags;
    // Comparing the whole JSON also catches a field that was filled although the row does not
    // expect it, as for the encrypted album or track 0.
    EXPECT_EQ(tags.toJson(), c.expected.toJson()) << c.name;
}

// Starts from empty tags and lets the lambda set the expected fields, so a row names just what it
// expects and the rest stays absent.
AudioTags with(auto&& change)
{
    AudioTags tags;
    change(tags);
    return tags;
}

// At namespace scope: GCC takes the parameters of lambdas inside one function's argument list for locals that
// shadow each other.
const Id3Case id3Cases[] = { Id3Case { "plain 32-bit sizes in version 4",
                                 frame("TIT2", latin1Text("T") + QByteArray(255, ' ') + "x", 4, 0, true)
                                     + frame("TPE1", latin1Text("Artist"), 4, 0, true),
                                 with([](AudioTags& t) {
                                     // The 255 spaces push the body to 258 bytes, past the point
                                     // where plain and syncsafe sizes agree. The artist frame
                                     // after it is found only if the first size was read as a
                                     // plain number.
                                     t.title = QStringLiteral("T") + QString(255, u' ') + u'x';
                                     t.artist = QStringLiteral("Artist");
                                 }) },
    Id3Case { "year with day-month", frame("TYER", latin1Text("2001")) + frame("TDAT", latin1Text("0503")),
        with([](AudioTags& t) {
            t.year = 2001;
            // TDAT holds the day before the month, so "0503" with the year 2001 is 5 March, not 3
            // May.
            t.date = QStringLiteral("2001-03-05");
        }) },
    Id3Case { "recording time", frame("TDRC", latin1Text("2001-05-03T10:00")), with([](AudioTags& t) {
                 // The year is filled along with the date, and the time after the "T" is dropped.
                 // A recording time of just "2001" sets the year and leaves the date absent, as
                 // the next row shows.
                 t.year = 2001;
                 t.date = QStringLiteral("2001-05-03");
             }) },
    Id3Case { "recording year alone", frame("TDRC", latin1Text("2001")), with([](AudioTags& t) { t.year = 2001; }) },
    Id3Case { "original year alone", frame("TORY", latin1Text("1999")), with([](AudioTags& t) { t.year = 1999; }) },
    Id3Case { "genre reference", frame("TCON", latin1Text("(17)")),
        with([](AudioTags& t) { t.genre = QStringLiteral("Rock"); }) },
    Id3Case { "genre reference and name", frame("TCON", latin1Text("(17)Rock")),
        with([](AudioTags& t) { t.genre = QStringLiteral("Rock"); }) },
    Id3Case { "two genre references", frame("TCON", latin1Text("(4)(17)")),
        with([](AudioTags& t) { t.genre = QStringLiteral("Disco; Rock"); }) },
    Id3Case { "repeated genre values", frame("TCON", QByteArray("\0Rock\0Rock", 10)),
        with([](AudioTags& t) { t.genre = QStringLiteral("Rock"); }) },
    Id3Case { "escaped parenthesis", frame("TCON", latin1Text("((Live)")),
        with([](AudioTags& t) { t.genre = QStringLiteral("(Live)"); }) },
    Id3Case { "track of total", frame("TRCK", latin1Text("3/12")), with([](AudioTags& t) {
                 t.trackNumber = 3;
                 t.trackTotal = 12;
             }) },
    Id3Case { "track 0", frame("TRCK", latin1Text("0")), AudioTags {} },
    Id3Case { "the comment without a description wins over iTunNORM",
        frame("COMM", QByteArray("\0engiTunNORM\0 0000", 18)) + frame("COMM", QByteArray("\0eng\0Hello", 10)),
        with([](AudioTags& t) { t.comment = QStringLiteral("Hello"); }) },
    Id3Case { "UTF-16 byte order carried to the next value",
        frame("TPE1",
            QByteArray("\x01\xFF\xFE"
                       "A\0\0\0"
                       "B\0",
                9)),
        with([](AudioTags& t) { t.artist = QStringLiteral("A; B"); }) },
    Id3Case { "an encrypted frame between two text frames",
        frame("TIT2", latin1Text("One")) + frame("TALB", latin1Text("Secret"), 4, 0x04)
            + frame("TPE1", latin1Text("Two")),
        with([](AudioTags& t) {
            // The encrypted album must be stepped over by its size: it yields no value, and the
            // artist frame behind it is still read.
            t.title = QStringLiteral("One");
            t.artist = QStringLiteral("Two");
        }) },
    Id3Case { "an unsynchronised frame", frame("TIT2", QByteArray("\0\xFF\0\xFE", 4), 4, 0x02),
        with([](AudioTags& t) { t.title = QString::fromLatin1("\xFF\xFE"); }) },
    Id3Case { "a compressed frame with its length", frame("TIT2", syncsafe(6) + zlibOf(latin1Text("Small")), 4, 0x09),
        with([](AudioTags& t) { t.title = QStringLiteral("Small"); }) },
    Id3Case { "the first frame of a kind wins",
        frame("TIT2", latin1Text("First")) + frame("TIT2", latin1Text("Second")),
        with([](AudioTags& t) { t.title = QStringLiteral("First"); }) } };

// Test names may hold only letters, digits and underscores, which the descriptive row names break,
// so the index is used. Inserting a row in the middle renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(Id3, Id3Cases, ::testing::ValuesIn(id3Cases),
    [](const ::testing::TestParamInfo<Id3Case>& param) { return "case" + std::to_string(param.index); });

TEST(AudioTagReader, Id3CompressedFrameBeyondTheCapIsSkipped)
{
    // 64 MB of zeros compress to some 64 KB; declared small so only the output cap can stop it.
    const QByteArray bomb = zlibOf(QByteArray(64 * 1024 * 1024, '\0'));
    // The declared length of 10 is far below the real output, so a check of the declared length
    // alone would let the frame through. The title behind it shows that skipping one frame does
    // not end the tag.
    const QByteArray frames = frame("TALB", syncsafe(10) + bomb, 4, 0x09) + frame("TIT2", latin1Text("Kept"));
    const AudioTags tags = readAudioTags(id3Tag(frames)).tags;
    EXPECT_EQ(tags.album, std::nullopt);
    EXPECT_EQ(tags.title, u"Kept");
    // Declared beyond the cap: refused before inflating.
    const QByteArray declared = frame("TALB", syncsafe(0x0FFFFFFF) + zlibOf("x"), 4, 0x09);
    // 0x0FFFFFFF is the largest length a syncsafe field can state, about 256 MiB, while the data
    // itself inflates to a single byte.
    EXPECT_TRUE(readAudioTags(id3Tag(declared)).isEmpty());
}

TEST(AudioTagReader, Id3TagRunningPastTheEndKeepsWhatFits)
{
    // The frames take 16 + 20 = 36 bytes, so the true size is 36 and fits in the last size byte
    // alone, at offset 9. Setting that byte to 127 makes the tag claim more than there is.
    QByteArray file = id3Tag(frame("TIT2", latin1Text("Whole")) + frame("TPE1", latin1Text("Cut short")));
    file[9] = char(0x7F); // the tag claims more than the file holds
    // Three bytes go from the last frame, whose header still states 10. The reader must limit the
    // text to what is left, which turns "Cut short" into "Cut sh".
    file.chop(3);
    const AudioTags tags = readAudioTags(file).tags;
    EXPECT_EQ(tags.title, u"Whole");
    EXPECT_EQ(tags.artist, u"Cut sh");
}

TEST(AudioTagReader, Version22TagsAndPictures)
{
    // The version 2.2 picture body has a three-letter format in place of a MIME type. It says PNG
    // here while the bytes are a JPEG, so the expected type shows that the signature wins over the
    // label.
    const QByteArray pic = QByteArray(1, '\0') + "PNG" + QByteArray(1, '\3') + QByteArray(1, '\0') + jpeg();
    const AudioTagExtraction read = readAudioTags(id3Tag(frame22("TT2", latin1Text("Old")) + frame22("PIC", pic), 2));
    EXPECT_EQ(read.tags.title, u"Old");
    EXPECT_EQ(read.coverMimeType, u"image/jpeg");
    // Flag 0x40 marks a version 2.2 tag as compressed as a whole; nothing is to be read from it,
    // even though the frame inside is well formed.
    EXPECT_TRUE(readAudioTags(id3Tag(frame22("TT2", latin1Text("Old")), 2, 0x40)).isEmpty());
}

TEST(AudioTagReader, CoverRanking)
{
    // The back cover comes first and must lose to the front cover behind it. Between two front
    // covers the earlier wins, which the sizes of 64 and 80 bytes tell apart.
    const QByteArray other = apic("image/png", 4, png());
    const QByteArray front = apic("image/jpeg", 3, jpeg());
    const QByteArray secondFront = apic("image/jpeg", 3, jpeg(80));
    const AudioTagExtraction read
        = readAudioTags(id3Tag(frame("APIC", other) + frame("APIC", front) + frame("APIC", secondFront)));
    ASSERT_TRUE(read.coverBytes);
    EXPECT_EQ(*read.coverBytes, jpeg());
    EXPECT_EQ(read.coverMimeType, u"image/jpeg");

    // The MIME type "-->" means the body is a link and not a picture, so there is no cover. In the
    // next two lines the bytes have no known signature, so the label decides: "image/jpg" is
    // accepted and spelled "image/jpeg", a type that is no image is refused.
    EXPECT_FALSE(readAudioTags(id3Tag(frame("APIC", apic("-->", 3, "http://x")))).coverBytes);
    EXPECT_EQ(readAudioTags(id3Tag(frame("APIC", apic("image/jpg", 3, "????")))).coverMimeType, u"image/jpeg");
    EXPECT_FALSE(readAudioTags(id3Tag(frame("APIC", apic("application/octet-stream", 3, "????")))).coverBytes);
}

TEST(AudioTagReader, CoverStaysValidAfterTheInputIsReleased)
{
    QByteArray file = id3Tag(frame("APIC", apic("image/jpeg", 3, jpeg())));
    const AudioTagExtraction read = readAudioTags(file);
    // Overwriting comes before releasing because freed memory may keep its old content for a
    // while. A cover that merely pointed into the input would then still compare equal.
    file.fill('\0');
    file.clear();
    ASSERT_TRUE(read.coverBytes);
    EXPECT_EQ(*read.coverBytes, jpeg());
}

// The top bit of the first byte marks the last metadata block, the other seven hold the type, and
// a 24-bit length follows. Exactly the final block should pass `last` as true.
QByteArray flacBlock(int type, const QByteArray& data, bool last)
{
    const auto n = std::uint32_t(data.size());
    return bytesOf({ char((last ? 0x80 : 0) | type), char(n >> 16), char(n >> 8), char(n) }) + data;
}

// The three bytes "abc" are the vendor string, which comes before the count and must be skipped by
// its own length. FLAC blocks, Opus packets and the picture comment test share this layout.
QByteArray vorbisComment(const QList<QByteArray>& comments)
{
    QByteArray out = le32(3) + "abc" + le32(std::uint32_t(comments.size()));
    for (const QByteArray& c : comments)
        out += le32(std::uint32_t(c.size())) + c;
    return out;
}

QByteArray flacPictureData(int type, const QByteArray& mime, const QByteArray& picture)
{
    // After the MIME type come an empty description (a length of 0) and 16 zero bytes for width,
    // height, colour depth and palette size, so the picture length starts right after them.
    return be32(std::uint32_t(type)) + be32(std::uint32_t(mime.size())) + mime + be32(0) + QByteArray(16, '\0')
        + be32(std::uint32_t(picture.size())) + picture;
}

TEST(AudioTagReader, FlacCommentsWinOverAnId3TagInFront)
{
    const QByteArray id3 = id3Tag(frame("TPE1", latin1Text("Id3 artist")) + frame("TALB", latin1Text("Id3 album"))
        + frame("APIC", apic("image/jpeg", 3, jpeg())));
    // The two artist entries differ in the case of their key and must be joined as "A; B". The
    // entry with an empty key is passed over, and DATE wins over YEAR. The album is missing here,
    // so the one from the ID3 tag in front must show through.
    const QByteArray blocks = flacBlock(0, QByteArray(34, '\0'), false)
        + flacBlock(4,
            vorbisComment({ "ARTIST=A", "artist=B", "=skipped", "TRACKNUMBER=3", "TRACKTOTAL=12", "DATE=2001-05-03",
                "YEAR=1999" }),
            false)
        + flacBlock(6, flacPictureData(3, "image/png", png()), true);
    const AudioTagExtraction read = readAudioTags(id3 + "fLaC" + blocks);
    EXPECT_EQ(read.tags.artist, u"A; B");
    EXPECT_EQ(read.tags.album, u"Id3 album");
    EXPECT_EQ(read.tags.trackNumber, 3);
    EXPECT_EQ(read.tags.trackTotal, 12);
    EXPECT_EQ(read.tags.year, 2001);
    EXPECT_EQ(read.tags.date, u"2001-05-03");
    EXPECT_EQ(read.coverMimeType, u"image/png");
}

TEST(AudioTagReader, FlacStopsAtAnInvalidBlockAndDecodesPictureComments)
{
    const QByteArray picture = flacPictureData(3, "image/jpeg", jpeg()).toBase64();
    // The line break inside the base64 text must be ignored when decoding. The undecodable "!!!"
    // entry before it must not keep the later picture from being found.
    const QByteArray wrapped = picture.left(10) + "\n" + picture.mid(10);
    const QByteArray blocks
        = flacBlock(
              4, vorbisComment({ "TITLE=T", "METADATA_BLOCK_PICTURE=!!!", "METADATA_BLOCK_PICTURE=" + wrapped }), false)
        + flacBlock(127, QByteArray(), false) + flacBlock(4, vorbisComment({ "ALBUM=Never" }), true);
    const AudioTagExtraction read = readAudioTags("fLaC" + blocks);
    EXPECT_EQ(read.tags.title, u"T");
    EXPECT_EQ(read.tags.album, std::nullopt);
    ASSERT_TRUE(read.coverBytes);
    EXPECT_EQ(*read.coverBytes, jpeg());
}

// The size covers the 8 header bytes as well as the content, unlike the ID3, FLAC and RIFF sizes:
// 4 bytes of content give 12. An inner box must therefore be complete before it is wrapped.
QByteArray mp4Box(const char* type, const QByteArray& content)
{
    return be32(std::uint32_t(8 + content.size())) + QByteArray(type, 4) + content;
}
// The value starts after a four-byte type code and a four-byte locale left at zero. The tests use
// code 1 for text, 0 for binary numbers, 13 for JPEG and 14 for PNG.
QByteArray dataBox(int typeCode, const QByteArray& payload)
{
    return mp4Box("data", be32(std::uint32_t(typeCode)) + be32(0) + payload);
}

TEST(AudioTagReader, Mp4ItemsInEitherMetaForm)
{
    // The track item holds number 3 and total 0, and a total of 0 must read as absent. The genre
    // number counts from one, so 0x12 = 18 stands for entry 17, Rock. Where an item has two data
    // boxes, the first one wins.
    const QByteArray ilst = mp4Box("ilst",
        mp4Box("\xA9nam", dataBox(1, "First") + dataBox(1, "Second"))
            + mp4Box("trkn", dataBox(0, QByteArray("\0\0\0\3\0\0\0\0", 8)))
            + mp4Box("gnre", dataBox(0, QByteArray("\0\x12", 2)))
            + mp4Box("covr", dataBox(14, png()) + dataBox(13, jpeg())));
    const QByteArray ftyp = mp4Box("ftyp", "M4A \0\0\0\0");
    const QByteArray hdlr = mp4Box("hdlr", QByteArray(25, '\0'));
    // The meta box occurs with and without four bytes of version and flags before its children,
    // and directly in moov or inside udta. Both files must give the same result, so the reader has
    // to work out where the children begin.
    for (const QByteArray& moov : { mp4Box("moov", mp4Box("meta", be32(0) + hdlr + ilst)),
             mp4Box("moov", mp4Box("udta", mp4Box("meta", hdlr + ilst))) }) {
        const AudioTagExtraction read = readAudioTags(ftyp + moov);
        EXPECT_EQ(read.tags.title, u"First");
        EXPECT_EQ(read.tags.trackNumber, 3);
        EXPECT_EQ(read.tags.trackTotal, std::nullopt);
        EXPECT_EQ(read.tags.genre, u"Rock");
        EXPECT_EQ(read.coverMimeType, u"image/png");
    }
}

// An odd-sized chunk gets a zero byte behind it that its size does not count: "X" has size 1 but
// takes 2 bytes. A reader that missed the padding would lose its place at the next chunk.
QByteArray riffChunk(const char* id, const QByteArray& data)
{
    QByteArray out = QByteArray(id, 4) + le32(std::uint32_t(data.size())) + data;
    if (data.size() % 2)
        out += '\0';
    return out;
}

TEST(AudioTagReader, WavId3ChunkWinsOverInfo)
{
    // IART is odd-sized, so INAM is found only if the padding is honoured. The single byte E9 is
    // not valid UTF-8 on its own and must be read as Latin-1.
    const QByteArray info
        = riffChunk("LIST", "INFO" + riffChunk("IART", "X") + riffChunk("INAM", "Caf\xE9") + riffChunk("ICRD", "1999"));
    const QByteArray id3 = riffChunk("id3 ", id3Tag(frame("TPE1", latin1Text("Y"))));
    const QByteArray body = "WAVE" + riffChunk("fmt ", QByteArray(16, '\0')) + info + id3;
    // The outer size counts the "WAVE" mark, because that is part of `body`.
    const AudioTags tags = readAudioTags("RIFF" + le32(std::uint32_t(body.size())) + body).tags;
    EXPECT_EQ(tags.artist, u"Y");
    EXPECT_EQ(tags.title, QString::fromLatin1("Caf\xE9"));
    EXPECT_EQ(tags.year, 1999);
}

TEST(AudioTagReader, AiffId3ChunkWinsOverNameAndOggNeedsAKnownStream)
{
    // AIFF chunks are padded like RIFF ones but store their size with the high byte first, so
    // riffChunk cannot serve here.
    const auto chunk = [](const char* id, const QByteArray& data) -> QByteArray {
        QByteArray out = QByteArray(id, 4) + be32(std::uint32_t(data.size())) + data;
        return data.size() % 2 ? out + '\0' : out;
    };
    const QByteArray body = "AIFF" + chunk("NAME", "Name") + chunk("AUTH", "Author")
        + chunk("ID3 ", id3Tag(frame("TIT2", latin1Text("Id3 title"))));
    const AudioTags tags = readAudioTags("FORM" + be32(std::uint32_t(body.size())) + body).tags;
    EXPECT_EQ(tags.title, u"Id3 title");
    EXPECT_EQ(tags.artist, u"Author");

    // Makes a page with one packet and a single segment length byte, so a packet must be shorter
    // than 255 bytes to end on its page. Sequence number and checksum are zero on both pages, so a
    // reader that enforced them would fail this test.
    const auto page = [](const QByteArray& packet) -> QByteArray {
        return QByteArray("OggS\0\x02", 6) + QByteArray(8, '\0') + le32(7) + QByteArray(8, '\0')
            + QByteArray(1, char(1)) + QByteArray(1, char(packet.size())) + packet;
    };
    const QByteArray comments = "OpusTags" + vorbisComment({ "TITLE=Opus" });
    EXPECT_EQ(
        readAudioTags(page(QByteArray("OpusHead", 8) + QByteArray(11, '\1')) + page(comments)).tags.title, u"Opus");
    // The comment packet is the same as in the line before; only the first packet differs. The
    // stream type must be recognised there before any comments are read.
    EXPECT_TRUE(readAudioTags(page(QByteArray("Speex   ", 8)) + page(comments)).isEmpty());
}

TEST(AudioTagReader, AnOversizedCoverIsPassedOverAndTheTagsKept)
{
    // Beyond the cover cap (16 MiB): the picture is passed over like a damaged one, the text still reads.
    const QByteArray huge = jpeg(int(audioTagCoverMaxBytes) + 1024);
    const QByteArray frames = frame("TIT2", latin1Text("Kept")) + frame("APIC", apic("image/jpeg", 3, huge));
    const AudioTagExtraction read = readAudioTags(id3Tag(frames));
    EXPECT_EQ(read.tags.title, u"Kept");
    EXPECT_FALSE(read.coverBytes);
}

TEST(AudioTagReader, EveryTruncationOfATaggedFileReadsWhatPrecedesTheCut)
{
    const QByteArray file = id3Tag(frame("TIT2", latin1Text("Title")) + frame("TPE1", latin1Text("Artist"))
        + frame("APIC", apic("image/jpeg", 3, jpeg())));
    for (qsizetype length = 0; length <= file.size(); ++length) {
        const AudioTags tags = readAudioTags(file.left(length)).tags;
        // The title is complete after 10 bytes of tag header, 10 of frame header and 6 of body
        // (the encoding byte and "Title"). Shorter cuts are still run to show that they end
        // normally. The artist is checked only at full length, since a cut inside it gives a
        // shortened name.
        if (length >= 10 + 10 + 6) {
            EXPECT_EQ(tags.title, u"Title") << length;
        }
        if (length == file.size()) {
            EXPECT_EQ(tags.artist, u"Artist");
        }
    }
}

} // namespace tag_reader_test
} // namespace pelmora

namespace pelmora {
namespace tag_reader_oracle_test {

// Gives the standard output, or records a test failure and gives nullopt. ADD_FAILURE is used
// because the fatal ASSERT macros work only in functions returning void. The test thus goes on,
// and callers turn nullopt into an empty JSON object that their own assertion then stops at.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// Mutagen's reading of one tag source of the file: the first value of each key, the first picture.
QJsonObject mutagenReading(const QString& path)
{
    // The file is opened twice: the "easy" view gives common key names across formats, the raw
    // view gives access to the pictures. These sit in different places depending on the format,
    // and the SHA-256 of the first one found is printed as "_cover".
    const char* script = R"(
import json, sys, hashlib, mutagen
path = sys.argv[1]
raw = mutagen.File(path)
easy = mutagen.File(path, easy=True)
out = {}
for k, v in ((easy.tags or {}).items() if easy is not None and easy.tags is not None else []):
    out[k.lower()] = v[0] if isinstance(v, list) else str(v)
pics = list(getattr(raw, 'pictures', []) or [])
data = [p.data for p in pics]
tags = raw.tags or {}
if hasattr(tags, 'getall'):
    data += [f.data for f in tags.getall('APIC')]
if 'covr' in tags:
    data += [bytes(c) for c in tags['covr']]
for v in (tags.get('metadata_block_picture', []) if hasattr(tags, 'get') and not hasattr(tags, 'getall') else []):
    import base64
    from mutagen.flac import Picture
    data.append(Picture(base64.b64decode(v)).data)
if data:
    out['_cover'] = hashlib.sha256(data[0]).hexdigest()
print(json.dumps(out))
)";
    return QJsonDocument::fromJson(
        run(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QString::fromUtf8(script), path })
            .value_or("{}"))
        .object();
}

// TagLib's reading of the file (its merged tag, as TagLib's FileRef gives it).
QJsonObject taglibReading(const QString& path)
{
    // PELMORA_TAGLIB_DUMP must be defined by the build as a string literal naming a program that
    // prints one JSON object for the given path.
    return QJsonDocument::fromJson(run(QStringLiteral(PELMORA_TAGLIB_DUMP), { path }).value_or("{}")).object();
}

// Lower-case hex, matching the form in which the Python script prints its digest.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

struct ToolMade {
    const char* name;
    // Shell steps run in the folder, making the file `name`.
    const char* steps;
};

// A missing tool fails the test rather than skipping it: the shell then exits with a nonzero code,
// and the fatal assertion ends the loop, so the files after it are not tried.
TEST(AudioTagReaderOracle, ToolMadeFilesReadAsMutagenAndTaglibReadTheirTagSource)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("c.png"));
    {
        // The inner scope closes the file, and so flushes it, before any tool reads c.png.
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDA"
                                          "AAANHQEDasKb6QAAAABJRU5ErkJggg=="));
    }
    // Replaces %1 in the steps. It makes a 0.2 second tone, so no recorded audio is needed.
    const char* sine = "ffmpeg -v error -y -f lavfi -i sine=duration=0.2";
    const QList<ToolMade> files = {
        { "v23.mp3",
            "%1 -i c.png -map 0 -map 1 -c:a libmp3lame -c:v copy -id3v2_version 3 -metadata title='Tïtle' "
            "-metadata artist=Artist -metadata album=Album -metadata date=2001 -metadata track=3/12 -metadata "
            "genre=Jazz v23.mp3" },
        { "v24.mp3", "%1 -c:a libmp3lame -metadata title='東京' -metadata artist='A' -metadata track=5 v24.mp3" },
        { "id3v2tool.mp3",
            "%1 -c:a libmp3lame -write_id3v2 0 id3v2tool.mp3 && id3v2 -2 -t Tool -a Maker -A Disc -y 1999 -T 4/9 "
            "id3v2tool.mp3" },
        { "tagged.flac",
            "%1 -c:a flac tagged.flac && metaflac --remove-all-tags --set-tag=TITLE=Flac --set-tag=ARTIST=One "
            "--set-tag=ALBUM=Album --set-tag=DATE=2001-05-03 --set-tag=TRACKNUMBER=2 --import-picture-from=c.png "
            "tagged.flac" },
        { "tagged.ogg",
            "%1 -c:a libvorbis tagged.ogg && vorbiscomment -w -t TITLE=Vorbis -t ARTIST=Two -t DATE=1998 tagged.ogg" },
        { "tagged.opus",
            "%1 -f wav in.wav && opusenc --quiet --title Opus --artist Three --album Al --date 2003 --picture c.png "
            "in.wav tagged.opus" },
        { "tagged.m4a",
            "%1 -c:a aac -metadata title=Mp4 -metadata artist=Four -metadata album=Box -metadata date=2004 "
            "-metadata track=7/8 tagged.m4a" },
        { "atomic.m4a",
            "%1 -c:a aac atomic.m4a && AtomicParsley atomic.m4a --title Atom --artist Parsley --album Alb --year 2005 "
            "--tracknum 4/10 --genre Jazz --artwork c.png --overWrite" },
        { "cover.m4a",
            "%1 -i c.png -map 0 -map 1 -c:a aac -c:v copy -disposition:v attached_pic -metadata title=Covered "
            "cover.m4a" },
    };
    for (const ToolMade& made : files) {
        SCOPED_TRACE(made.name);
        // The steps hold non-ASCII titles, so they are decoded as UTF-8. Steps are chained with
        // "&&" so that the exit code checked below also reflects a failure of an early step.
        const QString command = QString::fromUtf8(made.steps).arg(QString::fromUtf8(sine));
        QProcess shell;
        shell.setWorkingDirectory(dir.path());
        shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
        ASSERT_TRUE(shell.waitForFinished(120'000));
        ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        const QString path = dir.filePath(QString::fromUtf8(made.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const AudioTagExtraction ours = readAudioTags(file.readAll());
        const QJsonObject theirs = mutagenReading(path);
        // Without this, a failed reading would compare as a list of absent fields and blur the
        // real cause.
        ASSERT_FALSE(theirs.isEmpty());
        // An absent value counts as an empty string on both sides, so a field we find and mutagen
        // does not is a mismatch too.
        const auto same = [&](const char* key, const std::optional<QString>& value) {
            EXPECT_EQ(value.value_or(QString()), theirs[QLatin1String(key)].toString()) << key;
        };
        same("title", ours.tags.title);
        same("artist", ours.tags.artist);
        same("album", ours.tags.album);
        same("genre", ours.tags.genre);
        const QString date = theirs[u"date"].toString();
        // The year stands in when there is no full date: a file tagged 2001 gives "2001", one
        // tagged 2001-05-03 gives the whole date.
        EXPECT_EQ(ours.tags.date.value_or(ours.tags.year ? QString::number(*ours.tags.year) : QString()), date);
        // Splits "3/12" into "3" and "12"; a plain "5" gives an empty total, which matches an
        // absent trackTotal.
        const auto [number, total] = std::pair(theirs[u"tracknumber"].toString().section(u'/', 0, 0),
            theirs[u"tracknumber"].toString().section(u'/', 1, 1));
        EXPECT_EQ(ours.tags.trackNumber ? QString::number(*ours.tags.trackNumber) : QString(), number);
        EXPECT_EQ(ours.tags.trackTotal ? QString::number(*ours.tags.trackTotal) : QString(), total);
        // Files without a cover compare as two empty strings, so a cover reported by just one side
        // fails.
        EXPECT_EQ(ours.coverBytes ? sha256(*ours.coverBytes) : QString(), theirs[u"_cover"].toString());

        const QJsonObject taglib = taglibReading(path);
        ASSERT_FALSE(taglib.isEmpty());
        EXPECT_EQ(ours.tags.title.value_or(QString()), taglib[u"title"].toString());
        EXPECT_EQ(ours.tags.artist.value_or(QString()), taglib[u"artist"].toString());
        EXPECT_EQ(ours.tags.album.value_or(QString()), taglib[u"album"].toString());
        // TagLib gives the year and track as plain integers with 0 for a missing value, hence the
        // 0 in place of an absent one.
        EXPECT_EQ(ours.tags.year.value_or(0), taglib[u"year"].toInt());
        EXPECT_EQ(ours.tags.trackNumber.value_or(0), taglib[u"track"].toInt());
    }
}

TEST(AudioTagReaderOracle, WavInfoReadsAsFfprobeReadsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("info.wav"));
    // The result is not used: a failure is already recorded by run(), and the missing file then
    // leads to an empty probe below.
    run(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
            QStringLiteral("-i"), QStringLiteral("sine=duration=0.2"), QStringLiteral("-metadata"),
            QStringLiteral("title=Wave title"), QStringLiteral("-metadata"), QStringLiteral("artist=Wave artist"),
            QStringLiteral("-metadata"), QStringLiteral("genre=Ambient"), QStringLiteral("-metadata"),
            QStringLiteral("comment=Said"), path });
    const QJsonObject probe = QJsonDocument::fromJson(
        run(QStringLiteral("ffprobe"),
            { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                QStringLiteral("format_tags"), QStringLiteral("-of"), QStringLiteral("json"), path })
            .value_or("{}"))
                                  .object()[u"format"]
                                  .toObject()[u"tags"]
                                  .toObject();
    // A missing level in the JSON yields an empty object instead of an error, so this one check
    // covers a failed run, unreadable output and a file without tags.
    ASSERT_FALSE(probe.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const AudioTags ours = readAudioTags(file.readAll()).tags;
    EXPECT_EQ(ours.title.value_or(QString()), probe[u"title"].toString());
    EXPECT_EQ(ours.artist.value_or(QString()), probe[u"artist"].toString());
    EXPECT_EQ(ours.genre.value_or(QString()), probe[u"genre"].toString());
    EXPECT_EQ(ours.comment.value_or(QString()), probe[u"comment"].toString());
}

} // namespace tag_reader_oracle_test
} // namespace pelmora
