#include "queue_board.h"

#include "widgets/layout_metrics.h"

#include <algorithm>

namespace pelmora {

QueueBoard::QueueBoard(QDate today, QObject* parent)
    : QObject(parent)
    , m_weekStart(today)
    , m_week(new QueueWeekModel(this))
    , m_list(new QueueListModel(this))
{
    m_inputs.now = middayOf(today);
    takeInputs();
}

void QueueBoard::update(QueueInputs inputs)
{
    m_inputs = std::move(inputs);
    takeInputs();
}

QDate QueueBoard::today() const
{
    return calendarDayOf(m_inputs.now);
}

QString QueueBoard::subtitle() const
{
    return queueSubtitle(m_scheduled.size(), m_draftPosts.size());
}

QString QueueBoard::agendaState() const
{
    if (m_scheduled.isEmpty())
        return QStringLiteral("empty");
    return m_listed > 0 ? QStringLiteral("agenda") : QStringLiteral("nothingOnDay");
}

QString QueueBoard::nothingOnDayTitle() const
{
    return m_selectedDay ? pelmora::nothingOnDayTitle(*m_selectedDay) : QString();
}

bool QueueBoard::canMoveEarlier() const
{
    return pelmora::canMoveEarlier(m_weekStart, today());
}

QString QueueBoard::selectedDayText() const
{
    return m_selectedDay ? m_selectedDay->toString(Qt::ISODate) : QString();
}

void QueueBoard::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    Q_EMIT compactChanged();
    rebuildWeek();
    Q_EMIT changed();
}

void QueueBoard::setColumnWidth(double width)
{
    // A list not laid out yet has no width: the drafts keep their lines rather than being lined up twice.
    if (width == m_columnWidth || width <= 0)
        return;
    m_columnWidth = width;
    const int columns = responsiveGrid(width, 360, 12, 2, 0).columns;
    const bool moved = columns != m_draftColumns;
    m_draftColumns = columns;
    Q_EMIT columnsChanged();
    if (moved) {
        rebuildList();
        Q_EMIT changed();
    }
}

PostPtr QueueBoard::postById(const QString& id) const
{
    for (const QList<PostPtr>* list : { &m_scheduled, &m_draftPosts }) {
        for (const PostPtr& post : *list) {
            if (post->id == id)
                return post;
        }
    }
    return nullptr;
}

void QueueBoard::moveWeek(int weeks)
{
    m_weekStart = movedWeekStart(m_weekStart, weeks, today());
    rebuildWeek();
    Q_EMIT changed();
}

void QueueBoard::tapDay(const QString& day)
{
    const QDate date = QDate::fromString(day, Qt::ISODate);
    if (date.isValid())
        tapDay(date);
}

void QueueBoard::tapDay(QDate day)
{
    m_selectedDay = toggledDay(m_selectedDay, day);
    rebuildWeek();
    rebuildList();
    Q_EMIT changed();
}

void QueueBoard::takeInputs()
{
    // The days are worked out once per change of the inputs, not again when the strip moves, a day is
    // tapped or the columns change; their headings when a view shows them.
    const QueuePosts gathered = !m_inputs.posts ? QueuePosts {}
        : m_inputs.gathered                     ? *m_inputs.gathered
                                                : queuePostsOf(*m_inputs.posts);
    m_scheduled = gathered.scheduled;
    m_draftPosts = gathered.drafts;
    m_days = gathered.days;
    m_context = std::make_shared<QueueRowContext>(
        QueueRowContext { m_inputs.networks, m_inputs.formatting, m_inputs.now, m_inputs.risksOf });
    rebuildWeek();
    rebuildList();
    Q_EMIT changed();
}

void QueueBoard::rebuildWeek()
{
    // The days are earliest first: the strip's seven are found, not every day counted.
    QHash<QDate, int> counts;
    const QDate end = m_weekStart.addDays(7);
    auto day = std::lower_bound(
        m_days.cbegin(), m_days.cend(), m_weekStart, [](const QueueDayGroup& group, QDate d) { return group.day < d; });
    for (; day != m_days.cend() && day->day < end; ++day)
        counts[day->day] += static_cast<int>(day->posts.size());
    m_week->setRows(queueWeekCells(m_weekStart, counts, today(), m_selectedDay, m_compact));
}

void QueueBoard::rebuildList()
{
    auto headings = std::make_shared<QueueHeadings>();
    headings->formatting = m_inputs.formatting;
    headings->now = m_inputs.now;
    headings->days = queueListedDays(m_days, m_selectedDay);
    m_listed = 0;
    for (const QueueDayGroup& group : std::as_const(headings->days))
        m_listed += group.posts.size();
    if (m_list->rowCount() == 0) {
        // An empty list is filled at once, its rows made when a view reads them.
        m_list->setListing(
            std::make_shared<const QueueListing>(headings->days, m_draftPosts, m_draftColumns, m_context), headings);
        return;
    }

    // The rows' texts are worked out when a view first reads them. A row keeps what it worked out while its
    // post and inputs stay; one not read yet takes its new post in place.
    QHash<QString, std::shared_ptr<QueueShown>> before;
    for (const QueueListRow& row : m_list->rows()) {
        if (row.shown)
            before.insert(row.shown->post->id, row.shown);
        for (const QueueDraftRow& draft : row.drafts)
            before.insert(draft.shown->post->id, draft.shown);
    }
    const auto shownOf = [&](const PostPtr& post) {
        const std::shared_ptr<QueueShown> kept = before.take(post->id);
        if (kept && kept->post == post && kept->context == m_context)
            return kept;
        if (kept && !kept->read()) {
            kept->post = post;
            kept->context = m_context;
            return kept;
        }
        return std::make_shared<QueueShown>(QueueShown { post, m_context, std::nullopt, std::nullopt });
    };

    QList<QueueListRow> rows;
    for (const QueueDayGroup& group : std::as_const(headings->days)) {
        const QString section = group.day.toString(Qt::ISODate);
        for (const PostPtr& post : group.posts) {
            QueueListRow row;
            row.section = section;
            row.shown = shownOf(post);
            row.last = post == group.posts.last();
            rows.append(std::move(row));
        }
    }

    for (qsizetype first = 0; first < m_draftPosts.size(); first += m_draftColumns) {
        QueueListRow line;
        line.section = queueDraftsSection();
        line.line = static_cast<int>(first / m_draftColumns);
        for (qsizetype i = first; i < std::min(first + m_draftColumns, m_draftPosts.size()); ++i)
            line.drafts.append(QueueDraftRow { shownOf(m_draftPosts[i]) });
        line.last = first + m_draftColumns >= m_draftPosts.size();
        rows.append(std::move(line));
    }
    m_list->setList(rows, std::move(headings));
}

} // namespace pelmora

#include "moc_queue_board.cpp"
