#pragma once

// PDF import: opens the file on the PDF engine's worker, reads its pages one by one with progress, closes it,
// and runs the layout pass on a worker thread of its own.

#include "documents/document_import.h"
#include "documents/document_model.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

namespace pelmora {

class PdfEngine;

/// Reads a whole PDF: the progress callback sees (0, n) before the first page, (i, n) before page i and
/// (n, n) at the end; it may throw to stop the read (a cancelled import), which closes the document and
/// reaches the caller unchanged. Throws DocumentReadException with the password or the damaged sentence when
/// the file cannot be opened. Call it on a thread with an event loop.
QCoro::Task<IngestedDocument> readPdf(QByteArray bytes, DocumentProgress progress);
/// The same on the given engine (tests count what it leaves open).
QCoro::Task<IngestedDocument> readPdf(PdfEngine& engine, QByteArray bytes, DocumentProgress progress);

} // namespace pelmora
