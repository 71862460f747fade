#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace pelmora {

/// This process's identity in the publish journal: the operating-system process id as decimal text.
QString publishProcessIdentity();

/// The name of this device's host, as sync labels devices with it; "" when the system cannot tell.
QString deviceHostName();

/// The folder a picker of photos opens in: the person's Pictures folder (XDG_PICTURES_DIR), or their home
/// folder when that does not exist.
QString picturesFolder();

/// What the desktop does around the application's life: start-up, the tray, bringing the window forward.
/// Every hook completes at once; only the tray's does something so far.
class DesktopIntegration {
public:
    virtual ~DesktopIntegration() = default;

    /// Early in start-up, before the notifications and the data folder.
    virtual QCoro::Task<void> firstStart();
    /// Once the workspace is open, before the window shows.
    virtual QCoro::Task<void> secondStart();
    /// After the shell's first frame.
    virtual QCoro::Task<void> afterFirstFrame();
    /// The setting "minimizeToTray" changed (or became known with a workspace): the tray icon shows while
    /// it is on, in a widgets application; elsewhere nothing happens.
    virtual QCoro::Task<void> minimizeToTrayChanged(bool minimizeToTray);
    /// Before a notification's intent is acted on.
    virtual QCoro::Task<void> beforeNotificationIntent();
    /// Before the hand-off sheet is shown.
    virtual QCoro::Task<void> beforeHandoff();
};

/// The desktop integration of this platform.
DesktopIntegration& desktopIntegration();

} // namespace pelmora
