#include "platform/desktop_tray.h"

#include "platform/debug_console.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QPainter>
#include <QPixmap>
#include <QString>

#include <dlfcn.h>

namespace pelmora {

DesktopTray::DesktopTray(MakeTrayBackend make, QObject* parent)
    : QObject(parent)
{
    TrayCallbacks callbacks;
    callbacks.open = [this] { Q_EMIT openRequested(); };
    callbacks.quit = [this] { Q_EMIT quitRequested(); };
    m_backend.reset(make(std::move(callbacks)));
}

DesktopTray::~DesktopTray() = default;

bool DesktopTray::available() const
{
    return m_backend->available();
}

void DesktopTray::setShown(bool shown)
{
    m_shown = shown;
    apply();
}

void DesktopTray::setIcon(const QIcon& icon)
{
    m_icon = icon;
    showIcon();
    apply();
}

void DesktopTray::showActivity(const QString& toolTip, const QImage& overlay)
{
    m_activityToolTip = toolTip;
    m_overlay = overlay;
    m_backend->setToolTip(this->toolTip());
    showIcon();
}

void DesktopTray::clearActivity()
{
    showActivity(QString(), QImage());
}

QString DesktopTray::toolTip() const
{
    return m_activityToolTip.isEmpty() ? QStringLiteral("PELMORA") : m_activityToolTip;
}

void DesktopTray::showIcon()
{
    if (m_overlay.isNull() || m_icon.isNull()) {
        m_shownIcon = m_icon;
    } else {
        // Drawn at the sizes trays ask for; the overlay covers the lower right, 60 % of the side.
        QIcon composed;
        for (const int side : { 16, 22, 24, 32, 48, 64 }) {
            QPixmap picture = m_icon.pixmap(QSize(side, side));
            if (picture.isNull())
                continue;
            picture.setDevicePixelRatio(1);
            picture = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const int corner = (side * 3 + 4) / 5;
            painter.drawImage(QRect(side - corner, side - corner, corner, corner), m_overlay);
            painter.end();
            composed.addPixmap(picture);
        }
        m_shownIcon = composed;
    }
    m_backend->setIcon(m_shownIcon);
}

void DesktopTray::apply()
{
    // Qt warns about an icon asked to show without a picture.
    m_backend->setVisible(m_shown && !m_icon.isNull());
}

namespace {

// The tray's module, beside the library (or program) this code is linked into.
MakeTrayBackend trayModule()
{
    static const MakeTrayBackend make = []() -> MakeTrayBackend {
        Dl_info here {};
        if (!dladdr(reinterpret_cast<void*>(&trayModule), &here) || !here.dli_fname)
            return nullptr;
        const QString path
            = QFileInfo(QString::fromLocal8Bit(here.dli_fname)).absolutePath() + QStringLiteral("/libpelmora_tray.so");
        // Kept loaded for the process: the tray's objects come from it.
        static QLibrary module(path);
        auto* made = reinterpret_cast<MakeTrayBackend>(module.resolve("pelmora_make_tray_backend"));
        if (!made)
            debugPrint(QStringLiteral("No tray: ") + module.errorString());
        return made;
    }();
    return make;
}

} // namespace

DesktopTray* desktopTray()
{
    // Qt's tray needs a widgets application; asked by name, so that nothing here maps Qt Widgets.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !application->inherits("QApplication"))
        return nullptr;
    // Owned by the application, so that it goes before Qt's D-Bus connections do.
    static QPointer<DesktopTray> tray;
    if (!tray) {
        const MakeTrayBackend make = trayModule();
        if (!make)
            return nullptr;
        tray = new DesktopTray(make, application);
    }
    return tray;
}

bool desktopTrayHoldsWindow()
{
    const DesktopTray* tray = desktopTray();
    return tray && tray->shown() && tray->available();
}

} // namespace pelmora

#include "moc_desktop_tray.cpp"
