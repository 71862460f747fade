#pragma once

#include "platform/tray_backend.h"

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <memory>

namespace pelmora {

/// The application's icon in the desktop's tray, with "Open" and "Quit", over the backend that draws it. It
/// shows only once both an icon is given and it is asked to show.
class DesktopTray : public QObject {
    Q_OBJECT

public:
    /// Over the backend that `make` builds.
    explicit DesktopTray(MakeTrayBackend make, QObject* parent = nullptr);
    ~DesktopTray() override;

    /// Whether the desktop has a tray to hold the icon now.
    bool available() const;
    /// Whether the icon is asked to show; the window goes into the tray only when it is.
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    void setIcon(const QIcon& icon);

Q_SIGNALS:
    /// "Open", or the icon itself activated: the window should come forward.
    void openRequested();
    /// "Quit" from the menu.
    void quitRequested();

private:
    void apply();

    std::unique_ptr<TrayBackend> m_backend;
    QIcon m_icon;
    bool m_shown = false;
};

/// This process's tray; none when the application is not a widgets one (the background task, the tests
/// of a core or GUI application), which has no tray to offer, or when the tray's module is not beside the
/// App library.
DesktopTray* desktopTray();
/// Whether closing the window leaves PELMORA in this process's tray: its icon shows (the setting
/// "minimizeToTray" asks for it) and the desktop has a tray to hold it.
bool desktopTrayHoldsWindow();

} // namespace pelmora
