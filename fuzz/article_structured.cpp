// An article as stored (with its media) through the document reader and the NPF, X Article and Portable
// Text renderers. Nothing throws past the reader; each body writes to JSON and reads back the same, keys in
// their fixed order; every range lies inside its block's text (code points for NPF, UTF-16 units for X);
// NPF blocks stay within 4,096 code points, a post within 30 photos, every block in one row; X's block keys
// count from b0 and its entity ranges name entities that exist; Portable Text keys are unique and every
// mark is a style or a link of its block; a second render gives the same body; the report each renderer
// gives without building the body is the full render's report, issue for issue.

#include "support/fuzz_support.h"

#include "article/article_npf.h"
#include "article/article_portable_text.h"
#include "article/article_x.h"
#include "model/article_document.h"
#include "util/json.h"

#include <initializer_list>
#include <set>
#include <string>

using namespace pelmora;
using fuzz::check;

namespace {

// The object's keys are among `order`, in that order.
void checkKeys(const Json& object, std::initializer_list<const char*> order)
{
    check(object.is_object(), "a block is an object", toQString(object.dump()));
    auto next = order.begin();
    for (const auto& [key, value] : object.items()) {
        while (next != order.end() && key != *next)
            ++next;
        check(next != order.end(), "keys in their fixed order", toQString(object.dump()));
        ++next;
    }
}

void checkSameReport(const ArticleRenderReport& cheap, const ArticleRenderReport& full, const char* form)
{
    QStringList texts;
    for (const ArticleRenderIssue& issue : full.issues())
        texts.append(issue.toString());
    check(cheap.issues() == full.issues(), form, texts.join(u'\n'));
}

void checkRoundTrip(const Json& body)
{
    const std::optional<Json> back = parseJson(encodeJson(body));
    check(back && *back == body, "the body reads back from its JSON unchanged, keys in order");
}

// A body written as JSON text: it reads back, and it is the compact text of what it reads back as.
Json checkText(const std::string& text)
{
    const std::optional<Json> body = parseJson(text);
    check(body && body->dump() == text, "the body's text is the compact form of the JSON it holds");
    checkRoundTrip(*body);
    return *body;
}

void checkNpf(const Json& body)
{
    checkKeys(body, { "content", "layout" });
    std::size_t photos = 0;
    for (const Json& block : body["content"]) {
        const std::string type = block.value("type", "");
        if (type == "text") {
            checkKeys(block, { "type", "subtype", "text", "formatting" });
            const qsizetype points = codePointCount(block["text"].get<QString>());
            check(points > 0 && points <= npfBlockLimit, "a text block holds 1 to 4096 code points");
            if (block.contains("formatting"))
                for (const Json& r : block["formatting"]) {
                    checkKeys(r, { "start", "end", "type", "url" });
                    check(r["start"].get<qsizetype>() >= 0 && r["start"] < r["end"]
                            && r["end"].get<qsizetype>() <= points,
                        "a range lies inside its text", toQString(block.dump()));
                }
        } else if (type == "image") {
            checkKeys(block, { "type", "media", "alt_text", "caption" });
            ++photos;
        } else if (type == "video") {
            checkKeys(block, { "type", "media" });
        } else {
            check(type == "link", "a block is text, image, video or link", toQString(block.dump()));
            checkKeys(block, { "type", "url", "title" });
        }
    }
    check(photos <= std::size_t(npfPhotoLimit), "at most 30 photos");
    if (body.contains("layout")) {
        std::size_t expected = 0;
        for (const Json& row : body["layout"][0]["display"])
            for (const Json& index : row["blocks"])
                check(index.get<std::size_t>() == expected++, "every block in one row, in order");
        check(expected == body["content"].size(), "the rows hold every block");
    }
}

void checkX(const Json& body)
{
    checkKeys(body, { "title", "content_state", "cover_media" });
    const Json& state = body["content_state"];
    checkKeys(state, { "blocks", "entities" });
    std::size_t number = 0;
    for (const Json& block : state["blocks"]) {
        checkKeys(block, { "key", "text", "type", "inline_style_ranges", "entity_ranges" });
        check(block["key"] == "b" + std::to_string(number++), "block keys count from b0");
        const qsizetype length = block["text"].get<QString>().size();
        for (const char* list : { "inline_style_ranges", "entity_ranges" })
            for (const Json& r : block[list]) {
                check(r["offset"].get<qsizetype>() >= 0 && r["length"].get<qsizetype>() > 0
                        && r["offset"].get<qsizetype>() + r["length"].get<qsizetype>() <= length,
                    "a range lies inside its text", toQString(block.dump()));
                if (r.contains("key"))
                    check(r["key"].get<std::size_t>() < state["entities"].size(), "an entity range names an entity");
            }
    }
}

void checkPortableText(const Json& blocks)
{
    std::set<std::string> keys;
    auto key = [&](const Json& object) {
        check(object.contains("_key") && object["_key"].is_string(), "everything has a key");
        const std::string k = object["_key"].get<std::string>();
        check(
            k.rfind('k', 0) == 0 && keys.insert(k).second, "keys are the prefix's and never used twice", toQString(k));
    };
    for (const Json& block : blocks) {
        key(block);
        if (block["_type"] != "block") {
            if (block["_type"] == "gallery")
                for (const Json& image : block["images"])
                    key(image);
            continue;
        }
        checkKeys(
            block, { "_type", "_key", "style", "listItem", "level", "listId", "listStart", "markDefs", "children" });
        std::set<std::string> defined;
        for (const Json& def : block["markDefs"]) {
            key(def);
            defined.insert(def["_key"].get<std::string>());
        }
        for (const Json& span : block["children"]) {
            key(span);
            checkKeys(span, { "_type", "_key", "text", "marks" });
            for (const Json& mark : span["marks"]) {
                const std::string name = mark.get<std::string>();
                check(name == "strong" || name == "em" || name == "code" || defined.count(name),
                    "a mark is a style or a link of its block");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<Json> json = parseJson(fuzz::bytesOf(data, size));
    if (!json || !json->is_object())
        return 0;
    ArticleDocument article;
    MediaList media;
    try {
        article = ArticleDocument::fromJson(json->contains("article") ? json->at("article") : *json);
        if (const auto it = json->find("media"); it != json->end() && it->is_array())
            for (const Json& item : *it)
                media.append(MediaAttachment::fromJson(item));
    } catch (const JsonReadException&) {
        return 0;
    }
    const ArticleAssets assets = ArticleAssets::placeholders(media);

    const auto npf = renderNpf(article, assets, QStringLiteral("Tumblr"), QStringLiteral("Title"));
    checkRoundTrip(npf.body);
    checkNpf(npf.body);
    check(npf.body == renderNpf(article, assets, QStringLiteral("Tumblr"), QStringLiteral("Title")).body,
        "a second render gives the same body");
    checkSameReport(reportNpf(article, assets, QStringLiteral("Tumblr"), QStringLiteral("Title")), npf.report,
        "NPF's report without the body is the render's report");

    const auto x = renderXArticle(article, assets, QStringLiteral("X"), QStringLiteral("Title"));
    checkX(checkText(x.body));
    checkSameReport(
        reportXArticle(article, assets, QStringLiteral("X")), x.report, "X's report without the body is the render's");
    checkSameReport(reportXArticleWithPlaceholders(article, media, QStringLiteral("X")), x.report,
        "X's report from the attachments is the render's with their placeholders");

    const auto pt = renderPortableText(article, assets, QStringLiteral("k"), QStringLiteral("EmDash"));
    checkPortableText(checkText(pt.body));
    check(pt.body == renderPortableText(article, assets, QStringLiteral("k"), QStringLiteral("EmDash")).body,
        "Portable Text keys stay put between renders");
    checkSameReport(reportPortableText(article, assets, QStringLiteral("EmDash")), pt.report,
        "Portable Text's report without the blocks is the render's");
    return 0;
}
