#pragma once

// The layout pass of PDF import: a page is a set of positioned glyphs with no words, lines or paragraphs, and
// this rebuilds them. Characters become lines and lines blocks, the body size and the usual gap between lines
// are measured, a page's blocks and figures are put into reading order column by column; then running heads,
// page numbers and repeated decorations are dropped, captions are joined to their figures, headings get
// levels, paragraphs continued in the next column or on the next page are joined, and each figure is placed
// after the paragraph that refers to it. A pure function of the pages, run on a worker thread.

#include "documents/document_model.h"
#include "documents/pdf_page.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace pelmora {

/// One recorded character of a page, with its number in the page's character array.
struct PdfChar {
    char32_t code = 0;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double size = 0;
    double weight = 400;
    int flags = 0;
    int order = 0;
};

/// A line of text.
struct PdfLine {
    PdfRect box;
    QString text;
    double size = 0;
    bool bold = false;
    int page = 0;
};

/// A paragraph candidate: lines that belong together.
class PdfBlock {
public:
    explicit PdfBlock(PdfLine first);

    PdfRect box;
    std::vector<PdfLine> lines;
    int page = 0;
    /// The size of its first line.
    double size = 0;
    bool heading = false;
    int level = 1;

    /// The lines joined as one wrapped paragraph and normalised; kept until a line is added.
    const QString& text() const;
    /// Replaces the text (a paragraph continued from another column or page).
    void setText(QString text);
    /// The text's pieces between single spaces, empty ones dropped.
    QStringList words() const;
    /// Every line is bold.
    bool bold() const;
    void add(PdfLine line);

private:
    mutable std::optional<QString> m_text;
};

/// The page's lines, row by row from the top, left to right within a row. Characters inside a figure are
/// not text.
std::vector<PdfLine> pdfPageLines(const PdfPageContent& page);
/// One line from its characters in left-to-right order.
PdfLine pdfMakeLine(const std::vector<PdfChar>& chars, int page);
/// The size most of the text is set in: the half-point size holding the most characters (10 without lines).
double pdfBodySize(const std::vector<std::vector<PdfLine>>& pages);
/// The most common gap between a line and the next one below it, over lines sorted by top, then left.
double pdfTypicalLineGap(const std::vector<PdfLine>& sortedLines);
/// The page's blocks in the order they were made.
std::vector<PdfBlock> pdfPageBlocks(const std::vector<PdfLine>& lines);
/// Whether the line opens a new block instead of joining the block.
bool pdfStartsParagraph(const PdfLine& line, const PdfBlock& block);
/// The boxes' reading order (their indices): columns left to right, bands top to bottom, by a recursive cut
/// at the widest gap.
std::vector<std::size_t> pdfReadingOrder(const std::vector<PdfRect>& boxes);
/// The widest stretch no box covers along the axis, as its centre and width; none when the boxes leave none.
std::optional<std::pair<double, double>> pdfWidestGap(const std::vector<PdfRect>& boxes, bool horizontal);
/// Whether a whole line is a page number ("- 3 -", "Page 3 of 10", "3/10", "iv").
bool isPdfPageNumberLine(const QString& text);

/// The document the pages make: headings, paragraphs and pictures, with the warnings about scanned pages,
/// missing text and fonts without a character map, and the page count.
IngestedDocument layoutPdfPages(const std::vector<PdfPageContent>& pages);

} // namespace pelmora
