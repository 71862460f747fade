#include "post_models.h"

#include "activity_rules.h"
#include "util/work_counts.h"

#include <QHash>
#include <QSet>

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

QVariant ActivityPostsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ActivityRow row = rowAt(index.row());
    return gadgetRoleData(ActivityRow::staticMetaObject, &row, role);
}

QHash<int, QByteArray> ActivityPostsModel::roleNames() const
{
    return gadgetRoleNames(ActivityRow::staticMetaObject);
}

int ActivityPostsModel::rowOf(const QString& key) const
{
    for (qsizetype i = 0; i < m_posts.size(); ++i) {
        if (m_posts[i]->id == key)
            return static_cast<int>(i);
    }
    return -1;
}

ActivityRow ActivityPostsModel::rowAt(int row) const
{
    std::shared_ptr<ActivityRow::Shown>& shown = m_shown[row];
    if (!shown) {
        shown = std::make_shared<ActivityRow::Shown>(
            ActivityRow::Shown { m_posts[row], m_context, m_networks, std::nullopt, std::nullopt });
    }
    return { shown };
}

void ActivityPostsModel::setPosts(const QList<PostPtr>& posts, const PostViewContext& context)
{
    m_context = std::make_shared<const PostViewContext>(context);
    auto networks = std::make_shared<AccountNetworks>();
    for (auto it = context.accounts.cbegin(); it != context.accounts.cend(); ++it)
        networks->insert(it.key(), it->platformId);
    m_networks = std::move(networks);
    takeList(posts);
    setLoaded(true);
}

void ActivityPostsModel::update(int row, const PostPtr& post)
{
    std::shared_ptr<ActivityRow::Shown>& shown = m_shown[row];
    m_posts[row] = post;
    if (!shown)
        return;
    if (!shown->read()) {
        // Nobody has read it: it takes the new inputs when read, with nothing to tell.
        shown.reset();
        return;
    }
    if (shown->post == post && shown->context == m_context && shown->networks == m_networks)
        return;
    const ActivityRow before { shown };
    const ActivityRow now { std::make_shared<ActivityRow::Shown>(
        ActivityRow::Shown { post, m_context, m_networks, std::nullopt, std::nullopt }) };
    const bool same = before.post() == now.post() && before.footer() == now.footer()
        && before.card().networks == now.card().networks && before.card().targetStatuses == now.card().targetStatuses;
    shown = now.shown;
    if (!same) {
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at);
    }
}

void ActivityPostsModel::takeList(const QList<PostPtr>& list)
{
    const qsizetype count = m_posts.size();
    const qsizetype size = list.size();
    if (count == 0 || size == 0) {
        // Filled or emptied at once: no row is looked at.
        if (count == size)
            return;
        if (count == 0) {
            beginInsertRows(QModelIndex(), 0, static_cast<int>(size - 1));
            m_posts = list;
            m_shown = QList<std::shared_ptr<ActivityRow::Shown>>(size);
            endInsertRows();
        } else {
            beginRemoveRows(QModelIndex(), 0, static_cast<int>(count - 1));
            m_posts.clear();
            m_shown.clear();
            endRemoveRows();
        }
        Q_EMIT countChanged();
        return;
    }
    counting::rowsWalked(size);

    // The usual change of a long list, one post changed, added or gone, taken without hashing every id.
    qsizetype head = 0;
    while (head < count && head < size && list[head]->id == m_posts[head]->id)
        ++head;
    qsizetype tail = 0;
    while (tail < count - head && tail < size - head && list[size - 1 - tail]->id == m_posts[count - 1 - tail]->id)
        ++tail;
    if (head + tail == count && head + tail == size) {
        for (int i = 0; i < size; ++i)
            update(i, list[i]);
        return;
    }
    if (head + tail == count && size == count + 1 && rowOf(list[head]->id) < 0) {
        const int at = static_cast<int>(head);
        for (int i = 0; i < at; ++i)
            update(i, list[i]);
        beginInsertRows(QModelIndex(), at, at);
        m_posts.insert(at, list[at]);
        m_shown.insert(at, nullptr);
        endInsertRows();
        for (int i = at + 1; i < size; ++i)
            update(i, list[i]);
        Q_EMIT countChanged();
        return;
    }
    if (head + tail == size && size == count - 1) {
        const int at = static_cast<int>(head);
        beginRemoveRows(QModelIndex(), at, at);
        m_posts.remove(at);
        m_shown.remove(at);
        endRemoveRows();
        for (int i = 0; i < size; ++i)
            update(i, list[i]);
        Q_EMIT countChanged();
        return;
    }

    // Any other change: the rows of posts gone out, bottom up, then every row left moved up into place
    // and the new ones inserted, as `KeyedRows` moves its rows.
    QList<PostPtr> fresh;
    QSet<QString> seen;
    seen.reserve(size);
    for (const PostPtr& post : list) {
        if (seen.contains(post->id))
            continue;
        seen.insert(post->id);
        fresh.append(post);
    }
    for (qsizetype end = m_posts.size() - 1; end >= 0;) {
        if (seen.contains(m_posts[end]->id)) {
            --end;
            continue;
        }
        qsizetype first = end;
        while (first > 0 && !seen.contains(m_posts[first - 1]->id))
            --first;
        beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(end));
        m_posts.remove(first, end - first + 1);
        m_shown.remove(first, end - first + 1);
        endRemoveRows();
        end = first - 1;
    }
    QSet<QString> present;
    present.reserve(m_posts.size());
    for (const PostPtr& post : std::as_const(m_posts))
        present.insert(post->id);
    for (int i = 0; i < fresh.size(); ++i) {
        if (i < m_posts.size() && m_posts[i]->id == fresh[i]->id) {
            update(i, fresh[i]);
            continue;
        }
        if (present.contains(fresh[i]->id)) {
            int from = i + 1;
            while (m_posts[from]->id != fresh[i]->id)
                ++from;
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), i);
            m_posts.move(from, i);
            m_shown.move(from, i);
            endMoveRows();
            update(i, fresh[i]);
            continue;
        }
        int last = i;
        while (last + 1 < fresh.size() && !present.contains(fresh[last + 1]->id))
            ++last;
        beginInsertRows(QModelIndex(), i, last);
        for (int k = i; k <= last; ++k) {
            m_posts.insert(k, fresh[k]);
            m_shown.insert(k, nullptr);
        }
        endInsertRows();
        i = last;
    }
    if (m_posts.size() != count)
        Q_EMIT countChanged();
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
