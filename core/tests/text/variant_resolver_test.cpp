/*
 * Exercises VariantResolver by giving it a post, a network descriptor, an account, options and
 * overrides, then checking the PostVariant that comes back. Small builders make the inputs, and
 * the local resolve() wraps them in a PostTarget and creates a new resolver for each call, so no
 * state passes from one test to the next. A typical test starts from network(), switches on the
 * one rule under test, and compares the text, media, title or extra fields together with the issue
 * codes. Limits are kept small (500 units, four photos) so that each expected split, cut or label
 * can be worked out by hand.
 */
#include "text/variant_resolver.h"

#include "text/rules_validator.h"
#include "text/text_counter.h"

#include "test_media.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// A network named "Net" counting UTF-16 units with a 500 limit, threads, four photos or one video per post.
PlatformDescriptor network(std::optional<int> limit = 500)
{
    PlatformDescriptor d;
    d.id = QStringLiteral("net");
    // The resolver quotes this name in its messages, so the expected strings below, such as
    // "Published as a 2-part thread on Net", depend on it.
    d.name = QStringLiteral("Net");
    d.text.limit = limit;
    d.text.countingRule = CountingRule::utf16;
    d.text.supportsThreads = true;
    d.text.linkInText = true;
    d.text.hashtagsInText = true;
    d.media.maxImages = 4;
    d.media.maxVideos = 1;
    d.media.imageTypes = { QStringLiteral("image/jpeg") };
    d.media.videoTypes = { QStringLiteral("video/mp4") };
    return d;
}

// The tier decides much of the outcome: a hand-off account gets no thread and no series even when
// the descriptor would allow them. Tests that are not about tiers use the openApi default.
ConnectedAccount account(PlatformTier tier = PlatformTier::openApi)
{
    ConnectedAccount a;
    a.id = QStringLiteral("acc");
    a.tier = tier;
    return a;
}

Post post(const QString& text)
{
    Post p;
    p.id = QStringLiteral("post-1");
    p.text = text;
    return p;
}

using testing::photo;

// A post with a title and `photos` photos "p1", "p2", ... for a network that shows titles.
Post titledPostWithPhotos(const QString& text, const QString& title, int photos)
{
    Post p = post(text);
    for (int i = 1; i <= photos; ++i)
        p.media.append(photo(QStringLiteral("p%1").arg(i)));
    p.title = title;
    return p;
}

// Words of five letters and a space, `units` UTF-16 units long in all.
QString words(int units)
{
    // Whole six-unit groups are added until the length is reached, then the end is cut and closed
    // with "z". For 600 that is 100 groups cut to 599 units, so the last word is "abcdez". The
    // text therefore never ends in a space, and trimming cannot change its length. `units` must be
    // at least 1.
    QString out;
    while (out.size() < units)
        out += QStringLiteral("abcde ");
    return out.left(units - 1) + u'z';
}

// Keeps the order in which the issues were raised. Comparing the whole list therefore checks three
// things at once: which issues exist, their order, and that no others came along.
QStringList codes(const PostVariant& v)
{
    QStringList out;
    for (const ValidationIssue& issue : v.issues)
        out.append(issue.code);
    return out;
}

// Takes the target's account id from the account itself, so the two cannot disagree. The defaults
// describe the plain case: an openApi account, default options, no overrides, and a schedule that
// is not delegated to the network.
PostVariant resolve(const Post& p, const PlatformDescriptor& d, const ConnectedAccount& a = account(),
    const ResolverOptions& o = {}, const PostOverrides& overrides = {}, bool delegate = false)
{
    PostTarget target;
    target.accountId = a.id;
    target.overrides = overrides;
    return VariantResolver(o).resolve(p, target, d, a, delegate);
}

ResolverOptions overflow(OverflowStrategy s)
{
    ResolverOptions o;
    o.overflow = s;
    return o;
}

// Sends 600 units to a network that takes 500. The tier matters as much as the strategy: a
// hand-off account cannot thread, so threadOrError ends as an error there and threadOrTruncate
// ends as a cut, although the descriptor supports threads.
TEST(VariantResolver, OverflowByStrategyAndTier)
{
    const QString text = words(600);
    // `threadParts` is 0 where no thread is expected. `unchanged` marks the error cases, in which
    // the text must come back whole. `messageEnd` is compared with the end of the message only, so
    // a case can give as much of the wording as it cares about.
    struct Case {
        OverflowStrategy strategy;
        PlatformTier tier;
        qsizetype threadParts;
        QString issue;
        IssueSeverity severity;
        bool unchanged;
        QString messageEnd;
    };
    const Case cases[] = {
        { OverflowStrategy::threadOrError, PlatformTier::openApi, 2, QStringLiteral("text.threaded"),
            IssueSeverity::info, false, QStringLiteral("Published as a 2-part thread on Net") },
        { OverflowStrategy::threadOrError, PlatformTier::handoff, 0, QStringLiteral("text.too_long"),
            IssueSeverity::error, true, QStringLiteral("; shorten it or add a per-network version") },
        { OverflowStrategy::threadOrTruncate, PlatformTier::handoff, 0, QStringLiteral("text.truncated"),
            IssueSeverity::warning, false, QStringLiteral("Truncated from 600 to 500 characters for Net") },
        { OverflowStrategy::threadOrTruncate, PlatformTier::openApi, 2, QStringLiteral("text.threaded"),
            IssueSeverity::info, false, QStringLiteral("thread on Net") },
        { OverflowStrategy::truncate, PlatformTier::openApi, 0, QStringLiteral("text.truncated"),
            IssueSeverity::warning, false, QStringLiteral("for Net") },
        { OverflowStrategy::error, PlatformTier::openApi, 0, QStringLiteral("text.too_long"), IssueSeverity::error,
            true, QStringLiteral("Text is 600/500 characters for Net") },
    };
    const PlatformDescriptor d = network();
    for (const Case& c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << enumName(c.strategy).toStdString() << " " << enumName(c.tier).toStdString());
        const PostVariant v = resolve(post(text), d, account(c.tier), overflow(c.strategy));
        // Stops the test here if the count is off, because the next checks index issues[0]. It
        // also proves that one overflow raises one issue.
        ASSERT_EQ(v.issues.size(), 1);
        EXPECT_EQ(v.issues[0].code, c.issue);
        EXPECT_EQ(v.issues[0].severity, c.severity);
        EXPECT_EQ(v.issues[0].field, QStringLiteral("text"));
        EXPECT_TRUE(v.issues[0].message.endsWith(c.messageEnd)) << v.issues[0].message.toStdString();
        EXPECT_EQ(v.threadParts.size(), c.threadParts);
        // An error leaves the author's 600 units untouched so they can still be shortened by hand.
        // The other outcomes must give a text that fits, and for a thread that text is the first
        // part.
        if (c.unchanged)
            EXPECT_EQ(v.text, text);
        else
            EXPECT_TRUE(TextCounter::fits(v.text, d.text));
        if (c.threadParts == 2) {
            EXPECT_EQ(v.text, v.threadParts[0]);
            // The label counts against the limit. " (1/2)" takes 6 units, which leaves at most 494
            // of the 500 for the words of the part.
            EXPECT_TRUE(v.threadParts[0].endsWith(QStringLiteral(" (1/2)")));
            EXPECT_TRUE(v.threadParts[1].endsWith(QStringLiteral(" (2/2)")));
        } else if (c.issue == QStringLiteral("text.truncated")) {
            // The ellipsis is part of the 500 units, not added on top: the fits() check above has
            // already measured the text with it.
            EXPECT_TRUE(v.text.endsWith(QChar(0x2026)));
        }
    }
}

// Covers the edge of the limit: exactly 500 units on a limit of 500 is not an overflow. An unset
// limit means no limit, so even 5000 units stay one post with no issue.
TEST(VariantResolver, TextThatFitsOrHasNoLimitIsLeftAlone)
{
    for (const std::optional<int> limit : { std::optional<int>(500), std::optional<int>() }) {
        const QString text = limit ? words(500) : words(5000);
        const PostVariant v = resolve(post(text), network(limit));
        EXPECT_EQ(v.text, text);
        EXPECT_TRUE(v.threadParts.isEmpty());
        EXPECT_TRUE(v.issues.isEmpty());
    }
}

TEST(VariantResolver, LinkAndHashtagsAfterTheBody)
{
    // `link` and `tags` are what the author filled in separately, and `expected` is the text after
    // the resolver has added whatever is not yet there.
    struct Case {
        QString text;
        std::optional<QString> link;
        QStringList tags;
        QString expected;
    };
    // In the first case " #Cats " is trimmed and keeps its one "#", "new york" loses its space and
    // becomes "#newyork", and the blank tag vanishes. The link and the tag line are each set off
    // by an empty line, and the link comes first.
    const Case cases[] = {
        { QStringLiteral("Hello"), QStringLiteral("https://example.com/a"),
            { QStringLiteral(" #Cats "), QStringLiteral("new york"), QStringLiteral("  ") },
            QStringLiteral("Hello\n\nhttps://example.com/a\n\n#Cats #newyork") },
        // The link already stands in the text without its scheme; a tag stands there in another case.
        { QStringLiteral("See example.com/a about #CATS."), QStringLiteral("https://example.com/a"),
            { QStringLiteral("cats"), QStringLiteral("dogs") },
            QStringLiteral("See example.com/a about #CATS.\n\n#dogs") },
        // "#catsitting" is not the tag "cats"; a tag inside the appended link does not count either way.
        { QStringLiteral("On #catsitting  \n"), std::nullopt, { QStringLiteral("cats") },
            QStringLiteral("On #catsitting\n\n#cats") },
        { QStringLiteral("Just text"), std::nullopt, {}, QStringLiteral("Just text") },
        // A word character is an ASCII letter, digit or "_", as for links and the hashtag count: a tag
        // right after or before letters of other scripts already stands; one after "_" does not.
        { QStringLiteral("今日は#photo"), std::nullopt, { QStringLiteral("photo") }, QStringLiteral("今日は#photo") },
        { QStringLiteral("café#photoé"), std::nullopt, { QStringLiteral("photo") }, QStringLiteral("café#photoé") },
        { QStringLiteral("snake_#photo 2#photo #photo2"), std::nullopt, { QStringLiteral("photo") },
            QStringLiteral("snake_#photo 2#photo #photo2\n\n#photo") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Post p = post(c.text);
        p.link = c.link;
        p.tags = c.tags;
        const PostVariant v = resolve(p, network());
        EXPECT_EQ(v.text, c.expected);
        // The variant keeps the link as a field whether it was appended, was already in the text
        // or was never set.
        EXPECT_EQ(v.link, c.link);
        EXPECT_TRUE(v.issues.isEmpty());
    }
}

// The resolver and the validator agree on what a hashtag is: a tag that already stands is not written
// twice, so it is not counted twice against the network's limit.
TEST(VariantResolver, ATagAfterOtherScriptsIsNotAppendedAgainNorCountedTwice)
{
    PlatformDescriptor d = network();
    // With room for a single hashtag, a second "#photo" written by the resolver would be enough to
    // make the validator object.
    d.text.maxHashtags = 1;
    Post p = post(QStringLiteral("今日は#photo"));
    p.tags = { QStringLiteral("photo") };
    const PostVariant v = resolve(p, d);
    EXPECT_EQ(v.text, QStringLiteral("今日は#photo"));
    EXPECT_TRUE(RulesValidator::validate(v, d, PlatformTier::openApi).isEmpty());
}

// Two separate reasons keep the link and tags out of the text: the network has its own fields for
// them, or the options switch the appending off.
TEST(VariantResolver, LinkAndTagsStayOutWhereTheNetworkHasFieldsOrTheOptionsSayNo)
{
    Post p = post(QStringLiteral("Hello"));
    p.link = QStringLiteral("https://example.com");
    p.tags = { QStringLiteral("cats") };

    PlatformDescriptor fields = network();
    fields.hasLinkField = true;
    fields.text.hasTagField = true;
    EXPECT_EQ(resolve(p, fields).text, QStringLiteral("Hello"));

    // Switching the appending off affects the text alone. The variant still carries the link and
    // the tags, and the tag stays as typed, "cats" without a "#".
    ResolverOptions off;
    off.appendLink = false;
    off.appendHashtags = false;
    const PostVariant v = resolve(p, network(), account(), off);
    EXPECT_EQ(v.text, QStringLiteral("Hello"));
    EXPECT_EQ(v.tags, QStringList { QStringLiteral("cats") });
    EXPECT_EQ(v.link, QStringLiteral("https://example.com"));
}

// An override text stands for the whole post: the additional part "Second" disappears rather than
// being joined, so there is neither a thread nor a "text.parts_joined" issue. The post's tags are
// not added either, but the override's link still is, after the trailing spaces of the text are
// trimmed.
TEST(VariantResolver, OverrideTextReplacesTheWrittenPartsAndTakesNoTags)
{
    Post p = post(QStringLiteral("First"));
    p.additionalParts = { QStringLiteral("Second") };
    p.tags = { QStringLiteral("cats") };
    PostOverrides overrides;
    overrides.text = QStringLiteral("Only this  ");
    overrides.link = QStringLiteral("https://example.org");
    const PostVariant v = resolve(p, network(), account(), {}, overrides);
    EXPECT_EQ(v.text, QStringLiteral("Only this\n\nhttps://example.org"));
    EXPECT_TRUE(v.threadParts.isEmpty());
    EXPECT_FALSE(codes(v).contains(QStringLiteral("text.parts_joined")));
    EXPECT_EQ(v.link, QStringLiteral("https://example.org"));
}

TEST(VariantResolver, WrittenThreadCarriesTheTrailersOnItsLastPart)
{
    Post p = post(QStringLiteral("First"));
    // The blank middle part is dropped, so three written parts give a thread of two. Source
    // positions and thread positions can differ because of this, which matters to media assigned
    // to a part.
    p.additionalParts = { QStringLiteral("   "), QStringLiteral("Second") };
    p.link = QStringLiteral("https://example.com");
    p.tags = { QStringLiteral("cats") };

    const PostVariant thread = resolve(p, network());
    ASSERT_EQ(thread.threadParts.size(), 2);
    EXPECT_EQ(thread.text, thread.threadParts[0]);
    EXPECT_TRUE(thread.threadParts[0].startsWith(QStringLiteral("First")));
    // Compares the start only, because the number label follows the tags.
    EXPECT_TRUE(thread.threadParts[1].startsWith(QStringLiteral("Second\n\nhttps://example.com\n\n#cats")));

    // Without threads the parts go out as one post.
    for (const PlatformTier tier : { PlatformTier::handoff, PlatformTier::openApi }) {
        PlatformDescriptor d = network();
        // Each round leaves one reason for joining: the hand-off account meets a network that
        // supports threads, and the openApi account meets one that does not.
        d.text.supportsThreads = tier != PlatformTier::openApi;
        const PostVariant joined = resolve(p, d, account(tier));
        EXPECT_EQ(joined.text, QStringLiteral("First\n\nSecond\n\nhttps://example.com\n\n#cats"));
        EXPECT_TRUE(joined.threadParts.isEmpty());
        EXPECT_EQ(codes(joined), QStringList { QStringLiteral("text.parts_joined") });
        // The message counts the parts that hold words, so the blank one is not among the 2.
        EXPECT_EQ(joined.issues[0].message, QStringLiteral("Net gets the 2 parts as one post"));
    }
}

// A title given by the author wins. One is derived from the text only where the network requires
// it and the given title is missing or blank. A network without titles gets none at all.
TEST(VariantResolver, Title)
{
    struct Case {
        bool supports;
        // The trailing underscore is needed because `requires` is a keyword since C++20.
        bool requires_;
        std::optional<int> titleLimit;
        std::optional<QString> title;
        QString text;
        std::optional<QString> expected;
        bool derived;
    };
    // Deriving takes the first line with words in it, trimmed, hence "First line" after two blank
    // ones. With a limit of 6, "Longer line" becomes five letters plus the ellipsis. With a limit
    // of 4, three units remain beside the ellipsis; "ab" uses two and the four-unit flag cannot
    // fit in the last one, so the cut falls before it. A blank text yields no title and no issue.
    const Case cases[] = {
        { false, false, {}, QStringLiteral("Mine"), QStringLiteral("Body"), std::nullopt, false },
        { true, false, {}, QStringLiteral("Mine"), QStringLiteral("Body"), QStringLiteral("Mine"), false },
        { true, true, {}, QStringLiteral("Mine"), QStringLiteral("Body"), QStringLiteral("Mine"), false },
        { true, true, {}, QStringLiteral("  "), QStringLiteral("\n  \n  First line  \nSecond"),
            QStringLiteral("First line"), true },
        { true, true, 6, std::nullopt, QStringLiteral("Longer line"), QStringLiteral("Longe") + QChar(0x2026), true },
        // The cut never splits a grapheme cluster: the flag takes four units.
        { true, true, 4, std::nullopt, QStringLiteral("ab\U0001F1E9\U0001F1EA"), QStringLiteral("ab") + QChar(0x2026),
            true },
        { true, true, {}, std::nullopt, QStringLiteral("  "), std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        PlatformDescriptor d = network();
        d.text.supportsTitle = c.supports;
        d.text.requiresTitle = c.requires_;
        d.text.titleLimit = c.titleLimit;
        Post p = post(c.text);
        p.title = c.title;
        const PostVariant v = resolve(p, d);
        EXPECT_EQ(v.title, c.expected);
        // Looks for this one code instead of comparing the list, so other issues a case may raise
        // do not disturb the title check.
        EXPECT_EQ(codes(v).contains(QStringLiteral("title.derived")), c.derived);
    }
}

// Five photos on a limit of four split into posts of 4 and 1 on an openApi account. A hand-off
// account gets one post instead, and the fifth photo is left out with an issue that says so.
TEST(VariantResolver, FivePhotosMakeASeriesOrLoseTheFifthOnAHandOff)
{
    Post p = titledPostWithPhotos(QStringLiteral("Holiday"), QStringLiteral("Trip"), 5);
    PlatformDescriptor d = network();
    d.text.supportsTitle = true;
    // A network that holds schedules, a set time and delegate = true below would together pass the
    // time on for a single post. That makes the missing scheduledAt the effect of the series
    // alone.
    d.holdsSchedules = true;
    p.scheduledAt = DateTime::parse(QStringLiteral("2026-05-01T10:00:00Z"));

    const PostVariant v = resolve(p, d, account(), {}, {}, true);
    EXPECT_EQ(v.media.size(), 4);
    EXPECT_EQ(v.text, QStringLiteral("Holiday (1/2)"));
    EXPECT_EQ(v.title, QStringLiteral("Trip (1/2)"));
    ASSERT_EQ(v.seriesParts.size(), 1u);
    const PostVariant& second = v.seriesParts[0];
    // The words go out with the first post. The later one has just its label, without the space
    // that would separate it from a text.
    EXPECT_EQ(second.text, QStringLiteral("(2/2)"));
    EXPECT_EQ(second.title, QStringLiteral("Trip (2/2)"));
    ASSERT_EQ(second.media.size(), 1);
    EXPECT_EQ(second.media[0].id, QStringLiteral("p5"));
    EXPECT_EQ(second.postId, QStringLiteral("post-1"));
    // The series is reported once, on the main variant, and is not repeated on the posts that
    // follow it.
    EXPECT_TRUE(second.issues.isEmpty());
    EXPECT_EQ(codes(v), QStringList { QStringLiteral("media.series") });
    EXPECT_FALSE(v.scheduledAt) << "a series is never handed to the network's own schedule";

    const PostVariant handoff = resolve(p, d, account(PlatformTier::handoff));
    EXPECT_EQ(handoff.media.size(), 4);
    EXPECT_TRUE(handoff.seriesParts.empty());
    // A single post needs no label, so the text stays bare here.
    EXPECT_EQ(handoff.text, QStringLiteral("Holiday"));
    EXPECT_EQ(codes(handoff), QStringList { QStringLiteral("media.left_out") });
    EXPECT_TRUE(handoff.issues[0].message.endsWith(QStringLiteral(": 1 more file(s) left out")));
}

// Walks through the four combinations of the two flags. The time reaches the variant in one of
// them, when the network holds schedules and the caller delegates; in the other three scheduledAt
// stays empty.
TEST(VariantResolver, ScheduleOnlyWhenDelegatedToANetworkThatHoldsIt)
{
    Post p = post(QStringLiteral("Later"));
    p.scheduledAt = DateTime::parse(QStringLiteral("2026-05-01T10:00:00Z"));
    for (const bool holds : { false, true })
        for (const bool delegate : { false, true }) {
            PlatformDescriptor d = network();
            d.holdsSchedules = holds;
            const PostVariant v = resolve(p, d, account(), {}, {}, delegate);
            EXPECT_EQ(v.scheduledAt.has_value(), holds && delegate);
        }
}

TEST(VariantResolver, PollContentWarningAndOptions)
{
    Post p = post(QStringLiteral("Vote"));
    p.poll = PostPoll { { QStringLiteral("Yes"), QStringLiteral("No") } };
    p.contentWarning = QStringLiteral("spoilers");
    p.sensitive = true;
    PlatformDescriptor d = network();
    ConnectedAccount a = account();
    // The account's "postDefaults" lie beneath the target's own options. "reply" is set in both
    // places, so the override's "followers" wins, while "lang" comes through from the defaults.
    a.config = Json { { "postDefaults", Json { { "reply", "everyone" }, { "lang", "en" } } } };
    PostOverrides overrides;
    overrides.extra = Json { { "reply", "followers" } };

    const PostVariant dropped = resolve(p, d, a, {}, overrides);
    EXPECT_FALSE(dropped.poll);
    EXPECT_FALSE(dropped.contentWarning);
    // The sensitive flag survives even though the warning text is dropped with the network's lack
    // of support for it. No issue is raised for the dropped warning, as the list below holds the
    // poll's code alone.
    EXPECT_TRUE(dropped.sensitive);
    EXPECT_EQ(codes(dropped), QStringList { QStringLiteral("poll.unsupported") });
    EXPECT_EQ(dropped.issues[0].message, QStringLiteral("Net has no polls; it gets the post without the poll"));
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas inside would otherwise split the macro's arguments. The same holds for the
    // parenthesised lists in other tests.
    EXPECT_EQ(dropped.extra, (Json { { "reply", "followers" }, { "lang", "en" } }));
    EXPECT_EQ(dropped.text, QStringLiteral("Vote"));

    // Default rules are enough, because it is the presence of pollRules that tells the resolver
    // the network has polls.
    d.pollRules = PollRules {};
    d.text.supportsContentWarning = true;
    overrides.contentWarning = QStringLiteral("food");
    const PostVariant kept = resolve(p, d, a, {}, overrides);
    EXPECT_EQ(kept.poll, p.poll);
    EXPECT_EQ(kept.contentWarning, QStringLiteral("food"));
    EXPECT_TRUE(kept.issues.isEmpty());
}

// With "textCardOnly" the picture carries the words, so the text is emptied before its length can
// matter. The 900 units would overflow a limit of 500, yet no thread or length issue appears.
TEST(VariantResolver, TextCardOnlySendsNoWords)
{
    Post p = post(words(900));
    MediaAttachment card = photo(QStringLiteral("card"));
    card.extras.edit().generated = true;
    p.media = { card };
    PostOverrides overrides;
    // A generated file is not taken along by itself, so the target has to name the card.
    overrides.mediaIds = QStringList { QStringLiteral("card") };
    overrides.extra = Json { { "textCardOnly", true } };
    const PostVariant v = resolve(p, network(), account(), {}, overrides);
    EXPECT_TRUE(v.text.isEmpty());
    EXPECT_TRUE(v.threadParts.isEmpty());
    EXPECT_EQ(codes(v), QStringList { QStringLiteral("text.card_only") });
    ASSERT_EQ(v.media.size(), 1);
}

// Quota rules are tried in order, and the first one that applies and is exceeded gives the single
// issue. The first rule is bound to the hand-off tier and is passed over for this openApi account.
// "net.day" allows 1 post and the thread has 2, so it is reported; "net.hour" is exceeded too but
// stays silent.
TEST(VariantResolver, QuotaIsRaisedOnceForTheFirstRuleExceeded)
{
    PlatformDescriptor d = network();
    d.quotaRules = {
        QuotaRule { QStringLiteral("net.paid"), 1, {}, QStringLiteral("posts a minute"), PlatformTier::handoff },
        QuotaRule { QStringLiteral("net.day"), 1, {}, QStringLiteral("posts a day"), std::nullopt },
        QuotaRule { QStringLiteral("net.hour"), 1, {}, QStringLiteral("posts an hour"), std::nullopt },
    };
    const PostVariant v = resolve(post(words(600)), d);
    ASSERT_EQ(codes(v), (QStringList { QStringLiteral("text.threaded"), QStringLiteral("quota.too_many_posts") }));
    EXPECT_EQ(v.issues[1].message, QStringLiteral("Net takes 1 posts a day: these 2 posts are more than that"));
    // A short text is one post, which just meets the limit of 1, so nothing is raised.
    EXPECT_TRUE(resolve(post(QStringLiteral("short")), d).issues.isEmpty());
}

// An article replaces the short note as the source of the text. The target's excluded blocks are
// removed first, and the post's link, which does not stand in the article, is added as a closing
// paragraph. Of "b1" and "b2" that leaves "b1" plus the link, hence two blocks.
TEST(VariantResolver, ArticleGoesOutWhereTheNetworkTakesOneAndTheOptionSaysSo)
{
    Post p = post(QStringLiteral("Short note"));
    p.title = QStringLiteral("Essay");
    p.link = QStringLiteral(" https://example.com/essay ");
    ArticleDocument article;
    article.blocks = { ArticleParagraph::plain(QStringLiteral("b1"), QStringLiteral("Opening words")),
        ArticleParagraph::plain(QStringLiteral("b2"), QStringLiteral("Dropped here")) };
    p.article = article;
    PlatformDescriptor d = network();
    d.articleFormat = ArticleFormat::ghostHtml;
    PostOverrides overrides;
    overrides.excludedBlockIds = { QStringLiteral("b2") };

    const PostVariant v = resolve(p, d, account(), {}, overrides);
    ASSERT_TRUE(v.article);
    ASSERT_EQ(v.article->blocks.size(), 2);
    EXPECT_EQ(v.article->blocks[0].id(), QStringLiteral("b1"));
    const auto* added = v.article->blocks[1].as<ArticleParagraph>();
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->id.startsWith(QStringLiteral("link")));
    ASSERT_EQ(added->spans.size(), 1);
    // The spaces around the link are trimmed both in the visible text and in the span's target.
    EXPECT_EQ(added->spans[0].text, QStringLiteral("https://example.com/essay"));
    EXPECT_EQ(added->spans[0].link, QStringLiteral("https://example.com/essay"));
    EXPECT_TRUE(v.text.startsWith(QStringLiteral("Opening words")));
    EXPECT_EQ(v.title, QStringLiteral("Essay")) << "an article keeps its title";
    EXPECT_TRUE(v.issues.isEmpty()) << "Ghost carries two plain paragraphs as they are";

    // Behind an option: on only for an automatic account whose choice (or default) is true.
    d.articleOptionKey = QStringLiteral("asArticle");
    // Once the descriptor names an option key, silence means no: neither the target nor the
    // account sets "asArticle" here, so the post goes out as the ordinary note.
    EXPECT_FALSE(resolve(p, d).article);
    overrides.extra = Json { { "asArticle", true } };
    EXPECT_TRUE(resolve(p, d, account(), {}, overrides).article);
    // The option does not help a hand-off account when the article depends on a key. Without a
    // key, a hand-off account does get the article, as the next test shows.
    EXPECT_FALSE(resolve(p, d, account(PlatformTier::handoff), {}, overrides).article);
    ConnectedAccount byDefault = account();
    byDefault.config = Json { { "postDefaults", Json { { "asArticle", true } } } };
    EXPECT_TRUE(resolve(p, d, byDefault).article);
    // An explicit false from the target beats the account's default of true.
    overrides.extra = Json { { "asArticle", false } };
    EXPECT_FALSE(resolve(p, d, byDefault, {}, overrides).article);

    // Override text always wins over the article.
    PostOverrides text;
    text.text = QStringLiteral("Mine");
    // Without the key the article would go out by default, so the override text is the one thing
    // left that can hold it back.
    d.articleOptionKey.reset();
    EXPECT_FALSE(resolve(p, d, account(), {}, text).article);
}

// What the article's format loses becomes the target's issues: the descriptor's format for an automatic
// account and the hand-off HTML for a hand-off one, with the excerpt the target's options set and the files
// the variant carries.
TEST(VariantResolver, ArticleLossesAreTheTargetsIssues)
{
    Post p = post(QStringLiteral("Short note"));
    ArticleDocument article;
    article.subtitle = QStringLiteral("Under the title");
    article.blocks = {
        ArticleParagraph { QStringLiteral("b1"),
            { ArticleSpan { QStringLiteral("Run ") }, ArticleSpan { QStringLiteral("f()"), { ArticleMark::code } } } },
        ArticleImage { QStringLiteral("b2"), { QStringLiteral("p1") } }
    };
    p.article = article;
    p.media = { photo(QStringLiteral("p1")) };
    // Copied after the article is set, so its image block still names "p1" while the post no
    // longer carries that file.
    Post withoutTheFile = p;
    withoutTheFile.media.clear();
    PostOverrides excerptSet;
    excerptSet.extra = Json { { "excerpt", "Set in the options" } };
    // `post` is a reference, so each case points at one of the two posts above, which outlive the
    // array. Ghost can place the subtitle in its excerpt, but once the options fill the excerpt
    // the subtitle is reported as lost. The xArticle format loses the subtitle either way, loses
    // the inline code, and reports the image when its file is absent. The hand-off account reports
    // just the media to be placed by hand, whatever the descriptor's format.
    const struct {
        const char* name;
        ArticleFormat format;
        PlatformTier tier;
        const Post& post;
        PostOverrides overrides;
        QStringList codes;
    } cases[] = {
        { "Ghost", ArticleFormat::ghostHtml, PlatformTier::openApi, p, {},
            { QStringLiteral("article.subtitle_as_excerpt") } },
        { "Ghost with an excerpt in the options", ArticleFormat::ghostHtml, PlatformTier::openApi, p, excerptSet,
            { QStringLiteral("article.subtitle") } },
        { "X", ArticleFormat::xArticle, PlatformTier::byokApi, p, excerptSet,
            { QStringLiteral("article.subtitle"), QStringLiteral("article.inline_code") } },
        { "X without the photo's file", ArticleFormat::xArticle, PlatformTier::byokApi, withoutTheFile, {},
            { QStringLiteral("article.subtitle"), QStringLiteral("article.inline_code"),
                QStringLiteral("article.media_unavailable") } },
        { "a hand-off account of Ghost", ArticleFormat::ghostHtml, PlatformTier::handoff, p, {},
            { QStringLiteral("article.media_by_hand") } },
    };
    for (const auto& c : cases) {
        PlatformDescriptor d = network();
        d.articleFormat = c.format;
        const PostVariant v = resolve(c.post, d, account(c.tier), {}, c.overrides);
        ASSERT_TRUE(v.article) << c.name;
        // Collects the article's own codes in the order raised, so issues about other matters do
        // not affect the comparison.
        QStringList articleCodes;
        for (const ValidationIssue& issue : v.issues)
            if (issue.code.startsWith(QStringLiteral("article."))) {
                articleCodes.append(issue.code);
                EXPECT_EQ(issue.field, QStringLiteral("article")) << c.name;
                EXPECT_TRUE(issue.message.startsWith(QStringLiteral("Net ")) || issue.code == u"article.media_by_hand")
                    << c.name << ": " << issue.message.toStdString();
            }
        EXPECT_EQ(articleCodes, c.codes) << c.name;
    }
}

TEST(VariantResolver, MediaFollowTheirParagraphs)
{
    Post p = post(QStringLiteral("One\n\nTwo"));
    p.media = { photo(QStringLiteral("a")), photo(QStringLiteral("b")) };
    // Keys are paragraph positions counted from 0 and values are media ids. The map puts "b"
    // before "a", the reverse of the attached order, so a changed order in the result can only
    // come from following the paragraphs.
    p.paragraphMedia = { { 0, { QStringLiteral("b") } }, { 1, { QStringLiteral("a") } } };
    PlatformDescriptor d = network();
    d.media.paragraphMediaStyle = ParagraphMediaStyle::markers;

    const PostVariant marked = resolve(p, d);
    ASSERT_EQ(marked.media.size(), 2);
    EXPECT_EQ(marked.media[0].id, QStringLiteral("b"));
    EXPECT_EQ(marked.media[1].id, QStringLiteral("a"));
    EXPECT_NE(marked.text, p.text);
    EXPECT_TRUE(marked.text.startsWith(QStringLiteral("One")));
    EXPECT_EQ(codes(marked), QStringList { QStringLiteral("media.paragraphs") });
    EXPECT_EQ(marked.paragraphMedia, p.paragraphMedia);

    // Markers that would break the limit are left out.
    const PostVariant unmarked = resolve(p, network());
    EXPECT_TRUE(unmarked.paragraphMedia.empty()) << "a network without the style shows no map";
    PlatformDescriptor tight = d;
    // "One\n\nTwo" is 8 units. Setting the limit to exactly that lets the text fit while leaving
    // no room for even the shortest marker.
    tight.text.limit = int(p.text.size());
    const PostVariant plain = resolve(p, tight);
    EXPECT_EQ(plain.text, p.text);
    EXPECT_EQ(codes(plain), QStringList { QStringLiteral("media.paragraph_numbers") });

    // With sections the media are grouped through the map and not through marks in the text, so
    // the text must stay as written.
    d.media.paragraphMediaStyle = ParagraphMediaStyle::sections;
    const PostVariant sections = resolve(p, d);
    EXPECT_EQ(sections.text, p.text);
    EXPECT_EQ(codes(sections), QStringList { QStringLiteral("media.paragraphs") });
    // A hand-off account gets no map, even on a network that has the style.
    EXPECT_TRUE(resolve(p, d, account(PlatformTier::handoff)).paragraphMedia.empty());
}

// Where later parts may carry media, six photos on a limit of four give a longer thread and not a
// series. The text is only ten units, so the second part exists for the sake of the photos.
TEST(VariantResolver, MediaRideOnLaterPartsWhereTheNetworkTakesThat)
{
    Post p = post(QStringLiteral("Six photos"));
    for (int i = 1; i <= 6; ++i)
        p.media.append(photo(QStringLiteral("p%1").arg(i)));
    PlatformDescriptor d = network();
    d.media.mediaInLaterParts = true;
    const PostVariant v = resolve(p, d);
    EXPECT_TRUE(v.seriesParts.empty());
    EXPECT_GE(v.threadParts.size(), 2);
    EXPECT_EQ(v.media.size(), 6);
    // Runs parallel to the media list: entry i is the thread part that medium i goes on. The size
    // check must come first, because first() and last() need a list that is not empty.
    ASSERT_EQ(v.mediaPartIndexes.size(), 6);
    EXPECT_EQ(v.mediaPartIndexes.first(), 0);
    EXPECT_EQ(v.mediaPartIndexes.last(), 1);
    EXPECT_EQ(v.text, v.threadParts.first());
}

// The asterisks count as markup only when the "emphasisMarkup" option says so. Without it they are
// ordinary characters the author typed, and removing them would alter the text.
TEST(VariantResolver, EmphasisIsStrippedOnlyWhereAskedAndNotRendered)
{
    const Post p = post(QStringLiteral("A **bold** word"));
    PostOverrides overrides;
    overrides.extra = Json { { "emphasisMarkup", true } };
    EXPECT_EQ(resolve(p, network(), account(), {}, overrides).text, QStringLiteral("A bold word"));
    EXPECT_EQ(resolve(p, network()).text, p.text);
}

TEST(VariantResolver, NumberedTitlesAndCleanTags)
{
    // The index counts from 0 and the label from 1, so index 1 of 3 reads "(2/3)".
    EXPECT_EQ(VariantResolver::numberedTitle(QStringLiteral("Trip"), 1, 3, std::nullopt), QStringLiteral("Trip (2/3)"));
    // The label is reserved first and the title gets the rest: 10 minus the 6 units of " (1/2)"
    // leaves 4, which is "Lon" and the ellipsis.
    EXPECT_EQ(VariantResolver::numberedTitle(QStringLiteral("Long trip"), 0, 2, 10),
        QString(QStringLiteral("Lon") + QChar(0x2026) + QStringLiteral(" (1/2)")));
    // A limit smaller than the label does not cut the label. The title shrinks to the ellipsis
    // alone, and the number stays readable.
    EXPECT_EQ(VariantResolver::numberedTitle(QStringLiteral("Trip"), 0, 2, 3),
        QString(QChar(0x2026) + QStringLiteral(" (1/2)")));
    // Leading "#" signs are reduced to one and whitespace is removed inside the tag as well as
    // around it. The letter case is kept.
    EXPECT_EQ(VariantResolver::cleanTag(QStringLiteral("  ##New \t York ")), QStringLiteral("#NewYork"));
}

TEST(VariantResolver, WithoutNumberingThreadsAndSeriesCarryNoLabels)
{
    ResolverOptions plain;
    // One setting governs both kinds of label: those on thread parts and those on the texts and
    // titles of a series.
    plain.threadNumbering = false;
    const PostVariant thread = resolve(post(words(600)), network(), account(), plain);
    ASSERT_EQ(thread.threadParts.size(), 2);
    // words() never produces a slash, so one found here could only come from a label.
    for (const QString& part : thread.threadParts)
        EXPECT_FALSE(part.contains(u'/')) << part.toStdString();
    // The split falls on a space, and that space is the one character lost. Joining the parts with
    // a space must give back the full 600 units, which proves that no word was dropped or cut.
    EXPECT_EQ(thread.threadParts.join(u' '), words(600));

    Post p = titledPostWithPhotos(QStringLiteral("Holiday"), QStringLiteral("Trip"), 5);
    PlatformDescriptor d = network();
    d.text.supportsTitle = true;
    const PostVariant series = resolve(p, d, account(), plain);
    EXPECT_EQ(series.text, QStringLiteral("Holiday"));
    EXPECT_EQ(series.title, QStringLiteral("Trip"));
    ASSERT_EQ(series.seriesParts.size(), 1u);
    // With no label and no words of its own, the later post is sent with an empty text; its title
    // is the same as the first one's.
    EXPECT_TRUE(series.seriesParts[0].text.isEmpty());
    EXPECT_EQ(series.seriesParts[0].title, QStringLiteral("Trip"));
}

// A thread written by hand is numbered by the setting alone, also on a network without a length limit
// (Nostr): the labels are not there because a part was too long.
TEST(VariantResolver, AWrittenThreadIsNumberedByTheSettingEvenWithoutALimit)
{
    Post p = post(QStringLiteral("First part"));
    p.additionalParts = { QStringLiteral("Second part") };
    // No limit is set, so length cannot be the cause of the thread or of its labels.
    PlatformDescriptor d = network(std::nullopt);
    d.text.countingRule = CountingRule::utf8Bytes;
    EXPECT_EQ(resolve(p, d).threadParts,
        (QStringList { QStringLiteral("First part (1/2)"), QStringLiteral("Second part (2/2)") }));
    ResolverOptions plain;
    plain.threadNumbering = false;
    const PostVariant bare = resolve(p, d, account(), plain);
    EXPECT_EQ(bare.threadParts, (QStringList { QStringLiteral("First part"), QStringLiteral("Second part") }));
    // The thread is still reported when its labels are off, because the post goes out in several
    // parts either way.
    EXPECT_EQ(codes(bare), QStringList { QStringLiteral("text.threaded") });
}

TEST(VariantResolver, SeriesTitlesKeepToTheTitleLimitAndSeriesPostsDropPlacementOptions)
{
    // Nine photos at four a post make 4, 4 and 1: the main post and two series posts.
    Post p = titledPostWithPhotos(QStringLiteral("Holiday"), QStringLiteral("A long trip title"), 9);
    PlatformDescriptor d = network();
    d.text.supportsTitle = true;
    d.text.titleLimit = 12;
    PostOverrides overrides;
    // "placement" and "storyMode" must not reach the later posts, while an ordinary option such as
    // "reply" must. The main post keeps the three of them.
    overrides.extra = Json { { "placement", "story" }, { "storyMode", true }, { "reply", "everyone" } };

    const PostVariant v = resolve(p, d, account(), {}, overrides);
    // The title limit of 12 includes the label: " (1/3)" takes 6 units, leaving 6 for "A lon" and
    // the ellipsis.
    EXPECT_EQ(v.title, QString(QStringLiteral("A lon") + QChar(0x2026) + QStringLiteral(" (1/3)")));
    EXPECT_EQ(v.extra, overrides.extra);
    EXPECT_EQ(v.text, QStringLiteral("Holiday (1/3)"));
    ASSERT_EQ(v.seriesParts.size(), 2u);
    EXPECT_EQ(v.seriesParts[1].title, QString(QStringLiteral("A lon") + QChar(0x2026) + QStringLiteral(" (3/3)")));
    EXPECT_EQ(v.seriesParts[1].text, QStringLiteral("(3/3)"));
    for (const PostVariant& part : v.seriesParts) {
        EXPECT_LE(part.title->size(), 12);
        EXPECT_EQ(part.extra, (Json { { "reply", "everyone" } }));
        EXPECT_FALSE(part.link);
        EXPECT_FALSE(part.scheduledAt);
    }
    EXPECT_EQ(v.seriesParts[0].media.size(), 4);
    EXPECT_EQ(v.seriesParts[1].media.size(), 1);
    EXPECT_EQ(v.seriesParts[1].media[0].id, QStringLiteral("p9"));

    // A label that no longer fits the text is left off the main post; the series keeps its labels.
    PlatformDescriptor tight = d;
    // "Holiday" fills the 7 units exactly, and with its label it would need 13.
    tight.text.limit = 7;
    EXPECT_EQ(resolve(p, tight, account(), {}, overrides).text, QStringLiteral("Holiday"));
}

// Assigned part numbers refer to the parts as written, blanks included, and are mapped to the
// parts that remain in the thread. Here the written parts 0, 1 and 2 become thread parts 0, 0 and
// 1.
TEST(VariantResolver, MediaGoOnThePartTheyWereWrittenFor)
{
    Post p = post(QStringLiteral("First"));
    p.additionalParts = { QStringLiteral("  "), QStringLiteral("Second") };
    MediaAttachment fitted = photo(QStringLiteral("b-fit"));
    fitted.extras.edit().generated = true;
    // No part is assigned to "b-fit" itself. It follows the file it was made from and lands beside
    // "b".
    fitted.extras.edit().derivedFrom = QStringLiteral("b");
    p.media = { photo(QStringLiteral("a")), photo(QStringLiteral("b")), fitted, photo(QStringLiteral("lost")) };
    // Source part 2 is the second written part; source part 1 is blank and belongs to the first.
    p.mediaParts.insert(QStringLiteral("a"), 1);
    p.mediaParts.insert(QStringLiteral("b"), 2);
    // A part number beyond the end is not an error; the medium goes on the last part of the
    // thread.
    p.mediaParts.insert(QStringLiteral("lost"), 99);
    PostOverrides overrides;
    // The ids are named here because "b-fit" is generated and would otherwise stay out.
    overrides.mediaIds
        = QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b-fit"), QStringLiteral("lost") };
    PlatformDescriptor d = network();
    d.media.mediaInLaterParts = true;

    const PostVariant v = resolve(p, d, account(), {}, overrides);
    ASSERT_EQ(v.threadParts.size(), 2);
    QStringList ids;
    for (const MediaAttachment& m : v.media)
        ids.append(m.id);
    EXPECT_EQ(ids,
        (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b-fit"), QStringLiteral("lost") }));
    EXPECT_EQ(v.mediaPartIndexes, (QList<int> { 0, 1, 1, 1 }));
    EXPECT_TRUE(v.seriesParts.empty());

    // Without media on later parts every medium goes with the first post, whatever part it was written for.
    const PostVariant first = resolve(p, network(), account(), {}, overrides);
    EXPECT_EQ(first.media.size(), 4);
    // An empty list, not a list of zeros, tells the caller that no media are spread over parts.
    EXPECT_TRUE(first.mediaPartIndexes.isEmpty());
    // The person's own media only, unless the target names a made one.
    EXPECT_EQ(resolve(p, network()).media.size(), 3);
}

// The order in storyMediaIds holds as long as the network has no paragraph style. With one, the
// story media are sorted by the paragraph they belong to, as the post's own media are, so "a", "b"
// turns into "b", "a".
TEST(VariantResolver, StoryMediaFollowTheirParagraphsToo)
{
    Post p = post(QStringLiteral("One\n\nTwo"));
    p.media = { photo(QStringLiteral("a")), photo(QStringLiteral("b")) };
    p.paragraphMedia = { { 0, { QStringLiteral("b") } }, { 1, { QStringLiteral("a") } } };
    PostOverrides overrides;
    overrides.storyMediaIds = QStringList { QStringLiteral("a"), QStringLiteral("b") };
    const auto storyIds = [](const PostVariant& v) {
        QStringList ids;
        for (const MediaAttachment& m : v.storyMedia)
            ids.append(m.id);
        return ids;
    };
    PlatformDescriptor d = network();
    EXPECT_EQ(
        storyIds(resolve(p, d, account(), {}, overrides)), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    d.media.paragraphMediaStyle = ParagraphMediaStyle::markers;
    EXPECT_EQ(
        storyIds(resolve(p, d, account(), {}, overrides)), (QStringList { QStringLiteral("b"), QStringLiteral("a") }));
}

// The text is 300 + 2 + 300 = 602 units, over the limit of 500. On a network with both sections
// and threads it is neither split nor reported, because splitting it here would separate the
// paragraphs from their media.
TEST(VariantResolver, SectionsOnAThreadingNetworkLeaveTheLengthToTheSections)
{
    Post p = post(words(300) + QStringLiteral("\n\n") + words(300));
    p.media = { photo(QStringLiteral("a")), photo(QStringLiteral("b")) };
    p.paragraphMedia = { { 0, { QStringLiteral("a") } }, { 1, { QStringLiteral("b") } } };
    PlatformDescriptor d = network();
    d.media.paragraphMediaStyle = ParagraphMediaStyle::sections;
    const PostVariant v = resolve(p, d);
    EXPECT_EQ(v.text, p.text);
    EXPECT_TRUE(v.threadParts.isEmpty());
    EXPECT_EQ(codes(v), QStringList { QStringLiteral("media.paragraphs") });

    // Without threads the sections give no way round the limit. The default strategy reports the
    // length, and the media still follow their paragraphs.
    d.text.supportsThreads = false;
    EXPECT_EQ(
        codes(resolve(p, d)), (QStringList { QStringLiteral("text.too_long"), QStringLiteral("media.paragraphs") }));
}

TEST(VariantResolver, SoundFilesCarryTheirEditedTagsAndFollowTheNetworksAudioRules)
{
    Post p = post(QStringLiteral("New single"));
    MediaAttachment song;
    song.id = QStringLiteral("song");
    song.mimeType = QStringLiteral("audio/mpeg");
    // These stand for the tags found in the file. The edit below sets a title and no artist, so
    // merging must replace "Demo" with "Final" and keep "Band"; fields left unset in an edit do
    // not erase what was read.
    AudioTags read;
    read.title = QStringLiteral("Demo");
    read.artist = QStringLiteral("Band");
    song.extras.edit().audioTags = read;
    p.media = { song, photo(QStringLiteral("cover")) };
    AudioTags edit;
    edit.title = QStringLiteral("Final");
    // Edits are stored by media id, so they reach the right file wherever it stands in the list.
    p.audioDetails.insert(QStringLiteral("song"), edit);

    struct Case {
        const char* what;
        int maxAudios;
        bool withVisuals;
        QStringList ids;
        QStringList issues;
    };
    // Where sound cannot share a post with pictures, the sound stays and the cover goes. Where the
    // network takes no sound files, the song goes and the cover stays. Each loss raises its own
    // issue.
    const Case cases[] = {
        { "sound with photos", 1, true, { QStringLiteral("song"), QStringLiteral("cover") }, {} },
        { "sound on its own", 1, false, { QStringLiteral("song") }, { QStringLiteral("media.audio_alone") } },
        { "no sound files", 0, false, { QStringLiteral("cover") }, { QStringLiteral("media.audio_dropped") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlatformDescriptor d = network();
        d.media.maxAudios = c.maxAudios;
        d.media.audioWithVisuals = c.withVisuals;
        d.media.audioTypes = { QStringLiteral("audio/mpeg") };
        const PostVariant v = resolve(p, d);
        QStringList ids;
        for (const MediaAttachment& m : v.media) {
            ids.append(m.id);
            if (m.id == QStringLiteral("song")) {
                // The next two lines dereference the tags, so the test has to stop here if they
                // are missing.
                ASSERT_TRUE(m.extras->audioTags);
                EXPECT_EQ(m.extras->audioTags->title, QStringLiteral("Final"));
                EXPECT_EQ(m.extras->audioTags->artist, QStringLiteral("Band"));
            }
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(codes(v), c.issues);
    }
}

TEST(VariantResolver, HugeTextAndUnknownIdsNeverThrow)
{
    // 1,048,576 units without one space: there is no word boundary to split at, and a thread would
    // need over 2000 parts of 500 units.
    Post p = post(QString(1 << 20, u'x'));
    p.media = { photo(QStringLiteral("a")) };
    p.mediaParts.insert(QStringLiteral("a"), 99);
    PostOverrides overrides;
    // Ids that match no attached file are skipped, so "missing" adds nothing and "a" is still
    // found. The same goes for "gone" among the story media.
    overrides.mediaIds = QStringList { QStringLiteral("missing"), QStringLiteral("a") };
    overrides.storyMediaIds = QStringList { QStringLiteral("gone") };
    for (const OverflowStrategy s :
        { OverflowStrategy::threadOrError, OverflowStrategy::truncate, OverflowStrategy::error }) {
        // Declared outside the macro so that the checks below can read what the call assigned.
        PostVariant v;
        EXPECT_NO_THROW(v = resolve(p, network(), account(), overflow(s), overrides));
        // Whichever strategy applies, a text this long must leave a trace for the author; it may
        // not be altered or refused silently.
        EXPECT_FALSE(v.issues.isEmpty());
        EXPECT_TRUE(v.storyMedia.isEmpty());
        EXPECT_EQ(v.media.size(), 1);
    }
}

TEST(VariantResolver, SameInputsGiveTheSameVariant)
{
    // 1200 units need at least three parts, so splitting, labels, the tag line and issues all take
    // part in the comparison. Since each call builds its own resolver, equal results show that the
    // outcome depends on the inputs alone.
    Post p = post(words(1200));
    p.tags = { QStringLiteral("x") };
    const PostVariant a = resolve(p, network());
    const PostVariant b = resolve(p, network());
    EXPECT_EQ(a.threadParts, b.threadParts);
    EXPECT_EQ(a.issues, b.issues);
}

} // namespace
} // namespace pelmora
