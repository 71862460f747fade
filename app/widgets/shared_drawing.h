#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QQuickItem>
#include <QSize>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QPainter;

namespace pelmora {

/// A painted item whose drawing is kept by what it shows: items that show the same thing at the same size
/// share one image, painted once, as a list's cards show the same networks, badges and statuses over and
/// over. A subclass paints in `paint` and says in `drawingKey` everything the painting reads apart from
/// the item's size; it calls `redraw` when any of that changes.
class PmSharedPaintedItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit PmSharedPaintedItem(QQuickItem* parent = nullptr);

    /// Paints the item at its size in item coordinates.
    virtual void paint(QPainter* painter);

    /// The image the item shows at `ratio` device pixels per item pixel, from the shared drawings.
    QImage drawing(double ratio = 1);

    /// Drawings painted so far in this process, for tests of what is shared.
    static int paintedSoFar();

protected:
    /// Everything the painting reads apart from the size; equal keys paint alike.
    virtual QByteArray drawingKey() const;
    /// The drawing changed: it is looked up again at the next frame.
    void redraw();

    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    bool m_dirty = true;
};

/// The key of a drawing from the values it shows, in order.
template<typename... Values> QByteArray drawingKeyOf(const char* kind, const Values&... values)
{
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << kind;
    ((out << values), ...);
    return key;
}

/// The process's kept drawings: the image under `key`, painted by `paint` into `pixels` at `ratio` when
/// none is kept yet. Kept drawings are dropped, least recently used first, past a few megabytes.
QImage sharedDrawing(const QByteArray& key, QSize pixels, double ratio, const std::function<void(QPainter*)>& paint);

} // namespace pelmora
