/*
 * Generates PDFs through PdfFixtures, reads them and compares the results with the source text,
 * with other PDF tools and with fixed messages. Tests of page geometry open the bytes directly
 * through readOnePage and unpack the flat character array with charactersOf. Tests of whole
 * documents go through readWhole, which runs the reading task on an engine owned by the test and
 * waits for it. That ownership lets a test ask the engine afterwards whether a document is still
 * open, after success, failure or cancellation. The last test takes the longer path through
 * document import.
 */
#include "documents/document_import.h"
#include "documents/pdf_engine.h"
#include "documents/pdf_layout.h"
#include "documents/pdf_reader.h"

#include "pdf_fixtures.h"
#include "pdf_test_pages.h"
#include "util/cancellation.h"
#include "wait_for.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pelmora {
namespace {

using testing::PdfFixtures;

// The values of one character record that the tests look at. The record also holds a weight, which
// is not copied here.
struct Character {
    char32_t code = 0;
    PdfRect box;
    double size = 0;
    // A set of bits, so test it with a mask such as pdfSpaceBefore instead of comparing the whole
    // number.
    int flags = 0;
};

// Walks the array one record of pdfCharValues numbers at a time. The loop condition asks for a
// full record, so left-over numbers at the end are dropped: with records of 8, an array of 20
// numbers gives two characters. An empty page gives an empty list.
std::vector<Character> charactersOf(const PdfPageContent& page)
{
    std::vector<Character> chars;
    for (std::size_t i = 0; i + pdfCharValues <= page.chars.size(); i += pdfCharValues) {
        // Every value in a record is stored as a double, so the character code and the flags are
        // cast back to whole numbers below.
        const double* v = page.chars.data() + i;
        chars.push_back(
            { char32_t(v[pdfCharCode]), { v[pdfCharLeft], v[pdfCharTop], v[pdfCharRight], v[pdfCharBottom] },
                v[pdfCharSize], int(v[pdfCharFlags]) });
    }
    return chars;
}

// Reads a single page without a PdfEngine; index 0 is the first page. If the file does not open,
// the failure is recorded and an empty page is returned, so the caller carries on and must itself
// assert that there are characters before relying on them.
PdfPageContent readOnePage(const QByteArray& bytes, int index = 0)
{
    PdfOpenDocument::Opened opened = PdfOpenDocument::open(bytes);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_TRUE(opened.reader) << qPrintable(opened.error.value_or(QString()));
    return opened.reader ? opened.reader->readPage(index) : PdfPageContent();
}

// Blocks until the task has ended, so callbacks that capture the caller's locals by reference stay
// valid throughout. An exception from the read or from the progress callback comes out of this
// call, which the tests for unreadable files and for cancellation depend on.
IngestedDocument readWhole(PdfEngine& engine, const QByteArray& bytes, DocumentProgress progress = {})
{
    return testing::waitForTask(readPdf(engine, bytes, std::move(progress)));
}

// The article the two-column fixture is made from: headings, paragraphs (some long enough to run on into
// the next column or page) and two figures with captions, each named by a paragraph before it.
QJsonArray articleSource()
{
    const auto paragraph = [](const char* text) {
        return QJsonObject { { QStringLiteral("paragraph"), QString::fromUtf8(text) } };
    };
    const auto heading = [](const char* text) {
        return QJsonObject { { QStringLiteral("heading"), QString::fromUtf8(text) } };
    };
    const auto figure = [](const char* kind, const char* caption) {
        return QJsonObject { { QStringLiteral("figure"), QString::fromUtf8(kind) },
            { QStringLiteral("caption"), QString::fromUtf8(caption) } };
    };
    // Each figure already stands directly after the paragraph that names it, so the order of this
    // array is also the order expected from the reader. The same array makes the PDF and the
    // expected list, so a change of wording here reaches both.
    QJsonArray source { heading("Herons of the lower river"),
        paragraph(
            "Grey herons stand in the shallows for hours, waiting for fish to pass within reach of the bill. They "
            "nest in colonies high in the alders along the bank, and the same trees are used year after year."),
        paragraph("The photograph in figure 1 shows a heron at the weir, taken in the early morning when the water was "
                  "still and the light came low across the river from the east."),
        figure("raster", "Figure 1: A grey heron at the weir"),
        paragraph("Counts made each spring since the survey began show the colony growing slowly. The bar chart of "
                  "figure 2 gives the number of nests in each of four years, counted from the far bank with field "
                  "glasses."),
        figure("drawing", "Figure 2: Nests counted in four springs"), heading("Kingfishers") };
    // One sentence each, without a capital after its first word or a stop before its end: wherever a column
    // or a page cuts it, the part that runs on starts in lower case and is joined again.
    for (int i = 0; i < 9; ++i) {
        // Nine copies supply enough text to run past the first page, which the test demands with
        // its page count of at least two.
        source.append(paragraph(
            "Kingfishers are seen less often but heard more, their thin whistle carrying along the water ahead of the "
            "bird, and they dig their burrows into steep banks of sand or clay, where a flood that cuts the bank can "
            "take a whole year of nests, while along the mill race the banks are high and bare, which suits them well, "
            "and three pairs nested there last year while walkers kept to the far path and gave the birds the quiet "
            "they need."));
    }
    return source;
}

// Makes a round trip from source to PDF and back to blocks. Both sides are turned into lists of
// strings, so a missing, extra, reordered or wrongly joined block shows up in one comparison.
TEST(PdfReader, TwoColumnArticleReadsAsItsSource)
{
    PdfFixtures fixtures;
    const QJsonArray source = articleSource();
    const QString sourcePath = fixtures.write(QStringLiteral("article.json"), QJsonDocument(source).toJson());
    const QByteArray pdf = fixtures.make({ QStringLiteral("article"), sourcePath, QStringLiteral("{out}") });
    ASSERT_FALSE(pdf.isEmpty());

    PdfEngine engine;
    const IngestedDocument document = readWhole(engine, pdf);
    // The task is over by now, so the engine must already have let go of the document, although
    // the engine itself lives on.
    EXPECT_EQ(engine.openDocuments(), 0);
    EXPECT_GE(document.pageCount.value_or(0), 2);
    EXPECT_TRUE(document.warnings.isEmpty()) << qPrintable(document.warnings.join(QLatin1Char('\n')));

    // What the source makes: its headings and paragraphs in order (running heads and page numbers gone,
    // paragraphs cut by a column or page end joined again), each figure after the paragraph naming it, with
    // its caption as its alt text (the caption itself no paragraph).
    QStringList expected;
    for (const QJsonValue& value : source) {
        // The strings copy the form documentBlockText gives: the heading "Kingfishers" becomes
        // "DocumentHeading(1, Kingfishers)". A raster figure is expected to come back as JPEG and
        // the drawn one as PNG.
        const QJsonObject block = value.toObject();
        if (block.contains(QStringLiteral("heading")))
            expected << QStringLiteral("DocumentHeading(1, %1)").arg(block[QStringLiteral("heading")].toString());
        else if (block.contains(QStringLiteral("paragraph")))
            expected << QStringLiteral("DocumentParagraph(%1)").arg(block[QStringLiteral("paragraph")].toString());
        else
            expected << QStringLiteral("DocumentImage(%1, alt: %2)")
                            .arg(block[QStringLiteral("figure")].toString() == QStringLiteral("raster")
                                    ? QStringLiteral("image/jpeg")
                                    : QStringLiteral("image/png"),
                                block[QStringLiteral("caption")].toString());
    }
    QStringList actual;
    for (const DocumentBlock& block : document.blocks) {
        // Images are described here by hand, in the form used for the expected list. A figure that
        // lost its caption gets an empty alt text and so fails the comparison.
        if (const auto* image = std::get_if<DocumentImage>(&block)) {
            actual << QStringLiteral("DocumentImage(%1, alt: %2)").arg(image->mimeType, image->alt.value_or(QString()));
            // The type is worked out again from the bytes, so a picture whose label and content
            // disagree fails even if the label is the expected one.
            EXPECT_EQ(sniffImageType(image->bytes), image->mimeType);
        } else {
            actual << documentBlockText(block);
        }
    }
    EXPECT_EQ(actual, expected);
}

// The character boxes agree with Poppler's own pdftotext (each word the union of its characters, to a
// hundredth of a point) and with MuPDF's (each character's left and right edges within half a point, its
// baseline inside the box, its size estimate within a quarter of the size MuPDF reports).
TEST(PdfReader, CharacterBoxesAgreeWithPdftotextAndMutool)
{
    PdfFixtures fixtures;
    const QString sourcePath = fixtures.write(QStringLiteral("article.json"), QJsonDocument(articleSource()).toJson());
    const QByteArray pdf = fixtures.make({ QStringLiteral("article"), sourcePath, QStringLiteral("{out}") });
    // The outside tools need a path, so the same bytes the reader gets are also written to disk.
    const QString pdfPath = fixtures.write(QStringLiteral("judged.pdf"), pdf);
    const PdfPageContent page = readOnePage(pdf);
    const std::vector<Character> chars = charactersOf(page);
    // Keeps the comparisons below from passing on a nearly empty page.
    ASSERT_GT(chars.size(), 500u);

    QXmlStreamReader words(PdfFixtures::tool(QStringLiteral("pdftotext"),
        { QStringLiteral("-bbox-layout"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
            QStringLiteral("1"), pdfPath, QStringLiteral("-") }));
    // Runs on through our characters from word to word and is never reset, so both programs must
    // give the characters in the same order.
    std::size_t next = 0;
    int compared = 0;
    while (!words.atEnd()) {
        if (words.readNext() != QXmlStreamReader::StartElement || words.name() != QStringLiteral("word"))
            continue;
        const auto attribute
            = [&](const char* name) { return words.attributes().value(QLatin1String(name)).toDouble(); };
        // The attributes have to be taken before readElementText, which moves the reader on to the
        // end tag, where they are no longer available.
        const PdfRect expected { attribute("xMin"), attribute("yMin"), attribute("xMax"), attribute("yMax") };
        // Whole code points instead of UTF-16 units, so that one entry lines up with one
        // Character.
        const QList<uint> text = words.readElementText().toUcs4();
        // Stops the test before the loop below could index past the last character.
        ASSERT_LE(next + std::size_t(text.size()), chars.size());
        PdfRect box = chars[next].box;
        for (qsizetype i = 0; i < text.size(); ++i, ++next) {
            EXPECT_EQ(chars[next].code, text[i]) << "character " << next;
            // Only the first character of a word carries the flag, and the very first character of
            // the page does not. In "in the" the "t" has it, while "h" and "e" have none. Since
            // the rule looks at words alone, it also holds where a new line or column begins.
            EXPECT_EQ(chars[next].flags & pdfSpaceBefore, i == 0 && next > 0 ? pdfSpaceBefore : 0) << next;
            box = box.united(chars[next].box);
        }
        EXPECT_NEAR(box.left, expected.left, 0.01);
        EXPECT_NEAR(box.top, expected.top, 0.01);
        EXPECT_NEAR(box.right, expected.right, 0.01);
        EXPECT_NEAR(box.bottom, expected.bottom, 0.01);
        ++compared;
    }
    // Every character must have been used up by some word, so the reader may not find more text
    // than pdftotext does.
    EXPECT_EQ(next, chars.size());
    EXPECT_GT(compared, 100);

    // MuPDF's characters in its own order, matched to ours by code and nearest left edge.
    struct MuChar {
        char32_t code;
        double left, right, baseline, size;
    };
    std::vector<MuChar> mu;
    QXmlStreamReader stext(PdfFixtures::tool(QStringLiteral("mutool"),
        { QStringLiteral("draw"), QStringLiteral("-F"), QStringLiteral("stext"), QStringLiteral("-o"),
            QStringLiteral("-"), pdfPath, QStringLiteral("1") }));
    // The size stands on the font element and the characters follow inside it, so the last size
    // seen applies until the next font element.
    double fontSize = 0;
    while (!stext.atEnd()) {
        if (stext.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (stext.name() == QStringLiteral("font"))
            fontSize = stext.attributes().value(QStringLiteral("size")).toDouble();
        if (stext.name() != QStringLiteral("char"))
            continue;
        const QList<uint> code = stext.attributes().value(QStringLiteral("c")).toString().toUcs4();
        // Eight numbers, an x and a y for each of four corners. Numbers 0 and 2 are the x values
        // of the left and right ends of the upper edge.
        const QStringList quad = stext.attributes().value(QStringLiteral("quad")).toString().split(QLatin1Char(' '));
        // Spaces are skipped because our list holds none, only flags on the characters after them;
        // counting them would break the equal sizes asserted below.
        if (code.size() != 1 || quad.size() != 8 || code.front() == U' ')
            continue;
        mu.push_back({ char32_t(code.front()), quad[0].toDouble(), quad[2].toDouble(),
            stext.attributes().value(QStringLiteral("y")).toDouble(), fontSize });
    }
    ASSERT_EQ(mu.size(), chars.size());
    for (const Character& c : chars) {
        // The same code on the same baseline (the lower part of our box) and the nearest left edge.
        const auto distance = [&](const MuChar& m) {
            // The baseline is guessed at a fifth of the height above the bottom: a box from 100 to
            // 110 gives 108. A candidate 1 point off to the side and 0.5 off that baseline scores
            // 1.5, and the lowest score wins.
            return std::abs(m.left - c.box.left) + std::abs(m.baseline - (c.box.bottom - 0.2 * c.box.height()));
        };
        const MuChar* nearest = nullptr;
        for (const MuChar& m : mu) {
            if (m.code == c.code && (!nearest || distance(m) < distance(*nearest)))
                nearest = &m;
        }
        // Fatal, because the checks after it dereference the pointer.
        ASSERT_TRUE(nearest) << "no MuPDF character for " << std::uint32_t(c.code);
        EXPECT_NEAR(c.box.left, nearest->left, 0.5);
        EXPECT_NEAR(c.box.right, nearest->right, 0.5);
        EXPECT_LE(c.box.top, nearest->baseline);
        EXPECT_GE(c.box.bottom, nearest->baseline);
        // The tolerance grows with the type: a reported size of 10 allows 7.5 to 12.5.
        EXPECT_NEAR(c.size, nearest->size, 0.25 * nearest->size);
    }
}

// Each unreadable input must end in a DocumentReadException with its own message. One engine
// serves all the cases, so a failed open must not spoil the next one.
TEST(PdfReader, FilesThatCannotBeOpened)
{
    PdfFixtures fixtures;
    const QByteArray locked = fixtures.make({ QStringLiteral("password"), QStringLiteral("{out}") });
    // The bytes look random but are the same on every run: index 0 gives 0 and index 1 gives 7919
    // % 251 = 138.
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919) % 251);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    } const cases[] = {
        { "protected by a password", locked, pdfPasswordMessage() },
        { "not a PDF", random, pdfDamagedMessage() },
        { "empty", QByteArray(), pdfDamagedMessage() },
        { "only the header", QByteArray("%PDF-1.4\n"), pdfDamagedMessage() },
    };
    PdfEngine engine;
    for (const Case& c : cases) {
        try {
            readWhole(engine, c.bytes);
            // Reached only if nothing was thrown. The failure is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << c.name << " was read";
        } catch (const DocumentReadException& error) {
            EXPECT_EQ(error.message(), c.message) << c.name;
        }
    }
    EXPECT_EQ(engine.openDocuments(), 0);
}

TEST(PdfReader, ScannedPagesGetTheScanWarning)
{
    PdfFixtures fixtures;
    PdfEngine engine;
    // One letter makes one page. The letters "s" stand in places 2 and 5, and those are the page
    // numbers the warning must give, counted from 1.
    const IngestedDocument mixed = readWhole(
        engine, fixtures.make({ QStringLiteral("pages"), QStringLiteral("tstts"), QStringLiteral("{out}") }));
    EXPECT_EQ(mixed.warnings,
        QStringList(
            { QStringLiteral("Pages 2, 5 are scanned pictures without a text layer; their words are left out.") }));
    EXPECT_EQ(mixed.pageCount, 5);

    const IngestedDocument scanned
        = readWhole(engine, fixtures.make({ QStringLiteral("pages"), QStringLiteral("ss"), QStringLiteral("{out}") }));
    // Fatal, since front() on an empty list is not allowed.
    ASSERT_EQ(scanned.warnings.size(), 1);
    EXPECT_TRUE(scanned.warnings.front().startsWith(
        QStringLiteral("This PDF has no text layer: its pages are scanned pictures.")));
    EXPECT_TRUE(scanned.blocks.isEmpty());
}

TEST(PdfReader, PageBoxes)
{
    PdfFixtures fixtures;
    // A page shown turned by 90 degrees is read as displayed: wide, its text inside the wide page.
    const PdfPageContent turned = readOnePage(fixtures.make({ QStringLiteral("rotated"), QStringLiteral("{out}") }));
    // Width and height are those of a 612 by 792 page with its sides exchanged.
    EXPECT_EQ(turned.width, 792);
    EXPECT_EQ(turned.height, 612);
    // Without this, a page with no characters would pass the loop below unchecked.
    ASSERT_FALSE(turned.chars.empty());
    for (const Character& c : charactersOf(turned)) {
        EXPECT_GE(c.box.left, 0);
        EXPECT_LE(c.box.right, turned.width);
        EXPECT_GE(c.box.top, 0);
        EXPECT_LE(c.box.bottom, turned.height);
    }
    // A page box far beyond any paper is refused: the page reads as the empty placeholder.
    const PdfPageContent huge = readOnePage(fixtures.make({ QStringLiteral("huge"), QStringLiteral("{out}") }));
    // readOnePage still expects the file to open, so the refusal concerns the page and not the
    // whole document.
    EXPECT_EQ(huge.width, 612);
    EXPECT_EQ(huge.height, 792);
    EXPECT_TRUE(huge.chars.empty());
    EXPECT_TRUE(huge.figures.empty());
}

TEST(PdfReader, ProgressAndCancellationOfAFiveThousandPageFile)
{
    PdfFixtures fixtures;
    const QByteArray pdf = fixtures.make({ QStringLiteral("many"), QStringLiteral("5000"), QStringLiteral("{out}") });
    ASSERT_FALSE(pdf.isEmpty());
    PdfEngine engine;
    CancellationSignal cancellation;
    std::vector<std::pair<int, int>> seen;
    try {
        // The call is recorded before the signal is checked, so the call that cancels is in the
        // list too. At 25 the signal is set and throwIfCancelled throws from within the same call,
        // which ends the read.
        readWhole(engine, pdf, [&](int done, int count) {
            seen.emplace_back(done, count);
            if (done == 25)
                cancellation.cancel();
            cancellation.throwIfCancelled();
        });
        ADD_FAILURE() << "the read was not stopped";
    } catch (const OperationCancelledException&) { }
    // Calls 0 to 25 make 26 entries; a further one would mean that reading went on after the
    // cancellation.
    ASSERT_EQ(seen.size(), 26u);
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(seen[std::size_t(i)], std::pair(i, 5000));
    // A read broken off by an exception must close its document as well.
    EXPECT_EQ(engine.openDocuments(), 0);

    // A short file reports every page and then the end.
    std::vector<std::pair<int, int>> all;
    const IngestedDocument three
        = readWhole(engine, fixtures.make({ QStringLiteral("many"), QStringLiteral("3"), QStringLiteral("{out}") }),
            [&](int done, int count) { all.emplace_back(done, count); });
    // Three pages give four reports, because the count starts with 0 before any page is done.
    EXPECT_EQ(all, (std::vector<std::pair<int, int>> { { 0, 3 }, { 1, 3 }, { 2, 3 }, { 3, 3 } }));
    EXPECT_EQ(three.blocks.size(), 3);
}

// Document import hands a PDF to this reader, with its progress.
TEST(PdfReader, ImportedThroughDocumentIngestion)
{
    PdfFixtures fixtures;
    const QByteArray pdf = fixtures.make({ QStringLiteral("many"), QStringLiteral("2"), QStringLiteral("{out}") });
    std::vector<std::pair<int, int>> seen;
    // Import takes the reader as a function, and this one calls the form of readPdf that needs no
    // engine from the caller.
    const PdfDocumentReader reader
        = [](QByteArray bytes, DocumentProgress progress) { return readPdf(std::move(bytes), std::move(progress)); };
    // The upper-case ending in the file name must not keep the document from reaching the PDF
    // reader.
    const IngestedDocument document = testing::waitForTask(ingestDocument(
        pdf, QStringLiteral("Report.PDF"), std::nullopt, [&](int done, int count) { seen.emplace_back(done, count); },
        reader));
    EXPECT_EQ(document.pageCount, 2);
    EXPECT_EQ(document.blocks.size(), 2);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>> { { 0, 2 }, { 1, 2 }, { 2, 2 } }));
}

} // namespace
} // namespace pelmora
