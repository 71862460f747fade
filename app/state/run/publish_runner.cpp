/*
 * Carries one publish run of one post from its claim to its final notice: load, choose accounts,
 * prepare media, save, publish, then reminders, discard and announcement. `PublishRunner::run`
 * drives these steps and tells or asks an observer at each; the base observer's answers suffice
 * for a run by itself. `AlongsideHostObserver` joins two observers: both hear of the run's events,
 * while decisions and work done once go to its own one, apart from the pause, which is the host's.
 * A failure up to publishing is settled and rethrown; a later one is left to the observer.
 */
#include "state/run/publish_runner.h"

#include "data_folder/post_retention.h"
#include "platform/debug_console.h"
#include "publish/publish_engine.h"
#include "publish/publish_journal.h"
#include "state/app_services.h"
#include "state/cloud_sync.h"
#include "state/scheduler/announce.h"
#include "state/scheduler/reminders.h"
#include "util/exceptions.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace pelmora {

// Only a due run leaves targets out, and a target already attempted stays in whatever its time. A
// target's own time goes before the post's: with the post at 10:00, one target moved to 12:00 and
// now 11:00, that target waits and the others run. A time equal to now, or no time at all, does
// not leave a target out.
bool leftOutOfRun(const Post& post, const PostTarget& target, bool dueOnly, const DateTime& now)
{
    if (!dueOnly || target.attempts > 0)
        return false;
    const auto at = target.overrides->scheduledAt ? target.overrides->scheduledAt : post.scheduledAt;
    return at && at->isAfter(now);
}

// Named accounts are taken as asked, without looking at due times. They follow the publishing
// order, and then come those without a target on the post: with targets B, A, C and the request A,
// B, Z the result is B, A, Z.
QStringList runAccountIds(const Post& post, const QList<PostTarget>& ordered,
    const std::optional<QSet<QString>>& onlyAccountIds, bool dueOnly, const DateTime& now)
{
    QStringList runIds;
    if (!onlyAccountIds) {
        for (const auto& target : ordered) {
            // Several targets may share an account; it is listed once, at the place of the first.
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
    // A QSet has no fixed order, so sorting makes the result the same each time.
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

PublishRunObserver::~PublishRunObserver() = default;

QCoro::Task<void> PublishRunObserver::claimed(QString)
{
    co_return;
}

// With false the run skips the step of held copies altogether and `releaseHeld` is not called.
bool PublishRunObserver::takesHeldCopiesBack() const
{
    return false;
}

QCoro::Task<PostPtr> PublishRunObserver::releaseHeld(PostPtr)
{
    // A null post means that nothing came back; the run then goes on with the post it had.
    co_return PostPtr();
}

QCoro::Task<void> PublishRunObserver::started(PostPtr, QStringList)
{
    co_return;
}

void PublishRunObserver::preparing(const QString&, const QString&)
{ }

QCoro::Task<void> PublishRunObserver::saved(PostPtr)
{
    co_return;
}

// The base class keeps no reference to this signal, so a run it observes alone is not cancelled
// through the observer. An override may also return none; the run checks for that.
CancellationSignalPtr PublishRunObserver::cancellation()
{
    return std::make_shared<CancellationSignal>();
}

PublishPauseSignalPtr PublishRunObserver::pause()
{
    return {};
}

void PublishRunObserver::planned(const PublishRunPlan&)
{ }

void PublishRunObserver::event(const QString&, const ProgressEvent&)
{ }

void PublishRunObserver::outcome(const QString&, TargetOutcome)
{ }

// What this returns, not what the engine returned, becomes the outcome of the run.
QCoro::Task<Post> PublishRunObserver::settled(Post published)
{
    co_return published;
}

QCoro::Task<void> PublishRunObserver::concludeStopped(
    std::shared_ptr<AppServices> services, QString postId, std::exception_ptr error)
{
    co_await services->concludeStoppedRun(postId, error);
}

QCoro::Task<void> PublishRunObserver::reminders(std::shared_ptr<AppServices> services, PostPtr post)
{
    co_await planNextReminders(services, post);
}

QList<Json> PublishRunObserver::inUse()
{
    return {};
}

QCoro::Task<bool> PublishRunObserver::discardIfComplete(
    std::shared_ptr<AppServices> services, QString postId, QList<Json> inUse)
{
    co_return co_await services->discardIfComplete(postId, inUse);
}

// True lets the engine's final save remove a completed post, provided the retention setting asks
// for that too.
bool PublishRunObserver::discardsOnFinalSave() const
{
    return true;
}

QCoro::Task<void> PublishRunObserver::discardRemoved(
    std::shared_ptr<AppServices> services, PostPtr removed, QList<Json> inUse)
{
    const QList<PostPtr> gone { removed };
    co_await services->discardRemoved(gone, inUse);
}

QCoro::Task<void> PublishRunObserver::announce(std::shared_ptr<AppServices> services, PublishRunEnd end)
{
    // Without the post from before the run no target counts as changed. The post after it is
    // there, because the runner announces only once publishing has succeeded.
    const QSet<QString> changed = end.before ? targetsChangedByRun(*end.before, *end.after) : QSet<QString>();
    co_await announcePublishResult(services, end.after, changed, RunEndDelivery::notifyAndRemember, end.discarded);
}

void PublishRunObserver::refreshNotificationAccess()
{ }

void PublishRunObserver::afterRunFailed(const QString&, std::exception_ptr error)
{
    // Throwing hands the failure on to the caller of the run; an override that returns normally
    // keeps it from the caller.
    std::rethrow_exception(error);
}

QCoro::Task<void> PublishRunObserver::finished(PublishRunEnd)
{
    co_return;
}

AlongsideHostObserver::AlongsideHostObserver(PublishRunObserverPtr own, PublishRunObserverPtr host)
    : m_own(std::move(own))
    , m_host(std::move(host))
{
    if (!m_own || !m_host)
        throw std::logic_error("A hosted run needs its own observer and the host's");
}

// The own observer goes first here and in the other shared steps. If it throws, the host is not
// told of that step and the run takes its failure path.
QCoro::Task<void> AlongsideHostObserver::claimed(QString postId)
{
    co_await m_own->claimed(postId);
    co_await m_host->claimed(postId);
}

// Asked of the own observer alone, like `releaseHeld`, which goes with this answer.
bool AlongsideHostObserver::takesHeldCopiesBack() const
{
    return m_own->takesHeldCopiesBack();
}

QCoro::Task<PostPtr> AlongsideHostObserver::releaseHeld(PostPtr post)
{
    co_return co_await m_own->releaseHeld(std::move(post));
}

QCoro::Task<void> AlongsideHostObserver::started(PostPtr post, QStringList runIds)
{
    co_await m_own->started(post, runIds);
    co_await m_host->started(post, runIds);
}

void AlongsideHostObserver::preparing(const QString& accountId, const QString& text)
{
    m_own->preparing(accountId, text);
    m_host->preparing(accountId, text);
}

QCoro::Task<void> AlongsideHostObserver::saved(PostPtr post)
{
    co_await m_own->saved(post);
    co_await m_host->saved(post);
}

CancellationSignalPtr AlongsideHostObserver::cancellation()
{
    // The host's signal is not asked for, so a cancel must come through the own observer's signal.
    return m_own->cancellation();
}

PublishPauseSignalPtr AlongsideHostObserver::pause()
{
    // The one answer taken from the host alone; the own observer's pause is not used.
    return m_host->pause();
}

void AlongsideHostObserver::planned(const PublishRunPlan& plan)
{
    m_own->planned(plan);
    m_host->planned(plan);
}

void AlongsideHostObserver::event(const QString& accountId, const ProgressEvent& event)
{
    m_own->event(accountId, event);
    m_host->event(accountId, event);
}

void AlongsideHostObserver::outcome(const QString& accountId, TargetOutcome outcome)
{
    m_own->outcome(accountId, outcome);
    m_host->outcome(accountId, outcome);
}

// The two are chained: the host receives the post as the own observer settled it, and the host's
// answer is the result.
QCoro::Task<Post> AlongsideHostObserver::settled(Post published)
{
    Post settled = co_await m_own->settled(std::move(published));
    co_return co_await m_host->settled(std::move(settled));
}

QCoro::Task<void> AlongsideHostObserver::concludeStopped(
    std::shared_ptr<AppServices> services, QString postId, std::exception_ptr error)
{
    co_await m_own->concludeStopped(std::move(services), std::move(postId), std::move(error));
}

QCoro::Task<void> AlongsideHostObserver::reminders(std::shared_ptr<AppServices> services, PostPtr post)
{
    co_await m_own->reminders(std::move(services), std::move(post));
}

QList<Json> AlongsideHostObserver::inUse()
{
    return m_own->inUse();
}

QCoro::Task<bool> AlongsideHostObserver::discardIfComplete(
    std::shared_ptr<AppServices> services, QString postId, QList<Json> inUse)
{
    co_return co_await m_own->discardIfComplete(std::move(services), std::move(postId), std::move(inUse));
}

bool AlongsideHostObserver::discardsOnFinalSave() const
{
    return m_own->discardsOnFinalSave();
}

QCoro::Task<void> AlongsideHostObserver::discardRemoved(
    std::shared_ptr<AppServices> services, PostPtr removed, QList<Json> inUse)
{
    co_await m_own->discardRemoved(std::move(services), std::move(removed), std::move(inUse));
}

QCoro::Task<void> AlongsideHostObserver::announce(std::shared_ptr<AppServices> services, PublishRunEnd end)
{
    co_await m_own->announce(std::move(services), std::move(end));
}

void AlongsideHostObserver::refreshNotificationAccess()
{
    m_own->refreshNotificationAccess();
}

void AlongsideHostObserver::afterRunFailed(const QString& postId, std::exception_ptr error)
{
    m_own->afterRunFailed(postId, std::move(error));
}

QCoro::Task<void> AlongsideHostObserver::finished(PublishRunEnd end)
{
    // Each observer gets its own copy of the end, so one cannot change what the other sees.
    co_await m_own->finished(end);
    co_await m_host->finished(end);
}

namespace {

// Follows a run whose publishing succeeded, so `end.after` must be set. The caller awaits it,
// which keeps the two references valid. It records in `end` whether the post was discarded, which
// the announcement and `finished` then read; the discard must therefore come before the
// announcement.
QCoro::Task<void> afterRun(
    std::shared_ptr<AppServices> services, PublishRunObserver& observer, PublishRunEnd& end, bool removed)
{
    const PostPtr after = end.after;
    co_await observer.reminders(services, after);
    // Asked once, so that whichever discard follows works from the same list.
    const QList<Json> inUse = observer.inUse();
    if (removed) {
        // The run's final save was the discard: only the post's media files are left to go.
        co_await observer.discardRemoved(services, after, inUse);
        end.discarded = true;
    } else {
        // False here means that the post is still stored, for example because it is not complete.
        end.discarded = co_await observer.discardIfComplete(services, end.postId, inUse);
    }
    co_await observer.announce(services, end);
    observer.refreshNotificationAccess();
}

// The post after the observer took its held copies back, or as it was when none came back.
QCoro::Task<PostPtr> heldCopiesTakenBack(PublishRunObserverPtr observer, PublishClaimPtr claim, PostPtr loaded)
{
    // Taking held copies back calls their networks: the claim's entry is durable before.
    const bool holdsCopies = std::any_of(loaded->targets.cbegin(), loaded->targets.cend(),
        [](const PostTarget& target) { return target.status == TargetStatus::heldByPlatform; });
    if (holdsCopies)
        co_await claim->durable();
    const PostPtr released = co_await observer->releaseHeld(loaded);
    co_return released ? released : loaded;
}

// The engine's options for the run: the observer's callbacks, the claim and the post as loaded.
PublishRunOptions engineOptions(const PublishRunRequest& request, const PublishRunObserverPtr& observer,
    AppServices& services, const CancellationSignalPtr& signal, const PublishClaimPtr& claim, const PostPtr& loaded,
    const std::shared_ptr<bool>& removed)
{
    PublishRunOptions options;
    options.cancellation = signal;
    options.onlyAccountIds = request.onlyAccountIds;
    options.pause = observer->pause();
    // The callbacks share ownership of the observer, so it lives as long as the engine keeps the
    // options.
    options.onPlan = [observer](const PublishRunPlan& plan) { observer->planned(plan); };
    options.onEvent
        = [observer](const QString& accountId, const ProgressEvent& event) { observer->event(accountId, event); };
    options.onOutcome
        = [observer](const QString& accountId, TargetOutcome outcome) { observer->outcome(accountId, outcome); };
    options.claim = claim;
    options.post = loaded;
    // A due run after this device took the post over from another one looks for it on the networks first.
    if (request.dueOnly && loaded && services.cloudSync())
        options.takenOverSince = services.cloudSync()->takenOverSince(*loaded);
    // A post that retention lets go once complete is discarded by the run's final save itself.
    if (observer->discardsOnFinalSave()
        && services.settings().publishedPostRetention == PublishedPostRetention::discardOnCompletion) {
        const Clock clock = services.clock();
        // The answer is also written to the flag shared with the runner, which reads it after
        // publishing to choose between discarding only the media and checking the whole post. The
        // clock is read when the question is asked, not when the options are made.
        options.removesOutcome = [removed, clock](const Post& outcome) {
            *removed = isPostComplete(outcome, clock());
            return *removed;
        };
    }
    return options;
}

// A run that failed: the journal lets it go when nothing reached the posts, else the stopped run is
// settled as the request asks. Its own failure is only printed.
QCoro::Task<void> settleFailedRun(std::shared_ptr<AppServices> services, PublishRunObserver& observer, QString postId,
    std::exception_ptr failure, bool written, bool settleFailure)
{
    // Nothing thrown in here gets out, so the caller still receives the failure that stopped the
    // run and not one from cleaning up. When the post was written and the request does not want
    // failures settled, nothing is done.
    try {
        if (!written) {
            // Nothing of the run reached the posts: only the journal holds it.
            co_await services->journal()->release(postId);
        } else if (settleFailure) {
            co_await observer.concludeStopped(services, postId, failure);
        }
    } catch (...) {
        debugPrint(QStringLiteral("Could not settle the stopped run of ") + postId + QStringLiteral(": ")
            + exceptionMessage(std::current_exception()));
    }
}

} // namespace

namespace {

/// The post with its media prepared for the run, saved when preparing changed it (or it is the composer's
/// fresh post). The files of the renditions it stopped using go only once it is saved.
QCoro::Task<PostPtr> preparedAndSaved(std::shared_ptr<AppServices> services, MediaPreparation prepare,
    PublishRunObserverPtr observer, PostPtr loaded, const PublishRunRequest& request, CancellationSignalPtr signal,
    QSet<QString> runIds)
{
    RenditionInputs inputs = co_await renditionInputsOf(services, *loaded);
    // Taken before `inputs` is moved into the preparation below.
    const std::shared_ptr<UnusedRenditions> unused = inputs.folder.unused;
    const ShrinkProgress preparing
        = [observer](const QString& accountId, const QString& text) { observer->preparing(accountId, text); };
    const Post prepared = co_await prepare(
        std::move(inputs), *loaded, services->settings(), request.media, preparing, signal, std::move(runIds));
    // Preparing that changed nothing leaves the post as the claim saved it.
    if (request.fresh || prepared.toJson() != loaded->toJson()) {
        // A fresh post is saved even when preparing changed nothing, since it is not stored yet.
        // Otherwise the comparison of the JSON avoids a save without a change.
        loaded = std::make_shared<const Post>(prepared);
        co_await services->posts()->upsert(loaded);
    }
    // When the save throws, this is not reached, and the files that the stored post may still name
    // stay.
    if (unused)
        co_await unused->discard(services->storage());
    co_return loaded;
}

} // namespace

// Gives nothing when the post could not be claimed; no observer method has been called by then.
// After the claim, `finished` is awaited whether the run succeeded or failed, and only then does a
// failure reach the caller. The request is taken by value because the coroutine outlives the call
// that started it.
QCoro::Task<std::optional<Post>> PublishRunner::run(PublishRunRequest request, PublishRunObserverPtr observer) const
{
    if (!observer)
        observer = std::make_shared<PublishRunObserver>();
    // Copied into the coroutine's frame with the preparation below; past these lines the members
    // are not read again, so the run does not need the runner to stay alive.
    const auto services = m_services;
    const auto prepare = m_prepare;
    const auto engine = services->publisher();
    const auto posts = services->posts();
    const QString postId = request.postId;

    // One run per post, here and in every other process: nothing below writes the post before it is ours.
    PublishClaimPtr claim = request.claim;
    PostPtr loaded = request.post;
    // Thrown before the observer hears of anything, so a wrong claim does not go through the
    // settling below.
    if (claim && claim->postId() != postId)
        throw std::logic_error("A run was given the claim of another post");
    if (!claim) {
        ClaimOptions options;
        options.wanted = request.wanted;
        const ClaimAnswer answer = co_await engine->claim(postId, std::move(options));
        if (!answer.claim)
            co_return std::nullopt;
        claim = answer.claim;
        // A post handed in with the request wins over the one the claim answered with.
        if (!loaded)
            loaded = answer.post;
    }

    PublishRunEnd end;
    end.postId = postId;
    // Shared, because the engine's options hold a callback that sets it.
    const auto removed = std::make_shared<bool>(false);
    // Tells whether the post is stored. A post that is not fresh is stored already; a fresh one
    // only after `preparedAndSaved`. If a fresh run fails before that, its journal entry is simply
    // released.
    bool written = !request.fresh;
    std::exception_ptr failure;
    try {
        co_await observer->claimed(postId);
        // Needed when neither the request nor the claim's answer brought the post.
        if (!loaded)
            loaded = co_await posts->get(postId);
        if (!loaded)
            throw PelmoraException(QStringLiteral("Post ") + postId + QStringLiteral(" not found"));
        // A run that died while the browser extension was posting a hand-off by itself: that target asks the
        // person now, and is never posted automatically again.
        if (const auto& previous = claim->previous(); previous && !previous->automaticHandoffs.isEmpty()) {
            const Post noted = notedInterruptedAutomaticHandoffs(*loaded, previous->automaticHandoffs);
            // The time of change is set only when a target really changed, so an unchanged post is
            // not saved with a new time.
            if (noted.toJson() != loaded->toJson()) {
                loaded = std::make_shared<const Post>(noted.copyWith({ .updatedAt = services->clock()() }));
                co_await posts->upsert(loaded);
            }
        }
        // The comparison point for the announcement. It is taken before held copies come back and
        // before media is prepared, so changes from those steps count as the run's.
        end.before = loaded;
        if (observer->takesHeldCopiesBack())
            loaded = co_await heldCopiesTakenBack(observer, claim, loaded);

        // Worked out after the held copies came back, because that step may have replaced the post
        // and its targets.
        const QList<PostTarget> ordered = co_await engine->targetsInPublishingOrder(*loaded);
        const QStringList runIds
            = runAccountIds(*loaded, ordered, request.onlyAccountIds, request.dueOnly, services->clock()());
        end.runIds = runIds;
        co_await observer->started(loaded, runIds);

        const CancellationSignalPtr signal = observer->cancellation();
        const QSet<QString> runIdSet(runIds.begin(), runIds.end());
        loaded = co_await preparedAndSaved(services, prepare, observer, loaded, request, signal, runIdSet);
        // From here on a failure, a cancel included, is treated as a stopped run of a stored post.
        written = true;
        co_await observer->saved(loaded);
        // A cancel while the run was being set up stops it before its first target.
        if (signal)
            signal->throwIfCancelled();

        PublishRunOptions options = engineOptions(request, observer, *services, signal, claim, loaded, removed);
        Post published = co_await engine->publish(
            postId, request.dueOnly, request.interactive, request.retryFailed, std::move(options));
        published = co_await observer->settled(std::move(published));
        // Set only on success: after a failure `finished` receives an end without this post, and
        // even `before` is missing when the run failed early.
        end.after = std::make_shared<const Post>(std::move(published));
    } catch (...) {
        // The failure is kept and handled after the block, because C++ does not allow `co_await`
        // inside a catch handler.
        failure = std::current_exception();
    }
    std::exception_ptr afterFailure;
    if (failure) {
        end.failure = failure;
        co_await settleFailedRun(services, *observer, postId, failure, written, request.settleFailure);
    } else {
        // The post is already published at this point, so a failure here is not settled as a
        // stopped run and does not enter `end.failure`.
        try {
            co_await afterRun(services, *observer, end, *removed);
        } catch (...) {
            afterFailure = std::current_exception();
        }
        if (afterFailure) {
            // The observer keeps the failure to itself, or throws it on to the caller.
            try {
                observer->afterRunFailed(postId, afterFailure);
                afterFailure = nullptr;
            } catch (...) {
                // What the observer threw is passed on, which need not be the failure it was
                // given.
                afterFailure = std::current_exception();
            }
        }
    }
    // Awaited before either failure is rethrown, so the observer can end what it opened for the
    // run.
    co_await observer->finished(end);
    if (failure)
        std::rethrow_exception(failure);
    if (afterFailure)
        std::rethrow_exception(afterFailure);
    // Reached only without a failure in publishing, so the post is set.
    co_return *end.after;
}

} // namespace pelmora
