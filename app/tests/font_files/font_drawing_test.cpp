#include "media/font_drawing.h"
#include "media/font_files.h"
#include "platform/debug_console.h"
#include "test_font_files.h"
#include "wait_for.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using test::fileBytes;
using testing::waitForTask;

// A small TrueType font of "A" to "Z" made by fontTools: empty glyphs or filled squares.
QByteArray madeFont(const QString& kind, const QString& family)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("made.ttf"));
    QProcess process;
    process.start(QStringLiteral(PELMORA_ORACLE_PYTHON3), { QStringLiteral(PELMORA_MADE_FONT), path, kind, family });
    if (!process.waitForFinished(60'000) || process.exitCode() != 0) {
        ADD_FAILURE() << process.readAllStandardError().toStdString();
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A draw check picture with one inked pixel at each given point.
QImage inkAt(int rows, const std::vector<QPoint>& points, int alpha = 255)
{
    QImage picture(512, 128 * rows, QImage::Format_RGBA8888);
    picture.fill(Qt::transparent);
    for (const auto& p : points)
        picture.setPixelColor(p, QColor(0, 0, 0, alpha));
    return picture;
}

TEST(FontDrawCheck, InkedCellsAndTheHalfRule)
{
    struct Case {
        std::vector<QPoint> points;
        int samples;
        int inked;
        bool draws;
    };
    const std::vector<Case> cases {
        { { { 10, 10 }, { 140, 10 }, { 270, 10 }, { 400, 10 } }, 8, 4, true }, // 4 of 8 are enough
        { { { 10, 10 }, { 140, 10 }, { 270, 10 } }, 8, 3, false }, // 3 are not
        { { { 10, 10 }, { 140, 10 } }, 3, 2, true }, // 2 of 3 are
        { { { 127, 10 }, { 128, 10 } }, 2, 2, true }, // a spill marks the neighbour
        { { { 10, 10 }, { 10, 140 }, { 140, 140 }, { 270, 140 }, { 400, 140 } }, 5, 2,
            false }, // cells past the samples
        { {}, 8, 0, false },
    };
    for (const auto& c : cases) {
        const int inked = inkedCells(inkAt(2, c.points), c.samples);
        EXPECT_EQ(inked, c.inked) << c.samples;
        EXPECT_EQ(enoughInk(inked, c.samples), c.draws) << c.samples;
    }
    EXPECT_EQ(inkedCells(inkAt(1, { { 10, 10 } }, 31), 1), 0) << "alpha below 32 is no ink";
    EXPECT_EQ(inkedCells(inkAt(1, { { 10, 10 } }, 32), 1), 1);
    EXPECT_FALSE(enoughInk(0, 0));
}

TEST(FontDrawCheck, RealFontsDrawAndEmptyOnesDoNot)
{
    EXPECT_TRUE(
        waitForTask(fontFileDraws(fileBytes(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")))));
    EXPECT_TRUE(waitForTask(fontFileDraws(madeFont(QStringLiteral("square"), QStringLiteral("Squares")))));
    // The blank font registers (its face is a good font file) but puts no ink anywhere; the draw check
    // must not be fooled by a fallback font drawing the letters instead.
    const QByteArray blank = madeFont(QStringLiteral("blank"), QStringLiteral("Blanks"));
    ASSERT_TRUE(isWholeFontFile(blank));
    EXPECT_FALSE(waitForTask(fontFileDraws(blank)));
    EXPECT_FALSE(waitForTask(fontFileDraws(QByteArray("not a font"))));
}

TEST(GlyphSupport, DrawableSymbolsAreRememberedWhateverTheStyle)
{
    const QString letter = QStringLiteral("A");
    const QString han = QString::fromUcs4(U"\u4E2D");
    const QString unassigned = QString::fromUcs4(U"\U000E0FFF"); // no font maps it: the missing-glyph picture
    const QString space = QStringLiteral(" ");
    ASSERT_FALSE(GlyphSupport::known(letter));
    const auto first = waitForTask(GlyphSupport::probe({ letter, han, unassigned, space, letter }, QFont()));
    EXPECT_EQ(first.size(), 4);
    EXPECT_TRUE(first.value(letter));
    EXPECT_TRUE(first.value(han)) << "Noto CJK draws it";
    EXPECT_FALSE(first.value(unassigned));
    EXPECT_FALSE(first.value(space)) << "white space puts no ink";
    EXPECT_EQ(GlyphSupport::known(unassigned), false);
    QFont other(QStringLiteral("DejaVu Serif"));
    other.setBold(true);
    const auto second = waitForTask(GlyphSupport::probe({ unassigned, letter }, other));
    EXPECT_EQ(second, (QHash<QString, bool> { { unassigned, false }, { letter, true } }));
}

TEST(GlyphSupport, CellsLikeTheMissingGlyphOrWithoutInkDoNotDraw)
{
    QImage picture(640, 40, QImage::Format_RGBA8888);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    const auto box = [&painter](int cell, int alpha) {
        painter.fillRect(QRect(cell * 40 + 5, 5, 20, 30), QColor(0, 0, 0, alpha));
    };
    box(0, 255); // the reference: the missing-glyph box
    box(1, 255); // the same box
    box(2, 40); // faint: no value above 40
    box(3, 41);
    painter.fillRect(QRect(4 * 40 + 5, 5, 20, 31), Qt::black); // a box one row taller
    painter.end();
    EXPECT_EQ(GlyphSupport::drawableCells(picture, 5), (QList<bool> { false, false, true, true, false }));
    EXPECT_TRUE(GlyphSupport::drawableCells(QImage(), 3).isEmpty());
}

} // namespace
} // namespace pelmora
