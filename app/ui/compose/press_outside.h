#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// Tells of a press in the window outside `target` and `keep` that does not land in a text field: the
/// floating character panel closes on it, while a click into another field keeps it open.
class PressOutside : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY changed)
    /// Another item a press in counts as inside (the button that opens the panel toggles it itself).
    Q_PROPERTY(QQuickItem* keep READ keep WRITE setKeep NOTIFY changed)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)

public:
    explicit PressOutside(QObject* parent = nullptr);

    QQuickItem* target() const { return m_target; }
    void setTarget(QQuickItem* target);
    QQuickItem* keep() const { return m_keep; }
    void setKeep(QQuickItem* keep);
    bool active() const { return m_active; }
    void setActive(bool active);

    /// Whether a press at the window's point counts as outside: not in `target` or `keep`, nor in a text field.
    bool isOutside(const QPointF& scenePoint) const;

Q_SIGNALS:
    void changed();
    void pressedOutside();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch();

    QPointer<QQuickItem> m_target;
    QPointer<QQuickItem> m_keep;
    QPointer<QQuickWindow> m_window;
    bool m_active = false;
};

} // namespace pelmora
