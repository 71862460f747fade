#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace pelmora {

/// Hue in degrees [0, 360), saturation and value in [0, 1].
struct Hsv {
    double hue = 0;
    double saturation = 0;
    double value = 0;

    friend bool operator==(const Hsv&, const Hsv&) = default;
};

/// The standard HSV reading of an RGB colour (alpha ignored); an achromatic colour has hue 0.
Hsv hsvOf(const QColor& color);
/// The opaque RGB colour of an HSV value.
QColor colorOf(const Hsv& hsv);

/// Hue and saturation at an offset from the disc's centre; points outside the disc have saturation 1.
Hsv colorWheelHueSaturation(QPointF offset, double radius);
/// The offset of a hue and saturation from the centre; the inverse of the above inside the disc.
QPointF colorWheelOffset(double hue, double saturation, double radius);

/// Six upper-case hex digits of the low 24 bits of an ARGB number.
QString colorHex(std::uint32_t argb);
/// What the hex field keeps of a typed or pasted text: hex digits only, at most six.
QString sanitizeHexInput(const QString& text);
/// The colour an edit of the hex field reports: only an entry of exactly six digits, made opaque.
std::optional<std::uint32_t> hexFieldReport(const QString& text);
/// The hex field's text when its owner builds it anew: kept while it reads as the value's colour, else the
/// value's six digits.
QString hexFieldTextFor(const QString& current, std::uint32_t value);

/// The state of a colour wheel: its own HSV value, so that the hue survives a grey and the saturation
/// survives black. Every change made in the wheel is reported through `changed`.
class ColorWheelState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double hue READ hue NOTIFY hsvChanged)
    Q_PROPERTY(double saturation READ saturation NOTIFY hsvChanged)
    Q_PROPERTY(double value READ value NOTIFY hsvChanged)
    /// The current colour (opaque).
    Q_PROPERTY(QColor current READ current NOTIFY hsvChanged)
    /// The current hue and saturation at value 1: the bright end of the brightness track.
    Q_PROPERTY(QColor fullValue READ fullValue NOTIFY hsvChanged)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY hsvChanged)
    Q_PROPERTY(QString brightnessText READ brightnessText NOTIFY hsvChanged)

public:
    using QObject::QObject;

    Hsv hsv() const { return m_hsv; }
    double hue() const { return m_hsv.hue; }
    double saturation() const { return m_hsv.saturation; }
    double value() const { return m_hsv.value; }
    QColor current() const { return colorOf(m_hsv); }
    QColor fullValue() const { return colorOf({ m_hsv.hue, m_hsv.saturation, 1 }); }
    /// "hue <H> degrees, saturation <S>%".
    QString accessibleValue() const { return describe(m_hsv.hue, m_hsv.saturation); }
    /// The same words for the hue turned by a step (for the increase and decrease descriptions).
    Q_INVOKABLE QString describeHueStep(double degrees) const;
    QString brightnessText() const;

    /// The owner passed a colour: taken unless it is the colour already shown; the own hue survives a
    /// grey and the own saturation survives black. Reports nothing.
    Q_INVOKABLE void setColor(const QColor& color);
    /// A press or drag at an offset from the disc's centre: sets hue and saturation, keeps the value.
    Q_INVOKABLE void pointAt(double dx, double dy, double radius);
    /// The brightness slider moved.
    Q_INVOKABLE void setBrightness(double value);
    /// Arrow keys (Qt key codes); true when the key was handled.
    Q_INVOKABLE bool handleKey(int key, bool shift);
    /// Assistive actions: the hue by a step, the saturation by a step.
    Q_INVOKABLE void turnHue(double degrees);
    Q_INVOKABLE void addSaturation(double delta);

Q_SIGNALS:
    void hsvChanged();
    /// A change made in the wheel, with the new opaque colour.
    void changed(const QColor& color);

private:
    static QString describe(double hue, double saturation);
    void apply(const Hsv& hsv);

    Hsv m_hsv {};
};

/// The swatch field's sums for QML: the hex rules and the fixed swatches.
class PmColorField : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QList<QColor> swatches READ swatches CONSTANT)

public:
    using QObject::QObject;

    /// White, black, yellow, violet, red, orange, green, blue, pink.
    static QList<QColor> swatches();
    Q_INVOKABLE QString hex(const QColor& color) const;
    Q_INVOKABLE QString sanitize(const QString& text) const { return sanitizeHexInput(text); }
    /// The opaque colour of a finished six-digit entry, or an invalid colour.
    Q_INVOKABLE QColor report(const QString& text) const;
    Q_INVOKABLE QString textFor(const QString& current, const QColor& value) const;
    /// Whether a swatch is the chosen one: same RGB, alpha ignored.
    Q_INVOKABLE bool sameRgb(const QColor& a, const QColor& b) const;
    Q_INVOKABLE QColor opaque(const QColor& color) const;
};

} // namespace pelmora
