// Any bytes as a PDF file: opened by the PDF engine, its first pages read into characters and figures, and
// the pages laid out as a document. A file either opens or gets one of the two sentences; every page read is
// a page of sane size with whole character records of finite values, its figures inside it, sorted, and
// encoded as the picture type they name; the document's blocks are what a thread can take.

#include "documents/document_model.h"
#include "documents/pdf_engine.h"
#include "documents/pdf_layout.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace pelmora;

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

void checkPage(const PdfPageContent& page)
{
    require(std::isfinite(page.width) && page.width >= 1 && page.width <= pdfLargestPageSide);
    require(std::isfinite(page.height) && page.height >= 1 && page.height <= pdfLargestPageSide);
    require(page.chars.size() % pdfCharValues == 0);
    for (const double value : page.chars)
        require(std::isfinite(value));
    require(std::isfinite(page.imageCoverage) && page.imageCoverage >= 0);
    for (std::size_t i = 0; i < page.figures.size(); ++i) {
        const PdfFigure& figure = page.figures[i];
        require(figure.left >= 0 && figure.top >= 0 && figure.right <= page.width && figure.bottom <= page.height);
        require(figure.left < figure.right && figure.top < figure.bottom);
        require(sniffImageType(figure.bytes) == figure.mimeType);
        if (i > 0) {
            const PdfFigure& before = page.figures[i - 1];
            require(before.top < figure.top || (before.top == figure.top && before.left <= figure.left));
        }
    }
}

void checkDocument(const IngestedDocument& document, int pages)
{
    require(document.pageCount == pages);
    for (const DocumentBlock& block : document.blocks) {
        if (const auto* heading = std::get_if<DocumentHeading>(&block)) {
            require(!heading->text.isEmpty() && !heading->text.contains(QLatin1Char('\n')));
            require(heading->level >= 1 && heading->level <= 6);
        } else if (const auto* paragraph = std::get_if<DocumentParagraph>(&block)) {
            require(!paragraph->text.isEmpty() && !paragraph->listItem);
        } else {
            const auto& image = std::get<DocumentImage>(block);
            require(sniffImageType(image.bytes) == image.mimeType);
            require(!image.alt || !image.alt->isEmpty());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Poppler's painter output loads fonts as the toolkit's raw fonts, which want the application.
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    PdfOpenDocument::Opened opened = PdfOpenDocument::open(bytes);
    if (!opened.reader) {
        require(opened.error == pdfPasswordMessage() || opened.error == pdfDamagedMessage());
        return 0;
    }
    require(!opened.error);
    // The first pages, and a page past the end (the placeholder).
    const int count = opened.reader->pageCount();
    std::vector<PdfPageContent> pages;
    for (int i = 0; i < std::min(count, 3); ++i) {
        pages.push_back(opened.reader->readPage(i));
        require(pages.back().index == i);
        checkPage(pages.back());
    }
    const PdfPageContent beyond = opened.reader->readPage(count);
    require(beyond.width == 612 && beyond.height == 792 && beyond.chars.empty());
    checkDocument(layoutPdfPages(pages), int(pages.size()));
    return 0;
}
