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

/// The facts of every post of a store, in the store's order, kept beside it: a change the store takes as
/// steps costs the posts it moves, so opening the activity list reads a row of small records rather than
/// working out every post again. Lives as long as its store, as its child.
class ActivityDigest : public QObject {
    Q_OBJECT

public:
    /// The store's digest, made the first time it is asked for, brought up to the store's list.
    static const QList<ActivityPostFacts>& factsOf(PostStore* store);

private:
    explicit ActivityDigest(PostStore* store);
    void sync();

    PostStore* m_store;
    QList<ActivityPostFacts> m_facts;
    // The store's revision the facts are of; none when they must be worked out again.
    std::optional<quint64> m_mirrored;
};

} // namespace pelmora
