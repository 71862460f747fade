// The tray on Qt Widgets: QSystemTrayIcon speaks the StatusNotifierItem protocol over D-Bus where the
// desktop runs a StatusNotifierWatcher, and the older XEmbed tray on X11 otherwise.
#include "platform/tray_backend.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>
#include <utility>

namespace pelmora {
namespace {

class WidgetsTrayBackend final : public TrayBackend {
public:
    explicit WidgetsTrayBackend(TrayCallbacks callbacks)
        : m_callbacks(std::move(callbacks))
        , m_menu(std::make_unique<QMenu>())
        , m_icon(std::make_unique<QSystemTrayIcon>())
    {
        QAction* open = m_menu->addAction(QStringLiteral("Open"));
        QAction* quit = m_menu->addAction(QStringLiteral("Quit"));
        QObject::connect(open, &QAction::triggered, m_icon.get(), [this] { m_callbacks.open(); });
        QObject::connect(quit, &QAction::triggered, m_icon.get(), [this] { m_callbacks.quit(); });
        m_icon->setContextMenu(m_menu.get());
        m_icon->setToolTip(QStringLiteral("PELMORA"));
        QObject::connect(
            m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(), [this](QSystemTrayIcon::ActivationReason reason) {
                // The context menu has its own entries; a click or a double click opens the window.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    m_callbacks.open();
            });
    }
    ~WidgetsTrayBackend() override
    {
        // The icon goes before the menu it points at.
        m_icon.reset();
    }

    bool available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void setIcon(const QIcon& icon) override { m_icon->setIcon(icon); }
    void setToolTip(const QString& text) override { m_icon->setToolTip(text); }
    void setVisible(bool visible) override { m_icon->setVisible(visible); }

private:
    TrayCallbacks m_callbacks;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace
} // namespace pelmora

extern "C" Q_DECL_EXPORT pelmora::TrayBackend* pelmora_make_tray_backend(pelmora::TrayCallbacks callbacks)
{
    return new pelmora::WidgetsTrayBackend(std::move(callbacks));
}
