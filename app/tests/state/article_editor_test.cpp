// The article editor's model without a display: the markup operations as tables, the block operations over
// a composer stand-in that holds the article.
#include "state/composer/article_editor.h"
#include "state/composer/article_markup.h"
#include "text/article_text.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace article_editor_test {

// Block ids come as one string with spaces between them, so an expected order reads like the
// article itself. Empty parts are skipped: an empty string gives an empty list, and doubled spaces
// add no empty id.
QStringList list(const char* ids)
{
    return QString::fromUtf8(ids).split(u' ', Qt::SkipEmptyParts);
}

// "a{bc}d" is "abcd" with "bc" selected, "ab|cd" a caret after "ab", no marker no valid selection.
MarkupEdit edit(const QString& shown)
{
    // Without a marker the selection keeps the defaults of MarkupEdit, which the tables use as the
    // case of no valid selection.
    MarkupEdit e;
    e.text = shown;
    // The caret is looked for first, so braces in a text that also has a "|" stay as plain
    // characters. Its index needs no correction, since removing the marker moves only what comes
    // after it.
    if (const qsizetype caret = shown.indexOf(u'|'); caret >= 0) {
        e.text.remove(caret, 1);
        e.selectionStart = e.selectionEnd = int(caret);
    } else if (const qsizetype open = shown.indexOf(u'{'); open >= 0) {
        // Both indexes are taken before anything is removed. The closing brace then goes first,
        // because removing the opening one would shift it.
        const qsizetype close = shown.indexOf(u'}');
        e.text.remove(close, 1).remove(open, 1);
        e.selectionStart = int(open);
        // One less, because the opening brace stood before this position. "a{bc}d" has its braces
        // at 1 and 4, which gives "abcd" with the selection from 1 to 3.
        e.selectionEnd = int(close - 1);
    }
    return e;
}

// The reverse of edit(), so a result can be compared as one string that shows text and selection
// together. A failed comparison then prints where the caret landed, not just that two numbers
// differ.
QString shown(const MarkupEdit& e)
{
    // A negative start is how an edit without a valid selection is recognised; it is written
    // without a marker.
    if (e.selectionStart < 0)
        return e.text;
    // A caret has to be told apart from a selection before the braces are written, or it would
    // come out as "{}". The insert works on a copy, because QString::insert changes the string it
    // is called on.
    if (e.selectionStart == e.selectionEnd)
        return QString(e.text).insert(e.selectionStart, u'|');
    // The end goes in first so that the start is still a right index for the second insert. In the
    // other order the closing brace would land one place too early.
    return QString(e.text).insert(e.selectionEnd, u'}').insert(e.selectionStart, u'{');
}

// Toggling has to undo itself and leave the same words selected, so many rows appear in both
// directions. The marks count as present whether the selection lies between them, as in
// "**{word}**", or includes them, as in "{**word**}".
TEST(ArticleMarkup, ToggleMarkTable)
{
    const QString b = articleMarker::bold(), i = articleMarker::italic(), c = articleMarker::code();
    // The marker is a QString because it comes from articleMarker, while the texts are literals
    // read as UTF-8. The last row checks that positions count UTF-16 units: the emoji takes two,
    // so its selection runs from 1 to 3 and from 2 to 4 once an asterisk stands before it.
    const struct {
        const char* before;
        QString marker;
        const char* after;
    } cases[] = {
        { "a {word} b", b, "a **{word}** b" },
        { "a **{word}** b", b, "a {word} b" },
        { "a {**word**} b", b, "a {word} b" },
        { "ab|cd", b, "ab**|**cd" },
        { "ab**|**cd", b, "ab|cd" },
        { "{word}", i, "*{word}*" },
        { "*{word}*", i, "{word}" },
        // Italic inside bold: the bold's asterisks stay, a third one makes bold italic.
        { "**{word}**", i, "***{word}***" },
        { "***{word}***", i, "**{word}**" },
        { "***{word}***", b, "*{word}*" },
        { "x {y} z", c, "x `{y}` z" },
        { "x `{y}` z", c, "x {y} z" },
        // Without a valid selection the mark goes at the end.
        { "end", b, "end**|**" },
        { "é{😀}", i, "é*{😀}*" },
    };
    for (const auto& t : cases) {
        // The marked text is kept as a QString because it is used twice, for the edit and for the
        // failure message.
        const QString before = QString::fromUtf8(t.before);
        EXPECT_EQ(shown(toggleArticleMark(edit(before), t.marker)), QString::fromUtf8(t.after))
            << before.toStdString() << " with " << t.marker.toStdString();
    }
}

// The painted pieces, written as the text with each piece in brackets named by its style's letter:
// m marker, i italic, b bold, B bold italic, l link text, t link tail, c code.
QString painted(const QString& text)
{
    // Indexed by the integer value of the piece's style, so the letters must stay in the order of
    // that enum. A style added there needs its letter here at the same place, or the lookup names
    // the wrong style or reads past the array.
    static const char letters[] = { 'm', 'i', 'b', 'B', 'l', 't', 'c' };
    QString out;
    // The end of the last piece written. What lies between it and the next piece is text that
    // belongs to no piece and is copied without brackets.
    int at = 0;
    // The walk relies on pieces that come in text order and do not overlap. For "a *b* c" they
    // start at 2, 3 and 4, each one character long, which writes "a ", then the three brackets,
    // then " c".
    for (const ArticleMarkupPiece& piece : articleMarkupPieces(text)) {
        out += text.mid(at, piece.start - at);
        out += QChar::fromLatin1(letters[int(piece.style)]) + u'{' + text.mid(piece.start, piece.length) + u'}';
        at = piece.start + piece.length;
    }
    // The text after the last piece. When there are no pieces this is the whole text, which is why
    // rows without markup expect their input back.
    return out + text.mid(at);
}

// The pieces cover the markers as well as the words, so the painted text keeps the length of the
// typed one. An expected string without brackets means that the characters are not markup at all
// and stay plain.
TEST(ArticleMarkup, PaintedPieces)
{
    const struct {
        const char* text;
        const char* pieces;
    } cases[] = {
        { "a *b* c", "a m{*}i{b}m{*} c" },
        { "**b**", "m{**}b{b}m{**}" },
        { "***x***", "m{***}B{x}m{***}" },
        // Code is tried first: asterisks inside it are code.
        { "`**x**`", "m{`}c{**x**}m{`}" },
        { "[docs](https://a.example/x)", "m{[}l{docs}t{](https://a.example/x)}" },
        // No emphasis holds an asterisk, and no token spans a line break.
        { "**a * b**", "**a * b**" },
        { "*a\nb*", "*a\nb*" },
        // Two asterisks, a letter and one asterisk: neither bold nor italic.
        { "**a*", "**a*" },
        { "[a](b c)", "[a](b c)" },
        { "", "" },
    };
    for (const auto& t : cases) {
        QString text = QString::fromUtf8(t.text);
        QString want = QString::fromUtf8(t.pieces);
        text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        want.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        EXPECT_EQ(painted(text), want) << t.text;
    }
}

// What is selected decides the form. Selected words become the link's label, while a caret, a
// selection of spaces or the address itself gives the bare address. In each row the caret ends up
// right after the inserted link, and without a valid selection the link goes at the end of the
// text.
TEST(ArticleMarkup, InsertLinkTable)
{
    const QString url = QStringLiteral("https://a.example/x");
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        { "see {docs} now", "see [docs](https://a.example/x)| now" },
        { "see | now", "see https://a.example/x| now" },
        { "a{   }b", "ahttps://a.example/x|b" },
        { "{https://a.example/x}", "https://a.example/x|" },
        { "tail", "tailhttps://a.example/x|" },
    };
    for (const auto& t : cases)
        EXPECT_EQ(shown(insertArticleLink(edit(QString::fromUtf8(t.before)), url)), QString::fromUtf8(t.after))
            << t.before;
}

// The dialog has three outcomes: an address, nothing at all for empty or blank input, and a
// refusal with a problem to show. Both fields are needed to tell the last two apart, since neither
// has an address.
TEST(ArticleMarkup, LinkDialogTakesOnlyWebMailAndRelativeAddresses)
{
    const struct {
        const char* typed;
        std::optional<const char*> url;
        bool refused;
    } cases[] = {
        { "  https://a.example/x ", "https://a.example/x", false },
        { "HTTP://A.example", "HTTP://A.example", false },
        { "mailto:ana@example.com", "mailto:ana@example.com", false },
        { "example.com/page", "https://example.com/page", false },
        { "localhost:8080/x", "https://localhost:8080/x", false },
        { "/about", "/about", false },
        { "#notes", "#notes", false },
        { "../up", "../up", false },
        { "https://en.example/wiki/A_(b)", "https://en.example/wiki/A_%28b%29", false },
        { "", std::nullopt, false },
        { "   ", std::nullopt, false },
        // Any other scheme is refused, however it is dressed: what "://" alone let through before.
        { "javascript:alert(1)", std::nullopt, true },
        { "JavaScript://%0aalert(1)", std::nullopt, true },
        { "data:text/html,<b>x</b>", std::nullopt, true },
        { "file:///etc/passwd", std::nullopt, true },
        { "vbscript:msgbox", std::nullopt, true },
        { "ftp://files.example", std::nullopt, true },
        { "java\tscript:alert(1)", std::nullopt, true },
        { "https://a.example/x y", std::nullopt, true },
        { "mailto:", std::nullopt, true },
        { "https:a.example", std::nullopt, true },
    };
    for (const auto& t : cases) {
        const ArticleLinkAddress address = articleLinkFromDialog(QString::fromUtf8(t.typed));
        // The optional is built by hand, so that a row without an address compares equal to no
        // address and not to an empty string.
        EXPECT_EQ(address.url, t.url ? std::optional<QString>(QString::fromUtf8(*t.url)) : std::nullopt) << t.typed;
        // The wording of the problem is left open; the row fixes just whether there is one.
        EXPECT_EQ(!address.problem.isEmpty(), t.refused) << t.typed;
    }
}

// A run of text with its marks and an optional link, in the short form the expected blocks below
// are written in. Marks are a set, so the order in which a test names them does not matter.
ArticleSpan span(const char* text, std::set<ArticleMark> marks = {}, std::optional<QString> link = {})
{
    return ArticleSpan { QString::fromUtf8(text), std::move(marks), std::move(link) };
}

// Reading the markup of a block and writing it back may change its text and nothing else. That is
// why each sample carries values beside the text, such as a citation or a language, that must
// survive the write.
TEST(ArticleMarkup, BlocksToMarkupAndBack)
{
    const ArticleQuote quote { QStringLiteral("q"), { span("wise") }, QStringLiteral("Ana") };
    // The empty middle item must become an empty line and come back as an empty item. The flag,
    // the 4 and the asterisk differ from the "false, 1, -" that a new list gets, so a write that
    // rebuilt the list from defaults would be noticed.
    const ArticleList list { QStringLiteral("l"), { { span("one") }, {}, { span("three", { ArticleMark::bold }) } },
        true, 4, QStringLiteral("*") };
    // The asterisks sit in the code as characters. They must come out without being escaped or
    // read as bold.
    const ArticleCode code { QStringLiteral("c"), QStringLiteral("**not bold**"), QStringLiteral("js") };
    EXPECT_EQ(articleBlockMarkup(quote), QStringLiteral("wise"));
    EXPECT_EQ(articleBlockMarkup(list), QStringLiteral("one\n\n**three**"));
    EXPECT_EQ(articleBlockMarkup(code), QStringLiteral("**not bold**"));
    // No value is different from an empty string: an empty paragraph has text to edit, a divider
    // or a photo has none.
    EXPECT_EQ(articleBlockMarkup(ArticleDivider { QStringLiteral("d") }), std::nullopt);
    EXPECT_EQ(articleBlockMarkup(ArticleImage { QStringLiteral("m"), { QStringLiteral("p1") } }), std::nullopt);

    EXPECT_EQ(articleBlockWithMarkup(quote, QStringLiteral("*new*")),
        ArticleBlock(
            ArticleQuote { QStringLiteral("q"), { span("new", { ArticleMark::italic }) }, QStringLiteral("Ana") }));
    // One line is one item, so "a", an empty line and "c" give three items with the middle one
    // empty.
    EXPECT_EQ(articleBlockWithMarkup(list, QStringLiteral("a\n\nc")),
        ArticleBlock(
            ArticleList { QStringLiteral("l"), { { span("a") }, {}, { span("c") } }, true, 4, QStringLiteral("*") }));
    // A heading is a single line, so a line break in the written markup becomes a space. The level
    // 3 stays.
    EXPECT_EQ(articleBlockWithMarkup(ArticleHeading { QStringLiteral("h"), {}, 3 }, QStringLiteral("two\nlines")),
        ArticleBlock(ArticleHeading { QStringLiteral("h"), { span("two lines") }, 3 }));
    // Code takes the written text as it is: the backticks become part of the body and no code mark
    // is made.
    EXPECT_EQ(articleBlockWithMarkup(code, QStringLiteral("`x`")),
        ArticleBlock(ArticleCode { QStringLiteral("c"), QStringLiteral("`x`"), QStringLiteral("js") }));
}

// Converting goes through the markup text and keeps the block's id. Kinds without inline marks
// therefore hold the markers as characters, and the marks return when the block becomes a
// paragraph again.
TEST(ArticleMarkup, ConvertingKeepsTheWords)
{
    const ArticleParagraph bold { QStringLiteral("p"), { span("big", { ArticleMark::bold }) } };
    const ArticleBlock asCode = articleBlockConverted(bold, ArticleBlockType::code);
    EXPECT_EQ(asCode, ArticleBlock(ArticleCode { QStringLiteral("p"), QStringLiteral("**big**") }));
    EXPECT_EQ(articleBlockConverted(asCode, ArticleBlockType::paragraph), ArticleBlock(bold));

    const ArticleList list { QStringLiteral("l"), { { span("a") }, { span("b", { ArticleMark::italic }) } }, true };
    // Each item becomes a line of its own, with its marks written out as markup.
    EXPECT_EQ(articleBlockConverted(list, ArticleBlockType::code),
        ArticleBlock(ArticleCode { QStringLiteral("l"), QStringLiteral("a\n*b*") }));
    // The items are joined with a space because a heading has one line. The space falls into the
    // unmarked first span, "a ", so the italic still starts at "b". A block that was no heading
    // gets level 2.
    EXPECT_EQ(articleBlockConverted(list, ArticleBlockType::heading),
        ArticleBlock(ArticleHeading { QStringLiteral("l"), { span("a "), span("b", { ArticleMark::italic }) }, 2 }));
    // Converting a block to the kind it already has leaves it alone. The level 4 would show a
    // rebuild, which would set it to 2.
    EXPECT_EQ(
        articleBlockConverted(ArticleHeading { QStringLiteral("h"), { span("x") }, 4 }, ArticleBlockType::heading),
        ArticleBlock(ArticleHeading { QStringLiteral("h"), { span("x") }, 4 }));
    // The way back from lines to items: "one" and "two" stand on two lines of one span and become
    // two items of a plain list.
    EXPECT_EQ(
        articleBlockConverted(ArticleParagraph { QStringLiteral("p"), { span("one\ntwo") } }, ArticleBlockType::list),
        ArticleBlock(
            ArticleList { QStringLiteral("p"), { { span("one") }, { span("two") } }, false, 1, QStringLiteral("-") }));
    // A divider has no text to carry over, so the quote starts empty but still keeps the id.
    EXPECT_EQ(articleBlockConverted(ArticleDivider { QStringLiteral("d") }, ArticleBlockType::quote),
        ArticleBlock(ArticleQuote { QStringLiteral("d") }));
}

// A label is the kind, then a short piece of the content when there is one. Blocks without content
// show the kind alone, with no colon left hanging.
TEST(ArticleMarkup, Labels)
{
    // The single known file. Media blocks that name "p1" can show its file name, and an id that is
    // not in the list falls back to "a file".
    MediaAttachment file;
    file.id = QStringLiteral("p1");
    file.fileName = QStringLiteral("harbour.jpg");
    const MediaList media { file };
    // The two sides of the length limit. 48 characters are shown whole; 49 are cut to 47 and an
    // ellipsis, which makes 48 again.
    const QString of48(48, u'x'), of49(49, u'x');
    const struct {
        ArticleBlock block;
        QString label;
    } cases[] = {
        { ArticleParagraph::plain(QStringLiteral("p"), of48), QStringLiteral("Paragraph: ") + of48 },
        { ArticleParagraph::plain(QStringLiteral("p"), of49),
            QStringLiteral("Paragraph: ") + QString(47, u'x') + QStringLiteral("…") },
        { ArticleParagraph::plain(QStringLiteral("p"), QStringLiteral("  a \n  b ")),
            QStringLiteral("Paragraph: a b") },
        { ArticleParagraph { QStringLiteral("p") }, QStringLiteral("Paragraph") },
        { ArticleList { QStringLiteral("l"), { {} }, true }, QStringLiteral("Numbered list: 1 item") },
        { ArticleList { QStringLiteral("l"), { {}, {} } }, QStringLiteral("List: 2 items") },
        { ArticleCode { QStringLiteral("c"), QStringLiteral("x"), QStringLiteral("cpp") },
            QStringLiteral("Code: cpp") },
        { ArticleCode { QStringLiteral("c") }, QStringLiteral("Code") },
        { ArticleDivider { QStringLiteral("d") }, QStringLiteral("Divider") },
        { ArticleImage { QStringLiteral("m"), { QStringLiteral("p1") } }, QStringLiteral("Photo: harbour.jpg") },
        { ArticleImage { QStringLiteral("m"), { QStringLiteral("gone") } }, QStringLiteral("Photo: a file") },
        { ArticleVideo { QStringLiteral("v"), { QStringLiteral("p1"), QStringLiteral(" Dawn ") } },
            QStringLiteral("Video: Dawn") },
        { ArticleGallery { QStringLiteral("g"), { { QStringLiteral("p1") } } }, QStringLiteral("Gallery: 1 photo") },
        { ArticleEmbed { QStringLiteral("e"), QStringLiteral("https://www.youtube.com/watch?v=1") },
            QStringLiteral("Embed: youtube.com") },
        { ArticleEmbed { QStringLiteral("e") }, QStringLiteral("Embed") },
        { ArticleUnknownBlock { QStringLiteral("u") }, QStringLiteral("A block from a newer PELMORA") },
    };
    for (const auto& t : cases)
        EXPECT_EQ(articleBlockLabel(t.block, media), t.label);
}

// The given ids only say which blocks are left out. The order comes from the article, so the same
// choice is written the same way whatever order it was made in.
TEST(ArticleMarkup, LeftOutBlocksAreWrittenCoverFirstInArticleOrder)
{
    ArticleDocument article;
    article.cover = ArticleMediaRef { QStringLiteral("p1") };
    article.blocks = { ArticleParagraph::plain(QStringLiteral("a"), QStringLiteral("1")),
        ArticleParagraph::plain(QStringLiteral("b"), QStringLiteral("2")), ArticleDivider { QStringLiteral("c") } };
    // Given as c, cover, a and written as cover, a, c: the cover leads, then the blocks follow
    // their places in the article.
    EXPECT_EQ(articleExcludedList({ QStringLiteral("c"), QStringLiteral("cover"), QStringLiteral("a") }, article),
        QStringList({ QStringLiteral("cover"), QStringLiteral("a"), QStringLiteral("c") }));
    // An id that no block has is dropped, so a removed block does not stay in the list.
    EXPECT_EQ(articleExcludedList({ QStringLiteral("gone"), QStringLiteral("b") }, article),
        QStringList({ QStringLiteral("b") }));
    // The word "cover" counts just while the article has one. Without it the entry is dropped like
    // any other unknown id.
    article.cover.reset();
    EXPECT_EQ(articleExcludedList({ QStringLiteral("cover") }, article), QStringList());
    EXPECT_EQ(articleExcludedList({}, article), QStringList());
}

// The help depends on whether the slug field is empty. While it is, the title supplies the
// suggestion; once something is typed, there is no help line and nothing to take over.
TEST(ArticleMarkup, SlugSuggestion)
{
    const ArticleSlugHelp none = articleSlugHelp(QString(), QString());
    EXPECT_EQ(none.hint, QStringLiteral("made from the title"));
    EXPECT_EQ(none.helpLine, QStringLiteral("Empty: made from the title"));
    EXPECT_FALSE(none.canUseSuggestion);

    // Two spaces in the slug field count as empty, so the suggestion from the title is still
    // offered.
    const ArticleSlugHelp titled = articleSlugHelp(QStringLiteral("Crème Brûlée"), QStringLiteral("  "));
    EXPECT_EQ(titled.suggestion, QStringLiteral("creme-brulee"));
    EXPECT_EQ(titled.hint, QStringLiteral("creme-brulee"));
    EXPECT_EQ(titled.helpLine, QStringLiteral("Empty: made from the title (creme-brulee)"));
    EXPECT_TRUE(titled.canUseSuggestion);

    const ArticleSlugHelp typed = articleSlugHelp(QStringLiteral("Crème Brûlée"), QStringLiteral("mine"));
    EXPECT_EQ(typed.helpLine, QString());
    EXPECT_FALSE(typed.canUseSuggestion);
}

// The composer's side of the editor: it holds the article and answers it back.
struct Composer {
    // Starts as an empty article, not as none, so that a test can fill the blocks directly. Tests
    // replace it without telling the editor, which asks for it through the first callback.
    std::optional<ArticleDocument> article = ArticleDocument {};
    // Counts the calls of the store callback. An operation that should do nothing is checked by
    // this number, since writing back an equal article would not show in the blocks.
    int writes = 0;
    // Both callbacks hold this Composer's address, so it must not be copied or moved: the copy's
    // editor would still read and write the first one. It is declared last so that the article and
    // the counter exist before the editor does.
    ArticleEditorModel editor { [this] { return article; },
        [this](const ArticleDocument& d) {
            article = d;
            ++writes;
        } };

    QStringList ids() const
    {
        QStringList out;
        for (const ArticleBlock& b : article->blocks)
            out.append(b.id());
        return out;
    }
    QString markup(const QString& id) const
    {
        // The dash stands for a block that has no markup, so it cannot be mistaken for an empty
        // text. The id must be in the article, because the result of the lookup is dereferenced
        // unchecked.
        return articleBlockMarkup(*article->blockById(id)).value_or(QStringLiteral("-"));
    }
};

ArticleDocument paragraphs(std::initializer_list<std::pair<const char*, const char*>> blocks)
{
    ArticleDocument d;
    for (const auto& [id, text] : blocks)
        d.blocks.append(ArticleParagraph::plain(QString::fromUtf8(id), QString::fromUtf8(text)));
    return d;
}

TEST(ArticleEditorModel, BlankLinesSplitAParagraphIntoNewOnes)
{
    Composer c;
    c.article = paragraphs({ { "p0", "x" }, { "p1", "y" }, { "p3", "z" } });
    // A run of blank lines separates just once, so the text makes three paragraphs. The first
    // keeps the id p1 and the others go right after it, before p3. With three blocks the count
    // starts at 3, p3 is taken, and so p4 and p5 follow.
    c.editor.onText(QStringLiteral("p1"), QStringLiteral("one **two**\n\nthree\n\n\n\nfour"));
    // New ids count from the block count up, past every id in use.
    EXPECT_EQ(c.ids(), list("p0 p1 p4 p5 p3"));
    EXPECT_EQ(c.markup(QStringLiteral("p1")), QStringLiteral("one **two**"));
    EXPECT_EQ(c.markup(QStringLiteral("p4")), QStringLiteral("three"));
    EXPECT_EQ(c.markup(QStringLiteral("p5")), QStringLiteral("four"));
    // The last paragraph made becomes active and takes the caret at its start, where typing goes
    // on after the blank line.
    EXPECT_EQ(c.editor.activeBlockId(), QStringLiteral("p5"));
    EXPECT_EQ(
        c.editor.takeFocusRequest(), (ArticleFocusRequest { QStringLiteral("p5"), ArticleFocusRequest::Where::start }));
    EXPECT_EQ(shown(*c.editor.field(QStringLiteral("p5"))), QStringLiteral("|four"));

    // A trailing blank line makes one empty paragraph; other kinds never split.
    c.editor.onText(QStringLiteral("p5"), QStringLiteral("four\n\n"));
    // Five blocks start the count at 5, and p5 is in use, so the empty paragraph becomes p6.
    EXPECT_EQ(c.ids(), list("p0 p1 p4 p5 p6 p3"));
    EXPECT_EQ(c.markup(QStringLiteral("p6")), QString());

    Composer other;
    other.article->blocks = { ArticleHeading { QStringLiteral("h") }, ArticleList { QStringLiteral("l"), { {} } },
        ArticleQuote { QStringLiteral("q") } };
    other.editor.onText(QStringLiteral("h"), QStringLiteral("a\n\nb"));
    other.editor.onText(QStringLiteral("l"), QStringLiteral("a\n\nb"));
    other.editor.onText(QStringLiteral("q"), QStringLiteral("a\n\nb"));
    // The blank line stays inside each block. For the list it is an empty item between two others,
    // for the quote a part of the text.
    EXPECT_EQ(other.ids(), list("h l q"));
    EXPECT_EQ(other.markup(QStringLiteral("h")), QStringLiteral("a  b")) << "each line break a space";
    EXPECT_EQ(other.markup(QStringLiteral("l")), QStringLiteral("a\n\nb"));
    EXPECT_EQ(other.markup(QStringLiteral("q")), QStringLiteral("a\n\nb"));
}

// Backspace answers whether the editor handled the key. False leaves it to the field, which then
// deletes a character as usual.
TEST(ArticleEditorModel, BackspaceRemovesAnEmptyBlockOrJoinsParagraphs)
{
    Composer c;
    c.article = paragraphs({ { "a", "first" }, { "b", "" } });
    // The photo goes between the two paragraphs, which makes the order a, m, b, c with b and c
    // empty. Removing from the end meets first a text block and then a photo as the block before.
    c.article->blocks.insert(1, ArticleImage { QStringLiteral("m"), { QStringLiteral("p1") } });
    c.article->blocks.append(ArticleParagraph::plain(QStringLiteral("c"), QStringLiteral("")));
    c.editor.activate(QStringLiteral("c"));

    EXPECT_TRUE(c.editor.backspace(QStringLiteral("c")));
    EXPECT_EQ(c.ids(), list("a m b"));
    EXPECT_EQ(c.editor.activeBlockId(), QStringLiteral("b"));
    EXPECT_EQ(
        c.editor.takeFocusRequest(), (ArticleFocusRequest { QStringLiteral("b"), ArticleFocusRequest::Where::end }));

    // Before a photo: the photo becomes active, no field takes the focus.
    EXPECT_TRUE(c.editor.backspace(QStringLiteral("b")));
    EXPECT_EQ(c.ids(), list("a m"));
    EXPECT_EQ(c.editor.activeBlockId(), QStringLiteral("m"));
    EXPECT_EQ(c.editor.takeFocusRequest(), std::nullopt);

    // A field with text keeps its block, and the only block of an article stays.
    Composer join;
    join.article = paragraphs({ { "a", "one *big*" }, { "b", "**day**" } });
    // The caret stands inside the text, so the key belongs to the field. At 0, with nothing
    // selected, the same key joins the paragraph to the one before it.
    join.editor.select(QStringLiteral("b"), 2, 2);
    EXPECT_FALSE(join.editor.backspace(QStringLiteral("b")));
    join.editor.select(QStringLiteral("b"), 0, 0);
    EXPECT_TRUE(join.editor.backspace(QStringLiteral("b")));
    EXPECT_EQ(join.ids(), list("a"));
    // The caret stands at the seam, after the nine characters that were there before, so a second
    // Backspace would delete from the first text.
    EXPECT_EQ(shown(*join.editor.field(QStringLiteral("a"))), QStringLiteral("one *big*|**day**"));
    EXPECT_EQ(join.article->blocks[0],
        ArticleBlock(ArticleParagraph { QStringLiteral("a"),
            { span("one "), span("big", { ArticleMark::italic }), span("day", { ArticleMark::bold }) } }));
    // There is no block before the first one to join with, so even at the start of the text
    // nothing happens.
    join.editor.select(QStringLiteral("a"), 0, 0);
    EXPECT_FALSE(join.editor.backspace(QStringLiteral("a")));
    join.editor.onText(QStringLiteral("a"), QString());
    EXPECT_FALSE(join.editor.backspace(QStringLiteral("a")));
    EXPECT_EQ(join.ids(), list("a"));
}

TEST(ArticleEditorModel, ReturnInAHeadingStartsAParagraphAfterIt)
{
    // The heading ends at the caret; what followed it (not the selection) opens the new paragraph, whose
    // start takes the caret. Return elsewhere is the field's own.
    const struct {
        // Positions in the markup "Harbour *dawn*", which has 14 characters. The last row selects
        // 7 to 9, the space and the first asterisk. Both are dropped, so the paragraph opens with
        // "dawn*", whose lone asterisk is plain text.
        int start, end;
        const char* heading;
        const char* paragraph;
    } cases[] = {
        { 14, 14, "Harbour *dawn*", "" },
        { 8, 8, "Harbour ", "*dawn*" },
        { 0, 0, "", "Harbour *dawn*" },
        { 7, 9, "Harbour", "dawn*" },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.heading);
        Composer c;
        c.article = paragraphs({ { "a", "before" }, { "z", "after" } });
        c.article->blocks.insert(
            1, ArticleHeading { QStringLiteral("h"), articleInlineFromMarkup(QStringLiteral("Harbour *dawn*")), 2 });
        c.editor.activate(QStringLiteral("h"));
        c.editor.select(QStringLiteral("h"), k.start, k.end);
        EXPECT_TRUE(c.editor.returnKey(QStringLiteral("h")));
        // An assertion that stops the test, because the lines below read the third block and the
        // fourth id without checking that they exist.
        ASSERT_EQ(c.article->blocks.size(), 4);
        EXPECT_EQ(c.ids().mid(0, 2), list("a h"));
        EXPECT_EQ(c.ids()[3], QStringLiteral("z"));
        // The id of the new paragraph is read from the block and not fixed here. This is a
        // reference into the stored article, so an operation that changes the blocks must not come
        // between here and its last use.
        const ArticleBlock& fresh = c.article->blocks[2];
        EXPECT_EQ(fresh.type(), ArticleBlockType::paragraph);
        EXPECT_EQ(c.markup(QStringLiteral("h")), QString::fromUtf8(k.heading));
        EXPECT_EQ(c.article->blocks[1].as<ArticleHeading>()->level, 2);
        EXPECT_EQ(c.markup(fresh.id()), QString::fromUtf8(k.paragraph));
        EXPECT_EQ(c.editor.activeBlockId(), fresh.id());
        EXPECT_EQ(c.editor.takeFocusRequest(), (ArticleFocusRequest { fresh.id(), ArticleFocusRequest::Where::start }));
        EXPECT_EQ(shown(*c.editor.field(fresh.id())), u'|' + QString::fromUtf8(k.paragraph));
    }
    // A paragraph, a quote and an id that does not exist all answer false and leave the article as
    // it was.
    Composer other;
    other.article = paragraphs({ { "a", "one" } });
    other.article->blocks.append(ArticleQuote { QStringLiteral("q"), articleInlineFromMarkup(QStringLiteral("two")) });
    for (const char* id : { "a", "q", "gone" })
        EXPECT_FALSE(other.editor.returnKey(QString::fromUtf8(id))) << id;
    EXPECT_EQ(other.ids(), list("a q"));
}

TEST(ArticleEditorModel, SyncKeepsTheCaretOfBlocksThatDidNotChange)
{
    Composer c;
    c.article = paragraphs({ { "a", "alpha" }, { "b", "beta" } });
    c.editor.select(QStringLiteral("a"), 2, 2);
    // A selection on the block that will not change. It must still be there after the article is
    // replaced around it.
    c.editor.select(QStringLiteral("b"), 1, 3);
    // Typing markup that reads back as the same block keeps the field as typed.
    c.editor.onText(QStringLiteral("a"), QStringLiteral("al**pha"), 4);

    // The article restored from elsewhere: only the changed block's field is reset, caret at its end.
    ArticleDocument restored = *c.article;
    restored.blocks[0] = ArticleParagraph::plain(QStringLiteral("a"), QStringLiteral("older"));
    c.article = restored;
    // Nothing tells the editor that the article was replaced, so this call has to compare it with
    // the fields. Block a now reads "older" and gets a new field; b is equal and keeps its
    // selection.
    c.editor.sync(c.article);
    EXPECT_EQ(shown(*c.editor.field(QStringLiteral("a"))), QStringLiteral("older|"));
    EXPECT_EQ(shown(*c.editor.field(QStringLiteral("b"))), QStringLiteral("b{et}a"));

    // A block turned into another kind elsewhere, and a block gone, lose their fields.
    restored.blocks = { ArticleDivider { QStringLiteral("a") },
        ArticleParagraph::plain(QStringLiteral("c"), QStringLiteral("new")) };
    c.article = restored;
    c.editor.sync(c.article);
    // A divider has no text, so asking for its field gives a null pointer. The id alone does not
    // keep the old field alive.
    EXPECT_EQ(c.editor.field(QStringLiteral("a")), nullptr);
    EXPECT_EQ(c.editor.field(QStringLiteral("b")), nullptr);
    EXPECT_EQ(shown(*c.editor.field(QStringLiteral("c"))), QStringLiteral("new|"));
    // No article is not the same as an article without blocks: the fields stay as they are.
    c.editor.sync(std::nullopt);
    EXPECT_NE(c.editor.field(QStringLiteral("c")), nullptr);
}

TEST(ArticleEditorModel, MarksAndLinksActOnTheActiveTextBlock)
{
    Composer c;
    c.article = paragraphs({ { "a", "plain words" } });
    c.article->blocks.append(ArticleCode { QStringLiteral("c"), QStringLiteral("x = 1") });
    // Nothing has been activated yet, so there is no block to mark and nothing may be written.
    c.editor.mark(articleMarker::bold());
    EXPECT_EQ(c.writes, 0) << "no active block";

    c.editor.activate(QStringLiteral("a"));
    c.editor.select(QStringLiteral("a"), 6, 11);
    c.editor.mark(articleMarker::bold());
    // The second mark relies on the selection left by the first. Bold moved it from 6..11 to
    // 8..13, still around "words", so the italic asterisk goes inside the bold ones.
    c.editor.mark(articleMarker::italic());
    EXPECT_EQ(shown(*c.editor.field(QStringLiteral("a"))), QStringLiteral("plain ***{words}***"));
    EXPECT_EQ(c.article->blocks[0],
        ArticleBlock(ArticleParagraph {
            QStringLiteral("a"), { span("plain "), span("words", { ArticleMark::bold, ArticleMark::italic }) } }));
    EXPECT_EQ(c.editor.takeFocusRequest(),
        (ArticleFocusRequest { QStringLiteral("a"), ArticleFocusRequest::Where::selection }));

    // The range passed in is used instead of the field's own selection, which is still on "words".
    // The caret then stands after the link.
    c.editor.link(QStringLiteral("https://a.example"), std::pair { 0, 5 });
    EXPECT_EQ(shown(*c.editor.field(QStringLiteral("a"))), QStringLiteral("[plain](https://a.example)| ***words***"));
    EXPECT_EQ(c.article->blocks[0].as<ArticleParagraph>()->spans.front(),
        span("plain", {}, QStringLiteral("https://a.example")));

    // The count before three targets that must refuse: a mark on a code block, a link on it, and a
    // mark after activating an id that does not exist.
    const int before = c.writes;
    c.editor.activate(QStringLiteral("c"));
    c.editor.mark(articleMarker::bold());
    c.editor.link(QStringLiteral("https://a.example"));
    c.editor.activate(QStringLiteral("gone"));
    c.editor.mark(articleMarker::bold());
    EXPECT_EQ(c.writes, before) << "code blocks and gone blocks take no marks";
    EXPECT_EQ(c.markup(QStringLiteral("c")), QStringLiteral("x = 1"));
}

// Each kind is added after the active block of a three-block article, which makes the number in
// the new id 3. The letter depends on the kind, and both list kinds share "l".
TEST(ArticleEditorModel, AddingBlocksOfEveryKind)
{
    const struct {
        ArticleNewBlock kind;
        QStringList media;
        // No value means that nothing may be added, which is the case for a photo or a gallery
        // without files. A photo takes the first of several files, a gallery takes them all in the
        // given order.
        std::optional<ArticleBlock> block;
        bool focused;
    } cases[] = {
        { ArticleNewBlock::paragraph, {}, ArticleParagraph { QStringLiteral("p3") }, true },
        { ArticleNewBlock::heading, {}, ArticleHeading { QStringLiteral("h3"), {}, 2 }, true },
        { ArticleNewBlock::image, { QStringLiteral("f1"), QStringLiteral("f2") },
            ArticleImage { QStringLiteral("m3"), { QStringLiteral("f1") } }, true },
        { ArticleNewBlock::image, {}, std::nullopt, false },
        { ArticleNewBlock::gallery, { QStringLiteral("f2"), QStringLiteral("f1") },
            ArticleGallery { QStringLiteral("g3"), { { QStringLiteral("f2") }, { QStringLiteral("f1") } } }, true },
        { ArticleNewBlock::gallery, {}, std::nullopt, false },
        { ArticleNewBlock::video, { QStringLiteral("v1") },
            ArticleVideo { QStringLiteral("v3"), { QStringLiteral("v1") } }, true },
        { ArticleNewBlock::audio, { QStringLiteral("s1") },
            ArticleAudio { QStringLiteral("a3"), { QStringLiteral("s1") } }, true },
        { ArticleNewBlock::embed, {}, ArticleEmbed { QStringLiteral("e3") }, true },
        { ArticleNewBlock::quote, {}, ArticleQuote { QStringLiteral("q3") }, true },
        { ArticleNewBlock::list, {}, ArticleList { QStringLiteral("l3"), { {} }, false, 1, QStringLiteral("-") },
            true },
        { ArticleNewBlock::numbered, {}, ArticleList { QStringLiteral("l3"), { {} }, true, 1, QStringLiteral("-") },
            true },
        { ArticleNewBlock::code, {}, ArticleCode { QStringLiteral("c3") }, true },
        { ArticleNewBlock::divider, {}, ArticleDivider { QStringLiteral("d3") }, true },
    };
    for (const auto& t : cases) {
        Composer c;
        c.article = paragraphs({ { "p0", "a" }, { "cover1", "b" }, { "x", "c" } });
        c.editor.activate(QStringLiteral("p0"));
        const std::optional<QString> id = c.editor.add(t.kind, std::nullopt, t.media);
        const std::string what = articleNewBlockLabel(t.kind).toStdString();
        if (!t.block) {
            EXPECT_EQ(id, std::nullopt) << what;
            EXPECT_EQ(c.writes, 0) << what;
            // The remaining checks need a block that was added.
            continue;
        }
        EXPECT_EQ(id, t.block->id()) << what;
        ASSERT_EQ(c.article->blocks.size(), 4) << what;
        EXPECT_EQ(c.article->blocks[1], *t.block) << what << " goes after the active block";
        EXPECT_EQ(c.editor.activeBlockId(), t.block->id()) << what;
        EXPECT_EQ(c.editor.takeFocusRequest().has_value(), t.focused) << what;
    }

    // After a block named, at the end when it names none; "cover" is never an id.
    Composer c;
    c.article = paragraphs({ { "p0", "a" } });
    c.editor.add(ArticleNewBlock::divider, QStringLiteral("p0"));
    // The named block does not exist, so the paragraph goes to the end. By then there are two
    // blocks, hence p2, while the divider before it was counted from one and became d1.
    c.editor.add(ArticleNewBlock::paragraph, QStringLiteral("gone"));
    EXPECT_EQ(c.ids(), list("p0 d1 p2"));
    Composer empty;
    empty.editor.add(ArticleNewBlock::paragraph, std::nullopt);
    EXPECT_EQ(empty.ids(), list("p0"));
}

TEST(ArticleEditorModel, MovingAndReordering)
{
    Composer c;
    c.article = paragraphs({ { "a", "1" }, { "b", "2" }, { "c", "3" } });
    c.editor.activate(QStringLiteral("b"));
    c.editor.moveActive(-1);
    EXPECT_EQ(c.ids(), list("b a c"));
    EXPECT_EQ(
        c.editor.takeFocusRequest(), (ArticleFocusRequest { QStringLiteral("b"), ArticleFocusRequest::Where::start }));
    EXPECT_EQ(c.editor.activeBlockId(), QStringLiteral("b"));
    // Block b is first and c is last at this point, so neither can move further in the direction
    // asked. An unchanged count shows that the article is not even written back.
    const int writes = c.writes;
    c.editor.moveActive(-1);
    c.editor.move(QStringLiteral("c"), +1);
    c.editor.move(QStringLiteral("gone"), +1);
    EXPECT_EQ(c.writes, writes) << "past either end nothing moves";
    c.editor.move(QStringLiteral("b"), +1);
    EXPECT_EQ(c.ids(), list("a b c"));

    // The target is the place the block has after the move: taking a from 0 to 2 gives "b c a". A
    // target outside the list is brought to the nearest end, but a source outside it moves
    // nothing.
    const struct {
        int from, to;
        const char* ids;
    } drags[] = {
        { 0, 2, "b c a" },
        { 2, 0, "c a b" },
        { 0, 99, "b c a" },
        { 1, -5, "b a c" },
        { -1, 0, "a b c" },
        { 3, 0, "a b c" },
    };
    for (const auto& d : drags) {
        // Each drag starts from the same order again, so one row does not depend on the result of
        // the row before.
        c.article = paragraphs({ { "a", "1" }, { "b", "2" }, { "c", "3" } });
        c.editor.reorder(d.from, d.to);
        EXPECT_EQ(c.ids(), list(d.ids)) << d.from << " to " << d.to;
    }
}

TEST(ArticleEditorModel, HeadingLevelsListKindsSideFieldsAndConverting)
{
    Composer c;
    c.article->blocks = { ArticleHeading { QStringLiteral("h"), { span("Title") }, 2 },
        ArticleList { QStringLiteral("l"), { { span("a") } }, false, 1, QStringLiteral("*") },
        ArticleQuote { QStringLiteral("q"), { span("wise") } },
        ArticleCode { QStringLiteral("c"), QStringLiteral("x") },
        ArticleParagraph { QStringLiteral("p"), { span("bold", { ArticleMark::bold }) } } };
    // Ends on 2, so the check after the refused level 7 compares with a known value.
    for (const std::int64_t level : { 3, 4, 2 }) {
        c.editor.setHeadingLevel(QStringLiteral("h"), level);
        EXPECT_EQ(c.article->blocks[0], ArticleBlock(ArticleHeading { QStringLiteral("h"), { span("Title") }, level }));
    }
    // A level outside the range is ignored and not brought to the nearest one. The next call names
    // a list, which has no level to set.
    c.editor.setHeadingLevel(QStringLiteral("h"), 7);
    c.editor.setHeadingLevel(QStringLiteral("l"), 3);
    EXPECT_EQ(c.article->blocks[0].as<ArticleHeading>()->level, 2);

    c.editor.toggleListOrdered(QStringLiteral("l"));
    // The list's id, items and asterisk stay as they were; just the numbering flag turns.
    EXPECT_EQ(c.article->blocks[1],
        ArticleBlock(ArticleList { QStringLiteral("l"), { { span("a") } }, true, 1, QStringLiteral("*") }));
    // The citation is stored as typed, spaces included. The language is trimmed, and when nothing
    // remains it becomes no language instead of an empty one.
    c.editor.setSideField(QStringLiteral("q"), QStringLiteral("citation"), QStringLiteral(" Ana "));
    c.editor.setSideField(QStringLiteral("c"), QStringLiteral("language"), QStringLiteral(" rust "));
    EXPECT_EQ(c.article->blocks[2].as<ArticleQuote>()->citation, QStringLiteral(" Ana "));
    EXPECT_EQ(c.article->blocks[3].as<ArticleCode>()->language, QStringLiteral("rust"));
    c.editor.setSideField(QStringLiteral("c"), QStringLiteral("language"), QStringLiteral("  "));
    EXPECT_EQ(c.article->blocks[3].as<ArticleCode>()->language, std::nullopt);

    // Converting remakes the field: bold shows as asterisks in code, and reads as bold again after.
    c.editor.field(QStringLiteral("p"));
    c.editor.convert(QStringLiteral("p"), ArticleBlockType::code);
    EXPECT_EQ(shown(*c.editor.field(QStringLiteral("p"))), QStringLiteral("**bold**|"));
    c.editor.convert(QStringLiteral("p"), ArticleBlockType::paragraph);
    EXPECT_EQ(c.article->blocks[4],
        ArticleBlock(ArticleParagraph { QStringLiteral("p"), { span("bold", { ArticleMark::bold }) } }));
}

} // namespace article_editor_test
} // namespace pelmora
