/*
 * Reduces each stored post to a small record of counts and flags, and gathers the history posts
 * into the filtered lists. Both are cached in a QObject child of the store, whose records pair
 * with the store's posts by index. The static readers go through of(), which finds or creates that
 * child and runs sync() before anything is read. sync() returns early when the store is unchanged,
 * replays the store's last steps when they start from the mirrored revision, and otherwise works
 * out every record again.
 */
#include "activity_digest.h"

#include "state/post_store.h"
#include "state/run/publish_surface.h"
#include "util/work_counts.h"

#include <algorithm>

namespace pelmora {

ActivityPostFacts activityPostFacts(const Post& post)
{
    ActivityPostFacts facts;
    facts.updatedAtMicros = post.updatedAt.microsecondsSinceEpoch();
    for (const PostTarget& target : post.targets) {
        if (target.status == TargetStatus::awaitingHandoff)
            ++facts.awaitingHandoff;
        if (needsRetry(target))
            ++facts.needingRetry;
    }
    facts.history = isHistoryPost(post);
    facts.published = post.status == PostStatus::published;
    facts.closedRun = !closedRunAccounts(post).isEmpty();
    return facts;
}

ActivityDigest* ActivityDigest::of(PostStore* store)
{
    auto* digest = store->findChild<ActivityDigest*>(QString(), Qt::FindDirectChildrenOnly);
    if (!digest)
        digest = new ActivityDigest(store);
    digest->sync();
    return digest;
}

const QList<ActivityPostFacts>& ActivityDigest::factsOf(PostStore* store)
{
    return of(store)->m_facts;
}

const ActivityLists& ActivityDigest::listsOf(PostStore* store)
{
    ActivityDigest* digest = of(store);
    if (!digest->m_lists) {
        const QList<PostPtr>& posts = store->posts();
        ActivityLists lists;
        counting::rowsWalked(digest->m_facts.size());
        // Facts and posts are read side by side, so a wrong index here would put a post under
        // another post's flags.
        for (qsizetype i = 0; i < posts.size() && i < digest->m_facts.size(); ++i) {
            const ActivityPostFacts& f = digest->m_facts[i];
            if (!f.history)
                continue;
            const PostPtr& post = posts[i];
            lists.history.append(post);
            lists.waiting += f.awaitingHandoff;
            lists.needingRetry += f.needingRetry;
            if (f.awaitingHandoff > 0)
                lists.attention.append(post);
            if (f.needingRetry > 0)
                lists.failed.append(post);
            if (f.published)
                lists.published.append(post);
            if (f.closedRun)
                lists.closedRuns.append(post);
        }
        digest->m_lists = std::move(lists);
    }
    // This refers into the cached optional and holds until a later sync() resets the lists; copy
    // whatever must outlast a change of the store.
    return *digest->m_lists;
}

ActivityDigest::ActivityDigest(PostStore* store)
    : QObject(store)
    , m_store(store)
{
    // The steps of a change are told only while it is sent: taken then, also when no list is open.
    connect(store, &PostStore::postsChanged, this, &ActivityDigest::sync);
}

void ActivityDigest::sync()
{
    const QList<PostPtr>& posts = m_store->posts();
    const std::optional<quint64> revision = m_store->revision();
    if (revision && m_mirrored == revision && m_facts.size() == posts.size())
        return;
    if (!revision && m_of.size() == posts.size() && m_of.constData() == posts.constData()
        && m_facts.size() == posts.size())
        return;
    // Dropped before either path below, since replayed steps change the lists as much as a full
    // rebuild does.
    m_lists.reset();
    m_of.clear();
    const auto& steps = m_store->lastSteps();
    if (revision && m_mirrored && steps && m_store->steppedFrom() == m_mirrored) {
        // The store checked these steps against its list before it took them.
        for (const PostListStep& step : *steps) {
            // Removal comes first, so placedAt is an index into the list without the removed post:
            // a post changed at 3 and moved to the top is removed at 3, then inserted at 0.
            if (step.removedAt >= 0 && step.removedAt < m_facts.size())
                m_facts.remove(step.removedAt);
            if (step.placed && step.placedAt >= 0 && step.placedAt <= m_facts.size())
                m_facts.insert(step.placedAt, activityPostFacts(*step.placed));
        }
        counting::rowsWalked(steps->size());
        // A differing size means the replay did not arrive at the store's list; the full rebuild
        // below then clears the half-changed facts.
        if (m_facts.size() == posts.size()) {
            m_mirrored = revision;
            return;
        }
    }
    counting::rowsWalked(posts.size());
    m_facts.clear();
    m_facts.reserve(posts.size());
    for (const PostPtr& post : posts)
        m_facts.append(activityPostFacts(*post));
    m_mirrored = revision;
    // Holding this shared copy keeps its buffer alive, so a new list cannot appear at the same
    // address and pass for the old one.
    if (!revision)
        m_of = posts;
}

} // namespace pelmora

#include "moc_activity_digest.cpp"
