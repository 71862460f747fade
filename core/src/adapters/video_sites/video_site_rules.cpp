/*
 * Builds the text and media rules that video site adapters place in their descriptors, with the
 * differences between sites passed in as arguments.
 */
#include "adapters/video_sites/video_site_rules.h"

namespace pelmora {

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its order matters, since callers take a leading part of it by position.
const QStringList& videoSiteVideoTypes()
{
    static const QStringList types
        = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime"), QStringLiteral("video/webm"),
              QStringLiteral("video/x-matroska"), QStringLiteral("video/x-msvideo"), QStringLiteral("video/x-ms-wmv"),
              QStringLiteral("video/3gpp"), QStringLiteral("video/ogg"), QStringLiteral("video/x-m4v") };
    return types;
}

// Only the text limit, the hashtag maximum and the notes vary by site; an empty maxHashtags is
// passed on as it is.
TextRules videoSiteText(int limit, std::optional<int> maxHashtags, QString notes)
{
    return TextRules {
        .limit = limit,
        .countingRule = CountingRule::utf16,
        .titleLimit = 100,
        .requiresTitle = true,
        .supportsTitle = true,
        .hashtagsInText = true,
        .hasTagField = true,
        .maxHashtags = maxHashtags,
        .countsFullMentions = true,
        .linkInText = true,
        .notes = std::move(notes),
    };
}

// Copying the types into a set drops their order and any duplicates.
MediaRules videoSiteMedia(QStringList videoTypes, QString notes)
{
    return MediaRules {
        .maxImages = 0,
        .maxVideos = 1,
        .requiresMedia = true,
        .mixesImagesAndVideos = false,
        .imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
            QStringLiteral("image/webp") },
        .videoTypes = QSet<QString>(videoTypes.begin(), videoTypes.end()),
        .supportsAltText = false,
        .notes = std::move(notes),
        .maxAudios = 0,
        .audioAsVideo = true,
        .paragraphMediaStyle = ParagraphMediaStyle::none,
    };
}

} // namespace pelmora
