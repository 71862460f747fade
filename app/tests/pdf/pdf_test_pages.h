#pragma once

// Pages written by hand for the layout pass: characters placed like a simple font sets them (each glyph
// half its size wide, as tall as its size), so that a test names the geometry it is about.

#include "documents/pdf_page.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <ostream>
#include <vector>

// Failed expectations show texts as text, not as code units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pelmora::testing {

struct TextStyle {
    double size = 10;
    double weight = 400;
};

/// Writes `text` from (left, top) on one line: each character 0.5 × size wide and size tall, a space
/// 0.25 × size wide and recorded as the next character's space-before flag, as the engine does.
inline void writeText(PdfPageContent& page, double left, double top, const QString& text, TextStyle style = {})
{
    double x = left;
    bool spaceBefore = false;
    for (const char32_t code : text.toUcs4()) {
        if (code == U' ') {
            x += 0.25 * style.size;
            spaceBefore = true;
            continue;
        }
        const double width = 0.5 * style.size;
        page.chars.insert(page.chars.end(),
            { double(code), x, top, x + width, top + style.size, style.size, style.weight,
                spaceBefore ? double(pdfSpaceBefore) : 0.0 });
        spaceBefore = false;
        x += width;
    }
}

/// A page of the given size and index, without characters.
inline PdfPageContent blankPage(int index, double width = 612, double height = 792)
{
    PdfPageContent page;
    page.index = index;
    page.width = width;
    page.height = height;
    return page;
}

/// A figure at the box, with its own bytes and fingerprint.
inline PdfFigure figureAt(double left, double top, double right, double bottom, std::uint32_t fingerprint,
    const QString& mimeType = QStringLiteral("image/png"))
{
    PdfFigure figure;
    figure.left = left;
    figure.top = top;
    figure.right = right;
    figure.bottom = bottom;
    figure.bytes = QByteArray::number(fingerprint);
    figure.mimeType = mimeType;
    figure.fingerprint = fingerprint;
    return figure;
}

} // namespace pelmora::testing
