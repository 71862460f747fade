/*
 * Keeps results of counting, link finding, joining and splitting so that a later call with the
 * same input can take them up again. Stores keyed by content find equal text wherever it lies;
 * stores keyed by buffer compare address and size without reading a character, and hold the string
 * or list so the address stays taken. Lookups try this round's entries, then move a hit from the
 * last round's forward, and `nextRound` drops what went a whole round unused. A `Scope` makes a
 * memo the thread's active one, which `TextCounter` asks for on its own.
 */
#include "text/text_memo.h"

#include "article/article_renderer.h"
#include "text/article_text.h"

#include <QSet>

#include <algorithm>

#include <cstdint>
#include <cstring>

#include <unordered_map>
#include <unordered_set>

namespace pelmora {

namespace {

// This round's entries and the last round's; an entry the last round made and this one uses moves on.
template<typename Value, typename Hash = QuickTextHash> class Rounds {
public:
    // Finds the value in this round's map or carries it over from the last round's; null when
    // neither holds it. The pointer leads into a map node, so it outlives rehashing and the move
    // between the maps, but not the round change that drops the entry.
    const Value* find(QStringView line)
    {
        if (const auto it = m_current.find(line); it != m_current.end())
            return &it->second;
        const auto old = m_previous.find(line);
        if (old == m_previous.end())
            return nullptr;
        // Moving the node copies neither key nor value and leaves pointers handed out earlier
        // pointing at the same value. The insert cannot meet a duplicate, as m_current was
        // searched first.
        auto node = m_previous.extract(old);
        return &m_current.insert(std::move(node)).position->second;
    }
    // The view is copied into a string of its own here, so the text it looked at may go away
    // afterwards.
    void put(QStringView line, Value value) { put(line.toString(), std::move(value)); }
    void put(QString line, Value value) { m_current.insert_or_assign(std::move(line), std::move(value)); }
    void next()
    {
        // Whatever m_previous still holds was not looked up since the last change of round, and is
        // freed here.
        m_previous = std::move(m_current);
        // A moved-from map is valid but its content is unspecified, so it is emptied explicitly.
        m_current = {};
    }
    qsizetype size() const { return qsizetype(m_current.size() + m_previous.size()); }

private:
    // Looked up by a view of the line, so that a lookup copies nothing.
    using Map = std::unordered_map<QString, Value, Hash, TextEqual>;
    Map m_current;
    Map m_previous;
};

// A run of the splitter is kept per counting and per budget: the same text cut for 280 and for 300
// makes two runs.
struct RunKey {
    CountRule rule;
    qint64 budget = 0;
    friend bool operator==(const RunKey&, const RunKey&) = default;
    friend size_t qHash(const RunKey& key, size_t seed = 0) { return qHashMulti(seed, key.rule, key.budget); }
};

// One string's buffer under one counting. The entry holds the string, so the buffer lives on unchanged
// (a shared string is copied before it is written) and no other string can take its place.
struct BufferKey {
    const void* data = nullptr;
    qsizetype size = 0;
    CountRule rule;
    friend bool operator==(const BufferKey&, const BufferKey&) = default;
};

struct BufferHash {
    size_t operator()(const BufferKey& key) const { return qHashMulti(0, quintptr(key.data), key.size, key.rule); }
};

// One list's buffer under one counting; the entry holds the list, as above.
struct ListKey {
    const void* data = nullptr;
    qsizetype size = 0;
    CountRule rule;
    friend bool operator==(const ListKey&, const ListKey&) = default;
};

struct ListHash {
    size_t operator()(const ListKey& key) const { return qHashMulti(0, quintptr(key.data), key.size, key.rule); }
};

// One pointer per thread: a memo put in use on one thread is not seen by another, and a `Scope`
// has to end on the thread it began on.
thread_local TextMemo* memoInUse = nullptr;

} // namespace

// The fields named "Before" are last round's half of a store, the hand-written form of `Rounds`
// for those keyed by buffer or kept as a list or set.
struct TextMemo::Entries {
    // Grouped by counting first, since one line has different counts under different rules.
    QHash<CountRule, Rounds<qint64>> counts;
    Rounds<QList<UrlMatch>> links;
    // Whole texts are long, so they are hashed from samples instead of in full; a hit is still
    // confirmed by comparing the text.
    QHash<CountRule, Rounds<qint64, SampledTextHash>> wholeCounts;
    Rounds<QList<UrlMatch>, SampledTextHash> wholeLinks;
    using Strings = std::unordered_map<BufferKey, std::pair<QString, qint64>, BufferHash>;
    Strings strings;
    Strings stringsBefore;
    using Lists = std::unordered_map<ListKey, std::pair<QStringList, QList<qint64>>, ListHash>;
    Lists lists;
    Lists listsBefore;
    using Links = std::unordered_map<BufferKey, std::pair<QString, QList<UrlMatch>>, BufferHash>;
    Links stringLinks;
    Links stringLinksBefore;
    // The pieces are held with the result, so their buffers cannot be freed and reused, and
    // comparing addresses is enough to recognise them.
    struct Join {
        QStringList pieces;
        QString separator;
        QString text;
    };
    QList<Join> joins;
    QList<Join> joinsBefore;
    using Texts = std::unordered_set<QString, SampledTextHash, TextEqual>;
    Texts texts;
    Texts textsBefore;
    // The latest whole text per counting, which `nextRound` leaves in place: the next keystroke is
    // then counted as a change to it, even in a new round.
    QHash<CountRule, std::pair<QString, qint64>> lastWhole;
    QHash<CountRule, std::pair<QStringList, QList<qint64>>> lastList;
    QHash<RunKey, SplitRun> splits;
    // The runs asked for since the last change of round; the others are removed at the next one.
    QSet<RunKey> splitsUsed;
    ArticleComposerMemo articleComposer;
    ArticleReportMemo articleReports;
};

// For lookups within one process: the words are read in the machine's byte order, so the value is
// not one to store or exchange.
size_t QuickTextHash::operator()(QStringView text) const
{
    // Four lanes of eight bytes, each mixed in by a multiply, so that the multiplies overlap; the tail
    // unit by unit.
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    constexpr std::uint64_t k0 = 0x9E3779B97F4A7C15ull, k1 = 0xFF51AFD7ED558CCDull, k2 = 0xC4CEB9FE1A85EC53ull,
                            k3 = 0xD6E8FEB86659FD93ull;
    // The length goes into the start value, so a text and the same text with zero units appended
    // start from different states.
    std::uint64_t lanes[4] = { k0 ^ std::uint64_t(size), k1, k2, k3 };
    qsizetype i = 0;
    // 16 units fill the four lanes once. A text of 40 units takes two such steps, and its last 8
    // units go through the tail loop.
    for (; i + 16 <= size; i += 16) {
        std::uint64_t words[4];
        // Copied instead of read through a cast pointer, because the units are aligned for two
        // bytes, not eight.
        std::memcpy(words, units + i, sizeof words);
        for (int l = 0; l < 4; ++l) {
            lanes[l] = (lanes[l] ^ words[l]) * k1;
            // A multiply carries changes only towards the high bits; the shift brings them back
            // down for the next step.
            lanes[l] ^= lanes[l] >> 31;
        }
    }
    // A different factor per lane, so that two lanes with their contents swapped do not cancel out
    // in the xor.
    std::uint64_t h = lanes[0] ^ (lanes[1] * k2) ^ (lanes[2] * k3) ^ (lanes[3] * k0);
    for (; i < size; ++i) {
        h = (h ^ units[i]) * k2;
        h ^= h >> 29;
    }
    h *= k1;
    // The upper half is folded in, so it still counts where size_t or the bucket choice uses the
    // low bits alone.
    return size_t(h ^ (h >> 32));
}

size_t SampledTextHash::operator()(QStringView text) const
{
    // The first and last 16 units and 64 spread over the rest: texts of one length that differ only
    // between the samples share a hash, and are told apart by comparing them.
    constexpr qsizetype ends = 16, spread = 64;
    const qsizetype size = text.size();
    // Up to 96 units the samples would cover the whole text anyway. Beyond that the step below is
    // at least 1.
    if (size <= 2 * ends + spread)
        return QuickTextHash()(text);
    char16_t sample[2 * ends + spread];
    std::memcpy(sample, text.utf16(), ends * sizeof(char16_t));
    std::memcpy(sample + ends, text.utf16() + size - ends, ends * sizeof(char16_t));
    // For 4096 units the step is (4096 - 32) / 64 = 63, giving samples at 16, 79 and so on up to
    // 3985, short of the last 16 units, which are already taken.
    const qsizetype step = (size - 2 * ends) / spread;
    for (qsizetype k = 0; k < spread; ++k)
        sample[2 * ends + k] = text[ends + k * step].unicode();
    // The sample is 96 units long whatever the text's size, so the real length has to be mixed in
    // separately.
    return QuickTextHash()(QStringView(sample, 2 * ends + spread)) ^ size_t(size) * 0x9E3779B97F4A7C15ull;
}

TextMemo::TextMemo()
    : m_entries(std::make_unique<Entries>())
{ }

// Defaulted here, where `Entries` is complete, as deleting it requires.
TextMemo::~TextMemo() = default;

ArticleComposerMemo& TextMemo::articleComposer()
{
    return m_entries->articleComposer;
}

ArticleReportMemo& TextMemo::articleReports()
{
    return m_entries->articleReports;
}

TextMemo::Scope::Scope(TextMemo* memo)
    : m_previous(memoInUse)
{
    // A null memo leaves the outer one in use; it does not switch it off.
    if (memo)
        memoInUse = memo;
}

TextMemo::Scope::~Scope()
{
    // Puts back what was in use before, so nested scopes must end in the reverse order of their
    // start.
    memoInUse = m_previous;
}

TextMemo* TextMemo::active()
{
    return memoInUse;
}

// Begins a new round: this round's entries become the last round's, and those of the round before
// that are freed. An entry therefore lives on as long as it is used at least once a round.
void TextMemo::nextRound()
{
    m_entries->articleReports.nextRound();
    for (auto& counts : m_entries->counts)
        counts.next();
    m_entries->links.next();
    for (auto& counts : m_entries->wholeCounts)
        counts.next();
    m_entries->wholeLinks.next();
    m_entries->stringsBefore = std::move(m_entries->strings);
    m_entries->strings = {};
    m_entries->stringLinksBefore = std::move(m_entries->stringLinks);
    m_entries->stringLinks = {};
    m_entries->joinsBefore = std::move(m_entries->joins);
    m_entries->joins = {};
    m_entries->listsBefore = std::move(m_entries->lists);
    m_entries->lists = {};
    m_entries->textsBefore = std::move(m_entries->texts);
    m_entries->texts = {};
    // Splitter runs have no second generation: one not asked for in the round just ended goes at
    // once. This has to come before the set of used runs is cleared, or every run would be
    // removed.
    m_entries->splits.removeIf([this](const auto& entry) { return !m_entries->splitsUsed.contains(entry.key()); });
    m_entries->splitsUsed.clear();
}

std::optional<qint64> TextMemo::count(QStringView line, const CountRule& rule)
{
    // Looked up with find, since operator[] would leave an empty store behind for a rule that was
    // merely asked about.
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

std::optional<qint64> TextMemo::wholeCount(QStringView text, const CountRule& rule)
{
    const auto counts = m_entries->wholeCounts.find(rule);
    if (counts == m_entries->wholeCounts.end())
        return std::nullopt;
    if (const qint64* found = counts->find(text))
        return *found;
    return std::nullopt;
}

void TextMemo::putWholeCount(QStringView text, const CountRule& rule, qint64 count)
{
    // One copy of the text for both.
    const QString kept = text.toString();
    m_entries->wholeCounts[rule].put(kept, count);
    // Replaces the previous text under this rule. A hit in `wholeCount` does not come through
    // here, so the last text is the one last stored, not the one last asked for.
    m_entries->lastWhole.insert(rule, { kept, count });
}

// The pointer leads into a hash that `putWholeCount` changes, so it must be used up before the
// next text is stored.
const std::pair<QString, qint64>* TextMemo::lastWholeCount(const CountRule& rule) const
{
    const auto it = m_entries->lastWhole.constFind(rule);
    return it == m_entries->lastWhole.cend() ? nullptr : &*it;
}

// The number of equal units at the start of both texts. It may end inside a line or a surrogate
// pair, so the caller widens the changed place to whole lines.
qsizetype TextMemo::sharedStart(QStringView a, QStringView b)
{
    // Blocks compared at once, then the block that differs unit by unit.
    constexpr qsizetype block = 64;
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype same = 0;
    while (same + block <= shorter && std::memcmp(a.utf16() + same, b.utf16() + same, block * sizeof(char16_t)) == 0)
        same += block;
    while (same < shorter && a.utf16()[same] == b.utf16()[same])
        ++same;
    return same;
}

// The number of equal units at the end, at most `most`, with which the caller keeps the shared end
// off the shared start. For "aa" against "aaa" the start takes 2, leaving 0 for the end; without
// the cap the same two letters would be matched twice.
qsizetype TextMemo::sharedEnd(QStringView a, QStringView b, qsizetype most)
{
    constexpr qsizetype block = 64;
    most = std::min({ most, a.size(), b.size() });
    const char16_t* endA = a.utf16() + a.size();
    const char16_t* endB = b.utf16() + b.size();
    qsizetype same = 0;
    while (same + block <= most && std::memcmp(endA - same - block, endB - same - block, block * sizeof(char16_t)) == 0)
        same += block;
    while (same < most && endA[-same - 1] == endB[-same - 1])
        ++same;
    return same;
}

// Recognises the string by its buffer alone: a copy that shares it is found, an equal text in
// another buffer is not and has to be counted or found by content.
std::optional<qint64> TextMemo::stringCount(const QString& text, const CountRule& rule)
{
    const BufferKey key { text.constData(), text.size(), rule };
    if (const auto it = m_entries->strings.find(key); it != m_entries->strings.end())
        return it->second.second;
    const auto old = m_entries->stringsBefore.find(key);
    if (old == m_entries->stringsBefore.end())
        return std::nullopt;
    // Read before the extract, which invalidates the iterator.
    const qint64 count = old->second.second;
    m_entries->strings.insert(m_entries->stringsBefore.extract(old));
    return count;
}

void TextMemo::putStringCount(const QString& text, const CountRule& rule, qint64 count)
{
    // Only a buffer of its own: one the string borrows (fromRawData) may change under it.
    if (!text.data_ptr().isMutable())
        return;
    // Copying the string into the entry shares its buffer, so the address in the key stays that of
    // the string held.
    m_entries->strings.insert_or_assign(BufferKey { text.constData(), text.size(), rule }, std::pair { text, count });
}

// The rule in the key stays at its default, as links are stored without regard to a counting.
const QList<UrlMatch>* TextMemo::stringLinks(const QString& text)
{
    const BufferKey key { text.constData(), text.size(), {} };
    if (const auto it = m_entries->stringLinks.find(key); it != m_entries->stringLinks.end())
        return &it->second.second;
    const auto old = m_entries->stringLinksBefore.find(key);
    if (old == m_entries->stringLinksBefore.end())
        return nullptr;
    return &m_entries->stringLinks.insert(m_entries->stringLinksBefore.extract(old)).position->second.second;
}

void TextMemo::putStringLinks(const QString& text, QList<UrlMatch> links)
{
    if (!text.data_ptr().isMutable())
        return;
    m_entries->stringLinks.insert_or_assign(
        BufferKey { text.constData(), text.size(), {} }, std::pair { text, std::move(links) });
}

namespace {

// True when the lists hold the same buffers in the same order. Equal texts in different buffers
// give false, which costs a fresh join but never returns a wrong one.
bool sameBuffers(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].constData() != b[i].constData() || a[i].size() != b[i].size())
            return false;
    }
    return true;
}

} // namespace

// Joins the pieces, or hands back the earlier result for the same buffers and separator. That
// result shares one buffer from call to call, so `stringCount` and `stringLinks` can recognise it
// too.
QString TextMemo::joined(const QStringList& pieces, QStringView separator)
{
    for (const auto& join : std::as_const(m_entries->joins)) {
        if (join.separator == separator && sameBuffers(join.pieces, pieces))
            return join.text;
    }
    for (qsizetype i = 0; i < m_entries->joinsBefore.size(); ++i) {
        const auto& join = m_entries->joinsBefore[i];
        if (join.separator == separator && sameBuffers(join.pieces, pieces)) {
            // Taking the entry out shifts those after it and ends the life of `join`, so the loop
            // is left straight after.
            m_entries->joins.append(m_entries->joinsBefore.takeAt(i));
            return m_entries->joins.back().text;
        }
    }
    QString text = pieces.join(separator);
    // Only pieces with buffers of their own: a borrowed one may change under it.
    if (std::all_of(pieces.cbegin(), pieces.cend(), [](const QString& p) { return p.data_ptr().isMutable(); }))
        m_entries->joins.append({ pieces, separator.toString(), text });
    return text;
}

// Found by the list's own buffer: a copy of the list that still shares it hits, a list built anew
// from the same strings misses and can fall back on `lastListCounts`.
const QList<qint64>* TextMemo::listCounts(const QStringList& texts, const CountRule& rule)
{
    const ListKey key { texts.constData(), texts.size(), rule };
    if (const auto it = m_entries->lists.find(key); it != m_entries->lists.end())
        return &it->second.second;
    const auto old = m_entries->listsBefore.find(key);
    if (old == m_entries->listsBefore.end())
        return nullptr;
    return &m_entries->lists.insert(m_entries->listsBefore.extract(old)).position->second.second;
}

const std::pair<QStringList, QList<qint64>>* TextMemo::lastListCounts(const CountRule& rule) const
{
    const auto it = m_entries->lastList.constFind(rule);
    return it == m_entries->lastList.cend() ? nullptr : &*it;
}

// One string without a buffer of its own keeps the whole list out, because the entry answers for
// all its strings at once.
void TextMemo::putListCounts(const QStringList& texts, const CountRule& rule, QList<qint64> counts)
{
    // Only strings with buffers of their own: a borrowed one may change under it.
    if (std::any_of(texts.cbegin(), texts.cend(), [](const QString& t) { return !t.data_ptr().isMutable(); }))
        return;
    // The counts are copied here and moved into the second store below; the other way round, this
    // one would receive an emptied list.
    m_entries->lastList.insert(rule, { texts, counts });
    m_entries->lists.insert_or_assign(
        ListKey { texts.constData(), texts.size(), rule }, std::pair { texts, std::move(counts) });
}

// Turns equal texts into one string with one buffer, so that the stores keyed by buffer recognise
// them. The first one seen is the one handed out; a text that cannot be kept comes back as it is.
QString TextMemo::shared(const QString& text)
{
    if (const auto it = m_entries->texts.find(text); it != m_entries->texts.end())
        return *it;
    if (const auto old = m_entries->textsBefore.find(text); old != m_entries->textsBefore.end())
        return *m_entries->texts.insert(m_entries->textsBefore.extract(old)).position;
    if (text.data_ptr().isMutable())
        m_entries->texts.insert(text);
    return text;
}

const QList<UrlMatch>* TextMemo::wholeLinks(QStringView text)
{
    return m_entries->wholeLinks.find(text);
}

// Stored under a full copy of the text, as the sampled hash alone could not tell two texts of one
// length apart.
void TextMemo::putWholeLinks(QStringView text, QList<UrlMatch> links)
{
    m_entries->wholeLinks.put(text, std::move(links));
}

const QList<UrlMatch>* TextMemo::links(QStringView line)
{
    return m_entries->links.find(line);
}

void TextMemo::putLinks(QStringView line, QList<UrlMatch> links)
{
    m_entries->links.put(line, std::move(links));
}

// Gives the run for this counting and budget, a default one on first use, and marks it as used
// this round. A new key may make the hash move its values, so the reference should not be held
// across a call with another key.
SplitRun& TextMemo::splitRun(const CountRule& rule, qint64 budget)
{
    const RunKey key { rule, budget };
    m_entries->splitsUsed.insert(key);
    return m_entries->splits[key];
}

// True when every surrogate belongs to a pair, high before low; the empty text passes.
bool TextMemo::wellFormed(QStringView text)
{
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    // Small enough that most blocks of a text with an emoji a paragraph hold none.
    constexpr qsizetype block = 16;
    qsizetype i = 0;
    while (i < size) {
        // A block without a surrogate is passed over in one go (the test vectorises); one with a
        // surrogate is read unit by unit, a pair that crosses its end included.
        if (i + block <= size) {
            unsigned surrogates = 0;
            // The mask keeps the top five bits, which equal those of 0xD800 for exactly 0xD800 to
            // 0xDFFF. There is no early exit, so the loop has a fixed length.
            for (qsizetype j = 0; j < block; ++j)
                surrogates |= (units[i + j] & 0xF800) == 0xD800;
            if (!surrogates) {
                i += block;
                continue;
            }
        }
        const qsizetype end = std::min(size, i + block);
        while (i < end) {
            const char16_t c = units[i];
            if (c < 0xD800 || c > 0xDFFF) {
                ++i;
                continue;
            }
            // Fails on a low surrogate that comes first, a high one at the very end, or a high one
            // without a low one after it. The end is tested before the next unit is read. D83D
            // DE00 passes; D83D alone does not.
            if (c > 0xDBFF || i + 1 == size || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            // This may step one past `end` when a pair straddles the block; the next block then
            // starts behind the pair.
            i += 2;
        }
    }
    return true;
}

// The number of entries over both rounds, not their memory. The article memos are left out, and a
// whole text that is also the last one under its rule counts twice.
qsizetype TextMemo::size() const
{
    qsizetype n = m_entries->links.size() + m_entries->splits.size() + m_entries->wholeLinks.size()
        + m_entries->joins.size() + m_entries->joinsBefore.size()
        + qsizetype(m_entries->strings.size() + m_entries->stringsBefore.size() + m_entries->lists.size()
            + m_entries->stringLinks.size() + m_entries->stringLinksBefore.size() + m_entries->listsBefore.size()
            + m_entries->texts.size() + m_entries->textsBefore.size());
    for (const auto& counts : m_entries->counts)
        n += counts.size();
    for (const auto& counts : m_entries->wholeCounts)
        n += counts.size();
    return n + m_entries->lastWhole.size() + m_entries->lastList.size();
}

} // namespace pelmora
