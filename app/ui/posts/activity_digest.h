#pragma once

#include "model/post.h"

#include <QList>
#include <QObject>

#include <cstdint>
#include <optional>

namespace pelmora {

class PostStore;

/// What the activity list asks of one stored post, worked out once for each stored value.
struct ActivityPostFacts {
    std::int64_t updatedAtMicros = 0;
    std::int16_t awaitingHandoff = 0; ///< targets waiting for the person
    std::int16_t needingRetry = 0; ///< targets worth a retry
    bool history = false; ///< in the history view
    bool published = false; ///< status published
    bool closedRun = false; ///< a target failed because PELMORA closed or was stopped mid-run

    bool operator==(const ActivityPostFacts&) const = default;
};

ActivityPostFacts activityPostFacts(const Post& post);

/// The history posts of a store as the activity list reads them, in the store's order, with their sums.
struct ActivityLists {
    QList<PostPtr> history;
    /// The history posts waiting for the person, those worth a retry, and those published.
    QList<PostPtr> attention;
    QList<PostPtr> failed;
    QList<PostPtr> published;
    /// The history posts with a run cut off by a closed application.
    QList<PostPtr> closedRuns;
    int waiting = 0; ///< targets waiting for the person, over the history
    int needingRetry = 0; ///< targets worth a retry, over the history
};

/// The facts of every post of a store, in the store's order, kept beside it: a change the store takes as
/// steps costs the posts it moves, so opening the activity list reads a row of small records rather than
/// working out every post again. Lives as long as its store, as its child.
class ActivityDigest : public QObject {
    Q_OBJECT

public:
    /// The store's digest, made the first time it is asked for, brought up to the store's list.
    static const QList<ActivityPostFacts>& factsOf(PostStore* store);
    /// The store's history posts by what the activity list filters them on, gathered from the facts once
    /// for each state of the store: an opening over a library that did not change since reads them as
    /// they are.
    static const ActivityLists& listsOf(PostStore* store);

private:
    explicit ActivityDigest(PostStore* store);
    static ActivityDigest* of(PostStore* store);
    void sync();

    PostStore* m_store;
    QList<ActivityPostFacts> m_facts;
    // The store's revision the facts are of; none when they must be worked out again.
    std::optional<quint64> m_mirrored;
    // The store's list the facts are of, held while the store tells no revision: a list the store has not
    // changed since is this very one (a change of a shared list makes a new one).
    QList<PostPtr> m_of;
    std::optional<ActivityLists> m_lists;
};

} // namespace pelmora
