/*
 * Holds the rules behind a card designer as free functions that keep no state between calls.
 * Slider rules turn raw values into stored ones, slider positions and shown text, and colour
 * helpers work on packed numbers with alpha in the top byte. Edits to blocks and backgrounds take
 * a const design and return a changed copy, and list edits also return which block is picked
 * afterwards. Presets travel as JSON and are checked again on each read. A preview frame leads to
 * a network, a size and insets, which are joined with the user's content or samples into one
 * preview request.
 */
#include "state/card_designer_rules.h"

#include "media/card_designs.h"
#include "media/text_card_enums.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace pelmora {

// Any digits value other than 0 or 1 rounds to hundredths. Halves go away from zero: 1.25 with one
// digit becomes 12.5, then 13, then 1.3.
double cardRounded(double value, int digits)
{
    const double factor = digits == 0 ? 1 : digits == 1 ? 10 : 100;
    return std::round(value * factor) / factor;
}

QString cardPixelsText(double value)
{
    return QString::number(static_cast<qint64>(std::round(value)));
}

QString cardPercentText(double fraction)
{
    return QString::number(static_cast<qint64>(std::round(fraction * 100))) + QLatin1Char('%');
}

// Rounds a raw slider value to the step in which it is kept. The rule's minimum and maximum are
// not applied here; only the hundreds case limits its result.
double CardSliderRule::stored(double value) const
{
    switch (storing) {
    case CardStoring::whole:
        return std::round(value);
    case CardStoring::oneDecimal:
        return cardRounded(value, 1);
    case CardStoring::twoDecimals:
        return cardRounded(value, 2);
    case CardStoring::fiveDegrees:
        // Snaps to the nearest multiple of five: 47 / 5 is 9.4, which rounds to 9 and gives 45.
        return std::round(value / 5) * 5;
    case CardStoring::hundreds:
        // Clamping comes after rounding, so 40 rounds to 0 and is then raised to 100, and 960
        // rounds to 1000 and is lowered to 900.
        return std::clamp(std::round(value / 100) * 100, 100.0, 900.0);
    }
    return value;
}

// Gives the place of the slider handle for a value that may lie outside the range, without
// changing the value itself.
double CardSliderRule::position(double storedValue) const
{
    // NaN has to be caught before the clamp: every comparison with it is false, so std::clamp
    // would hand it straight back.
    if (std::isnan(storedValue))
        return minimum;
    return std::clamp(storedValue, minimum, maximum);
}

// Formats the stored value, not the slider position, so a value outside the slider's range is
// shown as it is. An enum value without a case gives an empty string.
QString CardSliderRule::text(double storedValue) const
{
    switch (showing) {
    case CardShowing::whole:
        return cardPixelsText(storedValue);
    case CardShowing::percent:
        return cardPercentText(storedValue);
    case CardShowing::degrees:
        return cardPixelsText(storedValue) + QChar(0x00B0);
    case CardShowing::twoDecimals:
        // The 'f' format with a fixed count keeps trailing zeros, so 1.5 reads "1.50" and the text
        // does not change length while the slider moves.
        return QString::number(cardRounded(storedValue, 2), 'f', 2);
    case CardShowing::timesOneDecimal:
        return QString::number(cardRounded(storedValue, 1), 'f', 1) + QChar(0x00D7);
    case CardShowing::hundredths:
        // Shows a fraction as a plain count of hundredths: -0.05 reads "-5".
        return cardPixelsText(storedValue * 100);
    case CardShowing::anyOrWhole:
        // The test is made on the rounded value, so 0.3 also reads "Any" and a bare "0" is not
        // shown.
        return std::round(storedValue) == 0 ? QStringLiteral("Any") : cardPixelsText(storedValue);
    }
    return QString();
}

// Each row holds the field key, the label, the lowest and highest slider values, the rounding for
// storing and the form for showing. Labels such as "Across" and "Width" repeat, so a row must be
// found by its key, and keys must stay unique.
const QList<CardSliderRule>& cardSliderRules()
{
    using S = CardStoring;
    using W = CardShowing;
    // Built once, on the first call, and const afterwards. cardSliderRule returns pointers into
    // this list, which stay good because it is never changed or rebuilt.
    static const QList<CardSliderRule> rules = {
        // Layout.
        { QStringLiteral("margin"), QStringLiteral("Margin"), 0, 240, S::whole, W::whole },
        { QStringLiteral("cover.offsetX"), QStringLiteral("Across"), -1, 1, S::twoDecimals, W::percent },
        { QStringLiteral("cover.offsetY"), QStringLiteral("Down"), -1, 1, S::twoDecimals, W::percent },
        { QStringLiteral("waveform.offsetX"), QStringLiteral("Across"), -1, 1, S::twoDecimals, W::percent },
        { QStringLiteral("waveform.offsetY"), QStringLiteral("Down"), -1, 1, S::twoDecimals, W::percent },
        { QStringLiteral("waveform.width"), QStringLiteral("Width"), 0.1, 1, S::twoDecimals, W::percent },
        { QStringLiteral("block.offsetX"), QStringLiteral("Across"), -1, 1, S::twoDecimals, W::percent },
        { QStringLiteral("block.offsetY"), QStringLiteral("Down"), -1, 1, S::twoDecimals, W::percent },
        { QStringLiteral("block.width"), QStringLiteral("Width"), 0.2, 1, S::twoDecimals, W::percent },
        // Text.
        { QStringLiteral("block.size"), QStringLiteral("Size"), 12, 320, S::whole, W::whole },
        { QStringLiteral("block.weight"), QStringLiteral("Weight"), 100, 900, S::hundreds, W::whole },
        { QStringLiteral("block.letterSpacing"), QStringLiteral("Letter spacing"), -0.1, 0.5, S::twoDecimals,
            W::hundredths },
        { QStringLiteral("block.lineHeight"), QStringLiteral("Line height"), 0.8, 2.5, S::twoDecimals, W::twoDecimals },
        { QStringLiteral("block.outlineWidth"), QStringLiteral("Width"), 0, 24, S::whole, W::whole },
        { QStringLiteral("block.shadowBlur"), QStringLiteral("Softness"), 0, 60, S::whole, W::whole },
        { QStringLiteral("block.shadowOffsetY"), QStringLiteral("Drop"), -40, 40, S::whole, W::whole },
        { QStringLiteral("block.maxLines"), QStringLiteral("Most lines"), 0, 20, S::whole, W::anyOrWhole },
        { QStringLiteral("block.maxHeight"), QStringLiteral("Most height"), 0.05, 1, S::twoDecimals, W::percent },
        { QStringLiteral("block.gapBefore"), QStringLiteral("Gap above"), 0, 200, S::whole, W::whole },
        // Background.
        { QStringLiteral("background.angle"), QStringLiteral("Angle"), 0, 360, S::fiveDegrees, W::degrees },
        { QStringLiteral("background.centerX"), QStringLiteral("Centre across"), 0, 1, S::twoDecimals, W::percent },
        { QStringLiteral("background.centerY"), QStringLiteral("Centre down"), 0, 1, S::twoDecimals, W::percent },
        { QStringLiteral("background.radius"), QStringLiteral("Radius"), 0.2, 2, S::twoDecimals, W::percent },
        { QStringLiteral("background.photoBlur"), QStringLiteral("Blur"), 0, 30, S::whole, W::whole },
        { QStringLiteral("background.photoDimming"), QStringLiteral("Dimming"), 0, 0.8, S::twoDecimals, W::percent },
        { QStringLiteral("background.photoZoom"), QStringLiteral("Zoom"), 1, 4, S::oneDecimal, W::timesOneDecimal },
        { QStringLiteral("background.photoOffsetX"), QStringLiteral("Across"), -1, 1, S::twoDecimals, W::percent },
        { QStringLiteral("background.photoOffsetY"), QStringLiteral("Down"), -1, 1, S::twoDecimals, W::percent },
        { QStringLiteral("background.patternScale"), QStringLiteral("Spacing"), 8, 240, S::whole, W::whole },
        { QStringLiteral("background.patternThickness"), QStringLiteral("Thickness"), 1, 80, S::whole, W::whole },
        { QStringLiteral("background.patternAngle"), QStringLiteral("Angle"), 0, 180, S::fiveDegrees, W::degrees },
        { QStringLiteral("background.grain"), QStringLiteral("Grain"), 0, 1, S::twoDecimals, W::percent },
        { QStringLiteral("background.vignette"), QStringLiteral("Vignette"), 0, 1, S::twoDecimals, W::percent },
        // Cover.
        { QStringLiteral("cover.size"), QStringLiteral("Size"), 0.1, 1, S::twoDecimals, W::percent },
        { QStringLiteral("cover.cornerRadius"), QStringLiteral("Corners"), 0, 0.5, S::twoDecimals, W::percent },
        { QStringLiteral("cover.rotation"), QStringLiteral("Rotation"), -180, 180, S::whole, W::degrees },
        { QStringLiteral("cover.borderWidth"), QStringLiteral("Width"), 0, 80, S::whole, W::whole },
        { QStringLiteral("cover.shadow"), QStringLiteral("Strength"), 0, 1, S::twoDecimals, W::percent },
        { QStringLiteral("cover.shadowBlur"), QStringLiteral("Softness"), 0, 120, S::whole, W::whole },
        { QStringLiteral("cover.shadowOffsetY"), QStringLiteral("Drop"), -120, 120, S::whole, W::whole },
        // Waveform.
        { QStringLiteral("waveform.opacity"), QStringLiteral("Opacity"), 0, 1, S::twoDecimals, W::percent },
        { QStringLiteral("waveform.thickness"), QStringLiteral("Thickness"), 1, 60, S::whole, W::whole },
        { QStringLiteral("waveform.bars"), QStringLiteral("Bars"), 8, 256, S::whole, W::whole },
        { QStringLiteral("waveform.height"), QStringLiteral("Height"), 0.03, 0.8, S::twoDecimals, W::percent },
    };
    return rules;
}

// Searches for an exact, case-sensitive key and returns nullptr when there is none, so callers
// must check before use. The caller does not own the result.
const CardSliderRule* cardSliderRule(const QString& field)
{
    const QList<CardSliderRule>& rules = cardSliderRules();
    const auto found
        = std::find_if(rules.begin(), rules.end(), [&](const CardSliderRule& r) { return r.field == field; });
    return found == rules.end() ? nullptr : &*found;
}

namespace {

constexpr CardColor kCardAlphaMask = 0xFF000000;
constexpr CardColor kCardColourMask = 0x00FFFFFF;

CardColor cardAlphaByte(CardColor color)
{
    return (color >> 24) & 0xFF;
}

} // namespace

// Takes red, green and blue from the picked colour and ignores its alpha. The current alpha is
// kept unless it is zero, when the result becomes opaque so that the choice can be seen. Picking
// 0xFFFF0000 over 0x80FFFFFF gives 0x80FF0000, but over 0x00FFFFFF it gives 0xFFFF0000.
CardColor cardPickedColor(CardColor current, CardColor picked)
{
    const CardColor alpha = cardAlphaByte(current);
    return ((alpha == 0 ? 0xFF : alpha) << 24) | (picked & kCardColourMask);
}

// Unlike cardPickedColor, this keeps an alpha of zero, so a fully transparent colour stays
// transparent after the pick.
CardColor cardPickedKeepingAlpha(CardColor current, CardColor picked)
{
    return (current & kCardAlphaMask) | (picked & kCardColourMask);
}

CardColor cardWithOpacity(CardColor current, double opacity)
{
    // NaN is replaced by 1.0 before the clamp, which would let it through. The clamp keeps the
    // result within one byte, so the shift below cannot spill over: 0.5 gives 127.5, which rounds
    // to 128, or 0x80.
    const double alpha = std::round(std::clamp(std::isnan(opacity) ? 1.0 : opacity, 0.0, 1.0) * 255);
    return (static_cast<CardColor>(alpha) << 24) | (current & kCardColourMask);
}

// The inverse of cardWithOpacity, but only to the nearest 1/255: an opacity set as 0.5 reads back
// as 128 / 255, about 0.502.
double cardOpacityOf(CardColor color)
{
    return static_cast<double>(cardAlphaByte(color)) / 255;
}

// Accepts three, six or eight hex digits with an optional leading # and outer spaces. Everything
// else gives nullopt, including four digits.
std::optional<CardColor> readCardHexColor(const QString& text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits = digits.mid(1);
    if (digits.size() != 3 && digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    // Each character is checked here because toULongLong is more lenient. In "# 12345" the part
    // after the # has six characters, and the parser would skip its leading space and accept it.
    for (const QChar c : digits) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return std::nullopt;
    }
    // The short form doubles each digit, so "f0a" becomes "ff00aa" and is then read like any
    // six-digit colour.
    if (digits.size() == 3) {
        QString longer;
        for (const QChar c : digits)
            longer += QString(2, c);
        digits = longer;
    }
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    // Eight digits carry their own alpha, in the first two. Three or six digits have none and are
    // made opaque, so "#f0a" gives 0xFFFF00AA.
    return digits.size() == 8 ? static_cast<CardColor>(value) : static_cast<CardColor>(value) | kCardAlphaMask;
}

// Writes six digits for an opaque colour and eight, alpha first, for the rest, so readCardHexColor
// reads the same colour back.
QString cardHexText(CardColor color)
{
    const bool opaque = cardAlphaByte(color) == 0xFF;
    const CardColor shown = opaque ? (color & kCardColourMask) : (color & 0xFFFFFFFF);
    // QString::number drops leading zeros, and the reader accepts only certain lengths, so the
    // padding is needed: 0xFF00000A becomes "#00000A", not "#A".
    return QLatin1Char('#') + QString::number(shown, 16).toUpper().rightJustified(opaque ? 6 : 8, QLatin1Char('0'));
}

// These labels also serve as block names in cardBlockName, which adds a number when a role occurs
// more than once.
QString cardBlockRoleLabel(CardBlockRole role)
{
    switch (role) {
    case CardBlockRole::postText:
        return QStringLiteral("Post text");
    case CardBlockRole::handle:
        return QStringLiteral("@handle");
    case CardBlockRole::signature:
        return QStringLiteral("PELMORA signature");
    case CardBlockRole::title:
        return QStringLiteral("Title");
    case CardBlockRole::artist:
        return QStringLiteral("Artist");
    case CardBlockRole::albumYear:
        return QStringLiteral("Album and year");
    case CardBlockRole::custom:
        return QStringLiteral("Your own words");
    }
    return QString();
}

QString cardAnchorLabel(CardAnchor anchor)
{
    switch (anchor) {
    case CardAnchor::topLeft:
        return QStringLiteral("Top left");
    case CardAnchor::topCenter:
        return QStringLiteral("Top");
    case CardAnchor::topRight:
        return QStringLiteral("Top right");
    case CardAnchor::centerLeft:
        return QStringLiteral("Left");
    case CardAnchor::center:
        return QStringLiteral("Middle");
    case CardAnchor::centerRight:
        return QStringLiteral("Right");
    case CardAnchor::bottomLeft:
        return QStringLiteral("Bottom left");
    case CardAnchor::bottomCenter:
        return QStringLiteral("Bottom");
    case CardAnchor::bottomRight:
        return QStringLiteral("Bottom right");
    }
    return QString();
}

namespace {

/// The text cut into user-perceived characters.
QStringList cardGraphemes(const QString& text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at position 0, so the first call already gives the end of the first
    // character. Empty text yields an empty list.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

} // namespace

// Names a block by its own words if it is a custom block with text, otherwise by its role. An
// index outside the list gives an empty string.
QString cardBlockName(const CardDesign& design, qsizetype index)
{
    if (index < 0 || index >= design.blocks.size())
        return QString();
    const CardTextBlock& block = design.blocks.at(index);
    if (block.role == CardBlockRole::custom) {
        const QString words = block.text.trimmed();
        if (!words.isEmpty()) {
            const QStringList characters = cardGraphemes(words);
            // Counts perceived characters, so an emoji or an accented letter is not cut in half.
            // Sixteen are shown whole; seventeen become the first fifteen plus an ellipsis, so a
            // name is never longer than sixteen.
            if (characters.size() <= 16)
                return words;
            return characters.mid(0, 15).join(QString()) + QChar(0x2026);
        }
    }
    const QString label = cardBlockRoleLabel(block.role);
    const auto sameRole = [&](const CardTextBlock& b) { return b.role == block.role; };
    // A role used once needs no number. Custom blocks named by their own words still count here,
    // so a blank one beside them is numbered as well.
    if (std::count_if(design.blocks.begin(), design.blocks.end(), sameRole) < 2)
        return label;
    // The range includes the block itself, so numbering starts at 1. With the roles handle, title,
    // handle, index 0 becomes "@handle 1" and index 2 becomes "@handle 2".
    const auto upTo = design.blocks.begin() + index + 1;
    return label + QLatin1Char(' ') + QString::number(std::count_if(design.blocks.begin(), upTo, sameRole));
}

QList<CardLayoutElement> cardLayoutElements(const CardDesign& design)
{
    QList<CardLayoutElement> out;
    // Ids below zero stand for the parts that are not blocks: -2 for the cover and -1 for the
    // waveform. Block ids are their indexes, so the two kinds cannot collide.
    if (design.cover.visible)
        out.append({ -2, design.kind == CardKind::text ? QStringLiteral("Photo") : QStringLiteral("Cover") });
    if (design.waveform.visible)
        out.append({ -1, QStringLiteral("Waveform") });
    // Every block is listed, even one with visible set to false, unlike the cover and the waveform
    // above.
    for (qsizetype i = 0; i < design.blocks.size(); ++i)
        out.append({ static_cast<int>(i), cardBlockName(design, i) });
    return out;
}

// Keeps the selection while its element is still listed, and otherwise falls back to the first
// one. This matters after the cover is hidden or a block removed, since the old id may then name
// nothing.
int cardShownElement(const CardDesign& design, int selected)
{
    const QList<CardLayoutElement> elements = cardLayoutElements(design);
    if (elements.isEmpty())
        return kNoCardElement;
    for (const CardLayoutElement& e : elements) {
        if (e.id == selected)
            return selected;
    }
    return elements.first().id;
}

// A flag can be true only if the design has a block of the matching role, whether or not that
// block is visible. With on false, both are set to false.
CardDesign cardWithPlaceClear(const CardDesign& design, bool on)
{
    const auto has = [&](CardBlockRole role) {
        return std::any_of(
            design.blocks.begin(), design.blocks.end(), [role](const CardTextBlock& b) { return b.role == role; });
    };
    CardDesignChanges changes;
    changes.placeWords = on && has(CardBlockRole::postText);
    changes.placeHandle = on && has(CardBlockRole::handle);
    return design.copyWith(changes);
}

// Roles already present in the design are not filtered out, so the same role can be added again.
QList<CardBlockRole> cardAddableRoles(CardKind kind)
{
    if (kind == CardKind::audio) {
        return { CardBlockRole::title, CardBlockRole::artist, CardBlockRole::albumYear, CardBlockRole::handle,
            CardBlockRole::signature, CardBlockRole::custom };
    }
    return { CardBlockRole::postText, CardBlockRole::handle, CardBlockRole::signature, CardBlockRole::custom };
}

bool cardCanAddBlock(const CardDesign& design)
{
    return design.blocks.size() < CardDesign::maxBlocks;
}

// Fills in a block that fits the design: anchor and colour come from the last block, or are bottom
// left and opaque white when there is none. The block is only returned, not added.
CardTextBlock cardNewBlock(const CardDesign& design, CardBlockRole role)
{
    CardTextBlock block;
    block.role = role;
    // Only a custom block starts with words of its own; for the other roles the text stays empty.
    block.text = role == CardBlockRole::custom ? QStringLiteral("Your words") : QString();
    block.visible = true;
    block.anchor = design.blocks.isEmpty() ? CardAnchor::bottomLeft : design.blocks.last().anchor;
    block.offsetX = 0;
    block.offsetY = 0;
    block.width = 1.0;
    block.maxHeight = 1.0;
    block.font = TextCardFont::original;
    block.customFont = std::nullopt;
    // Post text starts at twice the size of other roles and is the only role that starts with
    // autoFit on.
    block.size = role == CardBlockRole::postText ? 80 : 40;
    block.autoFit = role == CardBlockRole::postText;
    block.weight = 600;
    block.italic = false;
    block.letterSpacing = 0;
    block.lineHeight = 1.25;
    block.color = design.blocks.isEmpty() ? CardColor(0xFFFFFFFF) : design.blocks.last().color;
    block.outlineWidth = 0;
    block.outlineColor = 0xFF000000;
    block.shadowBlur = 0;
    block.shadowOffsetY = 0;
    block.shadowColor = 0x99000000;
    block.alignment = TextCardAlignment::left;
    block.uppercase = false;
    // Zero means no chosen limit; the slider rule for this field shows it as "Any".
    block.maxLines = 0;
    block.gapBefore = 20;
    return block;
}

// Turns any number into a valid block index, or -1 when there are no blocks. Negative ids such as
// those of the cover and waveform land on block 0.
int cardPickedBlock(const CardDesign& design, int picked)
{
    // Must come before the clamp: with no blocks the upper bound would be -1, below the lower one,
    // and std::clamp is undefined for that.
    if (design.blocks.isEmpty())
        return -1;
    return std::clamp(picked, 0, static_cast<int>(design.blocks.size()) - 1);
}

namespace {

CardDesign cardWithBlocks(const CardDesign& design, QList<CardTextBlock> blocks)
{
    CardDesignChanges changes;
    changes.blocks = std::move(blocks);
    return design.copyWith(changes);
}

} // namespace

// Returns nullopt when nothing would change or the target lies outside the list. The picked index
// is clamped first, so 9 in a list of three means block 2.
std::optional<CardBlockListChange> cardWithBlockMoved(const CardDesign& design, int picked, int delta)
{
    const int from = cardPickedBlock(design, picked);
    const int to = from + delta;
    if (from < 0 || delta == 0 || to < 0 || to >= design.blocks.size())
        return std::nullopt;
    QList<CardTextBlock> blocks = design.blocks;
    // This moves the block rather than swapping two, so the blocks in between shift by one: moving
    // A by 2 in A, B, C gives B, C, A. The block stays picked at its new index.
    blocks.move(from, to);
    return CardBlockListChange { cardWithBlocks(design, std::move(blocks)), to };
}

std::optional<CardBlockListChange> cardWithBlockRemoved(const CardDesign& design, int picked)
{
    const int at = cardPickedBlock(design, picked);
    if (at < 0)
        return std::nullopt;
    QList<CardTextBlock> blocks = design.blocks;
    blocks.removeAt(at);
    // The pick goes to the block before the removed one, or stays at 0 when the first is removed.
    // It is also 0 when the list is now empty, which cardPickedBlock turns into -1.
    return CardBlockListChange { cardWithBlocks(design, std::move(blocks)), std::clamp(at - 1, 0, 999) };
}

// Returns nullopt once the design holds maxBlocks blocks.
std::optional<CardBlockListChange> cardWithBlockAdded(const CardDesign& design, CardBlockRole role)
{
    if (!cardCanAddBlock(design))
        return std::nullopt;
    QList<CardTextBlock> blocks = design.blocks;
    blocks.append(cardNewBlock(design, role));
    // The old count is the index of the appended block, so the new block becomes the picked one.
    const int picked = static_cast<int>(design.blocks.size());
    return CardBlockListChange { cardWithBlocks(design, std::move(blocks)), picked };
}

// A custom font takes precedence, and the font argument is then ignored. The block's built-in font
// is left alone, because it is what cardBlockMissingFontNote names as the substitute.
CardTextBlock cardBlockWithFont(const CardTextBlock& block, TextCardFont font, const std::optional<CaptionFont>& custom)
{
    CardTextBlockChanges changes;
    if (custom) {
        changes.customFont = *custom;
    } else {
        changes.font = font;
        // Choosing a built-in font must also remove the custom one, as cardBlockFontLabel prefers
        // a custom font whenever one is set.
        changes.clearCustomFont = true;
    }
    return block.copyWith(changes);
}

QString cardFontShownName(TextCardFont font, const std::map<TextCardFont, QString>& faces)
{
    const auto face = faces.find(font);
    // The test against faces.end() has to stand before those that read face->second. The usual
    // label is used when the map has no name for the font, an empty one, or just the font's own
    // family; only a different face name is shown instead.
    if (font == TextCardFont::original || font == TextCardFont::platform || face == faces.end()
        || face->second.isEmpty() || face->second == textCardFontInfo(font).family)
        return textCardLabel(font);
    return face->second;
}

QString cardBlockFontLabel(const CardTextBlock& block, const std::map<TextCardFont, QString>& faces)
{
    return block.customFont ? block.customFont->family : cardFontShownName(block.font, faces);
}

// Does not test whether the font is installed: it writes the note for any block with a custom
// font, so that check belongs to the caller.
QString cardBlockMissingFontNote(const CardTextBlock& block, const std::map<TextCardFont, QString>& faces)
{
    if (!block.customFont)
        return {};
    // Both values go into one arg call, so a family name that itself contains "%2" is not filled
    // in by mistake.
    return QStringLiteral("%1 is not on this device, so %2 is drawn instead.")
        .arg(block.customFont->family, cardFontShownName(block.font, faces));
}

// Always leaves two or three colours, filling gaps with defaults: a single red with three on
// becomes red, black, black. Switching to two drops the third colour, so switching back in a later
// call gives black and not the old one.
CardDesign cardWithThreeColours(const CardDesign& design, bool three)
{
    const QList<CardColor>& colors = design.background.colors;
    const CardColor first = colors.value(0, 0xFF7D00FF);
    const CardColor second = colors.value(1, 0xFF000000);
    QList<CardColor> next { first, second };
    if (three)
        next.append(colors.size() > 2 ? colors.at(2) : CardColor(0xFF000000));
    CardBackgroundChanges background;
    background.colors = next;
    CardDesignChanges changes;
    changes.background = design.background.copyWith(background);
    return design.copyWith(changes);
}

// Returns nullopt for anything that is not a complete preset: no object, a missing or blank name,
// or a design that CardDesign refuses.
std::optional<CardPreset> CardPreset::tryParse(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto name = value.find("name");
    const auto design = value.find("design");
    // Each iterator is compared with end() before it is used, and the type is checked because
    // get<std::string>() throws on other types.
    if (name == value.end() || !name->is_string() || design == value.end())
        return std::nullopt;
    const QString text = QString::fromStdString(name->get<std::string>());
    if (text.trimmed().isEmpty())
        return std::nullopt;
    std::optional<CardDesign> parsed = CardDesign::tryParse(*design);
    if (!parsed)
        return std::nullopt;
    // The name is kept as written; trimming served only the blank test, so outer spaces remain
    // part of it.
    return CardPreset { text, std::move(*parsed) };
}

// Writes the same two keys that tryParse reads, so both must change together.
Json CardPreset::toJson() const
{
    Json out = Json::object();
    out["name"] = name.toStdString();
    out["design"] = design.toJson();
    return out;
}

// Entries that do not parse or belong to another kind are skipped; the rest keep their stored
// order.
QList<CardPreset> cardPresetsOf(const QList<Json>& stored, CardKind kind)
{
    QList<CardPreset> out;
    for (const Json& entry : stored) {
        std::optional<CardPreset> preset = CardPreset::tryParse(entry);
        if (preset && preset->design.kind == kind)
            out.append(std::move(*preset));
    }
    return out;
}

// A preset is identified by name and kind together, so one with the same name under the other kind
// stays. Names are compared exactly, including case and spaces.
QList<Json> cardPresetsWithDeleted(const QList<Json>& stored, const QString& name, CardKind kind)
{
    QList<Json> out;
    for (const Json& entry : stored) {
        const std::optional<CardPreset> preset = CardPreset::tryParse(entry);
        // Entries that do not parse are left out as well. Those kept are copied as the original
        // JSON, not written anew from the parsed preset.
        if (preset && !(preset->name == name && preset->design.kind == kind))
            out.append(entry);
    }
    return out;
}

// The same blank test as in tryParse, so a name refused on reading is not saved in the first
// place.
bool cardPresetNameUsable(const QString& name)
{
    return !name.trimmed().isEmpty();
}

std::optional<QList<Json>> cardPresetsWithSaved(
    const QList<Json>& stored, const QString& name, const CardDesign& design)
{
    if (!cardPresetNameUsable(name))
        return std::nullopt;
    // Removing the old entry first makes saving under an existing name a replacement. The new one
    // goes to the end: saving A over A, B gives B, A.
    QList<Json> out = cardPresetsWithDeleted(stored, name, design.kind);
    out.append(CardPreset { name, design }.toJson());
    return out;
}

QString cardFrameName(CardPreviewFrame frame)
{
    switch (frame) {
    case CardPreviewFrame::square:
        return QStringLiteral("square");
    case CardPreviewFrame::portrait:
        return QStringLiteral("portrait");
    case CardPreviewFrame::story:
        return QStringLiteral("story");
    case CardPreviewFrame::landscape:
        return QStringLiteral("landscape");
    }
    return QString();
}

QString cardFrameLabel(CardPreviewFrame frame)
{
    switch (frame) {
    case CardPreviewFrame::square:
        return QStringLiteral("Square");
    case CardPreviewFrame::portrait:
        return QStringLiteral("4:5");
    case CardPreviewFrame::story:
        return QStringLiteral("9:16 story");
    case CardPreviewFrame::landscape:
        return QStringLiteral("16:9");
    }
    return QString();
}

// Picks one network to stand for each frame. The id decides the insets in cardFrameInsets and goes
// into the preview request, so a change here affects both.
QString cardFrameNetwork(CardPreviewFrame frame)
{
    switch (frame) {
    case CardPreviewFrame::square:
        return QStringLiteral("bluesky");
    case CardPreviewFrame::portrait:
        return QStringLiteral("instagram");
    case CardPreviewFrame::story:
        return QStringLiteral("tiktok");
    case CardPreviewFrame::landscape:
        return QStringLiteral("youtube");
    }
    return QString();
}

// The pixel sizes match the ratios in cardFrameLabel: 1080 by 1350 is 4:5 and 1080 by 1920 is
// 9:16.
QSize cardFrameSize(CardPreviewFrame frame)
{
    switch (frame) {
    case CardPreviewFrame::square:
        return { 1080, 1080 };
    case CardPreviewFrame::portrait:
        return { 1080, 1350 };
    case CardPreviewFrame::story:
        return { 1080, 1920 };
    case CardPreviewFrame::landscape:
        return { 1920, 1080 };
    }
    return {};
}

QList<CardPreviewFrame> cardFramesFor(CardKind kind)
{
    QList<CardPreviewFrame> out { CardPreviewFrame::square, CardPreviewFrame::portrait, CardPreviewFrame::story };
    if (kind == CardKind::audio)
        out.append(CardPreviewFrame::landscape);
    return out;
}

CardPreviewFrame cardFrameOfSize(QSize size)
{
    // The tallest shape is tested first, as it would also pass the next test. For a width of 1080
    // the limit is 1728, so a height of 1920 is a story while 1350 is a portrait.
    if (size.height() > 1.6 * size.width())
        return CardPreviewFrame::story;
    if (size.height() > size.width())
        return CardPreviewFrame::portrait;
    return CardPreviewFrame::square;
}

CardInsets cardFrameInsets(CardPreviewFrame frame)
{
    const QSize size = cardFrameSize(frame);
    // Only narrow, tall frames get insets: a story is 1080 / 1920 = 0.5625, while a portrait is
    // 0.8. The cast is needed because integer division would give 0 for both.
    if (static_cast<double>(size.width()) / size.height() >= 0.62)
        return {};
    const QString network = cardFrameNetwork(frame);
    if (network == QLatin1String("tiktok"))
        return { 0, 240, 150, 440 };
    if (network == QLatin1String("instagram"))
        return { 0, 220, 120, 360 };
    if (network == QLatin1String("snapchat"))
        return { 0, 200, 0, 320 };
    return {};
}

const QString kCardSampleWords = QStringLiteral("One app, one message, every platform.");
const QString kCardSampleHandle = QStringLiteral("@you");

AudioTags cardSampleTags()
{
    AudioTags tags;
    tags.title = QStringLiteral("Night Drive");
    tags.artist = QStringLiteral("Your Name");
    tags.album = QStringLiteral("First Light");
    tags.year = 2026;
    return tags;
}

MediaAttachment cardSampleSound()
{
    MediaAttachment sound;
    sound.id = QStringLiteral("sample");
    sound.path = QStringLiteral("sample.mp3");
    sound.mimeType = QStringLiteral("audio/mpeg");
    sound.sizeBytes = 3141592;
    sound.fileName = QStringLiteral("Night Drive.mp3");
    return sound;
}

// Builds the full-size request, putting samples where the user has no content yet. Audio and text
// designs take separate paths and use different parts of the context.
CardPreviewRequest cardDesignerRequest(
    const CardDesign& design, CardPreviewFrame frame, const CardPreviewContext& context)
{
    const QString network = cardFrameNetwork(frame);
    const QSizeF size(cardFrameSize(frame));
    const CardInsets insets = cardFrameInsets(frame);
    if (design.kind == CardKind::audio) {
        // The sound alone decides whether samples are used. With a real sound, missing tags or a
        // missing title stay empty, so sample names are not mixed with the user's own track.
        const bool sample = !context.sound.has_value();
        const AudioTags tags = sample ? cardSampleTags() : context.tags.value_or(AudioTags {});
        const QString title = sample ? QStringLiteral("Night Drive") : context.title.value_or(QString());
        CardTexts texts;
        for (const auto& [role, text] : audioCardTexts(tags, title))
            texts.insert(role, text);
        // Cover art from the tags comes first; the post's photo is used only when the tags have
        // none.
        std::optional<QString> cover = tags.coverPath;
        if (!cover)
            cover = context.postPhotoPath;
        return CardPreviewRequest::audioCard(design, network, size, insets, std::move(texts), std::move(cover),
            sample ? cardSampleSound() : *context.sound);
    }
    CardPreviewRequest r;
    const QString words = context.words.value_or(QString()).trimmed();
    // Words made only of spaces count as none, so the sample sentence is shown. Real words go in
    // trimmed.
    r.text = words.isEmpty() ? kCardSampleWords : words;
    r.platformId = network;
    r.size = size;
    r.insets = insets;
    // Only an absent handle is replaced by the sample; one that is present but empty is kept.
    r.handle = context.handle.value_or(kCardSampleHandle);
    // The callback is optional and is asked about this frame's network. Without one, the card
    // counts as branded.
    r.branded = context.branded ? context.branded(network) : true;
    r.background = context.background;
    r.design = design;
    return r;
}

CardPreviewRequest cardThumbnailOf(const CardPreviewRequest& request)
{
    CardPreviewRequest r = request;
    // A quarter of each side, rounded to whole pixels: 1080 by 1350 becomes 270 by 338, since
    // 337.5 rounds up. The rest of the request is copied unchanged.
    r.size = QSizeF(std::round(request.size.width() / 4), std::round(request.size.height() / 4));
    return r;
}

} // namespace pelmora
