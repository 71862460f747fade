#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

/// The post's link as it is stored: the typed text trimmed, with "https://" in front when it names no
/// scheme, written out in the address's normal form (scheme and host in lower case). The empty text
/// stays empty: it means no link. None when the text is no usable web address: it does not parse, its
/// scheme is not http or https, or its host has no dot (a single word, a machine name).
std::optional<QString> normalizedLink(const QString& typed);

/// The host of a stored link; empty when it has none.
QString linkHost(const QString& link);

/// The short form of a link on the editor's chip: the host without its first "www.", then the path
/// when it has at least 2 characters, cut to 24 and "…" when longer. Query and fragment are left out.
/// A link that does not parse, or has no host, is shown as it is.
QString prettyLink(const QString& link);

/// The tags after moving what is typed into the list: the text is split at runs of white space and
/// commas, each word loses its leading "#" signs and surrounding white space, and is appended unless
/// empty or already in the list in some letter case (words of the same commit included).
QStringList commitTags(const QStringList& current, const QString& typed);

} // namespace pelmora
