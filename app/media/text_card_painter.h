#pragma once

#include "media/aligned_text.h"
#include "media/text_card_layout.h"
#include "settings/caption_font.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace pelmora {

/// What a classic card is drawn from.
struct TextCardInputs {
    QString text; ///< the words, with emphasis markers
    TextCardTheme theme = TextCardTheme::dark;
    TextCardFont font = TextCardFont::original; ///< callers resolve `platform` first
    std::optional<CaptionFont> customFont {};
    bool branded = true;
    std::optional<QString> handle {}; ///< none shows no handle at all
    TextCardStyle style {};
    CardInsets insets {};
    TextCardAlignment alignment = TextCardAlignment::left;
    std::optional<BackdropTone> backdrop {};
};

/// How a classic card was laid out, in the coordinates of the whole picture.
struct TextCardReport {
    std::optional<QRectF> card {};
    double cardRadius = 0;
    QRectF words;
    QRectF lines;
    QList<AlignedLineMetrics> lineMetrics;
    std::optional<QRectF> attribution {};
    bool cut = false;
    double drawn = 0; ///< words size drawn, in units
    double fitted = 0; ///< words size found before the style's factor, in units
    double fontSize = 0; ///< words size drawn, in pixels
};

/// Paints the brand mark, its rounded background included, into a square.
using BrandMarkPainter = std::function<void(QPainter& canvas, const QRectF& square)>;
/// The mark branded cards draw beside the brand name, and the classic audio card in its corner. The mark
/// belongs to the design system, which sets it at start-up; until it does, the square stays empty. Main
/// thread only.
void setTextCardBrandMark(BrandMarkPainter painter);
/// Paints the mark set by the design system into the square; nothing before it is set.
void paintBrandMark(QPainter& canvas, const QRectF& square);

/// Lays the classic card out. On the main thread, or for `describe` on a worker under a `LayoutSnapshotScope`
/// taken for its inputs: the toolkit lays text out on any thread once the fonts are registered, but the
/// emoji and font records it reads belong to the main thread.
class TextCardPainter {
public:
    explicit TextCardPainter(TextCardInputs inputs);

    const TextCardInputs& inputs() const { return m_inputs; }
    std::optional<CardPanel> cardRect(QSizeF picture) const;
    /// Runs the layout without painting; every text layout it makes is released before it returns.
    TextCardReport describe(QSizeF picture) const;
    /// Paints the whole picture: the card colour (none under a backdrop, where the photo is composed later),
    /// the surround of a panel, brand bar, mark and name, handle, divider, text box, words and attribution.
    /// Every text layout it makes is released before it returns.
    TextCardReport paint(QPainter& canvas, QSizeF picture) const;

    /// The words style at a size: the registered custom font, else the card font (weight 400 on a quote card).
    CardTextStyle wordsStyle(std::uint32_t colour, double size) const;
    /// A bold run one weight step up (700, 800 or 900), an italic run in italics.
    static CardTextStyle emphasised(const CardTextStyle& style, const EmphasisRun& run);
    /// The style with another weight, its "wght" variations moved with it.
    static CardTextStyle weighted(const CardTextStyle& style, int weight);

    /// The words laid out at a size with an optional line limit, within the words area; with a room, only
    /// as far as tells whether they overflow it (a trial layout when they do).
    std::unique_ptr<AlignedText> wordsAt(std::uint32_t colour, double size, std::optional<int> lineLimit, double width,
        const std::optional<WordsRoom>& room = std::nullopt) const;
    /// The attribution at a words size, or none.
    std::unique_ptr<AlignedText> attributionAt(std::uint32_t colour, double size, double width) const;

private:
    TextCardReport layOut(QSizeF picture, QPainter* canvas) const;
    TextCardReport layOutCard(QSizeF size, const CardInsets& insets, const std::optional<BackdropTone>& backdrop,
        QPointF shift, QPainter* canvas) const;

    TextCardInputs m_inputs;
};

} // namespace pelmora
