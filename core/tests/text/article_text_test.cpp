/*
 * Builds articles by hand, writes them as composer markup and as plain text, and reads markup back
 * into blocks. Three directions are pinned: article to text through toComposerText and
 * toPlainText, text to article through fromPlainText, and the two chained both ways. The post form
 * is covered too: which media hang on which paragraph, and which photo becomes the cover.
 * ArticleComposerMemo is the one object here that keeps state between calls, so it is driven
 * through a sequence of edits and compared with the stateless functions after each one.
 */
#include "text/article_text.h"

#include "test_media.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Marks come before the link, so a plain linked span needs an empty set in the middle: span(url,
// {}, url). An omitted link stays std::nullopt.
ArticleSpan span(const QString& text, std::set<ArticleMark> marks = {}, std::optional<QString> link = {})
{
    return ArticleSpan { text, std::move(marks), std::move(link) };
}

// Sets the blocks and leaves the other members, such as the cover, at their defaults.
ArticleDocument documentOf(ArticleBlocks blocks)
{
    ArticleDocument d;
    d.blocks = std::move(blocks);
    return d;
}

using testing::photo;

TEST(ArticleText, InlineMarkupWritesMarksInsideOutAndLinks)
{
    // A plain span gets no markers, and the space before the bold word stays outside the
    // asterisks.
    EXPECT_EQ(composerInline({ span(QStringLiteral("a ")), span(QStringLiteral("b"), { ArticleMark::bold }) }),
        QStringLiteral("a **b**"));
    // Code sits innermost, since markers inside backticks would be read as code text. Bold and
    // italic together then give three asterisks on each side.
    EXPECT_EQ(
        composerInline({ span(QStringLiteral("x"), { ArticleMark::bold, ArticleMark::italic, ArticleMark::code }) }),
        QStringLiteral("***`x`***"));
    const QString url = QStringLiteral("https://a.example/");
    // A link whose words are its own address is written bare, without brackets.
    EXPECT_EQ(composerInline({ span(url, {}, url) }), url);
    // Neighbouring spans with the same link share one pair of brackets, and the marks go inside
    // them. Closing the link at the span border would give two links for one word.
    EXPECT_EQ(
        composerInline({ span(QStringLiteral("Do"), {}, url), span(QStringLiteral("cs"), { ArticleMark::bold }, url) }),
        QStringLiteral("[Do**cs**](https://a.example/)"));
    // Plain text has no link syntax, so the address follows the words in parentheses. Where the
    // words are only white space there is nothing to put before it, and the address stands alone.
    EXPECT_EQ(
        toPlainText(documentOf({ ArticleParagraph { QStringLiteral("p"), { span(QStringLiteral("  "), {}, url) } },
            ArticleParagraph { QStringLiteral("q"), { span(QStringLiteral("Docs"), {}, url) } } })),
        QStringLiteral("https://a.example/\n\nDocs (https://a.example/)"));
}

TEST(ArticleText, BlocksWriteTheirComposerAndPlainFaces)
{
    // The blocks hold edge values: heading levels 0 and 9 lie outside the range of one to six
    // hashes, the quote has an empty line inside and spaces around its author, the numbered list
    // starts at 3 although it also carries a dash as marker, and the first code block contains a
    // run of three backticks.
    const ArticleDocument doc = documentOf({
        ArticleHeading { QStringLiteral("h0"), { span(QStringLiteral("Low")) }, 0 },
        ArticleHeading { QStringLiteral("h9"), { span(QStringLiteral("High")) }, 9 },
        ArticleQuote { QStringLiteral("q"), { span(QStringLiteral("one\n\nthree")) }, QStringLiteral("  Someone ") },
        ArticleList { QStringLiteral("l"), { { span(QStringLiteral("a")) }, { span(QStringLiteral("b")) } }, true, 3,
            QStringLiteral("-") },
        ArticleCode { QStringLiteral("c"), QStringLiteral("x ``` y"), QStringLiteral("js") },
        ArticleCode { QStringLiteral("e"), QString(), std::nullopt },
        ArticleDivider { QStringLiteral("d") },
        ArticleImage { QStringLiteral("i"), ArticleMediaRef { QStringLiteral("m1"), {}, {}, {} } },
        ArticleEmbed { QStringLiteral("v"), QStringLiteral("https://video.example/1"), std::nullopt },
    });
    // Level 0 is written as one hash and level 9 as six. The code holding three backticks gets a
    // fence of four, as a fence of three would end early. Empty code still writes its fence around
    // an empty line, while the image writes nothing and leaves no extra blank line behind.
    EXPECT_EQ(toComposerText(doc),
        QStringLiteral("# Low\n\n###### High\n\n> one\n>\n> three\n> Someone\n\n3. a\n4. b\n\n"
                       "````js\nx ``` y\n````\n\n```\n\n```\n\n---\n\nhttps://video.example/1"));
    // Here the divider and the empty code vanish as well as the image. The quote gets curly
    // quotation marks, with its trimmed author on the line below and outside them.
    EXPECT_EQ(toPlainText(doc),
        QStringLiteral("Low\n\nHigh\n\n\u201Cone\n\nthree\u201D\nSomeone\n\n3. a\n4. b\n\nx ``` y\n\n"
                       "https://video.example/1"));
}

// Reading composer text never changes what was typed: writing the document back gives the same text.
TEST(ArticleText, ComposerTextSurvivesTheRoundTripExactly)
{
    // The asserts further down address these samples by position, so a new one belongs at the end
    // or the indexes must move. No sample may contain an empty line: the samples are later joined
    // by empty lines, and one inside a sample would split it into two blocks.
    const QStringList texts = {
        QStringLiteral("Plain words and **bold** and *it* and `code` with [a link](https://l.example/x)."),
        QStringLiteral("# Heading **strong**"), QStringLiteral("- one\n- two"), QStringLiteral("1. first\n2. second"),
        QStringLiteral("3. three\n4. four"), // not a list: the first number is not 1
        QStringLiteral("- dash\n* star"), // mixed markers: not a list
        QStringLiteral("> quoted\n> more"), QStringLiteral("```py\nprint(1)\n```"),
        QStringLiteral("~~~\ntilde fence\n~~~"), // read as code, written with backticks: stays plain
        QStringLiteral("````\nlonger fence than needed\n````"),
        QStringLiteral("an escaped \\*star\\*"), // no escapes in composer markup
        QStringLiteral("~~struck~~ text"), // strike-through is not a composer mark
        QStringLiteral("---"), QStringLiteral("__underscored__ and _single_"),
        QStringLiteral("https://bare.example/path"), QStringLiteral("Line one\nline two"),
        QStringLiteral("> a blank quoted line\n>\n> reads as two paragraphs"), // so it stays plain
    };
    // First each sample alone, so that a failure names the one text that changed.
    for (const QString& text : texts) {
        const ArticleDocument doc = fromPlainText(text, false, {}, {});
        EXPECT_EQ(toComposerText(doc), text) << text.toStdString();
    }
    const QString all = texts.join(QStringLiteral("\n\n"));
    // Then all samples in one text, where a fence or list that reads too far would swallow its
    // neighbours.
    EXPECT_EQ(toComposerText(fromPlainText(all, false, {}, {})), all);

    // which paragraphs became structure
    const ArticleDocument doc = fromPlainText(all, false, {}, {});
    // One block per sample. The fatal assert has to come first because the lines below index into
    // the list.
    ASSERT_EQ(doc.blocks.size(), texts.size());
    EXPECT_EQ(doc.blocks[1].type(), ArticleBlockType::heading);
    EXPECT_EQ(doc.blocks[2].type(), ArticleBlockType::list);
    EXPECT_EQ(doc.blocks[3].type(), ArticleBlockType::list);
    // Numbers are written from the list's start, so 3 and 4 could be written back, yet only a
    // first number of 1 makes a list when reading.
    EXPECT_EQ(doc.blocks[4].type(), ArticleBlockType::paragraph);
    EXPECT_EQ(doc.blocks[5].type(), ArticleBlockType::paragraph);
    EXPECT_EQ(doc.blocks[6].type(), ArticleBlockType::quote);
    EXPECT_EQ(doc.blocks[7].type(), ArticleBlockType::code);
    EXPECT_EQ(doc.blocks[8].type(), ArticleBlockType::paragraph);
    // Read as code, this one would be written with the shortest sufficient fence, three backticks
    // instead of four, and the typed text would change. It stays a paragraph for that reason.
    EXPECT_EQ(doc.blocks[9].type(), ArticleBlockType::paragraph);
    EXPECT_EQ(doc.blocks[12].type(), ArticleBlockType::divider);
    EXPECT_EQ(doc.blocks[16].type(), ArticleBlockType::paragraph);
    const auto* escaped = doc.blocks[10].as<ArticleParagraph>();
    ASSERT_TRUE(escaped);
    // One unmarked span with both backslashes kept: the asterisks neither open a mark nor lose the
    // character before them.
    EXPECT_EQ(escaped->spans, (ArticleSpans { span(QStringLiteral("an escaped \\*star\\*")) }));
    const auto* linked = doc.blocks[0].as<ArticleParagraph>();
    ASSERT_TRUE(linked);
    // The full stop after the link must end up in a span of its own without the link, which makes
    // the link the last span but one.
    EXPECT_EQ(linked->spans.back(), span(QStringLiteral("."), {}));
    EXPECT_EQ(linked->spans[linked->spans.size() - 2],
        span(QStringLiteral("a link"), {}, QStringLiteral("https://l.example/x")));
}

TEST(ArticleText, ArticlesSurviveComposerTextAndBack)
{
    // This goes the other way round, from blocks to text to blocks. The ids count from b0 because
    // fromPlainText numbers its blocks like that. The code keeps its leading spaces, its empty
    // line and its trailing tab and space, which any trimming would lose. The quote has no author,
    // since composer text writes an author as just another quoted line.
    const ArticleDocument doc = documentOf({
        ArticleParagraph { QStringLiteral("b0"),
            { span(QStringLiteral("Hi ")), span(QStringLiteral("you"), { ArticleMark::italic }) } },
        ArticleHeading { QStringLiteral("b1"), { span(QStringLiteral("Part")) }, 2 },
        ArticleList { QStringLiteral("b2"),
            { { span(QStringLiteral("x")) }, { span(QStringLiteral("y"), { ArticleMark::code }) } }, false, 1,
            QStringLiteral("*") },
        ArticleCode { QStringLiteral("b3"), QStringLiteral("  indented\n\ttab "), QStringLiteral("c++") },
        ArticleQuote { QStringLiteral("b4"), { span(QStringLiteral("wise")) }, std::nullopt },
    });
    const ArticleDocument back = fromPlainText(toComposerText(doc), false, {}, {});
    EXPECT_EQ(back.blocks, doc.blocks);
}

TEST(ArticleText, MediaFollowTheirParagraphsAndTheCoverIsTheFirstFreePhoto)
{
    // The key is the index of the paragraph that the media follow. Paragraph 0 claims p2, so p1 is
    // the first photo left over and becomes the cover, although both are passed in.
    ParagraphMediaMap map;
    map[0] = { QStringLiteral("p2") };
    const ArticleDocument doc = fromPlainText(
        QStringLiteral("Only paragraph"), true, map, { photo(QStringLiteral("p1")), photo(QStringLiteral("p2")) });
    ASSERT_TRUE(doc.cover);
    EXPECT_EQ(doc.cover->mediaId, QStringLiteral("p1"));
    // The paragraph and the photo behind it. The cover p1 does not appear a second time as a
    // block.
    ASSERT_EQ(doc.blocks.size(), 2);
    EXPECT_EQ(doc.blocks[0].id(), QStringLiteral("b0"));
    // Blocks made from media are numbered with an m, apart from the b of the text blocks, so that
    // the two series cannot collide.
    EXPECT_EQ(doc.blocks[1].id(), QStringLiteral("m0"));
    EXPECT_EQ(doc.blocks[1].mediaRefs().front().mediaId, QStringLiteral("p2"));

    MediaAttachment clip = photo(QStringLiteral("v1"));
    clip.mimeType = QStringLiteral("video/mp4");
    // One medium stands before the first paragraph and one after it, which decides how the post
    // below files them.
    const ArticleDocument article = documentOf({
        ArticleImage { QStringLiteral("i"), ArticleMediaRef { QStringLiteral("img"), {}, {}, {} } },
        ArticleParagraph { QStringLiteral("p"), { span(QStringLiteral("Text")) } },
        ArticleVideo { QStringLiteral("v"), ArticleMediaRef { QStringLiteral("v1"), {}, {}, {} } },
    });
    const ArticlePlainPost post = toPlainPost(article);
    EXPECT_EQ(post.text, QStringLiteral("Text"));
    EXPECT_EQ(post.mediaIds, (QStringList { QStringLiteral("img"), QStringLiteral("v1") }));
    ParagraphMediaMap expected;
    // Only v1 is listed, under paragraph 0. The image has no paragraph in front of it to hang on,
    // so it appears in mediaIds alone.
    expected[0] = { QStringLiteral("v1") };
    EXPECT_EQ(post.paragraphMedia, expected);
}

TEST(ArticleText, TheComposerMemoWritesWhatTheWholeArticleWrites)
{
    // One article edited as a person edits it (a block's words, a block added, removed, moved or turned into
    // another kind, media among the paragraphs), and a second article asked about between: the memo's text
    // and plain post are always those of the article written out whole.
    const ArticleDocument start = documentOf({
        ArticleHeading { QStringLiteral("h"), { span(QStringLiteral("Harbour")) }, 2 },
        ArticleParagraph { QStringLiteral("a"), { span(QStringLiteral("Ferries "), { ArticleMark::bold }) } },
        ArticleImage { QStringLiteral("i"), ArticleMediaRef { QStringLiteral("m1"), {}, {}, {} } },
        ArticleParagraph { QStringLiteral("b"), { span(QStringLiteral("one\n\ntwo")) } },
        ArticleGallery { QStringLiteral("g"), { ArticleMediaRef { QStringLiteral("m2") } } },
        ArticleCode { QStringLiteral("c"), QStringLiteral("x\n\ny"), QStringLiteral("js") },
    });
    // Takes the document by value and returns the changed copy, so every earlier stage stays
    // intact and can be asked about again later.
    const auto edited = [](ArticleDocument doc, auto&& change) {
        change(doc.blocks);
        return doc;
    };
    // Same id, new words: an entry remembered for id a has to be written afresh.
    const ArticleDocument typed = edited(start, [](ArticleBlocks& b) {
        b[1] = ArticleParagraph { QStringLiteral("a"), { span(QStringLiteral("Ferries leave")) } };
    });
    // An insertion near the front shifts the paragraph numbers of everything behind it, and with
    // them the keys of paragraphMedia.
    const ArticleDocument added = edited(typed, [](ArticleBlocks& b) {
        b.insert(1, ArticleParagraph { QStringLiteral("n"), { span(QStringLiteral("New")) } });
    });
    const ArticleDocument removed = edited(added, [](ArticleBlocks& b) { b.removeAt(0); });
    // The order goes from n a i b g c to g n a i b c. The gallery now stands before all paragraphs
    // and so loses the one it followed.
    const ArticleDocument moved = edited(removed, [](ArticleBlocks& b) { b.move(4, 0); });
    // Index 1 is block n after the move. It keeps its id and its words but becomes a quote, so
    // neither of them alone tells whether a remembered text still fits.
    const ArticleDocument converted = edited(moved, [](ArticleBlocks& b) {
        b[1] = ArticleQuote { QStringLiteral("n"), { span(QStringLiteral("New")) }, QStringLiteral("Me") };
    });
    // The divider reuses id a, which is a paragraph in the article above. A memo going by id alone
    // would answer with the ferry words.
    const ArticleDocument other = documentOf({ ArticleDivider { QStringLiteral("a") } });
    // Lives outside the loop on purpose: what it remembers from one document is what could spoil
    // the next.
    ArticleComposerMemo memo;
    // The repeated document asks for an unchanged answer, the return to start undoes all edits at
    // once, and the empty article must not leave its emptiness behind for the last one.
    for (const ArticleDocument& doc :
        { start, typed, typed, added, other, removed, moved, converted, start, ArticleDocument {}, converted }) {
        EXPECT_EQ(memo.composerText(doc), toComposerText(doc));
        const ArticlePlainPost memoed = memo.plainPost(doc);
        const ArticlePlainPost whole = toPlainPost(doc);
        EXPECT_EQ(memoed.text, whole.text);
        EXPECT_EQ(memoed.mediaIds, whole.mediaIds);
        EXPECT_EQ(memoed.paragraphMedia, whole.paragraphMedia);
    }
}

TEST(ArticleText, InlineFromMarkupKeepsTheSurroundingSpace)
{
    // Unlike a block reader, the inline reader trims nothing: the two spaces in front and the one
    // behind come back as spans of their own.
    EXPECT_EQ(articleInlineFromMarkup(QStringLiteral("  **x** ")),
        (ArticleSpans {
            span(QStringLiteral("  ")), span(QStringLiteral("x"), { ArticleMark::bold }), span(QStringLiteral(" ")) }));
    // White space alone is still one span, whereas a null string gives no span at all.
    EXPECT_EQ(articleInlineFromMarkup(QStringLiteral("   ")), ArticleSpans { span(QStringLiteral("   ")) });
    EXPECT_EQ(articleInlineFromMarkup(QString()), ArticleSpans {});
    EXPECT_EQ(articleInlineFromMarkup(QStringLiteral("a \\*b")), ArticleSpans { span(QStringLiteral("a \\*b")) });
}

} // namespace
} // namespace pelmora
