#include "platform_tile.h"

#include "theme/brand.h"
#include "theme/pm_fonts.h"
#include "theme/pm_theme_state.h"
#include "theme/radii.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace pelmora {

namespace {

QColor greyed(const QColor& colour, bool disabled)
{
    if (!disabled)
        return colour;
    const int grey = qGray(colour.rgb());
    return QColor(grey, grey, grey, colour.alpha());
}

} // namespace

PlatformTile::PlatformTile(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    PmFonts::ensureLoaded();
    connect(PmThemeState::instance(), &PmThemeState::paletteChanged, this, [this] { update(); });
    connect(PmThemeState::instance(), &PmThemeState::themeChanged, this, [this] { update(); });
}

template<typename T> void PlatformTile::change(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT tileChanged();
    update();
}

void PlatformTile::setPlatformId(const QString& id)
{
    change(m_platformId, id);
}
void PlatformTile::setCornerRadius(double radius)
{
    change(m_cornerRadius, radius);
}
void PlatformTile::setRound(bool round)
{
    change(m_round, round);
}
void PlatformTile::setDisabled(bool disabled)
{
    change(m_disabled, disabled);
    setOpacity(disabled ? 0.45 : 1.0);
}

void PlatformTile::paint(QPainter* painter)
{
    const double side = std::min(width(), height());
    const bool square = Radii::squareCorners();
    const PmColors& palette = PmThemeState::instance()->palette();
    const PlatformBrand brand = brandFor(m_platformId);
    const TileShape shape = m_round && !square ? TileShape::circle : TileShape::rectangle;
    const double radius = square ? 0.0 : (m_cornerRadius >= 0 ? m_cornerRadius : 0.28 * side);
    const TileDecoration tile = brand.tile(palette.isDark ? Brightness::dark : Brightness::light, radius, shape);

    const QRectF box(0, 0, side, side);
    QPainterPath outline;
    if (tile.shape == TileShape::circle)
        outline.addEllipse(box);
    else
        outline.addRoundedRect(box, tile.radius, tile.radius);

    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setPen(Qt::NoPen);
    const auto asset = platformIconAsset(m_platformId);
    QImage picture;
    if (asset)
        picture.load(QStringLiteral(":/") + *asset);
    if (!picture.isNull()) {
        painter->setClipPath(outline);
        if (m_disabled)
            picture = picture.convertToFormat(QImage::Format_Grayscale8);
        const QSizeF scaled = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        painter->drawImage(QRectF(QPointF((side - scaled.width()) / 2, (side - scaled.height()) / 2), scaled), picture);
        painter->setClipping(false);
        painter->setPen(QPen(palette.divider.toQColor(), 0.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(outline);
        return;
    }

    if (tile.gradient) {
        QLinearGradient fill(QPointF(tile.gradient->beginX * side, tile.gradient->beginY * side),
            QPointF(tile.gradient->endX * side, tile.gradient->endY * side));
        for (const auto& stop : tile.gradient->stops)
            fill.setColorAt(stop.position, greyed(stop.colour.toQColor(), m_disabled));
        painter->setBrush(fill);
    } else {
        painter->setBrush(greyed(tile.colour.toQColor(), m_disabled));
    }
    painter->drawPath(outline);

    QFont font;
    QString glyph;
    if (brand.icon) {
        font.setFamily(brand.icon->solid ? PmFonts::solidIconFamily() : PmFonts::brandIconFamily());
        if (brand.icon->solid)
            font.setWeight(QFont::Black);
        const char32_t code = brand.icon->codePoint;
        glyph = QString::fromUcs4(&code, 1);
        font.setPixelSize(std::max(1, static_cast<int>(side * 0.5)));
    } else {
        glyph = brandGlyphText(brand);
        font.setFamily(QStringLiteral("Inter"));
        font.setWeight(QFont::ExtraBold);
        font.setPixelSize(std::max(1, static_cast<int>(brandLetterSize(glyph, side * 0.5))));
    }
    painter->setFont(font);
    painter->setPen(greyed(brand.foreground.toQColor(), m_disabled));
    painter->drawText(box, Qt::AlignCenter, glyph);
}

PmBrandMarkStill::PmBrandMarkStill(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PmBrandMarkStill::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    paintMark(*painter, QSizeF(width(), height()));
}

QColor PmBrands::faceColor(const QString& platformId, bool dark) const
{
    const PlatformBrand brand = brandFor(platformId);
    return (dark && brand.darkBackground ? *brand.darkBackground : brand.background).toQColor();
}

QColor PmBrands::foreground(const QString& platformId) const
{
    return brandFor(platformId).foreground.toQColor();
}

bool PmBrands::hasIcon(const QString& platformId) const
{
    return platformIconAsset(platformId).has_value();
}

} // namespace pelmora
