/*
 * Reads code points and text out of decoded JSON values, answering a value that is no code point
 * with nothing instead of an exception.
 */
#include "characters/character_json.h"

#include <cmath>

namespace pelmora::characters_detail {

std::optional<char32_t> codePointOf(const Json& value)
{
    std::int64_t number = 0;
    if (value.is_number_integer()) {
        number = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        // The range is tested before the cast because converting an out-of-range double to an
        // integer is undefined; 65.0 passes as 65, 65.5 does not.
        if (!std::isfinite(d) || std::floor(d) != d || d < 0 || d > 0x10FFFF)
            return std::nullopt;
        number = static_cast<std::int64_t>(d);
    } else {
        return std::nullopt;
    }
    if (number < 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF))
        return std::nullopt;
    return static_cast<char32_t>(number);
}

QString jsonAsText(const Json& value)
{
    if (value.is_string())
        return toQString(value.get_ref<const std::string&>());
    return toQString(value.dump());
}

} // namespace pelmora::characters_detail
