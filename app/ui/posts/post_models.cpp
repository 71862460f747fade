#include "post_models.h"

#include "activity_rules.h"

namespace pelmora {

void ActivityPostsModel::setPosts(const QList<PostPtr>& posts, const PostViewContext& context)
{
    AccountNetworks networks;
    for (auto it = context.accounts.cbegin(); it != context.accounts.cend(); ++it)
        networks.insert(it.key(), it->platformId);
    QList<ActivityRow> rows;
    rows.reserve(posts.size());
    for (const PostPtr& post : posts)
        rows.append({ post, postCardView(*post, networks), activityFooterView(*post, context) });
    setRows(rows);
    setLoaded(true);
}

bool ActivityPostsModel::sameRow(const ActivityRow& a, const ActivityRow& b) const
{
    return a.post == b.post && a.footer == b.footer && a.card.networks == b.card.networks
        && a.card.targetStatuses == b.card.targetStatuses;
}

void NetworkRowsModel::setPost(const PostPtr& post, const PostViewContext& context, const QSet<QString>& busy)
{
    QList<NetworkRowView> rows;
    if (post) {
        for (const PostTarget& target : context.sequence.targets(post->targets))
            rows.append(networkRowView(*post, target, context, busy.contains(target.accountId)));
    }
    setRows(rows);
    setLoaded(true);
}

std::optional<NetworkRowView> NetworkRowsModel::rowFor(const QString& accountId) const
{
    const int row = rowOf(accountId);
    if (row < 0)
        return std::nullopt;
    return rows().at(row);
}

QVariant NetworkRowsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const NetworkRowView& row = rows().at(index.row());
    switch (role) {
    case AccountIdRole:
        return row.accountId;
    case RowRole:
        return QVariant::fromValue(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> NetworkRowsModel::roleNames() const
{
    return { { AccountIdRole, "accountId" }, { RowRole, "row" } };
}

} // namespace pelmora
