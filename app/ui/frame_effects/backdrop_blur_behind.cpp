/*
 * Keeps a blurred copy of the part of the backdrop's picture that lies beneath an item, and draws
 * it over the item's rectangle. Changes of parent, scene, own geometry, sigma, backdrop size or
 * shown picture lead to refresh(), which maps the item into picture pixels and has a worker thread
 * crop and blur that region. Each refresh raises m_generation, so only the newest result is
 * stored. Until it arrives, the previous blurred image stays in use.
 */
#include "backdrop_blur_behind.h"

#include "app_backdrop.h"
#include "backdrop_picture.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

namespace pelmora {

BackdropBlurBehind::BackdropBlurBehind(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

BackdropBlurBehind::~BackdropBlurBehind()
{
    ++m_generation;
}

void BackdropBlurBehind::setSigma(double sigma)
{
    if (sigma == m_sigma)
        return;
    m_sigma = sigma;
    Q_EMIT sigmaChanged();
    refresh();
}

// Uses the same cover fit as BackdropPicture, so both line up. A picture of 1600 by 900 in an area
// of 800 by 600 has scale 0.667 and origin -133.3, 0; the rectangle 0, 0, 400 by 300 then maps to
// 200, 0, 600 by 450. The result is not clipped to the picture.
QRectF BackdropBlurBehind::pictureRectUnder(QSize picture, QSizeF area, const QRectF& rect)
{
    if (picture.isEmpty() || area.width() <= 0 || area.height() <= 0)
        return {};
    const double scale = std::max(area.width() / picture.width(), area.height() / picture.height());
    const QPointF origin((area.width() - picture.width() * scale) / 2, (area.height() - picture.height() * scale) / 2);
    return QRectF((rect.topLeft() - origin) / scale, rect.size() / scale);
}

void BackdropBlurBehind::componentComplete()
{
    QQuickItem::componentComplete();
    // Comes before refresh(), which reads the picture from m_backdrop.
    findBackdrop();
    refresh();
}

void BackdropBlurBehind::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if ((change == ItemParentHasChanged || change == ItemSceneChange) && isComponentComplete()) {
        findBackdrop();
        refresh();
    }
}

void BackdropBlurBehind::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (isComponentComplete() && newGeometry != oldGeometry)
        refresh();
}

void BackdropBlurBehind::findBackdrop()
{
    AppBackdrop* backdrop = AppBackdrop::of(this);
    if (backdrop == m_backdrop)
        return;
    if (m_backdrop)
        disconnect(m_backdrop, nullptr, this, nullptr);
    m_backdrop = backdrop;
    if (backdrop) {
        // The backdrop's size matters as well as its picture, because the cover scale and the
        // centring depend on it.
        connect(backdrop, &AppBackdrop::shownChanged, this, &BackdropBlurBehind::refresh);
        connect(backdrop, &QQuickItem::widthChanged, this, &BackdropBlurBehind::refresh);
        connect(backdrop, &QQuickItem::heightChanged, this, &BackdropBlurBehind::refresh);
    }
}

void BackdropBlurBehind::refresh()
{
    // Raised even when there turns out to be nothing to blur; otherwise a running blur could bring
    // back an image that has just been cleared.
    const quint64 generation = ++m_generation;
    const QImage picture = m_backdrop ? m_backdrop->shownImage() : QImage();
    // The negated comparison also turns away a sigma that is not a number.
    if (picture.isNull() || !(m_sigma > 0) || width() <= 0 || height() <= 0) {
        if (!m_blurred.isNull()) {
            m_blurred = QImage();
            Q_EMIT readyChanged();
            update();
        }
        return;
    }
    const QRectF mine = mapRectToItem(m_backdrop, QRectF(0, 0, width(), height()));
    const QRectF source = pictureRectUnder(picture.size(), m_backdrop->size(), mine);
    // The sigma in the picture's pixels: logical pixels times the picture's pixels per logical pixel.
    const double scale = source.width() / std::max(1.0, mine.width());
    // If 400 logical pixels of the item cover 600 picture pixels, the scale is 1.5 and a sigma of
    // 20 becomes 30.
    blurLater(picture, source, m_sigma * scale, generation);
}

QCoro::Task<void> BackdropBlurBehind::blurLater(QImage picture, QRectF source, double sigma, quint64 generation)
{
    QPointer<BackdropBlurBehind> self(this);
    // The lambda captures copies and not the item, which may be destroyed while the worker runs.
    // Copying the QImage shares its pixels.
    QFuture<QImage> work = QtConcurrent::run([picture, source, sigma] {
        // Blur a margin around the region too, so that its edges take in what lies beyond them.
        const double margin = std::ceil(sigma * 3);
        // With a sigma of 30 the margin is 90 pixels on each side, cut off at the picture's
        // border.
        const QRect wide
            = source.adjusted(-margin, -margin, margin, margin).toAlignedRect().intersected(picture.rect());
        if (wide.isEmpty())
            return QImage();
        const QImage blurred = gaussianBlurred(picture.copy(wide), sigma);
        // Positions in the blurred copy count from the corner of the wide region, hence the shift:
        // a source starting at 200 within a region starting at 110 is cut out from 90.
        const QRect inner = source.toAlignedRect().intersected(picture.rect()).translated(-wide.topLeft());
        return blurred.copy(inner);
    });
    QImage blurred = co_await work;
    if (!self || self->m_generation != generation)
        co_return;
    // ready() depends on whether an image is present, so replacing one blur with another emits
    // nothing and only needs the update() below.
    const bool wasReady = self->ready();
    self->m_blurred = blurred;
    if (wasReady != self->ready())
        Q_EMIT self->readyChanged();
    self->update();
}

QSGNode* BackdropBlurBehind::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    if (m_blurred.isNull() || !window()) {
        delete node;
        m_textureKey = 0;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    // The texture is uploaded again only for a new blur result; other repaints reuse it.
    if (m_textureKey != m_blurred.cacheKey()) {
        node->setTexture(window()->createTextureFromImage(m_blurred));
        m_textureKey = m_blurred.cacheKey();
    }
    node->setRect(QRectF(0, 0, width(), height()));
    return node;
}

} // namespace pelmora

#include "moc_backdrop_blur_behind.cpp"
