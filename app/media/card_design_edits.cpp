/*
 * Reads and edits a card design for simple controls: the words' colour, size, line height and
 * place, the handle's, the margin and the fill. Each edit takes a design by const reference and
 * returns a new one, so callers must keep the result. Blocks are found by role, and the first
 * match in list order counts, whether visible or not. Reads fall back to fixed values when the
 * block is missing. Edits of the words then change nothing, while edits of the handle add the
 * block first.
 */
#include "media/card_design_edits.h"

#include "media/card_templates.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// These two masks split an ARGB value, so an edit can replace the colour and keep the alpha, or
// the reverse.
constexpr CardColor editsRgb = 0x00FFFFFF;
constexpr CardColor editsAlpha = 0xFF000000;
/// The alpha of a handle drawn in the words' colour: a little fainter than the words.
constexpr CardColor editsHandleAlpha = 0x9E000000;

// The index of the first block with the role, or -1. Callers may pass -1 on to `withBlock`, which
// leaves the design as it is for an index outside the list.
qsizetype editsIndexOf(const CardDesign& design, CardBlockRole role)
{
    for (qsizetype i = 0; i < design.blocks.size(); ++i) {
        if (design.blocks[i].role == role)
            return i;
    }
    return -1;
}

// The block is returned as a copy, so changing it does not change the design.
std::optional<CardTextBlock> editsBlockOf(const CardDesign& design, CardBlockRole role)
{
    const qsizetype i = editsIndexOf(design, role);
    return i < 0 ? std::nullopt : std::optional<CardTextBlock>(design.blocks[i]);
}

/// To the nearest whole number (halves away from zero) within the bounds.
double editsWhole(double value, double low, double high)
{
    // With the bounds 24 and 240, 27.5 gives 28 and 300 gives 240. The callers pass whole bounds,
    // so rounding after the clamp cannot leave the range.
    return std::round(std::clamp(value, low, high));
}

// Row and column rest on the declaration order of `CardAnchor`: `centerRight` is 5, so row 1 and
// column 2. Reordering the enum would break both.
int editsRow(CardAnchor anchor)
{
    return static_cast<int>(anchor) / 3;
}

int editsColumn(CardAnchor anchor)
{
    return static_cast<int>(anchor) % 3;
}

/// The design whose block of the role is changed; unchanged without one.
CardDesign editsChange(
    const CardDesign& design, CardBlockRole role, const std::function<CardTextBlock(const CardTextBlock&)>& change)
{
    return design.withBlock(editsIndexOf(design, role), change);
}

/// The design with a handle block (added when missing), then that block changed.
CardDesign editsChangeHandle(const CardDesign& design, const std::function<CardTextBlock(const CardTextBlock&)>& change)
{
    // `withHandleBlock` returns a design that has a handle unchanged, so the change is applied to
    // a block that is there in either case.
    return editsChange(CardDesignEdits::withHandleBlock(design), CardBlockRole::handle, change);
}

/// Where a new handle goes: the free corner of the templates that have no handle of their own, else the
/// bottom corner the signature does not take.
CardAnchor editsHandleAnchor(const CardDesign& design)
{
    // A design without a template id gets an empty string here, matches no name below and falls
    // through to the signature rule.
    const QString id = design.templateId.value_or(QString());
    if (id == u"vinyl")
        return CardAnchor::topRight;
    if (id == u"gradientWave")
        return CardAnchor::bottomLeft;
    if (id == u"neon")
        return CardAnchor::bottomCenter;
    if (id == u"sunset")
        return CardAnchor::topLeft;
    const auto signature = CardDesignEdits::signatureBlock(design);
    // Bottom right is also the answer when the signature stands elsewhere or there is none.
    return signature && signature->anchor == CardAnchor::bottomRight ? CardAnchor::bottomLeft : CardAnchor::bottomRight;
}

} // namespace

std::optional<CardTextBlock> CardDesignEdits::wordsBlock(const CardDesign& design)
{
    return editsBlockOf(design, CardBlockRole::postText);
}

std::optional<CardTextBlock> CardDesignEdits::handleBlock(const CardDesign& design)
{
    return editsBlockOf(design, CardBlockRole::handle);
}

std::optional<CardTextBlock> CardDesignEdits::signatureBlock(const CardDesign& design)
{
    return editsBlockOf(design, CardBlockRole::signature);
}

CardColor CardDesignEdits::wordsColor(const CardDesign& design)
{
    const auto words = wordsBlock(design);
    return words ? words->color : 0xFFFFFFFF;
}

// Only the anchor's row decides; column and offsets play no part.
TextCardTextPosition CardDesignEdits::wordsPosition(const CardDesign& design)
{
    const auto words = wordsBlock(design);
    if (!words)
        return TextCardTextPosition::center;
    switch (editsRow(words->anchor)) {
    case 0:
        return TextCardTextPosition::top;
    case 2:
        return TextCardTextPosition::bottom;
    default:
        return TextCardTextPosition::center;
    }
}

double CardDesignEdits::wordsSize(const CardDesign& design)
{
    const auto words = wordsBlock(design);
    return words ? words->size : 96;
}

double CardDesignEdits::wordsLineHeight(const CardDesign& design)
{
    const auto words = wordsBlock(design);
    return words ? words->lineHeight : 1.25;
}

CardColor CardDesignEdits::cardColor(const CardDesign& design)
{
    const CardBackground& bg = design.background;
    const bool gradient = bg.kind == CardFillKind::linear || bg.kind == CardFillKind::radial;
    // A gradient is represented by its first stop. An image fill, or a gradient without stops,
    // gives the stored `color`.
    return gradient && !bg.colors.isEmpty() ? bg.colors.first() : bg.color;
}

CardColor CardDesignEdits::handleColor(const CardDesign& design)
{
    const auto handle = handleBlock(design);
    // Without a handle this is the colour `withHandleBlock` would give a new one: words of
    // 0xFFFFFF00 give 0x9EFFFF00.
    return handle ? handle->color : (wordsColor(design) & editsRgb) | editsHandleAlpha;
}

// None means the handle stands in the middle row, for which there is no position value.
std::optional<TextCardHandlePosition> CardDesignEdits::handlePosition(const CardDesign& design)
{
    const auto handle = handleBlock(design);
    if (!handle)
        return TextCardHandlePosition::bottomRight;
    switch (handle->anchor) {
    case CardAnchor::topLeft:
        return TextCardHandlePosition::topLeft;
    case CardAnchor::topCenter:
        return TextCardHandlePosition::topCenter;
    case CardAnchor::topRight:
        return TextCardHandlePosition::topRight;
    case CardAnchor::bottomLeft:
        return TextCardHandlePosition::bottomLeft;
    case CardAnchor::bottomCenter:
        return TextCardHandlePosition::bottomCenter;
    case CardAnchor::bottomRight:
        return TextCardHandlePosition::bottomRight;
    case CardAnchor::centerLeft:
    case CardAnchor::center:
    case CardAnchor::centerRight:
        return std::nullopt;
    }
    return std::nullopt;
}

double CardDesignEdits::handleSize(const CardDesign& design)
{
    const auto handle = handleBlock(design);
    return handle ? handle->size : 28;
}

CardDesign CardDesignEdits::withWordsColor(const CardDesign& design, CardColor color)
{
    // Without this check the fallback white of `wordsColor` would count as the old colour, and
    // white blocks of other roles would be recoloured.
    if (!wordsBlock(design))
        return design;
    // Taken before the loop, which overwrites the words' own colour. Alpha is left out so that
    // fainter blocks in the same colour still match.
    const CardColor oldRgb = wordsColor(design) & editsRgb;
    QList<CardTextBlock> blocks = design.blocks;
    for (auto& block : blocks) {
        // Other blocks follow the words while they share their colour, and each keeps its own
        // alpha. With white words, a handle of 0x9EFFFFFF set to 0xFF112233 becomes 0x9E112233.
        // The alpha of the given colour is ignored.
        if (block.role == CardBlockRole::postText || (block.color & editsRgb) == oldRgb)
            block.color = (block.color & editsAlpha) | (color & editsRgb);
    }
    return design.copyWith({ .blocks = std::move(blocks) });
}

CardDesign CardDesignEdits::withWordsSize(const CardDesign& design, double size)
{
    return editsChange(design, CardBlockRole::postText,
        [&](const CardTextBlock& b) { return b.copyWith({ .size = editsWhole(size, 24, 240) }); });
}

CardDesign CardDesignEdits::withWordsLineHeight(const CardDesign& design, double lineHeight)
{
    // Kept to two decimals: 1.256 becomes 1.26.
    const double rounded = std::round(std::clamp(lineHeight, 0.9, 2.2) * 100) / 100;
    return editsChange(
        design, CardBlockRole::postText, [&](const CardTextBlock& b) { return b.copyWith({ .lineHeight = rounded }); });
}

CardDesign CardDesignEdits::withWordsPosition(const CardDesign& design, TextCardTextPosition position)
{
    const auto words = wordsBlock(design);
    if (!words)
        return design;
    const int row = position == TextCardTextPosition::top ? 0 : position == TextCardTextPosition::center ? 1 : 2;
    // Changes the row and keeps the column: words at `bottomRight` (8) moved to the top get 0 * 3
    // + 2, which is `topRight`.
    const auto anchor = static_cast<CardAnchor>(row * 3 + editsColumn(words->anchor));
    // The room the template gives its words in that place; a design of no known template keeps its own.
    double maxHeight = words->maxHeight;
    if (const CardTemplate* t = cardTemplateById(design.templateId)) {
        // The template is built for the design's own kind. If it has no words block, the present
        // height stays.
        if (const auto templateWords = wordsBlock(t->design(design.kind)))
            maxHeight = templateWords->maxHeight;
    }
    // The vertical offset belonged to the old row, so it is reset, while `offsetX` stays.
    // `placeWords` then hands the placing within the row to the painter.
    return editsChange(design, CardBlockRole::postText, [&](const CardTextBlock& b) {
        return b.copyWith({ .anchor = anchor, .offsetY = 0.0, .maxHeight = maxHeight });
    }).copyWith({ .placeWords = true });
}

CardDesign CardDesignEdits::withHandleBlock(const CardDesign& design)
{
    // An invisible handle counts too: it stays invisible, and `placeHandle` is not touched.
    if (handleBlock(design))
        return design;
    const CardAnchor anchor = editsHandleAnchor(design);
    const auto words = wordsBlock(design);
    CardTextBlock handle;
    // The role is set on the new block directly because `copyWith` cannot change it.
    handle.role = CardBlockRole::handle;
    handle.visible = true;
    handle.anchor = anchor;
    handle.width = 1;
    handle.maxHeight = 0.4;
    handle.font = words ? words->font : TextCardFont::original;
    handle.size = 28;
    handle.autoFit = false;
    handle.weight = 500;
    handle.letterSpacing = 0;
    handle.lineHeight = 1.25;
    handle.color = (wordsColor(design) & editsRgb) | editsHandleAlpha;
    handle.outlineWidth = 0;
    handle.outlineColor = 0xFF000000;
    handle.shadowBlur = 0;
    handle.shadowOffsetY = 0;
    handle.shadowColor = 0x99000000;
    handle.alignment = cardAlignmentAt(anchor);
    handle.uppercase = false;
    handle.maxLines = 1;
    handle.gapBefore = 20;
    QList<CardTextBlock> blocks = design.blocks;
    // Added last, so the indexes of the other blocks stay valid.
    blocks.append(handle);
    return design.copyWith({ .blocks = std::move(blocks), .placeHandle = true });
}

CardDesign CardDesignEdits::withHandleColor(const CardDesign& design, CardColor color)
{
    // The given alpha is dropped and the handle becomes opaque, unlike the fainter colour of
    // `withHandleColorLikeWords`.
    return editsChangeHandle(
        design, [&](const CardTextBlock& b) { return b.copyWith({ .color = (color & editsRgb) | editsAlpha }); });
}

CardDesign CardDesignEdits::withHandleColorLikeWords(const CardDesign& design)
{
    const CardColor color = (wordsColor(design) & editsRgb) | editsHandleAlpha;
    return editsChangeHandle(design, [&](const CardTextBlock& b) { return b.copyWith({ .color = color }); });
}

CardDesign CardDesignEdits::withHandlePosition(const CardDesign& design, TextCardHandlePosition position)
{
    const CardAnchor anchor = cardAnchorOfHandlePosition(position);
    return editsChangeHandle(design, [&](const CardTextBlock& b) {
        // Offsets from the old anchor would shift the handle away from the chosen place, and the
        // alignment has to follow the new column.
        return b.copyWith({ .anchor = anchor, .offsetX = 0.0, .offsetY = 0.0, .alignment = cardAlignmentAt(anchor) });
    }).copyWith({ .placeHandle = true });
}

CardDesign CardDesignEdits::withHandleSize(const CardDesign& design, double size)
{
    return editsChangeHandle(
        design, [&](const CardTextBlock& b) { return b.copyWith({ .size = editsWhole(size, 14, 96) }); });
}

CardDesign CardDesignEdits::withMargin(const CardDesign& design, double margin)
{
    return design.copyWith({ .margin = editsWhole(margin, 24, 240) });
}

CardDesign CardDesignEdits::withCardColor(const CardDesign& design, CardColor color)
{
    // The kind must change along with the colour, since `color` is the fill of `solid` only.
    // Gradient stops and photo settings are kept in the background.
    return design.copyWith({ .background
        = design.background.copyWith({ .kind = CardFillKind::solid, .color = (color & editsRgb) | editsAlpha }) });
}

CardDesign designWithHandle(const CardDesign& design, const std::optional<QString>& handle)
{
    // Only the presence of a handle matters: an empty string counts, and the text is not stored in
    // the design. A missing one does not remove an existing block.
    if (!handle || CardDesignEdits::handleBlock(design))
        return design;
    return CardDesignEdits::withHandleBlock(design);
}

CardAnchor cardAnchorOfHandlePosition(TextCardHandlePosition position)
{
    switch (position) {
    case TextCardHandlePosition::bottomLeft:
        return CardAnchor::bottomLeft;
    case TextCardHandlePosition::bottomCenter:
        return CardAnchor::bottomCenter;
    case TextCardHandlePosition::topLeft:
        return CardAnchor::topLeft;
    case TextCardHandlePosition::topCenter:
        return CardAnchor::topCenter;
    case TextCardHandlePosition::topRight:
        return CardAnchor::topRight;
    case TextCardHandlePosition::bottomRight:
    // `automatic` has no anchor of its own and shares bottom right.
    case TextCardHandlePosition::automatic:
        return CardAnchor::bottomRight;
    }
    return CardAnchor::bottomRight;
}

// Text is aligned towards the side its anchor stands on, whatever the row.
TextCardAlignment cardAlignmentAt(CardAnchor anchor)
{
    switch (editsColumn(anchor)) {
    case 0:
        return TextCardAlignment::left;
    case 1:
        return TextCardAlignment::center;
    default:
        return TextCardAlignment::right;
    }
}

} // namespace pelmora
