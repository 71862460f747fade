#pragma once

#include "model/media_attachment.h"
#include "model/platform_descriptor.h"

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

namespace pelmora {

/// How photos that break a network's limits are fitted; one setting for all networks.
enum class PhotoFitMode {
    pad, ///< keeps the content and gets borders up to the ratio bound
    color, ///< the same, the added area being a colour fill
    crop, ///< cut down to the ratio bound
    off, ///< no fitting
};

template<>
inline constexpr std::array enumNames<PhotoFitMode> = {
    EnumName<PhotoFitMode> { PhotoFitMode::pad, "pad" },
    EnumName<PhotoFitMode> { PhotoFitMode::color, "color" },
    EnumName<PhotoFitMode> { PhotoFitMode::crop, "crop" },
    EnumName<PhotoFitMode> { PhotoFitMode::off, "off" },
};

/// A limit a photo breaks.
enum class FitProblem {
    tooTall, ///< ratio below the smallest accepted
    tooWide, ///< ratio above the largest accepted
    fileType, ///< MIME type not accepted
    fileSize, ///< more bytes than accepted
    pixels, ///< too many pixels, too large a side sum, or not one of the exact sizes
};

template<>
inline constexpr std::array enumNames<FitProblem> = {
    EnumName<FitProblem> { FitProblem::tooTall, "tooTall" },
    EnumName<FitProblem> { FitProblem::tooWide, "tooWide" },
    EnumName<FitProblem> { FitProblem::fileType, "fileType" },
    EnumName<FitProblem> { FitProblem::fileSize, "fileSize" },
    EnumName<FitProblem> { FitProblem::pixels, "pixels" },
};

struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

/// The changes `PhotoFit::copyWith` makes.
struct PhotoFitChanges {
    std::optional<double> minAspect {};
    std::optional<double> maxAspect {};
    std::optional<std::int64_t> maxBytes {};
    std::optional<std::int64_t> maxPixels {};
    std::optional<std::int64_t> maxSideSum {};
    std::optional<QString> label {};
};

/// One network's (and account's) photo limits, with the network's label. Pure calculations only;
/// the pixel work belongs to media processing.
struct PhotoFit {
    std::optional<double> minAspect {}; ///< smallest width ÷ height
    std::optional<double> maxAspect {}; ///< largest width ÷ height
    std::optional<QSet<QString>> mimeTypes {}; ///< none accepts any
    std::optional<std::int64_t> maxBytes {};
    std::optional<std::int64_t> maxPixels {}; ///< width × height must stay below it
    std::optional<std::int64_t> maxSideSum {}; ///< width + height may not exceed it
    std::optional<QList<PixelSize>> exactSizes {};
    QString label;
    bool includesGifs = false;

    /// Ratio comparisons allow this much either way.
    static constexpr double aspectSlack = 0.005;

    /// The fit of a network's media rules: its photo types (none when empty) and photo byte limit.
    static PhotoFit fromRules(const MediaRules& rules);

    /// A copy with the given limits replaced (a limit cannot be cleared this way).
    PhotoFit copyWith(const PhotoFitChanges& changes) const;

    /// Still photos can be fitted.
    bool canFit(const MediaAttachment& media) const;
    /// Whether this fit applies to the attachment: still photos, and GIFs when `includesGifs`.
    bool fits(const MediaAttachment& media) const;
    bool hasExactSize(std::int64_t width, std::int64_t height) const;
    /// The limits the attachment breaks, each once, in the order of `FitProblem`.
    QList<FitProblem> problemsOf(const MediaAttachment& media) const;
    /// The size of the fitted photo; none when the attachment's width or height is missing or not above 0.
    std::optional<PixelSize> fittedSize(const MediaAttachment& media, PhotoFitMode mode) const;
    /// "image/jpeg" when the fit does not take the attachment's type, else that type.
    QString fittedMimeType(const MediaAttachment& media) const;
    /// Identifies this fit for a mode; a fitted copy keeps it as its `fitKey` so stale copies show.
    QString keyFor(PhotoFitMode mode) const;
    /// What fitting will do, as lower-case phrases joined by ", " ("cropped to 4:5, made a JPEG").
    QString describe(const MediaAttachment& media, PhotoFitMode mode) const;
    /// A label such as "4:5", "1.91:1" or "1:2.5" for a width ÷ height ratio.
    static QString ratioLabel(double ratio);
    /// What the photo will look like once fitted, for previews before the fitted copy exists.
    MediaAttachment standIn(const MediaAttachment& media, PhotoFitMode mode) const;
};

} // namespace pelmora
