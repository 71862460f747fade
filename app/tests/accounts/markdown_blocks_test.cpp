// Markdown cut into the blocks the view lays out, with escaped rich text inside.
#include "ui/accounts/markdown_blocks.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using Kind = MarkdownBlock::Kind;

MarkdownInlineStyle plainStyle()
{
    MarkdownInlineStyle style;
    style.codeFamily = QStringLiteral("Mono");
    style.codeColor = QStringLiteral("#111111");
    style.codeBackground = QStringLiteral("#eeeeee");
    style.linkColor = QStringLiteral("#0055ff");
    style.codePixelSize = 12.5;
    return style;
}

QString link(const QString& href, const QString& label)
{
    return QStringLiteral("<a href=\"%1\" style=\"color:#0055ff; text-decoration:underline;\">%2</a>").arg(href, label);
}

TEST(MarkdownBlocks, InlineTextIsEscapedAndStyled)
{
    const QString code = QStringLiteral("<span style=\"font-family:'Mono'; font-size:12.5px; color:#111111; "
                                        "background-color:#eeeeee;\">&nbsp;%1&nbsp;</span>");
    const std::pair<const char*, QString> cases[] = {
        { "a <b>not bold</b> & \"quotes\"", QStringLiteral("a &lt;b&gt;not bold&lt;/b&gt; &amp; &quot;quotes&quot;") },
        { "**bold** and *italic* and _also_", QStringLiteral("<b>bold</b> and <i>italic</i> and <i>also</i>") },
        { "run `a <tag> & b`", QStringLiteral("run ") + code.arg(QStringLiteral("a &lt;tag&gt; &amp; b")) },
        { "[Guide](sync.md#When \"x\")", link(QStringLiteral("sync.md#When"), QStringLiteral("Guide")) },
        { "[x](https://e.org/?a=1&b=\"2\")",
            link(QStringLiteral("https://e.org/?a=1&amp;b=&quot;2&quot;"), QStringLiteral("x")) },
        { "see <https://example.org/a?b=c&d=e>",
            QStringLiteral("see ")
                + link(QStringLiteral("https://example.org/a?b=c&amp;d=e"),
                    QStringLiteral("https://example.org/a?b=c&amp;d=e")) },
        { "mail <me@example.org>",
            QStringLiteral("mail ") + link(QStringLiteral("mailto:me@example.org"), QStringLiteral("me@example.org")) },
        { "&amp; &copy; &#65; &#x42; &bogus;", QStringLiteral("&amp; \u00a9 A B &amp;bogus;") },
        { "two\nlines", QStringLiteral("two lines") },
        { "hard  \nbreak", QStringLiteral("hard<br>break") },
        { "~~gone~~", QStringLiteral("<s>gone</s>") },
        { "![alt text](pic.png)", QStringLiteral("alt text") },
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
    expectBlocks(QStringLiteral("1. One\n2. Two **b**\n   - inner\n     - deeper\n3. Three\n\nAfter."),
        { { Kind::listItem, 1, "1.", "One" }, { Kind::listItem, 1, "2.", "Two <b>b</b>" },
            { Kind::listItem, 2, "\u2022", "inner" }, { Kind::listItem, 3, "\u2022", "deeper" },
            { Kind::listItem, 1, "3.", "Three" }, { Kind::paragraph, 0, "", "After." } });
    expectBlocks(QStringLiteral("4. Four\n5. Five"),
        { { Kind::listItem, 1, "4.", "Four" }, { Kind::listItem, 1, "5.", "Five" } });
    // A loose item's second paragraph stays indented under it.
    expectBlocks(QStringLiteral("- first\n\n  more of it\n\n- second"),
        { { Kind::listItem, 1, "\u2022", "first" }, { Kind::paragraph, 1, "", "more of it" },
            { Kind::listItem, 1, "\u2022", "second" } });
}

TEST(MarkdownBlocks, HeadingsCodeQuotesTablesAndRules)
{
    const QList<MarkdownBlock> blocks
        = markdownBlocks(QStringLiteral("# One\n## Two <x>\n#### Four\n\n```sh\nrun <this> & that\n  "
                                        "indented\n```\n\n> quoted *text*\n>\n> - item\n\n"
                                        "| A | B & C |\n|---|---|\n| `1` | two |\n\n---\n"),
            plainStyle());
    ASSERT_EQ(blocks.size(), 7);
    EXPECT_EQ(blocks[0].kind, Kind::heading);
    EXPECT_EQ(blocks[0].level, 1);
    EXPECT_EQ(blocks[1].level, 2);
    EXPECT_EQ(blocks[1].html, QStringLiteral("Two &lt;x&gt;"));
    EXPECT_EQ(blocks[2].level, 4);
    EXPECT_EQ(blocks[3].kind, Kind::code);
    EXPECT_EQ(blocks[3].code, QStringLiteral("run <this> & that\n  indented"));
    EXPECT_EQ(blocks[4].kind, Kind::quote);
    EXPECT_EQ(blocks[4].html, QStringLiteral("quoted <i>text</i><br>\u2022 item"));
    EXPECT_EQ(blocks[5].kind, Kind::table);
    EXPECT_EQ(blocks[5].headRows, 1);
    ASSERT_EQ(blocks[5].rows.size(), 2);
    EXPECT_EQ(blocks[5].rows[0], (QStringList { QStringLiteral("A"), QStringLiteral("B &amp; C") }));
    EXPECT_EQ(blocks[5].rows[1].size(), 2);
    EXPECT_TRUE(blocks[5].rows[1][0].contains(QStringLiteral("&nbsp;1&nbsp;")));
    EXPECT_EQ(blocks[6].kind, Kind::rule);
}

TEST(MarkdownBlocks, EmptyAndRawHtmlInput)
{
    EXPECT_TRUE(markdownBlocks(QString()).isEmpty());
    EXPECT_TRUE(markdownBlocks(QStringLiteral("\n\n   \n")).isEmpty());
    const QList<MarkdownBlock> html
        = markdownBlocks(QStringLiteral("<div onclick=\"x\">hi</div>\n\n<script>bad()</script>"));
    ASSERT_EQ(html.size(), 2);
    EXPECT_EQ(html[0].html, QStringLiteral("&lt;div onclick=&quot;x&quot;&gt;hi&lt;/div&gt;"));
    EXPECT_EQ(html[1].html, QStringLiteral("&lt;script&gt;bad()&lt;/script&gt;"));
}

} // namespace
} // namespace pelmora
