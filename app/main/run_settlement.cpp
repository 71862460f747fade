// The container's clean-up after publish runs: settling stopped and dead runs, retention, and the sweep
// of media files nothing refers to.

#include "state/app_services.h"

#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/notification_service.h"
#include "platform/storage_maintenance.h"
#include "state/results/result_notices.h"
#include "state/results/unseen_results.h"
#include "util/exceptions.h"

#include <algorithm>

namespace pelmora {

namespace {

using namespace std::chrono_literals;

// The stored composer document. gatherReferencedFileNames reads it so that media in a draft not
// yet saved as a post counts as used.
const QString composerDocument = QStringLiteral("composer.json");

bool isUnfinishedTarget(const PostTarget& target)
{
    return target.status == TargetStatus::pending || target.status == TargetStatus::publishing;
}

/// Every pending or publishing target fails with `message`, or with the account's own message from
/// `unconfirmed` (then marked as possibly live, keeping the attempt the journal noted for it, which a
/// retry repeats); so does a failed or cancelled target that `unconfirmed` names.
Post failUnfinishedTargets(const Post& post, const QString& message, const QHash<QString, QString>& unconfirmed,
                           const QMap<QString, CreateAttempt>& attempts = {})
{
    // The list is rebuilt in the same order, with untouched targets copied as they are. Say A is
    // published, B is publishing and named in `unconfirmed`, and C is pending: A stays, B fails
    // with its own message and outcomeUnknown set, and C fails with the general message.
    QList<PostTarget> targets;
    targets.reserve(post.targets.size());
    for (const PostTarget& target : post.targets) {
        const auto own = unconfirmed.constFind(target.accountId);
        // A failed or cancelled target that a later run was making again is as unknown as an unfinished
        // one: its stored status is the earlier run's.
        const bool remade = own != unconfirmed.cend()
            && (target.status == TargetStatus::failed || target.status == TargetStatus::cancelled);
        if (!isUnfinishedTarget(target) && !remade) {
            targets.append(target);
            continue;
        }
        PublishError error = PublishError::of(
            PublishErrorKind::network, own == unconfirmed.cend() ? message : *own, false);
        if (own != unconfirmed.cend()) {
            error.outcomeUnknown = true;
            // The attempt is carried over only for accounts in `unconfirmed`; a target that fails
            // with the general message gets none, even if `attempts` has one for it.
            if (const auto attempt = attempts.constFind(target.accountId); attempt != attempts.cend())
                error.attempt = *attempt;
        }
        PostTargetChanges changes;
        changes.status = TargetStatus::failed;
        changes.result = PublishResult::failure(std::move(error));
        targets.append(target.copyWith(changes));
    }
    PostChanges changes;
    changes.targets = std::move(targets);
    return post.copyWith(changes);
}

// The newest sign of life of a post: its own update time or a later attempt on one of its targets.
// Updated at 9:00 with an attempt at 9:20 gives 9:20. Recovery measures from here how long a post
// has been stuck.
DateTime lastChangeOf(const Post& post)
{
    DateTime last = post.updatedAt;
    for (const PostTarget& target : post.targets) {
        if (target.lastAttemptAt && *target.lastAttemptAt > last)
            last = *target.lastAttemptAt;
    }
    return last;
}

// Walks a JSON value to any depth and takes each string with a dot in it as a possible file name;
// object keys are not looked at. Ordinary text such as "at 5.30" gets in too, which can only keep
// a file, never delete one.
void collectFileNames(const Json& value, QSet<QString>& names)
{
    if (value.is_string()) {
        const QString text = toQString(value.get<std::string>());
        if (text.contains(u'.'))
            names.insert(mediaFileName(text));
    } else if (value.is_object() || value.is_array()) {
        for (const Json& item : value)
            collectFileNames(item, names);
    }
}

QString settlementErrorText(const std::exception_ptr& error)
{
    return exceptionMessage(error);
}

} // namespace

// ---- terms ----

bool isPostSettled(const Post& post)
{
    // Says only that no run is under way and there is something to judge. How each target ended is
    // not looked at, so callers check the targets as well.
    return post.status != PostStatus::draft && post.status != PostStatus::publishing && !post.targets.isEmpty();
}

// A held post counts as released once its time has come: scheduled for 10:00, it is released at
// exactly 10:00 but not at 9:59. A result without a time counts as released at once, and a held
// target without a result never does.
bool isReleasedByPlatform(const PostTarget& target, DateTime now)
{
    return target.status == TargetStatus::heldByPlatform && target.result
        && (!target.result->scheduledFor || !target.result->scheduledFor->isAfter(now));
}

// The answer can change with `now` alone: a held target becomes reached when its time passes, with
// nothing written to the post.
bool reachedNetwork(const PostTarget& target, DateTime now)
{
    return target.status == TargetStatus::published || target.status == TargetStatus::handedOff
        || isReleasedByPlatform(target, now);
}

// Each target must have reached its network or been skipped, and at least one must have reached
// it. Published plus skipped is complete; a post whose targets were all skipped is not, so
// retention by age leaves it alone.
bool isPostComplete(const Post& post, DateTime now)
{
    if (!isPostSettled(post))
        return false;
    bool reached = false;
    for (const PostTarget& target : post.targets) {
        if (!reachedNetwork(target, now) && target.status != TargetStatus::skipped)
            return false;
        reached = reached || reachedNetwork(target, now);
    }
    return reached;
}

QList<PostPtr> expiredPosts(const QList<PostPtr>& posts, PublishedPostRetention retention, DateTime now)
{
    // Stays empty for discardOnCompletion, which has no waiting time; the loop below takes that as
    // its sign to ignore the post's age.
    std::optional<std::chrono::seconds> period;
    switch (retention) {
    case PublishedPostRetention::discardOnCompletion:
        break;
    case PublishedPostRetention::retainSevenDays:
        // 7 × 86,400 s. Age counts from updatedAt, so a later change to the post starts the period
        // again, and a post exactly 604,800 s old has already expired.
        period = 604800s;
        break;
    case PublishedPostRetention::retainThirtyDays:
        // 30 × 86,400 s, compared in the same way.
        period = 2592000s;
        break;
    case PublishedPostRetention::retainIndefinitely:
        return {};
    }
    QList<PostPtr> expired;
    for (const PostPtr& post : posts) {
        if (!post)
            continue;
        if (!period) {
            const bool allReached = std::all_of(post->targets.cbegin(), post->targets.cend(),
                [&](const PostTarget& t) { return reachedNetwork(t, now); });
            if (isPostSettled(*post) && allReached)
                expired.append(post);
        } else if (isPostComplete(*post, now) && now - post->updatedAt >= *period) {
            expired.append(post);
        }
    }
    return expired;
}

// The key by which stored files and references are matched: the last path segment in lower case,
// with either kind of slash. "C:\Media\Clip.MP4" and "media/clip.mp4" both give "clip.mp4".
// Folders are ignored, so files of the same name in different folders keep each other from being
// deleted.
QString mediaFileName(const QString& path)
{
    QString normalised = path;
    normalised.replace(u'\\', u'/');
    return normalised.section(u'/', -1).toLower();
}

// Cover images live outside the post's media list, so they are gathered from three places: the
// tags of each attachment, the post's audio details, and the thumbnail in a target's overrides. A
// path may come up more than once; discard skips the repeats.
QStringList audioCoverPaths(const Post& post)
{
    QStringList paths;
    for (const MediaAttachment& media : post.media) {
        if (media.audioTags && media.audioTags->coverPath && !media.audioTags->coverPath->isEmpty())
            paths.append(*media.audioTags->coverPath);
    }
    for (const auto& entry : post.audioDetails) {
        const AudioTags& tags = entry.second;
        if (tags.coverPath && !tags.coverPath->isEmpty())
            paths.append(*tags.coverPath);
    }
    for (const PostTarget& target : post.targets) {
        // Free-form JSON, so each level's type is checked before it is read; a thumbnail of
        // another shape is passed over instead of throwing.
        const Json& extra = target.overrides.extra;
        if (!extra.is_object())
            continue;
        const auto thumbnail = extra.find("thumbnail");
        if (thumbnail == extra.end() || !thumbnail->is_object())
            continue;
        const auto path = thumbnail->find("path");
        if (path != thumbnail->end() && path->is_string() && !path->get<std::string>().empty())
            paths.append(toQString(path->get<std::string>()));
    }
    return paths;
}

QSet<QString> referencedFileNames(const QList<Json>& values)
{
    QSet<QString> names;
    for (const Json& value : values)
        collectFileNames(value, names);
    return names;
}

// ---- settling runs ----

QCoro::Task<QHash<QString, QString>> AppServices::unconfirmedMessages(QStringList accountIds)
{
    // Builds one message per account for posts whose fate on the network is not known.
    // failUnfinishedTargets treats the presence of an account here as the mark of an unknown
    // outcome, so each id asked for gets an entry, even when its account is gone.
    QHash<QString, QString> messages;
    const auto accounts = m_accounts;
    const auto registry = m_registry;
    for (const QString& id : std::as_const(accountIds)) {
        auto reading = accounts->get(id);
        const auto account = co_await std::move(reading);
        // The wording used when the account or its platform's descriptor cannot be found.
        QString place = QStringLiteral("the network");
        if (account) {
            if (const auto descriptor = registry->descriptor(account->platformId))
                place = descriptor->name;
        }
        messages.insert(id, PublishError::unconfirmedMessage(place));
    }
    co_return messages;
}

// Writes a finished run's result and then takes the run off the journal. Answers true only if the
// post was written. When reading or writing the post fails, the journal entry and any pending
// outcome stay, so recoverInterruptedPublishing can try again.
QCoro::Task<bool> AppServices::saveOutcome(PostPtr outcome)
{
    const auto self = shared_from_this();
    const QString postId = outcome->id;
    bool written = false;
    try {
        auto reading = m_posts->get(postId);
        const PostPtr stored = co_await std::move(reading);
        // A post that is gone or no longer publishing is not overwritten: its stored state is
        // newer than this outcome. The outcome is then dropped below, just as after a write.
        if (stored && stored->status == PostStatus::publishing) {
            auto writing = m_posts->upsert(outcome);
            co_await std::move(writing);
            written = true;
        }
    } catch (...) {
        debugPrint(QStringLiteral("Could not save the outcome of %1 yet: %2")
                       .arg(postId, settlementErrorText(std::current_exception())));
        co_return false;
    }
    m_pendingOutcomes.remove(postId);
    try {
        // Comes after the post is written. In the other order, a process ending in between would
        // leave a publishing post with no journal entry to tell which accounts may be live. A
        // failure here does not change the answer, since the post is already saved.
        auto releasing = m_journal->release(postId);
        co_await std::move(releasing);
    } catch (...) {
        debugPrint(QStringLiteral("Could not take the run of %1 off the publish journal: %2")
                       .arg(postId, settlementErrorText(std::current_exception())));
    }
    co_return written;
}

// Settles a run that ended with an exception, so the post does not stay in publishing. It uses the
// outcome carried by the exception if there is one, and otherwise fails the unfinished targets of
// the stored post.
QCoro::Task<void> AppServices::concludeStoppedRun(QString postId, std::exception_ptr error)
{
    const auto self = shared_from_this();
    try {
        auto listing = m_journal->entries();
        const auto entries = co_await std::move(listing);
        const auto entry = entries.constFind(postId);
        const bool hasEntry = entry != entries.cend();
        // The entry belongs to another owner. While that run is not abandoned the post is left to
        // it; once it is, the posts are read again, because the other process may have changed
        // them since this one loaded them.
        if (hasEntry && entry->owner != m_journal->owner()) {
            if (!m_journal->isAbandoned(*entry, m_clock()))
                co_return;
            auto reloading = m_posts->reload();
            co_await std::move(reloading);
        }

        PostPtr outcome;
        // Rethrowing is how the type held by an exception_ptr is found. PublishOutcomeNotSaved
        // means the run finished and only the save failed, so its post holds the true result and
        // must not be replaced by a general failure. Other exceptions leave `outcome` empty.
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const PublishOutcomeNotSaved& notSaved) {
            outcome = std::make_shared<const Post>(notSaved.post());
        } catch (...) {
        }

        if (!outcome) {
            auto reading = m_posts->get(postId);
            const PostPtr stored = co_await std::move(reading);
            // Nothing left to settle, so only the journal entry is removed.
            if (!stored || stored->status != PostStatus::publishing) {
                auto releasing = m_journal->release(postId);
                co_await std::move(releasing);
                co_return;
            }
            // Accounts the journal lists as unknown may already have the post. They get the
            // unconfirmed message instead of the plain "Retry it." one.
            const QStringList unknown = hasEntry ? entry->outcomeUnknownAccounts() : QStringList();
            auto asking = unconfirmedMessages(unknown);
            const auto messages = co_await std::move(asking);
            const QString message = QStringLiteral("Posting stopped before this was posted (%1). Retry it.")
                                        .arg(settlementErrorText(error));
            const QMap<QString, CreateAttempt> attempts = hasEntry ? entry->attempts : QMap<QString, CreateAttempt>();
            const Post failed = publisher()->rollup(failUnfinishedTargets(*stored, message, messages, attempts));
            PostChanges stamp;
            stamp.updatedAt = m_clock();
            outcome = std::make_shared<const Post>(failed.copyWith(stamp));
        }
        // Remembered before saving, so that if the write fails the outcome is still there for the
        // next recovery. saveOutcome removes it once it is dealt with.
        m_pendingOutcomes.insert(postId, outcome);
        auto saving = saveOutcome(outcome);
        co_await std::move(saving);
    } catch (...) {
        debugPrint(QStringLiteral("Could not settle the stopped run of %1: %2")
                       .arg(postId, settlementErrorText(std::current_exception())));
    }
}

// Settles interrupted runs in three passes: outcomes that could not be saved earlier, abandoned
// journal entries, and at start-up also posts stuck in publishing without an entry. Answers how
// many posts were written. The reload comes first so that changes by other processes are seen.
QCoro::Task<int> AppServices::recoverInterruptedPublishing(RecoveryOptions options)
{
    const auto self = shared_from_this();
    auto reloading = m_posts->reload();
    co_await std::move(reloading);
    int count = 0;

    // A copy of the values, because saveOutcome removes entries from the map while this loop runs.
    const QList<PostPtr> pending = m_pendingOutcomes.values();
    for (const PostPtr& outcome : pending) {
        auto saving = saveOutcome(outcome);
        if (co_await std::move(saving))
            ++count;
    }

    auto listing = m_journal->entries();
    const auto entries = co_await std::move(listing);
    const DateTime now = m_clock();
    const auto engine = publisher();

    // Failing one post must not keep the others from being settled: each is guarded and printed.
    const auto settle = [this, &options, &engine, &count](PostPtr post, QStringList unknown,
                                                          QMap<QString, CreateAttempt> attempts) -> QCoro::Task<void> {
        // The post is written before it is counted, reported or announced, so a failed write does
        // none of these. Callers await the task at once, which keeps the locals captured by
        // reference alive.
        auto asking = unconfirmedMessages(unknown);
        const auto messages = co_await std::move(asking);
        const auto settled = std::make_shared<const Post>(
            engine->rollup(failUnfinishedTargets(*post, m_interruptedMessage, messages, attempts)));
        auto writing = m_posts->upsert(settled);
        co_await std::move(writing);
        ++count;
        if (options.onSettled)
            options.onSettled(*settled);
        if (options.announce) {
            auto announcing = announceInterrupted(*settled);
            co_await std::move(announcing);
        }
    };

    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const PublishJournalEntry& entry = it.value();
        // Left out are posts the caller excludes, runs still going in this process, and outcomes
        // the first pass could not save. Those hold the real result, which a general interruption
        // failure would overwrite.
        if (options.exclude.contains(entry.postId) || m_pendingOutcomes.contains(entry.postId)
            || m_journal->runsHere(entry.postId))
            continue;
        // A live run of another process (the background task, say) is left to it; only its death or
        // 600 s of silence settle it.
        if (!m_journal->isAbandoned(entry, now))
            continue;
        try {
            // Settled as a run of its own: the claim takes the dead entry over only while no other run
            // (another process's recovery or sweep included) has taken it meanwhile, and what the entry
            // says may be live is read as it stands then.
            ClaimOptions claiming;
            // The claim is taken only to settle the post, not to publish it.
            claiming.marksPublishing = false;
            auto claimingRun = engine->claim(entry.postId, claiming);
            const ClaimAnswer claimed = co_await std::move(claimingRun);
            // No claim means another run has the post now; it is left to that run.
            if (!claimed.claim)
                continue;
            // The entry as it stood when it was claimed is preferred to the one listed earlier,
            // which may be out of date.
            const PublishJournalEntry& dead = claimed.claim->previous().value_or(entry);
            // A post that has already left publishing keeps its state; only its dead entry is
            // released below.
            if (claimed.post && claimed.post->status == PostStatus::publishing) {
                auto settling = settle(claimed.post, dead.outcomeUnknownAccounts(), dead.attempts);
                co_await std::move(settling);
            }
            auto releasing = m_journal->release(entry.postId);
            co_await std::move(releasing);
        } catch (...) {
            debugPrint(QStringLiteral("Could not settle the interrupted run of %1: %2")
                           .arg(entry.postId, settlementErrorText(std::current_exception())));
        }
    }

    // Covers posts with no journal entry in the list read above, so age is the only evidence that
    // their run is dead.
    if (options.atStartup) {
        auto reading = m_posts->all();
        const QList<PostPtr> posts = co_await std::move(reading);
        for (const PostPtr& post : posts) {
            if (!post || post->status != PostStatus::publishing || entries.contains(post->id)
                || options.exclude.contains(post->id) || m_pendingOutcomes.contains(post->id))
                continue;
            // A recent change or attempt may belong to a run still at work, so the post waits
            // until stuckPublishingAge has passed since then.
            if (now - lastChangeOf(*post) < stuckPublishingAge)
                continue;
            try {
                ClaimOptions claiming;
                claiming.marksPublishing = false;
                // The list was read before the claim, so the status is checked again on the
                // current post.
                claiming.wanted = [](const PostPtr& current) { return current && current->status == PostStatus::publishing; };
                auto claimingRun = engine->claim(post->id, claiming);
                const ClaimAnswer claimed = co_await std::move(claimingRun);
                if (!claimed.claim)
                    continue;
                // An entry may have appeared since the journal was listed; if so, its unknown
                // accounts and attempts are used. Otherwise every unfinished target gets the
                // general interrupted message.
                const std::optional<PublishJournalEntry>& taken = claimed.claim->previous();
                const QStringList unknown = taken ? taken->outcomeUnknownAccounts() : QStringList();
                auto settling = settle(claimed.post, unknown, taken ? taken->attempts : QMap<QString, CreateAttempt>());
                co_await std::move(settling);
                auto releasing = m_journal->release(post->id);
                co_await std::move(releasing);
            } catch (...) {
                debugPrint(QStringLiteral("Could not settle the interrupted run of %1: %2")
                               .arg(post->id, settlementErrorText(std::current_exception())));
            }
        }
    }
    co_return count;
}

// Shows the notice and then stores it among the unseen results. Nothing happens in demo mode or
// with publish notifications turned off. Errors end here, so a failed notification does not stop
// recovery from releasing the journal entry.
QCoro::Task<void> AppServices::announceInterrupted(Post post)
{
    if (m_demo || !m_settings.notifyOnPublish)
        co_return;
    const auto self = shared_from_this();
    try {
        const ResultNotice notice = publishInterruptedNotice(post, m_interruptedMessage);
        QList<ResultNotice> notices { notice };
        auto showing = m_notifications->showResults(notices);
        co_await std::move(showing);
        UnseenResults unseen(m_storage);
        UnseenResult result { post.id, m_clock(), notice.title, { notice.body } };
        auto adding = unseen.add(result);
        co_await std::move(adding);
    } catch (...) {
        debugPrint(QStringLiteral("Could not announce the interrupted run of %1: %2")
                       .arg(post.id, settlementErrorText(std::current_exception())));
    }
}

// ---- retention and the media sweep ----

QCoro::Task<QSet<QString>> AppServices::gatherReferencedFileNames(QList<Json> inUse)
{
    // References come from all stored posts, the composer's draft and the values the caller says
    // are in use. A read error is passed on to the caller on purpose: an incomplete set would make
    // files still in use look unused.
    auto reading = m_posts->all();
    const QList<PostPtr> posts = co_await std::move(reading);
    QList<Json> values;
    values.reserve(posts.size() + inUse.size() + 1);
    for (const PostPtr& post : posts) {
        if (post)
            values.append(post->toJson());
    }
    auto readingDraft = m_storage->readJson(composerDocument);
    if (auto draft = co_await std::move(readingDraft))
        values.append(std::move(*draft));
    values += inUse;
    co_return referencedFileNames(values);
}

// Deletes the posts and then those of their media files that nothing else uses. Answers the number
// of posts deleted, not files.
QCoro::Task<int> AppServices::discard(QList<PostPtr> posts, QList<Json> inUse)
{
    if (posts.isEmpty())
        co_return 0;
    const auto self = shared_from_this();
    QList<PostPtr> deleted;
    for (const PostPtr& post : std::as_const(posts)) {
        if (!post)
            continue;
        // One post that cannot be deleted keeps its files and does not stop the others.
        try {
            auto deleting = m_posts->delete_(post->id);
            co_await std::move(deleting);
            deleted.append(post);
        } catch (...) {
            debugPrint(QStringLiteral("Could not delete the post %1: %2")
                           .arg(post->id, settlementErrorText(std::current_exception())));
        }
    }

    QSet<QString> referenced;
    try {
        // Gathered only after the deletions, so the deleted posts no longer protect their own
        // files, while a file shared with a remaining post or the draft is kept.
        auto gathering = gatherReferencedFileNames(inUse);
        referenced = co_await std::move(gathering);
    } catch (...) {
        debugPrint(QStringLiteral("Kept the media files of deleted posts: ")
                   + settlementErrorText(std::current_exception()));
        // Without the references no file can be judged, so all are kept. The posts are gone
        // already and still count; a later deleteUnreferencedMedia can remove the files.
        co_return int(deleted.size());
    }

    QSet<QString> handled;
    for (const PostPtr& post : std::as_const(deleted)) {
        QStringList paths;
        for (const MediaAttachment& media : post->media)
            paths.append(media.path);
        paths += audioCoverPaths(*post);
        for (const QString& path : std::as_const(paths)) {
            if (handled.contains(path))
                continue;
            // Marked before the check and the deletion, so a path shared by several deleted posts
            // is tried once, even when that fails.
            handled.insert(path);
            if (referenced.contains(mediaFileName(path)))
                continue;
            try {
                auto deleting = m_storage->deleteMedia(path);
                co_await std::move(deleting);
            } catch (...) {
                debugPrint(QStringLiteral("Could not delete %1: %2")
                               .arg(path, settlementErrorText(std::current_exception())));
            }
        }
    }
    co_return int(deleted.size());
}

QCoro::Task<void> AppServices::discardPosts(QList<PostPtr> posts, QList<Json> inUse)
{
    auto discarding = discard(std::move(posts), std::move(inUse));
    co_await std::move(discarding);
}

QCoro::Task<int> AppServices::applyRetention(QList<Json> inUse, std::optional<DateTime> now)
{
    const auto self = shared_from_this();
    auto reading = m_posts->all();
    const QList<PostPtr> posts = co_await std::move(reading);
    // A given `now` replaces the clock, and one moment is used for all posts.
    const DateTime at = now.value_or(m_clock());
    const QList<PostPtr> expired = expiredPosts(posts, m_settings.publishedPostRetention, at);
    auto discarding = discard(expired, std::move(inUse));
    co_return co_await std::move(discarding);
}

// Acts only under discardOnCompletion; with the other settings a finished post waits for
// applyRetention. Answers true only if the post was really deleted, as a failed deletion is
// printed by discard and counted as 0.
QCoro::Task<bool> AppServices::discardIfComplete(QString postId, QList<Json> inUse)
{
    if (m_settings.publishedPostRetention != PublishedPostRetention::discardOnCompletion)
        co_return false;
    const auto self = shared_from_this();
    auto reading = m_posts->get(postId);
    const PostPtr post = co_await std::move(reading);
    if (!post || !isPostComplete(*post, m_clock()))
        co_return false;
    QList<PostPtr> discarded { post };
    auto discarding = discard(discarded, std::move(inUse));
    const int deleted = co_await std::move(discarding);
    co_return deleted == 1;
}

// Sweeps the media folder itself, so it also finds files that no post ever named. If gathering the
// references fails, the error leaves this method before any file is deleted.
QCoro::Task<int> AppServices::deleteUnreferencedMedia(
    std::chrono::microseconds grace, QList<Json> inUse, std::optional<DateTime> now)
{
    const auto self = shared_from_this();
    // Files are listed before references are gathered. A file added later is not in the list, and
    // a post saved in between still protects its files.
    auto listing = listMediaFiles(m_storage->root());
    const QList<MediaFileEntry> files = co_await std::move(listing);
    if (files.isEmpty())
        co_return 0;
    auto gathering = gatherReferencedFileNames(std::move(inUse));
    const QSet<QString> referenced = co_await std::move(gathering);
    const DateTime at = now.value_or(m_clock());
    int deleted = 0;
    for (const MediaFileEntry& file : files) {
        // The grace period protects a new file that nothing refers to yet. With a grace of 60
        // minutes, a file of exactly 60 minutes stays and one of 61 goes; a modification time in
        // the future also keeps it.
        if (referenced.contains(mediaFileName(file.path)) || at - file.modified <= grace)
            continue;
        // One file that cannot be deleted does not keep the sweep from the others.
        try {
            auto deleting = m_storage->deleteMedia(file.path);
            co_await std::move(deleting);
            ++deleted;
        } catch (...) {
            debugPrint(QStringLiteral("Could not delete %1: %2")
                           .arg(file.path, settlementErrorText(std::current_exception())));
        }
    }
    co_return deleted;
}

// ---- skipped hand-offs ----

QCoro::Task<PostPtr> AppServices::applySkips(QString postId)
{
    const auto self = shared_from_this();
    // Keys have the form "postId|accountId". With the separator in the prefix, post "p1" does not
    // pick up the keys of "p10".
    const QString prefix = postId + u'|';
    QStringList keys;
    for (const QString& key : std::as_const(m_skippedHandoffs)) {
        if (key.startsWith(prefix))
            keys.append(key);
    }
    // The matching keys are collected first, since the loop below removes them from
    // m_skippedHandoffs. Sorting makes the order in which they are applied predictable.
    keys.sort();
    auto reading = m_posts->get(postId);
    const PostPtr stored = co_await std::move(reading);
    // Without skips the post is returned unchanged and unwritten. If the post does not exist the
    // answer is null and its keys stay.
    if (keys.isEmpty() || !stored)
        co_return stored;

    Post post = *stored;
    for (const QString& key : std::as_const(keys)) {
        // "p1|a7" with the prefix "p1|" gives "a7". A key whose account is no longer a target
        // changes nothing but is removed all the same.
        const QString accountId = key.mid(prefix.size());
        if (const auto target = post.targetFor(accountId)) {
            PostTargetChanges changes;
            changes.status = TargetStatus::skipped;
            post = post.withTarget(target->copyWith(changes));
        }
        m_skippedHandoffs.remove(key);
    }
    const bool allSettled = std::all_of(post.targets.cbegin(), post.targets.cend(), [](const PostTarget& t) {
        return t.status == TargetStatus::published || t.status == TargetStatus::handedOff
            || t.status == TargetStatus::skipped;
    });
    PostChanges changes;
    // The post becomes published only when every target is published, handed off or skipped. One
    // that is failed or still held leaves the post's status as it was, though the skips are saved
    // either way.
    if (allSettled)
        changes.status = PostStatus::published;
    changes.updatedAt = m_clock();
    const auto saved = std::make_shared<const Post>(post.copyWith(changes));
    auto writing = m_posts->upsert(saved);
    co_await std::move(writing);
    co_return saved;
}

} // namespace pelmora
