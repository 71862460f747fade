#include "theme/pm_theme_state.h"

#include "state/settings_notifier.h"
#include "theme/pm_fonts.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QVariantAnimation>

namespace pelmora {

namespace {

std::optional<std::uint32_t> argbOf(const std::optional<std::int64_t>& value)
{
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value & 0xFFFFFFFF);
}

} // namespace

namespace {

QPointer<PmThemeState>& madeInstance()
{
    static QPointer<PmThemeState> state;
    return state;
}

// The settings handed in before the instance was made, followed once it is.
QPointer<SettingsNotifier>& settingsToFollow()
{
    static QPointer<SettingsNotifier> settings;
    return settings;
}

} // namespace

PmThemeState* PmThemeState::instance()
{
    QPointer<PmThemeState>& state = madeInstance();
    if (!state) {
        state = new PmThemeState(QCoreApplication::instance());
        if (SettingsNotifier* waiting = settingsToFollow()) {
            settingsToFollow() = nullptr;
            state->follow(waiting);
        }
    }
    return state;
}

void PmThemeState::followOnceMade(SettingsNotifier* settings)
{
    if (PmThemeState* made = madeInstance()) {
        made->follow(settings);
        return;
    }
    settingsToFollow() = settings;
}

PmThemeState::PmThemeState(QObject* parent)
    : QObject(parent)
{
    PmFonts::ensureLoaded();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_platformDark = QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
        // A field that sets only part of its font (a size, a weight) starts from the application's font, not
        // from its style's: the application's font is the theme's own family, so that such text is set in
        // Inter too and not in the system's sans.
        QFont font = QGuiApplication::font();
        font.setFamilies({ pmTextFamily });
        QGuiApplication::setFont(font);
    }
    rebuild();
}

void PmThemeState::follow(SettingsNotifier* settings)
{
    if (settings == m_notifier)
        return;
    disconnect(m_settingsConnection);
    // The first settings' own look shows at once, as if the theme had been built from them.
    if (!m_followed)
        m_built = false;
    m_followed = true;
    m_notifier = settings;
    if (!m_notifier)
        return;
    m_settingsConnection = connect(m_notifier, &SettingsNotifier::settingsChanged, this, [this] {
        if (m_notifier)
            applySettings(m_notifier->settings());
    });
    applySettings(m_notifier->settings());
}

void PmThemeState::applySettings(const AppSettings& settings)
{
    m_settings = settings;
    rebuild();
}

void PmThemeState::setPlatformDark(bool dark)
{
    if (m_platformDark == dark)
        return;
    m_platformDark = dark;
    rebuild();
}

void PmThemeState::setPlatformHighContrast(bool highContrast)
{
    if (m_platformHighContrast == highContrast)
        return;
    m_platformHighContrast = highContrast;
    rebuild();
}

void PmThemeState::setPlatformReduceMotion(bool reduce)
{
    if (m_platformReduceMotion == reduce)
        return;
    m_platformReduceMotion = reduce;
    rebuild();
}

void PmThemeState::setAnimationsEnabled(bool enabled)
{
    m_animationsEnabled = enabled;
    if (!enabled && m_animation) {
        m_animation->stop();
        showPalette(m_theme.palette, false);
    }
}

void PmThemeState::rebuild()
{
    const AppSettings& s = m_settings;
    ThemeOptions options;
    options.chrome = s.navigationChrome;
    options.chromeColor = s.navigationChromeColor;
    options.chromeTint = s.navigationChromeTint;
    options.customAccent = argbOf(s.customAccentColor);
    options.density = s.interfaceDensity;
    options.seamless = s.seamlessSurfaces;
    const Inputs inputs { s.themeMode, s.accent, s.cornerStyle, options, m_platformDark, m_platformHighContrast,
        m_platformReduceMotion };
    if (m_built && inputs == m_inputs)
        return;
    m_inputs = inputs;
    ThemeOptions contrast = options;
    contrast.highContrast = true;
    m_themes = { buildTheme(Brightness::light, s.accent, s.cornerStyle, options),
        buildTheme(Brightness::dark, s.accent, s.cornerStyle, options),
        buildTheme(Brightness::light, s.accent, s.cornerStyle, contrast),
        buildTheme(Brightness::dark, s.accent, s.cornerStyle, contrast) };

    const bool dark = s.themeMode == ThemeMode::dark || (s.themeMode == ThemeMode::system && m_platformDark);
    PmTheme chosen = m_themes[(m_platformHighContrast ? 2 : 0) + (dark ? 1 : 0)];
    if (m_platformReduceMotion)
        chosen = withReducedMotion(std::move(chosen));
    const bool paletteMoves = !(chosen.palette == m_theme.palette);
    const bool first = !m_built;
    m_built = true;
    m_theme = std::move(chosen);
    Q_EMIT themeChanged();
    if (paletteMoves || first)
        showPalette(m_theme.palette, !first && m_animationsEnabled && !m_platformReduceMotion);
}

void PmThemeState::showPalette(const PmColors& target, bool animate)
{
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    if (!animate) {
        m_shown = target;
        m_animationStart = target;
        Q_EMIT paletteChanged();
        return;
    }
    m_animationStart = m_shown;
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(pmTransitionMs);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        m_shown = t >= 1.0 ? m_theme.palette : m_animationStart.lerp(m_theme.palette, t);
        Q_EMIT paletteChanged();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_shown = m_theme.palette;
        m_animationStart = m_theme.palette;
        Q_EMIT paletteChanged();
    });
    m_animation->start();
}

void PmThemeState::setTextFactor(double factor)
{
    if (!(factor > 0) || factor == m_textFactor)
        return;
    m_textFactor = factor;
    Q_EMIT textFactorChanged();
}

} // namespace pelmora

#include "moc_pm_theme_state.cpp"
