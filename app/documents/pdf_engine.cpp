/*
 * Finds the Poppler module at run time and does the document work on a pool of one thread, handing
 * results back to awaiting coroutines. Each coroutine queues a task that uses the handle map on
 * that thread; opening and reading carry an exception back as text, which is thrown again as a
 * PelmoraException on the awaiting side. A handle comes from opening, serves reading and stops
 * working once closed. A file that yields no reader is not an exception: its sentence comes back
 * in the result.
 */
#include "documents/pdf_engine.h"

#include "util/exceptions.h"

#include <QFileInfo>
#include <QFuture>
#include <QLibrary>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <dlfcn.h>

#include <exception>
#include <utility>
#include <variant>

namespace pelmora {

namespace {

// T must not be QString itself: success and failure are told apart by type alone.
template<typename T> struct WorkerOutcome {
    std::variant<T, QString> value;
};

template<typename T, typename Work> WorkerOutcome<T> runGuarded(Work&& work)
{
    // An ordinary exception would come out of the future as Qt's own QUnhandledException, so it is
    // turned into text while still on the worker.
    try {
        return { work() };
    } catch (const std::exception& error) {
        return { QString::fromUtf8(error.what()) };
    } catch (...) {
        return { QStringLiteral("The PDF engine failed") };
    }
}

template<typename T> T valueOrThrow(WorkerOutcome<T>&& outcome)
{
    if (QString* error = std::get_if<QString>(&outcome.value))
        throw PelmoraException(*error);
    return std::get<T>(std::move(outcome.value));
}

using OpenPdf = void (*)(const QByteArray*, PdfOpenDocument::Opened*);

/// The Poppler module's entry: beside the library or program this code is linked into, else the one this
/// build made (tests run from their own folders); null with the reason when neither loads.
OpenPdf popplerModule(QString* failure)
{
    static QString reason;
    // Runs once per process, as a static local's initialiser. A failure is kept too: later calls
    // return the same reason without searching again.
    static const OpenPdf open = []() -> OpenPdf {
        QStringList paths;
        Dl_info here {};
        if (dladdr(reinterpret_cast<void*>(&popplerModule), &here) && here.dli_fname)
            paths << QFileInfo(QString::fromLocal8Bit(here.dli_fname)).absolutePath()
                    + QStringLiteral("/libpelmora_pdf.so");
#ifdef PELMORA_PDF_MODULE_BUILT
        paths << QStringLiteral(PELMORA_PDF_MODULE_BUILT);
#endif
        for (const QString& path : paths) {
            if (!QFileInfo::exists(path))
                continue;
            // Kept loaded for the process: the open documents' code comes from it.
            static QLibrary module;
            module.setFileName(path);
            // The entry is found by its bare name and nothing checks its signature, so the
            // module's function must match OpenPdf exactly.
            if (auto* entry = reinterpret_cast<OpenPdf>(module.resolve("pelmora_pdf_open")))
                return entry;
            reason = module.errorString();
            return nullptr;
        }
        reason = QStringLiteral("its module is not installed");
        return nullptr;
    }();
    if (!open && failure)
        *failure = reason;
    return open;
}

} // namespace

PdfOpenDocument::Opened PdfOpenDocument::open(const QByteArray& bytes)
{
    QString failure;
    const OpenPdf entry = popplerModule(&failure);
    if (!entry)
        throw PelmoraException(
            QStringLiteral("PDF files cannot be read here: the PDF engine did not load (%1).").arg(failure));
    Opened opened;
    entry(&bytes, &opened);
    return opened;
}

PdfPageContent pdfPlaceholderPage(int index)
{
    PdfPageContent page;
    page.index = index;
    page.width = 612;
    page.height = 792;
    return page;
}

PdfEngine& PdfEngine::shared()
{
    static PdfEngine engine;
    return engine;
}

PdfEngine::PdfEngine()
{
    // With one thread the tasks run one after another, so the map and the handle counter need no
    // lock.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
    m_worker.setObjectName(QStringLiteral("PDF engine"));
}

PdfEngine::~PdfEngine()
{
    // Queued tasks still use the map and counters, which are destroyed before the pool because
    // they are declared after it; the wait has to come first.
    m_worker.waitForDone();
}

QCoro::Task<PdfEngine::OpenResult> PdfEngine::openDocument(QByteArray bytes)
{
    QFuture<WorkerOutcome<OpenResult>> opening = QtConcurrent::run(&m_worker, [this, bytes = std::move(bytes)] {
        return runGuarded<OpenResult>([&] {
            PdfOpenDocument::Opened opened = PdfOpenDocument::open(bytes);
            if (!opened.reader)
                return OpenResult { 0, 0, opened.error };
            // Counting starts at 1, which leaves 0 free to mean failure.
            const std::int64_t handle = m_nextHandle++;
            const int pages = opened.reader->pageCount();
            m_documents.emplace(handle, std::move(opened.reader));
            ++m_open;
            return OpenResult { handle, pages, std::nullopt };
        });
    });
    co_return valueOrThrow(co_await opening);
}

QCoro::Task<PdfPageContent> PdfEngine::readPage(std::int64_t document, int index)
{
    QFuture<WorkerOutcome<PdfPageContent>> reading = QtConcurrent::run(&m_worker, [this, document, index] {
        return runGuarded<PdfPageContent>([&] {
            const auto found = m_documents.find(document);
            if (found == m_documents.end())
                throw PelmoraException(QStringLiteral("The PDF document is not open"));
            return found->second->readPage(index);
        });
    });
    co_return valueOrThrow(co_await reading);
}

QCoro::Task<void> PdfEngine::closeDocument(std::int64_t document)
{
    QFuture<void> closing = QtConcurrent::run(&m_worker, [this, document] {
        // An unknown or already closed handle erases nothing, so a second close leaves the count
        // alone. The document is destroyed here, on the worker.
        if (m_documents.erase(document) > 0)
            --m_open;
    });
    co_await closing;
}

int PdfEngine::openDocuments() const
{
    return m_open;
}

} // namespace pelmora
