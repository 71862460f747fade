#pragma once

// The text-card choices a saved post keeps in its targets' options: a card on every network, the networks
// that get only the card, the classic card's style and whether its cards draw emphasis. The save writes
// them, the card pass and the composer read them back.

#include "media/text_card_enums.h"
#include "media/text_card_style.h"
#include "model/connected_account.h"
#include "model/post.h"
#include "model/post_variant.h"
#include "settings/app_settings.h"
#include "util/json.h"

#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {

class PlatformAdapter;

/// The network id of an account, or none for an account that is not in the account list.
using NetworkOfAccount = std::function<std::optional<QString>(const QString& accountId)>;

/// The post with the choices written into every target's options: "textCardEveryNetwork" when every
/// network is on, "textCardOnly" on the targets of networks whose with-text choice is false, and
/// "textCardStyle" when the style differs from the default. Earlier choices and card designs are taken out
/// first; every other field of the overrides stays.
Post withTextCardChoices(const Post& post, bool everyNetwork, const NetworkOfAccount& networkOfAccount,
    const TextCardStyle& style, const NetworkFlags& withText);
/// The post with the background choice, when one is given, written into every target's options as
/// "textCardBackground": every choice in stored form with the photo's id ("mediaId"), so that what a card
/// leaves out of its record as not showing comes back too. Any earlier one is taken out.
Post withTextCardBackgroundChoice(const Post& post, const std::optional<Json>& background);
/// The overrides without any text-card or card-design choice.
PostOverrides withoutTextCardChoices(const PostOverrides& overrides);
/// The post with "emphasisMarkup" set on every target (on) or taken from every target (off); the same post
/// when it already holds that.
Post withCardEmphasis(const Post& post, bool on);

/// Whether any target holds "textCardEveryNetwork" true. A post saved without the choice has it off.
bool textCardEveryNetworkOfPost(const Post& post);
/// The style stored by the first target whose "textCardStyle" is a map, or none.
std::optional<TextCardStyle> textCardStyleChoiceOfPost(const Post& post);
/// Network id → false for the networks of the listed accounts whose targets get only the card.
NetworkFlags textCardWithTextOfPost(const Post& post, const NetworkOfAccount& networkOfAccount);

// What the post's rendered cards were drawn with; "the first card" is the first in the post's media.

/// The theme of the first card that names one, or none.
std::optional<TextCardTheme> textCardThemeOfPost(const Post& post);
/// The font of the first card, or none without cards.
std::optional<TextCardFont> textCardFontOfPost(const Post& post);
/// The alignment of the first card, or none without cards.
std::optional<TextCardAlignment> textCardAlignmentOfPost(const Post& post);
/// The stored style choice, else the first card's style (the default one when it records none), or none.
std::optional<TextCardStyle> textCardStyleOfPost(const Post& post);
/// The stored design choice, else the design the first card was drawn with as its JSON written afresh, an
/// empty map for a classic card, or none without cards.
std::optional<Json> textCardDesignOfPost(const Post& post);
/// The first card's custom font as JSON, an empty map when it had none, or none without cards.
std::optional<Json> textCardCustomFontOfPost(const Post& post);
/// The background as stored JSON with its photo attachment inside: that of the first card with card
/// parameters (none when that card had no background), else that of a card background kept with the post,
/// or none. The stored "textCardBackground" choice of the first target holding one fills in what the card
/// leaves out, when it names the same photo and draws the same picture.
std::optional<Json> textCardBackgroundOfPost(const Post& post);
/// Network id → whether its card shows the handle / carries the brand mark, from the first card in each
/// target's media list; a later target of the same network wins; accounts not listed are left out.
NetworkFlags textCardHandleOfPost(const Post& post, const NetworkOfAccount& networkOfAccount);
NetworkFlags textCardBrandingOfPost(const Post& post, const NetworkOfAccount& networkOfAccount);

/// The picture one target's card is drawn at: a story card, and a card of no shape of its own, at the
/// network's card size; a chosen shape at its own size fitted into the aspects the adapter's photo fit
/// accepts for this account and variant, or whole on a tall network whose frame the settings fill.
QSize textCardFrameFor(const PlatformAdapter& adapter, const ConnectedAccount& account, const PostVariant& variant,
    const AppSettings& settings, TextCardShape shape, bool story);

} // namespace pelmora
