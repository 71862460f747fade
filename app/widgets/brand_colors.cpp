/*
 * Answers QML's questions about a platform's colours and icon by looking up the brand tables on
 * each call, without keeping any state.
 */
#include "brand_colors.h"

#include "theme/brand.h"

namespace pelmora {

QColor PmBrands::faceColor(const QString& platformId, bool dark) const
{
    const PlatformBrand brand = brandFor(platformId);
    // The optional dark background is dereferenced only after the test has found it set.
    return (dark && brand.darkBackground ? *brand.darkBackground : brand.background).toQColor();
}

QColor PmBrands::foreground(const QString& platformId) const
{
    return brandFor(platformId).foreground.toQColor();
}

bool PmBrands::hasIcon(const QString& platformId) const
{
    return platformIconAsset(platformId).has_value();
}

} // namespace pelmora

#include "moc_brand_colors.cpp"
