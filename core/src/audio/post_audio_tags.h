#pragma once

#include "model/audio_tags.h"
#include "model/media_attachment.h"
#include "model/post.h"

#include <optional>

namespace pelmora {

/// The tags that apply to a post's sound files: the tags read from each file with the person's edits of
/// the post laid over them.
class PostAudioTags {
public:
    /// The tags that apply to a sound attachment, or none. A rendition (an attachment derived from
    /// another) carries the tags of the post attachment it derives from, with the edits for that one;
    /// its own stored tags are not consulted. None for anything that is not sound, and when no tag and
    /// no cover is left.
    static std::optional<AudioTags> effectiveAudioTagsOf(const Post& post, const MediaAttachment& attachment);

    /// The same list, in order, each attachment carrying its effective tags where they differ from its
    /// own; a sound file whose tags were all cleared loses them. Never fails.
    static MediaList withEffectiveAudioTags(const Post& post, const MediaList& attachments);
};

} // namespace pelmora
