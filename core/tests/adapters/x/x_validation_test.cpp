/*
 * Checks how the X adapter judges a post before it is sent, and the helpers behind that judgement:
 * how long a refused large media post is remembered, which plan a profile stands for, and which
 * failures count as a refused media count. Most tests build a variant and an account, call
 * validate and compare issue codes or full sentences. What varies is mostly the account's JSON
 * config, where the plan, the authorization mode and the last refusal are kept. Time comes from
 * the test clock, so waits given in days are exact.
 */
#include "x_fixture.h"

#include "text/text_counter.h"

#include <algorithm>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

class XValidationTest : public testing::XTest {
protected:
    QStringList codes(const PostVariant& v, const ConnectedAccount& a) const
    {
        return testing::issueCodes(adapter->validate(v, a));
    }
    // Returns a pointer into the list passed in, or null when the code is absent. The list must
    // outlive the pointer, so callers keep the result of validate in a named variable instead of
    // passing a temporary.
    const ValidationIssue* find(const ValidationIssues& issues, const QString& code) const
    {
        const auto it
            = std::find_if(issues.cbegin(), issues.cend(), [&](const ValidationIssue& i) { return i.code == code; });
        return it == issues.cend() ? nullptr : &*it;
    }
    static ConnectedAccount handoff(const char* plan = "free")
    {
        ConnectedAccount a = account();
        a.tier = PlatformTier::handoff;
        // Replaces the whole config rather than adding to it, so nothing that account() put there
        // remains, the client ID included. That is what lets a test show that a hand-off account
        // is not asked for one.
        a.config = { { "subscriptionTier", plan } };
        return a;
    }
    // Records a refusal at the test clock's time minus the given span. A negative span puts the
    // refusal in the future, which one test below relies on.
    ConnectedAccount refusedDaysAgo(std::chrono::microseconds ago) const
    {
        return account({ { "largeMediaPosts",
            { { "result", "refused" }, { "at", toStd((time.now() - ago).toUtc().toIso8601()) } } } });
    }
};

TEST_F(XValidationTest, CountsEmojiAndCjkTwiceAndRefusesThe281st)
{
    // 140 characters of two each fill the 280; one letter more is refused before anything is sent.
    const QString full = QString(70, QChar(0x6F22)) + QString::fromUtf8("😀").repeated(70);
    // 70 CJK characters and 70 emoji at two each make 280. The emoji are surrogate pairs, so the
    // string holds 210 UTF-16 units; neither its size nor its 140 characters would give the
    // expected count.
    EXPECT_EQ(TextCounter::count(full, adapter->descriptor().text), 280);
    EXPECT_FALSE(codes(post(full), account()).contains(QStringLiteral("text.too_long")));
    EXPECT_TRUE(codes(post(full + u'a'), account()).contains(QStringLiteral("text.too_long")));
    EXPECT_EQ(server.requests().size(), 0);

    // A paid plan takes 25,000 and says the post goes long.
    const ValidationIssues paid = adapter->validate(post(full + u'a'), account({ { "subscriptionTier", "premium" } }));
    EXPECT_EQ(find(paid, QStringLiteral("text.too_long")), nullptr);
    // An assertion that stops the test, because the next statement dereferences the pointer.
    ASSERT_NE(find(paid, QStringLiteral("x.long_post")), nullptr);
    EXPECT_EQ(find(paid, QStringLiteral("x.long_post"))->message,
        QStringLiteral("One long post: this account has X Premium, which takes up to 25,000 characters. Timelines show "
                       "the first 280 before \"Show more\"."));
}

TEST_F(XValidationTest, HandOffAccountsGetNeitherLinkCostsNorTheClientIdCheck)
{
    // The text is over 280 and contains a link, so it would qualify for both notices. Only the
    // length notice may appear for this tier, even on a paid plan.
    const QStringList found
        = codes(post(QString(300, u'a') + QStringLiteral(" https://127.0.0.1/x")), handoff("premium"));
    EXPECT_TRUE(found.contains(QStringLiteral("x.long_post")));
    EXPECT_FALSE(found.contains(QStringLiteral("x.link_cost")));
    EXPECT_FALSE(found.contains(QStringLiteral("account.not_configured")));

    ConnectedAccount noClient = account();
    noClient.config.erase("clientId");
    EXPECT_TRUE(codes(post(QStringLiteral("hi")), noClient).contains(QStringLiteral("account.not_configured")));
    // The client ID is still missing here. Changing the authorization mode alone must silence the
    // issue, so the check depends on the mode and not just on the absent key.
    noClient.config["authMode"] = "oauth1";
    EXPECT_FALSE(codes(post(QStringLiteral("hi")), noClient).contains(QStringLiteral("account.not_configured")));
}

TEST_F(XValidationTest, NamesWhatALinkCosts)
{
    // Returns a copy of the sentence, because the issue list ends with the lambda. When there is
    // no link issue the result is a default QString, which the last expectation uses to show that
    // a text without a link costs nothing extra.
    const auto message = [&](const PostVariant& v) {
        const ValidationIssues issues = adapter->validate(v, account());
        const ValidationIssue* i = find(issues, QStringLiteral("x.link_cost"));
        return i ? i->message : QString();
    };
    EXPECT_EQ(message(post(QStringLiteral("see http://127.0.0.1:9/a"))),
        QStringLiteral("X charges $0.20 instead of $0.015 for a post containing a link"));
    // Four texts, two of them with a link. The count covers posts that contain a link, not all
    // posts, and the wording changes once more than one is affected.
    EXPECT_EQ(message(post(QStringLiteral("a"),
                  { QStringLiteral("one http://127.0.0.1:9/a"), QStringLiteral("two"),
                      QStringLiteral("three http://127.0.0.1:9/b") })),
        QStringLiteral("X charges $0.20 instead of $0.015 for 2 post(s) containing a link"));
    EXPECT_EQ(message(post(QStringLiteral("no link"))), QString());
}

TEST_F(XValidationTest, ChecksMediaByXsOwnLimits)
{
    struct Case {
        const char* name;
        MediaAttachment item;
        QString code; // empty: none of the media codes
    };
    const auto video = [](std::int64_t w, std::int64_t h, std::int64_t size = 1000) {
        MediaAttachment m = media(QStringLiteral("v"), QStringLiteral("video/mp4"), size);
        m.width = w;
        m.height = h;
        return m;
    };
    // The pairs sit on either side of a limit: 5 x 1024 x 1024 = 5,242,880 bytes still passes and
    // one byte more fails; 1080 x 3 = 3240 is exactly 1:3 and one pixel more fails. The GIF shows
    // that the photo limit does not apply to GIFs. A zero height gives no ratio to judge, so no
    // aspect issue is expected. The 600 MB video has an ordinary shape, so only its size can raise
    // an issue.
    const Case cases[] = {
        { "photo at the limit", media(QStringLiteral("p"), QStringLiteral("image/png"), 5'242'880), {} },
        { "photo over it", media(QStringLiteral("p"), QStringLiteral("image/png"), 5'242'881),
            QStringLiteral("media.image_too_large") },
        { "a 10 MB GIF", media(QStringLiteral("g"), QStringLiteral("image/gif"), 10'000'000), {} },
        { "video of exactly 1:3", video(1080, 3240), {} },
        { "video beyond 1:3", video(1080, 3241), QStringLiteral("x.video_aspect") },
        { "video without a height", video(1080, 0), {} },
        { "a 600 MB video", video(1080, 1920, 600'000'000), QStringLiteral("x.video_large") },
        { "long alt text", media(QStringLiteral("p"), QStringLiteral("image/png"), 1000, QString(1001, u'a')),
            QStringLiteral("x.alt_too_long") },
    };
    const QStringList mediaCodes = { QStringLiteral("media.image_too_large"), QStringLiteral("x.video_aspect"),
        QStringLiteral("x.video_large"), QStringLiteral("x.alt_too_long") };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant v = post(QStringLiteral("media"));
        v.media = { c.item };
        QStringList found = codes(v, account());
        // Keeps only the four codes under test, so an unrelated issue about the post or account
        // cannot fail a row. A new media code must be added to mediaCodes, or it is filtered out
        // unnoticed.
        found.erase(
            std::remove_if(found.begin(), found.end(), [&](const QString& code) { return !mediaCodes.contains(code); }),
            found.end());
        // Compares the whole remaining list, so a repeated code or a second media code fails as
        // well as a missing one.
        EXPECT_EQ(found, c.code.isEmpty() ? QStringList {} : QStringList { c.code });
    }

    PostVariant gifs = post(QStringLiteral("two gifs"));
    gifs.media = { media(QStringLiteral("g1"), QStringLiteral("image/gif")),
        media(QStringLiteral("g2"), QStringLiteral("image/gif")) };
    // Exactly one: the issue is raised for the post, not once for each GIF.
    EXPECT_EQ(codes(gifs, account()).count(QStringLiteral("x.gif_alone")), 1);
}

TEST_F(XValidationTest, SaysHowManyMediaGoInOnePost)
{
    PostVariant five = post(QStringLiteral("five photos"));
    for (int i = 0; i < 5; ++i)
        five.media << media(QStringLiteral("p") + QString::number(i));

    // With no refusal on record the adapter assumes that one large post will work, so it gives a
    // notice and must not raise the general image-count issue.
    const ValidationIssues untried = adapter->validate(five, account());
    ASSERT_NE(find(untried, QStringLiteral("x.media_one_post")), nullptr);
    EXPECT_TRUE(
        find(untried, QStringLiteral("x.media_one_post"))->message.startsWith(QStringLiteral("X now takes up to 20 ")));
    EXPECT_EQ(find(untried, QStringLiteral("media.too_many_images")), nullptr);

    // A refusal 48 hours old leaves 7 - 2 = 5 days of the waiting period, and until then the same
    // five photos are announced as a thread.
    const ValidationIssues refused = adapter->validate(five, refusedDaysAgo(std::chrono::hours(48)));
    ASSERT_NE(find(refused, QStringLiteral("x.media_thread")), nullptr);
    EXPECT_TRUE(find(refused, QStringLiteral("x.media_thread"))->message.endsWith(QStringLiteral("again in 5 days.")));
}

TEST_F(XValidationTest, ARefusalKeepsClassicPostsForSevenDays)
{
    const auto days = [&](std::chrono::microseconds ago) {
        return XMediaCapacity::daysUntilRetry(refusedDaysAgo(ago), time.now());
    };
    // The remainder is rounded up to whole days: 72 hours leave 96, which is 4 days, and a single
    // minute left still counts as 1. At exactly seven days there is no wait, given as nullopt
    // rather than 0.
    EXPECT_EQ(days(std::chrono::hours(72)), 4);
    EXPECT_EQ(days(std::chrono::minutes(1)), 7);
    EXPECT_EQ(days(std::chrono::hours(7 * 24) - std::chrono::minutes(1)), 1);
    EXPECT_EQ(days(std::chrono::hours(7 * 24)), std::nullopt);
    // One hour before the period ends large posts are still off, and at exactly seven days they
    // are on again, the same boundary as daysUntilRetry.
    EXPECT_FALSE(XMediaCapacity::usesLarge(refusedDaysAgo(std::chrono::hours(6 * 24 + 23)), time.now()));
    EXPECT_TRUE(XMediaCapacity::usesLarge(refusedDaysAgo(std::chrono::hours(7 * 24)), time.now()));
    // A refusal dated in the future is ignored, so a clock that was set back cannot block large
    // posts for longer than the period.
    EXPECT_TRUE(XMediaCapacity::usesLarge(refusedDaysAgo(-std::chrono::hours(48)), time.now()));
    // This account has no refusal on record; its tier alone rules large posts out.
    EXPECT_FALSE(XMediaCapacity::usesLarge(handoff(), time.now()));
}

TEST(XPlanTest, ReadsThePlanFromXsProfile)
{
    struct Case {
        std::optional<QString> subscription;
        std::optional<QString> verified;
        std::optional<QString> plan;
    };
    // The subscription decides whenever it is present: "NONE" gives free even beside a blue check.
    // Case does not matter, and an unknown name still counts as some subscription. The verified
    // type is used only when the subscription is missing, and when both are missing the result is
    // nullopt, so an unknown plan is not mistaken for a free one.
    const Case cases[] = {
        { QStringLiteral("PremiumPlus"), std::nullopt, QStringLiteral("premium_plus") },
        { QStringLiteral("premiumPLUS"), std::nullopt, QStringLiteral("premium_plus") },
        { QStringLiteral("Premium+"), std::nullopt, QStringLiteral("premium") },
        { QStringLiteral("NONE"), QStringLiteral("blue"), QStringLiteral("free") },
        { QStringLiteral("Basic"), std::nullopt, QStringLiteral("basic") },
        { QStringLiteral("Ultra"), std::nullopt, QStringLiteral("x_subscription") },
        { std::nullopt, QStringLiteral("blue"), QStringLiteral("x_subscription") },
        { std::nullopt, QStringLiteral("Business"), QStringLiteral("verified_organization") },
        { std::nullopt, QStringLiteral("none"), QStringLiteral("free") },
        { std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subscription.value_or(QStringLiteral("-")).toStdString());
        EXPECT_EQ(XSubscription::tierIdFromProfile(c.subscription, c.verified), c.plan);
    }
}

TEST(XCapacityTest, TellsARefusedMediaCountFromARefusedText)
{
    const auto refuses = [](int status, const QByteArray& body) {
        PelmoraResponse r;
        r.statusCode = status;
        r.bodyBytes = body;
        return XMediaCapacity::refusesLargePost(HttpFailure(r));
    };
    // In these answers a 403 counts only when it mentions media, while a 400 with a bare "invalid"
    // counts too. A 400 that names the text or a duplicate does not, even if it mentions media,
    // and neither does a server error. A wrong yes would blame the media count for a post refused
    // for another reason.
    EXPECT_TRUE(refuses(403, R"({"detail":"Your media IDs are invalid."})"));
    EXPECT_FALSE(refuses(400, R"({"detail":"invalid text"})"));
    EXPECT_TRUE(refuses(400, R"({"detail":"invalid"})"));
    EXPECT_FALSE(refuses(400, R"({"detail":"duplicate media"})"));
    EXPECT_FALSE(refuses(403, R"({"detail":"invalid"})"));
    EXPECT_FALSE(refuses(500, R"({"detail":"media"})"));
}

} // namespace
} // namespace pelmora
