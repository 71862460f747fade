#include "platform/platform_facts.h"

#include "platform/desktop_tray.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

namespace pelmora {

QString publishProcessIdentity()
{
    return QString::number(QCoreApplication::applicationPid());
}

QString deviceHostName()
{
    return QSysInfo::machineHostName();
}

QString picturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

QCoro::Task<void> DesktopIntegration::firstStart()
{
    co_return;
}

QCoro::Task<void> DesktopIntegration::secondStart()
{
    co_return;
}

QCoro::Task<void> DesktopIntegration::afterFirstFrame()
{
    co_return;
}

QCoro::Task<void> DesktopIntegration::minimizeToTrayChanged(bool minimizeToTray)
{
    if (DesktopTray* tray = desktopTray())
        tray->setShown(minimizeToTray);
    co_return;
}

QCoro::Task<void> DesktopIntegration::beforeNotificationIntent()
{
    co_return;
}

QCoro::Task<void> DesktopIntegration::beforeHandoff()
{
    co_return;
}

DesktopIntegration& desktopIntegration()
{
    static DesktopIntegration integration;
    return integration;
}

} // namespace pelmora
