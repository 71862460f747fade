// One Markdown source made into HTML, EPUB and Word files by pandoc, each read back by its reader, against
// the blocks the source says it holds.

#include "documents/docx_reader.h"
#include "documents/epub_reader.h"
#include "documents/text_reader.h"

#include "document_tools.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::blockTexts;

// The nested items use four spaces per level so that pandoc sees four real levels. The picture is
// named by a relative path, so it resolves only against the folder where the fixture writes
// `red.png`.
const char* const markdownSource = R"(# Travel notes

A first paragraph with a [link to the site](https://example.com/page) and an emoji 🎉.

## Lists

- one
    - two
        - three
            - four
- back

1. first
2. second

| City | Country |
|------|---------|
| Paris | France |
| Cairo | Egypt |

![Figure 1: A red square](red.png)

שלום עולם, right to left.

A note follows.[^1]

[^1]: The footnote text.
)";

// What every reader finds in the source, up to the footnote, which each format writes its own way.
QStringList commonBlocks(const QString& link, qsizetype pictureBytes)
{
    // List levels are flattened, so "four" gets the same bullet as "one". Each table row is one
    // paragraph with its cells joined by " | ", and the dashed line is gone. The byte count ties
    // the picture to the file that was put in. `link` is a parameter because Word files give only
    // the link's words.
    return {
        u"DocumentHeading(1, Travel notes)"_s,
        u"DocumentParagraph(A first paragraph with a "_s + link + u" and an emoji 🎉.)"_s,
        u"DocumentHeading(2, Lists)"_s,
        u"DocumentParagraph(• one)"_s,
        u"DocumentParagraph(• two)"_s,
        u"DocumentParagraph(• three)"_s,
        u"DocumentParagraph(• four)"_s,
        u"DocumentParagraph(• back)"_s,
        u"DocumentParagraph(1. first)"_s,
        u"DocumentParagraph(2. second)"_s,
        u"DocumentParagraph(City | Country)"_s,
        u"DocumentParagraph(Paris | France)"_s,
        u"DocumentParagraph(Cairo | Egypt)"_s,
        u"DocumentImage(image/png, %1 bytes, alt: Figure 1: A red square)"_s.arg(pictureBytes),
        u"DocumentParagraph(שלום עולם, right to left.)"_s,
    };
}

// Each test gets its own folder, holding the picture and whatever pandoc makes.
class DocumentFormatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The picture is written before any conversion, since the source refers to it. Its bytes
        // are kept because their number is part of the expected blocks.
        m_picture = testing::magickPicture(u"xc:red[16x16]"_s, u"png"_s);
        testing::writeFile(m_dir.filePath(u"red.png"_s), m_picture);
    }

    // Returns the bytes of the made file, which also stays in the folder as `name`, where a
    // checker can open it.
    QByteArray made(const QString& format, const QString& name, const QStringList& extra = {})
    {
        return testing::pandoc(m_dir.path(), QByteArray(markdownSource), format, name, extra);
    }

    QTemporaryDir m_dir;
    QByteArray m_picture;
};

TEST_F(DocumentFormatsTest, HtmlFromPandocReadsAsTheSource)
{
    // The HTML only points to the picture, so the reader needs a loader over the folder.
    const IngestedDocument document = readHtml(made(u"html5"_s, u"out.html"_s), localImageLoader(m_dir.path()));
    QStringList expected = commonBlocks(u"link to the site (https://example.com/page)"_s, m_picture.size());
    // The note is an item of a loose list (its text in a paragraph), which starts a block of its own.
    expected << u"DocumentParagraph(A note follows.1)"_s << u"DocumentParagraph(The footnote text.↩︎)"_s;
    EXPECT_EQ(blockTexts(document.blocks), testing::lines(expected));
    // Comparing the whole list also proves that the picture gave no warning.
    EXPECT_EQ(document.warnings, QStringList { u"1 table was turned into plain text"_s });
    // The order counts: the picture's warning comes before the table's.
    EXPECT_EQ(readHtml(made(u"html5"_s, u"out.html"_s)).warnings,
        QStringList({ u"1 picture was left out (missing, on the web, or in a format that cannot be posted)"_s,
            u"1 table was turned into plain text"_s }))
        << "without a loader no local picture is read";
}

TEST_F(DocumentFormatsTest, EpubFromPandocIsValidAndReadsAsTheSource)
{
    const QByteArray epub = made(u"epub3"_s, u"out.epub"_s, { u"--metadata"_s, u"title=Notes"_s });
    // An empty report means a valid book. The check reads the file from the folder, so `made` has
    // to run first.
    ASSERT_EQ(testing::epubcheckReport(m_dir.filePath(u"out.epub"_s)), QString());
    // No loader is passed, as the book carries its picture inside.
    const IngestedDocument document = readEpub(epub);
    QStringList expected = commonBlocks(u"link to the site (https://example.com/page)"_s, m_picture.size());
    // The title given to pandoc comes back as a heading ahead of the source's own.
    expected.prepend(u"DocumentHeading(1, Notes)"_s);
    // The note's mark is a link with the text "1" right after the full stop, hence "follows.1";
    // the arrow is the link back.
    expected << u"DocumentParagraph(A note follows.1)"_s << u"DocumentParagraph(The footnote text.↩︎)"_s;
    EXPECT_EQ(blockTexts(document.blocks), testing::lines(expected));
    EXPECT_EQ(document.warnings, QStringList { u"1 table was turned into plain text"_s });
}

TEST_F(DocumentFormatsTest, WordFileFromPandocReadsAsTheSource)
{
    const IngestedDocument document = readDocx(made(u"docx"_s, u"out.docx"_s));
    // The link's address is not in the text, unlike in the other formats, and neither the
    // footnote's mark nor its text appears.
    QStringList expected = commonBlocks(u"link to the site"_s, m_picture.size());
    expected << u"DocumentParagraph(A note follows.)"_s;
    EXPECT_EQ(blockTexts(document.blocks), testing::lines(expected));
    EXPECT_EQ(document.warnings, QStringList { u"1 table was turned into plain text"_s });
}

TEST_F(DocumentFormatsTest, MarkdownReadsItsOwnSource)
{
    // No pandoc here: the reader gets the source itself and the loader finds the picture.
    const IngestedDocument document = readMarkdown(QByteArray(markdownSource), localImageLoader(m_dir.path()));
    QStringList expected = commonBlocks(u"link to the site (https://example.com/page)"_s, m_picture.size());
    // Footnote syntax is not interpreted, so both the mark and the note stay as typed.
    expected << u"DocumentParagraph(A note follows.[^1])"_s << u"DocumentParagraph([^1]: The footnote text.)"_s;
    EXPECT_EQ(blockTexts(document.blocks), testing::lines(expected));
}

} // namespace
} // namespace pelmora
