/*
 * Checks the map that links paragraphs of a text, counted from 0, to ids of attached media. Most
 * tests build a map with mapOf and a list with media, call one ParagraphMedia function, and
 * compare the result as JSON text through dump or as ids through mediaIdsOf. Paragraph finding
 * comes first, since markers, sections and remapping all speak of paragraph numbers. The rules
 * that recur are that an id belongs to one paragraph, the lowest one winning, and that a link to
 * an original also covers copies derived from it.
 */
#include "model/paragraph_media.h"

#include "fixtures.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using PM = ParagraphMedia;

// Only the id and derivedFrom matter to these tests; the path and type are filler. Extras are
// edited only when derivedFrom is given, so other attachments keep theirs untouched.
MediaAttachment media(const char* id, const char* derivedFrom = nullptr)
{
    MediaAttachment a;
    a.id = QString::fromUtf8(id);
    a.path = QStringLiteral("media/") + a.id;
    a.mimeType = QStringLiteral("image/jpeg");
    if (derivedFrom)
        a.extras.edit().derivedFrom = QString::fromUtf8(derivedFrom);
    return a;
}

// Keeps the order of the list, so a comparison of ids also checks the order of the media.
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
    // Ids go in unchecked, so a table can hold negative keys, repeated ids and empty lists. A key
    // given twice keeps its last list.
    for (const auto& [key, ids] : entries)
        map[key] = ids;
    return map;
}

// Goes through toJson, so the expected strings have their keys in number order, whatever order the
// map was written in.
std::string dump(const ParagraphMediaMap& map)
{
    return PM::toJson(map).dump();
}

TEST(ParagraphMediaJson, FixtureRoundTripsByteForByte)
{
    const std::string stored = testing::readModelFixture(QStringLiteral("paragraph_media.json"));
    // A missing fixture reads as empty text, which must not go on to be decoded.
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(testing::rewriteFixtureList(stored, [](const Json& j) { return PM::toJson(PM::fromJson(j)); }), stored);
}

TEST(ParagraphMediaJson, ReadingKeepsOnlyWhatIsUsable)
{
    // Unusable entries are dropped without an error, down to a top level that isn't an object. In
    // the first row "x" stands under both 1 and 0: paragraph 0 wins although it comes later in the
    // text, and 1 has nothing usable left and goes too. Keys sort as numbers, so 2 comes before
    // 10. "01" and "1" are the same paragraph and their ids merge, and "+2" is read as 2, but
    // spaces, fractions, hex and a number too large for an int are refused.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"1": ["x", "", 3], "-1": ["y"], "z": ["w"], "0": ["x"]})", R"({"0":["x"]})" },
        { R"({"10": ["a"], "2": ["b"]})", R"({"2":["b"],"10":["a"]})" },
        { R"({"0": "a", "1": null, "2": {"x": 1}, "3": [null, true, "c"]})", R"({"3":["c"]})" },
        { R"({"01": ["a"], "1": ["b", "a"], "+2": ["c"]})", R"({"1":["a","b"],"2":["c"]})" },
        { R"({" 1": ["a"], "1.0": ["b"], "": ["c"], "99999999999": ["d"], "0x1": ["e"]})", R"({})" },
        { R"({"0": []})", R"({})" },
        { R"(["a"])", R"({})" },
        { R"(null)", R"({})" },
        { R"("0")", R"({})" },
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
    // Ranges run from the first character to one past the last, with whitespace at the paragraph's
    // outer ends cut off but kept inside. In "  a  \r\nb\n\n" the a is at 2 and the b at 7, which
    // gives 2 to 8. Offsets count QString's UTF-16 units and not UTF-8 bytes: the no-break space
    // takes two bytes but one unit, so the b after it is at 4.
    const Case cases[] = {
        { "a\n\n\nb", { { 0, 1 }, { 4, 5 } }, { QStringLiteral("a"), QStringLiteral("b") } },
        { "  a  \r\nb\n\n", { { 2, 8 } }, { QStringLiteral("a  \r\nb") } },
        { "```\ncode\n\nmore\n```\nlast", { { 0, 23 } }, { QStringLiteral("```\ncode\n\nmore\n```\nlast") } },
        { "", {}, {} }, { " \n\t\n\r\n", {}, {} },
        { "one\r\n\r\ntwo\r\n", { { 0, 3 }, { 7, 10 } }, { QStringLiteral("one"), QStringLiteral("two") } },
        { "  lead\ntrail  \n\nnext", { { 2, 12 }, { 16, 20 } },
            { QStringLiteral("lead\ntrail"), QStringLiteral("next") } },
        // Four backticks are one fence mark (not two), so the blank line after them is inside a fence.
        { "````\n\nx", { { 0, 7 } }, { QStringLiteral("````\n\nx") } },
        { "a ``` b ```\n\nc", { { 0, 11 }, { 13, 14 } }, { QStringLiteral("a ``` b ```"), QStringLiteral("c") } },
        // An unclosed fence keeps the rest of the text in one paragraph.
        { "```\na\n\n\nb", { { 0, 9 } }, { QStringLiteral("```\na\n\n\nb") } },
        { "a\n\xc2\xa0\nb", { { 0, 1 }, { 4, 5 } },
            { QStringLiteral("a"), QStringLiteral("b") } }, // a no-break space line is blank
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(PM::find(text), c.ranges) << c.text;
        // split must cut the text at the very ranges find gives, so both are checked against the
        // same row.
        EXPECT_EQ(PM::split(text), c.paragraphs) << c.text;
    }
}

TEST(ParagraphMedia, NormalisedLinkAndLookups)
{
    // Breaks each rule once: a negative key, an id repeated within a paragraph, an id repeated
    // across paragraphs, and an empty list.
    const ParagraphMediaMap raw
        = mapOf({ { -1, { QStringLiteral("z") } }, { 0, { QStringLiteral("a"), QStringLiteral("a") } },
            { 1, { QStringLiteral("b"), QStringLiteral("a") } }, { 3, { QStringLiteral("c") } }, { 5, {} } });
    EXPECT_EQ(dump(PM::normalized(raw)), R"({"0":["a"],"1":["b"],"3":["c"]})");
    // The second argument limits the ids to known ones. The z is known here but still goes,
    // because its key is -1; a is unknown, which empties paragraph 0.
    EXPECT_EQ(
        dump(PM::normalized(raw, QSet<QString> { QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("z") })),
        R"({"1":["b"],"3":["c"]})");
    // The third argument is a paragraph count, so with 3 the keys 0 to 2 may stay and key 3 goes.
    EXPECT_EQ(dump(PM::normalized(raw, std::nullopt, 3)), R"({"0":["a"],"1":["b"]})");

    const ParagraphMediaMap map = mapOf({ { 0, { QStringLiteral("a") } },
        { 1, { QStringLiteral("b"), QStringLiteral("c") } }, { 3, { QStringLiteral("d") } } });
    // Linking an empty list is how a paragraph's links are removed; the key disappears and doesn't
    // stay with an empty list.
    EXPECT_EQ(dump(PM::link(map, 3, {})), R"({"0":["a"],"1":["b","c"]})");
    // Linking moves ids. Paragraph 1 gives up c and keeps b, paragraph 0 gives up its only id and
    // vanishes, and the new list keeps the order it was given in.
    EXPECT_EQ(
        dump(PM::link(map, 2, { QStringLiteral("c"), QStringLiteral("a") })), R"({"1":["b"],"2":["c","a"],"3":["d"]})");
    // The new list replaces b and c and isn't added to them, and d leaves paragraph 3.
    EXPECT_EQ(dump(PM::link(map, 1, { QStringLiteral("d") })), R"({"0":["a"],"1":["d"]})");
    EXPECT_EQ(dump(PM::withoutMedia(map, QStringLiteral("b"))), R"({"0":["a"],"1":["c"],"3":["d"]})");
    EXPECT_EQ(dump(PM::withoutMedia(map, QStringLiteral("a"))), R"({"1":["b","c"],"3":["d"]})");
    EXPECT_EQ(PM::paragraphOf(map, QStringLiteral("c")), 1);
    EXPECT_EQ(PM::paragraphOf(map, QStringLiteral("x")), std::nullopt);

    // An id names the attachment itself or a copy derived from it. It doesn't work backwards: the
    // id of a copy doesn't name its original.
    EXPECT_TRUE(PM::names(QStringLiteral("a"), media("a")));
    EXPECT_TRUE(PM::names(QStringLiteral("a"), media("a-fit", "a")));
    EXPECT_FALSE(PM::names(QStringLiteral("a-fit"), media("a")));
    const MediaList list { media("a-fit", "a"), media("c") };
    // The a stays because a-fit is derived from it, although no attachment in the list has that
    // id. The map keeps the linked id and doesn't switch to the copy's; b and d match nothing and
    // go.
    EXPECT_EQ(dump(PM::present(map, list)), R"({"0":["a"],"1":["c"]})");
}

TEST(ParagraphMedia, OrderedPutsLinkedMediaFirst)
{
    const MediaList list { media("x"), media("b"), media("a"), media("a-card", "a"), media("y") };
    struct Case {
        ParagraphMediaMap map;
        QStringList order;
    };
    // Linked media come first, by paragraph and then in the order of the link, so {y, x} puts y
    // ahead of x although the list has them the other way round. A link to a brings a-card along
    // directly after it. The rest follow in list order, and a link that matches nothing changes
    // nothing.
    const Case cases[] = {
        { {},
            { QStringLiteral("x"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("a-card"),
                QStringLiteral("y") } },
        { mapOf({ { 0, { QStringLiteral("a") } }, { 2, { QStringLiteral("b") } } }),
            { QStringLiteral("a"), QStringLiteral("a-card"), QStringLiteral("b"), QStringLiteral("x"),
                QStringLiteral("y") } },
        { mapOf({ { 1, { QStringLiteral("y"), QStringLiteral("x") } } }),
            { QStringLiteral("y"), QStringLiteral("x"), QStringLiteral("b"), QStringLiteral("a"),
                QStringLiteral("a-card") } },
        { mapOf({ { 1, { QStringLiteral("nothing") } } }),
            { QStringLiteral("x"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("a-card"),
                QStringLiteral("y") } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(mediaIdsOf(PM::ordered(list, c.map)), c.order) << dump(c.map);
    EXPECT_EQ(mediaIdsOf(PM::ordered({ media("a") }, mapOf({ { 0, { QStringLiteral("a") } } }))),
        QStringList { QStringLiteral("a") });
}

TEST(ParagraphMedia, Markers)
{
    const QString text = QStringLiteral("First.\n\nSecond.\n\nThird.\n");
    const MediaList five { media("m1"), media("m2"), media("m3"), media("m4"), media("m5") };
    struct Case {
        ParagraphMediaMap map;
        MediaList media;
        QString expected;
    };
    // The numbers are positions in the media list, counted from 1, and the total is the length of
    // that list. Links to m1, m2, m3 and m5 give "(1-3, 5/5)". The marker goes directly after the
    // paragraph's last character, so blank lines and the final line end stay as they were. An
    // unknown id or a paragraph past the end adds nothing. In the last row p itself isn't in the
    // list, but its copies stand at 1 and 3.
    const Case cases[] = {
        { mapOf({ { 0, { QStringLiteral("m1"), QStringLiteral("m2") } }, { 2, { QStringLiteral("m5") } } }), five,
            QStringLiteral("First. (1-2/5)\n\nSecond.\n\nThird. (5/5)\n") },
        { mapOf({ { 1, { QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3"), QStringLiteral("m5") } } }),
            five, QStringLiteral("First.\n\nSecond. (1-3, 5/5)\n\nThird.\n") },
        { mapOf({ { 0, { QStringLiteral("m1") } } }), { media("m1") }, text }, // one attachment: no markers
        { mapOf({ { 0, { QStringLiteral("gone") } }, { 7, { QStringLiteral("m1") } } }), five, text },
        { mapOf({ { 1, { QStringLiteral("p") } } }), { media("p-fit", "p"), media("q"), media("p-card", "p") },
            QStringLiteral("First.\n\nSecond. (1, 3/3)\n\nThird.\n") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PM::withMarkers(text, c.map, c.media), c.expected) << dump(c.map);

    // Neighbouring positions join into one range, even just two of them as in 7-8, while a gap
    // starts a new part. The positions are given in rising order.
    const std::pair<QList<qsizetype>, const char*> ranges[]
        = { { { 1, 2, 3, 5, 7, 8 }, "1-3, 5, 7-8" }, { { 4 }, "4" }, { {}, "" }, { { 1, 3 }, "1, 3" } };
    for (const auto& [positions, written] : ranges)
        EXPECT_EQ(PM::rangeText(positions).toStdString(), written);
}

TEST(ParagraphMedia, Sections)
{
    const QString text = QStringLiteral("  Intro.\n\nMiddle.\n\n\nEnd one.\nEnd two.  \n");
    const MediaList list { media("a"), media("b"), media("c") };
    struct Case {
        ParagraphMediaMap map;
        QList<std::pair<QString, QStringList>> sections;
    };
    // A section ends with a linked paragraph and takes in the unlinked ones before it, so links at
    // 1 and 2 put "Intro." and "Middle." together. Words after the last link form a section of
    // their own, and unlinked media join the last section in list order. When no link matches, the
    // whole text and all media make one section. Whitespace is trimmed at a section's ends only;
    // the blank lines inside remain.
    const Case cases[] = {
        { {},
            { { QStringLiteral("Intro.\n\nMiddle.\n\n\nEnd one.\nEnd two."),
                { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") } } } },
        { mapOf({ { 1, { QStringLiteral("unknown") } } }),
            { { QStringLiteral("Intro.\n\nMiddle.\n\n\nEnd one.\nEnd two."),
                { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") } } } },
        { mapOf({ { 0, { QStringLiteral("b") } } }),
            { { QStringLiteral("Intro."), { QStringLiteral("b") } },
                { QStringLiteral("Middle.\n\n\nEnd one.\nEnd two."), { QStringLiteral("a"), QStringLiteral("c") } } } },
        { mapOf({ { 1, { QStringLiteral("c"), QStringLiteral("a") } }, { 2, { QStringLiteral("b") } } }),
            { { QStringLiteral("Intro.\n\nMiddle."), { QStringLiteral("c"), QStringLiteral("a") } },
                { QStringLiteral("End one.\nEnd two."), { QStringLiteral("b") } } } },
        // A link past the last paragraph of the text places nothing; its media join the last section.
        { mapOf({ { 0, { QStringLiteral("a") } }, { 9, { QStringLiteral("b") } } }),
            { { QStringLiteral("Intro."), { QStringLiteral("a") } },
                { QStringLiteral("Middle.\n\n\nEnd one.\nEnd two."), { QStringLiteral("b"), QStringLiteral("c") } } } },
    };
    for (const auto& c : cases) {
        const auto sections = PM::sections(text, c.map, list);
        // Has to stop the test on a mismatch, because the loop indexes both lists up to the size
        // of the first.
        ASSERT_EQ(sections.size(), c.sections.size()) << dump(c.map);
        for (qsizetype i = 0; i < sections.size(); ++i) {
            EXPECT_EQ(sections[i].text, c.sections[i].first) << dump(c.map) << " section " << i;
            EXPECT_EQ(mediaIdsOf(sections[i].media), c.sections[i].second) << dump(c.map) << " section " << i;
        }
    }
    // A copy and its original both follow the link; a later link to the same file finds it taken.
    const auto shared = PM::sections(QStringLiteral("One.\n\nTwo."),
        mapOf({ { 0, { QStringLiteral("p") } }, { 1, { QStringLiteral("p-fit") } } }),
        { media("p"), media("p-fit", "p") });
    ASSERT_EQ(shared.size(), 2);
    // The link to p takes p-fit along as its copy, which leaves nothing for the later link to
    // p-fit.
    EXPECT_EQ(mediaIdsOf(shared[0].media), (QStringList { QStringLiteral("p"), QStringLiteral("p-fit") }));
    // Losing its media doesn't remove the section, or the words "Two." would be lost with it.
    EXPECT_TRUE(shared[1].media.isEmpty());
    EXPECT_EQ(shared[1].toString(), QStringLiteral("ParagraphSection(4 chars, 0 files)"));
    EXPECT_EQ(PM::sections(QStringLiteral(" \n"), mapOf({ { 0, { QStringLiteral("a") } } }), list).constFirst().text,
        QString());
}

// Turns sections into pairs of a media id and the words that go with it, in section order. No
// words may be lost: those of a section without media have to end up in some entry.
TEST(ParagraphMedia, WordsByMedia)
{
    const QString text = QStringLiteral("Lead.\n\nPhoto words.\n\nTail one.\n\nTail two.");
    const MediaList list { media("a"), media("b") };
    using Words = QList<std::pair<QString, QString>>;
    // The unlinked a joins the last section, which then has words of its own.
    EXPECT_EQ(PM::wordsByMedia(text, mapOf({ { 1, { QStringLiteral("b") } } }), list),
        (Words { { QStringLiteral("b"), QStringLiteral("Lead.\n\nPhoto words.") },
            { QStringLiteral("a"), QStringLiteral("Tail one.\n\nTail two.") } }));
    // A section without media adds its words to the entry before it.
    EXPECT_EQ(PM::wordsByMedia(text, mapOf({ { 0, { QStringLiteral("a") } }, { 1, { QStringLiteral("b") } } }), list),
        (Words { { QStringLiteral("a"), QStringLiteral("Lead.") },
            { QStringLiteral("b"), QStringLiteral("Photo words.\n\nTail one.\n\nTail two.") } }));
    // A blank text gives no words at all.
    EXPECT_TRUE(PM::wordsByMedia(QStringLiteral(" \n "), mapOf({ { 0, { QStringLiteral("a") } } }), list).isEmpty());
    // With its only attachment linked to the first paragraph, the words after it form a section
    // without media and flow back into that one entry, which ends up with the full text.
    EXPECT_EQ(PM::wordsByMedia(text, mapOf({ { 0, { QStringLiteral("b") } } }), { media("b") }),
        (Words { { QStringLiteral("b"), QStringLiteral("Lead.\n\nPhoto words.\n\nTail one.\n\nTail two.") } }));
    // Without a link that matches, the result is empty, although sections would still give one
    // section with all the media.
    EXPECT_TRUE(PM::wordsByMedia(text, mapOf({ { 0, { QStringLiteral("zzz") } } }), list).isEmpty());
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
    // Unchanged paragraphs are paired from the start, then from the end, and only the middle left
    // over is compared by likeness. Paired from the end first, "A, A" growing to "A, A, A" would
    // move its links to 1 and 2. A middle paragraph that resembles nothing keeps its place within
    // the middle, cut back to the last one there: "old three" is third of three, the new middle
    // has only "qq", so its link lands on 1. If no middle is left, the link goes.
    const Case cases[] = {
        { "appending a paragraph keeps every link", "A\n\nB", "A\n\nB\n\nC",
            mapOf({ { 0, { QStringLiteral("a") } }, { 1, { QStringLiteral("b") } } }), R"({"0":["a"],"1":["b"]})" },
        { "inserting at the start moves links up", "A\n\nB", "New\n\nA\n\nB",
            mapOf({ { 0, { QStringLiteral("a") } }, { 1, { QStringLiteral("b") } } }), R"({"1":["a"],"2":["b"]})" },
        { "deleting the middle drops its links", "A\n\nM1\n\nM2\n\nZ", "A\n\nZ",
            mapOf({ { 0, { QStringLiteral("a") } }, { 1, { QStringLiteral("m1") } }, { 2, { QStringLiteral("m2") } },
                { 3, { QStringLiteral("z") } } }),
            R"({"0":["a"],"1":["z"]})" },
        { "an edited paragraph with nothing in common stays in place", "A\n\nold one\n\nold two\n\nZ",
            "A\n\nxx\n\nyy\n\nZ", mapOf({ { 2, { QStringLiteral("two") } } }), R"({"2":["two"]})" },
        { "a shrunk middle takes its last paragraph", "A\n\nold one\n\nold two\n\nold three\n\nZ", "A\n\nqq\n\nZ",
            mapOf({ { 3, { QStringLiteral("three") } }, { 1, { QStringLiteral("one") } } }),
            R"({"1":["one","three"]})" },
        { "the most alike new paragraph wins", "A\n\nThe cat sat.\n\nZ",
            "A\n\nSomething else.\n\nThe cat sat down.\n\nZ", mapOf({ { 1, { QStringLiteral("cat") } } }),
            R"({"2":["cat"]})" },
        { "ties go to the first", "A\n\nab\n\nZ", "A\n\naX\n\naY\n\nZ", mapOf({ { 1, { QStringLiteral("m") } } }),
            R"({"1":["m"]})" },
        { "links past the old text are dropped", "A\n\nB", "A\n\nC",
            mapOf({ { 5, { QStringLiteral("x") } }, { 0, { QStringLiteral("a") } } }), R"({"0":["a"]})" },
        { "an emptied text drops everything", "A\n\nB", "",
            mapOf({ { 0, { QStringLiteral("a") } }, { 1, { QStringLiteral("b") } } }), R"({})" },
        { "a first text gives links nothing to hold on to", "", "A", mapOf({ { 0, { QStringLiteral("a") } } }),
            R"({})" },
        { "a repeated paragraph matches from the start first", "A\n\nA", "A\n\nA\n\nA",
            mapOf({ { 0, { QStringLiteral("x") } }, { 1, { QStringLiteral("y") } } }), R"({"0":["x"],"1":["y"]})" },
        { "an edit inside a paragraph keeps its link", "A\n\nB c\n\nD", "A\n\nB and c\n\nD",
            mapOf({ { 1, { QStringLiteral("b") } }, { 2, { QStringLiteral("d") } } }), R"({"1":["b"],"2":["d"]})" },
        { "merged targets keep the ids once", "A\n\nx1\n\nx2\n\nZ", "A\n\nx\n\nZ",
            mapOf({ { 1, { QStringLiteral("p"), QStringLiteral("q") } },
                { 2, { QStringLiteral("q"), QStringLiteral("r") } } }),
            R"({"1":["p","q","r"]})" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dump(PM::remap(QString::fromUtf8(c.oldText), QString::fromUtf8(c.newText), c.map)), c.expected)
            << c.what;
    }
    // Nothing to move: the map comes back as it is, even when it is not normalised.
    const ParagraphMediaMap raw = mapOf({ { -3, { QStringLiteral("a") } }, { 0, {} } });
    EXPECT_EQ(PM::remap(QStringLiteral("same"), QStringLiteral("same"), raw), raw);
    // An empty map stays empty even though the text did change.
    EXPECT_TRUE(PM::remap(QStringLiteral("a"), QStringLiteral("b"), {}).empty());
}

TEST(ParagraphMedia, Likeness)
{
    struct Case {
        const char* a;
        const char* b;
        qsizetype likeness;
    };
    // Likeness is the length of the common start plus that of the common end, without counting a
    // character twice. "The cat sat." and "The cat sat down." share 11 characters at the start and
    // the full stop, which gives 12. "aaa" and "aa" give 2, since the start has used up the
    // shorter text. "ab" and "ba" give 0, so letters shared in other places don't count.
    const Case cases[] = {
        { "abc", "abc", 3 },
        { "abcd", "abXd", 3 },
        { "aaa", "aa", 2 },
        { "xyz", "abc", 0 },
        { "The cat sat.", "The cat sat down.", 12 },
        { "", "abc", 0 },
        { "ab", "ba", 0 },
        { "abca", "aXa", 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PM::likeness(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.likeness) << c.a << " / " << c.b;
}

} // namespace
} // namespace pelmora
