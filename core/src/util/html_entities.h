#pragma once

#include <QChar>
#include <QString>

namespace pelmora {

/// The text with the character references that servers and web pages write in their HTML decoded: numeric
/// ones ("&#39;", "&#x1F600;") of a Unicode scalar value, and the named ones such pages use for text
/// ("&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&nbsp;" as `nbsp`, the dashes, "&hellip;", the quotes
/// and "&copy;"). Any other reference stays as written, and the text is decoded once: "&amp;lt;" is "&lt;".
QString decodeHtmlEntities(const QString& text, QChar nbsp = QChar(0x00A0));

} // namespace pelmora
