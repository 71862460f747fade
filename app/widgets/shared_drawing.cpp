#include "shared_drawing.h"

#include <QCache>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <atomic>
#include <cmath>

namespace pelmora {

namespace {

// Kilobytes of kept drawings: a screen of cards holds a few dozen distinct ones of a few kilobytes each.
constexpr int keptKilobytes = 16 * 1024;

struct KeptDrawings {
    QMutex lock;
    QCache<QByteArray, QImage> images { keptKilobytes };
};

KeptDrawings& kept()
{
    static KeptDrawings drawings;
    return drawings;
}

std::atomic<int> painted { 0 };

QSize pixelsOf(QSizeF size, double ratio)
{
    return QSize(int(std::ceil(size.width() * ratio - 1e-6)), int(std::ceil(size.height() * ratio - 1e-6)));
}

} // namespace

QImage sharedDrawing(const QByteArray& key, QSize pixels, double ratio, const std::function<void(QPainter*)>& paint)
{
    QByteArray fullKey = key;
    {
        QDataStream out(&fullKey, QIODevice::WriteOnly | QIODevice::Append);
        out << pixels << ratio;
    }
    // Windows may render on threads of their own: the kept drawings are shared between them.
    KeptDrawings& drawings = kept();
    {
        const QMutexLocker locker(&drawings.lock);
        if (const QImage* image = drawings.images.object(fullKey))
            return *image;
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paint(&painter);
    }
    ++painted;
    const QMutexLocker locker(&drawings.lock);
    drawings.images.insert(fullKey, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
}

PmSharedPaintedItem::PmSharedPaintedItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void PmSharedPaintedItem::paint(QPainter*)
{ }

QByteArray PmSharedPaintedItem::drawingKey() const
{
    return {};
}

int PmSharedPaintedItem::paintedSoFar()
{
    return painted.load();
}

QImage PmSharedPaintedItem::drawing(double ratio)
{
    const QSize pixels = pixelsOf(size(), ratio);
    if (pixels.isEmpty())
        return {};
    // The key names the class too: two kinds of item never share a drawing.
    return sharedDrawing(QByteArray(metaObject()->className()) + drawingKey(), pixels, ratio,
        [this](QPainter* painter) { paint(painter); });
}

void PmSharedPaintedItem::redraw()
{
    m_dirty = true;
    update();
}

void PmSharedPaintedItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        redraw();
}

void PmSharedPaintedItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged)
        redraw();
    else if (change == ItemSceneChange)
        m_dirty = true;
}

QSGNode* PmSharedPaintedItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    const double ratio = window()->effectiveDevicePixelRatio();
    if (node && !m_dirty) {
        node->setRect(boundingRect());
        return node;
    }
    m_dirty = false;
    const QImage image = drawing(ratio);
    if (image.isNull()) {
        delete node;
        return nullptr;
    }
    // A new texture in a new node: the node owns its texture and frees it with itself.
    delete node;
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    node->setTexture(window()->createTextureFromImage(image));
    node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
    node->setRect(QRectF(QPointF(0, 0), QSizeF(image.size()) / ratio));
    return node;
}

} // namespace pelmora

#include "moc_shared_drawing.cpp"
