#include "characters/graphemes.h"
#include "model/platform_descriptor.h"
#include "text/text_counter.h"
#include "text/text_entities.h"
#include "text/text_splitter.h"
#include "text/url_detector.h"
#include "text/white_space.h"
#include "util/enum_names.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace pelmora {
namespace {

TextMeasure utf16(qint64 limit)
{
    return { [](QStringView t) { return qint64(t.size()); }, limit };
}

TextRules rulesOf(CountingRule rule, int limit)
{
    TextRules rules;
    rules.countingRule = rule;
    rules.limit = limit;
    return rules;
}

constexpr CountingRule everyRule[] = { CountingRule::graphemes, CountingRule::utf16, CountingRule::utf8Bytes,
    CountingRule::weightedX, CountingRule::codePointsWithUrlWeight, CountingRule::codePoints };

std::string ruleName(CountingRule rule)
{
    return std::string(enumNameView(rule));
}

// Where each part (its label taken off) lies in the text, found one after the other with nothing but white
// space before, between and after them; a failure names the first part that is not a slice of the text.
::testing::AssertionResult locate(
    const QString& text, const QStringList& labelled, bool numbered, QList<TextSpan>& spans)
{
    spans.clear();
    qsizetype at = 0;
    for (qsizetype i = 0; i < labelled.size(); ++i) {
        const QString part = numbered ? TextSplitter::withoutNumber(labelled[i], i, labelled.size()) : labelled[i];
        if (numbered && labelled.size() > 1 && part == labelled[i])
            return ::testing::AssertionFailure() << "part " << i + 1 << " lacks its label";
        if (part.isEmpty())
            return ::testing::AssertionFailure() << "part " << i + 1 << " is empty";
        while (at < text.size() && isWhiteSpace(text[at].unicode()) && !text.mid(at).startsWith(part))
            ++at;
        if (!QStringView(text).mid(at).startsWith(part))
            return ::testing::AssertionFailure()
                << "part " << i + 1 << " \"" << part.toStdString() << "\" is not what the text holds at " << at
                << ": \"" << text.mid(at, part.size() + 10).toStdString() << "\"";
        spans.append({ at, at + part.size() });
        at += part.size();
    }
    if (!isBlank(QStringView(text).mid(at)))
        return ::testing::AssertionFailure()
            << "the text after the last part is lost: \"" << text.mid(at).toStdString() << "\"";
    return ::testing::AssertionSuccess();
}

// The links, remote mentions and hashtags of a text, found here with the patterns written out (and the link
// detector as the judge of links), each widened to the grapheme clusters it touches.
QList<TextSpan> entitiesOf(const QString& text)
{
    QList<TextSpan> found;
    for (const UrlMatch& link : UrlDetector::find(text))
        found.append({ link.start, link.end });
    static const QRegularExpression mention(
        QStringLiteral("(?<![A-Za-z0-9_/])@[A-Za-z0-9_.-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
    static const QRegularExpression hashtag(QStringLiteral("(?<![A-Za-z0-9_])#[A-Za-z0-9_]+"));
    for (const QRegularExpression* pattern : { &mention, &hashtag }) {
        auto it = pattern->globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            found.append({ m.capturedStart(), m.capturedEnd() });
        }
    }
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    for (TextSpan& e : found) {
        e.start = *(std::upper_bound(boundaries.cbegin(), boundaries.cend(), e.start) - 1);
        e.end = *std::lower_bound(boundaries.cbegin(), boundaries.cend(), e.end);
    }
    return found;
}

// The promises of a split under one network's rules: every part is a slice of the text and together they
// cover it; every part fits the limit (a single grapheme cluster that alone is longer excepted); and, when
// unnumbered, no cut falls inside a link, mention or hashtag unless that one alone exceeds a part.
void expectSoundSplit(const QString& text, const TextRules& rules, bool numbered)
{
    const QStringList parts = TextSplitter::split(text, rules, numbered);
    const std::string where = ruleName(rules.countingRule) + " limit " + std::to_string(*rules.limit)
        + (numbered ? " numbered" : "") + " of \"" + text.toStdString() + "\"";
    if (parts.isEmpty()) {
        EXPECT_TRUE(isBlank(text)) << where; // only a blank text has no part
        return;
    }
    if (parts.size() == 1 && parts.front() == text)
        return; // fits, or nothing to cut: the text itself
    QList<TextSpan> spans;
    ASSERT_TRUE(locate(text, parts, numbered, spans)) << where;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView bare = QStringView(text).mid(spans[i].start, spans[i].end - spans[i].start);
        EXPECT_TRUE(TextCounter::count(parts[i], rules) <= *rules.limit || TextCounter::graphemes(bare) == 1)
            << where << ": part " << i + 1 << " \"" << parts[i].toStdString() << "\" counts "
            << TextCounter::count(parts[i], rules);
    }
    if (numbered)
        return;
    for (const TextSpan& e : entitiesOf(text)) {
        const bool tooLong = TextCounter::count(QStringView(text).mid(e.start, e.end - e.start), rules) > *rules.limit;
        for (qsizetype i = 0; i + 1 < spans.size(); ++i) {
            for (const qsizetype cut : { spans[i].end, spans[i + 1].start })
                EXPECT_FALSE(e.start < cut && cut < e.end && !tooLong)
                    << where << ": cut at " << cut << " inside \"" << text.mid(e.start, e.end - e.start).toStdString()
                    << "\"";
        }
    }
}

TEST(TextSplitterVerbatim, SentencesEndOnlyWhereWhiteSpaceFollows)
{
    struct Case {
        QString text;
        qint64 limit;
        QStringList parts;
    };
    const QString link = QStringLiteral("https://example.org/pelmora-test");
    const QList<Case> cases = {
        // a link's dots and a version number are no sentence ends
        { QStringLiteral("Read ") + link + QStringLiteral(" now. It is good."), 45,
            { QStringLiteral("Read ") + link + QStringLiteral(" now."), QStringLiteral("It is good.") } },
        { QStringLiteral("Version 2.5 is out. It fixes e.g. the crash."), 25,
            { QStringLiteral("Version 2.5 is out."), QStringLiteral("It fixes e.g. the crash.") } },
        // the spacing inside a part stays as written; the joint where a part ends goes
        { QStringLiteral("One  two\nthree.   Four\tfive six."), 16,
            { QStringLiteral("One  two\nthree."), QStringLiteral("Four\tfive six.") } },
        // closing quotes and parentheses stay with their sentence; "…" inside a word is no end either
        { QStringLiteral("He said \u201CGo.\u201D Wait\u2026what? (Yes.) End"), 14,
            { QStringLiteral("He said \u201CGo.\u201D"), QStringLiteral("Wait\u2026what?"),
                QStringLiteral("(Yes.) End") } },
        // terminators at the start of a paragraph are kept, not dropped
        { QStringLiteral("...and then. !!! Next"), 12, { QStringLiteral("...and then."), QStringLiteral("!!! Next") } },
        // "。" is no sentence end: a paragraph of full stops without spaces is cut between clusters, untouched
        { QStringLiteral("\u6771\u4EAC\u3002\u5927\u962A\u3002\u4EAC\u90FD\u3002"), 4,
            { QStringLiteral("\u6771\u4EAC\u3002\u5927"), QStringLiteral("\u962A\u3002\u4EAC\u90FD"),
                QStringLiteral("\u3002") } },
        // paragraphs joined in one part keep their own blank lines
        { QStringLiteral("aaaa\n\n\nbbbb\n\ncccc"), 11, { QStringLiteral("aaaa\n\n\nbbbb"), QStringLiteral("cccc") } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextSplitter::split(c.text, utf16(c.limit), false), c.parts) << c.text.toStdString();
        QList<TextSpan> spans;
        EXPECT_TRUE(locate(c.text, c.parts, false, spans)) << c.text.toStdString();
    }
}

// A word longer than a part is cut between clusters, but not inside a link, mention or hashtag that fits a
// part alone: the cut moves to just before it. One longer than a whole part is cut like any word.
TEST(TextSplitterVerbatim, ALongWordIsNotCutInsideALinkMentionOrHashtag)
{
    struct Case {
        QString text;
        qint64 limit;
        QStringList parts;
    };
    const QList<Case> cases = {
        { QStringLiteral("see:https://example.org/a"), 22,
            { QStringLiteral("see:"), QStringLiteral("https://example.org/a") } },
        { QStringLiteral("\u2192@alice@example.social\u2190"), 21,
            { QStringLiteral("\u2192"), QStringLiteral("@alice@example.social"), QStringLiteral("\u2190") } },
        { QStringLiteral("\u00BB#pelmora_release\u00AB"), 16,
            { QStringLiteral("\u00BB"), QStringLiteral("#pelmora_release"), QStringLiteral("\u00AB") } },
        // alone longer than a part: cut between its clusters
        { QStringLiteral("https://example.org/ab"), 10,
            { QStringLiteral("https://ex"), QStringLiteral("ample.org/"), QStringLiteral("ab") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextSplitter::split(c.text, utf16(c.limit), false), c.parts) << c.text.toStdString();

    // Under a rule that weighs links, a long link counts 23 and goes whole into a part of its own.
    TextRules x = rulesOf(CountingRule::weightedX, 30);
    const QString longLink = QStringLiteral("https://example.org/") + QString(60, u'p');
    const QString glued = QString(20, u'w') + QStringLiteral(":") + longLink;
    EXPECT_EQ(TextSplitter::split(glued, x, false), (QStringList { QString(20, u'w') + u':', longLink }));
}

TEST(TextSplitterVerbatim, TextEntitiesAreLinksRemoteMentionsAndHashtags)
{
    const QString text = QStringLiteral("#one a@b.c @al@ex.org x#no https://h.io/#frag @bob");
    EXPECT_EQ(TextEntities::hashtags(text), (QList<TextSpan> { { 0, 4 }, { 40, 45 } }));
    EXPECT_EQ(TextEntities::remoteMentions(text), (QList<TextSpan> { { 11, 21 } }));
    // a hashtag in a link's path is found too
    EXPECT_EQ(TextEntities::find(text), (QList<TextSpan> { { 0, 4 }, { 11, 21 }, { 27, 45 }, { 40, 45 } }));
}

// Texts that have tripped splitters: links, decimals, abbreviations, CJK full stops, emoji, quotes.
const QStringList& tableTexts()
{
    static const QStringList texts = {
        QStringLiteral("Test link https://example.org/pelmora-test and more words after it. Then a second sentence!"),
        QStringLiteral("Version 2.5 ships today. Version 2.10 next week... maybe?! We'll see."),
        QStringLiteral("Bring e.g. apples, i.e. fruit, etc. to the party at 7 p.m. on Sat. Thanks."),
        QStringLiteral(
            "\u4ECA\u65E5\u306F\u6674\u308C\u3002\u660E\u65E5\u306F\u96E8\u3002\u3067\u3082\u5927\u4E08\u592B\uFF01"
            "\u3088\u308D\u3057\u304F\u3002"),
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 family. \U0001F1EF\U0001F1F5 flag! "
                       "\U0001F44B\U0001F3FD hi\u2026 "
                       "\u0031\uFE0F\u20E3 keycap."),
        QStringLiteral("She said \"Stop.\" He said \u201CNo!\u201D They said \u2018maybe\u2019. (Quietly.) End."),
        QStringLiteral("Ping @alice@example.social and #PelmoraRelease about www.example.co.uk/path?q=1.5 today."),
        QStringLiteral("Ends with a link https://example.org/a.b.c."),
        QStringLiteral("Tabs\tand  double  spaces.\nA line break inside.\n\n\nThree line feeds before this one."),
        QStringLiteral("caf\u00E9 na\u0131\u0308ve e\u0301e\u0301e\u0301 \u0915\u094D\u0937\u093F "
                       "\u0627\u0644\u0639\u0631\u0628\u064A\u0629."),
        QStringLiteral("Nospacesatallbutaverylongwordthatmustbecutsomewhere.https://example.org/x#tag"),
    };
    return texts;
}

TEST(TextSplitterVerbatim, PartsGiveTheTextBackUnderEveryCountingRule)
{
    for (const CountingRule rule : everyRule) {
        for (const QString& text : tableTexts()) {
            for (const int limit : { 8, 15, 24, 40, 70 }) {
                expectSoundSplit(text, rulesOf(rule, limit), false);
                expectSoundSplit(text, rulesOf(rule, limit + 8), true);
            }
        }
    }
}

// Pieces glued together at random, so terminators, quotes, links and emoji meet in every order.
QString randomText(std::mt19937& random)
{
    static const QStringList pieces = {
        QStringLiteral("word"),
        QStringLiteral("a"),
        QStringLiteral("longerwordhere"),
        QStringLiteral("Version"),
        QStringLiteral("2.5"),
        QStringLiteral("e.g."),
        QStringLiteral("."),
        QStringLiteral("!"),
        QStringLiteral("?"),
        QStringLiteral("\u2026"),
        QStringLiteral("..."),
        QStringLiteral("\""),
        QStringLiteral("\u201D"),
        QStringLiteral("\u2019"),
        QStringLiteral(")"),
        QStringLiteral("("),
        QStringLiteral(" "),
        QStringLiteral(" "),
        QStringLiteral(" "),
        QStringLiteral("  "),
        QStringLiteral("\n"),
        QStringLiteral("\n\n"),
        QStringLiteral("\n\n\n"),
        QStringLiteral("\t"),
        QStringLiteral("\u00A0"),
        QStringLiteral("\u3000"),
        QStringLiteral("\u3002"),
        QStringLiteral("\u6771\u4EAC"),
        QStringLiteral("\U0001F44B"),
        QStringLiteral("\U0001F44B\U0001F3FD"),
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
        QStringLiteral("\U0001F1EF\U0001F1F5"),
        QStringLiteral("e\u0301"),
        QStringLiteral("\u0301"),
        QStringLiteral("https://example.org/pelmora-test"),
        QStringLiteral("http://x.io/a.b?c=1.5"),
        QStringLiteral("example.com"),
        QStringLiteral("www.example.co.uk/p"),
        QStringLiteral("@alice@example.social"),
        QStringLiteral("@bob"),
        QStringLiteral("#tag"),
        QStringLiteral("#\u65E5\u672C"),
        QStringLiteral("x#y"),
        QStringLiteral("\r\n"),
        QStringLiteral("\u0915\u094D\u0937\u093F"),
        QStringLiteral("https://example.org/") + QString(40, u'q'),
    };
    std::uniform_int_distribution<int> length(1, 40);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    QString text;
    for (int n = length(random); n > 0; --n)
        text += pieces[pick(random)];
    return text;
}

TEST(TextSplitterVerbatim, SeededRandomTextsComeBackWhole)
{
    std::mt19937 random(20250117u);
    std::uniform_int_distribution<int> limits(6, 60);
    std::uniform_int_distribution<int> rules(0, std::size(everyRule) - 1);
    for (int i = 0; i < 3000; ++i) {
        const QString text = randomText(random);
        const CountingRule rule = everyRule[rules(random)];
        const int limit = limits(random);
        expectSoundSplit(text, rulesOf(rule, limit), false);
        expectSoundSplit(text, rulesOf(rule, limit + 8), true);
        if (::testing::Test::HasFailure())
            return; // one text is enough to look at
    }
}

// splitPartsWithStarts cuts each written part on its own: each one's output parts give it back.
TEST(TextSplitterVerbatim, SplitWrittenPartsComeBackWhole)
{
    std::mt19937 random(77u);
    for (int i = 0; i < 100; ++i) {
        const QStringList written = { randomText(random), randomText(random), randomText(random) };
        for (const CountingRule rule : everyRule) {
            for (const bool numbered : { false, true }) {
                const TextRules rules = rulesOf(rule, 30);
                const SplitParts out = TextSplitter::splitPartsWithStarts(written, rules, numbered);
                ASSERT_EQ(out.starts.size(), written.size());
                for (qsizetype w = 0; w < written.size(); ++w) {
                    const qsizetype end = w + 1 < written.size() ? out.starts[w + 1] : out.parts.size();
                    QStringList own;
                    for (qsizetype k = out.starts[w]; k < end; ++k)
                        own.append(
                            numbered ? TextSplitter::withoutNumber(out.parts[k], k, out.parts.size()) : out.parts[k]);
                    if (own.size() == 1 && own.front() == written[w])
                        continue;
                    QList<TextSpan> spans;
                    ASSERT_TRUE(locate(written[w], own, false, spans))
                        << ruleName(rule) << (numbered ? " numbered" : "") << " part " << w + 1;
                }
            }
        }
    }
}

} // namespace
} // namespace pelmora
