#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

/// The window size worth restoring from a stored {"width": w, "height": h}: none for a missing or
/// malformed one; otherwise at least the minimum and at most the available screen.
std::optional<QSize> restoredWindowSize(const QVariant& width, const QVariant& height, QSize minimum, QSize available);

/// Remembers the window's size in "window.json" of the data folder and restores it at the next start.
class WindowMemory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    static inline const QString documentName = QStringLiteral("window.json");

    explicit WindowMemory(QObject* parent = nullptr);

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);

Q_SIGNALS:
    void windowChanged();

private:
    void restore();
    void save();

    QPointer<QQuickWindow> m_window;
    QTimer m_saveTimer;
};

} // namespace pelmora
