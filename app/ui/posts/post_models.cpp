#include "post_models.h"

#include "activity_rules.h"

#include <QHash>

namespace pelmora {

PostCardView ActivityRow::card() const
{
    if (!shown->card)
        shown->card = postCardView(*shown->post, *shown->networks, shown->context->formatting);
    return *shown->card;
}

ActivityFooterView ActivityRow::footer() const
{
    if (!shown->footer)
        shown->footer = activityFooterView(*shown->post, *shown->context);
    return *shown->footer;
}

void ActivityPostsModel::setPosts(const QList<PostPtr>& posts, const PostViewContext& context)
{
    auto shared = std::make_shared<const PostViewContext>(context);
    auto networks = std::make_shared<AccountNetworks>();
    for (auto it = context.accounts.cbegin(); it != context.accounts.cend(); ++it)
        networks->insert(it.key(), it->platformId);
    // The rows there are, by post id: looked up once each, not by a walk of the rows per post.
    QHash<QString, std::shared_ptr<ActivityRow::Shown>> shownNow;
    shownNow.reserve(rows().size());
    for (const ActivityRow& row : rows())
        shownNow.insert(row.postId(), row.shown);
    QList<ActivityRow> list;
    list.reserve(posts.size());
    for (const PostPtr& post : posts) {
        const std::shared_ptr<ActivityRow::Shown> kept = shownNow.value(post->id);
        if (kept && !kept->read()) {
            kept->post = post;
            kept->context = shared;
            kept->networks = networks;
            list.append({ kept });
        } else {
            list.append({ std::make_shared<ActivityRow::Shown>(
                ActivityRow::Shown { post, shared, networks, std::nullopt, std::nullopt }) });
        }
    }
    setRows(list);
    setLoaded(true);
}

bool ActivityPostsModel::sameRow(const ActivityRow& a, const ActivityRow& b) const
{
    if (a.shown == b.shown)
        return true;
    return a.post() == b.post() && a.footer() == b.footer() && a.card().networks == b.card().networks
        && a.card().targetStatuses == b.card().targetStatuses;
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

#include "moc_post_models.cpp"
