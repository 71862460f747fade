#pragma once

#include "settings/app_settings.h"
#include "theme/pm_color.h"
#include "theme/pm_colors.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace pelmora {

/// One accent swatch: the stored name it writes, its label, its colour for the theme shown.
struct AccentSwatch {
    QString value;
    QString label;
    std::uint32_t colour = 0;
    bool selected = false;
};

/// The accent row's swatches: every preset in the theme's shade, then the stored custom colour when
/// there is one (selected while the accent is `custom`).
QList<AccentSwatch> accentSwatches(const AppSettings& settings, bool dark);

/// A colour with the label the row shows beside its dot.
struct ColorInUse {
    std::uint32_t colour = 0;
    QString label;
};

/// The navigation colour of the `custom` style: the stored one, or the brand's purple while none is.
ColorInUse navigationColorInUse(const AppSettings& settings);
/// The see-through tint as the bar uses it, labelled with the stored colour, or the page colour.
ColorInUse tintInUse(const AppSettings& settings, const PmColors& palette);

/// A miniature navigation bar: its background, the two label colours and the selected pill.
struct ChromePreview {
    std::uint32_t background = 0;
    std::uint32_t label = 0;
    std::uint32_t muted = 0;
    std::uint32_t pill = 0;
    std::uint32_t pillText = 0;
    bool adjusted = false;
};

/// The bar the colour would make as the navigation colour.
ChromePreview navigationColorPreview(std::uint32_t colour, const PmColors& palette);
/// The bar the colour would make as the see-through tint.
ChromePreview tintPreview(std::uint32_t colour, const PmColors& palette);

/// The custom accent's preview: the button fill (the light-theme shade), the link colour of the theme
/// shown and whether either had to move away from the colour.
struct AccentPreview {
    std::uint32_t button = 0;
    std::uint32_t link = 0;
    bool adjusted = false;
};
AccentPreview accentPreview(std::uint32_t colour, bool dark);

/// The see-through row's description, which depends on whether a background picture is set.
QString seeThroughDescription(bool hasPicture);

/// The extension a picked picture is stored under: its own, lower-cased, when it is 1 to 5 ASCII
/// letters or digits; "img" otherwise and for a name without a dot.
QString backgroundExtension(const QString& fileName);

/// The value text of a blur slider: "Off" at 0, else the whole number.
QString blurText(double value);

} // namespace pelmora
