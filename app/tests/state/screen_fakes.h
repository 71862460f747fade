#pragma once

#include "state/desktop/desktop_actions.h"
#include "state/nav_router.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace pelmora::testing {

/// A desktop that records what the screens asked of it: the addresses opened, the texts copied.
class RecordingDesktop final : public DesktopActions {
public:
    /// A toast as it was asked for.
    struct Toast {
        QObject* context = nullptr;
        QString message;
        QString icon;
        QString actionLabel;
        std::function<void()> action;
    };

    QStringList opened;
    QStringList copied;
    QList<Toast> toasts;
    /// What the desktop's opener answers.
    bool opens = true;
    bool tray = false;
    PublishTimerWatch* timer = nullptr;
    bool use24Hour = true;
    QString device = QStringLiteral("desk (Linux)");

    bool openAddress(const QUrl& address) override
    {
        opened.append(address.toString());
        return opens;
    }
    void copyText(const QString& text) override { copied.append(text); }
    void toast(QObject* context, const QString& message, const QString& icon, const QString& actionLabel,
        std::function<void()> action) override
    {
        toasts.append({ context, message, icon, actionLabel, std::move(action) });
    }
    bool keepsRunningInTray() const override { return tray; }
    PublishTimerWatch* publishTimer() const override { return timer; }
    bool prefers24HourClock() const override { return use24Hour; }
    QString deviceLabel() const override { return device; }
};

/// A router that is at once wherever it is sent, and remembers every location in order.
class RecordingRouter final : public NavRouter {
public:
    QStringList went;

    QString currentLocation() const override { return m_location; }
    void go(const QString& location) override
    {
        went.append(location);
        m_location = location;
        Q_EMIT locationChanged();
    }

private:
    QString m_location = QStringLiteral("/");
};

} // namespace pelmora::testing
