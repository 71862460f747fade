// Markdown cut into the blocks the view lays out, with escaped rich text inside.
#include "ui/accounts/markdown_blocks.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelmora {
namespace {

using Kind = MarkdownBlock::Kind;

MarkdownInlineStyle plainStyle()
{
    MarkdownInlineStyle style;
    style.codeFamily = u"Mono"_s;
    style.codeColor = u"#111111"_s;
    style.codeBackground = u"#eeeeee"_s;
    style.linkColor = u"#0055ff"_s;
    style.codePixelSize = 12.5;
    return style;
}

QString link(const QString& href, const QString& label)
{
    return u"<a href=\"%1\" style=\"color:#0055ff; text-decoration:underline;\">%2</a>"_s.arg(href, label);
}

TEST(MarkdownBlocks, InlineTextIsEscapedAndStyled)
{
    const QString code = u"<span style=\"font-family:'Mono'; font-size:12.5px; color:#111111; "
                         "background-color:#eeeeee;\">&nbsp;%1&nbsp;</span>"_s;
    const std::pair<const char*, QString> cases[] = {
        { "a <b>not bold</b> & \"quotes\"", u"a &lt;b&gt;not bold&lt;/b&gt; &amp; &quot;quotes&quot;"_s },
        { "**bold** and *italic* and _also_", u"<b>bold</b> and <i>italic</i> and <i>also</i>"_s },
        { "run `a <tag> & b`", u"run "_s + code.arg(u"a &lt;tag&gt; &amp; b"_s) },
        { "[Guide](sync.md#When \"x\")", link(u"sync.md#When"_s, u"Guide"_s) },
        { "[x](https://e.org/?a=1&b=\"2\")", link(u"https://e.org/?a=1&amp;b=&quot;2&quot;"_s, u"x"_s) },
        { "see <https://example.org/a?b=c&d=e>",
            u"see "_s + link(u"https://example.org/a?b=c&amp;d=e"_s, u"https://example.org/a?b=c&amp;d=e"_s) },
        { "mail <me@example.org>", u"mail "_s + link(u"mailto:me@example.org"_s, u"me@example.org"_s) },
        { "&amp; &copy; &#65; &#x42; &bogus;", u"&amp; \u00a9 A B &amp;bogus;"_s },
        { "two\nlines", u"two lines"_s },
        { "hard  \nbreak", u"hard<br>break"_s },
        { "~~gone~~", u"<s>gone</s>"_s },
        { "![alt text](pic.png)", u"alt text"_s },
    };
    for (const auto& [markdown, html] : cases) {
        SCOPED_TRACE(markdown);
        const QList<MarkdownBlock> blocks = markdownBlocks(QString::fromUtf8(markdown), plainStyle());
        ASSERT_EQ(blocks.size(), 1);
        EXPECT_EQ(blocks[0].kind, Kind::paragraph);
        EXPECT_EQ(blocks[0].html, html);
    }
}

struct BlockShape {
    Kind kind;
    int depth;
    const char* marker;
    const char* html;
};

void expectBlocks(const QString& markdown, const std::vector<BlockShape>& shapes)
{
    const QList<MarkdownBlock> blocks = markdownBlocks(markdown, plainStyle());
    ASSERT_EQ(blocks.size(), static_cast<qsizetype>(shapes.size())) << markdown.toStdString();
    for (size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(i);
        const MarkdownBlock& b = blocks[static_cast<qsizetype>(i)];
        EXPECT_EQ(b.kind, shapes[i].kind);
        EXPECT_EQ(b.depth, shapes[i].depth);
        EXPECT_EQ(b.marker, QString::fromUtf8(shapes[i].marker));
        EXPECT_EQ(b.html, QString::fromUtf8(shapes[i].html));
    }
}

TEST(MarkdownBlocks, ListsNestAndNumber)
{
    expectBlocks(u"1. One\n2. Two **b**\n   - inner\n     - deeper\n3. Three\n\nAfter."_s,
        { { Kind::listItem, 1, "1.", "One" }, { Kind::listItem, 1, "2.", "Two <b>b</b>" },
            { Kind::listItem, 2, "\u2022", "inner" }, { Kind::listItem, 3, "\u2022", "deeper" },
            { Kind::listItem, 1, "3.", "Three" }, { Kind::paragraph, 0, "", "After." } });
    expectBlocks(u"4. Four\n5. Five"_s, { { Kind::listItem, 1, "4.", "Four" }, { Kind::listItem, 1, "5.", "Five" } });
    // A loose item's second paragraph stays indented under it.
    expectBlocks(u"- first\n\n  more of it\n\n- second"_s,
        { { Kind::listItem, 1, "\u2022", "first" }, { Kind::paragraph, 1, "", "more of it" },
            { Kind::listItem, 1, "\u2022", "second" } });
}

TEST(MarkdownBlocks, HeadingsCodeQuotesTablesAndRules)
{
    const QList<MarkdownBlock> blocks = markdownBlocks(
        u"# One\n## Two <x>\n#### Four\n\n```sh\nrun <this> & that\n  indented\n```\n\n> quoted *text*\n>\n> - item\n\n"
        "| A | B & C |\n|---|---|\n| `1` | two |\n\n---\n"_s,
        plainStyle());
    ASSERT_EQ(blocks.size(), 7);
    EXPECT_EQ(blocks[0].kind, Kind::heading);
    EXPECT_EQ(blocks[0].level, 1);
    EXPECT_EQ(blocks[1].level, 2);
    EXPECT_EQ(blocks[1].html, u"Two &lt;x&gt;"_s);
    EXPECT_EQ(blocks[2].level, 4);
    EXPECT_EQ(blocks[3].kind, Kind::code);
    EXPECT_EQ(blocks[3].code, u"run <this> & that\n  indented"_s);
    EXPECT_EQ(blocks[4].kind, Kind::quote);
    EXPECT_EQ(blocks[4].html, u"quoted <i>text</i><br>\u2022 item"_s);
    EXPECT_EQ(blocks[5].kind, Kind::table);
    EXPECT_EQ(blocks[5].headRows, 1);
    ASSERT_EQ(blocks[5].rows.size(), 2);
    EXPECT_EQ(blocks[5].rows[0], (QStringList { u"A"_s, u"B &amp; C"_s }));
    EXPECT_EQ(blocks[5].rows[1].size(), 2);
    EXPECT_TRUE(blocks[5].rows[1][0].contains(u"&nbsp;1&nbsp;"_s));
    EXPECT_EQ(blocks[6].kind, Kind::rule);
}

TEST(MarkdownBlocks, EmptyAndRawHtmlInput)
{
    EXPECT_TRUE(markdownBlocks(QString()).isEmpty());
    EXPECT_TRUE(markdownBlocks(u"\n\n   \n"_s).isEmpty());
    const QList<MarkdownBlock> html = markdownBlocks(u"<div onclick=\"x\">hi</div>\n\n<script>bad()</script>"_s);
    ASSERT_EQ(html.size(), 2);
    EXPECT_EQ(html[0].html, u"&lt;div onclick=&quot;x&quot;&gt;hi&lt;/div&gt;"_s);
    EXPECT_EQ(html[1].html, u"&lt;script&gt;bad()&lt;/script&gt;"_s);
}

} // namespace
} // namespace pelmora
