/*
 * Turns a server's profile into a PlatformDescriptor: the text, media and quota rules plus the
 * wording shown for the platform. A limit the profile reports wins over the fixed vanilla default,
 * so the result fits one server, while the id, the tiers and the quota rules stay the same for all
 * of them. The media part depends on whether the profile says Pixelfed, and its audio fields are
 * derived from the audio types settled just before them. A descriptor built once from an empty
 * profile serves callers without an account.
 */
#include "adapters/mastodon/mastodon_descriptor.h"

namespace pelmora {

namespace {

// Falls back only when the optional holds nothing. A set that is present but empty is kept, and
// that is how a server that lists its types without any audio ends up with none.
QSet<QString> orDefault(const std::optional<QSet<QString>>& set, QSet<QString> fallback)
{
    return set ? *set : std::move(fallback);
}

} // namespace

PlatformDescriptor mastodonDescriptorFor(const MastodonInstanceProfile& profile)
{
    const bool pixelfed = profile.isPixelfed();
    PlatformDescriptor d;
    d.id = QStringLiteral("mastodon");
    // The id stays "mastodon" for any software and only the shown name differs: Pleroma 2.5.0
    // gives "Mastodon (Pleroma 2.5.0)". The test for an empty instance keeps the plain name for
    // the profile without a server.
    d.name = profile.software == u"mastodon" || profile.instance.isEmpty()
        ? QStringLiteral("Mastodon")
        : QStringLiteral("Mastodon (") + profile.softwareLabel() + u')';
    d.iconKey = QStringLiteral("mastodon");
    d.homepage = QStringLiteral("https://joinmastodon.org");
    d.tiers = { PlatformTier::openApi, PlatformTier::handoff };
    d.defaultTier = PlatformTier::openApi;
    d.personalAccounts = true;
    d.accountHelp = QStringLiteral(
        "Any normal account on a Mastodon-compatible server (Mastodon, Pleroma, Akkoma, GoToSocial, Friendica, "
        "Pixelfed, Mitra). You only type your server address and approve PELMORA in the browser.");
    d.costNote = QStringLiteral(
        "Free on every server, with no developer account or app review. Mastodon allows about 300 API calls per 5 "
        "minutes, 30 media uploads per 30 minutes and 25 scheduled posts per day.");
    d.docsPath = QStringLiteral("docs/platforms/mastodon.md");
    d.holdsSchedules = profile.supportsScheduling();
    d.hasLinkField = false;
    d.apiFamily = QStringLiteral("mastodon-api");

    TextRules& t = d.text;
    t.limit = static_cast<int>(profile.maxCharacters.value_or(500));
    t.countingRule = CountingRule::codePointsWithUrlWeight;
    t.urlWeight = static_cast<int>(profile.charactersReservedPerUrl.value_or(23));
    t.supportsThreads = true;
    t.supportsContentWarning = true;
    t.hashtagsInText = true;
    t.linkInText = true;
    t.notes = QStringLiteral(
        "500 is the vanilla Mastodon default; each server reports its own limit (GoToSocial, Akkoma and Mitra usually "
        "allow 5000). Every link counts as 23 characters, mentions count without their domain, and the content "
        "warning counts toward the same limit.");

    MediaRules& m = d.media;
    m.maxImages = static_cast<int>(profile.maxMediaAttachments.value_or(4));
    m.maxVideos = 1;
    m.requiresMedia = pixelfed;
    m.mixesImagesAndVideos = false;
    // The byte defaults are binary megabytes: 16 x 1,048,576 for images and 99 x 1,048,576 for
    // video.
    m.imageMaxBytes = profile.imageSizeLimit.value_or(16'777'216);
    m.videoMaxBytes = profile.videoSizeLimit.value_or(103'809'024);
    m.imageTypes = orDefault(profile.imageMimeTypes(),
        { QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
            QStringLiteral("image/webp") });
    // Pixelfed gets no assumed video types, so it takes video only when its profile lists some.
    m.videoTypes = orDefault(profile.videoMimeTypes(),
        pixelfed ? QSet<QString> {}
                 : QSet<QString> { QStringLiteral("video/mp4"), QStringLiteral("video/webm"),
                     QStringLiteral("video/quicktime"), QStringLiteral("video/ogg") });
    m.supportsAltText = true;
    m.mediaInLaterParts = !pixelfed;
    m.audioTypes = orDefault(profile.audioMimeTypes(),
        pixelfed ? QSet<QString> {}
                 : QSet<QString> { QStringLiteral("audio/mpeg"), QStringLiteral("audio/mp4"),
                     QStringLiteral("audio/wav"), QStringLiteral("audio/flac"), QStringLiteral("audio/ogg") });
    // Must follow the audioTypes assignment, as must audioAsVideo below. With an empty set no
    // sound file is taken as such, and outside Pixelfed audioAsVideo is switched on instead.
    m.maxAudios = m.audioTypes.isEmpty() ? 0 : 1;
    m.audioMaxBytes = profile.videoSizeLimit.value_or(103'809'024);
    m.audioWithVisuals = false;
    m.audioAsVideo = m.audioTypes.isEmpty() && !pixelfed;
    m.audioAsLink = false;
    m.paragraphMediaStyle = ParagraphMediaStyle::none;
    m.notes = QStringLiteral(
        "Up to 4 images (16 MB each) or 1 video (99 MB) on vanilla Mastodon; images and video cannot be mixed. Each "
        "server reports its own limits (GoToSocial: 6 files, 40 MB). Pixelfed requires at least one image. A sound "
        "file goes alone, up to the video limit; Mastodon turns it into an MP3 of its own.");

    d.quotaRules = {
        QuotaRule { QStringLiteral("mastodon.requests_per_5min"), 300, std::chrono::seconds(300),
            QStringLiteral("Mastodon allows 300 API calls per account every 5 minutes; each post uses one call "
                           "plus one per media file."),
            PlatformTier::openApi },
        QuotaRule { QStringLiteral("mastodon.posts_per_day"), 1000, std::chrono::seconds(86400),
            QStringLiteral("Pixelfed caps posts at 1000 per day; vanilla Mastodon has no daily post cap."),
            PlatformTier::openApi },
    };
    return d;
}

const PlatformDescriptor& mastodonDescriptor()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const PlatformDescriptor descriptor = mastodonDescriptorFor(MastodonInstanceProfile {});
    return descriptor;
}

} // namespace pelmora
