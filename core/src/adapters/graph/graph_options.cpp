/*
 * Builds the two post options that Meta's networks share, leaving only the tiers to the caller.
 * Both apply to the whole post, but the placement choice sits on the main surface while the story
 * toggle is internal.
 */
#include "adapters/graph/graph_options.h"

namespace pelmora {

PostOption graphPlacementOption(PlatformTiers tiers)
{
    // The choice keys "feed", "story" and "feedAndStory" are identifiers, so only the labels
    // beside them can be reworded freely.
    return PostOption { .key = QStringLiteral("placement"),
        .label = QStringLiteral("Post or story"),
        .kind = PostOptionKind::choice,
        .choices
        = { { QStringLiteral("feed"), QStringLiteral("Post") }, { QStringLiteral("story"), QStringLiteral("Story") },
            { QStringLiteral("feedAndStory"), QStringLiteral("Post + Story") } },
        .scope = PostOptionScope::post,
        .surface = PostOptionSurface::main,
        .tiers = std::move(tiers) };
}

PostOption graphStoryModeOption(PlatformTiers tiers)
{
    return PostOption { .key = QStringLiteral("storyMode"),
        .label = QStringLiteral("Story (PELMORA 1.2)"),
        .kind = PostOptionKind::toggle,
        .help = QStringLiteral(
            "The 1.2 form of Post or story, still written next to it for a story so older versions agree."),
        .scope = PostOptionScope::post,
        .surface = PostOptionSurface::internal,
        .tiers = std::move(tiers) };
}

} // namespace pelmora
