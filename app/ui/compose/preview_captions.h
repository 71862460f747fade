#pragma once

// What a photo or video network's preview shows of the caption written on the picture: whether it goes on
// the first photo or in a block above the video, in which frame, with which words and style, and the two
// option pills that switch it. Worked out without a display; the preview's picture item paints it.

#include "media/caption_style.h"
#include "model/media_attachment.h"
#include "settings/app_settings.h"
#include "state/composer/composer_previews.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace pelmora {

struct ComposerState;

/// The caption facts of one visual preview.
struct VisualCaption {
    /// A photo first, on Instagram or TikTok, with the caption choice on.
    bool captionOnPhoto = false;
    /// A video first, on Instagram or TikTok, on a device that can write on videos.
    bool videoCaptions = false;
    /// With `videoCaptions`: the choice is on and the style puts the caption in a block above.
    bool videoCaptionAbove = false;
    /// The frame of the block look; none for the overlay look or no caption.
    std::optional<double> blockFrameAspect {};
    CaptionStyle style;
    /// The words written: the style's own, else the post's words for this network.
    QString words;
};

/// The caption facts of a preview whose first sent attachment is `first` (none without media).
VisualCaption visualCaptionOf(const TargetPreview& preview, const ComposerState* composer, const AppSettings& settings);

/// The picture's caption entry for the painter: {mode: "overlay" | "block", words, style, network,
/// frameAspect, videoAspect (0 for none), photoPath (empty for none), fit}; empty without a caption to show.
QVariantMap previewCaptionEntry(const VisualCaption& caption, const TargetPreview& preview,
    const ComposerState* composer, const AppSettings& settings);

/// Where the overlay look's caption is laid in a picture of size `frame`: on the photo as it is drawn
/// there, whole inside the frame (`whole`) or covering it, so that the words sit where they are written on
/// the sent photo. The whole frame when the photo's aspect is not known or it covers the frame.
QRectF captionOverlayRect(QSizeF frame, double photoAspect, bool whole);

/// The "Caption on photo" pill of a photo on Instagram or TikTok; empty elsewhere.
QVariantMap captionPhotoPill(const VisualCaption& caption, const TargetPreview& preview);
/// The "Caption above video" pill of a video where the device can write on videos; empty elsewhere.
QVariantMap captionVideoPill(const VisualCaption& caption, const TargetPreview& preview);

/// "captionPhotoPlatforms" with the network added once, at the end.
QStringList withCaptionNetwork(const QStringList& platforms, const QString& networkId);

} // namespace pelmora
