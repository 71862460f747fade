/*
 * Works out which part of a field's text an insertion replaces, first ordering and clamping the
 * selection and then moving its ends to grapheme boundaries for a whole emoji or off surrogate
 * pairs for other text.
 */
#include "characters/text_insertion.h"

#include "characters/graphemes.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace pelmora {

namespace {

bool splitsSurrogatePair(const QString& text, qsizetype at)
{
    return at > 0 && at < text.size() && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate();
}

} // namespace

bool isWholeEmoji(QStringView text)
{
    if (text.isEmpty() || graphemeCount(text) != 1)
        return false;
    for (const char32_t c : codePointsOf(text)) {
        const auto point = static_cast<UChar32>(c);
        // ASCII digits are not Extended_Pictographic, so a bare 1 is no emoji, while 1 followed by
        // U+20E3 is.
        if (u_hasBinaryProperty(point, UCHAR_EXTENDED_PICTOGRAPHIC)
            || u_hasBinaryProperty(point, UCHAR_REGIONAL_INDICATOR) || c == 0x20E3)
            return true;
    }
    return false;
}

EditingValue valueWithInserted(const EditingValue& value, const QString& text)
{
    const qsizetype length = value.text.size();
    qsizetype start = length;
    qsizetype end = length;
    if (value.selectionStart >= 0 && value.selectionEnd >= 0) {
        start = std::clamp(std::min(value.selectionStart, value.selectionEnd), qsizetype(0), length);
        end = std::clamp(std::max(value.selectionStart, value.selectionEnd), qsizetype(0), length);
    }
    if (isWholeEmoji(text)) {
        // The list holds 0 and the text length, so both searches find a boundary for any clamped
        // offset.
        const QList<qsizetype> boundaries = graphemeBoundaries(value.text);
        start = *std::lower_bound(boundaries.begin(), boundaries.end(), start);
        end = *(std::upper_bound(boundaries.begin(), boundaries.end(), end) - 1);
    } else {
        start += splitsSurrogatePair(value.text, start) ? 1 : 0;
        end -= splitsSurrogatePair(value.text, end) ? 1 : 0;
    }
    // A cursor at 1 inside a two-unit emoji gives start 2 and end 0. Without this line the emoji
    // would be written twice.
    end = std::max(end, start);
    EditingValue out;
    out.text = value.text.left(start) + text + value.text.mid(end);
    out.selectionStart = out.selectionEnd = start + text.size();
    return out;
}

} // namespace pelmora
