#pragma once

#include "util/date_time.h"
#include "util/enum_names.h"
#include "util/exceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Lets QString values go into and come out of JSON directly, as UTF-8 text.
namespace nlohmann {
template <>
struct adl_serializer<QString> {
    template <typename BasicJson>
    static void to_json(BasicJson& j, const QString& s)
    {
        j = s.toStdString();
    }
    template <typename BasicJson>
    static void from_json(const BasicJson& j, QString& s)
    {
        s = QString::fromStdString(j.template get<std::string>());
    }
};
} // namespace nlohmann

namespace pelmora {

/// Every stored document and network payload: keeps key order and tells 3 from 3.0.
using Json = nlohmann::ordered_json;

inline std::string toStd(const QString& text)
{
    return text.toStdString();
}
inline QString toQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

/// The stored text form of a document: two-space indentation, one member per line, ": " after each key,
/// empty lists and objects as "[]" and "{}", non-ASCII written as UTF-8, keys in their order, whole doubles
/// with a fraction ("1.0") and other doubles in their shortest round-trip form (the form of Python's
/// json.dumps(value, indent=2, ensure_ascii=False)). Invalid UTF-8 in a string is written as U+FFFD.
std::string encodeJson(const Json& value);
QByteArray encodeJsonBytes(const Json& value);

/// A floating number in the stored writer's form: shortest round-trip digits, whole values with ".0"
/// ("3.0", "0.8", "1e-05"). Used where a number must read the same in a key or a message as in a file.
QString doubleText(double value);

/// Parses JSON text; throws JsonReadException naming `what` ("posts.json") when it is not valid JSON.
Json decodeJson(std::string_view text, const QString& what);

/// How a JSON value is called in messages ("text", "a whole number", "a list", ...).
QString jsonTypeWords(const Json& value);

/// Reads the keys of one stored record and turns every mismatch into a sentence naming the record and
/// the key. Missing and null keys take their defaults; lists and maps that are null read as empty; a
/// value of the wrong JSON type fails the record; a whole number is a JSON integer (3.0 is not one).
class JsonObjectReader {
public:
    /// `what` names the record for messages, e.g. "the post \"p1\"" or "an account".
    JsonObjectReader(const Json& value, QString what);

    const QString& what() const { return m_what; }
    /// Renames the record once its identity is known, so later messages can name it.
    void setWhat(QString what) { m_what = std::move(what); }
    const Json& json() const { return *m_value; }

    /// The value under the key, or null when the key is missing or null.
    const Json* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }

    QString requiredString(std::string_view key) const;
    std::optional<QString> optionalString(std::string_view key) const;
    QString string(std::string_view key, const QString& fallback = {}) const;

    std::int64_t requiredInteger(std::string_view key) const;
    std::optional<std::int64_t> optionalInteger(std::string_view key) const;
    std::int64_t integer(std::string_view key, std::int64_t fallback) const;

    /// A number: a JSON integer or a double.
    double requiredNumber(std::string_view key) const;
    std::optional<double> optionalNumber(std::string_view key) const;
    double number(std::string_view key, double fallback) const;

    bool requiredBoolean(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    bool boolean(std::string_view key, bool fallback = false) const;

    /// A time stamp in the stored form (tolerant of offsets, no fraction and no zone).
    DateTime requiredTime(std::string_view key) const;
    std::optional<DateTime> optionalTime(std::string_view key) const;

    /// A list under the key (null or missing: empty); `item(const Json&, index)` reads one element.
    template <typename F>
    auto list(std::string_view key, F&& item) const -> QList<decltype(item(std::declval<const Json&>(), qsizetype{}))>
    {
        QList<decltype(item(std::declval<const Json&>(), qsizetype{}))> out;
        if (const Json* v = findOfType(key, Json::value_t::array)) {
            out.reserve(static_cast<qsizetype>(v->size()));
            qsizetype i = 0;
            for (const auto& element : *v)
                out.push_back(item(element, i++));
        }
        return out;
    }
    QStringList stringList(std::string_view key) const;

    /// The members of an object under the key in stored order (null or missing: none);
    /// `member(const QString& name, const Json& value)` is called for each.
    template <typename F>
    void forEachMember(std::string_view key, F&& member) const
    {
        if (const Json* v = findOfType(key, Json::value_t::object)) {
            for (auto it = v->begin(); it != v->end(); ++it)
                member(toQString(it.key()), it.value());
        }
    }
    /// An object under the key, or none when missing or null.
    const Json* optionalObject(std::string_view key) const { return findOfType(key, Json::value_t::object); }

    /// Strict reading: a name the table does not have fails the record.
    template <typename E>
    E requiredEnum(std::string_view key) const
    {
        return strictName<E>(key, requiredString(key));
    }
    template <typename E>
    std::optional<E> optionalEnum(std::string_view key) const
    {
        if (auto name = optionalString(key))
            return strictName<E>(key, *name);
        return std::nullopt;
    }
    template <typename E>
    E strictEnum(std::string_view key, E fallback) const
    {
        return optionalEnum<E>(key).value_or(fallback);
    }
    /// Fallback reading: a name the table does not have gives the fallback (so does a missing key).
    template <typename E>
    E fallbackEnum(std::string_view key, E fallback) const
    {
        if (auto name = optionalString(key))
            return enumFromName<E>(*name).value_or(fallback);
        return fallback;
    }

    /// Element readers for `list`.
    QString stringElement(const Json& value, std::string_view key, qsizetype index) const;
    /// A nested record's name: "the target 2 of the post \"p1\"" style wording is the caller's.
    [[noreturn]] void fail(std::string_view key, const QString& problem) const;
    [[noreturn]] void failType(std::string_view key, const Json& value, const QString& expected) const;

private:
    const Json* findOfType(std::string_view key, Json::value_t type) const;
    template <typename E>
    E strictName(std::string_view key, const QString& name) const
    {
        if (auto v = enumFromName<E>(name))
            return *v;
        fail(key, QStringLiteral("has the unknown value \"%1\" (expected one of: %2)").arg(name, enumNameList<E>()));
    }

    const Json* m_value;
    QString m_what;
};

/// The object writer of a stored record: keeps insertion order and states the omission rules once.
class JsonObjectWriter {
public:
    JsonObjectWriter() : m_json(Json::object()) {}

    JsonObjectWriter& set(std::string_view key, Json value)
    {
        m_json[std::string(key)] = std::move(value);
        return *this;
    }
    JsonObjectWriter& set(std::string_view key, const QString& value) { return set(key, Json(toStd(value))); }
    JsonObjectWriter& set(std::string_view key, const char* value) { return set(key, Json(value)); }
    JsonObjectWriter& set(std::string_view key, const DateTime& value) { return set(key, value.toTimestamp()); }
    template <typename E>
        requires std::is_enum_v<E>
    JsonObjectWriter& set(std::string_view key, E value)
    {
        return set(key, Json(std::string(enumNameView(value))));
    }
    /// Writes the key only when the value is present.
    template <typename T>
    JsonObjectWriter& setIf(std::string_view key, const std::optional<T>& value)
    {
        if (value)
            set(key, *value);
        return *this;
    }
    /// Writes the key only when the flag is true.
    JsonObjectWriter& setIfTrue(std::string_view key, bool value)
    {
        if (value)
            set(key, Json(true));
        return *this;
    }
    /// Writes the key only when the text is not empty.
    JsonObjectWriter& setIfNotEmpty(std::string_view key, const QString& value)
    {
        if (!value.isEmpty())
            set(key, value);
        return *this;
    }
    /// Writes the list only when it is not empty; `item` turns one element into JSON.
    template <typename C, typename F>
    JsonObjectWriter& setListIfNotEmpty(std::string_view key, const C& items, F&& item)
    {
        if (!items.empty())
            setList(key, items, std::forward<F>(item));
        return *this;
    }
    template <typename C, typename F>
    JsonObjectWriter& setList(std::string_view key, const C& items, F&& item)
    {
        Json array = Json::array();
        for (const auto& element : items)
            array.push_back(item(element));
        return set(key, std::move(array));
    }

    Json take() { return std::move(m_json); }

private:
    Json m_json;
};

Json toJson(const QStringList& list);

} // namespace pelmora
