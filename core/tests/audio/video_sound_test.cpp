/*
 * Checks videoHasSound, which looks for a sound track in the raw bytes of an MP4 or Matroska file
 * and may also give no answer. Real files come first, then the same files cut short, then files
 * put together byte by byte to reach single rules of the two formats. The answer "false" stands
 * for a track list that was reached without sound being found in it, "none" for bytes in which
 * that list could not be reached or measured. Small builders nest boxes from the inside out, so
 * their sizes fit unless a case writes a wrong one by hand.
 */
#include "audio/video_sound.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>

namespace pelmora {
namespace {

// The folder is a string literal from the build, joined to "/" by the compiler. A file that will
// not open is reported by EXPECT_TRUE, as ASSERT_TRUE cannot be used in a function that returns a
// value.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(PELMORA_AUDIO_FIXTURES "/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Keeps the three outcomes apart: an empty optional is "none" and not "false".
std::string answerOf(std::optional<bool> answer)
{
    return answer ? (*answer ? "true" : "false") : "none";
}

// The highest byte goes first. For 5000, which is 0x1388, the shifts by 24, 16, 8 and 0 give 00 00
// 13 88.
QByteArray bigEndian32(std::uint32_t value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(value >> (24 - 8 * i));
    return out;
}

// The size counts its own four bytes and the four of the type, so an empty box has size 8.
QByteArray box(const char* type, const QByteArray& content)
{
    return bigEndian32(std::uint32_t(8 + content.size())) + QByteArray(type, 4) + content;
}

// A box with the 64-bit size form: size 1, then the real size in the 8 bytes after the type.
QByteArray largeBox(const char* type, const QByteArray& content, std::uint32_t upperHalf = 0)
{
    // The header is 16 bytes here, so 40 bytes of content give a size of 56. An upperHalf of 1
    // adds 2^32 to that, far more than the data holds.
    return bigEndian32(1) + QByteArray(type, 4) + bigEndian32(upperHalf)
        + bigEndian32(std::uint32_t(16 + content.size())) + content;
}

// The handler type sits behind eight bytes, so at least 12 bytes of content are needed to read it.
// The case with 11 bytes is one short of that.
QByteArray handler(const char* type)
{
    return box("hdlr", QByteArray(8, '\0') + QByteArray(type, 4) + QByteArray(12, '\0') + QByteArray("name\0", 5));
}

// The tkhd and mdhd boxes stand in front of what matters, so a reader has to step over siblings by
// their size to reach mdia and then hdlr.
QByteArray track(const char* handlerType)
{
    return box("trak",
        box("tkhd", QByteArray(84, '\0')) + box("mdia", box("mdhd", QByteArray(24, '\0')) + handler(handlerType)));
}

// The length is given because the text contains zero bytes, at which a plain literal would end.
const QByteArray ftyp = box("ftyp", QByteArray("isom\0\0\2\0isomiso2mp41", 20));

TEST(VideoHasSound, RealFiles)
{
    struct Case {
        const char* name;
        const char* answer;
    };
    const Case cases[] = {
        { "video_with_sound.mp4", "true" },
        { "video_without_sound.mp4", "false" },
        { "video_with_sound.webm", "true" },
        { "video_without_sound.webm", "false" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(answerOf(videoHasSound(fixture(c.name))), std::string(c.answer)) << c.name;
}

TEST(VideoHasSound, CutDownloadsCannotBeJudged)
{
    // Its moov box comes after the media data: cut before it, or inside it, there is no moov to read.
    const QByteArray mp4 = fixture("video_with_sound.mp4");
    // The size field stands four bytes before the type, so this is where the box begins. If the
    // text is not found, the result is -5 and the assertion below stops the test.
    const qsizetype moov = mp4.indexOf("moov") - 4;
    ASSERT_GT(moov, 0);
    // The three cuts leave nothing of the box, its header alone, and the whole file but for its
    // last byte.
    for (const qsizetype length : { moov, moov + 8, mp4.size() - 1 })
        EXPECT_EQ(answerOf(videoHasSound(mp4.first(length))), "none") << length;

    const QByteArray webm = fixture("video_with_sound.webm");
    // These four bytes are the id of the Tracks element. A cut at +5 therefore keeps the id and a
    // single byte of the size.
    const qsizetype tracks = webm.indexOf(QByteArray::fromHex("1654ae6b"));
    ASSERT_GT(tracks, 0);
    // Cut inside the id, inside the size and inside the element.
    for (const qsizetype length : { tracks + 2, tracks + 5, tracks + 20 })
        EXPECT_EQ(answerOf(videoHasSound(webm.first(length))), "none") << length;
}

TEST(VideoHasSound, Mp4BoxSizes)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* answer;
    };
    // The sound track comes second, so the search may not end at the first track it meets.
    const QByteArray soundMoov = box("moov", box("mvhd", QByteArray(100, '\0')) + track("vide") + track("soun"));
    // At the top level, a box whose size cannot be followed ends the search without an answer: 7
    // is less than the 8-byte header, and 5000 runs past the data. Inside a moov the same kind of
    // damage gives "false", because the track list itself was found. The first moov decides, so
    // what follows it matters no more, be it a box beyond 4 GiB or a second moov with sound.
    const Case cases[] = {
        { "a video and a sound track", ftyp + soundMoov, "true" },
        { "a video track only", ftyp + box("moov", track("vide")), "false" },
        { "no tracks", ftyp + box("moov", QByteArray()), "false" },
        { "a 64-bit size", ftyp + largeBox("mdat", QByteArray(40, 'x')) + largeBox("moov", track("soun")), "true" },
        { "a 64-bit size beyond 4 GiB", ftyp + largeBox("mdat", QByteArray(40, 'x'), 1) + soundMoov, "none" },
        { "a moov before a box beyond 4 GiB", ftyp + soundMoov + largeBox("mdat", QByteArray(40, 'x'), 1), "true" },
        // Size 0: the box runs to the end of the data (or of the box around it).
        { "a last box of size 0", ftyp + bigEndian32(0) + QByteArray("moov", 4) + track("soun"), "true" },
        { "an mdat of size 0 hides what follows", ftyp + bigEndian32(0) + QByteArray("mdat", 4) + soundMoov, "none" },
        { "a trak of size 0", ftyp + box("moov", bigEndian32(0) + QByteArray("trak", 4) + box("mdia", handler("soun"))),
            "true" },
        { "a size below the header", ftyp + bigEndian32(7) + QByteArray("free", 4) + soundMoov, "none" },
        { "a box running past the end", ftyp + bigEndian32(5000) + QByteArray("moov", 4) + track("soun"), "none" },
        { "a cut 64-bit header", ftyp + bigEndian32(1) + QByteArray("moov", 4) + bigEndian32(0), "none" },
        { "a handler too short for its type",
            ftyp + box("moov", box("trak", box("mdia", box("hdlr", QByteArray(11, 's'))))), "false" },
        { "a handler outside mdia", ftyp + box("moov", box("trak", handler("soun"))), "false" },
        { "a sound handler in a later moov", ftyp + box("moov", track("vide")) + soundMoov, "false" },
        { "a nested box past its parent's end",
            ftyp + box("moov", bigEndian32(500) + QByteArray("trak", 4) + box("mdia", handler("soun"))), "false" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(answerOf(videoHasSound(c.bytes)), std::string(c.answer)) << c.what;
}

// A Matroska file: an empty EBML header and a Segment of unknown size (as live recordings write it) with
// these children.
QByteArray matroska(const char* segmentHex)
{
    // The header's size byte 80 means zero, and the Segment's eight size bytes have all value bits
    // set, which means unknown. fromHex skips the spaces, which merely set the parts apart.
    return QByteArray::fromHex("1a45dfa3 80  18538067 01ffffffffffffff") + QByteArray::fromHex(segmentHex);
}

// The same with the header and the Segment as given.
QByteArray matroskaAsIs(const char* hex)
{
    return QByteArray::fromHex(hex);
}

TEST(VideoHasSound, MatroskaTracks)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* answer;
    };
    // Added as raw bytes after the hex part. Its five characters are what the size byte 85
    // announces.
    const QByteArray aac = QByteArray("A_AAC");
    // The first set bit of a size tells how many bytes it takes, and the rest is the value: 86 is
    // 6 in one byte, 4005 is 5 in two, and 00 has no such bit among its eight. In the codec case
    // 8685 and five letters make 7 bytes, hence ae87, and with that header 9, hence 89. Several
    // cases put the track type straight into Tracks, without an entry around it, and still expect
    // it to be found.
    const Case cases[] = {
        // TrackEntry (ae) with TrackType (83) audio.
        { "an audio track type", matroska("1654ae6b 86 ae84 838102 00"), "true" },
        { "a video track type", matroska("1654ae6b 85 ae83 838101"), "false" },
        { "an audio codec id", matroska("1654ae6b 89 ae87 8685") + aac, "true" },
        { "a two-byte codec size", matroska("1654ae6b 8a ae88 864005") + aac, "true" },
        { "a video codec id", matroska("1654ae6b 89 ae87 8685") + QByteArray("V_VP9"), "false" },
        { "a two-byte element size", matroska("1654ae6b 4005 ae83 838102"), "true" },
        { "an eight-byte element size", matroska("1654ae6b 0100000000000005 ae83 838102"), "true" },
        { "no tracks", matroska("1549a966 80 1f43b675 80"), "none" },
        { "a size of zero bits", matroska("1654ae6b 00 838102"), "none" },
        { "a size running past the end", matroska("1654ae6b 89 ae83 838102"), "none" },
        { "a size cut by the end", matroska("1654ae6b 40"), "none" },
        { "an eight-byte size cut by the end", matroska("1654ae6b 01000000"), "none" },
        // An unknown-size element (all value bits set) cannot be read to its end.
        { "an unknown size", matroska("1654ae6b ff ae83 838102"), "none" },
        { "a track type of two bytes is not one read", matroska("1654ae6b 84 838200 02"), "false" },
        // A codec id whose size cannot be read, or whose text is cut by the end of the data.
        { "a codec size past the data", matroska("1654ae6b 84 86010000"), "false" },
        { "a codec text cut by the end", matroska("1654ae6b 84 86200001") + QByteArray("A"), "false" },
        { "an empty element", matroska("1654ae6b 80"), "false" },
        // The Tracks element is the Segment's child, not the first place its id appears: a SeekHead in
        // front names it as data.
        { "a SeekHead naming the Tracks",
            matroska("114d9b74 8e 4dbb 8b 53ab 84 1654ae6b 53ac 81 20  1654ae6b 85 ae83 838101"), "false" },
        { "a SeekHead naming audio Tracks",
            matroska("114d9b74 8e 4dbb 8b 53ab 84 1654ae6b 53ac 81 20  1654ae6b 85 ae83 838102"), "true" },
        { "Tracks after a Cluster", matroska("1f43b675 83 a38100  1654ae6b 83 838102"), "true" },
        { "Tracks only inside a Cluster", matroska("1f43b675 88 1654ae6b 83 838102"), "none" },
        { "an unknown-size Cluster before the Tracks", matroska("1f43b675 ff a38100  1654ae6b 83 838102"), "none" },
        { "a malformed child", matroska("00 1654ae6b 83 838102"), "none" },
        { "a child running past the Segment", matroskaAsIs("1a45dfa3 80 18538067 83 ec 85 00 1654ae6b 83 838102"),
            "none" },
        { "a Segment of known size", matroskaAsIs("1a45dfa3 80 18538067 88 1654ae6b 83 838102"), "true" },
        { "a Segment cut short, its Tracks whole", matroskaAsIs("1a45dfa3 80 18538067 a0 1654ae6b 83 838102"), "true" },
        { "top-level elements before the Segment",
            matroskaAsIs("1a45dfa3 84 4286 8101 ec 82 0000 18538067 88 1654ae6b 83 838102"), "true" },
        { "a top-level element running past the end", matroskaAsIs("1a45dfa3 90 18538067 88 1654ae6b 83 838102"),
            "none" },
        { "no Segment", matroskaAsIs("1a45dfa3 80 1654ae6b 83 838102"), "none" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(answerOf(videoHasSound(c.bytes)), std::string(c.answer)) << c.what;
}

TEST(VideoHasSound, OtherFilesCannotBeJudged)
{
    // Lengths are passed where the bytes include zeros. The literal after \x08 is split because a
    // hex escape would take the following "f" as another digit. The inputs stop inside a box
    // header or an EBML id, stop right after the id, or belong to another format.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("ftyp"),
        QByteArray("\0\0\0\x08"
                   "fty",
            7),
        QByteArray("GIF89a\x01\0\x01\0", 10),
        QByteArray::fromHex("1a45df"),
        QByteArray::fromHex("1a45dfa3"),
        QByteArray(64, '\xff'),
    };
    for (const QByteArray& bytes : cases)
        EXPECT_EQ(answerOf(videoHasSound(bytes)), "none") << bytes.toHex().toStdString();
}

} // namespace
} // namespace pelmora
