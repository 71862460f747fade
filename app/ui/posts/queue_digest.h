#pragma once

#include "queue_rules.h"

#include "model/post.h"

#include <QList>
#include <QObject>
#include <QTimeZone>

#include <memory>

namespace pelmora {

class PostStore;

/// The queue's posts of one list of stored posts: the scheduled posts that have a time, earliest first,
/// by local day, and the drafts in stored order.
struct QueuePosts {
    QList<PostPtr> scheduled;
    QList<PostPtr> drafts;
    QList<QueueDayGroup> days;
};

/// Reads the queue's posts of a list whole.
QueuePosts queuePostsOf(const QList<PostPtr>& posts);

/// The queue's posts of a store, gathered once for each state of its list and local zone, so that opening
/// the queue over a library that did not change since reads them as they are. Lives as long as its store,
/// as its child.
class QueueDigest : public QObject {
    Q_OBJECT

public:
    static std::shared_ptr<const QueuePosts> of(PostStore* store);

private:
    explicit QueueDigest(PostStore* store);

    // The list the posts are of: a list the store has not changed since is this very one (a change of a
    // shared list makes a new one).
    QList<PostPtr> m_of;
    QTimeZone m_zone;
    std::shared_ptr<const QueuePosts> m_posts;
};

} // namespace pelmora
