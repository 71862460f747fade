// The PDF engine's binding to Poppler, a module beside the App library that is loaded the first time a PDF
// file is read: Poppler and the libraries it brings (NSS, its image codecs) are mapped by no process that
// imports no PDF file.

#include "documents/pdf_engine.h"

#include "documents/pdf_figures.h"

#include <QDebug>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <poppler-qt6.h>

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

// A paint device that draws nothing and keeps the boxes of what Poppler draws on it: images, and the paths,
// rectangles, lines and polygons of drawings (glyphs pass by). Its pixels are points, so the boxes are in
// display space.
class ObjectRecorder final : public QPaintEngine {
public:
    ObjectRecorder()
        : QPaintEngine(QPaintEngine::AllFeatures)
    { }

    std::vector<PdfRect> drawings;
    std::vector<PdfImageObject> images;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform)
            m_transform = state.transform();
    }

    void drawImage(const QRectF& target, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
    {
        image(target);
    }
    void drawPixmap(const QRectF& target, const QPixmap&, const QRectF&) override { image(target); }
    void drawTiledPixmap(const QRectF& target, const QPixmap&, const QPointF&) override { image(target); }
    void drawPath(const QPainterPath& path) override { drawing(m_transform.map(path).boundingRect()); }
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            drawing(m_transform.mapRect(rects[i]));
    }
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            drawing(m_transform.mapRect(QRectF(rects[i])));
    }
    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            drawing(m_transform.map(QPolygonF({ lines[i].p1(), lines[i].p2() })).boundingRect());
    }
    void drawLines(const QLine* lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            drawing(m_transform.map(QPolygonF({ QPointF(lines[i].p1()), QPointF(lines[i].p2()) })).boundingRect());
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
    {
        drawing(m_transform.map(QPolygonF(QList<QPointF>(points, points + count))).boundingRect());
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode) override
    {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i)
            polygon << QPointF(points[i]);
        drawing(m_transform.map(polygon).boundingRect());
    }
    void drawEllipse(const QRectF& rect) override { drawing(m_transform.mapRect(rect)); }
    void drawEllipse(const QRect& rect) override { drawing(m_transform.mapRect(QRectF(rect))); }
    void drawPoints(const QPointF*, int) override { }
    void drawPoints(const QPoint*, int) override { }
    void drawTextItem(const QPointF&, const QTextItem&) override { }

private:
    bool roomLeft() const { return int(drawings.size() + images.size()) < recordedObjectCap; }
    void image(const QRectF& target)
    {
        if (!roomLeft())
            return;
        const QRectF box = m_transform.mapRect(target);
        images.push_back({ { box.left(), box.top(), box.right(), box.bottom() }, -1 });
    }
    void drawing(const QRectF& box)
    {
        if (roomLeft() && std::isfinite(box.left()) && std::isfinite(box.top()) && std::isfinite(box.right())
            && std::isfinite(box.bottom()))
            drawings.push_back({ box.left(), box.top(), box.right(), box.bottom() });
    }

    QTransform m_transform;
};

class RecordingDevice final : public QPaintDevice {
public:
    RecordingDevice(int width, int height)
        : m_width(width)
        , m_height(height)
    { }
    ObjectRecorder recorder;
    QPaintEngine* paintEngine() const override { return const_cast<ObjectRecorder*>(&recorder); }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_width;
        case PdmHeight:
            return m_height;
        case PdmWidthMM:
            return int(m_width * 25.4 / 72);
        case PdmHeightMM:
            return int(m_height * 25.4 / 72);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    int m_width;
    int m_height;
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
std::vector<double> pageCharacters(Poppler::Page& page)
{
    std::vector<double> chars;
    bool spaceBefore = false;
    const std::vector<std::unique_ptr<Poppler::TextBox>> words = page.textList();
    for (std::size_t w = 0; w < words.size(); ++w) {
        const Poppler::TextBox& word = *words[w];
        if (w > 0) {
            const Poppler::TextBox& previous = *words[w - 1];
            if (previous.hasSpaceAfter() || previous.nextWord() != &word)
                spaceBefore = true;
        }
        const QList<uint> codes = word.text().toUcs4();
        for (qsizetype i = 0; i < codes.size(); ++i) {
            char32_t code = codes[i];
            if (code == 2 || code == 0xAD || code == 0xFFFE)
                code = U'-';
            if (isPdfBlank(code)) {
                spaceBefore = true;
                continue;
            }
            const QRectF box = word.charBoundingBox(int(i));
            if (!(box.width() > 0) || !(box.height() > 0))
                continue;
            // Poppler gives no font size or weight per character. Its character box spans the font's ascent to
            // its descent at the font's size, so its height stands for the size (0.9 to 1.2 times it, as the
            // font's metrics go); the weight reads as regular.
            const double size = box.height();
            const int flags = (spaceBefore ? pdfSpaceBefore : 0) | (looksUnmapped(code) ? pdfNoUnicodeMapping : 0);
            chars.insert(chars.end(),
                { double(code), box.left(), box.top(), box.right(), box.bottom(), size, 400.0, double(flags) });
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
    PopplerDocument(std::unique_ptr<Poppler::Document> document, bool objectsReadable);
    int pageCount() const override;
    PdfPageContent readPage(int index) const override;

private:
    std::unique_ptr<Poppler::Document> m_document;
    // False when a font of the document can be neither read from the file nor found on the system: Poppler's
    // painter output then draws its text through a font it never loaded and crashes, so the pages are read
    // without their drawn objects (no figures, no image coverage), their text still whole.
    bool m_objectsReadable = true;
};

PopplerDocument::PopplerDocument(std::unique_ptr<Poppler::Document> document, bool objectsReadable)
    : m_document(std::move(document))
    , m_objectsReadable(objectsReadable)
{ }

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
    return { std::unique_ptr<PdfOpenDocument>(new PopplerDocument(std::move(document), objectsReadable)),
        std::nullopt };
}

int PopplerDocument::pageCount() const
{
    return std::max(0, m_document->numPages());
}

PdfPageContent PopplerDocument::readPage(int index) const
{
    std::unique_ptr<Poppler::Page> page = index >= 0 && index < pageCount() ? m_document->page(index) : nullptr;
    if (!page)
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
    content.chars = pageCharacters(*page);

    RecordingDevice device(int(std::ceil(content.width)), int(std::ceil(content.height)));
    if (m_objectsReadable) {
        m_document->setRenderBackend(Poppler::Document::QPainterBackend);
        QPainter painter(&device);
        page->renderToPainter(&painter, 72, 72, -1, -1, -1, -1, Poppler::Page::Rotate0);
    }
    std::vector<PdfRect>& drawings = device.recorder.drawings;
    std::erase_if(drawings, [&](const PdfRect& box) { return isGlyphInk(box, content.chars); });
    const std::vector<PdfImageObject>& images = device.recorder.images;
    const double pageArea = content.width * content.height;
    for (const PdfImageObject& image : images)
        content.imageCoverage = std::max(content.imageCoverage, image.box.area() / pageArea);

    m_document->setRenderBackend(Poppler::Document::SplashBackend);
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
