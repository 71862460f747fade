// Our reader against two independent readers of the same files: fontTools (faces, names, weights, styles
// and the character map of every face, also of faces we cut out of a collection) and fontconfig's fc-scan
// (the faces and families), and against FreeType for which characters have a glyph that draws.

#include "media/font_files.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace pelmora {
namespace {

// One file of each kind Debian ships: TrueType, CFF OpenType, a CJK collection, a colour bitmap font.
const QStringList& debianFonts()
{
    static const QStringList fonts { QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf"),
        QStringLiteral("/usr/share/fonts/opentype/inter/Inter-LightItalic.otf"),
        QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"),
        QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf") };
    return fonts;
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120'000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::vector<nlohmann::json> fontToolsFaces(const QStringList& paths)
{
    std::vector<nlohmann::json> faces;
    const QString out
        = run(QStringLiteral(PELMORA_ORACLE_PYTHON3), QStringList { QStringLiteral(PELMORA_FONT_ORACLE) } + paths);
    for (const auto& line : out.split(u'\n', Qt::SkipEmptyParts))
        faces.push_back(nlohmann::json::parse(line.toStdString()));
    return faces;
}

std::string digestOf(const CharacterMap& map)
{
    QByteArray lines;
    for (const auto& [code, glyph] : map)
        lines += QByteArray::number(quint32(code)) + ':' + QByteArray::number(glyph) + '\n';
    return QCryptographicHash::hash(lines, QCryptographicHash::Sha256).toHex().toStdString();
}

class DebianFonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& path : debianFonts())
            ASSERT_TRUE(QFile::exists(path)) << path.toStdString() << " is missing: run tools/setup";
    }
};

TEST_F(DebianFonts, FacesAndCharacterMapsAgreeWithFontTools)
{
    const auto expected = fontToolsFaces(debianFonts());
    std::size_t k = 0;
    for (const auto& path : debianFonts()) {
        SCOPED_TRACE(path.toStdString());
        const auto faces = readFontFacesOfFile(path);
        const auto bytes = readFontFile(path).bytes;
        ASSERT_TRUE(bytes);
        EXPECT_EQ(readFontFacesFromBytes(*bytes), faces);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto reader = fileFontReader(file);
        for (const auto& face : faces) {
            ASSERT_LT(k, expected.size());
            const auto& oracle = expected[k++];
            EXPECT_EQ(face.index, oracle["index"].get<int>());
            EXPECT_EQ(face.family.toStdString(), oracle["family"].get<std::string>());
            EXPECT_EQ(face.subfamily.toStdString(), oracle["subfamily"].get<std::string>());
            EXPECT_EQ(face.weight, oracle["weight"].get<int>());
            EXPECT_EQ(face.italic, oracle["italic"].get<bool>());
            const auto single = extractFontFace(*bytes, face.index);
            ASSERT_TRUE(single);
            EXPECT_TRUE(isWholeFontFile(*single));
            const auto map = readCharacterMap(*single);
            EXPECT_EQ(map.size(), oracle["cmapCount"].get<std::size_t>());
            EXPECT_EQ(digestOf(map), oracle["cmapDigest"].get<std::string>());
            EXPECT_EQ(readFaceCharacterMap(reader, face.index), map) << "the face's map read from the file";
        }
    }
    EXPECT_EQ(k, expected.size()) << "fontTools found faces we left out";
}

TEST_F(DebianFonts, FacesCutOutOfTheCollectionReadTheSameInFontTools)
{
    const QString ttc = debianFonts()[3];
    const auto bytes = readFontFile(ttc).bytes;
    ASSERT_TRUE(bytes);
    const auto inCollection = fontToolsFaces({ ttc });
    ASSERT_GE(inCollection.size(), 2u);
    QTemporaryDir dir;
    QStringList cut;
    for (int index : { 0, int(inCollection.size()) - 1 }) {
        const auto face = extractFontFace(*bytes, index);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->size() % 4, 0);
        const QString path = dir.filePath(QStringLiteral("face%1.otf").arg(index));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*face);
        cut.append(path);
    }
    const auto alone = fontToolsFaces(cut);
    ASSERT_EQ(alone.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& whole = inCollection[k == 0 ? 0 : inCollection.size() - 1];
        for (const char* key : { "family", "subfamily", "weight", "italic", "cmapDigest" })
            EXPECT_EQ(alone[k][key], whole[key]) << key;
    }
}

TEST_F(DebianFonts, FacesAndFamiliesAgreeWithFcScan)
{
    for (const auto& path : debianFonts()) {
        SCOPED_TRACE(path.toStdString());
        const QString out = run(QStringLiteral("fc-scan"),
            { QStringLiteral("--format"), QStringLiteral("%{index}|%{family}|%{slant}\\n"), path });
        QList<QStringList> scanned;
        for (const auto& line : out.split(u'\n', Qt::SkipEmptyParts)) {
            const auto fields = line.split(u'|');
            if (fields.size() == 3 && fields[0].toLongLong() < 0x10000) // named instances of variable fonts aside
                scanned.append(fields);
        }
        const auto faces = readFontFacesOfFile(path);
        ASSERT_EQ(faces.size(), scanned.size());
        for (qsizetype k = 0; k < faces.size(); ++k) {
            EXPECT_EQ(faces[k].index, scanned[k][0].toInt());
            EXPECT_TRUE(scanned[k][1].split(u',').contains(faces[k].family))
                << faces[k].family.toStdString() << " not in " << scanned[k][1].toStdString();
            EXPECT_EQ(faces[k].italic, scanned[k][2].toInt() != 0);
        }
    }
}

// FreeType: which code points of a table have a glyph (and the same glyph), and that the draw check's
// samples put ink on the page.
TEST_F(DebianFonts, GlyphsAgreeWithFreeType)
{
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    const QList<char32_t> table { 0x20, 'A', 'g', 0xE9, 0x416, 0x5D0, 0x627, 0x4E2D, 0x3042, 0xAC00, 0x2603, 0x1F600,
        0x1F1EF, 0x10FFFF, 0xFFFF };
    for (const auto& path : debianFonts()) {
        SCOPED_TRACE(path.toStdString());
        const auto bytes = readFontFile(path).bytes;
        ASSERT_TRUE(bytes);
        const auto single = *extractFontFace(*bytes, 0);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(
                      library, reinterpret_cast<const FT_Byte*>(single.constData()), FT_Long(single.size()), 0, &face),
            0);
        const auto map = readCharacterMap(single);
        for (char32_t code : table) {
            const auto found = map.find(code);
            EXPECT_EQ(found == map.end() ? 0u : found->second, FT_Get_Char_Index(face, code)) << quint32(code);
        }
        const auto samples = fontSampleCodePoints(single);
        EXPECT_FALSE(samples.isEmpty());
        if (FT_HAS_FIXED_SIZES(face))
            FT_Select_Size(face, 0);
        else
            FT_Set_Pixel_Sizes(face, 0, 48);
        for (char32_t code : samples) {
            ASSERT_EQ(FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_COLOR), 0) << quint32(code);
            EXPECT_GT(face->glyph->bitmap.width * face->glyph->bitmap.rows, 0u) << quint32(code);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}

} // namespace
} // namespace pelmora
