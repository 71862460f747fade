/*
 * Converts between colours, wheel positions and hex text, and holds the wheel's current hue,
 * saturation and value. User input by pointer, key or brightness goes through `apply`, which
 * signals both the state change and the picked colour. A colour set from outside goes through
 * `setColor`, which signals the state change alone, so it is not reported back as a pick. Hue is
 * in degrees from 0 up to but not including 360; saturation and value run from 0 to 1.
 */
#include "color_wheel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora {

namespace {

double wrapHue(double hue)
{
    double wrapped = std::fmod(hue, 360.0);
    if (wrapped < 0)
        wrapped += 360.0;
    // fmod of a tiny negative number plus 360 can round to 360 itself.
    return wrapped >= 360.0 ? 0.0 : wrapped;
}

std::uint32_t rgbOf(const QColor& color)
{
    return color.rgb() & 0xFFFFFFu;
}

} // namespace

// The largest channel picks the third of the circle, and the difference of the other two moves the
// hue within it. Red 1, green 0.5, blue 0 gives 30; red 1, green 0, blue 0.5 gives -30, wrapped to
// 330.
Hsv hsvOf(const QColor& color)
{
    const double r = color.redF();
    const double g = color.greenF();
    const double b = color.blueF();
    const double max = std::max({ r, g, b });
    const double min = std::min({ r, g, b });
    const double delta = max - min;
    Hsv hsv;
    hsv.value = max;
    hsv.saturation = max <= 0 ? 0 : delta / max;
    // A grey has no hue, and dividing by its zero delta must be avoided; hue stays at its default.
    if (delta <= 0)
        return hsv;
    double hue = 0;
    if (max == r)
        hue = 60 * std::fmod((g - b) / delta, 6.0);
    else if (max == g)
        hue = 60 * ((b - r) / delta + 2);
    else
        hue = 60 * ((r - g) / delta + 4);
    hsv.hue = wrapHue(hue);
    return hsv;
}

// Splits the circle into six sectors of 60 degrees. Hue 30 at full saturation and value gives h
// 0.5, c 1, x 0.5 and m 0, so sector 0 yields red 1, green 0.5, blue 0.
QColor colorOf(const Hsv& hsv)
{
    const double h = wrapHue(hsv.hue) / 60.0;
    const double s = std::clamp(hsv.saturation, 0.0, 1.0);
    const double v = std::clamp(hsv.value, 0.0, 1.0);
    const double c = v * s;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    const double m = v - c;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
    case 0:
        r = c, g = x;
        break;
    case 1:
        r = x, g = c;
        break;
    case 2:
        g = c, b = x;
        break;
    case 3:
        g = x, b = c;
        break;
    case 4:
        r = x, b = c;
        break;
    default:
        r = c, b = x;
        break;
    }
    return QColor::fromRgbF(float(r + m), float(g + m), float(b + m), 1.0f);
}

// The angle gives the hue and the distance the saturation: offset (0, 50) at radius 100 is hue 90,
// saturation 0.5. Points beyond the rim clamp to 1, so a drag may leave the wheel. Value is left
// for the caller to fill in.
Hsv colorWheelHueSaturation(QPointF offset, double radius)
{
    Hsv hsv;
    hsv.saturation = radius <= 0 ? 0 : std::clamp(std::hypot(offset.x(), offset.y()) / radius, 0.0, 1.0);
    double hue = std::atan2(offset.y(), offset.x()) * 180.0 / std::numbers::pi;
    if (hue < 0)
        hue += 360;
    hsv.hue = wrapHue(hue);
    return hsv;
}

QPointF colorWheelOffset(double hue, double saturation, double radius)
{
    const double h = hue * std::numbers::pi / 180.0;
    const double s = std::clamp(saturation, 0.0, 1.0);
    return QPointF(std::cos(h), std::sin(h)) * s * radius;
}

QString colorHex(std::uint32_t argb)
{
    return QStringLiteral("%1").arg(argb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

// Drops characters that are not hex digits and stops at six kept ones, so "#1a2b3c" becomes
// "1a2b3c". Case is preserved.
QString sanitizeHexInput(const QString& text)
{
    QString kept;
    for (const QChar c : text) {
        if (kept.size() == 6)
            break;
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'))
            kept.append(c);
    }
    return kept;
}

std::optional<std::uint32_t> hexFieldReport(const QString& text)
{
    // Comparing with the sanitized text rejects input such as "0xff00", which has six characters
    // and which toUInt would accept in base 16.
    if (text.size() != 6 || sanitizeHexInput(text) != text)
        return std::nullopt;
    bool ok = false;
    const uint rgb = text.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return 0xFF000000u | rgb;
}

QString hexFieldTextFor(const QString& current, std::uint32_t value)
{
    bool ok = false;
    const uint typed = current.toUInt(&ok, 16);
    // Text that already means this value stays as typed, so lower case or a short "ff" for 0000FF
    // is not rewritten under the user's cursor.
    if (ok && !current.isEmpty() && sanitizeHexInput(current) == current && typed == (value & 0xFFFFFFu))
        return current;
    return colorHex(value);
}

QString ColorWheelState::describe(double hue, double saturation)
{
    return QStringLiteral("hue ") + QString::number(std::lround(wrapHue(hue))) + QStringLiteral(" degrees, saturation ")
        + QString::number(std::lround(saturation * 100)) + QStringLiteral("%");
}

QString ColorWheelState::describeHueStep(double degrees) const
{
    return describe(wrapHue(m_hsv.hue + degrees), m_hsv.saturation);
}

QString ColorWheelState::brightnessText() const
{
    return QString::number(std::lround(m_hsv.value * 100)) + QStringLiteral("%");
}

void ColorWheelState::setColor(const QColor& color)
{
    // Compares red, green and blue only, so a change of alpha alone does nothing. Skipping an
    // equal colour also keeps the finer hue and saturation that 8-bit channels would round.
    if (!color.isValid() || rgbOf(color) == rgbOf(current()))
        return;
    const Hsv incoming = hsvOf(color);
    Hsv next = incoming;
    // Greys and black carry no hue, and black no saturation either. Keeping the old values holds
    // the wheel's marker in place when the colour passes through them.
    if (incoming.saturation == 0 || incoming.value == 0)
        next.hue = m_hsv.hue;
    if (incoming.value == 0)
        next.saturation = m_hsv.saturation;
    if (next == m_hsv)
        return;
    m_hsv = next;
    Q_EMIT hsvChanged();
}

void ColorWheelState::apply(const Hsv& hsv)
{
    m_hsv = hsv;
    Q_EMIT hsvChanged();
    Q_EMIT changed(current());
}

void ColorWheelState::pointAt(double dx, double dy, double radius)
{
    Hsv picked = colorWheelHueSaturation({ dx, dy }, radius);
    // The wheel position says nothing about brightness, so the current value is carried over.
    picked.value = m_hsv.value;
    apply(picked);
}

void ColorWheelState::setBrightness(double value)
{
    apply({ m_hsv.hue, m_hsv.saturation, std::clamp(value, 0.0, 1.0) });
}

// Left and right turn the hue, up and down change the saturation, with larger steps under shift.
// False tells the caller that the key was not used.
bool ColorWheelState::handleKey(int key, bool shift)
{
    switch (key) {
    case Qt::Key_Right:
        turnHue(shift ? 15 : 2);
        return true;
    case Qt::Key_Left:
        turnHue(shift ? -15 : -2);
        return true;
    case Qt::Key_Up:
        addSaturation(shift ? 0.1 : 0.02);
        return true;
    case Qt::Key_Down:
        addSaturation(shift ? -0.1 : -0.02);
        return true;
    default:
        return false;
    }
}

void ColorWheelState::turnHue(double degrees)
{
    // Hue wraps, so 350 plus 15 gives 5, whereas saturation stops at its ends.
    apply({ wrapHue(m_hsv.hue + degrees), m_hsv.saturation, m_hsv.value });
}

void ColorWheelState::addSaturation(double delta)
{
    apply({ m_hsv.hue, std::clamp(m_hsv.saturation + delta, 0.0, 1.0), m_hsv.value });
}

QList<QColor> PmColorField::swatches()
{
    static const QList<QColor> colors = [] {
        QList<QColor> list;
        for (const QRgb argb : { 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFF00u, 0xFF7D00FFu, 0xFFFF3B30u, 0xFFFF9500u,
                 0xFF34C759u, 0xFF0A84FFu, 0xFFFF2D55u })
            list.append(QColor::fromRgba(argb));
        return list;
    }();
    return colors;
}

QString PmColorField::hex(const QColor& color) const
{
    return colorHex(color.rgba());
}

QColor PmColorField::report(const QString& text) const
{
    const auto argb = hexFieldReport(text);
    // Incomplete or malformed text gives an invalid QColor, which callers can tell apart from
    // black.
    return argb ? QColor::fromRgba(*argb) : QColor();
}

QString PmColorField::textFor(const QString& current, const QColor& value) const
{
    return hexFieldTextFor(current, value.rgba());
}

bool PmColorField::sameRgb(const QColor& a, const QColor& b) const
{
    // Two invalid colours do not count as the same, since neither has an RGB value to compare.
    return a.isValid() && b.isValid() && rgbOf(a) == rgbOf(b);
}

QColor PmColorField::opaque(const QColor& color) const
{
    QColor result = color;
    result.setAlphaF(1);
    return result;
}

} // namespace pelmora

#include "moc_color_wheel.cpp"
