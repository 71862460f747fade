#include "system_desktop.h"

#include "platform/desktop_tray.h"
#include "platform/publish_timer.h"
#include "state/accounts/account_connection.h"
#include "state/time_formatting.h"
#include "toast_host.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>

namespace pelmora {

namespace {

class SystemDesktop final : public DesktopActions {
public:
    bool openAddress(const QUrl& address) override { return openInBrowser(address); }

    void copyText(const QString& text) override
    {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    }

    bool keepsRunningInTray() const override { return desktopTrayHoldsWindow(); }
    PublishTimerWatch* publishTimer() const override { return publishTimerWatch(); }
    bool prefers24HourClock() const override { return platformPrefers24HourClock(); }
    QString deviceLabel() const override { return connectionDeviceLabel(); }

    void toast(QObject* context, const QString& message, const QString& icon, const QString& actionLabel,
        std::function<void()> action) override
    {
        if (ToastHost* host = ToastHost::of(qobject_cast<QQuickItem*>(context)))
            host->showToast(message, icon, actionLabel, std::move(action), std::nullopt);
    }
};

} // namespace

std::shared_ptr<DesktopActions> systemDesktop()
{
    static const std::shared_ptr<DesktopActions> desktop = std::make_shared<SystemDesktop>();
    return desktop;
}

} // namespace pelmora
