// The data folder's clean-up after publish runs: settling stopped and dead runs, retention, and the sweep
// of media files nothing refers to.

#include "data_folder/data_folder_lifecycle.h"

#include "publish/publish_engine.h"

#include "data_folder/post_retention.h"
#include "storage/storage_worker.h"
#include "util/exceptions.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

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
        PublishError error
            = PublishError::of(PublishErrorKind::network, own == unconfirmed.cend() ? message : *own, false);
        if (own != unconfirmed.cend()) {
            error.outcomeUnknown = true;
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

/// A target the engine left pending to try again after a retryable failure: only the process that ran it
/// would have tried again.
bool awaitsRetry(const PostTarget& target)
{
    return target.status == TargetStatus::pending && target.attempts >= 1 && target.result && !target.result->success;
}

/// A scheduled post that a run left waiting for a retry of some of its targets.
bool awaitsRetry(const PostPtr& post)
{
    return post && post->status == PostStatus::scheduled
        && std::any_of(post->targets.begin(), post->targets.end(), [](const PostTarget& t) { return awaitsRetry(t); });
}

/// Every target left waiting for a retry fails with `message`; the failure that made it wait stays in the
/// error's raw text, so that the person can still read why.
Post failAwaitedRetries(const Post& post, const QString& message)
{
    QList<PostTarget> targets;
    targets.reserve(post.targets.size());
    for (const PostTarget& target : post.targets) {
        if (!awaitsRetry(target)) {
            targets.append(target);
            continue;
        }
        std::optional<QString> earlier;
        if (const auto& error = target.result->error; error && !error->message.isEmpty())
            earlier = error->message;
        PostTargetChanges changes;
        changes.status = TargetStatus::failed;
        changes.result = PublishResult::failure(PublishError::of(PublishErrorKind::network, message, false, earlier));
        targets.append(target.copyWith(changes));
    }
    PostChanges changes;
    changes.targets = std::move(targets);
    return post.copyWith(changes);
}

DateTime lastChangeOf(const Post& post)
{
    DateTime last = post.updatedAt;
    for (const PostTarget& target : post.targets) {
        if (target.lastAttemptAt && *target.lastAttemptAt > last)
            last = *target.lastAttemptAt;
    }
    return last;
}

QString settlementErrorText(const std::exception_ptr& error)
{
    return exceptionMessage(error);
}

} // namespace

DataFolderLifecycle::DataFolderLifecycle(DataFolderLifecycleSetup setup)
    : m_setup(std::move(setup))
    , m_names(std::make_shared<NameIndex>())
{ }

// ---- settling runs ----

QCoro::Task<QHash<QString, QString>> DataFolderLifecycle::unconfirmedMessages(QStringList accountIds)
{
    QHash<QString, QString> messages;
    const auto accounts = m_setup.accounts;
    const auto registry = m_setup.registry;
    for (const QString& id : std::as_const(accountIds)) {
        auto reading = accounts->get(id);
        const auto account = co_await std::move(reading);
        QString place = QStringLiteral("the network");
        if (account) {
            if (const auto descriptor = registry->descriptor(account->platformId))
                place = descriptor->name;
        }
        messages.insert(id, PublishError::unconfirmedMessage(place));
    }
    co_return messages;
}

QCoro::Task<bool> DataFolderLifecycle::saveOutcome(PostPtr outcome)
{
    const auto self = shared_from_this();
    const QString postId = outcome->id;
    bool written = false;
    try {
        auto reading = m_setup.posts->get(postId);
        const PostPtr stored = co_await std::move(reading);
        if (stored && stored->status == PostStatus::publishing) {
            auto writing = m_setup.posts->upsert(outcome);
            co_await std::move(writing);
            written = true;
        }
    } catch (...) {
        m_setup.host->print(QStringLiteral("Could not save the outcome of %1 yet: %2")
                                .arg(postId, settlementErrorText(std::current_exception())));
        co_return false;
    }
    m_pendingOutcomes.remove(postId);
    try {
        auto releasing = m_setup.journal->release(postId);
        co_await std::move(releasing);
    } catch (...) {
        m_setup.host->print(QStringLiteral("Could not take the run of %1 off the publish journal: %2")
                                .arg(postId, settlementErrorText(std::current_exception())));
    }
    co_return written;
}

QCoro::Task<void> DataFolderLifecycle::concludeStoppedRun(QString postId, std::exception_ptr error)
{
    const auto self = shared_from_this();
    try {
        auto listing = m_setup.journal->entries();
        const auto entries = co_await std::move(listing);
        const auto entry = entries.constFind(postId);
        const bool hasEntry = entry != entries.cend();
        if (hasEntry && entry->owner != m_setup.journal->owner()) {
            if (!m_setup.journal->isAbandoned(*entry, m_setup.clock()))
                co_return;
            auto reloading = m_setup.posts->reload();
            co_await std::move(reloading);
        }

        PostPtr outcome;
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const PublishOutcomeNotSaved& notSaved) {
            outcome = std::make_shared<const Post>(notSaved.post());
        } catch (...) { }

        if (!outcome) {
            auto reading = m_setup.posts->get(postId);
            const PostPtr stored = co_await std::move(reading);
            if (!stored || stored->status != PostStatus::publishing) {
                auto releasing = m_setup.journal->release(postId);
                co_await std::move(releasing);
                co_return;
            }
            const QStringList unknown = hasEntry ? entry->outcomeUnknownAccounts() : QStringList();
            auto asking = unconfirmedMessages(unknown);
            const auto messages = co_await std::move(asking);
            const QString message = QStringLiteral("Posting stopped before this was posted (%1). Retry it.")
                                        .arg(settlementErrorText(error));
            const QMap<QString, CreateAttempt> attempts = hasEntry ? entry->attempts : QMap<QString, CreateAttempt>();
            const Post failed
                = m_setup.publisher()->rollup(failUnfinishedTargets(*stored, message, messages, attempts));
            PostChanges stamp;
            stamp.updatedAt = m_setup.clock();
            outcome = std::make_shared<const Post>(failed.copyWith(stamp));
        }
        m_pendingOutcomes.insert(postId, outcome);
        auto saving = saveOutcome(outcome);
        co_await std::move(saving);
    } catch (...) {
        m_setup.host->print(QStringLiteral("Could not settle the stopped run of %1: %2")
                                .arg(postId, settlementErrorText(std::current_exception())));
    }
}

QCoro::Task<int> DataFolderLifecycle::recoverInterruptedPublishing(RecoveryOptions options)
{
    const auto self = shared_from_this();
    auto reloading = m_setup.posts->reload();
    co_await std::move(reloading);
    int count = 0;

    const QList<PostPtr> pending = m_pendingOutcomes.values();
    for (const PostPtr& outcome : pending) {
        auto saving = saveOutcome(outcome);
        if (co_await std::move(saving))
            ++count;
    }

    auto listing = m_setup.journal->entries();
    const auto entries = co_await std::move(listing);
    const DateTime now = m_setup.clock();
    const auto engine = m_setup.publisher();

    // Failing one post must not keep the others from being settled: each is guarded and printed.
    auto abandoned = settleAbandonedRuns(engine, entries, now, options);
    count += co_await std::move(abandoned);
    if (options.atStartup) {
        auto leftOver = settleLeftOver(engine, entries, now, options);
        count += co_await std::move(leftOver);
    }
    co_return count;
}

QCoro::Task<PostPtr> DataFolderLifecycle::settleStopped(
    std::shared_ptr<PublishEngine> engine, PostPtr post, QStringList unknown, QMap<QString, CreateAttempt> attempts)
{
    auto asking = unconfirmedMessages(unknown);
    const auto messages = co_await std::move(asking);
    const auto settled = std::make_shared<const Post>(
        engine->rollup(failUnfinishedTargets(*post, m_interruptedMessage, messages, attempts)));
    auto writing = m_setup.posts->upsert(settled);
    co_await std::move(writing);
    co_return settled;
}

QCoro::Task<void> DataFolderLifecycle::noteInterruptedHandoffs(QString postId, QMap<QString, AutomaticHandoffJob> jobs)
{
    const auto self = shared_from_this();
    auto reading = m_setup.posts->get(postId);
    const PostPtr stored = co_await std::move(reading);
    if (!stored)
        co_return;
    const Post noted = notedInterruptedAutomaticHandoffs(*stored, jobs);
    if (noted.toJson() == stored->toJson())
        co_return;
    PostChanges stamp;
    stamp.updatedAt = m_setup.clock();
    auto writing = m_setup.posts->upsert(std::make_shared<const Post>(noted.copyWith(stamp)));
    co_await std::move(writing);
}

QCoro::Task<void> DataFolderLifecycle::announceSettled(PostPtr settled, const RecoveryOptions& options)
{
    if (options.onSettled)
        options.onSettled(*settled);
    if (options.announce) {
        auto announcing = m_setup.host->announceInterrupted(*settled);
        co_await std::move(announcing);
    }
}

QCoro::Task<int> DataFolderLifecycle::settleAbandonedRuns(std::shared_ptr<PublishEngine> engine,
    QMap<QString, PublishJournalEntry> entries, DateTime now, const RecoveryOptions& options)
{
    const auto self = shared_from_this();
    int count = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const PublishJournalEntry& entry = it.value();
        if (options.exclude.contains(entry.postId) || m_pendingOutcomes.contains(entry.postId)
            || m_setup.journal->runsHere(entry.postId))
            continue;
        // A live run of another process (the background task, say) is left to it; only its death or
        // 600 s of silence settle it.
        if (!m_setup.journal->isAbandoned(entry, now))
            continue;
        try {
            // Settled as a run of its own: the claim takes the dead entry over only while no other run
            // (another process's recovery or sweep included) has taken it meanwhile, and what the entry
            // says may be live is read as it stands then.
            ClaimOptions claiming;
            claiming.marksPublishing = false;
            auto claimingRun = engine->claim(entry.postId, claiming);
            const ClaimAnswer claimed = co_await std::move(claimingRun);
            if (!claimed.claim)
                continue;
            const PublishJournalEntry& dead = claimed.claim->previous().value_or(entry);
            if (claimed.post && claimed.post->status == PostStatus::publishing) {
                auto settling = settleStopped(engine, claimed.post, dead.outcomeUnknownAccounts(), dead.attempts);
                const PostPtr settled = co_await std::move(settling);
                ++count;
                auto announcing = announceSettled(settled, options);
                co_await std::move(announcing);
            }
            if (!dead.automaticHandoffs.isEmpty()) {
                auto noting = noteInterruptedHandoffs(entry.postId, dead.automaticHandoffs);
                co_await std::move(noting);
            }
            auto releasing = m_setup.journal->release(entry.postId);
            co_await std::move(releasing);
        } catch (...) {
            m_setup.host->print(QStringLiteral("Could not settle the interrupted run of %1: %2")
                                    .arg(entry.postId, settlementErrorText(std::current_exception())));
        }
    }
    co_return count;
}

QCoro::Task<int> DataFolderLifecycle::settleLeftOver(std::shared_ptr<PublishEngine> engine,
    QMap<QString, PublishJournalEntry> entries, DateTime now, const RecoveryOptions& options)
{
    const auto self = shared_from_this();
    int count = 0;
    auto reading = m_setup.posts->all();
    const QList<PostPtr> posts = co_await std::move(reading);
    // A retry the earlier process had planned would go out unannounced, at a moment nobody chose, and
    // meanwhile the post would pass for a scheduled one: what it left undone is settled as cut off, for
    // the person to retry.
    for (const PostPtr& post : posts) {
        if (!awaitsRetry(post) || options.exclude.contains(post->id) || m_pendingOutcomes.contains(post->id))
            continue;
        // A live run of the post (the background task retrying it, say) is left to finish.
        if (const auto live = entries.constFind(post->id);
            live != entries.cend() && !m_setup.journal->isAbandoned(*live, now))
            continue;
        try {
            auto settling = settleAwaitedRetries(post->id, options);
            if (co_await std::move(settling))
                ++count;
        } catch (...) {
            m_setup.host->print(QStringLiteral("Could not settle the interrupted run of %1: %2")
                                    .arg(post->id, settlementErrorText(std::current_exception())));
        }
    }
    for (const PostPtr& post : posts) {
        if (!post || post->status != PostStatus::publishing || entries.contains(post->id)
            || options.exclude.contains(post->id) || m_pendingOutcomes.contains(post->id))
            continue;
        if (now - lastChangeOf(*post) < stuckPublishingAge)
            continue;
        try {
            ClaimOptions claiming;
            claiming.marksPublishing = false;
            claiming.wanted
                = [](const PostPtr& current) { return current && current->status == PostStatus::publishing; };
            auto claimingRun = engine->claim(post->id, claiming);
            const ClaimAnswer claimed = co_await std::move(claimingRun);
            if (!claimed.claim)
                continue;
            const std::optional<PublishJournalEntry>& taken = claimed.claim->previous();
            const QStringList unknown = taken ? taken->outcomeUnknownAccounts() : QStringList();
            auto settling = settleStopped(
                engine, claimed.post, unknown, taken ? taken->attempts : QMap<QString, CreateAttempt>());
            const PostPtr settled = co_await std::move(settling);
            ++count;
            auto announcing = announceSettled(settled, options);
            co_await std::move(announcing);
            auto releasing = m_setup.journal->release(post->id);
            co_await std::move(releasing);
        } catch (...) {
            m_setup.host->print(QStringLiteral("Could not settle the interrupted run of %1: %2")
                                    .arg(post->id, settlementErrorText(std::current_exception())));
        }
    }
    co_return count;
}

QCoro::Task<bool> DataFolderLifecycle::settleAwaitedRetries(QString postId, RecoveryOptions options)
{
    const auto self = shared_from_this();
    const auto engine = m_setup.publisher();
    ClaimOptions claiming;
    claiming.marksPublishing = false;
    claiming.wanted = [](const PostPtr& current) { return awaitsRetry(current); };
    auto claimingRun = engine->claim(postId, claiming);
    const ClaimAnswer claimed = co_await std::move(claimingRun);
    if (!claimed.claim)
        co_return false;
    bool settled = false;
    std::exception_ptr failure;
    try {
        if (awaitsRetry(claimed.post)) {
            const auto outcome
                = std::make_shared<const Post>(engine->rollup(failAwaitedRetries(*claimed.post, m_interruptedMessage)));
            auto writing = m_setup.posts->upsert(outcome);
            co_await std::move(writing);
            settled = true;
            if (options.onSettled)
                options.onSettled(*outcome);
            if (options.announce) {
                auto announcing = m_setup.host->announceInterrupted(*outcome);
                co_await std::move(announcing);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    auto releasing = m_setup.journal->release(postId);
    co_await std::move(releasing);
    if (failure)
        std::rethrow_exception(failure);
    co_return settled;
}

// ---- retention and the media sweep ----

namespace {

/// A name as the index keeps it: 20,000 posts refer to some 140,000 strings (every value with a dot), too
/// many to keep as text. Two names of one key only spare a file; a named file is never taken for unnamed.
using NameKey = std::size_t;

NameKey nameKey(const QString& name)
{
    return qHash(name, std::size_t(0x9e3779b97f4a7c15ULL));
}

std::vector<NameKey> keysOf(const QSet<QString>& names)
{
    std::vector<NameKey> keys;
    keys.reserve(std::size_t(names.size()));
    for (const QString& name : names)
        keys.push_back(nameKey(name));
    return keys;
}

// The keys of the file names of each post, read side by side in a few parts when there are many (a library
// read anew, at the start or after another process changed it). Each post's names are kept as text only
// while its keys are made: the texts of a whole library's names at once would take more than its posts.
// Posts are immutable values, safe to read from any thread.
std::vector<std::vector<NameKey>> fileKeysOfEach(const std::vector<PostPtr>& posts)
{
    std::vector<std::vector<NameKey>> out(posts.size());
    constexpr std::size_t postsPerPart = 512;
    const std::size_t parts = std::clamp<std::size_t>(posts.size() / postsPerPart, 1, 4);
    std::vector<std::exception_ptr> failures(parts);
    const auto read = [&posts, &out, &failures, parts](std::size_t part) {
        try {
            for (std::size_t i = posts.size() * part / parts; i < posts.size() * (part + 1) / parts; ++i)
                out[i] = keysOf(referencedFileNamesOf(*posts[i]));
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t part = 1; part < parts; ++part)
        helpers.emplace_back(read, part);
    read(0);
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    return out;
}

// Whether any of the posts names a file of its own (media, or a sound file's cover).
bool namesAnyFile(const QList<PostPtr>& posts)
{
    return std::any_of(posts.cbegin(), posts.cend(),
        [](const PostPtr& post) { return !post->media.isEmpty() || hasAudioCoverPath(*post); });
}

// From how many posts a look over all of them is worth a worker thread of its own.
constexpr qsizetype manyPosts = 1000;

/// Runs `job` on the shared pool (CPU work, kept off the storage threads that saves wait for) and gives its
/// result back on the loop, or rethrows what it threw.
template<typename T, typename Job> QCoro::Task<T> onWorkerThread(Job job)
{
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    const auto outcome = std::make_shared<Outcome>();
    // Caught on the thread: a QFuture would turn anything but a QException into QUnhandledException.
    QFuture<void> done = QtConcurrent::run(QThreadPool::globalInstance(), [job = std::move(job), outcome]() mutable {
        try {
            outcome->value.emplace(job());
        } catch (...) {
            outcome->error = std::current_exception();
        }
    });
    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

} // namespace

// The names every stored post refers to, each with how many posts refer to it, and the very post values
// they were read from. A stored post is an immutable value, so a post still that value is not read again:
// bringing the index up to date costs the changed posts, not the library. A value let go is read once more
// for the names it counted, which are its names still, so that no post's names are held beside it. It is
// brought up to date on a worker thread, one look at a time (the lock): before each sweep, over the posts
// as they are then, and ahead of time by `prepareMediaSweep`, whose look only spares the next sweep's look
// the reading. From how many posts read at once the index gives back the pages their names took while
// gathered.
constexpr std::size_t manyUnread = 1000;

struct DataFolderLifecycle::NameIndex {
    struct Named {
        PostPtr post;
        quint64 round = 0;
    };

    std::mutex lock;
    // By the very value (which `Named` keeps alive): a changed post is another value, read anew, and the
    // value it replaced is let go with its names.
    QHash<const Post*, Named> byPost;
    QHash<NameKey, int> counts;
    quint64 rounds = 0;

    void count(const std::vector<NameKey>& keys, int by)
    {
        for (const NameKey key : keys) {
            auto it = counts.find(key);
            if (it == counts.end())
                it = counts.insert(key, 0);
            *it += by;
            if (*it <= 0)
                counts.erase(it);
        }
    }

    /// Takes in `posts` (every stored post). Called with the lock held.
    void bringTo(const QList<PostPtr>& posts)
    {
        const quint64 round = ++rounds;
        qsizetype found = 0;
        std::vector<PostPtr> unread;
        for (const PostPtr& post : posts) {
            if (!post)
                continue;
            auto known = byPost.find(post.get());
            if (known == byPost.end()) {
                unread.push_back(post);
                continue;
            }
            // Listed twice: counted once.
            if (known->round != round) {
                known->round = round;
                ++found;
            }
        }
        {
            std::vector<std::vector<NameKey>> keysOfEach = fileKeysOfEach(unread);
            for (std::size_t i = 0; i < unread.size(); ++i) {
                auto known = byPost.find(unread[i].get());
                if (known != byPost.end())
                    continue;
                count(keysOfEach[i], 1);
                byPost.insert(unread[i].get(), Named { unread[i], round });
                ++found;
            }
        }
        // The names of many posts (a library read at start) were read as texts and kept as keys: the pages
        // the texts took are given back.
        if (unread.size() >= manyUnread)
            returnFreedPages();
        if (found < byPost.size()) {
            std::vector<PostPtr> gone;
            for (auto it = byPost.begin(); it != byPost.end();) {
                if (it->round == round) {
                    ++it;
                    continue;
                }
                gone.push_back(std::move(it->post));
                it = byPost.erase(it);
            }
            // Read as when they were counted: the same values give the same keys. A read that failed
            // now would leave their names counted, so that their files are kept, never deleted.
            for (const std::vector<NameKey>& keys : fileKeysOfEach(gone))
                count(keys, -1);
            if (gone.size() >= manyUnread)
                returnFreedPages();
        }
    }

    /// Brings the index to `posts`; gives those of `asked` that they refer to.
    QSet<QString> referencedAmong(const QList<PostPtr>& posts, const QSet<QString>& asked)
    {
        const std::lock_guard<std::mutex> held(lock);
        bringTo(posts);
        QSet<QString> out;
        for (const QString& name : asked) {
            if (counts.contains(nameKey(name)))
                out.insert(name);
        }
        return out;
    }

    /// Brings the index to `posts`, for a sweep to come.
    bool takeIn(const QList<PostPtr>& posts)
    {
        const std::lock_guard<std::mutex> held(lock);
        bringTo(posts);
        return true;
    }
};

QCoro::Task<void> DataFolderLifecycle::prepareMediaSweep()
{
    const auto self = shared_from_this();
    auto reading = m_setup.posts->all();
    const QList<PostPtr> posts = co_await std::move(reading);
    const auto index = m_names;
    auto taking = onWorkerThread<bool>([index, posts] { return index->takeIn(posts); });
    co_await std::move(taking);
}

QCoro::Task<DataFolderLifecycle::ReferencedFileNames> DataFolderLifecycle::gatherReferencedFileNames(
    QSet<QString> asked, QList<Json> inUse)
{
    const auto self = shared_from_this();
    auto reading = m_setup.posts->all();
    const QList<PostPtr> posts = co_await std::move(reading);
    ReferencedFileNames out;
    if (!asked.isEmpty()) {
        const auto index = m_names;
        auto looking = onWorkerThread<QSet<QString>>(
            [index, posts, asked = std::move(asked)] { return index->referencedAmong(posts, asked); });
        out.byPosts = co_await std::move(looking);
    }
    auto readingDraft = m_setup.host->readDocument(composerDocument);
    QList<Json> values = std::move(inUse);
    if (auto draft = co_await std::move(readingDraft))
        values.append(std::move(*draft));
    out.others = referencedFileNames(values);
    co_return out;
}

QCoro::Task<int> DataFolderLifecycle::discard(QList<PostPtr> posts, QList<Json> inUse, bool distinct)
{
    if (posts.isEmpty())
        co_return 0;
    const auto self = shared_from_this();
    QList<PostPtr> deleted;
    QList<PostChange> removals;
    QSet<QString> named;
    // A list that names each post once, with none missing, is the list of those deleted as it stands.
    const bool whole
        = distinct && std::all_of(posts.cbegin(), posts.cend(), [](const PostPtr& post) { return bool(post); });
    if (whole)
        deleted = posts;
    else
        deleted.reserve(posts.size());
    if (!distinct)
        named.reserve(posts.size());
    removals.reserve(posts.size());
    for (const PostPtr& post : std::as_const(posts)) {
        if (!post)
            continue;
        if (!distinct) {
            const qsizetype before = named.size();
            named.insert(post->id); // one look-up: a second post of the id leaves the size as it was
            if (named.size() == before)
                continue;
        }
        if (!whole)
            deleted.append(post);
        removals.push_back({ post->id, nullptr });
    }
    if (!named.isEmpty())
        freeOnStorageThread(std::move(named));
    // Whether any of many posts names a file is looked at on a worker thread while they are deleted.
    std::optional<QCoro::Task<bool>> checking;
    if (deleted.size() >= manyPosts) {
        auto check = [deleted] { return namesAnyFile(deleted); };
        checking.emplace(onWorkerThread<bool>(std::move(check)));
    }
    // One write for them all: a failed write keeps every post and its files.
    std::optional<QString> failed;
    try {
        PostBatch decide = [removals](const PostLookup&) { return removals; };
        auto deleting = m_setup.posts->changeMany(std::move(decide));
        co_await std::move(deleting);
    } catch (...) {
        failed = settlementErrorText(std::current_exception());
    }
    std::optional<bool> withFiles;
    if (checking)
        withFiles = co_await std::move(*checking);
    if (failed) {
        for (const PostPtr& post : std::as_const(deleted))
            m_setup.host->print(QStringLiteral("Could not delete the post %1: %2").arg(post->id, *failed));
        co_return 0;
    }

    auto sweeping = deleteMediaOf(deleted, std::move(inUse), withFiles);
    co_await std::move(sweeping);
    co_return int(deleted.size());
}

QCoro::Task<void> DataFolderLifecycle::discardRemoved(QList<PostPtr> removed, QList<Json> inUse)
{
    auto sweeping = deleteMediaOf(std::move(removed), std::move(inUse));
    co_await std::move(sweeping);
}

QCoro::Task<void> DataFolderLifecycle::deleteMediaOf(
    QList<PostPtr> deleted, QList<Json> inUse, std::optional<bool> withFiles)
{
    if (deleted.isEmpty())
        co_return;
    // Posts without files (most text posts) leave nothing to delete: the names of every stored post are
    // then not worth gathering (with 20,000 posts, half a second on the first run).
    if (!(withFiles ? *withFiles : namesAnyFile(deleted)))
        co_return;
    const auto self = shared_from_this();
    QStringList paths;
    for (const PostPtr& post : std::as_const(deleted)) {
        for (const MediaAttachment& media : post->media)
            paths.append(media.path);
        paths += audioCoverPaths(*post);
    }
    QSet<QString> asked;
    for (const QString& path : std::as_const(paths))
        asked.insert(mediaFileName(path));
    ReferencedFileNames referenced;
    try {
        auto gathering = gatherReferencedFileNames(std::move(asked), inUse);
        referenced = co_await std::move(gathering);
    } catch (...) {
        m_setup.host->print(
            QStringLiteral("Kept the media files of deleted posts: ") + settlementErrorText(std::current_exception()));
        co_return;
    }

    QSet<QString> handled;
    for (const QString& path : std::as_const(paths)) {
        if (handled.contains(path))
            continue;
        handled.insert(path);
        if (referenced.contains(mediaFileName(path)))
            continue;
        try {
            auto deleting = m_setup.host->deleteMedia(path);
            co_await std::move(deleting);
        } catch (...) {
            m_setup.host->print(
                QStringLiteral("Could not delete %1: %2").arg(path, settlementErrorText(std::current_exception())));
        }
    }
}

QCoro::Task<void> DataFolderLifecycle::discardPosts(QList<PostPtr> posts, QList<Json> inUse)
{
    auto discarding = discard(std::move(posts), std::move(inUse));
    co_await std::move(discarding);
}

QCoro::Task<int> DataFolderLifecycle::applyRetention(
    PublishedPostRetention retention, QList<Json> inUse, std::optional<DateTime> now)
{
    const auto self = shared_from_this();
    auto reading = m_setup.posts->all();
    QList<PostPtr> posts = co_await std::move(reading);
    const DateTime at = now.value_or(m_setup.clock());
    QList<PostPtr> expired = expiredPosts(posts, retention, at);
    int deleted = 0;
    {
        // Its frame is gone by the end of the block, with the references it held.
        // The store's list names each post once.
        auto discarding = discard(expired, std::move(inUse), true);
        deleted = co_await std::move(discarding);
    }
    // These lists hold the last references to the posts discarded: freed on the loop, thousands of them
    // would keep it longer than the write did.
    freeOnStorageThread(std::make_pair(std::move(posts), std::move(expired)));
    co_return deleted;
}

QCoro::Task<bool> DataFolderLifecycle::discardIfComplete(
    PublishedPostRetention retention, QString postId, QList<Json> inUse)
{
    if (retention != PublishedPostRetention::discardOnCompletion)
        co_return false;
    const auto self = shared_from_this();
    auto reading = m_setup.posts->get(postId);
    const PostPtr post = co_await std::move(reading);
    if (!post || !isPostComplete(*post, m_setup.clock()))
        co_return false;
    QList<PostPtr> discarded { post };
    auto discarding = discard(discarded, std::move(inUse));
    const int deleted = co_await std::move(discarding);
    co_return deleted == 1;
}

QCoro::Task<int> DataFolderLifecycle::deleteUnreferencedMedia(
    std::chrono::microseconds grace, QList<Json> inUse, std::optional<DateTime> now)
{
    const auto self = shared_from_this();
    auto listing = m_setup.host->mediaFiles();
    const QList<MediaFileEntry> files = co_await std::move(listing);
    if (files.isEmpty())
        co_return 0;
    QSet<QString> asked;
    for (const MediaFileEntry& file : files)
        asked.insert(mediaFileName(file.path));
    auto gathering = gatherReferencedFileNames(std::move(asked), std::move(inUse));
    const ReferencedFileNames referenced = co_await std::move(gathering);
    const DateTime at = now.value_or(m_setup.clock());
    int deleted = 0;
    for (const MediaFileEntry& file : files) {
        if (referenced.contains(mediaFileName(file.path)) || at - file.modified <= grace)
            continue;
        // One file that cannot be deleted does not keep the sweep from the others.
        try {
            auto deleting = m_setup.host->deleteMedia(file.path);
            co_await std::move(deleting);
            ++deleted;
        } catch (...) {
            m_setup.host->print(QStringLiteral("Could not delete %1: %2")
                                    .arg(file.path, settlementErrorText(std::current_exception())));
        }
    }
    co_return deleted;
}

} // namespace pelmora
