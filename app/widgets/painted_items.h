#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "shared_drawing.h"

#include <memory>

class QTextLayout;

namespace pelmora {

/// The character ring's drawing: a track, a clockwise arc from the top and, over the limit, a centre dot.
/// Repaints only when what it shows changes.
class PmRingShape : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY shapeChanged)
    Q_PROPERTY(bool dot READ dot WRITE setDot NOTIFY shapeChanged)

public:
    explicit PmRingShape(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    double progress() const { return m_progress; }
    void setProgress(double progress);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QColor trackColor() const { return m_track; }
    void setTrackColor(const QColor& color);
    bool dot() const { return m_dot; }
    void setDot(bool dot);

Q_SIGNALS:
    void shapeChanged();

private:
    double m_progress = 0;
    QColor m_color;
    QColor m_track;
    bool m_dot = false;
};

/// The colour wheel's disc: hues around, saturation outward, darkened by the value; its hairline rim, the
/// focus ring and the marker of the current colour.
class PmWheelDisc : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double hue READ hue WRITE setHue NOTIFY discChanged)
    Q_PROPERTY(double saturation READ saturation WRITE setSaturation NOTIFY discChanged)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY discChanged)
    /// The disc's radius; the item leaves 14 around it.
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY discChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY discChanged)
    /// Invalid while the wheel has no focus.
    Q_PROPERTY(QColor focusColor READ focusColor WRITE setFocusColor NOTIFY discChanged)

public:
    explicit PmWheelDisc(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    double hue() const { return m_hue; }
    void setHue(double hue);
    double saturation() const { return m_saturation; }
    void setSaturation(double saturation);
    double value() const { return m_value; }
    void setValue(double value);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    QColor borderColor() const { return m_border; }
    void setBorderColor(const QColor& color);
    QColor focusColor() const { return m_focus; }
    void setFocusColor(const QColor& color);

Q_SIGNALS:
    void discChanged();

private:
    template<typename T> void change(T& field, const T& value);

    double m_hue = 0;
    double m_saturation = 0;
    double m_value = 1;
    double m_radius = 100;
    QColor m_border;
    QColor m_focus;
};

/// A dashed outline on a rounded rectangle inset by half its stroke: dashes 6 long, gaps 5, stroke 1.5.
class PmDashedOutline : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY outlineChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY outlineChanged)

public:
    explicit PmDashedOutline(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double radius() const { return m_radius; }
    void setRadius(double radius);

Q_SIGNALS:
    void outlineChanged();

private:
    QColor m_color;
    double m_radius = 0;
};

/// A rounded rectangle filled with a linear gradient in any direction, given as {x1, y1, x2, y2 (fractions
/// of the box), stops: [{position, color}]}.
class PmGradientRect : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap gradient READ gradient WRITE setGradient NOTIFY fillChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY fillChanged)

public:
    explicit PmGradientRect(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QVariantMap gradient() const { return m_gradient; }
    void setGradient(const QVariantMap& gradient);
    double radius() const { return m_radius; }
    void setRadius(double radius);

Q_SIGNALS:
    void fillChanged();

private:
    QVariantMap m_gradient;
    double m_radius = 0;
};

/// A soft coloured shadow under a rounded shape (the glow of the main buttons): offset, blur and spread as
/// a box shadow has them. The item covers the shape grown by the blur; `shapeRect` is where the shape lies.
class PmGlow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY glowChanged)
    Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY glowChanged)
    Q_PROPERTY(double offsetY READ offsetY WRITE setOffsetY NOTIFY glowChanged)
    Q_PROPERTY(double spread READ spread WRITE setSpread NOTIFY glowChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY glowChanged)
    /// The margin around the shape that the item covers.
    Q_PROPERTY(double margin READ margin WRITE setMargin NOTIFY glowChanged)

public:
    explicit PmGlow(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double blur() const { return m_blur; }
    void setBlur(double blur);
    double offsetY() const { return m_offsetY; }
    void setOffsetY(double offset);
    double spread() const { return m_spread; }
    void setSpread(double spread);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    double margin() const { return m_margin; }
    void setMargin(double margin);

Q_SIGNALS:
    void glowChanged();

private:
    template<typename T> void change(T& field, const T& value);

    QColor m_color;
    double m_blur = 24;
    double m_offsetY = 8;
    double m_spread = -6;
    double m_radius = 0;
    double m_margin = 32;
};

/// Fills a square except the circle inside it: the corners of a round picture, in the colour around it.
class PmCircleMask : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY maskChanged)

public:
    explicit PmCircleMask(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

Q_SIGNALS:
    void maskChanged();

private:
    QColor m_color;
};

/// What the face of a video's thumbnail draws (see `PmVideoFace`).
struct VideoFaceLook {
    bool framed = false;
    double size = 56;
    bool squareCorners = false;
    QString sizeText;
    QFont sizeFont;
    double sizeLineHeight = 1;
};
/// Paints a video's face in a box of `box` at the painter's origin.
void paintVideoFace(QPainter* painter, QSizeF box, const VideoFaceLook& look);

/// The face of a video's thumbnail in one drawing: the dark diagonal placeholder while there is no still,
/// the play badge in the middle and the file's size at the lower left. A still is shown by a child at z -1,
/// which Qt Quick draws under this item's own painting: then only the badge and the size are painted.
/// Faces that look alike share one drawing.
class PmVideoFace : public PmSharedPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    /// A still is shown under the face: no placeholder.
    Q_PROPERTY(bool framed READ framed WRITE setFramed NOTIFY faceChanged)
    /// The thumbnail's height, which sizes the badge (0.36 of it) and its play icon (0.24).
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY faceChanged)
    Q_PROPERTY(bool squareCorners READ squareCorners WRITE setSquareCorners NOTIFY faceChanged)
    /// The file's size as shown ("2.3 MB"); nothing is drawn for "".
    Q_PROPERTY(QString sizeText READ sizeText WRITE setSizeText NOTIFY faceChanged)
    Q_PROPERTY(QFont sizeFont READ sizeFont WRITE setSizeFont NOTIFY faceChanged)
    /// Line height of the size's text as a multiple of the font's height.
    Q_PROPERTY(double sizeLineHeight READ sizeLineHeight WRITE setSizeLineHeight NOTIFY faceChanged)

public:
    explicit PmVideoFace(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    bool framed() const { return m_look.framed; }
    void setFramed(bool framed);
    double size() const { return m_look.size; }
    void setSize(double size);
    bool squareCorners() const { return m_look.squareCorners; }
    void setSquareCorners(bool square);
    QString sizeText() const { return m_look.sizeText; }
    void setSizeText(const QString& text);
    QFont sizeFont() const { return m_look.sizeFont; }
    void setSizeFont(const QFont& font);
    double sizeLineHeight() const { return m_look.sizeLineHeight; }
    void setSizeLineHeight(double lineHeight);

Q_SIGNALS:
    void faceChanged();

protected:
    QByteArray drawingKey() const override;

private:
    template<typename T> void change(T& field, const T& value);

    VideoFaceLook m_look;
};

/// One line of a chip or pill drawn as one item: a name (cut with an ellipsis past `nameMaxWidth`), a
/// status icon of the bundled icon font and a status label, `spacing` apart and each centred on the line,
/// as a row of text items would stand. Its implicit size is the row's. Labels that read alike share their
/// shaped texts and their drawing.
class PmChipLabel : public PmSharedPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY labelChanged)
    Q_PROPERTY(QFont nameFont READ nameFont WRITE setNameFont NOTIFY labelChanged)
    Q_PROPERTY(double nameLineHeight READ nameLineHeight WRITE setNameLineHeight NOTIFY labelChanged)
    Q_PROPERTY(QColor nameColor READ nameColor WRITE setNameColor NOTIFY labelChanged)
    Q_PROPERTY(double nameMaxWidth READ nameMaxWidth WRITE setNameMaxWidth NOTIFY labelChanged)
    /// The icon's glyph ("" for none) and the side of its square.
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY labelChanged)
    Q_PROPERTY(double iconSize READ iconSize WRITE setIconSize NOTIFY labelChanged)
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY labelChanged)
    Q_PROPERTY(QFont statusFont READ statusFont WRITE setStatusFont NOTIFY labelChanged)
    Q_PROPERTY(double statusLineHeight READ statusLineHeight WRITE setStatusLineHeight NOTIFY labelChanged)
    /// The icon's and the status's colour.
    Q_PROPERTY(QColor ink READ ink WRITE setInk NOTIFY labelChanged)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY labelChanged)
    /// An empty name or icon takes no room and no spacing, as a hidden item in a row; otherwise every part
    /// keeps its place.
    Q_PROPERTY(bool collapseEmpty READ collapseEmpty WRITE setCollapseEmpty NOTIFY labelChanged)

public:
    explicit PmChipLabel(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QString name() const { return m_name; }
    void setName(const QString& name);
    QFont nameFont() const { return m_nameFont; }
    void setNameFont(const QFont& font);
    double nameLineHeight() const { return m_nameLineHeight; }
    void setNameLineHeight(double lineHeight);
    QColor nameColor() const { return m_nameColor; }
    void setNameColor(const QColor& color);
    double nameMaxWidth() const { return m_nameMaxWidth; }
    void setNameMaxWidth(double width);
    QString icon() const { return m_icon; }
    void setIcon(const QString& glyph);
    double iconSize() const { return m_iconSize; }
    void setIconSize(double size);
    QString status() const { return m_status; }
    void setStatus(const QString& status);
    QFont statusFont() const { return m_statusFont; }
    void setStatusFont(const QFont& font);
    double statusLineHeight() const { return m_statusLineHeight; }
    void setStatusLineHeight(double lineHeight);
    QColor ink() const { return m_ink; }
    void setInk(const QColor& color);
    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);
    bool collapseEmpty() const { return m_collapseEmpty; }
    void setCollapseEmpty(bool collapse);

    /// Where each part's box lies in the item, as a row of text items would place them: the name (already
    /// cut), the icon and the status; the name's text as drawn. Each text is shaped once, when measured:
    /// its laid-out line is kept for painting, drawn from `*Origin` (the line's top left).
    struct Layout {
        QRectF name;
        QString shownName;
        QRectF icon;
        QRectF status;
        QSizeF size;
        std::shared_ptr<const QTextLayout> nameText;
        QPointF iconOrigin;
        std::shared_ptr<const QTextLayout> iconText;
        std::shared_ptr<const QTextLayout> statusText;
    };
    Layout layout() const;
    /// What the label's drawing shows: its texts, fonts and colours.
    QByteArray drawingKeyOfLabel() const { return drawingKey(); }
    /// Changes between these two are laid out once, at the end.
    void beginChanges() { m_changing = true; }
    void endChanges();

Q_SIGNALS:
    void labelChanged();

protected:
    void componentComplete() override;
    QByteArray drawingKey() const override;

private:
    template<typename T> void change(T& field, const T& value);
    void relayout();
    // Everything the layout reads: its colours are left out.
    QByteArray layoutKey() const;

    QString m_name;
    QFont m_nameFont;
    double m_nameLineHeight = 1;
    QColor m_nameColor = Qt::black;
    double m_nameMaxWidth = 140;
    QString m_icon;
    double m_iconSize = 13;
    QString m_status;
    QFont m_statusFont;
    double m_statusLineHeight = 1;
    QColor m_ink = Qt::black;
    double m_spacing = 6;
    bool m_collapseEmpty = false;
    bool m_changing = false;
    Layout m_layout;
};

/// The tiles of a network stack in one drawing: `platformIds` in order, each tile `size` square in a ring 2
/// wide coloured by its target's status, `size` less the overlap apart, later tiles over earlier ones; no
/// more than the stack shows. The "+N" of the tiles left over is not drawn here. Stacks that show the same
/// share one drawing.
class PlatformTiles : public PmSharedPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList platformIds READ platformIds WRITE setPlatformIds NOTIFY tilesChanged)
    /// Status names by index; shorter or empty: no status.
    Q_PROPERTY(QStringList statuses READ statuses WRITE setStatuses NOTIFY tilesChanged)
    Q_PROPERTY(double size READ size WRITE setSize NOTIFY tilesChanged)
    Q_PROPERTY(int maxShown READ maxShown WRITE setMaxShown NOTIFY tilesChanged)
    Q_PROPERTY(double ringRadius READ ringRadius WRITE setRingRadius NOTIFY tilesChanged)
    /// The rings of a failed target, of one awaiting a hand-off, and of any other.
    Q_PROPERTY(QColor failedRing READ failedRing WRITE setFailedRing NOTIFY tilesChanged)
    Q_PROPERTY(QColor waitingRing READ waitingRing WRITE setWaitingRing NOTIFY tilesChanged)
    Q_PROPERTY(QColor plainRing READ plainRing WRITE setPlainRing NOTIFY tilesChanged)
    /// How many tiles are drawn.
    Q_PROPERTY(int count READ count NOTIFY tilesChanged)

public:
    explicit PlatformTiles(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    QStringList platformIds() const { return m_platformIds; }
    void setPlatformIds(const QStringList& ids);
    QStringList statuses() const { return m_statuses; }
    void setStatuses(const QStringList& statuses);
    double size() const { return m_size; }
    void setSize(double size);
    int maxShown() const { return m_maxShown; }
    void setMaxShown(int maxShown);
    double ringRadius() const { return m_ringRadius; }
    void setRingRadius(double radius);
    QColor failedRing() const { return m_failedRing; }
    void setFailedRing(const QColor& color);
    QColor waitingRing() const { return m_waitingRing; }
    void setWaitingRing(const QColor& color);
    QColor plainRing() const { return m_plainRing; }
    void setPlainRing(const QColor& color);
    int count() const;

    /// One drawn tile: its network, its ring's box and colour, and the tile's box.
    struct Tile {
        QString platformId;
        QRectF ring;
        QColor ringColor;
        QRectF tile;
    };
    QList<Tile> tiles() const;
    /// The drawn tile at `index` for QML and tests: {platformId, ringColor, x}; empty past the last.
    Q_INVOKABLE QVariantMap tileAt(int index) const;

Q_SIGNALS:
    void tilesChanged();

protected:
    QByteArray drawingKey() const override;

private:
    template<typename T> void change(T& field, const T& value);

    QStringList m_platformIds;
    QStringList m_statuses;
    double m_size = 22;
    int m_maxShown = 4;
    double m_ringRadius = 0;
    QColor m_failedRing;
    QColor m_waitingRing;
    QColor m_plainRing;
};

} // namespace pelmora
