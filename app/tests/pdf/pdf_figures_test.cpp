/*
 * Checks how the figures of a PDF page are found, sized, drawn and fingerprinted. The region tests
 * feed path boxes, image records and character records to pdfFigureRegions and look at the regions
 * it returns. The rendering tests go further: cutPdfFigures finds regions in the same way, gets a
 * QImage for each from a callback, and hands back encoded figures in reading order. The callbacks
 * paint flat colours, so no PDF is opened and the pixels are known beforehand.
 */
#include "documents/document_model.h"
#include "documents/pdf_figures.h"

#include "pdf_test_pages.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace pelmora {
namespace {

constexpr double pageWidth = 612;
constexpr double pageHeight = 792;

std::vector<PdfRect> regionBoxes(const std::vector<PdfRect>& drawings, const std::vector<PdfImageObject>& images,
    const std::vector<double>& chars = {})
{
    std::vector<PdfRect> boxes;
    for (const PdfFigureRegion& region : pdfFigureRegions(drawings, images, chars, {}, pageWidth, pageHeight))
        boxes.push_back(region.box);
    return boxes;
}

// Exact comparison of doubles works here because the expected edges are taken over from the input
// or the page, not calculated.
bool sameBox(const PdfRect& a, const PdfRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(PdfFigureRegions, ImagesBigEnoughToBePictures)
{
    // The page has 484,704 square points, so 0.004 of it is about 1,939. The 19-point box has
    // 3,800 and fails by its width alone; 20 by 20 gives only 400, while 50 by 40 gives 2,000 and
    // just passes.
    struct Case {
        const char* name;
        PdfRect box;
        bool figure;
    } const cases[] = {
        { "19 points wide", { 100, 100, 119, 300 }, false },
        { "20 by 20 points: below 0.004 of the page", { 100, 100, 120, 120 }, false },
        { "50 by 40 points", { 100, 100, 150, 140 }, true },
        { "more than 90 % of the page", { 0, 0, 612, 792 }, false },
        { "beyond the page, clamped to it", { -50, 700, 100, 900 }, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(regionBoxes({}, { { c.box, -1 } }).size(), c.figure ? 1u : 0u) << c.name;
    const std::vector<PdfRect> clamped = regionBoxes({}, { { { -50, 700, 100, 900 }, -1 } });
    ASSERT_EQ(clamped.size(), 1u);
    EXPECT_TRUE(sameBox(clamped.front(), { 0, 700, 100, 792 }));
}

TEST(PdfFigureRegions, DrawingClusters)
{
    // Three boxes 4 points apart span 68 points as one cluster; at 4.5 each is a cluster of a
    // single path. The last case covers 60 by 39, or 2,340 square points, which is enough area, so
    // it is the height that fails.
    struct Case {
        const char* name;
        double apart;
        int boxes;
        double height;
        std::size_t figures;
    } const cases[] = {
        { "three boxes 4 points apart join one cluster", 4, 3, 40, 1 },
        { "4.5 points apart they stay apart", 4.5, 3, 40, 0 },
        { "a cluster of two paths is never a figure", 4, 2, 40, 0 },
        { "three paths spanning 60 by 40 points are", 0, 3, 40, 1 },
        { "three paths only 39 points high are not", 0, 3, 39, 0 },
    };
    for (const Case& c : cases) {
        std::vector<PdfRect> drawings;
        for (int i = 0; i < c.boxes; ++i) {
            const double left = 100 + i * (20 + c.apart);
            drawings.push_back({ left, 100, left + 20, 100 + c.height });
        }
        EXPECT_EQ(regionBoxes(drawings, {}).size(), c.figures) << c.name;
    }
}

TEST(PdfFigureRegions, MergingAndText)
{
    // A raster image overlapping a drawing cluster merges with it: one raster region with the image's alt text.
    const std::vector<PdfRect> drawings { { 100, 100, 130, 150 }, { 130, 100, 160, 150 }, { 160, 100, 190, 150 } };
    // The image shares the strip from 180 to 190 with the cluster. Its number 4 picks the alt text
    // from the map, and the merged box is the union of both.
    const std::vector<PdfFigureRegion> merged = pdfFigureRegions(
        drawings, { { { 180, 120, 300, 220 }, 4 } }, {}, { { 4, QStringLiteral("A heron") } }, pageWidth, pageHeight);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_TRUE(merged.front().raster);
    EXPECT_EQ(merged.front().alt, QStringLiteral("A heron"));
    EXPECT_TRUE(sameBox(merged.front().box, { 100, 100, 300, 220 }));

    // 150 character centres inside a region leave it a figure; 151 make it text.
    for (const auto& [count, figures] : { std::pair(150, 1u), std::pair(151, 0u) }) {
        PdfPageContent page = testing::blankPage(0);
        // Fifty characters to a row, rows 10 points apart; the integer division i / 50 gives the
        // row. Character 151 (i = 150) starts a fourth row at top 140, still well inside the
        // region, so only the count differs between the two runs.
        for (int i = 0; i < count; ++i)
            page.chars.insert(page.chars.end(),
                { double(U'a'), 110.0 + i % 50, 110.0 + i / 50 * 10, 111.0 + i % 50, 118.0 + i / 50 * 10, 8, 400, 0 });
        EXPECT_EQ(regionBoxes({}, { { { 100, 100, 300, 300 }, -1 } }, page.chars).size(), figures) << count;
    }
}

TEST(PdfFigureRendering, SizesAndPixelCap)
{
    struct Case {
        const char* name;
        double width;
        double height;
        int pixelWidth;
        int pixelHeight;
    } const cases[] = {
        { "4000 by 1000 points: 2000 pixels long", 4000, 1000, 2000, 500 },
        { "100 by 50 points: 2 pixels a point", 100, 50, 200, 100 },
        { "a full 14400-point square page: half a pixel a point, within the cap", 14400, 14400, 2048, 2048 },
    };
    // Half a pixel a point would make the 14400-point page 7200 pixels a side, 51,840,000 in all;
    // the expected 2048 a side gives 4,194,304.
    for (const Case& c : cases) {
        const std::optional<PdfRenderSize> size = pdfFigureRenderSize(c.width, c.height);
        ASSERT_TRUE(size) << c.name;
        EXPECT_EQ(size->pixelWidth, c.pixelWidth) << c.name;
        EXPECT_EQ(size->pixelHeight, c.pixelHeight) << c.name;
        EXPECT_LE(std::int64_t(size->pixelWidth) * size->pixelHeight, pdfFigurePixelCap) << c.name;
    }
    // No size comes back for an empty, infinite or NaN side. NaN needs its own case because it
    // compares false with any limit.
    EXPECT_FALSE(pdfFigureRenderSize(0, 100));
    EXPECT_FALSE(pdfFigureRenderSize(std::numeric_limits<double>::infinity(), 100));
    EXPECT_FALSE(pdfFigureRenderSize(std::numeric_limits<double>::quiet_NaN(), 100));
}

TEST(PdfFigureRendering, EncodedSortedAndFingerprinted)
{
    // Rendered in red with the lowest three bits of each colour varied by the region: one fingerprint.
    int calls = 0;
    // Red runs from 200 to 207 at most, and each of these gives 25 when shifted right by 3, so the
    // order of the calls cannot change a fingerprint.
    const PdfRegionRenderer render = [&](const PdfRect&, const PdfRenderSize& size) {
        QImage image(size.pixelWidth, size.pixelHeight, QImage::Format_RGBA8888);
        image.fill(QColor(200 + (calls++ % 8), 10, 10));
        return image;
    };
    // Given bottom first, then the drawings; read back top first, then left.
    const std::vector<PdfRect> drawings { { 300, 100, 330, 150 }, { 330, 100, 360, 150 }, { 360, 100, 390, 150 } };
    const std::vector<PdfImageObject> images { { { 100, 500, 200, 600 }, -1 }, { { 100, 100, 200, 200 }, -1 } };
    const std::vector<PdfFigure> figures = cutPdfFigures(drawings, images, {}, {}, pageWidth, pageHeight, render);
    ASSERT_EQ(figures.size(), 3u);
    EXPECT_EQ(figures[0].left, 100);
    EXPECT_EQ(figures[0].top, 100);
    EXPECT_EQ(figures[1].left, 300);
    EXPECT_EQ(figures[2].top, 500);
    EXPECT_EQ(figures[0].mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(figures[1].mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(sniffImageType(figures[0].bytes), QStringLiteral("image/jpeg"));
    EXPECT_EQ(sniffImageType(figures[1].bytes), QStringLiteral("image/png"));
    // Both images are 100 by 100 points and get equal pixel sizes. The drawing cluster is 90 by
    // 50, and the size is part of the hash.
    EXPECT_EQ(figures[0].fingerprint, figures[2].fingerprint);
    EXPECT_NE(figures[0].fingerprint, figures[1].fingerprint);

    // A region that cannot be drawn is left out; the others stay.
    const PdfRegionRenderer failing = [](const PdfRect& region, const PdfRenderSize& size) {
        // Only the drawing cluster starts at 300, so the two images remain.
        if (region.left == 300)
            return QImage();
        QImage image(size.pixelWidth, size.pixelHeight, QImage::Format_RGBA8888);
        image.fill(Qt::white);
        return image;
    };
    EXPECT_EQ(cutPdfFigures(drawings, images, {}, {}, pageWidth, pageHeight, failing).size(), 2u);
}

TEST(PdfFigureRendering, FingerprintIsFnv1aOfSampledPixels)
{
    // 2 by 2 pixels: the sizes divided by 4 (0 and 0), then every pixel's red, green and blue shifted by 3.
    const unsigned char pixels[16] = { 255, 0, 8, 255, 7, 16, 24, 255, 0, 0, 0, 0, 248, 248, 248, 255 };
    std::uint32_t hash = 2166136261u;
    // Fourteen values: two for the size, then three for each of four pixels. The first pixel 255,
    // 0, 8 gives 31, 0, 1. Alpha is skipped, even for the third pixel where it is 0. The unsigned
    // product wraps at 32 bits, as the hash needs.
    for (const std::uint32_t value : { 0u, 0u, 31u, 0u, 1u, 0u, 2u, 3u, 0u, 0u, 0u, 31u, 31u, 31u })
        hash = (hash ^ value) * 16777619u;
    EXPECT_EQ(pdfFigureFingerprint(pixels, 2, 2), hash);
}

} // namespace
} // namespace pelmora
