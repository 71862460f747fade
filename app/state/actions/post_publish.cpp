/*
 * Runs posts interactively: it claims the post, hands it to the shared publish runner and passes
 * what the runner reports on to the screens and the host. A composer post goes through
 * `publishNow`, which claims and composes it and then joins the path of stored posts in
 * `publishExisting`. There an `InteractiveRunObserver` receives the runner's callbacks, and an
 * `InteractiveRun` shared with the host feed carries the cancellation signal and progress tracker.
 * The notifiers are weak pointers that can become null at any suspension, so they are tested again
 * before late use.
 */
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

// Without the run notifier the cancel still reaches the active list; without the active list
// nothing happens.
void PostActions::cancelPublishing(const QString& postId)
{
    if (m_setup.active && m_setup.run)
        cancelPublishRun(*m_setup.active, *m_setup.run, postId);
    else if (m_setup.active)
        m_setup.active->cancel(postId);
}

// Reads the post and leaves the choice of targets to `hostNetworksOf`. A failed read is logged and
// gives an empty list, as a post that does not exist does.
QCoro::Task<QList<PublishHostNetwork>> PostActions::hostNetworks(
    QString postId, std::optional<QSet<QString>> onlyAccountIds, bool dueTargetsOnly)
{
    // The coroutine's own reference keeps the object, and with it `m_setup`, alive across each
    // suspension.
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

// Lists the targets a run would still work on, in publishing order. An error ends the listing but
// keeps what was gathered: if reading the third account throws, the first two networks are still
// returned.
QCoro::Task<QList<PublishHostNetwork>> PostActions::hostNetworksOf(
    Post post, std::optional<QSet<QString>> onlyAccountIds, bool dueTargetsOnly)
{
    const auto self = shared_from_this();
    QList<PublishHostNetwork> out;
    try {
        const auto services = m_setup.services;
        // The media total is the same for each network: files of 2,000,000 and 500,000 bytes give
        // 2,500,000 in each entry. The 64-bit type leaves room for several large videos.
        qint64 bytes = 0;
        for (const auto& m : post.media)
            bytes += m.sizeBytes;
        const auto publisher = services->publisher();
        const QList<PostTarget> ordered = co_await publisher->targetsInPublishingOrder(post);
        // Read once, so that targets are judged against the same instant although the account
        // reads in the loop may take time.
        const DateTime now = services->clock()();
        const auto accounts = services->accounts();
        for (const auto& target : ordered) {
            if (isSettledTarget(target))
                continue;
            // No set lets each target through, whereas an empty set lets none through.
            if (onlyAccountIds && !onlyAccountIds->contains(target.accountId))
                continue;
            if (leftOutOfRun(post, target, dueTargetsOnly, now))
                continue;
            const QString accountId = target.accountId;
            const std::optional<ConnectedAccount> account = co_await accounts->get(accountId);
            // A target whose account is no longer stored is left out, and so is one whose platform
            // the registry does not describe.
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
    const PostActionCollaboratorsPtr seams = m_setup.seams;
    // Checked before the host is held, so this early exit has nothing to release.
    if (!m_setup.composer)
        throw std::logic_error("The composer is gone before its post was published");
    if (m_setup.run)
        m_setup.run->prepare();
    // Kept for the whole operation: the edited id, the selected accounts and the media choices are
    // all read from this one state object, even after suspensions.
    const ComposerStatePtr state = m_setup.composer->statePtr();
    // An edited post keeps its id, so the run writes over the stored post; anything else gets a
    // new id.
    QString postId = state->editingPostId.value_or(uuidV7());
    // From here on each exit passes the `releaseHost` near the end. That call uses the current
    // value of `postId`, which `becomeNew` may have changed.
    seams->holdHost(postId);
    std::exception_ptr failure;
    Post result;
    // The post went out or went away meanwhile: what the composer holds becomes a new post.
    const auto becomeNew = [&seams, &postId] {
        // The new id is held before the old one is released, so there is no moment without a hold
        // in between.
        const QString fresh = uuidV7();
        seams->holdHost(fresh);
        seams->releaseHost(postId);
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
            // Shared because the predicate is copied into the claim options and still has to hand
            // the post it saw back to this coroutine. It stays null for a new post, and `compose`
            // then gets no claimed edit.
            auto stillEditable = std::make_shared<PostPtr>();
            if (edited) {
                claimOptions.wanted = [stillEditable](const PostPtr& p) {
                    // A post found as draft or scheduled is accepted and remembered; one that has
                    // been published or deleted since `editedPost` read it is refused, which leads
                    // to `notWanted` below.
                    if (!p || (p->status != PostStatus::draft && p->status != PostStatus::scheduled))
                        return false;
                    *stillEditable = p;
                    return true;
                };
            }
            ClaimAnswer claimed = co_await m_setup.services->publisher()->claim(postId, claimOptions);
            // The second claim is for a fresh id, so it needs no predicate, and the remembered
            // post is cleared so that `compose` does not treat the old one as being edited. Other
            // refusals fall through to the exception.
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
            // C++ does not allow `co_await` inside a handler, so the error is stored and the claim
            // is released after the block.
            composeFailure = std::current_exception();
        }
        if (composeFailure) {
            try {
                // A refused claim leaves this null, and then there is nothing of ours to release:
                // the journal entry belongs to the other run.
                if (claim)
                    co_await m_setup.services->journal()->release(postId);
            } catch (...) {
                // The failed save is what the person needs to hear of.
            }
            // No observer exists yet at this point, so the run state has to be told here; failures
            // after the runner has started reach it through `finished`.
            if (m_setup.run)
                m_setup.run->fail(postId, exceptionMessage(composeFailure));
            std::rethrow_exception(composeFailure);
        }
        PublishExistingOptions options;
        options.accountIds = QSet<QString>(state->selected.begin(), state->selected.end());
        options.claim = claim;
        // `composed` holds a value here, since any failure to fill it was rethrown above. The run
        // gets the post without its schedule because it is going out now.
        options.post = std::make_shared<const Post>(composed->withoutSchedule());
        // Makes the runner store the post first, and makes the observer's `saved` blank the
        // composer.
        options.fresh = true;
        options.media = mediaChoicesOf(*state);
        result = co_await publishExisting(postId, options);
    } catch (...) {
        // Stored rather than passed on directly, so that the host is released on failure as well
        // as on success.
        failure = std::current_exception();
    }
    seams->releaseHost(postId);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

/// What the presentation of one interactive run holds while it goes on.
struct InteractiveRun {
    // Null until `claimed` copies it from the run state.
    CancellationSignalPtr signal;
    std::shared_ptr<PublishProgressTracker> tracker;
    /// Every progress snapshot goes to the host's presentation too.
    std::function<void(const PostProgress&)> hostProgress;
    // Set once the run is entered in the active list; `finished` removes an entry only if this is
    // true.
    bool held = false;
};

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

} // namespace

/// One interactive run (Publish now, retry, the reminder's action): its progress reaches the run state,
/// the active-publishing list and the progress tracker; what follows it (skips applied, reminders kept or
/// cancelled, drafts discarded, the run announced) goes through the collaborators.
class InteractiveRunObserver final : public PublishRunObserver {
public:
    struct Setup {
        // A strong reference: the observer keeps the post actions alive for as long as the runner
        // holds it.
        std::shared_ptr<PostActions> actions;
        std::shared_ptr<AppServices> services;
        std::shared_ptr<InteractiveRun> presentation;
        QPointer<ActivePublishingNotifier> active;
        QPointer<PublishProgressNotifier> progress;
        QPointer<PublishRunNotifier> run;
        PostActionCollaboratorsPtr seams;
        std::optional<QSet<QString>> accountIds;
        Clock clock;
        bool fromComposer = false;
    };

    explicit InteractiveRunObserver(Setup setup)
        : m(std::move(setup))
    { }

    QCoro::Task<void> claimed(QString id) override
    {
        const auto presentation = m.presentation;
        if (m.run) {
            // A state with no post id that is not done, such as the one `publishNow` prepared
            // before composing, is kept together with its signal, so a cancel pressed before the
            // claim still counts. A state that is missing, finished or tied to a post is replaced.
            const auto& current = m.run->state();
            if (!current || current->postId || current->done)
                m.run->prepare();
            presentation->signal = m.run->state()->signal;
        }
        if (m.active)
            m.active->begin(id, presentation->signal);
        presentation->held = true;
        if (m.progress) {
            // The presentation owns the tracker, and the tracker's callback refers to the
            // presentation. A strong capture here could make the two keep each other alive.
            const std::weak_ptr<InteractiveRun> weak = presentation;
            presentation->tracker = m.progress->begin(id, [weak](const PostProgress& p) {
                const auto alive = weak.lock();
                if (alive && alive->hostProgress)
                    alive->hostProgress(p);
            });
        }
        co_return;
    }

    bool takesHeldCopiesBack() const override { return true; }

    // Null tells the runner that the post it holds is still current; the post is read again only
    // if taking copies back may have changed it.
    QCoro::Task<PostPtr> releaseHeld(PostPtr post) override
    {
        const auto actions = m.actions;
        const auto services = m.services;
        const bool changed = co_await actions->releaseHeldOf(post->id, m.accountIds, post);
        if (!changed)
            co_return PostPtr();
        const auto posts = services->posts();
        co_return co_await posts->get(post->id);
    }

    QCoro::Task<void> started(PostPtr post, QStringList runIds) override
    {
        const QString id = post->id;
        if (m.run)
            m.run->start(id, runIds);
        if (const auto notifications = m.services->notifications())
            co_await notifications->cancelResults(id, runIds);
    }

    void preparing(const QString& accountId, const QString& text) override
    {
        if (m.run)
            m.run->progress(accountId, text);
    }

    QCoro::Task<void> saved(PostPtr) override
    {
        // Only a run that came from the composer blanks it; a retry of a stored post leaves alone
        // whatever is being written there.
        if (m.fromComposer) {
            const auto actions = m.actions;
            co_await actions->composerPublished();
        }
    }

    CancellationSignalPtr cancellation() override { return m.presentation->signal; }

    void planned(const PublishRunPlan& plan) override
    {
        // The tracker is missing if the progress notifier had gone by the time of the claim; the
        // run then goes on without progress.
        if (m.presentation->tracker)
            m.presentation->tracker->plan(plan);
    }

    void event(const QString& accountId, const ProgressEvent& event) override
    {
        if (m.presentation->tracker)
            m.presentation->tracker->event(accountId, event);
    }

    void outcome(const QString& accountId, TargetOutcome outcome) override
    {
        if (m.presentation->tracker)
            m.presentation->tracker->outcome(accountId, outcome);
    }

    QCoro::Task<Post> settled(Post published) override
    {
        const PostActionCollaboratorsPtr seams = m.seams;
        const QPointer<PublishRunNotifier> run = m.run;
        const PostPtr skipped = co_await seams->applySkips(published.id);
        // The post with skips applied wins if there is one. The id was read before this move, and
        // the same post goes to the run state and back to the runner.
        const PostPtr finalPost = skipped ? skipped : std::make_shared<const Post>(std::move(published));
        if (run)
            run->finish(finalPost);
        co_return *finalPost;
    }

    QCoro::Task<void> concludeStopped(
        std::shared_ptr<AppServices> services, QString postId, std::exception_ptr error) override
    {
        const PostActionCollaboratorsPtr seams = m.seams;
        Q_UNUSED(services);
        co_await seams->concludeStoppedRun(postId, error);
    }

    QCoro::Task<void> reminders(std::shared_ptr<AppServices>, PostPtr finalPost) override
    {
        const PostActionCollaboratorsPtr seams = m.seams;
        const DateTime now = m.clock();
        // Reminders stay only while the post still waits for a later time. With a schedule of
        // 18:00, a run ending at 15:00 plans them again and one ending at 18:30 cancels them.
        const bool keepsReminders = finalPost->status == PostStatus::scheduled && finalPost->schedulesEachTarget()
            && finalPost->scheduledAt && finalPost->scheduledAt->isAfter(now);
        if (keepsReminders)
            co_await seams->planReminders(finalPost);
        else
            co_await seams->cancelReminders(finalPost);
    }

    QList<Json> inUse() override { return m.actions->composerReferences(); }

    QCoro::Task<bool> discardIfComplete(
        std::shared_ptr<AppServices> services, QString postId, QList<Json> inUse) override
    {
        const PostActionCollaboratorsPtr seams = m.seams;
        Q_UNUSED(services);
        co_return co_await seams->discardIfComplete(postId, inUse);
    }

    // A discard of its own without one of removed posts: the runs save their outcome and leave it the post.
    bool discardsOnFinalSave() const override { return m.seams->discardsRemoved(); }

    QCoro::Task<void> discardRemoved(std::shared_ptr<AppServices> services, PostPtr removed, QList<Json> inUse) override
    {
        const PostActionCollaboratorsPtr seams = m.seams;
        Q_UNUSED(services);
        co_await seams->discardRemoved(removed, inUse);
    }

    QCoro::Task<void> announce(std::shared_ptr<AppServices>, PublishRunEnd end) override
    {
        const PostActionCollaboratorsPtr seams = m.seams;
        co_await seams->announce(end.after, end.runIds, end.discarded);
    }

    void refreshNotificationAccess() override { m.seams->refreshNotificationAccess(); }

    void afterRunFailed(const QString& id, std::exception_ptr error) override
    {
        debugPrint(QStringLiteral("After publishing ") + id + QStringLiteral(": ") + exceptionMessage(error));
    }

    QCoro::Task<void> finished(PublishRunEnd end) override
    {
        const auto actions = m.actions;
        const auto presentation = m.presentation;
        const QPointer<ActivePublishingNotifier> active = m.active;
        const QPointer<PublishProgressNotifier> progress = m.progress;
        const QPointer<PublishRunNotifier> run = m.run;
        const QString id = end.postId;
        // The failure is shown before the stored post is announced, and the announcement needs the
        // post as it was before the run to compare with.
        if (end.failure) {
            if (run)
                run->fail(id, exceptionMessage(end.failure));
            if (end.before)
                co_await actions->announceStoppedRun(end.before);
        }
        // Each entry goes only while it is still this run's: a later run of the post keeps its own.
        if (active && presentation->held)
            active->end(id, presentation->signal);
        if (progress && presentation->tracker)
            progress->end(id, presentation->tracker);
    }

private:
    Setup m;
};

QCoro::Task<Post> PostActions::publishExisting(QString postId, PublishExistingOptions options)
{
    const auto self = shared_from_this();
    const bool fromComposer = options.fresh;
    const PostActionCollaboratorsPtr seams = m_setup.seams;
    const QPointer<ActivePublishingNotifier> active = m_setup.active;
    const QPointer<PublishProgressNotifier> progress = m_setup.progress;
    const QPointer<PublishRunNotifier> run = m_setup.run;
    // All three are required at the start, though each may still disappear during the run.
    if (!active || !progress || !run)
        throw std::logic_error("A post is published without its run state");
    // One run per post: a second press, a scheduler sweep or the periodic task while it runs would post
    // it twice. The claim is taken before anything here writes the post.
    if (active->isPublishing(postId))
        throw PublishAlreadyRunningException();

    const auto services = m_setup.services;
    const auto presentation = std::make_shared<InteractiveRun>();
    PublishRunRequest request = interactiveRequest(postId, options);
    InteractiveRunObserver::Setup observing;
    observing.actions = self;
    observing.services = services;
    observing.presentation = presentation;
    observing.active = active;
    observing.progress = progress;
    observing.run = run;
    observing.seams = seams;
    observing.accountIds = options.accountIds;
    observing.clock = services->clock();
    observing.fromComposer = fromComposer;
    const auto observer = std::make_shared<InteractiveRunObserver>(std::move(observing));

    // The host shows the run beside the screens: the keeper holds it, the run surface follows it.
    PostRunHostFeed feed;
    const bool dueOnly = options.dueTargetsOnly;
    const std::optional<QSet<QString>> accountIds = options.accountIds;
    // The lambda is no coroutine itself: it passes copies to `hostNetworksOf`, which holds its own
    // reference, so the returned task does not depend on the captures.
    feed.networksOf
        = [self, accountIds, dueOnly](PostPtr post) { return self->hostNetworksOf(*post, accountIds, dueOnly); };
    const std::weak_ptr<InteractiveRun> watched = presentation;
    // Gives no progress before the claim has created a tracker, or once the presentation is gone.
    feed.progressNow = [watched]() -> std::optional<PostProgress> {
        const auto alive = watched.lock();
        if (!alive || !alive->tracker)
            return std::nullopt;
        return alive->tracker->current();
    };
    PostRunHostSteps host = seams->presentRun(postId, std::move(feed));
    // Set before the runner starts, so that the first snapshot already reaches the host.
    presentation->hostProgress = std::move(host.progress);

    const auto runner = services->publishRunner();
    const std::optional<Post> ran = co_await runner->run(
        std::move(request), std::make_shared<AlongsideHostObserver>(observer, std::move(host.observer)));
    // An empty answer from the runner is reported to the caller as a run already going on.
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
        // A deleted post has nothing to announce, and one still marked publishing has no outcome
        // yet.
        if (!now || now->status == PostStatus::publishing)
            co_return;
        const QStringList changed = m_setup.seams->changedByRun(before, now);
        co_await m_setup.seams->announce(now, changed, false);
    } catch (...) {
        // Only logged: the run's own failure has been shown already, and an error here must not
        // interrupt the cleanup that follows in `finished`.
        debugPrint(QStringLiteral("Could not announce the stopped run of ") + postId + QStringLiteral(": ")
            + exceptionMessage(std::current_exception()));
    }
}

} // namespace pelmora
