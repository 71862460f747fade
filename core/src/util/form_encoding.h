#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace pelmora {

/// Name and value pairs in their order: forms, queries, and the other "maps" whose order is sent as it is.
using TextPairs = QList<std::pair<QString, QString>>;

/// Percent-encodes text as a URL query component of a form: UTF-8 bytes; letters, digits and "-", ".",
/// "_", "~" kept; a blank as "+" when `blankAsPlus`, else as "%20"; every other byte as "%XX" (upper case).
/// QUrlQuery neither writes nor reads "+" as a blank, so every form goes through here.
QString percentEncodeComponent(const QString& text, bool blankAsPlus);

/// The `application/x-www-form-urlencoded` text of the pairs, in order, joined with "&".
QString encodeForm(const TextPairs& fields);

/// Reads `application/x-www-form-urlencoded` text (or a URL's query): "+" is a blank, "%XX" a byte,
/// the bytes are UTF-8. A pair without "=" has an empty value; empty segments are skipped.
TextPairs decodeForm(const QString& text);

} // namespace pelmora
