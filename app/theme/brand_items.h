#pragma once

#include "theme/brand.h"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QVariantAnimation;

namespace pelmora {

/// The brand mark on its background, `size` x `size`; it pulses while `animated` is set, unless the
/// platform asks to reduce motion.
class PelmoraMark : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY animatedChanged)
    /// Whether the pulse runs now.
    Q_PROPERTY(bool pulsing READ pulsing NOTIFY pulsingChanged)

public:
    explicit PelmoraMark(QQuickItem* parent = nullptr);

    qreal size() const { return m_size; }
    void setSize(qreal size);
    bool animated() const { return m_animated; }
    void setAnimated(bool animated);
    bool pulsing() const;
    /// The pulse's value from 0 to 1, or none while still.
    std::optional<double> animationValue() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sizeChanged();
    void animatedChanged();
    void pulsingChanged();

private:
    void updatePulse();

    qreal m_size = 48;
    bool m_animated = false;
    QVariantAnimation* m_pulse = nullptr;
};

/// A network's icon or letters without a tile, in the brand's foreground colour.
class PlatformGlyph : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString platformId READ platformId WRITE setPlatformId NOTIFY platformIdChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)

public:
    explicit PlatformGlyph(QQuickItem* parent = nullptr);

    QString platformId() const { return m_platformId; }
    void setPlatformId(const QString& id);
    qreal size() const { return m_size; }
    void setSize(qreal size);

    void paint(QPainter* painter) override;
    /// Paints the glyph of a brand at size s centred in a square of 1.4 s with its top-left at the origin.
    static void paintGlyph(QPainter& painter, const PlatformBrand& brand, double size);

Q_SIGNALS:
    void platformIdChanged();
    void sizeChanged();

private:
    QString m_platformId;
    qreal m_size = 24;
};

/// A network's square tile: its icon picture when the application has one, else the brand's colours with
/// its glyph at half the side. Corners follow the square-corner setting; a disabled tile loses its colour.
class PlatformTile : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString platformId READ platformId WRITE setPlatformId NOTIFY changed)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY changed)
    /// A negative radius means none given: 0.28 x size.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(bool circle READ circle WRITE setCircle NOTIFY changed)
    Q_PROPERTY(bool disabled READ disabled WRITE setDisabled NOTIFY changed)

public:
    explicit PlatformTile(QQuickItem* parent = nullptr);

    QString platformId() const { return m_platformId; }
    void setPlatformId(const QString& id);
    qreal size() const { return m_size; }
    void setSize(qreal size);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    bool circle() const { return m_circle; }
    void setCircle(bool circle);
    bool disabled() const { return m_disabled; }
    void setDisabled(bool disabled);

    void paint(QPainter* painter) override;

    /// The tile as an image of size x size logical pixels (at the device pixel ratio given).
    QImage render(double devicePixelRatio = 1.0) const;

    /// How one tile looks: what its drawing reads besides the theme.
    struct Look {
        QString platformId;
        double size = 40;
        /// In effect: already made circular, or half the side for a circle.
        double radius = 0;
        bool circle = false;
        bool disabled = false;
    };
    /// The look of a tile of `size` with corner `radius` (negative: 0.28 x size), as a tile item draws it.
    static Look lookOf(
        const QString& platformId, double size, double radius, bool circle = false, bool disabled = false);
    static QImage render(const Look& look, double devicePixelRatio);
    /// The look drawn once for the theme in effect and kept: lists show the same few networks many times.
    static QImage kept(const Look& look, double devicePixelRatio);
    /// The corner radius in effect, and whether the tile is drawn as a circle.
    double effectiveRadius() const;
    bool drawnAsCircle() const;

Q_SIGNALS:
    void changed();

private:
    QString m_platformId;
    qreal m_size = 40;
    qreal m_radius = -1;
    bool m_circle = false;
    bool m_disabled = false;
};

/// The grey colour matrix of disabled tiles, applied to each pixel, and the tile's opacity.
QImage disabledTileImage(const QImage& image);

} // namespace pelmora
