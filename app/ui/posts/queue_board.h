#pragma once

#include "queue_models.h"

#include "state/time_formatting.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace pelmora {

/// What the queue is built from, as things stand.
struct QueueInputs {
    /// The saved posts; none while they are still loading.
    std::optional<QList<PostPtr>> posts;
    /// The network of each account that still exists, by account id.
    AccountNetworks networks;
    TimeFormatting formatting;
    DateTime now;
    /// The sign-in risks of a scheduled post.
    std::function<QList<SignInRisk>(const Post&)> risksOf;
};

/// The queue's page as the person moves through it: the week strip with its first day and selected day,
/// the agenda by day, the drafts, the header's words and which body shows. It owns no posts: every
/// `update` rebuilds it from the inputs, and the models move from one build to the next row by row.
class QueueBoard : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString infoLine READ infoLine CONSTANT)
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
    Q_PROPERTY(pelmora::QueueAgendaModel* agenda READ agenda CONSTANT)
    Q_PROPERTY(pelmora::QueueDraftsModel* drafts READ drafts CONSTANT)

public:
    /// The strip starts at today's date.
    explicit QueueBoard(QDate today, QObject* parent = nullptr);

    void update(QueueInputs inputs);

    bool loaded() const { return m_inputs.posts.has_value(); }
    QString subtitle() const;
    QString infoLine() const { return queueInfoLine(); }
    QString agendaState() const;
    QString nothingOnDayTitle() const;
    bool hasDrafts() const { return m_drafts->count() > 0; }
    bool canMoveEarlier() const;
    QDate weekStart() const { return m_weekStart; }
    const std::optional<QDate>& selectedDay() const { return m_selectedDay; }
    QString selectedDayText() const;
    bool compact() const { return m_compact; }
    void setCompact(bool compact);
    int weekButtonSize() const { return m_compact ? 30 : 38; }
    QueueWeekModel* week() const { return m_week; }
    QueueAgendaModel* agenda() const { return m_agenda; }
    QueueDraftsModel* drafts() const { return m_drafts; }
    qsizetype scheduledCount() const { return m_scheduled.size(); }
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

private:
    QDate today() const;
    void rebuild();

    QueueInputs m_inputs;
    QDate m_weekStart;
    std::optional<QDate> m_selectedDay;
    bool m_compact = false;
    QList<PostPtr> m_scheduled;
    QList<PostPtr> m_draftPosts;
    QueueWeekModel* m_week;
    QueueAgendaModel* m_agenda;
    QueueDraftsModel* m_drafts;
};

} // namespace pelmora
