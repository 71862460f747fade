/*
 * Works out which tags apply to an attachment by laying the post's edits over the tags stored with
 * the source sound file, then copies a list with those results filled in. The list method asks the
 * single-attachment method for each entry and changes only entries whose tags differ.
 */
#include "audio/post_audio_tags.h"

namespace pelmora {

namespace {

// The cover's type means nothing without its picture, so it alone keeps no tags alive.
bool holdsATagOrCover(AudioTags tags)
{
    tags.coverMimeType.reset();
    return !tags.isEmpty();
}

} // namespace

// The edits are looked up by the source's id, and the source's kind decides whether this is sound,
// not the rendition's. A rendition whose source is not in post.media gets none.
std::optional<AudioTags> PostAudioTags::effectiveAudioTagsOf(const Post& post, const MediaAttachment& attachment)
{
    const MediaAttachment* source = &attachment;
    if (attachment.extras->derivedFrom) {
        source = nullptr;
        for (const MediaAttachment& m : post.media) {
            if (m.id == *attachment.extras->derivedFrom) {
                source = &m;
                break;
            }
        }
        if (!source)
            return std::nullopt;
    }
    if (source->kind() != MediaKind::audio)
        return std::nullopt;

    std::optional<AudioTags> edits;
    if (const AudioTags* entry = post.audioDetails.find(source->id))
        edits = *entry;
    const AudioTags effective = source->extras->audioTags.value_or(AudioTags {}).overriddenBy(edits);
    if (!holdsATagOrCover(effective))
        return std::nullopt;
    return effective;
}

MediaList PostAudioTags::withEffectiveAudioTags(const Post& post, const MediaList& attachments)
{
    MediaList out;
    out.reserve(attachments.size());
    for (const MediaAttachment& attachment : attachments) {
        const std::optional<AudioTags> effective = effectiveAudioTagsOf(post, attachment);
        // Tags are compared by their JSON form.
        if (effective
            && (!attachment.extras->audioTags || attachment.extras->audioTags->toJson() != effective->toJson()))
            out.append(attachment.copyWith({ .audioTags = effective }));
        else if (!effective && attachment.extras->audioTags && attachment.kind() == MediaKind::audio)
            out.append(attachment.copyWith({ .clearAudioTags = true }));
        else
            out.append(attachment);
    }
    return out;
}

} // namespace pelmora
