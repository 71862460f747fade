#include "media/font_drawing.h"

#include "characters/character_catalog.h"
#include "media/font_coverage.h"
#include "media/font_files.h"
#include "platform/debug_console.h"
#include "test_font_files.h"
#include "wait_for.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdio>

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

const BundledCharacterCatalog& symbolCatalog()
{
    static const auto catalog = BundledCharacterCatalog::loadBundled();
    return *catalog;
}

// Every symbol of the pickers' catalog, each once, in catalog order.
QList<QString> catalogSymbols()
{
    QList<QString> symbols;
    QSet<QString> seen;
    for (const CharacterGroup& group : symbolCatalog().symbolGroups()) {
        for (const CharacterEntry& entry : group.entries()) {
            if (!seen.contains(entry.text)) {
                seen.insert(entry.text);
                symbols << entry.text;
            }
        }
    }
    return symbols;
}

// The symbols drawn and judged cell by cell, 512 to a picture.
QList<bool> painted(const QList<QString>& symbols, const QFont& style = QFont())
{
    QList<bool> out;
    for (qsizetype at = 0; at < symbols.size(); at += 512)
        out << GlyphSupport::drawnByPainting(symbols.mid(at, 512), style);
    return out;
}

QString codesOf(const QString& text)
{
    QStringList codes;
    for (const char32_t c : text.toUcs4())
        codes << QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    return codes.join(u' ');
}

// The fonts' character sets, read on a worker, against drawing the symbols on this machine's fonts
// (Debian's DejaVu, Liberation, URW, Noto CJK and Noto Color Emoji). The Symbols tab's first 300 and the
// 300 of a full search get the answers drawing gives. Over every symbol the pickers offer, the answers
// differ only where the drawing is wrong, or where the toolkit does not reach the one font that has a
// character, each told apart by the toolkit's own look-up of the character in the font and its fallbacks:
// - drawn, yet the toolkit finds no glyph: the drawing showed another font's missing-glyph box, which is not
//   the reference's (Devanagari, Syriac and the other scripts without a font here);
// - not drawn, a lone combining mark the toolkit has: its ink falls left of the cell, which clips it;
// - not drawn, mapped only by a font the toolkit's fallback from the default family does not use.
TEST(GlyphSupport, TheFontsCharacterSetsAnswerAsDrawingDoes)
{
    ASSERT_TRUE(FontCoverage::available());
    const QList<QString> symbols = catalogSymbols();
    ASSERT_GT(symbols.size(), 300);
    const FontCoverage coverage = FontCoverage::ofThisProcess();
    const auto coveredOnAWorker = [&coverage](const QList<QString>& texts) {
        return QtConcurrent::run([coverage, texts] { return coverage.covers(texts); }).result();
    };
    QList<QString> found;
    for (const CharacterEntry& e : symbolCatalog().search(QStringLiteral("arrow"), CharacterTab::symbols))
        found << e.text;
    ASSERT_EQ(found.size(), BundledCharacterCatalog::searchLimit);
    for (const QList<QString>& three : { symbols.mid(0, 300), found }) {
        const QList<bool> drawn = painted(three);
        const QList<bool> covered = coveredOnAWorker(three);
        ASSERT_EQ(drawn.size(), 300);
        for (qsizetype i = 0; i < three.size(); ++i)
            EXPECT_EQ(covered[i], drawn[i]) << codesOf(three[i]).toStdString();
    }

    const QList<bool> drawn = painted(symbols);
    const QList<bool> covered = coveredOnAWorker(symbols);
    ASSERT_EQ(drawn.size(), symbols.size());
    ASSERT_EQ(covered.size(), symbols.size());
    QFont style;
    style.setPixelSize(24);
    const QFontMetrics toolkit(style);
    int boxes = 0;
    int clippedMarks = 0;
    QStringList unreached;
    QStringList otherwise;
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        if (drawn[i] == covered[i])
            continue;
        const QList<uint> points = symbols[i].toUcs4();
        const bool one = points.size() == 1;
        const bool inFont = one && toolkit.inFontUcs4(points[0]);
        if (one && drawn[i] && !inFont)
            ++boxes;
        else if (one && !drawn[i] && inFont && u_charType(UChar32(points[0])) == U_NON_SPACING_MARK)
            ++clippedMarks;
        else if (one && !drawn[i] && !inFont && coverage.maps(points[0]))
            unreached << codesOf(symbols[i]);
        else
            otherwise << codesOf(symbols[i]) + (drawn[i] ? QStringLiteral(" drawn") : QStringLiteral(" not drawn"));
    }
    EXPECT_TRUE(otherwise.isEmpty()) << otherwise.join(QStringLiteral(", ")).toStdString();
    EXPECT_GT(boxes, 0) << "the scripts without a font";
    ::testing::Test::RecordProperty("symbols", int(symbols.size()));
    ::testing::Test::RecordProperty("boxes_drawing_took_for_symbols", boxes);
    ::testing::Test::RecordProperty("lone_marks_drawing_clipped", clippedMarks);
    ::testing::Test::RecordProperty("unreached", unreached.join(u' ').toStdString());
    std::printf("%lld symbols: drawing counted %d missing-glyph boxes of other fonts as drawn, clipped %d lone "
                "marks; %lld characters only fonts the fallback does not use map: %s\n",
        qlonglong(symbols.size()), boxes, clippedMarks, qlonglong(unreached.size()), qPrintable(unreached.join(u' ')));
}

// The probe answers from the fonts' character sets, looked up on a worker. (Whether it returns before its
// answers are in depends on how fast the worker is, so that is not asked here.)
TEST(GlyphSupport, TheProbeAnswersAsTheFontsCharacterSets)
{
    // Symbols this process has not asked about yet (the answers are remembered for the run).
    static qsizetype next = 1000;
    const QList<QString> symbols = catalogSymbols().mid(next, 300);
    next += 300;
    ASSERT_EQ(symbols.size(), 300);
    ASSERT_FALSE(GlyphSupport::known(symbols.first()).has_value());
    const QHash<QString, bool> answers = waitForTask(GlyphSupport::probe(symbols, QFont()));
    const QList<bool> covered = FontCoverage::ofThisProcess().covers(symbols);
    for (qsizetype i = 0; i < symbols.size(); ++i)
        EXPECT_EQ(answers.value(symbols[i]), covered[i]) << codesOf(symbols[i]).toStdString();
}

// Looked up on pool threads that end between rounds, beside this thread's drawing of characters it has not
// drawn before (which loads their fonts through fontconfig), round after round: the answers stay the same
// and the sanitizer of the ci preset finds nothing.
TEST(GlyphSupport, LookingUpOnWorkersBesideDrawingIsSafe)
{
    const QList<QString> symbols = catalogSymbols();
    const QList<bool> expected = FontCoverage::ofThisProcess().covers(symbols);
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    pool.setExpiryTimeout(1);
    const QStringList families = QFontDatabase::families();
    constexpr qsizetype block = 256;
    for (int round = 0; round < 20; ++round) {
        const FontCoverage coverage = FontCoverage::ofThisProcess();
        QList<QFuture<QList<bool>>> lookups;
        for (int worker = 0; worker < 4; ++worker)
            lookups << QtConcurrent::run(&pool, [coverage, symbols] { return coverage.covers(symbols); });
        QFont style(families.value((round * 7) % qMax(1, int(families.size()))));
        const qsizetype at = (round * block) % qMax<qsizetype>(1, symbols.size());
        EXPECT_FALSE(GlyphSupport::drawnByPainting(symbols.mid(at, block), style).isEmpty());
        for (auto& lookup : lookups)
            EXPECT_EQ(lookup.result(), expected) << "round " << round;
        pool.waitForDone();
        QThread::msleep(5); // the pool's threads end before the next round
    }
}

} // namespace
} // namespace pelmora
