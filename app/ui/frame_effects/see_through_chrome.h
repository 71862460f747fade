/*
 * Computes an opacity for QML to draw with and has no painting code of its own. Property writes, a
 * new parent or window, and changes of the backdrop's sampling or the window's size all lead to
 * recompute(), which publishes tintOpacity and hasSampling together. The backdrop is looked up
 * from componentComplete() on, so until then the tint is just the minimum. The inputs and result
 * of the last search are kept, so that signals without a real change cost little.
 */
#pragma once

#include "app_backdrop.h"
#include "legibility.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>

namespace pelmora {

/// The navigation bar, rail or sidebar drawn translucent over the background picture: its tint is at
/// least `minimumOpacity`, and more where the navigation's label colours would not read over the part
/// of the picture beneath it.
class SeeThroughChrome : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(SeeThroughChromeBase)
    /// "bottom" (the bottom navigation bar) or "side" (the rail or the sidebar).
    Q_PROPERTY(QString placement READ placementName WRITE setPlacementName NOTIFY inputsChanged)
    Q_PROPERTY(double extent READ extent WRITE setExtent NOTIFY inputsChanged)
    Q_PROPERTY(double minimumOpacity READ minimumOpacity WRITE setMinimumOpacity NOTIFY inputsChanged)
    Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY inputsChanged)
    Q_PROPERTY(QColor chromeColor READ chromeColor WRITE setChromeColor NOTIFY inputsChanged)
    Q_PROPERTY(QColor chromeInk READ chromeInk WRITE setChromeInk NOTIFY inputsChanged)
    Q_PROPERTY(QColor chromeInkMuted READ chromeInkMuted WRITE setChromeInkMuted NOTIFY inputsChanged)
    Q_PROPERTY(bool highContrast READ highContrast WRITE setHighContrast NOTIFY inputsChanged)
    Q_PROPERTY(double bottomInset READ bottomInset WRITE setBottomInset NOTIFY inputsChanged)
    Q_PROPERTY(double leftInset READ leftInset WRITE setLeftInset NOTIFY inputsChanged)
    Q_PROPERTY(double tintOpacity READ tintOpacity NOTIFY tintOpacityChanged)
    Q_PROPERTY(bool hasSampling READ hasSampling NOTIFY tintOpacityChanged)
    /// The backdrop the chrome lies over (none outside one).
    Q_PROPERTY(pelmora::AppBackdrop* backdrop READ backdrop NOTIFY backdropChanged)

public:
    enum class Placement { bottom, side };

    explicit SeeThroughChrome(QQuickItem* parent = nullptr);

    Placement placement() const { return m_placement; }
    void setPlacement(Placement placement);
    QString placementName() const;
    void setPlacementName(const QString& name);
    double extent() const { return m_extent; }
    void setExtent(double extent);
    double minimumOpacity() const { return m_minimumOpacity; }
    void setMinimumOpacity(double opacity);
    double blur() const { return m_blur; }
    void setBlur(double blur);
    QColor chromeColor() const { return m_chrome; }
    void setChromeColor(const QColor& colour);
    QColor chromeInk() const { return m_chromeInk; }
    void setChromeInk(const QColor& colour);
    QColor chromeInkMuted() const { return m_chromeInkMuted; }
    void setChromeInkMuted(const QColor& colour);
    bool highContrast() const { return m_highContrast; }
    void setHighContrast(bool on);
    double bottomInset() const { return m_bottomInset; }
    void setBottomInset(double inset);
    double leftInset() const { return m_leftInset; }
    void setLeftInset(double inset);

    double tintOpacity() const { return m_tint; }
    // False without a backdrop or while it offers no sampling; the tint is then exactly the
    // minimum opacity.
    bool hasSampling() const { return m_hasSampling; }
    AppBackdrop* backdrop() const { return m_backdrop; }

    /// The part of a screen of the given size beneath the chrome.
    static QRectF regionOf(Placement placement, double extent, QSizeF screen, double bottomInset, double leftInset);

Q_SIGNALS:
    // Notifies for every writable property, so a binding on one of them is also evaluated again
    // when another changes.
    void inputsChanged();
    void tintOpacityChanged();
    void backdropChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void recompute();
    // Call it before recompute(), which reads the pointers set here.
    void findBackdrop();
    QSizeF screenSize() const;

    Placement m_placement = Placement::bottom;
    double m_extent = 0;
    double m_minimumOpacity = 0;
    // Not part of Inputs, so a new blur runs recompute() but does not by itself start a search.
    double m_blur = 0;
    QColor m_chrome = Qt::white;
    QColor m_chromeInk = Qt::black;
    QColor m_chromeInkMuted = Qt::darkGray;
    bool m_highContrast = false;
    double m_bottomInset = 0;
    double m_leftInset = 0;

    double m_tint = 0;
    bool m_hasSampling = false;
    // Neither the backdrop nor the window is owned; if one is destroyed first, its QPointer turns
    // null instead of dangling.
    QPointer<AppBackdrop> m_backdrop;
    QPointer<QQuickWindow> m_window;

    // All that the search result depends on. A value newly used by the search has to be added
    // here, or an outdated m_legible would be reused.
    struct Inputs {
        // Holding the sampling keeps its shared buffer alive, so a new buffer cannot get the same
        // address and pass for the old one in the comparison.
        BackdropSampling sampling;
        QRectF region;
        QSizeF screen;
        QColor scrim, ink, inkMuted;
        double target = 0;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    // Empty until the first search, which makes the first comparison fail and the search run.
    std::optional<Inputs> m_lastInputs;
    // The result belonging to m_lastInputs; it has no meaning while that is empty.
    double m_legible = 0;
};

} // namespace pelmora
