#pragma once

// The small HTML subset the chat networks render (Telegram's HTML parse mode, Matrix's
// "org.matrix.custom.html"), made from the basic Markdown a person writes.

#include <QString>

#include <optional>

namespace pelmora {

/// The text as chat HTML: fenced code blocks, inline code, links, bold, strikethrough, italic and block
/// quotes; everything else escaped. None when nothing in the text needed formatting (escaping, line breaks
/// and bare addresses alone do not count), so that the caller sends the plain text alone. With
/// `brLineBreaks`, lines outside code blocks are separated by "<br>" instead of a line feed. Kaomoji come
/// back exactly as written.
std::optional<QString> chatMarkdownToHtml(const QString& text, bool brLineBreaks = false);

/// "&", "<", ">" and "\"" as entities (in that order); apostrophes stay.
QString chatEscapeHtml(const QString& text);

} // namespace pelmora
