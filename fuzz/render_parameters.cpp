// Render parameters as they come back from storage or another device: any JSON text, compared in canonical
// form. The canonical form is a fixed point, equal to its value, survives the stored text form, has its
// keys in UTF-16 order and holds no non-finite or non-four-decimal double; the hash of the text is short
// lower-case hexadecimal.

#include "support/fuzz_support.h"

#include "media/render_parameters.h"

#include <cmath>

using namespace pelmora;
using fuzz::check;

namespace {

void checkCanonical(const Json& value)
{
    if (value.is_object()) {
        QString previous;
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            const QString k = toQString(key);
            check(first || previous <= k, "keys are in UTF-16 order", k);
            previous = k;
            first = false;
            checkCanonical(element);
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            checkCanonical(element);
    } else if (value.is_number_float()) {
        const double x = value.get<double>();
        check(std::isfinite(x), "a canonical double is finite");
        check(x != std::floor(x) || std::fabs(x) >= 9.0e18, "a small whole double is an integer");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::bytesOf(data, size);
    const QString hash = stableHash(fuzz::textOf(data, size));
    check(!hash.isEmpty() && hash.size() <= 8 && hash == hash.toLower(), "the hash is short lower-case hex", hash);

    const std::optional<Json> value = parseJson(text);
    if (!value)
        return 0;
    const Json canonical = canonicalRenderParameters(*value);
    checkCanonical(canonical);
    check(canonicalRenderParameters(canonical) == canonical, "the canonical form is a fixed point",
        toQString(canonical.dump(-1, ' ', false, Json::error_handler_t::replace)));
    check(renderParametersEqual(value, value), "parameters equal themselves");
    check(renderParametersEqual(value, canonical), "parameters equal their canonical form");
    check(!renderParametersEqual(value, std::nullopt), "parameters differ from absent ones");
    const std::optional<Json> stored = parseJson(encodeJson(*value));
    check(stored && renderParametersEqual(value, stored), "parameters survive the stored text form");
    return 0;
}
