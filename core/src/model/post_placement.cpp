/*
 * Reads from a variant's `extra` JSON whether it goes to the feed, the story or both, and writes
 * that choice back. Two keys carry the choice, so `extraWithPlacement` clears both before setting
 * what it needs. `asFeed` and `asStory` derive single-placement variants, which
 * `validatePlacements` checks in turn and merges into one list.
 */
#include "model/post_placement.h"

#include <QSet>

namespace pelmora {

namespace {
constexpr const char* placementKey = "placement";
constexpr const char* storyModeKey = "storyMode";
} // namespace

std::optional<PostPlacement> tryParsePostPlacement(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return enumFromName<PostPlacement>(std::string_view(value.get_ref<const std::string&>()));
}

Json extraWithPlacement(const Json& extra, PostPlacement placement)
{
    Json out = extra.is_object() ? extra : Json::object();
    out.erase(placementKey);
    out.erase(storyModeKey);
    switch (placement) {
    // Feed is stored as the absence of both keys.
    case PostPlacement::feed:
        break;
    case PostPlacement::story:
        out[placementKey] = "story";
        out[storyModeKey] = true;
        break;
    case PostPlacement::feedAndStory:
        // The story flag stays unset, since on its own it reads as story only.
        out[placementKey] = "feedAndStory";
        break;
    }
    return out;
}

PostPlacement placementOfExtra(const Json& extra)
{
    if (!extra.is_object())
        return PostPlacement::feed;
    // A readable placement wins; an unreadable one falls through to the flag, so {"placement": 5,
    // "storyMode": true} gives story. The flag must be a real boolean: the text "true" does not
    // count.
    if (const auto it = extra.find(placementKey); it != extra.end()) {
        if (auto placement = tryParsePostPlacement(*it))
            return *placement;
    }
    if (const auto it = extra.find(storyModeKey); it != extra.end() && it->is_boolean() && it->get<bool>())
        return PostPlacement::story;
    return PostPlacement::feed;
}

PostPlacement placementOf(const PostVariant& variant)
{
    return placementOfExtra(variant.extra);
}

MediaList storyFrames(const PostVariant& variant)
{
    // Without media of its own, the story reuses the post's.
    return variant.storyMedia.isEmpty() ? variant.media : variant.storyMedia;
}

PostVariant asStory(const PostVariant& variant)
{
    return variant.copyWith({ .text = QString(),
        .threadParts = QStringList(),
        .media = storyFrames(variant),
        .extra = extraWithPlacement(variant.extra, PostPlacement::story),
        .storyMedia = MediaList() });
}

PostVariant asFeed(const PostVariant& variant)
{
    return variant.copyWith(
        { .extra = extraWithPlacement(variant.extra, PostPlacement::feed), .storyMedia = MediaList() });
}

ValidationIssues validatePlacements(
    const PostVariant& variant, const std::function<ValidationIssues(const PostVariant&)>& check)
{
    // A single placement is checked as it stands, with no "Story: " prefix.
    if (placementOf(variant) != PostPlacement::feedAndStory)
        return check(variant);
    ValidationIssues issues = check(asFeed(variant));
    QSet<QString> seen;
    for (const auto& issue : issues)
        seen.insert(issue.code + u'|' + issue.message);
    // Issues are compared by code and unprefixed message, so one the feed already reported is not
    // repeated for the story.
    for (const auto& issue : check(asStory(variant))) {
        if (seen.contains(issue.code + u'|' + issue.message))
            continue;
        ValidationIssue marked = issue;
        marked.message = QStringLiteral("Story: ") + issue.message;
        issues.append(marked);
    }
    return issues;
}

} // namespace pelmora
