#include "state/actions/post_actions.h"

#include "platform/debug_console.h"
#include "platform/notification_service.h"
#include "state/app_services.h"
#include "state/composer/composer_draft.h"
#include "state/composer/composer_notifier.h"
#include "state/run/publish_run_state.h"
#include "state/run/publish_runner.h"
#include "util/uuid.h"

namespace pelmora {

void PostActions::cancelPublishing(const QString& postId)
{
    if (m_setup.active && m_setup.run)
        cancelPublishRun(*m_setup.active, *m_setup.run, postId);
    else if (m_setup.active)
        m_setup.active->cancel(postId);
}

QCoro::Task<QList<PublishHostNetwork>> PostActions::hostNetworks(
    QString postId, std::optional<QSet<QString>> onlyAccountIds, bool dueTargetsOnly)
{
    const auto self = shared_from_this();
    PostPtr post;
    try {
        const auto posts = m_setup.services->posts();
        post = co_await posts->get(postId);
    } catch (...) {
        // The type only: an error's text may carry what a log should not.
        debugPrint(QStringLiteral("Could not list the networks of ") + postId + QStringLiteral(": ")
            + errorTypeName(std::current_exception()));
    }
    if (!post)
        co_return QList<PublishHostNetwork>();
    co_return co_await hostNetworksOf(*post, std::move(onlyAccountIds), dueTargetsOnly);
}

QCoro::Task<QList<PublishHostNetwork>> PostActions::hostNetworksOf(
    Post post, std::optional<QSet<QString>> onlyAccountIds, bool dueTargetsOnly)
{
    const auto self = shared_from_this();
    QList<PublishHostNetwork> out;
    try {
        const auto services = m_setup.services;
        qint64 bytes = 0;
        for (const auto& m : post.media)
            bytes += m.sizeBytes;
        const auto publisher = services->publisher();
        const QList<PostTarget> ordered = co_await publisher->targetsInPublishingOrder(post);
        const DateTime now = services->clock()();
        const auto accounts = services->accounts();
        for (const auto& target : ordered) {
            if (isSettledTarget(target))
                continue;
            if (onlyAccountIds && !onlyAccountIds->contains(target.accountId))
                continue;
            if (leftOutOfRun(post, target, dueTargetsOnly, now))
                continue;
            const QString accountId = target.accountId;
            const std::optional<ConnectedAccount> account = co_await accounts->get(accountId);
            if (!account)
                continue;
            const auto descriptor = services->registry()->descriptor(account->platformId);
            if (!descriptor)
                continue;
            out.append(PublishHostNetwork { accountId, descriptor->name, bytes });
        }
    } catch (...) {
        debugPrint(QStringLiteral("Could not list the networks of ") + post.id + QStringLiteral(": ")
            + errorTypeName(std::current_exception()));
    }
    co_return out;
}

QCoro::Task<Post> PostActions::publishNow()
{
    const auto self = shared_from_this();
    const auto& seams = m_setup.seams;
    if (!m_setup.composer)
        throw std::logic_error("The composer is gone before its post was published");
    if (m_setup.run)
        m_setup.run->prepare();
    const ComposerStatePtr state = m_setup.composer->statePtr();
    QString postId = state->editingPostId.value_or(uuidV7());
    seams.holdHost(postId);
    std::exception_ptr failure;
    Post result;
    // The post went out or went away meanwhile: what the composer holds becomes a new post.
    const auto becomeNew = [&seams, &postId] {
        const QString fresh = uuidV7();
        seams.holdHost(fresh);
        seams.releaseHost(postId);
        postId = fresh;
    };
    try {
        PostPtr edited;
        if (state->editingPostId) {
            edited = co_await editedPost(state->editingPostId);
            if (!edited)
                becomeNew();
        }
        // The run is claimed before the composer's post is saved over the stored one: a run of it that is
        // alive here or in another process keeps it, and nothing is written.
        PublishClaimPtr claim;
        std::optional<Post> composed;
        std::exception_ptr composeFailure;
        try {
            // A stored post being edited is claimed only while it is still a draft or scheduled; the claim
            // marks it publishing, so the composer takes it as it stood at the claim.
            ClaimOptions claimOptions;
            auto stillEditable = std::make_shared<PostPtr>();
            if (edited) {
                claimOptions.wanted = [stillEditable](const PostPtr& p) {
                    if (!p || (p->status != PostStatus::draft && p->status != PostStatus::scheduled))
                        return false;
                    *stillEditable = p;
                    return true;
                };
            }
            ClaimAnswer claimed = co_await m_setup.services->publisher()->claim(postId, claimOptions);
            if (!claimed.claim && claimed.refusal == ClaimRefusal::notWanted) {
                becomeNew();
                stillEditable->reset();
                claimed = co_await m_setup.services->publisher()->claim(postId);
            }
            if (!claimed.claim)
                throw PublishAlreadyRunningException();
            claim = claimed.claim;
            composed = co_await compose(PostStatus::publishing, postId, *stillEditable);
        } catch (...) {
            composeFailure = std::current_exception();
        }
        if (composeFailure) {
            try {
                if (claim)
                    co_await m_setup.services->journal()->release(postId);
            } catch (...) {
                // The failed save is what the person needs to hear of.
            }
            if (m_setup.run)
                m_setup.run->fail(postId, exceptionMessage(composeFailure));
            std::rethrow_exception(composeFailure);
        }
        PublishExistingOptions options;
        options.accountIds = QSet<QString>(state->selected.begin(), state->selected.end());
        options.claim = claim;
        options.post = std::make_shared<const Post>(composed->withoutSchedule());
        options.fresh = true;
        options.media = mediaChoicesOf(*state);
        result = co_await publishExisting(postId, options);
    } catch (...) {
        failure = std::current_exception();
    }
    seams.releaseHost(postId);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

namespace {

/// What the presentation of one interactive run holds while it goes on.
struct InteractiveRun {
    CancellationSignalPtr signal;
    std::shared_ptr<PublishProgressTracker> tracker;
    /// Every progress snapshot goes to the host's presentation too.
    std::function<void(const PostProgress&)> hostProgress;
    bool held = false;
};

/// One step after the other; a step that is missing leaves the other as it is.
template<typename Step, typename Both> Step stepAfterStep(Step first, Step then, Both both)
{
    if (!first)
        return then;
    if (!then)
        return first;
    return both(std::move(first), std::move(then));
}

/// The run's own steps, and after each the host's; the host's pause is the run's.
PublishRunObserver alongsideHost(PublishRunObserver own, PublishRunObserver host)
{
    const auto awaitBoth = [](auto first, auto then) {
        return [first, then](auto... args) -> QCoro::Task<void> {
            auto before = first(args...);
            co_await std::move(before);
            auto after = then(args...);
            co_await std::move(after);
        };
    };
    const auto callBoth = [](auto first, auto then) {
        return [first, then](const auto&... args) {
            first(args...);
            then(args...);
        };
    };
    own.claimed = stepAfterStep(std::move(own.claimed), std::move(host.claimed), awaitBoth);
    own.started = stepAfterStep(std::move(own.started), std::move(host.started), awaitBoth);
    own.saved = stepAfterStep(std::move(own.saved), std::move(host.saved), awaitBoth);
    own.finished = stepAfterStep(std::move(own.finished), std::move(host.finished), awaitBoth);
    own.preparing = stepAfterStep(std::move(own.preparing), std::move(host.preparing), callBoth);
    own.planned = stepAfterStep(std::move(own.planned), std::move(host.planned), callBoth);
    own.event = stepAfterStep(std::move(own.event), std::move(host.event), callBoth);
    own.outcome = stepAfterStep(std::move(own.outcome), std::move(host.outcome), callBoth);
    own.settled = stepAfterStep(std::move(own.settled), std::move(host.settled), [](auto first, auto then) {
        return [first, then](Post published) -> QCoro::Task<Post> {
            auto settling = first(std::move(published));
            Post settled = co_await std::move(settling);
            auto presenting = then(std::move(settled));
            co_return co_await std::move(presenting);
        };
    });
    if (host.pause)
        own.pause = std::move(host.pause);
    return own;
}

} // namespace

namespace {

PublishRunRequest interactiveRequest(const QString& postId, const PublishExistingOptions& options)
{
    PublishRunRequest request;
    request.postId = postId;
    request.claim = options.claim;
    request.post = options.post;
    request.fresh = options.fresh;
    request.onlyAccountIds = options.accountIds;
    request.dueOnly = options.dueTargetsOnly;
    request.interactive = true;
    request.retryFailed = options.retryFailed;
    request.media = options.media;
    return request;
}

// The run's progress reaches the run state, the active-publishing list and the progress tracker.
void watchProgress(PublishRunObserver& observer, std::shared_ptr<InteractiveRun> presentation,
    QPointer<ActivePublishingNotifier> active, QPointer<PublishProgressNotifier> progress,
    QPointer<PublishRunNotifier> run)
{
    observer.claimed = [presentation, active, progress, run](QString id) -> QCoro::Task<void> {
        if (run) {
            const auto& current = run->state();
            if (!current || current->postId || current->done)
                run->prepare();
            presentation->signal = run->state()->signal;
        }
        if (active)
            active->begin(id, presentation->signal);
        presentation->held = true;
        if (progress) {
            const std::weak_ptr<InteractiveRun> weak = presentation;
            presentation->tracker = progress->begin(id, [weak](const PostProgress& p) {
                const auto alive = weak.lock();
                if (alive && alive->hostProgress)
                    alive->hostProgress(p);
            });
        }
        co_return;
    };
    observer.cancellation = [presentation] { return presentation->signal; };
    observer.planned = [presentation](const PublishRunPlan& plan) {
        if (presentation->tracker)
            presentation->tracker->plan(plan);
    };
    observer.event = [presentation](const QString& accountId, const ProgressEvent& event) {
        if (presentation->tracker)
            presentation->tracker->event(accountId, event);
    };
    observer.outcome = [presentation](const QString& accountId, TargetOutcome outcome) {
        if (presentation->tracker)
            presentation->tracker->outcome(accountId, outcome);
    };
}

// What follows the run: skips applied, reminders kept or cancelled, drafts discarded, the run announced.
void settleThroughSeams(
    PublishRunObserver& observer, const PostActionSeams& seams, QPointer<PublishRunNotifier> run, Clock clock)
{
    observer.settled = [seams, run](Post published) -> QCoro::Task<Post> {
        const PostPtr skipped = co_await seams.applySkips(published.id);
        const PostPtr finalPost = skipped ? skipped : std::make_shared<const Post>(std::move(published));
        if (run)
            run->finish(finalPost);
        co_return *finalPost;
    };
    observer.concludeStopped = seams.concludeStoppedRun;
    observer.reminders = [seams, clock](PostPtr finalPost) -> QCoro::Task<void> {
        const bool keepsReminders = finalPost->status == PostStatus::scheduled && finalPost->schedulesEachTarget()
            && finalPost->scheduledAt && finalPost->scheduledAt->isAfter(clock());
        if (keepsReminders)
            co_await seams.planReminders(finalPost);
        else
            co_await seams.cancelReminders(finalPost);
    };
    observer.discardIfComplete = seams.discardIfComplete;
    observer.discardRemoved = seams.discardRemoved;
    observer.announce = [seams](PublishRunEnd end) -> QCoro::Task<void> {
        co_await seams.announce(end.after, end.runIds, end.discarded);
    };
    observer.refreshNotificationAccess = seams.refreshNotificationAccess;
    observer.afterRunFailed = [](const QString& id, std::exception_ptr error) {
        debugPrint(QStringLiteral("After publishing ") + id + QStringLiteral(": ") + exceptionMessage(error));
    };
}

} // namespace

QCoro::Task<Post> PostActions::publishExisting(QString postId, PublishExistingOptions options)
{
    const auto self = shared_from_this();
    const bool fromComposer = options.fresh;
    const PostActionSeams seams = m_setup.seams;
    const QPointer<ActivePublishingNotifier> active = m_setup.active;
    const QPointer<PublishProgressNotifier> progress = m_setup.progress;
    const QPointer<PublishRunNotifier> run = m_setup.run;
    if (!active || !progress || !run)
        throw std::logic_error("A post is published without its run state");
    // One run per post: a second press, a scheduler sweep or the periodic task while it runs would post
    // it twice. The claim is taken before anything here writes the post.
    if (active->isPublishing(postId))
        throw PublishAlreadyRunningException();

    const auto services = m_setup.services;
    const auto presentation = std::make_shared<InteractiveRun>();
    PublishRunRequest request = interactiveRequest(postId, options);
    PublishRunObserver observer;
    watchProgress(observer, presentation, active, progress, run);
    const std::optional<QSet<QString>> accountIds = options.accountIds;
    observer.releaseHeld = [self, services, accountIds](PostPtr post) -> QCoro::Task<PostPtr> {
        const bool changed = co_await self->releaseHeldOf(post->id, accountIds, post);
        if (!changed)
            co_return PostPtr();
        const auto posts = services->posts();
        co_return co_await posts->get(post->id);
    };
    observer.started = [services, run](PostPtr post, QStringList runIds) -> QCoro::Task<void> {
        const QString id = post->id;
        if (run)
            run->start(id, runIds);
        if (const auto notifications = services->notifications())
            co_await notifications->cancelResults(id, runIds);
    };
    observer.preparing = [run](const QString& accountId, const QString& text) {
        if (run)
            run->progress(accountId, text);
    };
    if (fromComposer)
        observer.saved = [self](PostPtr) -> QCoro::Task<void> { co_await self->composerPublished(); };
    settleThroughSeams(observer, seams, run, services->clock());
    const std::weak_ptr<PostActions> weakSelf = self;
    observer.inUse = [weakSelf] {
        const auto alive = weakSelf.lock();
        return alive ? alive->composerReferences() : QList<Json>();
    };
    observer.finished = [self, presentation, active, progress, run](PublishRunEnd end) -> QCoro::Task<void> {
        const QString id = end.postId;
        if (end.failure) {
            if (run)
                run->fail(id, exceptionMessage(end.failure));
            if (end.before)
                co_await self->announceStoppedRun(end.before);
        }
        // Each entry goes only while it is still this run's: a later run of the post keeps its own.
        if (active && presentation->held)
            active->end(id, presentation->signal);
        if (progress && presentation->tracker)
            progress->end(id, presentation->tracker);
    };

    // The host shows the run beside the screens: the keeper holds it, the run surface follows it.
    PostRunHostFeed feed;
    const bool dueOnly = options.dueTargetsOnly;
    feed.networksOf
        = [self, accountIds, dueOnly](PostPtr post) { return self->hostNetworksOf(*post, accountIds, dueOnly); };
    const std::weak_ptr<InteractiveRun> watched = presentation;
    feed.progressNow = [watched]() -> std::optional<PostProgress> {
        const auto alive = watched.lock();
        if (!alive || !alive->tracker)
            return std::nullopt;
        return alive->tracker->current();
    };
    PostRunHostSteps host = seams.presentRun(postId, std::move(feed));
    presentation->hostProgress = std::move(host.progress);

    const auto runner = services->publishRunner();
    const std::optional<Post> ran
        = co_await runner->run(std::move(request), alongsideHost(std::move(observer), std::move(host.observer)));
    if (!ran)
        throw PublishAlreadyRunningException();
    co_return *ran;
}

QCoro::Task<void> PostActions::announceStoppedRun(PostPtr before)
{
    const auto self = shared_from_this();
    const QString postId = before->id;
    try {
        const auto posts = m_setup.services->posts();
        const PostPtr now = co_await posts->get(postId);
        if (!now || now->status == PostStatus::publishing)
            co_return;
        const QStringList changed = m_setup.seams.changedByRun(before, now);
        co_await m_setup.seams.announce(now, changed, false);
    } catch (...) {
        debugPrint(QStringLiteral("Could not announce the stopped run of ") + postId + QStringLiteral(": ")
            + exceptionMessage(std::current_exception()));
    }
}

} // namespace pelmora
