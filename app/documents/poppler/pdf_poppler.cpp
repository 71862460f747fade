// The PDF engine's binding to Poppler, a module beside the App library that is loaded the first time a PDF
// file is read: Poppler and the libraries it brings (NSS, its image codecs) are mapped by no process that
// imports no PDF file.

#include "documents/pdf_engine.h"

#include "documents/pdf_figures.h"

#include <QDebug>
#include <QImage>
#include <QPointF>

#include <poppler-qt6.h>

// Poppler's own interface, below its Qt binding: its page interpreter and text layer.
#include <GfxState.h>
#include <Object.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace pelmora {

namespace {

// The most drawing and image objects recorded on one page; a page drawing more is read with the first ones.
constexpr int recordedObjectCap = 20'000;

bool pageSideReadable(double side)
{
    return std::isfinite(side) && side >= 1 && side <= pdfLargestPageSide;
}

/// Grows `box` to hold the extreme points of the cubic curve from p0 through the control points p1 and p2
/// to p3 (the ends are already in it): where a coordinate's derivative is zero inside the curve.
void addCurveExtremes(PdfRect& box, const QPointF& p0, const QPointF& p1, const QPointF& p2, const QPointF& p3)
{
    const auto at = [&](double t) {
        const double u = 1 - t;
        return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
    };
    const auto roots = [&](double a0, double a1, double a2, double a3) {
        // The derivative, divided by 3: a t^2 + b t + c.
        const double a = -a0 + 3 * a1 - 3 * a2 + a3;
        const double b = 2 * (a0 - 2 * a1 + a2);
        const double c = a1 - a0;
        std::vector<double> found;
        if (std::abs(a) < 1e-12) {
            if (std::abs(b) > 1e-12)
                found.push_back(-c / b);
        } else if (const double d = b * b - 4 * a * c; d >= 0) {
            found.push_back((-b + std::sqrt(d)) / (2 * a));
            found.push_back((-b - std::sqrt(d)) / (2 * a));
        }
        return found;
    };
    std::vector<double> ts = roots(p0.x(), p1.x(), p2.x(), p3.x());
    const std::vector<double> ys = roots(p0.y(), p1.y(), p2.y(), p3.y());
    ts.insert(ts.end(), ys.begin(), ys.end());
    for (const double t : ts) {
        if (!(t > 0 && t < 1))
            continue;
        const QPointF point = at(t);
        box.left = std::min(box.left, point.x());
        box.right = std::max(box.right, point.x());
        box.top = std::min(box.top, point.y());
        box.bottom = std::max(box.bottom, point.y());
    }
}

// One pass through the page's content that keeps both what the person reads and what the page draws: it is
// Poppler's text layer (the words pdftotext lists, with their character boxes) and, beside it, the boxes of
// the images and of the drawings (filled and stroked paths, pattern and shading fills), in display space.
// Glyphs are never drawn: a Type 3 font's characters are read as text, their drawing procedures left alone.
class PageReader final : public TextOutputDev {
public:
    PageReader()
        : TextOutputDev(nullptr, false, 0, false, false)
    { }

    std::vector<PdfRect> drawings;
    std::vector<PdfImageObject> images;

    // Images and shadings are skipped by the interpreter for an output that asks for text only.
    bool needNonText() override { return true; }
    // A pattern or shading fill is one drawing over the area it fills, not the many cells or tiles the
    // interpreter would break it into.
    bool useTilingPatternFill() override { return true; }
    bool useShadedFills(int) override { return true; }

    void stroke(GfxState* state) override
    {
        TextOutputDev::stroke(state);
        path(state);
    }
    void fill(GfxState* state) override
    {
        TextOutputDev::fill(state);
        path(state);
    }
    void eoFill(GfxState* state) override
    {
        TextOutputDev::eoFill(state);
        path(state);
    }
    bool tilingPatternFill(
        GfxState* state, Gfx*, Catalog*, GfxTilingPattern*, const double*, int, int, int, int, double, double) override
    {
        clipArea(state);
        return true;
    }
    bool functionShadedFill(GfxState* state, GfxFunctionShading*) override { return clipArea(state); }
    bool axialShadedFill(GfxState* state, GfxAxialShading*, double, double) override { return clipArea(state); }
    bool axialShadedSupportExtend(GfxState*, GfxAxialShading*) override { return true; }
    bool radialShadedFill(GfxState* state, GfxRadialShading*, double, double) override { return clipArea(state); }
    bool radialShadedSupportExtend(GfxState*, GfxRadialShading*) override { return true; }
    bool gouraudTriangleShadedFill(GfxState* state, GfxGouraudTriangleShading*) override { return clipArea(state); }
    bool patchMeshShadedFill(GfxState* state, GfxPatchMeshShading*) override { return clipArea(state); }

    // The base output skips an inline image's data, which the interpreter reads past only through it.
    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert, bool interpolate,
        bool inlineImg) override
    {
        image(state);
        OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
    }
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
        bool interpolate, const int* maskColors, bool inlineImg) override
    {
        image(state);
        OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
    }
    void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
        bool interpolate, Stream* maskStr, int maskWidth, int maskHeight, bool maskInvert,
        bool maskInterpolate) override
    {
        image(state);
        OutputDev::drawMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr, maskWidth,
            maskHeight, maskInvert, maskInterpolate);
    }
    void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
        GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth, int maskHeight,
        GfxImageColorMap* maskColorMap, bool maskInterpolate) override
    {
        image(state);
        OutputDev::drawSoftMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr, maskWidth,
            maskHeight, maskColorMap, maskInterpolate);
    }

private:
    bool roomLeft() const { return int(drawings.size() + images.size()) < recordedObjectCap; }

    static QPointF device(const GfxState& state, double x, double y)
    {
        double tx = 0;
        double ty = 0;
        state.transform(x, y, &tx, &ty);
        return { tx, ty };
    }

    // An image fills the unit square of its user space.
    void image(const GfxState* state)
    {
        if (!roomLeft())
            return;
        PdfRect box { INFINITY, INFINITY, -INFINITY, -INFINITY };
        for (const QPointF& corner :
            { device(*state, 0, 0), device(*state, 1, 0), device(*state, 0, 1), device(*state, 1, 1) })
            grow(box, corner);
        if (finite(box))
            images.push_back({ box, -1 });
    }

    void path(const GfxState* state)
    {
        const GfxPath* path = state->getPath();
        if (!roomLeft() || !path)
            return;
        PdfRect box { INFINITY, INFINITY, -INFINITY, -INFINITY };
        for (int s = 0; s < path->getNumSubpaths(); ++s) {
            const GfxSubpath* subpath = path->getSubpath(s);
            const int points = subpath->getNumPoints();
            for (int i = 0; i < points; ++i) {
                const QPointF point = device(*state, subpath->getX(i), subpath->getY(i));
                // A curve's two control points lie on no line; the curve's own extremes stand for them.
                if (!subpath->getCurve(i))
                    grow(box, point);
                if (subpath->getCurve(i) && i >= 1 && i + 2 < points) {
                    const QPointF start = device(*state, subpath->getX(i - 1), subpath->getY(i - 1));
                    const QPointF control = device(*state, subpath->getX(i + 1), subpath->getY(i + 1));
                    const QPointF end = device(*state, subpath->getX(i + 2), subpath->getY(i + 2));
                    grow(box, end);
                    addCurveExtremes(box, start, point, control, end);
                    i += 1;
                }
            }
        }
        if (finite(box))
            drawings.push_back(box);
    }

    // The area a pattern or shading fills: the clip in force, which the interpreter has set to the path filled
    // (or to the shading's own box).
    bool clipArea(const GfxState* state)
    {
        PdfRect box;
        state->getClipBBox(&box.left, &box.top, &box.right, &box.bottom);
        if (roomLeft() && finite(box))
            drawings.push_back(box);
        return true;
    }

    static void grow(PdfRect& box, const QPointF& point)
    {
        box.left = std::min(box.left, point.x());
        box.right = std::max(box.right, point.x());
        box.top = std::min(box.top, point.y());
        box.bottom = std::max(box.bottom, point.y());
    }
    static bool finite(const PdfRect& box)
    {
        return std::isfinite(box.left) && std::isfinite(box.top) && std::isfinite(box.right)
            && std::isfinite(box.bottom) && box.left <= box.right && box.top <= box.bottom;
    }
};

// Blanks are not recorded: they mark the next character instead.
bool isPdfBlank(char32_t code)
{
    return code <= 0x20 || code == 0xA0 || (code >= 0x2000 && code <= 0x200B) || code == 0x3000 || code == 0xFEFF;
}

// Poppler has no flag for a glyph without a Unicode mapping: it gives the replacement character, or a code of
// the private use area taken from the font's own codes.
bool looksUnmapped(char32_t code)
{
    return code == 0xFFFD || (code >= 0xE000 && code <= 0xF8FF) || (code >= 0xF0000 && code <= 0x10FFFD);
}

// The characters of the page's text layer, 8 values each, in Poppler's reading order. Poppler reports words:
// the blank between two words (its "space after", or a new line) becomes the next word's space-before flag.
std::vector<double> pageCharacters(TextWordList& words)
{
    std::vector<double> chars;
    bool spaceBefore = false;
    for (int w = 0; w < words.getLength(); ++w) {
        const TextWord& word = *words.get(w);
        if (w > 0) {
            const TextWord& previous = *words.get(w - 1);
            if (previous.hasSpaceAfter() || previous.nextWord() != &word)
                spaceBefore = true;
        }
        for (int i = 0; i < word.getLength(); ++i) {
            char32_t code = *word.getChar(i);
            if (code == 2 || code == 0xAD || code == 0xFFFE)
                code = U'-';
            if (isPdfBlank(code)) {
                spaceBefore = true;
                continue;
            }
            double left = 0;
            double top = 0;
            double right = 0;
            double bottom = 0;
            word.getCharBBox(i, &left, &top, &right, &bottom);
            if (!(right - left > 0) || !(bottom - top > 0))
                continue;
            // The size and weight are read as before from the box alone: the character box spans the font's
            // ascent to its descent at the font's size, so its height stands for the size (0.9 to 1.2 times
            // it, as the font's metrics go); the weight reads as regular.
            const double size = bottom - top;
            const int flags = (spaceBefore ? pdfSpaceBefore : 0) | (looksUnmapped(code) ? pdfNoUnicodeMapping : 0);
            chars.insert(chars.end(), { double(code), left, top, right, bottom, size, 400.0, double(flags) });
            spaceBefore = false;
        }
    }
    return chars;
}

// Whether a drawing box is a glyph drawn as a shape (a Type 3 font's character): its centre inside a
// character's box and its area at most twice that box's.
bool isGlyphInk(const PdfRect& box, const std::vector<double>& chars)
{
    const double x = (box.left + box.right) / 2;
    const double y = (box.top + box.bottom) / 2;
    for (std::size_t i = 0; i + pdfCharValues <= chars.size(); i += pdfCharValues) {
        const PdfRect glyph { chars[i + pdfCharLeft], chars[i + pdfCharTop], chars[i + pdfCharRight],
            chars[i + pdfCharBottom] };
        if (x >= glyph.left && x <= glyph.right && y >= glyph.top && y <= glyph.bottom
            && box.area() <= 2 * glyph.area())
            return true;
    }
    return false;
}

/// One open document on Poppler.
class PopplerDocument final : public PdfOpenDocument {
public:
    PopplerDocument(QByteArray bytes, std::unique_ptr<Poppler::Document> document);
    /// Whether Poppler's own document could read the file the binding opened.
    bool ok() const { return m_pages->isOk(); }
    void setObjectsReadable(bool readable) { m_objectsReadable = readable; }
    int pageCount() const override;
    PdfPageContent readPage(int index) const override;

private:
    // The Qt binding renders the figures; the same file opened as Poppler's own document reads each page's
    // text and objects in one pass. Both read the one copy of the file's bytes, and the binding's document
    // keeps Poppler's global settings alive, so it goes last.
    QByteArray m_bytes;
    std::unique_ptr<Poppler::Document> m_document;
    std::unique_ptr<PDFDoc> m_pages;
    // False when a font of the document can be neither read from the file nor found on the system: Poppler's
    // renderers then draw its text through a font they never loaded (the painter output crashes), so the
    // pages are read without their drawn objects (no figures, no image coverage), their text still whole.
    bool m_objectsReadable = true;
};

PopplerDocument::PopplerDocument(QByteArray bytes, std::unique_ptr<Poppler::Document> document)
    : m_bytes(std::move(bytes))
    , m_document(std::move(document))
    // The stream reads the bytes in place and is the document's to delete.
    , m_pages(std::make_unique<PDFDoc>(new MemStream(m_bytes.constData(), 0, m_bytes.size(), Object(objNull))))
{
    m_document->setRenderBackend(Poppler::Document::SplashBackend);
}

PdfOpenDocument::Opened openWithPoppler(const QByteArray& bytes)
{
    // Poppler tells of every fault it mends in a damaged file on the standard error; the reader reports
    // what the person needs to know itself.
    static const bool quiet = [] {
        Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
        return true;
    }();
    (void)quiet;
    // Poppler keeps the bytes (shared, not copied) for as long as the document is open.
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document)
        return { nullptr, pdfDamagedMessage() };
    if (document->isLocked())
        return { nullptr, pdfPasswordMessage() };
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    // Every font of every page once (the scan reports each font on the first page that uses it).
    bool objectsReadable = true;
    const std::unique_ptr<Poppler::FontIterator> fonts = document->newFontIterator();
    while (fonts && fonts->hasNext() && objectsReadable) {
        for (const Poppler::FontInfo& font : fonts->next()) {
            if (!font.isEmbedded() && font.file().isEmpty() && font.type() != Poppler::FontInfo::Type3)
                objectsReadable = false;
        }
    }
    if (!objectsReadable)
        qDebug("PDF: a font is neither in the file nor on the system; the pages are read without their pictures");
    auto opened = std::make_unique<PopplerDocument>(bytes, std::move(document));
    if (!opened->ok())
        return { nullptr, pdfDamagedMessage() };
    opened->setObjectsReadable(objectsReadable);
    return { std::move(opened), std::nullopt };
}

int PopplerDocument::pageCount() const
{
    return std::max(0, std::min(m_document->numPages(), m_pages->getNumPages()));
}

PdfPageContent PopplerDocument::readPage(int index) const
{
    std::unique_ptr<Poppler::Page> page = index >= 0 && index < pageCount() ? m_document->page(index) : nullptr;
    if (!page || !m_pages->getPage(index + 1))
        return pdfPlaceholderPage(index);
    // Poppler gives the page's size before its rotation; its text and drawing come as displayed.
    const bool turned
        = page->orientation() == Poppler::Page::Landscape || page->orientation() == Poppler::Page::Seascape;
    const QSizeF size = turned ? page->pageSizeF().transposed() : page->pageSizeF();
    if (!pageSideReadable(size.width()) || !pageSideReadable(size.height()))
        return pdfPlaceholderPage(index);

    PdfPageContent content;
    content.index = index;
    content.width = size.width();
    content.height = size.height();

    // The text layer as Poppler's Qt binding and pdftotext make it: 72 dpi, the page's own rotation, its crop
    // box, its annotations drawn.
    PageReader reader;
    m_pages->displayPage(&reader, index + 1, 72, 72, 0, false, false, false);
    const std::unique_ptr<TextWordList> words = reader.makeWordList();
    content.chars = pageCharacters(*words);
    if (!m_objectsReadable) {
        reader.drawings.clear();
        reader.images.clear();
    }

    std::vector<PdfRect>& drawings = reader.drawings;
    std::erase_if(drawings, [&](const PdfRect& box) { return isGlyphInk(box, content.chars); });
    const std::vector<PdfImageObject>& images = reader.images;
    const double pageArea = content.width * content.height;
    for (const PdfImageObject& image : images)
        content.imageCoverage = std::max(content.imageCoverage, image.box.area() / pageArea);

    const auto render = [&](const PdfRect& region, const PdfRenderSize& pixels) {
        const double dpi = 72 * pixels.scale;
        return page->renderToImage(dpi, dpi, int(std::lround(region.left * pixels.scale)),
            int(std::lround(region.top * pixels.scale)), pixels.pixelWidth, pixels.pixelHeight);
    };
    // Poppler's Qt binding reads no structure tree, so figures take their alt texts from their captions only.
    content.figures = cutPdfFigures(drawings, images, content.chars, {}, content.width, content.height, render);
    return content;
}

} // namespace

} // namespace pelmora

/// The module's one entry: opens `bytes` as a PDF document into `out`.
extern "C" __attribute__((visibility("default"))) void pelmora_pdf_open(
    const QByteArray* bytes, pelmora::PdfOpenDocument::Opened* out)
{
    *out = pelmora::openWithPoppler(*bytes);
}
