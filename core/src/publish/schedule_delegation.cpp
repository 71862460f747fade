/*
 * Hands the targets of a scheduled post to networks that can hold them until their time, and takes
 * such held copies back. delegateSchedules asks holdPlanFor about each target in turn, lets
 * delegateTarget publish the planned variant, and saves the post after each target that changed; a
 * target that was not handed over is left as it was. releaseSchedules walks the held targets,
 * cancels their copies through the adapter, returns them to pending and saves once at the end.
 * Both directions get their keys from freshSecrets and word a thrown network error through
 * scheduleCallError.
 */
#include "publish/publish_engine.h"

#include "adapters/failure_funnel.h"
#include "model/publish_result.h"

#include <chrono>

namespace pelmora {

namespace {

/// The error of a network call that threw: a decided error or a refusal as the funnel words it plainly,
/// anything else as an unexpected failure of the call (a cancellation or a bug included: the schedule then
/// stays on this device).
PublishError scheduleCallError(const std::exception_ptr& thrown, const QString& network, const DateTime& now)
{
    const FailureClass kind = classifyFailure(thrown);
    if (kind == FailureClass::decided || kind == FailureClass::refused)
        return describeFailure(thrown, plainNetworkErrors(), FailureScene { network }, now);
    return PublishEngine::classifyUnexpected(thrown, network);
}

/// Less than this before its time, a held copy may already be on its way out.
constexpr std::chrono::seconds releaseMargin { 120 };

} // namespace

QCoro::Task<Post> PublishEngine::delegateSchedules(QString postId)
{
    // Held in the coroutine's frame, this keeps the engine alive across each co_await, and with it
    // m_setup, which `setup` only refers to.
    const auto self = shared_from_this();
    const PublishServiceSetup& setup = self->m_setup;
    const Post read = co_await self->require(postId);
    if (read.status != PostStatus::scheduled)
        co_return read;

    Post post = read;
    // The loop walks the list as first read, because `post` is replaced inside it and its own list
    // must not be iterated meanwhile.
    for (const PostTarget& asRead : read.targets) {
        // The post's own time may have moved to its targets by an earlier hand-over: take the target as it is now.
        const PostTarget target = post.targetFor(asRead.accountId).value_or(asRead);
        const std::optional<ConnectedAccount> account = co_await setup.accounts->get(target.accountId);
        const std::shared_ptr<PlatformAdapter> adapter = account ? setup.registry->byId(account->platformId) : nullptr;
        const ScheduleHoldPlan plan = holdPlanFor(post, target, account, adapter, self->now(), *setup.resolver);
        if (plan.detail && account && adapter)
            self->networkLogger(adapter->id())
                .info(account->displayName + QStringLiteral(": keeping the schedule on this device (") + *plan.detail
                    + QStringLiteral(")"));
        // Past this check both account and adapter exist, since holdPlanFor answers noAccount
        // otherwise; the dereference below rests on that.
        if (plan.refusal || !plan.variant)
            continue;
        const ConnectedAccount handing = *account;
        const PostVariant variant = *plan.variant;
        const std::optional<PostTarget> handed = co_await self->delegateTarget(target, handing, variant);
        if (!handed)
            continue;
        // Saved target by target, not after the loop: the network already has this copy, and an
        // exception at a later target must not lose the record of it.
        post = post.withTarget(*handed).withScheduleFromTargets();
        const PostPtr saving = std::make_shared<const Post>(post);
        co_await setup.posts->upsert(saving);
    }
    co_return post;
}

QCoro::Task<std::optional<PostTarget>> PublishEngine::delegateTarget(
    PostTarget target, ConnectedAccount account, PostVariant variant)
{
    const auto self = shared_from_this();
    const PublishServiceSetup& setup = self->m_setup;
    const std::shared_ptr<PlatformAdapter> adapter = setup.registry->byId(account.platformId);
    if (!adapter)
        co_return std::nullopt;
    const QString network = adapter->descriptor().name;
    const Logger logger = self->networkLogger(adapter->id());
    AdapterContextOptions named;
    named.clock = setup.clock;
    named.networkName = network;
    const AdapterContextPtr context = self->context(logger, std::move(named));

    // The flags are `again` and `now`: if another renewal replaced the keys and those have ended,
    // they may be renewed once more, but a renewal is not forced.
    const FreshKeys keys = co_await self->freshSecrets(account, adapter, context, true, false);
    if (!keys.keys) {
        logger.warn(account.displayName + QStringLiteral(": could not hand the schedule to ") + network
            + QStringLiteral(" (") + (keys.error ? keys.error->message : QString())
            + QStringLiteral("); it stays on this device"));
        co_return std::nullopt;
    }
    const PlatformDescriptor descriptor = adapter->descriptorForAccount(account);
    // Asked before anything is sent, so an account without room for 1 more post keeps its target
    // unchanged and no call to publish is made.
    const std::optional<QuotaStatus> exceeded = co_await setup.quota->firstExceeded(account, descriptor, 1);
    if (exceeded)
        co_return std::nullopt;

    PublishResult result;
    // The exception is carried out of the handler as a pointer, so that a throw and a returned
    // failure both end up in the one `result` handled below.
    std::exception_ptr thrown;
    const SecretMap secrets = *keys.keys;
    try {
        result = co_await adapter->publish(variant, account, secrets, *context);
        result = result.redacted(secrets.values()); // a server's own words, kept only redacted
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown)
        result = PublishResult::failure(scheduleCallError(thrown, network, self->now()).redacted(secrets.values()));

    if (result.success) {
        // The network has the post now: a failed count must not lose that.
        const std::shared_ptr<QuotaTracker> quota = setup.quota;
        const QString phrase = QStringLiteral("count the post against the quota");
        const std::function<QCoro::Task<void>()> count
            = [quota, account, descriptor]() { return quota->record(account, descriptor, 1); };
        co_await bestEffort(logger, phrase, count);
        // Success alone does not tell whether the network is waiting; a returned scheduledFor
        // does. Without one the post is already out, so the target is recorded as published with 1
        // attempt instead of staying pending.
        if (result.extras->scheduledFor) {
            logger.info(network + QStringLiteral(" holds the post for ") + account.displayName
                + QStringLiteral(" until ") + result.extras->scheduledFor->toLocal().toIso8601());
            // The result is kept with the target because releaseSchedules reads its scheduledFor
            // and passes the whole result to cancelScheduled.
            co_return target.copyWith(PostTargetChanges {
                .status = TargetStatus::heldByPlatform, .result = result, .lastAttemptAt = self->now() });
        }
        logger.warn(network + QStringLiteral(" published ") + account.displayName
            + QStringLiteral("'s post immediately instead of holding it"));
        co_return target.copyWith(PostTargetChanges {
            .status = TargetStatus::published, .result = result, .attempts = 1, .lastAttemptAt = self->now() });
    }

    const PublishError error = result.error.value_or(PublishError {});
    if (error.outcomeUnknown == true) {
        // The network may hold it already: failed, so that this device does not post it a second time.
        co_return self->fail(target, error, account);
    }
    logger.warn(account.displayName + QStringLiteral(": ") + network + QStringLiteral(" did not take the schedule (")
        + error.message + QStringLiteral("); it stays on this device"));
    // None makes delegateSchedules skip its save, so the target remains pending with its attempts
    // uncounted.
    co_return std::nullopt;
}

// Takes back the held copies of a post, or just those of `onlyAccountIds` when it is given; an
// empty set selects none. A refused or failed release is noted under its account id and the loop
// goes on, leaving that target heldByPlatform.
QCoro::Task<ReleaseOutcome> PublishEngine::releaseSchedules(QString postId, std::optional<QSet<QString>> onlyAccountIds)
{
    const auto self = shared_from_this();
    const PublishServiceSetup& setup = self->m_setup;
    Post post = co_await self->require(postId);
    ReleaseOutcome outcome;

    // A copy of its own, because `post` is reassigned while the loop runs.
    const QList<PostTarget> targets = post.targets;
    for (const PostTarget& target : targets) {
        if (target.status != TargetStatus::heldByPlatform)
            continue;
        if (onlyAccountIds && !onlyAccountIds->contains(target.accountId))
            continue;
        const std::optional<PublishResult>& held = target.result;
        // Without a successful result that names a time there is no copy to cancel by, so the
        // target returns to pending without a network call.
        if (!held || !held->success || !held->extras->scheduledFor) {
            post = post.withTarget(
                target.copyWith(PostTargetChanges { .status = TargetStatus::pending, .clearResult = true }));
            continue;
        }
        const DateTime now = self->now();
        // A time equal to now counts as passed: a copy due at 12:00:00 is taken as published at
        // 12:00:00, and no cancellation is tried.
        if (!held->extras->scheduledFor->isAfter(now)) {
            post = post.withTarget(PublishEngine::publishedFromHeld(target));
            continue;
        }
        const std::optional<ConnectedAccount> account = co_await setup.accounts->get(target.accountId);
        const std::shared_ptr<PlatformAdapter> adapter = account ? setup.registry->byId(account->platformId) : nullptr;
        if (!account || !adapter) {
            outcome.failures.insert(target.accountId,
                PublishError::of(PublishErrorKind::configuration,
                    QStringLiteral("The account was removed from PELMORA, so its scheduled copy has "
                                   "to be deleted on the platform itself")));
            continue;
        }
        const QString network = adapter->descriptor().name;
        // The time lies ahead here, so the difference is positive. With 90 seconds left the
        // release is refused; with exactly 120 it still goes ahead.
        if (*held->extras->scheduledFor - now < releaseMargin) {
            outcome.failures.insert(target.accountId,
                PublishError::of(PublishErrorKind::platform,
                    network
                        + QStringLiteral(" is publishing it right now, so it can no longer be "
                                         "taken back")));
            continue;
        }

        const Logger logger = self->networkLogger(adapter->id());
        AdapterContextOptions named;
        named.clock = setup.clock;
        const AdapterContextPtr context = self->context(logger, std::move(named));
        const ConnectedAccount releasing = *account;
        const FreshKeys keys = co_await self->freshSecrets(releasing, adapter, context, true, false);
        if (!keys.keys) {
            outcome.failures.insert(target.accountId, keys.error.value_or(PublishError {}));
            continue;
        }
        const PublishResult heldResult = *held;
        const SecretMap secrets = *keys.keys;
        std::exception_ptr thrown;
        try {
            co_await adapter->cancelScheduled(heldResult, releasing, secrets, *context);
        } catch (...) {
            thrown = std::current_exception();
        }
        // After a throw the copy may still be on the network, so the target keeps its held status
        // and the result that another cancellation needs.
        if (thrown) {
            outcome.failures.insert(target.accountId, scheduleCallError(thrown, network, self->now()));
            continue;
        }
        logger.info(
            QStringLiteral("Removed the copy ") + network + QStringLiteral(" was holding for ") + account->displayName);
        // Attempts go back to 0 because holdPlanFor refuses a target with more; this way it can be
        // handed over again.
        post = post.withTarget(
            target.copyWith(PostTargetChanges { .status = TargetStatus::pending, .clearResult = true, .attempts = 0 }));
    }

    // One save covers all targets changed above, also when some releases failed; those failures
    // reach the caller in the outcome, not as an exception.
    post = post.withScheduleFromTargets().copyWith(PostChanges { .updatedAt = self->now() });
    const PostPtr saving = std::make_shared<const Post>(post);
    co_await setup.posts->upsert(saving);
    for (auto it = outcome.failures.cbegin(); it != outcome.failures.cend(); ++it)
        self->logger().warn(it.key() + QStringLiteral(": could not remove the held copy: ") + it->message);
    co_return outcome;
}

} // namespace pelmora
