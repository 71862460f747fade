/*
 * Decides what Instagram takes in a post and turns each breach into a finding. The check functions
 * share one issue list: instagramSharedFindings rewrites what is already in it, so the general
 * checks must have run before it, while instagramMentions and instagramFeedMedia append. Account
 * tier and story placement decide which limits hold, both here and in the limits photoFit hands
 * out for fitting photos.
 */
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

// Width over height, so 1080 × 1350 gives 0.8. Missing dimensions, or a height below 1 that would
// spoil the division, give no value, and the ratio checks then skip the item instead of reporting
// it.
std::optional<double> aspectOf(const MediaAttachment& m)
{
    if (!m.width || !m.height || *m.height < 1)
        return std::nullopt;
    return static_cast<double>(*m.width) / static_cast<double>(*m.height);
}

} // namespace

const PlatformDescriptor& instagramDescriptor()
{
    // Copied from the family on the first call and kept, so callers may hold on to the reference.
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
        // 4:5 is 0.8. A story leaves both bounds at PhotoFit's own defaults, as the hand-off
        // branch above does.
        fit.minAspect = 0.8;
        fit.maxAspect = 1.91;
    }
    fit.mimeTypes = QSet<QString> { QStringLiteral("image/jpeg") };
    fit.maxBytes = 8'388'608;
    fit.label = story ? QStringLiteral("Instagram stories") : QStringLiteral("Instagram feed photos");
    fit.includesGifs = true;
    return fit;
}

} // namespace InstagramRules

void instagramSharedFindings(const ValidationScene& scene, ValidationIssues& issues)
{
    const PostVariant& variant = scene.variant;
    const bool handoff = scene.account.tier == PlatformTier::handoff;
    const bool story = InstagramRules::isStory(variant);
    ValidationIssues out;
    // Findings are dropped, replaced and raised in severity, so the result is built in a second
    // list while the first is being read.
    for (const ValidationIssue& found : issues) {
        // The general picture type and size limits do not bind a hand-off; its own type check
        // follows the loop, where this filter cannot drop it again.
        if (handoff && (found.code == u"media.image_type" || found.code == u"media.image_too_large"))
            continue;
        if ((handoff || story) && found.code == u"media.no_alt")
            continue;
        // The GIF case is recognised by the message's opening words, so rewording the shared image
        // type finding would let it through unchanged.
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
            // The finding is const here, so a copy carries the raised severity.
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
    issues = std::move(out);
}

void instagramMentions(const ValidationScene& scene, ValidationIssues& issues)
{
    static const QRegularExpression mention(QStringLiteral("(?<![A-Za-z0-9_@])@[A-Za-z0-9._]+"));
    int mentions = 0;
    for (auto it = mention.globalMatch(scene.variant.text); it.hasNext(); it.next())
        ++mentions;
    // Exactly 20 mentions pass; the 21st makes the error.
    if (mentions > 20)
        issues.append(issue(IssueSeverity::error, "instagram.too_many_mentions",
            QString::number(mentions) + QStringLiteral(" @mentions; Instagram allows 20 per caption"), "text"));
}

void instagramFeedMedia(const ValidationScene& scene, ValidationIssues& out)
{
    const PostVariant& variant = scene.variant;
    for (const MediaAttachment& m : variant.media) {
        if (!m.isImage())
            continue;
        const auto aspect = aspectOf(m);
        if (!aspect)
            continue;
        // The bounds are slightly wider than photoFit's 0.8 and 1.91, so a photo a pixel off after
        // rounding passes: 1080 × 1351 (0.799) is accepted, 1080 × 1360 (0.794) is not.
        if (*aspect < 0.795 || *aspect > 1.915)
            out.append(issue(IssueSeverity::error, "instagram.aspect_ratio",
                mediaName(m) + QStringLiteral(" has aspect ratio ") + QString::number(*aspect, 'f', 2)
                    + QStringLiteral(":1; Instagram feed photos must be between 4:5 and 1.91:1")));
        // Reading the width is fine here because a known aspect means both dimensions are set.
        if (*m.width < 320)
            out.append(issue(IssueSeverity::warning, "instagram.image_small",
                mediaName(m) + QStringLiteral(" is ") + QString::number(*m.width)
                    + QStringLiteral(" px wide; Instagram scales photos narrower than 320 px up")));
    }
    if (variant.media.size() >= 2) {
        // Items of unknown shape are skipped, and an unknown first item ends the comparison. With
        // a first item of 1080 × 1080, a 1080 × 1350 item differs by 0.2 and is reported.
        if (const auto first = aspectOf(variant.media.first())) {
            for (qsizetype i = 1; i < variant.media.size(); ++i)
                if (const auto other = aspectOf(variant.media[i]); other && std::abs(*other - *first) > 0.02) {
                    out.append(issue(IssueSeverity::info, "instagram.carousel_crop",
                        QStringLiteral("Instagram crops every carousel item to the aspect ratio of the first one")));
                    // One notice covers the whole carousel.
                    break;
                }
        }
    }
    if (variant.media.size() == 1 && variant.media.first().isVideo()) {
        const MediaAttachment& v = variant.media.first();
        // 9:16 is 0.5625. A 1080 × 1920 video passes, while a square one differs by 0.4375 and
        // gets the hint.
        if (const auto aspect = aspectOf(v); aspect && std::abs(*aspect - 0.5625) > 0.02)
            out.append(issue(IssueSeverity::info, "instagram.reel_ratio",
                QStringLiteral("This video will be posted as a Reel; 9:16 (vertical) looks best")));
        if (v.altText && !v.altText->trimmed().isEmpty())
            out.append(issue(IssueSeverity::info, "instagram.alt_ignored",
                QStringLiteral("Instagram does not take alt text for Reels; it will be dropped")));
    }
}

} // namespace pelmora
