/*
 * Checks the HTML forms of an article in two ways: small hand-built articles are compared with
 * exact markup, and whole documents are read back by html5lib and by WordPress's block parser.
 * Builders at the top make spans, attachments and one-off articles, which the tests pass to a
 * renderer to compare the body, the ordered report codes, or both. Expected addresses and ids
 * follow from uploadedAssets, which numbers the media from 101 in list order. The two oracle tests
 * share the every_block.json fixture and one hostile article, and start Python and Node scripts.
 * The last test compares reports alone.
 */
#include "article/article_ghost.h"
#include "article/article_gutenberg.h"
#include "article/article_html.h"
#include "article/article_renderer.h"

#include "article_fixture.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::checkHtml5;
using testing::loadArticleFixture;
using testing::parseWordPressBlocks;
using testing::q;
using testing::uploadedAssets;

ArticleSpan span(const char* text, std::set<ArticleMark> marks = {}, std::optional<QString> link = {})
{
    return ArticleSpan { q(text), std::move(marks), std::move(link) };
}

MediaAttachment attachment(
    const char* id, const char* mime, std::optional<std::int64_t> width = {}, std::optional<std::int64_t> height = {})
{
    MediaAttachment m;
    m.id = q(id);
    m.path = q(id);
    m.mimeType = q(mime);
    m.width = width;
    m.height = height;
    return m;
}

// Position decides the remote id: the first medium gets 101, the second 102. Reordering a media
// list in a test therefore changes the ids its expected markup must hold.
ArticleAssets assetsOf(const MediaList& media)
{
    return uploadedAssets(media);
}

// Renders with the micropub field set even when placeholders is true, so only the body form
// changes between the two modes. The network name is fixed to "Site", which is the name that
// appears in report messages.
QString semantic(const ArticleBlocks& blocks, const ArticleAssets& assets = {}, bool placeholders = false,
    ArticleRenderReport* report = nullptr)
{
    ArticleDocument article;
    article.blocks = blocks;
    auto render = renderSemanticHtml(article, assets, articleFields::micropub, q("Site"), placeholders);
    // The whole report is replaced, not added to, so one variable can serve several calls in a
    // row.
    if (report)
        *report = render.report;
    return render.body;
}

// Keeps order and repeats, so comparing the list checks how often and in which sequence issues
// were reported, not just which kinds occurred.
QStringList codes(const ArticleRenderReport& report)
{
    QStringList out;
    for (const ArticleRenderIssue& issue : report.issues())
        out.append(issue.code);
    return out;
}

// Calls articleInlineHtml directly, so no block element surrounds the expected text.
TEST(ArticleInlineHtml, MarksLinksAndAutolinks)
{
    struct Case {
        const char* name;
        ArticleSpans spans;
        const char* html;
    };
    // Marks nest in a fixed order, with strong outside em and code. Neighbouring spans with the
    // same address share one anchor, with the marks inside it; different addresses split it. Only
    // unmarked text is searched for addresses, and example.org without a scheme stays text. A line
    // break ends an address and becomes br, inside em as well.
    const Case cases[] = {
        { "bold italic", { span("text", { ArticleMark::bold, ArticleMark::italic }) },
            "<strong><em>text</em></strong>" },
        { "bold code", { span("text", { ArticleMark::bold, ArticleMark::code }) },
            "<strong><code>text</code></strong>" },
        { "one link run",
            { span("a ", {}, q("https://x.example/")), span("b", { ArticleMark::bold }, q("https://x.example/")) },
            "<a href=\"https://x.example/\">a <strong>b</strong></a>" },
        { "two links", { span("a", {}, q("https://a.example/")), span("b", {}, q("https://b.example/")) },
            "<a href=\"https://a.example/\">a</a><a href=\"https://b.example/\">b</a>" },
        { "autolink", { span("see https://example.com/x and example.org") },
            "see <a href=\"https://example.com/x\">https://example.com/x</a> and example.org" },
        { "bold not linkified", { span("https://example.com/x", { ArticleMark::bold }) },
            "<strong>https://example.com/x</strong>" },
        { "lines", { span("a\nhttps://example.com/\nb"), span("c\nd", { ArticleMark::italic }) },
            "a<br><a href=\"https://example.com/\">https://example.com/</a><br>b<em>c<br>d</em>" },
        { "escaping", { span("& < > \" '") }, "&amp; &lt; &gt; &quot; &#39;" },
        { "link escaping", { span("x", {}, q("https://e.example/?a=1&b=\"2\"")) },
            "<a href=\"https://e.example/?a=1&amp;b=&quot;2&quot;\">x</a>" },
        // Another scheme than http, https or mailto is written as its words.
        { "javascript link", { span("click", { ArticleMark::bold }, q("javascript:alert(1)")) },
            "<strong>click</strong>" },
        { "data link", { span("see", {}, q(" data:text/html,<script>")) }, "see" },
        { "mail link", { span("mail", {}, q("mailto:a@example.com")) }, "<a href=\"mailto:a@example.com\">mail</a>" },
        { "relative link", { span("up", {}, q("../index.html")) }, "<a href=\"../index.html\">up</a>" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(articleInlineHtml(c.spans), q(c.html)) << c.name;
}

// Each case renders an article of a single block, so the expected string has no separator line.
// Blocks are joined by one newline, which the last check of this test covers.
TEST(SemanticHtml, TextBlocks)
{
    struct Case {
        const char* name;
        ArticleBlock block;
        const char* html;
    };
    // Heading levels are clamped to 1 through 6, so 0 gives h1 and 9 gives h6. A start number is
    // written only for an ordered list that does not begin at 1, the HTML default. The code
    // language loses its blanks and parentheses before it becomes a class, so " c++ (gcc) " turns
    // into language-c++gcc, and a language of blanks alone gives no class.
    const Case cases[] = {
        { "heading 0", ArticleHeading { q("h"), { span("T") }, 0 }, "<h1>T</h1>" },
        { "heading 9", ArticleHeading { q("h"), { span("T") }, 9 }, "<h6>T</h6>" },
        { "ordered from 1", ArticleList { q("l"), { { span("a") }, { span("b") } }, true, 1 },
            "<ol><li>a</li><li>b</li></ol>" },
        { "ordered from 4", ArticleList { q("l"), { { span("a") } }, true, 4 }, "<ol start=\"4\"><li>a</li></ol>" },
        { "unordered start", ArticleList { q("l"), { { span("a") } }, false, 4 }, "<ul><li>a</li></ul>" },
        { "code language", ArticleCode { q("c"), q("a<b"), q(" c++ (gcc) ") },
            "<pre><code class=\"language-c++gcc\">a&lt;b</code></pre>" },
        { "code blank language", ArticleCode { q("c"), q("x"), q("   ") }, "<pre><code>x</code></pre>" },
        { "quote", ArticleQuote { q("q"), { span("Q") }, q(" Ann ") },
            "<blockquote><p>Q<br><cite>Ann</cite></p></blockquote>" },
        { "divider", ArticleDivider { q("d") }, "<hr>" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(semantic({ c.block }), q(c.html)) << c.name;
    // An empty paragraph leaves no line behind.
    EXPECT_EQ(
        semantic({ ArticleParagraph::plain(q("a"), q("A")), ArticleParagraph { q("b") }, ArticleDivider { q("c") } }),
        q("<p>A</p>\n<hr>"));
}

// Renders the same blocks twice, first with uploaded addresses and then as placeholders, to show
// how the two forms treat the same gaps differently.
TEST(SemanticHtml, MediaWithAndWithoutPlaceholders)
{
    MediaList media = { attachment("p1", "image/jpeg"), attachment("p2", "image/gif"), attachment("v1", "video/mp4") };
    // Only p1 has a file name. p2 and v1 go without, so their placeholders have to take the
    // caption or the media id.
    media[0].fileName = q("harbour.jpg");
    const ArticleAssets assets = assetsOf(media);
    // The id "missing" matches no attachment. It stands alone in i2 and g2, which leaves those
    // blocks nothing to show, and among two present photos in g1, which leaves a smaller gallery.
    const ArticleBlocks blocks = {
        ArticleImage { q("i1"), { q("p1"), q("Dawn"), q("Boats"), q("Ana") } },
        ArticleImage { q("i2"), { q("missing") } },
        ArticleGallery { q("g1"), { { q("p1") }, { q("missing") }, { q("p2"), q("Two") } }, q("Views") },
        ArticleGallery { q("g2"), { { q("missing") } } },
        ArticleVideo { q("v"), { q("p1") } }, // a photo where a video should be
        ArticleEmbed { q("e"), q(" https://video.example/1 ") },
    };
    ArticleRenderReport report;
    // i2, g2 and v write nothing, not even an empty line, so six blocks give three. Caption and
    // credit are joined by a middle dot, and a gallery appends its items' captions to its own:
    // "Views" and "Two" become one figcaption. The embed address is trimmed before use.
    EXPECT_EQ(semantic(blocks, assets, false, &report),
        q("<figure><img src=\"https://media.example.com/p1\" alt=\"Boats\"><figcaption>Dawn \u00b7 "
          "Ana</figcaption></figure>\n"
          "<figure><img src=\"https://media.example.com/p1\" alt=\"\"><img src=\"https://media.example.com/p2\" "
          "alt=\"\">"
          "<figcaption>Views \u00b7 Two</figcaption></figure>\n"
          "<p><a href=\"https://video.example/1\">https://video.example/1</a></p>"));
    // One code per affected block, in block order: i2, g1, g2, v, e. A gallery that loses some
    // photos is partial, while one that loses all of them is unavailable.
    EXPECT_EQ(codes(report),
        QStringList({ q("media_unavailable"), q("gallery_partial"), q("media_unavailable"), q("media_unavailable"),
            q("embed_as_link") }));
    // The count is of photos left out, here 1 of 3, and not of those shown.
    EXPECT_EQ(report.forBlock(q("g1"))[0].message,
        q("Site does not get 1 of the photos of this gallery; the others are shown"));

    // In hand-off form every medium of the post is a placeholder, named by file name, caption or media id;
    // one whose file is not in the post gets no placeholder (nobody could add it) and is reported.
    EXPECT_EQ(semantic(blocks, assets, true, &report),
        q("<p>[Photo: harbour.jpg]</p><p><em>Dawn \u00b7 Ana</em></p>\n"
          "<p>[Photo: harbour.jpg]</p><p>[Photo: Two]</p>\n<p>[Video: harbour.jpg]</p>\n"
          "<p><a href=\"https://video.example/1\">https://video.example/1</a></p>"));
    // media_by_hand comes first and once for the whole article. The video block is no longer
    // reported: its file is in the post, so it gets a placeholder even though that file is a
    // photo.
    EXPECT_EQ(codes(report),
        QStringList({ q("media_by_hand"), q("media_unavailable"), q("gallery_partial"), q("media_unavailable"),
            q("embed_as_link") }));
    // The word in the placeholder follows the block and not the file, so a video inside a gallery
    // is still called a photo. With neither file name nor caption, the name falls back to the
    // media id.
    EXPECT_EQ(semantic({ ArticleGallery { q("g3"), { { q("v1") } } } }, assets, true), q("<p>[Photo: v1]</p>"));
    EXPECT_EQ(semantic({ ArticleImage { q("i1"), { q("p1") } } }, assets, true), q("<p>[Photo: harbour.jpg]</p>"));
}

// An address is judged by its scheme when it is written, for media as well as for embeds. Refused
// media disappear and are reported, while a refused embed keeps its words.
TEST(SemanticHtml, UnsafeAddressesAreText)
{
    MediaList media = { attachment("p1", "image/png") };
    ArticleAssets assets = assetsOf(media);
    // Set after the assets are built, because uploadedAssets gives out https addresses only.
    assets.assets[0].url = q("javascript:alert(1)");
    ArticleRenderReport report;
    EXPECT_EQ(
        semantic({ ArticleImage { q("i"), { q("p1") } }, ArticleEmbed { q("e"), q("javascript:alert(2)"), q("Clip") },
                     ArticleEmbed { q("f"), q("data:text/html,x") } },
            assets, false, &report),
        q("<p>Clip</p>\n<p>data:text/html,x</p>"));
    // Both embeds report the same code although neither became a link: e is written as its
    // caption, and f, which has none, as its address.
    EXPECT_EQ(codes(report), QStringList({ q("media_unavailable"), q("embed_as_link"), q("embed_as_link") }));
}

// Covers each kind of Ghost card once, then the two ways a subtitle is reported, then a sound card
// supplied by the caller.
TEST(GhostHtml, CardsAndReport)
{
    // Only p1 has a size. The width and height attributes appear for it and are left out for p2,
    // not written as zero.
    MediaList media = { attachment("p1", "image/jpeg", 800, 600), attachment("p2", "image/png"),
        attachment("v1", "video/mp4"), attachment("s1", "audio/mpeg") };
    const ArticleAssets assets = assetsOf(media);
    ArticleDocument article;
    article.subtitle = q("Sub");
    article.blocks = {
        ArticleImage { q("i1"), { q("p1") } },
        ArticleImage { q("i2"), { q("p2"), std::nullopt, q("Alt"), q("Credit") } },
        ArticleVideo { q("v"), { q("v1"), q("Clip") } },
        ArticleAudio { q("s"), { q("s1") } },
        ArticleAudio { q("s2"), { q("v1") } },
        ArticleUnknownBlock { q("u"), Json::object() },
    };
    auto render = renderGhostHtml(article, assets, std::nullopt, q("Ghost"));
    // A credit alone is enough for a figcaption and the hascaption class on a photo. Video and
    // sound are wrapped in html card comments, while photos stand without them. s2 points at a
    // video file and u is an unknown block, so neither leaves any markup.
    EXPECT_EQ(render.body,
        q("<figure class=\"kg-card kg-image-card\"><img src=\"https://media.example.com/p1\" class=\"kg-image\" "
          "alt=\"\" "
          "loading=\"lazy\" width=\"800\" height=\"600\"></figure>\n"
          "<figure class=\"kg-card kg-image-card kg-card-hascaption\"><img src=\"https://media.example.com/p2\" "
          "class=\"kg-image\" alt=\"Alt\" loading=\"lazy\"><figcaption>Credit</figcaption></figure>\n"
          "<!--kg-card-begin: html-->\n<figure class=\"kg-card kg-video-card\"><video controls "
          "src=\"https://media.example.com/v1\"></video><figcaption>Clip</figcaption></figure>\n<!--kg-card-end: "
          "html-->\n"
          "<!--kg-card-begin: html-->\n<figure class=\"kg-card kg-audio-card\"><audio controls preload=\"metadata\" "
          "src=\"https://media.example.com/s1\"></audio></figure>\n<!--kg-card-end: html-->"));
    // With no excerpt passed, the subtitle takes that place and is reported as such. Passing one,
    // as the next check does, changes the first code to "subtitle".
    EXPECT_EQ(
        codes(render.report), QStringList({ q("subtitle_as_excerpt"), q("media_unavailable"), q("unknown_block") }));
    EXPECT_EQ(codes(renderGhostHtml(article, assets, q("Override"), q("Ghost")).report)[0], q("subtitle"));

    // A sound card of the adapter's own, but never for a file that is not a sound.
    const auto own = [](const ArticleMediaRef& ref, const ArticleAsset&) -> QString {
        // The returned text becomes the entire card, without figure or html card comments around
        // it. The asset parameter goes unused, so the empty result for s2 shows that the file kind
        // is checked before this function's output is used.
        return QStringLiteral("<audio-card ") + ref.mediaId + u'>';
    };
    article.blocks = { ArticleAudio { q("s"), { q("s1") } }, ArticleAudio { q("s2"), { q("v1") } } };
    render = renderGhostHtml(article, assets, std::nullopt, q("Ghost"), own);
    EXPECT_EQ(render.body, q("<audio-card s1>"));
}

// Seven photos fill rows of 3, 3 and 1, so both full rows and a short last row are covered.
TEST(GhostHtml, GalleryRowsOfThreeAndCaptions)
{
    MediaList media;
    ArticleGallery gallery { q("g") };
    for (const char* id : { "a", "b", "c", "d", "e", "f", "g" }) {
        media.append(attachment(id, "image/jpeg"));
        gallery.items.append({ q(id) });
    }
    gallery.caption = q("Seven");
    ArticleDocument article;
    article.blocks = { gallery };
    auto render = renderGhostHtml(article, assetsOf(media), std::nullopt, q("Ghost"));
    EXPECT_EQ(render.body.count(q("<div class=\"kg-gallery-row\">")), 3);
    // The fragment starts with the end of the second row and runs to the end of the figure, which
    // proves that the seventh photo, g, sits alone in its row and that the caption follows the
    // rows.
    EXPECT_TRUE(
        render.body.contains(q("</div></div><div class=\"kg-gallery-row\"><div class=\"kg-gallery-image\"><img "
                               "src=\"https://media.example.com/g\" loading=\"lazy\" alt=\"\"></div></div></div>"
                               "<figcaption>Seven</figcaption></figure>")))
        << render.body.toStdString();
    // A caption on the gallery itself is kept as it is and costs no report entry; only captions on
    // single photos do.
    EXPECT_TRUE(render.report.isEmpty());
    gallery.items[1].caption = q("Own");
    gallery.items[2].caption = q("Also");
    // The block list holds its own copy of the gallery, so the changed captions have to be
    // assigned again before rendering.
    article.blocks = { gallery };
    render = renderGhostHtml(article, assetsOf(media), std::nullopt, q("Ghost"));
    // Two captioned photos still give a single entry, because the gallery is reported once as a
    // whole.
    EXPECT_EQ(codes(render.report), QStringList({ q("gallery_captions") }));
    EXPECT_TRUE(render.body.contains(q("<figcaption>Seven \u00b7 Own \u00b7 Also</figcaption>")));
}

// Returns the body only, so reports of this form are not looked at in the tests that use this
// helper.
QString gutenberg(const ArticleBlocks& blocks, const ArticleAssets& assets = {})
{
    ArticleDocument article;
    article.blocks = blocks;
    return renderGutenberg(article, assets, q("WordPress")).body;
}

TEST(Gutenberg, BlocksAndAttributes)
{
    MediaList media = { attachment("p1", "image/jpeg"), attachment("p2", "image/jpeg") };
    ArticleAssets assets = assetsOf(media);
    // Only a whole number can serve as a WordPress attachment id. With text here, p2 loses both
    // the id attribute and the wp-image class, while p1 keeps 101 in both places.
    assets.assets[1].remoteId = Json("not-a-number");
    struct Case {
        const char* name;
        ArticleBlock block;
        const char* markup;
    };
    // Attributes that equal the block's default are left out: level 2 writes none, level 3 does. A
    // list start has to stand twice, in the comment and on the ol element. The comparison includes
    // line breaks, since they are part of the stored markup. An embed with a refused scheme falls
    // back to a paragraph block.
    const Case cases[] = {
        { "heading 2", ArticleHeading { q("h"), { span("T") }, 2 },
            "<!-- wp:heading -->\n<h2 class=\"wp-block-heading\">T</h2>\n<!-- /wp:heading -->" },
        { "heading 3", ArticleHeading { q("h"), { span("T") }, 3 },
            "<!-- wp:heading {\"level\":3} -->\n<h3 class=\"wp-block-heading\">T</h3>\n<!-- /wp:heading -->" },
        { "ordered from 4", ArticleList { q("l"), { { span("a") }, { span("b") } }, true, 4 },
            "<!-- wp:list {\"ordered\":true,\"start\":4} -->\n<ol start=\"4\" class=\"wp-block-list\"><!-- "
            "wp:list-item -->\n"
            "<li>a</li>\n<!-- /wp:list-item -->\n\n<!-- wp:list-item -->\n<li>b</li>\n<!-- /wp:list-item --></ol>\n"
            "<!-- /wp:list -->" },
        { "unordered", ArticleList { q("l"), { { span("a") } } },
            "<!-- wp:list -->\n<ul class=\"wp-block-list\"><!-- wp:list-item -->\n<li>a</li>\n<!-- /wp:list-item "
            "--></ul>\n"
            "<!-- /wp:list -->" },
        { "code", ArticleCode { q("c"), q("x"), q("js") },
            "<!-- wp:code {\"className\":\"language-js\"} -->\n<pre class=\"wp-block-code "
            "language-js\"><code>x</code></pre>\n"
            "<!-- /wp:code -->" },
        { "photo with id", ArticleImage { q("i"), { q("p1"), q("Cap") } },
            "<!-- wp:image {\"id\":101,\"sizeSlug\":\"large\",\"linkDestination\":\"none\"} -->\n<figure "
            "class=\"wp-block-image "
            "size-large\"><img src=\"https://media.example.com/p1\" alt=\"\" class=\"wp-image-101\"/><figcaption "
            "class=\"wp-element-caption\">Cap</figcaption></figure>\n<!-- /wp:image -->" },
        { "photo with a text id", ArticleImage { q("i"), { q("p2") } },
            "<!-- wp:image {\"sizeSlug\":\"large\",\"linkDestination\":\"none\"} -->\n<figure class=\"wp-block-image "
            "size-large\"><img src=\"https://media.example.com/p2\" alt=\"\"/></figure>\n<!-- /wp:image -->" },
        { "quote", ArticleQuote { q("q"), { span("Q") }, q("Ann") },
            "<!-- wp:quote -->\n<blockquote class=\"wp-block-quote\"><!-- wp:paragraph -->\n<p>Q</p>\n<!-- "
            "/wp:paragraph "
            "--><cite>Ann</cite></blockquote>\n<!-- /wp:quote -->" },
        { "embed", ArticleEmbed { q("e"), q(" https://v.example/1 "), q("Cap") },
            "<!-- wp:embed {\"url\":\"https://v.example/1\"} -->\n<figure class=\"wp-block-embed\"><div "
            "class=\"wp-block-embed__wrapper\">\nhttps://v.example/1\n</div><figcaption "
            "class=\"wp-element-caption\">Cap"
            "</figcaption></figure>\n<!-- /wp:embed -->" },
        { "unsafe embed", ArticleEmbed { q("e"), q("javascript:alert(1)") },
            "<!-- wp:paragraph -->\n<p>javascript:alert(1)</p>\n<!-- /wp:paragraph -->" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(gutenberg({ c.block }, assets), q(c.markup)) << c.name;
    EXPECT_EQ(gutenberg({ ArticleDivider { q("a") }, ArticleParagraph { q("b") }, ArticleDivider { q("c") } }),
        q("<!-- wp:separator -->\n<hr class=\"wp-block-separator has-alpha-channel-opacity\"/>\n<!-- /wp:separator "
          "-->\n\n"
          "<!-- wp:separator -->\n<hr class=\"wp-block-separator has-alpha-channel-opacity\"/>\n<!-- /wp:separator "
          "-->"));
}

TEST(Gutenberg, AttributesUseWordPressEscapes)
{
    JsonObjectWriter w;
    w.set("url", q("https://x.example/?a=1&b=<c>--\"d\"--->\\e\n\xF0\x9F\x98\x80"));
    w.set("n", Json(-3)).set("ok", Json(false));
    EXPECT_EQ(gutenbergAttributes(w.take()),
        q("{\"url\":\"https://x.example/?a=1\\u0026b=\\u003cc\\u003e\\u002d\\u002d\\u0022d\\u0022\\u002d\\u002d-\\u003e"
          "\\\\e\\n\xF0\x9F\x98\x80\",\"n\":-3,\"ok\":false}"));
}

// Texts that try to break out of markup, for the oracles.
ArticleDocument hostileArticle()
{
    ArticleDocument article;
    // The x between the two halves keeps them from forming a pair, so each is invalid on its own.
    const QString lone = QString(QChar(0xD800)) + q("x") + QChar(0xDC00);
    // Each block aims at another context: comment delimiters in text, an attribute and its JSON, a
    // code element and its class, joiners at a span boundary, and a quote inside a link address.
    // Tests refer to these blocks by position and count, so a new one belongs at the end and
    // changes the expected count.
    article.blocks = {
        ArticleParagraph { q("p"), { span("--> <!-- /wp:paragraph --> </p><script>alert(1)</script> & &amp;") } },
        ArticleEmbed { q("e"), q("https://x.example/?q=--><script>&\"'"), q("--> cap") },
        ArticleCode { q("c"), q("</code></pre><!-- wp:x -->"), q("\"><script>") },
        ArticleParagraph { q("z"), { span("a\u200D"), span("\u200Db", { ArticleMark::bold }), ArticleSpan { lone } } },
        ArticleHeading { q("h"), { span("<h1>"), span("x", {}, q("https://x.example/\"onmouseover=\"a")) }, 3 },
    };
    return article;
}

TEST(ArticleHtmlOracles, EveryHtmlOutputParsesAndKeepsTheText)
{
    const auto fixture = loadArticleFixture(q("every_block.json"));
    const ArticleAssets assets = uploadedAssets(fixture.media);
    QStringList documents;
    // Each article adds four documents, the fixture first, so indexes 0 to 3 are the fixture and 4
    // to 7 the hostile article. The checks below depend on this order.
    for (const ArticleDocument& article : { fixture.article, hostileArticle() }) {
        documents.append(renderSemanticHtml(article, assets, articleFields::micropub, q("Site")).body);
        documents.append(renderSemanticHtml(article, assets, articleFields::handoff, q("Site"), true).body);
        documents.append(renderGhostHtml(article, assets, std::nullopt, q("Ghost")).body);
        documents.append(renderGutenberg(article, assets, q("WordPress")).body);
    }
    const Json results = checkHtml5(documents);
    // Stops the test when the checker failed and returned a null value, before the loop indexes
    // into it.
    ASSERT_EQ(results.size(), static_cast<std::size_t>(documents.size()));
    for (qsizetype i = 0; i < documents.size(); ++i) {
        EXPECT_TRUE(results[i]["errors"].empty()) << results[i]["errors"].dump() << "\n" << documents[i].toStdString();
        // This is the text after entities were decoded once. The hostile paragraph holds a literal
        // &amp;, so finding it again means its ampersand was escaped on the way out.
        const QString text = toQString(results[i]["text"].get<std::string>());
        if (i < 4) {
            for (const ArticleBlock& block : fixture.article.blocks) {
                // Blocks without text of their own are skipped; for the others the whole text has
                // to appear unbroken in each of the four forms.
                if (const auto blockText = block.text()) {
                    EXPECT_TRUE(text.contains(*blockText)) << i << ": " << blockText->toStdString();
                }
            }
        } else {
            // The hostile texts come back as text, not as markup.
            EXPECT_TRUE(text.contains(q("</p><script>alert(1)</script> & &amp;"))) << i;
            // Comes from the words of the hostile heading, and would be absent here had it been
            // read as a tag.
            EXPECT_TRUE(text.contains(q("<h1>"))) << i;
        }
    }
}

// Reduces the parser's answer to the three compared keys at every depth. A block without inner
// blocks gives an empty array, which ends the recursion.
Json blockNames(const Json& blocks)
{
    Json out = Json::array();
    for (const Json& block : blocks)
        out.push_back(
            Json { { "name", block["name"] }, { "attrs", block["attrs"] }, { "inner", blockNames(block["inner"]) } });
    return out;
}

TEST(ArticleHtmlOracles, WordPressParsesEveryBlockBack)
{
    const auto fixture = loadArticleFixture(q("every_block.json"));
    const ArticleAssets assets = uploadedAssets(fixture.media);
    const QStringList documents = { renderGutenberg(fixture.article, assets, q("WordPress")).body,
        renderGutenberg(hostileArticle(), assets, q("WordPress")).body };
    const Json parsed = parseWordPressBlocks(documents);
    ASSERT_EQ(parsed.size(), 2U);
    const Json item = Json::parse(R"({"name":"core/list-item","attrs":{},"inner":[]})");
    const Json image101 = Json::parse(
        R"({"name":"core/image","attrs":{"id":101,"sizeSlug":"large","linkDestination":"none"},"inner":[]})");
    // Lists the blocks in document order with exact attributes, so an extra, dropped or reordered
    // block fails the comparison. The ids follow the position in the fixture's media list, so
    // inserting a medium there shifts the later numbers.
    Json expected = Json::array();
    const auto block = [](const char* name, const char* attrs, Json inner = Json::array()) {
        return Json { { "name", name }, { "attrs", Json::parse(attrs) }, { "inner", std::move(inner) } };
    };
    expected.push_back(block("core/paragraph", "{}"));
    expected.push_back(block("core/heading", "{}"));
    expected.push_back(block("core/image", R"({"id":102,"sizeSlug":"large","linkDestination":"none"})"));
    expected.push_back(block("core/gallery", R"({"linkTo":"none"})",
        Json::array({ block("core/image", R"({"id":103,"sizeSlug":"large","linkDestination":"none"})"),
            block("core/image", R"({"id":104,"sizeSlug":"large","linkDestination":"none"})"),
            block("core/image", R"({"id":105,"sizeSlug":"large","linkDestination":"none"})") })));
    // The quoted text is a paragraph block of its own inside the quote, whereas list items below
    // are inner blocks of the list.
    expected.push_back(block("core/quote", "{}", Json::array({ block("core/paragraph", "{}") })));
    expected.push_back(block("core/list", "{}", Json::array({ item, item })));
    expected.push_back(block("core/list", R"({"ordered":true,"start":3})", Json::array({ item, item })));
    expected.push_back(block("core/code", R"({"className":"language-c++gcc"})"));
    expected.push_back(block("core/separator", "{}"));
    expected.push_back(block("core/video", R"({"id":106})"));
    expected.push_back(block("core/audio", R"({"id":107})"));
    expected.push_back(block("core/embed", R"({"url":"https://www.youtube.com/watch?v=dQw4w9WgXcQ"})"));
    expected.push_back(block("core/paragraph", "{}"));
    EXPECT_EQ(blockNames(parsed[0]), expected) << parsed[0].dump(1);
    (void)image101;

    // The hostile texts stay inside their blocks, and the embed's address comes back whole.
    const Json& hostile = parsed[1];
    // One parsed block for each block of hostileArticle. Text that managed to close its comment
    // early would change this number.
    ASSERT_EQ(hostile.size(), 5U) << hostile.dump(1);
    // Index 1 is the embed. Its address holds -->, quotes and angle brackets, so equality shows
    // that the escapes decode to exactly what went in.
    EXPECT_EQ(hostile[1]["attrs"]["url"], "https://x.example/?q=--><script>&\"'");
    // The code block's text contains a wp:x comment, which would show up as an inner block if it
    // had been written unescaped.
    for (const Json& b : hostile)
        EXPECT_TRUE(b["inner"].empty()) << b.dump();
}

// Asks for reports through ArticleRenderer with the plain media list, so no uploaded assets are
// needed.
TEST(ArticleRenderers, FixtureReportPerForm)
{
    const auto fixture = loadArticleFixture(q("every_block.json"));
    const ArticleRenderer renderer;
    struct Case {
        ArticleFormat format;
        QStringList codes;
    };
    // Codes are compared in order, and the same article loses different things per form: Gutenberg
    // has an embed block and so reports no embed_as_link, while the hand-off form reports the
    // cover and the media to add by hand.
    const Case cases[] = {
        { ArticleFormat::gutenberg, { q("subtitle"), q("canonical_url"), q("unknown_block") } },
        { ArticleFormat::micropubHtml, { q("subtitle"), q("canonical_url"), q("embed_as_link"), q("unknown_block") } },
        { ArticleFormat::handoffHtml,
            { q("cover_in_body"), q("media_by_hand"), q("embed_as_link"), q("unknown_block") } },
        { ArticleFormat::ghostHtml, { q("subtitle"), q("gallery_captions"), q("embed_as_link"), q("unknown_block") } },
    };
    for (const Case& c : cases) {
        // Ends the test at a format the renderer does not handle, before a report is requested for
        // it.
        ASSERT_TRUE(renderer.renders(c.format)) << enumNameView(c.format);
        EXPECT_EQ(codes(renderer.report(fixture.article, c.format, std::nullopt, fixture.media, q("Net"))), c.codes)
            << enumNameView(c.format);
    }
}

} // namespace
} // namespace pelmora
