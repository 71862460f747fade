#pragma once

// The reader of EPUB books: a ZIP package of XHTML chapters described by an OPF package document, read in
// spine order through one HTML block reader whose pictures come from inside the package. Worker threads only.

#include "document_model.h"

#include <QByteArray>
#include <QString>

namespace pelmora {

/// Reads the book's chapters in reading order. Throws DocumentReadException for a file that is no EPUB book,
/// is damaged, is over the package limits, or lists no chapter it holds.
IngestedDocument readEpub(const QByteArray& bytes);

/// A package path: `reference` cut at "#", percent-decoded, joined to `base` (unless it is "." or empty) and
/// normalised ("." and ".." resolved, repeated "/" collapsed). A path that climbs above the package's top
/// gives none: nothing outside the package is named.
std::optional<QString> epubPackagePath(const QString& base, const QString& reference);

} // namespace pelmora
