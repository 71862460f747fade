#pragma once

#include "model/post.h"
#include "storage/change_stream.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class JsonFile;

/// What `PostRepository::update` makes of the stored post (null when there is none): the post to store
/// in its place, or null to leave everything as it is.
using PostUpdate = std::function<QCoro::Task<PostPtr>(PostPtr current)>;

/// One change of a batch: `post` stored under `id`, or the post of `id` removed when `post` is null.
struct PostChange {
    QString id;
    PostPtr post;
};

/// The stored post of an id, or null.
using PostLookup = std::function<PostPtr(const QString& id)>;
/// What `PostRepository::changeMany` makes of the stored posts: the changes to store together, in order
/// (a later change of an id wins).
using PostBatch = std::function<QList<PostChange>(const PostLookup& stored)>;

/// One step from a newest-first list to the next: the post at `removedAt` taken out (none when -1), then
/// `placed` put in at `placedAt` (none when null), an index into the list as the removal left it.
struct PostListStep {
    qsizetype removedAt = -1;
    PostPtr placed;
    qsizetype placedAt = -1;
};

/// The posts newest first, as `all` answers them, told apart from the lists answered before.
struct PostListing {
    /// Every post; empty when `steps` are given.
    QList<PostPtr> posts;
    /// The state of the posts this list is of; none from a repository that does not tell its states apart.
    std::optional<quint64> revision;
    /// When asked since a revision whose list the repository can still bring forward: the steps, in order,
    /// that make that revision's list this one.
    std::optional<QList<PostListStep>> steps;
};

/// The posts. Values are shared immutable posts: a stored post is the very object given to `upsert`.
class PostRepository {
public:
    virtual ~PostRepository() = default;
    /// Every post, newest `updatedAt` first.
    virtual QCoro::Task<QList<PostPtr>> all() = 0;
    /// The list `all` answers, as the steps from the list of revision `since` to it when the repository
    /// still knows them, else whole. A follower of a large library then takes a change in the time it
    /// takes for the posts changed. The default answers `all` whole, without a revision.
    virtual QCoro::Task<PostListing> listing(std::optional<quint64> since);
    /// The post with that id, or null.
    virtual QCoro::Task<PostPtr> get(const QString& id) = 0;
    virtual QCoro::Task<void> upsert(PostPtr post) = 0;
    virtual QCoro::Task<void> delete_(const QString& id) = 0;
    /// One read-modify-write of the post of `id`: `change` sees the post as stored now and its answer is
    /// stored, while no other change of the posts runs, in this process or (for the file) in another.
    /// Answers the post as stored afterwards. The default reads, changes and upserts without a lock.
    virtual QCoro::Task<PostPtr> update(QString id, PostUpdate change);
    /// Many changes as one: `decide` sees the posts as stored now and every change it answers is stored
    /// together, while no other change of the posts runs; a failure stores none of them. Answers the
    /// changes stored. `decide` may be asked again when another process changed the posts while it was
    /// deciding: only its answer on the posts as stored is kept. The default stores them one at a time
    /// without a lock.
    virtual QCoro::Task<QList<PostChange>> changeMany(PostBatch decide);
    /// Scheduled posts whose time is set and not after `now`, earliest first.
    virtual QCoro::Task<QList<PostPtr>> due(DateTime now) = 0;
    /// Looks at the stored posts again now: a store over files reads them again unless they are the very
    /// files it last read or wrote (same identity, size and modification time).
    virtual QCoro::Task<void> reload() = 0;
    /// An event after each stored change and after a change made elsewhere was read.
    virtual ChangeStream& changes() = 0;
};

/// When a change of a large "posts.json" goes to its change log instead of a rewrite of the whole file.
struct PostLogPolicy {
    /// Below this size the file is rewritten at every change: replacing a small file costs about what an
    /// append does, and the file then always holds every post by itself.
    qint64 appendFrom = 256 * 1024;
    /// The log is folded into the file once it would grow past this share of the file's size (and past
    /// `appendFrom`), so that reading the log never costs much more than reading the file.
    double foldAt = 0.5;
};

/// The posts of "posts.json", cached and compared with the file's stamp at every look at the file, so
/// that a write by the background task is noticed. Changes run one at a time under the document's
/// cross-process lock, where the stamp is checked again; a failed save undoes its change in memory.
///
/// A change of a large file is appended to "posts.json.log" beside it (one line per stored or removed
/// post, after a first line naming the size and SHA-256 of the file it applies to) and synced; once the
/// log grows past its share it is folded into a rewrite of "posts.json" and removed. A reader takes the
/// file and then the log's changes in order; a log that names other content (the file was replaced by a
/// writer that knows no log) is ignored, and a last line cut short by a crash is dropped, so a reader
/// always sees every finished change and either the old or the new form of one cut short.
class JsonPostRepository final : public PostRepository {
public:
    explicit JsonPostRepository(std::shared_ptr<JsonFile> file, PostLogPolicy policy = {});
    ~JsonPostRepository() override;

    QCoro::Task<QList<PostPtr>> all() override;
    /// Brings a list forward by the steps of the single changes since `since` (a bounded number of them);
    /// a read of the files, a batch or a failed save answers the list whole.
    QCoro::Task<PostListing> listing(std::optional<quint64> since) override;
    QCoro::Task<PostPtr> get(const QString& id) override;
    QCoro::Task<void> upsert(PostPtr post) override;
    QCoro::Task<void> delete_(const QString& id) override;
    QCoro::Task<PostPtr> update(QString id, PostUpdate change) override;
    /// One lock, one durable write of the whole file (a replace, so a kill leaves the old posts or the
    /// new, never a part of the batch); a batch of one change is stored as `upsert` stores it.
    QCoro::Task<QList<PostChange>> changeMany(PostBatch decide) override;
    QCoro::Task<QList<PostPtr>> due(DateTime now) override;
    QCoro::Task<void> reload() override;
    ChangeStream& changes() override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

/// The posts of the demo mode, in memory. Never fails.
class InMemoryPostRepository final : public PostRepository {
public:
    QCoro::Task<QList<PostPtr>> all() override;
    QCoro::Task<PostPtr> get(const QString& id) override;
    QCoro::Task<void> upsert(PostPtr post) override;
    QCoro::Task<void> delete_(const QString& id) override;
    QCoro::Task<QList<PostChange>> changeMany(PostBatch decide) override;
    QCoro::Task<QList<PostPtr>> due(DateTime now) override;
    QCoro::Task<void> reload() override;
    ChangeStream& changes() override { return m_changes; }

private:
    QList<PostPtr> m_posts;
    ChangeStream m_changes;
};

/// Newest `updatedAt` first.
QList<PostPtr> sortedByUpdate(QList<PostPtr> posts);
/// Scheduled, with a time not after `now`, earliest first.
QList<PostPtr> duePosts(const QList<PostPtr>& posts, DateTime now);

} // namespace pelmora
