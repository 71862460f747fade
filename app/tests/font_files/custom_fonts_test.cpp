#include "media/custom_fonts.h"
#include "test_font_files.h"
#include "wait_for.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using test::fileBytes;
using testing::waitForTask;

const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/");

TEST(CustomFonts, FacesRegisterUnderOurFamilyAndKeepTheirWeights)
{
    const int before = CustomFontRegistry::revision();
    std::vector<int> seen;
    const int listener = CustomFontRegistry::onRevision([&seen](int revision) { seen.push_back(revision); });
    // The regular and the bold face of a family, chosen among the files' faces (the condensed and mono
    // files are of other families and so left out).
    const bool registered = waitForTask(CustomFontRegistry::registerFontFiles(QStringLiteral("dejavu sans"),
        { kDejaVu + QStringLiteral("DejaVuSansMono.ttf"), kDejaVu + QStringLiteral("DejaVuSans-Bold.ttf"),
            kDejaVu + QStringLiteral("DejaVuSans.ttf") }));
    ASSERT_TRUE(registered);
    const QString family = QStringLiteral("PELMORA font: dejavu sans");
    EXPECT_EQ(CustomFontRegistry::registeredAlias(QStringLiteral("dejavu sans")), family);
    EXPECT_EQ(CustomFontRegistry::revision(), before + 1);
    EXPECT_EQ(seen, std::vector<int> { before + 1 });
    CustomFontRegistry::removeRevisionListener(listener);
    EXPECT_TRUE(QFontDatabase::families().contains(family));
    EXPECT_EQ(QFontDatabase::styles(family).size(), 2) << QFontDatabase::styles(family).join(u',').toStdString();

    QFont regular(family);
    QFont bold(family);
    bold.setBold(true);
    EXPECT_EQ(QFontInfo(regular).family(), family);
    EXPECT_EQ(QFontInfo(regular).weight(), QFont::Normal);
    EXPECT_EQ(QFontInfo(bold).family(), family);
    EXPECT_EQ(QFontInfo(bold).weight(), QFont::Bold);
}

TEST(CustomFonts, TwoFontsOfOneInternalNameStayApart)
{
    // Both files call themselves "DejaVu Serif"; each is its own engine family, and neither takes the
    // device's own DejaVu Serif.
    ASSERT_TRUE(waitForTask(CustomFontRegistry::registerFaces(
        captionFontEngineFamily(QStringLiteral("Mine")), { fileBytes(kDejaVu + QStringLiteral("DejaVuSerif.ttf")) })));
    ASSERT_TRUE(waitForTask(CustomFontRegistry::registerFaces(captionFontEngineFamily(QStringLiteral("Yours")),
        { fileBytes(kDejaVu + QStringLiteral("DejaVuSerif-Bold.ttf")) })));
    EXPECT_EQ(QFontDatabase::styles(QStringLiteral("PELMORA font: Mine")), QStringList { QStringLiteral("Book") });
    EXPECT_EQ(QFontDatabase::styles(QStringLiteral("PELMORA font: Yours")), QStringList { QStringLiteral("Bold") });
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("PELMORA font: Mine"))).family(), QStringLiteral("PELMORA font: Mine"));
    QFont serif(QStringLiteral("DejaVu Serif"));
    serif.setBold(true);
    EXPECT_EQ(QFontInfo(serif).family(), QStringLiteral("DejaVu Serif")) << "the device's own family is untouched";
}

TEST(CustomFonts, OpenTypeFacesAndFacesOfACollectionRegister)
{
    // A CFF face, and a face cut out of the CJK collection (its tables shared with nine other faces).
    ASSERT_TRUE(waitForTask(CustomFontRegistry::registerFontFiles(QStringLiteral("Noto Sans CJK KR"),
        { QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc") })));
    ASSERT_TRUE(waitForTask(CustomFontRegistry::registerFontFiles(
        QStringLiteral("Inter"), { QStringLiteral("/usr/share/fonts/opentype/inter/Inter-LightItalic.otf") })));
    for (const QString& family :
        { QStringLiteral("PELMORA font: Noto Sans CJK KR"), QStringLiteral("PELMORA font: Inter") }) {
        EXPECT_TRUE(QFontDatabase::families().contains(family)) << family.toStdString();
        EXPECT_EQ(QFontInfo(QFont(family)).family(), family);
    }
    EXPECT_TRUE(QFontDatabase::writingSystems(QStringLiteral("PELMORA font: Noto Sans CJK KR"))
                    .contains(QFontDatabase::Korean));
    EXPECT_TRUE(
        QFontDatabase::isSmoothlyScalable(QStringLiteral("PELMORA font: Inter"), QStringLiteral("Light Italic")))
        << QFontDatabase::styles(QStringLiteral("PELMORA font: Inter")).join(u',').toStdString();
}

TEST(CustomFonts, NothingRegistersFromFilesWithoutAFont)
{
    QTemporaryDir dir;
    const QString notFont = dir.filePath(QStringLiteral("notes.ttf"));
    QFile file(notFont);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a font at all");
    file.close();
    const int before = CustomFontRegistry::revision();
    EXPECT_FALSE(waitForTask(CustomFontRegistry::registerFontFiles(
        QStringLiteral("Gone"), { notFont, dir.filePath(QStringLiteral("missing.otf")) })));
    EXPECT_FALSE(waitForTask(CustomFontRegistry::registerFaces(QStringLiteral("PELMORA font: Junk"), { "junk" })));
    EXPECT_FALSE(CustomFontRegistry::registeredAlias(QStringLiteral("Gone")));
    EXPECT_EQ(CustomFontRegistry::revision(), before);
}

TEST(CustomFonts, SubsetAliasesAndForgetting)
{
    const QString family = QStringLiteral("Subsetted");
    const QString greek = captionFontSubsetFamily(family, QStringLiteral("greek"));
    const QString cyrillic = captionFontSubsetFamily(family, QStringLiteral("cyrillic"));
    EXPECT_EQ(greek, QStringLiteral("PELMORA font: Subsetted/greek"));
    CustomFontRegistry::setSubsetAliases(family, { cyrillic, greek });
    const QByteArray sans = fileBytes(kDejaVu + QStringLiteral("DejaVuSans.ttf"));
    ASSERT_TRUE(waitForTask(CustomFontRegistry::registerFaces(greek, { sans })));
    ASSERT_TRUE(waitForTask(CustomFontRegistry::registerFaces(captionFontEngineFamily(family), { sans })));
    EXPECT_EQ(CustomFontRegistry::subsetAliases(family), QStringList { greek });

    const int before = CustomFontRegistry::revision();
    CustomFontRegistry::forget(family);
    EXPECT_EQ(CustomFontRegistry::revision(), before + 1);
    EXPECT_FALSE(CustomFontRegistry::registeredAlias(family));
    EXPECT_FALSE(CustomFontRegistry::isRegistered(greek));
    EXPECT_TRUE(CustomFontRegistry::subsetAliases(family).isEmpty());
    ASSERT_TRUE(waitForTask(CustomFontRegistry::registerFaces(captionFontEngineFamily(family), { sans })));
    EXPECT_EQ(CustomFontRegistry::registeredAlias(family), QStringLiteral("PELMORA font: Subsetted"));
}

TEST(CustomFonts, ImportChecks)
{
    const QByteArray sans = fileBytes(kDejaVu + QStringLiteral("DejaVuSans.ttf"));
    EXPECT_EQ(checkImportedFont(QStringLiteral("My Font.TTF"), sans).family, QStringLiteral("DejaVu Sans"));
    const auto refusal = [](const QString& name, const QByteArray& bytes) {
        try {
            checkImportedFont(name, bytes);
        } catch (const FontImportException& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(refusal(QStringLiteral("font"), sans),
        QStringLiteral("Choose a TrueType or OpenType font file (.ttf or .otf)"));
    EXPECT_EQ(refusal(QStringLiteral("font.woff2"), sans),
        QStringLiteral("Choose a TrueType or OpenType font file (.ttf or .otf)"));
    // Truncated, every table past the end, a collection claiming 10,000 faces: each refused with the sentence.
    QByteArray pastEnd = sans;
    for (int k = 0; k < 20; ++k) // DejaVu Sans has 20 tables
        pastEnd[12 + 16 * k + 8] = char(0x7F);
    QByteArray crowded("ttcf\0\1\0\0\0\0\x27\x10", 12);
    crowded.append(QByteArray(4 * 10'000, '\0'));
    for (const auto& bytes : { sans.left(600), pastEnd, crowded, QByteArray() })
        EXPECT_EQ(refusal(QStringLiteral("font.otf"), bytes), QStringLiteral("That file has no font PELMORA can read"));
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.otf$"))
                    .match(importedFontFileName(QStringLiteral("Fancy.Font.OTF")))
                    .hasMatch());
}

TEST(CaptionFonts, JsonReading)
{
    const CatalogFontSource inter { QStringLiteral("inter"), QStringLiteral("5.0.1"), 320'000 };
    struct Case {
        const char* what;
        Json value;
        std::optional<CaptionFont> expected;
    };
    const std::vector<Case> cases {
        { "trimmed family, empty path and numeric file id left out",
            Json { { "family", "  Inter  " }, { "path", "" }, { "fileId", 7 } },
            CaptionFont { QStringLiteral("Inter") } },
        { "a path is kept untrimmed", Json { { "family", "Inter" }, { "path", " /f/Inter.ttf" } },
            CaptionFont { QStringLiteral("Inter"), QStringLiteral(" /f/Inter.ttf") } },
        { "an imported font", Json { { "family", "Inter" }, { "fileId", "0190.otf" } },
            CaptionFont { QStringLiteral("Inter"), std::nullopt, QStringLiteral("0190.otf") } },
        { "a downloaded font", Json { { "family", "Inter" }, { "source", inter.toJson() } },
            CaptionFont { QStringLiteral("Inter"), std::nullopt, std::nullopt, inter } },
        { "an unreadable source is absent",
            Json { { "family", "Inter" }, { "source", { { "provider", "elsewhere" }, { "id", "inter" } } } },
            CaptionFont { QStringLiteral("Inter") } },
        { "no family", Json { { "path", "/f/Inter.ttf" } }, std::nullopt },
        { "a blank family", Json { { "family", "   " } }, std::nullopt },
        { "a family that is not text", Json { { "family", 3 } }, std::nullopt },
        { "a list", Json::array({ "Inter" }), std::nullopt },
        { "a text", Json("Inter"), std::nullopt },
    };
    for (const auto& c : cases) {
        const std::optional<CaptionFont> read = CaptionFont::tryParse(c.value);
        EXPECT_EQ(read, c.expected) << c.what;
        // What is read is written back as it reads.
        if (read) {
            EXPECT_EQ(CaptionFont::tryParse(read->toJson()), read) << c.what;
        }
    }
}

TEST(CaptionFonts, JsonWritingAndText)
{
    const CaptionFont plain { QStringLiteral("Inter") };
    EXPECT_EQ(plain.toJson().dump(), R"({"family":"Inter"})");
    EXPECT_EQ(plain.toString(), QStringLiteral("CaptionFont(Inter)"));
    DownloadedFont downloaded;
    downloaded.id = QStringLiteral("inter");
    downloaded.version = QStringLiteral("5.0.1");
    downloaded.family = QStringLiteral("Inter");
    const CaptionFont font = captionFontOf(downloaded);
    EXPECT_EQ(font.family, QStringLiteral("Inter"));
    EXPECT_FALSE(font.path || font.fileId);
    ASSERT_TRUE(font.source);
    EXPECT_EQ(font.source->id, QStringLiteral("inter"));
    EXPECT_EQ(font.toJson()["source"]["provider"], "fontsource");
    // Equality covers every field: the same family from another kind of font is another font.
    EXPECT_NE(font, plain);
    EXPECT_NE((CaptionFont { QStringLiteral("Inter"), QStringLiteral("/a") }),
        (CaptionFont { QStringLiteral("Inter"), std::nullopt, QStringLiteral("/a") }));
}

} // namespace
} // namespace pelmora
