/*
 * Checks how positioned characters become a document: characters form rows and lines, lines form
 * blocks, blocks are put in reading order, and whole pages become headings, paragraphs, images and
 * warnings. The threshold tests call the single stages with hand-made characters, lines or boxes,
 * so each limit can be approached from both sides. The assembly tests write text and figures onto
 * blank pages and run layoutPdfPages over them, comparing the result as strings. In those tests
 * positions matter as much as words, since the page bands, columns and gaps decide what a line
 * becomes.
 */
#include "documents/pdf_layout.h"

#include "pdf_test_pages.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmora {
namespace {

using testing::blankPage;
using testing::figureAt;
using testing::TextStyle;
using testing::writeText;

// A character record: code 'x' unless given, at the box, with size, weight, flags.
void addChar(PdfPageContent& page, double left, double top, double right, double bottom, double size = 10,
    double weight = 400, int flags = 0, char32_t code = U'x')
{
    // The records lie flat in one array of doubles, so the values must keep this order, and a
    // record's position in the array gives the character its order number.
    page.chars.insert(page.chars.end(), { double(code), left, top, right, bottom, size, weight, double(flags) });
}

// For tests that skip the page records: the order number is given by hand, and the box runs from 0
// down to size, so height and size agree.
PdfChar charAt(double left, double right, int order, int flags = 0, double size = 10, double weight = 400)
{
    return { U'a', left, 0, right, size, size, weight, flags, order };
}

QStringList list(std::initializer_list<const char*> texts)
{
    QStringList strings;
    for (const char* text : texts)
        strings << QString::fromUtf8(text);
    return strings;
}

QStringList blockTexts(const std::vector<PdfBlock>& blocks)
{
    QStringList texts;
    for (const PdfBlock& block : blocks)
        texts << block.text();
    return texts;
}

// Each string names the kind of block and its content, such as "DocumentHeading(1, A title in the
// top band)", so one list comparison checks kind, heading level, text and order together.
QStringList documentTexts(const IngestedDocument& document)
{
    QStringList texts;
    for (const DocumentBlock& block : document.blocks)
        texts << documentBlockText(block);
    return texts;
}

// A line of `width` characters of size 10 written at the top.
PdfLine lineOf(double left, double top, double right, const QString& text, double size = 10, bool bold = false)
{
    PdfLine line;
    // The height equals the size and the width does not depend on the text, so a test can set the
    // gaps between lines and their right edges freely.
    line.box = { left, top, right, top + size };
    line.text = text;
    line.size = size;
    line.bold = bold;
    return line;
}

TEST(PdfLayoutThresholds, RowsAndLineCuts)
{
    struct Case {
        const char* name;
        double secondTop;
        int rows;
    } const cases[] = {
        { "centre 0.4 × height away joins the row", 4.0, 1 },
        { "a little more starts a row of its own", 4.01, 2 },
    };
    // Both characters are 10 high, so their centres are as far apart as their tops: 4.0 is exactly
    // 0.4 of the height and still joins.
    for (const Case& c : cases) {
        PdfPageContent page = blankPage(0);
        addChar(page, 0, 0, 5, 10);
        addChar(page, 5, c.secondTop, 10, c.secondTop + 10);
        EXPECT_EQ(int(pdfPageLines(page).size()), c.rows) << c.name;
    }

    // Two things cut a row: a wide gap alone, or a smaller gap together with a jump in the
    // character order. At size 10 a gap of 13 survives a step of 2, but 12.5 does not survive a
    // step of 3.
    struct Cut {
        const char* name;
        double gap;
        int orderStep;
        int lines;
    } const cuts[] = {
        { "13 points, 2 apart in order: one line", 13, 2, 1 },
        { "25 points, 2 apart in order: cut", 25, 2, 2 },
        { "12.5 points, 3 apart in order: cut", 12.5, 3, 2 },
        { "11.9 points, 3 apart in order: one line", 11.9, 3, 1 },
    };
    for (const Cut& c : cuts) {
        PdfPageContent page = blankPage(0);
        addChar(page, 0, 0, 5, 10);
        // A step of 3 needs two records in between, so that the last character gets order number 3
        // while the first has 0.
        for (int filler = 1; filler < c.orderStep; ++filler)
            addChar(page, 0, 0, 0, 0); // empty boxes keep their numbers but are never read
        addChar(page, 5 + c.gap, 0, 10 + c.gap, 10);
        EXPECT_EQ(int(pdfPageLines(page).size()), c.lines) << c.name;
    }
}

TEST(PdfLayoutThresholds, SpacesAndBold)
{
    // At size 10 a gap of 0.6 is too small to count as a space unless the character carries the
    // flag; 1.9 is wide enough without it.
    struct Case {
        const char* name;
        double gap;
        int flags;
        QString text;
    } const cases[] = {
        { "0.6 points, no space-before: no space", 0.6, 0, QStringLiteral("aa") },
        { "0.6 points with space-before: one space", 0.6, pdfSpaceBefore, QStringLiteral("a a") },
        { "1.9 points: a space either way", 1.9, 0, QStringLiteral("a a") },
    };
    for (const Case& c : cases) {
        const PdfLine line = pdfMakeLine({ charAt(0, 5, 0), charAt(5 + c.gap, 10 + c.gap, 1, c.flags) }, 0);
        EXPECT_EQ(line.text, c.text) << c.name;
    }

    // Bold is a matter of share, not of one heavy character: 9 of 10 at weight 700 is enough, 8 of
    // 10 is not.
    for (const auto& [heavy, bold] : { std::pair(9, true), std::pair(8, false) }) {
        std::vector<PdfChar> chars;
        for (int i = 0; i < 10; ++i)
            chars.push_back(charAt(i * 5, i * 5 + 5, i, 0, 10, i < heavy ? 700 : 400));
        EXPECT_EQ(pdfMakeLine(chars, 0).bold, bold) << heavy << " of 10 heavy";
    }
    // The upper middle size of an even count.
    EXPECT_EQ(pdfMakeLine({ charAt(0, 5, 0, 0, 8), charAt(5, 10, 1, 0, 12) }, 0).size, 12);
}

TEST(PdfLayoutThresholds, BodySizeAndLineGap)
{
    EXPECT_EQ(pdfBodySize({}), 10);
    // The size is weighed by characters: each size has one line here, but 20 characters at 9.5
    // outweigh 5 at 14. With no lines at all the answer falls back to 10.
    EXPECT_EQ(pdfBodySize({ { lineOf(0, 0, 100, QStringLiteral("short"), 14),
                  lineOf(0, 20, 100, QStringLiteral("the longer body line"), 9.5) } }),
        9.5);
    // One line has no neighbour to measure a gap to, which gives 0.
    EXPECT_EQ(pdfTypicalLineGap({ lineOf(0, 0, 100, QStringLiteral("alone")) }), 0);
}

TEST(PdfLayoutThresholds, BlocksOfLines)
{
    // Three lines 3 points apart make the typical gap 3, so with size 10 the reach is 6.5 points.
    struct Case {
        const char* name;
        double lastGap;
        double lastSize;
        bool lastBold;
        double blockSize;
        int blocks;
    } const cases[] = {
        { "6 points below joins", 6, 10, false, 10, 1 },
        { "7 points below starts a block", 7, 10, false, 10, 2 },
        { "size 10 under size 11, both regular, joins", 3, 10, false, 11, 1 },
        { "size 10 bold under size 11 regular is no candidate", 3, 10, true, 11, 2 },
    };
    // The first three lines set the style and the spacing; only the fourth varies. At block size
    // 10 they end at 36, so a last gap of 6 puts the fourth line at 42. It is full width, which
    // keeps the rules on short and indented lines out of play.
    for (const Case& c : cases) {
        const double s = c.blockSize;
        std::vector<PdfLine> lines { lineOf(0, 0, 300, QStringLiteral("one"), s),
            lineOf(0, s + 3, 300, QStringLiteral("two"), s), lineOf(0, 2 * s + 6, 300, QStringLiteral("three"), s) };
        lines.push_back(lineOf(0, 3 * s + 6 + c.lastGap, 300, QStringLiteral("four"), c.lastSize, c.lastBold));
        EXPECT_EQ(int(pdfPageBlocks(lines).size()), c.blocks) << c.name;
    }

    // A short closing line ending with a full stop ends its block; an indented line after a full one opens one.
    const std::vector<PdfLine> closing { lineOf(0, 0, 300, QStringLiteral("one")),
        lineOf(0, 13, 300, QStringLiteral("two")), lineOf(0, 26, 150, QStringLiteral("end.")),
        lineOf(0, 39, 300, QStringLiteral("next")) };
    // The gaps are all 3 points, so spacing would join the four lines. The third ends at 150 of
    // 300 with a full stop, and that makes the break.
    EXPECT_EQ(blockTexts(pdfPageBlocks(closing)), list({ "one two end.", "next" }));
    const std::vector<PdfLine> indented { lineOf(0, 0, 300, QStringLiteral("one")),
        lineOf(0, 13, 300, QStringLiteral("two")), lineOf(20, 26, 300, QStringLiteral("indented")) };
    EXPECT_EQ(blockTexts(pdfPageBlocks(indented)), list({ "one two", "indented" }));
}

TEST(PdfLayoutThresholds, ReadingOrder)
{
    // Indexes 0 and 2 are the left column, 1 and 3 the right. A column split reads 0, 2 before 1,
    // 3; without one the boxes go row by row. The gutter has to be wider than 5 points.
    struct Case {
        const char* name;
        double gutter;
        std::vector<std::size_t> order;
    } const cases[] = {
        { "a 6-point gutter: the left column first", 6, { 0, 2, 1, 3 } },
        { "a 5-point gutter and no band gap: by top, then left", 5, { 0, 1, 2, 3 } },
    };
    for (const Case& c : cases) {
        // Two columns of two blocks each; the blocks of a column touch, so there is no band gap.
        const double right = 100 + c.gutter;
        const std::vector<PdfRect> boxes { { 0, 0, 100, 50 }, { right, 0, right + 100, 50 }, { 0, 50, 100, 100 },
            { right, 50, right + 100, 100 } };
        EXPECT_EQ(pdfReadingOrder(boxes), c.order) << c.name;
    }
    // Tops 1.5 points apart in one row go by left.
    EXPECT_EQ(pdfReadingOrder({ { 50, 0, 80, 10 }, { 0, 1.5, 45, 11.5 }, { 20, 5, 60, 15 } }),
        (std::vector<std::size_t> { 1, 0, 2 }));
    // Bands: a gap across the page puts the upper band first.
    EXPECT_EQ(pdfReadingOrder({ { 0, 100, 612, 150 }, { 0, 0, 612, 50 } }), (std::vector<std::size_t> { 1, 0 }));
    // The pair is the middle of the gap and its width. Between 10 and 12 lie 2 points, between 20
    // and 25 lie 5, so the wider one gives 22.5 and 5. The flag picks the horizontal axis;
    // overlapping boxes leave no gap and give nothing.
    const auto gap = pdfWidestGap({ { 0, 0, 10, 1 }, { 12, 0, 20, 1 }, { 25, 0, 30, 1 } }, true);
    ASSERT_TRUE(gap);
    EXPECT_EQ(*gap, std::pair(22.5, 5.0));
    EXPECT_FALSE(pdfWidestGap({ { 0, 0, 10, 1 }, { 5, 0, 20, 1 } }, true));
}

TEST(PdfLayoutPageNumbers, WholeLinesOnly)
{
    for (const char* text : { "- 3 -", "Page 3 of 10", "3/10", "iv", "12", "page 7", "xxxix", "— 4 —" })
        EXPECT_TRUE(isPdfPageNumberLine(QString::fromUtf8(text))) << text;
    // The whole line must be a number, so "ivy" and "3 apples" fail although they begin like one.
    // Roman numerals are taken up to xxxix (39); xl (40) is already refused.
    for (const char* text : { "Chapter 3", "3 apples", "ivy", "xl", "Page", "" })
        EXPECT_FALSE(isPdfPageNumberLine(QString::fromUtf8(text))) << text;
}

TEST(PdfLayoutAssembly, RunningHeadsAndPageNumbers)
{
    std::vector<PdfPageContent> pages;
    // The heads differ in their numbers, 3 to 12, so they count as repeated only when digits are
    // ignored. The body lines also differ only by a number, but at 300 they lie outside the bands
    // and must stay.
    for (int i = 0; i < 10; ++i) {
        PdfPageContent page = blankPage(i);
        writeText(page, 72, 30, QStringLiteral("Annual report 2024, page %1").arg(i + 3));
        writeText(page, 72, 300, QStringLiteral("Body of page %1 goes here.").arg(i + 1));
        if (i == 4)
            writeText(page, 72, 400, QStringLiteral("Annual report 2024, page 7"));
        pages.push_back(std::move(page));
    }
    const QStringList texts = documentTexts(layoutPdfPages(pages));
    EXPECT_EQ(texts.filter(QStringLiteral("Annual report")), list({ "DocumentParagraph(Annual report 2024, page 7)" }));
    // Ten body lines and the one copy at 400 on the fifth page. That copy has the very text of the
    // page's own head, so position alone decides which of the two is kept.
    EXPECT_EQ(texts.size(), 11);

    // One page: only page numbers in the bands go.
    PdfPageContent single = blankPage(0);
    writeText(single, 72, 770, QStringLiteral("Page 3 of 10"));
    writeText(single, 72, 20, QStringLiteral("A title in the top band"), { 14 });
    writeText(single, 72, 300, QStringLiteral("The text of the page, long enough to set the body size."));
    EXPECT_EQ(documentTexts(layoutPdfPages({ single })),
        list({ "DocumentHeading(1, A title in the top band)",
            "DocumentParagraph(The text of the page, long enough to set the body size.)" }));

    // Two pages: a top line on both goes; five pages: a line on two of them goes too.
    for (const int count : { 2, 5 }) {
        std::vector<PdfPageContent> few;
        for (int i = 0; i < count; ++i) {
            PdfPageContent page = blankPage(i);
            // The head is on both of two pages, or on two of five, which is still enough for it to
            // go.
            if (i < 2)
                writeText(page, 72, 30, QStringLiteral("Repeated head"));
            writeText(page, 72, 300, QStringLiteral("Text %1.").arg(i));
            few.push_back(std::move(page));
        }
        EXPECT_TRUE(documentTexts(layoutPdfPages(few)).filter(QStringLiteral("Repeated")).isEmpty()) << count;
    }
}

TEST(PdfLayoutAssembly, RepeatedDecorations)
{
    struct Case {
        const char* name;
        int pagesWithLogo;
        double top;
        double bottom;
        int imagesKept;
    } const cases[] = {
        { "a logo in the top band of 6 of 10 pages goes", 6, 20, 60, 0 },
        { "the same logo on 4 pages stays", 4, 20, 60, 4 },
        { "a large chart repeated in the middle stays", 10, 200, 600, 10 },
    };
    // Position and share of pages both count: 6 of 10 in the top band is enough, 4 of 10 is not,
    // and in the middle even 10 of 10 changes nothing. Only images are counted, so the text lines
    // have no effect on the result.
    for (const Case& c : cases) {
        std::vector<PdfPageContent> pages;
        for (int i = 0; i < 10; ++i) {
            PdfPageContent page = blankPage(i);
            writeText(page, 72, 700, QStringLiteral("Text of page %1.").arg(i));
            if (i < c.pagesWithLogo)
                page.figures.push_back(figureAt(72, c.top, 540, c.bottom, 77));
            pages.push_back(std::move(page));
        }
        const IngestedDocument document = layoutPdfPages(pages);
        const auto images = std::count_if(document.blocks.begin(), document.blocks.end(),
            [](const DocumentBlock& block) { return std::holds_alternative<DocumentImage>(block); });
        EXPECT_EQ(images, c.imagesKept) << c.name;
    }
}

TEST(PdfLayoutAssembly, CaptionsAndAnchors)
{
    PdfPageContent first = blankPage(0);
    writeText(first, 72, 100, QStringLiteral("An opening paragraph."));
    // This mention on the first page draws the figure of the second page to it: the image is
    // expected right after this paragraph, ahead of the text that stands above it on its own page.
    writeText(first, 72, 300, QStringLiteral("As see Figure 3 shows, sales grew."));
    PdfPageContent page = blankPage(1);
    writeText(page, 72, 100, QStringLiteral("Text before the chart."));
    page.figures.push_back(figureAt(72, 200, 400, 400, 5));
    // The line just below the figure becomes its alt text and is no longer a paragraph, so it must
    // not show up a second time in the list.
    writeText(page, 72, 410, QStringLiteral("Figure 3: Sales by region"));
    writeText(page, 72, 600, QStringLiteral("Text after the chart."));
    PdfPageContent fourth = blankPage(2);
    writeText(fourth, 72, 100, QStringLiteral("12"));
    fourth.figures.push_back(figureAt(72, 200, 400, 400, 6));
    PdfPageContent fifth = blankPage(3);
    writeText(fifth, 72, 100, QStringLiteral("12"));
    writeText(fifth, 72, 300, QStringLiteral("Closing words."));

    const IngestedDocument document = layoutPdfPages({ first, page, fourth, fifth });
    EXPECT_EQ(documentTexts(document),
        list({ "DocumentParagraph(An opening paragraph.)", "DocumentParagraph(As see Figure 3 shows, sales grew.)",
            "DocumentImage(image/png, 1 bytes, alt: Figure 3: Sales by region)",
            "DocumentParagraph(Text before the chart.)", "DocumentParagraph(Text after the chart.)",
            "DocumentParagraph(12)", "DocumentImage(image/png, 1 bytes, alt: none)",
            "DocumentParagraph(Closing words.)" }));
    const auto& image = std::get<DocumentImage>(document.blocks[2]);
    // The name keeps the page the figure was cut from, counted from 1, even though the image has
    // moved to the first page's text.
    EXPECT_EQ(image.fileName, QStringLiteral("Page 2 picture"));
    EXPECT_EQ(std::get<DocumentImage>(document.blocks[6]).fileName, QStringLiteral("Page 3 picture"));
    EXPECT_EQ(document.pageCount, 4);
}

TEST(PdfLayoutAssembly, HeadingsAndLevels)
{
    // With body size 10, a regular line needs 1.15 times that size to be a heading, and a single
    // bold line needs 0.95 times.
    struct Case {
        const char* name;
        double size;
        double weight;
        bool heading;
    } const cases[] = {
        { "11.5 over body 10 is a heading", 11.5, 400, true },
        { "11.4 is not", 11.4, 400, false },
        { "a single bold line of 9.5 is", 9.5, 700, true },
        { "a single bold line of 9 is not", 9, 700, false },
    };
    for (const Case& c : cases) {
        PdfPageContent page = blankPage(0);
        writeText(page, 72, 100, QStringLiteral("Some words"), { c.size, c.weight });
        // The body size comes from the text with the most characters, so this line has to stay
        // longer than the one under test.
        writeText(page, 72, 200, QStringLiteral("The body text of the page is long enough to set the body size."));
        const IngestedDocument document = layoutPdfPages({ page });
        ASSERT_FALSE(document.blocks.isEmpty());
        EXPECT_EQ(std::holds_alternative<DocumentHeading>(document.blocks.front()), c.heading) << c.name;
    }

    PdfPageContent page = blankPage(0);
    double top = 40;
    // Levels follow the rank of the sizes found, largest first, not fixed sizes. The bold line in
    // body size ranks below them and gets level 4.
    for (const double size : { 18.0, 14.0, 12.0 }) {
        writeText(page, 72, top, QStringLiteral("Size %1").arg(size), { size });
        top += 60;
    }
    writeText(page, 72, top, QStringLiteral("Bold body"), { 10, 700 });
    writeText(page, 72, top + 60, QStringLiteral("The body text of the page is long enough to set the body size."));
    EXPECT_EQ(documentTexts(layoutPdfPages({ page })).mid(0, 4),
        list({ "DocumentHeading(1, Size 18)", "DocumentHeading(2, Size 14)", "DocumentHeading(3, Size 12)",
            "DocumentHeading(4, Bold body)" }));

    // Far apart on a tall page, so that no two headings make one block.
    PdfPageContent seven = blankPage(0, 612, 2000);
    top = 300;
    for (const double size : { 30.0, 26.0, 22.0, 19.0, 16.0, 14.0, 12.0 }) {
        writeText(seven, 72, top, QStringLiteral("Size %1").arg(size), { size });
        top += 150;
    }
    writeText(seven, 72, top, QStringLiteral("The body text of the page is long enough to set the body size."));
    // Seven sizes but only six levels: the sixth and the seventh both end up at 6.
    const QStringList levels = documentTexts(layoutPdfPages({ seven }));
    EXPECT_EQ(levels[5], QStringLiteral("DocumentHeading(6, Size 14)"));
    EXPECT_EQ(levels[6], QStringLiteral("DocumentHeading(6, Size 12)"));
}

TEST(PdfLayoutAssembly, ContinuedParagraphs)
{
    // The first text is low in the left column and the second high in the right one, so they meet
    // only in reading order. With no closing stop before it, a small letter continues the
    // paragraph; a capital starts a new one.
    for (const auto& [start, joined] :
        { std::pair(QStringLiteral("following case."), true), std::pair(QStringLiteral("Following case."), false) }) {
        PdfPageContent page = blankPage(0);
        writeText(page, 50, 700, QStringLiteral("A paragraph ends with the"));
        writeText(page, 320, 100, start);
        const QStringList texts = documentTexts(layoutPdfPages({ page }));
        if (joined)
            EXPECT_EQ(texts, list({ "DocumentParagraph(A paragraph ends with the following case.)" }));
        else
            EXPECT_EQ(texts.size(), 2);
    }
}

TEST(PdfLayoutAssembly, Warnings)
{
    const auto scannedPage = [](int index) {
        PdfPageContent page = blankPage(index);
        page.imageCoverage = 0.95;
        return page;
    };
    const auto textPage = [](int index) {
        PdfPageContent page = blankPage(index);
        writeText(page, 72, 100, QStringLiteral("Plenty of words on this page."));
        return page;
    };
    // Page indexes 1 and 4 are reported as 2 and 5, and the wording changes between one page and
    // several.
    EXPECT_EQ(layoutPdfPages({ textPage(0), scannedPage(1), textPage(2), textPage(3), scannedPage(4) }).warnings,
        list({ "Pages 2, 5 are scanned pictures without a text layer; their words are left out." }));
    EXPECT_EQ(layoutPdfPages({ textPage(0), scannedPage(1) }).warnings,
        list({ "Page 2 is a scanned picture without a text layer; its words are left out." }));
    // When all pages are scanned, one message about the whole PDF replaces the list of pages.
    EXPECT_EQ(layoutPdfPages({ scannedPage(0), scannedPage(1) }).warnings,
        list({ "This PDF has no text layer: its pages are scanned pictures. PELMORA cannot read words from "
               "pictures (there is no text recognition), so there is nothing to make a thread from." }));
    const IngestedDocument empty = layoutPdfPages({});
    EXPECT_TRUE(empty.blocks.isEmpty());
    EXPECT_EQ(empty.warnings, list({ "This PDF has no text to read." }));
    EXPECT_EQ(empty.pageCount, 0);

    PdfPageContent unmapped = textPage(0);
    // Starts at the flags of the first record and steps four records at a time, so a quarter of
    // the characters are marked. The flags are stored as a double and go through int for the
    // bitwise or.
    for (std::size_t i = pdfCharFlags; i < unmapped.chars.size(); i += pdfCharValues * 4)
        unmapped.chars[i] = double(int(unmapped.chars[i]) | pdfNoUnicodeMapping);
    EXPECT_EQ(layoutPdfPages({ unmapped }).warnings,
        list({ "Some of the text uses fonts without a character map, so parts of it may read as nonsense; "
               "check the parts before posting." }));
}

TEST(PdfLayoutAssembly, CharactersInsideFiguresAreNotText)
{
    PdfPageContent page = blankPage(0);
    writeText(page, 100, 100, QStringLiteral("Label"));
    writeText(page, 100, 300, QStringLiteral("Body text."));
    page.figures.push_back(figureAt(90, 90, 200, 120, 1));
    // The label lies inside the figure's box and is dropped. The list fixes the order too: the
    // paragraph comes first, although the figure is higher on the page.
    EXPECT_EQ(documentTexts(layoutPdfPages({ page })),
        list({ "DocumentParagraph(Body text.)", "DocumentImage(image/png, 1 bytes, alt: none)" }));
}

} // namespace
} // namespace pelmora
