#pragma once

#include <QObject>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace pelmora {

/// Where an anchored menu's list goes.
struct AnchoredMenuPlacement {
    Q_GADGET
    Q_PROPERTY(bool below MEMBER below CONSTANT)
    Q_PROPERTY(QRectF rect MEMBER rect CONSTANT)

public:
    bool below = true;
    QRectF rect;

    friend bool operator==(const AnchoredMenuPlacement&, const AnchoredMenuPlacement&) = default;
};

inline constexpr double anchoredMenuWidth = 260;
inline constexpr double anchoredMenuMaxHeight = 360;

/// Places the list against its button (in overlay coordinates) inside an overlay of the given size: right
/// edges aligned, 8 from the window edges, 4 from the button, below unless above has more room.
AnchoredMenuPlacement anchoredMenuLayout(const QRectF& anchor, const QSizeF& window, double naturalHeight,
    double menuWidth = anchoredMenuWidth, double maxMenuHeight = anchoredMenuMaxHeight);

/// The list's height with all rows shown: rows, dividers (9 each) and 4 of padding above and below.
double anchoredMenuNaturalHeight(int items, int dividers, double rowHeight);
/// One row's height for the platform text scale.
double anchoredMenuRowHeight(double textScale);
/// The row a focus move lands on: wraps at both ends; from no row (-1), +1 goes to the first and -1 to the
/// last. -1 when there are no rows.
int anchoredMenuStep(int current, int step, int count);

/// The anchored menus of the process: which are open, and the sums of their lists.
class AnchoredMenus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// Handlers that close a surrounding panel on Escape leave the key alone while this holds.
    Q_PROPERTY(bool anyOpen READ anyOpen NOTIFY anyOpenChanged)

public:
    using QObject::QObject;

    static AnchoredMenus* instance();
    static AnchoredMenus* create(class QQmlEngine*, class QJSEngine*);

    bool anyOpen() const { return !m_open.isEmpty(); }
    /// A button's list opened or closed; the button's disposal closes it too.
    Q_INVOKABLE void opened(QObject* button);
    Q_INVOKABLE void closed(QObject* button);

    Q_INVOKABLE pelmora::AnchoredMenuPlacement layout(const QRectF& anchor, double windowWidth, double windowHeight,
        double naturalHeight, double menuWidth, double maxMenuHeight) const
    {
        return anchoredMenuLayout(anchor, { windowWidth, windowHeight }, naturalHeight, menuWidth, maxMenuHeight);
    }
    Q_INVOKABLE double naturalHeight(int items, int dividers, double rowHeight) const
    {
        return anchoredMenuNaturalHeight(items, dividers, rowHeight);
    }
    Q_INVOKABLE double rowHeight(double textScale) const { return anchoredMenuRowHeight(textScale); }
    Q_INVOKABLE int step(int current, int delta, int count) const { return anchoredMenuStep(current, delta, count); }

Q_SIGNALS:
    void anyOpenChanged();

private:
    QSet<QObject*> m_open;
};

} // namespace pelmora
