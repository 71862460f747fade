#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace pelmora {

/// The application's icon in the desktop's tray, with "Open" and "Quit". Qt speaks the StatusNotifierItem
/// protocol over D-Bus where the desktop runs a StatusNotifierWatcher, and the older XEmbed tray on X11
/// otherwise. It shows only once both an icon is given and it is asked to show.
class DesktopTray : public QObject {
    Q_OBJECT

public:
    explicit DesktopTray(QObject* parent = nullptr);
    ~DesktopTray() override;

    /// Whether the desktop has a tray to hold the icon now.
    bool available() const;
    /// Whether the icon is asked to show; the window goes into the tray only when it is.
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    void setIcon(const QIcon& icon);

    /// The menu's entries, for the tests that press them.
    QMenu* menu() const { return m_menu.get(); }

Q_SIGNALS:
    /// "Open", or the icon itself activated: the window should come forward.
    void openRequested();
    /// "Quit" from the menu.
    void quitRequested();

private:
    void apply();

    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
    bool m_shown = false;
};

/// This process's tray; none when the application is not a widgets one (the background task, the tests
/// of a core or GUI application), which has no tray to offer.
DesktopTray* desktopTray();
/// Whether closing the window leaves PELMORA in this process's tray: its icon shows (the setting
/// "minimizeToTray" asks for it) and the desktop has a tray to hold it.
bool desktopTrayHoldsWindow();

} // namespace pelmora
