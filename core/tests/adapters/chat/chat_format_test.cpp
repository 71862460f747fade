#include "adapters/chat/chat_format.h"

#include "telegram_html.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::u;

struct Case {
    const char16_t* markdown;
    /// Null when the text needs no formatting.
    const char16_t* html;
};

std::string shown(const QString& text)
{
    return text.toStdString();
}

void expectCases(const std::vector<Case>& cases, bool brLineBreaks)
{
    for (const Case& c : cases) {
        const std::optional<QString> html = chatMarkdownToHtml(u(c.markdown), brLineBreaks);
        if (!c.html) {
            EXPECT_EQ(html, std::nullopt) << shown(u(c.markdown));
        } else {
            EXPECT_EQ(html, std::optional<QString>(u(c.html))) << shown(u(c.markdown));
        }
    }
}

TEST(ChatMarkdown, TelegramCases)
{
    expectCases(
        {
            // Nothing to render: the caller sends plain text.
            { u"Hello world", nullptr },
            { u"a < b", nullptr },
            { u"", nullptr },
            { u"snake_case_name", nullptr },
            { u"2*3*4", nullptr },
            { u"*a*b", nullptr },
            { u"see http://127.0.0.1:9/a_b_c/d*e*f here", nullptr },
            { u"[a](ftp://127.0.0.1/x)", nullptr },
            { u"line one\nline two", nullptr },
            { u"```never closed", nullptr },
            { u"**", nullptr },
            { u"** not bold**", nullptr },
            // One element each.
            { u"**Hi** <you>", u"<b>Hi</b> &lt;you&gt;" },
            { u"__Hi__", u"<b>Hi</b>" },
            { u"~~gone~~", u"<s>gone</s>" },
            { u"`a<b`", u"<code>a&lt;b</code>" },
            { u"*soft* and _soft_", u"<i>soft</i> and <i>soft</i>" },
            { u"[the site](http://127.0.0.1:8/a?b=1&c=\"2\")",
                u"<a href=\"http://127.0.0.1:8/a?b=1&amp;c=&quot;2&quot;\">the site</a>" },
            { u"```json\n{\"a\": 1}\n```", u"<pre><code class=\"language-json\">{&quot;a&quot;: 1}</code></pre>" },
            { u"```\nx < y\n```", u"<pre><code>x &lt; y</code></pre>" },
            { u"```c++\nint a;\n\n```", u"<pre><code class=\"language-c++\">int a;\n</code></pre>" },
            // Nesting: emphasis inside emphasis and around links; code keeps its markers as text.
            { u"**bold _and italic_**", u"<b>bold <i>and italic</i></b>" },
            { u"~~**both**~~", u"<s><b>both</b></s>" },
            { u"**[link](https://127.0.0.1/p_q)**", u"<b><a href=\"https://127.0.0.1/p_q\">link</a></b>" },
            { u"[**x**](http://127.0.0.1/)", u"<a href=\"http://127.0.0.1/\">**x**</a>" },
            { u"`**not bold**` and **bold**", u"<code>**not bold**</code> and <b>bold</b>" },
            { u"```\n**kept** _as_ `text`\n```", u"<pre><code>**kept** _as_ `text`</code></pre>" },
            { u"a ``` x``` b `c`", u"a <pre><code> x</code></pre> b <code>c</code>" },
            // A word right after the backticks is the language tag, even without a line feed.
            { u"```x```", u"<pre><code class=\"language-x\"></code></pre>" },
            // Three backticks never form an inline span.
            { u"```", nullptr },
            // Quotes, with line feeds between lines.
            { u"> quote\n> more\nafter", u"<blockquote>quote\nmore</blockquote>\nafter" },
            { u">\n> x", u"<blockquote>\nx</blockquote>" },
            { u"a > b", nullptr },
            // The conversion's own markers in the person's text are dropped, not taken for stored pieces.
            { u"\x01"
              "0"
              "\x02 **b**",
                u"0 <b>b</b>" },
        },
        false);
}

TEST(ChatMarkdown, MatrixLineBreaks)
{
    expectCases(
        {
            { u"> quote\n> more\nafter", u"<blockquote>quote<br>more</blockquote>after" },
            { u"one\n**two**", u"one<br><b>two</b>" },
            { u"```\na\nb\n```\nc *d*", u"<pre><code>a\nb</code></pre><br>c <i>d</i>" },
            { u"line one\nline two", nullptr },
        },
        true);
}

TEST(ChatMarkdown, KaomojiComeBackAsWritten)
{
    // Its underscores and asterisks make no italics, and it is escaped like any text.
    const std::optional<QString> html = chatMarkdownToHtml(u(u"**hey** (*_*) and (^_^) and ¯\\_(ツ)_/¯"));
    ASSERT_TRUE(html);
    EXPECT_EQ(*html, u(u"<b>hey</b> (*_*) and (^_^) and ¯\\_(ツ)_/¯"));
    // A kaomoji with an HTML character.
    EXPECT_EQ(chatMarkdownToHtml(u(u"**a** (>_<)")), std::optional<QString>(u(u"<b>a</b> (&gt;_&lt;)")));
    // A kaomoji alone renders nothing.
    EXPECT_EQ(chatMarkdownToHtml(u(u"(^_^) hi (*_*)")), std::nullopt);
}

TEST(ChatMarkdown, StoredPieceMarkersInTheTextAreDropped)
{
    const QString text = QStringLiteral("**b** ") + QChar(0) + QStringLiteral("0") + QChar(0)
        + QStringLiteral(" [l](http://127.0.0.1/)");
    EXPECT_EQ(chatMarkdownToHtml(text), std::optional<QString>(u(u"<b>b</b> 0 <a href=\"http://127.0.0.1/\">l</a>")));
}

TEST(ChatMarkdown, EscapesFourCharacters)
{
    EXPECT_EQ(chatEscapeHtml(u(u"a & <b> \"c\" 'd'")), u(u"a &amp; &lt;b&gt; &quot;c&quot; 'd'"));
    EXPECT_EQ(chatEscapeHtml(u(u"&amp;")), u(u"&amp;amp;"));
}

// What Telegram makes of the HTML: every output is accepted by its HTML parse mode, and the entities come
// out nested as the Bot API allows.
TEST(ChatMarkdown, TelegramAcceptsTheHtml)
{
    using testing::TelegramEntity;
    struct Entity {
        const char* type;
        qsizetype offset;
        qsizetype length;
        const char* extra = "";
    };
    struct Expect {
        const char16_t* markdown;
        const char16_t* text;
        std::vector<Entity> entities;
    };
    const std::vector<Expect> cases {
        { u"**bold _and italic_** <tail> & more", u"bold and italic <tail> & more",
            { { "bold", 0, 15 }, { "italic", 5, 10 } } },
        { u"**[link](https://127.0.0.1/p_q)** end", u"link end",
            { { "bold", 0, 4 }, { "text_link", 0, 4, "https://127.0.0.1/p_q" } } },
        { u"```python\nprint(\"<hi>\")\n```", u"print(\"<hi>\")", { { "pre", 0, 13, "python" } } },
        { u"x `a && b` y", u"x a && b y", { { "code", 2, 6 } } },
        { u"> one\n> **two**\nthree", u"one\ntwo\nthree", { { "blockquote", 0, 7 }, { "bold", 4, 3 } } },
        { u"~~*struck italic*~~ 😀 **b**", u"struck italic 😀 b",
            { { "strikethrough", 0, 13 }, { "italic", 0, 13 }, { "bold", 17, 1 } } },
    };
    for (const Expect& c : cases) {
        const std::optional<QString> html = chatMarkdownToHtml(u(c.markdown));
        ASSERT_TRUE(html) << shown(u(c.markdown));
        const testing::TelegramParsed parsed = testing::parseTelegramHtml(*html);
        EXPECT_EQ(parsed.refusal, QString()) << shown(*html);
        EXPECT_EQ(parsed.text, u(c.text)) << shown(*html);
        QList<TelegramEntity> expected;
        for (const Entity& e : c.entities)
            expected.append(
                TelegramEntity { QString::fromUtf8(e.type), e.offset, e.length, QString::fromUtf8(e.extra) });
        EXPECT_EQ(parsed.entities, expected) << shown(*html);
    }
}

// The reader refuses what Telegram refuses, so that its acceptance above means something.
TEST(ChatMarkdown, TelegramReaderRefusesWhatTheBotApiRefuses)
{
    for (const char16_t* html : { u"<p>x</p>", u"a > b", u"&nbsp;", u"<b>x", u"<b><i>x</b></i>",
             u"<code><b>x</b></code>", u"<a href=\"h\"><a href=\"g\">x</a></a>",
             u"<blockquote><blockquote>x</blockquote></blockquote>", u"<b class=\"x\">y</b>" })
        EXPECT_NE(testing::parseTelegramHtml(u(html)).refusal, QString()) << shown(u(html));
}

} // namespace
} // namespace pelmora
