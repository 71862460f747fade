#pragma once

// Which network variants get a text card, the words on it and its alternative text, the placeholder that
// stands for a card before it is drawn, the render parameters that record what a card was made from, and
// the readers that recover each choice from a card's attachment (also from cards made before the render
// parameters were kept).

#include "media/text_card_enums.h"
#include "media/text_card_layout.h"
#include "media/text_card_style.h"
#include "model/media_attachment.h"
#include "model/platform_descriptor.h"
#include "model/post.h"
#include "model/post_variant.h"
#include "util/json.h"

#include <QSize>
#include <QString>

#include <optional>

namespace pelmora {

/// Whether a network can take a text card at all: not an art network, at least one image, JPEG accepted.
bool acceptsTextCardImages(const PlatformDescriptor& descriptor);
/// Whether a feed post on the network gets a card: where words alone cannot go, or everywhere with
/// `everyNetwork`.
bool takesTextCards(const PlatformDescriptor& descriptor, bool everyNetwork = false);
/// Whether the variant gets a card. `cardId` is the id of the card already attached, so that a variant whose
/// only medium is its own card still qualifies.
bool qualifiesForTextCard(const PlatformDescriptor& descriptor, const PostVariant& variant,
    const std::optional<QString>& cardId, bool everyNetwork, bool postMakesCard = false);
/// Whether the variant's story gets a card.
bool storyQualifiesForTextCard(
    const PlatformDescriptor& descriptor, const PostVariant& variant, const std::optional<QString>& cardId);
/// The "textCardChoice" of an options map when it names a choice exactly.
std::optional<TextCardChoice> textCardChoiceOf(const Json& options);

/// The words of the card for one target: its own text when it has one (even empty), else the post's text
/// and additional parts joined by blank lines; trailing hashtag and link lines taken off.
QString textCardText(const Post& post, const PostTarget& target);
/// The text without its last lines made only of hashtags and links (or blank); the first line stays.
QString withoutTrailingTagsAndLinks(const QString& text);
/// The words without emphasis markers, then the extra line; cut to 1000 code units ending in "…".
QString textCardAltText(const QString& words, const std::optional<QString>& extraLine = std::nullopt);

/// The attachment's own size when set, else the network's feed card size.
QSize textCardSizeOf(const MediaAttachment& attachment, const QString& networkId);

/// Everything a card's render parameters record.
struct TextCardParameterInputs {
    QString networkId;
    TextCardTheme theme = TextCardTheme::dark;
    TextCardFont font = TextCardFont::original; ///< resolved for the network by the maker
    bool branded = true;
    TextCardAlignment alignment = TextCardAlignment::left;
    bool showsHandle = true;
    std::optional<QString> handleText {};
    bool safe = false;
    std::optional<QString> textHash {};
    std::optional<TextCardBackground> background {};
    std::optional<Json> customFont {};
    bool customFontFallback = false;
    std::optional<Json> design {};
    bool designFontFallback = false;
    TextCardStyle style {};
};
/// The map, keys in their fixed order; the style only when it differs from the default (for a designed
/// card only its handle text counts).
Json textCardRenderParameters(const TextCardParameterInputs& inputs);

/// The attachment standing for a card before it is drawn: id "textcard-<network>[-story]", path
/// "textcard:<theme>[:plain][:<font marker>]", no bytes yet.
MediaAttachment textCardPlaceholder(const TextCardParameterInputs& inputs, QSize size, bool story);
bool isTextCardPlaceholder(const MediaAttachment& attachment);

/// The render parameters when their "kind" is "textCard".
std::optional<Json> textCardParametersOf(const MediaAttachment& attachment);
std::optional<TextCardTheme> textCardThemeOf(const MediaAttachment& attachment);
TextCardFont textCardFontOf(const MediaAttachment& attachment);
TextCardAlignment textCardAlignmentOf(const MediaAttachment& attachment);
bool textCardBrandedOf(const MediaAttachment& attachment);
bool textCardShowsHandleOf(const MediaAttachment& attachment);
bool textCardSafeOf(const MediaAttachment& attachment);
TextCardStyle textCardStyleOf(const MediaAttachment& attachment);
/// The design the card was drawn with, read and written afresh; none when it records no valid design.
std::optional<Json> textCardDesignOf(const MediaAttachment& attachment);
/// The custom font the card was drawn with, read and written afresh; none when it records no valid font.
std::optional<Json> textCardCustomFontOf(const MediaAttachment& attachment);

} // namespace pelmora
