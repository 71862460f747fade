#pragma once

#include "post_card.h"
#include "shared_drawing.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace pelmora {

/// A post card's thumbnails in one drawing: each `MediaThumbView` a square of `size`, `spacing` apart, as
/// the thumbnail item draws it at a card's size (a picture cut to the square, a video's placeholder with its
/// play badge and size, a small sound tile, the "ALT" and "GIF" tags), and the "+N" of the media left over
/// over the second. Strips that show the same share one drawing.
class PmThumbStrip : public PmSharedPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    /// `MediaThumbView`s in order.
    Q_PROPERTY(QVariantList thumbs READ thumbs WRITE setThumbs NOTIFY stripChanged)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY stripChanged)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY stripChanged)
    /// "+N" over the second thumbnail; nothing for "".
    Q_PROPERTY(QString overflow READ overflow WRITE setOverflow NOTIFY stripChanged)
    /// Where relative media paths lie, as a URL ending in "/"; without it they show the well alone.
    Q_PROPERTY(QUrl mediaFolder READ mediaFolder WRITE setMediaFolder NOTIFY stripChanged)
    Q_PROPERTY(bool squareCorners READ squareCorners WRITE setSquareCorners NOTIFY stripChanged)
    Q_PROPERTY(QColor wellColor READ wellColor WRITE setWellColor NOTIFY stripChanged)
    /// A sound tile's fill, its icon's colour and its line's colour.
    Q_PROPERTY(QColor soundFill READ soundFill WRITE setSoundFill NOTIFY stripChanged)
    Q_PROPERTY(QColor soundInk READ soundInk WRITE setSoundInk NOTIFY stripChanged)
    Q_PROPERTY(QColor metaColor READ metaColor WRITE setMetaColor NOTIFY stripChanged)
    /// A video's size, a sound's duration and size, the tags and the "+N", each with its line height.
    Q_PROPERTY(QFont sizeFont READ sizeFont WRITE setSizeFont NOTIFY stripChanged)
    Q_PROPERTY(double sizeLineHeight READ sizeLineHeight WRITE setSizeLineHeight NOTIFY stripChanged)
    Q_PROPERTY(QFont metaFont READ metaFont WRITE setMetaFont NOTIFY stripChanged)
    Q_PROPERTY(double metaLineHeight READ metaLineHeight WRITE setMetaLineHeight NOTIFY stripChanged)
    Q_PROPERTY(QFont tagFont READ tagFont WRITE setTagFont NOTIFY stripChanged)
    Q_PROPERTY(double tagLineHeight READ tagLineHeight WRITE setTagLineHeight NOTIFY stripChanged)
    Q_PROPERTY(QFont overflowFont READ overflowFont WRITE setOverflowFont NOTIFY stripChanged)
    Q_PROPERTY(double overflowLineHeight READ overflowLineHeight WRITE setOverflowLineHeight NOTIFY stripChanged)
    /// How many thumbnails are drawn.
    Q_PROPERTY(int count READ count NOTIFY stripChanged)
    /// What a screen reader reads of the strip: each video's size, in order.
    Q_PROPERTY(QString spokenText READ spokenText NOTIFY stripChanged)

public:
    explicit PmThumbStrip(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QVariantList thumbs() const { return m_thumbValues; }
    void setThumbs(const QVariantList& thumbs);
    double size() const { return m_size; }
    void setSize(double size);
    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);
    QString overflow() const { return m_overflow; }
    void setOverflow(const QString& overflow);
    QUrl mediaFolder() const { return m_mediaFolder; }
    void setMediaFolder(const QUrl& folder);
    bool squareCorners() const { return m_squareCorners; }
    void setSquareCorners(bool square);
    QColor wellColor() const { return m_well; }
    void setWellColor(const QColor& color);
    QColor soundFill() const { return m_soundFill; }
    void setSoundFill(const QColor& color);
    QColor soundInk() const { return m_soundInk; }
    void setSoundInk(const QColor& color);
    QColor metaColor() const { return m_metaColor; }
    void setMetaColor(const QColor& color);
    QFont sizeFont() const { return m_sizeFont; }
    void setSizeFont(const QFont& font);
    double sizeLineHeight() const { return m_sizeLineHeight; }
    void setSizeLineHeight(double lineHeight);
    QFont metaFont() const { return m_metaFont; }
    void setMetaFont(const QFont& font);
    double metaLineHeight() const { return m_metaLineHeight; }
    void setMetaLineHeight(double lineHeight);
    QFont tagFont() const { return m_tagFont; }
    void setTagFont(const QFont& font);
    double tagLineHeight() const { return m_tagLineHeight; }
    void setTagLineHeight(double lineHeight);
    QFont overflowFont() const { return m_overflowFont; }
    void setOverflowFont(const QFont& font);
    double overflowLineHeight() const { return m_overflowLineHeight; }
    void setOverflowLineHeight(double lineHeight);
    int count() const { return int(m_thumbs.size()); }
    QString spokenText() const;

    /// The drawn thumbnail at `index` for QML and tests: {kind, x, width, address (the picture's file, or an
    /// empty URL), overflow (the "+N" over it, or "")}; empty past the last.
    Q_INVOKABLE QVariantMap thumbAt(int index) const;

Q_SIGNALS:
    void stripChanged();

protected:
    QByteArray drawingKey() const override;

private:
    template<typename T> void change(T& field, const T& value);
    void resize();
    QRectF boxOf(int index) const;
    double cornerRadius() const;
    QUrl addressOf(const MediaThumbView& thumb) const;
    void paintThumb(QPainter* painter, const MediaThumbView& thumb, QRectF box) const;
    void paintPicture(QPainter* painter, const QUrl& address, QRectF box) const;
    void paintSound(QPainter* painter, const MediaThumbView& thumb, QRectF box) const;
    void paintTag(QPainter* painter, const QString& text, QRectF box, bool right) const;
    void paintOverflow(QPainter* painter, QRectF box) const;

    QVariantList m_thumbValues;
    QList<MediaThumbView> m_thumbs;
    double m_size = 56;
    double m_spacing = 4;
    QString m_overflow;
    QUrl m_mediaFolder;
    bool m_squareCorners = false;
    QColor m_well;
    QColor m_soundFill;
    QColor m_soundInk;
    QColor m_metaColor;
    QFont m_sizeFont;
    double m_sizeLineHeight = 1;
    QFont m_metaFont;
    double m_metaLineHeight = 1;
    QFont m_tagFont;
    double m_tagLineHeight = 1;
    QFont m_overflowFont;
    double m_overflowLineHeight = 1;
};

} // namespace pelmora
