/*
 * Settles a document's format from its file name and hands the bytes to the matching reader.
 * ingestDocument does this on the calling thread, before any work starts. A PDF then goes to the
 * reader the caller passed in; the other formats go through readDocumentBytes on a pool thread,
 * and the result or the exception travels back to the awaiting coroutine as a value.
 */
#include "document_import.h"

#include "docx_reader.h"
#include "epub_reader.h"
#include "text_reader.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <stdexcept>

namespace pelmora {

QString unknownDocumentFormatMessage(const QString& fileName)
{
    QStringList extensions;
    for (const QString& extension : allDocumentExtensions())
        extensions.append(u'.' + extension);
    return QStringLiteral("PELMORA cannot read %1. It reads %2.").arg(fileName, extensions.join(QStringLiteral(", ")));
}

IngestedDocument readDocumentBytes(const DocumentReadRequest& request)
{
    // Without a folder this is an empty std::function, and calling it would throw
    // std::bad_function_call, so it has to be tested before use.
    const ImageLoader loader = request.folder ? localImageLoader(*request.folder) : ImageLoader();
    switch (request.format) {
    case DocumentFormat::docx:
        return readDocx(request.bytes);
    case DocumentFormat::epub:
        return readEpub(request.bytes);
    case DocumentFormat::markdown:
        return readMarkdown(request.bytes, loader);
    case DocumentFormat::text:
        return readPlainText(request.bytes);
    case DocumentFormat::html:
        return readHtml(request.bytes, loader);
    case DocumentFormat::pdf:
        break;
    }
    throw std::logic_error("PDF files are read with the PDF import");
}

// The parameters are taken by value because the coroutine frame must own them while it is
// suspended; a reference could outlive what it refers to.
QCoro::Task<IngestedDocument> ingestDocument(QByteArray bytes, QString fileName, std::optional<QString> folder,
    DocumentProgress progress, PdfDocumentReader readPdf)
{
    const std::optional<DocumentFormat> format = documentFormatOfFileName(fileName);
    if (!format)
        throw DocumentReadException(unknownDocumentFormatMessage(fileName));
    if (*format == DocumentFormat::pdf) {
        if (!readPdf)
            throw DocumentReadException(QStringLiteral("PELMORA cannot read PDF files such as %1 here.").arg(fileName));
        co_return co_await readPdf(std::move(bytes), std::move(progress));
    }
    struct Outcome {
        IngestedDocument document;
        std::exception_ptr error;
    };
    // The worker's own exception comes back as it was thrown, not wrapped as an unknown one.
    QFuture<Outcome> work = QtConcurrent::run(
        [request = DocumentReadRequest { std::move(bytes), std::move(folder), *format }]() -> Outcome {
            try {
                return { readDocumentBytes(request), nullptr };
            } catch (...) {
                return { {}, std::current_exception() };
            }
        });
    Outcome outcome = co_await work;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    // A member of a local is not moved implicitly on return, so without std::move the document
    // would be copied.
    co_return std::move(outcome.document);
}

} // namespace pelmora
