#include "painted_items.h"

#include "account_components.h"
#include "color_wheel.h"
#include "icons.h"
#include "theme/brand_items.h"
#include "theme/pm_theme_state.h"
#include "util/enum_names.h"

#include <QCache>
#include <QConicalGradient>
#include <QDataStream>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>
#include <QVariantList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

namespace pelmora {

PmRingShape::PmRingShape(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PmRingShape::setProgress(double progress)
{
    if (qFuzzyCompare(progress + 1, m_progress + 1))
        return;
    m_progress = progress;
    Q_EMIT shapeChanged();
    update();
}

void PmRingShape::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT shapeChanged();
    update();
}

void PmRingShape::setTrackColor(const QColor& color)
{
    if (color == m_track)
        return;
    m_track = color;
    Q_EMIT shapeChanged();
    update();
}

void PmRingShape::setDot(bool dot)
{
    if (dot == m_dot)
        return;
    m_dot = dot;
    Q_EMIT shapeChanged();
    update();
}

void PmRingShape::paint(QPainter* painter)
{
    const double d = std::min(width(), height());
    const double stroke = 0.12 * d;
    const QRectF circle(stroke / 2, stroke / 2, d - stroke, d - stroke);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(m_track, stroke));
    painter->drawEllipse(circle);
    const double sweep = std::clamp(m_progress, 0.0, 1.0) * 360;
    if (sweep > 0) {
        painter->setPen(QPen(m_color, stroke, Qt::SolidLine, Qt::RoundCap));
        // Qt's angles run counter-clockwise from three o'clock in sixteenths of a degree.
        painter->drawArc(circle, 90 * 16, -static_cast<int>(sweep * 16));
    }
    if (m_dot) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_color);
        painter->drawEllipse(QPointF(d / 2, d / 2), 0.16 * d, 0.16 * d);
    }
}

PmWheelDisc::PmWheelDisc(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

template<typename T> void PmWheelDisc::change(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT discChanged();
    update();
}

void PmWheelDisc::setHue(double hue)
{
    change(m_hue, hue);
}
void PmWheelDisc::setSaturation(double saturation)
{
    change(m_saturation, saturation);
}
void PmWheelDisc::setValue(double value)
{
    change(m_value, value);
}
void PmWheelDisc::setRadius(double radius)
{
    change(m_radius, radius);
}
void PmWheelDisc::setBorderColor(const QColor& color)
{
    change(m_border, color);
}
void PmWheelDisc::setFocusColor(const QColor& color)
{
    change(m_focus, color);
}

void PmWheelDisc::paint(QPainter* painter)
{
    const double r = m_radius;
    const QPointF centre(r + 14, r + 14);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);

    // Hues grow clockwise on screen, while a conical gradient's positions grow counter-clockwise.
    QConicalGradient sweep(centre, 0);
    for (int i = 0; i <= 6; ++i)
        sweep.setColorAt(1.0 - i / 6.0, colorOf({ i * 60.0, 1, 1 }));
    painter->setBrush(sweep);
    painter->drawEllipse(centre, r, r);

    QRadialGradient fade(centre, r);
    fade.setColorAt(0, QColor(255, 255, 255, 255));
    fade.setColorAt(1, QColor(255, 255, 255, 0));
    painter->setBrush(fade);
    painter->drawEllipse(centre, r, r);

    if (m_value < 1) {
        painter->setBrush(QColor::fromRgbF(0, 0, 0, float(1 - m_value)));
        painter->drawEllipse(centre, r, r);
    }

    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(m_border, 1));
    painter->drawEllipse(centre, r - 0.5, r - 0.5);
    if (m_focus.isValid()) {
        painter->setPen(QPen(m_focus, 2));
        painter->drawEllipse(centre, r + 4, r + 4);
    }

    const QPointF marker = centre + colorWheelOffset(m_hue, m_saturation, r);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor::fromRgba(0x66000000u));
    painter->drawEllipse(marker, 11, 11);
    painter->setBrush(Qt::white);
    painter->drawEllipse(marker, 10, 10);
    painter->setBrush(colorOf({ m_hue, m_saturation, m_value }));
    painter->drawEllipse(marker, 7, 7);
}

PmDashedOutline::PmDashedOutline(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PmDashedOutline::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT outlineChanged();
    update();
}

void PmDashedOutline::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    Q_EMIT outlineChanged();
    update();
}

void PmDashedOutline::paint(QPainter* painter)
{
    constexpr double stroke = 1.5;
    const QRectF outline = QRectF(0, 0, width(), height()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPen pen(m_color, stroke);
    // Dash lengths are in units of the stroke width.
    pen.setDashPattern({ 6 / stroke, 5 / stroke });
    pen.setCapStyle(Qt::FlatCap);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const double r = std::max(0.0, m_radius - 0.75);
    painter->drawRoundedRect(outline, r, r);
}

PmGradientRect::PmGradientRect(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PmGradientRect::setGradient(const QVariantMap& gradient)
{
    if (gradient == m_gradient)
        return;
    m_gradient = gradient;
    Q_EMIT fillChanged();
    update();
}

void PmGradientRect::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    Q_EMIT fillChanged();
    update();
}

void PmGradientRect::paint(QPainter* painter)
{
    const double w = width();
    const double h = height();
    QLinearGradient fill(QPointF(m_gradient.value(QStringLiteral("x1")).toDouble() * w,
                             m_gradient.value(QStringLiteral("y1")).toDouble() * h),
        QPointF(m_gradient.value(QStringLiteral("x2"), 1.0).toDouble() * w,
            m_gradient.value(QStringLiteral("y2"), 1.0).toDouble() * h));
    for (const QVariant& stop : m_gradient.value(QStringLiteral("stops")).toList()) {
        const QVariantMap s = stop.toMap();
        fill.setColorAt(std::clamp(s.value(QStringLiteral("position")).toDouble(), 0.0, 1.0),
            s.value(QStringLiteral("color")).value<QColor>());
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(0, 0, w, h), m_radius, m_radius);
}

PmGlow::PmGlow(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

template<typename T> void PmGlow::change(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT glowChanged();
    update();
}

void PmGlow::setColor(const QColor& color)
{
    change(m_color, color);
}
void PmGlow::setBlur(double blur)
{
    change(m_blur, blur);
}
void PmGlow::setOffsetY(double offset)
{
    change(m_offsetY, offset);
}
void PmGlow::setSpread(double spread)
{
    change(m_spread, spread);
}
void PmGlow::setRadius(double radius)
{
    change(m_radius, radius);
}
void PmGlow::setMargin(double margin)
{
    change(m_margin, margin);
}

void PmGlow::paint(QPainter* painter)
{
    if (!m_color.isValid() || m_color.alpha() == 0)
        return;
    // A blurred box shadow, drawn as rings of falling opacity: close to a Gaussian at a fraction of the cost.
    const QRectF shape = QRectF(m_margin, m_margin, width() - 2 * m_margin, height() - 2 * m_margin)
                             .translated(0, m_offsetY)
                             .adjusted(-m_spread, -m_spread, m_spread, m_spread);
    const int steps = std::max(1, static_cast<int>(m_blur / 2));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    for (int i = steps; i >= 1; --i) {
        const double grow = m_blur / 2 * i / steps;
        QColor layer = m_color;
        layer.setAlphaF(float(m_color.alphaF() / steps * 1.6 * (1.0 - double(i - 1) / steps)));
        painter->setBrush(layer);
        const double r = std::max(0.0, m_radius + grow);
        painter->drawRoundedRect(shape.adjusted(-grow, -grow, grow, grow), r, r);
    }
}

PmCircleMask::PmCircleMask(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PmCircleMask::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT maskChanged();
    update();
}

void PmCircleMask::paint(QPainter* painter)
{
    QPainterPath corners;
    corners.addRect(QRectF(0, 0, width(), height()));
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, width(), height()));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    painter->drawPath(corners.subtracted(circle));
}

PmVideoFace::PmVideoFace(QQuickItem* parent)
    : PmSharedPaintedItem(parent)
{ }

template<typename T> void PmVideoFace::change(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT faceChanged();
    redraw();
}

void PmVideoFace::setFramed(bool framed)
{
    change(m_look.framed, framed);
}

void PmVideoFace::setSize(double size)
{
    change(m_look.size, size);
}

void PmVideoFace::setSquareCorners(bool square)
{
    change(m_look.squareCorners, square);
}

void PmVideoFace::setSizeText(const QString& text)
{
    change(m_look.sizeText, text);
}

void PmVideoFace::setSizeFont(const QFont& font)
{
    change(m_look.sizeFont, font);
}

void PmVideoFace::setSizeLineHeight(double lineHeight)
{
    change(m_look.sizeLineHeight, lineHeight);
}

QByteArray PmVideoFace::drawingKey() const
{
    return drawingKeyOf("face", m_look.framed, m_look.size, m_look.squareCorners, m_look.sizeText, m_look.sizeFont,
        m_look.sizeLineHeight);
}

void PmVideoFace::paint(QPainter* painter)
{
    paintVideoFace(painter, QSizeF(width(), height()), m_look);
}

void paintVideoFace(QPainter* painter, QSizeF box, const VideoFaceLook& look)
{
    const double w = box.width();
    const double h = box.height();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (!look.framed) {
        QLinearGradient placeholder(QPointF(0, 0), QPointF(w, h));
        placeholder.setColorAt(0, QColor(0x2b, 0x2f, 0x3a));
        placeholder.setColorAt(1, QColor(0x11, 0x12, 0x17));
        painter->fillRect(QRectF(0, 0, w, h), placeholder);
    }

    // Centred on whole pixels and as wide as the whole pixels it touches, as a rectangle item is drawn.
    const double across = 0.36 * look.size;
    const double badge = std::ceil(across);
    const QPointF corner(std::round((w - across) / 2), std::round((h - across) / 2));
    painter->setBrush(QColor::fromRgbF(1, 1, 1, 0.16));
    const double round = look.squareCorners ? 0 : across / 2;
    painter->drawRoundedRect(QRectF(corner, QSizeF(badge, badge)), round, round);

    const double icon = 0.24 * look.size;
    const double inset = std::round((across - icon) / 2);
    QFont iconFont(PmIcons::family());
    iconFont.setStyleName(QStringLiteral("Solid"));
    iconFont.setWeight(QFont::Black);
    iconFont.setPixelSize(std::max(1, int(std::lround(icon * 0.86))));
    painter->setFont(iconFont);
    painter->setPen(Qt::white);
    painter->drawText(QRectF(corner + QPointF(inset, inset), QSizeF(icon, icon)), Qt::AlignCenter,
        PmIcons().glyph(QStringLiteral("play")));

    if (look.sizeText.isEmpty())
        return;
    // 6 pixels from the left and the line's box 5 from the bottom; the line's extra height lies under the text,
    // as in a text item.
    const QFontMetricsF metrics(look.sizeFont);
    const double line = std::ceil(metrics.height() * look.sizeLineHeight);
    const double top = h - 5 - line;
    painter->setFont(look.sizeFont);
    painter->setPen(QColor::fromRgbF(1, 1, 1, 0.7));
    painter->drawText(QPointF(6, top + metrics.ascent()), look.sizeText);
}

PmChipLabel::PmChipLabel(QQuickItem* parent)
    : PmSharedPaintedItem(parent)
{ }

template<typename T> void PmChipLabel::change(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    // Laid out once its first values are all set, then at each change.
    if (isComponentComplete() && !m_changing)
        relayout();
    Q_EMIT labelChanged();
}

void PmChipLabel::endChanges()
{
    m_changing = false;
    if (isComponentComplete())
        relayout();
}

void PmChipLabel::componentComplete()
{
    PmSharedPaintedItem::componentComplete();
    relayout();
}

void PmChipLabel::relayout()
{
    // Shaped once per distinct label: a list's chips and pills repeat the same few names and statuses.
    static QCache<QByteArray, Layout> shaped(2000);
    const QByteArray key = layoutKey();
    if (const Layout* kept = shaped.object(key)) {
        m_layout = *kept;
    } else {
        m_layout = layout();
        shaped.insert(key, new Layout(m_layout));
    }
    setImplicitSize(m_layout.size.width(), m_layout.size.height());
    redraw();
}

QByteArray PmChipLabel::layoutKey() const
{
    return drawingKeyOf("chip", m_name, m_nameFont, m_nameLineHeight, m_nameMaxWidth, m_icon, m_iconSize, m_status,
        m_statusFont, m_statusLineHeight, m_spacing, m_collapseEmpty);
}

QByteArray PmChipLabel::drawingKey() const
{
    QByteArray key = layoutKey();
    QDataStream out(&key, QIODevice::WriteOnly | QIODevice::Append);
    out << m_nameColor << m_ink;
    return key;
}

void PmChipLabel::setName(const QString& name)
{
    change(m_name, name);
}

void PmChipLabel::setNameFont(const QFont& font)
{
    change(m_nameFont, font);
}

void PmChipLabel::setNameLineHeight(double lineHeight)
{
    change(m_nameLineHeight, lineHeight);
}

void PmChipLabel::setNameColor(const QColor& color)
{
    change(m_nameColor, color);
}

void PmChipLabel::setNameMaxWidth(double width)
{
    change(m_nameMaxWidth, width);
}

void PmChipLabel::setIcon(const QString& glyph)
{
    change(m_icon, glyph);
}

void PmChipLabel::setIconSize(double size)
{
    change(m_iconSize, size);
}

void PmChipLabel::setStatus(const QString& status)
{
    change(m_status, status);
}

void PmChipLabel::setStatusFont(const QFont& font)
{
    change(m_statusFont, font);
}

void PmChipLabel::setStatusLineHeight(double lineHeight)
{
    change(m_statusLineHeight, lineHeight);
}

void PmChipLabel::setInk(const QColor& color)
{
    change(m_ink, color);
}

void PmChipLabel::setSpacing(double spacing)
{
    change(m_spacing, spacing);
}

void PmChipLabel::setCollapseEmpty(bool collapse)
{
    change(m_collapseEmpty, collapse);
}

namespace {

// One line of text shaped once and kept, laid out from its top left, and its natural width.
struct ShapedLine {
    std::shared_ptr<const QTextLayout> text;
    double width = 0;
    double height = 0;
};

// Centred in `centreIn` when given, as the painter centres text in a box.
ShapedLine shapeLine(const QString& text, const QFont& font, double centreIn = 0)
{
    ShapedLine out;
    if (text.isEmpty())
        return out;
    auto shaped = std::make_shared<QTextLayout>(text, font);
    QTextLayout& layout = *shaped;
    // The shaped glyphs stay with the layout for painting.
    layout.setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    if (centreIn > 0)
        option.setAlignment(Qt::AlignHCenter);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid() && centreIn > 0)
        line.setLineWidth(centreIn);
    layout.endLayout();
    if (!line.isValid())
        return out;
    line.setPosition(QPointF(0, 0));
    out.width = line.naturalTextWidth();
    out.height = line.height();
    out.text = std::move(shaped);
    return out;
}

// A text item's natural box: whole pixels wide, and as high as its line at its line height, the line
// itself as high as the whole pixels of the font's ascent and descent, as a text layout makes it.
QSizeF textBox(const ShapedLine& text, const QFont& font, double lineHeight)
{
    return QSizeF(std::ceil(text.width), std::ceil(std::ceil(QFontMetricsF(font).height()) * lineHeight));
}

QFont iconFontOf(double iconSize)
{
    QFont font(PmIcons::family());
    font.setStyleName(QStringLiteral("Solid"));
    font.setWeight(QFont::Black);
    font.setPixelSize(std::max(1, int(std::lround(iconSize * 0.86))));
    return font;
}

// Draws a shaped line from its top left; the line's extra height lies under it, as a text item has it.
void drawShaped(QPainter* painter, QPointF origin, const QTextLayout* text, const QColor& color)
{
    if (!text)
        return;
    painter->setPen(color);
    text->draw(painter, origin);
}

} // namespace

PmChipLabel::Layout PmChipLabel::layout() const
{
    Layout out;
    ShapedLine nameLine = shapeLine(m_name, m_nameFont);
    QSizeF name = textBox(nameLine, m_nameFont, m_nameLineHeight);
    out.shownName = m_name;
    if (name.width() > m_nameMaxWidth) {
        out.shownName = QFontMetricsF(m_nameFont).elidedText(m_name, Qt::ElideRight, m_nameMaxWidth);
        nameLine = shapeLine(out.shownName, m_nameFont);
        name.setWidth(m_nameMaxWidth);
    }
    const QSizeF icon(m_iconSize, m_iconSize);
    ShapedLine statusLine = shapeLine(m_status, m_statusFont);
    const QSizeF status = textBox(statusLine, m_statusFont, m_statusLineHeight);
    const bool nameShown = !m_collapseEmpty || !m_name.isEmpty();
    const bool iconShown = !m_collapseEmpty || !m_icon.isEmpty();
    const double height
        = std::max({ nameShown ? name.height() : 0.0, iconShown ? icon.height() : 0.0, status.height() });
    // Each part centred on the line on whole pixels, as anchored items are; a collapsed part stands at the
    // next one's place with no size.
    double x = 0;
    const auto placed = [&](QSizeF size, bool shown) {
        if (!shown)
            return QRectF(QPointF(x, 0), QSizeF(0, 0));
        const QRectF box(QPointF(x, std::round((height - size.height()) / 2)), size);
        x = box.right() + m_spacing;
        return box;
    };
    out.name = placed(name, nameShown);
    out.icon = placed(icon, iconShown);
    out.status = placed(status, true);
    out.size = QSizeF(out.status.right(), height);
    out.nameText = std::move(nameLine.text);
    out.statusText = std::move(statusLine.text);
    if (!m_icon.isEmpty()) {
        // The glyph's line centred in the icon's square, as text drawn centred in a box.
        ShapedLine iconLine = shapeLine(m_icon, iconFontOf(m_iconSize), out.icon.width());
        out.iconOrigin = out.icon.topLeft() + QPointF(0, (out.icon.height() - iconLine.height) / 2);
        out.iconText = std::move(iconLine.text);
    }
    return out;
}

void PmChipLabel::paint(QPainter* painter)
{
    const Layout& parts = m_layout;
    painter->setRenderHint(QPainter::Antialiasing);
    drawShaped(painter, parts.name.topLeft(), parts.nameText.get(), m_nameColor);
    drawShaped(painter, parts.iconOrigin, parts.iconText.get(), m_ink);
    drawShaped(painter, parts.status.topLeft(), parts.statusText.get(), m_ink);
}

namespace {

// Counts the themes the tiles have been drawn for, so that a stack drawn for one theme is never shown in
// another.
std::atomic<int> tileThemes { 0 };

} // namespace

PlatformTiles::PlatformTiles(QQuickItem* parent)
    : PmSharedPaintedItem(parent)
{
    static const bool counted = [] {
        QObject::connect(PmThemeState::instance(), &PmThemeState::themeChanged, [] { ++tileThemes; });
        return true;
    }();
    Q_UNUSED(counted);
    // The tiles' own colours follow the theme.
    connect(PmThemeState::instance(), &PmThemeState::themeChanged, this, [this] { redraw(); });
}

template<typename T> void PlatformTiles::change(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT tilesChanged();
    redraw();
}

QByteArray PlatformTiles::drawingKey() const
{
    return drawingKeyOf("tiles", m_platformIds, m_statuses, m_size, m_maxShown, m_ringRadius, m_failedRing,
        m_waitingRing, m_plainRing, tileThemes.load());
}

void PlatformTiles::setPlatformIds(const QStringList& ids)
{
    change(m_platformIds, ids);
}

void PlatformTiles::setStatuses(const QStringList& statuses)
{
    change(m_statuses, statuses);
}

void PlatformTiles::setSize(double size)
{
    change(m_size, size);
}

void PlatformTiles::setMaxShown(int maxShown)
{
    change(m_maxShown, maxShown);
}

void PlatformTiles::setRingRadius(double radius)
{
    change(m_ringRadius, radius);
}

void PlatformTiles::setFailedRing(const QColor& color)
{
    change(m_failedRing, color);
}

void PlatformTiles::setWaitingRing(const QColor& color)
{
    change(m_waitingRing, color);
}

void PlatformTiles::setPlainRing(const QColor& color)
{
    change(m_plainRing, color);
}

int PlatformTiles::count() const
{
    return platformStackLayout(int(m_platformIds.size()), m_size, m_maxShown).shown;
}

QList<PlatformTiles::Tile> PlatformTiles::tiles() const
{
    const PlatformStackLayout geometry = platformStackLayout(int(m_platformIds.size()), m_size, m_maxShown);
    QList<Tile> out;
    out.reserve(geometry.shown);
    for (int i = 0; i < geometry.shown; ++i) {
        const QString status = i < m_statuses.size() ? m_statuses[i] : QString();
        const QString ring = platformStackRing(enumFromName<TargetStatus>(status));
        Tile tile;
        tile.platformId = m_platformIds[i];
        // On whole pixels, where the scene would draw a ring item at this place.
        tile.ring = QRectF(std::round(i * geometry.step), 0, m_size + 4, m_size + 4);
        tile.ringColor = ring == QLatin1String("danger") ? m_failedRing
            : ring == QLatin1String("warning")           ? m_waitingRing
                                                         : m_plainRing;
        tile.tile = QRectF(tile.ring.topLeft() + QPointF(2, 2), QSizeF(m_size, m_size));
        out.append(tile);
    }
    return out;
}

QVariantMap PlatformTiles::tileAt(int index) const
{
    const QList<Tile> all = tiles();
    if (index < 0 || index >= all.size())
        return {};
    const Tile& tile = all[index];
    return { { QStringLiteral("platformId"), tile.platformId }, { QStringLiteral("ringColor"), tile.ringColor },
        { QStringLiteral("x"), tile.ring.x() } };
}

void PlatformTiles::paint(QPainter* painter)
{
    const double ratio = painter->device()->devicePixelRatioF();
    const double overlap = platformStackLayout(int(m_platformIds.size()), m_size, m_maxShown).overlap;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setPen(Qt::NoPen);
    for (const Tile& tile : tiles()) {
        painter->setBrush(tile.ringColor);
        // A rectangle item's radius is at most half its side.
        const double r = std::min(m_ringRadius, tile.ring.height() / 2);
        painter->drawRoundedRect(tile.ring, r, r);
        painter->drawImage(
            tile.tile, PlatformTile::kept(PlatformTile::lookOf(tile.platformId, m_size, overlap), ratio));
    }
}

} // namespace pelmora

#include "moc_painted_items.cpp"
