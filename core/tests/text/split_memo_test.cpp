// Splits shared through a memo are the splits made without one: every field the counting reads tells two
// splits apart, so rules that differ in one of them never get each other's parts.
#include "model/platform_descriptor.h"
#include "text/text_counter.h"
#include "text/text_splitter.h"

#include <QSet>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Long enough to need a thread under every rule below, with links and remote mentions, whose weights are
// what some of the rules differ in.
QString longText()
{
    QString text;
    for (int i = 0; i < 12; ++i) {
        text += QStringLiteral("Paragraph %1 with https://example.com/path/%1 and @ana@social.example.org, "
                               "then some words to fill the line. \U0001F30A\n\n")
                    .arg(i);
    }
    return text.trimmed();
}

TextRules rules(CountingRule rule, int limit)
{
    TextRules r;
    r.countingRule = rule;
    r.limit = limit;
    r.supportsThreads = true;
    return r;
}

TEST(SplitMemo, ASharedSplitIsTheSplitAndEveryCountingFieldTellsSplitsApart)
{
    struct Case {
        const char* name;
        TextRules rules;
        bool numbered;
    };
    TextRules heavyLinks = rules(CountingRule::codePointsWithUrlWeight, 500);
    heavyLinks.urlWeight = 200;
    TextRules fullMentions = rules(CountingRule::codePointsWithUrlWeight, 500);
    fullMentions.countsFullMentions = true;
    const QList<Case> cases = {
        { "links at the default weight", rules(CountingRule::codePointsWithUrlWeight, 500), true },
        { "the same rules again", rules(CountingRule::codePointsWithUrlWeight, 500), true },
        { "unnumbered", rules(CountingRule::codePointsWithUrlWeight, 500), false },
        { "links weigh more", heavyLinks, true },
        { "remote mentions count whole", fullMentions, true },
        { "another limit", rules(CountingRule::codePointsWithUrlWeight, 300), true },
        { "code points", rules(CountingRule::codePoints, 500), true },
        { "weighted", rules(CountingRule::weightedX, 280), true },
        { "grapheme clusters", rules(CountingRule::graphemes, 300), true },
        { "UTF-8 bytes", rules(CountingRule::utf8Bytes, 500), true },
    };
    const QString text = longText();
    SplitMemo memo;
    const SplitMemo::Scope scope(memo);
    QSet<QString> distinct;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList alone;
        {
            // An empty memo of its own: the split as it is made.
            SplitMemo fresh;
            const SplitMemo::Scope inner(fresh);
            alone = TextSplitter::split(text, c.rules, c.numbered);
            EXPECT_EQ(fresh.size(), 1);
        }
        ASSERT_GE(alone.size(), 2) << "the case must need a thread";
        EXPECT_EQ(TextSplitter::split(text, c.rules, c.numbered), alone);
        distinct.insert(alone.join(u'|'));
    }
    // The repeated rules were served from the memo; each of the others made its own split.
    EXPECT_EQ(memo.size(), cases.size() - 1);
    EXPECT_GE(distinct.size(), 6) << "the rules must cut the text differently";

    // Another text under known rules is split anew.
    const QString other = text + QStringLiteral(" More.");
    EXPECT_EQ(TextSplitter::split(other, cases[0].rules, true),
        TextSplitter::split(other, TextCounter::measure(cases[0].rules), true));
    EXPECT_EQ(memo.size(), cases.size());
}

TEST(SplitMemo, OnlyASplitWithinAScopeIsKept)
{
    const QString text = longText();
    const TextRules r = rules(CountingRule::graphemes, 300);
    SplitMemo memo;
    {
        const SplitMemo::Scope scope(memo);
        TextSplitter::split(text, r, true);
        // A text with no limit is one part whatever the counting: nothing to keep.
        TextRules unlimited = r;
        unlimited.limit.reset();
        EXPECT_EQ(TextSplitter::split(text, unlimited, true), QStringList { text });
    }
    EXPECT_EQ(memo.size(), 1);
    TextSplitter::split(text + u'!', r, true);
    EXPECT_EQ(memo.size(), 1) << "the scope has ended";
}

} // namespace
} // namespace pelmora
