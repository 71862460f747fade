#pragma once

#include "model/platform_descriptor.h"
#include "model/platform_tier.h"
#include "model/post_variant.h"
#include "model/publish_result.h"

namespace pelmora {

/// The default check of every network adapter: one resolved variant against the text, title, hashtag,
/// media, sound file and poll rules of the descriptor the posting account uses. An adapter with rules of
/// its own calls this first and appends its own issues.
///
/// A pure function: it keeps nothing, reads no clock, never throws and never changes the variant; the
/// same variant, descriptor and tier always give the same list, in the order the checks run.
class RulesValidator {
public:
    /// Every finding, as fresh issues: errors keep the post from this target, warnings and infos are shown.
    static ValidationIssues validate(
        const PostVariant& variant, const PlatformDescriptor& descriptor, PlatformTier tier);
};

} // namespace pelmora
