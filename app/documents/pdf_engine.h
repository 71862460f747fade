#pragma once

// The PDF engine binding: Poppler behind the operations the PDF reader needs (open a document, read a page
// into plain data, close it), all run on one background worker of the engine's own, one at a time, so no
// two Poppler calls ever overlap. Handles cross threads as plain integers; only the worker turns them back
// into documents.

#include "documents/pdf_page.h"

#include <QByteArray>
#include <QString>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace pelmora {

/// The longest page side read, in points (the PDF format's own limit for a page box). A page outside
/// 1 to this many points on either side, or with a side that is no number, is refused: it reads as an
/// empty placeholder page.
inline constexpr double pdfLargestPageSide = 14400;
/// The placeholder for a page that cannot be loaded or whose box is refused: 612 by 792 points, empty.
PdfPageContent pdfPlaceholderPage(int index);

/// One open document, read on one thread at a time (the engine's worker; tests and the fuzz harness call
/// it directly). Its code is Poppler's module, loaded when the first document is opened.
class PdfOpenDocument {
public:
    virtual ~PdfOpenDocument() = default;

    struct Opened {
        std::unique_ptr<PdfOpenDocument> reader;
        /// The sentence for the person when the file cannot be opened (the password or the damaged one).
        std::optional<QString> error;
    };
    /// Throws a PelmoraException when the PDF engine's module cannot be loaded.
    static Opened open(const QByteArray& bytes);

    virtual int pageCount() const = 0;
    /// The page's size, characters, figures and image coverage; the placeholder for a page that cannot be
    /// loaded or whose page box is refused.
    virtual PdfPageContent readPage(int index) const = 0;
};

/// The engine's worker and the documents open on it.
class PdfEngine {
public:
    /// The engine every import shares: one worker for the process.
    static PdfEngine& shared();

    PdfEngine();
    ~PdfEngine();
    PdfEngine(const PdfEngine&) = delete;
    PdfEngine& operator=(const PdfEngine&) = delete;

    struct OpenResult {
        /// The handle of the open document; 0 when opening failed.
        std::int64_t document = 0;
        int pages = 0;
        std::optional<QString> error;
    };
    QCoro::Task<OpenResult> openDocument(QByteArray bytes);
    /// Throws a PelmoraException carrying the failure's text when reading fails on the worker.
    QCoro::Task<PdfPageContent> readPage(std::int64_t document, int index);
    QCoro::Task<void> closeDocument(std::int64_t document);

    /// How many documents are open (for tests: every path closes what it opened).
    int openDocuments() const;

private:
    QThreadPool m_worker;
    // Touched only on the worker.
    std::map<std::int64_t, std::unique_ptr<PdfOpenDocument>> m_documents;
    std::int64_t m_nextHandle = 1;
    std::atomic<int> m_open = 0;
};

} // namespace pelmora
