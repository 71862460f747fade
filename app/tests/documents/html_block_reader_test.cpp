#include "documents/html_block_reader.h"
#include "documents/text_reader.h"

#include "document_tools.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::blockTexts;
using testing::lines;

const QByteArray& redPng()
{
    static const QByteArray png = testing::magickPicture(u"xc:red[2x2]"_s, u"png"_s);
    return png;
}

// Pictures by name: "red.png" is a PNG, "drawing.svg" is not postable, "boom.png" makes the loader throw.
std::optional<QByteArray> pictureByName(const QString& source)
{
    if (source == u"red.png"_s)
        return redPng();
    if (source == u"drawing.svg"_s)
        return QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>");
    if (source == u"boom.png"_s)
        throw std::runtime_error("loader failure");
    return std::nullopt;
}

QString pictureLine(const char* alt)
{
    return u"DocumentImage(image/png, %1 bytes, alt: %2)"_s.arg(redPng().size()).arg(QString::fromUtf8(alt));
}

TEST(HtmlBlockReaderTest, MakesTheBlocksOfEachKindOfMarkup)
{
    const struct {
        const char* html;
        QStringList blocks;
    } cases[] = {
        { "<p>before <img src='red.png' alt='dot'> after</p><p>next</p>",
            { u"DocumentParagraph(before after)"_s, pictureLine("dot"), u"DocumentParagraph(next)"_s } },
        { "<ul><li></li><li><ul><li>inner</li></ul></li></ul>", { u"DocumentParagraph(• inner)"_s } },
        { "<ol start='5'><li>five</li><li>six<ul><li>dot</li></ul></li></ol>",
            { u"DocumentParagraph(5. five)"_s, u"DocumentParagraph(6. six)"_s, u"DocumentParagraph(• dot)"_s } },
        { "<ol start='x'><li>one</li></ol>", { u"DocumentParagraph(1. one)"_s } },
        { "<p><a href='https://example.com/'>https://example.com/</a> <a href='/local'>here</a> "
          "<a href='mailto:me@example.com'>mail</a> <a href='https://example.com/a'>site</a></p>",
            { u"DocumentParagraph(https://example.com/ here mail site (https://example.com/a))"_s } },
        { "<figure><img src='missing.png'><figcaption>A  caption</figcaption></figure>",
            { u"DocumentParagraph(A caption)"_s } },
        { "<figure><img src='red.png' alt=' '><figcaption>Caption text</figcaption></figure>",
            { pictureLine("Caption text") } },
        { "<table><tr><th>a</th><td>b</td><td> </td><td>c</td></tr><tr><td>d\ne</td></tr></table>",
            { u"DocumentParagraph(a | b | c)"_s, u"DocumentParagraph(d e)"_s } },
        { "<p>text <video src='v.mp4'>fallback words</video> more</p>", { u"DocumentParagraph(text more)"_s } },
        { "<h2>Title <img src='red.png'></h2><h7>not a heading</h7>",
            { u"DocumentHeading(2, Title)"_s, pictureLine("none"), u"DocumentParagraph(not a heading)"_s } },
        { "<pre>  two\n  lines</pre><p>a\n   b</p>",
            { u"DocumentParagraph(two\nlines)"_s, u"DocumentParagraph(a b)"_s } },
        { "<p>x<img src=''><img></p><script>skip()</script><nav>menu</nav>", { u"DocumentParagraph(x)"_s } },
        { "<svg><image xlink:href='red.png'/></svg>", { pictureLine("none") } },
        { "<p>line<br>break</p>", { u"DocumentParagraph(line\nbreak)"_s } },
    };
    for (const auto& c : cases) {
        HtmlBlockReader reader;
        reader.read(QString::fromUtf8(c.html), pictureByName);
        EXPECT_EQ(blockTexts(reader.blocks()), lines(c.blocks)) << c.html;
    }
}

TEST(HtmlBlockReaderTest, CountsWhatItLeavesOutAcrossReads)
{
    HtmlBlockReader reader;
    reader.read(u"<p><img src='drawing.svg'><img src='boom.png'><video></video></p>"_s, pictureByName);
    reader.read(u"<img src='https://example.com/x.png'><table><tr><td>a</td></tr></table>"_s, pictureByName);
    EXPECT_EQ(lines(reader.warnings()),
        lines({ u"3 pictures were left out (missing, on the web, or in a format that cannot be posted)"_s,
            u"1 table was turned into plain text"_s, u"1 video or sound clip was left out"_s }));
}

TEST(HtmlBlockReaderTest, DecodesDataAddressesWithLineBrokenBase64)
{
    const QByteArray base64 = redPng().toBase64();
    QByteArray broken;
    for (qsizetype i = 0; i < base64.size(); i += 20)
        broken += base64.mid(i, 20) + "\n  ";
    HtmlBlockReader reader;
    reader.read(u"<img alt='inline' src='data:image/png;base64,"_s + QString::fromLatin1(broken)
            + u"'><img src='data:image/png;base64,@@@'>"_s,
        {});
    ASSERT_EQ(reader.blocks().size(), 1);
    const auto& image = std::get<DocumentImage>(reader.blocks()[0]);
    EXPECT_EQ(image.bytes, redPng());
    EXPECT_EQ(image.fileName, std::nullopt);
    EXPECT_EQ(reader.warnings().size(), 1) << "the malformed one is counted";
}

TEST(TextReaderTest, DecodesByByteOrderMarkThenUtf8ThenLatin1)
{
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        { QByteArray::fromHex("FFFE6100E900FF"), u"aé"_s },
        { QByteArray::fromHex("FEFF006100E9FF"), u"aé"_s },
        { QByteArray("caf\xC3\xA9"), u"café"_s },
        { QByteArray("caf\xE9 na\xEFve"), u"café naïve"_s },
        { QByteArray("\xEF\xBB\xBFkept"), u"\uFEFFkept"_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeDocumentText(c.bytes).toStdString(), c.text.toStdString()) << c.bytes.toHex().constData();
}

TEST(TextReaderTest, JoinsHardWrappedParagraphsAndKeepsShortLines)
{
    const QByteArray wrapped = "The quick brown fox jumps over the lazy dog near the hyphen-\r\n"
                               "ated riverbank while the morning sun rises slowly over the\r\n"
                               "hills and every bird in the valley begins to sing again.\r\n"
                               "  \t \r\n"
                               "A second paragraph follows here with enough words to fill\r\n"
                               "its line as a typewriter would have done it long ago.\r\n";
    EXPECT_EQ(blockTexts(readPlainText(wrapped).blocks),
        lines({ u"DocumentParagraph(The quick brown fox jumps over the lazy dog near the hyphenated riverbank "
                "while the morning sun rises slowly over the hills and every bird in the valley begins to sing "
                "again.)"_s,
            u"DocumentParagraph(A second paragraph follows here with enough words to fill its line as a typewriter "
            "would have done it long ago.)"_s }));
    EXPECT_EQ(blockTexts(readPlainText("short one\nshort two\n\nthird\n").blocks),
        lines({ u"DocumentParagraph(short one\nshort two)"_s, u"DocumentParagraph(third)"_s }));
    const QString longLine(70, u'x');
    EXPECT_FALSE(looksHardWrapped({ longLine, longLine, longLine }));
    EXPECT_TRUE(looksHardWrapped({ longLine, longLine, longLine, u"end"_s }));
    EXPECT_FALSE(looksHardWrapped({ QString(120, u'x'), QString(120, u'x'), QString(120, u'x'), QString(120, u'x') }));
}

TEST(TextReaderTest, MarkdownHeadingsListsAndPicturesGoThroughTheBlockReader)
{
    const IngestedDocument document
        = readMarkdown("## Part\n\n- item\n\n3. third\n\n![dot](red.png) ![gone](elsewhere.png)\n", pictureByName);
    EXPECT_EQ(blockTexts(document.blocks),
        lines({ u"DocumentHeading(2, Part)"_s, u"DocumentParagraph(• item)"_s, u"DocumentParagraph(3. third)"_s,
            pictureLine("dot") }));
    EXPECT_EQ(document.warnings.size(), 1);
    EXPECT_TRUE(readMarkdown("![dot](red.png)").blocks.isEmpty()) << "no loader, no local pictures";
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

TEST(HtmlBlockReaderTest, RefusesMarkupNestedTooDeepBeforeParsingIt)
{
    // The HTML parser's time grows with the square of the depth: 100,000 nested elements took it over a
    // minute. Elements whose end tag may be left out do not nest.
    const QByteArray deep = QByteArray("<div>").repeated(htmlNestingLimit + 1) + "x";
    try {
        readHtml(deep);
        ADD_FAILURE() << "deep markup was read";
    } catch (const DocumentReadException& error) {
        EXPECT_EQ(error.message().toStdString(),
            "PELMORA cannot read this web page: it nests its elements more than 4096 deep.");
    }
    EXPECT_EQ(testing::blockTexts(readHtml(QByteArray("<div>").repeated(1000) + "x").blocks), "DocumentParagraph(x)");
    EXPECT_EQ(readHtml(QByteArray("<p>line").repeated(htmlNestingLimit * 2)).blocks.size(), htmlNestingLimit * 2);
    EXPECT_EQ(htmlNestingEstimate("<div><!-- <div><div> --><br><img src=x/><svg><path/></svg></div>"), 2);
}

} // namespace
} // namespace pelmora
