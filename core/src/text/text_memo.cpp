#include "text/text_memo.h"

#include <QSet>

#include <cstdint>
#include <cstring>

#include <unordered_map>

namespace pelmora {

namespace {


// This round's entries and the last round's; an entry the last round made and this one uses moves on.
template<typename Value> class Rounds {
public:
    const Value* find(QStringView line)
    {
        if (const auto it = m_current.find(line); it != m_current.end())
            return &it->second;
        const auto old = m_previous.find(line);
        if (old == m_previous.end())
            return nullptr;
        auto node = m_previous.extract(old);
        return &m_current.insert(std::move(node)).position->second;
    }
    void put(QStringView line, Value value) { m_current.insert_or_assign(line.toString(), std::move(value)); }
    void next()
    {
        m_previous = std::move(m_current);
        m_current = {};
    }
    qsizetype size() const { return qsizetype(m_current.size() + m_previous.size()); }

private:
    // Looked up by a view of the line, so that a lookup copies nothing.
    using Map = std::unordered_map<QString, Value, QuickTextHash, TextEqual>;
    Map m_current;
    Map m_previous;
};

struct RunKey {
    CountRule rule;
    qint64 budget = 0;
    friend bool operator==(const RunKey&, const RunKey&) = default;
    friend size_t qHash(const RunKey& key, size_t seed = 0) { return qHashMulti(seed, key.rule, key.budget); }
};

thread_local TextMemo* memoInUse = nullptr;

} // namespace

struct TextMemo::Entries {
    QHash<CountRule, Rounds<qint64>> counts;
    Rounds<QList<UrlMatch>> links;
    QHash<RunKey, SplitRun> splits;
    QSet<RunKey> splitsUsed;
};

size_t QuickTextHash::operator()(QStringView text) const
{
    // Eight bytes at a time, each mixed in by a multiply; the tail unit by unit.
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ std::uint64_t(size);
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        std::uint64_t word;
        std::memcpy(&word, units + i, sizeof word);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    for (; i < size; ++i) {
        h = (h ^ units[i]) * 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 29;
    }
    return size_t(h ^ (h >> 32));
}

TextMemo::TextMemo()
    : m_entries(std::make_unique<Entries>())
{ }

TextMemo::~TextMemo() = default;

TextMemo::Scope::Scope(TextMemo* memo)
    : m_previous(memoInUse)
{
    if (memo)
        memoInUse = memo;
}

TextMemo::Scope::~Scope()
{
    memoInUse = m_previous;
}

TextMemo* TextMemo::active()
{
    return memoInUse;
}

void TextMemo::nextRound()
{
    for (auto& counts : m_entries->counts)
        counts.next();
    m_entries->links.next();
    m_entries->splits.removeIf([this](const auto& entry) { return !m_entries->splitsUsed.contains(entry.key()); });
    m_entries->splitsUsed.clear();
}

std::optional<qint64> TextMemo::count(QStringView line, const CountRule& rule)
{
    const auto counts = m_entries->counts.find(rule);
    if (counts == m_entries->counts.end())
        return std::nullopt;
    if (const qint64* found = counts->find(line))
        return *found;
    return std::nullopt;
}

void TextMemo::putCount(QStringView line, const CountRule& rule, qint64 count)
{
    m_entries->counts[rule].put(line, count);
}

const QList<UrlMatch>* TextMemo::links(QStringView line)
{
    return m_entries->links.find(line);
}

void TextMemo::putLinks(QStringView line, QList<UrlMatch> links)
{
    m_entries->links.put(line, std::move(links));
}

SplitRun& TextMemo::splitRun(const CountRule& rule, qint64 budget)
{
    const RunKey key { rule, budget };
    m_entries->splitsUsed.insert(key);
    return m_entries->splits[key];
}

bool TextMemo::wellFormed(QStringView text)
{
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        if (c < 0xD800 || c > 0xDFFF)
            continue;
        if (c > 0xDBFF || i + 1 == size || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
            return false;
        ++i;
    }
    return true;
}

qsizetype TextMemo::size() const
{
    qsizetype n = m_entries->links.size() + m_entries->splits.size();
    for (const auto& counts : m_entries->counts)
        n += counts.size();
    return n;
}

} // namespace pelmora
