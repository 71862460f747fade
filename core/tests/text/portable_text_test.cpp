/*
 * Feeds small Markdown texts to markdownToPortableText and checks the JSON array of blocks that
 * comes back: keys, styles, list members, marks and link definitions. The helper blocks() does the
 * conversion and spansOf() flattens one block's spans into short strings, so a case can be read as
 * input beside output. One test sends the converted documents through a Node script and compares
 * the HTML it renders. The tests share no state, so they can run in any order.
 */
#include "text/portable_text.h"

#include "node_oracle.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::runNodeOracle;

// The default prefix "p" is why expected keys read "p0", "p0s1" or "pl0"; another prefix would
// change every expected key.
Json blocks(const char16_t* markdown, const char* prefix = "p")
{
    return markdownToPortableText(QString::fromUtf16(markdown), QString::fromLatin1(prefix));
}

// The spans of a one-block result as "text|mark,mark" lines.
QStringList spansOf(const Json& block)
{
    // Order is kept for spans and for the marks inside a span, so "both|strong,em" and
    // "both|em,strong" do not compare equal.
    QStringList out;
    for (const Json& span : block["children"]) {
        QStringList marks;
        for (const Json& mark : span["marks"])
            marks.append(mark.get<QString>());
        // A span without marks still ends in the bar, as in "one|", which keeps plain text
        // distinct from a missing mark list.
        out.append(span["text"].get<QString>() + u'|' + marks.join(u','));
    }
    return out;
}

TEST(PortableText, KeysCountBlocksSpansAndDefinitions)
{
    // Four pieces go in and three blocks come out: the bare "#" yields nothing, so "End" directly
    // follows "Title" in the key sequence.
    const Json out = blocks(u"A [link](https://a.example) and **b**\n\n# Title\n\n#\n\nEnd");
    // An ASSERT rather than an EXPECT, because the lines below index the array and must not run on
    // a shorter one.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]["_key"], "p0");
    EXPECT_EQ(out[1]["_key"], "p1");
    EXPECT_EQ(out[1]["style"], "h1");
    EXPECT_EQ(out[2]["_key"], "p2"); // the empty heading took no key
    // Span keys are the block's key plus "s" and a position that starts at 0 in the block; link
    // definitions use "m" in the same way.
    EXPECT_EQ(out[0]["children"][0]["_key"], "p0s0");
    EXPECT_EQ(out[0]["children"][1]["_key"], "p0s1");
    EXPECT_EQ(out[0]["markDefs"], Json::parse(R"([{"_type":"link","_key":"p0m0","href":"https://a.example"}])"));
    // Parsing the literal and dumping it again removes its line breaks, so the whole block is
    // compared and an extra or missing member fails the test.
    EXPECT_EQ(out[0].dump(),
        Json::parse(R"({"_type":"block","_key":"p0","style":"normal","markDefs":[
        {"_type":"link","_key":"p0m0","href":"https://a.example"}],"children":[
        {"_type":"span","_key":"p0s0","text":"A ","marks":[]},
        {"_type":"span","_key":"p0s1","text":"link","marks":["p0m0"]},
        {"_type":"span","_key":"p0s2","text":" and ","marks":[]},
        {"_type":"span","_key":"p0s3","text":"b","marks":["strong"]}]})")
            .dump());
}

TEST(PortableText, ListsCarryLevelsIdsAndStarts)
{
    // The first number typed, 3, is repeated as listStart on all three items. The paragraph "text"
    // ends the list, so the later "1." opens a second one with the id "pl1".
    const Json numbered = blocks(u"3. a\n4. b\n5. c\n\ntext\n\n1. again");
    ASSERT_EQ(numbered.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(numbered[i]["listItem"], "number");
        EXPECT_EQ(numbered[i]["level"], 1);
        EXPECT_EQ(numbered[i]["listId"], "pl0");
        EXPECT_EQ(numbered[i]["listStart"], 3);
    }
    EXPECT_FALSE(numbered[3].contains("listItem"));
    EXPECT_EQ(numbered[4]["listId"], "pl1");

    // Levels follow indentation: 0, 2 and 4 columns give 1, 2 and 3, and the unindented "1." falls
    // back to level 1. Bullets carry no listId.
    const Json nested = blocks(u"- top\n  - inner\n\t- tab\n1. same level, new list");
    ASSERT_EQ(nested.size(), 4u);
    EXPECT_EQ(nested[0]["level"], 1);
    EXPECT_EQ(nested[1]["level"], 2);
    EXPECT_EQ(nested[2]["level"], 3); // a tab is four spaces: deeper than the two of "inner"
    EXPECT_EQ(nested[3]["level"], 1);
    EXPECT_EQ(nested[3]["listItem"], "number");
    EXPECT_FALSE(nested[0].contains("listId"));

    // A blank line between items does not split a list, but a plain paragraph does: "a" and "b"
    // share an id, "c" gets the next one.
    const Json kept = blocks(u"1. a\n\n2. b\n\nplain\n\n1. c");
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0]["listId"], kept[1]["listId"]);
    EXPECT_EQ(kept[3]["listId"], "pl1");

    // Directly under a paragraph line, "2." stays paragraph text while "-" starts a list, so three
    // lines give two blocks.
    const Json inParagraph = blocks(u"line one\n2. still the paragraph\n- a list");
    ASSERT_EQ(inParagraph.size(), 2u);
    EXPECT_EQ(spansOf(inParagraph[0]), QStringList { QStringLiteral("line one\n2. still the paragraph|") });
    EXPECT_EQ(inParagraph[1]["listItem"], "bullet");

    // A marker with nothing after it still makes an item, with one empty span instead of an empty
    // children array.
    const Json lone = blocks(u"-");
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_EQ(lone[0]["children"], Json::parse(R"([{"_type":"span","_key":"p0s0","text":"","marks":[]}])"));
}

TEST(PortableText, BreaksFencesQuotesAndImages)
{
    // The fence opens with four backticks, so the three inside it are code. Eight blocks result:
    // paragraph, break, code, two quotes split at the empty ">" line, image, paragraph for the ftp
    // address, and the open fence.
    const Json out = blocks(u"para\n---\n````c++ title\ncode ```\n  kept  \n````\n> one\n>\n> two\n"
                            u"![ alt ](https://x.example/a.png \"t\")\n![no](ftp://x.example/a.png)\n~~~\nopen");
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[1]["_type"], "break");
    EXPECT_EQ(out[1]["style"], "lineBreak");
    EXPECT_EQ(out[2]["_type"], "code");
    // Only the first word of the text after the fence is the language; "title" is dropped.
    EXPECT_EQ(out[2]["language"], "c++");
    // Spaces at both ends of a code line are kept, whereas the image's " alt " below is trimmed.
    EXPECT_EQ(out[2]["code"], "code ```\n  kept  ");
    EXPECT_EQ(out[3]["style"], "blockquote");
    EXPECT_EQ(spansOf(out[3]), QStringList { QStringLiteral("one|") });
    EXPECT_EQ(spansOf(out[4]), QStringList { QStringLiteral("two|") });
    EXPECT_EQ(out[5].dump(),
        Json::parse(R"({"_type":"image","_key":"p5","asset":{"_ref":"https://x.example/a.png",
        "url":"https://x.example/a.png"},"alt":"alt"})")
            .dump());
    EXPECT_EQ(out[6]["_type"], "block"); // another scheme: ordinary text
    EXPECT_EQ(out[7]["code"], "open"); // an unclosed fence takes the rest
    EXPECT_FALSE(out[7].contains("language"));
}

TEST(PortableText, InlineMarksLinksAndEscapes)
{
    struct Case {
        const char16_t* markdown;
        QStringList spans;
    };
    // Refused targets leave only their label, which merges with its neighbours:
    // "[x](javascript:...) [y](//evil.example) " becomes the single span "x y ". Two links to the
    // same address in one block share the definition p0m0, while two different addresses give p0m0
    // and p0m1. An empty label shows the address itself. A link's key stands before the other
    // marks, as in "em|p0m0,em", and markers without a partner stay as text.
    const QList<Case> cases = {
        { u"**b** *i* _u_ ~~s~~ ~t~",
            { QStringLiteral("b|strong"), QStringLiteral(" |"), QStringLiteral("i|em"), QStringLiteral(" |"),
                QStringLiteral("u|em"), QStringLiteral(" |"), QStringLiteral("s|strike-through"),
                QStringLiteral(" ~t~|") } },
        { u"snake_case_name", { QStringLiteral("snake_case_name|") } },
        { u"***both***", { QStringLiteral("both|strong,em") } },
        { u"**bold *and* more**",
            { QStringLiteral("bold |strong"), QStringLiteral("and|strong,em"), QStringLiteral(" more|strong") } },
        { u"\\*not\\*", { QStringLiteral("*not*|") } },
        { u"`a **b**` and `` x ` y ``",
            { QStringLiteral("a **b**|code"), QStringLiteral(" and |"), QStringLiteral("x ` y|code") } },
        { u"see https://a.example/x. ok",
            { QStringLiteral("see |"), QStringLiteral("https://a.example/x|p0m0"), QStringLiteral(". ok|") } },
        { u"`https://a.example`", { QStringLiteral("https://a.example|code") } },
        { u"<https://a.example> <mailto:me@a.example>",
            { QStringLiteral("https://a.example|p0m0"), QStringLiteral(" |"),
                QStringLiteral("mailto:me@a.example|p0m1") } },
        { u"[x](javascript:alert(1)) [y](//evil.example) [z](/local)",
            { QStringLiteral("x y |"), QStringLiteral("z|p0m0") } },
        { u"[a](https://s.example) [b](https://s.example)",
            { QStringLiteral("a|p0m0"), QStringLiteral(" |"), QStringLiteral("b|p0m0") } },
        { u"an ![image](https://i.example/p.png) inline",
            { QStringLiteral("an |"), QStringLiteral("image|p0m0"), QStringLiteral(" inline|") } },
        { u"[](https://e.example)", { QStringLiteral("https://e.example|p0m0") } },
        { u"[*em* link](<https://l.example/a> \"title\")",
            { QStringLiteral("em|p0m0,em"), QStringLiteral(" link|p0m0") } },
        { u"[mail](mailto:a@b.example) [nomail](mailto:nobody)",
            { QStringLiteral("mail|p0m0"), QStringLiteral(" nomail|") } },
        { u"a * b * c", { QStringLiteral("a * b * c|") } },
        { u"**unclosed", { QStringLiteral("**unclosed|") } },
    };
    for (const Case& c : cases) {
        const Json out = blocks(c.markdown);
        // The Markdown is streamed into the failure message, since the loop would otherwise not
        // tell which case broke.
        ASSERT_EQ(out.size(), 1u) << QString::fromUtf16(c.markdown).toStdString();
        EXPECT_EQ(spansOf(out[0]), c.spans) << QString::fromUtf16(c.markdown).toStdString();
    }
    // links in different blocks get their own definitions
    const Json two = blocks(u"[a](https://s.example)\n\n[b](https://s.example)");
    // The same address is linked twice, but the numbering restarts in the second block, so its
    // definition is p1m0 and not a reference to p0m0.
    EXPECT_EQ(two[1]["markDefs"][0]["_key"], "p1m0");
}

// @portabletext/to-html renders every block: no unknown type, style, list or mark is left over.
TEST(PortableText, RendersWithPortableTextToHtml)
{
    // The second member is the HTML expected from the renderer. It is left empty for the nested
    // list, where only the absence of unknown parts is checked.
    const QList<std::pair<QString, QString>> cases = {
        { QStringLiteral("Hello **world** and *you*, see [docs](https://d.example/a?b=1&c=2)."),
            QStringLiteral("<p>Hello <strong>world</strong> and <em>you</em>, see "
                           "<a href=\"https://d.example/a?b=1&amp;c=2\">docs</a>.</p>") },
        { QStringLiteral("## Sub\n\n> quoted ~~old~~\n\n- a\n- b\n\n1. one\n2. two\n\n---\n\n```js\nx < 1\n```"),
            QStringLiteral("<h2>Sub</h2><blockquote>quoted <del>old</del></blockquote><ul><li>a</li><li>b</li></ul>"
                           "<ol><li>one</li><li>two</li></ol><hr/><pre data-language=\"js\">x &lt; 1</pre>") },
        { QStringLiteral("![cat](https://c.example/cat.png)\n\n`code` <https://x.example>"),
            QStringLiteral("<img src=\"https://c.example/cat.png\" alt=\"cat\"/><p><code>code</code> "
                           "<a href=\"https://x.example\">https://x.example</a></p>") },
        { QStringLiteral("- top\n  - inner\n- next"), QString() },
    };
    // All documents go to Node in one array, so the script starts once; results are matched to
    // cases by position.
    Json input = Json::array();
    for (const auto& [markdown, html] : cases)
        input.push_back(markdownToPortableText(markdown, QStringLiteral("k")));
    const Json rendered = runNodeOracle(QStringLiteral("portable_text_html.js"), input);
    // Without equal lengths the lookup by index below would pair a result with the wrong case or
    // run past the end.
    ASSERT_EQ(rendered.size(), std::size_t(cases.size()));
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Json& r = rendered[std::size_t(i)];
        EXPECT_TRUE(r["missing"].empty()) << r["missing"].dump();
        if (!cases[i].second.isEmpty()) {
            EXPECT_EQ(r["html"].get<QString>().toStdString(), cases[i].second.toStdString());
        }
    }
}

TEST(PortableText, LargeAndOddInputNeverFails)
{
    // Unclosed openers scan to the end of their block, so one block costs quadratic time in its length:
    // kept to a size a composer text reaches.
    QString big;
    // The repeated line has no blank line after it, so the lines do not separate into paragraphs
    // and the unclosed markers pile up.
    while (big.size() < 40'000)
        big += QStringLiteral("**[a](https://x.example) `b ~~c *d _e [f\n");
    const Json out = markdownToPortableText(big, QStringLiteral("p"));
    EXPECT_FALSE(out.empty());
    EXPECT_TRUE(markdownToPortableText(QString(), QStringLiteral("p")).empty());
    // Line ends and spaces alone make no block, the same as a null string.
    EXPECT_TRUE(markdownToPortableText(QStringLiteral("\r\n\r\n  \n"), QStringLiteral("p")).empty());
}

} // namespace
} // namespace pelmora
