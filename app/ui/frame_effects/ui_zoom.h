#pragma once

#include "zoom_scope.h"
#include "zoom_steps.h"

#include "util/delay.h"

#include <QPointer>
#include <QQuickWindow>

namespace pelmora {

/// The whole-interface zoom: Ctrl with "+", "-" and "0" and Ctrl with the mouse wheel change it, the new
/// percentage shows for a moment, and `zoomRequested` hands the new zoom to the owner, which stores it.
/// With `zoomEnabled` off (the phone build) the effective zoom is 1 and nothing is listened to.
class UiZoom : public ZoomScope {
    Q_OBJECT
    QML_NAMED_ELEMENT(UiZoomBase)
    Q_PROPERTY(double givenZoom READ givenZoom WRITE setGivenZoom NOTIFY givenZoomChanged)
    Q_PROPERTY(bool zoomEnabled READ zoomEnabled WRITE setZoomEnabled NOTIFY zoomEnabledChanged)
    Q_PROPERTY(bool labelShown READ labelShown NOTIFY labelShownChanged)
    Q_PROPERTY(QString labelText READ labelText NOTIFY zoomChanged)

public:
    explicit UiZoom(QQuickItem* parent = nullptr);
    ~UiZoom() override;

    double givenZoom() const { return m_given; }
    void setGivenZoom(double zoom);
    bool zoomEnabled() const { return m_enabled; }
    void setZoomEnabled(bool enabled);
    bool labelShown() const { return m_labelShown; }
    QString labelText() const { return zoomLabel(zoom()); }

    /// The wait of the label's 1200 ms (tests give a virtual one).
    void setDelay(Delay delay) { m_delay = std::move(delay); }

    /// Sets the zoom as the keys and the wheel do: shows the label, applies it and tells the owner.
    Q_INVOKABLE void setZoomByPerson(double zoom);

Q_SIGNALS:
    void givenZoomChanged();
    void zoomEnabledChanged();
    void labelShownChanged();
    /// The person changed the zoom.
    void zoomRequested(double zoom);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void componentComplete() override;

private:
    void startListening();
    void stopListening();
    void showLabel();
    QCoro::Task<void> hideLabelLater(quint64 generation);
    void updateEffective();

    double m_given = 1.0;
    double m_own = 1.0;
    bool m_enabled = true;
    bool m_labelShown = false;
    bool m_listening = false;
    quint64 m_labelGeneration = 0;
    WheelStepGate m_wheel;
    QPointer<QQuickWindow> m_window;
    Delay m_delay;
};

} // namespace pelmora
