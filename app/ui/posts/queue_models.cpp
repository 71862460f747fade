#include "queue_models.h"

namespace pelmora {

bool samePostCard(const PostCardView& a, const PostCardView& b)
{
    return a.postId == b.postId && a.status == b.status && a.networks == b.networks
        && a.targetStatuses == b.targetStatuses && a.title == b.title && a.excerpt == b.excerpt
        && a.excerptFaint == b.excerptFaint && a.timeText == b.timeText && a.thumbs.size() == b.thumbs.size()
        && a.overflow == b.overflow;
}

bool QueueDayPostsModel::sameRow(const QueueAgendaRow& a, const QueueAgendaRow& b) const
{
    return a.post == b.post && samePostCard(a.card, b.card) && a.clock == b.clock && a.dueSoon == b.dueSoon
        && a.soon == b.soon && a.last == b.last && a.risks == b.risks;
}

void QueueAgendaModel::setGroups(const QList<std::pair<QueueDayRow, QList<QueueAgendaRow>>>& groups)
{
    QList<QueueDayRow> days;
    QHash<QDate, QPointer<QueueDayPostsModel>> kept;
    for (const auto& [day, posts] : groups) {
        days.append(day);
        QPointer<QueueDayPostsModel> model = m_posts.value(day.day);
        if (!model)
            model = new QueueDayPostsModel(this);
        // Filled before its day row is inserted, so that a new day arrives with its posts.
        model->setRows(posts);
        kept.insert(day.day, model);
    }
    const QHash<QDate, QPointer<QueueDayPostsModel>> gone = std::exchange(m_posts, kept);
    setRows(days);
    // A day no longer listed lets its model go once its row is removed.
    for (auto it = gone.cbegin(); it != gone.cend(); ++it) {
        if (!m_posts.contains(it.key()) && it.value())
            it.value()->deleteLater();
    }
}

QueueDayPostsModel* QueueAgendaModel::postsOf(QDate day) const
{
    return m_posts.value(day).data();
}

QVariant QueueAgendaModel::data(const QModelIndex& index, int role) const
{
    if (role == firstExtraRole() && checkIndex(index, CheckIndexOption::IndexIsValid))
        return QVariant::fromValue(static_cast<QObject*>(postsOf(rows().at(index.row()).day)));
    return KeyedRows::data(index, role);
}

QHash<int, QByteArray> QueueAgendaModel::roleNames() const
{
    QHash<int, QByteArray> names = KeyedRows::roleNames();
    names.insert(firstExtraRole(), "posts");
    return names;
}

bool QueueDraftsModel::sameRow(const QueueDraftRow& a, const QueueDraftRow& b) const
{
    return a.post == b.post && samePostCard(a.card, b.card);
}

} // namespace pelmora
