#pragma once

// Figure cutting: which regions of a PDF page are pictures (raster images, and clusters of vector drawings),
// merged where they touch, left out where they hold much text, each rendered and encoded with a fingerprint
// of its pixels. The geometry is decided here; the engine renders (pdf_engine), so the rules run without it.

#include "documents/pdf_page.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace pelmora {

/// An image drawn on a page, with the marked-content id that ties it to the structure tree (−1 for none).
struct PdfImageObject {
    PdfRect box;
    int markedContentId = -1;
};

/// A region to render: its box and whether it holds a raster image (then it is encoded as JPEG).
struct PdfFigureRegion {
    PdfRect box;
    bool raster = false;
    std::optional<QString> alt;
};

/// How a region is rendered: pixels per point and the pixel size of the picture.
struct PdfRenderSize {
    double scale = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
};

/// The most pixels one figure is rendered with (16 MiB of RGBA): larger regions are drawn at a lower scale.
inline constexpr std::int64_t pdfFigurePixelCap = 2048 * 2048;

/// The scale and pixel size for a region of `width` by `height` points: 2000 pixels on the long side,
/// between 0.5 and 2 pixels per point, lowered so that the picture stays within pdfFigurePixelCap. None
/// when the picture would have no pixels.
std::optional<PdfRenderSize> pdfFigureRenderSize(double width, double height);

/// The regions of a page that become figures, in merge order (not yet sorted): images and drawing clusters
/// big enough to be pictures, merged where they touch, without those holding more than 150 characters.
std::vector<PdfFigureRegion> pdfFigureRegions(const std::vector<PdfRect>& drawings,
    const std::vector<PdfImageObject>& images, const std::vector<double>& chars, const std::map<int, QString>& altTexts,
    double pageWidth, double pageHeight);

/// Draws the page at `scale` pixels per point into a picture of the render size whose origin is the
/// region's top-left corner. A null picture when it cannot be drawn.
using PdfRegionRenderer = std::function<QImage(const PdfRect& region, const PdfRenderSize& size)>;

/// The page's figures, sorted by top, then left: each region rendered, encoded and fingerprinted.
std::vector<PdfFigure> cutPdfFigures(const std::vector<PdfRect>& drawings, const std::vector<PdfImageObject>& images,
    const std::vector<double>& chars, const std::map<int, QString>& altTexts, double pageWidth, double pageHeight,
    const PdfRegionRenderer& render);

/// The fingerprint of RGBA pixels (4 bytes per pixel, rows without padding): a 32-bit FNV-1a hash of the
/// size in steps of 4 pixels and of about 4096 sampled pixels' colours without their lowest three bits.
std::uint32_t pdfFigureFingerprint(const unsigned char* rgba, int pixelWidth, int pixelHeight);

} // namespace pelmora
