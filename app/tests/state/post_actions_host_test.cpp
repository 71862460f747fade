/*
 * Publishes posts through a real run keeper and a real surface notifier, and checks what a
 * recording host hears of each run. The fixture lets the base world build its actions, then
 * replaces them with ones whose collaborators share that keeper and surface. One run can therefore
 * be checked from three sides: the host's begins and ends, the posts the keeper still holds, and
 * the session the surface shows. Two nested helpers add a cancel in the middle of a run, fired at
 * the moment the host is told that the post was saved.
 */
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
    // The order matters: the surface needs the keeper, and the collaborators need both.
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
        // Reads actions when the cancel fires, not now, so it reaches whichever actions object a
        // test has installed by then.
        surfaceOptions.cancel = [this](const QString& postId) { actions->cancelPublishing(postId); };
        surfaceOptions.platform = PublishSurfacePlatform::desktop;
        surfaceOptions.environment.clock = time.clock();
        surfaceOptions.environment.delay = time.delay();
        surface = new PublishSurfaceNotifier(std::move(surfaceOptions), &scope);

        // Starts from the base world's own setup so that only the seams change. The null pointers
        // leave these actions without a scheduler or a sheet notifier.
        PostActionsSetup setup = actions->setup();
        setup.seams = std::make_shared<AppPostActionCollaborators>(
            services, keeper, surface, QPointer<AppScheduler>(), QPointer<PublishSheetOpenNotifier>());
        actions = PostActions::create(std::move(setup));
    }
    void TearDown() override
    {
        // The keeper is disposed before time is flushed and events settle, and the base world goes
        // last because the surface and the actions are built on it.
        keeper->dispose();
        time.flush();
        testing::settle();
        PostActionsWorld::TearDown();
    }

    /// Once the host showed the saved post, cancels its run as the person would; the host's pause stays.
    class CancelOnceSaved final : public PublishRunObserver {
    public:
        CancelOnceSaved(PostActionsHost& world, PublishRunObserverPtr shown)
            : m_world(world)
            , m_shown(std::move(shown))
        { }

        QCoro::Task<void> saved(PostPtr written) override
        {
            // The real observer was told first, so the session must already exist here.
            EXPECT_TRUE(m_world.surface->sessionOf(written->id)) << "the session shows the saved post's run";
            // The body awaits nothing, so the cancel is requested before the run gets its task
            // back.
            m_world.actions->cancelPublishing(written->id);
            co_return;
        }

        // Hands on the real observer's signal, so adding this observer brings in no second source
        // of pauses.
        PublishPauseSignalPtr pause() override { return m_shown->pause(); }

    private:
        PostActionsHost& m_world;
        PublishRunObserverPtr m_shown;
    };

    /// The application's collaborators, whose host cancels each run once its post is saved.
    class CancellingHost final : public AppPostActionCollaborators {
    public:
        explicit CancellingHost(PostActionsHost& world)
            : AppPostActionCollaborators(world.services, world.keeper, world.surface, QPointer<AppScheduler>(),
                QPointer<PublishSheetOpenNotifier>())
            , m_world(world)
        { }

        PostRunHostSteps presentRun(const QString& postId, PostRunHostFeed feed) override
        {
            PostRunHostSteps steps = AppPostActionCollaborators::presentRun(postId, std::move(feed));
            // Takes the real observer before the next line replaces it in the steps; the other way
            // round, this one would wrap the pair it belongs to.
            const auto cancelling = std::make_shared<CancelOnceSaved>(m_world, steps.observer);
            steps.observer = std::make_shared<AlongsideHostObserver>(steps.observer, cancelling);
            return steps;
        }

    private:
        PostActionsHost& m_world;
    };

    testing::VirtualTime time { DateTime::utc(2026, 6, 1, 10) };
    std::shared_ptr<testing::RecordingPublishHost> host = std::make_shared<testing::RecordingPublishHost>();
    std::shared_ptr<PublishRunKeeper> keeper;
    PublishSurfaceNotifier* surface = nullptr;
};

TEST_F(PostActionsHost, TheHostSeesOneSessionFromThePressOfPublishToTheEndOfTheRun)
{
    write();
    const Post post = waitForTask(actions->publishNow());
    // Lets work queued behind the finished task run before the host's records are counted.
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
    // No post is stored under this id, so the run fails, yet its hold must still be released.
    EXPECT_ANY_THROW(waitForTask(actions->publishExisting(QStringLiteral("gone"))));
    testing::settle();
    ASSERT_EQ(host->ends.size(), 1);
    EXPECT_EQ(host->ends.first().postId, QStringLiteral("gone"));
    EXPECT_TRUE(keeper->heldPosts().isEmpty());
    EXPECT_FALSE(surface->sessionOf(QStringLiteral("gone")));
}

TEST_F(PostActionsHost, TheRunSessionEndsOnceWithTheRunsOwnEnding)
{
    // A run that went out ends the host's session with its result, and the surface shows it posted.
    write();
    const Post post = waitForTask(actions->publishNow());
    testing::settle();
    ASSERT_EQ(host->ends.size(), 1);
    // Rules out only the summary of a cancelled run, leaving the wording of a success free.
    EXPECT_NE(host->ends.first().summary, QStringLiteral("Posting stopped"));
    ASSERT_TRUE(surface->state());
    EXPECT_EQ(surface->state()->postId, post.id);
    EXPECT_EQ(surface->state()->phase, PublishSurfacePhase::done);
    // The written post goes to two accounts, and both went out.
    EXPECT_EQ(surface->state()->posted, 2);

    // A run the person cancels once its post is saved ends stopped, and every hold goes.
    store(*testing::makePost(
        QStringLiteral("p1"), PostStatus::publishing, { testing::makeTarget(A1, TargetStatus::pending) }));
    // Copies the current setup and swaps the seams again; keeper, surface and host stay the same,
    // so their records carry over from the first run.
    PostActionsSetup setup = actions->setup();
    setup.seams = std::make_shared<CancellingHost>(*this);
    actions = PostActions::create(std::move(setup));
    EXPECT_THROW(waitForTask(actions->publishExisting(QStringLiteral("p1"))), OperationCancelledException);
    testing::settle();
    // The host's list is never cleared: one end from the first run plus one from this makes two,
    // and the checks below read the last.
    ASSERT_EQ(host->ends.size(), 2);
    EXPECT_EQ(host->ends.last().postId, QStringLiteral("p1"));
    EXPECT_EQ(host->ends.last().summary, QStringLiteral("Posting stopped"));
    EXPECT_TRUE(keeper->heldPosts().isEmpty());
    EXPECT_FALSE(surface->sessionOf(QStringLiteral("p1")));
}

} // namespace post_actions_host_test
} // namespace pelmora
