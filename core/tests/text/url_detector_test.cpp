#include "text/url_detector.h"

#include "node_oracle.h"
#include "text/text_entities.h"
#include "text/white_space.h"

#include <QRandomGenerator>

#include <algorithm>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::runNodeOracle;

struct LinkCase {
    const char16_t* text;
    QList<UrlMatch> links;
};

QString describe(const QList<UrlMatch>& links)
{
    QStringList out;
    for (const UrlMatch& link : links)
        out.append(QStringLiteral("[%1,%2 %3 %4]").arg(link.start).arg(link.end).arg(link.text).arg(link.hasScheme));
    return out.join(u' ');
}

// Pinned cases; the same texts also go through the JavaScript reference below.
const QList<LinkCase>& linkCases()
{
    static const QList<LinkCase> cases = {
        { u"See https://example.com/a.", { { 4, 25, QStringLiteral("https://example.com/a"), true } } },
        { u"Go to https://example.com, then home", { { 6, 25, QStringLiteral("https://example.com"), true } } },
        { u"\"https://example.com/x\"", { { 1, 22, QStringLiteral("https://example.com/x"), true } } },
        { u"Wow https://example.com!", { { 4, 23, QStringLiteral("https://example.com"), true } } },
        { u"(see https://en.wikipedia.org/wiki/Foo_(bar))",
            { { 5, 44, QStringLiteral("https://en.wikipedia.org/wiki/Foo_(bar)"), true } } },
        { u"(https://example.com/a)", { { 1, 22, QStringLiteral("https://example.com/a"), true } } },
        { u"trailing https://example.com/a_*>]}", { { 9, 30, QStringLiteral("https://example.com/a"), true } } },
        { u"HTTP://EXAMPLE.COM/Caps", { { 0, 23, QStringLiteral("HTTP://EXAMPLE.COM/Caps"), true } } },
        // a 64-letter label is not a host
        { u"https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com/", {} },
        // 63 letters still is
        { u"https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com",
            { { 0, 75, QStringLiteral("https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com"),
                true } } },
        { u"https://bücher.de/x", { { 0, 19, QStringLiteral("https://bücher.de/x"), true } } },
        { u"https://user:pw@host.example:8080/p?q=1#f",
            { { 0, 41, QStringLiteral("https://user:pw@host.example:8080/p?q=1#f"), true } } },
        { u"visit example.com today", { { 6, 17, QStringLiteral("example.com"), false } } },
        { u"www.example.co.uk:8080/path?x=1.",
            { { 0, 31, QStringLiteral("www.example.co.uk:8080/path?x=1"), false } } },
        // an unlisted domain is no link, but a listed one it begins with is ("in" of "invalid")
        { u"example.invalid and foo.unknowntld", { { 0, 10, QStringLiteral("example.in"), false } } },
        { u"mail me at jane.doe@example.com or x@y.io", {} },
        { u"@user@mastodon.social says hi", {} },
        { u"/path/example.com a-example.com _x.com", { { 18, 31, QStringLiteral("a-example.com"), false } } },
        { u"wordexample.com", { { 0, 15, QStringLiteral("wordexample.com"), false } } },
        { u"https://example.com/x and example.org",
            { { 0, 21, QStringLiteral("https://example.com/x"), true },
                { 26, 37, QStringLiteral("example.org"), false } } },
        { u"see example.community now", { { 4, 15, QStringLiteral("example.com"), false } } },
        { u"xhttps://example.com", {} },
        { u"/https://example.com", {} },
        { u"\u00A0https://a.io\u00A0b \u2066https://b.io\u2069",
            { { 1, 13, QStringLiteral("https://a.io"), true }, { 17, 29, QStringLiteral("https://b.io"), true } } },
        // JavaScript's "i" without Unicode mode does not fold U+017F into "s"
        { u"http\u017F://example.com", {} },
        { u"\U0001F600 https://emoji.example/\U0001F600 ok",
            { { 3, 27, QStringLiteral("https://emoji.example/\U0001F600"), true } } },
        // a bare domain starts only after none of [A-Za-z0-9_@./-], and a non-ASCII letter is none of them
        { u"_example.com -example.com @example.com /example.com .example.com x..example.com", {} },
        { u"\u00E9example.com and \u6771\u4EACexample.org",
            { { 1, 12, QStringLiteral("example.com"), false }, { 19, 30, QStringLiteral("example.org"), false } } },
        { u"www.example.com", { { 0, 15, QStringLiteral("www.example.com"), false } } },
        { u"ends with example.com", { { 10, 21, QStringLiteral("example.com"), false } } },
        { u"1.2.3 a.1.example.co", { { 6, 20, QStringLiteral("a.1.example.co"), false } } },
        // after "_" no domain starts, not even where the search goes on after a match
        { u"example.com_x.org", { { 0, 11, QStringLiteral("example.com"), false } } },
        { u"see https://a.io/x then b.example.org/p",
            { { 4, 18, QStringLiteral("https://a.io/x"), true },
                { 24, 39, QStringLiteral("b.example.org/p"), false } } },
        // a bare domain before a link with a scheme, whose own domains are no links of their own
        { u"a.io inside https://x.io/a.io/b.com",
            { { 0, 4, QStringLiteral("a.io"), false }, { 12, 35, QStringLiteral("https://x.io/a.io/b.com"), true } } },
        { u"https://a.io/https://b.io http:// https://",
            { { 0, 25, QStringLiteral("https://a.io/https://b.io"), true } } },
        // white space is JavaScript's \s (text/white_space.h): U+0085 is none, so a link runs across it and
        // starts right after it; U+2028, U+2029, U+FEFF and U+205F end a link
        { u"see https://a.io/x\u0085word and b.io/y\u0085word",
            { { 4, 23, QStringLiteral("https://a.io/x\u0085word"), true },
                { 28, 39, QStringLiteral("b.io/y\u0085word"), false } } },
        { u"\u0085https://a.io \u0085example.com",
            { { 1, 13, QStringLiteral("https://a.io"), true }, { 15, 26, QStringLiteral("example.com"), false } } },
        { u"https://a.io\u2028b https://b.io\u2029c https://c.io\uFEFFd https://d.io\u205Fe",
            { { 0, 12, QStringLiteral("https://a.io"), true }, { 15, 27, QStringLiteral("https://b.io"), true },
                { 30, 42, QStringLiteral("https://c.io"), true }, { 45, 57, QStringLiteral("https://d.io"), true } } },
        // format characters are no white space either
        { u"https://a.io/\u180Eb https://b.io/\u200Bc",
            { { 0, 15, QStringLiteral("https://a.io/\u180Eb"), true },
                { 16, 31, QStringLiteral("https://b.io/\u200Bc"), true } } },
        { u"nothing here", {} },
        { u"", {} },
    };
    return cases;
}

TEST(UrlDetector, FindsTheLinksOfEachPinnedCase)
{
    for (const LinkCase& c : linkCases()) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(describe(UrlDetector::find(text)).toStdString(), describe(c.links).toStdString())
            << text.toStdString();
    }
}

// Where a link, a mention and a hashtag end: at the white space of the text rules (JavaScript's \s, as the
// patterns and the Bluesky app have it), not at Qt's isSpace, which also takes U+0085 and leaves out U+FEFF.
struct BoundaryCase {
    char16_t character;
    bool endsALink;
};

const QList<BoundaryCase>& boundaryCases()
{
    static const QList<BoundaryCase> cases = {
        { 0x0085, false }, // NEL: Qt's isSpace, not JavaScript's \s
        { 0x180E, false }, // MONGOLIAN VOWEL SEPARATOR: a format character since Unicode 6.3
        { 0x200B, false }, // ZERO WIDTH SPACE: a format character
        { 0x000B, true }, { 0x00A0, true }, { 0x1680, true }, { 0x2000, true }, { 0x200A, true }, { 0x2028, true },
        { 0x2029, true }, { 0x202F, true }, { 0x205F, true }, { 0x3000, true }, { 0xFEFF, true },
        { 0x200E, true }, // a bidirectional control ends a link with a scheme without being white space
    };
    return cases;
}

QStringList boundaryTexts(const BoundaryCase& c)
{
    const QString after = QChar(c.character) + QStringLiteral("word");
    return { u"go https://a.io/x" + after, u"go a.io/x" + after, u"#tag" + after + u" @al@ex.org" + after };
}

TEST(UrlDetector, EntitiesEndAtTheWhiteSpaceOfTheTextRules)
{
    for (const BoundaryCase& c : boundaryCases()) {
        const QString hex = QString::number(c.character, 16);
        const QStringList texts = boundaryTexts(c);
        const qsizetype tail = c.endsALink ? 0 : 5; // the character and "word"
        const QList<UrlMatch> scheme = UrlDetector::find(texts[0]);
        ASSERT_EQ(scheme.size(), 1) << hex.toStdString();
        EXPECT_EQ(scheme[0].end, 17 + tail) << hex.toStdString();
        const QList<UrlMatch> bare = UrlDetector::find(texts[1]);
        ASSERT_EQ(bare.size(), 1) << hex.toStdString();
        // a bare domain's path stops only at white space, not at a bidirectional control
        EXPECT_EQ(bare[0].end, isWhiteSpace(c.character) ? 9 : 14) << hex.toStdString();
        // a hashtag and a mention end at the first character outside their ASCII classes
        EXPECT_EQ(TextEntities::find(texts[2]), (QList<TextSpan> { { 0, 4 }, { 10, 20 } })) << hex.toStdString();
        const auto isSpace = [](QChar ch) { return isWhiteSpace(ch.unicode()); };
        for (const QString& text : texts) {
            for (const TextSpan& span : TextEntities::find(text)) {
                const QStringView entity = QStringView(text).mid(span.start, span.end - span.start);
                EXPECT_FALSE(std::any_of(entity.begin(), entity.end(), isSpace)) << hex.toStdString();
            }
        }
    }
}

TEST(UrlDetector, NormalizedPutsHttpsBeforeABareDomain)
{
    const QList<UrlMatch> links = UrlDetector::find(u"example.com:8443/a and http://b.io");
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].normalized(), QStringLiteral("https://example.com:8443/a"));
    EXPECT_EQ(links[1].normalized(), QStringLiteral("http://b.io"));
}

QString randomText(QRandomGenerator& random)
{
    static const QStringList pieces = { QStringLiteral("https://"), QStringLiteral("http://"), QStringLiteral("www."),
        QStringLiteral("example"), QStringLiteral(".com"), QStringLiteral(".co"), QStringLiteral(".social"),
        QStringLiteral(".zz"), QStringLiteral("."), QStringLiteral("/"), QStringLiteral("@"), QStringLiteral("-"),
        QStringLiteral("_"), QStringLiteral(" "), QStringLiteral("("), QStringLiteral(")"), QStringLiteral("!"),
        QStringLiteral(","), QStringLiteral("\""), QStringLiteral(":8080"), QStringLiteral("?q=1"),
        QStringLiteral("bücher"), QStringLiteral("日本"), QStringLiteral("\U0001F44B"), QStringLiteral("\u00A0"),
        QStringLiteral("\u200F"), QStringLiteral("\n"), QStringLiteral("a"), QStringLiteral("Z9"), QStringLiteral("IO"),
        QStringLiteral("x"), QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("'"), QStringLiteral("*"),
        QStringLiteral("\u017F"), QStringLiteral("\u0085"), QStringLiteral("\u2028"), QStringLiteral("\uFEFF"),
        QStringLiteral("\u200B") };
    QString text;
    const int n = 1 + int(random.bounded(14));
    for (int i = 0; i < n; ++i)
        text += pieces[random.bounded(pieces.size())];
    return text;
}

// The JavaScript patterns themselves decide: each translated class must agree with them.
TEST(UrlDetector, AgreesWithTheJavaScriptPatternsOnACorpus)
{
    QRandomGenerator random(20261216);
    QStringList texts;
    for (const LinkCase& c : linkCases())
        texts.append(QString::fromUtf16(c.text));
    for (const BoundaryCase& c : boundaryCases())
        texts.append(boundaryTexts(c));
    for (int i = 0; i < 3000; ++i)
        texts.append(randomText(random));
    Json input = Json::array();
    for (const QString& text : texts)
        input.push_back(text);
    const Json expected = runNodeOracle(QStringLiteral("url_find.js"), input);
    ASSERT_EQ(expected.size(), std::size_t(texts.size()));
    int mismatches = 0;
    for (qsizetype i = 0; i < texts.size() && mismatches < 10; ++i) {
        QList<UrlMatch> reference;
        for (const Json& link : expected[std::size_t(i)])
            reference.append({ link["start"].get<qsizetype>(), link["end"].get<qsizetype>(),
                link["text"].get<QString>(), link["hasScheme"].get<bool>() });
        const QString ours = describe(UrlDetector::find(texts[i]));
        if (ours != describe(reference)) {
            ++mismatches;
            ADD_FAILURE() << "text " << texts[i].toStdString() << "\n ours " << ours.toStdString() << "\n js   "
                          << describe(reference).toStdString();
        }
    }
}

TEST(UrlDetector, LoneSurrogatesStayPartOfALinkAndNeverBreakTheSearch)
{
    QString text = QStringLiteral("https://a.io/x");
    text += QChar(0xD83D);
    text += QStringLiteral("y done");
    const QList<UrlMatch> links = UrlDetector::find(text);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].end, 16);
    EXPECT_EQ(links[0].text, text.left(16));
}

TEST(UrlDetector, AMegabyteOfTextIsSearchedWithoutFailing)
{
    QString text;
    while (text.size() < 1'000'000)
        text += QStringLiteral("word.word-www.a.b.c.d.e.f.g.h.i.j.k@ https://x.io/(((( ");
    const QList<UrlMatch> links = UrlDetector::find(text);
    EXPECT_FALSE(links.isEmpty());
}

// RFC 3492 section 7.1: the sample strings in their encoded form; npm punycode decodes them to the input
// and encodes them again, and our count must equal the length of that encoding.
TEST(UrlDetector, PunycodeLengthMatchesTheRfcSamples)
{
    const QStringList samples = { QStringLiteral("egbpdaj6bu4bxfgehfvwxn"), QStringLiteral("ihqwcrb4cv8a8dqg056pqjye"),
        QStringLiteral("ihqwctvzc91f659drss3x8bo0yb"), QStringLiteral("Proprostnemluvesky-uyb24dma41a"),
        QStringLiteral("4dbcagdahymbxekheh6e0a7fei0b"), QStringLiteral("i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd"),
        QStringLiteral("n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"), QStringLiteral("989aomsvi5e4cbb"),
        QStringLiteral("b1abfaaepdrnnbgefbadotcwatmq2g4l"),
        QStringLiteral("PorqunopuedensimplementehablarenEspaol-fmd56a"),
        QStringLiteral("TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g"), QStringLiteral("3B-ww4c5e180e575a65lsy2b"),
        QStringLiteral("-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"),
        QStringLiteral("Hello-Another-Way--fc4qua05auwb3674vfr0b"), QStringLiteral("2-u9tlzr9756bt3uc0v"),
        QStringLiteral("MajiKoi5-783gue6qz075azm5e"), QStringLiteral("de-jg4avhby1noc0d"),
        QStringLiteral("d9juau41awczczp") };
    Json input = Json::array();
    for (const QString& s : samples)
        input.push_back(s);
    const Json decoded = runNodeOracle(QStringLiteral("punycode_samples.js"), input);
    ASSERT_EQ(decoded.size(), std::size_t(samples.size()));
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const QString label = decoded[i]["decoded"].get<QString>();
        EXPECT_EQ(decoded[i]["encoded"].get<QString>(), samples[qsizetype(i)]) << "sample " << i;
        EXPECT_EQ(UrlDetector::punycodeLength(label), decoded[i]["encodedLength"].get<qint64>()) << "sample " << i;
    }
    EXPECT_EQ(UrlDetector::punycodeLength(u""), 0);
    EXPECT_EQ(UrlDetector::punycodeLength(u"abc"), 4); // all basic: the code points and the delimiter
}

} // namespace
} // namespace pelmora
