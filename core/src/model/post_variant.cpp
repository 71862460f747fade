/*
 * Derives changed copies and per-part views of a variant without altering the variant itself. The
 * media and their part indexes are parallel lists, so the copying methods have to change both
 * together. The placement queries first ask hasMediaInLaterParts: when it says no, the media count
 * as one group on part 0. Otherwise mediaGroups gathers what mediaOfPart finds for each part.
 */
#include "model/post_variant.h"

#include "model/field_change.h"

#include <algorithm>

namespace pelmora {

PostVariant PostVariant::copyWith(const PostVariantChanges& c) const
{
    PostVariant out = *this;
    changeField(out.text, c.text);
    changeField(out.threadParts, c.threadParts);
    changeField(out.title, c.title);
    changeField(out.link, c.link);
    if (c.media) {
        // out.media is already replaced here, so the length check has to read this object's own
        // media, which still have the old length.
        out.media = *c.media;
        // Indexes that no longer line up with the media would put items on the wrong parts.
        if (!c.mediaPartIndexes && c.media->size() != media.size())
            out.mediaPartIndexes.clear();
    }
    changeField(out.sensitive, c.sensitive);
    changeField(out.extra, c.extra);
    changeField(out.storyMedia, c.storyMedia);
    changeField(out.mediaPartIndexes, c.mediaPartIndexes);
    changeField(out.postedThreadIds, c.postedThreadIds);
    return out;
}

bool PostVariant::hasMediaInLaterParts() const
{
    return std::any_of(mediaPartIndexes.begin(), mediaPartIndexes.end(), [](int i) { return i >= 1; });
}

MediaList PostVariant::mediaOfPart(int part) const
{
    if (!hasMediaInLaterParts())
        return part == 0 ? media : MediaList {};
    MediaList out;
    for (qsizetype i = 0; i < media.size(); ++i) {
        // With media a, b, c and indexes 0, 1, item c has no index, so part 0 gets a and c.
        const int index = i < mediaPartIndexes.size() ? mediaPartIndexes[i] : 0;
        if (index == part)
            out.append(media[i]);
    }
    return out;
}

QList<MediaList> PostVariant::mediaGroups() const
{
    if (!hasMediaInLaterParts())
        return { media };
    QList<MediaList> groups;
    const int parts = threadParts.isEmpty() ? 1 : static_cast<int>(threadParts.size());
    for (int part = 0; part < parts; ++part) {
        MediaList group = mediaOfPart(part);
        // Parts without media are skipped, so a group's position is not its part number: indexes
        // 0, 2 give two groups, the second for part 2.
        if (!group.isEmpty())
            groups.append(std::move(group));
    }
    return groups;
}

QList<ParagraphSection> PostVariant::paragraphSections() const
{
    if (hasParagraphMedia())
        return ParagraphMedia::sections(text, paragraphMedia, media);
    return { ParagraphSection { text.trimmed(), media } };
}

PostVariant PostVariant::withoutMedia(const std::function<bool(const MediaAttachment&)>& picks) const
{
    PostVariant out = *this;
    out.media.clear();
    out.mediaPartIndexes.clear();
    for (qsizetype i = 0; i < media.size(); ++i) {
        if (picks(media[i]))
            continue;
        out.media.append(media[i]);
        if (i < mediaPartIndexes.size())
            out.mediaPartIndexes.append(mediaPartIndexes[i]);
    }
    if (out.mediaPartIndexes.size() < out.media.size())
        out.mediaPartIndexes.clear();
    return out;
}

PostVariantPtr withoutMedia(const PostVariantPtr& variant, const std::function<bool(const MediaAttachment&)>& picks)
{
    // A null variant comes back as null. The test runs here and again in the copying method, so it
    // must give the same answer for the same item.
    if (!variant || std::none_of(variant->media.begin(), variant->media.end(), picks))
        return variant;
    return std::make_shared<const PostVariant>(variant->withoutMedia(picks));
}

} // namespace pelmora
