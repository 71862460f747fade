/*
 * Checks how buildDocumentThread spreads blocks over parts, with a part length of 100 in each
 * call. Small builders keep the tables short, and texts reduces a thread to the text of its parts.
 * Together the cases settle where a part ends, what separates two blocks and which part a picture
 * goes with.
 */
#include "documents/document_thread.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;

// Different fill characters show in the expected strings where one paragraph ends and the next
// begins.
DocumentBlock paragraph(qsizetype length, QChar fill = u'x')
{
    return DocumentParagraph { QString(length, fill), false };
}

DocumentBlock item(const QString& text)
{
    return DocumentParagraph { text, true };
}

DocumentBlock heading(const QString& text)
{
    return DocumentHeading { text, 1 };
}

// A null alt leaves the optional empty, whereas an empty string would give a present but blank
// text.
DocumentBlock picture(const char* alt = nullptr)
{
    return DocumentImage { QByteArray("png"), QStringLiteral("image/png"),
        alt ? std::optional<QString>(QString::fromUtf8(alt)) : std::nullopt, std::nullopt };
}

QStringList texts(const DocumentThread& thread)
{
    QStringList out;
    for (const DocumentThreadPart& part : thread.parts)
        out.append(part.text);
    return out;
}

TEST(DocumentThreadTest, FillsPartsWithWholeBlocksUpToThePartLength)
{
    // The separator counts towards the length: 60 + 2 + 38 is exactly 100 and fits, 60 + 2 + 50 is
    // 112 and splits. A paragraph of 300 is not cut, and its heading stays with it. A second
    // heading opens a new part even where there is room. List items are joined by one line end,
    // other blocks by two, and blank blocks drop out without parting their neighbours.
    const struct {
        QString name;
        QList<DocumentBlock> blocks;
        QStringList parts;
    } cases[] = {
        { u"empty"_s, {}, {} },
        { u"over the budget"_s, { paragraph(60), paragraph(50, u'y') }, { QString(60, u'x'), QString(50, u'y') } },
        { u"exactly the budget"_s, { paragraph(60), paragraph(38, u'y') },
            { QString(60, u'x') + u"\n\n"_s + QString(38, u'y') } },
        { u"a heading keeps its paragraph"_s, { heading(u"Title"_s), paragraph(300) },
            { u"Title\n\n"_s + QString(300, u'x') } },
        { u"two headings"_s, { heading(u"One"_s), heading(u"Two"_s), paragraph(5) }, { u"One"_s, u"Two\n\nxxxxx"_s } },
        { u"list items"_s, { item(u"• a"_s), item(u"• b"_s), item(u"• c"_s), paragraph(3) },
            { u"• a\n• b\n• c\n\nxxx"_s } },
        { u"blank blocks"_s, { item(u"• a"_s), DocumentParagraph { u"  "_s, false }, heading(u" "_s), item(u"• b"_s) },
            { u"• a\n• b"_s } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(buildDocumentThread(IngestedDocument { c.blocks, {}, {} }, 100)), c.parts)
            << qPrintable(c.name);
}

TEST(DocumentThreadTest, KeepsEveryPictureWithThePartItStandsIn)
{
    // Without any text there is still one part, with an empty text, so that the pictures have a
    // place.
    const DocumentThread onlyPictures
        = buildDocumentThread(IngestedDocument { { picture("a"), picture() }, {}, {} }, 100);
    ASSERT_EQ(onlyPictures.parts.size(), 1);
    EXPECT_EQ(onlyPictures.parts[0].text, QString());
    EXPECT_EQ(onlyPictures.parts[0].images.size(), 2);

    // "Title" and the first paragraph take 5 + 2 + 60 = 67 characters. Another 2 + 50 would make
    // 119, so the second paragraph starts the second part, and "mid", which stands before it,
    // stays in the first.
    const DocumentThread mixed = buildDocumentThread(
        IngestedDocument {
            { picture("lead"), heading(u"Title"_s), paragraph(60), picture("mid"), paragraph(50), picture("end") }, {},
            {} },
        100);
    ASSERT_EQ(mixed.parts.size(), 2);
    EXPECT_EQ(mixed.imageCount(), 3);
    EXPECT_EQ(mixed.parts[0].images.size(), 2) << "the lead picture joins the heading's part";
    EXPECT_EQ(mixed.parts[0].images[1].alt, QStringLiteral("mid"));
    EXPECT_EQ(mixed.parts[1].images.size(), 1);
    EXPECT_EQ(mixed.parts[1].images[0].alt, QStringLiteral("end"));
}

} // namespace
} // namespace pelmora
