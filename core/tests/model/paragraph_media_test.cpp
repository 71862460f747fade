#include "model/paragraph_media.h"

#include "fixtures.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::Literals::StringLiterals;
using PM = ParagraphMedia;

MediaAttachment media(const char* id, const char* derivedFrom = nullptr)
{
    MediaAttachment a;
    a.id = QString::fromUtf8(id);
    a.path = u"media/"_s + a.id;
    a.mimeType = u"image/jpeg"_s;
    if (derivedFrom)
        a.derivedFrom = QString::fromUtf8(derivedFrom);
    return a;
}

QStringList mediaIdsOf(const MediaList& list)
{
    QStringList out;
    for (const auto& m : list)
        out << m.id;
    return out;
}

// A map written compactly for tables: {{0, {"a"}}, {2, {"b", "c"}}}.
ParagraphMediaMap mapOf(std::initializer_list<std::pair<int, QStringList>> entries)
{
    ParagraphMediaMap map;
    for (const auto& [key, ids] : entries)
        map[key] = ids;
    return map;
}

std::string dump(const ParagraphMediaMap& map)
{
    return PM::toJson(map).dump();
}

TEST(ParagraphMediaJson, FixtureRoundTripsByteForByte)
{
    const std::string stored = testing::readModelFixture(u"paragraph_media.json"_s);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(testing::rewriteFixtureList(stored, [](const Json& j) { return PM::toJson(PM::fromJson(j)); }), stored);
}

TEST(ParagraphMediaJson, ReadingKeepsOnlyWhatIsUsable)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"({"1": ["x", "", 3], "-1": ["y"], "z": ["w"], "0": ["x"]})", R"({"0":["x"]})"},
        {R"({"10": ["a"], "2": ["b"]})", R"({"2":["b"],"10":["a"]})"},
        {R"({"0": "a", "1": null, "2": {"x": 1}, "3": [null, true, "c"]})", R"({"3":["c"]})"},
        {R"({"01": ["a"], "1": ["b", "a"], "+2": ["c"]})", R"({"1":["a","b"],"2":["c"]})"},
        {R"({" 1": ["a"], "1.0": ["b"], "": ["c"], "99999999999": ["d"], "0x1": ["e"]})", R"({})"},
        {R"({"0": []})", R"({})"},
        {R"(["a"])", R"({})"},
        {R"(null)", R"({})"},
        {R"("0")", R"({})"},
    };
    for (const auto& [json, written] : cases)
        EXPECT_EQ(dump(PM::fromJson(Json::parse(json))), written) << json;
}

TEST(ParagraphMedia, FindsParagraphs)
{
    struct Case {
        const char* text;
        QList<ParagraphRange> ranges;
        QStringList paragraphs;
    };
    const Case cases[] = {
        {"a\n\n\nb", {{0, 1}, {4, 5}}, {u"a"_s, u"b"_s}},
        {"  a  \r\nb\n\n", {{2, 8}}, {u"a  \r\nb"_s}},
        {"```\ncode\n\nmore\n```\nlast", {{0, 23}}, {u"```\ncode\n\nmore\n```\nlast"_s}},
        {"", {}, {}},
        {" \n\t\n\r\n", {}, {}},
        {"one\r\n\r\ntwo\r\n", {{0, 3}, {7, 10}}, {u"one"_s, u"two"_s}},
        {"  lead\ntrail  \n\nnext", {{2, 12}, {16, 20}}, {u"lead\ntrail"_s, u"next"_s}},
        // Four backticks are one fence mark (not two), so the blank line after them is inside a fence.
        {"````\n\nx", {{0, 7}}, {u"````\n\nx"_s}},
        {"a ``` b ```\n\nc", {{0, 11}, {13, 14}}, {u"a ``` b ```"_s, u"c"_s}},
        // An unclosed fence keeps the rest of the text in one paragraph.
        {"```\na\n\n\nb", {{0, 9}}, {u"```\na\n\n\nb"_s}},
        {"a\n\xc2\xa0\nb", {{0, 1}, {4, 5}}, {u"a"_s, u"b"_s}}, // a no-break space line is blank
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(PM::find(text), c.ranges) << c.text;
        EXPECT_EQ(PM::split(text), c.paragraphs) << c.text;
    }
}

TEST(ParagraphMedia, NormalisedLinkAndLookups)
{
    const ParagraphMediaMap raw = mapOf({{-1, {u"z"_s}}, {0, {u"a"_s, u"a"_s}}, {1, {u"b"_s, u"a"_s}}, {3, {u"c"_s}}, {5, {}}});
    EXPECT_EQ(dump(PM::normalized(raw)), R"({"0":["a"],"1":["b"],"3":["c"]})");
    EXPECT_EQ(dump(PM::normalized(raw, QSet<QString>{u"b"_s, u"c"_s, u"z"_s})), R"({"1":["b"],"3":["c"]})");
    EXPECT_EQ(dump(PM::normalized(raw, std::nullopt, 3)), R"({"0":["a"],"1":["b"]})");

    const ParagraphMediaMap map = mapOf({{0, {u"a"_s}}, {1, {u"b"_s, u"c"_s}}, {3, {u"d"_s}}});
    EXPECT_EQ(dump(PM::link(map, 3, {})), R"({"0":["a"],"1":["b","c"]})");
    EXPECT_EQ(dump(PM::link(map, 2, {u"c"_s, u"a"_s})), R"({"1":["b"],"2":["c","a"],"3":["d"]})");
    EXPECT_EQ(dump(PM::link(map, 1, {u"d"_s})), R"({"0":["a"],"1":["d"]})");
    EXPECT_EQ(dump(PM::withoutMedia(map, u"b"_s)), R"({"0":["a"],"1":["c"],"3":["d"]})");
    EXPECT_EQ(dump(PM::withoutMedia(map, u"a"_s)), R"({"1":["b","c"],"3":["d"]})");
    EXPECT_EQ(PM::paragraphOf(map, u"c"_s), 1);
    EXPECT_EQ(PM::paragraphOf(map, u"x"_s), std::nullopt);

    EXPECT_TRUE(PM::names(u"a"_s, media("a")));
    EXPECT_TRUE(PM::names(u"a"_s, media("a-fit", "a")));
    EXPECT_FALSE(PM::names(u"a-fit"_s, media("a")));
    const MediaList list{media("a-fit", "a"), media("c")};
    EXPECT_EQ(dump(PM::present(map, list)), R"({"0":["a"],"1":["c"]})");
}

TEST(ParagraphMedia, OrderedPutsLinkedMediaFirst)
{
    const MediaList list{media("x"), media("b"), media("a"), media("a-card", "a"), media("y")};
    struct Case {
        ParagraphMediaMap map;
        QStringList order;
    };
    const Case cases[] = {
        {{}, {u"x"_s, u"b"_s, u"a"_s, u"a-card"_s, u"y"_s}},
        {mapOf({{0, {u"a"_s}}, {2, {u"b"_s}}}), {u"a"_s, u"a-card"_s, u"b"_s, u"x"_s, u"y"_s}},
        {mapOf({{1, {u"y"_s, u"x"_s}}}), {u"y"_s, u"x"_s, u"b"_s, u"a"_s, u"a-card"_s}},
        {mapOf({{1, {u"nothing"_s}}}), {u"x"_s, u"b"_s, u"a"_s, u"a-card"_s, u"y"_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mediaIdsOf(PM::ordered(list, c.map)), c.order) << dump(c.map);
    EXPECT_EQ(mediaIdsOf(PM::ordered({media("a")}, mapOf({{0, {u"a"_s}}}))), QStringList{u"a"_s});
}

TEST(ParagraphMedia, Markers)
{
    const QString text = u"First.\n\nSecond.\n\nThird.\n"_s;
    const MediaList five{media("m1"), media("m2"), media("m3"), media("m4"), media("m5")};
    struct Case {
        ParagraphMediaMap map;
        MediaList media;
        QString expected;
    };
    const Case cases[] = {
        {mapOf({{0, {u"m1"_s, u"m2"_s}}, {2, {u"m5"_s}}}), five, u"First. (1-2/5)\n\nSecond.\n\nThird. (5/5)\n"_s},
        {mapOf({{1, {u"m1"_s, u"m2"_s, u"m3"_s, u"m5"_s}}}), five, u"First.\n\nSecond. (1-3, 5/5)\n\nThird.\n"_s},
        {mapOf({{0, {u"m1"_s}}}), {media("m1")}, text}, // one attachment: no markers
        {mapOf({{0, {u"gone"_s}}, {7, {u"m1"_s}}}), five, text},
        {mapOf({{1, {u"p"_s}}}), {media("p-fit", "p"), media("q"), media("p-card", "p")},
         u"First.\n\nSecond. (1, 3/3)\n\nThird.\n"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PM::withMarkers(text, c.map, c.media), c.expected) << dump(c.map);

    const std::pair<QList<qsizetype>, const char*> ranges[] = {
        {{1, 2, 3, 5, 7, 8}, "1-3, 5, 7-8"}, {{4}, "4"}, {{}, ""}, {{1, 3}, "1, 3"}};
    for (const auto& [positions, written] : ranges)
        EXPECT_EQ(PM::rangeText(positions).toStdString(), written);
}

TEST(ParagraphMedia, Sections)
{
    const QString text = u"  Intro.\n\nMiddle.\n\n\nEnd one.\nEnd two.  \n"_s;
    const MediaList list{media("a"), media("b"), media("c")};
    struct Case {
        ParagraphMediaMap map;
        QList<std::pair<QString, QStringList>> sections;
    };
    const Case cases[] = {
        {{}, {{u"Intro.\n\nMiddle.\n\n\nEnd one.\nEnd two."_s, {u"a"_s, u"b"_s, u"c"_s}}}},
        {mapOf({{1, {u"unknown"_s}}}), {{u"Intro.\n\nMiddle.\n\n\nEnd one.\nEnd two."_s, {u"a"_s, u"b"_s, u"c"_s}}}},
        {mapOf({{0, {u"b"_s}}}),
         {{u"Intro."_s, {u"b"_s}}, {u"Middle.\n\n\nEnd one.\nEnd two."_s, {u"a"_s, u"c"_s}}}},
        {mapOf({{1, {u"c"_s, u"a"_s}}, {2, {u"b"_s}}}),
         {{u"Intro.\n\nMiddle."_s, {u"c"_s, u"a"_s}}, {u"End one.\nEnd two."_s, {u"b"_s}}}},
        // A link past the last paragraph of the text places nothing; its media join the last section.
        {mapOf({{0, {u"a"_s}}, {9, {u"b"_s}}}),
         {{u"Intro."_s, {u"a"_s}}, {u"Middle.\n\n\nEnd one.\nEnd two."_s, {u"b"_s, u"c"_s}}}},
    };
    for (const auto& c : cases) {
        const auto sections = PM::sections(text, c.map, list);
        ASSERT_EQ(sections.size(), c.sections.size()) << dump(c.map);
        for (qsizetype i = 0; i < sections.size(); ++i) {
            EXPECT_EQ(sections[i].text, c.sections[i].first) << dump(c.map) << " section " << i;
            EXPECT_EQ(mediaIdsOf(sections[i].media), c.sections[i].second) << dump(c.map) << " section " << i;
        }
    }
    // A copy and its original both follow the link; a later link to the same file finds it taken.
    const auto shared = PM::sections(u"One.\n\nTwo."_s, mapOf({{0, {u"p"_s}}, {1, {u"p-fit"_s}}}),
                                     {media("p"), media("p-fit", "p")});
    ASSERT_EQ(shared.size(), 2);
    EXPECT_EQ(mediaIdsOf(shared[0].media), (QStringList{u"p"_s, u"p-fit"_s}));
    EXPECT_TRUE(shared[1].media.isEmpty());
    EXPECT_EQ(shared[1].toString(), u"ParagraphSection(4 chars, 0 files)"_s);
    EXPECT_EQ(PM::sections(u" \n"_s, mapOf({{0, {u"a"_s}}}), list).constFirst().text, QString());
}

TEST(ParagraphMedia, WordsByMedia)
{
    const QString text = u"Lead.\n\nPhoto words.\n\nTail one.\n\nTail two."_s;
    const MediaList list{media("a"), media("b")};
    using Words = QList<std::pair<QString, QString>>;
    // The unlinked a joins the last section, which then has words of its own.
    EXPECT_EQ(PM::wordsByMedia(text, mapOf({{1, {u"b"_s}}}), list),
              (Words{{u"b"_s, u"Lead.\n\nPhoto words."_s}, {u"a"_s, u"Tail one.\n\nTail two."_s}}));
    // A section without media adds its words to the entry before it.
    EXPECT_EQ(PM::wordsByMedia(text, mapOf({{0, {u"a"_s}}, {1, {u"b"_s}}}), list),
              (Words{{u"a"_s, u"Lead."_s}, {u"b"_s, u"Photo words.\n\nTail one.\n\nTail two."_s}}));
    // A blank text gives no words at all.
    EXPECT_TRUE(PM::wordsByMedia(u" \n "_s, mapOf({{0, {u"a"_s}}}), list).isEmpty());
    EXPECT_EQ(PM::wordsByMedia(text, mapOf({{0, {u"b"_s}}}), {media("b")}),
              (Words{{u"b"_s, u"Lead.\n\nPhoto words.\n\nTail one.\n\nTail two."_s}}));
    EXPECT_TRUE(PM::wordsByMedia(text, mapOf({{0, {u"zzz"_s}}}), list).isEmpty());
    EXPECT_TRUE(PM::wordsByMedia(text, {}, list).isEmpty());
}

TEST(ParagraphMedia, RemapAfterEdits)
{
    struct Case {
        const char* what;
        const char* oldText;
        const char* newText;
        ParagraphMediaMap map;
        const char* expected;
    };
    const Case cases[] = {
        {"appending a paragraph keeps every link", "A\n\nB", "A\n\nB\n\nC", mapOf({{0, {u"a"_s}}, {1, {u"b"_s}}}),
         R"({"0":["a"],"1":["b"]})"},
        {"inserting at the start moves links up", "A\n\nB", "New\n\nA\n\nB", mapOf({{0, {u"a"_s}}, {1, {u"b"_s}}}),
         R"({"1":["a"],"2":["b"]})"},
        {"deleting the middle drops its links", "A\n\nM1\n\nM2\n\nZ", "A\n\nZ",
         mapOf({{0, {u"a"_s}}, {1, {u"m1"_s}}, {2, {u"m2"_s}}, {3, {u"z"_s}}}), R"({"0":["a"],"1":["z"]})"},
        {"an edited paragraph with nothing in common stays in place", "A\n\nold one\n\nold two\n\nZ",
         "A\n\nxx\n\nyy\n\nZ", mapOf({{2, {u"two"_s}}}), R"({"2":["two"]})"},
        {"a shrunk middle takes its last paragraph", "A\n\nold one\n\nold two\n\nold three\n\nZ", "A\n\nqq\n\nZ",
         mapOf({{3, {u"three"_s}}, {1, {u"one"_s}}}), R"({"1":["one","three"]})"},
        {"the most alike new paragraph wins", "A\n\nThe cat sat.\n\nZ", "A\n\nSomething else.\n\nThe cat sat down.\n\nZ",
         mapOf({{1, {u"cat"_s}}}), R"({"2":["cat"]})"},
        {"ties go to the first", "A\n\nab\n\nZ", "A\n\naX\n\naY\n\nZ", mapOf({{1, {u"m"_s}}}), R"({"1":["m"]})"},
        {"links past the old text are dropped", "A\n\nB", "A\n\nC", mapOf({{5, {u"x"_s}}, {0, {u"a"_s}}}),
         R"({"0":["a"]})"},
        {"an emptied text drops everything", "A\n\nB", "", mapOf({{0, {u"a"_s}}, {1, {u"b"_s}}}), R"({})"},
        {"a first text gives links nothing to hold on to", "", "A", mapOf({{0, {u"a"_s}}}), R"({})"},
        {"a repeated paragraph matches from the start first", "A\n\nA", "A\n\nA\n\nA",
         mapOf({{0, {u"x"_s}}, {1, {u"y"_s}}}), R"({"0":["x"],"1":["y"]})"},
        {"an edit inside a paragraph keeps its link", "A\n\nB c\n\nD", "A\n\nB and c\n\nD",
         mapOf({{1, {u"b"_s}}, {2, {u"d"_s}}}), R"({"1":["b"],"2":["d"]})"},
        {"merged targets keep the ids once", "A\n\nx1\n\nx2\n\nZ", "A\n\nx\n\nZ",
         mapOf({{1, {u"p"_s, u"q"_s}}, {2, {u"q"_s, u"r"_s}}}), R"({"1":["p","q","r"]})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dump(PM::remap(QString::fromUtf8(c.oldText), QString::fromUtf8(c.newText), c.map)), c.expected)
            << c.what;
    }
    // Nothing to move: the map comes back as it is, even when it is not normalised.
    const ParagraphMediaMap raw = mapOf({{-3, {u"a"_s}}, {0, {}}});
    EXPECT_EQ(PM::remap(u"same"_s, u"same"_s, raw), raw);
    EXPECT_TRUE(PM::remap(u"a"_s, u"b"_s, {}).empty());
}

TEST(ParagraphMedia, Likeness)
{
    struct Case {
        const char* a;
        const char* b;
        qsizetype likeness;
    };
    const Case cases[] = {
        {"abc", "abc", 3},       {"abcd", "abXd", 3}, {"aaa", "aa", 2}, {"xyz", "abc", 0},
        {"The cat sat.", "The cat sat down.", 12}, {"", "abc", 0},      {"ab", "ba", 0}, {"abca", "aXa", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PM::likeness(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.likeness) << c.a << " / " << c.b;
}

} // namespace
} // namespace pelmora
