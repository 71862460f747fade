#pragma once

#include "model/photo_fit.h"
#include "model/platform_descriptor.h"
#include "model/platform_tier.h"
#include "model/post_variant.h"
#include "model/publish_result.h"

namespace pelmora {

/// What Instagram is known to take before anything is sent.
const PlatformDescriptor& instagramDescriptor();

/// Instagram's checks beyond the shared rules. Pure functions of the variant and the tier.
namespace InstagramRules {
/// The final issues of one placement form: the shared ones, adjusted, then Instagram's own.
ValidationIssues check(const PostVariant& variant, PlatformTier tier, const ValidationIssues& generic);
bool isStory(const PostVariant& variant);
/// The photos' fit: JPEG within 4:5 to 1.91:1 for the feed, any ratio for a story; what the share sheet
/// takes for hand-off.
PhotoFit photoFit(PlatformTier tier, const PostVariant& variant);
} // namespace InstagramRules

} // namespace pelmora
