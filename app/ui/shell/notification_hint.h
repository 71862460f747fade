#pragma once

#include "state/app_state.h"
#include "state/workspace_watch.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// One notification hint line: under a schedule picker (`forSchedule`) or in the publish progress sheet.
/// The first line shown while notifications were never asked for claims the one-time hint and records
/// "notificationHintShownAt"; a blocked access shows under every schedule picker.
class NotificationHintState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(pelmora::AppState* state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(bool forSchedule READ forSchedule WRITE setForSchedule NOTIFY changed)
    /// The line's text; empty: the line shows nothing.
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString action READ action NOTIFY changed)

public:
    explicit NotificationHintState(QObject* parent = nullptr);

    AppState* state() const { return m_state; }
    void setState(AppState* state);
    bool forSchedule() const { return m_forSchedule; }
    void setForSchedule(bool forSchedule);
    QString text() const;
    QString action() const;
    bool claimed() const { return m_claimed; }

    /// The line's button: turns notifications on and tells how it went through `toast`.
    Q_INVOKABLE void press();

Q_SIGNALS:
    void stateChanged();
    void changed();
    void toast(const QString& message, const QString& icon);

private:
    void follow();
    void build();
    std::optional<NotificationHint> hint() const;
    QCoro::Task<void> turnOn();

    QPointer<AppState> m_state;
    WorkspaceWatch m_watches;
    bool m_forSchedule = false;
    bool m_claimed = false;
};

} // namespace pelmora
