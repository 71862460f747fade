/*
 * Carries one post to one account and settles how the target ends, from reading the account to
 * counting what went live. publishTarget() wraps publishTargetOnce(), which runs numbered steps
 * over a shared TargetRun; a step before publishing either hands back a finished target, which
 * ends the attempt, or nothing, and the next one goes on. The later steps pass a PublishResult
 * along until settleOutcome() turns it into the target. Steps read what earlier ones stored, so
 * their order matters. Quota uses and sign-in notes can be gathered in RunSideSteps for
 * takeSideSteps(), and background work is awaited through sideTasksEnded().
 */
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

// Picks out the one failure that is worth a second try with renewed keys. An id already live or an
// unknown outcome rules it out, since sending again could then post twice; notAllowed rules it out
// because it marks a refusal that is not treated as a failed sign-in here.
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
    // A series adds its further posts to whatever the first post costs. Without an earlier result,
    // a thread of 3 parts with 2 further posts needs 3 + 2 = 5.
    const auto series = static_cast<std::int64_t>(variant.seriesParts.size());
    if (!resumable) {
        std::int64_t first = 1;
        if (variant.threadParts.size() >= 2) {
            first = variant.threadParts.size();
        } else if (stories) {
            // At least one frame is counted even when the variant yields none, so a story never
            // costs 0. With 2 frames, a story needs 2 posts and feedAndStory needs 3, the extra
            // one being the feed post.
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
    // When resuming, what is live is taken off again. A thread of 5 parts with 2 posted leaves 3;
    // a finished first post with 4 further posts, 1 of them live, leaves 0 + 4 - 1 = 3.
    std::int64_t open = 1;
    if (firstDone)
        open = 0;
    else if (variant.isThread())
        open = variant.threadParts.size() - posted.size();
    // At least 1 is asked for, so that a resumed attempt is still checked against a quota that is
    // already used up.
    return std::max<std::int64_t>(1, open + series - resumable->extras->seriesRemoteIds.size());
}

std::int64_t distinctIds(const std::optional<PublishResult>& result)
{
    return result ? result->allRemoteIds().size() : 0;
}

/// How many posts a success counts once live.
std::int64_t postsMade(const PublishResult& result, const std::optional<PublishResult>& resumable)
{
    // A result lists the whole post, including parts an earlier attempt made, so the earlier ids
    // are subtracted below. First post plus 3 further posts gives 4; with 2 ids known from before,
    // 2 are counted. Fewer than two thread ids count as one post.
    const std::int64_t live = (result.extras->threadRemoteIds.size() >= 2 ? result.extras->threadRemoteIds.size() : 1)
        + result.extras->additionalRemoteIds.size() + result.extras->seriesRemoteIds.size();
    return std::max<std::int64_t>(1, live - distinctIds(resumable));
}

// Looking for a cut-off attempt's post could not tell whether it is there: the outcome stays unknown,
// saying what was checked.
PublishError stillUnknown(const std::exception_ptr& error, const QString& network)
{
    PublishError unknown;
    try {
        // Rethrowing is how the stored exception's type is recovered: an adapter's own error is
        // kept with its kind and details, while another exception becomes a network error that
        // names the network.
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
    // The flag leads the next run to repeat this attempt instead of starting a fresh one;
    // prepareAttempt() reads it from the target's result.
    unknown.outcomeUnknown = true;
    return unknown;
}

// Failing to write the journal is logged and does not stop the post from going out. The parameters
// are taken by value because they must outlive the suspension.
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
    // Ids, address and time come from what is live, the error from the attempt that failed. The
    // caller decides whether a retry may resume, as that depends on which posts are live and on
    // what the network supports.
    return PublishResult::partialFailure(std::move(error), live.remoteId, live.remoteUrl,
        { .threadRemoteIds = live.extras->threadRemoteIds,
            .additionalRemoteIds = live.extras->additionalRemoteIds,
            .seriesRemoteIds = live.extras->seriesRemoteIds,
            .publishedAt = live.publishedAt,
            .resumable = resumable });
}

// Compares by content: objects match whatever the order of their keys, so {"a":1,"b":2} equals
// {"b":2,"a":1}, while arrays must match element by element in order. Comparing sizes first means
// that looking up one side's keys in the other is enough.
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
    // The logger, clock and browserFills setting are the engine's and overwrite whatever the
    // caller put in the options; the other options pass through as given. The hooks for browser
    // fills and the media host may be unset, which gives false and a null host.
    named.log = std::move(logger);
    named.clock = m_setup.clock;
    named.browserFills = m_setup.browserFills ? m_setup.browserFills() : false;
    return std::make_shared<AdapterContext>(m_setup.authBroker, m_setup.http,
        m_setup.mediaHost ? m_setup.mediaHost() : nullptr, StatusCallback {}, m_setup.readMedia, std::move(named));
}

// Runs a task whose failure must not reach the caller: whatever it throws ends as a warning. The
// phrase completes the sentence "Could not ...". The task is held in this coroutine's frame until
// it ends, which matters for a coroutine lambda, since it reads its captures from the closure and
// not from its own frame.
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
    // This lambda captures nothing on purpose: its closure is gone once the statement ends, while
    // its parameters are moved into the coroutine frame and live as long as the work does. The
    // running count is raised before the call because a task that never suspends finishes, and
    // lowers it, inside the call.
    [](std::shared_ptr<const PublishEngine> self, QString what,
        std::function<QCoro::Task<void>()> work) -> QCoro::Task<void> {
        co_await bestEffort(self->logger(), std::move(what), std::move(work));
        const std::shared_ptr<SideTasks> tasks = self->m_sideTasks;
        // The last task to end wakes whoever waits. The completion is taken out of the shared
        // state before it is completed, so that a later wait makes a new one instead of finding
        // one already used.
        if (--tasks->running == 0 && tasks->ended) {
            const std::shared_ptr<Completion> ended = std::move(tasks->ended);
            tasks->ended.reset();
            ended->complete();
        }
    }(shared_from_this(), std::move(phrase), std::move(task));
}

// Waits until no background task is running. Callers waiting at the same time share one
// completion. The count is checked again after each wake-up, because further tasks may have
// started between the completion and the moment this coroutine resumes.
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
    // Changed in the account as stored when it is written: a whole copy read earlier would undo what another
    // process publishing to the account kept in its config meanwhile (an upload session, say).
    AccountEdit edit = [kept](const ConnectedAccount& account) -> std::optional<ConnectedAccount> {
        // Nothing is changed when the stored message is already the same. The comparison uses the
        // redacted text, as that is the form that was stored.
        if (account.lastError == kept)
            return std::nullopt;
        ConnectedAccountChanges changes;
        // No message means that the warning is cleared, which goes through a flag of its own
        // instead of an unset lastError.
        if (kept)
            changes.lastError = kept;
        else
            changes.clearLastError = true;
        return account.copyWith(changes);
    };
    co_await m_setup.accounts->change(accountId, std::move(edit));
}

QCoro::Task<void> PublishEngine::updateAccountConfig(QString accountId, Json learned)
{
    // Merged into the account as stored when it is written: another process publishing to the same account
    // meanwhile may have kept its own attempt's session there, which a whole copy read earlier would undo.
    co_await m_setup.accounts->updateConfig(accountId, std::move(learned));
}

// Tells whether renewing a sign-in produced anything new; order plays no part, as keys are looked
// up by name. With equal sizes, checking one map's entries against the other is sufficient.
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

// Turns an exception that no adapter settled into an error a person can act on. The tests run in
// order: time-outs and transport failures first, then missing files, recognised by their type name
// or text, then malformed answers. What is left becomes a platform error, the kind for which
// attempt() also writes an error log entry.
PublishError PublishEngine::classifyUnexpected(const std::exception_ptr& error, const QString& networkName)
{
    const FailureClass kind = classifyFailure(error);
    const FailureScene scene { networkName };
    if (kind == FailureClass::timedOut || kind == FailureClass::transport)
        return plainNetworkErrors().unreachable(error, scene);
    const QString text = errorText(error);
    const QString typed = errorTypeName(error) + QStringLiteral(": ") + text;
    // The type name is put in front of the text so that one string can be searched for both. The
    // raw text is kept in the error, while the message tells the person what to do.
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

// Makes one call to the adapter and turns a thrown exception into a failed result, so that callers
// deal with results. It neither writes the journal nor counts the quota; publishFirst(),
// renewRefusedSignIn() and publishSeries() use it for a single post or thread and leave such steps
// to others.
QCoro::Task<PublishResult> PublishEngine::attempt(std::shared_ptr<PlatformAdapter> adapter, PostVariant variant,
    ConnectedAccount account, SecretMap keys, AdapterContextPtr context, Logger logger)
{
    // The name and the secret values are taken now because the keys are moved into the adapter
    // call below, after which they could no longer be used for redaction.
    const QString network = adapter->descriptor().name;
    // A server may quote back the credential it was sent: taken out by its value, whatever its shape.
    const QStringList knownSecrets = keys.values();
    std::exception_ptr thrown;
    try {
        // An adapter may hand back a server's own words (a sentence, a body) in the error it returns
        // rather than throws: what the engine keeps, shows and stores is redacted, as a thrown one is.
        const PublishResult result
            = co_await adapter->publishSettled(std::move(variant), account, std::move(keys), *context);
        co_return result.redacted(knownSecrets);
    } catch (...) {
        thrown = std::current_exception();
    }
    // The funnel settled everything but a cancellation and a bug.
    if (classifyFailure(thrown) == FailureClass::cancelled)
        co_return PublishResult::failure(isCancellation(thrown)
                ? PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Cancelled before it was posted"))
                : PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Cancelled")));
    const PublishError error = classifyUnexpected(thrown, network).redacted(knownSecrets);
    if (error.kind == PublishErrorKind::platform)
        logger.error(QStringLiteral("Unexpected error publishing to ") + nameOf(account), thrown);
    co_return PublishResult::failure(error);
}

// Ends a target in failure, or puts it back to pending when another automatic attempt is due. With
// maxAttempts at 3, a retryable error after attempt 1 or 2 gives pending, and after attempt 3
// gives failed. A target with 0 attempts fails at once, which covers a first run that stops before
// step 7 counts it.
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
    // A refused sign-in also leaves a warning on the account, provided that the caller passed one.
    // It is saved in the background, so the outcome neither waits for the write nor depends on it.
    if (account && error.kind == PublishErrorKind::auth && !error.notAllowed.value_or(false)) {
        const auto self = shared_from_this();
        const QString id = account->id;
        const QString message = error.message;
        inBackground(QStringLiteral("save the account warning"),
            [self, id, message]() { return self->setLastError(id, message); });
    }
    return target.copyWith(changes);
}

// Tells the sign-in noter whether the account's keys were accepted. A published or held post
// proves that they were, an auth error that they were not; other failures, such as a network
// error, say nothing about the sign-in and are left out, as are hand-offs.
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
            // The account is read again because this runs after the attempt, when it may have been
            // changed or removed. The captures are copies, since the target may be gone by then.
            const std::optional<ConnectedAccount> account = co_await self->setup().accounts->get(accountId);
            if (!account || account->tier == PlatformTier::handoff)
                co_return;
            const ConnectedAccount noted = *account;
            const AdapterContextPtr noteContext = self->context(self->networkLogger(account->platformId));
            co_await self->setup().signInNoter(noted, noteContext, refused, succeeded);
        });
}

// Adds up what this run has posted to the account but not yet recorded, so that checkQuota() does
// not give the same allowance out twice. Two entries of 1 and 3 posts for the account make 4.
std::int64_t RunSideSteps::pendingUses(const QString& accountId) const
{
    std::int64_t sum = 0;
    for (const QuotaUse& use : quota) {
        if (use.account.id == accountId)
            sum += use.count;
    }
    return sum;
}

// Settles what the attempts of a run left for later: sign-in notes start in the background, while
// the quota uses are written in one call that is awaited. Both lists are emptied on the way, so
// calling it again does not repeat them.
QCoro::Task<void> PublishEngine::takeSideSteps(std::shared_ptr<RunSideSteps> steps)
{
    for (const PostTarget& target : std::as_const(steps->signIns))
        noteSignIn(target);
    steps->signIns.clear();
    if (steps->quota.isEmpty())
        co_return;
    // The list is swapped for an empty one before the first suspension, so that a use appended
    // while the record is being written is kept for the next call. If the write fails, the uses
    // are logged as uncounted and not put back.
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
    // Within a run that gathers side steps, the use is queued with its own time, and pendingUses()
    // makes it visible to the next quota check. Otherwise it is recorded at once, and a failure is
    // logged, since the post is live either way.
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

// The post is already live when this runs, so failing to clear the old warning is logged and
// leaves the outcome as it is.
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

// Posts the further parts in order after the first post and stops at the first one that does not
// go live. Whatever happens, the ids gathered so far are returned, and a stopped series is marked
// resumable so that a retry goes on from there.
QCoro::Task<PublishResult> publishSeries(std::shared_ptr<PublishEngine> engine,
    std::shared_ptr<PlatformAdapter> adapter, PostVariant variant, ConnectedAccount account, SecretMap keys,
    AdapterContextPtr context, Logger logger, CancellationSignalPtr cancellation, QStringList liveSeries,
    PublishResult first)
{
    const int total = static_cast<int>(variant.seriesParts.size()) + 1;
    // The list doubles as a progress marker: its length is the number of finished parts, which is
    // why the loop starts at that index. With 4 further parts and 2 live, it starts at index 2 and
    // reports "Posting 4 of 5", the first post being number 1.
    QStringList seriesIds = liveSeries;
    QStringList additional = first.extras->additionalRemoteIds;
    std::optional<PublishError> stop;
    for (auto i = static_cast<size_t>(liveSeries.size()); i < variant.seriesParts.size(); ++i) {
        if (cancellation && cancellation->isCancelled()) {
            stop = PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Cancelled"));
            break;
        }
        context->progress(
            QStringLiteral("Posting ") + QString::number(i + 2) + QStringLiteral(" of ") + QString::number(total));
        const PostVariant part = variant.seriesParts[i];
        // The part's number comes from the finished parts and matches i + 1, since a pass that
        // continues has added exactly one id. A part posted again by a retry therefore gets the
        // same number as before.
        const AdapterContextPtr partContext = context->forSeriesPost(static_cast<int>(seriesIds.size()) + 1);
        // The keys are copied for this part, because attempt() moves its own copy into the
        // adapter.
        const PublishResult next = co_await engine->attempt(adapter, part, account, keys, partContext, logger);
        // A part held for later counts as a stop: the parts after it would otherwise go live ahead
        // of it.
        if (next.success && next.extras->scheduledFor) {
            stop = PublishError::of(
                PublishErrorKind::platform, QStringLiteral("The network held this post instead of publishing it"));
            break;
        }
        if (!next.success) {
            // Ids that a failed part left behind are kept among the additional ones. Adding them
            // to seriesIds would mark the part as finished, and a resume would skip it.
            for (const QString& id : next.allRemoteIds())
                additional << id;
            stop = next.error.value_or(
                PublishError::of(PublishErrorKind::platform, QStringLiteral("Unexpected error: no error given")));
            break;
        }
        // One entry must be added per finished part even when the network names no id, or a resume
        // would post the part twice. The address stands in for it, then a label such as "post 3".
        seriesIds << next.remoteId.value_or(next.remoteUrl.value_or(QStringLiteral("post ") + QString::number(i + 2)));
        QStringList others = next.allRemoteIds();
        // The part's main id is already in seriesIds; leaving it among the others would count it
        // twice.
        if (next.remoteId)
            others.removeOne(*next.remoteId);
        additional << others;
    }
    if (stop) {
        // The next number to post is the finished further parts plus the first post plus one, less
        // the one being reported as a count: with 2 further parts live, the value passed is 3, of
        // a total of, say, 5.
        const PublishError error = stop->asResumableSeries(static_cast<int>(seriesIds.size()) + 1, total);
        co_return PublishResult::partialFailure(error, first.remoteId, first.remoteUrl,
            { .threadRemoteIds = first.extras->threadRemoteIds,
                .additionalRemoteIds = additional,
                .seriesRemoteIds = seriesIds,
                .publishedAt = first.publishedAt,
                .resumable = true });
    }
    PublishResult done
        = PublishResult::ok(first.publishedAt.value_or(engine->now()), first.remoteId.value_or(QString()),
            { .remoteUrl = first.remoteUrl,
                .threadRemoteIds = first.extras->threadRemoteIds,
                .additionalRemoteIds = additional,
                .seriesRemoteIds = seriesIds });
    // ok() needs an id and a time, so it was given substitutes above. Restoring the first post's
    // own optional values keeps an absent id or time absent.
    done.remoteId = first.remoteId;
    done.publishedAt = first.publishedAt;
    co_return done;
}

} // namespace

// ---- one attempt ----

namespace {

// One target's attempt, as its numbered steps settle it. Held by a shared pointer that each step
// coroutine takes by value, so that nothing a step reads lives in a frame that has ended.
struct TargetRun {
    // The parameters share their names with the members and have been moved from by the time
    // network and logger are set, hence this-> there. Both also rely on engine and adapter being
    // declared, and so initialised, before them.
    TargetRun(std::shared_ptr<PublishEngine> engine, Post post, PostTarget target, bool interactive,
        AttemptOptions options, ConnectedAccount account, std::shared_ptr<PlatformAdapter> adapter)
        : engine(std::move(engine))
        , post(std::move(post))
        , target(std::move(target))
        , interactive(interactive)
        , options(std::move(options))
        , account(std::move(account))
        , adapter(std::move(adapter))
        , network(this->adapter->descriptor().name)
        , logger(this->engine->networkLogger(this->adapter->id()))
    { }

    // Without a cancellation signal the run cannot be cancelled. The steps ask again after they
    // have waited, as the answer may have changed meanwhile.
    bool cancelled() const { return options.cancellation && options.cancellation->isCancelled(); }

    const std::shared_ptr<PublishEngine> engine;
    const Post post;
    const PostTarget target;
    const bool interactive;
    const AttemptOptions options;
    const ConnectedAccount account;
    const std::shared_ptr<PlatformAdapter> adapter;
    const QString network;
    const Logger logger;

    // 4: the attempt and its context.
    std::optional<CreateAttempt> repeated;
    // What goes into the journal, and into an error whose outcome is unknown. It equals the
    // repeated attempt when there is one, apart from the changes made after an inconclusive
    // lookup.
    CreateAttempt thisAttempt;
    std::function<std::pair<PostVariant, ValidationIssues>(const ConnectedAccount&)> resolveChecked;
    AdapterContextPtr attemptContext;
    // 5-7: what goes out, and the target counting the attempt.
    PostVariant variant;
    // The target with this attempt added to its count. Steps after 7 end with this one; earlier
    // steps end with the original target, whose count is unchanged.
    PostTarget counted;
    // 9-10: the keys.
    AdapterContextPtr renewalContext;
    // Replaced when a refused sign-in is renewed, so that the further posts of a series use the
    // new keys too.
    SecretMap keys;
    // 11: what an earlier attempt made live.
    std::optional<PublishResult> resumable;
    // Set when a lookup finds that the cut-off attempt succeeded; publishing is then skipped.
    std::optional<PublishResult> already;
    QStringList posted;
    // True when the first post, or the whole thread, needs no sending and the run can go straight
    // to the rest of the series.
    bool firstDone = false;
    PostVariant sending;
    // 12: the quota's view of the network.
    PlatformDescriptor limits;
};

// 4: the attempt's journal recorder and context. The attempt is a repeat of the one that was cut off when
// the network may hold what it made, so that the adapter makes the same keys again or looks for it first;
// else a fresh one.
std::optional<PostTarget> prepareAttempt(TargetRun& run)
{
    // Three situations make this run a repeat, tested in this order: a cut-off attempt reported by
    // the caller, an earlier result whose outcome is unknown, and a takeover from another device.
    // Returning a target ends the attempt; returning nothing lets it go on.
    PublishEngine& engine = *run.engine;
    if (run.options.cutOff) {
        // The option holds an optional of its own: set but empty means that an attempt was cut off
        // and nothing is known about it. It can then be neither repeated nor looked for, so the
        // target fails with an unknown outcome.
        run.repeated = *run.options.cutOff;
        if (!run.repeated) {
            PublishError unknown
                = PublishError::of(PublishErrorKind::network, PublishError::unconfirmedMessage(run.network));
            unknown.outcomeUnknown = true;
            return engine.fail(run.target, unknown);
        }
    } else if (run.target.result && run.target.result->error
        && run.target.result->error->outcomeUnknown.value_or(false)) {
        run.repeated = run.target.result->error->attempt;
    } else if (run.options.takenOverSince) {
        // Another device was to publish the post and may have done so without being able to say: this run
        // repeats an attempt it cannot know, which only a network that can be looked through tells.
        if (run.adapter->retrySafety() != RetrySafety::looksFirst) {
            PublishError unknown = PublishError::of(PublishErrorKind::network,
                QStringLiteral("Another device was to publish this post and may have done so. ")
                    + PublishError::unconfirmedMessage(run.network));
            unknown.outcomeUnknown = true;
            return engine.fail(run.target, unknown);
        }
        // The attempt stands for a span of time instead of a known request: it begins at
        // takenOverSince and ends now, which gives the lookup its bounds.
        CreateAttempt since = CreateAttempt::fresh(*run.options.takenOverSince);
        since.until = engine.now();
        run.repeated = since;
    }
    run.thisAttempt = run.repeated.value_or(CreateAttempt::fresh(engine.now()));
    if (run.repeated && run.repeated->lookedFor) {
        // The person was told the lookup could not tell, and asked for the post again: what this run sends
        // is an attempt of its own, which a run taking over after a cut-off looks for again, around the time
        // it is made. The key stays, for networks that know a repeated request by it.
        run.thisAttempt.lookedFor = false;
        run.thisAttempt.at = engine.now();
    }

    AdapterContextOptions named;
    named.attempt = run.thisAttempt;
    named.repeatsAttempt = run.repeated.has_value();
    named.cancellation = run.options.cancellation;
    // The recorder is handed the journal and the ids under which this target is noted, along with
    // earlierSaved from the options.
    named.createRecorder = std::make_shared<JournalCreateRecorder>(
        engine.setup().journal, run.post.id, run.account.id, run.logger, run.options.earlierSaved);
    named.networkName = run.network;
    const std::shared_ptr<PublishEngine> self = run.engine;
    const QString accountId = run.account.id;
    named.onAccountConfig
        = [self, accountId](Json learned) { return self->updateAccountConfig(accountId, std::move(learned)); };
    named.onEvent = run.options.onEvent;
    named.pause = run.options.pause;
    // Resolves and checks the target again for an account that changed during the attempt.
    const std::shared_ptr<PlatformAdapter> adapter = run.adapter;
    const Post post = run.post;
    const PostTarget target = run.target;
    // The closure holds copies instead of the run, because the run stores this closure and the
    // context that uses it; holding the run from here would keep both alive for good. Limits are
    // taken from the account passed in, and the issues of the further series posts are added to
    // those of the first.
    run.resolveChecked = [self, adapter, post, target](const ConnectedAccount& forAccount) {
        const PostVariant variant
            = self->setup().resolver->resolve(post, target, adapter->descriptorForAccount(forAccount), forAccount);
        ValidationIssues issues = variant.issues;
        issues += adapter->validate(variant, forAccount);
        for (const PostVariant& part : variant.seriesParts)
            issues += adapter->validate(part, forAccount);
        return std::make_pair(variant, issues);
    };
    // Gives the adapter a new variant for an account that changed midway, or nothing when the post
    // no longer passes the checks.
    named.replan = [resolveChecked = run.resolveChecked](
                       ConnectedAccount forAccount) -> QCoro::Task<std::optional<PostVariant>> {
        const auto [variant, issues] = resolveChecked(forAccount);
        if (hasErrors(issues))
            co_return std::nullopt;
        co_return variant;
    };
    run.attemptContext = engine.context(run.logger, std::move(named));
    return std::nullopt;
}

// 5: resolve and validate.
std::optional<PostTarget> resolveAndValidate(TargetRun& run)
{
    // Fills run.variant, which the later steps send, count and hand off. A check that throws and a
    // check that finds errors both end as a validation failure, before the attempt is counted.
    // Issues that are not errors do not stop the post.
    PublishEngine& engine = *run.engine;
    ValidationIssues issues;
    std::exception_ptr checkError;
    try {
        std::tie(run.variant, issues) = run.resolveChecked(run.account);
    } catch (...) {
        checkError = std::current_exception();
    }
    if (checkError)
        return engine.fail(run.target,
            PublishError::of(PublishErrorKind::validation,
                QStringLiteral("Could not check the post for ") + run.network + QStringLiteral(": ")
                    + exceptionMessage(checkError)),
            run.account);
    if (hasErrors(issues)) {
        // The person gets the errors in one message, joined as in "Text too long; Too many
        // images".
        QStringList messages;
        for (const ValidationIssue& issue : errors(issues))
            messages << issue.message;
        return engine.fail(run.target,
            PublishError::of(PublishErrorKind::validation, messages.join(QStringLiteral("; "))), run.account);
    }
    return std::nullopt;
}

// 9-10: the keys, renewed when the sign-in ends soon.
QCoro::Task<std::optional<PostTarget>> renewKeys(std::shared_ptr<TargetRun> run)
{
    // Leaves usable keys in the run or ends the attempt. The progress event is sent beforehand
    // because the check may involve waiting.
    PublishEngine& engine = *run->engine;
    if (run->options.onEvent) {
        ProgressEvent event;
        event.stage = ProgressStage::renewingSignIn;
        event.label = QStringLiteral("Checking the ") + run->network + QStringLiteral(" sign-in");
        event.at = engine.now();
        run->options.onEvent(event);
    }
    // A context of its own, without this attempt's recorder, cancellation signal or hooks. It is
    // kept in the run because renewRefusedSignIn() uses it a second time.
    run->renewalContext = engine.context(run->logger);
    FreshKeys fresh = co_await engine.freshSecrets(run->account, run->adapter, run->renewalContext);
    // Cancellation is tested before the missing keys, so that a person who cancelled during the
    // check is not shown a sign-in failure. The account is passed to fail() so that a refused
    // sign-in leaves its warning.
    if (run->cancelled())
        co_return engine.cancel(run->counted);
    if (!fresh.keys)
        co_return engine.fail(run->counted,
            fresh.error.value_or(PublishError::of(PublishErrorKind::auth, QStringLiteral("No keys"))), run->account);
    run->keys = *fresh.keys;
    co_return std::nullopt;
}

// 11: resume what an earlier attempt made live. A repeat of a cut-off attempt on a network that is looked
// at first starts from what the account shows.
QCoro::Task<std::optional<PostTarget>> resumeEarlier(std::shared_ptr<TargetRun> run)
{
    // Works out what is left to send, from two sources: a resumable result of the target, and a
    // lookup on the network when a cut-off attempt is repeated.
    run->resumable = run->target.canResume() ? run->target.result : std::nullopt;
    std::optional<PublishResult>& already = run->already;
    // The lookup is skipped once lookedFor is set: it could not tell last time, and the person
    // then asked for the post anyway. Looking again could block the retry in the same way.
    if (run->repeated && run->adapter->retrySafety() == RetrySafety::looksFirst && !run->repeated->lookedFor
        && !run->cancelled()) {
        std::exception_ptr undecided;
        try {
            already = co_await run->adapter->findPublished(
                run->variant, run->account, run->keys, *run->repeated, *run->attemptContext);
            if (already)
                already = already->redacted();
        } catch (...) {
            undecided = std::current_exception();
        }
        if (undecided) {
            PublishError unknown = stillUnknown(undecided, run->network);
            unknown.attempt = run->repeated;
            // Marking the attempt as looked for is what lets the next retry post instead of
            // looking again. The error carries it to that run, where prepareAttempt() picks it up.
            unknown.attempt->lookedFor = true;
            run->logger.warn(nameOf(run->account) + QStringLiteral(": ") + unknown.message);
            // The target is set to failed directly instead of through fail(), so it is not put
            // back to pending and the account gets no sign-in warning from a lookup.
            PostTargetChanges changes;
            changes.status = TargetStatus::failed;
            changes.result = PublishResult::failure(unknown);
            co_return run->counted.copyWith(changes);
        }
        // A partly posted thread found by the lookup is treated like an earlier partial result: if
        // 2 of 5 parts are there, the remaining 3 are sent. Another incomplete find is dropped,
        // and the attempt is made again as a repeat.
        if (already && !already->success && !already->extras->threadRemoteIds.isEmpty()
            && run->adapter->resumesThreads()) {
            run->resumable = already;
            run->resumable->resumable = true;
            already.reset();
        } else if (already && !already->success) {
            already.reset();
        }
        if (already)
            run->logger.info(nameOf(run->account) + QStringLiteral(": the cut-off attempt is already there"));
    }
    const std::optional<PublishResult>& resumable = run->resumable;
    run->posted = resumable ? resumable->extras->threadRemoteIds : QStringList();
    // A known id alone does not finish a thread: with 2 of 4 parts posted it is still open. A live
    // further post settles it as well, because publishSeries() runs only after the first post has
    // succeeded.
    run->firstDone = resumable && resumable->remoteId
        && (run->variant.threadParts.size() <= 1 || run->posted.size() >= run->variant.threadParts.size()
            || !resumable->extras->seriesRemoteIds.isEmpty());
    run->sending = run->variant;
    // An unfinished thread is sent with the ids of its live parts, so that the adapter can go on
    // after them.
    if (!run->firstDone && !run->posted.isEmpty() && run->adapter->resumesThreads())
        run->sending = run->variant.copyWith({ .postedThreadIds = run->posted });
    co_return std::nullopt;
}

// A hand-off in place of an automatic post, when the engine falls back to one and the network has a plan.
std::optional<HandoffPlan> fallBack(const TargetRun& run, const QString& message)
{
    // The plan is used as a yes or no by the callers, which then start the hand-off with the
    // variant. The warning is logged only when there is a plan, so it always announces a hand-off
    // that follows.
    if (!run.engine->setup().options.fallbackToHandoff)
        return std::nullopt;
    std::optional<HandoffPlan> plan = run.adapter->buildHandoff(run.variant, run.account);
    if (plan)
        run.engine->logger().warn(
            nameOf(run.account) + QStringLiteral(": ") + message + QStringLiteral("; falling back to hand-off"));
    return plan;
}

// 12: the quota.
QCoro::Task<std::optional<PostTarget>> checkQuota(std::shared_ptr<TargetRun> run)
{
    // Compares what is still to be sent with the account's allowance before anything goes out. It
    // runs after resumeEarlier(), since posts that are already live need no allowance.
    PublishEngine& engine = *run->engine;
    run->limits = run->adapter->descriptorForAccount(run->account);
    const std::int64_t needed = postsNeeded(
        run->variant, run->adapter->supportsStories(run->account), run->resumable, run->firstDone, run->posted);
    std::optional<QuotaStatus> exceeded;
    std::exception_ptr quotaError;
    try {
        // Uses this run counted but has not recorded yet count as used.
        const std::int64_t pending = run->options.sideSteps ? run->options.sideSteps->pendingUses(run->account.id) : 0;
        // If this post needs 2 and the run has 3 uses waiting to be recorded, the allowance is
        // asked for 5.
        const std::int64_t asked = needed + pending;
        exceeded = co_await engine.setup().quota->firstExceeded(run->account, run->limits, asked);
    } catch (...) {
        quotaError = std::current_exception();
    }
    // An unreadable quota ends the attempt instead of counting as free, since posting without
    // knowing could exceed the limit.
    if (quotaError)
        co_return engine.fail(run->counted,
            PublishError::of(PublishErrorKind::configuration,
                QStringLiteral("Could not read how much of the ") + run->network + QStringLiteral(" quota is used: ")
                    + exceptionMessage(quotaError)));
    if (!exceeded)
        co_return std::nullopt;
    PublishError reached = PublishError::of(PublishErrorKind::quota,
        run->network + QStringLiteral(" quota reached (") + QString::number(exceeded->used) + u'/'
            + QString::number(exceeded->limit) + u' ' + exceeded->rule.description + u')',
        true);
    // The wait is the time until the quota resets, never below 0 in case the reset has already
    // passed. Microseconds are cut down to whole milliseconds: 1,500,999 gives 1500.
    if (exceeded->resetsAt)
        reached.retryAfter
            = std::chrono::duration_cast<std::chrono::milliseconds>(DateTime::Micros(std::max<std::int64_t>(
                0, exceeded->resetsAt->microsecondsSinceEpoch() - engine.now().microsecondsSinceEpoch())));
    if (fallBack(*run, reached.message)) {
        const std::optional<QString> reason = reached.message;
        co_return co_await engine.handoff(run->post, run->counted, run->variant, run->account, run->adapter,
            run->options.cancellation, run->interactive, run->options.onEvent, run->options.later, reason);
    }
    co_return engine.fail(run->counted, reached);
}

// 13: publish, unless the first post is already live. The attempt is journalled before anything it
// creates, so that a retry after a crash can make it again.
QCoro::Task<PublishResult> publishFirst(std::shared_ptr<TargetRun> run)
{
    // Yields the first post's result from one of three sources: the lookup, an earlier attempt or
    // a new call to the adapter. The first two send nothing and write no journal entry.
    PublishEngine& engine = *run->engine;
    const std::optional<PublishResult>& resumable = run->resumable;
    if (run->already)
        co_return *run->already;
    // The live first post is presented as a success so that the following steps can treat it like
    // a new one. Its further series ids are left out here, because publishSeries() receives them
    // separately and adds them again.
    if (run->firstDone) {
        PublishResult result
            = PublishResult::ok(resumable->publishedAt.value_or(engine.now()), resumable->remoteId.value_or(QString()),
                { .remoteUrl = resumable->remoteUrl,
                    .threadRemoteIds = resumable->extras->threadRemoteIds,
                    .additionalRemoteIds = resumable->extras->additionalRemoteIds });
        result.publishedAt = resumable->publishedAt;
        co_return result;
    }
    // Awaited so that the write has ended before the adapter starts; a write running alongside
    // could be lost in the very crash it is meant to cover.
    co_await noteAttempt(run->engine, run->logger, run->post.id, run->account.id, run->thisAttempt);
    co_return co_await engine.attempt(
        run->adapter, run->sending, run->account, run->keys, run->attemptContext, run->logger);
}

// 14: a sign-in refused before anything went live is renewed once.
QCoro::Task<PublishResult> renewRefusedSignIn(std::shared_ptr<TargetRun> run, PublishResult result)
{
    // Keys can be turned down even though renewKeys() found them usable. The post is then tried
    // once more with renewed keys, and the second result stands even if it is another refusal.
    PublishEngine& engine = *run->engine;
    if (!refusedBeforeAnythingWentLive(result) || run->firstDone || run->cancelled())
        co_return result;
    const FreshKeys renewed = co_await engine.freshSecrets(run->account, run->adapter, run->renewalContext, true, true);
    // Equal keys would only be refused again, so a second try needs keys that differ.
    if (renewed.keys && !PublishEngine::sameKeys(*renewed.keys, run->keys)) {
        run->logger.info(nameOf(run->account)
            + QStringLiteral(": the sign-in was refused; renewed it with the stored keys and trying once more"));
        // Stored even if the run was cancelled meanwhile. The sending, context and attempt stay
        // the same, so the journal entry written for the first try covers this one too.
        run->keys = *renewed.keys;
        if (!run->cancelled())
            result = co_await engine.attempt(
                run->adapter, run->sending, run->account, run->keys, run->attemptContext, run->logger);
    } else if (!renewed.keys && renewed.error && renewed.error->retryable
        && renewed.error->kind != PublishErrorKind::auth) {
        run->logger.warn(nameOf(run->account)
            + QStringLiteral(": the sign-in was refused and could not be renewed right now (")
            + enumName(renewed.error->kind) + u')');
        PublishError error = *renewed.error;
        // A quota error here concerns renewing the sign-in, not posting. Left as it is,
        // settleOutcome() would take it for a full posting quota and could fall back to a
        // hand-off.
        if (error.kind == PublishErrorKind::quota)
            error.kind = PublishErrorKind::network;
        // The renewal's passing error replaces the refusal. A network time-out, for example, can
        // then be retried by fail(), where the auth error would have put a warning on the account.
        error.retryable = true;
        result = PublishResult::failure(error);
    }
    co_return result;
}

// 15: a success without an address keeps the address of the first attempt.
PublishResult withEarlierAddress(const TargetRun& run, const PublishResult& result)
{
    // Applies when a retry finishes a thread and reports no address although the first attempt had
    // one. Results that failed or have an address of their own pass through unchanged.
    const std::optional<PublishResult>& resumable = run.resumable;
    if (!result.success || result.remoteUrl || !resumable || !resumable->remoteUrl)
        return result;
    PublishResult rebuilt
        = PublishResult::ok(result.publishedAt.value_or(run.engine->now()), result.remoteId.value_or(QString()),
            { .remoteUrl = resumable->remoteUrl,
                .threadRemoteIds = result.extras->threadRemoteIds,
                .additionalRemoteIds = result.extras->additionalRemoteIds });
    // ok() was given substitutes for a missing id or time; the result's own optional values are
    // put back.
    rebuilt.remoteId = result.remoteId;
    rebuilt.publishedAt = result.publishedAt;
    return rebuilt;
}

// 18, with part of the posts live: what went live is counted and kept, for a retry to resume from.
QCoro::Task<PostTarget> keepPartlyLive(std::shared_ptr<TargetRun> run, PublishResult result)
{
    // Counts what this attempt added: 5 ids now and 2 known before make 3. Unlike postsMade() it
    // may be 0, as a retry can fail without adding a post.
    const std::int64_t count = std::max<std::int64_t>(0, distinctIds(result) - distinctIds(run->resumable));
    co_await countAgainstQuota(run->engine, run->logger, run->account, run->limits, count, run->options.sideSteps);
    const PublishError given
        = result.error.value_or(PublishError::of(PublishErrorKind::platform, QStringLiteral("Unexpected error")));
    run->logger.warn(nameOf(run->account) + QStringLiteral(": ") + given.message);
    // The error is rebuilt field by field instead of copied, with retryable off, because part of
    // the post is live and the target is left for a retry that a person asks for.
    PublishError kept;
    kept.message = given.message;
    kept.statusCode = given.statusCode;
    kept.raw = given.raw;
    kept.notAllowed = given.notAllowed;
    kept.outcomeUnknown = given.outcomeUnknown;
    kept.attempt = given.attempt;
    kept.retryable = false;
    // A cancelled run is reported as such whatever error the interruption caused, and the note
    // about an interrupted upload is then left out.
    if (run->cancelled()) {
        kept.kind = PublishErrorKind::cancelled;
    } else {
        kept.kind = given.kind;
        kept.uploadInterrupted = given.uploadInterrupted;
    }
    // A result that says it can be resumed is believed. Otherwise resuming needs a network that
    // continues threads and nothing live besides thread parts, since those are what
    // postedThreadIds can describe.
    const bool resumes = result.resumable
        || (run->adapter->resumesThreads() && !result.extras->threadRemoteIds.isEmpty()
            && result.extras->additionalRemoteIds.isEmpty() && result.extras->seriesRemoteIds.isEmpty());
    PostTargetChanges changes;
    changes.status = run->cancelled() ? TargetStatus::cancelled : TargetStatus::failed;
    changes.result = partialFrom(result, kept, resumes);
    co_return run->counted.copyWith(changes);
}

// 18: the outcome.
QCoro::Task<PostTarget> settleOutcome(std::shared_ptr<TargetRun> run, PublishResult result)
{
    // Turns the final result into the target. The order of the tests matters: posts that are live
    // come first, so that neither a cancellation nor a hand-off loses their ids.
    PublishEngine& engine = *run->engine;
    if (!result.success && !result.allRemoteIds().isEmpty())
        co_return co_await keepPartlyLive(run, result);
    if (!result.success) {
        const PublishError error
            = result.error.value_or(PublishError::of(PublishErrorKind::platform, QStringLiteral("Unexpected error")));
        if (run->cancelled())
            co_return engine.cancel(run->counted, error);
        // A full quota may also come to light while posting, after checkQuota() found room. The
        // fallback is reached only with nothing live, so the hand-off cannot repeat part of the
        // post.
        if (error.kind == PublishErrorKind::quota && error.retryable && fallBack(*run, error.message)) {
            const std::optional<QString> reason = error.message;
            co_return co_await engine.handoff(run->post, run->counted, run->variant, run->account, run->adapter,
                run->options.cancellation, run->interactive, run->options.onEvent, run->options.later, reason);
        }
        co_return engine.fail(run->counted, error, run->account);
    }
    // A post the network holds for later uses up one post now, but is not marked as published.
    if (result.extras->scheduledFor) {
        co_await countAgainstQuota(run->engine, run->logger, run->account, run->limits, 1, run->options.sideSteps);
        PostTargetChanges changes;
        changes.status = TargetStatus::heldByPlatform;
        changes.result = result;
        co_return run->counted.copyWith(changes);
    }
    const std::int64_t made = postsMade(result, run->resumable);
    co_await countAgainstQuota(run->engine, run->logger, run->account, run->limits, made, run->options.sideSteps);
    // The test uses the account as read at the start and saves a write to the store when there was
    // no warning to clear.
    if (run->account.lastError)
        co_await clearAccountWarning(run->engine, run->logger, run->account.id);
    run->logger.info(QStringLiteral("Published to ") + nameOf(run->account) + QStringLiteral(": ")
        + result.remoteUrl.value_or(result.remoteId.value_or(QStringLiteral("ok"))));
    PostTargetChanges changes;
    changes.status = TargetStatus::published;
    changes.result = result;
    co_return run->counted.copyWith(changes);
}

} // namespace

// Runs the attempt and adds what must happen however it ended: noting how the sign-in did and
// keeping the ids of posts that an earlier attempt made.
QCoro::Task<PostTarget> PublishEngine::publishTarget(
    Post post, PostTarget target, bool interactive, AttemptOptions options)
{
    const bool couldResume = target.canResume();
    const std::optional<PublishResult> earlier = target.result;
    // Taken before the options are moved into the call below, which would leave nothing to read
    // here.
    const std::shared_ptr<RunSideSteps> sideSteps = options.sideSteps;
    PostTarget next = co_await publishTargetOnce(post, target, interactive, std::move(options));
    // The sign-in is noted, or queued for takeSideSteps(), before the result is merged with the
    // earlier one.
    if (sideSteps)
        sideSteps->signIns.append(next);
    else
        noteSignIn(next);
    if (couldResume && next.result && !next.result->success && next.result->allRemoteIds().isEmpty()) {
        // A retry that failed before posting anything keeps what the earlier attempt made live.
        PostTargetChanges changes;
        // The new error is combined with the earlier ids. If 2 of 5 thread parts were live and the
        // retry failed on the network, the target still lists those 2 and can resume. The status
        // set by the attempt stays. canResume() returning true is taken to mean that an earlier
        // result exists.
        changes.result = partialFrom(*earlier,
            next.result->error.value_or(
                PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Cancelled before it was posted"))),
            true);
        next = next.copyWith(changes);
    }
    co_return next;
}

// Takes the steps in order and returns as soon as one of them ends the attempt. The first three
// cannot use a TargetRun, which needs the account and its adapter to exist.
QCoro::Task<PostTarget> PublishEngine::publishTargetOnce(
    Post post, PostTarget target, bool interactive, AttemptOptions options)
{
    // 1-3: the account and its adapter.
    const std::optional<ConnectedAccount> found = co_await m_setup.accounts->get(target.accountId);
    if (!found)
        co_return fail(
            target, PublishError::of(PublishErrorKind::configuration, QStringLiteral("This account was removed")));
    const ConnectedAccount account = *found;
    // A switched-off account is skipped and not failed: no attempt is counted and no retry is due.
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
    // Post, target and options are moved into the run here, so the code below reads them through
    // it. The coroutines that follow share ownership of the run.
    const auto run = std::make_shared<TargetRun>(
        shared_from_this(), std::move(post), std::move(target), interactive, std::move(options), account, adapter);

    // 4-5: the attempt's logger, journal recorder and context; resolve and validate.
    if (std::optional<PostTarget> ended = prepareAttempt(*run))
        co_return *ended;
    if (std::optional<PostTarget> ended = resolveAndValidate(*run))
        co_return *ended;

    // 6-7: cancelled before it began, else the attempt counts.
    if (run->cancelled())
        co_return cancel(run->target);
    // Counting after the checks means that a post that is invalid or cancelled beforehand does not
    // use up one of its attempts. The new count decides in fail() whether another one follows.
    PostTargetChanges counting;
    counting.attempts = run->target.attempts + 1;
    counting.lastAttemptAt = now();
    counting.status = TargetStatus::publishing;
    run->counted = run->target.copyWith(counting);

    // 8: a hand-off waits for its own turn. What the run did before is kept before the person is asked.
    if (account.tier == PlatformTier::handoff || run->options.forceHandoff) {
        // A hand-off needs neither keys nor quota from here, so it leaves before those steps. The
        // wait ensures that the run's earlier results are saved before time is spent waiting for a
        // person.
        if (run->options.earlierSaved)
            co_await run->options.earlierSaved->wait();
        const LaterHandoffs none;
        const std::optional<QString> noReason;
        co_return co_await handoff(run->post, run->counted, run->variant, account, adapter, run->options.cancellation,
            interactive, run->options.onEvent, none, noReason);
    }

    // 9-12: the keys, what an earlier attempt made live, the quota.
    if (std::optional<PostTarget> ended = co_await renewKeys(run))
        co_return *ended;
    // Must follow renewKeys(), because the lookup uses the keys, and precede checkQuota(), which
    // needs to know what is already live.
    if (std::optional<PostTarget> ended = co_await resumeEarlier(run))
        co_return *ended;
    if (std::optional<PostTarget> ended = co_await checkQuota(run))
        co_return *ended;

    // 13-15: publish; a refused sign-in renewed once; the earlier address kept.
    const PublishResult published = co_await publishFirst(run);
    const PublishResult renewed = co_await renewRefusedSignIn(run, published);
    PublishResult result = withEarlierAddress(*run, renewed);

    // 16: the further posts of a series.
    if (result.success && !result.extras->scheduledFor && run->variant.isSeries() && !run->already) {
        // Reached with a first post that is live, not held, and not found by the lookup. The ids
        // of further posts from an earlier attempt tell publishSeries() where to go on.
        const QStringList liveSeries = run->resumable ? run->resumable->extras->seriesRemoteIds : QStringList();
        const PublishResult first = result;
        result = co_await publishSeries(run->engine, adapter, run->variant, account, run->keys, run->attemptContext,
            run->logger, run->options.cancellation, liveSeries, first);
    }

    // 17: the last stage ends with the attempt. A failure that may have reached the network keeps the
    // attempt, for the retry to repeat.
    run->attemptContext->finishStage();
    // An attempt the error already carries is kept. The stored one is what prepareAttempt() reads
    // on the retry to repeat the request instead of making a new one.
    if (!result.success && result.error && result.error->outcomeUnknown.value_or(false) && !result.error->attempt)
        result.error->attempt = run->thisAttempt;

    // 18: the outcome.
    co_return co_await settleOutcome(run, result);
}

} // namespace pelmora
