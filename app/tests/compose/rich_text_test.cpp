/*
 * Checks how compose text is split into links, hashtags and mentions, and how those pieces are
 * turned into styled runs. One table of texts feeds several tests: first the entities are compared
 * as spelled text, then by offset, then line by line against the whole text, and finally against
 * the matches that node reports for the same strings. The later tests follow the path from text to
 * runs to formatted spans and require that no character is lost or repeated on the way. Offsets
 * are UTF-16 units with an exclusive end throughout, as QString counts them.
 */
#include "ui/compose/rich_text.h"

#include "text/url_detector.h"
#include "theme/pm_colors.h"

#include "node_script.h"

#include <QFont>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <utility>
#include <vector>

namespace pelmora {

// GoogleTest finds this printer through the namespace of its argument, so it has to stand in
// pelmora and not in the nested test namespace. Without it a failed comparison would not show the
// kind by name.
void PrintTo(EntityKind kind, std::ostream* out)
{
    // Indexed by the enumerator's value, so link, hashtag and mention must have the values 0, 1
    // and 2. A new kind needs a name here as well, or the index runs past the array.
    static const char* const names[] = { "link", "hashtag", "mention" };
    *out << names[static_cast<int>(kind)];
}

// Prints the same order as the braces in the expected lists, for example {3, 7, hashtag}, so a
// failure message can be compared with the test source directly.
void PrintTo(const TextEntity& e, std::ostream* out)
{
    *out << "{" << e.start << ", " << e.end << ", ";
    PrintTo(e.kind, out);
    *out << "}";
}

namespace rich_text_test {

// An entity as the text it covers plus its kind, which keeps the expected table readable without
// counting offsets. The printer is a friend because GoogleTest looks it up through this type.
struct Spelled {
    QString text;
    EntityKind kind;
    friend bool operator==(const Spelled&, const Spelled&) = default;
    friend void PrintTo(const Spelled& s, std::ostream* out)
    {
        *out << '"' << s.text.toStdString() << "\" ";
        PrintTo(s.kind, out);
    }
};

// Cuts each entity out of the text it was found in. The end is exclusive: in "thanks @bob." the
// mention is {7, 12}, so mid(7, 5) gives "@bob." with its full stop. A wrong offset therefore
// shows up as wrong text. The order of the list is kept, so the comparison covers the order too.
std::vector<Spelled> spelled(const QString& text, const QList<TextEntity>& entities)
{
    std::vector<Spelled> out;
    for (const TextEntity& e : entities)
        out.push_back({ text.mid(e.start, e.end - e.start), e.kind });
    return out;
}

// Short names for the tables below. Inside this namespace they hide a global function such as
// POSIX link() instead of clashing with it.
constexpr EntityKind link = EntityKind::link;
constexpr EntityKind hashtag = EntityKind::hashtag;
constexpr EntityKind mention = EntityKind::mention;

// The expected entities are listed in text order; an empty list means that nothing may be marked.
struct EntityCase {
    QString text;
    std::vector<Spelled> expected;
};

// The cases that decide what a person sees marked while typing.
const std::vector<EntityCase>& entityCases()
{
    // Built on the first call and then shared by reference, so a row added here also runs through
    // the overlap, JavaScript and run tests. The rows pin the borders: "#2024" has digits only and
    // is no hashtag, while "#2024goals" is one; "@alice@localhost" falls back to "@alice" because
    // the second part has no dot; in "#tag@name" the mention is refused since a word character
    // stands before its "@".
    static const std::vector<EntityCase> cases = {
        { QStringLiteral(""), {} },
        { QStringLiteral("Plain words, nothing to mark."), {} },
        { QStringLiteral("C# and F# are languages"), {} },
        { QStringLiteral("&#38; and &#x26; are character references"), {} },
        { QStringLiteral("write to anna@example.com today"), {} },
        { QStringLiteral("#café au lait"), { { QStringLiteral("#café"), hashtag } } },
        { QStringLiteral("just #_ here"), { { QStringLiteral("#_"), hashtag } } },
        { QStringLiteral("#42 and a lone # sign"), {} },
        { QStringLiteral("#2024 vs #2024goals"), { { QStringLiteral("#2024goals"), hashtag } } },
        { QStringLiteral("#1st place"), { { QStringLiteral("#1st"), hashtag } } },
        { QStringLiteral("read https://example.com/docs#frag now"),
            { { QStringLiteral("https://example.com/docs#frag"), link } } },
        { QStringLiteral("read https://example.com/#frag now"),
            { { QStringLiteral("https://example.com/#frag"), link } } },
        { QStringLiteral("or example.com/#tag bare"), { { QStringLiteral("example.com/#tag"), link } } },
        { QStringLiteral("ping @alice@mastodon.social about it"),
            { { QStringLiteral("@alice@mastodon.social"), mention } } },
        { QStringLiteral("thanks @bob."), { { QStringLiteral("@bob."), mention } } },
        { QStringLiteral("thanks @bob. See you"), { { QStringLiteral("@bob."), mention } } },
        { QStringLiteral("@a-b.c_d-"), { { QStringLiteral("@a-b.c_d-"), mention } } },
        { QStringLiteral("@alice@localhost has no domain"), { { QStringLiteral("@alice"), mention } } },
        { QStringLiteral("see a/@user there"), {} },
        { QStringLiteral("https://mastodon.social/@bob"),
            { { QStringLiteral("https://mastodon.social/@bob"), link } } },
        { QStringLiteral("@@double and x@y"), {} },
        { QStringLiteral("#tag@name"), { { QStringLiteral("#tag"), hashtag } } },
        { QStringLiteral("@name#tag"), { { QStringLiteral("@name"), mention } } },
        { QStringLiteral("word#tag #tag#more"), { { QStringLiteral("#tag"), hashtag } } },
        { QStringLiteral("東京#タグ"), { { QStringLiteral("#タグ"), hashtag } } },
        { QStringLiteral("(#tag). #end."),
            { { QStringLiteral("#tag"), hashtag }, { QStringLiteral("#end"), hashtag } } },
        { QStringLiteral("#one\n#two\r\n@three"),
            { { QStringLiteral("#one"), hashtag }, { QStringLiteral("#two"), hashtag },
                { QStringLiteral("@three"), mention } } },
        { QStringLiteral("@me at example.com #news"),
            { { QStringLiteral("@me"), mention }, { QStringLiteral("example.com"), link },
                { QStringLiteral("#news"), hashtag } } },
    };
    return cases;
}

TEST(FindEntities, MarksLinksHashtagsAndMentionsAsWritten)
{
    // EXPECT lets the loop go on after a failed row, and the text in the message tells which row
    // it was.
    for (const EntityCase& c : entityCases())
        EXPECT_EQ(spelled(c.text, findEntities(c.text)), c.expected) << c.text.toStdString();
}

TEST(FindEntities, OffsetsAreUtf16UnitsAndTheListIsSortedWithoutOverlaps)
{
    // The sunrise lies outside the basic plane and takes two UTF-16 units, 0 and 1. The space is
    // unit 2, so "#tag" starts at 3 and ends before 7. Counting code points would give 2 and 6.
    const QString text = QStringLiteral("\U0001F305 #tag");
    EXPECT_EQ(findEntities(text), (QList<TextEntity> { { 3, 7, hashtag } }));
    for (const EntityCase& c : entityCases()) {
        const QList<TextEntity> entities = findEntities(c.text);
        // Comparing neighbours is enough: when each entity ends at or before the start of the
        // next, the list is both sorted and free of overlaps. Touching entities are allowed, and
        // lists of fewer than two entities pass without a comparison.
        for (qsizetype i = 1; i < entities.size(); ++i)
            EXPECT_LE(entities[i - 1].end, entities[i].start) << c.text.toStdString();
    }
}

TEST(FindEntities, LinksWinOverHashtagsAndHashtagsOverMentions)
{
    struct Case {
        QString text;
        QList<TextEntity> expected;
    };
    for (const Case& c : {
             // "#frag" would be a hashtag on its own (it follows "/"), but lies inside the link
             Case { QStringLiteral("https://a.com/#frag"), { { 0, 19, link } } },
             Case { QStringLiteral("https://a.com/?q=#frag"), { { 0, 22, link } } },
             // "@bob" follows "(", so the mention pattern takes it, but it lies inside the link
             Case { QStringLiteral("https://a.com/?(@bob)"), { { 0, 21, link } } },
         }) {
        EXPECT_EQ(findEntities(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(FindEntities, AnUnpairedSurrogateHidesNothingElse)
{
    // a lone surrogate makes PCRE2 refuse a whole subject; it is one more character that is no letter
    const QString text
        = QStringLiteral("#tag ") + QChar(0xD83C) + QStringLiteral(" @name ") + QChar(0xDF05) + QStringLiteral("#more");
    // One entity is expected before the first lone surrogate, one between the two, and one right
    // behind the second. The last has no space in front, so the surrogate must not count as a word
    // character that blocks the "#".
    EXPECT_EQ(spelled(text, findEntities(text)),
        (std::vector<Spelled> { { QStringLiteral("#tag"), hashtag }, { QStringLiteral("@name"), mention },
            { QStringLiteral("#more"), hashtag } }));
}

// The highlighter redoes one line at a time, which is right only because no entity crosses a line break
// and nothing before a break changes what is found after it: URLs end at whitespace, domains and every
// class of both patterns hold no line break, and each look-behind refuses word characters, "#", "&", "@",
// "/" (and ".", "-" for bare domains) but never a break, as the start of a text does not either.
TEST(FindEntities, EachLineGivesTheSameEntitiesOnItsOwn)
{
    // Both Unicode separators are tested along with the two control characters. Each is a single
    // UTF-16 unit, which the offset sum below depends on.
    const QList<QChar> breaks = { u'\n', u'\r', QChar(0x2028), QChar(0x2029) };
    // Neighbouring lines are chosen so that the end of one would change the start of the next if
    // the break were ignored: "word/" before a mention, "x" before a hashtag, "name@" before a
    // bare domain, "&" before "#38". The empty line puts two breaks side by side.
    const QStringList lines = { QStringLiteral("see https://example.com/path"), QStringLiteral("#tag and @bob."),
        QStringLiteral("example.com"), QStringLiteral("@alice@mastodon.social"), QStringLiteral("word/"),
        QStringLiteral("@after_slash_line"), QStringLiteral("x"), QStringLiteral("#after_x_line"),
        QStringLiteral("name@"), QStringLiteral("host.com is bare"), QStringLiteral("&"), QStringLiteral("#38"),
        QStringLiteral("a.b.c.com."), QStringLiteral("-dash.org/x"), QStringLiteral(""), QStringLiteral("#last") };
    for (QChar lineBreak : breaks) {
        const QString text = lines.join(lineBreak);
        QList<TextEntity> byLine;
        int offset = 0;
        for (const QString& line : lines) {
            // Taken by value, because the offsets are moved from the line to the whole text before
            // the entity is stored.
            for (TextEntity e : findEntities(line)) {
                e.start += offset;
                e.end += offset;
                byLine.append(e);
            }
            // The extra one is the break itself. The first line has 28 units, so the second starts
            // at 29 and its "#tag", found at {0, 4}, becomes {29, 33}.
            offset += int(line.size()) + 1;
        }
        EXPECT_EQ(findEntities(text), byLine) << "break U+" << std::hex << int(lineBreak.unicode());
        // Keeps the comparison from passing merely because both sides found little or nothing.
        EXPECT_GE(byLine.size(), 10);
    }
}

// The two patterns as JavaScript runs them, against ours: node prints every match over the whole text,
// and the same overlap rule applied to them (links first, then hashtags, then mentions) must give
// exactly our hashtags and mentions.
TEST(FindEntities, PatternsMatchAsJavaScriptRunsThem)
{
    QStringList texts;
    for (const EntityCase& c : entityCases())
        texts.append(c.text);
    // Adds characters on which two regex engines could differ: digits and letters of other
    // scripts, combining marks, letters outside the basic plane, fullwidth forms and unusual
    // spaces.
    texts << QStringLiteral("#٣ is digits only, #٣a is not") << QStringLiteral("#cafe\u0301 with a combining accent")
          << QStringLiteral("#ⅷ roman numeral, #ⅷx") << QStringLiteral("#\U0001F305 #a\U0001F305b")
          << QStringLiteral("＃fullwidth #ＡＢＣ") << QStringLiteral("#𝒜lpha #\U00020000")
          << QStringLiteral("@ü @a@b.c @a@b.co.uk @a@-.xx @a@b.c0m") << QStringLiteral("_@x .@x -@x #@x")
          << QStringLiteral("#&x &#x ##x #x# ## #") << QStringLiteral("@a...... @a---@b.cd")
          << QStringLiteral("@1 @_ @. @-") << QStringLiteral("mail me: me@home.example.org or @me@home.example.org.")
          << QStringLiteral("tags #one,#two;#three:#four!#five?#six/#seven")
          << QStringLiteral("mixed #Русский #日本語 #한국어 #עברית")
          << QStringLiteral("https://x.org/@a#b and x.org/a#b #c https://y.io/#d")
          << QStringLiteral("\t#tab\u00A0#nbsp\u3000#ideographic");
    Json input = Json::object();
    input["texts"] = Json::array();
    for (const QString& t : texts)
        input["texts"].push_back(t);
    // All texts go to node in one call, and the answer is read back by index. JavaScript also
    // counts strings in UTF-16 units, so its offsets compare with ours without conversion.
    const Json answer = testing::runNodeScript(QStringLiteral(PELMORA_COMPOSE_TEST_DIR "/entity_patterns.js"), input);
    // These two checks are fatal because the loop indexes the answer by the position of the text.
    ASSERT_TRUE(answer.is_array());
    ASSERT_EQ(answer.size(), std::size_t(texts.size()));
    int marked = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString& text = texts[i];
        QList<TextEntity> expected;
        // The links come from the same detector on this side and not from node, so only the
        // hashtag and mention patterns are really compared between the two engines.
        for (const UrlSpan& l : UrlDetector::findSpans(text))
            expected.append({ int(l.start), int(l.end), link });
        // Captures the list by reference, so each call sees what has been accepted so far. Ends
        // are exclusive: {0, 4} and {4, 8} only touch and do not overlap.
        const auto overlapsAny = [&](int start, int end) {
            for (const TextEntity& e : expected) {
                if (start < e.end && e.start < end)
                    return true;
            }
            return false;
        };
        // The order of these two pairs is the precedence rule. Hashtags are merged before mentions
        // are tested, so a mention that overlaps an accepted hashtag is dropped.
        for (const auto& [key, kind] : { std::pair { "hashtags", hashtag }, std::pair { "mentions", mention } }) {
            // Collected apart and added afterwards, so matches of one kind are tested only against
            // the kinds that come before it.
            QList<TextEntity> accepted;
            for (const Json& m : answer[std::size_t(i)][key]) {
                const int start = m[0].get<int>();
                const int end = m[1].get<int>();
                if (!overlapsAny(start, end))
                    accepted.append({ start, end, kind });
            }
            expected += accepted;
        }
        // The list was filled kind by kind, while findEntities answers in text order. The
        // comparison below would fail on order alone without this.
        std::sort(expected.begin(), expected.end(),
            [](const TextEntity& a, const TextEntity& b) { return a.start < b.start; });
        EXPECT_EQ(findEntities(text), expected) << text.toStdString();
        marked += int(expected.size());
    }
    // The sum counts links as well. It guards against a run in which both sides agree on empty
    // lists.
    EXPECT_GT(marked, 60) << "the table marks something";
}

// Puts the runs back together and checks on the way that each begins where the last one ended. A
// missing tail is not noticed here; it shows when the caller compares the result with the text.
QString joined(const QString& text, const QList<HighlightRun>& runs)
{
    QString out;
    int offset = 0;
    for (const HighlightRun& run : runs) {
        EXPECT_EQ(run.start, offset) << "runs follow each other";
        EXPECT_LT(run.start, run.end) << "no empty run";
        out += text.mid(run.start, run.end - run.start);
        offset = run.end;
    }
    return out;
}

TEST(HighlightRuns, SpellTheWholeTextExactlyOnce)
{
    QStringList texts;
    for (const EntityCase& c : entityCases())
        texts.append(c.text);
    // Each of these holds emoji made of several code points: a skin tone, a flag of two letters, a
    // family held together by joiners, and a keycap that begins with a plain digit. Cutting inside
    // one must still lose no unit.
    texts << QStringLiteral("Morning \U0001F305 over #harbour \U0001F44D\U0001F3FD\U0001F1EF\U0001F1F5 by @ferry.")
          << QStringLiteral("\U0001F305") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 family")
          << QStringLiteral("1\uFE0F\u20E3 keycap");
    for (const QString& text : texts) {
        const QList<HighlightRun> runs = highlightRuns(text);
        EXPECT_EQ(joined(text, runs), text) << text.toStdString();
        QList<HighlightSpan> spans = highlightSpans(text, QTextCharFormat(), PmColors::light(AccentChoice::pelmora));
        QString fromSpans;
        for (const HighlightSpan& s : spans)
            fromSpans += s.text;
        EXPECT_EQ(fromSpans, text);
        // One span per run, also for the empty text, where both lists are empty. Code that looks
        // at a span by position can rely on the run with the same index.
        EXPECT_EQ(spans.size(), runs.size());
    }
}

TEST(HighlightRuns, EmptyTextHasNoRunsPlainTextOne)
{
    EXPECT_TRUE(highlightRuns(u"").isEmpty());
    EXPECT_TRUE(highlightSpans(u"", QTextCharFormat(), PmColors::light(AccentChoice::pelmora)).isEmpty());
    const QString text = QStringLiteral("Café au lait, 東京の朝, Ελληνικά — no entities here.");
    // One run from 0 to the length of the text, without entity and not emoji. The accents, Greek
    // and Japanese letters must not split it.
    EXPECT_EQ(highlightRuns(text), (QList<HighlightRun> { { 0, int(text.size()), std::nullopt, false } }));
    const QList<HighlightSpan> spans = highlightSpans(text, QTextCharFormat(), PmColors::light(AccentChoice::pelmora));
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].text, text);
    EXPECT_TRUE(spans[0].format.properties().isEmpty()) << "takes the style of the text around it";
}

TEST(HighlightRuns, EmojiAreSetApartInPlainTextButNotInsideEntities)
{
    const QString text = QStringLiteral(
        "Hi \U0001F305\U0001F305 there #tag \U0001F44D\U0001F3FD https://x.com/\U0001F305 \u00A9 \u2764");
    const auto piece = [&](const HighlightRun& r) { return text.mid(r.start, r.end - r.start); };
    std::vector<std::pair<QString, QString>> got;
    // The entity is asked first, so a run that belongs to an entity is reported as such whatever
    // its emoji flag says.
    for (const HighlightRun& r : highlightRuns(text))
        got.emplace_back(piece(r),
            r.entity      ? QStringLiteral("entity")
                : r.emoji ? QStringLiteral("emoji")
                          : QStringLiteral("plain"));
    // Emoji side by side share one run: "Hi " is {0, 3} and the two sunrises together are {3, 7}.
    // The thumb and its skin tone also stay in one run, and the sunrise at the end of the URL
    // belongs to the link.
    const std::vector<std::pair<QString, QString>> expected = {
        { QStringLiteral("Hi "), QStringLiteral("plain") },
        { QStringLiteral("\U0001F305\U0001F305"), QStringLiteral("emoji") },
        { QStringLiteral(" there "), QStringLiteral("plain") },
        { QStringLiteral("#tag"), QStringLiteral("entity") },
        { QStringLiteral(" "), QStringLiteral("plain") },
        { QStringLiteral("\U0001F44D\U0001F3FD"), QStringLiteral("emoji") },
        { QStringLiteral(" "), QStringLiteral("plain") },
        { QStringLiteral("https://x.com/\U0001F305"), QStringLiteral("entity") },
        // text-style symbols stay text: no emoji presentation of their own
        { QStringLiteral(" \u00A9 \u2764"), QStringLiteral("plain") },
    };
    EXPECT_EQ(got, expected);
}

TEST(HighlightSpans, LinksUnderlinedInInfoOthersInAccentAtWeight600)
{
    const PmColors colors = PmColors::dark(AccentChoice::coral);
    const QColor info = colors.info.toQColor();
    const QColor accent = colors.accent.toQColor();
    // Only the point size is set, so its presence in a span shows whether that span was built over
    // the base style.
    QTextCharFormat base;
    base.setFontPointSize(15);
    const QString text = QStringLiteral("Go to example.com/a, #tag @me \U0001F305 ok");
    const QList<HighlightSpan> spans = highlightSpans(text, base, colors);
    // The nine pieces are "Go to ", the link, ", ", "#tag", a space, "@me", a space, the sunrise
    // and " ok". The checks below use these positions, so a change to the text moves them all.
    ASSERT_EQ(spans.size(), 9);
    EXPECT_EQ(spans[0].text, QStringLiteral("Go to "));
    EXPECT_EQ(spans[1].text, QStringLiteral("example.com/a"));
    const QTextCharFormat& linkFormat = spans[1].format;
    EXPECT_EQ(linkFormat.foreground().color(), info);
    EXPECT_TRUE(linkFormat.fontUnderline());
    // QColor equality includes the alpha value, so the underline has to be the link's own colour
    // at exactly half opacity, not the opaque one.
    QColor halfInfo = info;
    halfInfo.setAlphaF(0.5f);
    EXPECT_EQ(linkFormat.underlineColor(), halfInfo);
    EXPECT_NE(linkFormat.fontWeight(), QFont::DemiBold);
    EXPECT_EQ(linkFormat.fontPointSize(), 15) << "over the base style";
    // The hashtag and the mention share one style: accent colour and heavier weight, but no
    // underline.
    for (const int i : { 3, 5 }) {
        EXPECT_EQ(spans[i].format.foreground().color(), accent) << spans[i].text.toStdString();
        EXPECT_EQ(spans[i].format.fontWeight(), QFont::DemiBold);
        EXPECT_FALSE(spans[i].format.fontUnderline());
        EXPECT_EQ(spans[i].format.fontPointSize(), 15);
    }
    EXPECT_EQ(spans[3].text, QStringLiteral("#tag"));
    EXPECT_EQ(spans[5].text, QStringLiteral("@me"));
    EXPECT_EQ(spans[7].text, QStringLiteral("\U0001F305"));
    EXPECT_EQ(spans[7].format.fontFamilies().toStringList(), QStringList { emojiFontFamily() });
    EXPECT_EQ(spans[7].format.fontPointSize(), 15);
    // beside emoji the plain text carries the base style, as the emoji runs are made over it
    EXPECT_EQ(spans[6].format.fontPointSize(), 15);
    EXPECT_EQ(spans[8].format.fontPointSize(), 15);
    // a plain piece without emoji has no style of its own
    EXPECT_TRUE(spans[0].format.properties().isEmpty());
    // The difference from spans 6 and 8 is the emoji: those two lie beside one in the same stretch
    // between entities, while ", " stands alone between the link and the hashtag.
    EXPECT_TRUE(spans[2].format.properties().isEmpty());
}

} // namespace rich_text_test
} // namespace pelmora
