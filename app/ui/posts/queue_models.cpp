#include "queue_models.h"

namespace pelmora {

bool samePostCard(const PostCardView& a, const PostCardView& b)
{
    return a.postId == b.postId && a.status == b.status && a.networks == b.networks
        && a.targetStatuses == b.targetStatuses && a.title == b.title && a.excerpt == b.excerpt
        && a.excerptFaint == b.excerptFaint && a.timeText == b.timeText && a.thumbs.size() == b.thumbs.size()
        && a.overflow == b.overflow;
}

QVariant QueueDayPostsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QueueAgendaRow& row = rows().at(index.row());
    switch (role) {
    case PostIdRole:
        return row.post->id;
    case CardRole:
        return QVariant::fromValue(row.card);
    case ClockRole:
        return row.clock;
    case DueSoonRole:
        return row.dueSoon;
    case SoonRole:
        return row.soon;
    case LastRole:
        return row.last;
    case RisksRole:
        return QVariant::fromValue(row.risks);
    default:
        return {};
    }
}

QHash<int, QByteArray> QueueDayPostsModel::roleNames() const
{
    return { { PostIdRole, "postId" }, { CardRole, "card" }, { ClockRole, "clock" }, { DueSoonRole, "dueSoon" },
        { SoonRole, "soon" }, { LastRole, "last" }, { RisksRole, "risks" } };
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
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QueueDayRow& row = rows().at(index.row());
    switch (role) {
    case DayRole:
        return row.day.toString(Qt::ISODate);
    case HeadingRole:
        return row.heading;
    case CountTextRole:
        return row.countText;
    case PostsRole:
        return QVariant::fromValue(static_cast<QObject*>(postsOf(row.day)));
    default:
        return {};
    }
}

QHash<int, QByteArray> QueueAgendaModel::roleNames() const
{
    return { { DayRole, "day" }, { HeadingRole, "heading" }, { CountTextRole, "countText" }, { PostsRole, "posts" } };
}

QVariant QueueWeekModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QueueDayCell& cell = rows().at(index.row());
    switch (role) {
    case DayRole:
        return cell.day.toString(Qt::ISODate);
    case WeekdayRole:
        return cell.weekday;
    case DayNumberRole:
        return cell.dayNumber;
    case CountRole:
        return cell.count;
    case DotsRole:
        return cell.dots;
    case TodayRole:
        return cell.today;
    case SelectedRole:
        return cell.selected;
    case TooltipRole:
        return cell.tooltip;
    default:
        return {};
    }
}

QHash<int, QByteArray> QueueWeekModel::roleNames() const
{
    return { { DayRole, "day" }, { WeekdayRole, "weekday" }, { DayNumberRole, "dayNumber" }, { CountRole, "count" },
        { DotsRole, "dots" }, { TodayRole, "today" }, { SelectedRole, "selected" }, { TooltipRole, "tooltip" } };
}

QVariant QueueDraftsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QueueDraftRow& row = rows().at(index.row());
    switch (role) {
    case PostIdRole:
        return row.post->id;
    case CardRole:
        return QVariant::fromValue(row.card);
    default:
        return {};
    }
}

QHash<int, QByteArray> QueueDraftsModel::roleNames() const
{
    return { { PostIdRole, "postId" }, { CardRole, "card" } };
}

bool QueueDraftsModel::sameRow(const QueueDraftRow& a, const QueueDraftRow& b) const
{
    return a.post == b.post && samePostCard(a.card, b.card);
}

} // namespace pelmora
