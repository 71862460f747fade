#pragma once

#include "post_views.h"
#include "state/keyed_list_model.h"

#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// One post of the activity list with what its card and footer show.
struct ActivityRow {
    Q_GADGET
    Q_PROPERTY(QString postId READ postId CONSTANT)
    Q_PROPERTY(pelmora::PostCardView card MEMBER card CONSTANT)
    Q_PROPERTY(pelmora::ActivityFooterView footerView MEMBER footer CONSTANT)

public:
    PostPtr post;
    PostCardView card;
    ActivityFooterView footer;

    QString postId() const { return post->id; }
};

/// The activity list's posts keyed by post id: a post changed in place keeps its row.
class ActivityPostsModel : public KeyedRows<ActivityRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the activity screen")

public:
    using KeyedRows::KeyedRows;

    /// The posts that match, in history order.
    void setPosts(const QList<PostPtr>& posts, const PostViewContext& context);

protected:
    QString keyOf(const ActivityRow& row) const override { return row.post->id; }
    bool sameRow(const ActivityRow& a, const ActivityRow& b) const override;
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
