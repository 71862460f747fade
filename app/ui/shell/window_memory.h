#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("state/workspace_parts.h")

namespace pelmora {

class WorkspaceParts;

/// The window size worth restoring from a stored {"width": w, "height": h}: none for a missing or
/// malformed one; otherwise at least the minimum and at most the available screen.
std::optional<QSize> restoredWindowSize(const QVariant& width, const QVariant& height, QSize minimum, QSize available);

/// Remembers the window's size in "window.json" of the data folder and restores it at the next start.
class WindowMemory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The open workspace's parts, whose data folder keeps the window's size.
    Q_PROPERTY(pelmora::WorkspaceParts* parts READ parts WRITE setParts NOTIFY partsChanged REQUIRED)
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    static inline const QString documentName = QStringLiteral("window.json");

    explicit WindowMemory(QObject* parent = nullptr);

    WorkspaceParts* parts() const;
    void setParts(WorkspaceParts* parts);

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);

Q_SIGNALS:
    void partsChanged();
    void windowChanged();

private:
    void restore();
    void save();

    QPointer<WorkspaceParts> m_parts;
    /// The size is restored from the first workspace only: a later one (a demo switch) leaves the window be.
    bool m_hadParts = false;
    QPointer<QQuickWindow> m_window;
    QTimer m_saveTimer;
};

} // namespace pelmora
