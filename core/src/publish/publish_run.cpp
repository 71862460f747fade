#include "publish/publish_engine.h"
#include "publish/retry_wait.h"

#include "util/completion.h"
#include "util/exceptions.h"
#include "util/race.h"

#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

PublishError cancelledBeforePosted()
{
    return PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Cancelled before it was posted"));
}

/// An exception that escaped a target's attempt or hand-off.
PublishError somethingWentWrong(const std::exception_ptr& error)
{
    return PublishError::of(PublishErrorKind::platform,
        QStringLiteral("Something went wrong before this was posted: ") + exceptionMessage(error));
}

/// Ends the heartbeat however the run ends.
struct HeartbeatStop {
    std::shared_ptr<Completion> stop = std::make_shared<Completion>();
    ~HeartbeatStop() { stop->complete(); }
};

/// Records the run again every heartbeat interval until stopped. A record asked for before the stop is
/// serialised before the release that follows it, so the release is always the journal's last word.
QCoro::Task<void> heartbeat(std::shared_ptr<PublishEngine> engine, QString postId, std::shared_ptr<Completion> stop)
{
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(PublishJournal::heartbeatInterval);
    while (!stop->isCompleted()) {
        // The interval is the race's time limit, so that without an injected delay its platform timer
        // stops with the run instead of waiting on for up to a minute after it.
        auto stopped = stop->wait();
        const RaceTimeout beat { engine->setup().delay, interval };
        const auto outcome = co_await race(std::move(stopped), nullptr, beat);
        if (outcome.end != RaceEnd::timedOut || stop->isCompleted())
            co_return;
        co_await engine->beat(postId);
    }
}

bool isOut(TargetStatus status)
{
    return status == TargetStatus::published || status == TargetStatus::handedOff || status == TargetStatus::skipped;
}

} // namespace

// ---- small steps ----

QCoro::Task<Post> PublishEngine::require(QString postId)
{
    const PostPtr post = co_await m_setup.posts->get(postId);
    if (!post)
        throw std::invalid_argument("Unknown post");
    co_return *post;
}

PostTarget PublishEngine::cancel(const PostTarget& target, const std::optional<PublishError>& cause) const
{
    m_setup.logger.info(target.accountId + QStringLiteral(": cancelled"));
    PublishError error = cancelledBeforePosted();
    if (cause && (cause->isPartialThread() || cause->outcomeUnknown.value_or(false))) {
        error.message = cause->message;
        error.statusCode = cause->statusCode;
        error.raw = cause->raw;
        error.outcomeUnknown = cause->outcomeUnknown;
        error.attempt = cause->attempt;
    }
    PostTargetChanges changes;
    changes.status = TargetStatus::cancelled;
    changes.result = PublishResult::failure(std::move(error));
    return target.copyWith(changes);
}

TargetOutcome PublishEngine::outcomeOf(const PostTarget& target)
{
    switch (target.status) {
    case TargetStatus::published:
    case TargetStatus::heldByPlatform:
        return TargetOutcome::published;
    case TargetStatus::handedOff:
        return TargetOutcome::handedOff;
    case TargetStatus::awaitingHandoff:
        return TargetOutcome::awaitingUser;
    case TargetStatus::skipped:
        return TargetOutcome::skipped;
    case TargetStatus::cancelled:
        return TargetOutcome::cancelled;
    case TargetStatus::pending:
    case TargetStatus::publishing:
    case TargetStatus::failed:
        return TargetOutcome::failed;
    }
    return TargetOutcome::failed;
}

QString PublishEngine::shortText(const QString& text)
{
    if (text.size() <= 40)
        return text;
    return text.left(40) + QStringLiteral("…");
}

QCoro::Task<void> PublishEngine::beat(QString postId)
{
    try {
        co_await m_setup.journal->heartbeat(postId);
    } catch (...) {
        m_setup.logger.warn(QStringLiteral("Could not record the run of ") + postId
                + QStringLiteral(" in the publish journal: ") + exceptionMessage(std::current_exception()),
            std::current_exception());
    }
}

QCoro::Task<ClaimAnswer> PublishEngine::claim(QString postId, ClaimOptions options)
{
    const auto self = shared_from_this();
    const auto journal = m_setup.journal;
    auto answer = std::make_shared<ClaimAnswer>();
    auto taken = std::make_shared<std::optional<RunClaimed>>();
    const ClaimTest wanted = options.wanted;
    const bool marksPublishing = options.marksPublishing;
    PostUpdate decide
        = [self, journal, postId, wanted, marksPublishing, answer, taken](PostPtr current) -> QCoro::Task<PostPtr> {
        if (wanted && !wanted(current)) {
            answer->refusal = ClaimRefusal::notWanted;
            co_return PostPtr();
        }
        const RunClaimed claimed = co_await journal->claim(postId);
        if (claimed.verdict != RunClaim::taken) {
            answer->refusal
                = claimed.verdict == RunClaim::runningHere ? ClaimRefusal::runningHere : ClaimRefusal::runningElsewhere;
            co_return PostPtr();
        }
        *taken = claimed;
        if (!current || !marksPublishing || current->status == PostStatus::publishing)
            co_return PostPtr();
        co_return std::make_shared<const Post>(
            current->copyWith({ .updatedAt = self->now(), .status = PostStatus::publishing }));
    };
    std::exception_ptr failure;
    try {
        answer->post = co_await m_setup.posts->update(postId, std::move(decide));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The run never started: its entry and its hold go again.
        if (*taken) {
            journal->endRun(postId);
            co_await releaseRun(postId);
        }
        std::rethrow_exception(failure);
    }
    if (*taken)
        answer->claim = std::make_shared<PublishClaim>(journal, postId, (*taken)->previous, (*taken)->durable);
    co_return *answer;
}

QCoro::Task<void> PublishEngine::releaseRun(QString postId)
{
    try {
        co_await m_setup.journal->release(postId);
    } catch (...) {
        m_setup.logger.warn(QStringLiteral("Could not take the run of ") + postId
                + QStringLiteral(" off the publish journal: ") + exceptionMessage(std::current_exception()),
            std::current_exception());
    }
}

QCoro::Task<void> PublishEngine::clearCreate(QString postId)
{
    try {
        co_await m_setup.journal->clearCreate(postId);
    } catch (...) {
        m_setup.logger.warn(QStringLiteral("Could not update the publish journal for ") + postId + QStringLiteral(": ")
                + exceptionMessage(std::current_exception()),
            std::current_exception());
    }
}

QCoro::Task<bool> PublishEngine::saveProgress(Post post)
{
    try {
        const PostPtr saved = std::make_shared<const Post>(post);
        co_await m_setup.posts->upsert(saved);
        co_return true;
    } catch (...) {
        m_setup.logger.warn(QStringLiteral("Could not save the progress of \"") + shortText(post.text)
                + QStringLiteral("\" yet (") + exceptionMessage(std::current_exception())
                + QStringLiteral("); the next write includes it"),
            std::current_exception());
        co_return false;
    }
}

QCoro::Task<void> PublishEngine::saveWorked(Post post, QStringList accountIds, std::shared_ptr<Completion> saved)
{
    // Completed however the save ends: the next target's creates wait for it.
    struct CompleteAtEnd {
        std::shared_ptr<Completion> completion;
        ~CompleteAtEnd() { completion->complete(); }
    } atEnd { saved };
    const QString postId = post.id;
    const bool kept = co_await saveProgress(std::move(post));
    if (!kept)
        co_return;
    try {
        co_await m_setup.journal->clearCreates(postId, accountIds);
    } catch (...) {
        m_setup.logger.warn(QStringLiteral("Could not update the publish journal for ") + postId + QStringLiteral(": ")
                + exceptionMessage(std::current_exception()),
            std::current_exception());
    }
}

bool PublishEngine::isReleased(const PublishResult& result) const
{
    return !result.extras->scheduledFor || !result.extras->scheduledFor->isAfter(now());
}

PostTarget PublishEngine::publishedFromHeld(const PostTarget& target)
{
    const PublishResult& held = *target.result;
    PublishResult published;
    published.success = true;
    published.remoteId = held.remoteId;
    published.remoteUrl = held.remoteUrl;
    PublishResultExtras extras = *held.extras;
    extras.scheduledFor.reset();
    published.extras = std::move(extras);
    published.publishedAt = held.extras->scheduledFor ? held.extras->scheduledFor : held.publishedAt;
    PostTargetChanges changes;
    changes.status = TargetStatus::published;
    changes.result = std::move(published);
    return target.copyWith(changes);
}

std::optional<TargetOutcome> PublishEngine::turnOf(const Post& post, const PostTarget& target, bool dueOnly,
    bool interactive, const std::optional<QSet<QString>>& onlyAccountIds, bool retryFailed) const
{
    if (onlyAccountIds && !onlyAccountIds->contains(target.accountId))
        return TargetOutcome::notThisRun;
    const TargetStatus status = target.status;
    if (status == TargetStatus::heldByPlatform) {
        if (target.result && isReleased(*target.result))
            return TargetOutcome::published;
        return TargetOutcome::notThisRun;
    }
    if (isOut(status))
        return outcomeOf(target);
    if (dueOnly && status == TargetStatus::pending && !post.isTargetDue(target, now()))
        return TargetOutcome::notThisRun;
    const bool failedOrCancelled = status == TargetStatus::failed || status == TargetStatus::cancelled;
    if (failedOrCancelled && !retryFailed)
        return TargetOutcome::notThisRun;
    if (failedOrCancelled && target.isPartlyLive() && !target.canResume())
        return TargetOutcome::notThisRun;
    if (status == TargetStatus::awaitingHandoff && !interactive)
        return TargetOutcome::notThisRun;
    return std::nullopt;
}

bool PublishEngine::inBackoff(const PostTarget& target) const
{
    const std::optional<DateTime> due = retryDueAt(target, m_setup.options.retryBackoff);
    return due && now().isBefore(*due);
}

ProgressShape PublishEngine::shapeOf(
    const PlatformAdapter& adapter, const PostVariant& variant, const std::optional<PublishResult>& resumable) const
{
    const QStringList posted = resumable ? resumable->extras->threadRemoteIds : QStringList();
    const bool firstDone = resumable && resumable->remoteId
        && (variant.threadParts.size() <= 1 || posted.size() >= variant.threadParts.size()
            || !resumable->extras->seriesRemoteIds.isEmpty());
    PostVariant first = variant;
    if (!firstDone && !posted.isEmpty() && adapter.resumesThreads())
        first = variant.copyWith({ .postedThreadIds = posted });
    ProgressShape shape = adapter.progressShape(first);
    if (firstDone)
        shape = shape.finishedForm();
    const qsizetype liveSeries = resumable ? resumable->extras->seriesRemoteIds.size() : 0;
    for (size_t i = 0; i < variant.seriesParts.size(); ++i) {
        ProgressShape next = adapter.progressShape(variant.seriesParts[i]);
        if (static_cast<qsizetype>(i) < liveSeries)
            next = next.finishedForm();
        shape = shape.followedBy(next);
    }
    return shape;
}

QCoro::Task<PublishRunPlan> PublishEngine::planRun(Post post, QList<PostTarget> ordered, bool dueOnly, bool interactive,
    std::optional<QSet<QString>> onlyAccountIds, bool retryFailed)
{
    PublishRunPlan plan;
    for (const PostTarget& target : ordered) {
        PlannedTarget planned;
        planned.accountId = target.accountId;
        planned.networkName = target.accountId;
        planned.shape = ProgressShape::plain();
        planned.outcome = turnOf(post, target, dueOnly, interactive, onlyAccountIds, retryFailed);
        if (!planned.outcome && inBackoff(target))
            planned.outcome = TargetOutcome::notThisRun;
        try {
            const std::optional<ConnectedAccount> account = co_await m_setup.accounts->get(target.accountId);
            const auto adapter = account ? m_setup.registry->byId(account->platformId) : nullptr;
            if (adapter)
                planned.networkName = adapter->descriptor().name;
            if (account && adapter && account->tier != PlatformTier::handoff) {
                const PostVariant variant
                    = m_setup.resolver->resolve(post, target, adapter->descriptorForAccount(*account), *account);
                const std::optional<PublishResult> resumable
                    = target.canResume() ? target.result : std::optional<PublishResult>();
                planned.shape = shapeOf(*adapter, variant, resumable);
            }
        } catch (...) {
            m_setup.logger.debug(QStringLiteral("No plan for ") + target.accountId + QStringLiteral(": ")
                + exceptionMessage(std::current_exception()));
            planned.shape = ProgressShape::plain();
        }
        plan.targets.push_back(std::move(planned));
    }
    co_return plan;
}

Post PublishEngine::rollup(const Post& post) const
{
    const auto any = [&](auto test) {
        return std::any_of(
            post.targets.begin(), post.targets.end(), [&](const PostTarget& t) { return test(t.status); });
    };
    const auto is = [](TargetStatus s) { return [s](TargetStatus t) { return t == s; }; };
    PostStatus status;
    Post out = post;
    if (post.targets.isEmpty()) {
        status = PostStatus::draft;
    } else if (std::all_of(
                   post.targets.begin(), post.targets.end(), [](const PostTarget& t) { return isOut(t.status); })) {
        status = PostStatus::published;
    } else if (any(is(TargetStatus::pending)) || any(is(TargetStatus::publishing))
        || any(is(TargetStatus::heldByPlatform))) {
        status = PostStatus::scheduled;
        out = out.withScheduleFromTargets();
        if (!out.scheduledAt)
            out = out.copyWith({ .scheduledAt = now() });
    } else if (any(is(TargetStatus::awaitingHandoff))) {
        status = PostStatus::partial;
    } else if ((any(is(TargetStatus::failed)) || any(is(TargetStatus::cancelled))) && any(isOut)) {
        status = PostStatus::partial;
    } else if (any(is(TargetStatus::cancelled))) {
        status = PostStatus::cancelled;
    } else {
        status = PostStatus::failed;
    }
    return out.copyWith({ .status = status });
}

// ---- the run ----

namespace {

// One run over a post's targets: the post as the run has it, what of it is not saved yet, and the
// run's callbacks. Held by a shared pointer that each step coroutine takes by value.
struct PostRun {
    std::shared_ptr<PublishEngine> engine;
    QString postId;
    bool dueOnly = false;
    bool interactive = false;
    bool retryFailed = false;
    PublishRunOptions options;
    PublishClaimPtr held;
    Post post;
    // A cut-off run this one took over may have created some targets: those are made again only as a
    // repeat of the attempt it journalled.
    QMap<QString, std::optional<CreateAttempt>> cutOff;
    LaterHandoffs later = std::make_shared<std::vector<LaterHandoff>>();
    std::shared_ptr<RunSideSteps> sideSteps = std::make_shared<RunSideSteps>();
    // A target's outcome is saved (and its creates cleared from the journal, which writes that with the
    // next create's begin or the release) while the next target prepares, and kept before that target's
    // first create (or a hand-off shown at once); or by the run's final save when no work follows: never
    // later than the next call that could post, and one write less for the last target.
    bool unsaved = false;
    QStringList unsavedAccounts;

    bool cancelled() const { return options.cancellation && options.cancellation->isCancelled(); }

    void report(const QString& accountId, TargetOutcome outcome) const
    {
        if (options.onOutcome)
            options.onOutcome(accountId, outcome);
    }

    TargetEventCallback eventsOf(const QString& accountId) const
    {
        if (!options.onEvent)
            return {};
        RunEventCallback onEvent = options.onEvent;
        return [onEvent, accountId](const ProgressEvent& event) { onEvent(accountId, event); };
    }

    PostTarget unexpected(const QString& accountId, std::exception_ptr error, const PostTarget& target) const
    {
        engine->logger().error(QStringLiteral("Unexpected error with ") + accountId, error);
        if (cancelled())
            return engine->cancel(target);
        return engine->fail(target, somethingWentWrong(error));
    }

    void noteCutOff()
    {
        if (const auto& previous = held->previous()) {
            for (const QString& accountId : previous->outcomeUnknownAccounts()) {
                const auto attempt = previous->attempts.constFind(accountId);
                cutOff.insert(accountId,
                    attempt == previous->attempts.cend() ? std::nullopt : std::optional<CreateAttempt>(*attempt));
            }
        }
    }
};

// The post and the claim of its run: one run per post, here and in every other process. A caller that did
// work on the post first claimed it before that work (and may hand over the post it saved); otherwise the
// run claims it now.
QCoro::Task<void> claimPost(std::shared_ptr<PostRun> run)
{
    PublishEngine& engine = *run->engine;
    const QString& postId = run->postId;
    run->held = run->options.claim;
    if (run->held && run->held->postId() != postId)
        throw std::logic_error("A run was given the claim of another post");
    if (run->options.post && (!run->held || run->options.post->id != postId))
        throw std::logic_error("A run was given a post without its claim");
    if (run->options.post) {
        run->post = *run->options.post;
        co_return;
    }
    run->post = co_await engine.require(postId);
    if (!run->held) {
        const ClaimAnswer answer = co_await engine.claim(postId, {});
        if (!answer.claim)
            throw PublishAlreadyRunningException();
        run->held = answer.claim;
    }
    run->post = co_await engine.require(postId);
}

// One target of the run, read from the post with the updates of the earlier targets.
QCoro::Task<void> workTarget(std::shared_ptr<PostRun> run, QString accountId)
{
    PublishEngine& engine = *run->engine;
    Post& post = run->post;
    const std::optional<PostTarget> current = post.targetFor(accountId);
    if (!current)
        co_return;
    const PostTarget target = *current;
    const std::optional<TargetOutcome> turn
        = engine.turnOf(post, target, run->dueOnly, run->interactive, run->options.onlyAccountIds, run->retryFailed);
    if (turn && target.status == TargetStatus::heldByPlatform && *turn == TargetOutcome::published) {
        post = post.withTarget(PublishEngine::publishedFromHeld(target));
        const bool saved = co_await engine.saveProgress(post);
        if (saved && std::exchange(run->unsaved, false)) {
            run->unsavedAccounts.clear();
            co_await engine.clearCreate(run->postId);
        }
        run->report(target.accountId, TargetOutcome::published);
        co_return;
    }
    if (turn) {
        run->report(target.accountId, *turn);
        co_return;
    }
    if (run->cancelled()) {
        post = post.withTarget(engine.cancel(target));
        run->report(target.accountId, TargetOutcome::cancelled);
        co_return;
    }
    if (engine.inBackoff(target)) {
        run->report(target.accountId, TargetOutcome::notThisRun);
        co_return;
    }

    std::shared_ptr<Completion> earlierSaved;
    std::optional<QCoro::Task<void>> saving;
    if (std::exchange(run->unsaved, false)) {
        earlierSaved = std::make_shared<Completion>();
        saving.emplace(engine.saveWorked(post, std::exchange(run->unsavedAccounts, {}), earlierSaved));
    }
    const std::size_t laterBefore = run->later->size();
    PostTarget next;
    std::exception_ptr escaped;
    try {
        AttemptOptions attemptOptions;
        attemptOptions.cancellation = run->options.cancellation;
        attemptOptions.later = run->later;
        attemptOptions.onEvent = run->eventsOf(target.accountId);
        attemptOptions.pause = run->options.pause;
        attemptOptions.sideSteps = run->sideSteps;
        attemptOptions.earlierSaved = earlierSaved;
        // Whatever its stored status says: a failed target the cut-off run was retrying is as
        // unknown as an unfinished one.
        if (run->cutOff.contains(target.accountId))
            attemptOptions.cutOff = run->cutOff.value(target.accountId);
        attemptOptions.takenOverSince = run->options.takenOverSince;
        next = co_await engine.publishTarget(post, target, run->interactive, std::move(attemptOptions));
    } catch (...) {
        escaped = std::current_exception();
    }
    // The earlier targets' save ends before anything else of the run is written.
    if (saving)
        co_await std::move(*saving);
    if (escaped)
        next = run->unexpected(target.accountId, escaped, target);
    post = post.withTarget(next);
    run->unsaved = true;
    run->unsavedAccounts.append(next.accountId);
    if (run->later->size() == laterBefore)
        run->report(next.accountId, PublishEngine::outcomeOf(next));
}

// A hand-off that waited for the automatic targets. What is done is kept before the person is asked to share.
QCoro::Task<void> workLaterHandoff(std::shared_ptr<PostRun> run, LaterHandoff waiting)
{
    PublishEngine& engine = *run->engine;
    if (std::exchange(run->unsaved, false)) {
        const bool saved = co_await engine.saveProgress(run->post);
        if (saved)
            co_await engine.clearCreate(run->postId);
    }
    PostTarget next;
    if (run->cancelled()) {
        // The hand-off is never shown: what its plan put online comes down with it.
        if (const std::shared_ptr<HandoffRelease> release = waiting.plan.release) {
            auto releasing = release->release();
            co_await std::move(releasing);
        }
        next = engine.cancel(waiting.target);
    } else {
        std::exception_ptr escaped;
        try {
            next = co_await engine.launchHandoff(waiting.plan, run->post, waiting.target, waiting.variant,
                waiting.account, run->eventsOf(waiting.target.accountId));
        } catch (...) {
            escaped = std::current_exception();
        }
        if (escaped) {
            engine.logger().error(QStringLiteral("Unexpected error with ") + waiting.target.accountId, escaped);
            next = engine.fail(waiting.target, somethingWentWrong(escaped));
        }
    }
    run->post = run->post.withTarget(next);
    co_await engine.saveProgress(run->post);
    run->report(next.accountId, PublishEngine::outcomeOf(next));
}

// The run's final save, with the targets' quota uses and sign-in notes written beside it, not before it.
QCoro::Task<void> saveOutcome(std::shared_ptr<PostRun> run)
{
    PublishEngine& engine = *run->engine;
    run->post = engine.rollup(run->post).copyWith({ .updatedAt = engine.now() });
    auto sideWrites = engine.takeSideSteps(run->sideSteps);
    std::exception_ptr saveError;
    try {
        // Removed, the post says as much as saved: the run is over and nothing of it is left to post.
        if (run->options.removesOutcome && run->options.removesOutcome(run->post)) {
            co_await engine.setup().posts->delete_(run->postId);
        } else {
            const PostPtr saved = std::make_shared<const Post>(run->post);
            co_await engine.setup().posts->upsert(saved);
        }
    } catch (...) {
        saveError = std::current_exception();
    }
    co_await std::move(sideWrites);
    if (saveError)
        throw PublishOutcomeNotSaved(run->post, saveError);
}

} // namespace

QCoro::Task<Post> PublishEngine::publish(
    QString postId, bool dueOnly, bool interactive, bool retryFailed, PublishRunOptions options)
{
    const auto self = shared_from_this();
    const auto run = std::make_shared<PostRun>();
    run->engine = self;
    run->postId = postId;
    run->dueOnly = dueOnly;
    run->interactive = interactive;
    run->retryFailed = retryFailed;
    run->options = std::move(options);
    co_await claimPost(run);
    // The claim's entry was synced while the caller worked on the post: it is durable before the run's
    // first call to a network.
    co_await run->held->durable();
    HeartbeatStop beat;
    auto beating = heartbeat(self, postId, beat.stop);

    Post& post = run->post;
    if (post.status != PostStatus::publishing) {
        post = post.copyWith({ .updatedAt = now(), .status = PostStatus::publishing });
        const PostPtr starting = std::make_shared<const Post>(post);
        co_await m_setup.posts->upsert(starting);
    }
    m_setup.logger.info(QStringLiteral("Publishing \"") + shortText(post.text) + QStringLiteral("\" to ")
        + QString::number(post.targets.size()) + QStringLiteral(" target(s)"));

    const QList<PostTarget> ordered
        = co_await pelmora::targetsInPublishingOrder(post, m_setup.accounts, m_setup.publishingOrder, m_setup.logger);
    if (run->options.onPlan) {
        const PublishRunPlan plan
            = co_await planRun(post, ordered, dueOnly, interactive, run->options.onlyAccountIds, retryFailed);
        run->options.onPlan(plan);
    }

    run->noteCutOff();
    for (const PostTarget& orderedTarget : ordered) {
        const QString accountId = orderedTarget.accountId;
        co_await workTarget(run, accountId);
    }
    for (const LaterHandoff& waiting : *run->later) {
        const LaterHandoff handoff = waiting;
        co_await workLaterHandoff(run, handoff);
    }

    if (run->cancelled())
        m_setup.logger.info(
            QStringLiteral("Publishing \"") + shortText(post.text) + QStringLiteral("\" was cancelled"));

    co_await saveOutcome(run);
    beat.stop->complete();
    co_await std::move(beating);
    co_await releaseRun(postId);
    co_return post;
}

QCoro::Task<Post> PublishEngine::cancelTargets(QString postId, QStringList accountIds)
{
    Post post = co_await require(postId);
    for (const QString& accountId : accountIds) {
        const std::optional<PostTarget> target = post.targetFor(accountId);
        if (!target || isOut(target->status))
            continue;
        post = post.withTarget(cancel(*target));
    }
    post = rollup(post).copyWith({ .updatedAt = now() });
    const PostPtr saved = std::make_shared<const Post>(post);
    co_await m_setup.posts->upsert(saved);
    co_return post;
}

} // namespace pelmora
