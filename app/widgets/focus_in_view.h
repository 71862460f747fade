#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

/// Where a view that scrolls up and down (its content starting at `originY`) goes so that the span
/// [top, bottom] of its content is in sight, `margin` clear of its edges where there is room: none when the
/// span is in sight already. A span taller than the view shows its top.
std::optional<double> scrollToShow(
    double contentY, double originY, double viewHeight, double contentHeight, double top, double bottom, double margin);

/// Keeps the item with the keyboard focus in sight: when Tab moves the focus to a control scrolled out of
/// its page or list, the nearest view around it that scrolls up and down scrolls to it.
class FocusInView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    using QObject::QObject;

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    /// Scrolls the views around the item as far as it takes to show it.
    static void show(QQuickItem* item);

Q_SIGNALS:
    void windowChanged();

private:
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_watch;
};

} // namespace pelmora
