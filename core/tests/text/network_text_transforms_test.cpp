/*
 * Checks how text is adapted to a network's markup so that kaomoji such as (^_^) arrive as typed.
 * The path runs from the network id and its emphasis flag to a dialect, and from there to the
 * escaping for CommonMark, the wrapping for MFM, or no change. Both adaptations depend on finding
 * the faces and on skipping code, so those spans are tested alone too. Scripts run by node act as
 * references: a JavaScript search for the spans, and the commonmark and mfm-js parsers for what a
 * reader would finally see.
 */
#include "text/network_text_transforms.h"

#include "characters/kaomoji.h"
#include "model/platform_descriptor.h"
#include "node_oracle.h"
#include "utf16_text.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cctype>

namespace pelmora {
namespace {

using T = NetworkTextTransforms;

using testing::u;

// Writes each span as a pair of start and end, the form in which the script's answer is compared.
Json spansAsJson(const QList<TextSpan>& spans)
{
    Json out = Json::array();
    for (const TextSpan& s : spans)
        out.push_back(Json::array({ s.start, s.end }));
    return out;
}

Json textsAsJson(const QStringList& texts)
{
    Json out = Json::array();
    for (const QString& t : texts)
        out.push_back(toStd(t));
    return out;
}

// True if a single character of the face is MFM markup. The two mfm-js tests use it to share the
// marked faces between them, one taking those to be wrapped and the other the rest.
bool holdsMfmMarkup(const QString& k)
{
    return std::any_of(k.begin(), k.end(), [](QChar c) { return T::isMfmMarkup(c.unicode()); });
}

TEST(NetworkTextTransforms, DialectByEmphasisAndNetworkId)
{
    struct Case {
        const char* id;
        bool rendersEmphasis;
        MarkdownDialect dialect;
    };
    // The flag is decisive: without emphasis the result is none, whatever the id. With it, only
    // telegram, matrix and misskey get something other than CommonMark, and an unknown id such as
    // somewhere_new falls back to CommonMark.
    const Case cases[] = {
        { "reddit", true, MarkdownDialect::commonMark },
        { "lemmy", true, MarkdownDialect::commonMark },
        { "devto", true, MarkdownDialect::commonMark },
        { "hashnode", true, MarkdownDialect::commonMark },
        { "writefreely", true, MarkdownDialect::commonMark },
        { "micropub", true, MarkdownDialect::commonMark },
        { "discord", true, MarkdownDialect::commonMark },
        { "emdash", true, MarkdownDialect::commonMark },
        { "telegram", true, MarkdownDialect::chat },
        { "matrix", true, MarkdownDialect::chat },
        { "misskey", true, MarkdownDialect::mfm },
        { "somewhere_new", true, MarkdownDialect::commonMark },
        { "misskey", false, MarkdownDialect::none },
        { "reddit", false, MarkdownDialect::none },
        { "telegram", false, MarkdownDialect::none },
    };
    for (const Case& c : cases)
        EXPECT_EQ(T::dialectFor(QLatin1String(c.id), c.rendersEmphasis), c.dialect) << c.id << " " << c.rendersEmphasis;
}

// Fills in only what the dialect choice and a readable failure message need.
PlatformDescriptor network(const char* id, bool rendersEmphasis)
{
    PlatformDescriptor descriptor;
    descriptor.id = QLatin1String(id);
    descriptor.name = QLatin1String(id);
    descriptor.text.rendersEmphasis = rendersEmphasis;
    return descriptor;
}

TEST(NetworkTextTransforms, AdaptFollowsTheDescriptor)
{
    const QString text = QStringLiteral("hi (^_^)");
    struct Case {
        PlatformDescriptor descriptor;
        MarkdownDialect dialect;
        QString adapted;
    };
    // The same text for each network, so the differences come from the descriptor alone. The chat
    // dialect renders emphasis and still leaves the face as it is.
    const QList<Case> cases = {
        { network("reddit", true), MarkdownDialect::commonMark, QStringLiteral("hi \\(\\^\\_\\^\\)") },
        { network("brand_new", true), MarkdownDialect::commonMark, QStringLiteral("hi \\(\\^\\_\\^\\)") },
        { network("misskey", true), MarkdownDialect::mfm, QStringLiteral("hi <plain>(^_^)</plain>") },
        { network("telegram", true), MarkdownDialect::chat, text },
        { network("matrix", true), MarkdownDialect::chat, text },
        { network("misskey", false), MarkdownDialect::none, text },
        { network("bluesky", false), MarkdownDialect::none, text },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(T::dialectOf(c.descriptor), c.dialect) << c.descriptor.id.toStdString();
        EXPECT_EQ(T::adapt(text, c.descriptor), c.adapted) << c.descriptor.id.toStdString();
    }
}

TEST(NetworkTextTransforms, AdaptsKaomojiToEachDialect)
{
    struct Case {
        const char16_t* text;
        MarkdownDialect dialect;
        const char16_t* expected;
    };
    // CommonMark puts a backslash before each ASCII punctuation character of a face and leaves the
    // others: (^_^) becomes five escaped pairs, while (^o^) keeps its o bare. MFM wraps the whole
    // face instead, so a backslash that belongs to the face stays single inside the tag. Text
    // around a face is not touched in either case.
    const Case cases[] = {
        { u"hi (^_^) there", MarkdownDialect::commonMark, u"hi \\(\\^\\_\\^\\) there" },
        { u"hi (^_^) there", MarkdownDialect::mfm, u"hi <plain>(^_^)</plain> there" },
        { u"hi (^_^) there", MarkdownDialect::chat, u"hi (^_^) there" },
        { u"hi (^_^) there", MarkdownDialect::none, u"hi (^_^) there" },
        // No MFM markup character in it: MFM leaves it, CommonMark still escapes.
        { u"(^o^)", MarkdownDialect::mfm, u"(^o^)" },
        { u"(^o^)", MarkdownDialect::commonMark, u"\\(\\^o\\^\\)" },
        // Found inside words too.
        { u"abc(^_^)def", MarkdownDialect::commonMark, u"abc\\(\\^\\_\\^\\)def" },
        // Code is left alone: inline spans, fences, and a fence that runs to the end.
        { u"`(^_^)` and (^_^)", MarkdownDialect::commonMark, u"`(^_^)` and \\(\\^\\_\\^\\)" },
        { u"```\n(^_^)\n```\n(^_^)", MarkdownDialect::mfm, u"```\n(^_^)\n```\n<plain>(^_^)</plain>" },
        { u"text\n```\n(^_^) never closed", MarkdownDialect::commonMark, u"text\n```\n(^_^) never closed" },
        { u"text\n```\n(^_^) never closed", MarkdownDialect::mfm, u"text\n```\n(^_^) never closed" },
        // A backtick inside a kaomoji opens no code span.
        { u"(´▽`) and `x`", MarkdownDialect::commonMark, u"\\(´▽\\`\\) and `x`" },
        // The longer kaomoji wins over the one inside it.
        { u"(╯°□°)╯︵ ┻━┻", MarkdownDialect::commonMark, u"\\(╯°□°\\)╯︵ ┻━┻" },
        { u"¯\\_(ツ)_/¯", MarkdownDialect::mfm, u"<plain>¯\\_(ツ)_/¯</plain>" },
        { u"plain words 😀 and no punctuation", MarkdownDialect::commonMark, u"plain words 😀 and no punctuation" },
        { u"", MarkdownDialect::commonMark, u"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(T::adaptTo(u(c.text), c.dialect), u(c.expected))
            << u(c.text).toStdString() << " " << enumNameView(c.dialect);

    const QString words = QStringLiteral("no punctuation here ") + QString::number(7);
    // Equal data pointers show that text without ASCII punctuation comes back sharing the same
    // buffer, not as a rebuilt copy.
    EXPECT_EQ(T::escapeKaomojiForCommonMark(words).constData(), words.constData());
    EXPECT_EQ(T::plainKaomojiForMfm(words).constData(), words.constData());
}

TEST(NetworkTextTransforms, SpansAndCodeRanges)
{
    // Spans count UTF-16 units and exclude their end. The faces start at 0, 7 and 14, and the last
    // is one longer because its raised hand, the slash, belongs to it.
    const QString text = u(u"(^_^) `(T_T)` (^_^)/");
    EXPECT_EQ(T::kaomojiSpans(text), (QList<TextSpan> { { 0, 5 }, { 7, 12 }, { 14, 20 } }));
    // With true as second argument the face between the backticks at 6 and 12 is dropped.
    EXPECT_EQ(T::kaomojiSpans(text, true), (QList<TextSpan> { { 0, 5 }, { 14, 20 } }));
    EXPECT_TRUE(T::kaomojiSpans(QStringLiteral("nothing")).isEmpty());

    // As the global JavaScript search does: a span that overlaps a fence is dropped, and the search goes
    // on after it, so "`c`" is never seen here.
    EXPECT_EQ(T::codeRanges(QStringLiteral("a ```b``` `c` ``` d")), (QList<TextSpan> { { 2, 9 }, { 14, 19 } }));
    // A code span needs at least one character and may not cross a line feed. The backtick at 0
    // has its partner directly behind it and opens nothing; the one at 1 pairs with the one at 3
    // around the space. The one at 7 then pairs with the one at 9, which leaves c outside.
    EXPECT_EQ(T::codeRanges(QStringLiteral("`` `a\nb` `c`")), (QList<TextSpan> { { 1, 4 }, { 7, 10 } }));
    // A fence with nothing behind it is still a range, made of the three backticks alone.
    EXPECT_EQ(T::codeRanges(QStringLiteral("```")), (QList<TextSpan> { { 0, 3 } }));
}

TEST(NetworkTextTransforms, AsciiPunctuationAndMarkedKaomoji)
{
    // Walks all 128 ASCII codes against the C library, then checks the total of 32, so the two
    // cannot agree on an empty set.
    int count = 0;
    for (char16_t c = 0; c < 0x80; ++c) {
        EXPECT_EQ(T::isAsciiPunctuation(c), std::ispunct(static_cast<int>(c)) != 0) << int(c);
        count += T::isAsciiPunctuation(c);
    }
    EXPECT_EQ(count, 32);
    // The full-width backslash only looks like the ASCII one and needs no escape.
    EXPECT_FALSE(T::isAsciiPunctuation(u'＼'));

    const QStringList& marked = T::markedKaomoji();
    ASSERT_FALSE(marked.isEmpty());
    // Longest first, measured in UTF-16 units. The search relies on this order: a short face tried
    // early would claim part of a longer one that contains it.
    for (qsizetype i = 1; i < marked.size(); ++i)
        EXPECT_GE(marked[i - 1].size(), marked[i].size());
    // Checks the list in both directions: a face is in it exactly when it holds at least one ASCII
    // punctuation character.
    for (const QString& k : allKaomoji()) {
        const bool punctuated
            = std::any_of(k.begin(), k.end(), [](QChar c) { return T::isAsciiPunctuation(c.unicode()); });
        EXPECT_EQ(marked.contains(k), punctuated) << k.toStdString();
    }
}

// node runs the search and the code patterns as written for JavaScript, on random texts made of
// kaomoji, their pieces, backticks and line feeds.
TEST(NetworkTextTransforms, SpansAgreeWithTheJavaScriptAlgorithm)
{
    // The single brackets, carets and underscores can fall together into a face by chance or leave
    // one incomplete, and the backticks put code around faces or cut through them.
    QStringList pieces = { QStringLiteral("`"), QStringLiteral("```"), QStringLiteral("\n"), QStringLiteral(" "),
        QStringLiteral("word"), QStringLiteral("("), QStringLiteral("^"), QStringLiteral("_"), QStringLiteral(")"),
        u(u"😀") };
    const QStringList& marked = T::markedKaomoji();
    QRandomGenerator random(1612);
    // Adds thirty picks from the marked faces, with repeats possible.
    for (int i = 0; i < 30; ++i)
        pieces << marked[random.bounded(static_cast<int>(marked.size()))];
    QStringList texts = { u(u"(╯°□°)╯︵ ┻━┻"), u(u"(^_^)(^_^)"), u(u"```(^_^)``` `(^_^)` (^_^)") };
    for (int i = 0; i < 1500; ++i) {
        QString text;
        // From 1 to 11 pieces, as the upper bound is exclusive.
        const int length = random.bounded(1, 12);
        for (int k = 0; k < length; ++k)
            text += pieces[random.bounded(static_cast<int>(pieces.size()))];
        texts << text;
    }
    Json kaomoji = Json::array();
    for (const QString& k : marked)
        kaomoji.push_back(toStd(k));
    // The face list travels with the texts, so both searches try the same faces in the same order,
    // and a difference can come only from the search itself.
    const Json expected = testing::runNodeOracle(
        QStringLiteral("kaomoji_spans.js"), Json { { "kaomoji", kaomoji }, { "texts", textsAsJson(texts) } });
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(texts.size()));
    int mismatches = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const Json all = spansAsJson(T::kaomojiSpans(texts[i]));
        const Json outside = spansAsJson(T::kaomojiSpans(texts[i], true));
        // The script also reports the length of each text. JavaScript strings count UTF-16 units
        // as QString does, so equal lengths show that the text crossed over intact and the offsets
        // are comparable.
        const Json& node = expected[static_cast<std::size_t>(i)];
        // Kaomoji of equal length may be found either way round where they overlap; the lists here
        // have none that overlap, so the spans must agree exactly.
        EXPECT_EQ(node["length"], texts[i].size());
        // One mismatch per text, whether the full list, the list outside code or both differ.
        if ((all != node["all"] || outside != node["outsideCode"]) && ++mismatches <= 10)
            ADD_FAILURE() << toStd(texts[i]) << "\n ours: " << all.dump() << " " << outside.dump()
                          << "\n node: " << node.dump();
    }
    EXPECT_EQ(mismatches, 0);
}

// The commonmark reference parser reads every escaped kaomoji back as the very same characters.
TEST(NetworkTextTransforms, EscapedKaomojiRenderLiterallyInCommonMark)
{
    QStringList originals;
    QStringList escaped;
    QStringList unescaped;
    for (const QString& k : T::markedKaomoji()) {
        // The face appears twice because a marker that occurs once in it may find its partner in
        // the second copy and turn the words between into emphasis.
        const QString text = QStringLiteral("a ") + k + QStringLiteral(" b ") + k + QStringLiteral(" c");
        originals << text;
        escaped << T::escapeKaomojiForCommonMark(text);
        unescaped << text;
    }
    // Escaped texts come first and the raw ones after them, so the raw form of text i is found at
    // originals.size() + i.
    const Json read = testing::runNodeOracle(QStringLiteral("commonmark_literal.js"), textsAsJson(escaped + unescaped));
    ASSERT_EQ(read.size(), static_cast<std::size_t>(escaped.size() * 2));
    int mangledWithoutEscaping = 0;
    for (qsizetype i = 0; i < originals.size(); ++i) {
        const Json& ours = read[static_cast<std::size_t>(i)];
        EXPECT_EQ(ours["literal"], toStd(originals[i])) << toStd(escaped[i]);
        // Exactly one text node in one paragraph: matching characters alone would not show that no
        // emphasis, list or link was made on the way.
        EXPECT_EQ(ours["types"], Json::parse(R"(["document","paragraph","text"])")) << toStd(escaped[i]);
        const Json& raw = read[static_cast<std::size_t>(originals.size() + i)];
        // A raw text counts as mangled if its characters changed or if the tree has more or fewer
        // than the three expected nodes.
        if (raw["literal"] != toStd(originals[i]) || raw["types"].size() != 3)
            ++mangledWithoutEscaping;
    }
    // The escaping is needed: left alone, some of these faces turn into markup.
    EXPECT_GT(mangledWithoutEscaping, 0);
}

// mfm-js, Misskey's own parser, reads each wrapped kaomoji as one plain node.
TEST(NetworkTextTransforms, WrappedKaomojiParseAsOnePlainNodeInMfm)
{
    QStringList kaomoji;
    QStringList wrapped;
    for (const QString& k : T::markedKaomoji()) {
        if (!holdsMfmMarkup(k))
            continue;
        // Both lists grow together, past the skip above, so an index means the same face in each.
        kaomoji << k;
        wrapped << T::plainKaomojiForMfm(QStringLiteral("a ") + k + QStringLiteral(" b"));
    }
    ASSERT_FALSE(kaomoji.isEmpty());
    const Json parsed = testing::runNodeOracle(QStringLiteral("mfm_parse.js"), textsAsJson(wrapped));
    ASSERT_EQ(parsed.size(), static_cast<std::size_t>(kaomoji.size()));
    for (qsizetype i = 0; i < kaomoji.size(); ++i) {
        // The words on both sides must stay outside the plain node, and the face inside it must be
        // unchanged, with no marks of its own parsed.
        const Json expected = Json::array({ Json::array({ "text", "a " }), Json::array({ "plain", toStd(kaomoji[i]) }),
            Json::array({ "text", " b" }) });
        EXPECT_EQ(parsed[static_cast<std::size_t>(i)], expected) << toStd(wrapped[i]);
    }
}

// The faces MFM leaves unwrapped must be safe as they are: mfm-js finds no markup in them (an emoji
// such as a heart is drawn as an emoji, which changes nothing).
TEST(NetworkTextTransforms, UnwrappedKaomojiHoldNoMfmMarkup)
{
    QStringList texts;
    for (const QString& k : T::markedKaomoji()) {
        if (!holdsMfmMarkup(k)) {
            texts << QStringLiteral("a ") + k + QStringLiteral(" b");
            // First our own side: a face without markup characters passes through without a tag.
            // The parser then confirms below that none was needed.
            EXPECT_EQ(T::plainKaomojiForMfm(texts.back()), texts.back());
        }
    }
    ASSERT_FALSE(texts.isEmpty());
    const Json parsed = testing::runNodeOracle(QStringLiteral("mfm_parse.js"), textsAsJson(texts));
    ASSERT_EQ(parsed.size(), static_cast<std::size_t>(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QString joined;
        // A node arrives as an array with its type first and its content second.
        for (const Json& node : parsed[static_cast<std::size_t>(i)]) {
            const std::string type = node[0].get<std::string>();
            EXPECT_TRUE(type == "text" || type == "unicodeEmoji") << toStd(texts[i]) << ": " << type;
            // Emoji nodes are left out of the joined text, so a face may come back incomplete.
            // That is why only the words at both ends are compared afterwards.
            if (type == "text")
                joined += toQString(node[1].get<std::string>());
        }
        EXPECT_TRUE(joined.startsWith(u"a ") && joined.endsWith(u" b")) << toStd(texts[i]);
    }
}

TEST(NetworkTextTransforms, AMegabyteOfTextIsAdapted)
{
    QString text;
    // Each repeat mixes faces in open text, in a code span and inside a fence, with a row of open
    // brackets that begins no face.
    while (text.size() < 1'000'000)
        text += u(u"Morning (^_^) and `code (T_T)` then ¯\\_(ツ)_/¯ words ((((( ```\nfence (^o^)\n``` ");
    const QString escaped = T::escapeKaomojiForCommonMark(text);
    // The faces outside code gain backslashes or tags, so both results must be longer than the
    // input.
    EXPECT_GT(escaped.size(), text.size());
    EXPECT_GT(T::plainKaomojiForMfm(text).size(), text.size());
    // A million punctuation characters without a single face: only faces are escaped, so the text
    // stays as it is, although a search has many places to start from.
    QString punctuation(1'000'000, u'(');
    EXPECT_EQ(T::escapeKaomojiForCommonMark(punctuation), punctuation);
}

} // namespace
} // namespace pelmora
