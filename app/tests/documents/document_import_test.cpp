/*
 * Runs ingestDocument to its end from plain test code through waitForTask and checks what comes
 * back or which exception leaves the task. Failures become their message text in ingestFailure, so
 * a wrong sentence and a missing error both show up as a string mismatch. PDF bytes take a path of
 * their own: the caller hands in a reader as the last argument, and the tests pass either none or
 * a small coroutine.
 */
#include "documents/document_import.h"

#include "document_tools.h"
#include "wait_for.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::waitForTask;

// The bytes start like a PDF whatever the name is, so README failing here shows that the content
// does not make up for a missing extension.
QString ingestFailure(const QString& name, PdfDocumentReader readPdf = {})
{
    try {
        waitForTask(ingestDocument(QByteArray("%PDF-1.4"), name, std::nullopt, {}, std::move(readPdf)));
    } catch (const DocumentReadException& error) {
        return error.message();
    }
    return u"(read without an error)"_s;
}

TEST(IngestDocumentTest, NamesTheReadableExtensionsForAnUnknownOne)
{
    for (const char* name : { "README", "notes.", "table.xlsx" }) {
        EXPECT_EQ(ingestFailure(QString::fromUtf8(name)).toStdString(),
            "PELMORA cannot read " + std::string(name)
                + ". It reads .pdf, .docx, .epub, .md, .markdown, .txt, .html, .htm, .xhtml.");
    }
}

TEST(IngestDocumentTest, ReadsOnAWorkerAndHandsPdfFilesToThePdfImport)
{
    QTemporaryDir dir;
    testing::writeFile(dir.filePath(u"red.png"_s), testing::magickPicture(u"xc:red[2x2]"_s, u"png"_s));
    const IngestedDocument page
        = waitForTask(ingestDocument(QByteArray("<h1>Title</h1><img src='red.png'>"), u"page.HTML"_s, dir.path(), {}));
    EXPECT_EQ(testing::blockTexts(page.blocks),
        "DocumentHeading(1, Title)\nDocumentImage(image/png, "
            + std::to_string(testing::magickPicture(u"xc:red[2x2]"_s, u"png"_s).size()) + " bytes, alt: none)");
    EXPECT_THROW(
        waitForTask(ingestDocument(QByteArray("junk"), u"book.epub"_s, std::nullopt, {})), DocumentReadException);

    EXPECT_EQ(ingestFailure(u"scan.pdf"_s).toStdString(), "PELMORA cannot read PDF files such as scan.pdf here.");
    bool pdfRead = false;
    // A coroutine lambda reaches its captures through the closure object, so that object and
    // pdfRead must both live until the task has finished.
    const PdfDocumentReader readPdf
        = [&pdfRead](QByteArray bytes, DocumentProgress progress) -> QCoro::Task<IngestedDocument> {
        pdfRead = bytes.startsWith("%PDF");
        progress(1, 1);
        co_return IngestedDocument { {}, {}, 1 };
    };
    int pages = 0;
    const IngestedDocument pdf = waitForTask(ingestDocument(
        QByteArray("%PDF-1.4"), u"scan.pdf"_s, std::nullopt, [&pages](int done, int) { pages = done; }, readPdf));
    EXPECT_TRUE(pdfRead);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(pdf.pageCount, 1);
    // Asking the direct reader for a PDF counts as a caller's mistake, so the exception type
    // differs from the one for unreadable input.
    EXPECT_THROW(readDocumentBytes(DocumentReadRequest { QByteArray("%PDF"), std::nullopt, DocumentFormat::pdf }),
        std::logic_error);
}

} // namespace
} // namespace pelmora
