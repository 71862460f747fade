// The NPF, X Article and Portable Text renderers: their bodies and reports, checked against the formats'
// own readers where one runs here (ajv over a schema written from Tumblr's NPF documentation, draft-js's
// convertFromRaw, @portabletext/to-html).
#include "article/article_links.h"
#include "article/article_npf.h"
#include "article/article_portable_text.h"
#include "article/article_renderer.h"
#include "article/article_x.h"
#include "article_fixture.h"
#include "node_script.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <string>
#include <vector>

namespace pelmora::structured_test {
namespace {

// The directory macro must expand to a string literal, because it is joined to "/" by literal
// concatenation inside QStringLiteral. The script's JSON answer comes back unchanged for the
// caller to check.
Json runNodeOracle(const QString& script, const Json& input)
{
    return testing::runNodeScript(QStringLiteral(PELMORA_ARTICLE_ORACLES "/") + script, input);
}

// Marks and link default to none, so a call with a text alone gives an unformatted span.
ArticleSpan span(const QString& text, std::set<ArticleMark> marks = {}, std::optional<QString> link = {})
{
    return ArticleSpan { text, std::move(marks), std::move(link) };
}

ArticleParagraph para(const QString& id, ArticleSpans spans)
{
    return ArticleParagraph { id, std::move(spans) };
}

// Without a remote id the asset holds a JSON null, which tests use for a file that has no copy on
// the network. An empty url is replaced by an example address ending in the id, so a test that
// needs an asset without an address has to clear url after the call.
ArticleAsset asset(const QString& id, const QString& mime, Json remoteId = Json(), QString url = {})
{
    MediaAttachment m;
    m.id = id;
    m.mimeType = mime;
    m.width = 640;
    m.height = 480;
    return ArticleAsset { m, url.isEmpty() ? QStringLiteral("https://media.example/") + id : url, std::move(remoteId) };
}

// Ids count from 0 and remote ids from 1: photos(2) gives "p0" with remote id 1 and "p1" with
// remote id 2. Expected bodies below therefore show a number one higher than the id.
ArticleAssets photos(int n)
{
    ArticleAssets assets;
    for (int i = 0; i < n; ++i)
        assets.assets.append(asset(QStringLiteral("p%1").arg(i), QStringLiteral("image/jpeg"), Json(i + 1)));
    return assets;
}

// Gives "code@block", or "code@field" for an issue without a block id, or "code@" when it has
// neither. The report's order is kept, so the expected lists pin the order of the issues too.
std::vector<std::string> codes(const ArticleRenderReport& report)
{
    std::vector<std::string> out;
    // The QString around the sum matters when Qt's string builder is switched on: the sum is then
    // not yet a QString and has no toStdString.
    for (const ArticleRenderIssue& issue : report.issues())
        out.push_back(
            QString(issue.code + u'@' + issue.blockId.value_or(issue.field.value_or(QString()))).toStdString());
    return out;
}

// The compact dump keeps the keys in the order they were written, so the expected strings below
// also fix the key order.
std::string text(const Json& j)
{
    return j.dump();
}

// The compact JSON text of a body: the X Article and Portable Text renderers write theirs as text.
[[maybe_unused]] std::string bodyText(const Json& body)
{
    return body.dump();
}
// Overload resolution picks the form that a renderer's body has, and the overload left uncalled
// would otherwise draw a warning.
[[maybe_unused]] std::string bodyText(const std::string& body)
{
    return body;
}

// A render whose body the checks read as the document its text holds; the text must be that document's
// compact form.
template<typename Body> ArticleRender<Json> asTree(ArticleRender<Body>&& render)
{
    // Parsing and dumping again must give the same text, so stray whitespace or another way to
    // write a number or an escape fails in every test that goes through here.
    const std::string written = bodyText(render.body);
    Json body = Json::parse(written);
    EXPECT_EQ(body.dump(), written);
    // The report is moved out of the argument, so the render handed in must not be used
    // afterwards.
    return { std::move(body), std::move(render.report) };
}

// Passes its arguments straight on to the renderer, so tests can index the body as JSON although
// it is written as text.
template<typename... Args> ArticleRender<Json> xArticleTree(Args&&... args)
{
    return asTree(renderXArticle(std::forward<Args>(args)...));
}

template<typename... Args> ArticleRender<Json> portableTextTree(Args&&... args)
{
    return asTree(renderPortableText(std::forward<Args>(args)...));
}

// The network name goes into the messages of the issues, which is why a few tests below compare
// whole sentences that begin with "Tumblr".
const QString tumblr = QStringLiteral("Tumblr");
const QString x = QStringLiteral("X");
const QString emdash = QStringLiteral("EmDash");

// ---- NPF ----

TEST(NpfRenderer, TitleSubtitleAndLines)
{
    ArticleDocument a;
    a.subtitle = QStringLiteral(" Sub ");
    // A paragraph is split at its line breaks: "one" and "two" become a text entry each, and the
    // third line, nothing but spaces, leaves neither an entry nor an issue. The subtitle is
    // trimmed from " Sub " to "Sub".
    a.blocks = { para(QStringLiteral("b1"), { span(QStringLiteral("one\ntwo\n   ")) }) };
    const auto r = renderNpf(a, {}, tumblr, QStringLiteral("Title"));
    EXPECT_EQ(text(r.body),
        R"({"content":[{"type":"text","subtype":"heading1","text":"Title"},{"type":"text","subtype":"heading2","text":"Sub"},)"
        R"({"type":"text","text":"one"},{"type":"text","text":"two"}]})");
    EXPECT_TRUE(r.report.isEmpty());
}

// Start and end are offsets in code points, and end is exclusive. In the first case "😀 " has 2
// code points but 3 UTF-16 units, so "bold" must run from 2 to 6 and not from 3 to 7. Spans are
// not merged: in the last case bold appears once for 0 to 2 and again for 2 to 3.
TEST(NpfRenderer, RangesCountCodePoints)
{
    // An astral emoji is one code point, a combining mark one more, a zero-width joiner at a range's edge
    // belongs to the span it is written in.
    const struct {
        ArticleSpans spans;
        std::string formatting;
    } cases[] = {
        { { span(QStringLiteral("😀 ")), span(QStringLiteral("bold"), { ArticleMark::bold }) },
            R"([{"start":2,"end":6,"type":"bold"}])" },
        { { span(QStringLiteral("e\u0301")), span(QStringLiteral("x"), { ArticleMark::italic }) },
            R"([{"start":2,"end":3,"type":"italic"}])" },
        { { span(QStringLiteral("👩\u200D"), { ArticleMark::bold }),
              span(QStringLiteral("💻"), { ArticleMark::bold, ArticleMark::italic },
                  QStringLiteral("https://a.example")) },
            R"([{"start":0,"end":2,"type":"bold"},{"start":2,"end":3,"type":"bold"},{"start":2,"end":3,"type":"italic"},{"start":2,"end":3,"type":"link","url":"https://a.example"}])" },
    };
    for (const auto& c : cases) {
        ArticleDocument a;
        a.blocks = { para(QStringLiteral("b"), c.spans) };
        // Without a title there is no heading entry, so entry 0 is the paragraph itself.
        const Json body = renderNpf(a, {}, tumblr, std::nullopt).body;
        EXPECT_EQ(text(body["content"][0]["formatting"]), c.formatting);
    }
}

TEST(NpfRenderer, LongLinesCodeListsAndDividers)
{
    ArticleDocument a;
    QString longLine;
    // 5000 emoji are 10,000 UTF-16 units. The pieces of 4096 and 904 checked below come out only
    // if the limit is counted in code points.
    for (int i = 0; i < 5000; ++i)
        longLine += QStringLiteral("😀");
    // Five blocks give seven entries: two pieces of the long line, two lines of code with the
    // blank ones left out, one list item, one divider and one paragraph.
    a.blocks = { para(QStringLiteral("long"), { span(longLine, { ArticleMark::bold }) }),
        ArticleCode { QStringLiteral("c"), QStringLiteral("a\n\n  \nb") },
        ArticleList { QStringLiteral("l"), { { span(QStringLiteral("x\ny")) } }, true, 3 },
        ArticleDivider { QStringLiteral("d") },
        para(QStringLiteral("ic"), { span(QStringLiteral("f()"), { ArticleMark::code }) }) };
    const auto r = renderNpf(a, {}, tumblr, std::nullopt);
    const Json& content = r.body["content"];
    ASSERT_EQ(content.size(), 7U);
    EXPECT_EQ(codePointCount(content[0]["text"].get<QString>()), 4096);
    EXPECT_EQ(codePointCount(content[1]["text"].get<QString>()), 904);
    // A line that had to be split carries no formatting, though here bold covered all of it. The
    // long_line issue is the one trace of that loss.
    EXPECT_FALSE(content[0].contains("formatting"));
    EXPECT_EQ(text(content[2]), R"({"type":"text","subtype":"chat","text":"a"})");
    EXPECT_EQ(text(content[3]), R"({"type":"text","subtype":"chat","text":"b"})");
    // The line break inside the item becomes a space, so one item stays one entry.
    EXPECT_EQ(text(content[4]), R"({"type":"text","subtype":"ordered-list-item","text":"x y"})");
    EXPECT_EQ(text(content[5]), R"({"type":"text","text":"* * *"})");
    EXPECT_EQ(codes(r.report),
        std::vector<std::string>(
            { "long_line@long", "code_as_text@c", "list_start@l", "divider_as_text@d", "inline_code@ic" }));
    // The message names both the network's rule and the article's own start number.
    EXPECT_EQ(r.report.issues()[2].message, QStringLiteral("Tumblr numbers every list from 1; this list started at 3"));
}

TEST(NpfRenderer, GalleryRowsAndThePhotoCap)
{
    ArticleDocument a;
    // The cover is placed in the body, so it takes entry 0 and counts towards the cap as the first
    // photo.
    a.cover = ArticleMediaRef { QStringLiteral("p0") };
    ArticleGallery five { QStringLiteral("g5") };
    for (int i = 1; i <= 5; ++i)
        five.items.append(ArticleMediaRef { QStringLiteral("p%1").arg(i) });
    a.blocks.append(five);
    // 6 photos so far; 24 more reach the cap of 30, the 31st and 32nd are left out of a gallery of three.
    for (int i = 6; i < 30; ++i)
        a.blocks.append(
            ArticleImage { QStringLiteral("i%1").arg(i), ArticleMediaRef { QStringLiteral("p%1").arg(i) } });
    ArticleGallery last { QStringLiteral("glast"), {}, QStringLiteral("Caption") };
    for (int i = 29; i < 32; ++i)
        last.items.append(ArticleMediaRef { QStringLiteral("p%1").arg(i) });
    a.blocks.append(last);
    // All 32 photos have an asset, so nothing here can be missing for want of a file, and the cap
    // alone decides what is left out.
    const auto r = renderNpf(a, photos(32), tumblr, std::nullopt);
    const Json& rows = r.body["layout"][0]["display"];
    EXPECT_EQ(text(rows[0]), R"({"blocks":[0]})");
    // Display rows hold indexes into the content list. The gallery of five takes entries 1 to 5,
    // since the cover has 0, and is shown as a row of three and a row of two.
    EXPECT_EQ(text(rows[1]), R"({"blocks":[1,2,3]})");
    EXPECT_EQ(text(rows[2]), R"({"blocks":[4,5]})");
    // The remote id is the JSON number 1 and goes out as the string "1".
    EXPECT_EQ(
        text(r.body["content"][0]["media"]), R"([{"type":"image/jpeg","identifier":"1","width":640,"height":480}])");
    // 30 photos, then the caption line of the last gallery.
    EXPECT_EQ(r.body["content"].size(), 31U);
    // The caption of the last gallery is entry 30, right after photo entries 0 to 29 (1 cover, 5
    // from the first gallery, 24 single ones). It needs a row of its own in the layout.
    EXPECT_EQ(rows.back(), Json::parse(R"({"blocks":[30]})"));
    EXPECT_EQ(codes(r.report),
        std::vector<std::string>({ "cover_in_body@cover", "too_many_images@glast", "gallery_caption_as_text@glast" }));
}

TEST(NpfRenderer, SoundVideoEmbedsAndMissingFiles)
{
    ArticleDocument a;
    ArticleAssets assets;
    assets.assets = { asset(QStringLiteral("s"), QStringLiteral("audio/mpeg"), Json(1)),
        asset(QStringLiteral("v"), QStringLiteral("video/mp4"), Json(2)) };
    // This sound has a remote id but no address. Sound goes out as a link, so the id does not
    // help, and "a2" is reported as unavailable.
    ArticleAsset hostless = asset(QStringLiteral("s2"), QStringLiteral("audio/mpeg"), Json(3));
    hostless.url.clear();
    assets.assets.append(hostless);
    a.blocks
        = { ArticleAudio { QStringLiteral("a1"), ArticleMediaRef { QStringLiteral("s"), QStringLiteral(" Song ") } },
              ArticleAudio { QStringLiteral("a2"), ArticleMediaRef { QStringLiteral("s2") } },
              ArticleVideo { QStringLiteral("v1"), ArticleMediaRef { QStringLiteral("v"), QStringLiteral("Clip") } },
              ArticleEmbed { QStringLiteral("e1"), QStringLiteral(" https://e.example/x ") },
              ArticleImage { QStringLiteral("i1"), ArticleMediaRef { QStringLiteral("nowhere") } } };
    const auto r = renderNpf(a, assets, tumblr, std::nullopt);
    const Json& content = r.body["content"];
    // The caption becomes the title of the link, trimmed from " Song " to "Song".
    EXPECT_EQ(text(content[0]), R"({"type":"link","url":"https://media.example/s","title":"Song"})");
    EXPECT_EQ(
        text(content[1]), R"({"type":"video","media":{"type":"video/mp4","identifier":"2","width":640,"height":480}})");
    // A video entry has no caption here, so the caption follows as a text entry, in italics over
    // its 4 code points.
    EXPECT_EQ(text(content[2]), R"({"type":"text","text":"Clip","formatting":[{"start":0,"end":4,"type":"italic"}]})");
    EXPECT_EQ(text(content[3]), R"({"type":"link","url":"https://e.example/x"})");
    EXPECT_EQ(codes(r.report),
        std::vector<std::string>(
            { "audio_as_link@a1", "media_unavailable@a2", "video_caption_as_text@v1", "media_unavailable@i1" }));
    // Issue 3 is the photo "i1", whose media id matches no asset; the message names the kind of
    // medium that is lost.
    EXPECT_EQ(r.report.issues()[3].message,
        QStringLiteral("Tumblr does not get the file of this photo, so the photo is left out"));
}

// ---- X Articles ----

TEST(XArticleRenderer, BlocksEntitiesAndUtf16Ranges)
{
    ArticleDocument a;
    a.blocks
        = { para(QStringLiteral("p"), { span(QStringLiteral("😀 ")), span(QStringLiteral("b"), { ArticleMark::bold }) }),
              para(QStringLiteral("empty"), {}), ArticleDivider { QStringLiteral("d") },
              ArticleCode { QStringLiteral("c"), QStringLiteral("a ``` b"), QStringLiteral(" c++ <x>") },
              ArticleImage { QStringLiteral("i"), ArticleMediaRef { QStringLiteral("p0"), QStringLiteral("Cap") } },
              para(QStringLiteral("l"),
                  { span(QStringLiteral("go "), {}, QStringLiteral("https://l.example")),
                      span(QStringLiteral("now"), { ArticleMark::bold }, QStringLiteral("https://l.example")) }),
              ArticleHeading { QStringLiteral("h"), { span(QStringLiteral("H")) }, 4 } };
    const auto r = xArticleTree(a, photos(1), x, QStringLiteral("T"));
    const Json& state = r.body["content_state"];
    // Offsets count UTF-16 units here: the emoji takes 2 and the space 1, so the bold "b" starts
    // at 3. The NPF renderer gives 2 for the same opening text, so the two must not share an
    // offset count.
    EXPECT_EQ(text(state["blocks"][0]),
        R"({"key":"b0","text":"😀 b","type":"unstyled","inline_style_ranges":[{"offset":3,"length":1,"style":"bold"}],"entity_ranges":[]})");
    // The empty paragraph leaves no block and uses up no key, so the divider is "b1". A divider is
    // an atomic block with one space as its text, and its entity range covers that space.
    EXPECT_EQ(text(state["blocks"][1]),
        R"({"key":"b1","text":" ","type":"atomic","inline_style_ranges":[],"entity_ranges":[{"offset":0,"length":1,"key":0}]})");
    // The entity's own key is the string "0", while the ranges in the blocks refer to it by the
    // number 0.
    EXPECT_EQ(
        text(state["entities"][0]), R"({"key":"0","value":{"type":"divider","mutability":"immutable","data":{}}})");
    // The fence has four backticks because the code holds a run of three, which would otherwise
    // close the block early. The language " c++ <x>" is cut down to "c++x", so spaces and angle
    // brackets do not reach the fence line.
    EXPECT_EQ(state["entities"][1]["value"]["data"]["markdown"], "````c++x\na ``` b\n````");
    EXPECT_EQ(text(state["entities"][2]["value"]["data"]),
        R"({"media_items":[{"media_category":"tweet_image","media_id":"1"}],"caption":"Cap"})");
    // Two neighbouring spans with one address give a single link range over "go now", 0 to 6,
    // while bold covers "now" alone. The link is entity 3, as divider, code and photo took 0 to 2.
    EXPECT_EQ(text(state["blocks"][4]),
        R"({"key":"b4","text":"go now","type":"unstyled","inline_style_ranges":[{"offset":3,"length":3,"style":"bold"}],"entity_ranges":[{"offset":0,"length":6,"key":3}]})");
    // A level 4 heading goes out as header-two.
    EXPECT_EQ(state["blocks"][5]["type"], "header-two");
    // Seven blocks went in; the empty paragraph is the one that is gone.
    EXPECT_EQ(state["blocks"].size(), 6U);
    EXPECT_FALSE(r.body.contains("cover_media"));
}

TEST(XArticleRenderer, EmptyStyledSpansGiveNoRange)
{
    // Bold or italic markup around nothing styles nothing: a range of no length is no range.
    ArticleDocument a;
    // "code, " fills offsets 0 to 5 and the empty span adds nothing, so bold " and " starts at 6
    // with a length of 5. Both spaces stay in the text.
    a.blocks = { para(QStringLiteral("p"),
        { span(QStringLiteral("code, ")), span(QString(), { ArticleMark::bold, ArticleMark::italic }),
            span(QStringLiteral(" and "), { ArticleMark::bold }) }) };
    const auto r = xArticleTree(a, photos(0), x, QStringLiteral("T"));
    EXPECT_EQ(text(r.body["content_state"]["blocks"][0]),
        R"({"key":"b0","text":"code,  and ","type":"unstyled","inline_style_ranges":[{"offset":6,"length":5,"style":"bold"}],"entity_ranges":[]})");
}

TEST(XArticleRenderer, PostEmbedsCoversGalleriesAndLosses)
{
    // An address with an id must match and capture it; nullopt means no match at all. An account
    // name of 16 characters, a capital letter in the host and an id of 20 digits are refused,
    // while 19 digits pass. A post address inside another address does not count either.
    const struct {
        QString url;
        std::optional<QString> id;
    } urls[] = {
        { QStringLiteral("https://x.com/jack/status/20?s=20"), QStringLiteral("20") },
        { QStringLiteral("http://mobile.twitter.com/a_b/statuses/1234567890123456789/"),
            QStringLiteral("1234567890123456789") },
        { QStringLiteral("https://x.com/sixteen_letters_/status/1"), std::nullopt },
        { QStringLiteral("https://X.com/jack/status/1"), std::nullopt },
        { QStringLiteral("https://x.com/jack/status/12345678901234567890"), std::nullopt },
        { QStringLiteral("https://evil.example/?https://x.com/jack/status/1"), std::nullopt },
    };
    for (const auto& u : urls) {
        const auto m = xPostUrl().match(u.url);
        EXPECT_EQ(m.hasMatch(), u.id.has_value()) << u.url.toStdString();
        // The guard keeps the optional from being dereferenced when it is empty, which would be
        // undefined.
        if (u.id) {
            EXPECT_EQ(m.captured(1), *u.id);
        }
    }

    ArticleDocument a;
    a.cover = ArticleMediaRef { QStringLiteral("nocopy") };
    a.subtitle = QStringLiteral("s");
    a.slug = QStringLiteral("slug");
    a.blocks = { ArticleEmbed {
                     QStringLiteral("e1"), QStringLiteral("https://x.com/jack/status/20"), QStringLiteral("Said") },
        ArticleEmbed { QStringLiteral("e2"), QStringLiteral("https://e.example") },
        ArticleGallery { QStringLiteral("g"),
            { ArticleMediaRef { QStringLiteral("p0"), QStringLiteral("one") },
                ArticleMediaRef { QStringLiteral("gone") }, ArticleMediaRef { QStringLiteral("p1") } },
            QStringLiteral("All") },
        ArticleVideo { QStringLiteral("v"), ArticleMediaRef { QStringLiteral("p0") } },
        ArticleAudio { QStringLiteral("s"), ArticleMediaRef { QStringLiteral("p0") } },
        ArticleList { QStringLiteral("l"), { { span(QStringLiteral("a")) } }, true, 0 } };
    ArticleAssets assets = photos(2);
    // The cover has an attachment and an address but a null remote id. The X body refers to photos
    // by id, so the cover is reported as unavailable.
    assets.assets.append(asset(QStringLiteral("nocopy"), QStringLiteral("image/png")));
    const auto r = xArticleTree(a, assets, x, QStringLiteral("T"));
    const Json& state = r.body["content_state"];
    // An embed of a post becomes an entity with the post's id. Its caption has no place there and
    // becomes the next block.
    EXPECT_EQ(
        text(state["entities"][0]["value"]), R"({"type":"post","mutability":"immutable","data":{"post_id":"20"}})");
    EXPECT_EQ(state["blocks"][1]["text"], "Said");
    EXPECT_EQ(text(state["blocks"][2]["entity_ranges"]), R"([{"offset":0,"length":17,"key":1}])");
    // "gone" has no asset and is skipped, so two items remain. The entity has one caption, so the
    // gallery's own and that of its first photo are joined with a middle dot.
    EXPECT_EQ(text(state["entities"][2]["value"]["data"]),
        R"({"media_items":[{"media_category":"tweet_image","media_id":"1"},{"media_category":"tweet_image","media_id":"2"}],"caption":"All · one"})");
    // Issues about the article's fields come first, then the cover, then the blocks in order. "v"
    // and "s" refer to a file that exists, and are still left out because the format has no place
    // for either kind. A list that starts at 0 is reported like one that starts at 3.
    EXPECT_EQ(codes(r.report),
        std::vector<std::string>({ "subtitle@subtitle", "slug@slug", "media_unavailable@cover",
            "embed_caption_as_text@e1", "embed_as_link@e2", "gallery_partial@g", "gallery_captions@g", "no_video@v",
            "no_audio@s", "list_start@l" }));
}

// There are two ways to a report without real uploads: straight from the attachments, or from
// placeholder assets made of them. This test holds both to the same issues, above all in how an
// attachment is found for a media id.
TEST(XArticleRenderer, ReportFromTheAttachmentsIsTheReportWithTheirPlaceholders)
{
    // The origin is the id of the file that a copy was made from. Without one the attachment can
    // be found by its own id alone.
    const auto file = [](const char* id, const char* mime, std::optional<QString> origin = std::nullopt) {
        MediaAttachment a;
        a.id = QString::fromLatin1(id);
        a.path = a.id + QStringLiteral(".bin");
        a.mimeType = QString::fromLatin1(mime);
        a.extras.edit().derivedFrom = std::move(origin);
        return a;
    };
    ArticleDocument a;
    a.cover = ArticleMediaRef { QStringLiteral("c") };
    a.blocks = { ArticleImage { QStringLiteral("i"), { QStringLiteral("p") } },
        ArticleGallery {
            QStringLiteral("g"), { ArticleMediaRef { QStringLiteral("p") }, ArticleMediaRef { QStringLiteral("q") } } },
        ArticleVideo { QStringLiteral("v"), ArticleMediaRef { QStringLiteral("m") } } };
    // The codes are spelled out because both routes could agree on a wrong report. In the last
    // case "p" is found as a video, since the first of two wins, so the photo is unavailable and
    // the gallery partial. The video "m" is found through the copy "q" and gives no_video and not
    // media_unavailable.
    const struct Case {
        const char* what;
        MediaList media;
        std::vector<std::string> codes;
    } cases[] = {
        { "none of the files", {},
            { "media_unavailable@cover", "media_unavailable@i", "media_unavailable@g", "media_unavailable@v" } },
        { "photos, a GIF and a video",
            { file("c", "image/gif"), file("p", "image/jpeg"), file("q", "image/png"), file("m", "video/mp4") },
            { "no_video@v" } },
        { "a photo that is a video, a video that is a photo",
            { file("c", "image/png"), file("p", "video/mp4"), file("q", "image/png"), file("m", "image/png") },
            { "media_unavailable@i", "gallery_partial@g", "no_video@v" } },
        { "copies found by what they derive from",
            { file("c2", "image/png", QStringLiteral("c")), file("p2", "image/jpeg", QStringLiteral("p")),
                file("m2", "video/mp4", QStringLiteral("m")) },
            { "gallery_partial@g", "no_video@v" } },
        { "the first of one id wins, and an id before a copy derived from it",
            { file("p", "video/mp4"), file("p", "image/png"), file("c2", "video/mp4", QStringLiteral("c")),
                file("c", "image/png"), file("q", "image/png", QStringLiteral("m")) },
            { "media_unavailable@i", "gallery_partial@g", "no_video@v" } },
    };
    for (const Case& c : cases) {
        const ArticleRenderReport fromAttachments = reportXArticleWithPlaceholders(a, c.media, x);
        // A gallery with no usable file is reported as media_unavailable and one with some as
        // gallery_partial, as the first case and the third show.
        EXPECT_EQ(fromAttachments.issues(), reportXArticle(a, ArticleAssets::placeholders(c.media), x).issues())
            << c.what;
        EXPECT_EQ(codes(fromAttachments), c.codes) << c.what;
    }
}

// Among many attachments (so that look-ups probe past slots of other ids, and wrap round the table's end), each
// photo's medium is found as the assets would find it: the first attachment of an id, else the first derived
// from it, none for an id no attachment has or derives from.
TEST(XArticleRenderer, ReportFindsEachOfManyAttachmentsAsTheAssetsDo)
{
    const auto file = [](const QString& id, const char* mime, std::optional<QString> origin = std::nullopt) {
        MediaAttachment a;
        a.id = id;
        a.path = id + QStringLiteral(".bin");
        a.mimeType = QString::fromLatin1(mime);
        a.extras.edit().derivedFrom = std::move(origin);
        return a;
    };
    MediaList media;
    // Every third attachment is a video, so a photo block with the id "m0" or "m3" finds a file of
    // the wrong kind and counts as unavailable.
    for (int i = 0; i < 300; ++i)
        media.append(file(QStringLiteral("m%1").arg(i), i % 3 == 0 ? "video/mp4" : "image/jpeg"));
    for (int i = 0; i < 300; i += 7) // a later attachment of the same id, of the other kind, is never found
        media.append(file(QStringLiteral("m%1").arg(i), i % 3 == 0 ? "image/jpeg" : "video/mp4"));
    // Two copies share an original: "c6" and "c7" both derive from "o3". The even one comes first
    // and is a PNG, so "o3" gives a usable photo; letting the later video win would report it.
    for (int i = 0; i < 50; ++i) // copies of originals that are not in the post, the first one winning
        media.append(
            file(QStringLiteral("c%1").arg(i), i % 2 ? "video/mp4" : "image/png", QStringLiteral("o%1").arg(i / 2)));
    // An attachment may have an empty id, and a block with an empty id finds it like any other.
    media.append(file(QString(), "image/png"));

    ArticleDocument a;
    // These ids are tried first, so their positions match the table of expected results further
    // down. "M1" and "m1 " differ from "m1" in case and in a trailing space, and must not find it.
    const QStringList ids { QStringLiteral("m0"), QStringLiteral("m1"), QStringLiteral("m299"), QStringLiteral("m300"),
        QStringLiteral("o3"), QStringLiteral("o30"), QStringLiteral("c7"), QString(), QStringLiteral("M1"),
        QStringLiteral("m1 "), QStringLiteral("m") };
    for (qsizetype i = 0; i < 600; ++i) {
        // 37 and 320 share no factor, so the remaining blocks go through all ids from "m0" to
        // "m319" in scattered order. Those from "m300" on have no attachment.
        const QString id = i < ids.size() ? ids[i] : QStringLiteral("m%1").arg((i * 37) % 320);
        a.blocks.append(ArticleImage { QStringLiteral("i%1").arg(i), { id } });
    }
    const ArticleRenderReport report = reportXArticleWithPlaceholders(a, media, x);
    // This comparison covers all 600 blocks; the table below then fixes the outcome of the first
    // eleven by hand.
    EXPECT_EQ(report.issues(), reportXArticle(a, ArticleAssets::placeholders(media), x).issues());
    const std::vector<std::string> found = codes(report);
    const auto unavailable = [&found](qsizetype block) {
        return std::find(found.begin(), found.end(), "media_unavailable@i" + std::to_string(block)) != found.end();
    };
    // True means the photo is unavailable. "m0" is a video, "m300", "o30" and "m" are unknown,
    // "c7" is a video copy, and "M1" and "m1 " match nothing. "m1", "m299", "o3" and the empty id
    // find an image.
    const bool expected[] = { true, false, false, true, false, true, true, false, true, true, true };
    for (qsizetype i = 0; i < ids.size(); ++i)
        EXPECT_EQ(unavailable(i), expected[i]) << ids[i].toStdString();
}

// The report asks a block whether any of its spans carries inline code and reads the spans of such a block only:
// wherever the code is, and after every change to the article, it says what the full render says.
TEST(XArticleRenderer, ReportFindsInlineCodeWhereverASpanCarriesIt)
{
    // Three spans to build the cases from; "bold" carries two marks, so a check for any mark at
    // all would wrongly take it for code.
    const ArticleSpan code = span(QStringLiteral("f()"), { ArticleMark::code });
    const ArticleSpan plain = span(QStringLiteral("text"));
    const ArticleSpan bold = span(QStringLiteral("b"), { ArticleMark::bold, ArticleMark::italic });
    // A block is named once however many of its spans hold code: list "m" has two such items and
    // one inline_code issue. Its list_start issue comes before that one.
    const struct Case {
        const char* what;
        ArticleBlocks blocks;
        std::vector<std::string> codes;
    } cases[] = {
        { "no code anywhere",
            { para(QStringLiteral("p"), { plain, bold }), ArticleHeading { QStringLiteral("h"), { bold } } }, {} },
        { "the last span of a paragraph", { para(QStringLiteral("p"), { plain, bold, code }) }, { "inline_code@p" } },
        { "code on an empty span", { para(QStringLiteral("p"), { plain, span({}, { ArticleMark::code }) }) },
            { "inline_code@p" } },
        { "a heading", { ArticleHeading { QStringLiteral("h"), { code }, 3 } }, { "inline_code@h" } },
        { "a quote, not its citation",
            { ArticleQuote { QStringLiteral("q"), { plain }, QStringLiteral("`cited`") },
                ArticleQuote { QStringLiteral("r"), { code }, QStringLiteral("who") } },
            { "inline_code@r" } },
        { "the second item of a list, and two items of another",
            { ArticleList { QStringLiteral("l"), { { plain }, { bold, code } } },
                ArticleList { QStringLiteral("m"), { { code }, { plain }, { code } }, true, 2 } },
            { "inline_code@l", "list_start@m", "inline_code@m" } },
        { "code blocks and embeds are not inline code",
            { ArticleCode { QStringLiteral("c"), QStringLiteral("`x`") },
                ArticleEmbed { QStringLiteral("e"), QStringLiteral("https://e.example"), QStringLiteral("`c`") } },
            { "embed_as_link@e" } },
    };
    // Holds three routes to one list of issues: the report from attachments, the full render and
    // the report from assets. All of them run without media, and the codes are returned for the
    // caller to compare.
    const auto same = [](const ArticleDocument& a, const char* what) {
        const ArticleRenderReport report = reportXArticleWithPlaceholders(a, {}, x);
        EXPECT_EQ(report.issues(), renderXArticle(a, {}, x, QStringLiteral("T")).report.issues()) << what;
        EXPECT_EQ(report.issues(), reportXArticle(a, {}, x).issues()) << what;
        return codes(report);
    };
    for (const Case& c : cases) {
        ArticleDocument a;
        a.blocks = c.blocks;
        EXPECT_EQ(same(a, c.what), c.codes) << c.what;
        // Going through JSON builds the blocks anew, so the answer may not depend on anything
        // known just to the blocks made by hand above.
        EXPECT_EQ(same(ArticleDocument::fromJson(a.toJson()), c.what), c.codes) << "stored and read: " << c.what;
    }

    // A paragraph edited to gain code, then to lose it again; the article before each edit keeps its report.
    ArticleDocument first;
    first.blocks = { para(QStringLiteral("p"), { plain }), ArticleList { QStringLiteral("l"), { { plain } } } };
    // The star copies the paragraph out of the document, so the edits below leave "first" as it
    // was. The list is copied the same way.
    ArticleParagraph paragraph = *first.blocks[0].as<ArticleParagraph>();
    paragraph.spans[0].marks.insert(ArticleMark::code);
    ArticleList list = *first.blocks[1].as<ArticleList>();
    list.items[0].append(code);
    const ArticleDocument second
        = first.copyWith(ArticleDocumentChanges { .blocks = ArticleBlocks { paragraph, list } });
    // "second" already holds its own copy of the paragraph, so taking the mark away here must not
    // change its report.
    paragraph.spans[0].marks.erase(ArticleMark::code);
    // The list is taken over from "second" without an edit, so its inline code must still be found
    // in the new document.
    const ArticleDocument third
        = second.copyWith(ArticleDocumentChanges { .blocks = ArticleBlocks { paragraph, second.blocks[1] } });
    // The reports are asked for after all edits are done. A change leaking back into an earlier
    // document would therefore show in the first two lines.
    EXPECT_EQ(same(first, "before the edits"), std::vector<std::string>());
    EXPECT_EQ(same(second, "with code"), std::vector<std::string>({ "inline_code@p", "inline_code@l" }));
    EXPECT_EQ(same(third, "the paragraph's code gone"), std::vector<std::string>({ "inline_code@l" }));
}

// ---- Portable Text ----

TEST(PortableTextRenderer, KeysStayPutBetweenRenders)
{
    ArticleDocument a;
    a.blocks = { ArticleHeading { QStringLiteral("h"), { span(QStringLiteral("H")) }, 9 },
        para(QStringLiteral("p"),
            { span(QStringLiteral("a "), {}, QStringLiteral("https://a.example")),
                span(
                    QStringLiteral("b"), { ArticleMark::bold, ArticleMark::code }, QStringLiteral("https://a.example")),
                span(QStringLiteral(" c"), { ArticleMark::italic }, QStringLiteral("https://c.example")) }),
        ArticleGallery { QStringLiteral("g"),
            { ArticleMediaRef { QStringLiteral("p0") }, ArticleMediaRef { QStringLiteral("p1") } },
            QStringLiteral(" Both ") },
        ArticleAudio { QStringLiteral("s"), ArticleMediaRef { QStringLiteral("nothing") } },
        ArticleList { QStringLiteral("l1"), { { span(QStringLiteral("x")) } }, true },
        ArticleList { QStringLiteral("l2"), { { span(QStringLiteral("y")) }, {} }, true, 4 },
        para(QStringLiteral("none"), {}), ArticleDivider { QStringLiteral("d") } };
    ArticleAssets assets = photos(2);
    // The second photo has no remote id, but its address is kept, and that is enough for Portable
    // Text. Its attributes name a width that differs from the attachment's 640.
    assets.assets[1].remoteId = Json();
    assets.assets[1].attributes = Json::parse(R"({"width":10,"blurhash":"LKO2"})");
    const auto r = portableTextTree(a, assets, QStringLiteral("k"), emdash);
    // Keys are built from the given prefix and from positions, so a second render of the same
    // article gives the same body. Random keys would make each render look like a change.
    EXPECT_EQ(portableTextTree(a, assets, QStringLiteral("k"), emdash).body, r.body);
    const Json& b = r.body;
    // Level 9 is beyond what the styles offer and is held at h6.
    EXPECT_EQ(b[0]["style"], "h6");
    // Each address is defined once per block: the first two spans share "k1l0", and the third gets
    // "k1l1". The keys are made of the block's key, a letter for link or span, and a position
    // counted from 0.
    EXPECT_EQ(text(b[1]),
        R"({"_type":"block","_key":"k1","style":"normal","markDefs":[{"_type":"link","_key":"k1l0","href":"https://a.example"},{"_type":"link","_key":"k1l1","href":"https://c.example"}],)"
        R"("children":[{"_type":"span","_key":"k1s0","text":"a ","marks":["k1l0"]},{"_type":"span","_key":"k1s1","text":"b","marks":["strong","code","k1l0"]},{"_type":"span","_key":"k1s2","text":" c","marks":["em","k1l1"]}]})");
    // Without a remote id the address serves as the reference. The asset's attributes win over the
    // attachment, so the width is 10, while the height, which they do not name, stays 480.
    EXPECT_EQ(text(b[2]["images"][1]),
        R"({"_type":"image","_key":"k2g1","asset":{"_ref":"https://media.example/p1","url":"https://media.example/p1"},"width":10,"height":480,"blurhash":"LKO2"})");
    // The gallery's caption is a block of its own with the next key. The sound without a file
    // leaves no block and skips no number, so the list after it starts at "k4".
    EXPECT_EQ(b[3]["_key"], "k3");
    EXPECT_EQ(b[3]["children"][0]["text"], "Both");
    EXPECT_EQ(text(b[4]),
        R"({"_type":"block","_key":"k4","style":"normal","listItem":"number","level":1,"listId":"kl0","listStart":1,"markDefs":[],"children":[{"_type":"span","_key":"k4s0","text":"x","marks":[]}]})");
    // Each list has its own id, which keeps two lists in a row apart. The start number is written
    // as listStart, and accordingly the report holds no list_start issue although "l2" starts at
    // 4.
    EXPECT_EQ(b[5]["listId"], "kl1");
    // The empty list item and the empty paragraph together leave a single block, and even that one
    // has a child span with a key.
    EXPECT_EQ(b[6]["children"][0]["_key"], "k6s0");
    EXPECT_EQ(text(b[7]), R"({"_type":"break","_key":"k7","style":"lineBreak"})");
    EXPECT_EQ(b.size(), 8U);
    EXPECT_EQ(codes(r.report), std::vector<std::string>({ "gallery_caption_as_text@g", "media_unavailable@s" }));
}

// ---- every form ----

TEST(StructuredRenderers, SchemesOtherThanWebAndMailAreText)
{
    // A leading space and a tab inside the scheme's name: comparing the start of the text with
    // "javascript:" would not recognise this address.
    const QString hostile = QStringLiteral(" java\tscript:alert(1)");
    ArticleDocument a;
    a.blocks = { para(QStringLiteral("p"),
                     { span(QStringLiteral("click"), {}, hostile),
                         span(QStringLiteral(" mail"), {}, QStringLiteral("mailto:a@b.example")),
                         span(QStringLiteral(" rel"), {}, QStringLiteral("/about")) }),
        ArticleEmbed { QStringLiteral("e"), QStringLiteral("data:text/html,<script>1</script>") } };
    ArticleAssets assets;
    // The address of an asset is held to the same rule as one typed into the article, and a sound
    // goes out as a link in some of these formats.
    assets.assets
        = { asset(QStringLiteral("s"), QStringLiteral("audio/mpeg"), Json(1), QStringLiteral("javascript:x")) };
    a.blocks.append(ArticleAudio { QStringLiteral("a"), ArticleMediaRef { QStringLiteral("s") } });
    // Capital letters and a leading control character must not hide a scheme that is refused.
    for (const QString& address : { QStringLiteral("JavaScript:x"), QStringLiteral("data:x"),
             QStringLiteral("vbscript:x"), QStringLiteral("\x01javascript:x") })
        EXPECT_FALSE(articleLinkAllowed(address)) << address.toStdString();
    // An address without a scheme is allowed. In "a/b:c" and "?q=a:b" the colon comes after a
    // slash or a question mark, so what stands before it is no scheme.
    for (const QString& address : { QStringLiteral("HTTPS://a"), QStringLiteral("mailto:x"), QStringLiteral("a/b:c"),
             QStringLiteral("#top"), QStringLiteral("?q=a:b") })
        EXPECT_TRUE(articleLinkAllowed(address)) << address.toStdString();

    // The whole body is searched as compact text, so the check does not depend on where a format
    // keeps its addresses.
    const std::string npf = text(renderNpf(a, assets, tumblr, std::nullopt).body);
    const std::string xa = text(xArticleTree(a, assets, x, QString()).body);
    const std::string pt = text(portableTextTree(a, assets, QStringLiteral("k"), emdash).body);
    for (const std::string& body : { npf, xa, pt }) {
        // Never an address, but still the person's words.
        for (const char* key : { "\"url\":\"", "\"href\":\"" }) {
            // The opening quote in the key ties the search to the start of an address. The same
            // words further inside a text are allowed.
            EXPECT_EQ(body.find(key + std::string(" java")), std::string::npos) << body;
            EXPECT_EQ(body.find(key + std::string("data:")), std::string::npos) << body;
            EXPECT_EQ(body.find(key + std::string("javascript:")), std::string::npos) << body;
        }
        // The refused embed is still there as a complete string, so the reader sees what was
        // written, without a link.
        EXPECT_NE(body.find("\"data:text/html,<script>1</script>\""), std::string::npos) << body;
        EXPECT_NE(body.find("click"), std::string::npos) << body;
        EXPECT_NE(body.find("mailto:a@b.example"), std::string::npos) << body;
        EXPECT_NE(body.find("/about"), std::string::npos) << body;
    }
}

// Used by two tests: one sends it through the readers of the three formats, the other compares its
// X and Portable Text bodies with recorded bytes. A change here therefore also needs new recorded
// bodies. The texts mix emoji, a joined pair, a combining mark and a bare address, so that offsets
// in units and in code points differ.
ArticleDocument everyBlock()
{
    ArticleDocument a;
    a.subtitle = QStringLiteral("Sub");
    a.cover = ArticleMediaRef { QStringLiteral("p0") };
    a.excerpt = QStringLiteral("Ex");
    a.blocks = { ArticleHeading { QStringLiteral("h"), { span(QStringLiteral("Head 😀")) }, 2 },
        para(QStringLiteral("p"),
            { span(QStringLiteral("See https://u.example/a, ")),
                span(QStringLiteral("bold 👩\u200D💻"), { ArticleMark::bold }),
                span(QStringLiteral(" ital"), { ArticleMark::italic }, QStringLiteral("https://i.example")),
                span(QStringLiteral(" e\u0301 code"), { ArticleMark::code }) }),
        ArticleQuote { QStringLiteral("q"), { span(QStringLiteral("Quoted")) }, QStringLiteral("Someone") },
        ArticleList { QStringLiteral("ul"),
            { { span(QStringLiteral("one")) }, { span(QStringLiteral("two"), { ArticleMark::italic }) } } },
        ArticleList { QStringLiteral("ol"), { { span(QStringLiteral("first")) } }, true, 2 },
        ArticleCode { QStringLiteral("c"), QStringLiteral("int x;\n\nreturn x;"), QStringLiteral("cpp") },
        ArticleDivider { QStringLiteral("d") },
        ArticleImage { QStringLiteral("i"),
            ArticleMediaRef { QStringLiteral("p1"), QStringLiteral("Cap"), QStringLiteral("Alt") } },
        ArticleGallery { QStringLiteral("g"),
            { ArticleMediaRef { QStringLiteral("p2") }, ArticleMediaRef { QStringLiteral("p3") },
                ArticleMediaRef { QStringLiteral("p4") }, ArticleMediaRef { QStringLiteral("p5") } },
            QStringLiteral("Gallery") },
        ArticleVideo { QStringLiteral("v"), ArticleMediaRef { QStringLiteral("v0"), QStringLiteral("Clip") } },
        ArticleAudio { QStringLiteral("s"), ArticleMediaRef { QStringLiteral("s0") } },
        ArticleEmbed { QStringLiteral("e"), QStringLiteral("https://x.com/a/status/5"), QStringLiteral("Post") },
        ArticleEmbed { QStringLiteral("e2"), QStringLiteral("https://e.example/") },
        ArticleUnknownBlock { QStringLiteral("u"), Json::parse(R"({"id":"u","type":"poll"})") } };
    return a;
}

// Has a file for each media id that everyBlock uses, so no media_unavailable may appear in the
// reports. Video and sound continue the photos' remote ids 1 to 6 with 7 and 8.
ArticleAssets everyAsset()
{
    ArticleAssets assets = photos(6);
    assets.assets.append(asset(QStringLiteral("v0"), QStringLiteral("video/mp4"), Json(7)));
    assets.assets.append(asset(QStringLiteral("s0"), QStringLiteral("audio/mpeg"), Json(8)));
    return assets;
}

TEST(StructuredRenderers, EveryBlockPassesEachFormatsReader)
{
    const ArticleDocument a = everyBlock();
    const ArticleAssets assets = everyAsset();
    const auto npf = renderNpf(a, assets, tumblr, QStringLiteral("Title"));
    const auto xa = xArticleTree(a, assets, x, QStringLiteral("Title"));
    const auto pt = portableTextTree(a, assets, QStringLiteral("k"), emdash);

    // The script takes a list of bodies and answers with a list of problems for each, so one body
    // without problems gives "[[]]".
    const Json schemaProblems = runNodeOracle(QStringLiteral("npf_schema.js"), Json::array({ npf.body }));
    EXPECT_EQ(text(schemaProblems), "[[]]");
    const Json draftProblems
        = runNodeOracle(QStringLiteral("draft_content_state.js"), Json::array({ xa.body["content_state"] }));
    EXPECT_EQ(text(draftProblems), "[[]]");

    // to-html gives the text and marks the article holds.
    const Json html = runNodeOracle(QStringLiteral("portable_text_render.js"), Json::array({ pt.body }));
    // The streamed dump shows what the converter could not handle, which the failed check alone
    // would not tell.
    EXPECT_TRUE(html[0]["missing"].empty()) << html[0]["missing"].dump();
    const std::string out = html[0]["html"].get<std::string>();
    // The bare address in the paragraph is turned into a link, and the comma after it stays
    // outside. Marks nest inside the link, and the quote's source follows in italics after a
    // break.
    for (const char* piece : { "<h2>Head 😀</h2>",
             "See <a href=\"https://u.example/a\">https://u.example/a</a>, <strong>bold 👩\u200D💻</strong>",
             "<a href=\"https://i.example\"><em> ital</em></a><code> e\u0301 code</code>",
             "<blockquote>Quoted<em><br/>Someone</em></blockquote>", "<ul><li>one</li><li><em>two</em></li></ul>",
             "<ol><li>first</li></ol>", "<pre data-language=\"cpp\">int x;\n\nreturn x;</pre><hr/>",
             "<p><em>Gallery</em></p>", "<p><a href=\"https://e.example/\">https://e.example/</a></p>" })
        EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;

    // The three lists differ where the formats do. NPF has a heading for the subtitle and does not
    // report it, while the other two do; Portable Text keeps the list's start number, and the
    // other two report it as lost.
    EXPECT_EQ(codes(npf.report),
        std::vector<std::string>({ "excerpt@excerpt", "cover_in_body@cover", "inline_code@p", "list_start@ol",
            "code_as_text@c", "divider_as_text@d", "gallery_caption_as_text@g", "video_caption_as_text@v",
            "audio_as_link@s", "unknown_block@u" }));
    EXPECT_EQ(codes(xa.report),
        std::vector<std::string>({ "subtitle@subtitle", "excerpt@excerpt", "inline_code@p", "list_start@ol",
            "no_video@v", "no_audio@s", "embed_caption_as_text@e", "embed_as_link@e2", "unknown_block@u" }));
    EXPECT_EQ(codes(pt.report),
        std::vector<std::string>({ "subtitle@subtitle", "gallery_caption_as_text@g", "no_audio_block@s",
            "embed_as_link@e", "embed_as_link@e2", "unknown_block@u" }));

    // The same reports through the table the variant resolver reads.
    const ArticleRenderer renderer;
    // Only the attachments are handed over, so the renderer has to work with placeholders. Its
    // report must still match the one made with the real remote ids.
    MediaList media;
    for (const ArticleAsset& asset : assets.assets)
        media.append(asset.attachment);
    EXPECT_EQ(codes(renderer.report(a, ArticleFormat::portableText, std::nullopt, media, emdash)), codes(pt.report));
}

// The shared article of every block kind, uploaded: each form's body passes its reader, and its report.
TEST(StructuredRenderers, SharedFixtureArticleInEachForm)
{
    const testing::ArticleFixture fixture = testing::loadArticleFixture(QStringLiteral("every_block.json"));
    const ArticleAssets assets = testing::uploadedAssets(fixture.media);
    const auto npf = renderNpf(fixture.article, assets, tumblr, QStringLiteral("Every block"));
    const auto xa = xArticleTree(fixture.article, assets, x, QStringLiteral("Every block"));
    const auto pt = portableTextTree(fixture.article, assets, QStringLiteral("k"), emdash);
    EXPECT_EQ(text(runNodeOracle(QStringLiteral("npf_schema.js"), Json::array({ npf.body }))), "[[]]");
    // Draft.js is given the content state alone, without the title and cover around it.
    EXPECT_EQ(text(runNodeOracle(QStringLiteral("draft_content_state.js"), Json::array({ xa.body["content_state"] }))),
        "[[]]");
    const Json html = runNodeOracle(QStringLiteral("portable_text_render.js"), Json::array({ pt.body }));
    EXPECT_TRUE(html[0]["missing"].empty()) << html[0]["missing"].dump();

    EXPECT_EQ(codes(npf.report),
        std::vector<std::string>({ "excerpt@excerpt", "cover_in_body@cover", "inline_code@p1",
            "gallery_caption_as_text@gal1", "list_start@l2", "code_as_text@c1", "divider_as_text@d1",
            "video_caption_as_text@v1", "audio_as_link@a1", "unknown_block@u1" }));
    EXPECT_EQ(codes(xa.report),
        std::vector<std::string>({ "subtitle@subtitle", "excerpt@excerpt", "slug@slug", "canonical_url@canonicalUrl",
            "inline_code@p1", "gallery_captions@gal1", "list_start@l2", "no_video@v1", "no_audio@a1",
            "embed_as_link@e1", "unknown_block@u1" }));
    EXPECT_EQ(codes(pt.report),
        std::vector<std::string>({ "subtitle@subtitle", "canonical_url@canonicalUrl", "gallery_caption_as_text@gal1",
            "no_audio_block@a1", "embed_as_link@e1", "unknown_block@u1" }));
    // The sound file is a link titled with its caption; the cover is the first photo after the headings.
    EXPECT_EQ(npf.body["content"][2]["type"], "image");
    EXPECT_EQ(xa.body["cover_media"]["media_id"], "101");
}

TEST(StructuredRenderers, HostileArticlesGiveAReportNotACrash)
{
    ArticleDocument a;
    // Two spans with different marks per paragraph, so each of the 20,000 blocks also has a
    // formatting range to work out.
    for (int i = 0; i < 20'000; ++i)
        a.blocks.append(para(QStringLiteral("b%1").arg(i),
            { span(QStringLiteral("w ")), span(QStringLiteral("x"), { ArticleMark::bold }) }));
    QString mega(1'000'000, u'a');
    mega[10] = QChar(0xD800); // unpaired
    mega[20] = QChar(0xDC00);
    // A cut after 4096 units would fall between these two halves. Counted in code points the pair
    // is the 4096th one, so the first piece must take both and is 4097 units long.
    mega[4095] = QChar(0xD83D); // a pair across the 4096th code point
    mega[4096] = QChar(0xDE00);
    a.blocks.append(para(QStringLiteral("mega"), { span(mega) }));
    a.blocks.append(ArticleImage { QStringLiteral("nofile"), ArticleMediaRef { QString() } });
    ArticleList deep { QStringLiteral("deep") };
    // The items start with 0 to 49 spaces and a dash, so they look like nested list markers, and
    // each must still come out as one plain item.
    for (int i = 0; i < 50; ++i)
        deep.items.append({ span(QString(i, u' ') + QStringLiteral("- level")) });
    a.blocks.append(deep);
    ArticleAssets assets;
    // The photo with the empty media id does have an asset of that id, but without a remote id or,
    // after the next line, an address, so it cannot be shown.
    assets.assets = { asset(QString(), QStringLiteral("image/png")) };
    assets.assets[0].url.clear();

    const auto npf = renderNpf(a, assets, tumblr, std::nullopt);
    const Json& content = npf.body["content"];
    // One million units with one pair are 999,999 code points, and 244 pieces of 4096 hold 999,424
    // of them, so a 245th takes the last 575. The paragraphs give one entry each, the list 50 and
    // the photo none.
    EXPECT_EQ(content.size(), 20'000U + 245 + 50);
    // No piece ends inside a pair.
    for (std::size_t i = 20'000; i < 20'245; ++i) {
        const QString piece = content[i]["text"].get<QString>();
        EXPECT_FALSE(piece.back().isHighSurrogate()) << i;
    }
    // The line is reported once, not once per piece.
    EXPECT_TRUE(npf.report.forBlock(QStringLiteral("mega")).size() == 1);
    const auto xa = xArticleTree(a, assets, x, QString());
    // The X and Portable Text bodies do not split the long paragraph, so it adds one block and not
    // 245.
    EXPECT_EQ(xa.body["content_state"]["blocks"].size(), 20'000U + 1 + 50);
    const auto pt = portableTextTree(a, assets, QStringLiteral("k"), emdash);
    EXPECT_EQ(pt.body.size(), 20'000U + 1 + 50);
    // The writer gives valid JSON back (a lone surrogate as "?", counted as the one unit it stands for).
    for (const Json* body : { &npf.body, &xa.body, &pt.body })
        EXPECT_TRUE(parseJson(encodeJson(*body)).has_value());
    EXPECT_EQ(codes(xa.report), std::vector<std::string>({ "media_unavailable@nofile" }));
}

// Every text the JSON writers escape: quotes, backslashes, each control character, the characters around
// them, characters outside the basic plane and the lone halves of a pair (which go out as "?").
QString awkwardText()
{
    QString t = QStringLiteral("quote \" back \\ slash / tab\t nl\n cr\r bs\b ff\f del\u007F ls\u2028 ps\u2029 ");
    // The loop starts at 0, so the text also holds a NUL. QString stores its length and keeps
    // going past it.
    for (char16_t c = 0; c < 0x20; ++c)
        t += QChar(c);
    t += QStringLiteral(" é e\u0301 漢字 😀 👩‍👩‍👧 🇫🇷 ");
    // The words between the halves keep them from forming a pair, so each stays a lone surrogate.
    t += QChar(char16_t(0xD83D)) + QStringLiteral(" lone ") + QChar(char16_t(0xDE00)) + QStringLiteral(" end");
    return t;
}

// The name is also the key under which the recorded bodies of the case are looked up.
struct BodyCase {
    const char* name;
    ArticleDocument article;
    ArticleAssets assets;
};

// Three cases: one article with all block kinds, one for marks and links, and one that puts
// difficult text wherever a writer has to escape it. Their content is tied to the recorded file,
// so an edit to a case calls for new recordings.
std::vector<BodyCase> bodyCases()
{
    std::vector<BodyCase> cases;
    cases.push_back({ "every_block", everyBlock(), everyAsset() });

    ArticleDocument marks;
    // The first address comes back after another one, which shows whether a link is defined anew
    // or used again. An empty bold span, a refused scheme and bare addresses are also here.
    marks.blocks = {
        para(QStringLiteral("m"),
            { span(QStringLiteral("plain ")), span(QStringLiteral("b"), { ArticleMark::bold }),
                span(QStringLiteral("i"), { ArticleMark::italic }), span(QStringLiteral("c"), { ArticleMark::code }),
                span(QStringLiteral("bi"), { ArticleMark::bold, ArticleMark::italic }),
                span(QStringLiteral("bic"), { ArticleMark::bold, ArticleMark::italic, ArticleMark::code }),
                span(QString(), { ArticleMark::bold }),
                span(QStringLiteral("one link "), {}, QStringLiteral("https://a.example/?q=\"x\"")),
                span(QStringLiteral("still it"), { ArticleMark::bold }, QStringLiteral("https://a.example/?q=\"x\"")),
                span(QStringLiteral(" other"), {}, QStringLiteral("https://b.example/")),
                span(QStringLiteral(" first again"), {}, QStringLiteral("https://a.example/?q=\"x\"")),
                span(QStringLiteral(" ran"), {}, QStringLiteral("javascript:alert(1)")),
                span(QStringLiteral(" see www.c.example and mail@d.example")) }),
        ArticleHeading { QStringLiteral("h1"), { span(QStringLiteral("one")) }, 1 },
        ArticleHeading { QStringLiteral("h3"), { span(QStringLiteral("three"), { ArticleMark::italic }) }, 3 },
        ArticleHeading { QStringLiteral("h9"), { span(QStringLiteral("nine")) }, 9 }, para(QStringLiteral("empty"), {})
    };
    cases.push_back({ "marks_and_links", marks, {} });

    ArticleDocument awkward;
    awkward.cover = ArticleMediaRef { QStringLiteral("g0") };
    const QString t = awkwardText();
    // The same text goes through as span, link address, citation, language, caption and embed,
    // because each of these may be written by a different piece of code. The code block also holds
    // fences of three and four backticks.
    awkward.blocks = { para(QStringLiteral("t"),
                           { span(t), span(t, { ArticleMark::bold }, QStringLiteral("https://e.example/") + t) }),
        ArticleQuote { QStringLiteral("q"), { span(t) }, t },
        ArticleList { QStringLiteral("l"), { { span(t) }, { span(t, { ArticleMark::italic }) } }, true, 3 },
        ArticleCode { QStringLiteral("c"), QStringLiteral("``` fence ````\n") + t, t },
        ArticleImage { QStringLiteral("i"), ArticleMediaRef { QStringLiteral("p0"), t, t, t } },
        ArticleGallery { QStringLiteral("g"),
            { ArticleMediaRef { QStringLiteral("g0"), t }, ArticleMediaRef { QStringLiteral("p0") } }, t },
        ArticleEmbed { QStringLiteral("e"), QStringLiteral("https://twitter.com/a/status/9"), t },
        ArticleEmbed { QStringLiteral("e2"), QStringLiteral(" https://e.example/") + t, t } };
    // Here the remote id is a string with a quote and a backslash, and the address contains a
    // space and a quote, so ids and addresses need escaping too.
    ArticleAssets odd;
    odd.assets.append(asset(QStringLiteral("p0"), QStringLiteral("image/png"), Json("id \"7\" \\ ü"),
        QStringLiteral("https://m.example/a b\"c")));
    // The attributes mix a fraction, a null, a control character and a nested array, so the writer
    // has to handle more than whole numbers and plain strings.
    odd.assets.last().attributes = Json { { "width", 640.5 }, { "height", nullptr }, { "blurhash", "L\"x\\\u0001é" },
        { "dominantColor", Json::array({ 1, -2, 3.25 }) } };
    // A negative remote id, and below it an attachment without a height, which leaves the width as
    // its one known dimension.
    odd.assets.append(asset(QStringLiteral("g0"), QStringLiteral("image/gif"), Json(-12)));
    odd.assets.last().attachment.height.reset();
    cases.push_back({ "awkward_text", awkward, odd });
    return cases;
}

// The X Article and Portable Text bodies are written straight to JSON text: byte for byte what the
// renderers gave when they built each body as a tree and sent its compact dump (recorded from them), and
// each still passes draft-js's convertFromRaw and @portabletext/to-html.
TEST(StructuredRenderers, BodiesAreTheBytesOfTheTreeForm)
{
    QFile recorded(QStringLiteral(PELMORA_ARTICLE_ORACLES "/tree_form_bodies.json"));
    // ASSERT stops the test here, since without the file there is nothing to parse or to compare
    // with.
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const Json expected = Json::parse(recorded.readAll().toStdString());
    Json states = Json::array();
    Json portable = Json::array();
    for (const BodyCase& c : bodyCases()) {
        // Adds the case's name to a failure inside the loop; the checks themselves are the same
        // for all cases.
        SCOPED_TRACE(c.name);
        // The awkward text also serves as the title here and as the key prefix on the next line,
        // so both must be escaped as well.
        const std::string xa = bodyText(renderXArticle(c.article, c.assets, x, awkwardText()).body);
        const std::string pt = bodyText(renderPortableText(c.article, c.assets, awkwardText(), emdash).body);
        // The raw text is compared, not a parsed tree, so key order, escapes and number forms all
        // count. A case missing from the recorded file makes at() throw.
        EXPECT_EQ(xa, expected.at(c.name).at("xArticle").get<std::string>());
        EXPECT_EQ(pt, expected.at(c.name).at("portableText").get<std::string>());
        states.push_back(Json::parse(xa)["content_state"]);
        portable.push_back(Json::parse(pt));
    }
    // The bodies are collected first, so each reader script is started once for all cases rather
    // than once per case.
    const Json problems = runNodeOracle(QStringLiteral("draft_content_state.js"), states);
    for (const Json& p : problems)
        EXPECT_TRUE(p.empty()) << p.dump();
    const Json html = runNodeOracle(QStringLiteral("portable_text_render.js"), portable);
    for (const Json& h : html)
        EXPECT_TRUE(h["missing"].empty()) << h["missing"].dump();
}

} // namespace
} // namespace pelmora::structured_test
