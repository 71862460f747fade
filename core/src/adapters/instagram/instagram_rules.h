#pragma once

#include "adapters/validation_rules.h"
#include "model/photo_fit.h"
#include "model/platform_descriptor.h"
#include "model/platform_tier.h"
#include "model/post_variant.h"
#include "model/publish_result.h"

namespace pelmora {

/// What Instagram is known to take before anything is sent.
const PlatformDescriptor& instagramDescriptor();

/// The checks of a post that are code, named in the family's rules (instagram_family.cpp), each on one
/// placement's form: the shared findings as they hold for Instagram (and the picture types a hand-off can
/// share), the caption's mentions, the feed's photo shapes, carousel crop and Reel.
PostCheckFunction instagramSharedFindings, instagramMentions, instagramFeedMedia;

namespace InstagramRules {
bool isStory(const PostVariant& variant);
/// The photos' fit: JPEG within 4:5 to 1.91:1 for the feed, any ratio for a story; what the share sheet
/// takes for hand-off.
PhotoFit photoFit(PlatformTier tier, const PostVariant& variant);
} // namespace InstagramRules

} // namespace pelmora
