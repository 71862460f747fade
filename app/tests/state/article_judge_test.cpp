// Articles written through the editor's model, rendered for every article format and read back by each
// format's own reader: html5lib in strict mode for the HTML forms (WordPress's block parser over the block
// markup first), commonmark.js for the Markdown forms, @portabletext/to-html for Portable Text, the NPF
// schema for Tumblr and draft-js's convertFromRaw for X Articles. What a reader sees is what was typed: the
// same words in the same blocks, with the marks and links the format carries.
#include "article/article_renderer.h"
#include "state/composer/article_editor.h"
#include "state/composer/article_markup.h"

#include "node_script.h"
#include "wait_for.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace pelmora {
namespace article_judge_test {

using Marks = std::set<QString>;

/// One run of text as a reader sees it.
struct Run {
    // Letters as the reader gets them, after unescaping: the heading typed as `Tides & <times>` is
    // held here with the plain `&` and `<`, not as entities.
    QString text;
    Marks marks;
    std::optional<QString> href;

    // Equality covers text, marks and address, so the same words cut into runs at different places
    // compare unequal. That is why the reader paths and expectedFor pass runs through merged()
    // before the comparison.
    friend bool operator==(const Run&, const Run&) = default;
};

// Bulleted and numbered entries share `item`, and a heading has no level, so neither difference
// takes part in the comparison. The order of the values is also the index into the label table in
// describe().
enum class Kind { paragraph, heading, item, quote, code, divider };

// Blocks form a flat list: a list of two entries is two `item` blocks, with no block for the list
// itself.
struct Block {
    Kind kind;
    QList<Run> runs;

    friend bool operator==(const Block&, const Block&) = default;
};

// Writes one line per block for the failure message. A paragraph with "a " and a bold italic
// "calm" becomes `p: [a ] [calm +bold +italic]`; the brackets make spaces at the ends of a run
// visible.
std::string describe(const QList<Block>& blocks)
{
    // Indexed by the numeric value of Kind, so a new or moved enumerator needs the same change
    // here, or blocks get the wrong label or the read goes past the end.
    static const char* const kinds[] = { "p", "h", "li", "quote", "code", "hr" };
    std::string out;
    for (const Block& b : blocks) {
        out += kinds[int(b.kind)];
        out += ':';
        for (const Run& r : b.runs) {
            out += " [" + r.text.toStdString();
            for (const QString& m : r.marks)
                out += " +" + m.toStdString();
            if (r.href)
                out += " -> " + r.href->toStdString();
            out += ']';
        }
        out += '\n';
    }
    return out;
}

// Adjacent runs alike become one; empty runs go.
QList<Run> merged(const QList<Run>& runs)
{
    // Each run is compared with the last one kept, and empty runs are skipped before that, so an
    // empty bold run between plain "a" and plain "b" does not keep them apart: the result is one
    // run "ab".
    QList<Run> out;
    for (const Run& r : runs) {
        if (r.text.isEmpty())
            continue;
        if (!out.isEmpty() && out.back().marks == r.marks && out.back().href == r.href)
            out.back().text += r.text;
        else
            out.append(r);
    }
    return out;
}

// Shorthand for the expected tables. With the text alone it gives a plain run: no marks, and an
// `href` that is unset rather than empty, which compare differently.
Run run(const char* text, std::initializer_list<const char*> marks = {}, std::optional<const char*> href = {})
{
    Run r { QString::fromUtf8(text), {}, {} };
    for (const char* m : marks)
        r.marks.insert(QString::fromUtf8(m));
    if (href)
        r.href = QString::fromUtf8(*href);
    return r;
}

// The editor over a composer stand-in; the article is written by the editor's operations only.
struct Writer {
    // Starts as an empty document, not as nullopt, so the editor has an article to add blocks to.
    // It is declared before `editor`, whose callbacks reach it.
    std::optional<ArticleDocument> article = ArticleDocument {};
    // The callbacks capture `this`: the first hands the editor the current article, the second
    // stores the changed one. A copied Writer would have an editor still working on the article of
    // the original, so each article gets a Writer of its own that stays in place.
    ArticleEditorModel editor { [this] { return article; }, [this](const ArticleDocument& d) { article = d; } };

    // The text goes in through onText, as typing does, so markup in it counts: `*part*` typed in
    // blockKinds() is expected back as italic. The returned id is what select(), mark() and link()
    // take.
    QString add(ArticleNewBlock kind, const QString& text)
    {
        const QString id = *editor.add(kind, std::nullopt);
        editor.onText(id, text);
        return id;
    }
    // Selects the first `word` in the block's field.
    void select(const QString& id, const QString& word)
    {
        // The word is looked up in the field's current text on each call, so no offset is carried
        // over from before an earlier mark. For "dawn" in "Ships leave at dawn from the old
        // harbour" the range is 15 to 19, end excluded, in UTF-16 units. With a word that occurs
        // twice, the first is taken.
        const qsizetype at = editor.field(id)->text.indexOf(word);
        ASSERT_GE(at, 0) << word.toStdString();
        editor.activate(id);
        editor.select(id, int(at), int(at + word.size()));
    }
    void mark(const QString& id, const char* word, const QString& marker)
    {
        select(id, QString::fromUtf8(word));
        editor.mark(marker);
    }
    void link(const QString& id, const char* word, const char* typed)
    {
        select(id, QString::fromUtf8(word));
        const ArticleLinkAddress address = articleLinkFromDialog(QString::fromUtf8(typed));
        ASSERT_TRUE(address.url) << typed;
        editor.link(*address.url);
    }
};

/// An article written as a person writes it, and the blocks a reader should find in it.
struct Written {
    // Printed beside the format's name when a comparison fails, to tell which article went wrong.
    const char* name;
    ArticleDocument article;
    QList<Block> expected;
};

// Covers marks alone, two marks on one word, links with and without a typed scheme, and a heading
// whose characters need escaping in HTML. The spaces between marked words are runs of their own in
// the expected list, so a space lost or pulled into a mark shows up.
Written marksAndLinks()
{
    Writer w;
    const QString p = w.add(ArticleNewBlock::paragraph, QStringLiteral("Ships leave at dawn from the old harbour"));
    w.mark(p, "dawn", articleMarker::bold());
    w.mark(p, "old", articleMarker::italic());
    w.link(p, "harbour", "harbour.example/map");
    const QString h = w.add(ArticleNewBlock::heading, QStringLiteral("Tides & <times>"));
    w.editor.setHeadingLevel(h, 3);
    const QString bi = w.add(ArticleNewBlock::paragraph, QStringLiteral("a calm sea"));
    w.mark(bi, "calm", articleMarker::bold());
    // The second mark goes on a word that is already bold; the reader must find one run with both
    // marks, not two runs or the later mark alone.
    w.mark(bi, "calm", articleMarker::italic());
    w.mark(bi, "sea", articleMarker::code());
    const QString mail = w.add(ArticleNewBlock::paragraph, QStringLiteral("Write to the harbour master"));
    w.link(mail, "harbour master", "mailto:master@harbour.example");
    return {
        "marks and links", *w.article,
        { { Kind::paragraph,
              { run("Ships leave at "), run("dawn", { "bold" }), run(" from the "), run("old", { "italic" }), run(" "),
                  run("harbour", {}, "https://harbour.example/map") } },
            { Kind::heading, { run("Tides & <times>") } },
            { Kind::paragraph, { run("a "), run("calm", { "bold", "italic" }), run(" "), run("sea", { "code" }) } },
            { Kind::paragraph, { run("Write to the "), run("harbour master", {}, "mailto:master@harbour.example") } } }
    };
}

// One block of each kind the editor adds here, with text that tests where markup counts: asterisks
// mean emphasis in a paragraph or quote, but inside code they must arrive as typed.
Written blockKinds()
{
    Writer w;
    // One add() with a blank line in its text, for which the expected list has two paragraphs.
    const QString p = w.add(ArticleNewBlock::paragraph, QStringLiteral("First part\n\nSecond *part*"));
    (void)p;
    // Each line of the text is an entry of the list, and the mark on "two" must leave "one" plain.
    const QString l = w.add(ArticleNewBlock::list, QStringLiteral("one\ntwo"));
    w.mark(l, "two", articleMarker::bold());
    w.add(ArticleNewBlock::numbered, QStringLiteral("first\nsecond"));
    w.add(ArticleNewBlock::quote, QStringLiteral("The sea is **calm** tonight"));
    // Holds `<`, `&&`, quotes, asterisks, a line break and an indent, each of which a format could
    // escape, interpret or collapse. The expected text is the same string, character for
    // character.
    w.add(ArticleNewBlock::code, QStringLiteral("if (a < b && c) {\n  return \"*x*\";\n}"));
    w.add(ArticleNewBlock::divider, QString());
    // The emoji takes two UTF-16 units but is a single code point, so a reader or renderer that
    // cuts text by units would split it.
    w.add(ArticleNewBlock::paragraph, QStringLiteral("Café 😀 naïve"));
    return { "block kinds", *w.article,
        { { Kind::paragraph, { run("First part") } },
            { Kind::paragraph, { run("Second "), run("part", { "italic" }) } }, { Kind::item, { run("one") } },
            { Kind::item, { run("two", { "bold" }) } }, { Kind::item, { run("first") } },
            { Kind::item, { run("second") } },
            { Kind::quote, { run("The sea is "), run("calm", { "bold" }), run(" tonight") } },
            { Kind::code, { run("if (a < b && c) {\n  return \"*x*\";\n}") } }, { Kind::divider, {} },
            { Kind::paragraph, { run("Café 😀 naïve") } } } };
}

// A link of another scheme typed straight into the markup: the words reach every network as typed, and no
// network gets a link.
Written typedUnsafeLinks()
{
    Writer w;
    // The address has parentheses of its own, so the whole stretch up to the second `)` has to
    // stay in the text. The expected block is one plain run, brackets included.
    w.add(ArticleNewBlock::paragraph, QStringLiteral("Press [here](javascript:alert(1)) now"));
    w.add(ArticleNewBlock::paragraph, QStringLiteral("Or [there](data:text/html;base64,PHA+) too"));
    w.add(ArticleNewBlock::list, QStringLiteral("[item](vbscript:msgbox)"));
    w.add(ArticleNewBlock::paragraph, QStringLiteral("[file](file:///etc/passwd)"));
    return { "typed unsafe links", *w.article,
        { { Kind::paragraph, { run("Press [here](javascript:alert(1)) now") } },
            { Kind::paragraph, { run("Or [there](data:text/html;base64,PHA+) too") } },
            { Kind::item, { run("[item](vbscript:msgbox)") } },
            { Kind::paragraph, { run("[file](file:///etc/passwd)") } } } };
}

// Links of other schemes already in a stored article (written by an older version, or synced from
// elsewhere): every renderer writes their words and no link.
Written storedUnsafeLinks()
{
    // Besides plain schemes, the list has spellings that a simple prefix test would miss: a
    // leading space with mixed case, a tab inside the scheme, and a character reference for its
    // first letter.
    const char* const addresses[] = { "javascript:alert(1)", " JaVaScRiPt:alert(1)", "java\tscript:alert(1)",
        "&#106;avascript:alert(1)", "data:text/html,x", "vbscript:msgbox", "file:///etc/passwd" };
    // The blocks are built directly, without a Writer, because these addresses must reach the
    // renderers without passing the editor's link dialog or its reading of typed markup.
    Written w { "stored links of other schemes", {}, {} };
    // Gives the seven paragraphs the distinct ids p0 to p6.
    int n = 0;
    for (const char* address : addresses) {
        const QString id = QStringLiteral("p%1").arg(n++);
        w.article.blocks.append(ArticleParagraph { id,
            { ArticleSpan { QStringLiteral("see ") },
                ArticleSpan { QStringLiteral("this"), { ArticleMark::bold }, QString::fromUtf8(address) } } });
        // Dropping the address must not drop the mark: "this" is still expected in bold, as a run
        // apart from "see ".
        w.expected.append({ Kind::paragraph, { run("see "), run("this", { "bold" }) } });
    }
    return w;
}

/// What one format carries of the marks, and how its code blocks arrive.
struct Format {
    // A row ties a renderer format to the way its output is read back; the test picks its path by
    // `reader`, and expectedFor() adjusts the expected blocks by both `reader` and `inlineCode`.
    ArticleFormat format;
    // `gutenberg` goes through the same HTML reading as `html`, after the extra check of its block
    // markup. `markdown` and `portableText` are turned into HTML first and then read that way too.
    enum class Reader { gutenberg, html, markdown, portableText, npf, xArticle } reader;
    bool inlineCode = true;
};

// Tumblr and X are the rows with `inlineCode` off: there the word is still expected, but without
// its code mark.
const Format formats[] = {
    { ArticleFormat::gutenberg, Format::Reader::gutenberg },
    { ArticleFormat::ghostHtml, Format::Reader::html },
    { ArticleFormat::micropubHtml, Format::Reader::html },
    { ArticleFormat::handoffHtml, Format::Reader::html },
    { ArticleFormat::devtoMarkdown, Format::Reader::markdown },
    { ArticleFormat::hashnodeMarkdown, Format::Reader::markdown },
    { ArticleFormat::writeFreelyMarkdown, Format::Reader::markdown },
    { ArticleFormat::portableText, Format::Reader::portableText },
    { ArticleFormat::tumblrNpf, Format::Reader::npf, false },
    { ArticleFormat::xArticle, Format::Reader::xArticle, false },
};

// Sends all documents to one Python process as JSON on standard input and returns its parsed
// output, which the callers walk as one entry per document, in order. On failure it records a test
// failure and returns an empty array, so the size check near the end of the test then stops it.
Json readHtml(const QStringList& documents)
{
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"), { QStringLiteral(PELMORA_STATE_TEST_DIR "/article_judges/html_runs.py") });
    if (!python.waitForStarted(testing::processHangLimitMs)) {
        ADD_FAILURE() << "python3 did not start";
        return Json::array();
    }
    python.write(QByteArray::fromStdString(Json { { "documents", toJson(documents) } }.dump()));
    // Closing the channel gives the script its end of input; a script that reads standard input to
    // the end would otherwise keep waiting until the time limit.
    python.closeWriteChannel();
    python.waitForFinished(testing::processHangLimitMs);
    const QByteArray out = python.readAllStandardOutput();
    // Checked before parsing, so that a script that failed is reported with its own error text and
    // not as broken JSON.
    if (python.exitCode() != 0 || out.isEmpty()) {
        ADD_FAILURE() << "html_runs.py failed (tools/setup installs python3-html5lib): "
                      << python.readAllStandardError().toStdString();
        return Json::array();
    }
    return Json::parse(out.toStdString());
}

// A run arrives as an array of text, marks and address, the last being null when there is no link:
// `["calm", ["bold", "italic"], null]`. The HTML reader and the draft-js reader both deliver this
// form.
QList<Run> runsOf(const Json& runs)
{
    QList<Run> out;
    for (const Json& r : runs) {
        Run one { QString::fromStdString(r[0].get<std::string>()), {}, {} };
        for (const Json& m : r[1])
            one.marks.insert(QString::fromStdString(m.get<std::string>()));
        if (!r[2].is_null())
            one.href = QString::fromStdString(r[2].get<std::string>());
        out.append(one);
    }
    return merged(out);
}

// Parse errors fail the test but do not stop it, so the blocks that were read are still compared
// and printed.
QList<Block> htmlBlocks(const Json& read)
{
    EXPECT_TRUE(read["errors"].empty()) << read["errors"].dump();
    QList<Block> out;
    for (const Json& b : read["blocks"]) {
        const std::string tag = b["tag"].get<std::string>();
        // Looks through the block's list of enclosing tags, needed because a paragraph inside a
        // quote or a list entry is reported with its own tag, `p`.
        const auto within = [&b](const char* t) {
            return std::any_of(b["within"].begin(), b["within"].end(), [t](const Json& w) { return w == t; });
        };
        // The order of the tests decides nested cases: `pre` wins over what surrounds it, and a
        // quote wins over a list, so a `p` within an `li` within a `blockquote` is a quote. A tag
        // that none of them matches stays a paragraph.
        Kind kind = Kind::paragraph;
        if (tag == "pre")
            kind = Kind::code;
        else if (tag == "blockquote" || within("blockquote"))
            kind = Kind::quote;
        else if (tag == "li" || within("li"))
            kind = Kind::item;
        else if (tag.size() == 2 && tag[0] == 'h')
            kind = Kind::heading;
        out.append({ kind, runsOf(b["runs"]) });
    }
    return out;
}

// Serves two vocabularies, NPF subtypes and draft-js block types: `heading1` and `header-two` are
// both headings, and `unordered-list-item` ends in `list-item` in either. An empty or unlisted
// name, such as draft-js's `unstyled`, is a paragraph.
Kind kindOfSubtype(const std::string& subtype)
{
    if (subtype.starts_with("heading") || subtype.starts_with("header"))
        return Kind::heading;
    if (subtype == "quote" || subtype == "indented" || subtype == "blockquote")
        return Kind::quote;
    if (subtype.ends_with("list-item"))
        return Kind::item;
    // Tumblr's `chat` stands for a line of code here, which matches the code blocks expectedFor()
    // wants for that format.
    if (subtype == "chat")
        return Kind::code;
    return Kind::paragraph;
}

// NPF text blocks with their formatting ranges, counted in code points, as runs.
QList<Block> npfBlocks(const Json& body)
{
    QList<Block> out;
    for (const Json& block : body["content"]) {
        if (block["type"] != "text")
            continue;
        // Converted to code points so that `i` counts in the same unit as the formatting offsets;
        // with UTF-16 units, a range after an emoji would land one place off.
        const QList<uint> points = QString::fromStdString(block["text"].get<std::string>()).toUcs4();
        QList<Run> runs;
        // Makes a run of each single character with the marks of all ranges covering it, and lets
        // merged() join them again. That handles overlapping ranges without splitting them: "a
        // calm" with bold from 2 to 6 gives "a " and a bold "calm".
        for (qsizetype i = 0; i < points.size(); ++i) {
            Run r { QString::fromUcs4(reinterpret_cast<const char32_t*>(&points[i]), 1), {}, {} };
            for (const Json& f : block.value("formatting", Json::array())) {
                // The range is half open: the character at `end` no longer has the mark.
                if (f["start"].get<qsizetype>() <= i && i < f["end"].get<qsizetype>()) {
                    if (f["type"] == "link")
                        r.href = QString::fromStdString(f["url"].get<std::string>());
                    else
                        r.marks.insert(QString::fromStdString(f["type"].get<std::string>()));
                }
            }
            runs.append(r);
        }
        out.append({ kindOfSubtype(block.value("subtype", std::string())), merged(runs) });
    }
    return out;
}

// What the format's reader should find: code blocks as the format carries them, marks it cannot carry gone.
QList<Block> expectedFor(const QList<Block>& expected, const Format& f)
{
    QList<Block> out;
    // Taken by value, because the marks are erased below and the same expected list is used again
    // for the next format.
    for (Block b : expected) {
        if (!f.inlineCode) {
            for (Run& r : b.runs)
                r.marks.erase(QStringLiteral("code"));
            // Without the code mark, neighbours can become alike: the plain " " and the former
            // code run "sea" must be joined to " sea", as the reader's runs are.
            b.runs = merged(b.runs);
        }
        if (b.kind == Kind::code && f.reader == Format::Reader::npf) {
            // Tumblr gets one block per line of code, blank lines left out, so the three-line
            // sample in blockKinds() becomes three code blocks. This relies on a code block having
            // at least one run.
            for (const QString& line : b.runs.front().text.split(u'\n', Qt::SkipEmptyParts))
                out.append({ Kind::code, { Run { line, {}, {} } } });
            continue;
        }
        // For X the code is not among the text blocks; the test looks for it in the entities of
        // the content state instead.
        if (b.kind == Kind::code && f.reader == Format::Reader::xArticle)
            continue;
        // A rule is no text block, but for Tumblr, which has no rule and gets a line of asterisks.
        if (b.kind == Kind::divider) {
            if (f.reader == Format::Reader::npf)
                out.append({ Kind::paragraph, { Run { QStringLiteral("* * *"), {}, {} } } });
            continue;
        }
        out.append(b);
    }
    return out;
}

// Code blocks are compared by their text: each reader wraps code in its own way.
QList<Block> codeAsText(QList<Block> blocks)
{
    // Applied to the expected and the read blocks alike. Joining the runs drops marks and run
    // borders inside code, and one final line break is removed since some readers add it; a second
    // one would stay and count as a difference.
    for (Block& b : blocks) {
        if (b.kind == Kind::code) {
            QString text;
            for (const Run& r : b.runs)
                text += r.text;
            if (text.endsWith(u'\n'))
                text.chop(1);
            b.runs = { Run { text, {}, {} } };
        }
    }
    return blocks;
}

TEST(ArticleEditorJudges, WhatIsTypedIsWhatEachNetworkReceives)
{
    // The position in this array links everything below: rendered bodies, reader input and read
    // blocks are appended in the same order, so index `i` means the same article in each.
    const Written written[] = { marksAndLinks(), blockKinds(), typedUnsafeLinks(), storedUnsafeLinks() };
    const ArticleAssets assets;
    for (const Format& f : formats) {
        const std::string formatName = enumName(f.format).toStdString();
        QStringList html, gutenberg;
        Json readerInput = Json::array();
        Json bodies = Json::array();
        for (const Written& w : written) {
            const ArticleBody body
                = ArticleRenderer::render(w.article, f.format, assets, std::nullopt, QStringLiteral("Net")).body;
            // A text body adds a null entry, which keeps `bodies` in step with `written` whatever
            // form the format has.
            bodies.push_back(std::holds_alternative<Json>(body) ? std::get<Json>(body) : Json());
            if (f.reader == Format::Reader::markdown)
                readerInput.push_back(
                    Json { { "kind", "markdown" }, { "body", std::get<QString>(body).toStdString() } });
            else if (f.reader == Format::Reader::portableText)
                readerInput.push_back(Json { { "kind", "portableText" }, { "body", std::get<Json>(body) } });
            else if (f.reader == Format::Reader::xArticle)
                readerInput.push_back(Json { { "kind", "draft" }, { "body", std::get<Json>(body)["content_state"] } });
            else if (f.reader != Format::Reader::npf)
                html.append(std::get<QString>(body));
        }
        if (f.reader == Format::Reader::gutenberg) {
            // Every block parses back as a core block of WordPress's own parser.
            const Json parsed = testing::runNodeScript(
                QStringLiteral(PELMORA_ARTICLE_ORACLES "/wp_parse.js"), Json { { "documents", toJson(html) } });
            for (const Json& document : parsed)
                for (const Json& block : document)
                    EXPECT_TRUE(block["name"].get<std::string>().starts_with("core/")) << block.dump();
        }
        QList<QList<Block>> read;
        if (f.reader == Format::Reader::gutenberg || f.reader == Format::Reader::html) {
            for (const Json& r : readHtml(html))
                read.append(htmlBlocks(r));
        } else if (f.reader == Format::Reader::markdown || f.reader == Format::Reader::portableText) {
            // The first step turns Markdown or Portable Text into HTML, the second reads that HTML
            // strictly, so the same htmlBlocks() judges these formats as well.
            QStringList rendered;
            for (const Json& r : testing::runNodeScript(
                     QStringLiteral(PELMORA_STATE_TEST_DIR "/article_judges/article_readers.js"), readerInput))
                rendered.append(QString::fromStdString(r["html"].get<std::string>()));
            for (const Json& r : readHtml(rendered))
                read.append(htmlBlocks(r));
        } else if (f.reader == Format::Reader::npf) {
            // The schema check reports problems per body; the blocks are then read from the bodies
            // themselves, so a schema problem and a wrong text show up separately.
            const Json problems
                = testing::runNodeScript(QStringLiteral(PELMORA_ARTICLE_ORACLES "/npf_schema.js"), bodies);
            for (const Json& p : problems)
                EXPECT_TRUE(p.empty()) << p.dump();
            for (const Json& body : bodies) {
                QList<Block> blocks = npfBlocks(body);
                // The render's fixed title comes first.
                if (!blocks.isEmpty() && blocks.front().kind == Kind::heading
                    && blocks.front().runs.front().text == u"Title")
                    blocks.removeFirst();
                read.append(blocks);
            }
        } else {
            const Json states = testing::runNodeScript(
                QStringLiteral(PELMORA_STATE_TEST_DIR "/article_judges/article_readers.js"), readerInput);
            for (qsizetype i = 0; i < qsizetype(states.size()); ++i) {
                EXPECT_TRUE(states[i]["problems"].empty()) << states[i]["problems"].dump();
                QList<Block> blocks;
                for (const Json& b : states[i]["blocks"]) {
                    // Atomic blocks hold no text to compare, and expectedFor() likewise leaves
                    // code and dividers out for X.
                    if (b["type"] != "atomic")
                        blocks.append({ kindOfSubtype(b["type"].get<std::string>()), runsOf(b["runs"]) });
                }
                read.append(blocks);
                // Code goes as a fenced Markdown entity holding the code as typed.
                for (const Block& e : written[i].expected) {
                    if (e.kind != Kind::code)
                        continue;
                    // One matching entity is enough. The test is `contains`, so the fence around
                    // the code does not matter, but the code itself must be there unchanged, line
                    // breaks and indent included.
                    bool fenced = false;
                    for (const Json& entity : bodies[std::size_t(i)]["content_state"]["entities"])
                        fenced = fenced
                            || (entity["value"]["type"] == "markdown"
                                && QString::fromStdString(entity["value"]["data"]["markdown"].get<std::string>())
                                       .contains(e.runs.front().text));
                    EXPECT_TRUE(fenced) << bodies[std::size_t(i)].dump();
                }
            }
        }
        // Fatal, because the loop below indexes `written` by the position in `read`; a reader that
        // returned too few or too many documents would pair the wrong articles or run past the
        // array.
        ASSERT_EQ(read.size(), std::size(written)) << formatName;
        for (qsizetype i = 0; i < read.size(); ++i) {
            const QList<Block> want = codeAsText(expectedFor(written[i].expected, f));
            const QList<Block> got = codeAsText(read[i]);
            EXPECT_EQ(got, want) << formatName << ", " << written[i].name << "\nread:\n"
                                 << describe(got) << "wanted:\n"
                                 << describe(want);
        }
    }
}

} // namespace article_judge_test
} // namespace pelmora
