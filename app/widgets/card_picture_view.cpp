/*
 * Decodes a stored card picture when its source is set and paints it straight from memory.
 * `setSource` settles image and status before it signals, so handlers read matching values.
 */
#include "card_picture_view.h"

#include "widgets/text_card_images.h"

#include <QPainter>

#include <optional>

namespace pelmora {

CardPictureView::CardPictureView(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{ }

void CardPictureView::setSource(const QUrl& source)
{
    if (source == m_source)
        return;
    m_source = source;
    m_image = QImage();
    m_status = 0;
    if (!source.isEmpty()) {
        const bool ours
            = source.scheme() == u"image" && source.host() == QLatin1String(CardPictureImages::providerName);
        // The path starts with a slash that is not part of the store's key, hence mid(1). An
        // address of another scheme or host is not looked up and ends with status 3.
        const std::optional<QByteArray> bytes
            = ours ? TextCardPictures::instance()->cache()->peek(source.path().mid(1)) : std::nullopt;
        if (bytes)
            m_image = QImage::fromData(*bytes, "JPEG");
        m_status = m_image.isNull() ? 3 : 1;
    }
    Q_EMIT sourceChanged();
    Q_EMIT pictureChanged();
    update();
}

void CardPictureView::paint(QPainter* painter)
{
    // An empty item or missing picture leaves nothing to scale or draw.
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // As `Image.PreserveAspectFit`: the whole picture, centred.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image);
}

} // namespace pelmora

#include "moc_card_picture_view.cpp"
