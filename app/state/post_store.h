#pragma once

#include "model/post.h"
#include "state/keyed_list_model.h"
#include "state/live_list.h"
#include "storage/post_repository.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace pelmora {

/// Whether a target is worth a retry: failed or cancelled and, when part of it is already live, only when
/// the rest can be resumed.
bool needsRetry(const PostTarget& target);

/// Scheduled for some of its networks while another already has it.
bool isPartlyOut(const Post& post);

/// The first post with that id, or null.
PostPtr postById(const QList<PostPtr>& posts, const QString& id);

/// The views of the post list the screens show. Each keeps the list's order unless it says otherwise.
enum class PostView {
    all,
    drafts, ///< status draft
    scheduled, ///< status scheduled with a time, earliest first; without a time in no view but `all`
    history, ///< neither draft nor scheduled, or scheduled with a network that has it or waits for a retry
    failed, ///< history posts with a target that needs a retry
    needsAttention, ///< status partial, failed or cancelled
};

QList<PostPtr> draftPosts(const QList<PostPtr>& posts);
QList<PostPtr> scheduledPosts(const QList<PostPtr>& posts);
/// Whether a post belongs in the history view.
bool isHistoryPost(const Post& post);
QList<PostPtr> historyPosts(const QList<PostPtr>& posts);
QList<PostPtr> failedPosts(const QList<PostPtr>& posts);
QList<PostPtr> needsAttentionPosts(const QList<PostPtr>& posts);
QList<PostPtr> postsInView(const QList<PostPtr>& posts, PostView view);

/// The posts as the screens see them: the repository's list (newest change first), kept current by the
/// change stream. Empty and not loaded until the first load succeeded; a failing load only delays that.
class PostStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    /// Follows `changes`, or the repository's own stream when none is given (a repository that wraps
    /// another hands the inner one's stream).
    explicit PostStore(std::shared_ptr<PostRepository> repository, Delay delay = defaultDelay(),
        ChangeStream* changes = nullptr, QObject* parent = nullptr);
    ~PostStore() override;

    bool loaded() const { return m_loaded; }
    const QList<PostPtr>& posts() const { return m_posts; }
    /// The repository's state the list is of; none when it does not tell them apart.
    std::optional<quint64> revision() const { return m_revision; }
    /// While `postsChanged` is sent: the steps that made the list of revision `steppedFrom()` this one,
    /// when the change was taken as steps; none when the list was taken whole.
    const std::optional<QList<PostListStep>>& lastSteps() const { return m_lastSteps; }
    std::optional<quint64> steppedFrom() const { return m_steppedFrom; }
    PostPtr postById(const QString& id) const { return pelmora::postById(m_posts, id); }
    QList<PostPtr> view(PostView view) const { return postsInView(m_posts, view); }

Q_SIGNALS:
    void loadedChanged();
    /// After every load: the list may or may not differ.
    void postsChanged();

private:
    void take(PostListing listing);
    bool takeSteps(const QList<PostListStep>& steps);

    std::shared_ptr<PostRepository> m_repository;
    QList<PostPtr> m_posts;
    std::optional<quint64> m_revision;
    std::optional<QList<PostListStep>> m_lastSteps;
    std::optional<quint64> m_steppedFrom;
    bool m_loaded = false;
    std::unique_ptr<LiveListDriver> m_live;
};

/// One view of a store's posts as rows keyed by post id. A post replaced in the store (a new value under
/// the same id) changes its row in place.
class PostListModel : public KeyedRows<PostPtr> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TextRole,
        TitleRole,
        StatusRole,
        ScheduledAtRole,
        UpdatedAtRole,
        TargetCountRole,
        NeedsRetryRole,
    };
    Q_ENUM(Role)

    explicit PostListModel(PostStore* store, PostView view = PostView::all, QObject* parent = nullptr);

    PostView view() const { return m_view; }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const PostPtr& row) const override { return row->id; }
    // Stored posts are shared immutable values: a changed post is a new object.
    bool sameRow(const PostPtr& a, const PostPtr& b) const override { return a == b; }

private:
    void refresh();

    QPointer<PostStore> m_store;
    PostView m_view;
    // The store's revision the rows are the whole list of, so that its next steps can be taken as they are.
    std::optional<quint64> m_mirrored;
};

} // namespace pelmora
