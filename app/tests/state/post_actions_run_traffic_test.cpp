/*
 * Counts how often a run touches the store for its own post before a network is reached. The
 * wrapped repository and the adapters write to one shared list, so the position of the first byte
 * mark separates the calls before it from those after. Writes made to prepare a test must be
 * cleared from the list before the run starts.
 */
#include "counting_posts.h"
#include "post_actions_test_support.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace post_actions_run_traffic_test {

using testing::waitForTask;

const QString firstByte = QStringLiteral("first byte");

/// The post actions over a posts store that counts its calls, with networks that note the first byte
/// they receive in the same log.
class PostActionsTraffic : public testing::PostActionsWorld {
protected:
    // Runs inside the base SetUp, before the services are created. The log must exist by then,
    // which its member initializer ensures.
    void adjustOptions(AppServices::Options& options) override
    {
        // The lambda holds its own shared pointer to the log instead of `this`, so the list lives
        // as long as the wrapper needs it.
        const auto log = storeLog;
        options.wrapPosts = [log](std::shared_ptr<PostRepository> inner) -> std::shared_ptr<PostRepository> {
            return std::make_shared<testing::CountingPosts>(std::move(inner), log);
        };
    }

    void SetUp() override
    {
        PostActionsWorld::SetUp();
        for (const auto& adapter : std::as_const(adapters)) {
            // The base behaviour is kept and called after the mark is set, so the publish still
            // succeeds as in the other tests.
            auto publish = adapter->onPublish;
            adapter->onPublish = [this, publish](PostVariant variant, ConnectedAccount account, SecretMap keys,
                                     AdapterContext& context) -> QCoro::Task<PublishResult> {
                // Two accounts publish in one run, but the mark must stand where the first of them
                // began.
                if (!storeLog->contains(firstByte))
                    storeLog->append(firstByte);
                co_return co_await publish(std::move(variant), std::move(account), std::move(keys), context);
            };
        }
        storeLog->clear();
    }

    std::shared_ptr<QStringList> storeLog = std::make_shared<QStringList>();
};

TEST_F(PostActionsTraffic, PublishNowWritesTheComposersPostOnceAfterItsClaimAndReadsItNever)
{
    write();
    const Post post = waitForTask(actions->publishNow());
    EXPECT_EQ(post.status, PostStatus::published);
    const testing::PostTraffic seen = testing::trafficBefore(*storeLog, post.id, firstByte);
    EXPECT_EQ(seen.reads, 0) << storeLog->join(u'\n').toStdString();
    // The claim, then the post as it goes out.
    EXPECT_EQ(seen.writes, 2) << storeLog->join(u'\n').toStdString();
    // Index 0 means that the claim comes before every other logged call, not merely before the
    // first byte.
    EXPECT_EQ(storeLog->indexOf(QStringLiteral("update ") + post.id), 0);
    EXPECT_FALSE(storeLog->contains(QStringLiteral("reload")));
}

TEST_F(PostActionsTraffic, ARetryWorksFromThePostItsClaimRead)
{
    store(*testing::makePost(
        QStringLiteral("p1"), PostStatus::failed, { testing::makeTarget(A1, TargetStatus::failed) }));
    // Storing the failed post is preparation and must not count as a write of the run.
    storeLog->clear();
    const Post post = waitForTask(actions->publishExisting(QStringLiteral("p1")));
    EXPECT_EQ(post.status, PostStatus::published);
    const testing::PostTraffic seen = testing::trafficBefore(*storeLog, QStringLiteral("p1"), firstByte);
    EXPECT_EQ(seen.reads, 0) << storeLog->join(u'\n').toStdString();
    EXPECT_EQ(seen.writes, 1) << storeLog->join(u'\n').toStdString();
    EXPECT_FALSE(storeLog->contains(QStringLiteral("reload")));
}

} // namespace post_actions_run_traffic_test
} // namespace pelmora
