#pragma once

#include "theme/pm_colors.h"
#include "theme/pm_theme.h"

#include <QIcon>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QRectF;
class QSizeF;

namespace pelmora {

/// The mark's colours: the purple background gradient and the yellow of the mark.
PmGradient pelmoraMarkBackground();
inline constexpr PmColor pelmoraMarkYellow = PmColor::fromArgb(0xFFFFFF00);

/// The proportions of the brand mark at one size: a diamond of half-diagonal `half` round the centre, with
/// bars below the centre. Below 96 pixels everything snaps to whole pixels; below 36 the mark is the
/// heavier compact variant without the ring.
struct MarkGeometry {
    double cx = 0;
    double cy = 0;
    double half = 0;
    /// (top, bottom) offsets of each bar below the centre, top to bottom.
    std::vector<std::pair<double, double>> bars;
    bool compact = false;

    MarkGeometry(double size, double centreX, double centreY);

    /// Top, right, bottom, left corners of the diamond.
    std::array<QPointF, 4> diamond() const;
};

/// The alpha of a part of the pulsing mark (phase 0 the ring, j the j-th bar); 1 for the still mark.
double markPhaseAlpha(int phase, std::optional<double> animationValue);

/// Paints the mark (without its background) into a box of the size at the painter's origin.
void paintMark(QPainter& painter, const QSizeF& size, std::optional<double> animationValue = std::nullopt);

/// Fills the rounded background into the rectangle and paints the still mark over it.
void paintPelmoraMark(QPainter& painter, const QRectF& rect);
/// The mark as an icon, at the sizes of trays and title bars: each size is drawn when first asked for.
QIcon pelmoraIcon();
/// The sizes the icon offers, in pixels (square).
QList<int> pelmoraIconSizes();

/// An icon of the bundled icon font: a code point of its brands style, or of its solid style.
struct BrandIcon {
    char32_t codePoint = 0;
    bool solid = false;
    friend bool operator==(const BrandIcon&, const BrandIcon&) = default;
};

enum class TileShape { rectangle, circle };

/// How a network's tile is filled.
struct TileDecoration {
    /// The gradient that takes the place of the colour, when the brand has one.
    std::optional<PmGradient> gradient;
    PmColor colour;
    TileShape shape = TileShape::rectangle;
    /// Corner radius (zero for a circle, which takes none).
    double radius = 0;
};

/// A network's tile colours and mark.
struct PlatformBrand {
    PmColor background;
    std::optional<PmColor> darkBackground;
    PmColor foreground;
    std::optional<BrandIcon> icon;
    std::optional<QString> letters;
    std::optional<PmGradient> gradient;

    TileDecoration tile(Brightness brightness, double cornerRadius, TileShape shape) const;
};

/// The brand of a network: its row of the built-in table, else the fallback brand of the id.
PlatformBrand brandFor(QStringView platformId);
/// A brand made from the id alone: a colour of a hue hashed from the id and up to two letters.
PlatformBrand fallbackBrand(QStringView platformId);
/// The built-in table in its order.
const std::vector<std::pair<QString, PlatformBrand>>& brandTable();

/// The asset path of a network's icon picture ("assets/platforms/<id>.png"), or none.
std::optional<QString> platformIconAsset(QStringView platformId);

/// The text a glyph shows without an icon: the letters, or "?".
QString brandGlyphText(const PlatformBrand& brand);
/// The font size of letters in a glyph of size s: s for one character, 0.8 s for two, 0.66 s for more.
double brandLetterSize(const QString& letters, double size);

} // namespace pelmora
