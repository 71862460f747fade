#pragma once

// The reader of Word documents (Office Open XML, WordprocessingML): headings from paragraph styles and
// outline levels, list items with their bullet or number, tables as text, pictures with their description
// as alternative text, and caption paragraphs folded into the picture they describe. Only the main document,
// its relationships, the styles and the numbering are read; headers, footers, notes, comments and text boxes
// are not. Worker threads only.

#include "document_model.h"

#include <QByteArray>

namespace pelmora {

/// Throws DocumentReadException for a file that is no ZIP package, has no readable main document, or is over
/// the package limits.
IngestedDocument readDocx(const QByteArray& bytes);

} // namespace pelmora
