/*
 * Turns the queue's posts into list rows, day headings and draft lines, and works out their texts
 * when they are first read. A listing finds a row by arithmetic over the days' starts and the
 * drafts' lines. The list model either reads through such a listing or holds whole rows in its
 * keyed base, and m_listing says which. An empty model filled by setListing starts with the
 * listing; rows() then moves it to whole rows, which rowOf and setList rely on. The const readers
 * fill mutable caches, so a read can change what is stored.
 */
#include "queue_models.h"

#include "publish/publish_options.h"
#include "publish/retry_wait.h"
#include "state/results/retry_words.h"
#include "util/work_counts.h"

#include <algorithm>

namespace pelmora {

// Thumbs are compared by their number alone. The sameRow methods compare the posts themselves
// first, so there both cards come from one post.
bool samePostCard(const PostCardView& a, const PostCardView& b)
{
    return a.postId == b.postId && a.status == b.status && a.networks == b.networks
        && a.targetStatuses == b.targetStatuses && a.title == b.title && a.excerpt == b.excerpt
        && a.excerptFaint == b.excerptFaint && a.timeText == b.timeText && a.thumbs.size() == b.thumbs.size()
        && a.overflow == b.overflow;
}

const PostCardView& QueueShown::cardView() const
{
    // Made once and kept: a context put in after the first read would not show in the card.
    if (!card)
        card = postCardView(*post, context->networks, context->formatting);
    return *card;
}

const QueueMomentView& QueueShown::momentView() const
{
    if (!moment) {
        QueueMomentView view;
        // A post back in the queue after a failure goes out again at its retry, not at its old time.
        const std::optional<DateTime> retry = nextRetryAt(*post, PublishOptions {}.retryBackoff);
        // The argument of value_or is evaluated even when there is a retry, so the post needs a
        // scheduled time in both cases. queueScheduledPosts lets through only posts that have one.
        const DateTime at = retry.value_or(*post->scheduledAt);
        view.clock = context->formatting.clock(at);
        // A retry counts as due soon however far off it is.
        view.dueSoon = retry || queueDueSoon(at, context->now);
        if (retry)
            view.soon = QStringLiteral("Will retry");
        else if (view.dueSoon)
            view.soon = inFuture(at, context->formatting.use24Hour, context->now);
        if (context->risksOf)
            view.risks = signInRiskNotesView(context->risksOf(*post));
        // Why it is back, and when it goes out again.
        const QString retryLine = postRetryWaitLine(*post, context->now, context->formatting.use24Hour, {});
        // The retry line goes above the sign-in risks, and its fill replaces the one they came
        // with.
        if (!retryLine.isEmpty()) {
            view.risks.fill = QStringLiteral("warningSoft");
            view.risks.lines.prepend(
                SignInRiskLineView { QStringLiteral("refresh"), QStringLiteral("warning"), retryLine });
        }
        moment = std::move(view);
    }
    return *moment;
}

bool QueueDraftsModel::sameRow(const QueueDraftRow& a, const QueueDraftRow& b) const
{
    if (a.shown == b.shown)
        return true;
    // The posts are compared first because comparing the cards works both of them out.
    return a.post() == b.post() && samePostCard(a.card(), b.card());
}

QString QueueListRow::key() const
{
    return draftLine() ? QStringLiteral("drafts:%1").arg(line) : QStringLiteral("post:") + postId();
}

QStringList QueueListRow::draftIds() const
{
    QStringList ids;
    for (const QueueDraftRow& draft : drafts)
        ids.append(draft.postId());
    return ids;
}

bool QueueListModel::sameRow(const QueueListRow& a, const QueueListRow& b) const
{
    // A line's drafts change in its own model; the line itself shows only which drafts it holds.
    if (a.draftLine())
        return a.last == b.last && a.draftIds() == b.draftIds();
    if (a.section != b.section || a.last != b.last)
        return false;
    // A row nobody has read took its new inputs in place: there is nothing to tell.
    if (a.shown == b.shown)
        return true;
    // Reached only when the two rows hold separate QueueShown objects; both cards, and if those
    // match both moments, are then worked out to compare them.
    return a.post() == b.post() && samePostCard(a.shown->cardView(), b.shown->cardView())
        && a.shown->momentView() == b.shown->momentView();
}

std::optional<QueueDayHeading> QueueHeadings::of(const QString& section) const
{
    const auto made = m_made.constFind(section);
    if (made != m_made.cend())
        return *made;
    const QDate date = QDate::fromString(section, Qt::ISODate);
    // The date has to give back the very text asked for, so a section such as "drafts" or another
    // spelling of a day gets no heading and no entry in m_made.
    if (!date.isValid() || date.toString(Qt::ISODate) != section)
        return std::nullopt;
    // A binary search, so days must be in ascending order. It stops at the first day not before
    // the date, which may be a later one: with 3 and 5 May listed, asking for 4 May lands on 5
    // May, and the next test turns that into none.
    const auto day = std::lower_bound(
        days.cbegin(), days.cend(), date, [](const QueueDayGroup& group, QDate d) { return group.day < d; });
    if (day == days.cend() || day->day != date)
        return std::nullopt;
    const QueueDayHeading heading { queueDayHeading(day->day, formatting, now), queuePostCount(day->posts.size()) };
    m_made.insert(section, heading);
    return heading;
}

QVariantMap QueueListModel::headings() const
{
    QVariantMap map;
    if (!m_headings)
        return map;
    for (const QueueDayGroup& group : m_headings->days) {
        const QString section = group.day.toString(Qt::ISODate);
        // The section comes from a listed day, so of() finds it as long as the days are in order;
        // the dereference rests on that.
        map.insert(section, QVariant::fromValue(*m_headings->of(section)));
    }
    return map;
}

QueueListing::QueueListing(QList<QueueDayGroup> listedDays, QList<PostPtr> draftPosts, int draftColumns,
    std::shared_ptr<const QueueRowContext> rowContext)
    : days(std::move(listedDays))
    , drafts(std::move(draftPosts))
    , columns(std::max(1, draftColumns))
    , context(std::move(rowContext))
{
    // The starts are running totals: days of 3, 1 and 2 posts give starts 0, 3 and 4 and 6
    // scheduled rows. rowAt searches them to get from a row back to its day.
    starts.reserve(days.size());
    for (const QueueDayGroup& group : days) {
        starts.append(scheduledRows);
        scheduledRows += group.posts.size();
    }
}

qsizetype QueueListing::lines() const
{
    // Rounds up, so a part-filled line counts: 7 drafts in 3 columns give (7 + 2) / 3 = 3 lines,
    // and no drafts give none. The constructor keeps columns at 1 or more, so the division holds.
    return (drafts.size() + columns - 1) / columns;
}

// The row must lie from 0 up to count() - 1; nothing here checks it.
QueueListRow QueueListing::rowAt(qsizetype row) const
{
    const auto shownOf = [this](const PostPtr& post) {
        return std::make_shared<QueueShown>(QueueShown { post, context, std::nullopt, std::nullopt });
    };
    QueueListRow made;
    if (row < scheduledRows) {
        // The day is the last one that starts at or before the row. With starts 0, 3 and 4, row 5
        // finds no later start, so it is day 2, and its post is 5 - 4 = 1, the last of that day's
        // two.
        const qsizetype day = std::upper_bound(starts.cbegin(), starts.cend(), row) - starts.cbegin() - 1;
        const QueueDayGroup& group = days[day];
        const qsizetype at = row - starts[day];
        made.section = group.day.toString(Qt::ISODate);
        made.shown = shownOf(group.posts[at]);
        made.last = at == group.posts.size() - 1;
        return made;
    }
    const qsizetype line = row - scheduledRows;
    const qsizetype first = line * columns;
    made.section = queueDraftsSection();
    made.line = static_cast<int>(line);
    for (qsizetype i = first; i < std::min(first + columns, drafts.size()); ++i)
        made.drafts.append(QueueDraftRow { shownOf(drafts[i]) });
    made.last = first + columns >= drafts.size();
    return made;
}

const QList<QueueListRow>& QueueListModel::rows() const
{
    if (m_listing) {
        // From now on the rows are kept whole: the ones not read yet are made.
        QList<QueueListRow> all;
        all.reserve(m_made.size());
        // A row already read is copied with its shared QueueShown, so the texts worked out for it
        // are kept. A reference got from rowAt before this point must not be used after m_made is
        // cleared.
        for (qsizetype i = 0; i < m_made.size(); ++i)
            all.append(m_made[i] ? *m_made[i] : m_listing->rowAt(i));
        m_listing.reset();
        m_made.clear();
        const_cast<QueueListModel*>(this)->adoptRows(std::move(all));
    }
    return KeyedRows::rows();
}

int QueueListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // m_made has a slot for each row, filled or not, so its size is the row count while the
    // listing is in use.
    return m_listing ? static_cast<int>(m_made.size()) : KeyedRows::rowCount(parent);
}

int QueueListModel::rowOf(const QString& key) const
{
    // The base searches its own rows, so a lookup by key first ends the use of the listing.
    rows();
    return KeyedRows::rowOf(key);
}

const QueueListRow& QueueListModel::rowAt(int row) const
{
    if (!m_listing)
        return KeyedRows::rows().at(row);
    // The slot holds a pointer, so the returned row stays where it is if the list of slots is
    // copied or moved. The row must be in range, which the callers check.
    std::shared_ptr<const QueueListRow>& made = m_made[row];
    if (!made)
        made = std::make_shared<const QueueListRow>(m_listing->rowAt(row));
    return *made;
}

void QueueListModel::takeHeadings(std::shared_ptr<const QueueHeadings> headings)
{
    // The headings in sight are read again: they may say another day ("Today") or count other posts.
    m_headings = std::move(headings);
    // Raised before the signal, so a binding that reads it in answer sees the new number.
    ++m_headingsRevision;
    Q_EMIT headingsChanged();
}

void QueueListModel::setListing(
    std::shared_ptr<const QueueListing> listing, std::shared_ptr<const QueueHeadings> headings)
{
    // Rows already present go through setList, which can compare them with the new ones. A missing
    // listing counts as an empty list.
    if (rowCount() > 0 || !listing) {
        QList<QueueListRow> all;
        for (qsizetype i = 0; listing && i < listing->count(); ++i)
            all.append(listing->rowAt(i));
        setList(all, std::move(headings));
        return;
    }
    counting::rowsWalked(1);
    for (const QPointer<QueueDraftsModel>& model : std::as_const(m_lines)) {
        // Deleted later rather than at once, as a view may still be using the model.
        if (model)
            model->deleteLater();
    }
    m_lines.clear();
    // The headings come before the rows, so a view that reads a row during the insert finds the
    // heading of its day.
    takeHeadings(std::move(headings));
    const qsizetype count = listing->count();
    if (count > 0) {
        // The last row is inclusive, so an empty listing must not get here. The listing is set
        // between the begin and end calls because rowCount() changes with it.
        beginInsertRows(QModelIndex(), 0, static_cast<int>(count - 1));
        m_listing = std::move(listing);
        m_made = QList<std::shared_ptr<const QueueListRow>>(count);
        endInsertRows();
        Q_EMIT countChanged();
    }
    setLoaded(true);
}

QVariant QueueListModel::headingOf(const QString& section) const
{
    const std::optional<QueueDayHeading> heading = m_headings ? m_headings->of(section) : std::nullopt;
    return heading ? QVariant::fromValue(*heading) : QVariant();
}

void QueueListModel::setList(const QList<QueueListRow>& rows, std::shared_ptr<const QueueHeadings> headings)
{
    // A line's drafts model is made when a view first asks for the line's drafts; a line made before
    // takes its drafts now.
    QHash<int, QPointer<QueueDraftsModel>> kept;
    for (const QueueListRow& row : rows) {
        if (!row.draftLine())
            continue;
        const QPointer<QueueDraftsModel> model = m_lines.value(row.line);
        if (!model)
            continue;
        // A line that stays listed keeps its model object and only gets new drafts, matched by the
        // line's number.
        model->setRows(row.drafts);
        kept.insert(row.line, model);
    }
    const QHash<int, QPointer<QueueDraftsModel>> gone = std::exchange(m_lines, kept);

    takeHeadings(std::move(headings));
    // A list filled from a listing keeps its rows whole from now on, then moves them.
    this->rows();
    setRows(rows);
    // A view may have asked for a line's drafts while the rows were moving: a model made then holds the
    // line's drafts as they are now.
    if (m_lines.size() > kept.size()) {
        for (const QueueListRow& row : this->rows()) {
            if (row.draftLine() && !kept.contains(row.line) && m_lines.contains(row.line)) {
                if (QueueDraftsModel* model = m_lines.value(row.line).data())
                    model->setRows(row.drafts);
            }
        }
    }
    setLoaded(true);
    // A line no longer listed lets its model go once its row is removed.
    for (auto it = gone.cbegin(); it != gone.cend(); ++it) {
        // gone also has the lines that were carried over; those are still in m_lines and are
        // passed over.
        if (!m_lines.contains(it.key()) && it.value())
            it.value()->deleteLater();
    }
}

QueueDraftsModel* QueueListModel::draftsOf(int line) const
{
    if (QueueDraftsModel* model = m_lines.value(line).data())
        return model;
    if (m_listing) {
        const qsizetype at = m_listing->scheduledRows + line;
        if (line < 0 || at >= m_made.size())
            return nullptr;
        auto* model = new QueueDraftsModel(const_cast<QueueListModel*>(this));
        model->setRows(rowAt(static_cast<int>(at)).drafts);
        m_lines.insert(line, model);
        return model;
    }
    for (const QueueListRow& row : rows()) {
        if (row.line != line)
            continue;
        auto* model = new QueueDraftsModel(const_cast<QueueListModel*>(this));
        model->setRows(row.drafts);
        m_lines.insert(line, model);
        return model;
    }
    return nullptr;
}

int QueueListModel::columnsAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return 1;
    const QueueListRow& at = rowAt(row);
    // A last line can be shorter than the others, so the width is the number of drafts it really
    // holds. Scheduled rows and rows out of range count as one column.
    return at.draftLine() ? std::max(1, static_cast<int>(at.drafts.size())) : 1;
}

ListSpot QueueListModel::keyStep(int key, int row, int column, int page) const
{
    return listKeyStep(
        key, row, column, rowCount(), [this](int at) { return columnsAt(at); }, page);
}

QVariant QueueListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QueueListRow& row = rowAt(index.row());
    // Answered before the gadget's properties, since QueueListRow has none for the model. A
    // scheduled row gives a null QObject pointer.
    if (role == firstExtraRole())
        return QVariant::fromValue(static_cast<QObject*>(row.draftLine() ? draftsOf(row.line) : nullptr));
    return gadgetRoleData(QueueListRow::staticMetaObject, &row, role);
}

QHash<int, QByteArray> QueueListModel::roleNames() const
{
    QHash<int, QByteArray> names = KeyedRows::roleNames();
    // data() tests for this same role number, so the two have to change together.
    names.insert(firstExtraRole(), "drafts");
    return names;
}

} // namespace pelmora

#include "moc_queue_models.cpp"
