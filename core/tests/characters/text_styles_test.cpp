/*
 * Checks the text styles as loaded from the character assets: the list of kinds and its search,
 * the letter tables, and turning text into a style and back. apply() sends a kind to a letter
 * table, to the upside-down turn or to combining marks, and plain() undoes styling through a
 * reverse map and by dropping marks. Most tests share the one TextStyles object from styles(); the
 * JSON test builds small ones of its own to see how conflicts and bad input are handled. ICU
 * serves as an independent reference for the tables.
 */
#include "characters/character_catalog.h"
#include "characters/text_styles.h"

#include "utf16_text.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace pelmora {
namespace {

const TextStyles& styles()
{
    // Read and parsed on the first call only; later calls get the same object. The lambda returns
    // a value, so it has to use EXPECT_TRUE: the ASSERT macros need a function that returns void.
    static const TextStyles loaded = [] {
        QFile file(characterAssetPath(QStringLiteral("text_styles.json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // Must stay alive through the decoding below, since the string_view only points into it.
        const QByteArray bytes = file.readAll();
        return TextStyles::fromJson(
            decodeJson(std::string_view(bytes.constData(), bytes.size()), QStringLiteral("text_styles.json")));
    }();
    return loaded;
}

QString nfkc(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    // A shared instance that belongs to ICU and must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
    const icu::UnicodeString in(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    const icu::UnicodeString out = normalizer->normalize(in, status);
    EXPECT_TRUE(U_SUCCESS(status));
    // Copies the characters, as the buffer dies with the local ICU string.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

using testing::u;

TEST(TextStyleKind, TwentySixStylesInDeclaredOrderWithTheirMethods)
{
    const auto& kinds = allTextStyleKinds();
    ASSERT_EQ(kinds.size(), 26);
    EXPECT_EQ(kinds.front(), TextStyleKind::bold);
    EXPECT_EQ(kinds.back(), TextStyleKind::zalgo);
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        // The order of the enum carries meaning here: indexes 0 to 21 are letter tables, 22 is
        // upside down and 23 to 25 add marks. A new style put in the middle shifts these limits.
        const TextStyleMethod expected = i < 22 ? TextStyleMethod::letterTable
            : i == 22                           ? TextStyleMethod::upsideDown
                                                : TextStyleMethod::combiningMarks;
        EXPECT_EQ(textStyleMethod(kinds[i]), expected) << enumName(kinds[i]).toStdString();
        EXPECT_FALSE(textStyleLabel(kinds[i]).isEmpty());
        for (const QString& keyword : textStyleKeywords(kinds[i]))
            EXPECT_EQ(keyword, keyword.toLower());
    }
    EXPECT_EQ(kinds[21], TextStyleKind::smallCaps);
}

TEST(TextStyleKind, MatchesEveryQueryWordInTheLabelOrKeywords)
{
    struct Case {
        const char16_t* query;
        TextStyleKind kind;
        bool matches;
    };
    // The query is split at spaces and case is ignored. Part of a word is enough, so "ital" finds
    // italic, but each word must be found: "bold ital" fails for plain bold. A query without words
    // matches any style.
    const Case cases[] = {
        { u"bold ital", TextStyleKind::boldItalic, true },
        { u"  BOLD   Italic ", TextStyleKind::boldItalic, true },
        { u"bold ital", TextStyleKind::bold, false },
        { u"", TextStyleKind::zalgo, true },
        { u"   ", TextStyleKind::fraktur, true },
        { u"gothic", TextStyleKind::fraktur, true },
        { u"vapor", TextStyleKind::fullwidth, true },
        { u"flip", TextStyleKind::upsideDown, true },
        { u"glitch", TextStyleKind::bold, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(textStyleMatches(c.kind, u(c.query)), c.matches)
            << u(c.query).toStdString() << " " << enumName(c.kind).toStdString();
}

// ICU is the reference: every letter-table character must fold back to its plain letter under NFKC,
// where Unicode gives it a compatibility decomposition at all.
TEST(TextStyles, LetterTablesAgreeWithUnicodeCompatibilityDecompositions)
{
    // Left out are the styles whose characters have no such decomposition, such as small capitals
    // and the negative circles. Squared and parenthesized letters fold to something other than the
    // plain key and are checked separately below.
    const TextStyleKind decomposing[] = { TextStyleKind::bold, TextStyleKind::italic, TextStyleKind::boldItalic,
        TextStyleKind::script, TextStyleKind::boldScript, TextStyleKind::fraktur, TextStyleKind::boldFraktur,
        TextStyleKind::doubleStruck, TextStyleKind::sans, TextStyleKind::sansBold, TextStyleKind::sansItalic,
        TextStyleKind::sansBoldItalic, TextStyleKind::monospace, TextStyleKind::fullwidth, TextStyleKind::circled,
        TextStyleKind::superscript, TextStyleKind::subscript };
    for (TextStyleKind kind : decomposing) {
        const auto table = styles().table(kind);
        // 52 is both cases of 26 letters. Unicode has far fewer subscript letters, hence the lower
        // floor.
        EXPECT_GE(table.size(), kind == TextStyleKind::subscript ? 30 : 52) << enumName(kind).toStdString();
        for (auto it = table.begin(); it != table.end(); ++it) {
            QString expected = it.key();
            if (expected == u"-")
                expected = u(u"\u2212"); // the superscript and subscript minus fold to the minus sign
            // Two results are accepted because only "-" can make expected differ from the key. The
            // superscript minus folds to U+2212, while a fullwidth hyphen such as U+FF0D folds to
            // "-" itself.
            if (nfkc(it.value()) != expected && nfkc(it.value()) != it.key())
                ADD_FAILURE() << enumName(kind).toStdString() << ": " << it.key().toStdString() << " -> "
                              << it.value().toStdString();
        }
    }
    // These characters show capitals only, so "a" and "A" share one and both must fold to "A".
    const auto squared = styles().table(TextStyleKind::squared);
    for (auto it = squared.begin(); it != squared.end(); ++it)
        EXPECT_EQ(nfkc(it.value()), it.key().toUpper());
    // The fold keeps the brackets: ⒤ becomes "(i)".
    const auto parenthesized = styles().table(TextStyleKind::parenthesized);
    for (auto it = parenthesized.begin(); it != parenthesized.end(); ++it)
        EXPECT_EQ(nfkc(it.value()), u"(" + it.key() + u")");
}

TEST(TextStyles, ApplyGivesEachStyle)
{
    struct Case {
        TextStyleKind kind;
        const char16_t* expected;
    };
    // "Hi z1!" brings a capital, small letters, a space, a digit and punctuation. A character
    // without an entry in the table stays as it is, which is why italic keeps "1" and subscript
    // keeps "H". Strikethrough and underline mark the space as well. Zalgo is missing here because
    // its marks depend on a seed; it has its own tests below.
    const Case cases[] = {
        { TextStyleKind::bold, u"𝐇𝐢 𝐳𝟏!" },
        { TextStyleKind::italic, u"𝐻𝑖 𝑧1!" },
        { TextStyleKind::boldItalic, u"𝑯𝒊 𝒛1!" },
        { TextStyleKind::script, u"ℋ𝒾 𝓏1!" },
        { TextStyleKind::boldScript, u"𝓗𝓲 𝔃1!" },
        { TextStyleKind::fraktur, u"ℌ𝔦 𝔷1!" },
        { TextStyleKind::boldFraktur, u"𝕳𝖎 𝖟1!" },
        { TextStyleKind::doubleStruck, u"ℍ𝕚 𝕫𝟙!" },
        { TextStyleKind::sans, u"𝖧𝗂 𝗓𝟣!" },
        { TextStyleKind::sansBold, u"𝗛𝗶 𝘇𝟭!" },
        { TextStyleKind::sansItalic, u"𝘏𝘪 𝘻1!" },
        { TextStyleKind::sansBoldItalic, u"𝙃𝙞 𝙯1!" },
        { TextStyleKind::monospace, u"𝙷𝚒 𝚣𝟷!" },
        { TextStyleKind::fullwidth, u"Ｈｉ ｚ１！" },
        { TextStyleKind::circled, u"Ⓗⓘ ⓩ①!" },
        { TextStyleKind::circledNegative, u"🅗🅘 🅩❶!" },
        { TextStyleKind::squared, u"🄷🄸 🅉1!" },
        { TextStyleKind::squaredNegative, u"🅷🅸 🆉1!" },
        { TextStyleKind::parenthesized, u"🄗⒤ ⒵⑴!" },
        { TextStyleKind::superscript, u"ᴴⁱ ᶻ¹!" },
        { TextStyleKind::subscript, u"Hᵢ z₁!" },
        { TextStyleKind::smallCaps, u"ʜɪ ᴢ1!" },
        { TextStyleKind::upsideDown, u"¡Ɩz ᴉH" },
        { TextStyleKind::strikethrough, u"H\u0336i\u0336 \u0336z\u03361\u0336!\u0336" },
        { TextStyleKind::underline, u"H\u0332i\u0332 \u0332z\u03321\u0332!\u0332" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(styles().apply(c.kind, QStringLiteral("Hi z1!")), u(c.expected)) << enumName(c.kind).toStdString();
}

TEST(TextStyles, PlainTurnsEveryStyleBackByTheReverseMap)
{
    const QString text = QStringLiteral("The quick brown fox, 2 jumps!");
    struct Case {
        TextStyleKind kind;
        QString expected;
    };
    const QList<Case> cases = {
        // Tables that fold capital and small letters together come back as one of them: the smallest
        // plain letter (the capital), but for small capitals the largest (the small letter).
        { TextStyleKind::squared, QStringLiteral("THE QUICK BROWN FOX, 2 JUMPS!") },
        { TextStyleKind::squaredNegative, QStringLiteral("THE QUICK BROWN FOX, 2 JUMPS!") },
        { TextStyleKind::circledNegative, QStringLiteral("THE QUICK BROWN FOX, 2 JUMPS!") },
        { TextStyleKind::smallCaps, QStringLiteral("the quick brown fox, 2 jumps!") },
        { TextStyleKind::strikethrough, text },
        { TextStyleKind::underline, text },
        { TextStyleKind::zalgo, text },
    };
    for (TextStyleKind kind : allTextStyleKinds()) {
        if (kind == TextStyleKind::upsideDown)
            continue; // turning over adds nothing to the reverse map
        // A style not listed in cases must give the text back exactly, because its table keeps
        // capital and small letters apart. A letter the table lacks was never changed, so it comes
        // back too.
        QString expected = text;
        for (const Case& c : cases) {
            if (c.kind == kind)
                expected = c.expected;
        }
        const QString styled = styles().apply(kind, text);
        if (kind != TextStyleKind::subscript) { // subscript has no letters for most of the words
            EXPECT_NE(styled, text) << enumName(kind).toStdString();
        }
        EXPECT_EQ(styles().plain(styled), expected) << enumName(kind).toStdString();
    }
}

TEST(TextStyles, ApplyingAStyleReplacesTheOldOne)
{
    const QString italic = styles().apply(TextStyleKind::italic, QStringLiteral("word"));
    EXPECT_EQ(italic, u(u"𝑤𝑜𝑟𝑑"));
    // The bold table is keyed by plain letters, so 𝑤 has to become "w" before it can turn into 𝐰.
    // Without that step the italic letters would pass through unchanged.
    EXPECT_EQ(styles().apply(TextStyleKind::bold, italic), u(u"𝐰𝐨𝐫𝐝"));
    const QString struck = styles().apply(TextStyleKind::strikethrough, QStringLiteral("ab"));
    EXPECT_EQ(styles().apply(TextStyleKind::underline, struck), u(u"a\u0332b\u0332"));
}

TEST(TextStyles, PlainKeepsASingleAccentAndDropsPilesOfMarks)
{
    // Makes the next check meaningful: the accent is itself one of the zalgo marks, yet it
    // survives when it stands alone. Two marks on one letter count as a pile and both go. The
    // strike mark U+0336 is dropped even when single.
    ASSERT_TRUE(styles().zalgoAbove().contains(0x0301));
    EXPECT_EQ(styles().plain(u(u"cafe\u0301")), u(u"cafe\u0301"));
    EXPECT_EQ(styles().plain(u(u"e\u0301\u0316")), u(u"e"));
    EXPECT_EQ(styles().plain(u(u"a\u0336b\u0336\n")), QStringLiteral("ab\n"));
    EXPECT_EQ(styles().plain(u(u"𝐀 ℎ 😀")), u(u"A h 😀"));
}

TEST(TextStyles, StrikeAndUnderlineLeaveLineEndsAlone)
{
    // The mark goes before the line end, never after "\r" or "\n", and the "\r\n" pair stays
    // together.
    EXPECT_EQ(styles().apply(TextStyleKind::strikethrough, u(u"a\nb\r\nc")), u(u"a\u0336\nb\u0336\r\nc\u0336"));
    // A cluster of its own gets one mark, not one per code point.
    EXPECT_EQ(styles().apply(TextStyleKind::underline, u(u"👍🏽")), u(u"👍🏽\u0332"));
}

TEST(TextStyles, UpsideDownReversesClustersLineByLine)
{
    // Lines keep their order; only the clusters within a line are reversed. Reversing code points
    // instead would put the skin tone before its hand and move the accent from the "e" to the "x".
    // An accented "e" is looked up as a whole cluster, so it stays upright.
    EXPECT_EQ(styles().upsideDown(QStringLiteral("ab\ncd")), u(u"qɐ\npɔ"));
    EXPECT_EQ(styles().upsideDown(u(u"a👍🏽!")), u(u"¡👍🏽ɐ"));
    EXPECT_EQ(styles().upsideDown(u(u"e\u0301x")), u(u"xe\u0301"));
    EXPECT_EQ(styles().upsideDown(QString()), QString());
    EXPECT_EQ(styles().upsideDown(QStringLiteral("\n")), QStringLiteral("\n"));
}

TEST(TextStyles, ZalgoIsStableAndBuriesOnlyVisibleClusters)
{
    EXPECT_EQ(styles().zalgo(QString()), QString());
    EXPECT_EQ(styles().zalgo(QStringLiteral("   ")), QStringLiteral("   "));
    const QString text = u(u"Hello, wörld 👍🏽\nbye");
    const QString once = styles().zalgo(text);
    // The marks are derived from the text alone, so a second run must give the same ones.
    EXPECT_EQ(once, styles().zalgo(text));
    EXPECT_NE(once, styles().zalgo(QStringLiteral("Hello, world")));
    // This works because at least two marks are added to a visible cluster. A single one could
    // pass for a real accent, which plain() keeps.
    EXPECT_EQ(styles().plain(once), text);

    // After each visible character come two or three marks from the lists, and nothing else.
    const QString simple = QStringLiteral("abc def");
    // Taken as code points so that the output can be compared with the mark lists, which hold code
    // points too.
    const QList<uint> out = styles().zalgo(simple).toUcs4();
    QSet<uint> marks;
    for (char32_t m : styles().zalgoAbove())
        marks.insert(m);
    for (char32_t m : styles().zalgoBelow())
        marks.insert(m);
    // Walks the output beside the input: one plain character, then the run of marks behind it. The
    // final check that i reached the end shows that nothing else was added.
    qsizetype i = 0;
    for (QChar c : simple) {
        ASSERT_LT(i, out.size());
        EXPECT_EQ(out[i++], c.unicode());
        int count = 0;
        while (i < out.size() && marks.contains(out[i])) {
            ++count;
            ++i;
        }
        if (c == u' ') {
            EXPECT_EQ(count, 0);
        } else {
            EXPECT_TRUE(count == 2 || count == 3) << count;
        }
    }
    EXPECT_EQ(i, out.size());
}

// The seed and xorshift steps written out by hand for the text "a": seed = 625341585 * 31 + 97 mod 2^31.
TEST(TextStyles, ZalgoFollowsTheSeededSteps)
{
    // The arithmetic relies on 32-bit unsigned values, where a left shift drops the high bits.
    // With a wider type the right shift would bring them back and the sequence would differ.
    auto step = [](std::uint32_t x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    // The product is about 19.4 billion and needs 64 bits before the remainder is taken. The seed
    // comes to 58236400.
    const std::uint32_t seed = static_cast<std::uint32_t>((625341585ull * 31 + 97) % 2147483648ull);
    const std::uint32_t d = step(seed);
    QString expected = QStringLiteral("a");
    std::uint32_t previous = d;
    // The first step decides the number of marks: d is odd for this seed, so there are three. A
    // mark then uses two more steps: an odd r picks the list below and an even r the one above,
    // and s picks the place in that list. s also starts the next round, so one skipped step
    // changes all later marks.
    for (unsigned i = 0; i < 2 + d % 2; ++i) {
        const std::uint32_t r = step(previous);
        const auto& list = r % 2 ? styles().zalgoBelow() : styles().zalgoAbove();
        const std::uint32_t s = step(r);
        const char32_t mark = list[s % list.size()];
        expected += QString::fromUcs4(&mark, 1);
        previous = s;
    }
    EXPECT_EQ(styles().zalgo(QStringLiteral("a")), expected);
}

TEST(TextStyles, FromJsonRefusesMissingOrMistypedParts)
{
    // A table for an unknown style is passed over, not refused.
    const Json good = Json::parse(R"({"tables": {"bold": {"a": "X"}, "unknownStyle": {"a": "Y"}},
                                      "upsideDown": {"a": "b"}, "zalgoAbove": [769], "zalgoBelow": [790]})");
    const TextStyles parsed = TextStyles::fromJson(good);
    EXPECT_EQ(parsed.apply(TextStyleKind::bold, QStringLiteral("ab")), QStringLiteral("Xb"));
    EXPECT_EQ(parsed.plain(QStringLiteral("X")), QStringLiteral("a"));
    // A style without a table leaves the text as it is.
    EXPECT_EQ(parsed.apply(TextStyleKind::script, QStringLiteral("ab")), QStringLiteral("ab"));

    // One styled character for several plain ones: within a table the smallest plain one wins (the largest
    // for small capitals), and between tables the later style.
    const TextStyles shared = TextStyles::fromJson(Json::parse(R"({"tables": {
        "monospace": {"f": "W"}, "bold": {"b": "Z", "a": "Z"}, "smallCaps": {"c": "Q", "d": "Q"}, "italic": {"e": "W"}},
        "upsideDown": {}, "zalgoAbove": [], "zalgoBelow": []})"));
    // Z stands for "a" and "b" in bold and gives "a". Q stands for "c" and "d" in small capitals
    // and gives "d". W is "e" in italic and "f" in monospace; monospace wins as the later style,
    // although the JSON names it first.
    EXPECT_EQ(shared.plain(QStringLiteral("ZQW")), QStringLiteral("adf"));

    struct Case {
        const char* json;
        const char* fragment;
    };
    // Each entry breaks one part of an otherwise acceptable object, except the last, where the
    // outermost value is a list. 55296 is 0xD800, a surrogate, which is a number but not a
    // character that could be used as a mark.
    const Case cases[] = {
        { R"({"upsideDown": {}, "zalgoAbove": [], "zalgoBelow": []})", "\"tables\" is missing" },
        { R"({"tables": [], "upsideDown": {}, "zalgoAbove": [], "zalgoBelow": []})", "\"tables\" must be an object" },
        { R"({"tables": {"bold": 3}, "upsideDown": {}, "zalgoAbove": [], "zalgoBelow": []})", "must be an object" },
        { R"({"tables": {}, "zalgoAbove": [], "zalgoBelow": []})", "\"upsideDown\" is missing" },
        { R"({"tables": {}, "upsideDown": "x", "zalgoAbove": [], "zalgoBelow": []})",
            "\"upsideDown\" must be an object" },
        { R"({"tables": {}, "upsideDown": {}, "zalgoBelow": []})", "\"zalgoAbove\" is missing" },
        { R"({"tables": {}, "upsideDown": {}, "zalgoAbove": {}, "zalgoBelow": []})", "\"zalgoAbove\" must be a list" },
        { R"({"tables": {}, "upsideDown": {}, "zalgoAbove": [], "zalgoBelow": ["x"]})", "must hold code points" },
        { R"({"tables": {}, "upsideDown": {}, "zalgoAbove": [55296], "zalgoBelow": []})", "must hold code points" },
        { R"([])", "must be an object" },
    };
    for (const Case& c : cases) {
        try {
            TextStyles::fromJson(Json::parse(c.json));
            // Reached only when fromJson() returns without throwing.
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const JsonReadException& e) {
            EXPECT_NE(e.message().indexOf(QLatin1String(c.fragment)), -1) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith(u"Could not read the text styles")) << e.message().toStdString();
        }
    }
}

TEST(TextStyles, AMegabyteOfTextGoesThroughEveryOperation)
{
    QString text;
    while (text.size() < 1'000'000)
        text += u(u"Ünïcode *text* with 👍🏽 and e\u0301\u0316\u0317 marks\r\n");
    // One style of each method over the whole megabyte, every style over a slice of it.
    for (TextStyleKind kind : { TextStyleKind::bold, TextStyleKind::upsideDown, TextStyleKind::strikethrough })
        EXPECT_GT(styles().apply(kind, text).size(), text.size() / 2) << enumName(kind).toStdString();
    // Compared with the plain form and not with the text itself, because the sentence contains an
    // "e" with three marks, which plain() strips even without any zalgo.
    EXPECT_EQ(styles().plain(styles().zalgo(text)), styles().plain(text));
    const QString slice = text.left(20'000);
    for (TextStyleKind kind : allTextStyleKinds())
        EXPECT_FALSE(styles().apply(kind, slice).isEmpty()) << enumName(kind).toStdString();
}

} // namespace
} // namespace pelmora
