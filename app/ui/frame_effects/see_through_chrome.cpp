/*
 * Picks the tint opacity at which the label colours stay readable over the part of the backdrop
 * beneath a bar. findBackdrop() resolves the item's backdrop and window, and has to run before
 * recompute() wherever either may have changed. recompute() turns the extent and insets into a
 * region, takes the samples under it and searches for the least opacity that meets the contrast
 * goal. The published tint is the larger of that opacity and the configured minimum.
 */
#include "see_through_chrome.h"

#include "app_backdrop.h"
#include "zoom_scope.h"

#include <QQmlInfo>
#include <QQuickWindow>

#include <algorithm>
#include <array>

namespace pelmora {

namespace {

PmColor chromeColourOf(const QColor& colour)
{
    return PmColor { colour.alphaF(), colour.redF(), colour.greenF(), colour.blueF() };
}

// Reports whether the value changed, so that writing an equal value again emits no signal and
// starts no recomputation.
template<typename T> bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

SeeThroughChrome::SeeThroughChrome(QQuickItem* parent)
    : QQuickItem(parent)
{
    // The setters only emit this signal, so this one connection is what keeps the tint current.
    connect(this, &SeeThroughChrome::inputsChanged, this, &SeeThroughChrome::recompute);
}

#define PELMORA_CHROME_SETTER(Name, Type, field)                                                                       \
    void SeeThroughChrome::Name(Type value)                                                                            \
    {                                                                                                                  \
        if (assign(field, value))                                                                                      \
            Q_EMIT inputsChanged();                                                                                    \
    }
PELMORA_CHROME_SETTER(setPlacement, Placement, m_placement)
PELMORA_CHROME_SETTER(setExtent, double, m_extent)
PELMORA_CHROME_SETTER(setMinimumOpacity, double, m_minimumOpacity)
PELMORA_CHROME_SETTER(setBlur, double, m_blur)
PELMORA_CHROME_SETTER(setChromeColor, const QColor&, m_chrome)
PELMORA_CHROME_SETTER(setChromeInk, const QColor&, m_chromeInk)
PELMORA_CHROME_SETTER(setChromeInkMuted, const QColor&, m_chromeInkMuted)
PELMORA_CHROME_SETTER(setHighContrast, bool, m_highContrast)
PELMORA_CHROME_SETTER(setBottomInset, double, m_bottomInset)
PELMORA_CHROME_SETTER(setLeftInset, double, m_leftInset)
#undef PELMORA_CHROME_SETTER

QString SeeThroughChrome::placementName() const
{
    return m_placement == Placement::side ? QStringLiteral("side") : QStringLiteral("bottom");
}

void SeeThroughChrome::setPlacementName(const QString& name)
{
    if (name == QLatin1String("side"))
        setPlacement(Placement::side);
    else if (name == QLatin1String("bottom"))
        setPlacement(Placement::bottom);
    else
        qmlWarning(this) << "A see-through chrome is placed at the \"bottom\" or the \"side\", not at \"" << name
                         << "\".";
}

// The inset adds to the extent: on an 800 x 600 screen, an extent of 80 and a bottom inset of 20
// give the strip from y = 500 down to 600.
QRectF SeeThroughChrome::regionOf(
    Placement placement, double extent, QSizeF screen, double bottomInset, double leftInset)
{
    if (placement == Placement::bottom) {
        const double top = screen.height() - extent - bottomInset;
        return QRectF(QPointF(0, top), QPointF(screen.width(), screen.height()));
    }
    return QRectF(0, 0, extent + leftInset, screen.height());
}

void SeeThroughChrome::componentComplete()
{
    QQuickItem::componentComplete();
    findBackdrop();
    recompute();
}

void SeeThroughChrome::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Changes during construction are skipped, since componentComplete() does the same two steps
    // once the properties are set.
    if ((change == ItemParentHasChanged || change == ItemSceneChange) && isComponentComplete()) {
        findBackdrop();
        recompute();
    }
}

void SeeThroughChrome::findBackdrop()
{
    AppBackdrop* backdrop = AppBackdrop::of(this);
    if (backdrop != m_backdrop) {
        // The old connections are cut while the pointer still names the old object; otherwise a
        // former backdrop, or below a former window, would go on triggering recompute().
        if (m_backdrop)
            disconnect(m_backdrop, nullptr, this, nullptr);
        m_backdrop = backdrop;
        if (backdrop)
            connect(backdrop, &AppBackdrop::samplingChanged, this, &SeeThroughChrome::recompute);
        Q_EMIT backdropChanged();
    }
    if (window() != m_window) {
        if (m_window)
            disconnect(m_window, nullptr, this, nullptr);
        m_window = window();
        if (m_window) {
            connect(m_window, &QWindow::widthChanged, this, &SeeThroughChrome::recompute);
            connect(m_window, &QWindow::heightChanged, this, &SeeThroughChrome::recompute);
        }
    }
}

QSizeF SeeThroughChrome::screenSize() const
{
    // The layout's screen: the window's size divided by the zoom.
    return m_window ? QSizeF(m_window->size()) / ZoomScope::of(this) : size();
}

void SeeThroughChrome::recompute()
{
    double tint = m_minimumOpacity;
    const std::optional<BackdropSampling> sampling = m_backdrop ? m_backdrop->sampling() : std::nullopt;
    if (sampling) {
        const QSizeF screen = screenSize();
        const QRectF region = regionOf(m_placement, m_extent, screen, m_bottomInset, m_leftInset);
        QColor scrim = m_chrome;
        // The search looks for the opacity itself, so the colour's own alpha must not enter it.
        scrim.setAlphaF(1);
        const Inputs inputs { *sampling, region, screen, scrim, m_chromeInk, m_chromeInkMuted,
            m_highContrast ? 7.0 : 4.5 };
        // The search may read the sampled pixels many times over, so it runs only when an input
        // differs. The minimum opacity is not among the inputs because it matters only in the max
        // below.
        if (m_lastInputs != inputs) {
            const std::array<PmColor, 2> texts { chromeColourOf(m_chromeInk), chromeColourOf(m_chromeInkMuted) };
            m_legible
                = legibleScrimOpacity(sampling->under(region, screen), chromeColourOf(scrim), texts, inputs.target);
            m_lastInputs = inputs;
        }
        // With a minimum of 0.6, a legible opacity of 0.3 leaves 0.6, while 0.75 raises the tint
        // to 0.75.
        tint = std::max(tint, m_legible);
    }
    const bool has = sampling.has_value();
    // Both properties share one signal, so it is emitted once, after both fields are set.
    if (tint != m_tint || has != m_hasSampling) {
        m_tint = tint;
        m_hasSampling = has;
        Q_EMIT tintOpacityChanged();
    }
}

} // namespace pelmora

#include "moc_see_through_chrome.cpp"
