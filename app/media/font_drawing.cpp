/*
 * Decides whether a font or a symbol really shows something, by drawing text into a transparent
 * picture divided into cells and measuring the alpha left there. Checking a font file extracts
 * samples and renames the family on a worker, then registers and draws the font after the await.
 * Probing symbols asks the cache first, then fontconfig's character sets on a worker, and paints
 * only when those sets are unavailable. The cache is shared by the whole process and has no lock,
 * so its callers must stay on one thread.
 */
#include "media/font_drawing.h"

#include "media/font_coverage.h"
#include "media/font_files.h"
#include "platform/debug_console.h"
#include "util/exceptions.h"

#include <QFontDatabase>
#include <QPainter>
#include <QSet>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace pelmora {

namespace {

constexpr int kCheckCell = 128;
constexpr int kCheckColumns = 4;
// Alpha of 32 and up counts as ink in a font check; a symbol probe needs more than 40.
constexpr int kCheckInk = 32;
constexpr int kProbeCell = 40;
constexpr int kProbeColumns = 16;
constexpr int kProbeInk = 40;
constexpr char32_t kMissingGlyph = 0x1FFFD; // a noncharacter, which no font maps

int rowsFor(int cells, int columns)
{
    // Rounds up so a partly filled last row still gets its space: 9 cells in 4 columns give (9 +
    // 3) / 4 = 3 rows.
    return (cells + columns - 1) / columns;
}

// What the worker hands back: the sample characters and the font renamed to its check family.
struct CheckFont {
    QList<char32_t> samples;
    std::optional<QByteArray> renamed;
};

// The counter is neither atomic nor locked, so numbers are taken before any worker starts.
int nextCheckNumber()
{
    static int counter = 0;
    return counter++;
}

// One line of text laid out without a width limit (or within `width`), drawn with its top left at `at`.
void drawLine(QPainter& painter, const QString& text, const QFont& font, QPointF at, qreal width = -1)
{
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft);
    // A fixed direction keeps right-to-left text from being aligned to the far side of its cell.
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    // Only one line is created, so text that wraps past `width` is not drawn.
    QTextLine line = layout.createLine();
    if (line.isValid() && width > 0)
        line.setLineWidth(width);
    layout.endLayout();
    layout.draw(&painter, at);
}

QImage transparentPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGBA8888);
    // A new QImage holds uninitialised memory; without the fill, leftover alpha would count as
    // ink. The picture is null when it could not be allocated, which callers must test.
    if (!picture.isNull())
        picture.fill(Qt::transparent);
    return picture;
}

} // namespace

// Counts the cells holding at least one visible pixel. The picture must use the layout of
// `fontFileDraws`, four cells of 128 pixels across.
int inkedCells(const QImage& picture, int samples)
{
    if (picture.isNull() || samples <= 0)
        return 0;
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    std::vector<bool> marked(std::size_t(samples), false);
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            if (row[4 * x + 3] < kCheckInk)
                continue;
            // Pixel (300, 130) lies in column 2 of row 1, so its cell is 1 * 4 + 2 = 6.
            const int cell = (y / kCheckCell) * kCheckColumns + x / kCheckCell;
            // The last row can have more cells than there are samples left; those lie outside
            // `marked`.
            if (cell < samples)
                marked[std::size_t(cell)] = true;
        }
    }
    return int(std::count(marked.begin(), marked.end(), true));
}

QCoro::Task<bool> fontFileDraws(QByteArray bytes)
{
    const QString family = QStringLiteral("PELMORA font check %1").arg(nextCheckNumber());
    QFuture<CheckFont> work = QtConcurrent::run([bytes, family] {
        CheckFont font { fontSampleCodePoints(bytes), std::nullopt };
        if (!font.samples.isEmpty())
            font.renamed = renameFontFamily(bytes, family, QStringLiteral("Regular"));
        return font;
    });
    const CheckFont font = co_await work;
    if (font.samples.isEmpty() || !font.renamed)
        co_return false;
    // The face stays registered for the rest of the process, under a family no other check uses.
    if (QFontDatabase::addApplicationFontFromData(*font.renamed) < 0)
        co_return false;

    QFont face(family);
    face.setPixelSize(48);
    face.setStyleStrategy(QFont::NoFontMerging); // the font's own glyphs only, never a fallback's
    const int samples = int(font.samples.size());
    QImage picture = transparentPicture(kCheckCell * kCheckColumns, kCheckCell * rowsFor(samples, kCheckColumns));
    if (picture.isNull())
        co_return false;
    {
        // The painter lives in its own block so that it has finished before the picture's pixels
        // are read.
        QPainter painter(&picture);
        painter.setPen(Qt::black);
        for (int i = 0; i < samples; ++i) {
            const char32_t code = font.samples[i];
            const QPointF at((i % kCheckColumns) * kCheckCell, (i / kCheckColumns) * kCheckCell);
            drawLine(painter, QString::fromUcs4(&code, 1), face, at, kCheckCell);
        }
    }
    co_return enoughInk(inkedCells(picture, samples), samples);
}

QHash<QString, bool>& GlyphSupport::remembered()
{
    static QHash<QString, bool> known;
    return known;
}

// No value means the symbol has not been probed yet, which differs from a remembered false.
std::optional<bool> GlyphSupport::known(const QString& symbol)
{
    const auto found = remembered().constFind(symbol);
    if (found == remembered().constEnd())
        return std::nullopt;
    return *found;
}

// Cell 0 holds the missing-glyph reference and symbol k sits in cell k, counted from 1. A null
// picture gives an empty list, which callers treat as a failure.
QList<bool> GlyphSupport::drawableCells(const QImage& picture, int symbols)
{
    if (picture.isNull())
        return {};
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    const auto cellAlpha = [&rgba](int cell) {
        QByteArray alpha;
        alpha.reserve(kProbeCell * kProbeCell);
        const int left = (cell % kProbeColumns) * kProbeCell;
        const int top = (cell / kProbeColumns) * kProbeCell;
        for (int y = top; y < top + kProbeCell; ++y) {
            // Pixels beyond the picture's edge read as transparent, so a short picture cannot
            // cause a read out of bounds.
            for (int x = left; x < left + kProbeCell; ++x)
                alpha.append(char(y < rgba.height() && x < rgba.width() ? rgba.constScanLine(y)[4 * x + 3] : 0));
        }
        return alpha;
    };
    const QByteArray reference = cellAlpha(0);
    QList<bool> drawable;
    for (int k = 1; k <= symbols; ++k) {
        const QByteArray alpha = cellAlpha(k);
        const bool hasInk = std::any_of(alpha.begin(), alpha.end(), [](char a) { return quint8(a) > kProbeInk; });
        // Ink alone is not enough: a symbol drawn exactly like the reference shows only the
        // missing-glyph box. Both cells must therefore be drawn at the same offset and with the
        // same style.
        drawable.append(hasInk && alpha != reference);
    }
    return drawable;
}

QList<bool> GlyphSupport::drawnByPainting(const QList<QString>& symbols, const QFont& given)
{
    QFont style = given;
    style.setPixelSize(24);
    const int cells = int(symbols.size()) + 1;
    QImage picture = transparentPicture(kProbeCell * kProbeColumns, kProbeCell * rowsFor(cells, kProbeColumns));
    if (picture.isNull())
        return {};
    {
        QPainter painter(&picture);
        painter.setPen(Qt::black);
        for (int i = 0; i < cells; ++i) {
            const QString text = i == 0 ? QString::fromUcs4(&kMissingGlyph, 1) : symbols[i - 1];
            const QRect cell(
                (i % kProbeColumns) * kProbeCell, (i / kProbeColumns) * kProbeCell, kProbeCell, kProbeCell);
            painter.save();
            // Without the clip, a wide glyph would spill into the next cell and lend it ink or
            // spoil the comparison with the reference.
            painter.setClipRect(cell);
            drawLine(painter, text, style, QPointF(cell.left() + 4, cell.top() + 4));
            painter.restore();
        }
    }
    return drawableCells(picture, int(symbols.size()));
}

QCoro::Task<QHash<QString, bool>> GlyphSupport::probe(QList<QString> symbols, QFont style)
{
    QList<QString> fresh;
    QSet<QString> seen;
    for (const auto& symbol : symbols) {
        // `seen` drops repeats within this call, so each unknown symbol is looked up once.
        if (!remembered().contains(symbol) && !seen.contains(symbol)) {
            seen.insert(symbol);
            fresh.append(symbol);
        }
    }
    if (!fresh.isEmpty()) {
        // The application's own fonts are taken here, where the toolkit registers them; the system's
        // character sets are read and every symbol is looked up on a worker.
        struct LookedUp {
            QList<bool> drawable;
            QString error;
        };
        const FontCoverage coverage = FontCoverage::ofThisProcess();
        QFuture<LookedUp> lookup = QtConcurrent::run([coverage, fresh] {
            LookedUp out;
            try {
                if (FontCoverage::available())
                    out.drawable = coverage.covers(fresh);
            } catch (...) {
                out.error = exceptionMessage(std::current_exception());
            }
            return out;
        });
        LookedUp looked = co_await lookup;
        QList<bool> drawable = looked.drawable;
        // `fresh` is not empty here, so an empty list without an error means the character sets
        // were unavailable. A lookup that threw skips the painting.
        if (looked.error.isEmpty() && drawable.isEmpty()) {
            // Without fontconfig's character sets, the symbols are drawn here, a few hundred at a time so that
            // no picture grows huge.
            try {
                // With its reference, a full batch has 513 cells in 33 rows, a picture of 640 by
                // 1320 pixels.
                constexpr qsizetype batch = 512;
                for (qsizetype at = 0; at < fresh.size(); at += batch) {
                    const QList<bool> part = drawnByPainting(fresh.mid(at, batch), style);
                    if (part.isEmpty())
                        throw std::runtime_error("the picture holds no pixels");
                    drawable << part;
                }
            } catch (...) {
                looked.error = exceptionMessage(std::current_exception());
            }
        }
        if (!looked.error.isEmpty() || drawable.size() != fresh.size()) {
            // A failure partway through the batches leaves a partial list, whose answers are
            // dropped as a whole.
            drawable.clear();
            debugPrint(QStringLiteral("Could not try the symbols: ")
                + (looked.error.isEmpty() ? QStringLiteral("the answers do not match the symbols") : looked.error));
        }
        // After a failure every fresh symbol is remembered as drawable, so symbols stay on offer
        // and later probes do not retry them. The key is the symbol alone, whatever the style.
        for (qsizetype k = 0; k < fresh.size(); ++k)
            remembered().insert(fresh[k], drawable.isEmpty() ? true : drawable[k]);
    }
    QHash<QString, bool> answer;
    for (const auto& symbol : symbols)
        answer.insert(symbol, remembered().value(symbol, true));
    co_return answer;
}

} // namespace pelmora
