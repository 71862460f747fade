#include "state/scheduler/background_publish.h"

#include "platform/debug_console.h"
#include "publish/publish_service.h"
#include "signin/sign_in_warning_service.h"
#include "state/app_services.h"
#include "state/cloud_sync.h"
#include "state/results/result_notices.h"
#include "state/scheduler/announce.h"
#include "state/scheduler/fit_photos.h"
#include "state/scheduler/reminders.h"
#include "util/exceptions.h"

namespace pelmora {

namespace {

HeadlessPublishing withDefaults(const std::shared_ptr<AppServices>& services, HeadlessPublishing publishing)
{
    if (!publishing.mayPublish) {
        const auto sync = services->cloudSync();
        publishing.mayPublish = [sync](PostPtr post) { return sync->mayPublish(std::move(post)); };
    }
    if (!publishing.fitPhotos) {
        const std::weak_ptr<AppServices> weak = services;
        publishing.fitPhotos = [weak](QString postId) { return fitPhotosOfSavedPost(weak.lock(), std::move(postId)); };
    }
    return publishing;
}

// Publishes one claimed post, discards it when retention says so, announces the result and plans its
// next reminder. A run that throws is settled first when `settle` says so (the error goes on in any
// case); else its journal entry waits for the next recovery.
QCoro::Task<void> publishHeadless(std::shared_ptr<AppServices> services, PublishClaimPtr claim, PostPtr before,
                                  HeadlessPublishing publishing, bool settle)
{
    const QString postId = before->id;
    co_await publishing.fitPhotos(postId);
    std::optional<Post> saved;
    std::exception_ptr failure;
    try {
        const auto publisher = services->publisher();
        PublishRunOptions options;
        options.claim = claim;
        Post published = co_await publisher->publish(postId, true, false, false, std::move(options));
        saved = std::move(published);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (settle)
            co_await services->concludeStoppedRun(postId, failure);
        std::rethrow_exception(failure);
    }
    const auto after = std::make_shared<const Post>(std::move(*saved));
    const bool discarded = co_await services->discardIfComplete(postId);
    const QSet<QString> changed = targetsChangedByRun(*before, *after);
    co_await announcePublishResult(services, after, changed, RunEndDelivery::notifyAndRemember, discarded);
    co_await planNextReminders(services, after);
}

bool isScheduled(const PostPtr& post)
{
    return post && post->status == PostStatus::scheduled;
}

} // namespace

ClaimTest stillDue(const std::shared_ptr<AppServices>& services)
{
    const Clock clock = services->clock();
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
    std::exception_ptr firstFailure;
    for (const auto& listed : due) {
        // One post's failure leaves the others to go out on time.
        try {
            const bool mine = co_await publishing.mayPublish(listed);
            if (!mine)
                continue;
            const ClaimAnswer claimed = co_await services->publisher()->claim(listed->id, stillDue(services));
            if (!claimed.claim)
                continue;
            co_await publishHeadless(services, claimed.claim, listed, publishing, true);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    const auto warnings = services->signInWarnings();
    co_await warnings->run();
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    co_return static_cast<int>(due.size());
}

QCoro::Task<int> runBackgroundPublish(std::shared_ptr<AppServices> services, HeadlessPublishing publishing)
{
    QList<Post> settled;
    try {
        RecoveryOptions options;
        options.announce = false;
        options.onSettled = [&settled](const Post& post) { settled.append(post); };
        co_await services->recoverInterruptedPublishing(std::move(options));
    } catch (...) {
        debugPrint(QStringLiteral("Recovery in the background task failed: ")
                   + exceptionMessage(std::current_exception()));
    }
    for (const Post& post : settled)
        co_await services->announceInterrupted(post);
    co_await services->startCloudSync(true);
    const int due = co_await publishDueHeadless(services, std::move(publishing));
    const auto sync = services->cloudSync();
    co_await sync->syncNow();
    co_return due;
}

QCoro::Task<bool> publishOneHeadless(std::shared_ptr<AppServices> services, QString postId,
                                     HeadlessPublishing publishing)
{
    publishing = withDefaults(services, std::move(publishing));
    const auto posts = services->posts();
    const PostPtr listed = co_await posts->get(postId);
    if (!isScheduled(listed))
        co_return false;
    const bool mine = co_await publishing.mayPublish(listed);
    if (!mine)
        co_return false;
    // The reminder's action may come while the application or the periodic task publishes the post.
    const ClaimAnswer claimed = co_await services->publisher()->claim(postId, ClaimTest(isScheduled));
    if (!claimed.claim)
        co_return false;
    co_await publishHeadless(services, claimed.claim, listed, publishing, false);
    co_return true;
}

} // namespace pelmora
