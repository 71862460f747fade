#pragma once

#include "state/app_state_link.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("state/app_state.h")

namespace pelmora {

class AppState;

/// The window size worth restoring from a stored {"width": w, "height": h}: none for a missing or
/// malformed one; otherwise at least the minimum and at most the available screen.
std::optional<QSize> restoredWindowSize(const QVariant& width, const QVariant& height, QSize minimum, QSize available);

/// Remembers the window's size in "window.json" of the data folder and restores it at the next start.
class WindowMemory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The application's state, whose data folder keeps the window's size.
    Q_PROPERTY(pelmora::AppState* state READ state WRITE setState NOTIFY stateChanged REQUIRED)
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    static inline const QString documentName = QStringLiteral("window.json");

    explicit WindowMemory(QObject* parent = nullptr);

    AppState* state() const;
    void setState(AppState* state);

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);

Q_SIGNALS:
    void stateChanged();
    void windowChanged();

private:
    void restore();
    void save();

    AppStateLink m_state;
    QPointer<QQuickWindow> m_window;
    QTimer m_saveTimer;
};

} // namespace pelmora
