#pragma once

// The classic text-card editor's words ("Words", "Handle", "Card" colour, "Position", "Place", "Size", "Line
// spacing", "Margins") mapped onto a designed card: readings of the values the editor shows, and edits that
// write a change back as a new design. The words block is a design's first post-text block, the handle block
// its first handle block and the signature block its first signature block, visible or not.

#include "media/card_design.h"
#include "media/text_card_enums.h"

#include <optional>

namespace pelmora {

struct CardDesignEdits {
    static std::optional<CardTextBlock> wordsBlock(const CardDesign& design);
    static std::optional<CardTextBlock> handleBlock(const CardDesign& design);
    static std::optional<CardTextBlock> signatureBlock(const CardDesign& design);

    /// The words block's colour; opaque white without one.
    static CardColor wordsColor(const CardDesign& design);
    /// The row of the words block's anchor; `center` without one.
    static TextCardTextPosition wordsPosition(const CardDesign& design);
    /// 96 without a words block.
    static double wordsSize(const CardDesign& design);
    /// 1.25 without a words block.
    static double wordsLineHeight(const CardDesign& design);
    /// The first stop of a gradient, else the background's colour.
    static CardColor cardColor(const CardDesign& design);
    /// The handle block's colour; without one, the words colour at alpha 0x9E.
    static CardColor handleColor(const CardDesign& design);
    /// The position of the handle block's anchor; `bottomRight` without one, none for one in the middle row.
    static std::optional<TextCardHandlePosition> handlePosition(const CardDesign& design);
    /// 28 without a handle block.
    static double handleSize(const CardDesign& design);

    /// The words, and every other block of the words' old colour (any alpha), take the red, green and blue
    /// of the colour; each keeps its own alpha.
    static CardDesign withWordsColor(const CardDesign& design, CardColor color);
    /// 24 to 240, whole.
    static CardDesign withWordsSize(const CardDesign& design, double size);
    /// 0.9 to 2.2, two decimals.
    static CardDesign withWordsLineHeight(const CardDesign& design, double lineHeight);
    /// The words block moves to the position's row in its own column, with the template's room, and the
    /// painter places it.
    static CardDesign withWordsPosition(const CardDesign& design, TextCardTextPosition position);
    /// The design with a handle block added where its template leaves room for one; unchanged when it has one.
    static CardDesign withHandleBlock(const CardDesign& design);
    /// The colour made opaque.
    static CardDesign withHandleColor(const CardDesign& design, CardColor color);
    static CardDesign withHandleColorLikeWords(const CardDesign& design);
    static CardDesign withHandlePosition(const CardDesign& design, TextCardHandlePosition position);
    /// 14 to 96, whole.
    static CardDesign withHandleSize(const CardDesign& design, double size);
    /// 24 to 240, whole.
    static CardDesign withMargin(const CardDesign& design, double margin);
    /// A solid background of the colour made opaque; the gradient's stops and every other setting are kept.
    static CardDesign withCardColor(const CardDesign& design, CardColor color);
};

/// The design with a handle block when a handle is given (also an empty one) and it has none; else unchanged.
CardDesign designWithHandle(const CardDesign& design, const std::optional<QString>& handle);

/// The anchor of a handle position; `automatic` is `bottomRight`.
CardAnchor cardAnchorOfHandlePosition(TextCardHandlePosition position);

/// The alignment of an anchor's column.
TextCardAlignment cardAlignmentAt(CardAnchor anchor);

} // namespace pelmora
