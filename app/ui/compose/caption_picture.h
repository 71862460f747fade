#pragma once

// The picture of a photo or video network's preview where the caption is written on it: the caption over
// the photo (the photo itself is drawn under it by the thumbnail), or the whole tall frame with the photo
// or video under a block of words; and the fitted photo on its blurred copy or its edge colours. The
// layouts are those of the rendered copies, drawn at the item's size.

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace pelmora {

class CaptionPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    /// The picture's caption entry of the preview card: {mode, words, style, network, frameAspect,
    /// videoAspect, photoAspect, fit}; empty paints only the fitted photo.
    Q_PROPERTY(QVariantMap caption READ caption WRITE setCaption NOTIFY pictureChanged)
    /// The photo's file; empty for none.
    Q_PROPERTY(QUrl photo READ photo WRITE setPhoto NOTIFY pictureChanged)
    /// Without a caption block: "pad" draws the photo whole on its blurred copy, "color" on its edge
    /// colours, "whole" on black, anything else cropped to fill.
    Q_PROPERTY(QString fit READ fit WRITE setFit NOTIFY pictureChanged)
    /// Paints the photo too in the overlay look (false: only the caption, over a thumbnail).
    Q_PROPERTY(bool drawsPhoto READ drawsPhoto WRITE setDrawsPhoto NOTIFY pictureChanged)

public:
    explicit CaptionPicture(QQuickItem* parent = nullptr);
    ~CaptionPicture() override;
    void paint(QPainter* painter) override;

    QVariantMap caption() const { return m_caption; }
    void setCaption(const QVariantMap& caption);
    QUrl photo() const { return m_photo; }
    void setPhoto(const QUrl& photo);
    QString fit() const { return m_fit; }
    void setFit(const QString& fit);
    bool drawsPhoto() const { return m_drawsPhoto; }
    void setDrawsPhoto(bool draws);

Q_SIGNALS:
    void pictureChanged();

private:
    void load();
    void paintBlock(QPainter& painter);
    void paintBackdrop(QPainter& painter, const QRectF& frame, const QString& fit, bool across);

    QVariantMap m_caption;
    QUrl m_photo;
    QString m_fit;
    bool m_drawsPhoto = false;
    QImage m_image;
    QImage m_blurred;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> m_edgesDown;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> m_edgesAcross;
    int m_revisionListener = 0;
};

} // namespace pelmora
