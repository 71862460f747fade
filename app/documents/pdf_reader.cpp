/*
 * Takes a document through open, page reads and close, strictly in that order, and only then lays
 * out the collected pages, which are plain data and need no open document.
 */
#include "documents/pdf_reader.h"

#include "documents/pdf_engine.h"
#include "documents/pdf_layout.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <exception>
#include <utility>
#include <vector>

namespace pelmora {

QCoro::Task<IngestedDocument> readPdf(QByteArray bytes, DocumentProgress progress)
{
    co_return co_await readPdf(PdfEngine::shared(), std::move(bytes), std::move(progress));
}

QCoro::Task<IngestedDocument> readPdf(PdfEngine& engine, QByteArray bytes, DocumentProgress progress)
{
    const PdfEngine::OpenResult opened = co_await engine.openDocument(std::move(bytes));
    if (opened.error)
        throw DocumentReadException(*opened.error);
    std::vector<PdfPageContent> pages;
    std::exception_ptr failure;
    try {
        pages.reserve(std::size_t(opened.pages));
        for (int i = 0; i < opened.pages; ++i) {
            if (progress)
                progress(i, opened.pages);
            pages.push_back(co_await engine.readPage(opened.document, i));
        }
        // Inside the try, so a callback that throws at (n, n) still leads to the close.
        if (progress)
            progress(opened.pages, opened.pages);
    } catch (...) {
        // A catch handler cannot co_await, so the exception is kept until the close below has
        // finished.
        failure = std::current_exception();
    }
    co_await engine.closeDocument(opened.document);
    if (failure)
        std::rethrow_exception(failure);
    // The lambda owns the pages, so the worker borrows nothing from this coroutine's frame.
    QFuture<IngestedDocument> layout = QtConcurrent::run([pages = std::move(pages)] { return layoutPdfPages(pages); });
    co_return co_await layout;
}

} // namespace pelmora
