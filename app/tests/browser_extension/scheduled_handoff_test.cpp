// A scheduled post with a Threads hand-off target, through the application's scheduler, the workspace's
// browser bridge and the real Chromium: at its time on the test's clock the page opens on Threads' own host
// (served here over TLS), the extension fills it, counts down and presses Post, and the target is recorded
// as handed off once. Without a paired extension, or without the person's leave, the target waits for the
// person and no page opens.

#include "handoff_workspace.h"

#include "platform/io_browser_bridge.h"
#include "state/run/publish_run_state.h"
#include "state/scheduler/app_scheduler.h"

#include <QUrlQuery>

#include <algorithm>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

using namespace std::chrono_literals;

class ScheduledHandoffTest : public HandoffWorkspace {
protected:
    void TearDown() override
    {
        scheduler.reset();
        HandoffWorkspace::TearDown();
    }

    void startScheduler()
    {
        AppSchedulerSetup setup;
        setup.services = services;
        setup.active = &active;
        setup.progress = &progress;
        setup.delay = time.delay();
        setup.applicationState = [] { return std::optional<Qt::ApplicationState>(Qt::ApplicationActive); };
        setup.mayPublish = [](PostPtr) -> QCoro::Task<bool> { co_return true; };
        setup.registerPeriodic = [](PeriodicTaskRegistration) -> QCoro::Task<void> { co_return; };
        scheduler = std::make_unique<AppScheduler>(std::move(setup));
        scheduler->start();
        ASSERT_TRUE(waitUntil([this] { return !scheduler->running(); }));
    }

    /// A post to the Threads account, due a minute from now.
    void schedulePost()
    {
        Post post;
        post.id = QStringLiteral("post-1");
        post.text = text;
        post.createdAt = time.now() - 5min;
        post.updatedAt = post.createdAt;
        post.status = PostStatus::scheduled;
        post.scheduledAt = time.now() + 60s;
        PostTarget target;
        target.accountId = threads.id;
        post.targets = { target };
        waitForTask(services->posts()->upsert(std::make_shared<const Post>(post)));
    }

    /// Moves the clock on by one period of the scheduler's sweep and lets that sweep run.
    void nextSweep()
    {
        time.advance(AppScheduler::duePeriod);
        ASSERT_TRUE(waitUntil([this] { return !scheduler->running(); }));
    }

    const PostTarget& threadsTarget(const PostPtr& post) const { return post->targets.front(); }
    /// The Threads target's status as last stored.
    std::optional<TargetStatus> targetStatus() const
    {
        const PostPtr post = lastStored(QStringLiteral("post-1"));
        return post ? std::optional(threadsTarget(post).status) : std::nullopt;
    }

    ActivePublishingNotifier active;
    PublishProgressNotifier progress;
    std::unique_ptr<AppScheduler> scheduler;
};

TEST_F(ScheduledHandoffTest, GoesOutAtItsTimeFilledInAndPostedOnceByTheExtension)
{
    allowAutomaticPosting(true);
    pair();
    schedulePost();
    startScheduler();
    nextSweep();
    EXPECT_TRUE(opened.isEmpty()) << "a page opened before the post's time";
    EXPECT_EQ(saved(QStringLiteral("post-1"))->status, PostStatus::scheduled);

    // Its time: the extension fills Threads' composer, counts down, presses Post and sees it go up.
    time.advance(AppScheduler::duePeriod);
    ASSERT_TRUE(waitUntil([this] { return targetStatus() == TargetStatus::handedOff; }, browserLimit))
        << "reports: " << reports.size() << ", page: " << Browser::instance().lastPage().page.toStdString();
    ASSERT_TRUE(waitUntil([this] { return !scheduler->running(); }));

    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front().scheme(), QStringLiteral("https"));
    EXPECT_EQ(opened.front().host(), networkHost);
    EXPECT_EQ(opened.front().path(), QStringLiteral("/intent/post"));
    EXPECT_EQ(QUrlQuery(opened.front()).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded).toStdString(),
        text.toStdString());
    // Chromium reached the page on the network's host, over TLS, as the opener gave it.
    const auto& requests = Browser::instance().networkRequests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
        [](const ReceivedRequest& r) { return r.target.startsWith("/intent/post?"); }));

    ASSERT_EQ(reports.size(), 2);
    const QString jobId = reports[0].jobId;
    EXPECT_TRUE(jobId.startsWith(QStringLiteral("j_")));
    EXPECT_EQ(reports[0].host, networkHost);
    EXPECT_EQ(reports[0].automatic, BrowserAutomaticState::countdown);
    EXPECT_EQ(reports[0].post, BrowserPostState::none);
    EXPECT_TRUE(reports[0].textFilled);
    EXPECT_EQ(reports[1].jobId, jobId);
    EXPECT_EQ(reports[1].post, BrowserPostState::confirmed);

    // The page received the post's text verbatim, and the post went up there once.
    ASSERT_EQ(Browser::instance().posted().size(), 1);
    EXPECT_EQ(Browser::instance().posted().front().value("text", std::string()), text.toStdString());

    const PostPtr post = saved(QStringLiteral("post-1"));
    EXPECT_EQ(threadsTarget(post).status, TargetStatus::handedOff);
    EXPECT_FALSE(threadsTarget(post).handoffNote) << threadsTarget(post).handoffNote->toStdString();
    EXPECT_EQ(changesTo(QStringLiteral("post-1"), TargetStatus::handedOff), 1);
    EXPECT_TRUE(notifications->cancelled.contains(QStringLiteral("due:post-1")));
    EXPECT_FALSE(services->browserBridge()->currentJob()) << "the job outlived its hand-off";

    // Later sweeps leave the handed-off target alone: no page opens again, nothing more goes up.
    nextSweep();
    nextSweep();
    drainEvents();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(Browser::instance().posted().size(), 1);
    EXPECT_EQ(reports.size(), 2);
    EXPECT_EQ(changesTo(QStringLiteral("post-1"), TargetStatus::handedOff), 1);
}

struct WaitingCase {
    const char* name;
    bool paired;
    bool automaticPosting;
};

class ScheduledHandoffWaits : public ScheduledHandoffTest, public ::testing::WithParamInterface<WaitingCase> { };

TEST_P(ScheduledHandoffWaits, ForThePersonWithoutOpeningAPage)
{
    const WaitingCase& c = GetParam();
    allowAutomaticPosting(c.automaticPosting);
    if (c.paired)
        pair();
    EXPECT_EQ(services->extensionFillsHandoffs(), c.paired);
    schedulePost();
    startScheduler();
    nextSweep();
    nextSweep();
    ASSERT_TRUE(waitUntil([this] { return targetStatus() == TargetStatus::awaitingHandoff; }));
    // Long enough for a page to have been opened and filled, had one been opened.
    nextSweep();
    drainEvents();
    const PostPtr post = saved(QStringLiteral("post-1"));
    EXPECT_EQ(threadsTarget(post).status, TargetStatus::awaitingHandoff);
    EXPECT_FALSE(threadsTarget(post).handoffNote);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(services->browserBridge()->currentJob());
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(Browser::instance().posted().isEmpty());
    EXPECT_TRUE(Browser::instance().networkRequests().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ScheduledHandoffWaits,
    ::testing::Values(
        WaitingCase { "withoutAPairedExtension", false, true }, WaitingCase { "withoutThePersonsLeave", true, false }),
    [](const ::testing::TestParamInfo<WaitingCase>& param) { return std::string(param.param.name); });

} // namespace
