/*
 * Checks the Markdown rendering of articles in two ways. The first tests compare escaping, inline
 * spans, blocks and covers with exact expected strings and with the issue codes in the render's
 * report. The oracle tests instead render or escape input, hand the Markdown to Node scripts that
 * parse it, and compare the parsed result with the input or with the HTML renderer's tags. Small
 * builders at the top make spans, attachments and one-call renders, and uploadedAssets turns
 * attachments into the addresses the expected strings contain. The last test pins the report codes
 * of one shared fixture for three dialects.
 */
#include "article/article_html.h"
#include "article/article_markdown.h"

#include "article_fixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUrl>

#include <random>

namespace pelmora {
namespace {

using testing::q;
using testing::uploadedAssets;

ArticleSpan mdSpan(const char* text, std::set<ArticleMark> marks = {}, std::optional<QString> link = {})
{
    return ArticleSpan { q(text), std::move(marks), std::move(link) };
}

// The id doubles as the path, so one short name such as p1 identifies the attachment in blocks and
// in the expected media addresses.
MediaAttachment mdAttachment(const char* id, const char* mime)
{
    MediaAttachment m;
    m.id = q(id);
    m.path = q(id);
    m.mimeType = q(mime);
    return m;
}

// Keeps the report's order and its repeats, so a comparison with an expected list fails when the
// same codes arrive in another sequence or number.
QStringList mdCodes(const ArticleRenderReport& report)
{
    QStringList out;
    for (const ArticleRenderIssue& issue : report.issues())
        out.append(issue.code);
    return out;
}

// Renders an article that has blocks but no title, cover or other fields, so the report holds what
// the blocks cause. The network name stays DEV whatever the dialect; tests that need another name
// call renderMarkdown themselves.
ArticleRender<QString> markdownOf(const ArticleBlocks& blocks,
    ArticleMarkdownDialect dialect = ArticleMarkdownDialect::devto, const ArticleAssets& assets = {},
    const QStringList& tags = {})
{
    ArticleDocument article;
    article.blocks = blocks;
    return renderMarkdown(article, assets, dialect, q("DEV"), std::nullopt, tags);
}

TEST(MarkdownEscape, LiteralPunctuationAndLineStarts)
{
    struct Case {
        const char* text;
        const char* markdown;
    };
    // The backslash goes before the delimiter in "1. one" because Markdown does not treat a
    // backslash before a digit as an escape. Ten digits need none: CommonMark list numbers have at
    // most nine. "-dash" stays because a bullet needs white space after it, while a lone "+" would
    // be an empty list item. An ampersand is escaped where it begins a character reference, not
    // before a space. A line break becomes two spaces and a newline, which is a hard break; a bare
    // newline would be a soft one.
    const Case cases[] = {
        { "a*b_c`d[e]f<g>h~i|j\\k", "a\\*b\\_c\\`d\\[e\\]f\\<g\\>h\\~i\\|j\\\\k" },
        { "1. one", "1\\. one" },
        { "  12) twelve", "  12\\) twelve" },
        { "1234567890. many", "1234567890. many" },
        { "# hash", "\\# hash" },
        { "- dash", "\\- dash" },
        { "-dash", "-dash" },
        { "+", "\\+" },
        { "---", "\\---" },
        { "=== ", "\\=== " },
        { "&amp; &#39; & x", "\\&amp; \\&#39; & x" },
        { "a\nb", "a  \nb" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(markdownEscape(q(c.text)), q(c.markdown)) << c.text;
}

TEST(MarkdownInline, MarksLinksAndAutolinks)
{
    struct Case {
        const char* name;
        ArticleSpans spans;
        const char* markdown;
    };
    // Spaces move outside the marks because "** word **" is not emphasis in Markdown, and a span
    // of nothing but spaces loses its mark. Code that contains one backtick gets a fence of two,
    // and code that begins with one also gets padding spaces, which a reader strips. Neighbouring
    // spans with the same address share one link, with bold kept inside it. The angle form needs a
    // scheme, so "/page" takes the bracket form although its text equals its address. In running
    // text the sentence's full stop stays outside the autolink.
    const Case cases[] = {
        { "bold inside spaces", { mdSpan(" word ", { ArticleMark::bold }) }, " **word** " },
        { "italic spaces", { mdSpan("   ", { ArticleMark::italic }) }, "   " },
        { "code with backtick", { mdSpan("a`b", { ArticleMark::code }) }, "``a`b``" },
        { "code starting with backtick", { mdSpan("`a", { ArticleMark::code, ArticleMark::bold }) }, "**`` `a ``**" },
        { "autolink form", { mdSpan("https://x.example/a", {}, q("https://x.example/a")) }, "<https://x.example/a>" },
        { "link with text",
            { mdSpan("the ", {}, q("https://x.example/a")),
                mdSpan("site", { ArticleMark::bold }, q("https://x.example/a")) },
            "[the **site**](https://x.example/a)" },
        { "link with a space", { mdSpan("x", {}, q("https://x.example/a b>(c)")) },
            "[x](<https://x.example/a%20b%3E(c)>)" },
        { "relative link", { mdSpan("/page", {}, q("/page")) }, "[/page](/page)" },
        { "javascript link", { mdSpan("click", {}, q("javascript:alert(1)")) }, "click" },
        { "plain autolink", { mdSpan("see https://x.example/a. and x.example") },
            "see <https://x.example/a>. and x.example" },
        { "number at start", { mdSpan("1. not a list *really*") }, "1\\. not a list \\*really\\*" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(markdownInline(c.spans), q(c.markdown)) << c.name;
}

TEST(MarkdownRender, BlocksPerDialect)
{
    MediaList media
        = { mdAttachment("p1", "image/jpeg"), mdAttachment("s1", "audio/mpeg"), mdAttachment("s2", "audio/mpeg") };
    // Only s1 gets tags. s2 stays nameless, which is what makes the "sound without a name" case
    // fall back to the word Listen.
    media[1].extras.edit().audioTags = AudioTags { q("Song"), q("Band") };
    const ArticleAssets assets = uploadedAssets(media);
    struct Case {
        const char* name;
        ArticleBlock block;
        ArticleMarkdownDialect dialect;
        const char* markdown;
        QStringList codes;
    };
    const auto devto = ArticleMarkdownDialect::devto;
    // Heading level 9 is cut to six hashes, and its line break becomes a space because such a
    // heading is one line. The list starts at 9, so its continuation line is indented three
    // spaces, the width of "9. ", and the next item is 10. Four backticks inside the code need a
    // fence of five. The video block points at a JPEG attachment and gives an empty body plus a
    // code. The gallery skips its unknown item, reports gallery_partial before gallery_as_images,
    // and adds no code for its caption.
    const Case cases[] = {
        { "heading", ArticleHeading { q("h"), { mdSpan("a\nb") }, 9 }, devto, "###### a b", {} },
        { "quote", ArticleQuote { q("q"), { mdSpan("one\n\ntwo") }, q("Ann") }, devto, "> one\n>\n> two\n>\n> Ann",
            {} },
        { "list", ArticleList { q("l"), { { mdSpan("a\nb") }, { mdSpan("c") } }, true, 9 }, devto,
            "9. a  \n   b\n10. c", {} },
        { "code", ArticleCode { q("c"), q("a ```` b"), q("js") }, devto, "`````js\na ```` b\n`````", {} },
        { "divider", ArticleDivider { q("d") }, devto, "***", {} },
        { "photo", ArticleImage { q("i"), { q("p1"), q("Cap*"), q("[alt]\\x") } }, devto,
            "![alt x](https://media.example.com/p1)\n\n*Cap\\**", { q("caption_as_text") } },
        { "video", ArticleVideo { q("v"), { q("p1") } }, devto, "", { q("media_unavailable") } },
        { "sound by tags", ArticleAudio { q("a"), { q("s1"), std::nullopt, std::nullopt, q("Me") } }, devto,
            "[Band – Song](https://media.example.com/s1)  \n*Me*", { q("audio_as_link") } },
        { "sound without a name", ArticleAudio { q("a"), { q("s2") } }, devto, "[Listen](https://media.example.com/s2)",
            { q("audio_as_link") } },
        { "DEV embed", ArticleEmbed { q("e"), q(" https://x.example/v "), q("Cap") }, devto,
            "{% embed https://x.example/v %}\n\n*Cap*", { q("caption_as_text") } },
        { "Hashnode embed", ArticleEmbed { q("e"), q("https://x.example/v") }, ArticleMarkdownDialect::hashnode,
            "%[https://x.example/v]", {} },
        { "WriteFreely embed", ArticleEmbed { q("e"), q("https://x.example/v"), q("Cap") },
            ArticleMarkdownDialect::writeFreely, "[Cap](https://x.example/v)", { q("embed_as_link") } },
        { "CommonMark embed", ArticleEmbed { q("e"), q("https://x.example/v") }, ArticleMarkdownDialect::commonMark,
            "<https://x.example/v>", { q("embed_as_link") } },
        { "unsafe DEV embed", ArticleEmbed { q("e"), q("javascript:x") }, devto, "javascript:x", {} },
        { "gallery", ArticleGallery { q("g"), { { q("p1") }, { q("none") } }, q("G") }, devto,
            "![](https://media.example.com/p1)\n\n*G*", { q("gallery_partial"), q("gallery_as_images") } },
    };
    for (const Case& c : cases) {
        const auto render = markdownOf({ c.block }, c.dialect, assets);
        // The whole body is compared, so a stray newline at its end fails the case as surely as
        // wrong markup does.
        EXPECT_EQ(render.body, q(c.markdown)) << c.name;
        EXPECT_EQ(mdCodes(render.report), c.codes) << c.name;
    }
    // Tags become one line of hashtags after the text. Spaces and the exclamation mark are dropped
    // but the underscore stays, unescaped, so the first two tags remain different. "?!" has
    // nothing left and is skipped, and the second "travel" is not repeated.
    const auto tagged = markdownOf({ ArticleParagraph::plain(q("p"), q("Text")) }, ArticleMarkdownDialect::writeFreely,
        assets, { q("Café Life"), q("Café_Life!"), q("travel"), q("?!"), q("travel") });
    EXPECT_EQ(tagged.body, q("Text\n\n#CaféLife #Café_Life #travel"));
}

TEST(MarkdownRender, CoverInTheBodyOnlyWhereTheDialectHasNoCoverField)
{
    const MediaList media = { mdAttachment("c", "image/png") };
    ArticleDocument article;
    // The second value is the caption, which explains why Coast is expected as an italic line
    // while the image's alternative text is empty.
    article.cover = ArticleMediaRef { q("c"), q("Coast") };
    const auto writeFreely
        = renderMarkdown(article, uploadedAssets(media), ArticleMarkdownDialect::writeFreely, q("WF"));
    EXPECT_EQ(writeFreely.body, q("![](https://media.example.com/c)\n\n*Coast*"));
    // The cover's caption adds no caption_as_text of its own; cover_in_body is the single code for
    // both the image and its caption.
    EXPECT_EQ(mdCodes(writeFreely.report), QStringList({ q("cover_in_body") }));
    const auto devto = renderMarkdown(article, uploadedAssets(media), ArticleMarkdownDialect::devto, q("DEV"));
    EXPECT_EQ(devto.body, QString());
    EXPECT_TRUE(devto.report.isEmpty());
    // With no assets the cover cannot be resolved, and that is reported even for a dialect that
    // would not put it in the body.
    const auto missing = renderMarkdown(article, {}, ArticleMarkdownDialect::hashnode, q("Hashnode"));
    EXPECT_EQ(mdCodes(missing.report), QStringList({ q("media_unavailable") }));
}

// Sends both lists in one Node run; a caller with nothing for one of them passes an empty list.
// Callers match replies to inputs by index. A text's reply has "literal" and "markup", and a
// document's reply is an array of blocks with "tag" and "text".
Json readCommonMark(const QStringList& texts, const QStringList& documents)
{
    return testing::runNodeScript(QStringLiteral(PELMORA_ARTICLE_ORACLES "/commonmark_read.js"),
        Json { { "texts", toJson(texts) }, { "documents", toJson(documents) } });
}

// Seeded texts of Markdown's punctuation, digits, words and line breaks; no white space at a line's edges
// (Markdown drops it) and no empty lines (they end a paragraph).
QStringList seededTexts(int count)
{
    // The pieces are chosen to form constructs when they meet: "&", "amp" and ";" make a character
    // reference, and "1", "." and a space make a list marker. Adding, removing or moving a piece
    // changes the texts the seed produces.
    const QStringList pieces
        = { q("\\"), q("`"), q("*"), q("_"), q("["), q("]"), q("<"), q(">"), q("~"), q("|"), q("&"), q("#"), q(";"),
              q("-"), q("+"), q("="), q("."), q(")"), q("("), q("!"), q("1"), q("42"), q("amp"), q("#39"), q("word"),
              q("é"), q("😀"), q(" "), q("\n"), q("http://x.example/"), q("{% x %}"), q("%["), q("\""), q("'") };
    // The fixed seed makes a failing text come back on the next run. The standard fixes this
    // engine's output but not that of its distributions, so the remainder operator below keeps the
    // sequence the same across standard libraries.
    std::mt19937 random(20261229);
    QStringList texts;
    // Counts the texts kept rather than the attempts, because a draw of only spaces and line
    // breaks adds nothing.
    while (texts.size() < count) {
        QString text;
        const int length = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i)
            text += pieces[static_cast<qsizetype>(random() % pieces.size())];
        QStringList lines;
        // Trims each line and drops the empty ones. The pieces "word", " ", "\n", "\n", " " and
        // "1" end up as "word\n1".
        for (const QString& line : text.split(u'\n')) {
            if (!line.trimmed().isEmpty())
                lines.append(line.trimmed());
        }
        if (!lines.isEmpty())
            texts.append(lines.join(u'\n'));
    }
    return texts;
}

TEST(MarkdownOracle, CommonMarkReadsEveryEscapedTextBack)
{
    // Fixed texts come first so the known constructs are tried whatever the seed yields. Several
    // matter on a later line: "---" or a single "=" under a line of text would turn that text into
    // a heading. "3.14 is pi" covers a digit and a dot with no space after it, which is no list
    // marker.
    QStringList texts = { q("*not emphasis*"), q("_x_"), q("# not a heading"), q("1. not a list"), q("- not a list"),
        q("+ no"), q("---"), q("==="), q("> no quote"), q("<b>no html</b>"), q("[no](link)"), q("![no](image)"),
        q("`no code`"), q("&amp; &copy; &#35; &#x23;"), q("a\\"), q("line\n2) two\n# three\n---"), q("~~no~~"),
        q("<https://no.example/>"), q("a | b"), q("3.14 is pi"), q("word\n=") };
    texts += seededTexts(3000);
    QStringList escaped;
    for (const QString& text : texts)
        escaped.append(markdownEscape(text));
    // One process reads the whole batch; starting Node for each of more than 3000 texts would be
    // far slower.
    const Json read = readCommonMark(escaped, {});
    // Must stop the test on a mismatch, since the loop below indexes the reply by the position of
    // the input.
    ASSERT_EQ(read["texts"].size(), static_cast<std::size_t>(texts.size()));
    int failures = 0;
    // Ends after ten failures, so one broken escaping rule does not print thousands of texts.
    for (qsizetype i = 0; i < texts.size() && failures < 10; ++i) {
        const Json& got = read["texts"][static_cast<std::size_t>(i)];
        const QString literal = toQString(got["literal"].get<std::string>());
        // Both conditions count: the characters must be unchanged, and the parser must have found
        // no markup among them.
        if (literal != texts[i] || !got["markup"].empty()) {
            ++failures;
            ADD_FAILURE() << "text: " << texts[i].toStdString() << "\nescaped: " << escaped[i].toStdString()
                          << "\nread: " << got.dump();
        }
    }
}

TEST(MarkdownOracle, TheMarkdownHasTheBlocksOfTheHtml)
{
    auto fixture = testing::loadArticleFixture(q("every_block.json"));
    // The text blocks only: media are figures in HTML and paragraphs of images in Markdown.
    ArticleBlocks textBlocks;
    for (const ArticleBlock& block : fixture.article.blocks) {
        // Depends on the order of the ArticleBlockType values: everything strictly between heading
        // and quote is left out. A new text type placed in that range would silently drop out of
        // this test.
        if (block.type() <= ArticleBlockType::heading || block.type() >= ArticleBlockType::quote)
            textBlocks.append(block);
    }
    ArticleDocument article;
    article.blocks = textBlocks;
    // No assets are passed because the media blocks have been filtered out. The builder below
    // takes the same network name for the HTML side.
    const QString markdown = renderMarkdown(article, {}, ArticleMarkdownDialect::commonMark, q("Net")).body;
    const Json read = readCommonMark({}, { markdown });
    QStringList markdownTags;
    for (const Json& block : read["documents"][0])
        markdownTags.append(toQString(block["tag"].get<std::string>()));
    QStringList htmlTags;
    ArticleReportBuilder builder(q("Net"));
    for (const ArticleBlock& block : textBlocks) {
        // A block without HTML counts as an empty string and adds no tag, so the Markdown must
        // show no block for it either.
        const QString html = semanticHtmlBlock(block, builder).value_or(QString());
        // Takes the name between "<" and the first space or ">". For "<h2>" the match is at index
        // 3, so two characters from index 1 give "h2".
        if (!html.isEmpty())
            htmlTags.append(html.mid(1, html.indexOf(QRegularExpression(q("[ >]"))) - 1));
    }
    EXPECT_EQ(markdownTags, htmlTags) << markdown.toStdString();
    // The paragraphs and headings read back as the article's own words.
    const Json& first = read["documents"][0][0];
    // The fixture's first two text blocks must each have a text, because value() throws on an
    // empty optional. Their positions match the parsed blocks as long as the tag lists above
    // agree.
    EXPECT_EQ(toQString(first["text"].get<std::string>()), textBlocks[0].text().value());
    EXPECT_EQ(toQString(read["documents"][0][1]["text"].get<std::string>()), textBlocks[1].text().value());
}

// The reply has one list per document, in the order sent. Its entries have "protocol",
// "destination" and "text", and images are listed along with links.
Json readCommonMarkLinks(const QStringList& documents)
{
    return testing::runNodeScript(
        QStringLiteral(PELMORA_ARTICLE_ORACLES "/commonmark_links.js"), Json { { "documents", toJson(documents) } });
}

// A dialect missing from this array is not tried by the crafted address test, so a new one has to
// be added here by hand.
constexpr ArticleMarkdownDialect markdownDialects[] = { ArticleMarkdownDialect::devto, ArticleMarkdownDialect::hashnode,
    ArticleMarkdownDialect::writeFreely, ArticleMarkdownDialect::commonMark };

// An article carrying the address everywhere an address can go: a link with other text, a link whose text is
// the address, a photo, a gallery, a sound file, an embed with and without a caption, and the cover.
std::pair<ArticleDocument, ArticleAssets> everyPlaceOf(const QString& address)
{
    const MediaList media = { mdAttachment("p", "image/png"), mdAttachment("s", "audio/mpeg") };
    ArticleAssets assets = uploadedAssets(media);
    // Replaces the address of both uploads, which puts it into the photo, the gallery, the sound
    // file and the cover at once, since the first three blocks of media and the cover refer to p
    // or s.
    for (ArticleAsset& asset : assets.assets)
        asset.url = address;
    ArticleDocument article;
    article.cover = ArticleMediaRef { q("p"), q("Cover") };
    article.blocks = {
        ArticleParagraph { q("a"), { mdSpan("before "), ArticleSpan { q("click"), {}, address } } },
        ArticleParagraph { q("b"), { ArticleSpan { address, {}, address } } },
        ArticleImage { q("i"), { q("p"), std::nullopt, q("alt") } },
        ArticleGallery { q("g"), { { q("p") }, { q("p") } } },
        ArticleAudio { q("s"), { q("s") } },
        ArticleEmbed { q("e1"), address },
        ArticleEmbed { q("e2"), address, q("Watch") },
    };
    return { article, assets };
}

TEST(MarkdownOracle, NoCraftedAddressBecomesALinkOfAnotherScheme)
{
    // Character references a Markdown reader decodes in a destination, controls a browser drops, and
    // addresses that end an embed line and open a link of their own.
    const QStringList addresses = { q("javascript&#58;alert(1)"), q("javascript&#x3A;alert(1)"),
        q("&#106;avascript:alert(1)"), q("&#x6A;avascript:alert(1)"), q("&#0000106avascript:alert(1)"),
        q("javascript&colon;alert(1)"), q("java&#x09;script:alert(1)"), q("java&Tab;script:alert(1)"),
        q("java&NewLine;script:alert(1)"), q("&#1;javascript:alert(1)"), q("&#32;javascript:alert(1)"),
        q("data&colon;text/html,<script>alert(1)</script>"), q("vb&#115;cript:msgbox(1)"), q("\tjava\nscript:alert(1)"),
        q("https://x.example/](javascript:alert(1))"), q("https://x.example/[a](javascript:alert(1))"),
        q("https://x.example/%}[a](javascript:alert(1))"), q("https://x.example/<a href=\"javascript:alert(1)\">"),
        q("https://x.example/\\](javascript:alert(1))"), q("https://x.example/a\\&#41;[b](javascript:alert(1))") };
    QStringList documents;
    QStringList sources;
    // Twenty addresses in four dialects give 80 documents. The sources list grows in step with
    // them, so a failure can name the address and dialect behind its index.
    for (const QString& address : addresses) {
        const auto [article, assets] = everyPlaceOf(address);
        for (const auto dialect : markdownDialects) {
            documents.append(renderMarkdown(article, assets, dialect, q("Net")).body);
            sources.append(address + u" / " + toString(dialect));
        }
    }
    const Json read = readCommonMarkLinks(documents);
    ASSERT_EQ(read["documents"].size(), static_cast<std::size_t>(documents.size()));
    for (qsizetype i = 0; i < documents.size(); ++i) {
        // A document may have fewer links than places, or none: writing an address as plain text
        // is an accepted result. What is checked is the scheme of each link the parser does find.
        for (const Json& link : read["documents"][static_cast<std::size_t>(i)]) {
            const std::string protocol = link["protocol"].get<std::string>();
            EXPECT_TRUE(protocol == "https:" || protocol == "http:" || protocol == "mailto:")
                << sources[i].toStdString() << "\nmarkdown: " << documents[i].toStdString()
                << "\nread: " << link.dump();
        }
    }
}

TEST(MarkdownOracle, AddressesAndAlternativeTextsReadBackAsWritten)
{
    struct Case {
        const char* address;
        const char* alt;
    };
    // These addresses and texts contain characters that Markdown would otherwise interpret.
    // "&amp;" in an address must come back as those five characters and not as "&", and "\*" must
    // keep its backslash.
    const Case cases[] = {
        { "https://x.example/?a=1&amp;b=2", "*not emphasis* and _this_" },
        { "https://x.example/?q=&#106;&lt;", "`no code` &amp; &copy; <b>no html</b>" },
        { "https://x.example/a\\*b\\\\c", "a ~~b~~ | c" },
        { "https://x.example/a b(c)&amp;\\d", "# 1. - not blocks" },
        { "mailto:a@x.example?subject=&quot;", "!" },
    };
    const MediaList media = { mdAttachment("p", "image/png") };
    QStringList documents;
    for (const Case& c : cases) {
        ArticleAssets assets = uploadedAssets(media);
        assets.assets[0].url = q(c.address);
        ArticleDocument article;
        // The order of the three blocks fixes the order of the links read below: a link with other
        // text, a link whose text is its address, then the image.
        article.blocks = { ArticleParagraph { q("a"), { ArticleSpan { q("link"), {}, q(c.address) } } },
            ArticleParagraph { q("b"), { ArticleSpan { q(c.address), {}, q(c.address) } } },
            ArticleImage { q("i"), { q("p"), std::nullopt, q(c.alt) } } };
        documents.append(renderMarkdown(article, assets, ArticleMarkdownDialect::commonMark, q("Net")).body);
    }
    const Json read = readCommonMarkLinks(documents);
    ASSERT_EQ(read["documents"].size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Json& links = read["documents"][i];
        // Has to stop the test when it fails, because links[2] is read further down.
        ASSERT_EQ(links.size(), 3U) << documents[static_cast<qsizetype>(i)].toStdString();
        // commonmark.js percent-encodes what a URL cannot hold; the address itself is what was written.
        const QString address = q(cases[i].address);
        // Decoding turns "%20" back into the space of "a b(c)". This works because no address in
        // the cases contains a percent sign itself; one that did would be changed by the decoding
        // and compare unequal.
        for (const Json& link : links)
            EXPECT_EQ(
                QUrl::fromPercentEncoding(QByteArray::fromStdString(link["destination"].get<std::string>())), address)
                << documents[static_cast<qsizetype>(i)].toStdString();
        // The third entry is the image, whose "text" is its alternative text. It is compared
        // without any decoding.
        EXPECT_EQ(toQString(links[2]["text"].get<std::string>()), q(cases[i].alt))
            << documents[static_cast<qsizetype>(i)].toStdString();
    }
}

TEST(MarkdownOracle, NeighbouringListsStayApartAndEmptyLinesStayInTheirParagraph)
{
    // The items are the same in each list, so two lists differ at most in kind, marker and start
    // number. Numbered lists are given "-" too, and the expected "1. one" shows that the marker
    // does not affect them.
    const auto list = [](bool ordered, const char* marker, std::int64_t start = 1) {
        return ArticleList { q("l"), { { mdSpan("one") }, { mdSpan("two") } }, ordered, start, q(marker) };
    };
    struct Case {
        const char* name;
        ArticleBlocks blocks;
        QStringList tags;
        QStringList texts;
        const char* starts; // the Markdown's first characters
    };
    // Markdown joins neighbouring lists that use the same marker, so a lost separation shows up as
    // one "ul" where two are expected. An empty list writes nothing, yet its neighbours must still
    // stay apart. An unknown marker falls back to "-". In the text cases a line with just a space
    // reads back as empty, and "\r\n" or a lone "\r" counts as one line break. An image with a
    // caption gives two paragraphs, the first with no text. A list's text is its items run
    // together, hence "a\n\nbc".
    const Case cases[] = {
        { "two bullet lists", { list(false, "-"), list(false, "-") }, { q("ul"), q("ul") }, {}, "- one" },
        { "three bullet lists", { list(false, "*"), list(false, "*"), list(false, "*") }, { q("ul"), q("ul"), q("ul") },
            {}, "* one" },
        { "stored plus", { list(false, "+"), list(false, "-") }, { q("ul"), q("ul") }, {}, "+ one" },
        { "unknown marker", { list(false, "•"), list(false, "-") }, { q("ul"), q("ul") }, {}, "- one" },
        { "two numbered lists", { list(true, "-"), list(true, "-", 3) }, { q("ol"), q("ol") }, {}, "1. one" },
        { "numbered then bullets then numbered", { list(true, "-"), list(false, "-"), list(true, "-") },
            { q("ol"), q("ul"), q("ol") }, {}, "1. one" },
        { "an empty list between", { list(false, "-"), ArticleList { q("e"), {}, false, 1, q("-") }, list(false, "-") },
            { q("ul"), q("ul") }, {}, "- one" },
        { "empty line in a paragraph", { ArticleParagraph::plain(q("p"), q("a\n\nb\n \n\nc")) }, { q("p") },
            { q("a\n\nb\n\n\nc") }, "a" },
        { "empty line across spans",
            { ArticleParagraph { q("p"), { mdSpan("a\n"), mdSpan("\nb", { ArticleMark::bold }) } } }, { q("p") },
            { q("a\n\nb") }, "a" },
        { "carriage returns", { ArticleParagraph::plain(q("p"), q("a\r\n\r\nb\r\rc")) }, { q("p") },
            { q("a\n\nb\n\nc") }, "a" },
        { "empty line in a caption", { ArticleImage { q("i"), { q("p"), q("a\n\nb") } } }, { q("p"), q("p") },
            { q(""), q("a\n\nb") }, "![" },
        { "empty line in a sound file's name", { ArticleAudio { q("s"), { q("s"), q("x\n\ny") } } }, { q("p") },
            { q("x\n\ny") }, "[x" },
        { "empty line in a list item",
            { ArticleList { q("l"), { { mdSpan("a\n\nb") }, { mdSpan("c") } }, false, 1, q("-") } }, { q("ul") },
            { q("a\n\nbc") }, "- a" },
    };
    const ArticleAssets assets = uploadedAssets({ mdAttachment("p", "image/png"), mdAttachment("s", "audio/mpeg") });
    QStringList documents;
    for (const Case& c : cases)
        documents.append(markdownOf(c.blocks, ArticleMarkdownDialect::commonMark, assets).body);
    const Json read = readCommonMark({}, documents);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const QString& markdown = documents[static_cast<qsizetype>(i)];
        QStringList tags;
        QStringList texts;
        for (const Json& block : read["documents"][i]) {
            tags.append(toQString(block["tag"].get<std::string>()));
            texts.append(toQString(block["text"].get<std::string>()));
        }
        EXPECT_EQ(tags, c.tags) << c.name << "\n" << markdown.toStdString();
        // An empty expected list means the texts are not compared; the list cases check their tags
        // and opening characters instead.
        if (!c.texts.isEmpty()) {
            EXPECT_EQ(texts, c.texts) << c.name << "\n" << markdown.toStdString();
        }
        // Shows that the first list keeps its own marker, so when two lists must differ it is a
        // later one that changes.
        EXPECT_TRUE(markdown.startsWith(q(c.starts))) << c.name << "\n" << markdown.toStdString();
    }
}

TEST(ArticleRenderers, FixtureReportPerMarkdownForm)
{
    // Uses the same fixture as the comparison with the HTML tags, so a block added there can
    // change the expected codes here as well as that test.
    const auto fixture = testing::loadArticleFixture(q("every_block.json"));
    const ArticleAssets assets = uploadedAssets(fixture.media);
    struct Case {
        ArticleMarkdownDialect dialect;
        QStringList codes;
    };
    // The codes for article fields come first, then cover_in_body where it applies, then those of
    // the blocks. The order is part of the expectation, and caption_as_text appears twice for two
    // dialects because repeats are not merged. For WriteFreely, embed_as_link stands where the
    // others have the second caption_as_text, in line with the embed cases above.
    const Case cases[] = {
        { ArticleMarkdownDialect::devto,
            { q("subtitle"), q("slug"), q("caption_as_text"), q("gallery_as_images"), q("media_unavailable"),
                q("audio_as_link"), q("caption_as_text"), q("unknown_block") } },
        { ArticleMarkdownDialect::hashnode,
            { q("excerpt"), q("status"), q("caption_as_text"), q("gallery_as_images"), q("media_unavailable"),
                q("audio_as_link"), q("caption_as_text"), q("unknown_block") } },
        { ArticleMarkdownDialect::writeFreely,
            { q("subtitle"), q("excerpt"), q("canonical_url"), q("status"), q("cover_in_body"), q("caption_as_text"),
                q("gallery_as_images"), q("media_unavailable"), q("audio_as_link"), q("embed_as_link"),
                q("unknown_block") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(mdCodes(renderMarkdown(fixture.article, assets, c.dialect, q("Net")).report), c.codes)
            << enumNameView(c.dialect);
}

} // namespace
} // namespace pelmora
