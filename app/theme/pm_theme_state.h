#pragma once

#include "settings/app_settings.h"
#include "theme/pm_theme.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <array>

class QVariantAnimation;

namespace pelmora {

class SettingsNotifier;

/// The theme in effect for the whole application: the four themes built from the appearance settings
/// (light, dark, and each in high contrast), the one the theme mode and the platform choose, and the
/// palette shown at this moment, which moves over 240 ms to the new one when the theme changes (at once
/// when the platform asks to reduce motion). The QML singletons `PmColors` and `PmThemeX` read it.
class PmThemeState : public QObject {
    Q_OBJECT

public:
    /// The one instance, made on first use (it loads the application's fonts); owned by the application.
    /// It builds its themes from default settings until it is told which settings to follow.
    static PmThemeState* instance();

    /// Builds the themes from `settings`, now and whenever they change; none leaves the last ones in effect.
    /// The composition root hands in the workspace's settings before the first window loads, and the new
    /// workspace's after each switch.
    void follow(SettingsNotifier* settings);
    /// `follow`s `settings` at once when the instance is there, else as soon as it is made. Start-up hands
    /// them in this way so that the instance (which waits for the fonts) is made at its first use.
    static void followOnceMade(SettingsNotifier* settings);

    /// The theme in effect (already with immediate page transitions when motion is reduced).
    const PmTheme& theme() const { return m_theme; }
    /// The palette shown now: the theme's, or one on the way to it while a theme change animates.
    const PmColors& palette() const { return m_shown; }
    /// light, dark, high-contrast light, high-contrast dark.
    const std::array<PmTheme, 4>& themes() const { return m_themes; }

    bool reduceMotion() const { return m_platformReduceMotion; }
    bool highContrast() const { return m_platformHighContrast; }
    bool platformDark() const { return m_platformDark; }

    /// What the platform asks for. Without word from the platform each is false (the dark preference is
    /// guessed from the application palette at start).
    void setPlatformDark(bool dark);
    void setPlatformHighContrast(bool highContrast);
    void setPlatformReduceMotion(bool reduce);
    /// Whether theme changes animate at all (tests switch it off to see each change at once).
    void setAnimationsEnabled(bool enabled);
    /// The running theme animation, if any (tests step it by its current time).
    QVariantAnimation* animation() const { return m_animation; }

    /// The factor text sizes are multiplied by on top of the platform's own text size (the text-size
    /// setting); layout measures stay as they are.
    double textFactor() const { return m_textFactor; }
    void setTextFactor(double factor);

    /// Builds the themes again from these settings (normally they come from the live settings holder).
    void applySettings(const AppSettings& settings);

Q_SIGNALS:
    /// The theme in effect changed (flags, measures, text styles); the palette follows with
    /// `paletteChanged`.
    void themeChanged();
    void paletteChanged();
    void textFactorChanged();

private:
    // Everything a theme is built from; a settings change that leaves it alone changes nothing.
    struct Inputs {
        ThemeMode themeMode = ThemeMode::system;
        AccentChoice accent = AccentChoice::pelmora;
        CornerStyle cornerStyle = CornerStyle::rounded;
        ThemeOptions options;
        bool platformDark = false;
        bool platformHighContrast = false;
        bool platformReduceMotion = false;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    explicit PmThemeState(QObject* parent);
    void rebuild();
    void showPalette(const PmColors& target, bool animate);

    bool m_followed = false;
    AppSettings m_settings;
    QPointer<SettingsNotifier> m_notifier;
    QMetaObject::Connection m_settingsConnection;
    bool m_platformDark = false;
    bool m_platformHighContrast = false;
    bool m_platformReduceMotion = false;
    bool m_animationsEnabled = true;
    double m_textFactor = 1.0;
    bool m_built = false;
    Inputs m_inputs;
    std::array<PmTheme, 4> m_themes;
    PmTheme m_theme;
    PmColors m_shown;
    PmColors m_animationStart;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace pelmora
