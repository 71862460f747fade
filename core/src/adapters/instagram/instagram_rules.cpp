#include "adapters/instagram/instagram_rules.h"

#include "adapters/instagram/instagram_family.h"
#include "adapters/media_wording.h"

#include "model/post_placement.h"

#include <QRegularExpression>

#include <cmath>

namespace pelmora {

namespace {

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

} // namespace

const PlatformDescriptor& instagramDescriptor()
{
    static const PlatformDescriptor d = instagramFamily().descriptor;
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

namespace {

/// The generic findings as they hold for Instagram, and the picture types a hand-off can share.
void adjustGeneric(
    const PostVariant& variant, bool handoff, bool story, const ValidationIssues& generic, ValidationIssues& out)
{
    for (const ValidationIssue& found : generic) {
        if (handoff && (found.code == u"media.image_type" || found.code == u"media.image_too_large"))
            continue;
        if ((handoff || story) && found.code == u"media.no_alt")
            continue;
        if (!handoff && found.code == u"media.image_type" && found.message.startsWith(QStringLiteral("image/gif "))) {
            for (const MediaAttachment& m : variant.media)
                if (m.kind() == MediaKind::gif)
                    out.append(issue(IssueSeverity::error, "instagram.gif",
                        mediaName(m)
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
}

/// What holds for every placement: mentions, carousel size, alt text and video length.
void checkCaptionAndFiles(const PostVariant& variant, bool story, ValidationIssues& out)
{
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
                QStringLiteral("Alt text for ") + mediaName(m) + QStringLiteral(" is ") + QString::number(length)
                    + QStringLiteral("/1000 characters")));
        if (m.isVideo() && m.durationMs && *m.durationMs < 3000)
            out.append(issue(IssueSeverity::error, "instagram.video_too_short",
                mediaName(m) + QStringLiteral(" is shorter than 3 seconds")));
    }
}

void checkStory(const PostVariant& variant, bool handoff, ValidationIssues& out)
{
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
                mediaName(m) + QStringLiteral(" is larger than 100 MB, the limit for story videos")));
        if (m.durationMs && *m.durationMs > 60'000)
            out.append(issue(IssueSeverity::error, "instagram.story_video_too_long",
                mediaName(m) + QStringLiteral(" is longer than 60 seconds, the limit for story videos")));
    }
}

/// Feed photos' aspect and width, the carousel's crop and a Reel's shape.
void checkFeed(const PostVariant& variant, ValidationIssues& out)
{
    for (const MediaAttachment& m : variant.media) {
        if (!m.isImage())
            continue;
        const auto aspect = aspectOf(m);
        if (!aspect)
            continue;
        if (*aspect < 0.795 || *aspect > 1.915)
            out.append(issue(IssueSeverity::error, "instagram.aspect_ratio",
                mediaName(m) + QStringLiteral(" has aspect ratio ") + QString::number(*aspect, 'f', 2)
                    + QStringLiteral(":1; Instagram feed photos must be between 4:5 and 1.91:1")));
        if (*m.width < 320)
            out.append(issue(IssueSeverity::warning, "instagram.image_small",
                mediaName(m) + QStringLiteral(" is ") + QString::number(*m.width)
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
}

} // namespace

ValidationIssues check(const PostVariant& variant, PlatformTier tier, const ValidationIssues& generic)
{
    const bool handoff = tier == PlatformTier::handoff;
    const bool story = isStory(variant);
    ValidationIssues out;
    adjustGeneric(variant, handoff, story, generic, out);
    checkCaptionAndFiles(variant, story, out);
    if (story)
        checkStory(variant, handoff, out);
    else if (!handoff)
        checkFeed(variant, out);
    return out;
}

} // namespace InstagramRules

} // namespace pelmora
