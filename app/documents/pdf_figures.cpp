/*
 * Finds the figures on a PDF page and turns them into encoded pictures. Image boxes and clusters
 * of neighbouring drawings become candidate regions, touching candidates are merged, and regions
 * holding much text are dropped. Each remaining region gets a pixel size within the cap, is drawn
 * by the caller's renderer, encoded as JPEG or PNG and fingerprinted from its pixels. A region
 * that fails one of these steps is skipped without an error, so the result may hold fewer figures
 * than there were regions.
 */
#include "documents/pdf_figures.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

PdfRect clampedToPage(const PdfRect& box, double width, double height)
{
    return { std::max(box.left, 0.0), std::max(box.top, 0.0), std::min(box.right, width),
        std::min(box.bottom, height) };
}

// Whether the boxes lie within `margin` points of each other on both axes.
bool boxesNear(const PdfRect& a, const PdfRect& b, double margin)
{
    return a.right >= b.left - margin && b.right >= a.left - margin && a.bottom >= b.top - margin
        && b.bottom >= a.top - margin;
}

// Drawings joined so far: the box is the union of theirs, and the count later tells a real figure
// from a stray line or two.
struct DrawingCluster {
    PdfRect box;
    int members = 1;
};

// The values lie flat, pdfCharValues to a character, and an incomplete last group is ignored. A
// character counts by its centre, so one that straddles the edge is counted only when its middle
// lies strictly inside.
int charactersInside(const std::vector<double>& chars, const PdfRect& box)
{
    int count = 0;
    for (std::size_t i = 0; i + pdfCharValues <= chars.size(); i += pdfCharValues) {
        const double x = (chars[i + pdfCharLeft] + chars[i + pdfCharRight]) / 2;
        const double y = (chars[i + pdfCharTop] + chars[i + pdfCharBottom]) / 2;
        if (x > box.left && x < box.right && y > box.top && y < box.bottom)
            ++count;
    }
    return count;
}

constexpr std::uint32_t fnvOffsetBasis = 2166136261u;
constexpr std::uint32_t fnvPrime = 16777619u;

// The FNV-1a step, exclusive or before multiplying; the unsigned product wraps around by design.
// Swapping the two operations would change every fingerprint.
void mixFingerprint(std::uint32_t& hash, std::uint32_t value)
{
    hash = (hash ^ value) * fnvPrime;
}

} // namespace

std::optional<PdfRenderSize> pdfFigureRenderSize(double width, double height)
{
    // Written as a negated comparison so that a NaN side is refused as well.
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    // Aims at 2000 pixels on the longer side, within half and double size: 1600 points give scale
    // 1.25, 500 points stop at 2 (1000 pixels), and 5000 points are held at 0.5 (2500 pixels).
    double scale = std::clamp(2000.0 / std::max(width, height), 0.5, 2.0);
    const double pixels = width * scale * height * scale;
    // The pixel count grows with the square of the scale, hence the root. This may take the scale
    // below 0.5, since the cap outranks the lower bound.
    if (pixels > double(pdfFigurePixelCap))
        scale *= std::sqrt(double(pdfFigurePixelCap) / pixels);
    // Rounding up may take the picture a row or a column past the cap; a slightly lower scale meets it.
    while (std::ceil(width * scale) * std::ceil(height * scale) > double(pdfFigurePixelCap))
        scale *= 0.999;
    const double pixelWidth = std::ceil(width * scale);
    const double pixelHeight = std::ceil(height * scale);
    if (pixelWidth < 1 || pixelHeight < 1)
        return std::nullopt;
    return PdfRenderSize { scale, int(pixelWidth), int(pixelHeight) };
}

std::vector<PdfFigureRegion> pdfFigureRegions(const std::vector<PdfRect>& drawings,
    const std::vector<PdfImageObject>& images, const std::vector<double>& chars, const std::map<int, QString>& altTexts,
    double pageWidth, double pageHeight)
{
    const double pageArea = pageWidth * pageHeight;
    std::vector<PdfFigureRegion> candidates;
    for (const PdfImageObject& image : images) {
        const PdfRect box = clampedToPage(image.box, pageWidth, pageHeight);
        // Drops small marks and near full-page images such as backgrounds. On a 612 by 792 page
        // the area must lie between about 1,939 and 436,234 square points, so a 40 by 40 image
        // (1,600) goes although both its sides pass.
        if (box.width() < 20 || box.height() < 20 || box.area() < 0.004 * pageArea || box.area() > 0.9 * pageArea)
            continue;
        std::optional<QString> alt;
        if (const auto found = altTexts.find(image.markedContentId); found != altTexts.end())
            alt = found->second;
        candidates.push_back({ box, true, alt });
    }

    std::vector<DrawingCluster> clusters;
    for (const PdfRect& drawing : drawings) {
        const PdfRect box = clampedToPage(drawing, pageWidth, pageHeight);
        if (box.area() > 0.9 * pageArea)
            continue;
        DrawingCluster cluster { box, 1 };
        // Walks backwards so that erasing an entry does not shift those still to be visited. One
        // drawing can join several clusters: if it lies within 4 points of two single drawings,
        // the three become one cluster with 3 members.
        for (std::size_t i = clusters.size(); i-- > 0;) {
            if (!boxesNear(clusters[i].box, cluster.box, 4))
                continue;
            cluster.box = cluster.box.united(clusters[i].box);
            cluster.members += clusters[i].members;
            clusters.erase(clusters.begin() + std::ptrdiff_t(i));
        }
        clusters.push_back(cluster);
    }
    for (const DrawingCluster& cluster : clusters) {
        if (cluster.members >= 3 && cluster.box.width() >= 60 && cluster.box.height() >= 40)
            candidates.push_back({ cluster.box, false, std::nullopt });
    }

    std::vector<PdfFigureRegion> merged;
    // Images and drawing clusters meet here, and touching edges are enough to merge. A region with
    // an image in it stays raster, and a candidate's own alternative text wins over that of the
    // region it absorbs.
    for (PdfFigureRegion candidate : candidates) {
        for (std::size_t i = merged.size(); i-- > 0;) {
            if (!boxesNear(merged[i].box, candidate.box, 0))
                continue;
            candidate.box = candidate.box.united(merged[i].box);
            candidate.raster = candidate.raster || merged[i].raster;
            if (!candidate.alt)
                candidate.alt = merged[i].alt;
            merged.erase(merged.begin() + std::ptrdiff_t(i));
        }
        merged.push_back(std::move(candidate));
    }
    // Counted after merging, so the limit applies to the whole region: 150 characters stay, 151
    // drop it, images included.
    std::erase_if(merged, [&](const PdfFigureRegion& region) { return charactersInside(chars, region.box) > 150; });
    return merged;
}

std::vector<PdfFigure> cutPdfFigures(const std::vector<PdfRect>& drawings, const std::vector<PdfImageObject>& images,
    const std::vector<double>& chars, const std::map<int, QString>& altTexts, double pageWidth, double pageHeight,
    const PdfRegionRenderer& render)
{
    std::vector<PdfFigure> figures;
    for (const PdfFigureRegion& region : pdfFigureRegions(drawings, images, chars, altTexts, pageWidth, pageHeight)) {
        const std::optional<PdfRenderSize> size = pdfFigureRenderSize(region.box.width(), region.box.height());
        if (!size)
            continue;
        QImage picture = render(region.box, *size);
        // The renderer must return exactly the size asked for; a null picture or another size
        // loses the figure.
        if (picture.isNull() || picture.width() != size->pixelWidth || picture.height() != size->pixelHeight)
            continue;
        picture.convertTo(QImage::Format_RGBA8888);
        // Four bytes a pixel: the rows follow each other without padding, as the fingerprint reads them.
        const QImage& unpadded = picture;
        PdfFigure figure;
        figure.left = region.box.left;
        figure.top = region.box.top;
        figure.right = region.box.right;
        figure.bottom = region.box.bottom;
        figure.alt = region.alt;
        figure.mimeType = region.raster ? QStringLiteral("image/jpeg") : QStringLiteral("image/png");
        QBuffer buffer(&figure.bytes);
        buffer.open(QIODevice::WriteOnly);
        // The encoder has to agree with the mimeType set above. JPEG stores no alpha, so the
        // picture is reduced to RGB first, while PNG keeps the RGBA pixels.
        const bool written = region.raster ? unpadded.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPG", 90)
                                           : unpadded.save(&buffer, "PNG");
        if (!written)
            continue;
        figure.fingerprint = pdfFigureFingerprint(unpadded.constBits(), unpadded.width(), unpadded.height());
        figures.push_back(std::move(figure));
    }
    // Top to bottom, then left to right; figures with the same corner keep the order of their
    // regions.
    std::stable_sort(figures.begin(), figures.end(),
        [](const PdfFigure& a, const PdfFigure& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; });
    return figures;
}

std::uint32_t pdfFigureFingerprint(const unsigned char* rgba, int pixelWidth, int pixelHeight)
{
    std::uint32_t hash = fnvOffsetBasis;
    // Dividing by 4 lets small size differences pass: widths 100 to 103 all give 25.
    mixFingerprint(hash, std::uint32_t(pixelWidth / 4) & 255u);
    mixFingerprint(hash, std::uint32_t(pixelHeight / 4) & 255u);
    // Widened before multiplying, so that a large picture cannot overflow int.
    const std::int64_t pixels = std::int64_t(pixelWidth) * pixelHeight;
    // Samples the pixels evenly to bound the work: 1000 by 800 pixels give a step of 195 and 4,103
    // samples, and below 8,192 pixels each one is read.
    const std::int64_t step = std::max<std::int64_t>(1, pixels / 4096);
    for (std::int64_t p = 0; p < pixels; p += step) {
        // Dropping the low three bits hides slight colour changes: 200 and 207 both become 25.
        // Alpha is left out.
        mixFingerprint(hash, rgba[4 * p] >> 3);
        mixFingerprint(hash, rgba[4 * p + 1] >> 3);
        mixFingerprint(hash, rgba[4 * p + 2] >> 3);
    }
    return hash;
}

} // namespace pelmora
