/*
 * Publishes scheduled posts with nobody watching, either all that are due or one by its id. Both
 * ways end in the same helper, which runs a post through the publish runner and has its result
 * announced and remembered. The background pass first settles interrupted runs, then starts cloud
 * sync, publishes, and syncs again. The claim test for due posts also serves the scheduler's
 * sweep.
 */
#include "state/scheduler/background_publish.h"

#include "platform/debug_console.h"
#include "publish/publish_service.h"
#include "signin/sign_in_warning_service.h"
#include "state/app_services.h"
#include "state/cloud_sync.h"
#include "state/results/result_notices.h"
#include "state/run/publish_runner.h"
#include "state/scheduler/announce.h"
#include "util/exceptions.h"

namespace pelmora {

namespace {

// Fills an empty gate with cloud sync's answer, so callers can invoke it without a test. It reads
// cloudSync() at this moment, which is why the background pass starts sync before it gets here.
HeadlessPublishing withDefaults(const std::shared_ptr<AppServices>& services, HeadlessPublishing publishing)
{
    if (!publishing.mayPublish) {
        const auto sync = services->cloudSync();
        publishing.mayPublish = [sync](PostPtr post) { return sync->mayPublish(std::move(post)); };
    }
    return publishing;
}

// Nobody watches a headless run: the result is announced for later against the post as listed.
class HeadlessRunObserver final : public PublishRunObserver {
public:
    HeadlessRunObserver(std::shared_ptr<AppServices> services, PostPtr listed)
        : m_services(std::move(services))
        , m_listed(std::move(listed))
    { }

    QCoro::Task<void> announce(std::shared_ptr<AppServices>, PublishRunEnd end) override
    {
        const auto services = m_services;
        const PostPtr listed = m_listed;
        // Compared with the post as listed before the run, so only targets this run changed are
        // announced.
        const QSet<QString> changed = targetsChangedByRun(*listed, *end.after);
        co_await announcePublishResult(services, end.after, changed, RunEndDelivery::notifyAndRemember, end.discarded);
    }

private:
    std::shared_ptr<AppServices> m_services;
    PostPtr m_listed;
};

// Runs one listed post when the claim still wants it; gives whether it ran. A run that throws is settled
// first when `settle` says so (the error goes on in any case); else its journal entry waits for the next
// recovery.
QCoro::Task<bool> publishHeadless(std::shared_ptr<AppServices> services, PostPtr listed, ClaimTest wanted, bool settle)
{
    PublishRunRequest request;
    request.postId = listed->id;
    request.wanted = std::move(wanted);
    request.dueOnly = true;
    request.settleFailure = settle;
    const auto runner = services->publishRunner();
    const std::optional<Post> ran
        = co_await runner->run(std::move(request), std::make_shared<HeadlessRunObserver>(services, listed));
    // False means that the claim refused the post; a failed run throws instead.
    co_return ran.has_value();
}

bool isScheduled(const PostPtr& post)
{
    // Accepts null, so a post deleted since it was listed is simply not scheduled.
    return post && post->status == PostStatus::scheduled;
}

} // namespace

ClaimTest stillDue(const std::shared_ptr<AppServices>& services)
{
    const Clock clock = services->clock();
    // Reads the clock at the claim, not when the test is made. A post set for exactly 10:00 is due
    // at 10:00; one moved to 10:05 is refused until then.
    return [clock](const PostPtr& post) {
        return isScheduled(post) && post->scheduledAt && !post->scheduledAt->isAfter(clock());
    };
}

QCoro::Task<int> publishDueHeadless(std::shared_ptr<AppServices> services, HeadlessPublishing publishing)
{
    publishing = withDefaults(services, std::move(publishing));
    const auto posts = services->posts();
    const DateTime now = services->clock()();
    const QList<PostPtr> due = co_await posts->due(now);
    // Errors are held back until every post had its turn and the warnings ran. With several
    // failures the first is rethrown and the others are dropped.
    std::exception_ptr firstFailure;
    for (const auto& listed : due) {
        // One post's failure leaves the others to go out on time.
        try {
            const bool mine = co_await publishing.mayPublish(listed);
            if (!mine)
                continue;
            co_await publishHeadless(services, listed, stillDue(services), true);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    const auto warnings = services->signInWarnings();
    co_await warnings->run();
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    // Counts the posts listed as due, not those published: with 5 due and 2 refused by the gate it
    // gives 5.
    co_return static_cast<int>(due.size());
}

QCoro::Task<int> runBackgroundPublish(std::shared_ptr<AppServices> services, HeadlessPublishing publishing)
{
    QList<Post> settled;
    try {
        RecoveryOptions options;
        // Recovery stays silent and the settled posts are collected, to be announced after it.
        // Those settled before an error are in the list too, so they are still announced.
        options.announce = false;
        // Capturing by reference holds because the recovery is awaited in this frame, where
        // `settled` lives.
        options.onSettled = [&settled](const Post& post) { settled.append(post); };
        co_await services->recoverInterruptedPublishing(std::move(options));
    } catch (...) {
        debugPrint(
            QStringLiteral("Recovery in the background task failed: ") + exceptionMessage(std::current_exception()));
    }
    for (const Post& post : settled)
        co_await services->announceInterrupted(post);
    co_await services->startCloudSync(true);
    const int due = co_await publishDueHeadless(services, std::move(publishing));
    const auto sync = services->cloudSync();
    // Sends the outcome of the runs on; an error rethrown by publishDueHeadless leaves before this
    // point.
    co_await sync->syncNow();
    co_return due;
}

// Gives whether the post ran. Its claim test looks at the status alone, without the time check of
// stillDue, and a run that throws is left for the next recovery to settle.
QCoro::Task<bool> publishOneHeadless(
    std::shared_ptr<AppServices> services, QString postId, HeadlessPublishing publishing)
{
    publishing = withDefaults(services, std::move(publishing));
    const auto posts = services->posts();
    const PostPtr listed = co_await posts->get(postId);
    // Covers an unknown id as well as a post that is no longer scheduled, before the gate is
    // asked.
    if (!isScheduled(listed))
        co_return false;
    const bool mine = co_await publishing.mayPublish(listed);
    if (!mine)
        co_return false;
    // The reminder's action may come while the application or the periodic task publishes the post.
    co_return co_await publishHeadless(services, listed, ClaimTest(isScheduled), false);
}

} // namespace pelmora
