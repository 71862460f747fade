#include "publish/publish_engine.h"

#include "adapters/failure_funnel.h"
#include "http/http_errors.h"
#include "model/post_placement.h"
#include "publish/journal_create_recorder.h"
#include "storage/file_system.h"
#include "util/cancellation.h"
#include "util/exceptions.h"
#include "util/redaction.h"

namespace pelmora {

namespace {

QString nameOf(const ConnectedAccount& account)
{
    return account.displayName;
}

bool refusedBeforeAnythingWentLive(const PublishResult& result)
{
    return !result.success && result.error && result.error->kind == PublishErrorKind::auth
        && !result.error->notAllowed.value_or(false) && result.allRemoteIds().isEmpty()
        && !result.error->outcomeUnknown.value_or(false);
}

/// How many posts a variant needs against the quota before the attempt.
std::int64_t postsNeeded(const PostVariant& variant, bool stories, const std::optional<PublishResult>& resumable,
    bool firstDone, const QStringList& posted)
{
    const auto series = static_cast<std::int64_t>(variant.seriesParts.size());
    if (!resumable) {
        std::int64_t first = 1;
        if (variant.threadParts.size() >= 2) {
            first = variant.threadParts.size();
        } else if (stories) {
            const auto frames = std::max<std::int64_t>(1, storyFrames(variant).size());
            switch (placementOf(variant)) {
            case PostPlacement::feed:
                first = 1;
                break;
            case PostPlacement::story:
                first = frames;
                break;
            case PostPlacement::feedAndStory:
                first = frames + 1;
                break;
            }
        }
        return series + first;
    }
    std::int64_t open = 1;
    if (firstDone)
        open = 0;
    else if (variant.isThread())
        open = variant.threadParts.size() - posted.size();
    return std::max<std::int64_t>(1, open + series - resumable->seriesRemoteIds.size());
}

std::int64_t distinctIds(const std::optional<PublishResult>& result)
{
    return result ? result->allRemoteIds().size() : 0;
}

/// How many posts a success counts once live.
std::int64_t postsMade(const PublishResult& result, const std::optional<PublishResult>& resumable)
{
    const std::int64_t live = (result.threadRemoteIds.size() >= 2 ? result.threadRemoteIds.size() : 1)
        + result.additionalRemoteIds.size() + result.seriesRemoteIds.size();
    return std::max<std::int64_t>(1, live - distinctIds(resumable));
}

// Looking for a cut-off attempt's post could not tell whether it is there: the outcome stays unknown,
// saying what was checked.
PublishError stillUnknown(const std::exception_ptr& error, const QString& network)
{
    PublishError unknown;
    try {
        std::rethrow_exception(error);
    } catch (const AdapterException& e) {
        unknown = e.error();
    } catch (...) {
        unknown = PublishError::of(PublishErrorKind::network,
            QStringLiteral("PELMORA could not check whether this is already on ") + network + QStringLiteral(" (")
                + exceptionMessage(error) + QStringLiteral("). Check ") + network
                + QStringLiteral(" before retrying."));
    }
    // Looking again would tell no more: the person checks, and a retry they ask for posts it.
    unknown.message = unknown.clause() + QStringLiteral(". If it is not there, Retry posts it.");
    unknown.retryable = false;
    unknown.outcomeUnknown = true;
    return unknown;
}

QCoro::Task<void> noteAttempt(
    std::shared_ptr<PublishEngine> engine, Logger logger, QString postId, QString accountId, CreateAttempt attempt)
{
    try {
        co_await engine->setup().journal->noteAttempt(postId, accountId, attempt);
    } catch (...) {
        logger.warn(QStringLiteral("Could not update the publish journal for ") + postId + QStringLiteral(": ")
                + exceptionMessage(std::current_exception()),
            std::current_exception());
    }
}

/// A failed result keeping what went live.
PublishResult partialFrom(const PublishResult& live, PublishError error, bool resumable)
{
    return PublishResult::partialFailure(std::move(error), live.remoteId, live.remoteUrl,
        { .threadRemoteIds = live.threadRemoteIds,
            .additionalRemoteIds = live.additionalRemoteIds,
            .seriesRemoteIds = live.seriesRemoteIds,
            .publishedAt = live.publishedAt,
            .resumable = resumable });
}

bool jsonEqual(const Json& a, const Json& b)
{
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !jsonEqual(*it, *other))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!jsonEqual(a[i], b[i]))
                return false;
        }
        return true;
    }
    return a == b;
}

} // namespace

// ---- services of the attempt ----

AdapterContextPtr PublishEngine::context(Logger logger, AdapterContextOptions named) const
{
    named.log = std::move(logger);
    named.clock = m_setup.clock;
    named.browserFills = m_setup.browserFills ? m_setup.browserFills() : false;
    return std::make_shared<AdapterContext>(m_setup.authBroker, m_setup.http,
        m_setup.mediaHost ? m_setup.mediaHost() : nullptr, StatusCallback {}, m_setup.readMedia, std::move(named));
}

QCoro::Task<void> PublishEngine::bestEffort(Logger logger, QString phrase, std::function<QCoro::Task<void>()> task)
{
    try {
        co_await task();
    } catch (...) {
        logger.warn(
            QStringLiteral("Could not ") + phrase + QStringLiteral(": ") + exceptionMessage(std::current_exception()),
            std::current_exception());
    }
}

void PublishEngine::inBackground(QString phrase, std::function<QCoro::Task<void>()> task) const
{
    // Not awaited: the engine's state is held by the task itself until it ends.
    ++m_sideTasks->running;
    [](std::shared_ptr<const PublishEngine> self, QString what,
        std::function<QCoro::Task<void>()> work) -> QCoro::Task<void> {
        co_await bestEffort(self->logger(), std::move(what), std::move(work));
        const std::shared_ptr<SideTasks> tasks = self->m_sideTasks;
        if (--tasks->running == 0 && tasks->ended) {
            const std::shared_ptr<Completion> ended = std::move(tasks->ended);
            tasks->ended.reset();
            ended->complete();
        }
    }(shared_from_this(), std::move(phrase), std::move(task));
}

QCoro::Task<void> PublishEngine::sideTasksEnded() const
{
    const std::shared_ptr<SideTasks> tasks = m_sideTasks;
    while (tasks->running > 0) {
        if (!tasks->ended)
            tasks->ended = std::make_shared<Completion>();
        const std::shared_ptr<Completion> ended = tasks->ended;
        co_await ended->wait();
    }
}

QCoro::Task<void> PublishEngine::setLastError(QString accountId, std::optional<QString> message)
{
    // Kept in accounts.json and shown on the account's card: only redacted.
    const std::optional<QString> kept = message ? std::optional<QString>(redactSecrets(*message)) : std::nullopt;
    const std::optional<ConnectedAccount> account = co_await m_setup.accounts->get(accountId);
    if (!account || account->lastError == kept)
        co_return;
    ConnectedAccountChanges changes;
    if (kept)
        changes.lastError = kept;
    else
        changes.clearLastError = true;
    const ConnectedAccount changed = account->copyWith(changes);
    co_await m_setup.accounts->upsert(changed);
}

QCoro::Task<void> PublishEngine::updateAccountConfig(QString accountId, Json learned)
{
    const std::optional<ConnectedAccount> account = co_await m_setup.accounts->get(accountId);
    if (!account || !learned.is_object())
        co_return;
    const Json old = account->config.is_object() ? account->config : Json::object();
    Json config = old;
    for (auto it = learned.begin(); it != learned.end(); ++it) {
        if (it->is_null())
            config.erase(it.key());
        else
            config[it.key()] = *it;
    }
    if (sameJson(config, old))
        co_return;
    ConnectedAccountChanges changes;
    changes.config = std::move(config);
    const ConnectedAccount changed = account->copyWith(changes);
    co_await m_setup.accounts->upsert(changed);
}

bool PublishEngine::sameKeys(const SecretMap& a, const SecretMap& b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend() || *other != *it)
            return false;
    }
    return true;
}

bool PublishEngine::sameJson(const Json& a, const Json& b)
{
    return jsonEqual(a, b);
}

PublishError PublishEngine::classifyUnexpected(const std::exception_ptr& error, const QString& networkName)
{
    const FailureClass kind = classifyFailure(error);
    const FailureScene scene { networkName };
    if (kind == FailureClass::timedOut || kind == FailureClass::transport)
        return plainNetworkErrors().unreachable(error, scene);
    const QString text = errorText(error);
    const QString typed = errorTypeName(error) + QStringLiteral(": ") + text;
    if (typed.startsWith(QStringLiteral("FileSystemException"))
        || typed.contains(QStringLiteral("PathNotFoundException"))
        || typed.contains(QStringLiteral("Media not found"))) {
        PublishError out = PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("A media file for this post is missing or unreadable. Re-attach it and try again."));
        out.raw = text;
        return out;
    }
    if (kind == FailureClass::malformed)
        return plainNetworkErrors().malformed(error, scene);
    return PublishError::of(PublishErrorKind::platform, QStringLiteral("Unexpected error: ") + text);
}

QCoro::Task<PublishResult> PublishEngine::attempt(std::shared_ptr<PlatformAdapter> adapter, PostVariant variant,
    ConnectedAccount account, SecretMap keys, AdapterContextPtr context, Logger logger)
{
    const QString network = adapter->descriptor().name;
    std::exception_ptr thrown;
    try {
        // An adapter may hand back a server's own words (a sentence, a body) in the error it returns
        // rather than throws: what the engine keeps, shows and stores is redacted, as a thrown one is.
        const PublishResult result
            = co_await adapter->publishSettled(std::move(variant), account, std::move(keys), *context);
        co_return result.redacted();
    } catch (...) {
        thrown = std::current_exception();
    }
    // The funnel settled everything but a cancellation and a bug.
    if (classifyFailure(thrown) == FailureClass::cancelled)
        co_return PublishResult::failure(isCancellation(thrown)
                ? PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Cancelled before it was posted"))
                : PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Cancelled")));
    const PublishError error = classifyUnexpected(thrown, network);
    if (error.kind == PublishErrorKind::platform)
        logger.error(QStringLiteral("Unexpected error publishing to ") + nameOf(account), thrown);
    co_return PublishResult::failure(error);
}

PostTarget PublishEngine::fail(
    const PostTarget& target, const PublishError& error, const std::optional<ConnectedAccount>& account)
{
    const bool again = error.retryable && target.attempts >= 1 && target.attempts < m_setup.options.maxAttempts;
    PostTargetChanges changes;
    changes.status = again ? TargetStatus::pending : TargetStatus::failed;
    changes.result = PublishResult::failure(error);
    const QString name = account ? nameOf(*account) : target.accountId;
    m_setup.logger.warn(
        name + QStringLiteral(": ") + error.message + (again ? QStringLiteral(" (will retry)") : QString()));
    if (account && error.kind == PublishErrorKind::auth && !error.notAllowed.value_or(false)) {
        const auto self = shared_from_this();
        const QString id = account->id;
        const QString message = error.message;
        inBackground(QStringLiteral("save the account warning"),
            [self, id, message]() { return self->setLastError(id, message); });
    }
    return target.copyWith(changes);
}

void PublishEngine::noteSignIn(const PostTarget& target)
{
    if (!target.result || target.result->handedOff || !m_setup.signInNoter)
        return;
    const PublishResult& result = *target.result;
    const bool succeeded = result.success;
    const bool refused = !result.success && result.error && result.error->kind == PublishErrorKind::auth
        && !result.error->notAllowed.value_or(false);
    if (!succeeded && !refused)
        return;
    const auto self = shared_from_this();
    const QString accountId = target.accountId;
    inBackground(
        QStringLiteral("note how the sign-in did"), [self, accountId, refused, succeeded]() -> QCoro::Task<void> {
            const std::optional<ConnectedAccount> account = co_await self->setup().accounts->get(accountId);
            if (!account || account->tier == PlatformTier::handoff)
                co_return;
            const ConnectedAccount noted = *account;
            const AdapterContextPtr noteContext = self->context(self->networkLogger(account->platformId));
            co_await self->setup().signInNoter(noted, noteContext, refused, succeeded);
        });
}

std::int64_t RunSideSteps::pendingUses(const QString& accountId) const
{
    std::int64_t sum = 0;
    for (const QuotaUse& use : quota) {
        if (use.account.id == accountId)
            sum += use.count;
    }
    return sum;
}

QCoro::Task<void> PublishEngine::takeSideSteps(std::shared_ptr<RunSideSteps> steps)
{
    for (const PostTarget& target : std::as_const(steps->signIns))
        noteSignIn(target);
    steps->signIns.clear();
    if (steps->quota.isEmpty())
        co_return;
    QList<QuotaUse> uses = std::exchange(steps->quota, {});
    try {
        co_await m_setup.quota->record(std::move(uses));
    } catch (...) {
        m_setup.logger.warn(
            QStringLiteral("Could not count the post against the quota: ") + exceptionMessage(std::current_exception()),
            std::current_exception());
    }
}

// ---- a series: the first post, then the further posts one by one ----

namespace {

// Side steps of the outcome.
//
// Throughout the engine the arguments of an awaited call are named values: GCC 12 destroys some
// temporaries made inside a co_await expression twice (a closure turned into a std::function, an argument
// copied into a by-value parameter of a call nested in the operand).
QCoro::Task<void> countAgainstQuota(std::shared_ptr<PublishEngine> engine, Logger logger, ConnectedAccount account,
    PlatformDescriptor limits, std::int64_t count, std::shared_ptr<RunSideSteps> sideSteps)
{
    if (sideSteps) {
        sideSteps->quota.append(QuotaUse { account, limits, count, engine->now() });
        co_return;
    }
    try {
        co_await engine->setup().quota->record(account, limits, count);
    } catch (...) {
        logger.warn(
            QStringLiteral("Could not count the post against the quota: ") + exceptionMessage(std::current_exception()),
            std::current_exception());
    }
}

QCoro::Task<void> clearAccountWarning(std::shared_ptr<PublishEngine> engine, Logger logger, QString accountId)
{
    try {
        co_await engine->setLastError(accountId, std::nullopt);
    } catch (...) {
        logger.warn(
            QStringLiteral("Could not clear the account warning: ") + exceptionMessage(std::current_exception()),
            std::current_exception());
    }
}

QCoro::Task<PublishResult> publishSeries(std::shared_ptr<PublishEngine> engine,
    std::shared_ptr<PlatformAdapter> adapter, PostVariant variant, ConnectedAccount account, SecretMap keys,
    AdapterContextPtr context, Logger logger, CancellationSignalPtr cancellation, QStringList liveSeries,
    PublishResult first)
{
    const int total = static_cast<int>(variant.seriesParts.size()) + 1;
    QStringList seriesIds = liveSeries;
    QStringList additional = first.additionalRemoteIds;
    std::optional<PublishError> stop;
    for (auto i = static_cast<size_t>(liveSeries.size()); i < variant.seriesParts.size(); ++i) {
        if (cancellation && cancellation->isCancelled()) {
            stop = PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Cancelled"));
            break;
        }
        context->progress(
            QStringLiteral("Posting ") + QString::number(i + 2) + QStringLiteral(" of ") + QString::number(total));
        const PostVariant part = variant.seriesParts[i];
        const AdapterContextPtr partContext = context->forSeriesPost(static_cast<int>(seriesIds.size()) + 1);
        const PublishResult next = co_await engine->attempt(adapter, part, account, keys, partContext, logger);
        if (next.success && next.scheduledFor) {
            stop = PublishError::of(
                PublishErrorKind::platform, QStringLiteral("The network held this post instead of publishing it"));
            break;
        }
        if (!next.success) {
            for (const QString& id : next.allRemoteIds())
                additional << id;
            stop = next.error.value_or(
                PublishError::of(PublishErrorKind::platform, QStringLiteral("Unexpected error: no error given")));
            break;
        }
        seriesIds << next.remoteId.value_or(next.remoteUrl.value_or(QStringLiteral("post ") + QString::number(i + 2)));
        QStringList others = next.allRemoteIds();
        if (next.remoteId)
            others.removeOne(*next.remoteId);
        additional << others;
    }
    if (stop) {
        const PublishError error = stop->asResumableSeries(static_cast<int>(seriesIds.size()) + 1, total);
        co_return PublishResult::partialFailure(error, first.remoteId, first.remoteUrl,
            { .threadRemoteIds = first.threadRemoteIds,
                .additionalRemoteIds = additional,
                .seriesRemoteIds = seriesIds,
                .publishedAt = first.publishedAt,
                .resumable = true });
    }
    PublishResult done
        = PublishResult::ok(first.publishedAt.value_or(engine->now()), first.remoteId.value_or(QString()),
            { .remoteUrl = first.remoteUrl,
                .threadRemoteIds = first.threadRemoteIds,
                .additionalRemoteIds = additional,
                .seriesRemoteIds = seriesIds });
    done.remoteId = first.remoteId;
    done.publishedAt = first.publishedAt;
    co_return done;
}

} // namespace

// ---- one attempt ----

QCoro::Task<PostTarget> PublishEngine::publishTarget(
    Post post, PostTarget target, bool interactive, AttemptOptions options)
{
    const bool couldResume = target.canResume();
    const std::optional<PublishResult> earlier = target.result;
    const std::shared_ptr<RunSideSteps> sideSteps = options.sideSteps;
    PostTarget next = co_await publishTargetOnce(post, target, interactive, std::move(options));
    if (sideSteps)
        sideSteps->signIns.append(next);
    else
        noteSignIn(next);
    if (couldResume && next.result && !next.result->success && next.result->allRemoteIds().isEmpty()) {
        // A retry that failed before posting anything keeps what the earlier attempt made live.
        PostTargetChanges changes;
        changes.result = partialFrom(*earlier,
            next.result->error.value_or(
                PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Cancelled before it was posted"))),
            true);
        next = next.copyWith(changes);
    }
    co_return next;
}

QCoro::Task<PostTarget> PublishEngine::publishTargetOnce(
    Post post, PostTarget target, bool interactive, AttemptOptions options)
{
    const auto self = shared_from_this();
    const CancellationSignalPtr cancellation = options.cancellation;
    const auto cancelled = [cancellation] { return cancellation && cancellation->isCancelled(); };

    // 1-3: the account and its adapter.
    const std::optional<ConnectedAccount> found = co_await m_setup.accounts->get(target.accountId);
    if (!found)
        co_return fail(
            target, PublishError::of(PublishErrorKind::configuration, QStringLiteral("This account was removed")));
    const ConnectedAccount account = *found;
    if (!account.enabled) {
        PostTargetChanges changes;
        changes.status = TargetStatus::skipped;
        changes.result = PublishResult::failure(PublishError::of(
            PublishErrorKind::configuration, QStringLiteral("Not posted: this account was switched off in Accounts.")));
        co_return target.copyWith(changes);
    }
    const std::shared_ptr<PlatformAdapter> adapter = m_setup.registry->byId(account.platformId);
    if (!adapter)
        co_return fail(target,
            PublishError::of(PublishErrorKind::unsupported,
                QStringLiteral("No adapter for platform \"") + account.platformId + QStringLiteral("\"")));
    const QString network = adapter->descriptor().name;

    // 4: the attempt's logger, journal recorder and context.
    const Logger logger = networkLogger(adapter->id());

    // The attempt: a repeat of the one that was cut off when the network may hold what it made, so that
    // the adapter makes the same keys again or looks for it first; else a fresh one.
    std::optional<CreateAttempt> repeated;
    if (options.cutOff) {
        repeated = *options.cutOff;
        if (!repeated) {
            PublishError unknown
                = PublishError::of(PublishErrorKind::network, PublishError::unconfirmedMessage(network));
            unknown.outcomeUnknown = true;
            co_return fail(target, unknown);
        }
    } else if (target.result && target.result->error && target.result->error->outcomeUnknown.value_or(false)) {
        repeated = target.result->error->attempt;
    }
    CreateAttempt thisAttempt = repeated.value_or(CreateAttempt::fresh(now()));
    if (repeated && repeated->lookedFor) {
        // The person was told the lookup could not tell, and asked for the post again: what this run sends
        // is an attempt of its own, which a run taking over after a cut-off looks for again, around the time
        // it is made. The key stays, for networks that know a repeated request by it.
        thisAttempt.lookedFor = false;
        thisAttempt.at = now();
    }

    AdapterContextOptions named;
    named.attempt = thisAttempt;
    named.repeatsAttempt = repeated.has_value();
    named.cancellation = cancellation;
    named.createRecorder
        = std::make_shared<JournalCreateRecorder>(m_setup.journal, post.id, account.id, logger, options.earlierSaved);
    named.networkName = network;
    const QString accountId = account.id;
    named.onAccountConfig
        = [self, accountId](Json learned) { return self->updateAccountConfig(accountId, std::move(learned)); };
    named.onEvent = options.onEvent;
    named.pause = options.pause;
    // Resolves and checks the target again for an account that changed during the attempt.
    const auto resolveChecked = [self, adapter, post, target](const ConnectedAccount& forAccount) {
        const PostVariant variant
            = self->setup().resolver->resolve(post, target, adapter->descriptorForAccount(forAccount), forAccount);
        ValidationIssues issues = variant.issues;
        issues += adapter->validate(variant, forAccount);
        for (const PostVariant& part : variant.seriesParts)
            issues += adapter->validate(part, forAccount);
        return std::make_pair(variant, issues);
    };
    named.replan = [resolveChecked](ConnectedAccount forAccount) -> QCoro::Task<std::optional<PostVariant>> {
        const auto [variant, issues] = resolveChecked(forAccount);
        if (hasErrors(issues))
            co_return std::nullopt;
        co_return variant;
    };
    const AdapterContextPtr attemptContext = context(logger, std::move(named));

    // 5: resolve and validate.
    PostVariant variant;
    ValidationIssues issues;
    std::exception_ptr checkError;
    try {
        std::tie(variant, issues) = resolveChecked(account);
    } catch (...) {
        checkError = std::current_exception();
    }
    if (checkError)
        co_return fail(target,
            PublishError::of(PublishErrorKind::validation,
                QStringLiteral("Could not check the post for ") + network + QStringLiteral(": ")
                    + exceptionMessage(checkError)),
            account);
    if (hasErrors(issues)) {
        QStringList messages;
        for (const ValidationIssue& issue : errors(issues))
            messages << issue.message;
        co_return fail(
            target, PublishError::of(PublishErrorKind::validation, messages.join(QStringLiteral("; "))), account);
    }

    // 6-7: cancelled before it began, else the attempt counts.
    if (cancelled())
        co_return cancel(target);
    PostTargetChanges counting;
    counting.attempts = target.attempts + 1;
    counting.lastAttemptAt = now();
    counting.status = TargetStatus::publishing;
    const PostTarget counted = target.copyWith(counting);

    // 8: a hand-off waits for its own turn. What the run did before is kept before the person is asked.
    if (account.tier == PlatformTier::handoff || options.forceHandoff) {
        if (options.earlierSaved)
            co_await options.earlierSaved->wait();
        const LaterHandoffs none;
        const std::optional<QString> noReason;
        co_return co_await handoff(
            post, counted, variant, account, adapter, cancellation, interactive, options.onEvent, none, noReason);
    }

    // 9-10: the keys, renewed when the sign-in ends soon.
    if (options.onEvent) {
        ProgressEvent event;
        event.stage = ProgressStage::renewingSignIn;
        event.label = QStringLiteral("Checking the ") + network + QStringLiteral(" sign-in");
        event.at = now();
        options.onEvent(event);
    }
    const AdapterContextPtr renewalContext = context(logger);
    FreshKeys fresh = co_await freshSecrets(account, adapter, renewalContext);
    if (cancelled())
        co_return cancel(counted);
    if (!fresh.keys)
        co_return fail(counted,
            fresh.error.value_or(PublishError::of(PublishErrorKind::auth, QStringLiteral("No keys"))), account);
    SecretMap keys = *fresh.keys;

    // 11: resume what an earlier attempt made live. A repeat of a cut-off attempt on a network that is
    // looked at first starts from what the account shows.
    std::optional<PublishResult> resumable = target.canResume() ? target.result : std::nullopt;
    std::optional<PublishResult> already;
    if (repeated && adapter->retrySafety() == RetrySafety::looksFirst && !repeated->lookedFor && !cancelled()) {
        std::exception_ptr undecided;
        try {
            already = co_await adapter->findPublished(variant, account, keys, *repeated, *attemptContext);
            if (already)
                already = already->redacted();
        } catch (...) {
            undecided = std::current_exception();
        }
        if (undecided) {
            PublishError unknown = stillUnknown(undecided, network);
            unknown.attempt = repeated;
            unknown.attempt->lookedFor = true;
            logger.warn(nameOf(account) + QStringLiteral(": ") + unknown.message);
            PostTargetChanges changes;
            changes.status = TargetStatus::failed;
            changes.result = PublishResult::failure(unknown);
            co_return counted.copyWith(changes);
        }
        if (already && !already->success && !already->threadRemoteIds.isEmpty() && adapter->resumesThreads()) {
            resumable = already;
            resumable->resumable = true;
            already.reset();
        } else if (already && !already->success) {
            already.reset();
        }
        if (already)
            logger.info(nameOf(account) + QStringLiteral(": the cut-off attempt is already there"));
    }
    const QStringList posted = resumable ? resumable->threadRemoteIds : QStringList();
    const bool firstDone = resumable && resumable->remoteId
        && (variant.threadParts.size() <= 1 || posted.size() >= variant.threadParts.size()
            || !resumable->seriesRemoteIds.isEmpty());
    PostVariant sending = variant;
    if (!firstDone && !posted.isEmpty() && adapter->resumesThreads())
        sending = variant.copyWith({ .postedThreadIds = posted });

    // 12: the quota.
    const PlatformDescriptor limits = adapter->descriptorForAccount(account);
    const std::int64_t needed = postsNeeded(variant, adapter->supportsStories(account), resumable, firstDone, posted);
    std::optional<QuotaStatus> exceeded;
    std::exception_ptr quotaError;
    try {
        // Uses this run counted but has not recorded yet count as used.
        const std::int64_t pending = options.sideSteps ? options.sideSteps->pendingUses(account.id) : 0;
        const std::int64_t asked = needed + pending;
        exceeded = co_await m_setup.quota->firstExceeded(account, limits, asked);
    } catch (...) {
        quotaError = std::current_exception();
    }
    if (quotaError)
        co_return fail(counted,
            PublishError::of(PublishErrorKind::configuration,
                QStringLiteral("Could not read how much of the ") + network + QStringLiteral(" quota is used: ")
                    + exceptionMessage(quotaError)));
    const auto fallBack = [&](const QString& message) -> std::optional<HandoffPlan> {
        if (!m_setup.options.fallbackToHandoff)
            return std::nullopt;
        std::optional<HandoffPlan> plan = adapter->buildHandoff(variant, account);
        if (plan)
            m_setup.logger.warn(
                nameOf(account) + QStringLiteral(": ") + message + QStringLiteral("; falling back to hand-off"));
        return plan;
    };
    if (exceeded) {
        PublishError reached = PublishError::of(PublishErrorKind::quota,
            network + QStringLiteral(" quota reached (") + QString::number(exceeded->used) + u'/'
                + QString::number(exceeded->limit) + u' ' + exceeded->rule.description + u')',
            true);
        if (exceeded->resetsAt)
            reached.retryAfter
                = std::chrono::duration_cast<std::chrono::milliseconds>(DateTime::Micros(std::max<std::int64_t>(
                    0, exceeded->resetsAt->microsecondsSinceEpoch() - now().microsecondsSinceEpoch())));
        if (fallBack(reached.message)) {
            const std::optional<QString> reason = reached.message;
            co_return co_await handoff(post, counted, variant, account, adapter, cancellation, interactive,
                options.onEvent, options.later, reason);
        }
        co_return fail(counted, reached);
    }

    // 13: publish, unless the first post is already live. The attempt is journalled before anything it
    // creates, so that a retry after a crash can make it again.
    PublishResult result;
    if (already) {
        result = *already;
    } else if (firstDone) {
        result = PublishResult::ok(resumable->publishedAt.value_or(now()), resumable->remoteId.value_or(QString()),
            { .remoteUrl = resumable->remoteUrl,
                .threadRemoteIds = resumable->threadRemoteIds,
                .additionalRemoteIds = resumable->additionalRemoteIds });
        result.publishedAt = resumable->publishedAt;
    } else {
        co_await noteAttempt(self, logger, post.id, account.id, thisAttempt);
        result = co_await attempt(adapter, sending, account, keys, attemptContext, logger);
    }

    // 14: a sign-in refused before anything went live is renewed once.
    if (refusedBeforeAnythingWentLive(result) && !firstDone && !cancelled()) {
        const FreshKeys renewed = co_await freshSecrets(account, adapter, renewalContext, true, true);
        if (renewed.keys && !sameKeys(*renewed.keys, keys)) {
            logger.info(nameOf(account)
                + QStringLiteral(": the sign-in was refused; renewed it with the stored keys and trying once more"));
            keys = *renewed.keys;
            if (!cancelled())
                result = co_await attempt(adapter, sending, account, keys, attemptContext, logger);
        } else if (!renewed.keys && renewed.error && renewed.error->retryable
            && renewed.error->kind != PublishErrorKind::auth) {
            logger.warn(nameOf(account)
                + QStringLiteral(": the sign-in was refused and could not be renewed right now (")
                + enumName(renewed.error->kind) + u')');
            PublishError error = *renewed.error;
            if (error.kind == PublishErrorKind::quota)
                error.kind = PublishErrorKind::network;
            error.retryable = true;
            result = PublishResult::failure(error);
        }
    }

    // 15: a success without an address keeps the address of the first attempt.
    if (result.success && !result.remoteUrl && resumable && resumable->remoteUrl) {
        PublishResult rebuilt
            = PublishResult::ok(result.publishedAt.value_or(now()), result.remoteId.value_or(QString()),
                { .remoteUrl = resumable->remoteUrl,
                    .threadRemoteIds = result.threadRemoteIds,
                    .additionalRemoteIds = result.additionalRemoteIds });
        rebuilt.remoteId = result.remoteId;
        rebuilt.publishedAt = result.publishedAt;
        result = rebuilt;
    }

    // 16: the further posts of a series.
    if (result.success && !result.scheduledFor && variant.isSeries() && !already) {
        const QStringList liveSeries = resumable ? resumable->seriesRemoteIds : QStringList();
        const PublishResult first = result;
        result = co_await publishSeries(
            self, adapter, variant, account, keys, attemptContext, logger, cancellation, liveSeries, first);
    }

    // 17: the last stage ends with the attempt. A failure that may have reached the network keeps the
    // attempt, for the retry to repeat.
    attemptContext->finishStage();
    if (!result.success && result.error && result.error->outcomeUnknown.value_or(false) && !result.error->attempt)
        result.error->attempt = thisAttempt;

    // 18: the outcome.
    if (!result.success && !result.allRemoteIds().isEmpty()) {
        const std::int64_t count = std::max<std::int64_t>(0, distinctIds(result) - distinctIds(resumable));
        co_await countAgainstQuota(self, logger, account, limits, count, options.sideSteps);
        const PublishError given
            = result.error.value_or(PublishError::of(PublishErrorKind::platform, QStringLiteral("Unexpected error")));
        logger.warn(nameOf(account) + QStringLiteral(": ") + given.message);
        PublishError kept;
        kept.message = given.message;
        kept.statusCode = given.statusCode;
        kept.raw = given.raw;
        kept.notAllowed = given.notAllowed;
        kept.outcomeUnknown = given.outcomeUnknown;
        kept.attempt = given.attempt;
        kept.retryable = false;
        if (cancelled()) {
            kept.kind = PublishErrorKind::cancelled;
        } else {
            kept.kind = given.kind;
            kept.uploadInterrupted = given.uploadInterrupted;
        }
        const bool resumes = result.resumable
            || (adapter->resumesThreads() && !result.threadRemoteIds.isEmpty() && result.additionalRemoteIds.isEmpty()
                && result.seriesRemoteIds.isEmpty());
        PostTargetChanges changes;
        changes.status = cancelled() ? TargetStatus::cancelled : TargetStatus::failed;
        changes.result = partialFrom(result, kept, resumes);
        co_return counted.copyWith(changes);
    }
    if (!result.success) {
        const PublishError error
            = result.error.value_or(PublishError::of(PublishErrorKind::platform, QStringLiteral("Unexpected error")));
        if (cancelled())
            co_return cancel(counted, error);
        if (error.kind == PublishErrorKind::quota && error.retryable && fallBack(error.message)) {
            const std::optional<QString> reason = error.message;
            co_return co_await handoff(post, counted, variant, account, adapter, cancellation, interactive,
                options.onEvent, options.later, reason);
        }
        co_return fail(counted, error, account);
    }
    if (result.scheduledFor) {
        co_await countAgainstQuota(self, logger, account, limits, 1, options.sideSteps);
        PostTargetChanges changes;
        changes.status = TargetStatus::heldByPlatform;
        changes.result = result;
        co_return counted.copyWith(changes);
    }
    const std::int64_t made = postsMade(result, resumable);
    co_await countAgainstQuota(self, logger, account, limits, made, options.sideSteps);
    if (account.lastError)
        co_await clearAccountWarning(self, logger, accountId);
    logger.info(QStringLiteral("Published to ") + nameOf(account) + QStringLiteral(": ")
        + result.remoteUrl.value_or(result.remoteId.value_or(QStringLiteral("ok"))));
    PostTargetChanges changes;
    changes.status = TargetStatus::published;
    changes.result = result;
    co_return counted.copyWith(changes);
}

} // namespace pelmora
