#include "theme/brand.h"
#include "theme/pm_fonts.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QSize>

#include <gtest/gtest.h>

#include <initializer_list>

namespace pelmora {
namespace {

TEST(MarkGeometry, SnapsToWholePixelsBelowNinetySix)
{
    struct Case {
        double size;
        std::size_t bars;
        double step;
        double barHeight;
        double half;
        bool compact;
    } cases[] = {
        { 64, 5, 5, 3, 25, false },
        { 38, 4, 4, 2, 16, false },
        { 36, 4, 3, 2, 12, false },
        { 24, 3, 3, 2, 9, true },
        { 120, 6, 7.6, 3.8, 45.6, false },
        { 8, 3, 2, 1, 6, true }, // the step never drops below 2, the bar never below 1
        { 96, 6, 6.08, 3.04, 36.48, false },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.size);
        const MarkGeometry g(k.size, k.size / 2, k.size / 2 + 0.3);
        ASSERT_EQ(g.bars.size(), k.bars);
        EXPECT_NEAR(g.half, k.half, 1e-9);
        EXPECT_EQ(g.compact, k.compact);
        for (std::size_t i = 0; i < g.bars.size(); ++i) {
            EXPECT_NEAR(g.bars[i].second, (i + 1) * k.step, 1e-9);
            EXPECT_NEAR(g.bars[i].second - g.bars[i].first, k.barHeight, 1e-9);
        }
        // The vertical centre snaps below 96; the horizontal one never does.
        EXPECT_DOUBLE_EQ(g.cy, k.size < 96 ? std::round(k.size / 2 + 0.3) : k.size / 2 + 0.3);
        EXPECT_DOUBLE_EQ(g.cx, k.size / 2);
    }
    // Size 64: bars from 2 to 5, 7 to 10, 12 to 15, 17 to 20 and 22 to 25 pixels below the centre.
    const MarkGeometry g(64, 32, 32);
    const std::vector<std::pair<double, double>> bars = { { 2, 5 }, { 7, 10 }, { 12, 15 }, { 17, 20 }, { 22, 25 } };
    EXPECT_EQ(g.bars, bars);
    const auto d = g.diamond();
    EXPECT_EQ(d[0], QPointF(32, 7));
    EXPECT_EQ(d[1], QPointF(57, 32));
    EXPECT_EQ(d[2], QPointF(32, 57));
    EXPECT_EQ(d[3], QPointF(7, 32));
}

TEST(MarkGeometry, PulseTravelsDownTheBars)
{
    EXPECT_EQ(markPhaseAlpha(3, std::nullopt), 1.0);
    EXPECT_NEAR(markPhaseAlpha(0, 0.25), 1.0, 1e-12); // the ring at its peak
    EXPECT_NEAR(markPhaseAlpha(1, 0.0), 0.3, 1e-12); // (0 - 0.12) mod 1 = 0.88: resting
    EXPECT_NEAR(markPhaseAlpha(1, 0.37), 1.0, 1e-12); // a quarter turn after the ring
    EXPECT_NEAR(markPhaseAlpha(0, 0.5), 0.3, 1e-12);
    EXPECT_NEAR(markPhaseAlpha(2, 0.24 + 1.0 / 12), 0.3 + 0.7 * 0.5, 1e-12);
}

TEST(MarkPainting, DrawsYellowOnThePurpleSquare)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintPelmoraMark(painter, QRectF(0, 0, 64, 64));
    }
    // The corner lies outside the rounded square; the roof, the ring, the dot and the bars are yellow;
    // between the roof's notch and the ring, between the bars and round the hub the background shows.
    const QRgb yellow = 0xFFFFFF00u;
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(image.pixel(32, 12), yellow); // roof, 20 above the centre
    EXPECT_NE(image.pixel(32, 19), yellow); // the notch (radius 14)
    EXPECT_EQ(image.pixel(32, 22), yellow); // the ring (radii 7.5 to 11.75)
    EXPECT_NE(image.pixel(32, 27), yellow); // inside the ring
    EXPECT_EQ(image.pixel(32, 32), yellow); // the dot
    EXPECT_EQ(image.pixel(20, 32 + 3), yellow); // first bar, 2 to 5 below the centre
    EXPECT_NE(image.pixel(20, 32 + 6), yellow); // the gap before the second bar
    EXPECT_NE(image.pixel(32, 32 + 4), yellow); // the hub cuts the bars
    EXPECT_NE(image.pixel(32, 32 + 29), yellow); // below the diamond
    const QRgb background = image.pixel(8, 56);
    EXPECT_GT(qBlue(background), qRed(background));
    EXPECT_EQ(qAlpha(background), 255);
}

// The icon draws each size when asked, as the mark painted at that size.
TEST(MarkPainting, TheIconIsTheMarkAtEachSize)
{
    const QIcon icon = pelmoraIcon();
    ASSERT_FALSE(icon.isNull());
    QList<int> offered;
    for (const QSize& size : icon.availableSizes()) {
        EXPECT_EQ(size.width(), size.height());
        offered.append(size.width());
    }
    EXPECT_EQ(offered, pelmoraIconSizes());
    for (const int side : { 16, 48, 128 }) {
        QImage expected(side, side, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            paintPelmoraMark(painter, QRectF(0, 0, side, side));
        }
        const QImage drawn = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(drawn.size(), QSize(side, side)) << side;
        EXPECT_EQ(drawn, expected) << side;
    }
}

TEST(Brands, TableRowsInOrder)
{
    const auto& table = brandTable();
    ASSERT_EQ(table.size(), 51u);
    EXPECT_EQ(table.front().first, QStringLiteral("x"));
    EXPECT_EQ(table.back().first, QStringLiteral("fivehundredpx"));

    const PlatformBrand x = brandFor(u"x");
    EXPECT_EQ(x.background.toArgb(), 0xFF0F1419u);
    EXPECT_EQ(x.darkBackground->toArgb(), 0xFF2A2F36u);
    EXPECT_EQ(x.icon, (BrandIcon { 58907, false }));
    EXPECT_FALSE(x.letters.has_value());

    const PlatformBrand ghost = brandFor(u"ghost");
    EXPECT_EQ(ghost.icon, (BrandIcon { 63202, true }));
    const PlatformBrand matrix = brandFor(u"matrix");
    EXPECT_FALSE(matrix.icon.has_value());
    EXPECT_EQ(matrix.letters, QStringLiteral("[m]"));
    EXPECT_EQ(brandFor(u"emdash").foreground.toArgb(), 0xFF111111u);

    const PlatformBrand tiktok = brandFor(u"tiktok");
    ASSERT_TRUE(tiktok.gradient.has_value());
    ASSERT_EQ(tiktok.gradient->stops.size(), 4u);
    EXPECT_DOUBLE_EQ(tiktok.gradient->stops[1].position, 0.35);
    const PlatformBrand instagram = brandFor(u"instagram");
    ASSERT_TRUE(instagram.gradient.has_value());
    EXPECT_DOUBLE_EQ(instagram.gradient->stops[1].position, 0.25); // evenly spaced
    EXPECT_DOUBLE_EQ(instagram.gradient->beginY, 1.0); // bottom-left to top-right
    EXPECT_DOUBLE_EQ(instagram.gradient->endX, 1.0);
    EXPECT_DOUBLE_EQ(instagram.gradient->endY, 0.0);

    // Ids are unique.
    QSet<QString> ids;
    for (const auto& [id, brand] : table)
        ids.insert(id);
    EXPECT_EQ(ids.size(), 51);
}

TEST(Brands, FallbackFromTheId)
{
    const PlatformBrand foo = fallbackBrand(u"foo"); // hash 47967, hue 87
    EXPECT_EQ(foo.background.toArgb(), 0xFF79B234u);
    EXPECT_EQ(foo.letters, QStringLiteral("Fo"));
    EXPECT_EQ(foo.foreground, pmWhite);
    EXPECT_FALSE(foo.icon || foo.gradient || foo.darkBackground);
    EXPECT_EQ(brandFor(u"foo").background, foo.background);
    EXPECT_EQ(fallbackBrand(u"").letters, QStringLiteral("?"));
    EXPECT_EQ(fallbackBrand(u"q").letters, QStringLiteral("Q"));
    EXPECT_EQ(fallbackBrand(u"aB").letters, QStringLiteral("AB"));
    EXPECT_EQ(fallbackBrand(u"zz9").letters, QStringLiteral("Zz"));
}

TEST(Brands, TileDecoration)
{
    const PlatformBrand threads = brandFor(u"threads");
    EXPECT_EQ(threads.tile(Brightness::dark, 8, TileShape::rectangle).colour.toArgb(), 0xFF2A2A2Au);
    EXPECT_EQ(threads.tile(Brightness::light, 8, TileShape::rectangle).colour.toArgb(), 0xFF101010u);
    EXPECT_EQ(threads.tile(Brightness::light, 8, TileShape::rectangle).radius, 8);
    EXPECT_EQ(threads.tile(Brightness::light, 8, TileShape::circle).radius, 0);
    EXPECT_EQ(brandFor(u"bluesky").tile(Brightness::dark, 4, TileShape::rectangle).colour.toArgb(), 0xFF1185FEu);
    EXPECT_TRUE(brandFor(u"pixelfed").tile(Brightness::dark, 4, TileShape::rectangle).gradient.has_value());
}

TEST(Brands, IconPictures)
{
    EXPECT_EQ(platformIconAsset(u"youtube_posts"), QStringLiteral("assets/platforms/youtube.png"));
    EXPECT_EQ(platformIconAsset(u"mastodon"), QStringLiteral("assets/platforms/mastodon.png"));
    EXPECT_EQ(platformIconAsset(u"locals"), QStringLiteral("assets/platforms/locals.png"));
    EXPECT_FALSE(platformIconAsset(u"foo").has_value());
    EXPECT_FALSE(platformIconAsset(u"").has_value());
    int withPicture = 0;
    for (const auto& [id, brand] : brandTable())
        withPicture += platformIconAsset(id).has_value() ? 1 : 0;
    EXPECT_EQ(withPicture, 51); // every row; youtube_posts borrows youtube's picture
}

TEST(Brands, GlyphLetters)
{
    EXPECT_EQ(brandGlyphText(brandFor(u"nostr")), QStringLiteral("N"));
    EXPECT_EQ(brandGlyphText(PlatformBrand {}), QStringLiteral("?"));
    EXPECT_DOUBLE_EQ(brandLetterSize(QStringLiteral("N"), 20), 20);
    EXPECT_DOUBLE_EQ(brandLetterSize(QStringLiteral("Le"), 20), 16);
    EXPECT_DOUBLE_EQ(brandLetterSize(QStringLiteral("[m]"), 20), 13.2);
}

// Every icon of the table exists in the icon font the App ships, in the style the table names.
TEST(Brands, EveryIconIsInTheShippedFont)
{
    const QRawFont brandsFont(PmFonts::brandIconFile(), 16);
    const QRawFont solidFont(PmFonts::solidIconFile(), 16);
    ASSERT_TRUE(brandsFont.isValid());
    ASSERT_TRUE(solidFont.isValid());
    int icons = 0;
    for (const auto& [id, brand] : brandTable()) {
        if (!brand.icon)
            continue;
        ++icons;
        const QRawFont& font = brand.icon->solid ? solidFont : brandsFont;
        EXPECT_TRUE(font.supportsCharacter(static_cast<uint>(brand.icon->codePoint)))
            << id.toStdString() << " U+" << std::hex << static_cast<unsigned>(brand.icon->codePoint);
        const auto glyphs = font.glyphIndexesForString(QString::fromUcs4(&brand.icon->codePoint, 1));
        ASSERT_EQ(glyphs.size(), 1);
        EXPECT_NE(glyphs[0], 0u) << id.toStdString();
    }
    EXPECT_EQ(icons, 32);
    EXPECT_FALSE(PmFonts::brandIconFamily().isEmpty());
    EXPECT_FALSE(PmFonts::solidIconFamily().isEmpty());
}

TEST(Fonts, TheBundledFamiliesAreRegisteredWithTheirLicences)
{
    PmFonts::ensureLoaded();
    QStringList files = PmFonts::fontFiles();
    EXPECT_GE(files.size(), 15);
    // The build's list of the bundled files is the resource folder's font files, no more and no fewer.
    QStringList listed;
    const QDir folder(QStringLiteral(":/pelmora/fonts"));
    for (const QString& name : folder.entryList({ QStringLiteral("*.ttf"), QStringLiteral("*.otf") }, QDir::Files))
        listed.append(folder.filePath(name));
    files.sort();
    listed.sort();
    EXPECT_EQ(files, listed);
    for (const char* family : { "Inter", "JetBrains Mono", "Bricolage Grotesque" }) {
        EXPECT_TRUE(QFontDatabase::families().contains(QString::fromUtf8(family))) << family;
    }
    for (const char* licence : { "Inter.txt", "JetBrainsMono.txt", "BricolageGrotesque.txt", "FontAwesomeFree.txt" })
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/pelmora/fonts/licences/") + QString::fromUtf8(licence))) << licence;
    // The design system's short names reach the shipped files.
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("JetBrainsMono"))).family(), QStringLiteral("JetBrains Mono"));
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Bricolage"))).family(), QStringLiteral("Bricolage Grotesque"));
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Inter"))).family(), QStringLiteral("Inter"));
}

// Every weight the App ships is drawn in its own face, whether from the bundled file or from the system's
// copy of it that the registration leaves the bundled one to.
TEST(Fonts, EveryShippedWeightIsDrawnInItsOwnFace)
{
    PmFonts::ensureLoaded();
    const struct {
        const char* family;
        std::initializer_list<int> weights;
    } shipped[] = {
        { "Inter", { 400, 500, 600, 700, 800 } },
        { "JetBrainsMono", { 400, 500, 600, 700 } },
        { "Bricolage", { 400, 600, 700, 800 } },
    };
    for (const auto& family : shipped) {
        for (const int weight : family.weights) {
            QFont font(QString::fromUtf8(family.family));
            font.setWeight(QFont::Weight(weight));
            const QFontInfo drawn(font);
            EXPECT_EQ(drawn.weight(), weight) << family.family << " " << weight;
            EXPECT_FALSE(drawn.family().isEmpty()) << family.family;
        }
    }
    // The marks' font, registered when a mark first asks for its family, is in the database from then on.
    const QString brands = PmFonts::brandIconFamily();
    EXPECT_FALSE(brands.isEmpty());
    EXPECT_TRUE(QFontDatabase::families().contains(brands)) << brands.toStdString();
    EXPECT_EQ(PmFonts::brandIconFamily(), brands);
}

} // namespace
} // namespace pelmora
