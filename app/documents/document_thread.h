#pragma once

// Cutting a read document into the parts of a thread: whole blocks up to a character budget, a new part at
// every heading, list items kept together line by line, and each picture kept with the part it stands in.

#include "document_model.h"

#include <QList>
#include <QString>

namespace pelmora {

/// One part of the thread: its text (empty when it only carries pictures) and its pictures in document order.
struct DocumentThreadPart {
    QString text;
    QList<DocumentImage> images;
};

/// The parts in order.
struct DocumentThread {
    QList<DocumentThreadPart> parts;

    /// The pictures over all parts.
    qsizetype imageCount() const;
};

/// Fills parts with whole blocks up to `partLength` UTF-16 code units (separators included); a block is
/// never split, so a part can be longer than the budget. Each heading opens a part and keeps the paragraph
/// after it, whatever its length.
DocumentThread buildDocumentThread(const IngestedDocument& document, int partLength);

} // namespace pelmora
