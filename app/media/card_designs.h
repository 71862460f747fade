#pragma once

// The card designs a saved post keeps: one for its text cards and one for the picture of its sound videos,
// both stored as design JSON under "textCardDesign" and "audioCardDesign" in every target's options. An
// empty map there chooses the classic card. The save writes them, the composer and the card passes read
// them back; every reading goes through `CardDesign::tryParse`.

#include "media/card_design.h"
#include "model/post.h"
#include "util/json.h"

#include <optional>

namespace pelmora {

/// The stored text-card design: a copy of the first target's "textCardDesign" that is a map, or none.
std::optional<Json> textCardDesignChoiceOfPost(const Post& post);
/// The stored audio-card design, read the same way from "audioCardDesign".
std::optional<Json> audioCardDesignChoiceOfPost(const Post& post);
/// The stored audio-card design, else the "design" of the post's first sound video (an empty map when that
/// video was made with the classic picture), or none without such a video.
std::optional<Json> audioCardDesignOfPost(const Post& post);

/// The design that applies: the own design when one is given (an empty map being the classic card, also
/// when the default names a design), else the default; none when that is not a design.
std::optional<CardDesign> effectiveCardDesign(const std::optional<Json>& own, const Json& defaultDesign);

/// The post with the given designs stored on every target and earlier ones taken out: a design that is not
/// given is removed. Every other field of the overrides stays.
Post withCardDesigns(
    const Post& post, const std::optional<Json>& audioCardDesign, const std::optional<Json>& textCardDesign);
/// The overrides without stored designs; the same overrides when they hold none.
PostOverrides withoutCardDesigns(const PostOverrides& overrides);

} // namespace pelmora
