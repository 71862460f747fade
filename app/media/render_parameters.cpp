#include "media/render_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

Json canonicalDouble(double x)
{
    if (!std::isfinite(x))
        return nullptr;
    const double scaled = x * 10000.0;
    // So large that it has no fraction to round: it is already whole.
    const double rounded = std::isfinite(scaled) ? std::round(scaled) / 10000.0 : x;
    // A whole number within the integers' range is written as that integer; one beyond it stays a double
    // (both sides of a comparison make the same choice).
    constexpr double limit = 9.0e18;
    if (rounded == std::floor(rounded) && std::fabs(rounded) < limit)
        return static_cast<std::int64_t>(rounded);
    return rounded;
}

} // namespace

Json canonicalRenderParameters(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        std::vector<std::pair<QString, const Json::object_t::value_type*>> entries;
        entries.reserve(value.size());
        for (const auto& entry : value.get_ref<const Json::object_t&>())
            entries.emplace_back(toQString(entry.first), &entry);
        // QString's operator< compares UTF-16 code units, which is the order the stored parameters use.
        std::stable_sort(
            entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Json out = Json::object();
        for (const auto& [key, entry] : entries)
            out[entry->first] = canonicalRenderParameters(entry->second);
        return out;
    }
    case Json::value_t::array: {
        Json out = Json::array();
        for (const auto& element : value)
            out.push_back(canonicalRenderParameters(element));
        return out;
    }
    case Json::value_t::number_float:
        return canonicalDouble(value.get<double>());
    default:
        return value;
    }
}

bool renderParametersEqual(const std::optional<Json>& a, const std::optional<Json>& b)
{
    if (!a || !b)
        return !a && !b;
    // Comparing the canonical values is comparing their JSON texts: keys are in one order and numbers in one
    // form, so equal texts are exactly equal values. (The values keep strings byte for byte, where a text
    // would turn any invalid UTF-8 into one replacement character.)
    return canonicalRenderParameters(*a) == canonicalRenderParameters(*b);
}

QString stableHash(QStringView text)
{
    std::uint32_t hash = 0x811C9DC5u;
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 16777619u;
    }
    return QString::number(hash, 16);
}

} // namespace pelmora
