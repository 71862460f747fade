#pragma once

#include "queue_digest.h"
#include "queue_models.h"

#include "state/time_formatting.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// What the queue is built from, as things stand.
struct QueueInputs {
    /// The saved posts; none while they are still loading.
    std::optional<QList<PostPtr>> posts;
    /// The queue's posts of `posts`, when gathered already; read from `posts` when not.
    std::shared_ptr<const QueuePosts> gathered;
    /// The network of each account that still exists, by account id.
    AccountNetworks networks;
    TimeFormatting formatting;
    DateTime now;
    /// The sign-in risks of a scheduled post.
    std::function<QList<SignInRisk>(const Post&)> risksOf;
    /// What publishes besides the open window.
    QueueBackground background;
};

/// The queue's page as the person moves through it: the week strip with its first day and selected day,
/// the list of the agenda's posts by day and of the drafts in lines, the header's words and which body shows. It owns
/// no posts: every `update` rebuilds it from the inputs, and the models move from one build to the next row by row;
/// a row's texts are worked out when a view first reads it.
class QueueBoard : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString infoLine READ infoLine NOTIFY changed)
    Q_PROPERTY(QString emptyBody READ emptyBody NOTIFY changed)
    /// The publishing timer can be turned on from the queue.
    Q_PROPERTY(bool timerCanTurnOn READ timerCanTurnOn NOTIFY changed)
    Q_PROPERTY(QString turnOnTimerLabel READ turnOnTimerLabel CONSTANT)
    /// "empty" (nothing scheduled at all), "agenda", or "nothingOnDay" (a selected day without posts).
    Q_PROPERTY(QString agendaState READ agendaState NOTIFY changed)
    Q_PROPERTY(QString nothingOnDayTitle READ nothingOnDayTitle NOTIFY changed)
    Q_PROPERTY(bool hasDrafts READ hasDrafts NOTIFY changed)
    Q_PROPERTY(bool canMoveEarlier READ canMoveEarlier NOTIFY changed)
    /// The selected day as "yyyy-MM-dd"; empty when none.
    Q_PROPERTY(QString selectedDay READ selectedDayText NOTIFY changed)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY compactChanged)
    Q_PROPERTY(int weekButtonSize READ weekButtonSize NOTIFY compactChanged)
    Q_PROPERTY(pelmora::QueueWeekModel* week READ week CONSTANT)
    /// The width of the list's column, which sets the drafts grid's columns.
    Q_PROPERTY(double columnWidth READ columnWidth WRITE setColumnWidth NOTIFY columnsChanged)
    /// Drafts side by side in a line: as many tiles of 360 as fit, 12 apart, at most two.
    Q_PROPERTY(int draftColumns READ draftColumns NOTIFY columnsChanged)
    Q_PROPERTY(pelmora::QueueListModel* list READ list CONSTANT)

public:
    /// The strip starts at today's date.
    explicit QueueBoard(QDate today, QObject* parent = nullptr);

    void update(QueueInputs inputs);

    bool loaded() const { return m_inputs.posts.has_value(); }
    QString subtitle() const;
    QString infoLine() const { return queueInfoLine(m_inputs.background); }
    QString emptyBody() const { return queueEmptyBody(m_inputs.background); }
    bool timerCanTurnOn() const { return m_inputs.background.timerCanTurnOn; }
    QString turnOnTimerLabel() const { return queueTurnOnTimerLabel(); }
    QString agendaState() const;
    QString nothingOnDayTitle() const;
    bool hasDrafts() const { return !m_draftPosts.isEmpty(); }
    bool canMoveEarlier() const;
    QDate weekStart() const { return m_weekStart; }
    const std::optional<QDate>& selectedDay() const { return m_selectedDay; }
    QString selectedDayText() const;
    bool compact() const { return m_compact; }
    void setCompact(bool compact);
    int weekButtonSize() const { return m_compact ? 30 : 38; }
    QueueWeekModel* week() const { return m_week; }
    double columnWidth() const { return m_columnWidth; }
    void setColumnWidth(double width);
    int draftColumns() const { return m_draftColumns; }
    QueueListModel* list() const { return m_list; }
    /// The stored post of an id among those shown, or null.
    PostPtr postById(const QString& id) const;

    Q_INVOKABLE void moveEarlier() { moveWeek(-1); }
    Q_INVOKABLE void moveLater() { moveWeek(1); }
    void moveWeek(int weeks);
    /// A tap on a day cell, by "yyyy-MM-dd".
    Q_INVOKABLE void tapDay(const QString& day);
    void tapDay(QDate day);

Q_SIGNALS:
    void changed();
    void compactChanged();
    void columnsChanged();

private:
    QDate today() const;
    /// Works out the posts' days again, then the strip and the list.
    void takeInputs();
    void rebuildWeek();
    void rebuildList();

    QueueInputs m_inputs;
    QDate m_weekStart;
    std::optional<QDate> m_selectedDay;
    bool m_compact = false;
    double m_columnWidth = 980;
    int m_draftColumns = 2;
    QList<PostPtr> m_scheduled;
    QList<PostPtr> m_draftPosts;
    /// Every scheduled post by day.
    QList<QueueDayGroup> m_days;
    /// What the rows of the current inputs read their texts from.
    std::shared_ptr<const QueueRowContext> m_context;
    /// The scheduled posts the agenda lists.
    qsizetype m_listed = 0;
    QueueWeekModel* m_week;
    QueueListModel* m_list;
};

} // namespace pelmora
