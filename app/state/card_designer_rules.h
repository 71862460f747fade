#pragma once

// The rules of the card designer's controls, without a screen: how a slider's value is stored and shown,
// how a colour picked in a row keeps or takes an alpha, the names of text blocks and layout elements, the
// presets kept in the settings and the preview frames. The sheet binds to these through `CardDesigner`.

#include "media/card_design.h"
#include "media/card_preview_request.h"
#include "media/text_card_enums.h"
#include "media/text_card_layout.h"
#include "media/text_card_style.h"
#include "model/audio_tags.h"
#include "model/media_attachment.h"
#include "settings/caption_font.h"

#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace pelmora {

/// Rounded half away from zero to 0 decimals (`digits` 0), 1 decimal (1) or 2 decimals (anything else).
double cardRounded(double value, int digits = 2);
/// The number rounded to a whole number, without a unit ("64" for 63.6).
QString cardPixelsText(double value);
/// The fraction as a whole percentage ("-35%" for -0.35).
QString cardPercentText(double fraction);

/// How a slider's value is stored.
enum class CardStoring { whole, oneDecimal, twoDecimals, fiveDegrees, hundreds };
/// How a stored value is shown beside its slider.
enum class CardShowing { whole, percent, degrees, twoDecimals, timesOneDecimal, hundredths, anyOrWhole };

/// One slider of the designer: the design field it writes (a path into the design's JSON, "block." for the
/// selected text block), its label, range and the rules of storing and showing its value.
struct CardSliderRule {
    QString field;
    QString label;
    double minimum = 0;
    double maximum = 1;
    CardStoring storing = CardStoring::twoDecimals;
    CardShowing showing = CardShowing::percent;

    /// The value as the design stores it after the slider moved to `value`.
    double stored(double value) const;
    /// Where the slider stands for a stored value: clamped to the range (the value itself stays stored).
    double position(double storedValue) const;
    /// The text beside the slider for a stored value.
    QString text(double storedValue) const;
};

/// Every slider of every group, by field; none for a field without a slider.
const CardSliderRule* cardSliderRule(const QString& field);
const QList<CardSliderRule>& cardSliderRules();

/// The colour a swatch or wheel pick gives in a colour row: the picked red, green and blue with the alpha
/// of the colour being edited, or opaque when that alpha is 0.
CardColor cardPickedColor(CardColor current, CardColor picked);
/// The picked red, green and blue with the current alpha byte kept (the row above an opacity slider).
CardColor cardPickedKeepingAlpha(CardColor current, CardColor picked);
/// The colour with its alpha set to round(opacity × 255), red, green and blue kept.
CardColor cardWithOpacity(CardColor current, double opacity);
/// The colour's alpha as 0 to 1.
double cardOpacityOf(CardColor color);

/// A colour typed as "#RGB", "#RRGGBB" (opaque) or "#AARRGGBB"; the "#" and surrounding blanks optional,
/// either case. None for anything else.
std::optional<CardColor> readCardHexColor(const QString& text);
/// "#RRGGBB" when opaque, else "#AARRGGBB", upper case.
QString cardHexText(CardColor color);

/// The label of a block role ("Post text", "@handle", …).
QString cardBlockRoleLabel(CardBlockRole role);
/// The label of an anchor ("Top left", "Middle", …).
QString cardAnchorLabel(CardAnchor anchor);
/// The name of the text block at the index as the text and layout groups list it.
QString cardBlockName(const CardDesign& design, qsizetype index);

/// An element the layout group places: -2 the cover, -1 the waveform, 0 and up the text blocks.
struct CardLayoutElement {
    int id = 0;
    QString label;
    friend bool operator==(const CardLayoutElement&, const CardLayoutElement&) = default;
};
inline constexpr int kNoCardElement = -3;
/// The visible cover, the visible waveform, then every block (visible or not).
QList<CardLayoutElement> cardLayoutElements(const CardDesign& design);
/// The selected element when it is listed, else the first one, else `kNoCardElement`.
int cardShownElement(const CardDesign& design, int selected);
/// The "keep the words and handle clear" switch turned to `on`: each flag only where its block exists.
CardDesign cardWithPlaceClear(const CardDesign& design, bool on);
/// The gradient with a third colour (the current third, else black) or with the first two only.
CardDesign cardWithThreeColours(const CardDesign& design, bool three);

/// The roles the text group's "Add" offers for a kind, in the menu's order.
QList<CardBlockRole> cardAddableRoles(CardKind kind);
/// Whether "Add" may append another block: a stored design keeps `CardDesign::maxBlocks` at most, and a
/// block past them would be dropped when the design is read back.
bool cardCanAddBlock(const CardDesign& design);
/// The block "Add" appends for the role: the designer's starting values, with the anchor and colour of the
/// last block in the list (bottom left and white when there is none).
CardTextBlock cardNewBlock(const CardDesign& design, CardBlockRole role);
/// The picked block of the text group brought into range: -1 without blocks, else clamped to the list.
int cardPickedBlock(const CardDesign& design, int picked);

/// A change of the block list and the block picked after it.
struct CardBlockListChange {
    CardDesign design;
    int picked = 0;
};
/// The picked block (clamped) moved by `delta` places ("Earlier" -1, "Later" +1); none when it cannot move.
std::optional<CardBlockListChange> cardWithBlockMoved(const CardDesign& design, int picked, int delta);
/// The picked block (clamped) taken out; the one before it picked, kept within 0 to 999. None without blocks.
std::optional<CardBlockListChange> cardWithBlockRemoved(const CardDesign& design, int picked);
/// The block "Add" appends and picks; none when the design is full.
std::optional<CardBlockListChange> cardWithBlockAdded(const CardDesign& design, CardBlockRole role);

/// The picked block's font choice applied: a built-in font sets the font and clears the custom one; a
/// custom font is set with the built-in font kept as its fallback.
CardTextBlock cardBlockWithFont(
    const CardTextBlock& block, TextCardFont font, const std::optional<CaptionFont>& custom);
/// The name a built-in font goes under: the face this device sets it in where that is a stand-in made for
/// it (Liberation Serif for Times New Roman), as the font picker lists it; else its own label. `faces`: the
/// family this device sets each built-in font in; empty when not known.
QString cardFontShownName(TextCardFont font, const std::map<TextCardFont, QString>& faces);
/// What the font button shows: the custom font's family, else the built-in font's shown name.
QString cardBlockFontLabel(const CardTextBlock& block, const std::map<TextCardFont, QString>& faces = {});
/// What the text group says of a block whose custom font this device does not have; empty without a
/// custom font.
QString cardBlockMissingFontNote(const CardTextBlock& block, const std::map<TextCardFont, QString>& faces = {});

/// A saved design with a name. The name is kept exactly as typed; only a name that is blank once trimmed
/// is refused.
struct CardPreset {
    QString name;
    CardDesign design;

    /// None unless a map with a non-blank string "name" and a "design" that reads as a design.
    static std::optional<CardPreset> tryParse(const Json& value);
    Json toJson() const;
};
/// Whether a preset may be saved under the name: any name that is not blank once trimmed.
bool cardPresetNameUsable(const QString& name);
/// The stored entries that read as presets of the kind, in stored order.
QList<CardPreset> cardPresetsOf(const QList<Json>& stored, CardKind kind);
/// The entries after saving: readable entries except those of the same name and kind, then the new one.
/// None (nothing to save) for a blank name.
std::optional<QList<Json>> cardPresetsWithSaved(
    const QList<Json>& stored, const QString& name, const CardDesign& design);
/// The entries after deleting: readable entries except those of the name and kind.
QList<Json> cardPresetsWithDeleted(const QList<Json>& stored, const QString& name, CardKind kind);

/// The frames of the live preview.
enum class CardPreviewFrame { square, portrait, story, landscape };
QString cardFrameName(CardPreviewFrame frame);
QString cardFrameLabel(CardPreviewFrame frame);
QString cardFrameNetwork(CardPreviewFrame frame);
QSize cardFrameSize(CardPreviewFrame frame);
/// The frames offered for a kind: landscape only for audio cards.
QList<CardPreviewFrame> cardFramesFor(CardKind kind);
/// The frame of a card size: story when the height exceeds 1.6 × the width, portrait when it exceeds the
/// width, else square.
CardPreviewFrame cardFrameOfSize(QSize size);
/// The network's buttons a tall frame keeps clear of, in card pixels; zero for frames of width over height
/// from 0.62 up.
CardInsets cardFrameInsets(CardPreviewFrame frame);

/// What the live preview draws a design with: the post's words, handle, background and sound, each none
/// where the post gives none (or for the defaults), and whether each network's card carries the brand.
struct CardPreviewContext {
    std::optional<QString> words {};
    std::optional<QString> handle {};
    std::function<bool(const QString& networkId)> branded {};
    std::optional<TextCardBackground> background {};
    std::optional<MediaAttachment> sound {};
    std::optional<AudioTags> tags {};
    /// The sound's track title as the post names it.
    std::optional<QString> title {};
    /// A photo of the post's own, for a sound's cover when its tags have none.
    std::optional<QString> postPhotoPath {};
};

/// The sample content of a preview when the post gives none.
extern const QString kCardSampleWords;
extern const QString kCardSampleHandle;
AudioTags cardSampleTags();
MediaAttachment cardSampleSound();

/// The request that draws the design in the frame with the context's content, else the sample content.
CardPreviewRequest cardDesignerRequest(
    const CardDesign& design, CardPreviewFrame frame, const CardPreviewContext& context);
/// The same request at a quarter of its size, each side rounded (1080 × 1350 gives 270 × 338).
CardPreviewRequest cardThumbnailOf(const CardPreviewRequest& request);

} // namespace pelmora
