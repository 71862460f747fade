#include "appearance_rows.h"

#include "color_choice.h"
#include "util/enum_names.h"

#include <cmath>

namespace pelmora {

QList<AccentSwatch> accentSwatches(const AppSettings& settings, bool dark)
{
    QList<AccentSwatch> swatches;
    for (const AccentChoice preset : accentPresets()) {
        const AccentShades shades = accentShades(preset);
        swatches.append({ enumName(preset), accentLabel(preset), (dark ? shades.dark : shades.light).toArgb(),
            settings.accent == preset });
    }
    if (settings.customAccentColor) {
        const auto colour = 0xFF000000u | (static_cast<std::uint32_t>(*settings.customAccentColor) & 0xFFFFFFu);
        swatches.append({ enumName(AccentChoice::custom),
            QStringLiteral("Your color (") + hexColor(*settings.customAccentColor) + QStringLiteral(")"), colour,
            settings.accent == AccentChoice::custom });
    }
    return swatches;
}

ColorInUse navigationColorInUse(const AppSettings& settings)
{
    if (settings.navigationChromeColor)
        return { 0xFF000000u | *settings.navigationChromeColor, hexColor(*settings.navigationChromeColor) };
    return { brandNavigationPurple, QStringLiteral("PELMORA purple") };
}

ColorInUse tintInUse(const AppSettings& settings, const PmColors& palette)
{
    if (settings.navigationChromeTint)
        return { palette.seeThroughTint(PmColor::fromArgb(0xFF000000u | *settings.navigationChromeTint)).toArgb(),
            hexColor(*settings.navigationChromeTint) };
    return { palette.surface.toArgb(), QStringLiteral("Page color") };
}

ChromePreview navigationColorPreview(std::uint32_t colour, const PmColors& palette)
{
    const std::uint32_t opaque = 0xFF000000u | colour;
    const PmColors derived = palette.withColorChrome(PmColor::fromArgb(opaque));
    return { derived.chrome.toArgb(), derived.chromeInk.toArgb(), derived.chromeInkMuted.toArgb(),
        derived.chromeAccent.toArgb(), derived.onChromeAccent.toArgb(), derived.chrome.toArgb() != opaque };
}

ChromePreview tintPreview(std::uint32_t colour, const PmColors& palette)
{
    const std::uint32_t opaque = 0xFF000000u | colour;
    const std::uint32_t tint = palette.seeThroughTint(PmColor::fromArgb(opaque)).toArgb();
    return { tint, palette.ink.toArgb(), palette.inkMuted.toArgb(), palette.accentFill.toArgb(),
        readableOn(palette.accentFill).toArgb(), tint != opaque };
}

AccentPreview accentPreview(std::uint32_t colour, bool dark)
{
    const std::uint32_t opaque = 0xFF000000u | colour;
    const AccentShades shades = accentShadesOf(PmColor::fromArgb(opaque));
    const bool adjusted = shades.light.toArgb() != opaque || (dark && shades.dark.toArgb() != opaque);
    return { shades.light.toArgb(), (dark ? shades.dark : shades.light).toArgb(), adjusted };
}

QString seeThroughDescription(bool hasPicture)
{
    return hasPicture
        ? QStringLiteral("Opacity 0% shows all of your background picture. PELMORA covers it more where "
                         "the labels need it.")
        : QStringLiteral("Opacity 0% shows the page color. Blur frosts a background picture, when you set one below.");
}

QString backgroundExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("img");
    const QString extension = fileName.mid(dot + 1);
    if (extension.isEmpty() || extension.size() > 5)
        return QStringLiteral("img");
    for (const QChar c : extension) {
        if (c.unicode() > 0x7F || !c.isLetterOrNumber())
            return QStringLiteral("img");
    }
    return extension.toLower();
}

QString blurText(double value)
{
    const long whole = std::lround(value);
    return whole == 0 ? QStringLiteral("Off") : QString::number(whole);
}

} // namespace pelmora
