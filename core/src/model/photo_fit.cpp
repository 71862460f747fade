/*
 * Checks a photo against a set of limits and works out what a copy that meets them would be like,
 * without touching image data. problemsOf() lists the broken limits, fittedSize() and
 * fittedMimeType() give the size and type of the copy, and describe() puts the changes into words.
 * standIn() builds a record with those values, and keyFor() turns limits and mode into text that
 * can be compared. problemsOf() and fittedSize() share aspectSlack and hasExactSize(), and must go
 * on treating each limit alike, or a fitted size could be reported as a problem again.
 */
#include "model/photo_fit.h"

#include "model/field_change.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// An unset limit becomes empty text, so its place between the bars in keyFor() stays.
QString optionalNumber(const std::optional<double>& value)
{
    return value ? doubleText(*value) : QString();
}

QString optionalNumber(const std::optional<std::int64_t>& value)
{
    return value ? QString::number(*value) : QString();
}

bool hasProblem(const QList<FitProblem>& problems, FitProblem p)
{
    return problems.contains(p);
}

} // namespace

PhotoFit PhotoFit::fromRules(const MediaRules& rules)
{
    PhotoFit fit;
    // An empty list must not be copied: mimeTypes would then be set but contain nothing, and
    // problemsOf() would report the type of every photo.
    if (!rules.imageTypes.isEmpty())
        fit.mimeTypes = rules.imageTypes;
    fit.maxBytes = rules.imageMaxBytes;
    return fit;
}

// mimeTypes, exactSizes and includesGifs do not go through changeField and stay as they are in
// this fit.
PhotoFit PhotoFit::copyWith(const PhotoFitChanges& changes) const
{
    PhotoFit out = *this;
    changeField(out.minAspect, changes.minAspect);
    changeField(out.maxAspect, changes.maxAspect);
    changeField(out.maxBytes, changes.maxBytes);
    changeField(out.maxPixels, changes.maxPixels);
    changeField(out.maxSideSum, changes.maxSideSum);
    changeField(out.label, changes.label);
    return out;
}

bool PhotoFit::canFit(const MediaAttachment& media) const
{
    // MediaKind::image is also the kind of any type that is not recognised as GIF, video or audio,
    // so such types pass here.
    return media.kind() == MediaKind::image;
}

bool PhotoFit::fits(const MediaAttachment& media) const
{
    return canFit(media) || (includesGifs && media.kind() == MediaKind::gif);
}

bool PhotoFit::hasExactSize(std::int64_t width, std::int64_t height) const
{
    if (!exactSizes)
        return true;
    return std::any_of(exactSizes->begin(), exactSizes->end(),
        [&](const PixelSize& s) { return s.width == width && s.height == height; });
}

// An empty list means either that no limit is broken or that the limits do not apply, as for a
// video. Without both width and height, the shape and pixel checks are skipped and only type and
// file size are tested.
QList<FitProblem> PhotoFit::problemsOf(const MediaAttachment& media) const
{
    QList<FitProblem> problems;
    if (!fits(media))
        return problems;
    const bool sized = media.width && media.height;
    // The height test prevents a division by zero.
    if (sized && *media.height >= 1) {
        const double ratio = static_cast<double>(*media.width) / static_cast<double>(*media.height);
        if (minAspect && ratio < *minAspect - aspectSlack)
            problems.append(FitProblem::tooTall);
        if (maxAspect && ratio > *maxAspect + aspectSlack)
            problems.append(FitProblem::tooWide);
    }
    if (mimeTypes && !mimeTypes->contains(media.mimeType))
        problems.append(FitProblem::fileType);
    if (maxBytes && media.sizeBytes > *maxBytes)
        problems.append(FitProblem::fileSize);
    if (sized) {
        const std::int64_t w = *media.width;
        const std::int64_t h = *media.height;
        // Stored sizes come from files and other devices: a product or sum too large for 64 bits is
        // simply too large, never an overflow.
        std::int64_t pixelCount = 0;
        std::int64_t sideSum = 0;
        // maxPixels is exclusive, so a photo with exactly that many pixels is too large, while
        // maxSideSum may be reached.
        const bool tooManyPixels = maxPixels && (__builtin_mul_overflow(w, h, &pixelCount) || pixelCount >= *maxPixels);
        const bool sidesTooLong = maxSideSum && (__builtin_add_overflow(w, h, &sideSum) || sideSum > *maxSideSum);
        if (tooManyPixels || sidesTooLong || !hasExactSize(w, h))
            problems.append(FitProblem::pixels);
    }
    return problems;
}

// Returns nothing when the size is unknown or not positive. Otherwise the shape is corrected first
// and the result scaled down after, since borders or a fill add pixels that count towards the
// limits.
std::optional<PixelSize> PhotoFit::fittedSize(const MediaAttachment& media, PhotoFitMode mode) const
{
    if (!media.width || !media.height || *media.width <= 0 || *media.height <= 0)
        return std::nullopt;
    // Exact sizes override every other limit: a photo that has one keeps it, any other gets the
    // first in the list, whatever its shape.
    if (exactSizes && !exactSizes->isEmpty()) {
        if (hasExactSize(*media.width, *media.height))
            return PixelSize { *media.width, *media.height };
        return exactSizes->first();
    }
    double w = static_cast<double>(*media.width);
    double h = static_cast<double>(*media.height);
    const double ratio = w / h;
    std::optional<double> target;
    if (minAspect && ratio < *minAspect - aspectSlack)
        target = minAspect;
    if (maxAspect && ratio > *maxAspect + aspectSlack)
        target = maxAspect;
    // With the mode off the shape stays as it is, but the scaling below still applies.
    if (target && mode != PhotoFitMode::off) {
        const double t = *target;
        // Cropping shortens the side that is too long; the other modes lengthen the side that is
        // too short. For a lower bound of 0.8, 1080 x 1920 becomes 1080 x 1350 when cropped and
        // 1536 x 1920 otherwise.
        if (mode == PhotoFitMode::crop) {
            if (ratio >= t)
                w = h * t;
            else
                h = w / t;
        } else {
            if (ratio >= t)
                h = w / t;
            else
                w = h * t;
        }
    }
    double scale = 1.0;
    // Aims at one pixel below the exclusive limit. For a limit of 1000000, 2000 x 2000 gets a
    // scale just under 0.5 and ends as 999 x 999. Both sides share the scale, hence the square
    // root.
    if (maxPixels && w * h >= static_cast<double>(*maxPixels))
        scale = std::min(1.0, std::sqrt((static_cast<double>(*maxPixels) - 1.0) / (w * h)));
    // The smaller scale wins, so both limits hold.
    if (maxSideSum && w + h > static_cast<double>(*maxSideSum))
        scale = std::min(scale, static_cast<double>(*maxSideSum) / (w + h));
    // Rounds down so that rounding cannot lift the size back over a limit, and keeps at least 1 so
    // that a very narrow photo does not lose a side.
    const auto side = [](double v) { return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(v))); };
    return PixelSize { side(w * scale), side(h * scale) };
}

QString PhotoFit::fittedMimeType(const MediaAttachment& media) const
{
    if (mimeTypes && !mimeTypes->contains(media.mimeType))
        return QStringLiteral("image/jpeg");
    return media.mimeType;
}

QString PhotoFit::keyFor(PhotoFitMode mode) const
{
    QString types;
    if (mimeTypes) {
        QStringList sorted(mimeTypes->begin(), mimeTypes->end());
        // Sorted so that the same types give the same key in whatever order the container yields
        // them.
        std::sort(sorted.begin(), sorted.end());
        types = sorted.join(u',');
    }
    // Every limit has a fixed place even when unset: with only a byte limit of 500, the mode is
    // followed by "||||500||".
    QString key = enumName(mode) + u'|' + optionalNumber(minAspect) + u'|' + optionalNumber(maxAspect) + u'|' + types
        + u'|' + optionalNumber(maxBytes) + u'|' + optionalNumber(maxPixels) + u'|' + optionalNumber(maxSideSum);
    if (exactSizes) {
        QStringList sizes;
        // Kept in list order, unlike the types, because fittedSize() picks the first entry and
        // another order can mean another result.
        for (const auto& s : *exactSizes)
            sizes << QString::number(s.width) + u'x' + QString::number(s.height);
        key += u'|' + sizes.join(u',');
    }
    return key;
}

QString PhotoFit::describe(const MediaAttachment& media, PhotoFitMode mode) const
{
    const QList<FitProblem> problems = problemsOf(media);
    QStringList phrases;
    const bool tall = hasProblem(problems, FitProblem::tooTall);
    if (tall || hasProblem(problems, FitProblem::tooWide)) {
        const QString verb = mode == PhotoFitMode::crop ? QStringLiteral("cropped")
            : mode == PhotoFitMode::color               ? QStringLiteral("given a colour fill")
                                                        : QStringLiteral("given borders");
        // The bound is set whenever its problem was reported, so the 1.0 only satisfies
        // value_or().
        const std::optional<double> bound = tall ? minAspect : maxAspect;
        phrases << verb + QStringLiteral(" to ") + ratioLabel(bound.value_or(1.0));
    }
    if (hasProblem(problems, FitProblem::fileType))
        phrases << (media.kind() == MediaKind::gif ? QStringLiteral("made a still JPEG")
                                                   : QStringLiteral("made a JPEG"));
    if (hasProblem(problems, FitProblem::pixels)) {
        // The target size is named only for exact sizes; a photo over the pixel or side limit is
        // just called scaled down.
        const auto size = exactSizes ? fittedSize(media, mode) : std::nullopt;
        if (size)
            phrases << QStringLiteral("resized to %1 x %2").arg(size->width).arg(size->height);
        else
            phrases << QStringLiteral("scaled down");
    }
    if (hasProblem(problems, FitProblem::fileSize))
        phrases << QStringLiteral("made smaller");
    return phrases.join(QStringLiteral(", "));
}

// The common ratios lie further apart than twice the tolerance, so at most one matches and their
// order does not matter. 0.8 gives "4:5", 1.91 gives "1.91:1" and 0.4 gives "1:2.5".
QString PhotoFit::ratioLabel(double ratio)
{
    static constexpr int common[][2] = { { 1, 1 }, { 4, 5 }, { 5, 4 }, { 3, 4 }, { 4, 3 }, { 2, 3 }, { 3, 2 },
        { 9, 16 }, { 16, 9 }, { 1, 2 }, { 2, 1 } };
    for (const auto& [w, h] : common) {
        if (std::abs(static_cast<double>(w) / h - ratio) < 0.006)
            return QString::number(w) + u':' + QString::number(h);
    }
    const auto twoDecimals = [](double v) {
        QString text = QString::number(v, 'f', 2);
        // Drops trailing zeros and then a bare point, so "2.50" becomes "2.5" and "3.00" becomes
        // "3".
        if (text.contains(u'.')) {
            while (text.endsWith(u'0'))
                text.chop(1);
            if (text.endsWith(u'.'))
                text.chop(1);
        }
        return text;
    };
    if (ratio >= 1)
        return twoDecimals(ratio) + QStringLiteral(":1");
    return QStringLiteral("1:") + twoDecimals(1.0 / ratio);
}

// Keeps the original's id and path, so lookups by id still find it. Duration and the remaining
// extras, such as fitKey and the audio details, are not carried over.
MediaAttachment PhotoFit::standIn(const MediaAttachment& media, PhotoFitMode mode) const
{
    MediaAttachment out;
    out.id = media.id;
    out.path = media.path;
    out.altText = media.altText;
    out.fileName = media.fileName;
    out.extras.edit().generated = media.extras->generated;
    out.mimeType = fittedMimeType(media);
    // An upper estimate, not a measured size: the photo's own size, capped at the limit.
    out.sizeBytes = maxBytes ? std::min(media.sizeBytes, *maxBytes) : media.sizeBytes;
    if (const auto size = fittedSize(media, mode)) {
        out.width = size->width;
        out.height = size->height;
    } else {
        out.width = media.width;
        out.height = media.height;
    }
    out.extras.edit().derivedFrom = media.id;
    return out;
}

} // namespace pelmora
