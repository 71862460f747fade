/*
 * Turns the characters and figures of PDF pages into one ordered list of headings, paragraphs and
 * pictures, plus warnings. On each page characters become lines, lines become blocks, and blocks
 * and figures are put into one reading order; passes over the whole document follow. Those passes
 * share the state of PdfLayoutPass, where m_order is the document order and its entries index
 * m_blocks and m_figures, so neither vector may be reordered or shrunk once entries exist. The
 * calls depend on each other: running lines go before sizes are measured, captions leave the
 * blocks before the reading order is cut, and headings are marked before paragraphs are joined.
 * Vertical coordinates grow downwards.
 */
#include "documents/pdf_layout.h"

#include "documents/document_normalization.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace pelmora {

namespace {

// Negative when the boxes lie side by side: 10–50 and 40–100 give 10, 10–50 and 60–100 give −10.
// Callers compare it with a share of the narrower width, so boxes apart fail that test without a
// check of their own.
double horizontalOverlap(const PdfRect& a, const PdfRect& b)
{
    return std::min(a.right, b.right) - std::max(a.left, b.left);
}

double narrowerWidth(const PdfRect& a, const PdfRect& b)
{
    return std::min(a.width(), b.width());
}

// Half-point bins: the value times 2 to the nearest integer.
long halfPointKey(double value)
{
    // Whole-number keys let sizes that differ by rounding noise count as equal: 10.2 gives 20
    // (read back as 10.0), 10.3 gives 21 (10.5).
    return std::lround(value * 2);
}

// The key with the largest total; between equal totals the one that entered first.
template<typename Value> std::optional<long> mostFrequentKey(const std::vector<std::pair<long, Value>>& histogram)
{
    std::optional<long> best;
    Value bestTotal {};
    for (const auto& [key, total] : histogram) {
        // The strict comparison is what lets the first entry win a tie, so the result depends on
        // the order in which keys were added.
        if (!best || total > bestTotal) {
            best = key;
            bestTotal = total;
        }
    }
    return best;
}

// A vector searched from the front, not a map, because mostFrequentKey breaks ties by order of
// entry and a map would sort the keys.
template<typename Value> void addToHistogram(std::vector<std::pair<long, Value>>& histogram, long key, Value amount)
{
    for (auto& [entry, total] : histogram) {
        if (entry == key) {
            total += amount;
            return;
        }
    }
    histogram.emplace_back(key, amount);
}

// The endings are a set of single characters, not a suffix; empty text ends with none of them.
bool endsWithAny(const QString& text, QStringView endings)
{
    return !text.isEmpty() && endings.contains(text.back());
}

QString trimmedEnd(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return text.left(end);
}

// Group 2 is the figure's number, which takeCaptions keeps as the key: "Fig. 3a: Sales" gives
// "3a". The word boundary after it keeps "Image vivid" from being read as a roman numeral. A
// sentence that begins "Figure 3 shows" matches too, so takeCaptions also tests length, overlap
// and distance.
const QRegularExpression& captionPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(figure|fig\\.?|image|photo|picture|chart|diagram|illustration|plate|exhibit|graph)\\s*"
                       "(\\d+[a-z]?|[ivx]+)\\b[\\s.:\\-\u2013\u2014]*"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Matches a whole line such as "Page 3 of 12", "– 7 –" or "xiv"; roman numerals go up to xxxix.
// The numeral part can match nothing at all, so the lookahead in front of it demands at least one
// roman letter; without it a blank line or a lone dash would pass as a page number.
const QRegularExpression& pageNumberPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^[\\s\\-\u2013\u2014]*(page\\s*)?(\\d+|(?=[ivxlc]+$|[ivxlc]+\\s)x{0,3}(ix|iv|v?i{0,3}))"
                       "(\\s*(of|/)\\s*\\d+)?[\\s\\-\u2013\u2014]*$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A figure in the flow of the document.
struct FlowFigure {
    PdfRect box;
    // Borrowed from the pages given to the pass, which must stay alive and unchanged until image()
    // has read the bytes.
    const PdfFigure* figure = nullptr;
    int page = 0;
    // Starts as the figure's own text; takeCaptions fills it from the caption when that is missing
    // or blank.
    std::optional<QString> alt;
    // The number from the caption in lower case, by which anchor() looks for the paragraph that
    // mentions the figure.
    std::optional<QString> captionKey;
};

// One entry of the document order: a block or a figure, by its index.
struct FlowEntry {
    bool isFigure = false;
    // Counts within m_blocks or m_figures, depending on isFigure.
    std::size_t index = 0;
};

// Good for a single run(): the members are filled by appending and are not cleared. It keeps a
// reference to the pages, not a copy.
class PdfLayoutPass {
public:
    explicit PdfLayoutPass(const std::vector<PdfPageContent>& pages)
        : m_pages(pages)
    { }

    IngestedDocument run();

private:
    void dropRunningLines(std::vector<std::vector<PdfLine>>& lines) const;
    std::vector<std::vector<FlowFigure>> figures() const;
    void takeCaptions(std::vector<PdfBlock>& blocks, std::vector<FlowFigure>& figures) const;
    void markHeadings(double bodySize);
    void mergeContinuations();
    void scanWarnings();
    QList<DocumentBlock> anchor() const;
    DocumentImage image(const FlowFigure& figure) const;

    const std::vector<PdfPageContent>& m_pages;
    std::vector<PdfBlock> m_blocks;
    std::vector<FlowFigure> m_figures;
    std::vector<FlowEntry> m_order;
    QStringList m_warnings;
};

IngestedDocument PdfLayoutPass::run()
{
    std::vector<std::vector<PdfLine>> lines;
    lines.reserve(m_pages.size());
    for (const PdfPageContent& page : m_pages)
        lines.push_back(pdfPageLines(page));
    // Done before measuring and block building, so that headers and footers neither weigh on the
    // body size nor get joined to a paragraph near the page edge.
    dropRunningLines(lines);
    std::vector<std::vector<FlowFigure>> pageFigures = figures();
    // Measured over all pages at once, so a title page with large type does not get a body size of
    // its own.
    const double bodySize = pdfBodySize(lines);
    for (std::size_t p = 0; p < m_pages.size(); ++p) {
        std::vector<PdfBlock> blocks = pdfPageBlocks(lines[p]);
        // Removes the captions it uses from blocks, so the boxes for the reading order may be
        // collected only afterwards.
        takeCaptions(blocks, pageFigures[p]);
        std::vector<PdfRect> boxes;
        for (const PdfBlock& block : blocks)
            boxes.push_back(block.box);
        for (const FlowFigure& figure : pageFigures[p])
            boxes.push_back(figure.box);
        // The reading order counts blocks first, then figures, within one page; these offsets turn
        // that into indexes for the whole document. With 12 blocks so far and 3 on this page, box
        // 1 becomes block 13 and box 4 becomes figure firstFigure + 1. They must be read before
        // the page's items are appended.
        const std::size_t firstBlock = m_blocks.size();
        const std::size_t firstFigure = m_figures.size();
        for (std::size_t i : pdfReadingOrder(boxes)) {
            if (i < blocks.size())
                m_order.push_back({ false, firstBlock + i });
            else
                m_order.push_back({ true, firstFigure + (i - blocks.size()) });
        }
        std::move(blocks.begin(), blocks.end(), std::back_inserter(m_blocks));
        std::move(pageFigures[p].begin(), pageFigures[p].end(), std::back_inserter(m_figures));
    }
    // Headings come first because mergeContinuations tests the heading flag; both come before
    // anchor(), which works with positions in the final m_order.
    markHeadings(bodySize);
    mergeContinuations();
    scanWarnings();
    IngestedDocument document;
    document.blocks = anchor();
    document.warnings = m_warnings;
    document.pageCount = int(m_pages.size());
    return document;
}

// Works in two passes, since a line can be judged only when the pages it appears on have all been
// counted.
void PdfLayoutPass::dropRunningLines(std::vector<std::vector<PdfLine>>& lines) const
{
    if (m_pages.empty())
        return;
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // The band of a line on a page of the height: 1 the top tenth, 2 the bottom tenth, 0 neither.
    const auto band = [](const PdfLine& line, double height) {
        // The whole line must lie within the band: on a page 800 high it ends at 80 or above, or
        // starts at 720 or below.
        return line.box.bottom <= 0.1 * height ? 1 : line.box.top >= 0.9 * height ? 2 : 0;
    };
    const auto bandKey = [&](const PdfLine& line, int inBand) -> QString {
        // Changing numbers and uneven spacing must not make two headers differ: "Chapter 2 Page
        // 17" at the top becomes "top|chapter#page#". The prefix keeps equal text at the top and
        // at the bottom apart.
        QString key = line.text.toLower();
        key.replace(digits, QStringLiteral("#"));
        key.remove(blanks);
        return (inBand == 1 ? QStringLiteral("top|") : QStringLiteral("bottom|")) + key;
    };
    std::map<QString, std::set<std::size_t>> pagesOfKey;
    for (std::size_t p = 0; p < lines.size(); ++p) {
        for (const PdfLine& line : lines[p]) {
            // A set of page indexes, so a line that stands twice on one page still counts once.
            if (const int inBand = band(line, m_pages[p].height))
                pagesOfKey[bandKey(line, inBand)].insert(p);
        }
    }
    const int pageCount = int(m_pages.size());
    // Two pages are enough in documents of up to 5 pages; from 6 pages on it takes 3, since 0.4 ×
    // 6 rounds up to 3 and the clamp stops there.
    const int threshold = std::clamp(int(std::ceil(pageCount * 0.4)), 2, 3);
    int removed = 0;
    for (std::size_t p = 0; p < lines.size(); ++p) {
        removed += int(std::erase_if(lines[p], [&](const PdfLine& line) {
            const int inBand = band(line, m_pages[p].height);
            if (inBand == 0)
                return false;
            // Page numbers go without any repetition, even in a document of one page, but only
            // within the bands.
            if (isPdfPageNumberLine(line.text))
                return true;
            return pageCount >= 2 && int(pagesOfKey[bandKey(line, inBand)].size()) >= threshold;
        }));
    }
    if (removed > 0)
        qDebug().noquote()
            << QStringLiteral("PDF: %1 running header, footer or page number line(s) left out").arg(removed);
}

std::vector<std::vector<FlowFigure>> PdfLayoutPass::figures() const
{
    std::map<std::uint32_t, std::set<std::ptrdiff_t>> pagesOfFingerprint;
    for (const PdfPageContent& page : m_pages) {
        // The page index is taken from the element's address, which works because the loop runs
        // over references into m_pages.
        for (const PdfFigure& figure : page.figures)
            pagesOfFingerprint[figure.fingerprint].insert(&page - m_pages.data());
    }
    const int pageCount = int(m_pages.size());
    // Half of the pages, rounded up, but at least two: 5 pages need 3 and 10 pages need 5.
    const int threshold = std::max(2, int(std::ceil(pageCount * 0.5)));
    std::vector<std::vector<FlowFigure>> figures(m_pages.size());
    int removed = 0;
    for (std::size_t p = 0; p < m_pages.size(); ++p) {
        const PdfPageContent& page = m_pages[p];
        for (const PdfFigure& figure : page.figures) {
            const PdfRect box { figure.left, figure.top, figure.right, figure.bottom };
            // Repetition alone is not enough. The picture must also be small (under a tenth of the
            // page) or lie wholly in the top or bottom 15 percent, so a large picture shown again
            // in the middle of pages is kept.
            const bool decoration = pageCount >= 2 && int(pagesOfFingerprint[figure.fingerprint].size()) >= threshold
                && (box.area() < 0.1 * page.width * page.height || box.bottom <= 0.15 * page.height
                    || box.top >= 0.85 * page.height);
            if (decoration) {
                ++removed;
                continue;
            }
            figures[p].push_back({ box, &figure, int(p), figure.alt, std::nullopt });
        }
    }
    if (removed > 0)
        qDebug().noquote() << QStringLiteral("PDF: %1 repeated decoration(s) left out").arg(removed);
    return figures;
}

// Each figure in turn takes the nearest matching block below or above it. The block is then
// erased, so that it is not shown again as a paragraph and no later figure can claim it.
void PdfLayoutPass::takeCaptions(std::vector<PdfBlock>& blocks, std::vector<FlowFigure>& figures) const
{
    for (FlowFigure& figure : figures) {
        std::optional<std::size_t> best;
        double bestDistance = 0;
        QRegularExpressionMatch bestMatch;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const PdfBlock& block = blocks[i];
            QRegularExpressionMatch match = captionPattern().match(block.text());
            if (!match.hasMatch() || block.words().size() > 80
                || horizontalOverlap(block.box, figure.box) < 0.3 * narrowerWidth(block.box, figure.box))
                continue;
            // First taken as a caption below the figure, then as one above, with 2 points of
            // overlap allowed. For a figure from 100 to 300, a caption at 305–317 is 5 away; one
            // at 80–92 gives −220 here and then 8 from the other side.
            double distance = block.box.top - figure.box.bottom;
            if (distance < -2) {
                distance = figure.box.top - block.box.bottom;
                if (distance < -2)
                    continue;
            }
            // Measured in the caption's own type size: at size 10 it may stand up to 30 points
            // away.
            if (distance > 3 * block.size)
                continue;
            if (!best || distance < bestDistance) {
                best = i;
                bestDistance = distance;
                bestMatch = std::move(match);
            }
        }
        if (!best)
            continue;
        figure.captionKey = bestMatch.captured(2).toLower();
        // A description that came with the figure wins over the caption; the caption's number is
        // kept either way.
        if (!figure.alt || figure.alt->trimmed().isEmpty())
            figure.alt = blocks[*best].text();
        // Shifts the blocks behind it, so the index in best is void from here; the next figure
        // searches afresh.
        blocks.erase(blocks.begin() + std::ptrdiff_t(*best));
    }
}

void PdfLayoutPass::markHeadings(double bodySize)
{
    std::set<long> headingSizes;
    std::vector<PdfBlock*> headings;
    for (const FlowEntry& entry : m_order) {
        if (entry.isFigure)
            continue;
        // Pointers to blocks are collected below, so m_blocks must not grow within this method.
        PdfBlock& block = m_blocks[entry.index];
        const qsizetype words = block.words().size();
        if (words == 0 || words > 20 || block.lines.size() > 3)
            continue;
        // With a body size of 10, a block of 11.5 or more is a heading by size. A single bold line
        // from 9.5 up is one by weight, unless it ends in a full stop.
        const bool bySize = block.size >= 1.15 * bodySize;
        const bool byWeight = block.bold() && block.lines.size() == 1 && block.size >= 0.95 * bodySize
            && !block.text().endsWith(QLatin1Char('.'));
        if (!bySize && !byWeight)
            continue;
        block.heading = true;
        headings.push_back(&block);
        // Headings found by weight alone add no size of their own, so bold lines at body size do
        // not take a level between the larger ones.
        if (bySize)
            headingSizes.insert(halfPointKey(block.size));
    }
    const std::vector<long> descending(headingSizes.rbegin(), headingSizes.rend());
    for (PdfBlock* block : headings) {
        const auto found = std::find(descending.begin(), descending.end(), halfPointKey(block->size));
        // The largest size is level 1. With sizes 18 and 14 found, those get 1 and 2, and a bold
        // line of size 10 is not in the list and gets 3. Levels end at 6.
        const int level = found != descending.end() ? int(found - descending.begin()) + 1 : int(descending.size()) + 1;
        block->level = std::min(level, 6);
    }
}

bool startsWithLowercase(const QString& text)
{
    if (text.isEmpty())
        return false;
    // A character outside the basic plane takes two units, and half of a pair has no letter
    // category, so the pair is combined before the test.
    const char32_t first = text.at(0).isHighSurrogate() && text.size() > 1
        ? QChar::surrogateToUcs4(text.at(0), text.at(1))
        : char32_t(text.at(0).unicode());
    return QChar::category(first) == QChar::Letter_Lowercase;
}

void PdfLayoutPass::mergeContinuations()
{
    std::vector<FlowEntry> kept;
    // The last text block kept. Figures do not reset it, so a paragraph interrupted by a picture
    // can still be joined.
    PdfBlock* previous = nullptr;
    for (const FlowEntry& entry : m_order) {
        if (entry.isFigure) {
            kept.push_back(entry);
            continue;
        }
        PdfBlock& block = m_blocks[entry.index];
        // A paragraph goes on when the next block is on another page or higher up (the next
        // column), the text so far has no closing mark, and the new text starts in lower case:
        // "the results of" followed by "the second test". Blocks that simply follow downwards in
        // one column stay apart.
        const bool continues = previous && !block.heading && !previous->heading
            && (block.page != previous->page || block.box.top < previous->box.top)
            && !endsWithAny(previous->text(), u".!?:;\"\u201D\u2019)]") && startsWithLowercase(block.text());
        if (continues) {
            // Changes the text only; box, page and lines stay those of the first piece. Since
            // previous stays too, a third piece can join as well. The absorbed block remains in
            // m_blocks, but no entry leads to it any more.
            previous->setText(normalizeParagraph(joinWrappedLines({ previous->text(), block.text() })));
            continue;
        }
        kept.push_back(entry);
        previous = &block;
    }
    m_order = std::move(kept);
}

void PdfLayoutPass::scanWarnings()
{
    std::vector<int> scanned;
    bool allWithoutText = true;
    std::size_t characters = 0;
    std::size_t unmapped = 0;
    for (const PdfPageContent& page : m_pages) {
        // Counts the characters as delivered, including those inside figures and in running lines,
        // so nothing left out by the layout can make a page look scanned.
        const std::size_t count = page.chars.size() / pdfCharValues;
        characters += count;
        for (std::size_t i = 0; i < count; ++i) {
            // The flags travel as a double among the other values and must become an integer again
            // before a bit can be tested.
            if (int(page.chars[i * pdfCharValues + pdfCharFlags]) & pdfNoUnicodeMapping)
                ++unmapped;
        }
        if (count < 10 && page.imageCoverage >= 0.5)
            scanned.push_back(int(&page - m_pages.data()) + 1);
        if (count >= 10)
            allWithoutText = false;
    }
    // The page count is checked because an empty document would otherwise have "all" of its zero
    // pages scanned; it falls through to the last case instead.
    if (!m_pages.empty() && scanned.size() == m_pages.size()) {
        m_warnings << QStringLiteral("This PDF has no text layer: its pages are scanned pictures. PELMORA cannot read "
                                     "words from pictures (there is no text recognition), so there is nothing to "
                                     "make a thread from.");
    } else if (scanned.size() == 1) {
        m_warnings << QStringLiteral("Page %1 is a scanned picture without a text layer; its words are left out.")
                          .arg(scanned.front());
    } else if (scanned.size() > 1) {
        QStringList numbers;
        for (int number : scanned)
            numbers << QString::number(number);
        m_warnings << QStringLiteral("Pages %1 are scanned pictures without a text layer; their words are left out.")
                          .arg(numbers.join(QStringLiteral(", ")));
    } else if (allWithoutText) {
        m_warnings << QStringLiteral("This PDF has no text to read.");
    }
    // More than a fifth: 21 of 100 characters warn, 20 do not. Without characters both sides are 0
    // and there is no warning.
    if (double(unmapped) > 0.2 * double(characters)) {
        m_warnings << QStringLiteral("Some of the text uses fonts without a character map, so parts of it may read "
                                     "as nonsense; check the parts before posting.");
    }
}

QList<DocumentBlock> PdfLayoutPass::anchor() const
{
    // The anchor of each figure: the block (by its place in the document order) it is shown after.
    std::map<std::size_t, std::vector<std::size_t>> anchored;
    std::vector<std::size_t> unanchored;
    for (std::size_t position = 0; position < m_order.size(); ++position) {
        if (!m_order[position].isFigure)
            continue;
        const FlowFigure& figure = m_figures[m_order[position].index];
        std::optional<std::size_t> target;
        // The place is chosen in steps: the first paragraph that mentions the caption's number,
        // else the nearest text before the figure, else the nearest after it. The boundary after
        // the number keeps a search for "3" from finding "Figure 31" or "Figure 3a".
        if (figure.captionKey) {
            const QRegularExpression reference(
                QStringLiteral("\\b(figure|fig\\.?|image|photo|picture|chart|diagram|illustration|plate|exhibit|graph)"
                               "\\s*%1\\b")
                    .arg(QRegularExpression::escape(*figure.captionKey)),
                QRegularExpression::CaseInsensitiveOption);
            for (std::size_t i = 0; i < m_order.size() && !target; ++i) {
                if (!m_order[i].isFigure && !m_blocks[m_order[i].index].heading
                    && reference.match(m_blocks[m_order[i].index].text()).hasMatch())
                    target = i;
            }
        }
        // The index is unsigned, so it is tested before it is lowered; the loop runs from position
        // − 1 down to 0 without wrapping.
        for (std::size_t i = position; !target && i-- > 0;) {
            if (!m_order[i].isFigure)
                target = i;
        }
        for (std::size_t i = position + 1; !target && i < m_order.size(); ++i) {
            if (!m_order[i].isFigure)
                target = i;
        }
        if (target)
            anchored[*target].push_back(m_order[position].index);
        else
            unanchored.push_back(m_order[position].index);
    }

    QList<DocumentBlock> blocks;
    // Figures are without an anchor only when the order holds no text at all; they are then the
    // whole result.
    for (std::size_t figure : unanchored)
        blocks.append(image(m_figures[figure]));
    static const QRegularExpression onlyNumbers(QStringLiteral("^[\\d\\s.,]+$"));
    for (std::size_t position = 0; position < m_order.size(); ++position) {
        if (m_order[position].isFigure)
            continue;
        const PdfBlock& block = m_blocks[m_order[position].index];
        const auto figures = anchored.find(position);
        const bool hasFigures = figures != anchored.end();
        if (block.text().isEmpty())
            continue;
        // A block of bare numbers, such as "1,250.00", is left out as noise, but not when pictures
        // hang on it, because they would be lost with it.
        if (!hasFigures && onlyNumbers.match(block.text()).hasMatch())
            continue;
        if (block.heading)
            blocks.append(DocumentHeading { singleLine(block.text()), block.level });
        else
            blocks.append(DocumentParagraph { block.text(), false });
        if (hasFigures) {
            for (std::size_t figure : figures->second)
                blocks.append(image(m_figures[figure]));
        }
    }
    return blocks;
}

DocumentImage PdfLayoutPass::image(const FlowFigure& figure) const
{
    DocumentImage image;
    image.bytes = figure.figure->bytes;
    image.mimeType = figure.figure->mimeType;
    if (figure.alt) {
        QString alt = singleLine(*figure.alt);
        if (!alt.isEmpty())
            image.alt = std::move(alt);
    }
    image.fileName = QStringLiteral("Page %1 picture").arg(figure.page + 1);
    return image;
}

// The characters of a page, numbered, without empty boxes and those inside a figure.
std::vector<PdfChar> pageChars(const PdfPageContent& page)
{
    // The boxes are widened by one point on each side, so that labels right at a figure's edge
    // count as part of it.
    std::vector<PdfRect> figureBoxes;
    for (const PdfFigure& figure : page.figures)
        figureBoxes.push_back({ figure.left - 1, figure.top - 1, figure.right + 1, figure.bottom + 1 });
    std::vector<PdfChar> chars;
    chars.reserve(page.chars.size() / pdfCharValues);
    // The bound takes whole records only; an incomplete one at the end is ignored.
    for (std::size_t i = 0; i + pdfCharValues <= page.chars.size(); i += pdfCharValues) {
        const double* values = page.chars.data() + i;
        // The last value is the character's place in the page's full list, taken before any
        // filtering, so consecutive numbers still mean neighbours after others are dropped.
        PdfChar c { char32_t(values[pdfCharCode]), values[pdfCharLeft], values[pdfCharTop], values[pdfCharRight],
            values[pdfCharBottom], values[pdfCharSize], values[pdfCharWeight], int(values[pdfCharFlags]),
            int(i / pdfCharValues) };
        // Written as negated comparisons so that a box with a NaN coordinate is dropped too.
        if (!(c.left < c.right) || !(c.top < c.bottom))
            continue;
        const double x = (c.left + c.right) / 2;
        const double y = (c.top + c.bottom) / 2;
        const bool inFigure = std::any_of(figureBoxes.begin(), figureBoxes.end(),
            [&](const PdfRect& box) { return x > box.left && x < box.right && y > box.top && y < box.bottom; });
        if (!inFigure)
            chars.push_back(c);
    }
    return chars;
}

} // namespace

// The block's size is that of its first line and add() does not change it; later lines are
// compared with this fixed value.
PdfBlock::PdfBlock(PdfLine first)
    : box(first.box)
    , page(first.page)
    , size(first.size)
{
    lines.push_back(std::move(first));
}

// Built on first use and kept. The reference is good until add() or setText() replaces the text.
const QString& PdfBlock::text() const
{
    if (!m_text) {
        QStringList texts;
        for (const PdfLine& line : lines)
            texts << line.text;
        m_text = normalizeParagraph(joinWrappedLines(texts));
    }
    return *m_text;
}

// Replaces the kept text without touching the lines, so a later add() would discard it and build
// the text from the lines again.
void PdfBlock::setText(QString text)
{
    m_text = std::move(text);
}

QStringList PdfBlock::words() const
{
    return text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool PdfBlock::bold() const
{
    return std::all_of(lines.begin(), lines.end(), [](const PdfLine& line) { return line.bold; });
}

void PdfBlock::add(PdfLine line)
{
    box = box.united(line.box);
    lines.push_back(std::move(line));
    // The kept text no longer covers all lines; text() rebuilds it when asked.
    m_text.reset();
}

std::vector<PdfLine> pdfPageLines(const PdfPageContent& page)
{
    std::vector<PdfChar> chars = pageChars(page);
    if (chars.empty())
        return {};
    const auto centre = [](const PdfChar& c) { return (c.top + c.bottom) / 2; };
    // With centres in rising order, a character can belong only to the latest row or to a new one,
    // so the loop below looks at the last row alone.
    std::stable_sort(
        chars.begin(), chars.end(), [&](const PdfChar& a, const PdfChar& b) { return centre(a) < centre(b); });

    struct Row {
        double mean = 0;
        double tallest = 0;
        std::vector<PdfChar> chars;
    };
    std::vector<Row> rows;
    for (const PdfChar& c : chars) {
        const double height = c.bottom - c.top;
        if (!rows.empty()) {
            Row& row = rows.back();
            const double difference = centre(c) - row.mean;
            // The smaller height sets the limit: in a row 10 high a character of the same height
            // may lie 4 off the mean, one 5 high only 2.
            if (std::abs(difference) <= 0.4 * std::min(row.tallest, height)) {
                row.chars.push_back(c);
                // A running mean, which needs the new character already counted: at mean 100, a
                // second character at 103 moves it by 3 / 2 to 101.5.
                row.mean += difference / double(row.chars.size());
                row.tallest = std::max(row.tallest, height);
                continue;
            }
        }
        rows.push_back({ centre(c), height, { c } });
    }

    std::vector<PdfLine> lines;
    for (Row& row : rows) {
        std::stable_sort(
            row.chars.begin(), row.chars.end(), [](const PdfChar& a, const PdfChar& b) { return a.left < b.left; });
        std::vector<PdfChar> piece;
        for (std::size_t k = 0; k < row.chars.size(); ++k) {
            if (k > 0) {
                const PdfChar& before = row.chars[k - 1];
                const PdfChar& c = row.chars[k];
                const double gap = c.left - before.right;
                const double m = std::max(c.size, before.size);
                // Splits a row at column gaps. At size 10 a gap of 15 splits only if the
                // characters are more than 2 apart in the page's own order, so a stretched word
                // space in justified text survives; from 25 on it splits regardless.
                if (gap > 1.2 * m && (std::abs(c.order - before.order) > 2 || gap >= 2.5 * m)) {
                    lines.push_back(pdfMakeLine(piece, page.index));
                    piece.clear();
                }
            }
            piece.push_back(row.chars[k]);
        }
        lines.push_back(pdfMakeLine(piece, page.index));
    }
    return lines;
}

PdfLine pdfMakeLine(const std::vector<PdfChar>& chars, int page)
{
    PdfLine line;
    line.page = page;
    if (chars.empty())
        return line;
    // Starts from the first character, because uniting with a default box could stretch the line
    // towards the origin.
    line.box = { chars.front().left, chars.front().top, chars.front().right, chars.front().bottom };
    std::vector<double> sizes;
    int heavy = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const PdfChar& c = chars[i];
        if (i > 0) {
            const PdfChar& before = chars[i - 1];
            const double gap = c.left - before.right;
            // A space the page marks needs little proof: its neighbours follow each other in
            // order, or the gap exceeds 0.5 at size 10. An unmarked one needs a gap over 1.8.
            const bool marked = (c.flags & pdfSpaceBefore) && (c.order == before.order + 1 || gap > 0.05 * c.size);
            if (marked || gap > 0.18 * std::max(c.size, before.size))
                line.text += QLatin1Char(' ');
        }
        // Values beyond the Unicode range become the replacement character before the conversion.
        const char32_t code = c.code <= 0x10FFFF ? c.code : U'\uFFFD';
        line.text += QString::fromUcs4(&code, 1);
        line.box = line.box.united({ c.left, c.top, c.right, c.bottom });
        sizes.push_back(c.size);
        if (c.weight >= 600)
            ++heavy;
    }
    std::sort(sizes.begin(), sizes.end());
    // The median, the upper one for an even count, so that a few small superscripts do not change
    // the size: 6, 10, 10, 10 gives 10.
    line.size = sizes[sizes.size() / 2];
    // Needs more than 80 percent heavy characters: 9 of 10 make the line bold, 8 of 10 do not.
    line.bold = double(heavy) > 0.8 * double(chars.size());
    return line;
}

// Sizes are weighted by length of text, not by lines: thirty lines of 80 characters at size 10
// weigh 2400 against 20 for a short title at 18. Without any text the answer is 10.
double pdfBodySize(const std::vector<std::vector<PdfLine>>& pages)
{
    std::vector<std::pair<long, qsizetype>> histogram;
    for (const std::vector<PdfLine>& page : pages) {
        for (const PdfLine& line : page)
            addToHistogram(histogram, halfPointKey(line.size), line.text.size());
    }
    const std::optional<long> key = mostFrequentKey(histogram);
    return key ? double(*key) / 2 : 10.0;
}

// Expects lines sorted by top. Each line adds at most one gap, the one to the nearest line beneath
// it in the same column; 0 when there is none.
double pdfTypicalLineGap(const std::vector<PdfLine>& sortedLines)
{
    std::vector<std::pair<long, int>> histogram;
    for (std::size_t i = 0; i < sortedLines.size(); ++i) {
        const PdfLine& line = sortedLines[i];
        for (std::size_t j = i + 1; j < sortedLines.size(); ++j) {
            const PdfLine& next = sortedLines[j];
            const double d = next.box.top - line.box.bottom;
            // Tops only rise from here on, so no later line can be nearer.
            if (d > 2 * line.size)
                break;
            // Skips neighbours on the same row, whose distance is clearly negative, and lines of
            // other columns.
            if (d < -0.2 * line.size || horizontalOverlap(line.box, next.box) < 0.3 * narrowerWidth(line.box, next.box))
                continue;
            addToHistogram(histogram, halfPointKey(d), 1);
            break;
        }
    }
    const std::optional<long> key = mostFrequentKey(histogram);
    return key ? double(*key) / 2 : 0.0;
}

bool pdfStartsParagraph(const PdfLine& line, const PdfBlock& block)
{
    const double s = block.size;
    const PdfLine& last = block.lines.back();
    const bool severalLines = block.lines.size() >= 2;
    // An indented line after a full one starts a paragraph. Two lines are required, because the
    // right edge of a one-line block is that line's own end and would look full whatever its
    // length.
    if (line.box.left - block.box.left > 0.9 * s && last.box.right >= block.box.right - 2 * s && severalLines)
        return true;
    // A short last line that closes a sentence ends the paragraph: in a block from 100 to 500 it
    // must stop before 400.
    if (last.box.right < block.box.right - 0.25 * block.box.width()
        && endsWithAny(trimmedEnd(last.text), u".!?:\"\u201D\u2019)") && severalLines)
        return true;
    return line.bold != last.bold;
}

std::vector<PdfBlock> pdfPageBlocks(const std::vector<PdfLine>& lines)
{
    std::vector<PdfLine> sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end(), [](const PdfLine& a, const PdfLine& b) {
        return a.box.top != b.box.top ? a.box.top < b.box.top : a.box.left < b.box.left;
    });
    const double gap = pdfTypicalLineGap(sorted);
    std::vector<PdfBlock> blocks;
    for (PdfLine& line : sorted) {
        const double s = line.size;
        const double h = line.box.height();
        // How far below a block a line may start: at size 10 with a typical gap of 2 it is 5.5,
        // and never less than 4.5, so a gap measured as 0 still lets lines join.
        const double reach = std::max(0.45 * s, gap + 0.35 * s);
        std::optional<std::size_t> best;
        double bestDistance = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const PdfBlock& block = blocks[i];
            const PdfLine& last = block.lines.back();
            const double d = line.box.top - last.box.bottom;
            if (d < -0.5 * h || d > reach)
                continue;
            // Keeps columns apart: a line beside a block at the right height does not join it.
            if (horizontalOverlap(line.box, block.box) < 0.3 * narrowerWidth(line.box, block.box))
                continue;
            const double o = std::abs(s - block.size);
            if (o > 0.15 * block.size || (line.bold != last.bold && o > 0.05 * block.size))
                continue;
            if (!best || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        // When a paragraph starts, the line opens a new block, which then lies nearer to the
        // following lines than the old one does.
        if (!best || pdfStartsParagraph(line, blocks[*best]))
            blocks.emplace_back(std::move(line));
        else
            blocks[*best].add(std::move(line));
    }
    return blocks;
}

std::optional<std::pair<double, double>> pdfWidestGap(const std::vector<PdfRect>& boxes, bool horizontal)
{
    std::vector<std::pair<double, double>> extents;
    extents.reserve(boxes.size());
    for (const PdfRect& box : boxes)
        extents.emplace_back(horizontal ? box.left : box.top, horizontal ? box.right : box.bottom);
    if (extents.empty())
        return std::nullopt;
    std::stable_sort(extents.begin(), extents.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::optional<std::pair<double, double>> widest;
    // The farthest end so far, not the end of the previous box: for 0–100, 10–30 and 120–200 the
    // gap is 20 wide around 110. Measuring from 30 would report a gap that the first box covers.
    double covered = extents.front().second;
    for (std::size_t i = 1; i < extents.size(); ++i) {
        const auto& [start, end] = extents[i];
        if (start > covered) {
            const double width = start - covered;
            if (!widest || width > widest->second)
                widest = std::pair((covered + start) / 2, width);
        }
        covered = std::max(covered, end);
    }
    return widest;
}

std::vector<std::size_t> pdfReadingOrder(const std::vector<PdfRect>& boxes)
{
    // The cut runs on a stack of its own: a page of many boxes in a staircase cuts once per box.
    std::vector<std::size_t> order;
    std::vector<std::vector<std::size_t>> pending;
    std::vector<std::size_t> all(boxes.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    pending.push_back(std::move(all));
    const auto split
        = [&](const std::vector<std::size_t>& group, bool horizontal,
              double minimum) -> std::optional<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> {
        std::vector<PdfRect> groupBoxes;
        for (std::size_t i : group)
            groupBoxes.push_back(boxes[i]);
        const auto gap = pdfWidestGap(groupBoxes, horizontal);
        if (!gap || gap->second < minimum)
            return std::nullopt;
        std::vector<std::size_t> first;
        std::vector<std::size_t> second;
        for (std::size_t i : group) {
            const PdfRect& box = boxes[i];
            const double centre = horizontal ? (box.left + box.right) / 2 : (box.top + box.bottom) / 2;
            (centre < gap->first ? first : second).push_back(i);
        }
        if (first.empty() || second.empty())
            return std::nullopt;
        return std::pair(std::move(first), std::move(second));
    };
    while (!pending.empty()) {
        std::vector<std::size_t> group = std::move(pending.back());
        pending.pop_back();
        if (group.size() >= 2) {
            // Columns are tried first and need a gap of 6 points; rows are cut at any gap. A title
            // across the full width closes the column gap, so the page is first cut into rows, and
            // the columns show up in the part below the title.
            auto parts = split(group, true, 6);
            if (!parts)
                parts = split(group, false, 0);
            if (parts) {
                // The stack gives back the last part pushed, so the second goes in first and the
                // left or upper part is read before it.
                pending.push_back(std::move(parts->second));
                pending.push_back(std::move(parts->first));
                continue;
            }
        }
        // Tops within 2 points count as one row, read by left: no strict weak order, so an insertion sort
        // that only ever compares neighbours.
        const auto before = [&](std::size_t a, std::size_t b) {
            return std::abs(boxes[a].top - boxes[b].top) > 2 ? boxes[a].top < boxes[b].top
                                                             : boxes[a].left < boxes[b].left;
        };
        for (std::size_t i = 1; i < group.size(); ++i) {
            for (std::size_t j = i; j > 0 && before(group[j], group[j - 1]); --j)
                std::swap(group[j], group[j - 1]);
        }
        order.insert(order.end(), group.begin(), group.end());
    }
    return order;
}

// Judges the text alone. A number in the middle of a page matches as well, so the caller has to
// check where the line stands.
bool isPdfPageNumberLine(const QString& text)
{
    return pageNumberPattern().match(text).hasMatch();
}

// The pages need to live only for this call; the result does not refer back to the pass.
IngestedDocument layoutPdfPages(const std::vector<PdfPageContent>& pages)
{
    return PdfLayoutPass(pages).run();
}

} // namespace pelmora
