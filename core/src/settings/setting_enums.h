#pragma once

#include "util/enum_names.h"

#include <array>

namespace pelmora {

// The enumerations the settings record stores by name, for the features that have no home of their own
// yet. Each keeps only the names the stored document uses, in their stored order.

/// Light, dark or the platform's theme.
enum class ThemeMode { system, light, dark };

/// The accent colour preset; `custom` takes the colour of "customAccentColor".
enum class AccentChoice { pelmora, coral, ocean, jade, magenta, amber, custom };

/// Relative ("2 h ago") or exact times in the activity lists.
enum class TimestampDisplay { relative, exact };

/// 12-hour, 24-hour or the platform's clock.
enum class ClockFormat { system, twelveHour, twentyFourHour };

enum class CornerStyle { rounded, square };

/// The look of the navigation bar; `custom` takes the colour of "navigationChromeColor".
enum class NavigationChromeStyle { brand, theme, accent, transparent, custom };

enum class InterfaceDensity { comfortable, compact };

/// Whether the media of a thread are edited per part or in one tray.
enum class ThreadMediaLayout { perPart, singleTray };

enum class UpdateCheckMode { ask, automatic, off };

/// Consent to download fonts.
enum class FontDownloadMode { ask, on, off };

enum class TextCardTheme { dark, light };

enum class TextCardFont { original, platform, tiktokSans, instagramSans, timesNewRoman, arial };

enum class TextCardAlignment { left, center, right, justify, distributed };

enum class TextCardShape { automatic, square, landscape, wide };

enum class TextCardLayout { full, panel };

template<>
inline constexpr std::array enumNames<ThemeMode> = {
    EnumName<ThemeMode> { ThemeMode::system, "system" },
    EnumName<ThemeMode> { ThemeMode::light, "light" },
    EnumName<ThemeMode> { ThemeMode::dark, "dark" },
};
template<>
inline constexpr std::array enumNames<AccentChoice> = {
    EnumName<AccentChoice> { AccentChoice::pelmora, "pelmora" },
    EnumName<AccentChoice> { AccentChoice::coral, "coral" },
    EnumName<AccentChoice> { AccentChoice::ocean, "ocean" },
    EnumName<AccentChoice> { AccentChoice::jade, "jade" },
    EnumName<AccentChoice> { AccentChoice::magenta, "magenta" },
    EnumName<AccentChoice> { AccentChoice::amber, "amber" },
    EnumName<AccentChoice> { AccentChoice::custom, "custom" },
};
template<>
inline constexpr std::array enumNames<TimestampDisplay> = {
    EnumName<TimestampDisplay> { TimestampDisplay::relative, "relative" },
    EnumName<TimestampDisplay> { TimestampDisplay::exact, "exact" },
};
template<>
inline constexpr std::array enumNames<ClockFormat> = {
    EnumName<ClockFormat> { ClockFormat::system, "system" },
    EnumName<ClockFormat> { ClockFormat::twelveHour, "twelveHour" },
    EnumName<ClockFormat> { ClockFormat::twentyFourHour, "twentyFourHour" },
};
template<>
inline constexpr std::array enumNames<CornerStyle> = {
    EnumName<CornerStyle> { CornerStyle::rounded, "rounded" },
    EnumName<CornerStyle> { CornerStyle::square, "square" },
};
template<>
inline constexpr std::array enumNames<NavigationChromeStyle> = {
    EnumName<NavigationChromeStyle> { NavigationChromeStyle::brand, "brand" },
    EnumName<NavigationChromeStyle> { NavigationChromeStyle::theme, "theme" },
    EnumName<NavigationChromeStyle> { NavigationChromeStyle::accent, "accent" },
    EnumName<NavigationChromeStyle> { NavigationChromeStyle::transparent, "transparent" },
    EnumName<NavigationChromeStyle> { NavigationChromeStyle::custom, "custom" },
};
template<>
inline constexpr std::array enumNames<InterfaceDensity> = {
    EnumName<InterfaceDensity> { InterfaceDensity::comfortable, "comfortable" },
    EnumName<InterfaceDensity> { InterfaceDensity::compact, "compact" },
};
template<>
inline constexpr std::array enumNames<ThreadMediaLayout> = {
    EnumName<ThreadMediaLayout> { ThreadMediaLayout::perPart, "perPart" },
    EnumName<ThreadMediaLayout> { ThreadMediaLayout::singleTray, "singleTray" },
};
template<>
inline constexpr std::array enumNames<UpdateCheckMode> = {
    EnumName<UpdateCheckMode> { UpdateCheckMode::ask, "ask" },
    EnumName<UpdateCheckMode> { UpdateCheckMode::automatic, "automatic" },
    EnumName<UpdateCheckMode> { UpdateCheckMode::off, "off" },
};
template<>
inline constexpr std::array enumNames<FontDownloadMode> = {
    EnumName<FontDownloadMode> { FontDownloadMode::ask, "ask" },
    EnumName<FontDownloadMode> { FontDownloadMode::on, "on" },
    EnumName<FontDownloadMode> { FontDownloadMode::off, "off" },
};
template<>
inline constexpr std::array enumNames<TextCardTheme> = {
    EnumName<TextCardTheme> { TextCardTheme::dark, "dark" },
    EnumName<TextCardTheme> { TextCardTheme::light, "light" },
};
template<>
inline constexpr std::array enumNames<TextCardFont> = {
    EnumName<TextCardFont> { TextCardFont::original, "original" },
    EnumName<TextCardFont> { TextCardFont::platform, "platform" },
    EnumName<TextCardFont> { TextCardFont::tiktokSans, "tiktokSans" },
    EnumName<TextCardFont> { TextCardFont::instagramSans, "instagramSans" },
    EnumName<TextCardFont> { TextCardFont::timesNewRoman, "timesNewRoman" },
    EnumName<TextCardFont> { TextCardFont::arial, "arial" },
};
template<>
inline constexpr std::array enumNames<TextCardAlignment> = {
    EnumName<TextCardAlignment> { TextCardAlignment::left, "left" },
    EnumName<TextCardAlignment> { TextCardAlignment::center, "center" },
    EnumName<TextCardAlignment> { TextCardAlignment::right, "right" },
    EnumName<TextCardAlignment> { TextCardAlignment::justify, "justify" },
    EnumName<TextCardAlignment> { TextCardAlignment::distributed, "distributed" },
};
template<>
inline constexpr std::array enumNames<TextCardShape> = {
    EnumName<TextCardShape> { TextCardShape::automatic, "automatic" },
    EnumName<TextCardShape> { TextCardShape::square, "square" },
    EnumName<TextCardShape> { TextCardShape::landscape, "landscape" },
    EnumName<TextCardShape> { TextCardShape::wide, "wide" },
};
template<>
inline constexpr std::array enumNames<TextCardLayout> = {
    EnumName<TextCardLayout> { TextCardLayout::full, "full" },
    EnumName<TextCardLayout> { TextCardLayout::panel, "panel" },
};

} // namespace pelmora
