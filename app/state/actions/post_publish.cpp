#include "state/actions/post_actions.h"

#include "platform/debug_console.h"
#include "platform/notification_service.h"
#include "state/actions/derived_media.h"
#include "state/app_services.h"
#include "state/composer/composer_draft.h"
#include "state/composer/composer_notifier.h"
#include "state/publish_run_state.h"
#include "util/uuid.h"

namespace pelmora {

namespace {

bool leftOutOfRun(const Post& post, const PostTarget& target, bool dueTargetsOnly, const DateTime& now)
{
    if (!dueTargetsOnly || target.attempts > 0)
        return false;
    const auto at = target.overrides.scheduledAt ? target.overrides.scheduledAt : post.scheduledAt;
    return at && at->isAfter(now);
}

} // namespace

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
    QList<PublishHostNetwork> out;
    try {
        const auto services = m_setup.services;
        const auto posts = services->posts();
        const PostPtr post = co_await posts->get(postId);
        if (!post)
            co_return out;
        qint64 bytes = 0;
        for (const auto& m : post->media)
            bytes += m.sizeBytes;
        const auto publisher = services->publisher();
        const Post copy = *post;
        const QList<PostTarget> ordered = co_await publisher->targetsInPublishingOrder(copy);
        const DateTime now = services->clock()();
        const auto accounts = services->accounts();
        for (const auto& target : ordered) {
            if (isSettledTarget(target))
                continue;
            if (onlyAccountIds && !onlyAccountIds->contains(target.accountId))
                continue;
            if (leftOutOfRun(*post, target, dueTargetsOnly, now))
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
        // The type only: an error's text may carry what a log should not.
        debugPrint(QStringLiteral("Could not list the networks of ") + postId + QStringLiteral(": ")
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
    try {
        if (state->editingPostId) {
            const PostPtr edited = co_await editedPost(state->editingPostId);
            if (!edited) {
                // The post went out or went away meanwhile: what the composer holds becomes a new post.
                const QString fresh = uuidV7();
                seams.keeperBegin(fresh);
                seams.keeperEnd(postId);
                postId = fresh;
            }
        }
        // The run is claimed before the composer's post is saved over the stored one: a run of it that is
        // alive here or in another process keeps it, and nothing is written.
        PublishClaimPtr claim;
        const auto journal = m_setup.services->journal();
        std::exception_ptr saveFailure;
        try {
            const ClaimAnswer claimed = co_await m_setup.services->publisher()->claim(postId);
            if (!claimed.claim)
                throw PublishAlreadyRunningException();
            claim = claimed.claim;
            const Post saved = co_await save(PostStatus::publishing, postId);
            const auto ptr = std::make_shared<const Post>(saved.withoutSchedule());
            const auto posts = m_setup.services->posts();
            co_await posts->upsert(ptr);
        } catch (...) {
            saveFailure = std::current_exception();
        }
        if (saveFailure) {
            try {
                if (claim)
                    co_await journal->release(postId);
            } catch (...) {
                // The failed save is what the person needs to hear of.
            }
            if (m_setup.run)
                m_setup.run->fail(postId, exceptionMessage(saveFailure));
            std::rethrow_exception(saveFailure);
        }
        if (m_setup.composer) {
            m_setup.composer->reset();
            if (m_setup.draftKeeper) {
                // The draft file must not keep the text that is being published.
                const ComposerStatePtr blank = m_setup.composer->statePtr();
                co_await m_setup.draftKeeper->keep(blank);
            }
        }
        PublishExistingOptions options;
        options.accountIds = QSet<QString>(state->selected.begin(), state->selected.end());
        options.claim = claim;
        result = co_await publishExisting(postId, options);
    } catch (...) {
        failure = std::current_exception();
    }
    seams.keeperEnd(postId);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<Post> PostActions::publishExisting(QString postId, PublishExistingOptions options)
{
    const auto self = shared_from_this();
    const auto& seams = m_setup.seams;
    const auto active = m_setup.active;
    const auto progress = m_setup.progress;
    const auto run = m_setup.run;
    if (!active || !progress || !run)
        throw std::logic_error("A post is published without its run state");
    // One run per post: a second press, a scheduler sweep or the periodic task while it runs would post
    // it twice. The claim is taken before anything here writes the post.
    if (active->isPublishing(postId))
        throw PublishAlreadyRunningException();
    PublishClaimPtr claim = options.claim;
    if (!claim) {
        const ClaimAnswer claimed = co_await m_setup.services->publisher()->claim(postId);
        if (!claimed.claim)
            throw PublishAlreadyRunningException();
        claim = claimed.claim;
        options.claim = claim;
    }

    const auto& current = run->state();
    if (!current || current->postId || current->done)
        run->prepare();
    const CancellationSignalPtr signal = run->state()->signal;
    active->begin(postId, signal);
    seams.keeperBegin(postId);
    // The session is made once the networks are known; progress before that is dropped.
    const auto sessionSlot = std::make_shared<PostRunSessionPtr>();
    const auto tracker = progress->begin(postId, [sessionSlot](const PostProgress& p) {
        if (*sessionSlot)
            (*sessionSlot)->progress(p);
    });

    PostPtr before;
    std::exception_ptr failure;
    Post result;
    try {
        const QList<PublishHostNetwork> networks = co_await hostNetworks(postId, options.accountIds,
                                                                        options.dueTargetsOnly);
        const QString title = seams.surfaceTitle(static_cast<int>(networks.size()));
        *sessionSlot = seams.startSession(postId, networks, title);
        const auto posts = m_setup.services->posts();
        before = co_await posts->get(postId);
        result = co_await runBody(postId, options, signal, tracker, *sessionSlot);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString message = exceptionMessage(failure);
        try {
            co_await seams.concludeStoppedRun(postId, failure);
        } catch (...) {
            debugPrint(QStringLiteral("Could not settle the stopped run of ") + postId + QStringLiteral(": ")
                       + exceptionMessage(std::current_exception()));
        }
        if (run)
            run->fail(postId, message);
        if (const auto session = *sessionSlot) {
            try {
                co_await session->finish(std::nullopt, message, {});
            } catch (...) {
                debugPrint(QStringLiteral("Could not end the run session of ") + postId + QStringLiteral(": ")
                           + exceptionMessage(std::current_exception()));
            }
        }
        if (before)
            co_await announceStoppedRun(before);
    }
    if (const auto session = *sessionSlot) {
        seams.removeSession(postId, session);
        if (!session->ended()) {
            auto ending = session->finish(std::nullopt, QStringLiteral("ended"), {});
            Q_UNUSED(ending);
        }
    }
    // Each entry goes only while it is still this run's: a later run of the post keeps its own.
    if (active)
        active->end(postId, signal);
    if (progress)
        progress->end(postId, tracker);
    seams.keeperEnd(postId);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<Post> PostActions::runBody(QString postId, PublishExistingOptions options, CancellationSignalPtr signal,
                                       std::shared_ptr<PublishProgressTracker> tracker, PostRunSessionPtr session)
{
    const auto self = shared_from_this();
    const auto& seams = m_setup.seams;
    const auto services = m_setup.services;
    const auto posts = services->posts();
    co_await posts->reload();
    co_await releaseHeld(postId, options.accountIds);
    const PostPtr saved = co_await posts->get(postId);
    if (!saved)
        throw PelmoraException(QStringLiteral("Post ") + postId + QStringLiteral(" not found"));

    const AppSettings settings = services->settings();
    Post post = withoutAudioRenditions(*saved, true);
    post = co_await attachTextCards(services, post, settings);
    const CaptionChoices captions = co_await captionChoicesOfSavedPost(services, post);
    post = co_await attachFittedPhotos(services, post, settings);
    post = co_await attachCaptionedPhotos(services, post, settings, captions, std::nullopt, false);
    post = co_await attachAudioRenditions(services, post, settings);
    {
        const auto ptr = std::make_shared<const Post>(post);
        co_await posts->upsert(ptr);
    }

    const DateTime now = services->clock()();
    const auto publisher = services->publisher();
    const QList<PostTarget> ordered = co_await publisher->targetsInPublishingOrder(post);
    QStringList runIds;
    if (!options.accountIds) {
        for (const auto& target : ordered) {
            if (!leftOutOfRun(post, target, options.dueTargetsOnly, now) && !runIds.contains(target.accountId))
                runIds.append(target.accountId);
        }
    } else {
        for (const auto& target : ordered) {
            if (options.accountIds->contains(target.accountId) && !runIds.contains(target.accountId))
                runIds.append(target.accountId);
        }
        QStringList rest(options.accountIds->begin(), options.accountIds->end());
        rest.sort();
        for (const auto& accountId : rest) {
            if (!runIds.contains(accountId))
                runIds.append(accountId);
        }
    }
    if (m_setup.run)
        m_setup.run->start(postId, runIds);
    if (const auto notifications = services->notifications())
        co_await notifications->cancelResults(postId, runIds);

    const QPointer<PublishRunNotifier> run = m_setup.run;
    const auto keeperAlive = seams.keeperAlive;
    ShrinkProgress onShrink = [run, keeperAlive, postId](const QString& accountId, const QString& text) {
        if (run)
            run->progress(accountId, text);
        keeperAlive(postId);
    };
    const QSet<QString> runIdSet(runIds.begin(), runIds.end());
    post = co_await attachShrunkVideos(services, post, settings, onShrink, signal, runIdSet);
    {
        const auto ptr = std::make_shared<const Post>(post);
        co_await posts->upsert(ptr);
    }

    PublishRunOptions runOptions;
    runOptions.cancellation = signal;
    runOptions.onlyAccountIds = options.accountIds;
    runOptions.pause = session ? session->pauseSignal() : PublishPauseSignalPtr();
    const auto keeperPlanned = seams.keeperPlanned;
    runOptions.onPlan = [tracker, keeperPlanned, postId](const PublishRunPlan& plan) {
        tracker->plan(plan);
        keeperPlanned(postId, plan);
    };
    runOptions.onEvent = [tracker](const QString& accountId, const ProgressEvent& event) {
        tracker->event(accountId, event);
    };
    runOptions.onOutcome = [tracker](const QString& accountId, TargetOutcome outcome) {
        tracker->outcome(accountId, outcome);
    };
    runOptions.claim = options.claim;
    const Post published = co_await publisher->publish(postId, options.dueTargetsOnly, true, options.retryFailed,
                                                       runOptions);
    const PostPtr skipped = co_await seams.applySkips(postId);
    const PostPtr finalPost = skipped ? skipped : std::make_shared<const Post>(published);
    if (m_setup.run)
        m_setup.run->finish(finalPost);
    QSet<QString> unknown;
    for (const auto& target : finalPost->targets) {
        if (target.result && target.result->error && target.result->error->outcomeUnknown)
            unknown.insert(target.accountId);
    }
    if (session) {
        const PostProgress last = tracker->current();
        co_await session->finish(last, std::nullopt, unknown);
    }

    try {
        const DateTime after = services->clock()();
        const bool keepsReminders = finalPost->status == PostStatus::scheduled && finalPost->schedulesEachTarget()
            && finalPost->scheduledAt && finalPost->scheduledAt->isAfter(after);
        if (keepsReminders)
            co_await seams.planReminders(finalPost);
        else
            co_await seams.cancelReminders(finalPost);
        const bool discarded = co_await discardIfComplete(postId);
        co_await seams.announce(finalPost, runIds, discarded);
        seams.refreshNotificationAccess();
    } catch (...) {
        debugPrint(QStringLiteral("After publishing ") + postId + QStringLiteral(": ")
                   + exceptionMessage(std::current_exception()));
    }
    co_return *finalPost;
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
