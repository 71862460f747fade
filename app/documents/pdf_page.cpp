/*
 * Rectangle arithmetic for page geometry, and the fixed messages for files that cannot be opened.
 */
#include "documents/pdf_page.h"

#include <algorithm>

namespace pelmora {

double PdfRect::area() const
{
    // Each side is clamped separately: a box inverted both ways, -2 by -3, would otherwise
    // multiply to 6.
    return std::max(0.0, right - left) * std::max(0.0, bottom - top);
}

PdfRect PdfRect::united(const PdfRect& other) const
{
    return { std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
        std::max(bottom, other.bottom) };
}

QString pdfPasswordMessage()
{
    return QStringLiteral("This PDF is protected by a password. Open it in a PDF reader, save a copy without the "
                          "password, and try again.");
}

QString pdfDamagedMessage()
{
    return QStringLiteral("This PDF is damaged or is not a PDF file.");
}

} // namespace pelmora
