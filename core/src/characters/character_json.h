#pragma once

#include "util/json.h"

#include <QString>

#include <optional>

namespace pelmora::characters_detail {

/// JavaScript's white space (`\s`): the ASCII spaces, NBSP, U+1680, U+2000–U+200A, the line and
/// paragraph separators, U+202F, U+205F, U+3000 and the byte order mark.
constexpr bool isJsWhitespace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

/// A JSON number that is a Unicode scalar value (a whole number up to U+10FFFF, not a surrogate).
std::optional<char32_t> codePointOf(const Json& value);

/// A JSON value taken as text: a string as it is, anything else in its JSON form.
QString jsonAsText(const Json& value);

} // namespace pelmora::characters_detail
