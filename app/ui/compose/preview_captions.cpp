/*
 * Decides whether a preview shows the caption written on its first photo or in a block above its
 * video, and describes that for the painter and the option pills. visualCaptionOf comes first: it
 * weighs the network, the first sent attachment, the composer's choices and the settings.
 * previewCaptionEntry and the two pill functions then read its result and must be given the same
 * preview. Nothing is kept between calls.
 */
#include "preview_captions.h"

#include "media/caption_layout.h"
#include "media/captioned_media.h"
#include "media/fitted_photos.h"
#include "state/composer/composer_state.h"
#include "state/json_variant.h"

#include <QVariant>

namespace pelmora {

namespace {

bool writesCaptions(const QString& networkId)
{
    return networkId == QLatin1String("instagram") || networkId == QLatin1String("tiktok");
}

CaptionChoices composerChoices(const ComposerState* composer)
{
    // Without a composer the choices stay an empty object, so captionOnPhotoFor gets the settings
    // and no choice of this post.
    CaptionChoices choices = Json::object();
    if (!composer)
        return choices;
    for (const auto& [network, on] : composer->captionOnPhoto)
        choices[toStd(network)] = on;
    return choices;
}

// The pointer goes into composer->media, so it holds just as long as that list is not changed.
const MediaAttachment* composerMedia(const ComposerState* composer, const QString& id)
{
    if (!composer)
        return nullptr;
    for (const auto& m : composer->media) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

QVariantMap captionPill(const QString& id, const QString& label, bool selected, const QString& tooltip)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("label"), label },
        { QStringLiteral("icon"), QStringLiteral("subtitles") }, { QStringLiteral("selected"), selected },
        { QStringLiteral("tooltip"), tooltip } };
}

} // namespace

VisualCaption visualCaptionOf(const TargetPreview& p, const ComposerState* composer, const AppSettings& settings)
{
    VisualCaption out;
    const QString& net = p.descriptor.id;
    // Set before the early returns, so the style is filled in even when no caption is shown.
    out.style = captionStyleFor(composer ? composer->captionStyle : std::nullopt, settings);
    if (p.sentMedia.isEmpty() || !writesCaptions(net))
        return out;
    const MediaAttachment& first = p.sentMedia.first();
    if (first.path.startsWith(QLatin1String("textcard:")))
        return out;
    const CaptionChoices choices = composerChoices(composer);
    const bool on = captionOnPhotoFor(net, settings, choices);
    const bool blockAbove = out.style.placement == CaptionPlacement::blockAbove;
    if (first.kind() == MediaKind::image) {
        out.captionOnPhoto = on;
        if (on && blockAbove)
            out.blockFrameAspect = fullFrameAspect(net, p.variant);
    } else if (first.kind() == MediaKind::video) {
        out.videoCaptions = p.videoCaptions;
        // A video takes the caption in a block or not at all: with an overlay style this stays
        // false, while videoCaptions alone still brings up the pill.
        out.videoCaptionAbove = out.videoCaptions && on && blockAbove;
        if (out.videoCaptionAbove)
            out.blockFrameAspect = videoFrameAspect(net);
    }
    if (out.captionOnPhoto || out.videoCaptionAbove) {
        if (composer) {
            // This post exists just to ask for the words; its id, empty date and draft status go
            // nowhere else.
            const Post post = composer->toPost(QStringLiteral("preview"), DateTime(), PostStatus::draft);
            out.words = captionWordsFor(post, p.target, out.style);
        } else if (out.style.text) {
            // With no post to take words from, the style's own text is the one source; without it
            // the words stay empty.
            out.words = out.style.wordsFor(QString());
        }
    }
    return out;
}

QVariantMap previewCaptionEntry(
    const VisualCaption& caption, const TargetPreview& p, const ComposerState* composer, const AppSettings& settings)
{
    // Either flag means visualCaptionOf found an attachment, which is why first() can be called
    // below without a test for empty media.
    if (!caption.captionOnPhoto && !caption.videoCaptionAbove)
        return {};
    const MediaAttachment& first = p.sentMedia.first();
    QVariantMap entry { { QStringLiteral("words"), caption.words },
        { QStringLiteral("style"), variantFromJson(caption.style.toJson()) },
        { QStringLiteral("network"), p.descriptor.id }, { QStringLiteral("fit"), enumName(settings.photoFit) } };
    if (caption.videoCaptionAbove) {
        entry[QStringLiteral("mode")] = QStringLiteral("block");
        entry[QStringLiteral("frameAspect")] = *caption.blockFrameAspect;
        // An unknown size gives 0.0, and the height test keeps the division from zero. A video of
        // 1080 by 1920 gives 0.5625.
        const bool sized = first.width && first.height && *first.height >= 1;
        entry[QStringLiteral("videoAspect")] = sized ? double(*first.width) / *first.height : 0.0;
        entry[QStringLiteral("photoPath")] = QString();
        return entry;
    }
    // The photo shown: the person's own photo behind a fitted copy, else the composer's, else the sent one.
    const MediaAttachment* shown
        = first.extras->derivedFrom ? composerMedia(composer, *first.extras->derivedFrom) : nullptr;
    if (!shown)
        shown = composerMedia(composer, first.id);
    entry[QStringLiteral("photoPath")] = shown ? shown->path : first.path;
    entry[QStringLiteral("videoAspect")] = 0.0;
    if (caption.blockFrameAspect) {
        entry[QStringLiteral("mode")] = QStringLiteral("block");
        entry[QStringLiteral("frameAspect")] = *caption.blockFrameAspect;
        // The aspect is taken from the same picture as photoPath: in block mode that is the
        // person's own photo, whose shape can differ from the fitted copy's.
        const MediaAttachment& photo = shown ? *shown : first;
        const bool sized = photo.width && photo.height && *photo.height >= 1;
        entry[QStringLiteral("photoAspect")] = sized ? double(*photo.width) / *photo.height : 0.0;
    } else {
        // The words go on the photo that is sent (a fitted copy has the frame's shape), at its own size.
        entry[QStringLiteral("mode")] = QStringLiteral("overlay");
        entry[QStringLiteral("frameAspect")] = 0.0;
        const bool sized = first.width && first.height && *first.height >= 1;
        entry[QStringLiteral("photoAspect")] = sized ? double(*first.width) / *first.height : 0.0;
    }
    return entry;
}

QRectF captionOverlayRect(QSizeF frame, double photoAspect, bool whole)
{
    const QRectF all(QPointF(0, 0), frame);
    // Written as a negation so that a NaN aspect, like 0 for an unknown one, also ends in the
    // whole frame.
    if (!whole || !(photoAspect > 0) || frame.isEmpty())
        return all;
    const double frameAspect = frame.width() / frame.height();
    // A photo wider than the frame fills its width and is centred in height. In a frame of 400 by
    // 500, an aspect of 1.6 gives a height of 250 with 125 free above and below.
    if (photoAspect >= frameAspect) {
        const double height = frame.width() / photoAspect;
        return QRectF(0, (frame.height() - height) / 2, frame.width(), height);
    }
    // A narrower photo fills the height: in the same frame an aspect of 0.5 gives a width of 250,
    // starting at x 75.
    const double width = frame.height() * photoAspect;
    return QRectF((frame.width() - width) / 2, 0, width, frame.height());
}

QVariantMap captionPhotoPill(const VisualCaption& caption, const TargetPreview& p)
{
    const QString& net = p.descriptor.id;
    if (p.sentMedia.isEmpty() || !writesCaptions(net) || p.sentMedia.first().kind() != MediaKind::image)
        return {};
    const bool on = caption.captionOnPhoto;
    return captionPill(QStringLiteral("caption-photo"), QStringLiteral("Caption on photo"), on,
        on ? QStringLiteral("Your caption is written on the first photo; click to change how, or to turn it off")
           : QStringLiteral("Write your caption on the first photo, in %1's own font, or in a block above it")
                 .arg(p.descriptor.name));
}

QVariantMap captionVideoPill(const VisualCaption& caption, const TargetPreview& p)
{
    // This flag is set just for a video on a network that passed writesCaptions, so neither is
    // tested again here.
    if (!caption.videoCaptions)
        return {};
    const bool on = caption.videoCaptionAbove;
    return captionPill(QStringLiteral("caption-video"), QStringLiteral("Caption above video"), on,
        on ? QStringLiteral("Your caption is in a block above the video, which PELMORA puts in %1's 9:16 frame; click "
                            "to change it, or to turn it off")
                 .arg(p.descriptor.name)
           : QStringLiteral("Put your caption in a block above the video, in %1's 9:16 frame").arg(p.descriptor.name));
}

QStringList withCaptionNetwork(const QStringList& platforms, const QString& networkId)
{
    // A network already listed leaves the list as it is, so adding it twice changes nothing.
    if (platforms.contains(networkId))
        return platforms;
    QStringList out = platforms;
    out.append(networkId);
    return out;
}

} // namespace pelmora
