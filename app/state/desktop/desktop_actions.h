#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace pelmora {

class PublishTimerWatch;

/// What a screen asks of the desktop it runs on: the browser, the clipboard, the tray and the publishing
/// timer. The application hands the desktop's own; tests hand one that records what was asked.
class DesktopActions {
public:
    virtual ~DesktopActions();

    /// Opens an address outside the application; false when nothing took it.
    virtual bool openAddress(const QUrl& address) = 0;
    /// Puts plain text on the clipboard.
    virtual void copyText(const QString& text) = 0;
    /// Closing the window leaves PELMORA running in the desktop's tray (the setting asks for it and there
    /// is a tray to hold it).
    virtual bool keepsRunningInTray() const = 0;
    /// The desktop's publishing timer, which publishes while PELMORA is closed; none where nothing can ask.
    virtual PublishTimerWatch* publishTimer() const = 0;
    /// The desktop's clock shows 24 hours; what the clock format "system" follows.
    virtual bool prefers24HourClock() const = 0;
    /// The name this device goes by where a setup copied from it says so: "desk (Linux)".
    virtual QString deviceLabel() const = 0;
    /// Shows a toast in the window of `context` (a screen's item), with an action when `actionLabel` is
    /// not empty; nothing when the context has no window.
    virtual void toast(QObject* context, const QString& message, const QString& icon, const QString& actionLabel,
        std::function<void()> action)
        = 0;
};

} // namespace pelmora
