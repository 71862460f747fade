#include "state/run/publish_runner.h"

#include "data_folder/post_retention.h"
#include "platform/debug_console.h"
#include "publish/publish_engine.h"
#include "state/app_services.h"
#include "state/scheduler/announce.h"
#include "state/scheduler/reminders.h"
#include "util/exceptions.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace pelmora {

bool leftOutOfRun(const Post& post, const PostTarget& target, bool dueOnly, const DateTime& now)
{
    if (!dueOnly || target.attempts > 0)
        return false;
    const auto at = target.overrides.scheduledAt ? target.overrides.scheduledAt : post.scheduledAt;
    return at && at->isAfter(now);
}

QStringList runAccountIds(const Post& post, const QList<PostTarget>& ordered,
    const std::optional<QSet<QString>>& onlyAccountIds, bool dueOnly, const DateTime& now)
{
    QStringList runIds;
    if (!onlyAccountIds) {
        for (const auto& target : ordered) {
            if (!leftOutOfRun(post, target, dueOnly, now) && !runIds.contains(target.accountId))
                runIds.append(target.accountId);
        }
        return runIds;
    }
    for (const auto& target : ordered) {
        if (onlyAccountIds->contains(target.accountId) && !runIds.contains(target.accountId))
            runIds.append(target.accountId);
    }
    QStringList rest(onlyAccountIds->begin(), onlyAccountIds->end());
    rest.sort();
    for (const auto& accountId : rest) {
        if (!runIds.contains(accountId))
            runIds.append(accountId);
    }
    return runIds;
}

PublishRunner::PublishRunner(std::shared_ptr<AppServices> services, MediaPreparation prepare)
    : m_services(std::move(services))
    , m_prepare(prepare ? std::move(prepare) : MediaPreparation(prepareMedia))
{
    if (!m_services)
        throw std::logic_error("The publish runner needs a service container");
}

namespace {

QCoro::Task<void> afterRun(
    std::shared_ptr<AppServices> services, const PublishRunObserver& observer, PublishRunEnd& end, bool removed)
{
    const PostPtr after = end.after;
    if (observer.reminders)
        co_await observer.reminders(after);
    else
        co_await planNextReminders(services, after);
    const QList<Json> inUse = observer.inUse ? observer.inUse() : QList<Json>();
    if (removed) {
        // The run's final save was the discard: only the post's media files are left to go.
        if (observer.discardRemoved) {
            co_await observer.discardRemoved(after, inUse);
        } else {
            const QList<PostPtr> gone { after };
            co_await services->discardRemoved(gone, inUse);
        }
        end.discarded = true;
    } else if (observer.discardIfComplete) {
        end.discarded = co_await observer.discardIfComplete(end.postId, inUse);
    } else {
        end.discarded = co_await services->discardIfComplete(end.postId, inUse);
    }
    if (observer.announce) {
        co_await observer.announce(end);
    } else {
        const QSet<QString> changed = end.before ? targetsChangedByRun(*end.before, *after) : QSet<QString>();
        co_await announcePublishResult(services, after, changed, observer.delivery, end.discarded);
    }
    if (observer.refreshNotificationAccess)
        observer.refreshNotificationAccess();
}

// The post after the observer took its held copies back, or as it was when none came back.
QCoro::Task<PostPtr> heldCopiesTakenBack(const PublishRunObserver& observer, PublishClaimPtr claim, PostPtr loaded)
{
    // Taking held copies back calls their networks: the claim's entry is durable before.
    const bool holdsCopies = std::any_of(loaded->targets.cbegin(), loaded->targets.cend(),
        [](const PostTarget& target) { return target.status == TargetStatus::heldByPlatform; });
    if (holdsCopies)
        co_await claim->durable();
    const PostPtr released = co_await observer.releaseHeld(loaded);
    co_return released ? released : loaded;
}

// The engine's options for the run: the observer's callbacks, the claim and the post as loaded.
PublishRunOptions engineOptions(const PublishRunRequest& request, const PublishRunObserver& observer,
    AppServices& services, const CancellationSignalPtr& signal, const PublishClaimPtr& claim, const PostPtr& loaded,
    const std::shared_ptr<bool>& removed)
{
    PublishRunOptions options;
    options.cancellation = signal;
    options.onlyAccountIds = request.onlyAccountIds;
    options.pause = observer.pause ? observer.pause() : PublishPauseSignalPtr();
    options.onPlan = observer.planned;
    options.onEvent = observer.event;
    options.onOutcome = observer.outcome;
    options.claim = claim;
    options.post = loaded;
    // A post that retention lets go once complete is discarded by the run's final save itself.
    const bool discardsHere = !observer.discardIfComplete || observer.discardRemoved;
    if (discardsHere && services.settings().publishedPostRetention == PublishedPostRetention::discardOnCompletion) {
        const Clock clock = services.clock();
        options.removesOutcome = [removed, clock](const Post& outcome) {
            *removed = isPostComplete(outcome, clock());
            return *removed;
        };
    }
    return options;
}

// A run that failed: the journal lets it go when nothing reached the posts, else the stopped run is
// settled as the request asks. Its own failure is only printed.
QCoro::Task<void> settleFailedRun(std::shared_ptr<AppServices> services, const PublishRunObserver& observer,
    QString postId, std::exception_ptr failure, bool written, bool settleFailure)
{
    try {
        if (!written) {
            // Nothing of the run reached the posts: only the journal holds it.
            co_await services->journal()->release(postId);
        } else if (settleFailure) {
            if (observer.concludeStopped)
                co_await observer.concludeStopped(postId, failure);
            else
                co_await services->concludeStoppedRun(postId, failure);
        }
    } catch (...) {
        debugPrint(QStringLiteral("Could not settle the stopped run of ") + postId + QStringLiteral(": ")
            + exceptionMessage(std::current_exception()));
    }
}

} // namespace

QCoro::Task<std::optional<Post>> PublishRunner::run(PublishRunRequest request, PublishRunObserver observer) const
{
    const auto services = m_services;
    const auto prepare = m_prepare;
    const auto engine = services->publisher();
    const auto posts = services->posts();
    const QString postId = request.postId;

    // One run per post, here and in every other process: nothing below writes the post before it is ours.
    PublishClaimPtr claim = request.claim;
    PostPtr loaded = request.post;
    if (claim && claim->postId() != postId)
        throw std::logic_error("A run was given the claim of another post");
    if (!claim) {
        ClaimOptions options;
        options.wanted = request.wanted;
        const ClaimAnswer answer = co_await engine->claim(postId, std::move(options));
        if (!answer.claim)
            co_return std::nullopt;
        claim = answer.claim;
        if (!loaded)
            loaded = answer.post;
    }

    PublishRunEnd end;
    end.postId = postId;
    const auto removed = std::make_shared<bool>(false);
    bool written = !request.fresh;
    std::exception_ptr failure;
    try {
        if (observer.claimed)
            co_await observer.claimed(postId);
        if (!loaded)
            loaded = co_await posts->get(postId);
        if (!loaded)
            throw PelmoraException(QStringLiteral("Post ") + postId + QStringLiteral(" not found"));
        end.before = loaded;
        if (observer.releaseHeld)
            loaded = co_await heldCopiesTakenBack(observer, claim, loaded);

        const QList<PostTarget> ordered = co_await engine->targetsInPublishingOrder(*loaded);
        const QStringList runIds
            = runAccountIds(*loaded, ordered, request.onlyAccountIds, request.dueOnly, services->clock()());
        end.runIds = runIds;
        if (observer.started)
            co_await observer.started(loaded, runIds);

        const CancellationSignalPtr signal
            = observer.cancellation ? observer.cancellation() : std::make_shared<CancellationSignal>();
        const QSet<QString> runIdSet(runIds.begin(), runIds.end());
        RenditionInputs inputs = co_await renditionInputsOf(services, *loaded);
        const Post prepared = co_await prepare(
            std::move(inputs), *loaded, services->settings(), request.media, observer.preparing, signal, runIdSet);
        // Preparing that changed nothing leaves the post as the claim saved it.
        if (request.fresh || prepared.toJson() != loaded->toJson()) {
            loaded = std::make_shared<const Post>(prepared);
            co_await posts->upsert(loaded);
        }
        written = true;
        if (observer.saved)
            co_await observer.saved(loaded);
        // A cancel while the run was being set up stops it before its first target.
        if (signal)
            signal->throwIfCancelled();

        PublishRunOptions options = engineOptions(request, observer, *services, signal, claim, loaded, removed);
        Post published = co_await engine->publish(
            postId, request.dueOnly, request.interactive, request.retryFailed, std::move(options));
        if (observer.settled)
            published = co_await observer.settled(std::move(published));
        end.after = std::make_shared<const Post>(std::move(published));
    } catch (...) {
        failure = std::current_exception();
    }
    std::exception_ptr afterFailure;
    if (failure) {
        end.failure = failure;
        co_await settleFailedRun(services, observer, postId, failure, written, request.settleFailure);
    } else {
        try {
            co_await afterRun(services, observer, end, *removed);
        } catch (...) {
            afterFailure = std::current_exception();
        }
        if (afterFailure && observer.afterRunFailed) {
            observer.afterRunFailed(postId, afterFailure);
            afterFailure = nullptr;
        }
    }
    if (observer.finished)
        co_await observer.finished(end);
    if (failure)
        std::rethrow_exception(failure);
    if (afterFailure)
        std::rethrow_exception(afterFailure);
    co_return *end.after;
}

} // namespace pelmora
