/*
 * Turns loosely typed stored JSON into option values of the kind each option declares. `valueIn`
 * finds the raw value under the key or an alias and `coerce` normalises it; neither calls the
 * other, so a caller joins them and handles the null pointer in between. The `canonicalOptionKeys`
 * overloads work on a whole map instead and share one helper, which copies the map only once an
 * alias turns up. The input map is left unchanged, and no state is kept between calls.
 */
#include "model/post_option.h"

#include <cmath>

namespace pelmora {

namespace {

// A decimal integer with an optional sign, nothing else; none when it does not fit 64 bits.
std::optional<std::int64_t> parseDecimal(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    // A sign alone has no digits, so it is not read as 0.
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number so that INT64_MIN fits.
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tested before the multiplication, because signed overflow is undefined. With value
        // -922337203685477580, the digit 8 passes and lands exactly on INT64_MIN, while for 9 the
        // limit is -922337203685477579 and the text is refused.
        if (value < (INT64_MIN + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // INT64_MIN has no positive counterpart, so "9223372036854775808" without a minus ends
        // here.
        if (value == INT64_MIN)
            return std::nullopt;
        value = -value;
    }
    return value;
}

// Gives the integer a double stands for: 3.0 becomes 3, 3.5 gives none. The range test has to come
// before the cast, since casting an out-of-range double is undefined behaviour.
std::optional<std::int64_t> wholeDouble(double d)
{
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(d);
}

} // namespace

std::optional<Json> PostOption::coerce(const Json& stored) const
{
    switch (kind) {
    case PostOptionKind::toggle:
        if (stored.is_boolean())
            return stored;
        // The match is exact: "True" or " true" gives none, unlike the other kinds read from text,
        // which trim first.
        if (stored.is_string()) {
            const auto& s = stored.get_ref<const std::string&>();
            if (s == "true")
                return Json(true);
            if (s == "false")
                return Json(false);
        }
        return std::nullopt;
    case PostOptionKind::choice: {
        if (!stored.is_string())
            return std::nullopt;
        const QString value = toQString(stored.get_ref<const std::string&>()).trimmed();
        for (const auto& c : choices) {
            // Case matters here, and the trimmed text is what is returned.
            if (c.value == value)
                return Json(toStd(value));
        }
        return std::nullopt;
    }
    case PostOptionKind::text:
        if (stored.is_string()) {
            const QString value = toQString(stored.get_ref<const std::string&>()).trimmed();
            if (value.isEmpty())
                return std::nullopt;
            return Json(toStd(value));
        }
        // Tested before the signed case, so that a number above INT64_MAX keeps its digits instead
        // of wrapping to a negative one.
        if (stored.is_number_unsigned())
            return Json(std::to_string(stored.get<std::uint64_t>()));
        if (stored.is_number_integer())
            return Json(std::to_string(stored.get<std::int64_t>()));
        if (stored.is_number_float())
            return Json(toStd(doubleText(stored.get<double>())));
        return std::nullopt;
    case PostOptionKind::number:
        // nlohmann counts unsigned numbers as integers too; keep to what fits 64 signed bits.
        if (stored.is_number_unsigned()) {
            if (stored.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
                return std::nullopt;
            return Json(static_cast<std::int64_t>(stored.get<std::uint64_t>()));
        }
        if (stored.is_number_integer())
            return stored;
        if (stored.is_number_float()) {
            if (auto whole = wholeDouble(stored.get<double>()))
                return Json(*whole);
            return std::nullopt;
        }
        if (stored.is_string()) {
            if (auto n = parseDecimal(toQString(stored.get_ref<const std::string&>()).trimmed()))
                return Json(*n);
        }
        return std::nullopt;
    case PostOptionKind::mediaSelection: {
        if (!stored.is_array())
            return std::nullopt;
        // Elements that are not strings or are empty are dropped; order and duplicates stay. ["a",
        // 3, "", "a"] becomes ["a", "a"], and [3] gives none.
        Json ids = Json::array();
        for (const auto& element : stored) {
            if (element.is_string() && !element.get_ref<const std::string&>().empty())
                ids.push_back(element);
        }
        if (ids.empty())
            return std::nullopt;
        return ids;
    }
    }
    return std::nullopt;
}

// The current key wins over the aliases, even when it holds null. The pointer is good only as long
// as `options` lives and that entry is not removed.
const Json* PostOption::valueIn(const Json& options) const
{
    if (!options.is_object())
        return nullptr;
    if (auto it = options.find(toStd(key)); it != options.end())
        return &*it;
    for (const auto& alias : aliases) {
        if (auto it = options.find(toStd(alias)); it != options.end())
            return &*it;
    }
    return nullptr;
}

QString PostOption::labelOf(const QString& value) const
{
    for (const auto& c : choices) {
        if (c.value == value)
            return c.label.isEmpty() ? value : c.label;
    }
    return value;
}

bool PostOption::isOfferedFor(PlatformTier tier) const
{
    return surface != PostOptionSurface::internal && (tiers.isEmpty() || tiers.contains(tier));
}

QString PostOption::toString() const
{
    return QStringLiteral("PostOption(") + key + u')';
}

namespace {

// The moved map, or none when no alias occurs in it.
std::optional<Json> movedToCurrentKeys(const QList<PostOption>& options, const Json& map)
{
    std::optional<Json> copy;
    if (!map.is_object())
        return copy;
    for (const auto& option : options) {
        for (const auto& alias : option.aliases) {
            const std::string legacy = toStd(alias);
            // Once a copy exists, later aliases are looked up there, so they see the earlier
            // moves. For key "b" with aliases "a" and "c", {"a": 1, "c": 2} becomes {"b": 1}: the
            // 2 finds "b" taken and is dropped.
            const Json& source = copy ? *copy : map;
            const auto it = source.find(legacy);
            if (it == source.end())
                continue;
            if (!copy)
                copy = map;
            // Taken from the copy, not through `it`, which may still point into the caller's map.
            // The erase comes before the check for the current key, so an alias spelled like the
            // key itself keeps its value.
            Json value = std::move((*copy)[legacy]);
            copy->erase(legacy);
            const std::string current = toStd(option.key);
            if (!copy->contains(current))
                (*copy)[current] = std::move(value);
        }
    }
    return copy;
}

} // namespace

// A null pointer is handed back as it is. A new map is allocated only when something moved, so
// callers can compare pointers to detect a change.
std::shared_ptr<const Json> canonicalOptionKeys(const QList<PostOption>& options, std::shared_ptr<const Json> map)
{
    if (!map)
        return map;
    if (auto moved = movedToCurrentKeys(options, *map))
        return std::make_shared<const Json>(std::move(*moved));
    return map;
}

Json canonicalOptionKeys(const QList<PostOption>& options, const Json& map)
{
    if (auto moved = movedToCurrentKeys(options, map))
        return std::move(*moved);
    return map;
}

} // namespace pelmora
