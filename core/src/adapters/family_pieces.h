#pragma once

// Values several families declare alike, named once so that each family's declaration names them, and the
// small steps several families take alike.

#include "model/media_attachment.h"
#include "model/platform_descriptor.h"
#include "model/platform_tier.h"
#include "model/post_option.h"

#include <QList>

#include <QSet>
#include <QString>

#include <optional>

namespace pelmora::family_pieces {

/// The short names a family's declaration writes its options and rules with, brought in by
/// `using namespace family_pieces::terms;`: `.kind = Kind::choice`, `.scope = Scope::account`,
/// `.surface = Surface::more`, and `.tiers = api` for what only the API sign-in offers.
namespace terms {
using Kind = PostOptionKind;
using Scope = PostOptionScope;
using Surface = PostOptionSurface;
inline constexpr PlatformTiers api { PlatformTier::byokApi };
} // namespace terms

/// JPEG, PNG, GIF and WebP: the pictures every web client shows.
QSet<QString> webImageTypes();
/// The web's pictures and AVIF.
QSet<QString> webAndAvifImageTypes();
/// MP3, AAC/M4A, WAV, FLAC, AIFF and Ogg: the sound files a network plays as uploaded.
QSet<QString> playableAudioTypes();

/// A post's videos and its images, each in the post's order; other files are in neither.
struct VideosAndImages {
    MediaList videos;
    MediaList images;
};
VideosAndImages videosAndImages(const MediaList& media);

/// A blog's text rules: no length limit, counted in UTF-16, a title it needs (up to `titleLimit`), hashtags
/// in the text and a tag field, mentions counted whole and links in the text; `notes` say how the blog
/// takes it.
TextRules blogText(QString notes, std::optional<int> titleLimit = std::nullopt);

/// What a blog's post options (Ghost, WordPress) hold of the blog's own, around the options blogs read alike.
struct BlogOptions {
    /// The choices of "Publish as" ("status").
    QList<PostOptionChoice> statuses;
    /// The blog's own options after "Publish as", after the slug and after the featured image.
    QList<PostOption> afterStatus {};
    QList<PostOption> afterSlug {};
    QList<PostOption> afterFeaturedImage {};
};
/// A blog's post options, each offered on its API tiers: "Publish as", the excerpt, the slug, the first photo
/// as the featured image, the text as HTML ("html", and the older "format" still read), with the blog's own
/// in their places.
QList<PostOption> blogPostOptions(BlogOptions blog);

} // namespace pelmora::family_pieces
