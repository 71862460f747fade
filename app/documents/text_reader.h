#pragma once

// The readers of the text formats: plain text, Markdown and HTML files. They share one byte decoder; plain
// text is made into paragraphs here (text wrapped by hand at a fixed width is joined again), Markdown becomes
// HTML, and HTML goes to the HTML block reader. Worker threads only.

#include "document_model.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pelmora {

/// The file's text: UTF-16 by its byte-order mark (either order; a trailing odd byte is dropped), else strict
/// UTF-8, else Latin-1 (every byte one character). A character set declared inside the file is not consulted.
QString decodeDocumentText(const QByteArray& bytes);

/// True for at least 4 lines whose longest has 50 to 110 characters, when at least half of them are at least
/// 0.7 of the longest: text wrapped by hand.
bool looksHardWrapped(const QStringList& lines);

/// Paragraphs at blank lines; hard-wrapped lines are joined (hyphenated line ends rejoined), other line
/// breaks are kept.
IngestedDocument readPlainText(const QByteArray& bytes);

/// GitHub-flavoured Markdown, read as the HTML it makes, with pictures through `loader` (none: no pictures).
IngestedDocument readMarkdown(const QByteArray& bytes, const ImageLoader& loader = {});

/// An HTML page, with pictures through `loader` (none: no pictures).
IngestedDocument readHtml(const QByteArray& bytes, const ImageLoader& loader = {});

} // namespace pelmora
