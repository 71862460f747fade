#pragma once

// The vector layers of a designed card: its text blocks and its waveform, laid out afresh for every card
// size in card units and painted with the toolkit. The raster layers (fill, pattern, grain, vignette, cover)
// are composed on a worker under the transparent words layer this painter draws. The same layout also
// reports, without painting, how the post's words fit, for the previews' warnings.

#include "media/card_design.h"
#include "media/card_design_geometry.h"
#include "media/text_card_enums.h"

#include <QList>
#include <QMap>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace pelmora {

/// The words of each role: the post's text, the handle, the signature, the sound's tags.
using CardTexts = QMap<CardBlockRole, QString>;

class CardDesignPainter {
public:
    /// `coverShown` says whether the cover picture will be drawn, which keeps its area free of editor-placed
    /// words; the waveform is drawn only with levels (each 0 to 1).
    CardDesignPainter(bool coverShown, CardDesign design, std::optional<QString> networkId, CardInsets insets,
        CardTexts texts, std::optional<QList<double>> levels);

    /// Paints the waveform and every text block for a card of `size` pixels.
    void paint(QPainter& canvas, const QSizeF& size) const;

    /// How the words block came out.
    struct WordsReport {
        /// Placed, but with more lines than allowed: it ends in "…".
        bool cut = false;
        /// Placed by the editor and no free band could hold it: the words are not on the card.
        bool dropped = false;
        bool handleDropped = false;
        /// The words' font size in card units; 0 when the words were not placed.
        double size = 0;
        friend bool operator==(const WordsReport&, const WordsReport&) = default;
    };
    /// None when the design has no visible post-text block with words.
    std::optional<WordsReport> drawnWords(const QSizeF& size) const;

    /// The words a block shows: trimmed, in capitals for an upper-case block; "PELMORA" for a signature
    /// without given words.
    QString wordsOf(const CardTextBlock& block) const;
    /// The block's text style at a font size in pixels.
    CardTextStyle styleOf(const CardTextBlock& block, double fontSize, double unit) const;

    const CardDesign& design() const { return m_design; }

    struct Laid;
    struct Placement;

private:
    struct Layout;
    Layout layOut(const QSizeF& size) const;
    Laid layBlock(qsizetype index, const QRectF& frame, std::optional<double> heightCap, double unit,
        std::optional<double> floor = std::nullopt) const;
    bool waveformShown() const;

    bool m_coverShown;
    CardDesign m_design;
    std::optional<QString> m_networkId;
    CardInsets m_insets;
    CardTexts m_texts;
    std::optional<QList<double>> m_levels;
};

/// Whether a designed card shows the text's emphasis: the text has emphasis markers and the design a visible
/// post-text block.
bool designedCardDrawsEmphasis(const CardDesign& design, const QString& text);

} // namespace pelmora
