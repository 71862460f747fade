#include "util/json.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace pelmora {

namespace {

void appendEscapedString(std::string& out, const std::string& s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xf];
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        // A multi-byte sequence: copy it when it is well-formed UTF-8, else write U+FFFD for its first byte.
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if ((c & 0xe0) == 0xc0) {
            len = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            len = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xc0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        if (ok) {
            const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
            ok = !overlong && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
        }
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    out += '"';
}

// Python's repr of a float: shortest round-trip digits, fixed notation while the decimal point sits
// within -4 < point <= 16, a ".0" on whole values, else d.ddde±XX.
void appendDouble(std::string& out, double d)
{
    if (!std::isfinite(d)) {
        // Not representable in JSON; written as null so that the document stays readable.
        out += "null";
        return;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = false;
    if (!sci.empty() && sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    const auto ePos = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, ePos)) {
        if (ch != '.')
            digits += ch;
    }
    int exponent = 0;
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int point = exponent + 1; // digits before the decimal point
    if (negative)
        out += '-';
    const int nd = static_cast<int>(digits.size());
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (point >= nd) {
            out += digits;
            out.append(static_cast<std::size_t>(point - nd), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out += '.';
            out.append(digits, static_cast<std::size_t>(point));
        }
        return;
    }
    out += digits[0];
    if (nd > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int ae = std::abs(exponent);
    if (ae < 10)
        out += '0';
    out += std::to_string(ae);
}

void appendValue(std::string& out, const Json& v, int depth)
{
    switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        return;
    case Json::value_t::number_float:
        appendDouble(out, v.get<double>());
        return;
    case Json::value_t::string:
        appendEscapedString(out, v.get_ref<const std::string&>());
        return;
    case Json::value_t::binary:
        out += "null";
        return;
    case Json::value_t::array: {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& element : v) {
            if (!first)
                out += ",\n";
            first = false;
            out.append(static_cast<std::size_t>(depth + 1) * 2, ' ');
            appendValue(out, element, depth + 1);
        }
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += ']';
        return;
    }
    case Json::value_t::object: {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out += ",\n";
            first = false;
            out.append(static_cast<std::size_t>(depth + 1) * 2, ' ');
            appendEscapedString(out, it.key());
            out += ": ";
            appendValue(out, it.value(), depth + 1);
        }
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += '}';
        return;
    }
    }
}

QString quotedKey(std::string_view key)
{
    return u'"' + toQString(key) + u'"';
}

} // namespace

std::string encodeJson(const Json& value)
{
    std::string out;
    appendValue(out, value, 0);
    return out;
}

QString doubleText(double value)
{
    std::string out;
    appendDouble(out, value);
    return toQString(out);
}

QByteArray encodeJsonBytes(const Json& value)
{
    const std::string text = encodeJson(value);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

Json decodeJson(std::string_view text, const QString& what)
{
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        throw JsonReadException(
            QStringLiteral("Could not read %1: it is not valid JSON (the text breaks off or goes wrong at byte %2).")
                .arg(what)
                .arg(e.byte));
    }
}

QString jsonTypeWords(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::boolean: return QStringLiteral("true or false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return QStringLiteral("a whole number");
    case Json::value_t::number_float: return QStringLiteral("a number with a fraction");
    case Json::value_t::string: return QStringLiteral("text");
    case Json::value_t::array: return QStringLiteral("a list");
    case Json::value_t::object: return QStringLiteral("an object");
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
    }
    return QStringLiteral("an unknown value");
}

JsonObjectReader::JsonObjectReader(const Json& value, QString what)
    : m_value(&value)
    , m_what(std::move(what))
{
    if (!value.is_object()) {
        throw JsonReadException(QStringLiteral("Could not read %1: it must be an object, but it is %2.")
                                    .arg(m_what, jsonTypeWords(value)));
    }
}

void JsonObjectReader::fail(std::string_view key, const QString& problem) const
{
    throw JsonReadException(QStringLiteral("Could not read %1: the key %2 %3.").arg(m_what, quotedKey(key), problem));
}

void JsonObjectReader::failType(std::string_view key, const Json& value, const QString& expected) const
{
    fail(key, QStringLiteral("must be %1, but it is %2").arg(expected, jsonTypeWords(value)));
}

const Json* JsonObjectReader::find(std::string_view key) const
{
    const auto it = m_value->find(key);
    if (it == m_value->end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json* JsonObjectReader::findOfType(std::string_view key, Json::value_t type) const
{
    const Json* v = find(key);
    if (v && v->type() != type)
        failType(key, *v, type == Json::value_t::array ? QStringLiteral("a list") : QStringLiteral("an object"));
    return v;
}

namespace {

// How a present value of each type is read; a value of another type fails the record.
template <typename T>
T readPresentField(const JsonObjectReader& r, std::string_view key, const Json& v)
{
    if constexpr (std::is_same_v<T, QString>) {
        if (!v.is_string())
            r.failType(key, v, QStringLiteral("text"));
        return toQString(v.get_ref<const std::string&>());
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        if (v.is_number_unsigned()) {
            if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
                r.fail(key, QStringLiteral("holds a number that is too large"));
            return static_cast<std::int64_t>(v.get<std::uint64_t>());
        }
        if (!v.is_number_integer())
            r.failType(key, v, QStringLiteral("a whole number"));
        return v.get<std::int64_t>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (!v.is_number())
            r.failType(key, v, QStringLiteral("a number"));
        return v.get<double>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean())
            r.failType(key, v, QStringLiteral("true or false"));
        return v.get<bool>();
    } else {
        static_assert(std::is_same_v<T, DateTime>);
        const QString text = readPresentField<QString>(r, key, v);
        if (auto t = DateTime::tryParse(text))
            return *t;
        r.fail(key, QStringLiteral("holds \"%1\", which is not a time stamp").arg(text));
    }
}

// A missing or null key gives none.
template <typename T>
std::optional<T> readOptionalField(const JsonObjectReader& r, std::string_view key)
{
    if (const Json* v = r.find(key))
        return readPresentField<T>(r, key, *v);
    return std::nullopt;
}

template <typename T>
T readRequiredField(const JsonObjectReader& r, std::string_view key)
{
    if (auto v = readOptionalField<T>(r, key))
        return *std::move(v);
    r.fail(key, QStringLiteral("is missing"));
}

} // namespace

std::optional<QString> JsonObjectReader::optionalString(std::string_view key) const
{
    return readOptionalField<QString>(*this, key);
}

QString JsonObjectReader::requiredString(std::string_view key) const
{
    return readRequiredField<QString>(*this, key);
}

QString JsonObjectReader::string(std::string_view key, const QString& fallback) const
{
    return optionalString(key).value_or(fallback);
}

std::optional<std::int64_t> JsonObjectReader::optionalInteger(std::string_view key) const
{
    return readOptionalField<std::int64_t>(*this, key);
}

std::int64_t JsonObjectReader::requiredInteger(std::string_view key) const
{
    return readRequiredField<std::int64_t>(*this, key);
}

std::int64_t JsonObjectReader::integer(std::string_view key, std::int64_t fallback) const
{
    return optionalInteger(key).value_or(fallback);
}

std::optional<double> JsonObjectReader::optionalNumber(std::string_view key) const
{
    return readOptionalField<double>(*this, key);
}

double JsonObjectReader::requiredNumber(std::string_view key) const
{
    return readRequiredField<double>(*this, key);
}

double JsonObjectReader::number(std::string_view key, double fallback) const
{
    return optionalNumber(key).value_or(fallback);
}

std::optional<bool> JsonObjectReader::optionalBoolean(std::string_view key) const
{
    return readOptionalField<bool>(*this, key);
}

bool JsonObjectReader::requiredBoolean(std::string_view key) const
{
    return readRequiredField<bool>(*this, key);
}

bool JsonObjectReader::boolean(std::string_view key, bool fallback) const
{
    return optionalBoolean(key).value_or(fallback);
}

std::optional<DateTime> JsonObjectReader::optionalTime(std::string_view key) const
{
    return readOptionalField<DateTime>(*this, key);
}

DateTime JsonObjectReader::requiredTime(std::string_view key) const
{
    return readRequiredField<DateTime>(*this, key);
}

QString JsonObjectReader::stringElement(const Json& value, std::string_view key, qsizetype index) const
{
    if (!value.is_string()) {
        fail(key, QStringLiteral("must hold only text, but its item %1 is %2").arg(index + 1).arg(jsonTypeWords(value)));
    }
    return toQString(value.get_ref<const std::string&>());
}

QStringList JsonObjectReader::stringList(std::string_view key) const
{
    return list(key, [&](const Json& v, qsizetype i) { return stringElement(v, key, i); });
}

Json toJson(const QStringList& list)
{
    Json array = Json::array();
    for (const auto& s : list)
        array.push_back(toStd(s));
    return array;
}

} // namespace pelmora
