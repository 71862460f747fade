#pragma once

// The one clean form every document reader gives its text: ligatures spelled out, invisible characters
// gone, every kind of space a plain space, no blank lines and no space at either end of a line; and the
// joining of hard-wrapped lines into one paragraph again. Pure functions, safe on any thread.

#include <QString>
#include <QStringList>

namespace pelmora {

/// Ligatures, invisible characters and spaces cleaned, line breaks unified to "\n", each line trimmed and
/// empty lines dropped.
QString normalizeParagraph(const QString& text);

/// normalizeParagraph with every line feed made one space.
QString singleLine(const QString& text);

/// The typographic ligatures U+FB00 to U+FB06 replaced by their letters; text without them is given back
/// unchanged (the same shared string).
QString expandLigatures(const QString& text);

/// The lines of one hard-wrapped paragraph joined with single spaces, rejoining a word cut by a hyphen
/// before a lower-case letter and dropping a soft hyphen at a line end. Blank lines are skipped. The result
/// is not normalised.
QString joinWrappedLines(const QStringList& lines);

/// True when the text ends with a hyphen right after a letter (a word a line end cut).
bool endsWithBrokenWord(const QString& text);

} // namespace pelmora
