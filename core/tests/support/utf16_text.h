#pragma once

#include <QString>

#include <string>

namespace pelmora::testing {

/// The text of a UTF-16 literal, every code unit kept: not QString::fromUtf16, which drops a leading U+FEFF.
inline QString u(const char16_t* text)
{
    return QString(
        reinterpret_cast<const QChar*>(text), static_cast<qsizetype>(std::char_traits<char16_t>::length(text)));
}

} // namespace pelmora::testing
