#include "model/article_document.h"

#include "fixtures.h"

#include <QUrl>

#include <array>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::readFailure;

ArticleDocument articleOf(const char* json)
{
    return ArticleDocument::fromJson(Json::parse(json));
}

ArticleBlock blockOf(const char* json)
{
    return ArticleBlock::fromJson(Json::parse(json));
}

MediaAttachment attachment(const char* id, const char* derivedFrom = nullptr)
{
    MediaAttachment a;
    a.id = QString::fromUtf8(id);
    a.path = QStringLiteral("media/") + a.id;
    a.mimeType = QStringLiteral("image/jpeg");
    if (derivedFrom)
        a.extras.edit().derivedFrom = QString::fromUtf8(derivedFrom);
    return a;
}

QStringList idsOf(const MediaList& media)
{
    QStringList out;
    for (const auto& m : media)
        out << m.id;
    return out;
}

QStringList blockIds(const ArticleDocument& d)
{
    QStringList out;
    for (const auto& b : d.blocks)
        out << b.id();
    return out;
}

TEST(ArticleJson, FixtureRoundTripsByteForByte)
{
    const std::string stored = testing::readModelFixture(QStringLiteral("articles.json"));
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(testing::rewriteFixtureList(stored, [](const Json& j) { return ArticleDocument::fromJson(j).toJson(); }),
        stored);

    // The fixture's last three blocks are ones this version cannot use; they survive as unknown blocks.
    const ArticleDocument d = ArticleDocument::fromJson(decodeJson(stored, QStringLiteral("the fixture"))[0]);
    ASSERT_EQ(d.blocks.size(), 16);
    for (qsizetype i = 13; i < 16; ++i) {
        EXPECT_EQ(d.blocks[i].type(), ArticleBlockType::unknown) << i;
        EXPECT_EQ(d.blocks[i].noun(), QStringLiteral("block"));
    }
    EXPECT_EQ(d.blocks[13].id(), QStringLiteral("x1"));
    EXPECT_EQ(d.blocks[15].id(), QString());
    EXPECT_EQ(d.blocks[12].as<ArticleHeading>()->level, 9); // taken as stored, no clamping
    EXPECT_EQ(d.status, ArticleStatus::draft);
}

TEST(ArticleJson, EmptyDocuments)
{
    const ArticleDocument empty = articleOf("{}");
    EXPECT_EQ(empty, ArticleDocument());
    EXPECT_EQ(ArticleDocument().toJson().dump(), R"({"v":1,"blocks":[]})");
    EXPECT_EQ(articleOf(R"({"v": 7, "blocks": null, "subtitle": null, "cover": null, "other": 1})"), ArticleDocument());
}

TEST(ArticleJson, StatusFallsBackToNone)
{
    const std::pair<const char*, std::optional<ArticleStatus>> cases[] = {
        { R"({"status": "published"})", ArticleStatus::published },
        { R"({"status": "draft"})", ArticleStatus::draft },
        { R"({"status": "scheduled"})", std::nullopt },
        { R"({"status": "Draft"})", std::nullopt },
        { R"({"status": 1})", std::nullopt },
        { R"({"status": null})", std::nullopt },
    };
    for (const auto& [json, status] : cases)
        EXPECT_EQ(articleOf(json).status, status) << json;
}

TEST(ArticleJson, ListsWriteOnlyTheirOwnNonDefaults)
{
    const std::pair<ArticleList, const char*> cases[] = {
        { ArticleList { .id = QStringLiteral("l"), .ordered = true, .start = 1 },
            R"({"id":"l","type":"list","ordered":true,"items":[]})" },
        { ArticleList { .id = QStringLiteral("l"), .ordered = true, .start = 0, .marker = QStringLiteral("*") },
            R"({"id":"l","type":"list","ordered":true,"start":0,"items":[]})" },
        { ArticleList { .id = QStringLiteral("l"), .start = 5 }, R"({"id":"l","type":"list","items":[]})" },
        { ArticleList { .id = QStringLiteral("l"), .marker = QStringLiteral("+") },
            R"({"id":"l","type":"list","marker":"+","items":[]})" },
    };
    for (const auto& [list, written] : cases) {
        const Json json = ArticleBlock(list).toJson();
        EXPECT_EQ(json.dump(), written);
        const ArticleBlock read = ArticleBlock::fromJson(json);
        const auto* back = read.as<ArticleList>();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->ordered, list.ordered);
        EXPECT_EQ(back->start, list.ordered ? list.start : 1);
        EXPECT_EQ(back->marker, list.ordered ? QStringLiteral("-") : list.marker);
    }
    // A null item reads as an empty item.
    const ArticleBlock withNull = blockOf(R"({"id":"l","type":"list","items":[null,[{"text":"a"}]]})");
    const auto* list = withNull.as<ArticleList>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->items, (QList<ArticleSpans> { {}, { ArticleSpan { QStringLiteral("a") } } }));
}

TEST(ArticleJson, ListsReadOnlyTheirOwnStartOrMarker)
{
    // A start stored beside an unordered list, or a marker beside an ordered one, is not written again: the
    // reader does not take it either, so that the article read back after saving equals the one first read.
    const ArticleDocument unordered = articleOf(R"({"blocks":[{"id":"l","type":"list","start":7}]})");
    ASSERT_TRUE(unordered.blocks[0].as<ArticleList>());
    EXPECT_EQ(unordered.blocks[0].as<ArticleList>()->start, 1);
    EXPECT_EQ(ArticleDocument::fromJson(unordered.toJson()), unordered) << unordered.toJson().dump();

    const ArticleDocument ordered = articleOf(R"({"blocks":[{"id":"l","type":"list","ordered":true,"marker":"*"}]})");
    ASSERT_TRUE(ordered.blocks[0].as<ArticleList>());
    EXPECT_EQ(ordered.blocks[0].as<ArticleList>()->marker, QStringLiteral("-"));
    EXPECT_EQ(ArticleDocument::fromJson(ordered.toJson()), ordered) << ordered.toJson().dump();

    // Each list still keeps its own: the start of an ordered list and the marker of an unordered one.
    EXPECT_EQ(blockOf(R"({"id":"l","type":"list","ordered":true,"start":7,"marker":"*"})").as<ArticleList>()->start, 7);
    EXPECT_EQ(
        blockOf(R"({"id":"l","type":"list","start":7,"marker":"*"})").as<ArticleList>()->marker, QStringLiteral("*"));
}

TEST(ArticleJson, KnownBlocksThatCannotBeReadAreKeptExactly)
{
    const char* cases[] = {
        R"({"id":"a","type":"image","media":"photo-1"})",
        R"({"id":"a","type":"image"})",
        R"({"id":"a","type":"video","media":{"caption":"no id"}})",
        R"({"id":"a","type":"audio","media":{"mediaId":5}})",
        R"({"id":"a","type":"paragraph","spans":"text"})",
        R"({"id":"a","type":"paragraph","spans":["text"]})",
        R"({"id":"a","type":"paragraph","spans":[{"text":5}]})",
        R"({"id":"a","type":"paragraph","spans":[{"text":"t","marks":"bold"}]})",
        R"({"id":"a","type":"paragraph","spans":[{"text":"t","link":{}}]})",
        R"({"id":"a","type":"heading","level":"2","spans":[]})",
        R"({"id":"a","type":"heading","level":2.0,"spans":[]})",
        R"({"id":"a","type":"quote","spans":[],"citation":1})",
        R"({"id":"a","type":"list","items":[{"text":"t"}]})",
        R"({"id":"a","type":"list","items":[[1]]})",
        R"({"id":"a","type":"list","ordered":"yes","items":[]})",
        R"({"id":"a","type":"list","start":1.0,"items":[]})",
        R"({"id":"a","type":"list","marker":1,"items":[]})",
        R"({"id":"a","type":"list","ordered":true,"marker":1,"items":[]})",
        R"({"id":"a","type":"list","ordered":false,"start":"7","items":[]})",
        R"({"id":"a","type":"code","code":5})",
        R"({"id":"a","type":"code","code":"x","language":[]})",
        R"({"id":"a","type":"gallery","items":{"mediaId":"p"}})",
        R"({"id":"a","type":"gallery","items":["p"]})",
        R"({"id":"a","type":"gallery","items":[],"caption":false})",
        R"({"id":"a","type":"embed","url":5})",
        R"({"z":1,"type":"Paragraph","id":"a"})",
        R"({"id":"a","type":7})",
        R"({"id":null,"spans":[]})",
    };
    for (const char* json : cases) {
        const ArticleBlock b = blockOf(json);
        EXPECT_EQ(b.type(), ArticleBlockType::unknown) << json;
        EXPECT_EQ(b.noun(), QStringLiteral("block")) << json;
        EXPECT_TRUE(b.mediaRefs().isEmpty()) << json;
        EXPECT_EQ(b.toJson().dump(), Json::parse(json).dump()) << json;
    }
    EXPECT_EQ(blockOf(R"({"z":1,"type":"Paragraph","id":"a"})").id(), QStringLiteral("a"));
}

TEST(ArticleJson, MissingBlockKeysTakeDefaults)
{
    const auto heading = blockOf(R"({"type":"heading"})");
    ASSERT_TRUE(heading.as<ArticleHeading>());
    EXPECT_EQ(heading.as<ArticleHeading>()->level, 2);
    EXPECT_EQ(heading.id(), QString());
    EXPECT_EQ(blockOf(R"({"id":"c","type":"code","language":null})").toJson().dump(),
        R"({"id":"c","type":"code","code":""})");
    EXPECT_EQ(blockOf(R"({"id":"e","type":"embed"})").toJson().dump(), R"({"id":"e","type":"embed","url":""})");
    EXPECT_EQ(blockOf(R"({"id":"g","type":"gallery","items":null})").toJson().dump(),
        R"({"id":"g","type":"gallery","items":[]})");
    EXPECT_EQ(blockOf(R"({"id":"p","type":"paragraph","spans":[{}, {"text":null,"marks":null,"link":null}]})")
                  .toJson()
                  .dump(),
        R"({"id":"p","type":"paragraph","spans":[{"text":""},{"text":""}]})");
}

TEST(ArticleJson, DocumentFailures)
{
    const std::pair<const char*, const char*> cases[] = {
        { R"({"blocks": {}})", "Could not read an article: the key \"blocks\" must be a list, but it is an object." },
        { R"({"blocks": [{"id":"a","type":"divider"}, "b"]})",
            "Could not read an article: the key \"blocks\" must hold only objects, but its item 2 is text." },
        { R"({"blocks": [{"id": 3, "type": "divider"}]})",
            "Could not read the block 1 of an article: the key \"id\" must be text, but it is a whole number." },
        { R"({"blocks": [{"id": 3, "type": "mystery"}]})",
            "Could not read the block 1 of an article: the key \"id\" must be text, but it is a whole number." },
        { R"({"cover": "photo-1"})",
            "Could not read an article: the key \"cover\" must be an object, but it is text." },
        { R"({"cover": {"caption": "c"}})", "Could not read the cover of an article: the key \"mediaId\" is missing." },
        { R"({"cover": {"mediaId": 1}})",
            "Could not read the cover of an article: the key \"mediaId\" must be text, but it is a whole number." },
        { R"({"subtitle": 1})",
            "Could not read an article: the key \"subtitle\" must be text, but it is a whole number." },
        { R"({"excerpt": []})", "Could not read an article: the key \"excerpt\" must be text, but it is a list." },
        { R"({"slug": true})", "Could not read an article: the key \"slug\" must be text, but it is true or false." },
        { R"({"canonicalUrl": 1.5})",
            "Could not read an article: the key \"canonicalUrl\" must be text, but it is a number with a fraction." },
        { R"("text")", "Could not read an article: it must be an object, but it is text." },
    };
    for (const auto& [json, message] : cases)
        EXPECT_EQ(readFailure([text = json] { articleOf(text); }), message) << json;
}

// The one-byte mark set answers as the standard set of the same marks does, for every set of marks and any
// order they were added in.
TEST(ArticleMarks, AnswersAsTheStandardSetOfTheSameMarks)
{
    const std::array all { ArticleMark::code, ArticleMark::bold, ArticleMark::italic };
    for (unsigned subset = 0; subset < 8; ++subset) {
        std::set<ArticleMark> reference;
        ArticleMarks marks;
        for (unsigned i = 0; i < all.size(); ++i) {
            if (!(subset & (1U << i)))
                continue;
            EXPECT_EQ(marks.insert(all[i]).second, reference.insert(all[i]).second);
            EXPECT_FALSE(marks.insert(all[i]).second) << "a second insert adds nothing";
        }
        SCOPED_TRACE(subset);
        EXPECT_EQ(std::vector<ArticleMark>(marks.begin(), marks.end()),
            std::vector<ArticleMark>(reference.begin(), reference.end()));
        EXPECT_EQ(marks.size(), reference.size());
        EXPECT_EQ(marks.empty(), reference.empty());
        EXPECT_EQ(std::set<ArticleMark>(marks), reference);
        EXPECT_EQ(ArticleMarks(reference), marks);
        for (const ArticleMark m : all) {
            EXPECT_EQ(marks.contains(m), reference.contains(m));
            EXPECT_EQ(marks.find(m) == marks.end(), reference.find(m) == reference.end());
            if (marks.contains(m)) {
                EXPECT_EQ(*marks.find(m), m);
            }
        }
        ArticleMarks fewer = marks;
        EXPECT_EQ(fewer.erase(ArticleMark::bold), reference.erase(ArticleMark::bold));
        EXPECT_EQ(std::set<ArticleMark>(fewer), reference);
    }
}

TEST(ArticleSpan, MarksAreASetWrittenInDeclaredOrder)
{
    const ArticleSpan span = ArticleSpan::fromJson(
        Json::parse(R"({"text":"t","marks":["italic","underline","bold","bold",3,null],"link":"https://x"})"));
    EXPECT_EQ(span.marks, (std::set<ArticleMark> { ArticleMark::bold, ArticleMark::italic }));
    EXPECT_EQ(span.toJson().dump(), R"({"text":"t","marks":["bold","italic"],"link":"https://x"})");
    EXPECT_EQ(span.toString(), QStringLiteral("ArticleSpan(bold+italic -> https://x \"t\")"));
    EXPECT_EQ(ArticleSpan { QStringLiteral("plain") }.toJson().dump(), R"({"text":"plain"})");
    EXPECT_EQ(ArticleSpan { QStringLiteral("plain") }.toString(), QStringLiteral("ArticleSpan( \"plain\")"));

    const ArticleSpan reordered
        = ArticleSpan::fromJson(Json::parse(R"({"text":"t","marks":["bold","italic"],"link":"https://x"})"));
    EXPECT_EQ(span, reordered);
    EXPECT_EQ(qHash(span), qHash(reordered));
    EXPECT_NE(span, (ArticleSpan { QStringLiteral("t"), { ArticleMark::bold }, QStringLiteral("https://x") }));
}

TEST(ArticleBlock, KindsNounsTextAndMedia)
{
    struct Case {
        const char* json;
        ArticleBlockType type;
        const char* noun;
        const char* text; // null: no text
        QStringList media;
    };
    const Case cases[] = {
        { R"({"id":"p","type":"paragraph","spans":[{"text":"a"},{"text":"b"}]})", ArticleBlockType::paragraph,
            "paragraph", "ab", {} },
        { R"({"id":"h","type":"heading","spans":[{"text":"H"}]})", ArticleBlockType::heading, "heading", "H", {} },
        { R"({"id":"q","type":"quote","spans":[]})", ArticleBlockType::quote, "quote", "", {} },
        { R"({"id":"l","type":"list"})", ArticleBlockType::list, "list", nullptr, {} },
        { R"({"id":"c","type":"code"})", ArticleBlockType::code, "code block", nullptr, {} },
        { R"({"id":"d","type":"divider"})", ArticleBlockType::divider, "divider", nullptr, {} },
        { R"({"id":"i","type":"image","media":{"mediaId":"a"}})", ArticleBlockType::image, "photo", nullptr,
            { QStringLiteral("a") } },
        { R"({"id":"g","type":"gallery","items":[{"mediaId":"a"},{"mediaId":"b"},{"mediaId":"a"}]})",
            ArticleBlockType::gallery, "gallery", nullptr,
            { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a") } },
        { R"({"id":"v","type":"video","media":{"mediaId":"v"}})", ArticleBlockType::video, "video", nullptr,
            { QStringLiteral("v") } },
        { R"({"id":"s","type":"audio","media":{"mediaId":"s"}})", ArticleBlockType::audio, "sound file", nullptr,
            { QStringLiteral("s") } },
        { R"({"id":"e","type":"embed"})", ArticleBlockType::embed, "embed", nullptr, {} },
        { R"({"id":"u","type":"poll"})", ArticleBlockType::unknown, "block", nullptr, {} },
    };
    for (const auto& c : cases) {
        const ArticleBlock b = blockOf(c.json);
        EXPECT_EQ(b.type(), c.type) << c.json;
        EXPECT_EQ(b.noun().toStdString(), c.noun) << c.json;
        EXPECT_EQ(b.text(), c.text ? std::optional<QString>(QString::fromUtf8(c.text)) : std::nullopt) << c.json;
        QStringList media;
        for (const auto& ref : b.mediaRefs())
            media << ref.mediaId;
        EXPECT_EQ(media, c.media) << c.json;
    }
    EXPECT_EQ(ArticleBlock(ArticleParagraph::plain(QStringLiteral("p1"), QStringLiteral("Hi"))).toJson().dump(),
        R"({"id":"p1","type":"paragraph","spans":[{"text":"Hi"}]})");
}

// A block knows every mark its spans carry (a list's, of all its items); blocks without spans, and blocks read
// as unknown because their spans could not be read, carry none.
TEST(ArticleBlock, MarksAreEveryMarkOfItsSpans)
{
    using M = std::set<ArticleMark>;
    const struct Case {
        const char* json;
        M marks;
    } cases[] = {
        { R"({"id":"p","type":"paragraph","spans":[{"text":"a"},{"text":"b","marks":["bold"]}]})",
            { ArticleMark::bold } },
        { R"({"id":"p","type":"paragraph","spans":[{"text":"a","marks":["italic"]},{"text":"","marks":["code"]}]})",
            { ArticleMark::italic, ArticleMark::code } },
        { R"({"id":"p","type":"paragraph","spans":[{"text":"a","marks":["underline"]}]})", {} },
        { R"({"id":"h","type":"heading","spans":[{"text":"H","marks":["code","bold"]}]})",
            { ArticleMark::bold, ArticleMark::code } },
        { R"({"id":"q","type":"quote","spans":[{"text":"q","marks":["italic"]}],"citation":"c"})",
            { ArticleMark::italic } },
        { R"({"id":"l","type":"list","items":[[{"text":"a"}],[],[{"text":"c","marks":["code"]}]]})",
            { ArticleMark::code } },
        { R"({"id":"l","type":"list","items":[[{"text":"a","marks":["bold"]}],[{"text":"b","marks":["italic"]}]]})",
            { ArticleMark::bold, ArticleMark::italic } },
        { R"({"id":"l","type":"list"})", {} },
        { R"({"id":"c","type":"code","code":"`x`"})", {} },
        { R"({"id":"i","type":"image","media":{"mediaId":"a","caption":"c"}})", {} },
        { R"({"id":"e","type":"embed","url":"https://e.example","caption":"c"})", {} },
        // Spans that cannot be read keep the whole block as an unknown one, whose spans nobody renders.
        { R"({"id":"p","type":"paragraph","spans":[{"text":"a","marks":["code"]},7]})", {} },
        { R"({"id":"u","type":"poll","spans":[{"text":"a","marks":["code"]}]})", {} },
    };
    for (const Case& c : cases) {
        const ArticleBlock b = blockOf(c.json);
        EXPECT_EQ(std::set<ArticleMark>(b.marks()), c.marks) << c.json;
        EXPECT_EQ(std::set<ArticleMark>(blockOf(b.toJson().dump().c_str()).marks()), c.marks)
            << "read back from its stored form: " << c.json;
    }

    // Every block of the stored fixture, read as before, knows the marks its spans hold.
    const ArticleDocument d = ArticleDocument::fromJson(
        decodeJson(testing::readModelFixture(QStringLiteral("articles.json")), QStringLiteral("the fixture"))[0]);
    const M expected[] = { { ArticleMark::bold, ArticleMark::italic }, { ArticleMark::code } };
    for (qsizetype i = 0; i < d.blocks.size(); ++i)
        EXPECT_EQ(std::set<ArticleMark>(d.blocks[i].marks()), i < 2 ? expected[i] : M {})
            << d.blocks[i].id().toStdString();
}

// A block holds its own copy of its spans, and its marks are theirs however it was made, copied, assigned or
// edited: a change to the value it was made from, or a block put in its place, never leaves it with another's.
TEST(ArticleBlock, MarksFollowTheSpansThroughEveryChange)
{
    ArticleParagraph paragraph { QStringLiteral("p"), { ArticleSpan { QStringLiteral("a") } } };
    const ArticleBlock before(paragraph);
    paragraph.spans[0].marks.insert(ArticleMark::code);
    paragraph.spans.append(ArticleSpan { QStringLiteral("b"), { ArticleMark::bold } });
    const ArticleBlock after(paragraph);
    EXPECT_TRUE(before.marks().empty());
    EXPECT_TRUE(before.as<ArticleParagraph>()->spans[0].marks.empty());
    EXPECT_EQ(after.marks(), (ArticleMarks { ArticleMark::code, ArticleMark::bold }));
    EXPECT_NE(before, after);

    ArticleBlock block = before;
    EXPECT_TRUE(block.marks().empty());
    block = after;
    EXPECT_EQ(block.marks(), after.marks());
    block = ArticleList { QStringLiteral("l"),
        { { ArticleSpan { QStringLiteral("x") } }, { ArticleSpan { QStringLiteral("y"), { ArticleMark::italic } } } } };
    EXPECT_EQ(block.marks(), ArticleMarks { ArticleMark::italic });
    block = ArticleImage { QStringLiteral("i"), { QStringLiteral("m") } };
    EXPECT_TRUE(block.marks().empty());
    block = ArticleBlock::Variant(ArticleHeading { QStringLiteral("h"), after.as<ArticleParagraph>()->spans });
    EXPECT_EQ(block.marks(), after.marks());

    // An edit replaces the block; the document's copies keep the marks of the blocks they hold.
    ArticleDocument d;
    d.blocks = { before,
        ArticleQuote { QStringLiteral("q"), { ArticleSpan { QStringLiteral("q"), { ArticleMark::code } } } } };
    ArticleBlocks edited = d.blocks;
    edited[0] = after;
    const ArticleDocument changed = d.copyWith(ArticleDocumentChanges { .blocks = edited });
    EXPECT_TRUE(d.blocks[0].marks().empty());
    EXPECT_EQ(changed.blocks[0].marks(), after.marks());
    const ArticleDocument without = changed.withoutBlocks({ QStringLiteral("p") });
    ASSERT_EQ(without.blocks.size(), 1);
    EXPECT_EQ(without.blocks[0].marks(), ArticleMarks { ArticleMark::code });
    const ArticleDocument stored = ArticleDocument::fromJson(changed.toJson());
    EXPECT_EQ(stored, changed);
    for (qsizetype i = 0; i < stored.blocks.size(); ++i)
        EXPECT_EQ(stored.blocks[i].marks(), changed.blocks[i].marks()) << i;
}

TEST(ArticleBlock, UnknownBlocksCompareByPrintedMap)
{
    const ArticleBlock a = blockOf(R"({"id":"x","type":"t","n":1,"s":{"k":[1,"a"]}})");
    EXPECT_EQ(
        printedMapText(a.as<ArticleUnknownBlock>()->raw), QStringLiteral("{id: x, type: t, n: 1, s: {k: [1, a]}}"));
    // Texts print without quotes, so a text "1" and a number 1 look alike: equal, as the printed forms are.
    EXPECT_EQ(a, blockOf(R"({"id":"x","type":"t","n":"1","s":{"k":[1,"a"]}})"));
    EXPECT_EQ(qHash(a), qHash(blockOf(R"({"id":"x","type":"t","n":"1","s":{"k":[1,"a"]}})")));
    EXPECT_NE(a, blockOf(R"({"id":"x","type":"t","s":{"k":[1,"a"]},"n":1})")); // insertion order counts
    EXPECT_NE(a, blockOf(R"({"id":"y","type":"t","n":1,"s":{"k":[1,"a"]}})"));
    EXPECT_EQ(printedMapText(Json::parse(R"({"d":1.0,"e":null,"b":false,"l":[]})")),
        QStringLiteral("{d: 1.0, e: null, b: false, l: []}"));
}

TEST(ArticleDocument, MediaReferencesAndLookups)
{
    const ArticleDocument d = articleOf(R"({
        "cover": {"mediaId": "a", "caption": "cover"},
        "blocks": [
          {"id": "g", "type": "gallery", "items": [{"mediaId": "a", "caption": "in gallery"}, {"mediaId": "b"}]},
          {"id": "i", "type": "image", "media": {"mediaId": "c"}},
          {"id": "v", "type": "video", "media": {"mediaId": "b"}},
          {"id": "z", "type": "image", "media": {"mediaId": "missing"}}
        ]})");
    const auto refs = d.mediaRefs();
    ASSERT_EQ(refs.size(), 4);
    EXPECT_EQ(refs[0].caption, QStringLiteral("cover")); // the cover's reference wins over the gallery's
    EXPECT_EQ(d.mediaIds(),
        (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("missing") }));

    // An id finds the attachment itself first, else a copy derived from it; each attachment once.
    const MediaList media { attachment("c-fit", "c"), attachment("b"), attachment("a-fit", "a"), attachment("a"),
        attachment("c") };
    EXPECT_EQ(idsOf(d.mediaIn(media)), (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    EXPECT_EQ(idsOf(d.mediaIn({ attachment("c-fit", "c"), attachment("a-fit", "a") })),
        (QStringList { QStringLiteral("a-fit"), QStringLiteral("c-fit") }));
    EXPECT_TRUE(d.mediaIn({}).isEmpty());

    ASSERT_TRUE(d.blockById(QStringLiteral("i")));
    EXPECT_EQ(d.blockById(QStringLiteral("i"))->type(), ArticleBlockType::image);
    EXPECT_EQ(d.blockById(QStringLiteral("nope")), nullptr);
}

TEST(ArticleDocument, NewBlockIds)
{
    struct Case {
        const char* json;
        const char* prefix;
        const char* id;
    };
    const Case cases[] = {
        { R"({})", "p", "p0" },
        { R"({"blocks":[{"id":"p0","type":"divider"},{"id":"p2","type":"divider"}]})", "p", "p3" },
        { R"({"blocks":[{"id":"m0","type":"divider"},{"id":"b1","type":"divider"}]})", "b", "b2" },
        { R"({"blocks":[{"id":"b1","type":"divider"}]})", "b", "b2" },
        { R"({"blocks":[{"id":"x","type":"divider"}]})", "b", "b1" },
        { R"({})", "cover", "cover0" },
        { R"({})", "", "0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(articleOf(c.json).newBlockId(QString::fromUtf8(c.prefix)).toStdString(), c.id) << c.json;
}

TEST(ArticleDocument, WithoutBlocksAndMedia)
{
    const ArticleDocument d = articleOf(R"({
        "cover": {"mediaId": "a"},
        "blocks": [
          {"id": "p", "type": "paragraph"},
          {"id": "g1", "type": "gallery", "items": [{"mediaId": "a"}], "caption": "only a"},
          {"id": "g2", "type": "gallery", "items": [{"mediaId": "a"}, {"mediaId": "b"}, {"mediaId": "a"}], "caption": "c"},
          {"id": "g3", "type": "gallery"},
          {"id": "i", "type": "image", "media": {"mediaId": "a"}},
          {"id": "v", "type": "video", "media": {"mediaId": "b"}},
          {"id": "s", "type": "audio", "media": {"mediaId": "a"}}
        ]})");
    EXPECT_EQ(d.withoutBlocks({}), d);
    const ArticleDocument noCover
        = d.withoutBlocks({ QStringLiteral("cover"), QStringLiteral("p"), QStringLiteral("unknown") });
    EXPECT_FALSE(noCover.cover.has_value());
    EXPECT_EQ(blockIds(noCover),
        (QStringList { QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3"), QStringLiteral("i"),
            QStringLiteral("v"), QStringLiteral("s") }));
    EXPECT_EQ(d.withoutBlocks({ QStringLiteral("i") }).cover, d.cover);

    const ArticleDocument noA = d.withoutMedia(QStringLiteral("a"));
    EXPECT_FALSE(noA.cover.has_value());
    EXPECT_EQ(blockIds(noA),
        (QStringList { QStringLiteral("p"), QStringLiteral("g2"), QStringLiteral("g3"), QStringLiteral("v") }));
    EXPECT_EQ(noA.blocks[1].toJson().dump(), R"({"id":"g2","type":"gallery","items":[{"mediaId":"b"}],"caption":"c"})");
    EXPECT_EQ(d.withoutMedia(QStringLiteral("none")), d);
}

TEST(ArticleDocument, CopyWithClearFlagsWin)
{
    const ArticleDocument d = articleOf(R"({"subtitle":"s","cover":{"mediaId":"a"},"excerpt":"e","slug":"x",
                                           "canonicalUrl":"https://c","status":"published"})");
    const ArticleDocument cleared = d.copyWith({ .subtitle = QStringLiteral("new"),
        .status = ArticleStatus::draft,
        .clearSubtitle = true,
        .clearCover = true,
        .clearExcerpt = true,
        .clearSlug = true,
        .clearCanonicalUrl = true,
        .clearStatus = true });
    EXPECT_EQ(cleared, ArticleDocument());
    const ArticleDocument changed = d.copyWith(
        { .blocks = ArticleBlocks { ArticleDivider { QStringLiteral("d") } }, .slug = QStringLiteral("y") });
    EXPECT_EQ(changed.slug, QStringLiteral("y"));
    EXPECT_EQ(changed.subtitle, d.subtitle);
    EXPECT_EQ(changed.status, d.status);
    EXPECT_EQ(blockIds(changed), QStringList { QStringLiteral("d") });
    EXPECT_EQ(d.copyWith({}), d);
    EXPECT_EQ(qHash(d.copyWith({})), qHash(d));
}

TEST(ArticleMediaRef, CaptionLineAndAlt)
{
    struct Case {
        const char* caption;
        const char* credit;
        const char* line;
    };
    const Case cases[] = {
        { "  ", "Studio", "Studio" },
        { "Dusk", "Studio", "Dusk \xc2\xb7 Studio" },
        { " Dusk ", nullptr, "Dusk" },
        { nullptr, nullptr, "" },
        { nullptr, " Studio ", "Studio" },
    };
    for (const auto& c : cases) {
        ArticleMediaRef ref { QStringLiteral("m") };
        if (c.caption)
            ref.caption = QString::fromUtf8(c.caption);
        if (c.credit)
            ref.credit = QString::fromUtf8(c.credit);
        EXPECT_EQ(ref.captionLine().toStdString(), c.line);
    }
    MediaAttachment a = attachment("m");
    a.altText = QStringLiteral(" file alt ");
    EXPECT_EQ((ArticleMediaRef { QStringLiteral("m"), {}, QStringLiteral(" own ") }).altFor(a), QStringLiteral("own"));
    EXPECT_EQ(
        (ArticleMediaRef { QStringLiteral("m"), {}, QStringLiteral("  ") }).altFor(a), QStringLiteral("file alt"));
    EXPECT_EQ((ArticleMediaRef { QStringLiteral("m") }).altFor(attachment("m")), QString());
}

TEST(ArticleAssets, PlaceholdersAndFind)
{
    const ArticleAssets assets = ArticleAssets::placeholders(
        { attachment("a b"), attachment("x/y?z=1&\xc3\xa9"), attachment("fit", "orig"), attachment("orig-2") });
    ASSERT_EQ(assets.assets.size(), 4);
    EXPECT_TRUE(assets.assets[0].url.endsWith(QStringLiteral("/a%20b"))) << assets.assets[0].url.toStdString();
    EXPECT_TRUE(QUrl(assets.assets[0].url).host().endsWith(QStringLiteral(".invalid")));
    EXPECT_TRUE(assets.assets[1].url.endsWith(QStringLiteral("/x%2Fy%3Fz%3D1%26%C3%A9")))
        << assets.assets[1].url.toStdString();
    EXPECT_EQ(assets.assets[0].remoteId, Json(1));
    EXPECT_EQ(assets.assets[3].remoteId, Json(4));
    EXPECT_TRUE(assets.assets[2].attributes.empty());
    // encodeURIComponent's answers: the characters it keeps are kept, any other is escaped.
    for (const auto& [id, url] : { std::pair { "-_.!~*'()Az09", "https://media.pelmora.invalid/-_.!~*'()Az09" },
             { "50%", "https://media.pelmora.invalid/50%25" }, { "m+1", "https://media.pelmora.invalid/m%2B1" } })
        EXPECT_EQ(ArticleAssets::placeholders({ attachment(id) }).assets[0].url.toStdString(), url) << id;

    ASSERT_TRUE(assets.find(QStringLiteral("orig")));
    EXPECT_EQ(assets.find(QStringLiteral("orig"))->attachment.id, QStringLiteral("fit"));
    EXPECT_EQ(assets.find(QStringLiteral("a b"))->remoteId, Json(1));
    EXPECT_EQ(assets.find(QStringLiteral("nope")), nullptr);
}

} // namespace
} // namespace pelmora
