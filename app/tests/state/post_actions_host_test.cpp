#include "state/actions/post_action_wiring.h"
#include "state/run/publish_run_keeper.h"
#include "state/run/publish_surface_notifier.h"
#include "state/scheduler/app_scheduler.h"

#include "post_actions_test_support.h"
#include "run_fakes.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace post_actions_host_test {

using testing::waitForTask;

/// The post actions over the workspace's real keeper and run surface, with a host that records.
class PostActionsHost : public testing::PostActionsWorld {
protected:
    void SetUp() override
    {
        PostActionsWorld::SetUp();
        PublishRunKeeper::Options options;
        options.host = host;
        options.lifecycleState = [] { return std::optional<AppLifecycleState>(AppLifecycleState::resumed); };
        options.clock = time.clock();
        options.delay = time.delay();
        keeper = std::make_shared<PublishRunKeeper>(std::move(options));
        PublishSurfaceNotifierOptions surfaceOptions;
        surfaceOptions.keeper = keeper;
        surfaceOptions.deadMan = std::make_shared<testing::RecordingDeadMan>();
        surfaceOptions.cancel = [this](const QString& postId) { actions->cancelPublishing(postId); };
        surfaceOptions.platform = PublishSurfacePlatform::desktop;
        surfaceOptions.environment.clock = time.clock();
        surfaceOptions.environment.delay = time.delay();
        surface = new PublishSurfaceNotifier(std::move(surfaceOptions), &scope);

        PostActionsSetup setup = actions->setup();
        setup.seams = appPostActionSeams(services, keeper, surface, QPointer<AppScheduler>(), QPointer<PublishSheetOpenNotifier>());
        actions = PostActions::create(std::move(setup));
    }
    void TearDown() override
    {
        keeper->dispose();
        time.flush();
        testing::settle();
        PostActionsWorld::TearDown();
    }

    testing::VirtualTime time{DateTime::utc(2026, 6, 1, 10)};
    std::shared_ptr<testing::RecordingPublishHost> host = std::make_shared<testing::RecordingPublishHost>();
    std::shared_ptr<PublishRunKeeper> keeper;
    PublishSurfaceNotifier* surface = nullptr;
};

TEST_F(PostActionsHost, TheHostSeesOneSessionFromThePressOfPublishToTheEndOfTheRun)
{
    write();
    const Post post = waitForTask(actions->publishNow());
    testing::settle();
    EXPECT_EQ(post.status, PostStatus::published);
    ASSERT_FALSE(host->begins.isEmpty());
    EXPECT_EQ(host->begins.first().postId, post.id);
    // Every hold was released: the host heard the end once, and the keeper holds nothing.
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends.first().postId, post.id);
    EXPECT_TRUE(keeper->heldPosts().isEmpty());
    EXPECT_FALSE(surface->sessionOf(post.id));
}

TEST_F(PostActionsHost, AFailedRunEndsTheHostsSessionToo)
{
    EXPECT_ANY_THROW(waitForTask(actions->publishExisting(QStringLiteral("gone"))));
    testing::settle();
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends.first().postId, QStringLiteral("gone"));
    EXPECT_TRUE(keeper->heldPosts().isEmpty());
    EXPECT_FALSE(surface->sessionOf(QStringLiteral("gone")));
}

} // namespace post_actions_host_test
} // namespace pelmora
