#include "state/actions/post_actions.h"

#include "platform/debug_console.h"
#include "platform/notification_service.h"
#include "state/app_services.h"
#include "state/composer/composer_draft.h"
#include "state/composer/composer_notifier.h"
#include "state/publish_run_state.h"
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

QCoro::Task<QList<PublishHostNetwork>> PostActions::hostNetworks(QString postId,
                                                                 std::optional<QSet<QString>> onlyAccountIds,
                                                                 bool dueTargetsOnly)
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

QCoro::Task<QList<PublishHostNetwork>> PostActions::hostNetworksOf(Post post,
                                                                   std::optional<QSet<QString>> onlyAccountIds,
                                                                   bool dueTargetsOnly)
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
            out.append(PublishHostNetwork{accountId, descriptor->name, bytes});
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
    seams.keeperBegin(postId);
    std::exception_ptr failure;
    Post result;
    // The post went out or went away meanwhile: what the composer holds becomes a new post.
    const auto becomeNew = [&seams, &postId] {
        const QString fresh = uuidV7();
        seams.keeperBegin(fresh);
        seams.keeperEnd(postId);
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
    seams.keeperEnd(postId);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

namespace {

/// What the presentation of one interactive run holds while it goes on.
struct InteractiveRun {
    CancellationSignalPtr signal;
    std::shared_ptr<PublishProgressTracker> tracker;
    /// Made once the post is saved; progress before that is dropped.
    PostRunSessionPtr session;
    bool held = false;
};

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

    PublishRunObserver observer;
    observer.claimed = [presentation, seams, active, progress, run](QString id) -> QCoro::Task<void> {
        if (run) {
            const auto& current = run->state();
            if (!current || current->postId || current->done)
                run->prepare();
            presentation->signal = run->state()->signal;
        }
        if (active)
            active->begin(id, presentation->signal);
        seams.keeperBegin(id);
        presentation->held = true;
        if (progress) {
            const std::weak_ptr<InteractiveRun> weak = presentation;
            presentation->tracker = progress->begin(id, [weak](const PostProgress& p) {
                const auto alive = weak.lock();
                if (alive && alive->session)
                    alive->session->progress(p);
            });
        }
        co_return;
    };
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
    const auto keeperAlive = seams.keeperAlive;
    observer.preparing = [run, keeperAlive, postId](const QString& accountId, const QString& text) {
        if (run)
            run->progress(accountId, text);
        keeperAlive(postId);
    };
    const bool dueOnly = options.dueTargetsOnly;
    observer.saved = [self, presentation, seams, accountIds, dueOnly, fromComposer](PostPtr post) -> QCoro::Task<void> {
        if (fromComposer)
            co_await self->composerPublished();
        const QList<PublishHostNetwork> networks = co_await self->hostNetworksOf(*post, accountIds, dueOnly);
        const QString title = seams.surfaceTitle(static_cast<int>(networks.size()));
        presentation->session = seams.startSession(post->id, networks, title);
    };
    observer.cancellation = [presentation] { return presentation->signal; };
    observer.pause = [presentation] {
        return presentation->session ? presentation->session->pauseSignal() : PublishPauseSignalPtr();
    };
    const auto keeperPlanned = seams.keeperPlanned;
    observer.planned = [presentation, keeperPlanned, postId](const PublishRunPlan& plan) {
        if (presentation->tracker)
            presentation->tracker->plan(plan);
        keeperPlanned(postId, plan);
    };
    observer.event = [presentation](const QString& accountId, const ProgressEvent& event) {
        if (presentation->tracker)
            presentation->tracker->event(accountId, event);
    };
    observer.outcome = [presentation](const QString& accountId, TargetOutcome outcome) {
        if (presentation->tracker)
            presentation->tracker->outcome(accountId, outcome);
    };
    observer.settled = [presentation, seams, run](Post published) -> QCoro::Task<Post> {
        const PostPtr skipped = co_await seams.applySkips(published.id);
        const PostPtr finalPost = skipped ? skipped : std::make_shared<const Post>(std::move(published));
        if (run)
            run->finish(finalPost);
        QSet<QString> unknown;
        for (const auto& target : finalPost->targets) {
            if (target.result && target.result->error && target.result->error->outcomeUnknown)
                unknown.insert(target.accountId);
        }
        if (const auto session = presentation->session) {
            const std::optional<PostProgress> last
                = presentation->tracker ? std::optional(presentation->tracker->current()) : std::nullopt;
            co_await session->finish(last, std::nullopt, unknown);
        }
        co_return *finalPost;
    };
    observer.concludeStopped = seams.concludeStoppedRun;
    const Clock clock = services->clock();
    observer.reminders = [seams, clock](PostPtr finalPost) -> QCoro::Task<void> {
        const bool keepsReminders = finalPost->status == PostStatus::scheduled && finalPost->schedulesEachTarget()
            && finalPost->scheduledAt && finalPost->scheduledAt->isAfter(clock());
        if (keepsReminders)
            co_await seams.planReminders(finalPost);
        else
            co_await seams.cancelReminders(finalPost);
    };
    const std::weak_ptr<PostActions> weakSelf = self;
    observer.inUse = [weakSelf] {
        const auto alive = weakSelf.lock();
        return alive ? alive->composerReferences() : QList<Json>();
    };
    observer.discardIfComplete = seams.discardIfComplete;
    observer.announce = [seams](PublishRunEnd end) -> QCoro::Task<void> {
        co_await seams.announce(end.after, end.runIds, end.discarded);
    };
    observer.refreshNotificationAccess = seams.refreshNotificationAccess;
    observer.afterRunFailed = [](const QString& id, std::exception_ptr error) {
        debugPrint(QStringLiteral("After publishing ") + id + QStringLiteral(": ") + exceptionMessage(error));
    };
    observer.finished = [self, presentation, seams, active, progress, run](PublishRunEnd end) -> QCoro::Task<void> {
        const QString id = end.postId;
        const auto session = presentation->session;
        if (end.failure) {
            const QString message = exceptionMessage(end.failure);
            if (run)
                run->fail(id, message);
            if (session) {
                try {
                    co_await session->finish(std::nullopt, message, {});
                } catch (...) {
                    debugPrint(QStringLiteral("Could not end the run session of ") + id + QStringLiteral(": ")
                               + exceptionMessage(std::current_exception()));
                }
            }
            if (end.before)
                co_await self->announceStoppedRun(end.before);
        }
        if (session) {
            seams.removeSession(id, session);
            if (!session->ended()) {
                auto ending = session->finish(std::nullopt, QStringLiteral("ended"), {});
                Q_UNUSED(ending);
            }
        }
        // Each entry goes only while it is still this run's: a later run of the post keeps its own.
        if (active && presentation->held)
            active->end(id, presentation->signal);
        if (progress && presentation->tracker)
            progress->end(id, presentation->tracker);
        if (presentation->held)
            seams.keeperEnd(id);
    };

    const auto runner = services->publishRunner();
    const std::optional<Post> ran = co_await runner->run(std::move(request), std::move(observer));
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
