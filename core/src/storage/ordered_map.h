#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora {

namespace orderedmap {

// A set of texts by where their characters lie and how many there are: two strings that share both are
// the same text, whatever it says. Open addressing over a table at most half full.
class TextSpots {
public:
    explicit TextSpots(std::size_t count)
    {
        std::size_t size = 16;
        while (size < count * 2)
            size *= 2;
        m_slots.resize(size);
        m_mask = size - 1;
    }

    void add(const QString& text)
    {
        Slot& slot = find(text);
        if (slot.size < 0)
            ++m_texts;
        slot.data = text.constData();
        slot.size = text.size();
    }
    /// Whether the text is in the set; it is then marked as met.
    bool claim(const QString& text)
    {
        Slot& slot = find(text);
        if (slot.size < 0)
            return false;
        if (!slot.claimed)
            ++m_claimed;
        slot.claimed = true;
        return true;
    }
    bool claimed(const QString& text) { return find(text).claimed; }
    /// Whether every text added has been claimed.
    bool allClaimed() const { return m_claimed == m_texts; }

private:
    struct Slot {
        const QChar* data = nullptr;
        qsizetype size = -1; // none: an empty slot
        bool claimed = false;
    };

    Slot& find(const QString& text)
    {
        const QChar* const data = text.constData();
        const auto address = reinterpret_cast<std::uintptr_t>(data);
        std::size_t at = static_cast<std::size_t>((address >> 3) * 0x9E3779B97F4A7C15ull >> 20) & m_mask;
        for (;; at = (at + 1) & m_mask) {
            Slot& slot = m_slots[at];
            if (slot.size < 0 || (slot.data == data && slot.size == text.size()))
                return slot;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_texts = 0;
    std::size_t m_claimed = 0;
};

} // namespace orderedmap

/// A map that keeps insertion order: replacing a value keeps its place, a new key goes last, and a
/// removed key that comes back goes last. The values are kept in order beside the keys, so a pass over
/// them in order looks nothing up; the hash holds each key's place.
template<typename V> class OrderedMap {
public:
    bool contains(const QString& key) const { return m_places.contains(key); }
    std::optional<V> value(const QString& key) const
    {
        auto it = m_places.constFind(key);
        if (it == m_places.cend())
            return std::nullopt;
        return m_values.at(*it);
    }
    /// The value of the key where it is kept, or null: valid until the map next changes.
    const V* find(const QString& key) const
    {
        auto it = m_places.constFind(key);
        return it == m_places.cend() ? nullptr : &m_values.at(*it);
    }
    void insert(const QString& key, V value)
    {
        auto it = m_places.constFind(key);
        if (it != m_places.cend()) {
            m_values[*it] = std::move(value);
            return;
        }
        m_places.insert(key, m_keys.size());
        m_keys.push_back(key);
        m_values.push_back(std::move(value));
    }
    /// The removed value, or none.
    std::optional<V> take(const QString& key)
    {
        auto it = m_places.constFind(key);
        if (it == m_places.cend())
            return std::nullopt;
        const qsizetype at = *it;
        m_places.erase(it);
        V v = std::move(m_values[at]);
        m_keys.remove(at);
        m_values.remove(at);
        // The places after it move up by one: a pass over the hash, with nothing hashed.
        for (auto place = m_places.begin(); place != m_places.end(); ++place) {
            if (*place > at)
                --*place;
        }
        return v;
    }
    /// Removes every key of `keys` in one pass over the order.
    void takeAll(const QSet<QString>& keys) { takeEach(keys); }
    /// The same for a list, which may name a key twice: no set need be made of it first.
    void takeAll(const QList<QString>& keys) { takeEach(keys); }
    const QList<QString>& keys() const { return m_keys; }
    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    void clear()
    {
        m_keys.clear();
        m_values.clear();
        m_places.clear();
    }
    /// The values in order (shared, so a copy costs nothing until one side changes).
    QList<V> values() const { return m_values; }

    friend bool operator==(const OrderedMap& a, const OrderedMap& b)
    {
        return a.m_keys == b.m_keys && a.m_values == b.m_values;
    }

private:
    struct Itself {
        const QString& operator()(const QString& key) const { return key; }
    };

    // Where the keys named stand, once or more each. A key that is the very text the map holds (an id
    // handed back as the map gave it) is found by where that text lies, in one pass over the order
    // that hashes and compares no text; the others are looked up. Few keys are looked up at once.
    template<typename Keys, typename KeyOf = Itself>
    std::vector<qsizetype> placesOf(const Keys& keys, KeyOf keyOf = {}) const
    {
        std::vector<qsizetype> gone;
        gone.reserve(static_cast<std::size_t>(std::min(keys.size(), m_keys.size())));
        const auto lookUp = [&](const QString& key) {
            auto it = m_places.constFind(key);
            if (it != m_places.cend())
                gone.push_back(*it);
        };
        if (keys.size() < 64) {
            for (const auto& key : keys)
                lookUp(keyOf(key));
            return gone;
        }
        orderedmap::TextSpots spots(static_cast<std::size_t>(keys.size()));
        for (const auto& key : keys)
            spots.add(keyOf(key));
        for (qsizetype at = 0; at < m_keys.size(); ++at) {
            if (spots.claim(m_keys.at(at)))
                gone.push_back(at);
        }
        // The keys handed back as the map gave them (a sweep's) are all found by now.
        if (spots.allClaimed())
            return gone;
        for (const auto& key : keys) {
            if (!spots.claimed(keyOf(key)))
                lookUp(keyOf(key));
        }
        return gone;
    }

    template<typename Keys> void takeEach(const Keys& keys) { takeFlagged(flagsOf(keys)); }

public:
    /// One flag per place, in order: whether `keys` (which may name a key twice, or one not held) names
    /// the key there. With `takeFlagged`, `takeAll` in two steps, so that what is left can be looked at
    /// before the places of the keys left are made anew.
    /// `keyOf` gives the key of each element of `keys` (a list of changes, say), as a reference.
    template<typename Keys, typename KeyOf = Itself> std::vector<bool> flagsOf(const Keys& keys, KeyOf keyOf = {}) const
    {
        std::vector<bool> removed(static_cast<std::size_t>(m_keys.size()), false);
        for (const qsizetype at : placesOf(keys, keyOf))
            removed[static_cast<std::size_t>(at)] = true;
        return removed;
    }
    /// Removes the keys at the places flagged (made by `flagsOf` of the map as it is now).
    void takeFlagged(const std::vector<bool>& removed)
    {
        const qsizetype goneCount = std::count(removed.cbegin(), removed.cend(), true);
        if (goneCount == 0)
            return;
        // The rest is copied into lists and a hash of their own, rather than ones shared with a copy
        // being detached whole and then emptied one key at a time.
        const qsizetype left = m_keys.size() - goneCount;
        QList<QString> keptKeys;
        QList<V> keptValues;
        keptKeys.reserve(left);
        keptValues.reserve(left);
        for (qsizetype at = 0; at < m_keys.size(); ++at) {
            if (removed[static_cast<std::size_t>(at)])
                continue;
            keptKeys.push_back(m_keys.at(at));
            keptValues.push_back(m_values.at(at));
        }
        if (goneCount * 2 > m_keys.size()) {
            // Most of it goes: the places of the few left are made anew.
            QHash<QString, qsizetype> places;
            places.reserve(left);
            for (qsizetype at = 0; at < keptKeys.size(); ++at)
                places.insert(keptKeys.at(at), at);
            m_places = std::move(places);
        } else {
            // A few go: each place left moves up by the number removed before it.
            std::vector<qsizetype> removedBefore(removed.size(), 0);
            qsizetype count = 0;
            for (std::size_t at = 0; at < removed.size(); ++at) {
                removedBefore[at] = count;
                if (removed[at]) {
                    ++count;
                    m_places.remove(m_keys.at(static_cast<qsizetype>(at)));
                }
            }
            for (auto place = m_places.begin(); place != m_places.end(); ++place)
                *place -= removedBefore[static_cast<std::size_t>(*place)];
        }
        m_keys = std::move(keptKeys);
        m_values = std::move(keptValues);
    }

private:
    QList<QString> m_keys;
    // In the order of `m_keys`.
    QList<V> m_values;
    // Where each key stands in `m_keys`.
    QHash<QString, qsizetype> m_places;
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
