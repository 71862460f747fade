#pragma once

// What the PDF engine reads from one page: plain owned data, free of any engine handle, so that it crosses
// from the engine's worker to the layout pass as it is. Geometry is in display space: points, origin at the
// top-left corner of the page as displayed (its rotation and crop box applied), x to the right, y down.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace pelmora {

/// A rectangle in display space.
struct PdfRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    /// Zero for an empty or inverted rectangle.
    double area() const;
    /// The union of both.
    PdfRect united(const PdfRect& other) const;
};

/// A picture cut from a page: a raster image or a cluster of drawings, rendered and encoded.
struct PdfFigure {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    QByteArray bytes;
    /// "image/jpeg" for a region holding a raster image, else "image/png".
    QString mimeType;
    /// A hash of the rendered pixels that ignores their lowest three colour bits, so that one logo drawn on
    /// many pages is recognised as one.
    std::uint32_t fingerprint = 0;
    std::optional<QString> alt;
};

/// One page as the engine read it.
struct PdfPageContent {
    int index = 0;
    double width = 0;
    double height = 0;
    /// Eight values per character, in the engine's text order: the code point, left, top, right and
    /// bottom of its box, its font size, its font weight and its flags (PdfCharFlag).
    std::vector<double> chars;
    /// Sorted by top, then left.
    std::vector<PdfFigure> figures;
    /// The largest share of the page's area covered by one image (0 when there is none).
    double imageCoverage = 0;
};

/// The slots of a character record in PdfPageContent::chars.
enum PdfCharSlot : int {
    pdfCharCode = 0,
    pdfCharLeft = 1,
    pdfCharTop = 2,
    pdfCharRight = 3,
    pdfCharBottom = 4,
    pdfCharSize = 5,
    pdfCharWeight = 6,
    pdfCharFlags = 7,
    pdfCharValues = 8,
};

/// The flag bits of a character record.
enum PdfCharFlag : int {
    /// One or more blanks stood before this character in the engine's text order.
    pdfSpaceBefore = 1,
    /// The font has no Unicode mapping for the character's glyph.
    pdfNoUnicodeMapping = 2,
};

/// The sentences a PDF that cannot be opened gets.
QString pdfPasswordMessage();
QString pdfDamagedMessage();

} // namespace pelmora
