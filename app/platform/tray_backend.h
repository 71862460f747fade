#pragma once

#include <functional>

class QIcon;
class QString;

namespace pelmora {

/// The tray's icon and menu as the toolkit that draws them offers them. Qt's tray lives in Qt Widgets, which
/// only a widgets application uses: the backend is built as a module of its own (libpelmora_tray.so, beside
/// the App library) and loaded when a tray is first asked for, so that a process without one (the phone,
/// the background task, a host on a plain GUI application) never maps Qt Widgets.
class TrayBackend {
public:
    virtual ~TrayBackend() = default;

    /// Whether the desktop has a tray to hold the icon now.
    virtual bool available() const = 0;
    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    /// Shows the icon, or takes it out of the tray.
    virtual void setVisible(bool visible) = 0;
};

/// What the backend's menu entries and icon report back.
struct TrayCallbacks {
    /// "Open", or the icon itself activated.
    std::function<void()> open;
    /// "Quit" from the menu.
    std::function<void()> quit;
};

/// The module's one entry point; the caller owns the backend it makes.
using MakeTrayBackend = TrayBackend* (*)(TrayCallbacks callbacks);

} // namespace pelmora

/// Made by libpelmora_tray.so.
extern "C" pelmora::TrayBackend* pelmora_make_tray_backend(pelmora::TrayCallbacks callbacks);
