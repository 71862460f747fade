#pragma once

#include "theme/pm_theme.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace pelmora {

/// A text style as QML reads it: `font` carries family, size, weight and letter spacing; `lineHeight` is a
/// factor (proportional line height) and `color` the style's colour.
class PmTextStyleValue {
    Q_GADGET
    QML_VALUE_TYPE(pmTextStyle)
    Q_PROPERTY(QFont font READ font CONSTANT)
    Q_PROPERTY(QString family READ family CONSTANT)
    Q_PROPERTY(double size READ size CONSTANT)
    Q_PROPERTY(int weight READ weight CONSTANT)
    Q_PROPERTY(double letterSpacing READ letterSpacing CONSTANT)
    Q_PROPERTY(double lineHeight READ lineHeight CONSTANT)
    Q_PROPERTY(QColor color READ color CONSTANT)
    Q_PROPERTY(bool tabularFigures READ tabularFigures CONSTANT)

public:
    PmTextStyleValue() = default;
    explicit PmTextStyleValue(PmTextStyle style)
        : m_style(std::move(style))
    { }

    const PmTextStyle& style() const { return m_style; }
    /// The font at the style's size in logical pixels (a fractional size through the point size).
    QFont font() const;
    QString family() const { return m_style.family; }
    double size() const { return m_style.size; }
    int weight() const { return m_style.weight; }
    double letterSpacing() const { return m_style.letterSpacing; }
    double lineHeight() const { return m_style.lineHeight; }
    QColor color() const { return m_style.colour.toQColor(); }
    bool tabularFigures() const { return m_style.tabularFigures; }

    friend bool operator==(const PmTextStyleValue& a, const PmTextStyleValue& b) { return a.m_style == b.m_style; }

private:
    PmTextStyle m_style;
};

/// The type scale of the theme in effect.
class PmTextStyles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read PmThemeX.text.")
    Q_PROPERTY(pelmora::PmTextStyleValue displayLarge READ displayLarge NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue displayMedium READ displayMedium NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue displaySmall READ displaySmall NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue headlineLarge READ headlineLarge NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue headlineMedium READ headlineMedium NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue headlineSmall READ headlineSmall NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue titleLarge READ titleLarge NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue titleMedium READ titleMedium NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue titleSmall READ titleSmall NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue bodyLarge READ bodyLarge NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue bodyMedium READ bodyMedium NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue bodySmall READ bodySmall NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue labelLarge READ labelLarge NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue labelMedium READ labelMedium NOTIFY changed)
    Q_PROPERTY(pelmora::PmTextStyleValue labelSmall READ labelSmall NOTIFY changed)

public:
    explicit PmTextStyles(QObject* parent = nullptr);

#define PELMORA_PM_TEXT_GETTER(name) PmTextStyleValue name() const;
    PELMORA_PM_TEXT_ROLES(PELMORA_PM_TEXT_GETTER)
#undef PELMORA_PM_TEXT_GETTER

Q_SIGNALS:
    void changed();
};

/// The palette of the theme in effect, for QML: `PmColors.accent`, `PmColors.surface`, ... Every
/// property changes with the theme (and moves through a theme change's animation).
class PmColorsSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PmColors)
    QML_SINGLETON
    Q_PROPERTY(QColor page READ page NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor surfaceRaised READ surfaceRaised NOTIFY changed)
    Q_PROPERTY(QColor well READ well NOTIFY changed)
    Q_PROPERTY(QColor hover READ hover NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor borderStrong READ borderStrong NOTIFY changed)
    Q_PROPERTY(QColor divider READ divider NOTIFY changed)
    Q_PROPERTY(bool seamless READ seamless NOTIFY changed)
    Q_PROPERTY(QColor ink READ ink NOTIFY changed)
    Q_PROPERTY(QColor inkMuted READ inkMuted NOTIFY changed)
    Q_PROPERTY(QColor inkFaint READ inkFaint NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accentFill READ accentFill NOTIFY changed)
    Q_PROPERTY(QColor accentSoft READ accentSoft NOTIFY changed)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)
    Q_PROPERTY(QColor brandYellow READ brandYellow NOTIFY changed)
    Q_PROPERTY(QColor brandPurple READ brandPurple NOTIFY changed)
    Q_PROPERTY(QColor chrome READ chrome NOTIFY changed)
    Q_PROPERTY(QColor chromeSelected READ chromeSelected NOTIFY changed)
    Q_PROPERTY(QColor chromeInk READ chromeInk NOTIFY changed)
    Q_PROPERTY(QColor chromeInkMuted READ chromeInkMuted NOTIFY changed)
    Q_PROPERTY(QColor chromeBorder READ chromeBorder NOTIFY changed)
    Q_PROPERTY(QColor chromeAccent READ chromeAccent NOTIFY changed)
    Q_PROPERTY(QColor onChromeAccent READ onChromeAccent NOTIFY changed)
    Q_PROPERTY(QColor chromeIndicator READ chromeIndicator NOTIFY changed)
    Q_PROPERTY(QColor chromeBadge READ chromeBadge NOTIFY changed)
    Q_PROPERTY(QColor onChromeBadge READ onChromeBadge NOTIFY changed)
    Q_PROPERTY(QVariantMap actionGradient READ actionGradient NOTIFY changed)
    Q_PROPERTY(QColor success READ success NOTIFY changed)
    Q_PROPERTY(QColor successSoft READ successSoft NOTIFY changed)
    Q_PROPERTY(QColor warning READ warning NOTIFY changed)
    Q_PROPERTY(QColor warningSoft READ warningSoft NOTIFY changed)
    Q_PROPERTY(QColor danger READ danger NOTIFY changed)
    Q_PROPERTY(QColor dangerSoft READ dangerSoft NOTIFY changed)
    Q_PROPERTY(QColor info READ info NOTIFY changed)
    Q_PROPERTY(QColor infoSoft READ infoSoft NOTIFY changed)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY changed)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
    Q_PROPERTY(QVariantMap accentGradient READ accentGradient NOTIFY changed)
    Q_PROPERTY(bool isDark READ isDark NOTIFY changed)
    /// The strong fill of selected items, with white on it.
    Q_PROPERTY(QColor selectedFill READ selectedFill NOTIFY changed)

public:
    explicit PmColorsSingleton(QObject* parent = nullptr);
    static PmColorsSingleton* create(QQmlEngine*, QJSEngine*);

#define PELMORA_PM_COLOR_GETTER(name) QColor name() const;
    PELMORA_PM_COLOR_TOKENS(PELMORA_PM_COLOR_GETTER)
#undef PELMORA_PM_COLOR_GETTER
    bool seamless() const;
    bool isDark() const;
    QColor selectedFill() const;
    /// {x1, y1, x2, y2 (fractions of the box), stops: [{position, color}]}.
    QVariantMap actionGradient() const;
    QVariantMap accentGradient() const;

    /// White or the brand purple, whichever reads better on the background.
    Q_INVOKABLE QColor readableOn(const QColor& background) const;
    Q_INVOKABLE double contrastRatio(const QColor& a, const QColor& b) const;
    /// {dark, light}: readable shades of any colour.
    Q_INVOKABLE QVariantMap accentShadesOf(const QColor& colour) const;
    /// The colour moved by the fraction toward another.
    Q_INVOKABLE QColor mix(const QColor& from, const QColor& to, double fraction) const;
    /// The colour at an alpha, composited over a background.
    Q_INVOKABLE QColor alphaOver(const QColor& colour, double alpha, const QColor& background) const;
    /// [{color, offsetX, offsetY, blurRadius, spread}]: the glow of a button of the colour.
    Q_INVOKABLE QVariantList glow(const QColor& colour, double intensity = 1.0) const;

Q_SIGNALS:
    void changed();
};

/// What every component reads from its theme besides the palette: the type scale, the corner, density
/// and motion flags, the shapes and measures of controls and the window breakpoints. QML reads it through
/// the `PmThemeX` singleton (PmThemeX.qml), whose functions re-evaluate in bindings when the theme changes
/// (a binding that calls an invokable of a C++ object would not).
class PmThemeXSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PmThemeBase)
    QML_SINGLETON
    /// Rises at every change of the theme or of the palette shown.
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(pelmora::PmColorsSingleton* pm READ pm CONSTANT)
    Q_PROPERTY(pelmora::PmTextStyles* text READ text CONSTANT)
    Q_PROPERTY(bool denseLayout READ denseLayout NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
    Q_PROPERTY(bool squareCorners READ squareCorners NOTIFY changed)
    Q_PROPERTY(bool highContrast READ highContrast NOTIFY changed)
    Q_PROPERTY(bool isDark READ isDark NOTIFY changed)
    /// Shapes: radii of the control families (zero with square corners).
    Q_PROPERTY(double radiusCard READ radiusCard NOTIFY changed)
    Q_PROPERTY(double radiusControl READ radiusControl NOTIFY changed)
    Q_PROPERTY(double radiusSmall READ radiusSmall NOTIFY changed)
    Q_PROPERTY(double radiusCheckbox READ radiusCheckbox NOTIFY changed)
    Q_PROPERTY(double radiusDialog READ radiusDialog NOTIFY changed)
    Q_PROPERTY(double radiusSheetTop READ radiusSheetTop NOTIFY changed)
    Q_PROPERTY(double radiusScrollbar READ radiusScrollbar NOTIFY changed)
    /// Density measures: {filledButtonPaddingH, filledButtonPaddingV, filledButtonMinWidth,
    /// filledButtonMinHeight, outlinedButton..., textButtonPaddingH/V, inputPaddingH/V, inputDense,
    /// listTilePaddingH/V, listTileMinVerticalPadding, navigationBarHeight}.
    Q_PROPERTY(QVariantMap measures READ measures NOTIFY changed)
    /// Popup menus and anchored menus: elevation (6 on seamless surfaces, else 0) and shadow colour.
    Q_PROPERTY(double menuElevation READ menuElevation NOTIFY changed)
    Q_PROPERTY(QColor menuShadow READ menuShadow NOTIFY changed)
    Q_PROPERTY(QColor focusColor READ focusColor NOTIFY changed)
    Q_PROPERTY(QColor splashColor READ splashColor NOTIFY changed)
    /// Page changes are immediate (reduced motion) or the platform's usual transition.
    Q_PROPERTY(bool immediatePageTransitions READ immediatePageTransitions NOTIFY changed)
    /// What text sizes are multiplied by (the text-size setting).
    Q_PROPERTY(double textFactor READ textFactor NOTIFY textFactorChanged)
    /// The monospaced style with its defaults (size 12.5, weight 400, `inkMuted`).
    Q_PROPERTY(pelmora::PmTextStyleValue mono READ mono NOTIFY changed)
    /// [{name, label, light, dark}] of the accent presets, in their order (without "custom").
    Q_PROPERTY(QVariantList accentPresets READ accentPresets CONSTANT)
    Q_PROPERTY(int feedbackMs READ feedbackMs NOTIFY changed)
    Q_PROPERTY(int transitionMs READ transitionMs NOTIFY changed)

public:
    explicit PmThemeXSingleton(QObject* parent = nullptr);
    static PmThemeXSingleton* create(QQmlEngine*, QJSEngine*);

    int revision() const { return m_revision; }
    PmColorsSingleton* pm() const;
    PmTextStyles* text() const { return m_text; }
    bool denseLayout() const;
    bool reduceMotion() const;
    bool squareCorners() const;
    bool highContrast() const;
    bool isDark() const;
    double radiusCard() const;
    double radiusControl() const;
    double radiusSmall() const;
    double radiusCheckbox() const;
    double radiusDialog() const;
    double radiusSheetTop() const;
    double radiusScrollbar() const;
    QVariantMap measures() const;
    double menuElevation() const;
    QColor menuShadow() const;
    QColor focusColor() const;
    QColor splashColor() const;
    bool immediatePageTransitions() const;
    double textFactor() const;
    PmTextStyleValue mono() const;
    QVariantList accentPresets() const;
    int feedbackMs() const { return motion(pmFeedbackMs); }
    int transitionMs() const { return motion(pmTransitionMs); }

    /// Zero when motion is reduced, else the duration.
    Q_INVOKABLE int motion(int durationMs) const;
    /// The radius, or zero with square corners.
    Q_INVOKABLE double radius(double radius) const;
    /// Window size classes by width in logical pixels.
    Q_INVOKABLE bool isCompact(double width) const { return width < 720; }
    Q_INVOKABLE bool isExpanded(double width) const { return width >= 1180; }
    /// Page gutter of the window width: 16, 24 or 40.
    Q_INVOKABLE double gutter(double width) const;
    /// The monospaced style with a colour (null keeps `inkMuted`), size and weight.
    Q_INVOKABLE pelmora::PmTextStyleValue monoStyle(
        const QVariant& colour = QVariant(), double size = 12.5, int weight = 400) const;

    // Segmented buttons and chips by state (from the selection theme).
    Q_INVOKABLE QColor segmentBackground(bool selected, bool disabled) const;
    Q_INVOKABLE QColor segmentForeground(bool selected, bool disabled) const;
    Q_INVOKABLE QColor segmentOverlay(bool selected) const;
    Q_INVOKABLE QColor segmentOutline(bool disabled) const;
    Q_INVOKABLE QColor chipBackground(bool selected, bool disabled) const;
    Q_INVOKABLE QColor chipOutline(bool selected, bool disabled) const;
    Q_INVOKABLE QColor chipLabel(bool selected, bool disabled) const;
    /// {radius, paddingHorizontal, paddingVertical} of segments and of chips.
    Q_INVOKABLE QVariantMap segmentShape() const;
    Q_INVOKABLE QVariantMap chipShape() const;

Q_SIGNALS:
    void textFactorChanged();
    void changed();

private:
    PmTextStyles* m_text;
    int m_revision = 0;
};

} // namespace pelmora
