#pragma once

#include "queue_rules.h"

#include "state/keyed_list_model.h"
#include "ui/compose/sign_in_risk_views.h"
#include "widgets/post_card.h"

#include <QHash>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// One scheduled post in the agenda.
struct QueueAgendaRow {
    Q_GADGET
    Q_PROPERTY(QString postId READ postId CONSTANT)
    Q_PROPERTY(pelmora::PostCardView card MEMBER card CONSTANT)
    Q_PROPERTY(QString clock MEMBER clock CONSTANT)
    Q_PROPERTY(bool dueSoon MEMBER dueSoon CONSTANT)
    Q_PROPERTY(QString soon MEMBER soon CONSTANT)
    Q_PROPERTY(bool last MEMBER last CONSTANT)
    Q_PROPERTY(pelmora::SignInRiskNotesView risks MEMBER risks CONSTANT)

public:
    PostPtr post;
    PostCardView card;
    /// The time of day of its moment.
    QString clock;
    bool dueSoon = false;
    /// How soon, shown only when due soon.
    QString soon;
    /// The last post of its day: no line down to a next row.
    bool last = false;
    SignInRiskNotesView risks;

    QString postId() const { return post->id; }
};

/// The posts of one day of the agenda, keyed by post id.
class QueueDayPostsModel : public KeyedRows<QueueAgendaRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const QueueAgendaRow& row) const override { return row.post->id; }
    bool sameRow(const QueueAgendaRow& a, const QueueAgendaRow& b) const override;
};

/// The heading of one day of the agenda.
struct QueueDayRow {
    Q_GADGET
    Q_PROPERTY(QString day READ dayText CONSTANT)
    Q_PROPERTY(QString heading MEMBER heading CONSTANT)
    Q_PROPERTY(QString countText MEMBER countText CONSTANT)

public:
    QDate day;
    QString heading;
    QString countText;

    QString dayText() const { return day.toString(Qt::ISODate); }
    friend bool operator==(const QueueDayRow&, const QueueDayRow&) = default;
};

/// The agenda: one row per day, keyed by the date, each with the model of its posts. A day keeps its posts
/// model for as long as it is listed, so that a post moving to another day leaves one and enters the other.
class QueueAgendaModel : public KeyedRows<QueueDayRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;

    /// Takes the new groups with their rows.
    void setGroups(const QList<std::pair<QueueDayRow, QList<QueueAgendaRow>>>& groups);
    /// The posts model of a day, or null when the day is not listed.
    QueueDayPostsModel* postsOf(QDate day) const;

    /// The row's roles and "posts", the day's posts model, which the model keeps and the row does not hold.
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const QueueDayRow& row) const override { return row.day.toString(Qt::ISODate); }
    bool sameRow(const QueueDayRow& a, const QueueDayRow& b) const override { return a == b; }

private:
    QHash<QDate, QPointer<QueueDayPostsModel>> m_posts;
};

/// The seven days of the week strip, keyed by the date.
class QueueWeekModel : public KeyedRows<QueueDayCell> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const QueueDayCell& row) const override { return row.day.toString(Qt::ISODate); }
    bool sameRow(const QueueDayCell& a, const QueueDayCell& b) const override { return a == b; }
};

/// One draft in the grid.
struct QueueDraftRow {
    Q_GADGET
    Q_PROPERTY(QString postId READ postId CONSTANT)
    Q_PROPERTY(pelmora::PostCardView card MEMBER card CONSTANT)

public:
    PostPtr post;
    PostCardView card;

    QString postId() const { return post->id; }
};

class QueueDraftsModel : public KeyedRows<QueueDraftRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const QueueDraftRow& row) const override { return row.post->id; }
    bool sameRow(const QueueDraftRow& a, const QueueDraftRow& b) const override;
};

/// Whether two cards show the same.
bool samePostCard(const PostCardView& a, const PostCardView& b);

} // namespace pelmora
