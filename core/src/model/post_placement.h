#pragma once

#include "model/post_variant.h"
#include "model/publish_result.h"

#include <functional>
#include <optional>

namespace pelmora {

/// Where a post for one account goes on networks with stories as well as a feed. Kept as plain
/// entries of the target's options map ("placement", and the older "storyMode").
enum class PostPlacement { feed, story, feedAndStory };

template<>
inline constexpr std::array enumNames<PostPlacement> = {
    EnumName<PostPlacement> { PostPlacement::feed, "feed" },
    EnumName<PostPlacement> { PostPlacement::story, "story" },
    EnumName<PostPlacement> { PostPlacement::feedAndStory, "feedAndStory" },
};

/// The placement whose name the value is, exactly; none for anything else.
std::optional<PostPlacement> tryParsePostPlacement(const Json& value);
constexpr bool includesStory(PostPlacement placement)
{
    return placement != PostPlacement::feed;
}

/// A copy of the options map with the placement's entries in place of any earlier ones.
Json extraWithPlacement(const Json& extra, PostPlacement placement);
/// The placement of an options map: a valid "placement" entry, else story for "storyMode": true, else feed.
PostPlacement placementOfExtra(const Json& extra);

/// The placement a variant carries in its options.
PostPlacement placementOf(const PostVariant& variant);
/// The media set apart for the story, else the feed's media.
MediaList storyFrames(const PostVariant& variant);
/// The story form: no text or thread, the story frames as its media.
PostVariant asStory(const PostVariant& variant);
/// The feed form: text, thread and media as they are, without story media.
PostVariant asFeed(const PostVariant& variant);

/// Runs a network's check on a variant; for one that goes to both places, on both forms, listing an
/// issue raised by both once and marking the story's own issues with "Story: ".
ValidationIssues validatePlacements(
    const PostVariant& variant, const std::function<ValidationIssues(const PostVariant&)>& check);

} // namespace pelmora
