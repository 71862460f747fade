#include "publish/publish_engine.h"

#include "util/exceptions.h"

#include <QUrl>

#include <exception>
#include <stdexcept>

namespace pelmora {

namespace {

bool handoffCancelled(const CancellationSignalPtr& cancellation)
{
    return cancellation && cancellation->isCancelled();
}

/// The adapter's prepared plan; when preparing fails, the plain plan. A preparation that failed because
/// the run was cancelled gives none: the caller stops.
QCoro::Task<std::optional<HandoffPlan>> preparedHandoffPlan(std::shared_ptr<PlatformAdapter> adapter,
    PostVariant variant, ConnectedAccount account, AdapterContextPtr context, Logger logger,
    CancellationSignalPtr cancellation)
{
    std::exception_ptr failure;
    try {
        co_return co_await adapter->prepareHandoff(variant, account, *context);
    } catch (...) {
        failure = std::current_exception();
    }
    if (handoffCancelled(cancellation))
        co_return std::nullopt;
    logger.warn(QStringLiteral("Preparing the ") + adapter->descriptor().name + QStringLiteral(" hand-off failed (")
            + exceptionMessage(failure) + QStringLiteral("); using the plain plan"),
        failure);
    co_return adapter->buildHandoff(variant, account);
}

} // namespace

QCoro::Task<PostTarget> PublishEngine::handoff(Post post, PostTarget target, PostVariant variant,
    ConnectedAccount account, std::shared_ptr<PlatformAdapter> adapter, CancellationSignalPtr cancellation,
    bool interactive, TargetEventCallback onEvent, LaterHandoffs later, std::optional<QString> reason)
{
    const Logger logger = networkLogger(adapter->id());
    AdapterContextOptions named;
    named.cancellation = cancellation;
    const AdapterContextPtr preparing = context(logger, std::move(named));

    std::optional<HandoffPlan> plan
        = co_await preparedHandoffPlan(adapter, variant, account, preparing, logger, cancellation);
    if (handoffCancelled(cancellation)) {
        if (plan && plan->release) {
            auto releasing = plan->release->release();
            co_await std::move(releasing);
        }
        co_return cancel(target);
    }
    if (!plan)
        co_return fail(target,
            PublishError::of(
                PublishErrorKind::unsupported, adapter->descriptor().name + QStringLiteral(" has no hand-off route")));

    // Why the target is handed off (a reached quota, say) comes before the steps.
    if (reason)
        plan = plan->copyWith(*reason + QStringLiteral("\n\n") + plan->instructions);

    if (interactive && !later)
        co_return co_await launchHandoff(std::move(*plan), std::move(post), std::move(target), std::move(variant),
            std::move(account), std::move(onEvent));
    if (interactive) {
        later->push_back(LaterHandoff { std::move(*plan), target, std::move(variant), std::move(account) });
    } else if (const std::shared_ptr<HandoffRelease> release = plan->release) {
        // Nobody is there to take the hand-off now, and the run that shows it prepares its plan afresh: what
        // this plan put online comes down at once.
        auto releasing = release->release();
        co_await std::move(releasing);
    }

    // The attempt stays counted: only the status changes.
    PostTargetChanges waiting;
    waiting.status = TargetStatus::awaitingHandoff;
    co_return target.copyWith(waiting);
}

QCoro::Task<PostTarget> PublishEngine::launchHandoff(HandoffPlan plan, Post post, PostTarget target,
    PostVariant variant, ConnectedAccount account, TargetEventCallback onEvent)
{
    if (onEvent) {
        ProgressEvent event;
        event.stage = ProgressStage::handingOff;
        event.label = QStringLiteral("Waiting for you");
        event.at = now();
        onEvent(event);
    }

    const std::shared_ptr<HandoffLauncher> launcher = m_setup.handoffLauncher;
    const std::optional<QString> address
        = plan.composeUri ? std::optional<QString>(plan.composeUri->toString(QUrl::FullyEncoded)) : std::nullopt;
    // What the plan put online for this hand-off goes once the person has posted or skipped it.
    const std::shared_ptr<HandoffRelease> release = plan.release;
    std::optional<HandoffResult> answered;
    std::exception_ptr failure;
    try {
        auto launching = launcher->launch(std::move(plan), std::move(account), std::move(post), std::move(variant));
        answered = co_await std::move(launching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (release) {
        auto releasing = release->release();
        co_await std::move(releasing);
    }
    if (failure)
        std::rethrow_exception(failure);
    const HandoffResult answer = *answered;

    switch (answer.outcome) {
    case HandoffOutcome::launched: {
        PostTargetChanges done;
        done.status = TargetStatus::handedOff;
        done.result = PublishResult::handOff({ .remoteUrl = address });
        done.clearHandoffNote = true;
        co_return target.copyWith(done);
    }
    case HandoffOutcome::deferred: {
        // Without a new note the old one stays.
        PostTargetChanges waiting;
        waiting.status = TargetStatus::awaitingHandoff;
        waiting.handoffNote = answer.note;
        co_return target.copyWith(waiting);
    }
    case HandoffOutcome::unavailable:
        co_return fail(target,
            PublishError::of(
                PublishErrorKind::configuration, QStringLiteral("Hand-off is not available in this environment")));
    }
    throw std::logic_error("Unknown hand-off outcome");
}

QCoro::Task<std::optional<HandoffPlan>> PublishEngine::planHandoff(Post post, QString accountId)
{
    const std::optional<PostTarget> target = post.targetFor(accountId);
    if (!target)
        co_return std::nullopt;
    const std::optional<ConnectedAccount> account = co_await m_setup.accounts->get(accountId);
    if (!account)
        co_return std::nullopt;
    const std::shared_ptr<PlatformAdapter> adapter = m_setup.registry->byId(account->platformId);
    if (!adapter)
        co_return std::nullopt;

    const PostVariant variant
        = m_setup.resolver->resolve(post, *target, adapter->descriptorForAccount(*account), *account);
    const Logger logger = networkLogger(adapter->id());
    // Named, not temporaries inside the awaited call (here and below): GCC 12 destroys those twice.
    const AdapterContextPtr preparing = context(logger);
    std::optional<HandoffPlan> plan
        = co_await preparedHandoffPlan(adapter, variant, *account, preparing, logger, nullptr);
    co_return plan;
}

QCoro::Task<Post> PublishEngine::runHandoff(QString postId, QString accountId)
{
    const Post post = co_await require(postId);
    const std::optional<PostTarget> target = post.targetFor(accountId);
    if (!target)
        co_return post;

    // Interactive and forced, without a later list: the account is looked up, the variant checked, the
    // attempt counted and the hand-off shown at once, whatever the account's tier.
    AttemptOptions forced;
    forced.forceHandoff = true;
    const PostTarget handed = co_await publishTarget(post, *target, true, std::move(forced));

    PostChanges stamp;
    stamp.updatedAt = now();
    const Post saved = rollup(post.withTarget(handed)).copyWith(stamp);
    const PostPtr toSave = std::make_shared<const Post>(saved);
    co_await m_setup.posts->upsert(toSave);
    co_await releaseRun(postId);
    co_return saved;
}

QCoro::Task<Post> PublishEngine::confirmHandoff(QString postId, QString accountId, bool completed)
{
    const Post post = co_await require(postId);
    const std::optional<PostTarget> target = post.targetFor(accountId);
    if (!target)
        co_return post;

    PostTargetChanges changes;
    if (completed) {
        changes.status = TargetStatus::handedOff;
        changes.result = PublishResult::handOff();
        changes.clearHandoffNote = true;
    } else {
        // Waiting again, with its result and note as they were.
        changes.status = TargetStatus::awaitingHandoff;
    }

    PostChanges stamp;
    stamp.updatedAt = now();
    const Post saved = rollup(post.withTarget(target->copyWith(changes))).copyWith(stamp);
    const PostPtr toSave = std::make_shared<const Post>(saved);
    co_await m_setup.posts->upsert(toSave);
    co_await releaseRun(postId);
    co_return saved;
}

QCoro::Task<Post> PublishEngine::confirmPosted(QString postId, QString accountId)
{
    co_await require(postId);
    // A run holds its own copy of a post it works on and would save over the change: the change is made
    // under a claim of its own, which a live run of the post (here or in another process) refuses.
    ClaimOptions claiming;
    claiming.marksPublishing = false;
    const ClaimAnswer claimed = co_await claim(postId, claiming);
    if (!claimed.claim)
        throw PublishAlreadyRunningException();
    const PublishClaimPtr held = claimed.claim;
    const Post post = co_await require(postId);
    const std::optional<PostTarget> target = post.targetFor(accountId);
    if (!target || !target->isOutcomeUnknown() || post.status == PostStatus::publishing) {
        co_await releaseRun(postId);
        co_return post;
    }

    QString network = QStringLiteral("the network");
    const std::optional<ConnectedAccount> account = co_await m_setup.accounts->get(accountId);
    if (account) {
        if (const auto descriptor = m_setup.registry->descriptor(account->platformId))
            network = descriptor->name;
    }

    // What the cut-off attempt left (the ids of a partly posted thread, say) stays with the target.
    const PublishResult& stored = *target->result;
    PublishResult posted = stored;
    posted.success = true;
    posted.error.reset();
    posted.resumable = false;
    posted.handedOff = false;
    posted.publishedAt = stored.error->attempt ? stored.error->attempt->at : now();
    PublishResultExtras extras = *stored.extras;
    extras.scheduledFor.reset();
    extras.notice = QStringLiteral("You marked this as posted on ") + network + u'.';
    posted.extras = std::move(extras);

    PostTargetChanges changes;
    changes.status = TargetStatus::published;
    changes.result = std::move(posted);
    PostChanges stamp;
    stamp.updatedAt = now();
    const Post saved = rollup(post.withTarget(target->copyWith(changes))).copyWith(stamp);
    const PostPtr toSave = std::make_shared<const Post>(saved);
    co_await m_setup.posts->upsert(toSave);
    co_await releaseRun(postId);
    co_return saved;
}

QCoro::Task<Post> PublishEngine::noteHandoff(QString postId, QString accountId, QString note)
{
    const Post post = co_await require(postId);
    const std::optional<PostTarget> target = post.targetFor(accountId);
    if (!target || target->status != TargetStatus::awaitingHandoff)
        co_return post;

    PostTargetChanges noted;
    noted.handoffNote = std::move(note);
    PostChanges stamp;
    stamp.updatedAt = now();
    // A note does not change where the post stands: no roll-up.
    const Post saved = post.withTarget(target->copyWith(noted)).copyWith(stamp);
    const PostPtr toSave = std::make_shared<const Post>(saved);
    co_await m_setup.posts->upsert(toSave);
    co_await releaseRun(postId);
    co_return saved;
}

} // namespace pelmora
