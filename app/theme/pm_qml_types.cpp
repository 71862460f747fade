#include "theme/pm_qml_types.h"

#include "theme/pm_theme_state.h"
#include "theme/radii.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QPointer>
#include <QScreen>

#include <cmath>

namespace pelmora {

namespace {

PmColor fromQColor(const QColor& colour)
{
    float r = 0, g = 0, b = 0, a = 0;
    colour.toRgb().getRgbF(&r, &g, &b, &a);
    return PmColor { a, r, g, b };
}

QVariantMap gradientMap(const PmGradient& gradient)
{
    QVariantList stops;
    for (const auto& stop : gradient.stops)
        stops.append(QVariantMap {
            { QStringLiteral("position"), stop.position }, { QStringLiteral("color"), stop.colour.toQColor() } });
    return QVariantMap { { QStringLiteral("x1"), gradient.beginX }, { QStringLiteral("y1"), gradient.beginY },
        { QStringLiteral("x2"), gradient.endX }, { QStringLiteral("y2"), gradient.endY },
        { QStringLiteral("stops"), stops } };
}

const PmTheme& theme()
{
    return PmThemeState::instance()->theme();
}

const PmColors& palette()
{
    return PmThemeState::instance()->palette();
}

template<typename T> T* ownedByApplication(T* object)
{
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

} // namespace

QFont PmTextStyleValue::font() const
{
    QFont font(m_style.family);
    const double size = m_style.size;
    if (std::floor(size) == size) {
        font.setPixelSize(static_cast<int>(size));
    } else {
        // Fractional pixel sizes go through the point size at the screen's logical resolution.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        font.setPointSizeF(size * 72.0 / dpi);
    }
    font.setWeight(static_cast<QFont::Weight>(m_style.weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, m_style.letterSpacing);
    return font;
}

PmTextStyles::PmTextStyles(QObject* parent)
    : QObject(parent)
{
    connect(PmThemeState::instance(), &PmThemeState::paletteChanged, this, &PmTextStyles::changed);
    connect(PmThemeState::instance(), &PmThemeState::themeChanged, this, &PmTextStyles::changed);
}

// The styles follow the palette shown (their colours animate with it).
#define PELMORA_PM_TEXT_GETTER(name)                                                                                   \
    PmTextStyleValue PmTextStyles::name() const                                                                        \
    {                                                                                                                  \
        return PmTextStyleValue(pmTypeScale(palette()).name);                                                          \
    }
PELMORA_PM_TEXT_ROLES(PELMORA_PM_TEXT_GETTER)
#undef PELMORA_PM_TEXT_GETTER

PmColorsSingleton::PmColorsSingleton(QObject* parent)
    : QObject(parent)
{
    connect(PmThemeState::instance(), &PmThemeState::paletteChanged, this, &PmColorsSingleton::changed);
}

PmColorsSingleton* PmColorsSingleton::create(QQmlEngine*, QJSEngine*)
{
    static QPointer<PmColorsSingleton> instance;
    if (!instance)
        instance = new PmColorsSingleton(PmThemeState::instance());
    return ownedByApplication(instance.data());
}

#define PELMORA_PM_COLOR_GETTER(name)                                                                                  \
    QColor PmColorsSingleton::name() const                                                                             \
    {                                                                                                                  \
        return palette().name.toQColor();                                                                              \
    }
PELMORA_PM_COLOR_TOKENS(PELMORA_PM_COLOR_GETTER)
#undef PELMORA_PM_COLOR_GETTER

bool PmColorsSingleton::seamless() const
{
    return palette().seamless;
}

bool PmColorsSingleton::isDark() const
{
    return palette().isDark;
}

QColor PmColorsSingleton::selectedFill() const
{
    return PmSelection::selectedFill(palette()).toQColor();
}

QVariantMap PmColorsSingleton::actionGradient() const
{
    return gradientMap(palette().actionGradient);
}

QVariantMap PmColorsSingleton::accentGradient() const
{
    return gradientMap(palette().accentGradient);
}

QColor PmColorsSingleton::readableOn(const QColor& background) const
{
    return pelmora::readableOn(fromQColor(background)).toQColor();
}

double PmColorsSingleton::contrastRatio(const QColor& a, const QColor& b) const
{
    return pelmora::contrastRatio(fromQColor(a), fromQColor(b));
}

QVariantMap PmColorsSingleton::accentShadesOf(const QColor& colour) const
{
    const AccentShades shades = pelmora::accentShadesOf(fromQColor(colour));
    return QVariantMap { { QStringLiteral("dark"), shades.dark.toQColor() },
        { QStringLiteral("light"), shades.light.toQColor() } };
}

QColor PmColorsSingleton::mix(const QColor& from, const QColor& to, double fraction) const
{
    return lerpColor(fromQColor(from), fromQColor(to), fraction).toQColor();
}

QColor PmColorsSingleton::alphaOver(const QColor& colour, double alpha, const QColor& background) const
{
    return pelmora::alphaOver(fromQColor(colour), alpha, fromQColor(background)).toQColor();
}

QVariantList PmColorsSingleton::glow(const QColor& colour, double intensity) const
{
    QVariantList shadows;
    for (const PmShadow& shadow : palette().glow(fromQColor(colour), intensity))
        shadows.append(QVariantMap { { QStringLiteral("color"), shadow.colour.toQColor() },
            { QStringLiteral("offsetX"), shadow.offsetX }, { QStringLiteral("offsetY"), shadow.offsetY },
            { QStringLiteral("blurRadius"), shadow.blurRadius }, { QStringLiteral("spread"), shadow.spread } });
    return shadows;
}

PmThemeXSingleton::PmThemeXSingleton(QObject* parent)
    : QObject(parent)
    , m_text(new PmTextStyles(this))
{
    const auto bump = [this] {
        ++m_revision;
        Q_EMIT changed();
    };
    connect(PmThemeState::instance(), &PmThemeState::themeChanged, this, bump);
    connect(PmThemeState::instance(), &PmThemeState::paletteChanged, this, bump);
    connect(PmThemeState::instance(), &PmThemeState::textFactorChanged, this, &PmThemeXSingleton::textFactorChanged);
}

double PmThemeXSingleton::textFactor() const
{
    return PmThemeState::instance()->textFactor();
}

PmThemeXSingleton* PmThemeXSingleton::create(QQmlEngine*, QJSEngine*)
{
    static QPointer<PmThemeXSingleton> instance;
    if (!instance)
        instance = new PmThemeXSingleton(PmThemeState::instance());
    return ownedByApplication(instance.data());
}

PmColorsSingleton* PmThemeXSingleton::pm() const
{
    return PmColorsSingleton::create(nullptr, nullptr);
}

bool PmThemeXSingleton::denseLayout() const
{
    return theme().dense;
}

bool PmThemeXSingleton::reduceMotion() const
{
    return PmThemeState::instance()->reduceMotion();
}

bool PmThemeXSingleton::squareCorners() const
{
    return theme().squareCorners;
}

bool PmThemeXSingleton::highContrast() const
{
    return PmThemeState::instance()->highContrast();
}

bool PmThemeXSingleton::isDark() const
{
    return theme().palette.isDark;
}

double PmThemeXSingleton::radiusCard() const
{
    return theme().radii.card;
}

double PmThemeXSingleton::radiusControl() const
{
    return theme().radii.control;
}

double PmThemeXSingleton::radiusSmall() const
{
    return theme().radii.small;
}

double PmThemeXSingleton::radiusCheckbox() const
{
    return theme().radii.checkbox;
}

double PmThemeXSingleton::radiusDialog() const
{
    return theme().radii.dialog;
}

double PmThemeXSingleton::radiusSheetTop() const
{
    return theme().radii.sheetTop;
}

double PmThemeXSingleton::radiusScrollbar() const
{
    return theme().radii.scrollbarThumb;
}

QVariantMap PmThemeXSingleton::measures() const
{
    const PmDensityMeasures& m = theme().measures;
    return QVariantMap {
        { QStringLiteral("filledButtonPaddingH"), m.filledButtonPaddingH },
        { QStringLiteral("filledButtonPaddingV"), m.filledButtonPaddingV },
        { QStringLiteral("filledButtonMinWidth"), m.filledButtonMinWidth },
        { QStringLiteral("filledButtonMinHeight"), m.filledButtonMinHeight },
        { QStringLiteral("outlinedButtonPaddingH"), m.outlinedButtonPaddingH },
        { QStringLiteral("outlinedButtonPaddingV"), m.outlinedButtonPaddingV },
        { QStringLiteral("outlinedButtonMinWidth"), m.outlinedButtonMinWidth },
        { QStringLiteral("outlinedButtonMinHeight"), m.outlinedButtonMinHeight },
        { QStringLiteral("textButtonPaddingH"), m.textButtonPaddingH },
        { QStringLiteral("textButtonPaddingV"), m.textButtonPaddingV },
        { QStringLiteral("inputPaddingH"), m.inputPaddingH },
        { QStringLiteral("inputPaddingV"), m.inputPaddingV },
        { QStringLiteral("inputDense"), m.inputDense },
        { QStringLiteral("listTilePaddingH"), m.listTilePaddingH },
        { QStringLiteral("listTilePaddingV"), m.listTilePaddingV },
        { QStringLiteral("listTileMinVerticalPadding"), m.listTileMinVerticalPadding },
        { QStringLiteral("navigationBarHeight"), m.navigationBarHeight },
    };
}

double PmThemeXSingleton::menuElevation() const
{
    return theme().menuElevation;
}

QColor PmThemeXSingleton::menuShadow() const
{
    return theme().menuShadow.toQColor();
}

QColor PmThemeXSingleton::focusColor() const
{
    return palette().accent.withAlpha(0.12).toQColor();
}

QColor PmThemeXSingleton::splashColor() const
{
    return palette().accent.withAlpha(0.08).toQColor();
}

bool PmThemeXSingleton::immediatePageTransitions() const
{
    return theme().pageTransitionOn(PagePlatform::linuxDesktop) == PageTransition::immediate;
}

PmTextStyleValue PmThemeXSingleton::mono() const
{
    return PmTextStyleValue(pelmora::monoStyle(palette()));
}

QVariantList PmThemeXSingleton::accentPresets() const
{
    QVariantList presets;
    for (AccentChoice choice : pelmora::accentPresets()) {
        const AccentShades shades = accentShades(choice);
        presets.append(QVariantMap { { QStringLiteral("name"), enumName(choice) },
            { QStringLiteral("label"), accentLabel(choice) }, { QStringLiteral("light"), shades.light.toQColor() },
            { QStringLiteral("dark"), shades.dark.toQColor() } });
    }
    return presets;
}

int PmThemeXSingleton::motion(int durationMs) const
{
    return reduceMotion() ? 0 : durationMs;
}

double PmThemeXSingleton::radius(double value) const
{
    return Radii::circular(value);
}

double PmThemeXSingleton::gutter(double width) const
{
    if (isCompact(width))
        return 16;
    return isExpanded(width) ? 40 : 24;
}

PmTextStyleValue PmThemeXSingleton::monoStyle(const QVariant& colour, double size, int weight) const
{
    std::optional<PmColor> chosen;
    const QColor given = colour.isNull() ? QColor() : colour.value<QColor>();
    if (given.isValid())
        chosen = fromQColor(given);
    return PmTextStyleValue(pelmora::monoStyle(palette(), chosen, size, weight));
}

QColor PmThemeXSingleton::segmentBackground(bool selected, bool disabled) const
{
    return selectionSegmentedButtonTheme(palette(), theme().dense).background(selected, disabled).toQColor();
}

QColor PmThemeXSingleton::segmentForeground(bool selected, bool disabled) const
{
    return selectionSegmentedButtonTheme(palette(), theme().dense).foreground(selected, disabled).toQColor();
}

QColor PmThemeXSingleton::segmentOverlay(bool selected) const
{
    return selectionSegmentedButtonTheme(palette(), theme().dense).overlay(selected).toQColor();
}

QColor PmThemeXSingleton::segmentOutline(bool disabled) const
{
    return selectionSegmentedButtonTheme(palette(), theme().dense).outline(disabled).toQColor();
}

QColor PmThemeXSingleton::chipBackground(bool selected, bool disabled) const
{
    return selectionChipTheme(palette(), theme().dense).background(selected, disabled).toQColor();
}

QColor PmThemeXSingleton::chipOutline(bool selected, bool disabled) const
{
    return selectionChipTheme(palette(), theme().dense).outline(selected, disabled).toQColor();
}

QColor PmThemeXSingleton::chipLabel(bool selected, bool disabled) const
{
    return selectionChipTheme(palette(), theme().dense).label(selected, disabled).toQColor();
}

QVariantMap PmThemeXSingleton::segmentShape() const
{
    const SegmentedButtonTheme t = selectionSegmentedButtonTheme(palette(), theme().dense);
    return QVariantMap { { QStringLiteral("radius"), t.radius },
        { QStringLiteral("paddingHorizontal"), t.paddingHorizontal },
        { QStringLiteral("paddingVertical"), t.paddingVertical } };
}

QVariantMap PmThemeXSingleton::chipShape() const
{
    const ChipTheme t = selectionChipTheme(palette(), theme().dense);
    return QVariantMap { { QStringLiteral("radius"), t.radius },
        { QStringLiteral("paddingHorizontal"), t.paddingHorizontal },
        { QStringLiteral("paddingVertical"), t.paddingVertical } };
}

} // namespace pelmora

#include "moc_pm_qml_types.cpp"
