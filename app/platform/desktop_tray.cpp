#include "platform/desktop_tray.h"

#include "platform/debug_console.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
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
    m_backend->setIcon(icon);
    apply();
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
