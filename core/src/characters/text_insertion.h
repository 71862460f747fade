#pragma once

#include <QString>
#include <QStringView>

namespace pelmora {

/// What a text field holds: its text and its selection in UTF-16 offsets. A collapsed selection is the
/// cursor; negative offsets mean the field never had a cursor.
struct EditingValue {
    QString text;
    qsizetype selectionStart = -1;
    qsizetype selectionEnd = -1;
    friend bool operator==(const EditingValue&, const EditingValue&) = default;
};

/// The value after inserting `text` in place of the selection (or at the cursor, or at the end when the
/// field never had one), with the cursor after the inserted text. Offsets are clamped into the text and onto
/// code-point boundaries, never inside a surrogate pair; when `text` is one whole emoji, onto grapheme
/// cluster boundaries, never inside another emoji's sequence. A start that falls inside moves forward and an
/// end moves back, so no character outside the selection is ever replaced.
EditingValue valueWithInserted(const EditingValue& value, const QString& text);

/// True when the text is one grapheme cluster holding an emoji (a pictograph, a regional indicator or a
/// keycap).
bool isWholeEmoji(QStringView text);

} // namespace pelmora
