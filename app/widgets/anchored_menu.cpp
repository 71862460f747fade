/*
 * Works out where a menu's list goes beside its button and tracks, for the whole process, which
 * buttons have a list open. The placement, height and step functions are plain arithmetic without
 * state. The singleton's set changes through `opened` and `closed`, and its signal fires when the
 * set turns from empty to non-empty or back.
 */
#include "anchored_menu.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <algorithm>

namespace pelmora {

namespace {
constexpr double windowMargin = 8;
constexpr double anchorGap = 4;
constexpr double dividerHeight = 9;
constexpr double listPadding = 4;
} // namespace

AnchoredMenuPlacement anchoredMenuLayout(
    const QRectF& anchor, const QSizeF& window, double naturalHeight, double menuWidth, double maxMenuHeight)
{
    const double w = window.width();
    const double h = window.height();
    const double width = std::max(0.0, std::min(menuWidth, w - 2 * windowMargin));
    // The upper bound is raised to the margin because std::clamp needs it no smaller than the
    // lower one, which a very narrow window would break.
    const double left
        = std::clamp(anchor.right() - width, windowMargin, std::max(windowMargin, w - width - windowMargin));
    const double roomBelow = std::max(0.0, h - anchor.bottom() - anchorGap - windowMargin);
    const double roomAbove = std::max(0.0, anchor.top() - anchorGap - windowMargin);
    const double wanted = std::min(naturalHeight, maxMenuHeight);
    // With a window 600 high, a button from 400 to 440 and 360 wanted, 148 is free below and 388
    // above, so the list opens above at top 36.
    const bool below = roomBelow >= wanted || roomBelow >= roomAbove;
    const double height = std::min(wanted, below ? roomBelow : roomAbove);
    const double top = below ? anchor.bottom() + anchorGap : anchor.top() - anchorGap - height;
    return { below, QRectF(left, top, width, height) };
}

double anchoredMenuNaturalHeight(int items, int dividers, double rowHeight)
{
    return items * rowHeight + dividers * dividerHeight + 2 * listPadding;
}

double anchoredMenuRowHeight(double textScale)
{
    return std::max(40.0, 1.45 * 14 * textScale + 20);
}

int anchoredMenuStep(int current, int step, int count)
{
    if (count <= 0)
        return -1;
    if (current < 0 || current >= count)
        return step >= 0 ? 0 : count - 1;
    // The remainder of a negative number is negative in C++, so count is added before a second
    // remainder: -1 from row 0 of 5 gives 4.
    return ((current + step) % count + count) % count;
}

AnchoredMenus* AnchoredMenus::instance()
{
    static AnchoredMenus* menus = new AnchoredMenus;
    return menus;
}

AnchoredMenus* AnchoredMenus::create(QQmlEngine*, QJSEngine*)
{
    // The registry lives for the process; the engine must not delete it with itself.
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

void AnchoredMenus::opened(QObject* button)
{
    if (!button || m_open.contains(button))
        return;
    const bool was = anyOpen();
    m_open.insert(button);
    connect(button, &QObject::destroyed, this, [this, button] { closed(button); });
    if (!was)
        Q_EMIT anyOpenChanged();
}

void AnchoredMenus::closed(QObject* button)
{
    if (!m_open.remove(button))
        return;
    // Cuts the connection made in `opened`, so that reopening the same button does not pile up
    // handlers.
    disconnect(button, &QObject::destroyed, this, nullptr);
    if (!anyOpen())
        Q_EMIT anyOpenChanged();
}

} // namespace pelmora

#include "moc_anchored_menu.cpp"
