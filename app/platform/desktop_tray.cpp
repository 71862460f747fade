#include "platform/desktop_tray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace pelmora {

DesktopTray::DesktopTray(QObject* parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>())
    , m_icon(new QSystemTrayIcon(this))
{
    QAction* open = m_menu->addAction(QStringLiteral("Open"));
    QAction* quit = m_menu->addAction(QStringLiteral("Quit"));
    connect(open, &QAction::triggered, this, &DesktopTray::openRequested);
    connect(quit, &QAction::triggered, this, &DesktopTray::quitRequested);
    m_icon->setContextMenu(m_menu.get());
    m_icon->setToolTip(QStringLiteral("PELMORA"));
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The context menu has its own entries; a click or a double click opens the window.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT openRequested();
    });
}

DesktopTray::~DesktopTray()
{
    // The icon goes before the menu it points at.
    delete m_icon;
    m_icon = nullptr;
}

bool DesktopTray::available() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void DesktopTray::setShown(bool shown)
{
    m_shown = shown;
    apply();
}

void DesktopTray::setIcon(const QIcon& icon)
{
    m_icon->setIcon(icon);
    apply();
}

void DesktopTray::apply()
{
    // Qt warns about an icon asked to show without a picture.
    m_icon->setVisible(m_shown && !m_icon->icon().isNull());
}

DesktopTray* desktopTray()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    // Owned by the application, so that it goes before Qt's D-Bus connections do.
    static QPointer<DesktopTray> tray;
    if (!tray)
        tray = new DesktopTray(QCoreApplication::instance());
    return tray;
}

bool desktopTrayHoldsWindow()
{
    const DesktopTray* tray = desktopTray();
    return tray && tray->shown() && tray->available();
}

} // namespace pelmora

#include "moc_desktop_tray.cpp"
