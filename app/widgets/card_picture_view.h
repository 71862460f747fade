#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QSize>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

/// A card's picture kept by `TextCardPictures`, addressed as the store hands it out ("image://textcard/<key>")
/// and painted by the item itself. An `Image` would make it a texture that the software scene graph keeps in
/// its render context after the window has gone, so a window of such pictures outlived its end.
/// `status` and `sourceSize` read as `Image`'s: 0 without a picture, 1 drawn, 3 when the store no longer has it
/// or it is no picture.
class CardPictureView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int status READ status NOTIFY pictureChanged)
    Q_PROPERTY(QSize sourceSize READ sourceSize NOTIFY pictureChanged)

public:
    explicit CardPictureView(QQuickItem* parent = nullptr);

    const QUrl& source() const { return m_source; }
    void setSource(const QUrl& source);
    int status() const { return m_status; }
    QSize sourceSize() const { return m_image.size(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void pictureChanged();

private:
    QUrl m_source;
    QImage m_image;
    int m_status = 0;
};

} // namespace pelmora
