/*
 * Builds the values that several platform declarations share: sets of accepted MIME types, a
 * post's media split by kind, and the text rules and option list of a blog. The functions return
 * fresh values and keep no state, so a caller may change what it gets without touching another
 * family's. The wider image set grows out of the narrower one, and the blog options come out in
 * one fixed order with the caller's own options slotted in between.
 */
#include "adapters/family_pieces.h"

#include <utility>

namespace pelmora::family_pieces {

QSet<QString> webImageTypes()
{
    return { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
        QStringLiteral("image/webp") };
}

QSet<QString> webAndAvifImageTypes()
{
    // Starts from the shared set, so a type added there is accepted here too.
    QSet<QString> types = webImageTypes();
    types.insert(QStringLiteral("image/avif"));
    return types;
}

QSet<QString> playableAudioTypes()
{
    return { QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp4"), QStringLiteral("audio/wav"),
        QStringLiteral("audio/flac"), QStringLiteral("audio/aiff"), QStringLiteral("audio/ogg") };
}

VideosAndImages videosAndImages(const MediaList& media)
{
    VideosAndImages out;
    for (const MediaAttachment& m : media) {
        // Video is tested first, so an attachment lands in one list at most; a photo, a video and
        // a second photo give one video and two images.
        if (m.isVideo())
            out.videos << m;
        else if (m.isImage())
            out.images << m;
    }
    return out;
}

TextRules blogText(QString notes, std::optional<int> titleLimit)
{
    // Fields not named here keep the defaults of TextRules, and a `titleLimit` without a value is
    // passed on as it is.
    return TextRules {
        .countingRule = CountingRule::utf16,
        .titleLimit = titleLimit,
        .requiresTitle = true,
        .supportsTitle = true,
        .hashtagsInText = true,
        .hasTagField = true,
        .countsFullMentions = true,
        .linkInText = true,
        .notes = std::move(notes),
    };
}

QList<PostOption> blogPostOptions(BlogOptions blog)
{
    QList<PostOption> options;
    // `blog` is this function's own copy, so its statuses can be moved out; the other lists are
    // separate members and stay intact for the appends below.
    options << PostOption { .key = QStringLiteral("status"),
        .label = QStringLiteral("Publish as"),
        .kind = PostOptionKind::choice,
        .choices = std::move(blog.statuses),
        .unsetLabel = QStringLiteral("As the account is set (scheduled when the post is)"),
        .scope = PostOptionScope::postOrAccount,
        .surface = PostOptionSurface::main,
        .apiField = QStringLiteral("status") };
    // An empty list appends nothing, so a blog without options here gets the shared ones back to
    // back.
    options << blog.afterStatus;
    options << PostOption { .key = QStringLiteral("excerpt"),
        .label = QStringLiteral("Excerpt"),
        .kind = PostOptionKind::text,
        .help = QStringLiteral("A short summary for lists and previews."),
        .scope = PostOptionScope::post,
        .surface = PostOptionSurface::more };
    options << PostOption { .key = QStringLiteral("slug"),
        .label = QStringLiteral("Address (slug)"),
        .kind = PostOptionKind::text,
        .help = QStringLiteral("The last part of the post's address. Empty: made from the title."),
        .placeholder = QStringLiteral("my-post-title"),
        .scope = PostOptionScope::post,
        .surface = PostOptionSurface::more };
    options << blog.afterSlug;
    options << PostOption { .key = QStringLiteral("featuredImage"),
        .label = QStringLiteral("First photo as the featured image"),
        .kind = PostOptionKind::toggle,
        .help = QStringLiteral("Off: every photo goes in the text."),
        .defaultValue = Json(true),
        .scope = PostOptionScope::postOrAccount,
        .surface = PostOptionSurface::more };
    options << blog.afterFeaturedImage;
    options << PostOption { .key = QStringLiteral("html"),
        .label = QStringLiteral("The text is HTML"),
        .kind = PostOptionKind::toggle,
        .help = QStringLiteral("On: the text goes in as written. Off: PELMORA turns paragraphs and links into HTML."),
        .defaultValue = Json(false),
        .scope = PostOptionScope::post,
        .surface = PostOptionSurface::more };
    options << PostOption { .key = QStringLiteral("format"),
        .label = QStringLiteral("Text format"),
        .kind = PostOptionKind::text,
        .help = QStringLiteral("An older form of \"The text is HTML\" (\"html\"), still read."),
        .scope = PostOptionScope::post,
        .surface = PostOptionSurface::internal };
    // Runs after the last append, so it also overwrites the tiers of the blog's own options: one
    // passed in with a single tier comes out with both.
    for (PostOption& option : options)
        option.tiers = { PlatformTier::openApi, PlatformTier::byokApi };
    return options;
}

} // namespace pelmora::family_pieces
