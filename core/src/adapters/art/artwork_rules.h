#pragma once

#include "adapters/validation_rules.h"
#include "model/media_attachment.h"
#include "model/platform_descriptor.h"
#include "model/platform_tier.h"
#include "model/post_variant.h"
#include "model/publish_result.h"

#include <QString>

#include <optional>

namespace pelmora {

// The rules every art site shares: how an artwork's title and description come from a resolved variant,
// which files count as the artwork, and the two checks a post must pass to be artwork at all.

/// The variant's title, else the first line of its text, both trimmed. With `max`, a longer title is cut
/// to `max` - 1 UTF-16 code units (never inside a surrogate pair), trailing white space removed, and "…"
/// added.
QString artworkTitle(const PostVariant& variant, std::optional<qsizetype> max = std::nullopt);

/// The thread's parts with a blank line between them, or the text of a single post; trimmed.
QString artworkDescription(const PostVariant& variant);

/// The media in order, without the images the system made from the post's text: what the person added
/// and the copies derived from those.
MediaList artworkFiles(const PostVariant& variant);

/// "art.not_artwork" when the post is not marked as artwork, and "art.media_required" when none of its
/// artwork files is of a kind the network takes. Both are errors.
ValidationIssues artworkIssues(const PostVariant& variant, const PlatformDescriptor& descriptor);

/// The checks of a post every art site shares, as the rows of its family's rules: the descriptor's own
/// "media.required" set aside (the artwork check words it for art sites), then `artworkIssues`.
const QList<ValidationRule>& artworkRules();
/// The checks those rows name: the shared findings without "media.required"; "art.not_artwork";
/// "art.media_required".
PostCheckFunction artworkSharedFindings, artworkMarked, artworkMedia;

/// The generic rules of the descriptor and tier walked through `artworkRules`.
ValidationIssues validateArtwork(const PostVariant& variant, const PlatformDescriptor& descriptor, PlatformTier tier);

/// The error that keeps a post from an art site before anything is uploaded: the messages of the error
/// issues joined by "; ", as a validation error that is not retryable. None when no issue is an error.
std::optional<PublishError> artworkRejection(const ValidationIssues& issues);

} // namespace pelmora
