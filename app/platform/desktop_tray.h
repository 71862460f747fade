#pragma once

#include "platform/tray_backend.h"

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace pelmora {

/// The application's icon in the desktop's tray, with "Open" and "Quit", over the backend that draws it. It
/// shows only once both an icon is given and it is asked to show. While the host shows a run in it, its
/// tooltip says how the run goes and a picture of the run lies over the icon's corner.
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
    /// Shows a run: the tooltip, and the overlay laid over the lower right of the icon.
    void showActivity(const QString& toolTip, const QImage& overlay);
    /// Back to the icon alone and the application's name.
    void clearActivity();
    QString toolTip() const;
    /// The icon as the backend is given it, overlay included.
    QIcon shownIcon() const { return m_shownIcon; }

Q_SIGNALS:
    /// "Open", or the icon itself activated: the window should come forward.
    void openRequested();
    /// "Quit" from the menu.
    void quitRequested();

private:
    void apply();
    void showIcon();

    std::unique_ptr<TrayBackend> m_backend;
    QIcon m_icon;
    QIcon m_shownIcon;
    QString m_activityToolTip;
    QImage m_overlay;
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
