/*
 * Renders the video face, the chip label and the platform tiles into off-screen images and checks
 * them by geometry and by pixel. Properties are set by hand, since no window or layout does it,
 * and paint() is then called with a painter on a QImage. The fonts are loaded before text is
 * measured or drawn, because sizes follow the font metrics. For the chip label the layout is
 * checked first and then taken as the reference for painting: the same texts drawn directly at its
 * positions must give the same pixels.
 */
#include "theme/pm_fonts.h"
#include "widgets/icons.h"
#include "widgets/painted_items.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace pelmora {
namespace {

/// The face of a 56-pixel thumbnail as it paints itself.
QImage paintedFace(bool framed, bool squareCorners, const QString& sizeText)
{
    PmFonts::ensureLoaded(); // the play icon is a glyph of the bundled icon font
    PmVideoFace face;
    face.setSize(56);
    face.setWidth(56);
    face.setHeight(56);
    face.setFramed(framed);
    face.setSquareCorners(squareCorners);
    face.setSizeText(sizeText);
    QFont font;
    font.setPixelSize(10);
    face.setSizeFont(font);
    face.setSizeLineHeight(1.3);
    QImage image(56, 56, QImage::Format_ARGB32_Premultiplied);
    // A clear background lets the alpha of a pixel tell whether the face painted it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    face.paint(&painter);
    painter.end();
    return image;
}

/// Whether any pixel of the box is nearly white and mostly opaque: drawn text.
bool hasBrightPixel(const QImage& image, QRect box)
{
    // QRect's bottom() and right() are the last row and column inside the box, hence the <=.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Both limits are needed: the badge's white is light enough but only 16 % opaque, and
            // over the dark placeholder it comes to an opaque pixel with a lightness of about 0.3.
            if (c.alphaF() > 0.4 && c.lightnessF() > 0.6)
                return true;
        }
    return false;
}

TEST(VideoFace, PlaceholderUntilThereIsAStillThenOnlyTheBadgeAndSize)
{
    struct Case {
        const char* what;
        bool framed;
        bool squareCorners;
        bool placeholder; // the dark diagonal fills the box
        bool badgeCorner; // the badge covers the corner of its square
    };
    const Case cases[] = {
        { "no still yet", false, false, true, false },
        { "a still under the face", true, false, false, false },
        { "square corners", true, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage face = paintedFace(c.framed, c.squareCorners, QString());

        // The placeholder runs from 0x2b2f3a at the upper left to 0x111217 at the lower right.
        const QColor upperLeft = face.pixelColor(0, 0);
        const QColor lowerRight = face.pixelColor(55, 55);
        if (c.placeholder) {
            EXPECT_EQ(upperLeft.alpha(), 255);
            EXPECT_NEAR(upperLeft.red(), 0x2b, 3);
            EXPECT_NEAR(upperLeft.blue(), 0x3a, 3);
            EXPECT_NEAR(lowerRight.red(), 0x11, 3);
            EXPECT_NEAR(lowerRight.blue(), 0x17, 3);
        } else {
            EXPECT_EQ(upperLeft.alpha(), 0) << "the still shows through";
            EXPECT_EQ(lowerRight.alpha(), 0);
        }

        // The badge, 0.36 of the size across on whole pixels (18 to 38), is white at 16 % over what is under.
        const QColor inBadge = face.pixelColor(28, 19);
        const QColor besideBadge = face.pixelColor(28, 16);
        if (c.placeholder) {
            // White at 16 % lifts a dark grey of about 35 by 0.16 × 220 = 35 levels, well over the
            // 20 asked for.
            EXPECT_GT(inBadge.lightness(), besideBadge.lightness() + 20);
        } else {
            EXPECT_NEAR(inBadge.alphaF(), 0.16, 0.02);
            EXPECT_EQ(inBadge.lightness(), 255);
            EXPECT_EQ(besideBadge.alpha(), 0);
        }
        // A round badge leaves the corners of its square; a square one fills them.
        const QColor corner = face.pixelColor(18, 18);
        // On the placeholder neither check is made, as its pixels are opaque whether or not the
        // badge reaches them.
        if (c.badgeCorner) {
            EXPECT_NEAR(corner.alphaF(), 0.16, 0.02);
        } else if (!c.placeholder) {
            EXPECT_EQ(corner.alpha(), 0);
        }

        // The play icon stands in the badge, white and solid.
        EXPECT_TRUE(hasBrightPixel(face, QRect(21, 21, 14, 14)));
    }
}

TEST(VideoFace, SizeAtTheLowerLeftOnlyWhenKnown)
{
    // The badge ends at row 37, so a search from row 38 can find the size but not the play icon.
    // The upper box stops at row 16, above the badge's first row of 18, for the same reason.
    const QRect lowerLeft(6, 38, 40, 13);
    const QRect top(0, 0, 56, 17);
    for (const bool framed : { false, true }) {
        SCOPED_TRACE(framed ? "framed" : "placeholder");
        const QImage sized = paintedFace(framed, false, QStringLiteral("2.3 MB"));
        EXPECT_TRUE(hasBrightPixel(sized, lowerLeft));
        EXPECT_FALSE(hasBrightPixel(sized, top)) << "the size stays at the bottom";
        EXPECT_FALSE(hasBrightPixel(sized, QRect(0, 38, 5, 18))) << "6 pixels from the left";
        // With no text the same box stays dark, which shows that the bright pixels above were the
        // text.
        EXPECT_FALSE(hasBrightPixel(paintedFace(framed, false, QString()), lowerLeft));
    }
}

QFont pixelFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

TEST(ChipLabel, LaysOutNameIconAndStatusAsARowOfTexts)
{
    PmFonts::ensureLoaded();
    struct Case {
        const char* what;
        QString name;
        double maxWidth;
        QString status;
        bool cut; // the name is cut with an ellipsis
    };
    const Case cases[] = {
        { "short name", QStringLiteral("Bluesky"), 140, QStringLiteral("Failed"), false },
        { "long name, cut", QStringLiteral("A very long network name that runs on and on"), 140, QStringLiteral("Live"),
            true },
        { "narrow limit", QStringLiteral("Mastodon"), 20, QStringLiteral("Live"), true },
        { "no status", QStringLiteral("Nostr"), 140, QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PmChipLabel label;
        label.setNameFont(pixelFont(12));
        label.setNameLineHeight(1.2);
        label.setStatusFont(pixelFont(12));
        label.setStatusLineHeight(1.4);
        label.setIconSize(13);
        label.setSpacing(6);
        label.setNameMaxWidth(c.maxWidth);
        label.setName(c.name);
        label.setStatus(c.status);
        // Any text will do for the glyph here: the icon's box is 13 wide whatever stands in it.
        label.setIcon(QStringLiteral("x"));
        const PmChipLabel::Layout parts = label.layout();

        EXPECT_EQ(parts.shownName != c.name, c.cut);
        if (c.cut) {
            EXPECT_TRUE(parts.shownName.endsWith(QChar(0x2026))) << parts.shownName.toStdString();
            // A cut name's box is the limit itself, not the width of the shortened text, so the
            // icon's place does not shift with where the cut falls.
            EXPECT_DOUBLE_EQ(parts.name.width(), c.maxWidth);
        } else {
            EXPECT_LE(parts.name.width(), c.maxWidth);
        }
        // For a name cut at 140 the icon stands at 146 to 159 and the status starts at 165. An
        // empty status still has its gap: it starts 6 past the icon with width 0, and the label's
        // width reaches to there.
        EXPECT_DOUBLE_EQ(parts.name.left(), 0);
        EXPECT_DOUBLE_EQ(parts.icon.left(), parts.name.right() + 6);
        EXPECT_DOUBLE_EQ(parts.status.left(), parts.icon.right() + 6);
        EXPECT_DOUBLE_EQ(parts.icon.width(), 13);
        EXPECT_EQ(parts.status.width() > 0, !c.status.isEmpty());

        // The line is as tall as its tallest part, the status at 1.4; the others centred on whole pixels.
        const double height = parts.size.height();
        for (const QRectF& part : { parts.name, parts.icon, parts.status }) {
            EXPECT_LE(part.height(), height);
            // A part 13 high in a line of 20 starts at round(3.5) = 4.
            EXPECT_DOUBLE_EQ(part.top(), std::round((height - part.height()) / 2));
        }
        // This holds for the case with no status too, so the line keeps its height when a status
        // comes or goes.
        EXPECT_DOUBLE_EQ(parts.status.height(), height);
        EXPECT_DOUBLE_EQ(parts.size.width(), parts.status.right());
        EXPECT_DOUBLE_EQ(label.implicitWidth(), parts.size.width());
        EXPECT_DOUBLE_EQ(label.implicitHeight(), height);
    }
}

TEST(ChipLabel, CollapsedEmptyPartsTakeNoRoomAsHiddenItemsInARow)
{
    PmFonts::ensureLoaded();
    struct Case {
        const char* what;
        bool collapse;
        QString icon;
        double statusLeft; // where the status starts
        double iconWidth;
    };
    const Case cases[] = {
        { "pill with an icon", true, QStringLiteral("x"), 12 + 4, 12 },
        { "pill without an icon", true, QString(), 0, 0 },
        { "chip keeps an empty name's and icon's places", false, QString(), 0 + 4 + 12 + 4, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PmChipLabel label;
        // The name is left unset in each case. Collapsed, an empty part takes its gap with it, so
        // the status follows the icon at 12 + 4 = 16 or starts at 0. Otherwise the empty name
        // keeps its gap, 0 + 4 + 12 + 4 = 20.
        label.setCollapseEmpty(c.collapse);
        label.setSpacing(4);
        label.setIconSize(12);
        label.setIcon(c.icon);
        label.setStatus(QStringLiteral("Scheduled"));
        label.setStatusFont(pixelFont(10));
        label.setStatusLineHeight(1.2);
        const PmChipLabel::Layout parts = label.layout();
        EXPECT_DOUBLE_EQ(parts.icon.width(), c.iconWidth);
        EXPECT_DOUBLE_EQ(parts.status.left(), c.statusLeft);
        EXPECT_DOUBLE_EQ(label.implicitWidth(), parts.status.right());
        // The icon's box is square, so its width also stands for its height, 0 when collapsed.
        EXPECT_DOUBLE_EQ(label.implicitHeight(), std::max(parts.status.height(), c.iconWidth));
    }
}

/// The most any channel of one pixel differs between two images of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    // Alpha counts too, and one pixel that is off is enough to be reported. Both images must have
    // the same size, as the coordinates of the first are used in the second.
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            most = std::max({ most, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                std::abs(p.blue() - q.blue()), std::abs(p.alpha() - q.alpha()) });
        }
    return most;
}

TEST(ChipLabel, PaintsTheTextsItMeasuredWhereThePainterWouldDrawThem)
{
    PmFonts::ensureLoaded();
    struct Case {
        const char* what;
        QString name;
        QString icon;
        QString status;
    };
    const Case cases[] = {
        { "name, icon and status", QStringLiteral("Bluesky"), QStringLiteral("error"), QStringLiteral("Failed") },
        { "cut name", QStringLiteral("A very long network name that runs on and on"), QStringLiteral("check"),
            QStringLiteral("Live") },
        { "status alone", QString(), QString(), QStringLiteral("Scheduled") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PmChipLabel label;
        const QFont nameFont = pixelFont(12);
        const QFont statusFont = pixelFont(11);
        label.setNameFont(nameFont);
        label.setNameLineHeight(1.2);
        label.setStatusFont(statusFont);
        label.setStatusLineHeight(1.4);
        label.setNameColor(Qt::black);
        label.setInk(QColor(0x20, 0x40, 0xc0));
        label.setIconSize(13);
        label.setName(c.name);
        label.setIcon(PmIcons().glyph(c.icon));
        label.setStatus(c.status);
        const PmChipLabel::Layout parts = label.layout();
        // Fractions round up, and 2 pixels to spare show ink that runs past the measured size.
        const QSize size(int(std::ceil(parts.size.width())) + 2, int(std::ceil(parts.size.height())) + 2);

        QImage painted(size, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::white);
        {
            QPainter painter(&painted);
            label.paint(&painter);
        }
        EXPECT_NE(largestDifference(painted, QImage(size, QImage::Format_ARGB32_Premultiplied)), 0);

        // The same texts drawn by the painter itself, each laid out anew, at the parts' places.
        QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            // The result must match to the last level, so this reference has to follow each
            // visible change to fonts, pens or placing in the label's paint().
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setFont(nameFont);
            painter.setPen(Qt::black);
            // Given a point, drawText takes it as the baseline, so the font's ascent is added to
            // the part's top.
            painter.drawText(
                QPointF(parts.name.left(), parts.name.top() + QFontMetricsF(nameFont).ascent()), parts.shownName);
            QFont iconFont(PmIcons::family());
            iconFont.setStyleName(QStringLiteral("Solid"));
            iconFont.setWeight(QFont::Black);
            // The 13-pixel icon box holds a glyph of 11 pixels, centred.
            iconFont.setPixelSize(11);
            painter.setFont(iconFont);
            painter.setPen(QColor(0x20, 0x40, 0xc0));
            painter.drawText(parts.icon, Qt::AlignCenter, PmIcons().glyph(c.icon));
            painter.setFont(statusFont);
            // The pen set for the icon stays in use: the ink colours both icon and status.
            painter.drawText(
                QPointF(parts.status.left(), parts.status.top() + QFontMetricsF(statusFont).ascent()), c.status);
        }
        EXPECT_EQ(largestDifference(painted, drawn), 0);
    }
}

TEST(ChipLabel, ImplicitWidthFollowsTheTexts)
{
    PmFonts::ensureLoaded();
    PmChipLabel label;
    label.setNameFont(pixelFont(12));
    label.setStatusFont(pixelFont(12));
    label.setName(QStringLiteral("Bluesky"));
    label.setStatus(QStringLiteral("Live"));
    // Widths are read between changes, so a layout kept from an earlier reading must be dropped
    // when a text or font is set; a stale one would return the same width again.
    const double live = label.implicitWidth();
    label.setStatus(QStringLiteral("Sending now"));
    EXPECT_GT(label.implicitWidth(), live);
    label.setNameFont(pixelFont(20));
    EXPECT_GT(label.implicitHeight(), 0);
    const double larger = label.implicitWidth();
    label.setNameFont(pixelFont(12));
    EXPECT_LT(label.implicitWidth(), larger);
}

TEST(PlatformTiles, EachTileInItsRingLaterTilesOverEarlierOnes)
{
    PmFonts::ensureLoaded();
    PlatformTiles tiles;
    tiles.setSize(20);
    tiles.setMaxShown(3);
    tiles.setPlatformIds(
        { QStringLiteral("mastodon"), QStringLiteral("bluesky"), QStringLiteral("nostr"), QStringLiteral("x") });
    // Statuses go with the platforms by position; the third shown has none and gets the plain
    // ring.
    tiles.setStatuses({ QStringLiteral("failed"), QStringLiteral("awaitingHandoff") });
    const QColor failed(0xff, 0, 0);
    const QColor waiting(0, 0xff, 0);
    const QColor plain(0, 0, 0xff);
    tiles.setFailedRing(failed);
    tiles.setWaitingRing(waiting);
    tiles.setPlainRing(plain);
    tiles.setWidth(80);
    tiles.setHeight(24);

    const QList<PlatformTiles::Tile> drawn = tiles.tiles();
    ASSERT_EQ(drawn.size(), 3) << "the fourth is left to the chip";
    EXPECT_EQ(tiles.count(), 3);
    const QColor rings[] = { failed, waiting, plain };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn[i].ringColor, rings[i]);
        // Steps of 14.4 give 0, 14 and 29. Rings are 24 wide, 20 plus 2 on each side, so each
        // covers about 10 pixels of the one before.
        EXPECT_DOUBLE_EQ(drawn[i].ring.left(), std::round(i * 14.4)) << "on whole pixels";
        EXPECT_EQ(drawn[i].tile, drawn[i].ring.adjusted(2, 2, -2, -2));
    }
    EXPECT_EQ(tiles.tileAt(1).value(QStringLiteral("platformId")).toString(), QStringLiteral("bluesky"));
    // A fourth platform was given, but an index past the tiles shown yields an empty map.
    EXPECT_TRUE(tiles.tileAt(3).isEmpty());

    QImage image(80, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        tiles.paint(&painter);
    }
    // Each ring shows at its left edge, over the tile before it; the tile covers the ring's middle.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int left = int(drawn[i].ring.left());
        // For the second ring this is column 15, which also lies in the first tile (2 to 21), so
        // finding the ring's colour there proves the order of painting.
        EXPECT_EQ(image.pixelColor(left + 1, 12), rings[i]);
        const QColor middle = image.pixelColor(int(drawn[i].tile.center().x()), 12);
        for (const QColor& ring : rings)
            EXPECT_NE(middle, ring);
    }
    EXPECT_EQ(image.pixelColor(70, 12), QColor(Qt::white)) << "nothing past the last ring";
}

} // namespace
} // namespace pelmora
