#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace pelmora {

/// A map from text to values that keeps its entries in insertion order, as the stored JSON maps do.
/// Small by nature (a post's media ids), so lookups walk the list.
template<typename V> class TextKeyedMap {
public:
    using Entry = std::pair<QString, V>;

    TextKeyedMap() = default;
    TextKeyedMap(std::initializer_list<Entry> entries)
    {
        for (const auto& [k, v] : entries)
            insert(k, v);
    }

    /// The value under the key, or null.
    const V* find(const QString& key) const
    {
        for (const auto& e : m_entries) {
            if (e.first == key)
                return &e.second;
        }
        return nullptr;
    }
    bool contains(const QString& key) const { return find(key) != nullptr; }
    /// Sets the value; a key already there keeps its place.
    void insert(const QString& key, V value)
    {
        for (auto& e : m_entries) {
            if (e.first == key) {
                e.second = std::move(value);
                return;
            }
        }
        m_entries.append({ key, std::move(value) });
    }

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

    friend bool operator==(const TextKeyedMap&, const TextKeyedMap&) = default;

private:
    QList<Entry> m_entries;
};

} // namespace pelmora
