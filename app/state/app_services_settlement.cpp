// The container's side of the clean-up after publish runs: the data folder's lifecycle with this
// container's settings and clock, the notice of an interrupted run, and the hand-offs the person skipped.

#include "state/app_services.h"

#include "platform/app_storage.h"
#include "platform/debug_console.h"
#include "platform/notification_service.h"
#include "state/results/result_notices.h"
#include "state/results/unseen_results.h"
#include "util/exceptions.h"

#include <algorithm>

namespace pelmora {

// ---- the data folder's lifecycle ----

QCoro::Task<void> AppServices::concludeStoppedRun(QString postId, std::exception_ptr error)
{
    // Both pointers are held in the coroutine's frame, so the container and its data folder
    // outlive the wait even if the last outside owner lets go meanwhile. The methods below follow
    // the same pattern.
    const auto self = shared_from_this();
    const auto folder = m_dataFolder;
    co_await folder->concludeStoppedRun(std::move(postId), std::move(error));
}

QCoro::Task<int> AppServices::recoverInterruptedPublishing(RecoveryOptions options)
{
    const auto self = shared_from_this();
    const auto folder = m_dataFolder;
    co_return co_await folder->recoverInterruptedPublishing(std::move(options));
}

QCoro::Task<void> AppServices::discardPosts(QList<PostPtr> posts, QList<Json> inUse)
{
    const auto self = shared_from_this();
    const auto folder = m_dataFolder;
    co_await folder->discardPosts(std::move(posts), std::move(inUse));
}

QCoro::Task<void> AppServices::discardRemoved(QList<PostPtr> removed, QList<Json> inUse)
{
    const auto self = shared_from_this();
    const auto folder = m_dataFolder;
    co_await folder->discardRemoved(std::move(removed), std::move(inUse));
}

QCoro::Task<int> AppServices::applyRetention(QList<Json> inUse, std::optional<DateTime> now)
{
    const auto self = shared_from_this();
    const auto folder = m_dataFolder;
    // Copied before the wait, so a settings change during the clean-up does not alter the rule
    // this pass works by.
    const PublishedPostRetention retention = m_settings.publishedPostRetention;
    co_return co_await folder->applyRetention(retention, std::move(inUse), now);
}

QCoro::Task<bool> AppServices::discardIfComplete(QString postId, QList<Json> inUse)
{
    const auto self = shared_from_this();
    const auto folder = m_dataFolder;
    const PublishedPostRetention retention = m_settings.publishedPostRetention;
    co_return co_await folder->discardIfComplete(retention, std::move(postId), std::move(inUse));
}

QCoro::Task<int> AppServices::deleteUnreferencedMedia(
    std::chrono::microseconds grace, QList<Json> inUse, std::optional<DateTime> now)
{
    const auto self = shared_from_this();
    const auto folder = m_dataFolder;
    co_return co_await folder->deleteUnreferencedMedia(grace, std::move(inUse), now);
}

// ---- the notice of an interrupted run ----

QCoro::Task<void> AppServices::announceInterrupted(Post post)
{
    // Checked before anything is built: in the demo, or with publish notifications turned off, the
    // run is neither shown nor recorded as unseen.
    if (m_demo || !m_settings.notifyOnPublish)
        co_return;
    const auto self = shared_from_this();
    // Failures stop here and are only logged, so a notification that cannot be shown does not
    // reach the caller as an error.
    try {
        const ResultNotice notice = publishInterruptedNotice(post, m_dataFolder->interruptedMessage());
        QList<ResultNotice> notices { notice };
        auto showing = m_notifications->showResults(notices);
        co_await std::move(showing);
        // Recorded after showing has succeeded: if showResults throws, control goes to the catch
        // and no unseen result is added.
        UnseenResults unseen(m_storage);
        UnseenResult result { post.id, m_clock(), notice.title, { notice.body } };
        auto adding = unseen.add(result);
        co_await std::move(adding);
    } catch (...) {
        debugPrint(QStringLiteral("Could not announce the interrupted run of %1: %2")
                       .arg(post.id, exceptionMessage(std::current_exception())));
    }
}

// ---- skipped hand-offs ----

QCoro::Task<PostPtr> AppServices::applySkips(QString postId)
{
    // Turns the skips remembered for one post into target statuses, stores the post and returns
    // what was stored. The keys have the form of post id, a bar, account id.
    const auto self = shared_from_this();
    // The bar belongs to the prefix so that one id cannot match a longer one: "p1|" matches
    // "p1|a7" but not "p12|a7".
    const QString prefix = postId + u'|';
    // The matching keys are copied out first, because the loop further down removes from the
    // collection and must not do so while iterating over it. A skip added while the post is being
    // read is not in this list and stays for a later call.
    QStringList keys;
    for (const QString& key : std::as_const(m_skippedHandoffs)) {
        if (key.startsWith(prefix))
            keys.append(key);
    }
    // Sorted so that the targets are changed in a fixed order, whatever order the collection
    // yields.
    keys.sort();
    auto reading = m_posts->get(postId);
    const PostPtr stored = co_await std::move(reading);
    // With nothing skipped the stored post goes back without a write. With no stored post the
    // result is null and the keys stay in place.
    if (keys.isEmpty() || !stored)
        co_return stored;

    Post post = *stored;
    for (const QString& key : std::as_const(keys)) {
        // With the prefix "p1|", three characters long, the key "p1|a7" gives the account id "a7".
        const QString accountId = key.mid(prefix.size());
        // An account that is no longer among the post's targets changes nothing, yet its key is
        // still removed below.
        if (const auto target = post.targetFor(accountId)) {
            PostTargetChanges changes;
            changes.status = TargetStatus::skipped;
            post = post.withTarget(target->copyWith(changes));
        }
        m_skippedHandoffs.remove(key);
    }
    // Published, handed off and skipped count as settled. Targets that are published, skipped and
    // handed off make the post published; a single target in another state prevents it. all_of is
    // also true for an empty list, so a post without targets counts as settled.
    const bool allSettled = std::all_of(post.targets.cbegin(), post.targets.cend(), [](const PostTarget& t) {
        return t.status == TargetStatus::published || t.status == TargetStatus::handedOff
            || t.status == TargetStatus::skipped;
    });
    PostChanges changes;
    // Otherwise no status is put into the changes; the update time is set in both cases.
    if (allSettled)
        changes.status = PostStatus::published;
    changes.updatedAt = m_clock();
    const auto saved = std::make_shared<const Post>(post.copyWith(changes));
    auto writing = m_posts->upsert(saved);
    co_await std::move(writing);
    co_return saved;
}

} // namespace pelmora
