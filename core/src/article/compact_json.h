#pragma once

#include "util/json.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

/// Writes one JSON document straight to its compact text, the bytes `Json::dump()` gives for the same
/// document built as a tree (no spaces, members in the order written, text escaped as dump escapes it):
/// the renderers that send JSON write their bodies through this instead of building and freeing a tree of
/// small allocations for every block. Lists and objects nest at most 64 deep.
class CompactJson {
public:
    /// Appends to `text`, which is trimmed to what was written when the writer goes away.
    explicit CompactJson(std::string& text)
        : m_out(text)
    { }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    /// A member's name; its value comes next.
    void key(std::string_view name)
    {
        separate();
        m_out.putString(name);
        m_out.put(':');
        m_afterKey = true;
    }

    void value(QStringView text)
    {
        separate();
        m_out.putString(text);
    }
    void value(const QString& text) { value(QStringView(text)); }
    void value(std::string_view utf8)
    {
        separate();
        m_out.putString(utf8);
    }
    void value(const char* utf8) { value(std::string_view(utf8)); }
    void value(const std::string& utf8) { value(std::string_view(utf8)); }
    void value(std::int64_t number);
    void value(std::uint64_t number);
    void value(int number) { value(static_cast<std::int64_t>(number)); }
    /// A value held as a tree (a network's own attributes), written as dump writes it.
    void value(const Json& tree);
    /// A value already written as compact JSON text by another writer.
    void rawValue(std::string_view json)
    {
        separate();
        m_out.put(json);
    }

    template<typename Value> void member(std::string_view name, const Value& v)
    {
        key(name);
        value(v);
    }

private:
    void separate()
    {
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        if (m_depth > 0 && (m_filled >> (m_depth - 1) & 1U) != 0)
            m_out.put(',');
        if (m_depth > 0)
            m_filled |= std::uint64_t { 1 } << (m_depth - 1);
    }
    void open(char bracket)
    {
        separate();
        m_out.put(bracket);
        ++m_depth;
        m_filled &= ~(std::uint64_t { 1 } << (m_depth - 1));
    }
    void close(char bracket)
    {
        m_out.put(bracket);
        --m_depth;
    }

    StoredText m_out;
    // Bit d - 1: the list or object at depth d already holds an element.
    std::uint64_t m_filled = 0;
    int m_depth = 0;
    bool m_afterKey = false;
};

} // namespace pelmora
