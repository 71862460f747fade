/*
 * Paints the brand mark, the bare network glyph and the network tile as Qt Quick items. Setters
 * store a value, ask for a repaint and then emit, so a handler reads the new state. A tile's paint
 * resolves its properties into a Look, looks that up in a shared store of drawn images and renders
 * it only when absent. Rendering uses a bundled picture if one loads, else the brand's fill with
 * the same glyph painter that PlatformGlyph uses. The mark is painted directly, with its phase
 * taken from a looping animation.
 */
#include "theme/brand_items.h"

#include "theme/pm_fonts.h"
#include "theme/pm_theme_state.h"
#include "theme/radii.h"

#include <QFile>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QString>
#include <QVariantAnimation>

namespace pelmora {

namespace {

// Length of one pass of the pulse from 0 to 1; the value grows linearly, so 400 ms in it is 0.25.
constexpr int pulseMs = 1600;

// Maps the gradient's end points, given as fractions of the box, to painter coordinates: on a 40
// wide box at the origin, beginX 0 and endX 1 become 0 and 40.
QLinearGradient tileGradient(const PmGradient& gradient, const QRectF& box)
{
    QLinearGradient result(box.left() + gradient.beginX * box.width(), box.top() + gradient.beginY * box.height(),
        box.left() + gradient.endX * box.width(), box.top() + gradient.endY * box.height());
    for (const auto& stop : gradient.stops)
        result.setColorAt(stop.position, stop.colour.toQColor());
    return result;
}

// Icon pictures bundled with the App, by asset path; a missing picture falls back to the brand tile.
const QImage& iconPicture(const QString& assetPath)
{
    static QHash<QString, QImage> cache;
    auto it = cache.find(assetPath);
    if (it == cache.end()) {
        const QString resource = QStringLiteral(":/pelmora/") + assetPath;
        // A missing picture is stored as a null image, so its path is looked up in the resources
        // only once.
        it = cache.insert(assetPath, QFile::exists(resource) ? QImage(resource) : QImage());
    }
    return *it;
}

// The item is the context object of the connection, so the connection ends with the item and the
// lambda cannot run on a destroyed one.
void followTheme(QQuickPaintedItem* item)
{
    QObject::connect(PmThemeState::instance(), &PmThemeState::paletteChanged, item, [item] { item->update(); });
}

} // namespace

PelmoraMark::PelmoraMark(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
    // updatePulse reads reduceMotion again on this signal, so a running pulse can stop, or a
    // wanted one start, without a change of `animated`.
    connect(PmThemeState::instance(), &PmThemeState::themeChanged, this, &PelmoraMark::updatePulse);
}

void PelmoraMark::setSize(qreal size)
{
    // The comparison is relative to the values, so a size of zero equals only an exact zero.
    if (qFuzzyCompare(m_size, size))
        return;
    m_size = size;
    setImplicitSize(size, size);
    update();
    Q_EMIT sizeChanged();
}

void PelmoraMark::setAnimated(bool animated)
{
    if (m_animated == animated)
        return;
    m_animated = animated;
    // The pulse is settled before the signal goes out: pulsingChanged, if due, comes before
    // animatedChanged.
    updatePulse();
    Q_EMIT animatedChanged();
}

bool PelmoraMark::pulsing() const
{
    return m_pulse && m_pulse->state() == QAbstractAnimation::Running;
}

std::optional<double> PelmoraMark::animationValue() const
{
    if (!pulsing())
        return std::nullopt;
    return m_pulse->currentValue().toDouble();
}

// Brings the animation in line with what is wanted now. It may be called at any time: when the
// state already matches it returns early, so a running pulse is not restarted and no signal is
// sent.
void PelmoraMark::updatePulse()
{
    const bool wanted = m_animated && !PmThemeState::instance()->reduceMotion();
    if (wanted == pulsing())
        return;
    if (wanted) {
        if (!m_pulse) {
            // Created on first need and reused afterwards; the item owns it as its parent.
            m_pulse = new QVariantAnimation(this);
            m_pulse->setStartValue(0.0);
            m_pulse->setEndValue(1.0);
            m_pulse->setDuration(pulseMs);
            // Minus one loops until stop() is called.
            m_pulse->setLoopCount(-1);
            connect(m_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
        }
        m_pulse->start();
    } else {
        m_pulse->stop();
    }
    // Needed after a stop as well: animationValue() is none by then, and this repaint replaces the
    // last pulsing frame with the still mark.
    update();
    Q_EMIT pulsingChanged();
}

void PelmoraMark::paint(QPainter* painter)
{
    const QRectF box(0, 0, m_size, m_size);
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    // The corner radius grows with the mark: 14.4 at the default size of 48.
    background.addRoundedRect(box, 0.3 * m_size, 0.3 * m_size);
    painter->fillPath(background, tileGradient(pelmoraMarkBackground(), box));
    paintMark(*painter, box.size(), animationValue());
}

PlatformGlyph::PlatformGlyph(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(m_size * 1.4, m_size * 1.4);
}

void PlatformGlyph::setPlatformId(const QString& id)
{
    if (m_platformId == id)
        return;
    m_platformId = id;
    update();
    Q_EMIT platformIdChanged();
}

void PlatformGlyph::setSize(qreal size)
{
    if (qFuzzyCompare(m_size, size))
        return;
    m_size = size;
    setImplicitSize(size * 1.4, size * 1.4);
    update();
    Q_EMIT sizeChanged();
}

// Draws in the painter's current coordinates, so callers translate first. An icon takes precedence
// over letters. The painter's pen, font and hints are restored at the end, which lets a tile call
// this in the middle of its own drawing.
void PlatformGlyph::paintGlyph(QPainter& painter, const PlatformBrand& brand, double size)
{
    const QRectF box(0, 0, size * 1.4, size * 1.4);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(brand.foreground.toQColor());
    QFont font;
    QString text;
    if (brand.icon) {
        font.setFamily(brand.icon->solid ? PmFonts::solidIconFamily() : PmFonts::brandIconFamily());
        // The free solid style is the font's black weight.
        font.setWeight(brand.icon->solid ? QFont::Black : QFont::Normal);
        // Rounds to whole pixels and keeps at least 1, since QFont does not accept a pixel size of
        // zero or less.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
        text = QString::fromUcs4(&brand.icon->codePoint, 1);
    } else {
        text = brandGlyphText(brand);
        font.setFamily(pmDisplayFamily);
        font.setWeight(QFont::ExtraBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
        // The size depends on the number of letters: at size 20, two letters are set at 16 pixels.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(brandLetterSize(text, size)))));
    }
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

void PlatformGlyph::paint(QPainter* painter)
{
    // Centres the glyph's box when the item is laid out larger or smaller than its implicit size;
    // at the implicit size the shift is zero.
    painter->translate((width() - m_size * 1.4) / 2, (height() - m_size * 1.4) / 2);
    paintGlyph(*painter, brandFor(m_platformId), m_size);
}

PlatformTile::PlatformTile(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
    followTheme(this);
    // paint() builds its look afresh, so this repaint also picks up the square-corner setting.
    connect(PmThemeState::instance(), &PmThemeState::themeChanged, this, [this] { update(); });
}

// The tile's five properties share the one signal `changed`, so a change of one makes QML bindings
// on the others evaluate again too.
void PlatformTile::setPlatformId(const QString& id)
{
    if (m_platformId == id)
        return;
    m_platformId = id;
    update();
    Q_EMIT changed();
}

// With no radius given, the corners scale along with the size, because lookOf derives them from
// it.
void PlatformTile::setSize(qreal size)
{
    if (qFuzzyCompare(m_size, size))
        return;
    m_size = size;
    setImplicitSize(size, size);
    update();
    Q_EMIT changed();
}

void PlatformTile::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    update();
    Q_EMIT changed();
}

void PlatformTile::setCircle(bool circle)
{
    if (m_circle == circle)
        return;
    m_circle = circle;
    update();
    Q_EMIT changed();
}

// Affects only how the tile is drawn; the item's own `enabled` state is left alone.
void PlatformTile::setDisabled(bool disabled)
{
    if (m_disabled == disabled)
        return;
    m_disabled = disabled;
    update();
    Q_EMIT changed();
}

// Must apply the same condition as lookOf, or the reported shape would differ from the painted
// one.
bool PlatformTile::drawnAsCircle() const
{
    return m_circle && !Radii::squareCorners();
}

// Goes through lookOf, so it reports the very radius that paint() uses.
double PlatformTile::effectiveRadius() const
{
    return lookOf(m_platformId, m_size, m_radius, m_circle, m_disabled).radius;
}

PlatformTile::Look PlatformTile::lookOf(
    const QString& platformId, double size, double radius, bool circle, bool disabled)
{
    Look look;
    look.platformId = platformId;
    look.size = size;
    look.circle = circle && !Radii::squareCorners();
    // A circle of size 40 gets radius 20. Otherwise a negative radius stands for 0.28 x 40 = 11.2,
    // while zero counts as given; either then passes through the corner setting.
    look.radius = look.circle ? size / 2 : Radii::circular(radius >= 0 ? radius : 0.28 * size);
    look.disabled = disabled;
    return look;
}

// Draws anew on each call, without the store that paint() uses.
QImage PlatformTile::render(double devicePixelRatio) const
{
    return render(lookOf(m_platformId, m_size, m_radius, m_circle, m_disabled), devicePixelRatio);
}

QImage PlatformTile::render(const Look& look, double devicePixelRatio)
{
    const double size = look.size;
    // Rounded up so that a fractional size is not cut off: 33 at a ratio of 1.25 is 41.25, giving
    // 42 pixels. A size of zero still gives a valid 1 x 1 image.
    const int side = std::max(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // From here on the painter works in logical units, and the ratio scales them to pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage has uninitialised pixels, and the corners outside the shape are never painted.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read or returned below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(0, 0, size, size);
        QPainterPath shape;
        const double radius = look.radius;
        shape.addRoundedRect(box, radius, radius);
        const PmColors& palette = PmThemeState::instance()->palette();
        const PlatformBrand brand = brandFor(look.platformId);
        const auto asset = platformIconAsset(look.platformId);
        const QImage& picture = asset ? iconPicture(*asset) : iconPicture(QString());
        if (asset && !picture.isNull()) {
            // Cover: scale to fill the box, centred, cropped by the shape.
            painter.setClipPath(shape);
            // A 200 x 100 picture in a box of 40 becomes 80 x 40 and is drawn at x = -20, losing
            // 20 on either side.
            const QSizeF scaled = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            painter.drawImage(
                QRectF(QPointF((size - scaled.width()) / 2, (size - scaled.height()) / 2), scaled), picture);
            // The outline is centred on the shape's edge, so a clip still in place would cut off
            // its outer half at the rounded corners.
            painter.setClipping(false);
            painter.setPen(QPen(palette.divider.toQColor(), 0.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(shape);
        } else {
            // Only the gradient or colour is taken from the decoration; the outline is the path
            // built above.
            const TileDecoration decoration = brand.tile(palette.isDark ? Brightness::dark : Brightness::light, radius,
                look.circle ? TileShape::circle : TileShape::rectangle);
            if (decoration.gradient)
                painter.fillPath(shape, tileGradient(*decoration.gradient, box));
            else
                painter.fillPath(shape, decoration.colour.toQColor());
            const double glyph = 0.5 * size;
            // For a tile of 40 the glyph is 20 and its box 28, so the origin moves by 6 both ways.
            painter.translate((size - glyph * 1.4) / 2, (size - glyph * 1.4) / 2);
            PlatformGlyph::paintGlyph(painter, brand, glyph);
        }
    }
    return look.disabled ? disabledTileImage(image) : image;
}

void PlatformTile::paint(QPainter* painter)
{
    // An item that is in no window has no ratio to ask for and is drawn at 1.
    const double ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    painter->drawImage(
        QRectF(0, 0, m_size, m_size), kept(lookOf(m_platformId, m_size, m_radius, m_circle, m_disabled), ratio));
}

QImage PlatformTile::kept(const Look& look, double devicePixelRatio)
{
    // The key holds everything the drawing reads, the palette's part included, so a new theme draws anew.
    const PmColors& palette = PmThemeState::instance()->palette();
    // A circle of size 40, enabled, in a dark theme gives "40|20|101" after the id. The three
    // flags are one digit each and need no separator. Anything new that render() reads must be
    // added here, or stale images would be returned.
    const QString key = look.platformId + QLatin1Char('|') + QString::number(look.size) + QLatin1Char('|')
        + QString::number(look.radius) + QLatin1Char('|') + QString::number(int(look.circle))
        + QString::number(int(look.disabled)) + QString::number(int(palette.isDark)) + QLatin1Char('|')
        + QString::number(palette.divider.toQColor().rgba()) + QLatin1Char('|') + QString::number(devicePixelRatio);
    // Windows may paint on render threads of their own.
    static QMutex guard;
    static QHash<QString, QImage> drawn;
    const QMutexLocker locker(&guard);
    auto it = drawn.constFind(key);
    if (it == drawn.constEnd()) {
        // A bound on what is kept: sizes and themes come and go over a long session.
        if (drawn.size() >= 512)
            drawn.clear();
        // Drawn with the lock held, so a second thread wanting the same tile waits and then finds
        // it. render() must not call back into this method, as the mutex is not recursive.
        it = drawn.insert(key, render(look, devicePixelRatio));
    }
    // Returned by value: QImage shares its pixels, so the caller's image outlives a clearing of
    // the store.
    return *it;
}

QImage disabledTileImage(const QImage& image)
{
    // The matrix needs plain channel values, not ones premultiplied by alpha.
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const QRgb p = line[x];
            const double r = qRed(p), g = qGreen(p), b = qBlue(p);
            const auto channel = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
            // Each row's weights add up to 1, so white and greys keep their value while colours
            // move closer together. Opacity falls to 45 percent: 255 becomes 115.
            line[x] = qRgba(channel(0.45 * r + 0.45 * g + 0.1 * b), channel(0.3 * r + 0.6 * g + 0.1 * b),
                channel(0.3 * r + 0.45 * g + 0.25 * b), channel(qAlpha(p) * 0.45));
        }
    }
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

} // namespace pelmora

#include "moc_brand_items.cpp"
