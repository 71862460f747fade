#include "adapters/instagram/instagram_rules.h"

#include "model/post_placement.h"

#include <QRegularExpression>

#include <cmath>

namespace pelmora {

namespace {

QString nameOf(const MediaAttachment& m)
{
    return m.fileName && !m.fileName->isEmpty() ? *m.fileName : m.id;
}

ValidationIssue issue(IssueSeverity severity, const char* code, QString message, const char* field = "media")
{
    return ValidationIssue { severity, QString::fromLatin1(code), std::move(message), QString::fromLatin1(field) };
}

std::optional<double> aspectOf(const MediaAttachment& m)
{
    if (!m.width || !m.height || *m.height < 1)
        return std::nullopt;
    return static_cast<double>(*m.width) / static_cast<double>(*m.height);
}

PostOption option(QString key, QString label, PostOptionKind kind, PostOptionSurface surface)
{
    PostOption o;
    o.key = std::move(key);
    o.label = std::move(label);
    o.kind = kind;
    o.surface = surface;
    o.scope = PostOptionScope::post;
    return o;
}

PlatformDescriptor describe()
{
    PlatformDescriptor d;
    d.id = QStringLiteral("instagram");
    d.name = QStringLiteral("Instagram");
    d.iconKey = QStringLiteral("instagram");
    d.homepage = QStringLiteral("https://www.instagram.com/");
    d.tiers = { PlatformTier::handoff, PlatformTier::byokApi };
    d.defaultTier = PlatformTier::handoff;
    d.personalAccounts = false;
    d.docsPath = QStringLiteral("docs/platforms/instagram.md");
    d.accountHelp = QStringLiteral(
        "Hand-off works with any Instagram account, including personal ones: PELMORA copies the caption and hands "
        "the photo or video to the Instagram app. Automatic posting needs a professional (Business or Creator) account "
        "and your own free Meta developer app; personal accounts cannot use the API.");
    d.costNote = QStringLiteral(
        "The Instagram API is free. Meta's docs give each account 100 API posts per rolling 24 hours in one place and "
        "50 in two others; PELMORA counts up to 100 and treats Instagram's own limit error as a quota problem. Photos "
        "must be put on a public media host you configure because Instagram downloads them from a link.");

    TextRules& t = d.text;
    t.limit = 2200;
    t.countingRule = CountingRule::utf16;
    t.hashtagsInText = true;
    t.maxHashtags = 30;
    t.countsFullMentions = true;
    t.notes = QStringLiteral("Caption up to 2,200 characters, 30 hashtags and 20 @mentions. Links in captions are not "
                             "clickable. Stories have no caption.");

    MediaRules& m = d.media;
    m.maxImages = 10;
    m.maxVideos = 10;
    m.requiresMedia = true;
    m.mixesImagesAndVideos = true;
    m.imageMaxBytes = 8'388'608;
    m.videoMaxBytes = 314'572'800;
    m.videoMaxSeconds = 900;
    m.imageTypes = { QStringLiteral("image/jpeg") };
    m.videoTypes = { QStringLiteral("video/mp4"), QStringLiteral("video/quicktime") };
    m.supportsAltText = true;
    m.needsMediaHost = true;
    m.maxAudios = 0;
    m.audioAsVideo = true;
    m.paragraphMediaStyle = ParagraphMediaStyle::markers;
    m.notes = QStringLiteral(
        "One photo, one video (posted as a Reel) or a carousel of 2-10 items. The API takes JPEG only, up to 8 MB, "
        "aspect ratio 4:5 to 1.91:1. Reels: MP4/MOV, 3 s to 15 min, up to 300 MB. Story videos: 3-60 s, up to 100 "
        "MB. The API takes no GIF: PELMORA makes an animated GIF an MP4 video (a Reel, a carousel video or a video "
        "story).");
    d.quotaRules = { QuotaRule { QStringLiteral("instagram.posts_per_day"), 100, std::chrono::seconds(86'400),
        QStringLiteral("API-published posts per account in a rolling 24 hours (a carousel counts as one). The content "
                       "publishing guide says 100; its carousel section and the content_publishing_limit reference "
                       "say 50."),
        PlatformTier::byokApi } };

    PostOption placement = option(
        QStringLiteral("placement"), QStringLiteral("Post or story"), PostOptionKind::choice, PostOptionSurface::main);
    placement.choices
        = { { QStringLiteral("feed"), QStringLiteral("Post") }, { QStringLiteral("story"), QStringLiteral("Story") },
              { QStringLiteral("feedAndStory"), QStringLiteral("Post + Story") } };
    PostOption storyMode = option(QStringLiteral("storyMode"), QStringLiteral("Story (PELMORA 1.2)"),
        PostOptionKind::toggle, PostOptionSurface::internal);
    storyMode.help = QStringLiteral(
        "The 1.2 form of Post or story, still written next to it for a story so older versions agree.");
    PostOption share = option(QStringLiteral("shareToFeed"), QStringLiteral("Reel in the feed too"),
        PostOptionKind::toggle, PostOptionSurface::main);
    share.help = QStringLiteral("Off: the reel shows in the Reels tab only.");
    share.defaultValue = true;
    share.scope = PostOptionScope::postOrAccount;
    share.tiers = { PlatformTier::byokApi };
    share.note = QStringLiteral("A single video (a reel).");
    share.apiField = QStringLiteral("share_to_feed");
    PostOption thumb = option(QStringLiteral("thumbOffsetMs"), QStringLiteral("Reel cover frame (milliseconds)"),
        PostOptionKind::number, PostOptionSurface::more);
    thumb.help
        = QStringLiteral("Where in the video the cover is taken, counted from the start. Empty: the first frame.");
    thumb.placeholder = QStringLiteral("e.g. 2500");
    thumb.tiers = { PlatformTier::byokApi };
    thumb.apiField = QStringLiteral("thumb_offset");
    d.options = { placement, storyMode, share, thumb };
    return d;
}

} // namespace

const PlatformDescriptor& instagramDescriptor()
{
    static const PlatformDescriptor d = describe();
    return d;
}

namespace InstagramRules {

bool isStory(const PostVariant& variant)
{
    return placementOf(variant) == PostPlacement::story;
}

PhotoFit photoFit(PlatformTier tier, const PostVariant& variant)
{
    PhotoFit fit;
    if (tier == PlatformTier::handoff) {
        fit.mimeTypes
            = QSet<QString> { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif") };
        fit.label = QStringLiteral("Instagram");
        fit.includesGifs = false;
        return fit;
    }
    const bool story = isStory(variant);
    if (!story) {
        fit.minAspect = 0.8;
        fit.maxAspect = 1.91;
    }
    fit.mimeTypes = QSet<QString> { QStringLiteral("image/jpeg") };
    fit.maxBytes = 8'388'608;
    fit.label = story ? QStringLiteral("Instagram stories") : QStringLiteral("Instagram feed photos");
    fit.includesGifs = true;
    return fit;
}

ValidationIssues check(const PostVariant& variant, PlatformTier tier, const ValidationIssues& generic)
{
    const bool handoff = tier == PlatformTier::handoff;
    const bool story = isStory(variant);
    ValidationIssues out;
    for (const ValidationIssue& found : generic) {
        if (handoff && (found.code == u"media.image_type" || found.code == u"media.image_too_large"))
            continue;
        if ((handoff || story) && found.code == u"media.no_alt")
            continue;
        if (!handoff && found.code == u"media.image_type" && found.message.startsWith(QStringLiteral("image/gif "))) {
            for (const MediaAttachment& m : variant.media)
                if (m.kind() == MediaKind::gif)
                    out.append(issue(IssueSeverity::error, "instagram.gif",
                        nameOf(m)
                            + QStringLiteral(
                                " is a GIF, which Instagram's API does not take. When Settings fit photos, "
                                "PELMORA makes it a video (a still picture on a device that cannot make "
                                "videos)")));
            continue;
        }
        if (!handoff && found.code == u"hashtags.too_many") {
            ValidationIssue error = found;
            error.severity = IssueSeverity::error;
            out.append(error);
            continue;
        }
        out.append(found);
    }
    if (handoff)
        for (const MediaAttachment& m : variant.media)
            if (m.isImage() && m.mimeType != u"image/jpeg" && m.mimeType != u"image/png" && m.mimeType != u"image/gif")
                out.append(issue(IssueSeverity::error, "media.image_type",
                    m.mimeType + QStringLiteral(" cannot be shared to Instagram")));

    static const QRegularExpression mention(QStringLiteral("(?<![A-Za-z0-9_@])@[A-Za-z0-9._]+"));
    int mentions = 0;
    for (auto it = mention.globalMatch(variant.text); it.hasNext(); it.next())
        ++mentions;
    if (mentions > 20)
        out.append(issue(IssueSeverity::error, "instagram.too_many_mentions",
            QString::number(mentions) + QStringLiteral(" @mentions; Instagram allows 20 per caption"), "text"));
    if (!story && variant.media.size() > 10)
        out.append(issue(IssueSeverity::error, "instagram.carousel_too_big",
            QString::number(variant.media.size()) + QStringLiteral(" files; an Instagram carousel holds at most 10")));
    for (const MediaAttachment& m : variant.media) {
        if (const qsizetype length = m.altText.value_or(QString()).size(); length > 1000)
            out.append(issue(IssueSeverity::error, "instagram.alt_too_long",
                QStringLiteral("Alt text for ") + nameOf(m) + QStringLiteral(" is ") + QString::number(length)
                    + QStringLiteral("/1000 characters")));
        if (m.isVideo() && m.durationMs && *m.durationMs < 3000)
            out.append(issue(IssueSeverity::error, "instagram.video_too_short",
                nameOf(m) + QStringLiteral(" is shorter than 3 seconds")));
    }

    if (story) {
        if (variant.media.size() >= 2)
            out.append(issue(IssueSeverity::info, "instagram.story_frames",
                QStringLiteral("Each of the ") + QString::number(variant.media.size())
                    + QStringLiteral(" files becomes a story frame of its own")));
        if (!variant.text.trimmed().isEmpty() && !handoff)
            out.append(issue(IssueSeverity::warning, "instagram.story_no_caption",
                QStringLiteral("Instagram stories have no caption; the text will not be posted"), "text"));
        for (const MediaAttachment& m : variant.media) {
            if (!m.isVideo())
                continue;
            if (m.sizeBytes > 104'857'600)
                out.append(issue(IssueSeverity::error, "instagram.story_video_too_large",
                    nameOf(m) + QStringLiteral(" is larger than 100 MB, the limit for story videos")));
            if (m.durationMs && *m.durationMs > 60'000)
                out.append(issue(IssueSeverity::error, "instagram.story_video_too_long",
                    nameOf(m) + QStringLiteral(" is longer than 60 seconds, the limit for story videos")));
        }
        return out;
    }
    if (handoff)
        return out;
    for (const MediaAttachment& m : variant.media) {
        if (!m.isImage())
            continue;
        const auto aspect = aspectOf(m);
        if (!aspect)
            continue;
        if (*aspect < 0.795 || *aspect > 1.915)
            out.append(issue(IssueSeverity::error, "instagram.aspect_ratio",
                nameOf(m) + QStringLiteral(" has aspect ratio ") + QString::number(*aspect, 'f', 2)
                    + QStringLiteral(":1; Instagram feed photos must be between 4:5 and 1.91:1")));
        if (*m.width < 320)
            out.append(issue(IssueSeverity::warning, "instagram.image_small",
                nameOf(m) + QStringLiteral(" is ") + QString::number(*m.width)
                    + QStringLiteral(" px wide; Instagram scales photos narrower than 320 px up")));
    }
    if (variant.media.size() >= 2) {
        if (const auto first = aspectOf(variant.media.first())) {
            for (qsizetype i = 1; i < variant.media.size(); ++i)
                if (const auto other = aspectOf(variant.media[i]); other && std::abs(*other - *first) > 0.02) {
                    out.append(issue(IssueSeverity::info, "instagram.carousel_crop",
                        QStringLiteral("Instagram crops every carousel item to the aspect ratio of the first one")));
                    break;
                }
        }
    }
    if (variant.media.size() == 1 && variant.media.first().isVideo()) {
        const MediaAttachment& v = variant.media.first();
        if (const auto aspect = aspectOf(v); aspect && std::abs(*aspect - 0.5625) > 0.02)
            out.append(issue(IssueSeverity::info, "instagram.reel_ratio",
                QStringLiteral("This video will be posted as a Reel; 9:16 (vertical) looks best")));
        if (v.altText && !v.altText->trimmed().isEmpty())
            out.append(issue(IssueSeverity::info, "instagram.alt_ignored",
                QStringLiteral("Instagram does not take alt text for Reels; it will be dropped")));
    }
    return out;
}

} // namespace InstagramRules

} // namespace pelmora
