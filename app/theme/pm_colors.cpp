#include "theme/pm_colors.h"

#include <algorithm>

namespace pelmora {

namespace {

constexpr PmColor argb(std::uint32_t value)
{
    return PmColor::fromArgb(value);
}

struct AccentPreset {
    AccentChoice choice;
    const char* label;
    std::uint32_t light;
    std::uint32_t dark;
};

constexpr std::array<AccentPreset, 7> accentTable = { {
    { AccentChoice::pelmora, "PELMORA purple", 0xFF7D00FF, 0xFF9D4DFF },
    { AccentChoice::coral, "Coral", 0xFFF2542D, 0xFFFF7A59 },
    { AccentChoice::ocean, "Ocean", 0xFF1677FF, 0xFF4C9BFF },
    { AccentChoice::jade, "Jade", 0xFF0F9F6E, 0xFF2FD39A },
    { AccentChoice::magenta, "Magenta", 0xFFD6338A, 0xFFF0629F },
    { AccentChoice::amber, "Amber", 0xFFC77800, 0xFFFFB02E },
    // Without a custom colour, custom looks like the brand preset.
    { AccentChoice::custom, "Custom", 0xFF7D00FF, 0xFF9D4DFF },
} };

const AccentPreset& presetOf(AccentChoice choice)
{
    for (const auto& row : accentTable) {
        if (row.choice == choice)
            return row;
    }
    return accentTable.front();
}

// The fields both base palettes share.
PmColors basePalette(bool dark, const AccentShades& shades)
{
    PmColors p;
    const auto pick = [dark](std::uint32_t light, std::uint32_t darkValue) { return argb(dark ? darkValue : light); };
    p.page = pick(0xFFF6F4FA, 0xFF0D0916);
    p.surface = pick(0xFFFFFFFF, 0xFF15101F);
    p.surfaceRaised = pick(0xFFFFFFFF, 0xFF1D1729);
    p.well = pick(0xFFEFEBF6, 0xFF100C19);
    p.hover = pick(0xFFF8F6FC, 0xFF1B1526);
    p.border = pick(0xFFE4DFEE, 0xFF2A2338);
    p.borderStrong = pick(0xFFCDC5DD, 0xFF3B3250);
    p.divider = pick(0xFFE4DFEE, 0xFF2A2338);
    p.seamless = false;
    p.ink = pick(0xFF170B2B, 0xFFF4F1FA);
    p.inkMuted = pick(0xFF5F5674, 0xFFADA5C0);
    p.inkFaint = pick(0xFF8E87A1, 0xFF766E8A);
    p.accent = dark ? shades.dark : shades.light;
    p.accentFill = shades.light;
    p.accentSoft = dark ? alphaOver(shades.dark, 0.16, pmDarkSurface) : alphaOver(shades.light, 0.09, pmWhite);
    p.onAccent = pmWhite;
    p.brandYellow = argb(0xFFFFFF00);
    p.brandPurple = pmBrandPurple;
    p.chrome = pick(0xFF16062F, 0xFF110524);
    p.chromeSelected = pick(0xFF241044, 0xFF211040);
    p.chromeInk = pmWhite;
    p.chromeInkMuted = pick(0xFFB8ADD0, 0xFFAA9DC6);
    p.chromeBorder = pmTransparent;
    p.chromeAccent = argb(0xFFFFFF00);
    p.onChromeAccent = pmBrandPurple;
    p.chromeIndicator = argb(0xFFFFFF00);
    p.chromeBadge = argb(0xFFFFFF00);
    p.onChromeBadge = pmBrandPurple;
    p.actionGradient = yellowActionGradient();
    p.success = pick(0xFF0E9F62, 0xFF3DD68C);
    p.successSoft = pick(0xFFE3F6EC, 0xFF12291F);
    p.warning = pick(0xFFC07A00, 0xFFFFB547);
    p.warningSoft = pick(0xFFFFF3DC, 0xFF2E2414);
    p.danger = pick(0xFFDC3A3F, 0xFFFF6369);
    p.dangerSoft = pick(0xFFFDE8E8, 0xFF2E1517);
    p.info = pick(0xFF2B74E0, 0xFF5EA8FF);
    p.infoSoft = pick(0xFFE5EFFD, 0xFF13233A);
    p.shadow = pick(0x1A1C1A14, 0x66000000);
    p.scrim = pick(0x66101114, 0x99000000);
    p.accentGradient = accentGradientOf(shades.light);
    p.isDark = dark;
    return p;
}

} // namespace

PmGradient PmGradient::even(double bx, double by, double ex, double ey, std::vector<PmColor> colours)
{
    PmGradient gradient { bx, by, ex, ey, {} };
    const auto count = colours.size();
    for (std::size_t i = 0; i < count; ++i) {
        const double position = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0.0;
        gradient.stops.push_back(Stop { position, colours[i] });
    }
    return gradient;
}

PmGradient PmGradient::lerp(const PmGradient& other, double t) const
{
    if (stops.size() != other.stops.size())
        return t < 0.5 ? *this : other;
    if (t <= 0.0)
        return *this;
    if (t >= 1.0)
        return other;
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    PmGradient result { mix(beginX, other.beginX), mix(beginY, other.beginY), mix(endX, other.endX),
        mix(endY, other.endY), {} };
    for (std::size_t i = 0; i < stops.size(); ++i) {
        result.stops.push_back(Stop {
            mix(stops[i].position, other.stops[i].position), lerpColor(stops[i].colour, other.stops[i].colour, t) });
    }
    return result;
}

PmGradient yellowActionGradient()
{
    const PmColor yellow = argb(0xFFFFFF00);
    return PmGradient::even(0, 0, 1, 1, { yellow, lerpColor(yellow, argb(0xFFFFB800), 0.35) });
}

PmGradient accentGradientOf(const PmColor& shade)
{
    return PmGradient { 0, 0, 1, 1,
        { { 0.0, lerpColor(shade, pmWhite, 0.14) }, { 0.5, shade }, { 1.0, lerpColor(shade, pmBlack, 0.24) } } };
}

QString accentLabel(AccentChoice choice)
{
    return QString::fromUtf8(presetOf(choice).label);
}

AccentShades accentShades(AccentChoice choice, std::optional<std::uint32_t> customColour)
{
    if (choice == AccentChoice::custom && customColour)
        return accentShadesOf(argb(*customColour));
    const auto& preset = presetOf(choice);
    return AccentShades { argb(preset.dark), argb(preset.light) };
}

const std::array<AccentChoice, 6>& accentPresets()
{
    static const std::array<AccentChoice, 6> presets = { AccentChoice::pelmora, AccentChoice::coral,
        AccentChoice::ocean, AccentChoice::jade, AccentChoice::magenta, AccentChoice::amber };
    return presets;
}

const std::array<std::string_view, 37>& PmColors::tokenNames()
{
#define PELMORA_PM_COLOR_NAME(name) #name,
    static const std::array<std::string_view, 37> names = { PELMORA_PM_COLOR_TOKENS(PELMORA_PM_COLOR_NAME) };
#undef PELMORA_PM_COLOR_NAME
    return names;
}

std::optional<PmColor> PmColors::token(std::string_view name) const
{
#define PELMORA_PM_COLOR_LOOKUP(field)                                                                                 \
    if (name == #field)                                                                                                \
        return field;
    PELMORA_PM_COLOR_TOKENS(PELMORA_PM_COLOR_LOOKUP)
#undef PELMORA_PM_COLOR_LOOKUP
    return std::nullopt;
}

PmColors PmColors::light(AccentChoice accent, std::optional<std::uint32_t> customAccent)
{
    return basePalette(false, accentShades(accent, customAccent));
}

PmColors PmColors::dark(AccentChoice accent, std::optional<std::uint32_t> customAccent)
{
    return basePalette(true, accentShades(accent, customAccent));
}

PmColors PmColors::renewed() const
{
    PmColors copy = *this;
    copy.m_selectedFill = std::make_shared<std::optional<PmColor>>();
    return copy;
}

PmColors PmColors::withThemeChrome() const
{
    PmColors p = renewed();
    p.chrome = surface;
    p.chromeSelected = accentSoft;
    p.chromeInk = ink;
    p.chromeInkMuted = inkMuted;
    p.chromeBorder = border;
    p.chromeAccent = accentFill;
    p.onChromeAccent = readableOn(accentFill);
    p.chromeIndicator = accent;
    p.chromeBadge = warning;
    p.onChromeBadge = readableOn(warning);
    p.actionGradient = accentGradient;
    return p;
}

PmColors PmColors::withAccentChrome() const
{
    return withColorChrome(isDark ? lerpColor(accentFill, pmBlack, 0.3) : accentFill);
}

PmColors PmColors::withColorChrome(const PmColor& colour) const
{
    PmColor background = colour.opaque();
    PmColor ink = readableOn(background);
    // A mid-tone colour carries neither ink readably: darken it to its light-theme shade, with white on it.
    if (contrastRatio(ink, background) < 4.5) {
        background = accentShadesOf(background).light;
        ink = pmWhite;
    }
    const PmColor start = alphaOver(ink, 0.74, background);
    PmColor muted = ink;
    for (int i = 0; i < 13; ++i) {
        const PmColor candidate = lerpColor(start, ink, i / 13.0);
        if (contrastRatio(candidate, background) >= 4.5) {
            muted = candidate;
            break;
        }
    }
    const bool yellowReadable = contrastRatio(brandYellow, background) >= 3.0;

    PmColors p = renewed();
    p.chrome = background;
    p.chromeSelected = alphaOver(ink, 0.14, background);
    p.chromeInk = ink;
    p.chromeInkMuted = muted;
    p.chromeBorder = pmTransparent;
    p.chromeAccent = ink;
    p.onChromeAccent = background;
    p.chromeIndicator = ink;
    p.chromeBadge = yellowReadable ? brandYellow : ink;
    p.onChromeBadge = yellowReadable ? brandPurple : background;
    p.actionGradient = PmGradient { 0.5, 0, 0.5, 1, { { 0.0, ink }, { 1.0, alphaOver(background, 0.1, ink) } } };
    return p;
}

PmColors PmColors::withHighContrast() const
{
    PmColors p = renewed();
    const auto pick = [this](std::uint32_t light, std::uint32_t dark) { return argb(isDark ? dark : light); };
    // A seamless palette keeps its borders hidden; dividers still gain contrast.
    if (!seamless)
        p.border = pick(0xFF857D99, 0xFF7A7094);
    p.borderStrong = pick(0xFF5B5270, 0xFFA49BBD);
    p.divider = pick(0xFF857D99, 0xFF7A7094);
    p.ink = pick(0xFF0B0418, 0xFFFFFFFF);
    p.inkMuted = pick(0xFF3A3150, 0xFFDCD6E8);
    p.inkFaint = pick(0xFF574E6B, 0xFFB4ACC8);
    if (!isDark) {
        p.success = argb(0xFF0A7A4B);
        p.warning = argb(0xFF8F5A00);
        p.danger = argb(0xFFB3261E);
        p.info = argb(0xFF1E5BB8);
    }
    p.chromeInkMuted = lerpColor(chromeInkMuted, chromeInk, 0.5);
    if (!chromeBorder.isFullyTransparent())
        p.chromeBorder = pick(0xFF857D99, 0xFF7A7094);
    return p;
}

PmColor PmColors::seeThroughTint(const PmColor& colour) const
{
    const PmColor base = colour.opaque();
    const auto legible = [this](const PmColor& candidate) {
        for (int k = 0; k <= 10; ++k) {
            const PmColor mix = lerpColor(page, candidate, k / 10.0);
            if (contrastRatio(ink, mix) < 4.5 || contrastRatio(inkMuted, mix) < 4.5)
                return false;
        }
        return true;
    };
    for (int i = 0; i < 25; ++i) {
        const PmColor candidate = lerpColor(base, surface, i / 25.0);
        if (legible(candidate))
            return candidate;
    }
    return surface;
}

PmColors PmColors::withTransparentChrome(std::optional<PmColor> tint) const
{
    PmColors p = withThemeChrome();
    p.chrome = (tint ? seeThroughTint(*tint) : surface).withAlpha(0.0);
    return p;
}

PmColors PmColors::withSeamless() const
{
    PmColors p = renewed();
    p.border = border.withAlpha(0.0);
    p.chromeBorder = chromeBorder.withAlpha(0.0);
    p.seamless = true;
    return p;
}

std::vector<PmShadow> PmColors::glow(const PmColor& colour, double intensity) const
{
    return { PmShadow { colour.withAlpha((isDark ? 0.45 : 0.3) * intensity), 0, 8, 24 * intensity, -6 } };
}

PmColors PmColors::lerp(const PmColors& other, double t) const
{
    // The ends are the palettes themselves, not values a rounding step away.
    if (t <= 0.0)
        return *this;
    if (t >= 1.0)
        return other;
    PmColors p = renewed();
#define PELMORA_PM_COLOR_LERP(name) p.name = lerpColor(name, other.name, t);
    PELMORA_PM_COLOR_TOKENS(PELMORA_PM_COLOR_LERP)
#undef PELMORA_PM_COLOR_LERP
    p.actionGradient = actionGradient.lerp(other.actionGradient, t);
    p.accentGradient = accentGradient.lerp(other.accentGradient, t);
    const bool fromOther = t >= 0.5;
    p.seamless = fromOther ? other.seamless : seamless;
    p.isDark = fromOther ? other.isDark : isDark;
    return p;
}

bool operator==(const PmColors& a, const PmColors& b)
{
#define PELMORA_PM_COLOR_EQUAL(name)                                                                                   \
    if (!(a.name == b.name))                                                                                           \
        return false;
    PELMORA_PM_COLOR_TOKENS(PELMORA_PM_COLOR_EQUAL)
#undef PELMORA_PM_COLOR_EQUAL
    return a.seamless == b.seamless && a.isDark == b.isDark && a.actionGradient == b.actionGradient
        && a.accentGradient == b.accentGradient;
}

} // namespace pelmora
