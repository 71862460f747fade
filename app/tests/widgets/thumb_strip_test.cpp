// A post card's thumbnails drawn as one item: they look as the thumbnail items they stand for, and drawings
// that look alike are painted once and shared, while any change draws anew.
#include "theme/pm_fonts.h"
#include "widgets/painted_items.h"
#include "widgets/post_card.h"
#include "widgets/thumb_strip.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVariantList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace pelmora {
namespace {

// The strip as a card sets it, and the thumbnail items it stands for as the card laid them out: a row 4
// apart, the "+N" over the second. Both take `thumbs` (a list of attachments in their stored form),
// `overflow` and `folder`.
const char* const kCompared = R"(
import QtQuick
import Pelmora.Theme
import Pelmora.Widgets
Column {
    id: root
    property var thumbs: []
    property string overflow
    property url folder
    readonly property var views: thumbs.map(t => PmPostCards.thumb(JSON.stringify(t), 56, false))
    readonly property Item items: itemRow
    readonly property Item strip: stripItem
    Row {
        id: itemRow
        spacing: 4
        Repeater {
            model: root.views
            delegate: MediaThumb {
                id: thumbnail
                required property var modelData
                required property int index
                view: modelData
                size: 56
                mediaFolder: root.folder
                Rectangle {
                    anchors.fill: parent
                    visible: thumbnail.index === 1 && root.overflow !== ""
                    radius: thumbnail.radius
                    color: Qt.rgba(0, 0, 0, 0.55)
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: root.overflow
                        color: "white"
                        font.family: "JetBrainsMono"
                        font.pixelSize: 13
                        font.weight: 700
                        lineHeight: 1.3
                    }
                }
            }
        }
    }
    PmThumbStrip {
        id: stripItem
        width: implicitWidth
        height: implicitHeight
        thumbs: root.views
        overflow: root.overflow
        size: 56
        spacing: 4
        mediaFolder: root.folder
        squareCorners: PmThemeX.squareCorners
        wellColor: PmColors.well
        soundFill: PmColors.accentSoft
        soundInk: PmColors.accent
        metaColor: PmColors.inkMuted
        sizeFont.family: PmThemeX.mono.family
        sizeFont.pixelSize: 10 * PmThemeX.textFactor
        sizeFont.weight: PmThemeX.mono.weight
        sizeFont.letterSpacing: PmThemeX.mono.letterSpacing
        sizeLineHeight: PmThemeX.mono.lineHeight > 0 ? PmThemeX.mono.lineHeight : 1
        metaFont.family: PmThemeX.mono.family
        metaFont.pixelSize: 9 * PmThemeX.textFactor
        metaFont.weight: PmThemeX.mono.weight
        metaFont.letterSpacing: PmThemeX.mono.letterSpacing
        metaLineHeight: PmThemeX.mono.lineHeight > 0 ? PmThemeX.mono.lineHeight : 1
        tagFont.family: PmThemeX.text.bodyMedium.family
        tagFont.pixelSize: 9.5 * PmThemeX.textFactor
        tagFont.weight: 800
        tagFont.letterSpacing: 0.6
        tagLineHeight: PmThemeX.text.bodyMedium.lineHeight > 0 ? PmThemeX.text.bodyMedium.lineHeight : 1
        overflowFont.family: "JetBrainsMono"
        overflowFont.pixelSize: 13
        overflowFont.weight: 700
        overflowLineHeight: 1.3
    }
}
)";

// Fills a JSON template without escaping, so the arguments must hold no quotes or backslashes. The
// extra text brings its own leading comma, as the duration of the sound does, and lands just
// before the closing brace.
QString attachment(
    const QString& id, const QString& path, const QString& mime, qint64 bytes, const QString& extra = QString())
{
    // The three texts go in with one call, so a percent sign in one of them is not taken for a
    // marker; the later calls each fill the lowest marker left, %4 and then %5.
    return QStringLiteral(R"({"id": "%1", "path": "%2", "mimeType": "%3", "sizeBytes": %4%5})")
        .arg(id, path, mime)
        .arg(bytes)
        .arg(extra);
}

struct Difference {
    int largest = 0; // the most any channel of one pixel differs
    double share = 0; // the share of pixels that differ by more than a few levels
};

// Reads both images at the same coordinates, so they must be of one size, and not empty, as the
// share is divided by the area. Alpha is left out of the comparison.
Difference differenceOf(const QImage& a, const QImage& b)
{
    Difference out;
    int off = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            const int most = std::max(
                { std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue()) });
            out.largest = std::max(out.largest, most);
            if (most > 24)
                ++off;
        }
    out.share = double(off) / (a.width() * a.height());
    return out;
}

TEST(ThumbStrip, LooksAsTheThumbnailItemsItStandsFor)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    PmFonts::ensureLoaded();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString media = home.path() + QStringLiteral("/media/");
    ASSERT_TRUE(QDir().mkpath(media));
    // A wide picture under a name with characters that mean something in an address: cut to the square.
    QImage wide(120, 60, QImage::Format_RGB32);
    // The yellow band from 50 to 70 tells cutting from squeezing: the middle 60 × 60 shown at 56
    // puts it at about 19 to 37, while the whole width squeezed into 56 would put it at 23 to 33.
    wide.fill(QColor(0x20, 0x90, 0xd0));
    for (int x = 50; x < 70; ++x)
        for (int y = 0; y < 60; ++y)
            wide.setPixelColor(x, y, QColor(0xf0, 0xc0, 0x10));
    ASSERT_TRUE(wide.save(media + QStringLiteral("take #2.png"), "PNG"));

    const QString video1
        = attachment(QStringLiteral("v1"), QStringLiteral("a.mp4"), QStringLiteral("video/mp4"), 1200000);
    const QString video2
        = attachment(QStringLiteral("v2"), QStringLiteral("b.mp4"), QStringLiteral("video/mp4"), 2300000);
    struct Case {
        const char* what;
        // Parsed below into a list of maps, which the QML turns back into JSON text one by one.
        QString thumbs; // a JSON list
        QString overflow;
    };
    // Of the files named here only "take #2.png" is written to disk. The missing ones are part of
    // the test: strip and items must also agree on what stands in for a picture that cannot be
    // loaded.
    const Case cases[] = {
        { "two videos and more", QLatin1Char('[') + video1 + u',' + video2 + u']', QStringLiteral("+1") },
        { "a picture cut to its square, and a GIF with its tag",
            QLatin1Char('[')
                + attachment(QStringLiteral("p"), QStringLiteral("take #2.png"), QStringLiteral("image/png"), 10) + u','
                + attachment(QStringLiteral("g"), QStringLiteral("missing.gif"), QStringLiteral("image/gif"), 10)
                + u']',
            QString() },
        { "a sound and a picture that is not there",
            QLatin1Char('[')
                + attachment(QStringLiteral("s"), QStringLiteral("song.flac"), QStringLiteral("audio/flac"), 31000000,
                    QStringLiteral(R"(, "durationMs": 245000)"))
                + u',' + attachment(QStringLiteral("q"), QStringLiteral("gone.png"), QStringLiteral("image/png"), 10)
                + u']',
            QStringLiteral("+4") },
    };

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setColor(Qt::white);
    QQmlComponent component(view.engine());
    component.setData(kCompared, QUrl());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Initial properties are in place before the bindings first run, so the views, the row and
        // the strip are made from the real thumbnails at once.
        std::unique_ptr<QObject> root(component.createWithInitialProperties(
            { { QStringLiteral("thumbs"), QJsonDocument::fromJson(c.thumbs.toUtf8()).toVariant() },
                { QStringLiteral("overflow"), c.overflow },
                { QStringLiteral("folder"), QUrl::fromLocalFile(media) } }));
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        auto* column = qobject_cast<QQuickItem*>(root.get());
        // This makes the view the visual parent only. The unique_ptr still owns the column, which
        // is taken out of the view at the end of the round, before it is deleted.
        column->setParentItem(view.contentItem());
        view.resize(int(column->width()), int(column->height()));
        view.show();
        // A window that is not yet exposed may have nothing rendered, so the grab waits for it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto* items = root->property("items").value<QQuickItem*>();
        auto* strip = root->property("strip").value<QQuickItem*>();
        // A difference in size ends the test here, since the comparison below reads both crops at
        // the same coordinates.
        ASSERT_EQ(items->size(), strip->size()) << "the strip is as large as the row of thumbnails";
        const QImage shot = view.grabWindow();
        // Scene coordinates serve directly as pixels of the grab, which holds at a device pixel
        // ratio of 1.
        const QRect itemBox = items->mapRectToScene(items->boundingRect()).toRect();
        const QRect stripBox = strip->mapRectToScene(strip->boundingRect()).toRect();
        const QImage before = shot.copy(itemBox);
        const QImage after = shot.copy(stripBox);
        // Two thumbnails measure 2 × 56 + 4 = 116 by 56, which is 6496 pixels, so the limit of 2 %
        // allows 129 of them to be off by more than 24 levels.
        const Difference d = differenceOf(before, after);
        // Text antialiasing may differ by a shade at a glyph's edge; nothing else.
        // Glyph edges of the "+N" and the overlay's round corners may differ by a shade (about 1 % of the
        // pixels); a thumbnail out of place or drawn otherwise differs in far more.
        EXPECT_LT(d.share, 0.02) << "largest difference " << d.largest;
        // On failure both crops are kept in the working directory, to be looked at side by side.
        if (d.share >= 0.02) {
            before.save(QDir::current().filePath(QStringLiteral("strip-before.png")));
            after.save(QDir::current().filePath(QStringLiteral("strip-after.png")));
        }
        column->setParentItem(nullptr);
    }
}

/// A strip of `thumbs` as a card sets it, without a window.
std::unique_ptr<PmThumbStrip> stripOf(const QList<MediaThumbView>& thumbs)
{
    auto strip = std::make_unique<PmThumbStrip>();
    QVariantList values;
    for (const MediaThumbView& thumb : thumbs)
        values.append(QVariant::fromValue(thumb));
    strip->setThumbs(values);
    strip->setWellColor(QColor(0xee, 0xea, 0xf4));
    QFont font;
    font.setPixelSize(10);
    strip->setSizeFont(font);
    strip->setOverflowFont(font);
    strip->setSize(56);
    // The implicit size follows from the thumbs, the size and the spacing, so it is read after
    // they are set. No layout gives the item a box here; a caller that changes the spacing has to
    // set the width again.
    strip->setWidth(strip->implicitWidth());
    strip->setHeight(strip->implicitHeight());
    return strip;
}

MediaThumbView videoOf(const QString& sizeText)
{
    MediaThumbView view;
    view.kind = QStringLiteral("video");
    view.path = QStringLiteral("clip.mp4");
    view.sizeText = sizeText;
    return view;
}

TEST(SharedDrawing, AlikeItemsPaintOnceAndEveryChangeDrawsAnew)
{
    PmFonts::ensureLoaded();
    const QList<MediaThumbView> thumbs { videoOf(QStringLiteral("1.1 MB")), videoOf(QStringLiteral("2.2 MB")) };
    // A size no other test draws, so that nothing kept before meets this test's drawings.
    auto first = stripOf(thumbs);
    auto second = stripOf(thumbs);
    first->setSpacing(4.25);
    second->setSpacing(4.25);
    // The new spacing makes the implicit width 2 × 56 + 4.25 = 116.25, so the width set by stripOf
    // no longer fits.
    first->setWidth(first->implicitWidth());
    second->setWidth(second->implicitWidth());
    // The counter is shared by the items rather than kept per strip, so only its rise from here on
    // means something.
    const int before = PmSharedPaintedItem::paintedSoFar();
    // The first request paints and the count rises by one. The second strip has the same contents
    // and box, so it gets the kept image and the count stands still.
    const QImage drawn = first->drawing();
    EXPECT_EQ(PmSharedPaintedItem::paintedSoFar(), before + 1);
    EXPECT_EQ(second->drawing(), drawn);
    EXPECT_EQ(PmSharedPaintedItem::paintedSoFar(), before + 1) << "the second strip shares the first's drawing";
    // Drawn apart for each pixel ratio, on the whole device pixels the item covers.
    EXPECT_EQ(first->drawing(2).size(), QSize(int(std::ceil(first->width() * 2)), 112));

    // Each thing the strip shows, changed on the second alone: its drawing differs from the first's.
    struct Change {
        const char* what;
        std::function<void(PmThumbStrip&)> make;
    };
    const Change changes[] = {
        { "the +N", [](PmThumbStrip& s) { s.setOverflow(QStringLiteral("+3")); } },
        { "square corners", [](PmThumbStrip& s) { s.setSquareCorners(true); } },
        { "the well", [](PmThumbStrip& s) { s.setWellColor(Qt::red); } },
        { "a video's size",
            [](PmThumbStrip& s) {
                // Only the second size changes, from 2.2 to 9.9 MB, with the same length and kind,
                // so the text itself has to be part of what drawings are told apart by.
                s.setThumbs({ QVariant::fromValue(videoOf(QStringLiteral("1.1 MB"))),
                    QVariant::fromValue(videoOf(QStringLiteral("9.9 MB"))) });
            } },
        { "the size's font",
            [](PmThumbStrip& s) {
                QFont font;
                font.setPixelSize(12);
                s.setSizeFont(font);
            } },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // A fresh strip for each change keeps earlier ones from adding up. Spacing and width are
        // set as for the first strip, so the change made below is the one thing that can make the
        // images differ.
        auto changed = stripOf(thumbs);
        changed->setSpacing(4.25);
        changed->setWidth(changed->implicitWidth());
        change.make(*changed);
        // If a changed property did not count when drawings are looked up, this strip would be
        // handed the kept image and fail here.
        EXPECT_NE(changed->drawing(), drawn);
    }

    // A chip's colours are not part of its shaped texts, but they are of its drawing.
    PmChipLabel plain;
    PmChipLabel inked;
    for (PmChipLabel* label : { &plain, &inked }) {
        label->setName(QStringLiteral("Bluesky"));
        label->setStatus(QStringLiteral("Failed"));
        label->setWidth(label->implicitWidth());
        label->setHeight(label->implicitHeight());
    }
    // Set on one label only, after both have their box: the layout stays the same, so just the
    // colour can make the drawings differ.
    inked.setInk(QColor(0xc0, 0x20, 0x20));
    EXPECT_NE(plain.drawing(), inked.drawing());
    EXPECT_EQ(plain.layout().shownName, inked.layout().shownName);
}

// What a window shows of a shared drawing is the item's own painting, pixel for pixel, where the item stands.
TEST(SharedDrawing, AWindowShowsTheItemsPaintingWhereItStands)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    PmFonts::ensureLoaded();
    QQuickView view;
    view.setColor(Qt::white);
    view.resize(80, 80);
    PmVideoFace face;
    face.setSize(56);
    face.setSizeText(QStringLiteral("2.3 MB"));
    QFont font;
    font.setPixelSize(10);
    face.setSizeFont(font);
    // The view's content item is the visual parent only. The face lives on the stack and is
    // declared after the view, so it is destroyed first.
    face.setParentItem(view.contentItem());
    // Off the origin and different in x and y, so that a drawing placed at 0, 0 or with the axes
    // swapped would show.
    face.setPosition(QPointF(7, 11));
    face.setWidth(56);
    face.setHeight(56);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage shot = view.grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);

    QImage painted(80, 80, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::white);
    {
        QPainter painter(&painted);
        // The face paints from its own origin, so the painter is moved to where the item stands in
        // the window.
        painter.translate(7, 11);
        face.paint(&painter);
    }
    // The whole 80 × 80 window is compared, so paint outside the face's box fails the test as
    // well.
    const Difference d = differenceOf(painted, shot);
    EXPECT_EQ(d.largest, 0) << d.share;
}

TEST(SharedDrawing, APictureWrittenAgainIsDrawnAnew)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString path = home.path() + QStringLiteral("/photo.png");
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path, "PNG"));
    MediaThumbView view;
    view.kind = QStringLiteral("image");
    // An absolute path works without a media folder, which the address checked below confirms.
    view.path = path;
    auto strip = stripOf({ view });
    EXPECT_EQ(strip->thumbAt(0).value(QStringLiteral("address")).toUrl(), QUrl::fromLocalFile(path));
    // This is the middle of the 56-pixel thumbnail. PNG keeps colours exactly, so the check can be
    // for pure red.
    EXPECT_EQ(strip->drawing().pixelColor(28, 28), QColor(Qt::red));

    QImage larger(20, 20, QImage::Format_RGB32);
    larger.fill(Qt::blue);
    ASSERT_TRUE(larger.save(path, "PNG"));
    // The path is the same, so a drawing kept under the path alone would still be red. The
    // rewritten picture differs in dimensions as well as colour, and it is a new strip that asks
    // for it, not the first one again.
    auto again = stripOf({ view });
    EXPECT_EQ(again->drawing().pixelColor(28, 28), QColor(Qt::blue));
}

} // namespace
} // namespace pelmora
