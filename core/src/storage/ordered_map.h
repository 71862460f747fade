#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>

namespace pelmora {

/// A map that keeps insertion order: replacing a value keeps its place, a new key goes last, and a
/// removed key that comes back goes last.
template<typename V> class OrderedMap {
public:
    bool contains(const QString& key) const { return m_values.contains(key); }
    std::optional<V> value(const QString& key) const
    {
        auto it = m_values.constFind(key);
        if (it == m_values.cend())
            return std::nullopt;
        return *it;
    }
    void insert(const QString& key, V value)
    {
        if (!m_values.contains(key))
            m_keys.push_back(key);
        m_values.insert(key, std::move(value));
    }
    /// The removed value, or none.
    std::optional<V> take(const QString& key)
    {
        auto it = m_values.find(key);
        if (it == m_values.end())
            return std::nullopt;
        V v = std::move(*it);
        m_values.erase(it);
        m_keys.removeOne(key);
        return v;
    }
    /// Removes every key of `keys` in one pass over the order.
    void takeAll(const QSet<QString>& keys)
    {
        if (keys.size() * 2 > m_keys.size()) {
            // Most of it goes: the rest is copied into a map of its own, rather than a map shared with
            // a copy being detached whole and then emptied one key at a time.
            QList<QString> kept;
            QHash<QString, V> values;
            kept.reserve(std::max<qsizetype>(m_keys.size() - keys.size(), 0));
            values.reserve(kept.capacity());
            for (const QString& key : std::as_const(m_keys)) {
                if (keys.contains(key))
                    continue;
                kept.push_back(key);
                values.insert(key, *m_values.constFind(key));
            }
            m_keys = std::move(kept);
            m_values = std::move(values);
            return;
        }
        qsizetype removed = 0;
        for (const QString& key : keys)
            removed += m_values.remove(key) ? 1 : 0;
        if (removed > 0)
            m_keys.removeIf([&keys](const QString& k) { return keys.contains(k); });
    }
    const QList<QString>& keys() const { return m_keys; }
    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    void clear()
    {
        m_keys.clear();
        m_values.clear();
    }
    /// The values in order.
    QList<V> values() const
    {
        QList<V> out;
        out.reserve(m_keys.size());
        for (const QString& k : m_keys)
            out.push_back(m_values.value(k));
        return out;
    }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b)
    {
        return a.m_keys == b.m_keys && a.m_values == b.m_values;
    }

private:
    QList<QString> m_keys;
    QHash<QString, V> m_values;
};

/// Puts back what a failed change replaced, but only while the entry is still the very value the change
/// placed there (none after a removal): a later change that replaced it meanwhile wins.
template<typename T>
void restoreEntry(OrderedMap<std::shared_ptr<const T>>& map, const QString& key,
    const std::optional<std::shared_ptr<const T>>& previous, const std::shared_ptr<const T>& placed)
{
    const auto current = map.value(key);
    const bool stillPlaced = placed ? (current && *current == placed) : !current.has_value();
    if (!stillPlaced)
        return;
    if (previous)
        map.insert(key, *previous);
    else
        map.take(key);
}

} // namespace pelmora
