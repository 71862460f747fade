/*
 * Builds small font files and collections in memory and checks what the reading functions make of
 * them: faces, character maps, sample code points, cut-out faces and renamed fonts. Results are
 * fed back in: a face cut from a collection goes through the face reader, the whole-file check and
 * the map reader again, and a renamed font is compared with its source. Damaged or oversized input
 * is expected to give an empty list, map or optional, or a capped result. Only the huge file test
 * writes to disk, in a temporary directory of its own, and the tests share no data, so their order
 * does not matter.
 */
#include "media/font_files.h"
#include "sfnt_builder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace pelmora {
namespace {

using namespace test;

// --- cases built byte by byte -----------------------------------------------------------------------------

TEST(FontFiles, SingleFontHasOneFaceThatExtractsToItself)
{
    const QByteArray font = singleFont(plainFace(QStringLiteral("Sample")));
    const auto faces = readFontFacesFromBytes(font);
    ASSERT_EQ(faces.size(), 1);
    EXPECT_EQ(faces[0], (FontFace { QStringLiteral("Sample"), QStringLiteral("Regular"), 400, false, 0 }));
    EXPECT_EQ(faces[0].toString(), QStringLiteral("FontFace(Sample Regular 400 #0)"));
    // The text is compared as a whole, so the key order counts too. A plain nlohmann::json object
    // sorts its keys and would put "index" before "italic" and "subfamily".
    EXPECT_EQ(
        faces[0].toJson().dump(), R"({"family":"Sample","subfamily":"Regular","weight":400,"italic":false,"index":0})");
    // A single font comes back byte for byte, not rebuilt. Its one valid index is 0; those on
    // either side give an empty optional.
    EXPECT_EQ(extractFontFace(font, 0), font);
    EXPECT_FALSE(extractFontFace(font, 1));
    EXPECT_FALSE(extractFontFace(font, -1));
    EXPECT_TRUE(isWholeFontFile(font));
}

TEST(FontFiles, CollectionFacesAndTheCutOutFace)
{
    const QByteArray ttc = collection(
        { plainFace(QStringLiteral("One")), plainFace(QStringLiteral("Two"), QStringLiteral("Bold"), 700) });
    const auto faces = readFontFacesFromBytes(ttc);
    ASSERT_EQ(faces.size(), 2);
    EXPECT_EQ(faces[1], (FontFace { QStringLiteral("Two"), QStringLiteral("Bold"), 700, false, 1 }));
    // A collection is neither a whole font file nor a source of a character map, even though its
    // faces can be listed. A face has to be cut out before its characters can be read.
    EXPECT_FALSE(isWholeFontFile(ttc));
    EXPECT_TRUE(readCharacterMap(ttc).empty());

    const auto cut = extractFontFace(ttc, 1);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size() % 4, 0);
    // The collection header takes 12 bytes, the two face offsets 8, and face 0's offset table 12
    // plus three records of 16. Face 1's table therefore starts at byte 80. A fourth table in
    // plainFace would move it.
    EXPECT_EQ(cut->left(12), ttc.mid(12 + 8 + 12 + 16 * 3, 12)) << "face 1's offset table, unchanged";
    EXPECT_TRUE(isWholeFontFile(*cut));
    const auto cutFaces = readFontFacesFromBytes(*cut);
    ASSERT_EQ(cutFaces.size(), 1);
    EXPECT_EQ(cutFaces[0].family, QStringLiteral("Two"));
    EXPECT_EQ(readCharacterMap(*cut).size(), 26u);
    EXPECT_FALSE(extractFontFace(ttc, 2));
}

TEST(FontFiles, FaceNamesWeightsAndStyles)
{
    const auto one = [](std::vector<Table> tables) {
        const auto faces = readFontFacesFromBytes(singleFont(tables));
        return faces.isEmpty() ? FontFace { QStringLiteral("<none>") } : faces[0];
    };
    // A name table alone is enough for a face to be listed. With no table that gives a weight, the
    // face counts as 400 and upright, as the "Typo" case expects.
    const auto withName = [](std::vector<NameRecord> records) {
        return std::vector<Table> { { "name", nameTable(records) } };
    };
    // The Windows English (US) family wins over the Macintosh one; a Windows German one over Macintosh.
    EXPECT_EQ(one(withName({ { 1, 0, 0, 1, "Mac" }, { 3, 1, 0x409, 1, utf16be(QStringLiteral("Win")) } })).family,
        QStringLiteral("Win"));
    // The Macintosh record comes first in the case above and last in this one, so neither "first
    // wins" nor "last wins" would pass both.
    EXPECT_EQ(one(withName({ { 3, 1, 0x407, 1, utf16be(QStringLiteral("Deutsch")) }, { 1, 0, 0, 1, "Mac" } })).family,
        QStringLiteral("Deutsch"));
    // The typographic family and style come first; a family of control characters and a BOM is passed over.
    EXPECT_EQ(one(withName({ { 3, 1, 0x409, 1, utf16be(QStringLiteral("Fam")) },
                  { 3, 1, 0x409, 16, utf16be(QStringLiteral("Typo")) },
                  { 3, 1, 0x409, 17, utf16be(QStringLiteral("Thin")) } })),
        (FontFace { QStringLiteral("Typo"), QStringLiteral("Thin"), 400, false, 0 }));
    // Once the byte order mark and the control character are dropped nothing is left of name 16,
    // so name 1 is used, with its outer spaces trimmed.
    EXPECT_EQ(one(withName({ { 3, 1, 0x409, 16, utf16be(QString(QChar(0xFEFF)) + QChar(0x01)) },
                      { 3, 1, 0x409, 1, utf16be(QStringLiteral("  Real  ")) } }))
                  .family,
        QStringLiteral("Real"));
    // A family that starts with a dot takes the whole face out of the list, not just its name.
    EXPECT_EQ(
        one(withName({ { 3, 1, 0x409, 1, utf16be(QStringLiteral(".Hidden")) } })).family, QStringLiteral("<none>"));
    // A record whose string points outside the table is passed over, not read.
    auto broken = nameTable({ { 3, 1, 0x409, 1, utf16be(QStringLiteral("Gone")) }, { 1, 0, 0, 1, "Kept" } });
    // The name table has a 6-byte header, and each record keeps its string offset in bytes 10 and
    // 11. This sets the high byte of the first record's offset, which moves the string to 0x7F00
    // or beyond, far outside the table.
    broken[6 + 10] = char(0x7F);
    EXPECT_EQ(one({ { "name", broken } }).family, QStringLiteral("Kept"));

    struct WeightCase {
        quint16 weight;
        quint16 fsSelection;
        QString style;
        int expectWeight;
        bool expectItalic;
    };
    // A weight of 7 is read as 700, while 0 and 1200 are out of range and become 400. Italic comes
    // from bit 0 of fsSelection or, with that bit clear, from "Oblique" in the style name.
    for (const auto& c :
        std::vector<WeightCase> { { 7, 0, QStringLiteral("Regular"), 700, false },
            { 0, 0, QStringLiteral("Regular"), 400, false }, { 1200, 0, QStringLiteral("Regular"), 400, false },
            { 300, 1, QStringLiteral("Light"), 300, true }, { 500, 0, QStringLiteral("Medium Oblique"), 500, true } }) {
        const auto face = one(plainFace(QStringLiteral("W"), c.style, c.weight, c.fsSelection));
        EXPECT_EQ(face.weight, c.expectWeight) << c.weight;
        EXPECT_EQ(face.italic, c.expectItalic) << c.weight;
    }
}

TEST(FontFiles, RegularAndBoldFaces)
{
    const auto face = [](int weight, bool italic, int index) {
        return FontFace { QStringLiteral("F"), QStringLiteral("S"), weight, italic, index };
    };
    // Upright comes before weight: the italic face is exactly 400 and still loses. The other two
    // are both 100 away, and the 300 one, lighter and listed first, is taken.
    EXPECT_EQ(regularFaceOf({ face(300, false, 0), face(400, true, 1), face(500, false, 2) })->index, 0);
    // An italic face is still better than none.
    EXPECT_EQ(regularFaceOf({ face(400, true, 0) })->index, 0);
    EXPECT_FALSE(regularFaceOf({}));
    // Here 600 and 800 are equally far from 700. Unlike the regular face, the bold one has no
    // fallback: an upright 400 is too light and an italic 700 does not count.
    EXPECT_EQ(boldFaceOf({ face(600, false, 0), face(800, false, 1) })->index, 0);
    EXPECT_FALSE(boldFaceOf({ face(400, false, 0), face(700, true, 1) }));
}

TEST(FontFiles, CharacterMapChoosesTheBestSubtable)
{
    const QByteArray both = singleFont(
        { { "cmap",
              cmapTable({ { 3, 1, format4({ { 'A', 'B', 0 } }) }, { 3, 10, format12({ { 0x1F600, 0x1F601, 5 } }) } }) },
            { "name", nameTable({ { 3, 1, 0x409, 1, utf16be(QStringLiteral("X")) } }) } });
    // Only the (3, 10) subtable is used. The two are not merged, so 'A' and 'B' are absent from
    // the map.
    EXPECT_EQ(readCharacterMap(both), (CharacterMap { { 0x1F600, 5 }, { 0x1F601, 6 } }));

    // A symbol subtable ranks below a Unicode one; glyph 0 is never entered; a group past U+10FFFF is skipped.
    const QByteArray symbol = singleFont({ { "cmap",
        cmapTable({ { 3, 0, format4({ { 'a', 'b', 10 } }) },
            { 0, 3, format4({ { 'A', 'A', quint16(-'A') }, { 'C', 'C', 1 } }) },
            { 3, 10, QByteArray("\0\x02", 2) } }) } });
    // Format 4 adds its delta modulo 65536, so 'A' lands on glyph 0 and is dropped, while 'C' plus
    // 1 gives 68, which is 'D'. The (3, 10) subtable would rank first, but its two bytes hold no
    // more than a format number, so the next usable one is read.
    EXPECT_EQ(readCharacterMap(symbol), (CharacterMap { { 'C', 'D' } }));
    const QByteArray wide
        = singleFont({ { "cmap", cmapTable({ { 0, 4, format12({ { 0x10FFFF, 0x110000, 1 }, { 'x', 'x', 9 } }) } }) } });
    // The bad group is skipped whole: U+10FFFF is a valid code point, yet it is not entered
    // either. The groups after it are still read.
    EXPECT_EQ(readCharacterMap(wide), (CharacterMap { { 'x', 9 } }));
    // No cmap: not a whole font.
    EXPECT_FALSE(
        isWholeFontFile(singleFont({ { "name", nameTable({ { 3, 1, 0x409, 1, utf16be(QStringLiteral("X")) } }) } })));
}

TEST(FontFiles, SampleCodePointsAndPaths)
{
    const QByteArray az = singleFont(plainFace(QStringLiteral("AZ")));
    // These are the letters at positions i * 26 / 7, rounded down, for i from 0 to 6: 0, 3, 7, 11,
    // 14, 18 and 22.
    EXPECT_EQ(fontSampleCodePoints(az), (QList<char32_t> { 65, 68, 72, 76, 79, 83, 87 }));
    const QByteArray blanks
        = singleFont({ { "cmap", cmapTable({ { 3, 1, format4({ { 0x20, 0x20, 3 }, { 0x2000, 0x200F, 4 } }) } }) } });
    // The font maps these characters to real glyphs, but spaces and invisible characters cannot
    // show whether a font draws, so there is nothing to sample.
    EXPECT_TRUE(fontSampleCodePoints(blanks).isEmpty());
    const QByteArray withG
        = singleFont({ { "cmap", cmapTable({ { 3, 1, format4({ { 'a', 'z', 1 }, { 'A', 'A', 1 } }) } }) } });
    // 'A' and 'g' lead when the font has them. The rest are spread over the 27 entries at i * 27 /
    // 6, which gives 0, 4, 9, 13, 18 and 22; position 0 is 'A' again and is not listed twice.
    EXPECT_EQ(fontSampleCodePoints(withG), (QList<char32_t> { 'A', 'g', 'd', 'i', 'm', 'r', 'v' }));

    // The extension is matched without regard to case and must end the path after a dot, so a bare
    // "ttf" and a file below a folder named "x.ttf" do not count.
    for (const auto& [path, expected] : std::vector<std::pair<QString, bool>> {
             { QStringLiteral("a/b/Font.OTF"), true }, { QStringLiteral("x.ttc"), true },
             { QStringLiteral("x.otc"), true }, { QStringLiteral("x.ttf"), true }, { QStringLiteral("ttf"), false },
             { QStringLiteral("x.woff2"), false }, { QStringLiteral("x.ttf/readme"), false } })
        EXPECT_EQ(isFontFilePath(path), expected) << path.toStdString();
}

// --- hostile and broken files -------------------------------------------------------------------------------

TEST(FontFiles, BrokenFilesGiveNothing)
{
    const QByteArray font = singleFont(plainFace(QStringLiteral("Sample")));
    // Truncated anywhere: no crash, never a whole font; cut inside the last table, the faces still read.
    for (qsizetype cut = 0; cut < font.size() - 2; ++cut) { // the last 2 bytes pad the last table
        EXPECT_FALSE(isWholeFontFile(font.left(cut))) << cut;
        readFontFacesFromBytes(font.left(cut));
        readCharacterMap(font.left(cut));
    }
    // A table whose offset lies past the end of the file.
    QByteArray pastEnd = font;
    // Table records start at byte 12, and each holds its offset 8 bytes in. Setting the high byte
    // to 0x7F puts the first table some 2 billion bytes into the file.
    pastEnd[12 + 8] = char(0x7F);
    EXPECT_FALSE(isWholeFontFile(pastEnd));
    EXPECT_TRUE(readCharacterMap(pastEnd).empty());
    // A collection claiming 0, 257 or 10,000 faces has none.
    for (quint32 count : { 0u, 257u, 10'000u }) {
        QByteArray ttc = collection({ plainFace(QStringLiteral("One")) });
        ttc[8] = char(count >> 24);
        ttc[9] = char(count >> 16);
        ttc[10] = char(count >> 8);
        ttc[11] = char(count);
        // Leaves room for 10,000 face offsets, so the claimed count is what gets refused and not a
        // file too short to hold them.
        ttc.append(QByteArray(4 * 10'000, '\0'));
        EXPECT_TRUE(readFontFacesFromBytes(ttc).isEmpty()) << count;
        EXPECT_FALSE(extractFontFace(ttc, 0)) << count;
    }
    // A face whose 500 records all name one table is not copied out 500 times.
    QByteArray repeated("ttcf\0\1\0\0\0\0\0\1\0\0\0\x10\0\1\0\0\x01\xF4\0\0\0\0\0\0", 28);
    // The 28 bytes above are a 16-byte collection header and the 12-byte start of its one face,
    // whose table count 0x01F4 is 500. The shared data follows the records at byte 8028. Copied
    // for each record, its 4096 bytes would grow to about 2 MB out of a file of 12 KB.
    const quint32 dataAt = 28 + 16 * 500;
    for (int k = 0; k < 500; ++k) {
        repeated.append("glyf", 4);
        put32(repeated, 0);
        put32(repeated, dataAt);
        put32(repeated, 4096);
    }
    repeated.append(QByteArray(4096, 'x'));
    EXPECT_EQ(extractFontFace(repeated, 0), std::nullopt);
    // The table count sits 4 bytes into the face, which starts at byte 16. The first record still
    // points at byte 8028, as offsets in a collection count from the start of the file.
    repeated[16 + 4] = 0; // one record only
    repeated[16 + 5] = 1;
    const auto one = extractFontFace(repeated, 0);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 12 + 16 + 4096);
}

TEST(FontFiles, OverlappingCharacterMapIsReadInBoundedTime)
{
    // 8,000 segments that each cover the whole Basic Multilingual Plane: half a billion code points if
    // every segment were walked.
    std::vector<Segment> segments(8'000, Segment { 0, 0xFFFE, 1 });
    // At 8 bytes a segment this subtable takes about 64,000 bytes, close to the most that format
    // 4's 16-bit length field can state. A much larger segment count would not fit.
    const QByteArray font = singleFont({ { "cmap", cmapTable({ { 3, 1, format4(segments) } }) },
        { "name", nameTable({ { 3, 1, 0x409, 1, utf16be(QStringLiteral("Loop")) } }) } });
    const auto map = readCharacterMap(font);
    EXPECT_EQ(map.size(), 0xFFFFu) << "every code point but 0xFFFF, glyph 0 (for 0xFFFF) left out";
    EXPECT_EQ(map.at('A'), 'B');
    // The same with format 12 groups over the whole of Unicode, and past the 200,000-entry limit.
    std::vector<Group> groups(100'000, Group { 0, 0xFFFF, 1 });
    // U+FFFF counts here: format 12 does not wrap its glyph number, 0x10000, to 0 as format 4 did
    // above.
    EXPECT_EQ(
        readCharacterMap(singleFont({ { "cmap", cmapTable({ { 3, 10, format12(groups) } }) } })).size(), 0x10000u);
    const QByteArray wide = singleFont({ { "cmap", cmapTable({ { 3, 10, format12({ { 0, 0x10FFFF, 1 } }) } }) } });
    // The single group spans 1,114,112 code points. The map stops at the limit and keeps what it
    // has, so a full map may be an incomplete one.
    EXPECT_EQ(readCharacterMap(wide).size(), 200'000u);
}

TEST(FontFiles, HugeFileIsRefusedBySizeBeforeReading)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("huge.ttf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(singleFont(plainFace(QStringLiteral("Huge"))));
    ASSERT_TRUE(file.resize(qint64(2) * 1024 * 1024 * 1024)); // sparse: costs no disk
    file.close();

    const auto read = readFontFile(path);
    EXPECT_FALSE(read.bytes);
    EXPECT_EQ(read.error, QStringLiteral("The font file huge.ttf is too large to be a font (over 256 MB)."));
    // Listing its faces reads only the headers and the names.
    const auto faces = readFontFacesOfFile(path);
    ASSERT_EQ(faces.size(), 1);
    EXPECT_EQ(faces[0].family, QStringLiteral("Huge"));
    EXPECT_FALSE(readFontFile(dir.filePath(QStringLiteral("missing.ttf"))).bytes);
}

TEST(FontFiles, RenamedFontNamesTheNewFamilyAndKeepsTheRest)
{
    const QByteArray font = singleFont(plainFace(QStringLiteral("Old"), QStringLiteral("Bold"), 700));
    const auto renamed = renameFontFamily(font, QStringLiteral("PELMORA font: Ünï"), QStringLiteral("Bold"));
    ASSERT_TRUE(renamed);
    EXPECT_TRUE(isWholeFontFile(*renamed));
    EXPECT_EQ(readFontFacesFromBytes(*renamed),
        (QList<FontFace> { { QStringLiteral("PELMORA font: Ünï"), QStringLiteral("Bold"), 700, false, 0 } }));
    // Glyph mapping must survive the renaming, since text drawn under the new family has to show
    // the same glyphs.
    EXPECT_EQ(readCharacterMap(*renamed), readCharacterMap(font));
    // A collection is refused, so a face inside one has to be cut out with extractFontFace before
    // it can be renamed.
    EXPECT_FALSE(renameFontFamily(
        collection({ plainFace(QStringLiteral("C")) }), QStringLiteral("X"), QStringLiteral("Regular")));
}

} // namespace
} // namespace pelmora
