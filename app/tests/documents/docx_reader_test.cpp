/*
 * Makes a Word file with python-docx, reads it with readDocx and compares blocks and warnings as
 * lines of text. The Python program and the expected list have to change together, since a
 * paragraph, list item, picture or table in the one answers to lines at the same place in the
 * other. After saving, the program rewrites two entries of the package to get contents that
 * python-docx would not write by itself. A second test feeds broken packages and checks the
 * sentence the exception carries.
 */
#include "documents/docx_reader.h"

#include "document_tools.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::blockTexts;
using testing::lines;

// A Word file made by python-docx: heading styles, a custom style based on one, outline levels, a chain of
// ten styles, a list of two levels (decimal and lowerLetter), line and page breaks, revisions, captions, a
// picture that is no postable format (an EMF header), one linked from the web, and a table.
const char* const wordFileProgram =
    R"PY(
import sys, io
import docx
from docx.enum.style import WD_STYLE_TYPE
from docx.enum.text import WD_BREAK
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls, qn
from docx.shared import Inches

d = docx.Document()
d.add_heading('Level two', 2)
mine = d.styles.add_style('My Heading', WD_STYLE_TYPE.PARAGRAPH)
mine.base_style = d.styles['Heading 2']
d.add_paragraph('Custom based on two', style='My Heading')
p = d.add_paragraph('Own outline zero')
p._p.get_or_add_pPr().append(parse_xml('<w:outlineLvl %s w:val="0"/>' % nsdecls('w')))
# a chain of ten styles: only the tenth has a level
prev = None
for i in range(10):
    s = d.styles.add_style('Chain%d' % i, WD_STYLE_TYPE.PARAGRAPH)
    if prev is not None:
        s.base_style = prev
    prev = s
d.styles['Chain0'].element.get_or_add_pPr().append(parse_xml('<w:outlineLvl %s w:val="3"/>' % nsdecls('w')))
d.add_paragraph('Too far down the chain', style='Chain9')
d.add_paragraph('One step down the chain', style='Chain1')
numbering = d.part.numbering_part.element
numbering.append(parse_xml('<w:abstractNum %s w:abstractNumId="90"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="lowerLetter"/></w:lvl></w:abstractNum>' % nsdecls('w')))
numbering.append(parse_xml('<w:num %s w:numId="77"><w:abstractNumId w:val="90"/></w:num>' % nsdecls('w')))
def item(text, level):
    p = d.add_paragraph(text)
    p._p.get_or_add_pPr().append(parse_xml('<w:numPr %s><w:ilvl w:val="%d"/><w:numId w:val="77"/></w:numPr>' % (nsdecls('w'), level)))
for t in ['first', 'second', 'third']:
    item(t, 0)
for i in range(27):
    item('sub %d' % (i + 1), 1)
item('fourth', 0)
item('again', 1)
p = d.add_paragraph('Kept ')
p.add_run('line one').add_break()
p.add_run('line two ')
p.add_run().add_break(WD_BREAK.PAGE)
p.add_run('after page')
p = d.add_paragraph('Revised: ')
p._p.append(parse_xml('<w:del %s w:id="1" w:author="a"><w:r><w:delText>gone</w:delText></w:r></w:del>' % nsdecls('w')))
p._p.append(parse_xml('<w:ins %s w:id="2" w:author="a"><w:r><w:t>added</w:t></w:r></w:ins>' % nsdecls('w')))
d.add_picture(sys.argv[1])
d.add_paragraph('Figure 1: Sales', style='Caption')
d.add_picture(sys.argv[1])
d.paragraphs[-1].runs[0]._r.xpath('.//wp:docPr')[0].set('descr', 'A described dot')
d.add_paragraph('Figure 2: Dropped caption')
d.add_paragraph('Figure 3: ' + 'long ' * 70)
d.add_picture(sys.argv[2])
d.add_picture(sys.argv[3])
t = d.add_table(rows=2, cols=2)
t.cell(0, 0).text = 'a'; t.cell(0, 1).text = 'b'; t.cell(1, 0).text = 'c'
import zipfile
saved = io.BytesIO()
d.save(saved)
out = io.BytesIO()
with zipfile.ZipFile(saved) as src, zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as dst:
    for info in src.infolist():
        data = src.read(info.filename)
        if info.filename == 'word/media/image2.png':
            data = b'\x01\x00\x00\x00' + b'\x00' * 100  # an EMF header: no picture the networks take
        if info.filename == 'word/_rels/document.xml.rels':
            data = data.replace(b'Target="media/image3.png"', b'Target="https://example.com/x.png" TargetMode="External"')
        dst.writestr(info.filename, data)
sys.stdout.buffer.write(out.getvalue())
)PY";

TEST(DocxReaderTest, ReadsStylesListsCaptionsAndPicturesAsWordWritesThem)
{
    QTemporaryDir dir;
    QStringList pictures;
    // The order is the order of the script's arguments: red is sys.argv[1], blue [2] and green
    // [3]. Three colours are needed because python-docx stores equal pictures only once. Red is
    // added twice and stays image1.png, so blue becomes image2.png, whose bytes the script
    // replaces, and green image3.png, which it turns into a link to the web.
    for (const char* colour : { "red", "blue", "green" }) {
        const QString path = dir.filePath(QString::fromLatin1(colour) + u".png"_s);
        testing::writeFile(path, testing::magickPicture(u"xc:%1[3x3]"_s.arg(QString::fromLatin1(colour)), u"png"_s));
        pictures.append(path);
    }
    // Only the size of this picture enters the expectation, as the byte count in the two image
    // lines.
    const QByteArray red = testing::magickPicture(u"xc:red[3x3]"_s, u"png"_s);
    const IngestedDocument document = readDocx(testing::python(QString::fromUtf8(wordFileProgram), pictures));

    // Word counts outline levels from 0, so the value 0 gives heading 1 and the value 3 gives
    // heading 4. A style without a level takes it from the style it is based on: Chain1 reaches
    // Chain0 in one step, but Chain9 would need nine, which is further than the reader follows, so
    // that text stays a plain paragraph.
    QStringList expected { u"DocumentHeading(2, Level two)"_s, u"DocumentHeading(2, Custom based on two)"_s,
        u"DocumentHeading(1, Own outline zero)"_s, u"DocumentParagraph(Too far down the chain)"_s,
        u"DocumentHeading(4, One step down the chain)"_s, u"DocumentParagraph(1. first)"_s,
        u"DocumentParagraph(2. second)"_s, u"DocumentParagraph(3. third)"_s };
    // The letters start over after z: i = 25 gives "z. sub 26" and i = 26 gives "a. sub 27".
    for (int i = 0; i < 27; ++i)
        expected.append(u"DocumentParagraph(%1. sub %2)"_s.arg(QChar(u'a' + i % 26)).arg(i + 1));
    // The outer list goes on at 4 after its sub-items, while the inner one starts at a again under
    // the new outer item. A line break stays as a line end, a page break does not. Deleted text is
    // gone and inserted text is kept. The caption after the first picture becomes its alt text;
    // the second picture has a description, which wins, and its caption is dropped. Blue and green
    // leave no block. The empty last table cell leaves no separator behind "c".
    expected << u"DocumentParagraph(4. fourth)"_s << u"DocumentParagraph(a. again)"_s
             << u"DocumentParagraph(Kept line one\nline two after page)"_s << u"DocumentParagraph(Revised: added)"_s
             << u"DocumentImage(image/png, %1 bytes, alt: Figure 1: Sales)"_s.arg(red.size())
             << u"DocumentImage(image/png, %1 bytes, alt: A described dot)"_s.arg(red.size())
             << u"DocumentParagraph(Figure 3:"_s + QString(u" long"_s).repeated(70) + u")"_s
             << u"DocumentParagraph(a | b)"_s << u"DocumentParagraph(c)"_s;
    EXPECT_EQ(blockTexts(document.blocks), lines(expected));
    // One warning each for the replaced image2.png, the linked image3.png and the table; their
    // order is compared too.
    EXPECT_EQ(lines(document.warnings),
        lines({ u"1 picture is in a format that cannot be posted (such as a Word drawing) and was left out"_s,
            u"1 linked picture was left out: they are not inside the file"_s,
            u"1 table was turned into plain text"_s }));
    // Three headings, a plain paragraph and a heading fill the places 0 to 4, so place 5 is "1.
    // first". The text form does not show the list flag, hence the look at the block itself;
    // std::get would throw on another type.
    ASSERT_TRUE(std::holds_alternative<DocumentParagraph>(document.blocks[5]));
    EXPECT_TRUE(std::get<DocumentParagraph>(document.blocks[5]).listItem);
    // Counted from the end: two pictures, the "Figure 3" paragraph and two table rows make five,
    // so this is the first picture.
    EXPECT_EQ(std::get<DocumentImage>(document.blocks[document.blocks.size() - 5]).fileName, u"image1.png"_s);
}

TEST(DocxReaderTest, RefusesFilesThatAreNoWordDocumentWithItsSentence)
{
    // The three cases fail one step later each time: no ZIP at all, a ZIP without the main
    // document, and a main document whose XML breaks off. The last two share one sentence.
    const struct {
        QByteArray bytes;
        QString message;
    } cases[] = {
        { QByteArray("not a zip at all"), u"This Word file is damaged: it is not a ZIP package."_s },
        { testing::zipPackage({ { u"word/other.xml"_s, "<a/>" } }),
            u"This Word file has no readable word/document.xml."_s },
        { testing::zipPackage({ { u"word/document.xml"_s, "<w:document><w:body>" } }),
            u"This Word file has no readable word/document.xml."_s },
    };
    for (const auto& c : cases) {
        try {
            readDocx(c.bytes);
            // Reached only when readDocx returns normally; without it a file that is wrongly
            // accepted would pass unnoticed.
            ADD_FAILURE() << c.bytes.left(40).constData();
        } catch (const DocumentReadException& error) {
            EXPECT_EQ(error.message().toStdString(), c.message.toStdString());
        }
    }
}

} // namespace
} // namespace pelmora
