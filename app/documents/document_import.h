#pragma once

// Document import turns a PDF, DOCX, EPUB, Markdown, text or HTML file into a post or a thread of parts
// with their pictures. It sits beside the media pipeline, above the platform and below the stores, and
// takes plain inputs (the file's bytes and name, a folder, a progress callback), never the service
// container. This is its one entry point: it picks the reader by the file's extension.

#include "document_model.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace pelmora {

/// Pages read so far and the page count; only the PDF reader reports it.
using DocumentProgress = std::function<void(int pagesDone, int pageCount)>;

/// The PDF import: reads a whole PDF file, organising its own workers and reporting pages as they are done.
/// Document import takes it from its caller, so that the PDF engine stays a part of its own.
using PdfDocumentReader = std::function<QCoro::Task<IngestedDocument>(QByteArray bytes, DocumentProgress progress)>;

/// What the worker reads: the whole file, the folder beside it (none when the picker gave no path) and its
/// format.
struct DocumentReadRequest {
    QByteArray bytes;
    std::optional<QString> folder;
    DocumentFormat format = DocumentFormat::text;
};

/// The sentence for a file name whose extension no reader knows: "PELMORA cannot read <name>. It reads .pdf,
/// .docx, …, .xhtml."
QString unknownDocumentFormatMessage(const QString& fileName);

/// Reads one document that is not a PDF, on the calling thread (the worker's body): pictures beside the file
/// come through localImageLoader of the folder. Throws DocumentReadException for a file it cannot read and
/// std::logic_error for a PDF, which only the PDF import reads.
IngestedDocument readDocumentBytes(const DocumentReadRequest& request);

/// Reads the file on a worker thread (PDF files through `readPdf`) and gives its blocks. Throws
/// DocumentReadException for an extension no reader knows (before anything is read), for a PDF when no PDF
/// import is given, and with the reader's sentence for a file it cannot read; other errors of the reader
/// reach the caller unchanged. Call it on the main thread.
QCoro::Task<IngestedDocument> ingestDocument(QByteArray bytes, QString fileName, std::optional<QString> folder,
    DocumentProgress progress, PdfDocumentReader readPdf = {});

} // namespace pelmora
