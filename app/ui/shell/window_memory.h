#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("state/settings_operations/settings_operations.h")

namespace pelmora {

class SettingsOperations;

/// The window size worth restoring from a stored {"width": w, "height": h}: none for a missing or
/// malformed one; otherwise at least the minimum and at most the available screen.
std::optional<QSize> restoredWindowSize(const QVariant& width, const QVariant& height, QSize minimum, QSize available);

/// Remembers the window's size in "window.json" of the data folder and restores it at the next start.
class WindowMemory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// What the window asks of the open workspace, whose data folder keeps the window's size.
    Q_PROPERTY(
        pelmora::SettingsOperations* operations READ operations WRITE setOperations NOTIFY operationsChanged REQUIRED)
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit WindowMemory(QObject* parent = nullptr);

    SettingsOperations* operations() const;
    void setOperations(SettingsOperations* operations);

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);

Q_SIGNALS:
    void operationsChanged();
    void windowChanged();

private:
    void restore();
    void save();

    QPointer<SettingsOperations> m_operations;
    /// The size is restored from the first workspace only: a later one (a demo switch) leaves the window be.
    bool m_hadOperations = false;
    QPointer<QQuickWindow> m_window;
    QTimer m_saveTimer;
};

} // namespace pelmora
