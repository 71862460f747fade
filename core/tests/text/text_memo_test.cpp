// Work served from a text memo is the work done without one: counts, links and thread splits of long texts
// edited at random (typing, pasting across paragraphs, deleting a paragraph break, undoing, emoji and
// combining marks at the edit point) come out exactly as a fresh computation gives them.
#include "model/platform_descriptor.h"
#include "text/text_counter.h"
#include "text/text_memo.h"
#include "text/text_splitter.h"
#include "text/url_detector.h"

#include <gtest/gtest.h>

#include <QHash>

#include <random>

namespace pelmora {
namespace {

// Pieces that meet the rules where they are most delicate: links, remote mentions, emoji sequences,
// combining marks, CJK, carriage returns, U+0085, abbreviations and sentence ends, and every kind of break.
const QStringList& pieces()
{
    static const QStringList all = {
        QStringLiteral("word "),
        QStringLiteral("Another sentence. "),
        QStringLiteral("e.g. "),
        QStringLiteral("https://example.com/a/b?q=1 "),
        QStringLiteral("photos.example.org/x "),
        QStringLiteral("@ana@social.example.org "),
        QStringLiteral("#tag "),
        QStringLiteral("anna@example.com "),
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
        QStringLiteral("\U0001F1EF\U0001F1F5"),
        QStringLiteral("\U0001F305\U0001F3FD"),
        QStringLiteral("\u0301"),
        QStringLiteral("e\u0301"),
        QStringLiteral("東京の朝。"),
        QStringLiteral("\u2614\uFE0F"),
        QStringLiteral("\u0085"),
        QStringLiteral("\r\n"),
        QStringLiteral("\n"),
        QStringLiteral("\n\n"),
        QStringLiteral("\n\n\n"),
        QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit! "),
        QString(300, u'x'),
    };
    return all;
}

QString randomText(std::mt19937& random, int count)
{
    std::uniform_int_distribution<qsizetype> pick(0, pieces().size() - 1);
    QString text;
    for (int i = 0; i < count; ++i)
        text += pieces()[pick(random)];
    return text;
}

// One edit as a person makes it: a few characters typed, a paste, a deletion (possibly of a paragraph
// break), at a random place, which may fall inside a surrogate pair or an emoji sequence.
QString edited(std::mt19937& random, const QString& text)
{
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<qsizetype> at(0, text.size());
    QString out = text;
    const qsizetype where = at(random);
    switch (kind(random)) {
    case 0:
        out.insert(where, pieces()[std::uniform_int_distribution<qsizetype>(0, pieces().size() - 1)(random)]);
        break;
    case 1:
        out.insert(where, randomText(random, 8));
        break;
    case 2: {
        const qsizetype length = std::uniform_int_distribution<qsizetype>(1, 40)(random);
        out.remove(where, length);
        break;
    }
    case 3: {
        // A paragraph break joined or made.
        const qsizetype breakAt = text.indexOf(QStringLiteral("\n\n"), where);
        if (breakAt >= 0)
            out.remove(breakAt, 2);
        else
            out.insert(where, QStringLiteral("\n\n"));
        break;
    }
    }
    return out;
}

TextRules memoRules(CountingRule rule, int limit, bool fullMentions = false)
{
    TextRules r;
    r.countingRule = rule;
    r.limit = limit;
    r.supportsThreads = true;
    r.countsFullMentions = fullMentions;
    return r;
}

const QList<TextRules>& everyCounting()
{
    static const QList<TextRules> all = {
        memoRules(CountingRule::weightedX, 280),
        memoRules(CountingRule::codePointsWithUrlWeight, 500),
        memoRules(CountingRule::codePointsWithUrlWeight, 500, true),
        memoRules(CountingRule::graphemes, 300),
        memoRules(CountingRule::utf8Bytes, 2000),
        memoRules(CountingRule::utf16, 2200),
        memoRules(CountingRule::codePoints, 1000),
    };
    return all;
}

QString describe(const QString& text)
{
    return text.size() > 300 ? text.left(300) + QStringLiteral("…") : text;
}

// Each round edits the text once, or takes back the edit before (an undo), and checks every result.
TEST(TextMemo, CountsLinksAndSplitsOfEditedTextsAreThoseMadeAfresh)
{
    std::mt19937 random(72);
    TextMemo memo;
    for (int trial = 0; trial < 6; ++trial) {
        QString text = randomText(random, 120);
        QString before = text;
        for (int round = 0; round < 20; ++round) {
            const bool undo = round % 7 == 6;
            const QString next = undo ? before : edited(random, text);
            before = text;
            text = next;
            memo.nextRound();
            SCOPED_TRACE(describe(text).toStdString());
            for (const TextRules& r : everyCounting()) {
                const qint64 fresh = TextCounter::count(text, r);
                const QStringList freshParts = TextSplitter::split(text, r, true);
                const QStringList freshBare = TextSplitter::split(text, r, false);
                QList<qint64> freshCounts;
                for (const QString& part : freshParts)
                    freshCounts.append(TextCounter::count(QStringView(part), r));
                const TextMemo::Scope scope(&memo);
                ASSERT_EQ(TextCounter::count(text, r), fresh) << int(r.countingRule);
                const QStringList parts = TextSplitter::split(text, r, true);
                ASSERT_EQ(parts, freshParts) << int(r.countingRule);
                ASSERT_EQ(TextSplitter::split(text, r, false), freshBare) << int(r.countingRule);
                // Counted twice: the second time the list is known.
                ASSERT_EQ(TextCounter::counts(parts, r), freshCounts) << int(r.countingRule);
                ASSERT_EQ(TextCounter::counts(parts, r), freshCounts) << int(r.countingRule);
            }
            const QList<UrlMatch> links = UrlDetector::find(text);
            const TextMemo::Scope scope(&memo);
            ASSERT_EQ(UrlDetector::find(text), links);
        }
    }
}

// Long texts, counted whole, are counted anew only about the edit: every edit, undo and edit that
// leaves a lone surrogate still counts as a fresh count.
TEST(TextMemo, CountsOfEditedLongTextsAreThoseMadeAfresh)
{
    std::mt19937 random(4096);
    TextMemo memo;
    for (int trial = 0; trial < 4; ++trial) {
        QString text;
        while (text.size() < 5000)
            text += randomText(random, 40);
        QString before = text;
        for (int round = 0; round < 40; ++round) {
            const bool undo = round % 7 == 6;
            const QString next = undo ? before : edited(random, text);
            before = text;
            text = next;
            memo.nextRound();
            SCOPED_TRACE(describe(text).toStdString());
            for (const TextRules& r : everyCounting()) {
                const qint64 fresh = TextCounter::count(QStringView(text), r);
                const TextMemo::Scope scope(&memo);
                ASSERT_EQ(TextCounter::count(QStringView(text), r), fresh) << int(r.countingRule);
            }
            const QList<UrlMatch> links = UrlDetector::find(QStringView(text));
            const TextMemo::Scope scope(&memo);
            // Twice: the second time the string is known.
            ASSERT_EQ(UrlDetector::find(text), links);
            ASSERT_EQ(UrlDetector::find(text), links);
        }
    }
}

// Typing character by character into the middle paragraph of a long post keeps taking over the split.
TEST(TextMemo, TypingIntoTheMiddleOfALongPostSplitsAsAFreshSplit)
{
    QString text;
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral("Paragraph %1 goes on about https://example.com/%1 and @ana@social.example.org. "
                               "It ends here! Then one more sentence, e.g. this one.\n\n")
                    .arg(i);
    TextMemo memo;
    qsizetype at = text.size() / 2;
    const QString typed = QStringLiteral("a few words typed \U0001F30A e\u0301 #tides");
    QHash<int, QStringList> last;
    int keptFirst = 0, threads = 0;
    bool formedBefore = false;
    for (const QChar c : typed) {
        text.insert(at++, c);
        memo.nextRound();
        // Half an emoji typed leaves a lone surrogate, which is split afresh, and so is the text after it.
        const bool formed = TextMemo::wellFormed(text);
        const bool takesOver = formed && formedBefore;
        formedBefore = formed;
        for (int k = 0; k < everyCounting().size(); ++k) {
            const TextRules& r = everyCounting()[k];
            const QStringList fresh = TextSplitter::split(text, r, true);
            const qint64 freshCount = TextCounter::count(QStringView(text), r);
            const TextMemo::Scope scope(&memo);
            const QStringList parts = TextSplitter::split(text, r, true);
            ASSERT_EQ(parts, fresh) << int(r.countingRule) << " at " << at;
            ASSERT_EQ(TextCounter::count(QStringView(text), r), freshCount) << int(r.countingRule) << " at " << at;
            // The numbered first part, far from the typing, is the very string of the keystroke before
            // while the thread keeps its length: what counts strings by their buffer need not read it.
            const QStringList before = last.value(k);
            if (takesOver && parts.size() >= 2 && before.size() == parts.size()) {
                ++threads;
                keptFirst += parts.first().constData() == before.first().constData();
            }
            last.insert(k, parts);
        }
    }
    EXPECT_GT(threads, 0);
    EXPECT_EQ(keptFirst, threads);
}

// Whether a text's surrogates all pair up, as Qt's own check says, for lone and paired surrogates at and
// across the edges of the blocks the check passes over at once.
TEST(TextMemo, WellFormedIsQtsValidUtf16)
{
    const QString plain(200, u'a');
    const QList<std::pair<qsizetype, QString>> cases = {
        { 0, QStringLiteral("\U0001F30A") },
        { 62, QStringLiteral("\U0001F30A") },
        { 63, QStringLiteral("\U0001F30A") },
        { 64, QStringLiteral("\U0001F30A") },
        { 127, QStringLiteral("\U0001F30A\U0001F30A") },
        { 15, QStringLiteral("\U0001F30A") },
        { 31, QString(QChar(0xD83C)) },
        { 63, QString(QChar(0xD83C)) },
        { 64, QString(QChar(0xDF0A)) },
        { 65, QString(QChar(0xDF0A)) + QChar(0xD83C) },
        { 199, QString(QChar(0xD83C)) },
        { 200, QString(QChar(0xD83C)) },
        { 200, QString(QChar(0xDF0A)) },
        { 100, QStringLiteral("\U0001F30A") + QChar(0xDF0A) },
    };
    for (const auto& [at, inserted] : cases) {
        for (const qsizetype size : { qsizetype(0), qsizetype(70), qsizetype(200) }) {
            QString text = plain.left(size);
            text.insert(std::min(at, size), inserted);
            EXPECT_EQ(TextMemo::wellFormed(text), QStringView(text).isValidUtf16()) << at << " in " << size;
        }
    }
}

// A round keeps what the round before used and nothing older.
TEST(TextMemo, ARoundForgetsWhatTheRoundBeforeDidNotUse)
{
    TextMemo memo;
    const TextRules r = memoRules(CountingRule::codePoints, 1000);
    const QString first = QString(200, u'a') + u'\n' + QString(200, u'b');
    const QString second = QString(200, u'c') + u'\n' + QString(200, u'd');
    // Each count keeps its two lines and the string counted.
    {
        const TextMemo::Scope scope(&memo);
        EXPECT_EQ(TextCounter::count(first, r), 401);
    }
    EXPECT_EQ(memo.size(), 3);
    memo.nextRound();
    {
        const TextMemo::Scope scope(&memo);
        EXPECT_EQ(TextCounter::count(second, r), 401);
    }
    EXPECT_EQ(memo.size(), 6);
    memo.nextRound();
    EXPECT_EQ(memo.size(), 3);
    memo.nextRound();
    EXPECT_EQ(memo.size(), 0);
}

} // namespace
} // namespace pelmora
