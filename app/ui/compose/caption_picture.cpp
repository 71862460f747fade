/*
 * Paints a photo with its caption as one scene graph item, from a decoded local photo and a
 * caption map that is read again on each paint. The setters only store values and emit
 * pictureChanged, which schedules a repaint; a new photo is also decoded on the spot, along with
 * its blurred copy and edge colours, so painting never touches the disk. The map's mode picks the
 * route: "block" lays out backdrop, photo and words together, while "overlay" writes the words
 * over the area the photo takes up. In any other mode no words are drawn.
 */
#include "caption_picture.h"

#include "media/caption_layout.h"
#include "media/custom_fonts.h"
#include "media/photo_fitting.h"
#include "preview_captions.h"
#include "state/json_variant.h"

#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

/// The longest side a preview decodes a photo at.
constexpr int previewPhotoSide = 720;

QRectF fittedRect(QSizeF picture, const QRectF& into, bool cover)
{
    // An empty size would divide by zero below.
    if (picture.isEmpty())
        return into;
    const double scale = cover ? std::max(into.width() / picture.width(), into.height() / picture.height())
                               : std::min(into.width() / picture.width(), into.height() / picture.height());
    const QSizeF size = picture * scale;
    return QRectF(
        into.center().x() - size.width() / 2, into.center().y() - size.height() / 2, size.width(), size.height());
}

void drawPlaceholder(QPainter& painter, const QRectF& frame)
{
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, QColor::fromRgba(0xFF3A3F58));
    gradient.setColorAt(1, QColor::fromRgba(0xFF7A6A8F));
    painter.fillRect(frame, gradient);
}

} // namespace

CaptionPicture::CaptionPicture(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // A custom font that arrives is drawn at once.
    QPointer<CaptionPicture> self(this);
    // The handle is kept because the destructor needs it to take the listener off again; the
    // QPointer turns a call after this item is gone into a no-op.
    m_revisionListener = CustomFontRegistry::onRevision([self](int) {
        if (self)
            self->update();
    });
    connect(this, &CaptionPicture::pictureChanged, this, [this] { update(); });
}

CaptionPicture::~CaptionPicture()
{
    CustomFontRegistry::removeRevisionListener(m_revisionListener);
}

void CaptionPicture::setCaption(const QVariantMap& caption)
{
    if (m_caption == caption)
        return;
    m_caption = caption;
    Q_EMIT pictureChanged();
}

void CaptionPicture::setPhoto(const QUrl& photo)
{
    if (m_photo == photo)
        return;
    m_photo = photo;
    // Decoded before the signal, so whoever reacts to it already finds the new photo.
    load();
    Q_EMIT pictureChanged();
}

void CaptionPicture::setFit(const QString& fit)
{
    if (m_fit == fit)
        return;
    m_fit = fit;
    Q_EMIT pictureChanged();
}

void CaptionPicture::setDrawsPhoto(bool draws)
{
    if (m_drawsPhoto == draws)
        return;
    m_drawsPhoto = draws;
    Q_EMIT pictureChanged();
}

void CaptionPicture::load()
{
    // Cleared first, so a remote, unreadable or empty photo ends in the placeholder and not in the
    // previous picture.
    m_image = QImage();
    m_blurred = QImage();
    m_edgesDown.reset();
    m_edgesAcross.reset();
    if (!m_photo.isLocalFile())
        return;
    QImageReader reader(m_photo.toLocalFile());
    reader.setAutoTransform(true);
    // Larger photos are shrunk while decoding: 4000x3000 becomes 720x540. Smaller ones are not
    // enlarged, and a format that cannot tell its size up front is decoded in full.
    const QSize full = reader.size();
    if (full.isValid() && std::max(full.width(), full.height()) > previewPhotoSide)
        reader.setScaledSize(full.scaled(previewPhotoSide, previewPhotoSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return;
    m_image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A copy this small, drawn large and smoothed, reads as the blurred photo behind a padded one.
    m_blurred = m_image.scaled(24, 24, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const EdgeColours down = edgeColours(m_image, true);
    const EdgeColours across = edgeColours(m_image, false);
    m_edgesDown = std::pair { down.first, down.second };
    m_edgesAcross = std::pair { across.first, across.second };
}

// Fills what the photo leaves free. `across` runs the "color" gradient from left to right instead
// of top to bottom; any fit other than "color" and "whole" gets the blurred copy.
void CaptionPicture::paintBackdrop(QPainter& painter, const QRectF& frame, const QString& fit, bool across)
{
    if (m_image.isNull()) {
        drawPlaceholder(painter, frame);
        return;
    }
    if (fit == QLatin1String("color")) {
        const auto& edges = across ? m_edgesAcross : m_edgesDown;
        QLinearGradient gradient(frame.topLeft(), across ? frame.topRight() : frame.bottomLeft());
        gradient.setColorAt(0, QColor::fromRgb(edges ? edges->first : 0));
        gradient.setColorAt(1, QColor::fromRgb(edges ? edges->second : 0));
        painter.fillRect(frame, gradient);
        return;
    }
    if (fit == QLatin1String("whole")) {
        painter.fillRect(frame, Qt::black);
        return;
    }
    // The blurred copy covers the frame and may spill over it, so the clip is needed, and the
    // restore keeps it from cutting off later drawing.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(frame);
    painter.drawImage(fittedRect(QSizeF(m_blurred.size()), frame, true), m_blurred);
    painter.restore();
}

// Paints from back to front: backdrop, background fill, photo, words. The fit comes from the
// caption map here, not from m_fit, and m_drawsPhoto is not consulted.
void CaptionPicture::paintBlock(QPainter& painter)
{
    const QRectF frame(0, 0, width(), height());
    const CaptionStyle style = CaptionStyle::fromJson(jsonFromVariant(m_caption.value(QStringLiteral("style"))));
    const QString network = m_caption.value(QStringLiteral("network")).toString();
    const QString fit = m_caption.value(QStringLiteral("fit")).toString();
    const bool crop = fit == QLatin1String("crop");
    const double frameAspect = m_caption.value(QStringLiteral("frameAspect")).toDouble();
    const double videoAspect = m_caption.value(QStringLiteral("videoAspect")).toDouble();
    const double photoAspect = m_caption.value(QStringLiteral("photoAspect")).toDouble();
    // A missing key reads as 0, so the video's aspect wins, then the photo's, and with neither the
    // layout gets none.
    std::optional<double> aspect;
    if (videoAspect > 0)
        aspect = videoAspect;
    else if (photoAspect > 0)
        aspect = photoAspect;
    const CaptionBlockLayout layout
        = CaptionBlockLayout::measure(aspect, captionFontFor(style.font, network), frame.size(),
            captionSafeArea(network, frameAspect), style, m_caption.value(QStringLiteral("words")).toString(), crop);
    paintBackdrop(painter, frame, fit, false);
    // Filled before the photo, so it colours the backdrop and not the photo on top.
    if (style.background != CaptionBackground::none)
        painter.fillRect(frame, QColor::fromRgba(style.backgroundFill()));
    if (!m_image.isNull()) {
        painter.save();
        painter.setClipRect(layout.photoRect);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(fittedRect(QSizeF(m_image.size()), layout.photoRect, crop), m_image);
        painter.restore();
    } else if (videoAspect > 0 || m_caption.value(QStringLiteral("photoPath")).toString().isEmpty()) {
        // A play triangle stands in for a video or for a caption without a photo path. In a
        // 400x200 rectangle `side` is 70, so it reaches 28 left and 35 right of the centre.
        const QRectF r = layout.photoRect;
        painter.fillRect(r, QColor::fromRgba(0x42000000));
        const double side = 0.35 * std::min(r.width(), r.height());
        QPainterPath play;
        const QPointF c = r.center();
        play.moveTo(c.x() - side * 0.4, c.y() - side / 2);
        play.lineTo(c.x() + side * 0.5, c.y());
        play.lineTo(c.x() - side * 0.4, c.y() + side / 2);
        play.closeSubpath();
        painter.fillPath(play, QColor(255, 255, 255, 179));
    }
    layout.paintWords(painter);
}

void CaptionPicture::paint(QPainter* painter)
{
    // Also keeps the aspect divisions further down away from a zero height.
    if (width() < 1 || height() < 1)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const QString mode = m_caption.value(QStringLiteral("mode")).toString();
    if (mode == QLatin1String("block")) {
        paintBlock(*painter);
        return;
    }
    const QRectF frame(0, 0, width(), height());
    if (m_drawsPhoto) {
        const bool cover
            = m_fit != QLatin1String("pad") && m_fit != QLatin1String("color") && m_fit != QLatin1String("whole");
        if (!cover) {
            // A 720x540 photo in a 360x640 frame is the wider one (460800 > 194400), so its free
            // bands lie above and below and the gradient must run down: hence the negation.
            const bool across = !m_image.isNull() && m_image.width() * height() > m_image.height() * width();
            paintBackdrop(*painter, frame, m_fit, !across);
        }
        if (!m_image.isNull()) {
            painter->save();
            painter->setClipRect(frame);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(fittedRect(QSizeF(m_image.size()), frame, cover), m_image);
            painter->restore();
        } else {
            drawPlaceholder(*painter, frame);
        }
    }
    if (mode == QLatin1String("overlay")) {
        const CaptionStyle style = CaptionStyle::fromJson(jsonFromVariant(m_caption.value(QStringLiteral("style"))));
        const QString network = m_caption.value(QStringLiteral("network")).toString();
        // The words are written on the photo, at its own shape: laid over where the photo is drawn.
        const bool whole = m_caption.value(QStringLiteral("whole")).toBool()
            || (m_drawsPhoto
                && (m_fit == QLatin1String("pad") || m_fit == QLatin1String("color")
                    || m_fit == QLatin1String("whole")));
        // m_fit counts only when this item draws the photo itself; otherwise the map's "whole"
        // alone decides.
        const QRectF on
            = captionOverlayRect(frame.size(), m_caption.value(QStringLiteral("photoAspect")).toDouble(), whole);
        // The origin moves to the photo's corner before the clip is set, so the clip and the words
        // both use coordinates that start at 0,0.
        painter->save();
        painter->translate(on.topLeft());
        painter->setClipRect(QRectF(QPointF(0, 0), on.size()));
        paintCaptionOverlay(*painter, on.size(), m_caption.value(QStringLiteral("words")).toString(),
            captionFontFor(style.font, network), style, captionSafeArea(network, on.width() / on.height()));
        painter->restore();
    }
}

} // namespace pelmora

#include "moc_caption_picture.cpp"
