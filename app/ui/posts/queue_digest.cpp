/*
 * Gathers a store's queue posts once and hands out the same result until the store's list or the
 * local zone changes. The result sits in a child object of the store, which of() finds again by
 * its type, or makes on the first ask.
 */
#include "queue_digest.h"

#include "state/post_store.h"
#include "util/date_time.h"
#include "util/work_counts.h"

namespace pelmora {

QueuePosts queuePostsOf(const QList<PostPtr>& posts)
{
    counting::rowsWalked(posts.size());
    QueuePosts gathered;
    gathered.scheduled = queueScheduledPosts(posts);
    gathered.drafts = queueDraftPosts(posts);
    gathered.days = queueDayGroups(gathered.scheduled);
    return gathered;
}

std::shared_ptr<const QueuePosts> QueueDigest::of(PostStore* store)
{
    auto* digest = store->findChild<QueueDigest*>(QString(), Qt::FindDirectChildrenOnly);
    if (!digest)
        digest = new QueueDigest(store);
    const QList<PostPtr>& posts = store->posts();
    const QTimeZone zone = localZone();
    // The zone counts as well as the list, since the same posts can fall on other days in another
    // zone.
    if (!digest->m_posts || digest->m_of.constData() != posts.constData() || digest->m_of.size() != posts.size()
        || digest->m_zone != zone) {
        digest->m_posts = std::make_shared<const QueuePosts>(queuePostsOf(posts));
        digest->m_of = posts;
        digest->m_zone = zone;
    }
    // Shared, so a caller's posts outlive the reset on postsChanged.
    return digest->m_posts;
}

QueueDigest::QueueDigest(PostStore* store)
    : QObject(store)
{
    // A changed list is gathered again when next asked for; the old one is let go now.
    connect(store, &PostStore::postsChanged, this, [this] {
        m_of.clear();
        m_posts.reset();
    });
}

} // namespace pelmora

#include "moc_queue_digest.cpp"
