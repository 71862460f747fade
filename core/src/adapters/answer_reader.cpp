/*
 * Turns single values of a parsed JSON answer into optional C++ values, testing the stored type
 * before reading so that an unexpected type ends as nullopt. `member` yields a pointer into the
 * caller's tree or null, and the readers accept that null, so lookup and conversion chain without
 * a check in between. The number readers differ in how much they admit, from JSON numbers alone to
 * numeric text. No state passes from one call to the next.
 */
#include "adapters/answer_reader.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace pelmora::answer {

const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    // The result points into `object`, so it is valid only while that object lives and the member
    // stays in place.
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json& field(const Json& object, const char* key)
{
    // Static because the function returns a reference: the shared null must outlive the call.
    static const Json none;
    const Json* value = member(object, key);
    return value ? *value : none;
}

Json object(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value && value->is_object() ? *value : Json::object();
}

std::optional<QString> text(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return toQString(value->get_ref<const std::string&>());
}

std::optional<QString> nonEmptyText(const Json* value)
{
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty())
        return std::nullopt;
    return toQString(value->get_ref<const std::string&>());
}

std::optional<std::int64_t> wholeNumber(const Json* value)
{
    if (!value)
        return std::nullopt;
    // Unsigned values are tested first because `is_number_integer` is true for them too.
    // 9223372036854775808, one past the signed maximum, gives none here instead of wrapping to a
    // negative number.
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double d = std::trunc(value->get<double>());
        // Past 9e18 the cast would leave the 64-bit range.
        if (!std::isfinite(d) || std::abs(d) > 9.0e18)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::int64_t> integer(const Json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return wholeNumber(value);
    if (value->is_string()) {
        // The pattern must cover the whole trimmed text: " +42 " reads as 42, while "4.2" and an
        // empty text give none.
        static const QRegularExpression digits(QStringLiteral("\\A[+-]?[0-9]+\\z"));
        const QString t = toQString(value->get_ref<const std::string&>()).trimmed();
        if (!digits.match(t).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok, 10);
        // Text made only of digits can still be too large for 64 bits, which only the conversion
        // notices.
        if (!ok)
            return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    return std::nullopt;
}

std::optional<bool> flag(const Json* value)
{
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<QString> id(const Json* value)
{
    if (value && value->is_number())
        return toQString(value->dump());
    return nonEmptyText(value);
}

std::optional<std::int64_t> graphInteger(const Json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    QString text;
    if (value->is_string())
        text = toQString(value->get<std::string>());
    else if (!value->is_null())
        text = toQString(value->dump());
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}

std::optional<QString> graphText(const Json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return nonEmptyText(value);
    if (value->is_number_integer())
        return QString::number(value->get<std::int64_t>());
    if (value->is_number())
        return toQString(value->dump());
    return std::nullopt;
}

std::optional<QString> anyText(const Json* value)
{
    if (!value || value->is_null())
        return std::nullopt;
    const QString out = value->is_string() ? toQString(value->get<std::string>()) : toQString(value->dump());
    return out.isEmpty() ? std::nullopt : std::optional<QString>(out);
}

} // namespace pelmora::answer
