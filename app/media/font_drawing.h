#pragma once

// Two checks that answer by drawing what tables cannot tell: whether a font file really puts ink on this
// device (`fontFileDraws`, the installer leaves out files that fail it) and which symbols this device can
// draw at all (`GlyphSupport`, the character pickers hide the ones that would show as empty boxes). Both
// draw with the toolkit on the main thread and look only at the alpha of the pixels; reading the font file
// happens on a worker. The symbols' answers are read from the fonts' character sets on a worker, held to
// the drawing by the tests.

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace pelmora {

/// Whether the font file's own sample characters draw: at least half of them put ink in their cell.
/// False when the font has no sample characters, cannot be registered or nothing is drawn.
QCoro::Task<bool> fontFileDraws(QByteArray bytes);

/// The number of cells of the draw check's picture (128 x 128 pixels, four a row) below `samples` in
/// which some pixel has an alpha of at least 32. Ink that spills into a neighbouring cell marks it too.
int inkedCells(const QImage& picture, int samples);

/// Whether `inked` of `samples` cells are enough for a font to count as drawing.
constexpr bool enoughInk(int inked, int samples)
{
    return samples > 0 && 2 * inked >= samples;
}

/// Which symbols (usually one grapheme each) this device draws, remembered for the life of the process,
/// whatever the style. The answers come from the fonts' character sets, read on a worker thread
/// (`FontCoverage`); drawing them beside a character no font has (`drawnByPainting`) is the judge they are
/// held to, and what the probe falls back on where the character sets cannot be read.
class GlyphSupport {
public:
    /// The remembered result, or nothing when the symbol was never tried.
    static std::optional<bool> known(const QString& symbol);

    /// Each symbol of the list to whether it draws. Symbols not yet remembered are looked up together once,
    /// off the interface thread; when that fails they all count as drawable. `style` is used only when the
    /// fonts' character sets cannot be read and the symbols are drawn instead. Never throws.
    static QCoro::Task<QHash<QString, bool>> probe(QList<QString> symbols, QFont style);

    /// Draws the symbols in `style` (its family and weight; the size is fixed) and judges each cell: whether
    /// it is drawn. Empty when the picture holds no pixels. Interface thread only: Qt's font loading is not
    /// safe beside its text drawing on another thread.
    static QList<bool> drawnByPainting(const QList<QString>& symbols, const QFont& style);

    /// Which of the drawn cells (16 a row of 40 x 40 pixels, cell 0 the missing-glyph reference) hold a
    /// drawable symbol: some alpha above 40 and not the very picture of the reference. Empty when the
    /// picture holds no pixels.
    static QList<bool> drawableCells(const QImage& picture, int symbols);

private:
    static QHash<QString, bool>& remembered();
};

} // namespace pelmora
