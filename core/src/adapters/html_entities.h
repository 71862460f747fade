#pragma once

#include <QChar>
#include <QString>

namespace pelmora {

/// The text with the character references servers and web pages write in their HTML decoded: numeric ones
/// ("&#39;", "&#x1F600;") of a Unicode scalar value and "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and
/// "&nbsp;" (as `nbsp`); any other reference stays as written.
QString decodeHtmlEntities(const QString& text, QChar nbsp = QChar(0x00A0));

} // namespace pelmora
