#pragma once

// The designed card as a value: a background (colour, gradient, photo, pattern, grain, vignette), an optional
// cover picture, an optional waveform of a sound and blocks of text, each tied to one of nine anchors of the
// card's frame. One model serves the text card of a post and the picture of a sound file.
//
// The JSON form is stored: in saved posts, in the settings, in the designer's presets and under "design" in
// a text card's render parameters, where the written text decides whether a card is drawn again. So writing
// is deterministic (equal values give the same text, keys in a fixed order) and reading never fails on
// decoded JSON: a malformed value takes its default and a number is clamped to its range. Only a value that
// is not a non-empty object, or whose "kind" is not a kind, is no design: an empty object is the stored form
// of "the classic card".
//
// Sizes and distances called card units are scaled by the card unit (the shorter side of the picture over
// 1080); offsets are fractions of the frame (its width for horizontal values, its height for vertical ones)
// and a positive offsetY moves down. Colours are ARGB in the range 0 to 0xFFFFFFFF.

#include "settings/caption_font.h"
#include "settings/setting_enums.h"
#include "util/enum_names.h"
#include "util/json.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace pelmora {

/// What a card is for.
enum class CardKind { text, audio };
/// Which words a text block shows: the post's words, the account's handle, the brand mark with the
/// signature words, the sound's tags, or the block's own text.
enum class CardBlockRole { postText, handle, signature, title, artist, albumYear, custom };
/// A place in the frame; its position in the list is row × 3 + column (row 0 top, column 0 left).
enum class CardAnchor {
    topLeft,
    topCenter,
    topRight,
    centerLeft,
    center,
    centerRight,
    bottomLeft,
    bottomCenter,
    bottomRight
};
/// How the card is filled.
enum class CardFillKind { solid, linear, radial, image };
/// A pattern drawn over the fill.
enum class CardPattern { none, stripes, dots, grid };
/// The outline of the cover; `vinyl` draws a record with the picture as its label.
enum class CardCoverShape { square, rounded, circle, vinyl };
/// How the waveform's levels are drawn: bars rising from the bottom, one line through the levels, bars
/// centred on the middle, or columns of dots.
enum class CardWaveformStyle { bars, line, mirrored, dots };
/// The shape class of a card size; never stored.
enum class CardShape { square, portrait, story };

template<>
inline constexpr std::array enumNames<CardKind> = {
    EnumName<CardKind> { CardKind::text, "text" },
    EnumName<CardKind> { CardKind::audio, "audio" },
};
template<>
inline constexpr std::array enumNames<CardBlockRole> = {
    EnumName<CardBlockRole> { CardBlockRole::postText, "postText" },
    EnumName<CardBlockRole> { CardBlockRole::handle, "handle" },
    EnumName<CardBlockRole> { CardBlockRole::signature, "signature" },
    EnumName<CardBlockRole> { CardBlockRole::title, "title" },
    EnumName<CardBlockRole> { CardBlockRole::artist, "artist" },
    EnumName<CardBlockRole> { CardBlockRole::albumYear, "albumYear" },
    EnumName<CardBlockRole> { CardBlockRole::custom, "custom" },
};
template<>
inline constexpr std::array enumNames<CardAnchor> = {
    EnumName<CardAnchor> { CardAnchor::topLeft, "topLeft" },
    EnumName<CardAnchor> { CardAnchor::topCenter, "topCenter" },
    EnumName<CardAnchor> { CardAnchor::topRight, "topRight" },
    EnumName<CardAnchor> { CardAnchor::centerLeft, "centerLeft" },
    EnumName<CardAnchor> { CardAnchor::center, "center" },
    EnumName<CardAnchor> { CardAnchor::centerRight, "centerRight" },
    EnumName<CardAnchor> { CardAnchor::bottomLeft, "bottomLeft" },
    EnumName<CardAnchor> { CardAnchor::bottomCenter, "bottomCenter" },
    EnumName<CardAnchor> { CardAnchor::bottomRight, "bottomRight" },
};
template<>
inline constexpr std::array enumNames<CardFillKind> = {
    EnumName<CardFillKind> { CardFillKind::solid, "solid" },
    EnumName<CardFillKind> { CardFillKind::linear, "linear" },
    EnumName<CardFillKind> { CardFillKind::radial, "radial" },
    EnumName<CardFillKind> { CardFillKind::image, "image" },
};
template<>
inline constexpr std::array enumNames<CardPattern> = {
    EnumName<CardPattern> { CardPattern::none, "none" },
    EnumName<CardPattern> { CardPattern::stripes, "stripes" },
    EnumName<CardPattern> { CardPattern::dots, "dots" },
    EnumName<CardPattern> { CardPattern::grid, "grid" },
};
template<>
inline constexpr std::array enumNames<CardCoverShape> = {
    EnumName<CardCoverShape> { CardCoverShape::square, "square" },
    EnumName<CardCoverShape> { CardCoverShape::rounded, "rounded" },
    EnumName<CardCoverShape> { CardCoverShape::circle, "circle" },
    EnumName<CardCoverShape> { CardCoverShape::vinyl, "vinyl" },
};
template<>
inline constexpr std::array enumNames<CardWaveformStyle> = {
    EnumName<CardWaveformStyle> { CardWaveformStyle::bars, "bars" },
    EnumName<CardWaveformStyle> { CardWaveformStyle::line, "line" },
    EnumName<CardWaveformStyle> { CardWaveformStyle::mirrored, "mirrored" },
    EnumName<CardWaveformStyle> { CardWaveformStyle::dots, "dots" },
};
template<>
inline constexpr std::array enumNames<CardShape> = {
    EnumName<CardShape> { CardShape::square, "square" },
    EnumName<CardShape> { CardShape::portrait, "portrait" },
    EnumName<CardShape> { CardShape::story, "story" },
};

/// A value as it prints: its type's name, a point and the value's name ("CardKind.text").
QString cardEnumText(CardKind value);
QString cardEnumText(CardBlockRole value);
QString cardEnumText(CardAnchor value);
QString cardEnumText(CardFillKind value);
QString cardEnumText(CardPattern value);
QString cardEnumText(CardCoverShape value);
QString cardEnumText(CardWaveformStyle value);
QString cardEnumText(CardShape value);

/// An ARGB colour of a design, 0 to 0xFFFFFFFF.
using CardColor = std::int64_t;

struct CardBackgroundChanges;
struct CardCoverLayerChanges;
struct CardWaveformLayerChanges;
struct CardTextBlockChanges;
struct CardDesignChanges;

/// The background layer. The member defaults are those of an empty object read back.
struct CardBackground {
    CardFillKind kind = CardFillKind::solid;
    /// The fill of `solid`.
    CardColor color = 0xFF000000;
    /// Two or three stops of `linear` and `radial`, spread evenly from first to last.
    QList<CardColor> colors { 0xFF7D00FF, 0xFF000000 };
    /// Degrees; 0 runs from the top edge to the bottom one, 90 from the left edge to the right one.
    double angle = 0;
    /// The centre of `radial` as fractions of the card's width and height.
    double centerX = 0.5;
    double centerY = 0.5;
    /// The reach of `radial` as a multiple of half the card's diagonal.
    double radius = 1;
    CardPattern pattern = CardPattern::none;
    /// A pattern whose colour has alpha 0 is not drawn.
    CardColor patternColor = 0x33FFFFFF;
    /// Card units.
    double patternScale = 48;
    /// Card units.
    double patternThickness = 6;
    /// Degrees.
    double patternAngle = 45;
    double grain = 0;
    double vignette = 0;
    /// Card units.
    double photoBlur = 0;
    /// The opacity of black laid over the photo.
    double photoDimming = 0.3;
    /// From 1 (the photo as placed) upwards.
    double photoZoom = 1;
    /// −1 to 1, 0 centred.
    double photoOffsetX = 0;
    double photoOffsetY = 0;

    /// Every field under its own name, in declaration order.
    Json toJson() const;
    /// The background of a stored object; nothing, or an object without the keys, gives the defaults.
    static CardBackground fromJson(const std::optional<Json>& map);
    CardBackground copyWith(const CardBackgroundChanges& changes) const;

    friend bool operator==(const CardBackground&, const CardBackground&) = default;
};

struct CardBackgroundChanges {
    std::optional<CardFillKind> kind {};
    std::optional<CardColor> color {};
    std::optional<QList<CardColor>> colors {};
    std::optional<double> angle {};
    std::optional<double> centerX {};
    std::optional<double> centerY {};
    std::optional<double> radius {};
    std::optional<CardPattern> pattern {};
    std::optional<CardColor> patternColor {};
    std::optional<double> patternScale {};
    std::optional<double> patternThickness {};
    std::optional<double> patternAngle {};
    std::optional<double> grain {};
    std::optional<double> vignette {};
    std::optional<double> photoBlur {};
    std::optional<double> photoDimming {};
    std::optional<double> photoZoom {};
    std::optional<double> photoOffsetX {};
    std::optional<double> photoOffsetY {};
};

/// The cover picture layer: a square placed in the frame by its anchor and offsets.
struct CardCoverLayer {
    bool visible = false;
    /// The side as a fraction of the frame's shorter side.
    double size = 0.6;
    CardAnchor anchor = CardAnchor::topCenter;
    double offsetX = 0;
    double offsetY = 0;
    CardCoverShape shape = CardCoverShape::rounded;
    /// The corner radius of `rounded` as a fraction of the cover's side.
    double cornerRadius = 0.06;
    /// Card units; the band is drawn inside the cover's edge, 0 draws none.
    double borderWidth = 0;
    CardColor borderColor = 0xFFFFFFFF;
    /// The strength of the shadow, 0 for none.
    double shadow = 0.45;
    /// Card units.
    double shadowBlur = 36;
    /// Card units, downwards.
    double shadowOffsetY = 18;
    /// Degrees about the cover's centre.
    double rotation = 0;

    Json toJson() const;
    static CardCoverLayer fromJson(const std::optional<Json>& map);
    CardCoverLayer copyWith(const CardCoverLayerChanges& changes) const;

    friend bool operator==(const CardCoverLayer&, const CardCoverLayer&) = default;
};

struct CardCoverLayerChanges {
    std::optional<bool> visible {};
    std::optional<double> size {};
    std::optional<CardAnchor> anchor {};
    std::optional<double> offsetX {};
    std::optional<double> offsetY {};
    std::optional<CardCoverShape> shape {};
    std::optional<double> cornerRadius {};
    std::optional<double> borderWidth {};
    std::optional<CardColor> borderColor {};
    std::optional<double> shadow {};
    std::optional<double> shadowBlur {};
    std::optional<double> shadowOffsetY {};
    std::optional<double> rotation {};
};

/// The waveform layer of a sound's levels.
struct CardWaveformLayer {
    bool visible = false;
    CardWaveformStyle style = CardWaveformStyle::mirrored;
    CardColor color = 0xFFFFFF00;
    /// Multiplies the colour's alpha.
    double opacity = 1;
    /// Card units: the width of a bar, the line's stroke or a dot's size.
    double thickness = 8;
    /// The number of levels drawn across.
    int bars = 64;
    /// A fraction of the frame's height.
    double height = 0.16;
    /// A fraction of the frame's width.
    double width = 1;
    CardAnchor anchor = CardAnchor::bottomCenter;
    double offsetX = 0;
    double offsetY = 0;

    Json toJson() const;
    static CardWaveformLayer fromJson(const std::optional<Json>& map);
    CardWaveformLayer copyWith(const CardWaveformLayerChanges& changes) const;

    friend bool operator==(const CardWaveformLayer&, const CardWaveformLayer&) = default;
};

struct CardWaveformLayerChanges {
    std::optional<bool> visible {};
    std::optional<CardWaveformStyle> style {};
    std::optional<CardColor> color {};
    std::optional<double> opacity {};
    std::optional<double> thickness {};
    std::optional<int> bars {};
    std::optional<double> height {};
    std::optional<double> width {};
    std::optional<CardAnchor> anchor {};
    std::optional<double> offsetX {};
    std::optional<double> offsetY {};
};

/// One block of text. Blocks of one anchor are stacked in list order. The role is fixed when the block is
/// built: `copyWith` cannot change it.
struct CardTextBlock {
    CardBlockRole role = CardBlockRole::custom;
    /// The words of a `custom` block; every other role ignores it.
    QString text;
    /// An invisible block is not drawn and its custom font is not loaded.
    bool visible = true;
    CardAnchor anchor = CardAnchor::center;
    double offsetX = 0;
    double offsetY = 0;
    /// The width of the block's lines as a fraction of the frame's width.
    double width = 1;
    /// The height the block may fill as a fraction of the frame's height.
    double maxHeight = 1;
    /// The built-in font; the fallback of a custom font that is available.
    TextCardFont font = TextCardFont::original;
    std::optional<CaptionFont> customFont {};
    /// Card units.
    double size = 64;
    /// The size shrinks step by step until the block fits its room.
    bool autoFit = false;
    /// A multiple of 100 from 100 to 900.
    int weight = 600;
    bool italic = false;
    /// A fraction of the font size.
    double letterSpacing = 0;
    /// A multiple of the font size.
    double lineHeight = 1.25;
    CardColor color = 0xFFFFFFFF;
    /// Card units; 0 draws no outline.
    double outlineWidth = 0;
    CardColor outlineColor = 0xFF000000;
    /// Card units; a shadow is drawn when the blur is above 0 or the offset is not 0.
    double shadowBlur = 0;
    /// Card units, downwards.
    double shadowOffsetY = 0;
    CardColor shadowColor = 0x99000000;
    TextCardAlignment alignment = TextCardAlignment::left;
    bool uppercase = false;
    /// The most lines drawn; 0 is no limit.
    int maxLines = 0;
    /// Card units above the block when it follows another block of the same anchor.
    double gapBefore = 20;

    /// Every field under its own name in declaration order; "text" only when not empty, "customFont" only
    /// when there is one.
    Json toJson() const;
    /// The block of a stored object: each key read, clamped or defaulted on its own.
    static CardTextBlock fromJson(const Json& map);
    CardTextBlock copyWith(const CardTextBlockChanges& changes) const;

    friend bool operator==(const CardTextBlock&, const CardTextBlock&) = default;
};

struct CardTextBlockChanges {
    std::optional<QString> text {};
    std::optional<bool> visible {};
    std::optional<CardAnchor> anchor {};
    std::optional<double> offsetX {};
    std::optional<double> offsetY {};
    std::optional<double> width {};
    std::optional<double> maxHeight {};
    std::optional<TextCardFont> font {};
    std::optional<CaptionFont> customFont {};
    std::optional<double> size {};
    std::optional<bool> autoFit {};
    std::optional<int> weight {};
    std::optional<bool> italic {};
    std::optional<double> letterSpacing {};
    std::optional<double> lineHeight {};
    std::optional<CardColor> color {};
    std::optional<double> outlineWidth {};
    std::optional<CardColor> outlineColor {};
    std::optional<double> shadowBlur {};
    std::optional<double> shadowOffsetY {};
    std::optional<CardColor> shadowColor {};
    std::optional<TextCardAlignment> alignment {};
    std::optional<bool> uppercase {};
    std::optional<int> maxLines {};
    std::optional<double> gapBefore {};
    /// The copy has no custom font, also when `customFont` is given beside it.
    bool clearCustomFont = false;
};

/// A designed card. The kind is fixed when the design is built: no copy operation changes it.
struct CardDesign {
    /// The most blocks a stored design keeps.
    static constexpr int maxBlocks = 24;

    CardKind kind = CardKind::text;
    /// The id of the built-in template the design was made from, kept through every later edit (stored as
    /// "template"); any text is kept, also one that names no template.
    std::optional<QString> templateId {};
    CardBackground background;
    CardCoverLayer cover;
    CardWaveformLayer waveform;
    QList<CardTextBlock> blocks;
    /// Card units: the inset of the frame from the card's edges.
    double margin = 80;
    /// The painter places the first visible post-text block with words itself, in a free band of its
    /// anchor's row, instead of stacking it with the other blocks of its anchor.
    bool placeWords = false;
    /// The same for the handle blocks.
    bool placeHandle = false;

    /// "kind", "template" when there is one, the three layers, "blocks", "margin", then "placeWords" and
    /// "placeHandle" only when true. Values are written as they are: reading clamps.
    Json toJson() const;
    /// The design of any decoded JSON value; none unless it is a non-empty object whose "kind" is exactly
    /// a kind's name.
    static std::optional<CardDesign> tryParse(const Json& value);
    /// A copy with the given fields replaced; the kind stays, and a template id can be replaced, not removed.
    CardDesign copyWith(const CardDesignChanges& changes) const;
    /// A copy whose block at the index is the change applied to it; an index outside the list changes nothing.
    CardDesign withBlock(qsizetype index, const std::function<CardTextBlock(const CardTextBlock&)>& change) const;
    /// The custom fonts of the visible blocks, in block order, each once.
    QList<CaptionFont> customFonts() const;

    friend bool operator==(const CardDesign&, const CardDesign&) = default;
};

struct CardDesignChanges {
    std::optional<QString> templateId {};
    std::optional<CardBackground> background {};
    std::optional<CardCoverLayer> cover {};
    std::optional<CardWaveformLayer> waveform {};
    std::optional<QList<CardTextBlock>> blocks {};
    std::optional<double> margin {};
    std::optional<bool> placeWords {};
    std::optional<bool> placeHandle {};
};

} // namespace pelmora
