#pragma once

#include "list_keys.h"
#include "post_views.h"
#include "state/keyed_list_model.h"

#include <QSet>

#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace pelmora {

/// One post of the activity list with what its card and footer show. The card and the footer are worked
/// out when first read, so that a long history costs only the rows a view makes.
struct ActivityRow {
    Q_GADGET
    Q_PROPERTY(QString postId READ postId CONSTANT)
    Q_PROPERTY(pelmora::PostCardView card READ card CONSTANT)
    Q_PROPERTY(pelmora::ActivityFooterView footerView READ footer CONSTANT)

public:
    /// The inputs of a row and what was worked out from them. Shared by the copies of a row: a row nobody
    /// has read yet takes new inputs in place, with nothing to tell.
    struct Shown {
        PostPtr post;
        std::shared_ptr<const PostViewContext> context;
        std::shared_ptr<const AccountNetworks> networks;
        mutable std::optional<PostCardView> card;
        mutable std::optional<ActivityFooterView> footer;

        bool read() const { return card || footer; }
    };

    std::shared_ptr<Shown> shown;

    const PostPtr& post() const { return shown->post; }
    QString postId() const { return shown->post->id; }
    PostCardView card() const;
    ActivityFooterView footer() const;
};

/// The activity list's posts keyed by post id: a post changed in place keeps its row. The rows are the
/// posts as given, and what a row shows is worked out when a view first reads it, so that filling an empty
/// list costs the same whatever its length; a later list moves the rows with inserts, removals, moves and
/// dataChanged as `KeyedRows` does, never a reset.
class ActivityPostsModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the activity screen")

public:
    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_posts.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int rowOf(const QString& key) const override;

    /// The posts that match, in history order, their ids apart (the store's). Rows already read are worked
    /// out again and compared, so that only a row that shows something else tells its view.
    void setPosts(const QList<PostPtr>& posts, const PostViewContext& context);
    /// The row as a view reads it.
    ActivityRow rowAt(int row) const;
    const QList<PostPtr>& posts() const { return m_posts; }
    /// Where a key takes the keyboard from a row; `page` rows are in sight.
    Q_INVOKABLE pelmora::ListSpot keyStep(int key, int row, int column, int page) const
    {
        return listKeyStep(key, row, column, rowCount(), {}, page);
    }

private:
    /// The row's post is now `post`: a row read before is worked out again and told when it shows else.
    void update(int row, const PostPtr& post);
    void takeList(const QList<PostPtr>& posts);

    QList<PostPtr> m_posts;
    /// What each row showed when read, by row; null for a row nobody has read.
    mutable QList<std::shared_ptr<ActivityRow::Shown>> m_shown;
    std::shared_ptr<const PostViewContext> m_context;
    std::shared_ptr<const AccountNetworks> m_networks;
};

/// The networks of one post on its detail, keyed by account id, in publishing order.
class NetworkRowsModel : public KeyedRows<NetworkRowView> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the post detail")

public:
    enum Role { AccountIdRole = Qt::UserRole + 1, RowRole };
    Q_ENUM(Role)

    using KeyedRows::KeyedRows;

    /// The rows of the post; `busy` holds the accounts whose row runs an action. No post: no rows.
    void setPost(const PostPtr& post, const PostViewContext& context, const QSet<QString>& busy);
    /// The row of an account, if shown.
    std::optional<NetworkRowView> rowFor(const QString& accountId) const;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const NetworkRowView& row) const override { return row.accountId; }
    bool sameRow(const NetworkRowView& a, const NetworkRowView& b) const override { return a == b; }
};

} // namespace pelmora
