// Which networks a post's poll reaches: exactly those whose description takes polls. Every other network
// gets the post without it, and the person is told so.
#include "adapters/builtin_adapters.h"
#include "text/variant_resolver.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

Post postWithPoll()
{
    Post post;
    post.id = QStringLiteral("p1");
    post.text = QStringLiteral("Which one?");
    post.poll = PostPoll { .options = { QStringLiteral("Tea"), QStringLiteral("Coffee") },
        .kind = PollKind::quiz,
        .correctIndex = 1,
        .explanation = QStringLiteral("Beans.") };
    post.createdAt = DateTime::utc(2026, 12, 1, 9);
    post.updatedAt = post.createdAt;
    return post;
}

PostVariant resolvedFor(const PlatformAdapter& adapter, const Post& post)
{
    ConnectedAccount account;
    account.id = QStringLiteral("acc");
    account.platformId = adapter.descriptor().id;
    account.tier = adapter.descriptor().defaultTier;
    account.displayName = QStringLiteral("Someone");
    PostTarget target;
    target.accountId = account.id;
    return VariantResolver(ResolverOptions {}).resolve(post, target, adapter.descriptorForAccount(account), account);
}

TEST(PollReach, OnlyNetworksThatTakePollsGetThePoll)
{
    const Post post = postWithPoll();
    QStringList taking;
    for (const std::shared_ptr<PlatformAdapter>& adapter : builtinAdapters()) {
        const PlatformDescriptor& descriptor = adapter->descriptor();
        SCOPED_TRACE(descriptor.id.toStdString());
        const PostVariant variant = resolvedFor(*adapter, post);
        if (descriptor.pollRules) {
            taking.append(descriptor.id);
            ASSERT_TRUE(variant.poll);
            EXPECT_EQ(*variant.poll, *post.poll) << "the poll goes whole";
            continue;
        }
        EXPECT_FALSE(variant.poll);
        const auto told = std::find_if(variant.issues.cbegin(), variant.issues.cend(),
            [](const ValidationIssue& issue) { return issue.code == QStringLiteral("poll.unsupported"); });
        ASSERT_NE(told, variant.issues.cend());
        EXPECT_EQ(told->message, descriptor.name + QStringLiteral(" has no polls; it gets the post without the poll"));
        EXPECT_EQ(variant.text.left(10), QStringLiteral("Which one?")) << "the rest of the post stays";
    }
    // The one network that takes polls is YouTube's Posts tab, by hand-off. The Mastodon-API and Misskey
    // families, Bluesky, X, Telegram and Discord take none.
    EXPECT_EQ(taking, QStringList { QStringLiteral("youtube_posts") });
}

} // namespace
} // namespace pelmora
