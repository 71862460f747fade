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
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

/// Every stored document and network payload: keeps key order and tells 3 from 3.0.
using Json = nlohmann::ordered_json;

/// UTF-16 to UTF-8, byte for byte what QString::toStdString gives (a lone surrogate becomes "?"), in one
/// allocation: records turn every text into UTF-8 when they are written.
std::string toStd(QStringView text);
inline std::string toStd(const QString& text)
{
    return toStd(QStringView(text));
}
/// UTF-8 to QString, keeping a leading U+FEFF (QString::fromUtf8 would take it for a byte-order mark and drop it).
inline QString toQString(std::string_view utf8)
{
    if (utf8.size() >= 3 && utf8.substr(0, 3) == "\xEF\xBB\xBF")
        return QChar(0xFEFF) + QString::fromUtf8(utf8.data() + 3, static_cast<qsizetype>(utf8.size() - 3));
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace pelmora

// Lets QString values go into and come out of JSON directly, as UTF-8 text.
namespace nlohmann {
template<> struct adl_serializer<QString> {
    template<typename BasicJson> static void to_json(BasicJson& j, const QString& s) { j = pelmora::toStd(s); }
    template<typename BasicJson> static void from_json(const BasicJson& j, QString& s)
    {
        s = pelmora::toQString(j.template get_ref<const std::string&>());
    }
};
} // namespace nlohmann

namespace pelmora {

/// The stored text form of a document: two-space indentation, one member per line, ": " after each key,
/// empty lists and objects as "[]" and "{}", non-ASCII written as UTF-8, keys in their order, whole doubles
/// with a fraction ("1.0") and other doubles in their shortest round-trip form (the form of Python's
/// json.dumps(value, indent=2, ensure_ascii=False)). Invalid UTF-8 in a string is written as U+FFFD.
std::string encodeJson(const Json& value);
QByteArray encodeJsonBytes(const Json& value);

/// A text the stored form is being written into: grown by doubling and written through an index, so that
/// each of the many small pieces of a document costs little more than its copy. The text is trimmed to
/// what was written when this goes away.
class StoredText {
public:
    explicit StoredText(std::string& text)
        : m_text(text)
        , m_used(text.size())
    { }
    ~StoredText() { m_text.resize(m_used); }
    StoredText(const StoredText&) = delete;
    StoredText& operator=(const StoredText&) = delete;

    /// Room for n more bytes, taken with advance().
    char* room(std::size_t n)
    {
        if (m_text.size() - m_used < n) [[unlikely]]
            grow(n);
        return m_text.data() + m_used;
    }
    void advance(std::size_t n) { m_used += n; }
    /// How many bytes the text holds so far.
    std::size_t size() const { return m_used; }
    void put(char c)
    {
        *room(1) = c;
        ++m_used;
    }
    void put(std::string_view piece)
    {
        if (!piece.empty())
            std::memcpy(room(piece.size()), piece.data(), piece.size());
        m_used += piece.size();
    }
    /// A line break and the indent of the level.
    void breakLine(int level)
    {
        const std::size_t spaces = static_cast<std::size_t>(level) * 2;
        char* at = room(spaces + 1);
        *at = '\n';
        std::memset(at + 1, ' ', spaces);
        m_used += spaces + 1;
    }
    /// A JSON string of the UTF-8 text: escaped as the stored form escapes, broken UTF-8 as U+FFFD.
    void putString(std::string_view utf8);
    /// A JSON string of the UTF-16 text: the same bytes as putString(toStd(text)).
    void putString(QStringView text);

private:
    void grow(std::size_t n);

    std::string& m_text;
    std::size_t m_used;
};

/// Appends the stored form of a value that sits `level` levels deep in a document: its inner lines are
/// indented for that depth, its first line is not (the caller writes the indent or key before it).
void appendEncodedJson(std::string& out, const Json& value, int level = 0);
void appendEncodedJson(StoredText& out, const Json& value, int level = 0);

/// A floating number in the stored writer's form: shortest round-trip digits, whole values with ".0"
/// ("3.0", "0.8", "1e-05"). Used where a number must read the same in a key or a message as in a file.
QString doubleText(double value);

/// How deeply lists and objects may nest in JSON this system reads: far more than any document or answer
/// it understands needs, and shallow enough that a value's copy, comparison or text (all recursive) stays
/// well within a thread's stack. A document "[[]]" nests 2 levels; a scalar 0.
inline constexpr int maxJsonNesting = 128;

/// Parses JSON text from outside the process (an answer, a frame, a keychain entry); none when it is not
/// valid JSON, nests deeper than maxJsonNesting or holds a number out of range. Never throws for bad text.
std::optional<Json> parseJson(std::string_view text);

/// Parses stored JSON text; throws JsonReadException naming `what` ("posts.json") when it is not valid
/// JSON, nests deeper than maxJsonNesting or holds a number out of range.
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
    template<typename F>
    auto list(std::string_view key, F&& item) const -> QList<decltype(item(std::declval<const Json&>(), qsizetype {}))>
    {
        QList<decltype(item(std::declval<const Json&>(), qsizetype {}))> out;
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
    template<typename F> void forEachMember(std::string_view key, F&& member) const
    {
        if (const Json* v = findOfType(key, Json::value_t::object)) {
            for (auto it = v->begin(); it != v->end(); ++it)
                member(toQString(it.key()), it.value());
        }
    }
    /// An object under the key, or none when missing or null.
    const Json* optionalObject(std::string_view key) const { return findOfType(key, Json::value_t::object); }

    /// Strict reading: a name the table does not have fails the record.
    template<typename E> E requiredEnum(std::string_view key) const { return strictName<E>(key, requiredString(key)); }
    template<typename E> std::optional<E> optionalEnum(std::string_view key) const
    {
        if (auto name = optionalString(key))
            return strictName<E>(key, *name);
        return std::nullopt;
    }
    template<typename E> E strictEnum(std::string_view key, E fallback) const
    {
        return optionalEnum<E>(key).value_or(fallback);
    }
    /// Fallback reading: a name the table does not have gives the fallback (so does a missing key).
    template<typename E> E fallbackEnum(std::string_view key, E fallback) const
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
    template<typename E> E strictName(std::string_view key, const QString& name) const
    {
        if (auto v = enumFromName<E>(name))
            return *v;
        fail(key, QStringLiteral("has the unknown value \"%1\" (expected one of: %2)").arg(name, enumNameList<E>()));
    }

    const Json* m_value;
    QString m_what;
};

Json toJson(const QStringList& list);

/// The object writer of a stored record: keeps insertion order and states the omission rules once.
/// StoredObjectWriter takes the same calls and writes the stored form of the same object directly, so a
/// record can write its fields once, as a template over the writer, for both.
class JsonObjectWriter {
public:
    /// `expectedKeys`: room made at the first key, so that a record's object grows without moving.
    explicit JsonObjectWriter(std::size_t expectedKeys = 8)
        : m_json(Json::object())
        , m_expected(expectedKeys)
    { }

    JsonObjectWriter& set(std::string_view key, Json value)
    {
        // Appended straight to the members: a record sets each key once, so the map's own lookup with a
        // key made first would only cost time. A key set again still replaces its value in place.
        auto& members = m_json.get_ref<Json::object_t&>();
        for (auto& member : members) {
            if (member.first == key) {
                member.second = std::move(value);
                return *this;
            }
        }
        if (members.capacity() == 0)
            members.reserve(m_expected);
        members.Json::object_t::Container::emplace_back(std::string(key), std::move(value));
        return *this;
    }
    JsonObjectWriter& set(std::string_view key, const QString& value) { return set(key, Json(toStd(value))); }
    JsonObjectWriter& set(std::string_view key, const char* value) { return set(key, Json(value)); }
    JsonObjectWriter& set(std::string_view key, const DateTime& value)
    {
        return set(key, Json(value.toTimestampUtf8()));
    }
    template<typename E>
    requires std::is_enum_v<E> JsonObjectWriter& set(std::string_view key, E value)
    {
        return set(key, Json(std::string(enumNameView(value))));
    }
    /// Writes the key only when the value is present.
    template<typename T> JsonObjectWriter& setIf(std::string_view key, const std::optional<T>& value)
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
    template<typename C, typename F> JsonObjectWriter& setListIfNotEmpty(std::string_view key, const C& items, F&& item)
    {
        if (!items.empty())
            setList(key, items, std::forward<F>(item));
        return *this;
    }
    template<typename C, typename F> JsonObjectWriter& setList(std::string_view key, const C& items, F&& item)
    {
        Json array = Json::array();
        array.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(items.size()));
        for (const auto& element : items)
            array.push_back(item(element));
        return set(key, std::move(array));
    }

    /// A list of texts.
    JsonObjectWriter& setTexts(std::string_view key, const QStringList& texts)
    {
        return set(key, pelmora::toJson(texts));
    }
    /// A nested record, by its toJson().
    template<typename R> JsonObjectWriter& setRecord(std::string_view key, const R& record)
    {
        return set(key, record.toJson());
    }
    /// A list of records, each by its toJson().
    template<typename C> JsonObjectWriter& setRecords(std::string_view key, const C& records)
    {
        return setList(key, records, [](const auto& record) { return record.toJson(); });
    }

    Json take() { return std::move(m_json); }

private:
    Json m_json;
    std::size_t m_expected;
};

/// Writes one object in the stored form straight into a StoredText: exactly the text encodeJson gives
/// for the object a JsonObjectWriter builds with the same calls, without building it. Nested records
/// are written by their `writeStored(StoredObjectWriter&)`. Each key is set once (a JsonObjectWriter
/// would replace a key set again; this writes both). The object starts where the text ends (the caller
/// has written the indent or the key) and sits `level` levels deep; finish() closes it.
class StoredObjectWriter {
public:
    StoredObjectWriter(StoredText& out, int level)
        : m_out(out)
        , m_level(level)
    { }

    StoredObjectWriter& set(std::string_view key, const Json& value)
    {
        member(key);
        appendEncodedJson(m_out, value, m_level + 1);
        return *this;
    }
    StoredObjectWriter& set(std::string_view key, const QString& value)
    {
        member(key);
        m_out.putString(QStringView(value));
        return *this;
    }
    StoredObjectWriter& set(std::string_view key, const char* value)
    {
        member(key);
        m_out.putString(std::string_view(value));
        return *this;
    }
    StoredObjectWriter& set(std::string_view key, const DateTime& value);
    template<typename E>
    requires std::is_enum_v<E> StoredObjectWriter& set(std::string_view key, E value)
    {
        member(key);
        m_out.putString(enumNameView(value));
        return *this;
    }
    template<typename T> StoredObjectWriter& setIf(std::string_view key, const std::optional<T>& value)
    {
        if (value)
            set(key, *value);
        return *this;
    }
    StoredObjectWriter& setIfTrue(std::string_view key, bool value)
    {
        if (value)
            set(key, Json(true));
        return *this;
    }
    StoredObjectWriter& setIfNotEmpty(std::string_view key, const QString& value)
    {
        if (!value.isEmpty())
            set(key, value);
        return *this;
    }
    template<typename C, typename F>
    StoredObjectWriter& setListIfNotEmpty(std::string_view key, const C& items, F&& item)
    {
        if (!items.empty())
            setList(key, items, std::forward<F>(item));
        return *this;
    }
    template<typename C, typename F> StoredObjectWriter& setList(std::string_view key, const C& items, F&& item)
    {
        member(key);
        beginList(items.empty());
        for (const auto& element : items) {
            listItem();
            appendEncodedJson(m_out, item(element), m_level + 2);
        }
        endList(items.empty());
        return *this;
    }
    StoredObjectWriter& setTexts(std::string_view key, const QStringList& texts);
    template<typename R> StoredObjectWriter& setRecord(std::string_view key, const R& record)
    {
        member(key);
        StoredObjectWriter nested(m_out, m_level + 1);
        record.writeStored(nested);
        nested.finish();
        return *this;
    }
    template<typename C> StoredObjectWriter& setRecords(std::string_view key, const C& records)
    {
        member(key);
        beginList(records.empty());
        for (const auto& record : records) {
            listItem();
            StoredObjectWriter nested(m_out, m_level + 2);
            record.writeStored(nested);
            nested.finish();
        }
        endList(records.empty());
        return *this;
    }

    /// Closes the object: "{}" when it got no key.
    void finish();

private:
    void member(std::string_view key);
    void beginList(bool empty);
    void listItem();
    void endList(bool empty);

    StoredText& m_out;
    int m_level;
    bool m_empty = true;
    bool m_firstItem = true;
};

/// Appends a record's stored form, `level` levels deep, written by its writeStored().
template<typename R> void appendStoredRecord(StoredText& out, const R& record, int level)
{
    StoredObjectWriter writer(out, level);
    record.writeStored(writer);
    writer.finish();
}

} // namespace pelmora
