#include "text/emoji_clusters.h"
#include "text/text_counter.h"
#include "text/url_detector.h"

#include "node_oracle.h"
#include "x_corpus.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>

#include <memory>

namespace pelmora {
namespace {

using testing::runNodeOracle;

TEST(TextCounter, WeightedXCountsLettersCjkEmojiAndLinks)
{
    struct Case {
        QString text;
        qint64 weight;
    };
    const QList<Case> cases = {
        { QString(280, u'a'), 280 },
        { QString(140, QChar(0x6F22)), 280 },
        { QStringLiteral("hi \U0001F44B"), 5 },
        { QStringLiteral("https://example.com/a/very/long/path/that/goes/on/and/on/and/on"), 23 },
        { QStringLiteral("example.com"), 23 },
        // a family joined by ZWJ is one sequence; ending in one more ZWJ it is counted point by point
        { QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 2 },
        { QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D"), 9 },
        { QStringLiteral("\U0001F1EB\U0001F1F7"), 2 },
        { QStringLiteral("1\uFE0F\u20E3"), 2 },
        { QStringLiteral("1\uFE0F"), 3 },
        { QStringLiteral("\U0001F44D\U0001F3FD"), 2 },
        // e + combining acute becomes é under NFC: one letter
        { QStringLiteral("e\u0301"), 1 },
        { QStringLiteral("\u2014\u2019\u2033"),
            3 }, // dashes, quotes and primes of U+2010-U+201F and U+2032-U+2037 weigh 1
        { QString(), 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextCounter::weightedX(c.text, 23), c.weight) << c.text.toStdString();
    EXPECT_EQ(TextCounter::weightedX(u"a https://example.com", 40), 42);
}

TEST(TextCounter, CodePointsWithUrlWeightShortensRemoteMentions)
{
    struct Case {
        QString text;
        bool fullMentions;
        qint64 count;
    };
    const QList<Case> cases = {
        { QStringLiteral("@alice@example.social hello"), false, 12 },
        { QStringLiteral("@alice@example.social hello"), true, 27 },
        { QStringLiteral("x@alice@example.social"), false, 22 }, // after a letter: not a mention
        { QStringLiteral("/@alice@example.social"), false, 22 }, // after "/": not a mention
        { QStringLiteral("@ALICE@EXAMPLE.SOCIAL"), false, 6 }, // without regard to case
        { QStringLiteral("see https://example.com/a/long/path ok"), false, 4 + 23 + 3 },
        { QStringLiteral("e\u0301"), false, 2 }, // no normalisation here
        { QStringLiteral("\U0001F600"), false, 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextCounter::codePointsWithUrlWeight(c.text, c.fullMentions, 23), c.count) << c.text.toStdString();
}

TEST(TextCounter, PlainCountsMeasureUnitsBytesPointsAndClusters)
{
    const QString grin = QStringLiteral("\U0001F600");
    EXPECT_EQ(grin.size(), 2);
    EXPECT_EQ(TextCounter::graphemes(grin), 1);
    EXPECT_EQ(TextCounter::codePoints(grin), 1);
    EXPECT_EQ(TextCounter::utf8Bytes(grin), 4);
    EXPECT_EQ(TextCounter::utf8Bytes(u"\u00E9"), 2);
    EXPECT_EQ(TextCounter::utf8Bytes(u"a\u20AC"), 4);
    QString lone = QStringLiteral("a");
    lone += QChar(0xDC00);
    EXPECT_EQ(TextCounter::codePoints(lone), 2);
    EXPECT_EQ(TextCounter::utf8Bytes(lone), 4); // written as U+FFFD
    EXPECT_EQ(TextCounter::graphemes(u""), 0);
}

TEST(TextCounter, CountFollowsTheRulesCountingRule)
{
    const QString text = QStringLiteral("caf\u00E9 \U0001F44B https://example.com/long/path @al@ex.social");
    struct Case {
        CountingRule rule;
        std::optional<int> urlWeight;
        bool fullMentions;
        qint64 count;
    };
    const QList<Case> cases = {
        { CountingRule::graphemes, {}, false, 50 },
        { CountingRule::utf16, {}, false, 51 },
        { CountingRule::utf8Bytes, {}, false, 54 },
        { CountingRule::weightedX, {}, false, 8 + 23 + 14 }, // the emoji weighs 2, no mention is shortened
        { CountingRule::weightedX, 30, false, 8 + 30 + 14 },
        { CountingRule::codePointsWithUrlWeight, {}, false, 7 + 23 + 4 }, // " @al" is left of the mention
        { CountingRule::codePointsWithUrlWeight, {}, true, 7 + 23 + 14 },
        { CountingRule::codePoints, {}, false, 50 },
    };
    for (const Case& c : cases) {
        TextRules rules;
        rules.countingRule = c.rule;
        rules.urlWeight = c.urlWeight;
        rules.countsFullMentions = c.fullMentions;
        EXPECT_EQ(TextCounter::count(text, rules), c.count) << int(c.rule);
        EXPECT_TRUE(TextCounter::fits(text, rules)); // no limit
        rules.limit = int(c.count);
        EXPECT_TRUE(TextCounter::fits(text, rules));
        rules.limit = int(c.count - 1);
        EXPECT_FALSE(TextCounter::fits(text, rules));
    }
}

TEST(EmojiClusters, SequencesBasesAndPresentation)
{
    EXPECT_TRUE(EmojiClusters::isSequence(u"#\uFE0F\u20E3"));
    EXPECT_FALSE(EmojiClusters::isSequence(u"#\uFE0F"));
    EXPECT_TRUE(EmojiClusters::isSequence(u"\U0001F1FA\U0001F1F8"));
    EXPECT_FALSE(EmojiClusters::isSequence(u"\U0001F1FA\u0301"));
    EXPECT_FALSE(EmojiClusters::isSequence(u"\U0001F600"));
    EXPECT_TRUE(EmojiClusters::isSequence(u"\u2764\uFE0F"));
    EXPECT_FALSE(EmojiClusters::isSequence(u"a\uFE0F")); // "a" is no emoji base
    EXPECT_TRUE(EmojiClusters::isSequence(u"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"));
    EXPECT_TRUE(EmojiClusters::isBase(0x1F000));
    EXPECT_TRUE(EmojiClusters::isBase(0x1FAFF));
    EXPECT_TRUE(EmojiClusters::isBase(0x3299));
    EXPECT_FALSE(EmojiClusters::isBase(0x3298));
    EXPECT_FALSE(EmojiClusters::isBase(u'a'));
    EXPECT_TRUE(EmojiClusters::showsAsEmoji(u"\u231A"));
    EXPECT_FALSE(EmojiClusters::showsAsEmoji(u"\u00A9")); // text presentation by default
    EXPECT_TRUE(EmojiClusters::showsAsEmoji(u"\u00A9\uFE0F"));
    EXPECT_TRUE(EmojiClusters::showsAsEmoji(u"\U0001FAFA"));
    EXPECT_TRUE(EmojiClusters::showsAsEmoji(u"\U0001FAFB")); // the whole block U+1FA70-U+1FAFF
    EXPECT_FALSE(EmojiClusters::showsAsEmoji(u"\U0001FA6F"));
    EXPECT_FALSE(EmojiClusters::showsAsEmoji(u""));
}

// The X rule the long way, from its definition: the whole text normalised by ICU, every link found, and
// every cluster of ICU's break iterator weighed. The counter takes shortcuts that must give the same.
qint64 weightedXTheLongWay(const QString& text, qint64 linkWeight)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    const icu::UnicodeString normalized = icu::Normalizer2::getNFCInstance(status)->normalize(source, status);
    EXPECT_TRUE(U_SUCCESS(status));
    const QString normal(reinterpret_cast<const QChar*>(normalized.getBuffer()), normalized.length());
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const auto weigh = [&](QStringView stretch) {
        const icu::UnicodeString part(false, reinterpret_cast<const UChar*>(stretch.utf16()), int32_t(stretch.size()));
        clusters->setText(part);
        qint64 weight = 0;
        for (int32_t start = 0, end = clusters->next(); end != icu::BreakIterator::DONE;
             start = end, end = clusters->next()) {
            const QStringView cluster = stretch.sliced(start, end - start);
            if (cluster.size() > 1 && EmojiClusters::isSequence(cluster)) {
                weight += 200;
                continue;
            }
            for (char32_t cp : QStringView(cluster).toUcs4()) {
                const bool one = cp <= 0x10FF || (cp >= 0x2000 && cp <= 0x200D) || (cp >= 0x2010 && cp <= 0x201F)
                    || (cp >= 0x2032 && cp <= 0x2037);
                weight += one ? 100 : 200;
            }
        }
        return weight;
    };
    qint64 sum = 0;
    qsizetype position = 0;
    for (const UrlMatch& link : UrlDetector::find(normal)) {
        sum += weigh(QStringView(normal).sliced(position, link.start - position)) + linkWeight * 100;
        position = link.end;
    }
    sum += weigh(QStringView(normal).sliced(position));
    return (sum + 99) / 100;
}

// The cases each shortcut could get wrong, one by one and then run together at random: text that is
// normal from the start or only later, keycaps, text-style pictographs made emoji, CR LF, marks after
// ASCII letters, joiners, flags, Indic conjuncts, Hangul jamo, lone surrogates, and the characters around
// which a bare domain starts or not.
TEST(TextCounter, WeightedXTakesItsShortcutsWithoutChangingACount)
{
    static const QStringList pieces = { QStringLiteral("a"), QStringLiteral("Z9"), QStringLiteral(" "),
        QStringLiteral("\r\n"), QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("1\uFE0F\u20E3"),
        QStringLiteral("#\u20E3"), QStringLiteral("\u00A9\uFE0F"), QStringLiteral("\u00A9"),
        QStringLiteral("\u2764\uFE0F"), QStringLiteral("\uFE0F"), QStringLiteral("\u200D"), QStringLiteral("e\u0301"),
        QStringLiteral("\u0301"), QStringLiteral("a\u0308\u0301"), QStringLiteral("\u00E9"),
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), QStringLiteral("\U0001F44D\U0001F3FD"),
        QStringLiteral("\U0001F1EF\U0001F1F5"), QStringLiteral("\U0001F1FA"),
        QStringLiteral("\U0001F3F3\uFE0F\u200D\U0001F308"), QStringLiteral("\u0915\u094D\u0915"),
        QStringLiteral("\u1100\u1161\u11A8"), QStringLiteral("\uAC00"), QStringLiteral("\u6771\u4EAC"),
        QStringLiteral("\u30FC"), QStringLiteral("\u2014"), QStringLiteral("\u201C"), QStringLiteral("\u1100"),
        QStringLiteral("\u10FF"), QStringLiteral("\u2033"), QString(QChar(0xD83D)), QString(QChar(0xDE00)),
        QStringLiteral("example.com"), QStringLiteral("www."), QStringLiteral(".io"), QStringLiteral("_"),
        QStringLiteral("-"), QStringLiteral("@"), QStringLiteral("/"), QStringLiteral("."), QStringLiteral("https://"),
        QStringLiteral("https://x.io/p"), QStringLiteral("\u00A0"), QStringLiteral("\u212B") };
    QStringList texts = {
        QStringLiteral("plain ASCII text with example.com at the end"),
        QStringLiteral("1\uFE0F\u20E3 #\uFE0F\u20E3 \u00A9\uFE0F \u00AE"),
        QStringLiteral("line\r\nbreak\rand\n"),
        QStringLiteral("Cafe\u0301 au lait, A\u030A, \u212B"),
        QStringLiteral("_example.com -example.com @example.com /example.com .example.com"),
        QStringLiteral("\u00E9example.com \u6771\u4EACwww.example.org"),
        QStringLiteral("see https://a.io/x and b.example.org \U0001F600"),
        QStringLiteral("\u0915\u094D\u0915\u0308 \U0001F469\U0001F3FD\u200D\U0001F4BB\u200D"),
        QString(),
    };
    QRandomGenerator random(20261216);
    for (int i = 0; i < 3000; ++i) {
        QString text;
        const int n = 1 + int(random.bounded(12));
        for (int j = 0; j < n; ++j)
            text += pieces[random.bounded(pieces.size())];
        texts.append(text);
    }
    int failures = 0;
    for (const QString& text : texts) {
        const qint64 expected = weightedXTheLongWay(text, 23);
        if (TextCounter::weightedX(text, 23) != expected && ++failures <= 10)
            ADD_FAILURE() << "expected " << expected << " for " << Json(text).dump(-1, ' ', true);
    }
}

// X ends a link at U+0085 NEXT LINE, as twitter-text does, although the other networks' link rule runs
// across it: what follows counts as text. Pinned, and checked against twitter-text itself.
TEST(TextCounter, WeightedXEndsALinkAtNextLineAsTwitterTextDoes)
{
    struct Case {
        QString text;
        qint64 weight;
    };
    const QList<Case> cases = {
        { QStringLiteral("https://a.io/x\u0085"), 24 },
        { QStringLiteral("https://a.io/x\u0085word"), 28 },
        { QStringLiteral("see https://a.io/x\u0085word and b.io/y\u0085word"), 65 },
        { QStringLiteral("a.io/p\u0085q"), 25 },
        { QStringLiteral("https://a.io/x.\u0085more"), 29 },
        { QStringLiteral("x\u0085https://a.io/p\u0085https://b.io"), 49 },
        { QStringLiteral("https://a.io/(x)\u0085y"), 25 },
        { QStringLiteral("\u0085\u0085"), 2 },
        { QStringLiteral("https://a.io/x y"), 25 },
    };
    Json input = Json::array();
    for (const Case& c : cases) {
        EXPECT_EQ(TextCounter::weightedX(c.text, 23), c.weight) << Json(c.text).dump(-1, ' ', true);
        input.push_back(c.text);
    }
    const Json reference = testing::runNodeOracle(QStringLiteral("twitter_weighted.js"), input);
    ASSERT_EQ(reference.size(), std::size_t(cases.size()));
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(reference[std::size_t(i)]["weight"].get<qint64>(), cases[i].weight)
            << Json(cases[i].text).dump(-1, ' ', true);
}

// Why two link lists differ, in words; twitter-text knows every top-level domain and IDN labels, while this
// system's rule takes a fixed list and lets a link with a scheme run to the next white space.
QString linkDisagreement(const QStringList& ours, const QStringList& theirs)
{
    for (const QString& link : theirs) {
        if (!ours.contains(link))
            return link.contains(QStringLiteral("://"))
                ? QStringLiteral("twitter-text ends a link with a scheme elsewhere")
                : QStringLiteral("twitter-text takes a bare domain outside the listed top-level domains");
    }
    for (const QString& link : ours) {
        if (!theirs.contains(link))
            return link.contains(QStringLiteral("://"))
                ? QStringLiteral("this rule ends a link with a scheme elsewhere")
                : QStringLiteral("a listed top-level domain at the start of a longer word ends a bare domain");
    }
    return QString();
}

// twitter-text's parseTweet is the reference for the X rule. Where both find the same links the counts
// must agree; where the links differ, this system's link rule holds and the difference is reported.
TEST(TextCounter, WeightedXAgreesWithTwitterTextOnAGeneratedCorpus)
{
    const QStringList corpus = testing::xCorpus(4000, 7);
    Json input = Json::array();
    for (const QString& text : corpus)
        input.push_back(text);
    const Json reference = runNodeOracle(QStringLiteral("twitter_weighted.js"), input);
    ASSERT_EQ(reference.size(), std::size_t(corpus.size()));
    int agree = 0;
    QMap<QString, int> explained;
    int unexplained = 0;
    for (qsizetype i = 0; i < corpus.size(); ++i) {
        const Json& theirs = reference[std::size_t(i)];
        const qint64 ours = TextCounter::weightedX(corpus[i], 23);
        if (ours == theirs["weight"].get<qint64>()) {
            ++agree;
            continue;
        }
        QStringList ourLinks, theirLinks;
        for (const UrlMatch& link : UrlDetector::find(corpus[i].normalized(QString::NormalizationForm_C)))
            ourLinks.append(link.text);
        for (const Json& link : theirs["links"])
            theirLinks.append(link.get<QString>());
        const QString reason = linkDisagreement(ourLinks, theirLinks);
        if (reason.isEmpty() && ++unexplained <= 10)
            ADD_FAILURE() << "#" << i << " ours " << ours << ", twitter-text " << theirs["weight"] << ": "
                          << Json(corpus[i]).dump(-1, ' ', true);
        ++explained[reason];
    }
    std::cout << "weightedX parity with twitter-text: " << agree << "/" << corpus.size() << "\n";
    for (auto it = explained.begin(); it != explained.end(); ++it)
        std::cout << "  " << it.value() << " differ: " << it.key().toStdString() << "\n";
}

} // namespace
} // namespace pelmora
