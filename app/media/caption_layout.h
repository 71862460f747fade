#pragma once

// Where a caption's words go: fitted to a box (sized down step by step, then cut to whole lines), over the
// picture in a rounded box clear of the network's buttons, or in a block above the picture in a tall
// frame. Every constant is given for a frame 1080 pixels wide and scaled by the frame's width / 1080, so
// one layout serves the previews and the full-size pictures. Main thread only: the words are laid out
// with the toolkit.

#include "media/aligned_text.h"
#include "media/caption_style.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;

namespace pelmora {

/// Insets in pixels of a 1080-wide frame.
struct CaptionInsets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    friend bool operator==(const CaptionInsets&, const CaptionInsets&) = default;
};

/// The room TikTok, Instagram and Snapchat keep for their own buttons on a tall picture (aspect below
/// 0.62); none elsewhere.
CaptionInsets captionSafeArea(const std::optional<QString>& networkId, double aspect);
/// 1080 wide and round(1080 / aspect) high.
QSize captionFrameSize(double aspect);
/// 0.5625 for "instagram" and "tiktok" (their 9:16 frame for a captioned video), none elsewhere.
std::optional<double> videoFrameAspect(const QString& networkId);

/// The laid-out words of a caption with their shadow.
class FittedCaptionWords {
public:
    FittedCaptionWords(std::unique_ptr<AlignedText> text, std::unique_ptr<AlignedText> shadow, CaptionTextStyle style);
    const AlignedText& text() const { return *m_text; }
    double width() const { return m_text->width(); }
    double height() const { return m_text->height(); }
    /// The font size the words were laid out at.
    double fontSize() const { return m_style.text.fontSize; }
    bool cut() const { return m_text->didExceedMaxLines(); }
    void paint(QPainter& painter, QPointF offset) const;

private:
    std::unique_ptr<AlignedText> m_text;
    std::unique_ptr<AlignedText> m_shadow;
    CaptionTextStyle m_style;
};

/// Lays the words out to `maxWidth`: once at 60 × scale × textScale when the style sets a size; else from
/// `startSize` × scale down by 3 × scale at a time, not below 34 × scale, until they fit `maxHeight`; words
/// still too tall are cut to as many whole lines as fit (at least one), ending in "…".
std::unique_ptr<FittedCaptionWords> fitCaptionWords(const QString& words, const CaptionStyle& style, TextCardFont font,
    bool rightToLeft, double scale, double maxWidth, double maxHeight, double startSize);

/// A caption in a block above the photo or video, in a frame of the network's shape.
struct CaptionBlockLayout {
    /// From the frame's top edge to the block's end, full width.
    QRectF blockRect;
    /// Where the photo or video goes.
    QRectF photoRect;
    std::unique_ptr<FittedCaptionWords> words;
    QPointF textOffset;

    /// `photoAspect` none (or not above 0) or `crop`: the photo takes all the height below the block; else
    /// it is as high as its aspect asks (within the room left) and block and photo are centred together.
    static CaptionBlockLayout measure(std::optional<double> photoAspect, TextCardFont font, QSizeF frame,
        CaptionInsets insets, const CaptionStyle& style, const QString& words, bool crop = false);
    void paintWords(QPainter& painter) const;
};

/// A caption over the picture in its box, or nothing when its words are empty.
struct CaptionOverlayLayout {
    QRectF box;
    std::unique_ptr<FittedCaptionWords> words;
    QPointF textOffset;

    /// The words without the emoji this device cannot draw, trimmed; none when nothing is left.
    static std::optional<CaptionOverlayLayout> measure(
        const QString& words, TextCardFont font, const CaptionStyle& style, CaptionInsets insets, QSizeF frame);
    /// The box (unless the background is none) and the words.
    void paint(QPainter& painter, const CaptionStyle& style, double scale) const;
};

/// Paints the overlay look of a caption over a frame of that size; nothing for empty words.
void paintCaptionOverlay(QPainter& painter, QSizeF frame, const QString& words, TextCardFont font,
    const CaptionStyle& style, CaptionInsets insets);

} // namespace pelmora
