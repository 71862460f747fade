#pragma once

// The family of text cards: a JPEG of the post's words for each target whose network needs a picture (or
// every network that takes one, when the person asks), made once per frame, parameters and words, shared
// by every target that would get the same card, found again by the next pass, and put in the target's
// media list in place of its own media, which come back when the card goes.

#include "media/pending_renditions.h"
#include "media/renditions.h"
#include "model/media_attachment.h"
#include "model/post.h"
#include "settings/app_settings.h"
#include "util/cancellation.h"
#include "util/delay.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <chrono>
#include <functional>
#include <optional>

namespace pelmora {

/// A card this system drew: generated, made from no one medium, not a card background.
bool isRenderedTextCard(const MediaAttachment& media);
/// A background photo kept with the post for its cards.
bool isTextCardBackground(const MediaAttachment& media);

/// Which targets of a pass may get a new card, and when the pass stops.
struct TextCardPassOptions {
    CancellationSignalPtr cancellation {};
    /// Only these accounts' targets get new cards; none: every target still to be published.
    std::optional<QSet<QString>> onlyAccountIds {};
    /// Measures the 20 s that reading the background photo, and drawing each card, may take (tests); none:
    /// a platform timer.
    Delay delay {};
    std::chrono::milliseconds limit { 20000 };
    /// Tells the person about a card that took too long; none: the debug console only.
    std::function<void(const QString&)> renderWarning {};
};

/// The post with a card for every target that gets one; the choices not given come from the post (its
/// stored choices, then its cards), then the settings. A card on every network only when the post holds
/// that choice (`withTextCardChoices` writes it on save). A custom font is waited for at most the limit;
/// without it the card is drawn in the chosen built-in font and says so in its parameters, and a card drawn
/// earlier with it stays in use. A card that takes longer than the limit leaves its target without one,
/// and the person is told. The post's targets carry "emphasisMarkup" when a card draws emphasis. Files of cards no
/// longer used are left to `folder.unused` (or deleted at the end of the pass when there is none). A card that cannot
/// be drawn leaves its target with its own media. A target already published, handed off or skipped, or left out of
/// `onlyAccountIds`, keeps what it has. Stops with the cancellation error when the signal is cancelled before a card is
/// drawn; the cards this pass drew are then deleted again.
QCoro::Task<Post> attachTextCards(MediaFolder folder, TargetNetworks networks, Post post, AppSettings settings,
    std::optional<TextCardRenderChoices> choices, TextCardPassOptions options);
/// The pass over every target still to be published, without cancellation.
QCoro::Task<Post> attachTextCards(MediaFolder folder, TargetNetworks networks, Post post, AppSettings settings,
    std::optional<TextCardRenderChoices> choices = std::nullopt);

/// The post without cards, card backgrounds, fitted photos, captioned copies and other generated media,
/// each target with its own media list again (the one a card replaced, when it saved one) and no story
/// lists. What the composer opens, after it has read the choices from the post as saved.
Post withoutTextCards(const Post& post);

} // namespace pelmora
