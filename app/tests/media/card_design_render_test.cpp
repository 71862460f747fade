/*
 * Checks how card designs become pictures, from the arithmetic of placing boxes up to whole
 * encoded cards. The first tests call the geometry and waveform functions directly, the next fill
 * a CardComposeJob by hand and read pixels from its PNG, the layout tests ask CardDesignPainter
 * what it would draw, and the last send full inputs through renderCardDesign and compare them with
 * stored pictures. The helper photo, cover and levels are computed the same way on each run, so
 * results can be compared byte for byte. Tests that lay out text first call useApplicationBrand,
 * which sets the locale, fonts and brand mark for the whole process. One test also resizes the
 * global thread pool and has to put it back.
 */
#include "media/card_design_render.h"

#include "media/card_design_geometry.h"
#include "media/card_design_painter.h"
#include "media/card_templates.h"
#include "media/text_card_painter.h"
#include "theme/brand.h"
#include "theme/pm_fonts.h"

#include "wait_for.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace pelmora {
namespace card_design_render_tests {

using testing::waitForTask;

// These settings are shared by the whole process and are never undone, so a test must not count on
// running before they are made. Calling this again sets the same values. Without the fixed locale
// and the loaded fonts, text could be shaped differently from one machine to the next and the
// stored pictures would not match.
void useApplicationBrand()
{
    QLocale::setDefault(QLocale::c());
    PmFonts::ensureLoaded();
    setTextCardBrandMark([](QPainter& canvas, const QRectF& square) { paintPelmoraMark(canvas, square); });
}

PhotoPixels pixelsOf(const QImage& image)
{
    // Four bytes a pixel in the order red, green, blue, alpha. QImage aligns its rows to four
    // bytes, so this format has no padding at the row ends and the whole picture can be read as
    // one block of width × height × 4 bytes. The byte array copies them, as rgba is gone when the
    // function returns.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    PhotoPixels pixels;
    pixels.width = rgba.width();
    pixels.height = rgba.height();
    pixels.bytes = QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.width() * rgba.height() * 4);
    return pixels;
}

/// A smooth photo: two gradients and a few shapes, small when stored as PNG.
PhotoPixels testPhoto()
{
    QImage image(320, 240, QImage::Format_RGBA8888);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0, QColor(40, 90, 200));
    sky.setColorAt(1, QColor(250, 180, 90));
    // A new QImage holds undefined pixels, so the gradient has to cover the whole rectangle before
    // anything else is drawn.
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 240, 200));
    painter.drawEllipse(QRectF(200, 40, 70, 70));
    painter.setBrush(QColor(30, 60, 40));
    painter.drawRect(QRectF(0, 170, 320, 70));
    // Painting ends before the pixels are read, so that nothing is still pending on the image.
    painter.end();
    return pixelsOf(image);
}

/// A cover picture: a red disc on a transparent square, so the shapes' white and black surrounds show.
PhotoPixels testCover()
{
    QImage image(200, 200, QImage::Format_RGBA8888);
    // Without this fill the corners outside the disc would hold undefined values instead of
    // transparent ones.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(220, 30, 40));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(20, 20, 160, 160));
    // The opaque blue square sits in one corner only, so a picture that is turned or mirrored the
    // wrong way looks different. The other three corners stay transparent.
    painter.setBrush(QColor(20, 60, 220));
    painter.drawRect(QRectF(0, 0, 60, 60));
    painter.end();
    return pixelsOf(image);
}

// The two waves add up to at most 0.5 around the middle value of 0.5, so the levels already lie in
// 0 to 1 and the clamp merely catches rounding. The uneven steps 0.19 and 0.71 keep neighbouring
// bars from looking alike.
QList<double> testLevels()
{
    QList<double> levels;
    for (int i = 0; i < 256; ++i)
        levels.append(std::clamp(0.5 + 0.35 * std::sin(i * 0.19) + 0.15 * std::sin(i * 0.71), 0.0, 1.0));
    return levels;
}

CardTextBlock block(CardBlockRole role, CardAnchor anchor, double size = 64)
{
    CardTextBlock b;
    b.role = role;
    b.anchor = anchor;
    b.size = size;
    return b;
}

CardTextBlock custom(const QString& text, CardAnchor anchor, double size = 64)
{
    auto b = block(CardBlockRole::custom, anchor, size);
    b.text = text;
    return b;
}

// RGB32 pixels read back with alpha 255, just as qRgb builds them, so the tests can compare the
// two with ==. Bytes that aren't a PNG give a null image, whose size then differs from what a
// caller expects.
QImage decodedPng(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes, "PNG");
    return image.convertToFormat(QImage::Format_RGB32);
}

// The smallest job that composes: all-zero RGBA bytes are a fully transparent words layer, so
// pixels show just the fill and whatever a test adds. The layer must hold exactly width × height ×
// 4 bytes, so changing a size afterwards needs a new layer.
CardComposeJob plainJob(int width, int height)
{
    CardComposeJob job;
    job.width = width;
    job.height = height;
    job.wordsLayer = QByteArray(width * height * 4, 0);
    job.png = true;
    return job;
}

// ---------------------------------------------------------------------------------------------------------
// Geometry

TEST(CardDesignGeometry, UnitFrameAndPlacement)
{
    // Lengths in a design are counted in units of a 1080-wide card. The extra height of 1920
    // doesn't change the unit, and a 540 card halves each length.
    EXPECT_DOUBLE_EQ(cardUnit(QSizeF(1080, 1920)), 1);
    EXPECT_DOUBLE_EQ(cardUnit(QSizeF(540, 540)), 0.5);
    // A margin of 64 on a 540 card is 32 pixels.
    EXPECT_EQ(cardFrameOf(QSizeF(540, 540), {}, 64), QRectF(32, 32, 476, 476));
    // The safe area scales with the unit: a top inset of 240 on a 720-wide story card is 160 pixels.
    const QRectF story = cardFrameOf(QSizeF(720, 1280), CardInsets { 0, 240, 0, 0 }, 0);
    EXPECT_DOUBLE_EQ(story.top(), 160);
    // A margin that leaves no room gives the whole card.
    EXPECT_EQ(cardFrameOf(QSizeF(1080, 1080), {}, 600), QRectF(0, 0, 1080, 1080));

    // With a box of 100 by 100 the free room is 700 across and 500 down. Centring takes half of
    // each: x = 100 + 350 = 450 and y = 100 + 250 = 350. The far edges take all of it, 800 and
    // 600. The last expectation of this test adds offsets: 100 + 1.5 × 800 = 1300 and 100 − 0.5 ×
    // 600 = −200, outside the frame.
    const QRectF frame(100, 100, 800, 600);
    struct Case {
        CardAnchor anchor;
        QPointF topLeft;
    };
    const Case cases[] = {
        { CardAnchor::topLeft, { 100, 100 } },
        { CardAnchor::topCenter, { 450, 100 } },
        { CardAnchor::topRight, { 800, 100 } },
        { CardAnchor::centerLeft, { 100, 350 } },
        { CardAnchor::center, { 450, 350 } },
        { CardAnchor::centerRight, { 800, 350 } },
        { CardAnchor::bottomLeft, { 100, 600 } },
        { CardAnchor::bottomCenter, { 450, 600 } },
        { CardAnchor::bottomRight, { 800, 600 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeInFrame(frame, QSizeF(100, 100), c.anchor, 0, 0).topLeft(), c.topLeft)
            << cardEnumText(c.anchor).toStdString();
    // Offsets are fractions of the frame and are not clamped.
    EXPECT_EQ(placeInFrame(frame, QSizeF(100, 100), CardAnchor::topLeft, 1.5, -0.5).topLeft(), QPointF(1300, -200));
}

TEST(CardDesignGeometry, PictureAreasFollowTheRotatedCoverAndTheWaveform)
{
    CardDesign design;
    design.margin = 0;
    design.cover.visible = true;
    design.cover.size = 0.5;
    design.cover.anchor = CardAnchor::center;
    design.cover.rotation = 45;
    // The last two arguments say whether there is a cover and a waveform to draw. A layer needs
    // both its flag here and its visible setting to claim room.
    const auto areas = cardPictureAreas(design, QSizeF(1000, 1000), {}, true, false);
    ASSERT_EQ(areas.size(), 1);
    // A cover of side 500 turned by 45 degrees keeps a square about 1.41 times its side free.
    EXPECT_NEAR(areas[0].width(), 500 * std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(areas[0].center().x(), 500, 1e-9);
    design.waveform.visible = true;
    const auto both = cardPictureAreas(design, QSizeF(1000, 1000), {}, true, true);
    ASSERT_EQ(both.size(), 2);
    // The cover's area comes first and the waveform's second. With a margin of 0 the frame is the
    // whole card, so the expected rectangle can be worked out from it directly.
    EXPECT_EQ(both[1], cardWaveformRect(design.waveform, QRectF(0, 0, 1000, 1000)));
    EXPECT_TRUE(cardPictureAreas(design, QSizeF(1000, 1000), {}, false, false).isEmpty());
}

TEST(CardDesignGeometry, SilentWaveformsDrawTheirShortestForm)
{
    // A level of 0 must still leave a mark in each slot; a silent sound would otherwise show an
    // empty strip.
    const QList<double> silent(64, 0.0);
    for (const auto style :
        { CardWaveformStyle::bars, CardWaveformStyle::mirrored, CardWaveformStyle::line, CardWaveformStyle::dots }) {
        SCOPED_TRACE(cardEnumText(style).toStdString());
        QImage image(1080, 200, QImage::Format_ARGB32_Premultiplied);
        // On a transparent image the alpha alone tells whether something was drawn, whatever its
        // colour.
        image.fill(Qt::transparent);
        CardWaveformLayer layer;
        layer.style = style;
        layer.color = 0xFFFFFFFF;
        layer.bars = 64;
        QPainter painter(&image);
        paintCardWaveform(painter, layer, QRectF(0, 0, 1080, 200), silent, 1);
        painter.end();
        // The slot centres (q = 16.875) carry ink; the middle between two slots never does: bars never touch.
        int inked = 0;
        for (int i = 0; i < 64; ++i) {
            // 1080 pixels shared by 64 bars give slots of 16.875. The centre of slot 0 is at
            // 8.4375, read at column 8, and the last one at 1071.5625, read at column 1071.
            const int x = static_cast<int>(16.875 * (i + 0.5));
            bool any = false;
            for (int y = 0; y < 200; ++y)
                any = any || qAlpha(image.pixel(x, y)) > 128;
            inked += any ? 1 : 0;
            // A line joins its points, so it does cross the gaps and is left out here. The last
            // slot has no neighbour on its right.
            if (style != CardWaveformStyle::line && i + 1 < 64) {
                const int between = static_cast<int>(16.875 * (i + 1));
                for (int y = 0; y < 200; ++y)
                    ASSERT_LT(qAlpha(image.pixel(between, y)), 128) << "slot " << i;
            }
        }
        EXPECT_EQ(inked, 64);
        const int middle = static_cast<int>(16.875 * 0.5);
        // Three of the styles stand on the bottom edge, so ink is expected at row 197 of 200 and
        // none at row 150. The mirrored style grows from row 100 both ways, which leaves row 197
        // empty.
        if (style == CardWaveformStyle::bars || style == CardWaveformStyle::line || style == CardWaveformStyle::dots) {
            EXPECT_GT(qAlpha(image.pixel(middle, 197)), 128) << "drawn on the bottom edge";
            EXPECT_EQ(qAlpha(image.pixel(middle, 150)), 0) << "nothing high up";
        } else {
            EXPECT_GT(qAlpha(image.pixel(middle, 100)), 128) << "centred on the middle";
            EXPECT_EQ(qAlpha(image.pixel(middle, 197)), 0);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Composition

TEST(CardDesignCompose, FillsFollowTheirKind)
{
    // Each case changes a plain 100 by 100 job and names one pixel to look at. Colours are taken
    // at pixel centres, so the outermost pixels miss the pure end colours by a little.
    struct Case {
        const char* what;
        std::function<void(CardComposeJob&)> set;
        QPoint at;
        QRgb expected;
    };
    const Case cases[] = {
        { "a translucent solid colour is drawn opaque", [](CardComposeJob& j) { j.color = 0x40FF8000; }, { 5, 5 },
            qRgb(255, 128, 0) },
        { "an image fill without a photo falls back to the colour",
            [](CardComposeJob& j) {
                // Fill kind 3 asks for a photo, and this job has none.
                j.fillKind = 3;
                j.color = 0xFF0000FF;
            },
            { 50, 50 }, qRgb(0, 0, 255) },
        { "linear at 0 degrees starts at the top",
            [](CardComposeJob& j) {
                // The centre of row 0 lies at 0.5 of 100, or 0.005 of the way: red is 255 × 0.995,
                // about 254, and blue about 1. Row 99 mirrors this in the next case.
                j.fillKind = 1;
                j.colors = { 0xFFFF0000, 0xFF0000FF };
            },
            { 50, 0 }, qRgb(254, 0, 1) },
        { "and ends at the bottom",
            [](CardComposeJob& j) {
                j.fillKind = 1;
                j.colors = { 0xFFFF0000, 0xFF0000FF };
            },
            { 50, 99 }, qRgb(1, 0, 254) },
        { "at 180 degrees it is reversed",
            [](CardComposeJob& j) {
                j.fillKind = 1;
                j.angle = 180;
                j.colors = { 0xFFFF0000, 0xFF0000FF };
            },
            { 50, 0 }, qRgb(1, 0, 254) },
        { "at 90 degrees it runs from left to right",
            [](CardComposeJob& j) {
                j.fillKind = 1;
                j.angle = 90;
                // Three colours put green exactly halfway. The centre of column 49 is at 0.495,
                // which is 0.99 of the way from red to green: red is about 3 and green about 252.
                j.colors = { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF };
            },
            { 49, 50 }, qRgb(3, 252, 0) },
        { "radial with radius 1 reaches its last colour at half the diagonal",
            [](CardComposeJob& j) {
                j.fillKind = 2;
                j.colors = { 0xFFFFFFFF, 0xFF000000 };
            },
            { 0, 0 }, qRgb(1, 1, 1) },
        { "and its first colour at the centre",
            [](CardComposeJob& j) {
                j.fillKind = 2;
                j.colors = { 0xFFFFFFFF, 0xFF000000 };
            },
            { 50, 50 }, qRgb(250, 250, 250) },
        { "a pattern colour of alpha 0 draws nothing",
            [](CardComposeJob& j) {
                j.color = 0xFF000000;
                j.pattern = 3;
                j.patternColor = 0x00FFFFFF;
                j.patternScale = 10;
                j.patternThickness = 4;
            },
            { 0, 0 }, qRgb(0, 0, 0) },
        { "a grid draws on the cell edges",
            [](CardComposeJob& j) {
                // The lines run along multiples of 10 and are 4 thick. The centre of column 0 is
                // at 0.5, well inside the line around 0, while the centre of pixel (5, 5) in the
                // next case is 4.5 from the nearest line.
                j.color = 0xFF000000;
                j.pattern = 3;
                j.patternColor = 0xFFFFFFFF;
                j.patternScale = 10;
                j.patternThickness = 4;
            },
            { 0, 5 }, qRgb(255, 255, 255) },
        { "and not in their middle",
            [](CardComposeJob& j) {
                j.color = 0xFF000000;
                j.pattern = 3;
                j.patternColor = 0xFFFFFFFF;
                j.patternScale = 10;
                j.patternThickness = 4;
            },
            { 5, 5 }, qRgb(0, 0, 0) },
        { "a dot sits in the middle of each cell",
            [](CardComposeJob& j) {
                // The cell from 0 to 10 has its middle at (5, 5). The centre of pixel (4, 4) is
                // about 0.7 away from it, so even a small dot covers it.
                j.color = 0xFF000000;
                j.pattern = 2;
                j.patternColor = 0xFFFFFFFF;
                j.patternScale = 10;
                j.patternThickness = 4;
            },
            { 4, 4 }, qRgb(255, 255, 255) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new job for every case, so settings such as a pattern or an angle don't carry over
        // into the next.
        auto job = plainJob(100, 100);
        c.set(job);
        const QImage image = decodedPng(composeCardDesignNow(job));
        const QRgb got = image.pixel(c.at);
        // Two steps of slack in each channel leave room for rounding, but not for a gradient that
        // runs the wrong way or starts at another colour.
        EXPECT_NEAR(qRed(got), qRed(c.expected), 2);
        EXPECT_NEAR(qGreen(got), qGreen(c.expected), 2);
        EXPECT_NEAR(qBlue(got), qBlue(c.expected), 2);
    }
}

TEST(CardDesignCompose, CardsComposedSideBySideOnATwoThreadPoolAllFinish)
{
    // A machine with two cores: the global pool has two threads, and more cards are composed at once than
    // it has threads (the designer's preview and its template tiles). Each card's bands of rows must not
    // wait for threads its neighbours hold.
    QThreadPool* global = QThreadPool::globalInstance();
    // The pool is shared by the whole process, so its size is kept and put back once all the cards
    // are done.
    const int threads = global->maxThreadCount();
    global->setMaxThreadCount(2);
    auto job = plainJob(256, 256);
    job.color = 0xFF808080;
    job.grain = 1;
    job.grainSeed = 7;
    job.pattern = 1;
    job.patternColor = 0x80FFFFFF;
    job.patternScale = 12;
    job.patternThickness = 2;
    // Composed while nothing else runs, so these are the bytes to expect. Grain and pattern are
    // both on, so the comparison below covers them as well as the fill.
    const QByteArray alone = composeCardDesignNow(job);
    std::vector<std::shared_ptr<QByteArray>> drawn;
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < 6; ++i) {
        auto out = std::make_shared<QByteArray>();
        drawn.push_back(out);
        // The lambda captures nothing and takes the job and the target as parameters. Parameters
        // are copied into the coroutine's frame and live as long as it does; captures would belong
        // to the temporary lambda, which is destroyed at the end of this statement while the
        // coroutine is still suspended.
        running.push_back([](CardComposeJob j, std::shared_ptr<QByteArray> into) -> QCoro::Task<void> {
            *into = co_await composeCardDesign(std::move(j));
        }(job, out));
    }
    // All six tasks are watched together. Waiting for them one after another would hide that it is
    // their overlap that matters, and a hang shows up here as false.
    const bool finished = testing::waitUntil([&] {
        return std::all_of(running.begin(), running.end(), [](const QCoro::Task<void>& t) { return t.isReady(); });
    });
    if (!finished) {
        // The pool's threads are stuck for good; the process cannot end cleanly.
        ADD_FAILURE() << "cards composed side by side on two threads never finished";
        // _Exit skips the normal shutdown, in which the global pool would wait for its stuck
        // threads without end. It also skips flushing the output streams, so the failure message
        // has to be pushed out first.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    global->setMaxThreadCount(threads);
    for (const auto& bytes : drawn)
        EXPECT_EQ(*bytes, alone) << "each card gives the bytes it gives alone";
}

TEST(CardDesignCompose, GrainIsSeededAndBounded)
{
    auto job = plainJob(64, 64);
    job.color = 0xFF808080;
    const QByteArray flat = composeCardDesignNow(job);
    job.grain = 0.0;
    // Strength 0 must give the very bytes of a job whose grain was never set.
    EXPECT_EQ(composeCardDesignNow(job), flat) << "grain 0 leaves the pixels";
    job.grain = 1;
    job.grainSeed = 12345;
    const QByteArray grainy = composeCardDesignNow(job);
    EXPECT_NE(grainy, flat);
    EXPECT_EQ(composeCardDesignNow(job), grainy) << "the same seed gives the same bytes";
    const QImage image = decodedPng(grainy);
    int moved = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb p = image.pixel(x, y);
            // The fill is 0x80, or 128, in each channel. Full strength may move a pixel by at most
            // 48 either way, so results lie between 80 and 176, and all three channels move
            // together, which keeps the grain free of colour.
            EXPECT_LE(std::abs(qRed(p) - 128), 48);
            EXPECT_EQ(qRed(p), qGreen(p));
            EXPECT_EQ(qGreen(p), qBlue(p));
            moved += qRed(p) != 128 ? 1 : 0;
        }
    // More than half of the 4096 pixels must have changed; grain that touched just a few would
    // pass the checks in the loop.
    EXPECT_GT(moved, 64 * 64 / 2);
    job.grainSeed = 54321;
    EXPECT_NE(composeCardDesignNow(job), grainy);

    // The seed comes from the size, the template, the colour and the strength.
    CardDesign design;
    design.background.grain = 0.5;
    EXPECT_EQ(cardGrainSeed(1080, 1350, design), cardGrainSeed(1080, 1350, design));
    EXPECT_NE(cardGrainSeed(1080, 1350, design), cardGrainSeed(1080, 1080, design));
    // The seed stays below 2 to the power of 31, so it also fits a signed 32-bit integer without
    // turning negative.
    EXPECT_LT(cardGrainSeed(1080, 1350, design), 0x80000000u);
    auto other = design;
    other.templateId = QStringLiteral("vinyl");
    EXPECT_NE(cardGrainSeed(1080, 1350, other), cardGrainSeed(1080, 1350, design));
}

TEST(CardDesignCompose, PngHasNoAlphaAndJpegIsTheDefault)
{
    auto job = plainJob(20, 10);
    const QByteArray png = composeCardDesignNow(job);
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    // The colour type byte of the header chunk: 2 is RGB without alpha.
    EXPECT_EQ(static_cast<int>(png[25]), 2);
    job.png = false;
    // FF D8 is the marker that opens a JPEG stream.
    EXPECT_TRUE(composeCardDesignNow(job).startsWith("\xFF\xD8"));
    // One pixel of four bytes too few. The layer has to match the job's size exactly, and a
    // mismatch is refused before pixels are read past its end.
    job.wordsLayer.chop(4);
    EXPECT_THROW(composeCardDesignNow(job), std::invalid_argument);
    job = plainJob(20, 10);
    job.width = 5000;
    EXPECT_THROW(composeCardDesignNow(job), std::invalid_argument);
}

TEST(CardDesignCover, ShapesHolesAndSurrounds)
{
    // Builds a 160-pixel cover in the middle of a green 200-pixel card, so it spans 20 to 180 both
    // ways and pure green marks a place where no cover was drawn. Shape 0 is a square, 1 rounded,
    // 2 a circle and 3 a vinyl.
    const auto coverJob = [](int shape, std::optional<PhotoPixels> picture) {
        auto job = plainJob(200, 200);
        job.color = 0xFF00FF00;
        job.coverShape = shape;
        job.coverCenterX = 100;
        job.coverCenterY = 100;
        job.coverSide = 160;
        job.coverCornerRadius = 0;
        job.coverPicture = std::move(picture);
        // Looks at the job's picture and not at the parameter: an optional that was moved from
        // still reports a value, so testing the parameter here would not tell whether it holds a
        // usable picture.
        job.vinylWithoutPicture = !job.coverPicture && shape == 3;
        return job;
    };
    // A vinyl without a picture: a violet label, black grooves, a hole in the middle showing the background.
    {
        const QImage image = decodedPng(composeCardDesignNow(coverJob(3, std::nullopt)));
        // The samples walk outwards: the hole at the centre, the label 20 pixels below it, a
        // groove 70 below it, and a corner well beyond the record's radius of 80.
        EXPECT_EQ(image.pixel(100, 100), qRgb(0, 255, 0)) << "the spindle hole";
        const QRgb label = image.pixel(100, 120);
        EXPECT_NEAR(qRed(label), 125, 2);
        EXPECT_NEAR(qBlue(label), 255, 2);
        const QRgb groove = image.pixel(100, 170);
        EXPECT_LT(qRed(groove), 80);
        // Equal channels show that the groove is a neutral dark grey, with no violet spilling over
        // from the label.
        EXPECT_EQ(qRed(groove), qGreen(groove));
        EXPECT_EQ(image.pixel(5, 5), qRgb(0, 255, 0)) << "outside the record";
    }
    // Transparent parts of the picture show white on a square, the record's black on a label.
    {
        const QImage square = decodedPng(composeCardDesignNow(coverJob(0, testCover())));
        // Pixel (175, 25) is 155 and 5 pixels into the 160-pixel square. On the 200-pixel picture
        // that is about (194, 6), the corner right of the disc and far from the blue square, so
        // what shows is the surround and not the picture.
        EXPECT_EQ(square.pixel(175, 25), qRgb(255, 255, 255)) << "a transparent corner";
        EXPECT_EQ(square.pixel(100, 100), qRgb(220, 30, 40));
        const QImage circle = decodedPng(composeCardDesignNow(coverJob(2, testCover())));
        // Pixel (35, 35) is about 91 from the centre, beyond the circle's radius of 80, though
        // inside the square that encloses it.
        EXPECT_EQ(circle.pixel(35, 35), qRgb(0, 255, 0)) << "outside the circle";
        const QImage vinyl = decodedPng(composeCardDesignNow(coverJob(3, testCover())));
        // 24 right and 24 down is about 34 pixels from the centre: still on the label, but past
        // the edge of the picture's disc and on the side away from the blue square.
        const QRgb labelCorner = vinyl.pixel(100 + 24, 100 + 24);
        EXPECT_LT(qRed(labelCorner), 40) << "a transparent part of the label shows the record's black";
    }
    // A rounded cover whose radius is above half its side is a circle.
    {
        auto job = coverJob(1, testCover());
        // A radius of 500 is held at half the side, 80, at which a rounded square is a circle.
        // Comparing the bytes shows that both shapes also smooth their edges alike.
        job.coverCornerRadius = 500;
        auto circle = coverJob(2, testCover());
        EXPECT_EQ(composeCardDesignNow(job), composeCardDesignNow(circle));
    }
    // A shadow of strength 0 darkens nothing; blur 0 is drawn like blur 1.
    {
        auto none = coverJob(0, testCover());
        none.coverShadow = 0;
        none.coverShadowOffsetY = 20;
        const QImage image = decodedPng(composeCardDesignNow(none));
        // The cover ends at row 180, and a shadow moved down by 20 would darken row 185. With
        // strength 0 the green must stay untouched there.
        EXPECT_EQ(image.pixel(100, 185), qRgb(0, 255, 0));
        auto zero = coverJob(0, testCover());
        zero.coverShadow = 0.5;
        // The offset brings the shadow out from under the cover, so the last expectation can tell
        // a strength of 0.5 from none.
        zero.coverShadowOffsetY = 20;
        auto one = zero;
        one.coverShadowBlur = 1;
        EXPECT_EQ(composeCardDesignNow(zero), composeCardDesignNow(one));
        EXPECT_NE(composeCardDesignNow(zero), composeCardDesignNow(none));
    }
    // A square turned by 45 degrees reaches l × √2 from the centre and stays inside the visited box.
    {
        auto job = coverJob(0, testCover());
        job.coverShadow = 0;
        job.coverSide = 120;
        // The job takes radians, while the design's own cover rotation is given in degrees. Half
        // the side is 60, so the turned corner reaches 60 × √2, about 84.9: 83 above the centre is
        // covered and 87 is not. The point 55 left and 55 up is about 77.8 away along the
        // diagonal, where the turned square ends at 60.
        job.coverRotation = std::numbers::pi / 4;
        const QImage image = decodedPng(composeCardDesignNow(job));
        EXPECT_NE(image.pixel(100, 100 - 83), qRgb(0, 255, 0)) << "the corner above";
        EXPECT_EQ(image.pixel(100, 100 - 87), qRgb(0, 255, 0));
        EXPECT_EQ(image.pixel(100 - 55, 100 - 55), qRgb(0, 255, 0)) << "where the unturned corner was";
    }
}

// ---------------------------------------------------------------------------------------------------------
// Layout

CardDesignPainter painterOf(
    const CardDesign& design, const QString& words = QStringLiteral("Hello there"), bool coverShown = false)
{
    // The painter gets neither a photo nor any cover pixels. coverShown alone tells the layout to
    // keep the cover's place free, which is enough for tests that ask where words go and don't
    // paint them.
    return CardDesignPainter(
        coverShown, design, std::nullopt, {}, CardTexts { { CardBlockRole::postText, words } }, std::nullopt);
}

// Sixty different words, long enough to overflow the heights used below at the full size of 96.
QString longWords()
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    return text;
}

TEST(CardDesignLayout, AutoFitShrinksInStepsAndCutsWhatStillDoesNotFit)
{
    useApplicationBrand();
    CardDesign design;
    design.margin = 0;
    auto words = block(CardBlockRole::postText, CardAnchor::center, 96);
    words.autoFit = true;
    // With no margin on a 1080 card, 0.2 leaves the words 216 units of height.
    words.maxHeight = 0.2;
    design.blocks = { words };
    const auto report = painterOf(design, longWords()).drawnWords(QSizeF(1080, 1080));
    ASSERT_TRUE(report);
    // The size shrinks by 3 units a step, never below a third of 96.
    EXPECT_LT(report->size, 96);
    EXPECT_GE(report->size, 32);
    // Steps of 3 from 96 pass through 33 and would go on to 30, which is below the limit of a
    // third. The last step therefore stops at 32, a size that isn't a multiple of 3 away from 96
    // and needs its own test.
    EXPECT_TRUE(std::fmod(96 - report->size, 3) == 0 || report->size == 32) << report->size;
    EXPECT_FALSE(report->dropped);
    // More room keeps a larger size.
    design.blocks[0].maxHeight = 0.6;
    const auto roomier = painterOf(design, longWords()).drawnWords(QSizeF(1080, 1080));
    ASSERT_TRUE(roomier);
    EXPECT_GT(roomier->size, report->size);
    EXPECT_DOUBLE_EQ(std::fmod(96 - roomier->size, 3), 0);

    // The local block is still the one set up above, so it is changed and copied into the design
    // again; the 0.6 written to the design's copy goes with it.
    words.autoFit = false;
    words.maxHeight = 0.2;
    design.blocks = { words };
    const auto fixed = painterOf(design, longWords()).drawnWords(QSizeF(1080, 1080));
    ASSERT_TRUE(fixed);
    EXPECT_DOUBLE_EQ(fixed->size, 96) << "without auto-fit the size stays";
    EXPECT_TRUE(fixed->cut) << "and the text is cut to the lines that fit";

    words.maxLines = 2;
    // The full height is allowed, so that the limit of two lines is what cuts the text.
    words.maxHeight = 1;
    design.blocks = { words };
    const auto limited = painterOf(design, longWords()).drawnWords(QSizeF(1080, 1080));
    ASSERT_TRUE(limited);
    EXPECT_TRUE(limited->cut);

    // An empty report means that there is nothing to lay out, either because the block is hidden
    // or because its words are blank after trimming. Words that exist but find no room give a
    // report marked as dropped instead.
    design.blocks[0].visible = false;
    EXPECT_FALSE(painterOf(design).drawnWords(QSizeF(1080, 1080))) << "no visible words block";
    design.blocks[0].visible = true;
    EXPECT_FALSE(painterOf(design, QStringLiteral("   ")).drawnWords(QSizeF(1080, 1080))) << "no words";
}

TEST(CardDesignLayout, WordsOfEachRole)
{
    // Neither a title nor a signature is given. A missing title gives no words, while a missing
    // signature falls back to the brand name.
    CardTexts texts { { CardBlockRole::postText, QStringLiteral("  the words ") },
        { CardBlockRole::handle, QStringLiteral("@ada") } };
    const CardDesignPainter painter(false, CardDesign {}, std::nullopt, {}, texts, std::nullopt);
    auto words = block(CardBlockRole::postText, CardAnchor::center);
    // Spaces at both ends are trimmed before the words are used, also for text that comes from the
    // block itself, as in the custom case below.
    EXPECT_EQ(painter.wordsOf(words), QStringLiteral("the words"));
    words.uppercase = true;
    EXPECT_EQ(painter.wordsOf(words), QStringLiteral("THE WORDS"));
    EXPECT_EQ(painter.wordsOf(block(CardBlockRole::signature, CardAnchor::center)), QStringLiteral("PELMORA"));
    EXPECT_EQ(painter.wordsOf(block(CardBlockRole::title, CardAnchor::center)), QString());
    auto own = custom(QStringLiteral(" mine "), CardAnchor::center);
    own.role = CardBlockRole::custom;
    EXPECT_EQ(painter.wordsOf(own), QStringLiteral("mine"));
    // An entry that is present but empty wins over the fallback, so a caller has to leave the
    // signature out altogether to get the brand name.
    const CardDesignPainter unbranded(
        false, CardDesign {}, std::nullopt, {}, CardTexts { { CardBlockRole::signature, QString() } }, std::nullopt);
    EXPECT_EQ(unbranded.wordsOf(block(CardBlockRole::signature, CardAnchor::center)), QString())
        << "an empty signature removes the block";

    auto styled = block(CardBlockRole::postText, CardAnchor::center);
    // Weights come out as whole hundreds from 100 to 900: 650 gives 600 and not 700, while 950 and
    // 50 are pulled back into the range.
    styled.weight = 650;
    EXPECT_EQ(painter.styleOf(styled, 20, 1).weight, 600);
    styled.weight = 950;
    EXPECT_EQ(painter.styleOf(styled, 20, 1).weight, 900);
    styled.weight = 50;
    EXPECT_EQ(painter.styleOf(styled, 20, 1).weight, 100);
}

TEST(CardDesignLayout, EditorPlacedWordsAvoidTheCoverOrAreDropped)
{
    useApplicationBrand();
    CardDesign design;
    design.margin = 0;
    // With this flag on, words may be moved away from their anchor to stay clear of the pictures.
    // Here the words and the cover are both anchored at the centre, so they would collide without
    // it.
    design.placeWords = true;
    design.cover.visible = true;
    design.cover.anchor = CardAnchor::center;
    design.cover.size = 0.5;
    auto words = block(CardBlockRole::postText, CardAnchor::center, 48);
    design.blocks = { words };
    // Half the frame is still free around the cover's middle, enough for one short word at 48, so
    // the size must not shrink.
    const auto placed = painterOf(design, QStringLiteral("Short"), true).drawnWords(QSizeF(1080, 1080));
    ASSERT_TRUE(placed);
    EXPECT_FALSE(placed->dropped);
    EXPECT_DOUBLE_EQ(placed->size, 48);

    // A cover that fills the frame leaves no band: the words are left out, never drawn over it.
    design.cover.size = 1;
    const auto dropped = painterOf(design, QStringLiteral("Short"), true).drawnWords(QSizeF(1080, 1080));
    // The report is still there, with size 0 and the dropped mark, so a caller can tell words
    // without room from a card without words.
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(dropped->dropped);
    EXPECT_DOUBLE_EQ(dropped->size, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Stored renders

struct StoredDesign {
    const char* name;
    std::function<CardRenderInput()> input;
};

// At 216 wide the unit is 0.2, so a text size of 96 is drawn at about 19 pixels. This keeps the
// stored pictures small, but thin details shrink below a pixel. The texts name no signature, so a
// design with a signature block shows the brand name.
CardRenderInput inputOf(CardDesign design, QSizeF size = QSizeF(216, 270))
{
    CardRenderInput input;
    input.design = std::move(design);
    input.size = size;
    input.texts = { { CardBlockRole::postText, QStringLiteral("A designed card, drawn the same way every time.") },
        { CardBlockRole::handle, QStringLiteral("@ada@example.social") },
        { CardBlockRole::title, QStringLiteral("Night Drive") },
        { CardBlockRole::artist, QStringLiteral("The Examples") },
        { CardBlockRole::albumYear, QStringLiteral("Tests · 2026") } };
    return input;
}

// Title and artist share the top left anchor, so they also show how blocks at one anchor stack.
// Callers may change the returned design, and the vinyl cards switch the waveform off to make room
// for the record.
CardDesign audioDesign(CardWaveformStyle style)
{
    CardDesign design;
    design.kind = CardKind::audio;
    design.background.kind = CardFillKind::linear;
    design.background.colors = { 0xFF1B0B3A, 0xFF7D00FF };
    design.waveform.visible = true;
    design.waveform.style = style;
    design.waveform.color = 0xFFFFD400;
    design.waveform.height = 0.3;
    design.waveform.thickness = 10;
    design.waveform.bars = 40;
    auto title = block(CardBlockRole::title, CardAnchor::topLeft, 96);
    auto artist = block(CardBlockRole::artist, CardAnchor::topLeft, 56);
    artist.color = 0xCCFFFFFF;
    design.blocks = { title, artist };
    return design;
}

const std::vector<StoredDesign>& storedDesigns()
{
    static const std::vector<StoredDesign> designs {
        { "anchors-solid",
            [] {
                CardDesign design;
                design.background.color = 0xFF20242C;
                // The order runs along each row from left to right, and i % 3 below relies on it
                // to find the column.
                const CardAnchor anchors[] = { CardAnchor::topLeft, CardAnchor::topCenter, CardAnchor::topRight,
                    CardAnchor::centerLeft, CardAnchor::center, CardAnchor::centerRight, CardAnchor::bottomLeft,
                    CardAnchor::bottomCenter, CardAnchor::bottomRight };
                int i = 0;
                for (const auto anchor : anchors) {
                    // The enum's text has a part before a dot, which is cut off here so that the
                    // name alone is drawn.
                    auto b = custom(cardEnumText(anchor).section(QLatin1Char('.'), 1), anchor, 52);
                    // Three columns of 0.32 take up 0.96 of the frame, so the labels in one row
                    // don't touch.
                    b.width = 0.32;
                    b.alignment = i % 3 == 0 ? TextCardAlignment::left
                        : i % 3 == 1         ? TextCardAlignment::center
                                             : TextCardAlignment::right;
                    // Each step brightens the channels by 0x14, 0x10 and 0x08. The last, i = 8,
                    // gives 0x404040 + 0xA08040 = 0xE0C080, so no channel runs over into the next
                    // one.
                    b.color = 0xFF000000 | static_cast<CardColor>(0x404040 + i * 0x141008);
                    design.blocks.append(b);
                    ++i;
                }
                // A second block at an anchor that is already taken: the two have to share the
                // corner without overlapping.
                auto stacked = custom(QStringLiteral("stacked under"), CardAnchor::bottomLeft, 48);
                stacked.width = 0.5;
                stacked.color = 0xFFFFD400;
                design.blocks.append(stacked);
                return inputOf(design);
            } },
        { "linear-stripes-outline-shadow",
            [] {
                CardDesign design;
                design.background.kind = CardFillKind::linear;
                design.background.colors = { 0xFFFF5E62, 0xFFFF9966, 0xFF7D00FF };
                design.background.angle = 30;
                design.background.pattern = CardPattern::stripes;
                design.background.patternColor = 0x33FFFFFF;
                auto words = block(CardBlockRole::postText, CardAnchor::bottomLeft, 110);
                // Scaled by 0.2, the outline is 1.2 pixels wide and the shadow is blurred over 4.8
                // and moved down by 2.4, so the picture also covers lengths that aren't whole
                // pixels.
                words.outlineWidth = 6;
                words.outlineColor = 0xFF1B0B3A;
                words.shadowBlur = 24;
                words.shadowOffsetY = 12;
                words.shadowColor = 0xCC000000;
                words.autoFit = true;
                words.maxHeight = 0.6;
                auto handle = block(CardBlockRole::handle, CardAnchor::topLeft, 44);
                handle.uppercase = true;
                handle.letterSpacing = 0.08;
                design.blocks = { handle, words };
                return inputOf(design);
            } },
        { "radial-dots-vignette",
            [] {
                CardDesign design;
                design.background.kind = CardFillKind::radial;
                design.background.colors = { 0xFF00C9A7, 0xFF004E64 };
                // The centre lies off the middle, so mixing up the two axes or ignoring the centre
                // would show. The dots repeat every 60 × 0.2 = 12 pixels.
                design.background.centerX = 0.3;
                design.background.centerY = 0.25;
                design.background.radius = 0.8;
                design.background.pattern = CardPattern::dots;
                design.background.patternColor = 0x55FFFFFF;
                design.background.patternScale = 60;
                design.background.patternThickness = 14;
                design.background.vignette = 0.7;
                auto words = block(CardBlockRole::postText, CardAnchor::center, 80);
                words.alignment = TextCardAlignment::center;
                words.italic = true;
                words.weight = 400;
                design.blocks = { words, block(CardBlockRole::signature, CardAnchor::bottomCenter, 40) };
                return inputOf(design);
            } },
        { "grid-grain",
            [] {
                CardDesign design;
                design.background.color = 0xFFEFE6D8;
                design.background.pattern = CardPattern::grid;
                design.background.patternColor = 0x22000000;
                // On this card the grid repeats every 18 pixels with lines of 0.6, thinner than a
                // pixel, so it depends on smoothing to be seen at all.
                design.background.patternScale = 90;
                design.background.patternThickness = 3;
                design.background.grain = 0.35;
                auto words = block(CardBlockRole::postText, CardAnchor::topLeft, 88);
                words.color = 0xFF111111;
                words.maxLines = 2;
                design.blocks = { words };
                return inputOf(design, QSizeF(216, 216));
            } },
        { "photo-blur-dimmed",
            [] {
                CardDesign design;
                design.background.kind = CardFillKind::image;
                design.background.photoBlur = 30;
                design.background.photoDimming = 0.45;
                // Zooming in leaves some of the photo outside the card, which gives the sideways
                // offset room to move it.
                design.background.photoZoom = 1.3;
                design.background.photoOffsetX = 0.4;
                auto words = block(CardBlockRole::postText, CardAnchor::center, 84);
                words.alignment = TextCardAlignment::center;
                design.blocks = { words };
                auto input = inputOf(design);
                // An image fill without a photo would fall back to the plain colour, so the photo
                // has to be set on the input as well.
                input.photo = testPhoto();
                return input;
            } },
        { "classic-background-contain",
            [] {
                CardDesign design;
                design.background.kind = CardFillKind::image;
                design.background.color = 0xFF2E86DE;
                design.blocks = { block(CardBlockRole::postText, CardAnchor::bottomCenter, 64) };
                auto input = inputOf(design);
                input.photo = testPhoto();
                TextCardBackground classic;
                classic.photoId = QStringLiteral("p");
                classic.fit = TextCardBackgroundFit::contain;
                classic.blur = 0;
                classic.dimming = 0;
                // One quarter turn makes the 320 by 240 photo 240 by 320. Fitted whole into a card
                // of 216 by 270 it measures 202.5 by 270, so a strip of 6.75 pixels stays free on
                // each side and shows what lies behind it.
                classic.quarterTurns = 1;
                classic.vignette = 0.4;
                input.background = classic;
                return input;
            } },
        { "cover-square-turned-border",
            [] {
                CardDesign design;
                design.background.color = 0xFF30336B;
                design.cover.visible = true;
                design.cover.shape = CardCoverShape::square;
                // A slight turn to the left, in degrees, gives slanted edges whose smoothing and
                // border are part of the stored picture.
                design.cover.rotation = -8;
                design.cover.borderWidth = 14;
                design.cover.anchor = CardAnchor::topCenter;
                design.blocks = { block(CardBlockRole::postText, CardAnchor::bottomLeft, 56) };
                auto input = inputOf(design);
                input.cover = testCover();
                return input;
            } },
        { "cover-rounded-shadow",
            [] {
                CardDesign design;
                design.background.color = 0xFFF5F6FA;
                design.cover.visible = true;
                design.cover.shape = CardCoverShape::rounded;
                design.cover.cornerRadius = 0.15;
                design.cover.shadow = 0.8;
                design.cover.anchor = CardAnchor::center;
                design.cover.size = 0.7;
                // The cover takes the centre at 0.7 of the frame and the words are anchored there
                // too, so they have to move to a free band beside it.
                design.placeWords = true;
                auto words = block(CardBlockRole::postText, CardAnchor::center, 60);
                words.color = 0xFF222222;
                words.alignment = TextCardAlignment::center;
                design.blocks = { words };
                auto input = inputOf(design);
                input.cover = testCover();
                return input;
            } },
        { "cover-circle-right",
            [] {
                CardDesign design;
                design.background.color = 0xFF218C74;
                design.cover.visible = true;
                design.cover.shape = CardCoverShape::circle;
                design.cover.anchor = CardAnchor::centerRight;
                // The cover's 0.45 and the words' 0.5 add up to 0.95 of the frame's width, so they
                // fit next to each other although placeWords isn't set to keep them apart.
                design.cover.size = 0.45;
                design.cover.borderWidth = 8;
                design.cover.borderColor = 0xFFFFD400;
                auto words = block(CardBlockRole::postText, CardAnchor::centerLeft, 56);
                words.width = 0.5;
                design.blocks = { words };
                auto input = inputOf(design);
                input.cover = testCover();
                return input;
            } },
        { "cover-vinyl-label",
            [] {
                auto design = audioDesign(CardWaveformStyle::bars);
                design.waveform.visible = false;
                design.cover.visible = true;
                design.cover.shape = CardCoverShape::vinyl;
                // The label carries the picture, whose blue corner makes the turn of 30 degrees
                // visible; a round record alone would look the same at any angle.
                design.cover.rotation = 30;
                design.cover.anchor = CardAnchor::bottomCenter;
                design.cover.size = 0.8;
                auto input = inputOf(design);
                input.cover = testCover();
                return input;
            } },
        { "cover-vinyl-plain",
            [] {
                // The same record without a cover picture on the input, so the drawing has to use
                // its own plain label.
                auto design = audioDesign(CardWaveformStyle::bars);
                design.waveform.visible = false;
                design.cover.visible = true;
                design.cover.shape = CardCoverShape::vinyl;
                design.cover.anchor = CardAnchor::bottomCenter;
                design.cover.size = 0.8;
                return inputOf(design, QSizeF(216, 216));
            } },
        { "waveform-bars",
            [] {
                auto input = inputOf(audioDesign(CardWaveformStyle::bars));
                // The 256 levels have to be brought down to the 40 bars of this design.
                input.levels = testLevels();
                return input;
            } },
        { "waveform-mirrored",
            [] {
                auto design = audioDesign(CardWaveformStyle::mirrored);
                design.waveform.anchor = CardAnchor::center;
                design.waveform.opacity = 0.6;
                auto input = inputOf(design);
                input.levels = testLevels();
                return input;
            } },
        { "waveform-line",
            [] {
                auto design = audioDesign(CardWaveformStyle::line);
                // 96 bars on a card 216 pixels wide leave at most 2.25 pixels each, the tightest
                // spacing among the waveforms stored by name.
                design.waveform.bars = 96;
                design.waveform.thickness = 6;
                auto input = inputOf(design);
                input.levels = testLevels();
                return input;
            } },
        { "waveform-dots",
            [] {
                auto design = audioDesign(CardWaveformStyle::dots);
                design.waveform.bars = 24;
                design.waveform.thickness = 20;
                auto input = inputOf(design);
                input.levels = testLevels();
                return input;
            } },
        { "rtl-emoji",
            [] {
                CardDesign design;
                design.background.color = 0xFF1E272E;
                auto words = block(CardBlockRole::postText, CardAnchor::topRight, 84);
                words.alignment = TextCardAlignment::right;
                design.blocks = { words, block(CardBlockRole::handle, CardAnchor::bottomRight, 40) };
                auto input = inputOf(design);
                // Replaces the words set by inputOf. Arabic and Hebrew run from right to left, the
                // emoji need a second font, and the last one is a sequence of several code points
                // that must be drawn as one sign.
                input.texts[CardBlockRole::postText]
                    = QStringLiteral("مرحبا بالعالم 🌍 שלום עולם 🎉👩‍💻");
                return input;
            } },
        { "emphasis-handle-placed",
            [] {
                CardDesign design;
                design.background.kind = CardFillKind::linear;
                design.background.colors = { 0xFF0F2027, 0xFF2C5364 };
                // The handle and the words share the bottom centre and both may be moved, so they
                // have to avoid each other as well as the cover above them.
                design.placeHandle = true;
                design.placeWords = true;
                design.cover.visible = true;
                design.cover.size = 0.4;
                design.cover.anchor = CardAnchor::topCenter;
                auto words = block(CardBlockRole::postText, CardAnchor::bottomCenter, 72);
                words.alignment = TextCardAlignment::center;
                auto handle = block(CardBlockRole::handle, CardAnchor::bottomCenter, 40);
                handle.width = 0.6;
                handle.alignment = TextCardAlignment::center;
                design.blocks = { handle, words };
                auto input = inputOf(design);
                input.cover = testCover();
                input.texts[CardBlockRole::postText] = QStringLiteral("Words with **strong** and *slanted* parts 😀");
                return input;
            } },
    };
    return designs;
}

/// Every built-in template, as a post's text card and as the picture of a sound (smaller), with a photo,
/// a cover picture and levels for the layers that show them.
std::vector<std::pair<QString, CardRenderInput>> templateRenders()
{
    std::vector<std::pair<QString, CardRenderInput>> out;
    for (const CardTemplate& t : cardTemplates()) {
        for (const CardKind kind : { CardKind::text, CardKind::audio }) {
            // The sound's picture is a square of 144, where the unit is about 0.13. The text card
            // uses the same 216 by 270 as most of the named designs.
            auto input = inputOf(t.design(kind), kind == CardKind::text ? QSizeF(216, 270) : QSizeF(144, 144));
            // The photo, cover and levels are given to all templates alike; one without a matching
            // layer has to ignore them.
            input.photo = testPhoto();
            input.cover = testCover();
            input.levels = testLevels();
            out.emplace_back(QStringLiteral("template-%1-%2").arg(t.id, cardEnumText(kind).section(u'.', 1)), input);
        }
    }
    return out;
}

// Counts the pixels that differ by more than a tenth of the colour range. An empty result means
// that the comparison itself failed, because the tool is missing, ran for over two minutes or
// printed no number, and must not be read as no difference.
std::optional<qint64> differentPixels(const QString& a, const QString& b)
{
    const QString compare = QStandardPaths::findExecutable(QStringLiteral("compare"));
    if (compare.isEmpty())
        return std::nullopt;
    QProcess process;
    // The null: target throws away the picture of differences that the tool would otherwise write;
    // just the count is wanted.
    process.start(compare,
        { QStringLiteral("-metric"), QStringLiteral("AE"), QStringLiteral("-fuzz"), QStringLiteral("10%"), a, b,
            QStringLiteral("null:") });
    if (!process.waitForFinished(120000))
        return std::nullopt;
    bool ok = false;
    // The tool prints its count on the error stream. Large counts may come in exponent form and
    // with a second number behind them, so the first word is parsed as a double: "1.2e+06 (0.5)"
    // gives 1200000. The exit code isn't used, since it is also non-zero when the pictures merely
    // differ.
    const auto count
        = QString::fromUtf8(process.readAllStandardError()).trimmed().section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<qint64>(count);
}

TEST(CardDesignRender, StoredDesignsLookAsStoredAndRenderTheSameBytesTwice)
{
    useApplicationBrand();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // With this variable set the test writes the stored pictures instead of judging against them.
    // The checks for repeatable bytes and for the size still run.
    const bool rewrite = qEnvironmentVariableIsSet("PELMORA_REWRITE_CARD_DESIGNS");
    std::vector<std::pair<QString, CardRenderInput>> renders;
    for (const auto& stored : storedDesigns())
        renders.emplace_back(QString::fromLatin1(stored.name), stored.input());
    // The list is a temporary that lives until the loop ends, so its entries, with their photos
    // and covers, can be moved out instead of copied.
    for (auto& entry : templateRenders())
        renders.push_back(std::move(entry));
    for (const auto& [name, input] : renders) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray png = waitForTask(renderCardDesign(input, true));
        EXPECT_EQ(waitForTask(renderCardDesign(input, true)), png) << "a second render gives the same bytes";
        const QImage image = decodedPng(png);
        // Checked before the file is written or compared, so a card of the wrong size never
        // replaces a stored picture and never reaches the pixel count.
        ASSERT_EQ(image.size(), input.size.toSize());

        const QString fileName = name + QStringLiteral(".png");
        const QString fixture = QStringLiteral(PELMORA_CARD_DESIGN_FIXTURES "/") + fileName;
        if (rewrite) {
            QFile file(fixture);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(png);
            continue;
        }
        const QString rendered = out.filePath(fileName);
        {
            // The inner block closes the file, and so writes out its last bytes, before another
            // process opens it for the comparison.
            QFile file(rendered);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(png);
        }
        // The allowed difference grows with the card: 58320 / 400 is 145 pixels for 216 by 270,
        // and 20736 / 400 is 51 for the 144 square. An unreadable fixture gives no count and fails
        // the test instead of passing it.
        const auto different = differentPixels(rendered, fixture);
        ASSERT_TRUE(different) << "ImageMagick's compare could not judge " << fileName.toStdString();
        // Rasterising text may move a few edge pixels between font library versions; a changed layer or
        // layout moves hundreds.
        EXPECT_LE(*different, image.width() * image.height() / 400) << fileName.toStdString();
    }
}

TEST(CardDesignRender, HostileDesignsAreClampedOrRefused)
{
    useApplicationBrand();
    // Forty blocks pile up at one anchor of a tiny card. They can't all fit, and the test asks
    // just that the render finishes without throwing.
    CardDesign design;
    for (int i = 0; i < 40; ++i)
        design.blocks.append(custom(QStringLiteral("block %1").arg(i), CardAnchor::center));
    auto input = inputOf(design, QSizeF(108, 108));
    EXPECT_NO_THROW(waitForTask(renderCardDesign(input)));
    input.size = QSizeF(5000, 5000);
    // The refusal is thrown inside the task and has to travel through it, so it surfaces where the
    // result is waited for.
    EXPECT_THROW(waitForTask(renderCardDesign(input)), std::invalid_argument);
    // A comparison with NaN is false, so a plain test for being above a limit would let it
    // through. The size check has to reject it all the same, before it is turned into a pixel
    // count.
    input.size = QSizeF(std::nan(""), 100);
    EXPECT_THROW(waitForTask(renderCardDesign(input)), std::invalid_argument);
}

} // namespace card_design_render_tests
} // namespace pelmora
