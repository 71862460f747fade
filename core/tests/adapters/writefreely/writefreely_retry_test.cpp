#include "writefreely_fixture.h"

namespace pelmora::testing {
namespace {

using WriteFreelyRetryTest = FindPublishedTest<WriteFreelyTest>;

TEST_F(WriteFreelyRetryTest, ARetryFindsThePostTheCutOffAttemptMade)
{
    time.advance(std::chrono::minutes(1));
    PostVariant v = titled(q("Tides"), q("Low at noon"));
    ASSERT_TRUE(publish(v).success);
    const auto found = find(v, account());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->remoteId, q("rf3t35fkax0001"));
    EXPECT_EQ(found->remoteUrl, fake.base() + q("/matt/tides"));
    EXPECT_EQ(fake.requestsTo("me/posts", "GET").first().header("authorization"), "Token " + wfToken.toUtf8());

    // A post without a title is known by the start of its body, the images after it.
    PostVariant untitled = post(q("Just a thought"));
    untitled.media = { media(q("a")) };
    ASSERT_TRUE(publish(untitled).success);
    const auto second = find(untitled, account());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->remoteId, q("rf3t35fkax0002"));

    // Another title made in the window is not it, and the listing reaches back before the attempt: not there.
    const auto other = find(titled(q("Other"), q("x")), account());
    EXPECT_FALSE(other);
}

TEST_F(WriteFreelyRetryTest, AnAnonymousPostCannotBeLookedFor)
{
    const PublishError e = cannotTell(post(q("x")), anonymousAccount());
    EXPECT_TRUE(e.message.contains(q("anonymous posts belong to no account"))) << e.message.toStdString();
    EXPECT_EQ(fake.count("me/posts", "GET"), 0);
}

} // namespace
} // namespace pelmora::testing
