#pragma once

#include "media/text_card_enums.h"
#include "media/text_card_style.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace pelmora {

// The classic card's geometry, free of any text layout: the unit that scales every constant, the panel of a
// quote card or of a shape that differs from the picture, margins, brand bar, footer and handle, the words
// colour, the search for the largest words size that fits and where the words block sits. Every length is
// in pixels of the size laid out, a multiple of the unit u = min(width, height) / 1080.

/// The safe area, in card units (1/1080 of the card's shorter side).
struct CardInsets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool isZero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    friend bool operator==(const CardInsets&, const CardInsets&) = default;
};

/// The unit of a card size.
double textCardUnit(QSizeF size);

/// A rounded panel within the picture, on the card colour.
struct CardPanel {
    double radius = 0;
    QRectF rect;
};
/// The panel of a quote card or of a shape whose aspect differs from the picture's by more than 0.02; none
/// when the card fills the picture.
std::optional<CardPanel> textCardPanel(const TextCardStyle& style, const CardInsets& insets, QSizeF picture);

/// The handle position drawn: `automatic` is bottom right on a branded card, else bottom left.
TextCardHandlePosition resolvedHandlePosition(TextCardHandlePosition position, bool branded);

/// The card's areas for one layout size.
struct CardGeometry {
    double u = 1;
    double pad = 0; ///< margin; also the left edge of the words area
    double top = 0; ///< top of the words area
    double bottom = 0; ///< bottom of the words area
    double areaW = 0; ///< width of the words area
    double safeRight = 0; ///< right inset in pixels
    double rule = 0; ///< height of the brand bar
    double markSize = 0; ///< height of the footer row and side of the brand mark
    double footerY = 0; ///< top of the footer row
    QString handle; ///< the handle text, empty for none
    QString by; ///< the handle shown in the footer, empty when none there
    TextCardHandlePosition corner = TextCardHandlePosition::bottomLeft;
    bool handleOnTop = false;
    std::uint32_t handleColour = 0; ///< ARGB
    double handleFontSize = 0; ///< 26u times the style's handle size
};

/// `handle` is the account's handle (none shows no handle at all); `foreground` the words colour (ARGB).
CardGeometry textCardGeometry(const TextCardStyle& style, bool branded, const std::optional<QString>& handle,
    QSizeF size, const CardInsets& insets, std::uint32_t foreground);

/// What the words colour needs of a background photo.
struct BackdropTone {
    TextCardTextColor textColor = TextCardTextColor::automatic;
    double luminance = 0; ///< the photo's mean luminance, 0 to 1
    double dimming = 0; ///< the background's dimming, 0 to 1
    std::optional<TextCardTextPosition> textPosition {};
    bool textBox = false; ///< a box behind the words, over the photo
};
/// The words colour over a photo or on the theme, replaced by the style's own when set.
std::uint32_t textCardForeground(
    TextCardTheme theme, const TextCardStyle& style, const std::optional<BackdropTone>& backdrop);

/// The height a trial layout of the words has to stay within: they overflow when their height plus the
/// attribution's reserve exceeds the height available. The sum is formed here alone, so that a layout that
/// stops early and the fit judge overflow alike.
struct WordsRoom {
    double available = 0;
    double reserve = 0;
    bool overflows(double height) const { return height + reserve > available; }
};
/// Lays the words out at a size (pixels) with an optional line limit and gives back their height; the fit
/// keeps the last layout it asked for. With a room given, the layout only has to tell whether the words
/// overflow it: it may stop breaking lines as soon as they do and give back the height so far. Such a
/// layout is never the one the fit ends on: an overflow is always laid out again.
using WordsLayouter
    = std::function<double(double size, std::optional<int> lineLimit, const std::optional<WordsRoom>& room)>;
/// The height of the attribution at a words size; unset without an attribution.
using AttributionMeasure = std::function<double(double size)>;

struct WordsFit {
    double fitted = 0; ///< the size the search found, before the style's factor
    double fs = 0; ///< the size drawn
    double gap = 0; ///< between words and attribution
    std::optional<int> lineLimit {}; ///< set when the words were cut to fit
    int layouts = 0; ///< how many layouts the search made
};
/// The largest words size from 104u down to 30u (4u steps) whose words and attribution fit `available`
/// height, then the style's factor, then a line limit when even that does not fit.
WordsFit fitTextCardWords(double u, double available, const TextCardStyle& style, const WordsLayouter& layout,
    const AttributionMeasure& attributionHeight);

/// The attribution's laid-out size and direction, for placing it.
struct AttributionBox {
    QSizeF size;
    bool rightToLeft = false;
};
struct WordsPlacement {
    QPointF words; ///< top-left of the words
    double height = 0; ///< words plus gap plus attribution
    std::optional<QPointF> attribution {}; ///< top-left of the attribution
};
/// Places the words block at `x0`, within `available` height under `y0`, by the style's position, else the
/// photo's, else the middle.
WordsPlacement placeTextCardWords(double x0, double y0, double width, double available, double wordsHeight, double gap,
    const std::optional<AttributionBox>& attribution, std::optional<TextCardTextPosition> position,
    TextCardAlignment alignment);

} // namespace pelmora
