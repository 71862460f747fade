#include "quota/quota_file.h"

#include "util/exceptions.h"
#include "util/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelmora {

namespace {

bool isBlankText(std::string_view text)
{
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

using Held = HeldQuotaEvents::Held;

// The key of a rule and an account in the index, by their names' places.
std::uint64_t keyOf(std::uint32_t rule, std::uint32_t account)
{
    return (std::uint64_t(rule) << 32) | account;
}

} // namespace

struct HeldQuotaEvents::Held {
    // One event: its moment (and whether it was read in UTC), its count and its names by their places.
    struct Event {
        std::int64_t micros = 0;
        std::int64_t count = 1;
        std::uint32_t account = 0;
        std::uint32_t rule : 31 = 0;
        std::uint32_t utc : 1 = 1;
    };

    // Each name of an account or a rule once, and where it is.
    std::vector<QString> names;
    QHash<QString, std::uint32_t> places;
    std::vector<Event> events;
    // Per rule and account (keyOf), the places of their events in `events`, in stored order.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byKey;

    std::uint32_t placeOf(const QString& name)
    {
        const auto found = places.constFind(name);
        if (found != places.cend())
            return *found;
        const auto place = static_cast<std::uint32_t>(names.size());
        names.push_back(name);
        places.insert(name, place);
        return place;
    }

    // The places of the account's events of the rule, or none.
    const std::vector<std::uint32_t>* placesOf(const QString& accountId, const QString& ruleId) const
    {
        const auto account = places.constFind(accountId);
        const auto rule = places.constFind(ruleId);
        if (account == places.cend() || rule == places.cend())
            return nullptr;
        const auto found = byKey.find(keyOf(*rule, *account));
        return found == byKey.end() ? nullptr : &found->second;
    }

    DateTime timeOf(const Event& e) const { return DateTime::fromMicrosecondsSinceEpoch(e.micros, e.utc != 0); }
};

namespace {

// Hashes the names read by their text, so that a name is looked up without making a string of it first.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};

// Reads a list of plain events straight from the text: objects of string and whole-number members, strings
// of printable ASCII without escapes, each required key once. Gives none at the first thing outside that
// form (an escape, other characters, a fraction, a missing or repeated key, a time that does not parse,
// broken JSON); the general reader then reads the text and says what is wrong with it, if anything.
// The text comes in pieces: the reader holds the item it reads and what is left of the piece, never the
// whole text, and keeps only the events the cuts do not leave out.
class PlainEvents {
public:
    PlainEvents(std::function<QByteArray()> nextPiece, const QuotaCuts& cuts, std::int64_t expectedBytes)
        : m_nextPiece(std::move(nextPiece))
        , m_cuts(cuts)
        , m_expectedBytes(expectedBytes)
    { }
    // The whole text at once, read where it lies.
    PlainEvents(std::string_view text, const QuotaCuts& cuts)
        : m_cuts(cuts)
        , m_expectedBytes(static_cast<std::int64_t>(text.size()))
        , m_ended(true)
        , m_text(text)
    { }

    // The events held, and what was left out.
    struct Read {
        std::shared_ptr<Held> held;
        QuotaCuts leftOut;
    };

    std::optional<Read> read()
    {
        // About the size of one stored event; a read that leaves events out does not know how many stay.
        if (m_cuts.isEmpty())
            m_held->events.reserve(static_cast<std::size_t>(m_expectedBytes / 120));
        skipSpaceFilling();
        if (!take('['))
            return std::nullopt;
        skipSpaceFilling();
        if (!take(']')) {
            do {
                skipSpaceFilling();
                if (!readWholeEvent())
                    return std::nullopt;
                skipSpaceFilling();
            } while (take(','));
            if (!take(']'))
                return std::nullopt;
        }
        // Only space may follow, to the end of the text.
        skipSpaceFilling();
        if (m_at != m_text.size())
            return std::nullopt;
        Held& held = *m_held;
        held.places.reserve(static_cast<qsizetype>(held.names.size()));
        for (std::size_t place = 0; place < held.names.size(); ++place)
            held.places.insert(held.names[place], static_cast<std::uint32_t>(place));
        return Read { std::move(m_held), std::move(m_leftOut) };
    }

private:
    // Adds the next piece of the text after what is left of the last; false at the text's end.
    bool more()
    {
        if (m_ended)
            return false;
        const QByteArray piece = m_nextPiece();
        if (piece.isEmpty()) {
            m_ended = true;
            return false;
        }
        m_buffer.append(piece.constData(), static_cast<std::size_t>(piece.size()));
        m_text = m_buffer;
        return true;
    }

    // Reads the event at m_at, with as many more pieces as it takes to hold it whole: an event that does
    // not read from what is held is read again from its start once the next piece is added, until the text
    // ends. Reading leaves nothing behind but the names it met, so that a second try starts afresh.
    bool readWholeEvent()
    {
        // What was read is let go of once it is a good part of what is held.
        if (!m_ended && m_at >= minimumDropped && m_at * 2 >= m_buffer.size()) {
            m_buffer.erase(0, m_at);
            m_text = m_buffer;
            m_at = 0;
        }
        const std::size_t start = m_at;
        for (;;) {
            if (readEvent())
                return true;
            m_at = start;
            if (!more())
                return false;
        }
    }

    // The cut of the rule by its name's place, or none.
    const std::optional<DateTime>& cutOf(std::uint32_t ruleIndex)
    {
        if (m_ruleCuts.size() <= ruleIndex)
            m_ruleCuts.resize(ruleIndex + 1);
        auto& [known, cut] = m_ruleCuts[ruleIndex];
        if (!known) {
            known = true;
            const auto found = m_cuts.constFind(m_held->names[ruleIndex]);
            if (found != m_cuts.cend())
                cut = *found;
        }
        return cut;
    }

    // Reads one event, and keeps it unless a cut leaves it out.
    bool readEvent()
    {
        if (!take('{'))
            return false;
        std::optional<std::string_view> account, rule, at;
        std::optional<std::int64_t> count;
        skipSpace();
        if (take('}'))
            return false; // no keys: the general reader names the first one missing
        do {
            skipSpace();
            const std::optional<std::string_view> key = string();
            skipSpace();
            if (!key || !take(':'))
                return false;
            skipSpace();
            std::optional<std::string_view>* text = nullptr;
            if (*key == "accountId")
                text = &account;
            else if (*key == "ruleId")
                text = &rule;
            else if (*key == "at")
                text = &at;
            if (text) {
                if (*text)
                    return false;
                *text = string();
                if (!*text)
                    return false;
            } else if (*key == "count") {
                if (count)
                    return false;
                count = wholeNumber();
                if (!count)
                    return false;
            } else if (!skipPlainValue()) {
                // Another key, as a newer version may write: read past when plain, as fromJson passes it by.
                return false;
            }
            skipSpace();
        } while (take(','));
        if (!take('}') || !account || !rule || !at)
            return false;
        const std::optional<DateTime> time = timeOf(*at);
        if (!time)
            return false;
        const std::uint32_t accountIndex = nameIndex(*account);
        const std::uint32_t ruleIndex = nameIndex(*rule);
        if (const std::optional<DateTime>& cut = cutOf(ruleIndex); cut && *time < *cut) {
            m_leftOut.insert(m_held->names[ruleIndex], *cut);
            return true;
        }
        std::vector<Held::Event>& events = m_held->events;
        const std::uint64_t key = keyOf(ruleIndex, accountIndex);
        // Consecutive events mostly name the same rule and account: each key is looked up when it changes.
        if (!m_lastPlaces || key != m_lastKey) {
            m_lastPlaces = &m_held->byKey[key];
            m_lastKey = key;
        }
        m_lastPlaces->push_back(static_cast<std::uint32_t>(events.size()));
        events.push_back(Held::Event {
            time->microsecondsSinceEpoch(), count.value_or(1), accountIndex, ruleIndex, time->isUtc() ? 1u : 0u });
        return true;
    }

    bool skipPlainValue()
    {
        if (peek() == '"')
            return string().has_value();
        return wholeNumber().has_value();
    }

    // A string without escapes whose bytes are printable ASCII; its text without the quotes.
    std::optional<std::string_view> string()
    {
        if (!take('"'))
            return std::nullopt;
        const std::size_t start = m_at;
        // One look-up a byte: most bytes are plain and pass on a single test.
        std::size_t at = start;
        while (at < m_text.size() && byteClasses[static_cast<unsigned char>(m_text[at])] == plainByte)
            ++at;
        if (at == m_text.size() || m_text[at] != '"')
            return std::nullopt;
        m_at = at + 1;
        return m_text.substr(start, at - start);
    }

    // An integer of at most 18 digits (so it cannot overflow), without fraction or exponent.
    std::optional<std::int64_t> wholeNumber()
    {
        const bool negative = take('-');
        const std::size_t start = m_at;
        std::int64_t value = 0;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            // Past 18 digits the number is refused below: it is only counted, never summed.
            if (m_at - start < 18)
                value = value * 10 + (m_text[m_at] - '0');
            ++m_at;
        }
        const std::size_t digits = m_at - start;
        if (digits == 0 || digits > 18 || (digits > 1 && m_text[start] == '0'))
            return std::nullopt;
        const char next = peek();
        if (next == '.' || next == 'e' || next == 'E')
            return std::nullopt;
        return negative ? -value : value;
    }

    // The form this system writes ("2026-03-01T12:00:00.000Z", with three more digits for a time with
    // microseconds) read directly; any other goes through the general parser.
    static std::optional<DateTime> timeOf(std::string_view text)
    {
        if (const std::optional<DateTime> stored = storedTime(text))
            return stored;
        std::array<char16_t, 48> wide {};
        if (text.size() > wide.size())
            return std::nullopt;
        for (std::size_t i = 0; i < text.size(); ++i)
            wide[i] = static_cast<char16_t>(text[i]);
        return DateTime::tryParse(QStringView(wide.data(), static_cast<qsizetype>(text.size())));
    }

    // The number of `width` digits at `at`; clears `digits` where one is not a digit.
    static int digitsAt(std::string_view t, std::size_t at, std::size_t width, bool& digits)
    {
        int value = 0;
        for (std::size_t i = at; i < at + width; ++i) {
            const unsigned digit = static_cast<unsigned char>(t[i]) - unsigned('0');
            digits &= digit <= 9;
            value = value * 10 + static_cast<int>(digit);
        }
        return value;
    }

    static std::optional<DateTime> storedTime(std::string_view t)
    {
        if ((t.size() != 24 && t.size() != 27) || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':'
            || t[16] != ':' || t[19] != '.' || t.back() != 'Z')
            return std::nullopt;
        bool digits = true;
        const auto number = [&](std::size_t at, std::size_t width) { return digitsAt(t, at, width, digits); };
        const int year = number(0, 4);
        const int month = number(5, 2);
        const int day = number(8, 2);
        const int hour = number(11, 2);
        const int minute = number(14, 2);
        const int second = number(17, 2);
        const int millisecond = number(20, 3);
        const int microsecond = t.size() == 27 ? number(23, 3) : 0;
        if (!digits || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        static constexpr std::array<int, 12> monthDays { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        if (day > monthDays[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0))
            return std::nullopt;
        return DateTime::utc(year, month, day, hour, minute, second, millisecond, microsecond);
    }

    // One QString for every event that names the same account or rule, by its place among the names. A file
    // names a handful of each, so the names seen first are looked for among before any hashing.
    std::uint32_t nameIndex(std::string_view text)
    {
        for (const auto& [name, index] : m_firstNames) {
            if (name == text)
                return index;
        }
        auto it = m_nameIndex.find(text);
        if (it == m_nameIndex.end()) {
            std::vector<QString>& names = m_held->names;
            names.push_back(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
            it = m_nameIndex.emplace(std::string(text), static_cast<std::uint32_t>(names.size() - 1)).first;
            if (m_firstNames.size() < firstNameCount)
                m_firstNames.emplace_back(it->first, it->second);
        }
        return it->second;
    }

    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    // Within what is held: an event's views of the text stay valid while it is read.
    void skipSpace()
    {
        while (m_at < m_text.size() && isSpace(m_text[m_at]))
            ++m_at;
    }
    // Between events, adding pieces while it reaches the end of what is held: what follows is then there.
    void skipSpaceFilling()
    {
        do
            skipSpace();
        while (m_at == m_text.size() && more());
    }

    static constexpr unsigned char plainByte = 0;
    // What each byte is inside a string: plain, or its end or one outside the plain form (both end the scan).
    static constexpr std::array<unsigned char, 256> byteClasses = [] {
        std::array<unsigned char, 256> classes {};
        for (std::size_t c = 0; c < classes.size(); ++c)
            classes[c] = c < 0x20 || c >= 0x7f || c == '\\' || c == '"' ? 1 : plainByte;
        return classes;
    }();

    std::function<QByteArray()> m_nextPiece;
    const QuotaCuts& m_cuts;
    std::int64_t m_expectedBytes = 0;
    bool m_ended = false;
    // What is held of the text: the item being read and the rest of the last piece.
    std::string m_buffer;
    std::string_view m_text;
    std::size_t m_at = 0;
    static constexpr std::size_t minimumDropped = std::size_t(64) << 10;
    // The names own their text: the buffer they were read from moves on.
    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> m_nameIndex;
    static constexpr std::size_t firstNameCount = 24;
    // Views of the keys of m_nameIndex, which stay where they are as it grows.
    std::vector<std::pair<std::string_view, std::uint32_t>> m_firstNames;
    // Per name's place, whether its cut was looked for and what it is.
    std::vector<std::pair<bool, std::optional<DateTime>>> m_ruleCuts;
    // The events kept and their names (the names of events left out too).
    std::shared_ptr<Held> m_held = std::make_shared<Held>();
    QuotaCuts m_leftOut;
    std::vector<std::uint32_t>* m_lastPlaces = nullptr;
    std::uint64_t m_lastKey = 0;
};

} // namespace

QList<QuotaEvent> readQuotaDocument(std::string_view text, const QString& fileName)
{
    QList<QuotaEvent> out;
    if (isBlankText(text))
        return out;
    const Json doc = decodeJson(text, fileName);
    // A document of just null holds no events, as a blank one does.
    if (doc.is_null())
        return out;
    if (!doc.is_array())
        throw JsonReadException(QStringLiteral("Could not read \"quota.json\": it is not a list."));
    for (const auto& element : doc) {
        if (!element.is_object())
            throw JsonReadException(QStringLiteral("Could not read \"quota.json\": an item is not an object."));
        out.push_back(QuotaEvent::fromJson(element));
    }
    return out;
}

HeldQuotaEvents readQuotaPieces(const std::function<QByteArray()>& nextPiece,
    const std::function<QByteArray()>& wholeText, const QString& fileName, const QuotaCuts& cuts,
    std::int64_t expectedBytes)
{
    {
        std::optional<PlainEvents::Read> plain = PlainEvents(nextPiece, cuts, expectedBytes).read();
        if (plain)
            return HeldQuotaEvents(std::move(plain->held), std::move(plain->leftOut));
    }
    const QByteArray text = wholeText();
    HeldQuotaEvents held(
        readQuotaDocument(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), fileName));
    held.leaveOut(cuts);
    return held;
}

HeldQuotaEvents readQuotaText(std::string_view text, const QString& fileName, const QuotaCuts& cuts)
{
    if (std::optional<PlainEvents::Read> plain = PlainEvents(text, cuts).read())
        return HeldQuotaEvents(std::move(plain->held), std::move(plain->leftOut));
    HeldQuotaEvents held(readQuotaDocument(text, fileName));
    held.leaveOut(cuts);
    return held;
}

namespace {

// The most an event's time and count take in the stored form: the time stamp (DateTime::writeTimestamp
// needs 40 bytes of room) in its quotes, and an integer of up to 19 digits and a sign.
constexpr std::size_t timeRoom = 42;
constexpr std::size_t countRoom = 20;
constexpr std::string_view itemBreak = ",\n  ";
constexpr std::string_view beforeCount = ",\n    \"count\": ";
constexpr std::string_view itemEnd = "\n  }";

// The stored form of an event of the list up to its time: its object one level deep, its names written
// as the stored form writes strings, as StoredObjectWriter writes it.
std::string headOf(const QString& accountId, const QString& ruleId)
{
    std::string head;
    {
        StoredText out(head);
        out.put("{\n    \"accountId\": ");
        out.putString(QStringView(accountId));
        out.put(",\n    \"ruleId\": ");
        out.putString(QStringView(ruleId));
        out.put(",\n    \"at\": ");
    }
    return head;
}

// The events' heads by their key, made when a key is first met: a file names a handful of rules and
// accounts, and consecutive events mostly share theirs.
class Heads {
public:
    explicit Heads(const Held& held)
        : m_held(held)
    { }

    const std::string& of(const Held::Event& e)
    {
        const std::uint64_t key = keyOf(e.rule, e.account);
        if (m_last && key == m_lastKey)
            return *m_last;
        auto found = m_heads.find(key);
        if (found == m_heads.end())
            found = m_heads.emplace(key, headOf(m_held.names[e.account], m_held.names[e.rule])).first;
        m_lastKey = key;
        m_last = &found->second;
        return *m_last;
    }

private:
    const Held& m_held;
    std::unordered_map<std::uint64_t, std::string> m_heads;
    std::uint64_t m_lastKey = 0;
    const std::string* m_last = nullptr;
};

// How long the stamp of the moment is: three fraction digits, six with microseconds, in the years 0 to
// 9999; any other year is longer and is written to be measured.
std::size_t stampSize(std::int64_t micros)
{
    static const std::int64_t firstOfYear0 = DateTime::utc(0).microsecondsSinceEpoch();
    static const std::int64_t firstOfYear10000 = DateTime::utc(10000).microsecondsSinceEpoch();
    if (micros >= firstOfYear0 && micros < firstOfYear10000)
        return micros % 1000 == 0 ? 24 : 27;
    char stamp[timeRoom];
    return DateTime::fromMicrosecondsSinceEpoch(micros, true).writeTimestamp(stamp);
}

// How many characters the integer takes.
std::size_t digitsOf(std::int64_t value)
{
    char digits[countRoom];
    return static_cast<std::size_t>(std::to_chars(digits, digits + countRoom, value).ptr - digits);
}

char* put(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Marks the events of each rule with a cut (`cutOf` of the rule's name, or none) that lie before it; gives
// none when no event is marked, and each rule that lost events in `rules`.
template<typename CutOf>
std::optional<std::vector<bool>> eventsBefore(
    const Held& held, CutOf&& cutOf, std::vector<std::uint32_t>* rules = nullptr)
{
    std::optional<std::vector<bool>> marked;
    std::optional<std::uint32_t> ruleOfCut;
    std::optional<DateTime> cut;
    for (const auto& [key, places] : held.byKey) {
        const auto rule = static_cast<std::uint32_t>(key >> 32);
        if (rule != ruleOfCut) {
            ruleOfCut = rule;
            cut = cutOf(held.names[rule]);
        }
        if (!cut)
            continue;
        const std::int64_t before = cut->microsecondsSinceEpoch();
        bool lost = false;
        for (const std::uint32_t place : places) {
            if (held.events[place].micros >= before)
                continue;
            if (!marked)
                marked.emplace(held.events.size(), false);
            (*marked)[place] = true;
            lost = true;
        }
        if (lost && rules)
            rules->push_back(rule);
    }
    return marked;
}

// The held events less those marked, in their order, with their index.
std::shared_ptr<Held> without(const Held& held, const std::vector<bool>& marked)
{
    auto kept = std::make_shared<Held>();
    kept->names = held.names;
    kept->places = held.places;
    std::vector<std::uint32_t> placeNow(held.events.size());
    kept->events.reserve(held.events.size() - static_cast<std::size_t>(std::count(marked.begin(), marked.end(), true)));
    for (std::size_t i = 0; i < held.events.size(); ++i) {
        if (marked[i])
            continue;
        placeNow[i] = static_cast<std::uint32_t>(kept->events.size());
        kept->events.push_back(held.events[i]);
    }
    for (const auto& [key, places] : held.byKey) {
        std::vector<std::uint32_t> still;
        for (const std::uint32_t place : places) {
            if (!marked[place])
                still.push_back(placeNow[place]);
        }
        if (!still.empty())
            kept->byKey.emplace(key, std::move(still));
    }
    return kept;
}

} // namespace

QByteArray writeQuotaText(const QList<QuotaEvent>& events)
{
    return HeldQuotaEvents(events).text();
}

HeldQuotaEvents::HeldQuotaEvents()
    : m_held(std::make_shared<Held>())
{ }

HeldQuotaEvents::HeldQuotaEvents(const QList<QuotaEvent>& events)
    : HeldQuotaEvents()
{
    append(events);
}

HeldQuotaEvents::HeldQuotaEvents(std::shared_ptr<Held> held, QuotaCuts leftOut)
    : m_held(std::move(held))
    , m_leftOut(std::move(leftOut))
{ }

HeldQuotaEvents::Held& HeldQuotaEvents::changed(std::size_t more)
{
    if (m_held.use_count() > 1) {
        // Copied with the room for what comes, so that the events are not copied a second time to grow.
        auto own = std::make_shared<Held>();
        own->names = m_held->names;
        own->places = m_held->places;
        own->byKey = m_held->byKey;
        own->events.reserve(m_held->events.size() + more);
        own->events.insert(own->events.end(), m_held->events.begin(), m_held->events.end());
        m_held = std::move(own);
    } else {
        m_held->events.reserve(m_held->events.size() + more);
    }
    return *m_held;
}

QList<QuotaEvent> HeldQuotaEvents::events() const
{
    QList<QuotaEvent> out;
    out.reserve(static_cast<qsizetype>(m_held->events.size()));
    for (const Held::Event& e : m_held->events)
        out.append(QuotaEvent { m_held->names[e.account], m_held->names[e.rule], m_held->timeOf(e), e.count });
    return out;
}

qsizetype HeldQuotaEvents::size() const
{
    return static_cast<qsizetype>(m_held->events.size());
}

std::int64_t HeldQuotaEvents::countSince(const QString& accountId, const QString& ruleId, const DateTime& since) const
{
    std::int64_t sum = 0;
    if (const std::vector<std::uint32_t>* places = m_held->placesOf(accountId, ruleId)) {
        const std::int64_t from = since.microsecondsSinceEpoch();
        for (const std::uint32_t place : *places) {
            const Held::Event& e = m_held->events[place];
            if (e.micros >= from)
                sum += e.count;
        }
    }
    return sum;
}

std::optional<DateTime> HeldQuotaEvents::oldestSince(
    const QString& accountId, const QString& ruleId, const DateTime& since) const
{
    const Held::Event* oldest = nullptr;
    if (const std::vector<std::uint32_t>* places = m_held->placesOf(accountId, ruleId)) {
        const std::int64_t from = since.microsecondsSinceEpoch();
        for (const std::uint32_t place : *places) {
            const Held::Event& e = m_held->events[place];
            if (e.micros >= from && (!oldest || e.micros < oldest->micros))
                oldest = &e;
        }
    }
    if (!oldest)
        return std::nullopt;
    return m_held->timeOf(*oldest);
}

bool HeldQuotaEvents::holdsSince(const QString& ruleId, const DateTime& since) const
{
    const auto cut = m_leftOut.constFind(ruleId);
    return cut == m_leftOut.cend() || since >= *cut;
}

void HeldQuotaEvents::leaveOut(const QuotaCuts& cuts)
{
    if (cuts.isEmpty())
        return;
    std::vector<std::uint32_t> rules;
    const auto cutOf = [&](const QString& ruleId) -> std::optional<DateTime> {
        const auto cut = cuts.constFind(ruleId);
        if (cut == cuts.cend())
            return std::nullopt;
        return *cut;
    };
    const std::optional<std::vector<bool>> marked = eventsBefore(*m_held, cutOf, &rules);
    if (!marked)
        return;
    for (const std::uint32_t rule : rules) {
        const QString& ruleId = m_held->names[rule];
        m_leftOut.insert(ruleId, cuts.value(ruleId));
    }
    m_held = without(*m_held, *marked);
}

void HeldQuotaEvents::append(const QList<QuotaEvent>& added)
{
    if (added.isEmpty())
        return;
    Held& held = changed(static_cast<std::size_t>(added.size()));
    // Consecutive events mostly name the same rule and account: look each up only when it changes.
    const QString* ruleName = nullptr;
    const QString* accountName = nullptr;
    std::uint32_t rule = 0;
    std::uint32_t account = 0;
    std::vector<std::uint32_t>* places = nullptr;
    for (const QuotaEvent& e : added) {
        if (!ruleName || *ruleName != e.ruleId) {
            rule = held.placeOf(e.ruleId);
            ruleName = &e.ruleId;
            places = nullptr;
        }
        if (!accountName || *accountName != e.accountId) {
            account = held.placeOf(e.accountId);
            accountName = &e.accountId;
            places = nullptr;
        }
        if (!places)
            places = &held.byKey[keyOf(rule, account)];
        places->push_back(static_cast<std::uint32_t>(held.events.size()));
        held.events.push_back(
            Held::Event { e.at.microsecondsSinceEpoch(), e.count, account, rule, e.at.isUtc() ? 1u : 0u });
    }
}

void HeldQuotaEvents::forget(const QuotaWindows& windows, const DateTime& newest)
{
    // What the read left out of a rule is what this leaves out of it, once its cut reaches as far.
    for (auto left = m_leftOut.begin(); left != m_leftOut.end();) {
        const auto window = windows.constFind(left.key());
        if (window != windows.cend() && newest - *window >= *left)
            left = m_leftOut.erase(left);
        else
            ++left;
    }
    if (windows.isEmpty())
        return;
    const auto cutOf = [&](const QString& ruleId) -> std::optional<DateTime> {
        const auto window = windows.constFind(ruleId);
        if (window == windows.cend())
            return std::nullopt;
        return newest - *window;
    };
    // Into a new list: the held one may be shared with the list the store holds until this one is saved.
    if (const std::optional<std::vector<bool>> marked = eventsBefore(*m_held, cutOf))
        m_held = without(*m_held, *marked);
}

QByteArray HeldQuotaEvents::text() const
{
    const Held& held = *m_held;
    if (held.events.empty())
        return QByteArrayLiteral("[]");
    Heads heads(held);
    // Measured first, so that the text is made in one block of its own size (a year's window of a heavy
    // account is most of a megabyte).
    std::size_t size = 1 + 2;
    for (const Held::Event& e : held.events) {
        size += itemBreak.size() + heads.of(e).size() + 2 + stampSize(e.micros) + beforeCount.size() + digitsOf(e.count)
            + itemEnd.size();
    }
    QByteArray text(static_cast<qsizetype>(size) - 1, Qt::Uninitialized);
    char* out = text.data();
    char* const end = out + text.size();
    *out++ = '[';
    // Events of one call share their time: its stamp is written once for them.
    std::optional<std::int64_t> stampedMicros;
    char stamp[timeRoom];
    std::size_t stampLength = 0;
    char count[countRoom];
    for (std::size_t i = 0; i < held.events.size(); ++i) {
        const Held::Event& e = held.events[i];
        if (stampedMicros != e.micros) {
            stamp[0] = '"';
            stampLength = DateTime::fromMicrosecondsSinceEpoch(e.micros, true).writeTimestamp(stamp + 1);
            stamp[stampLength + 1] = '"';
            stampLength += 2;
            stampedMicros = e.micros;
        }
        const auto countSize = static_cast<std::size_t>(std::to_chars(count, count + countRoom, e.count).ptr - count);
        const std::string_view before = i == 0 ? itemBreak.substr(1) : itemBreak;
        const std::string& head = heads.of(e);
        // The text measured is the text written; never past its end, were the two ever to differ.
        if (static_cast<std::size_t>(end - out)
            < before.size() + head.size() + stampLength + beforeCount.size() + countSize + itemEnd.size() + 2)
            throw std::logic_error("the stored form of the quota events was measured wrong");
        out = put(out, before);
        out = put(out, head);
        out = put(out, std::string_view(stamp, stampLength));
        out = put(out, beforeCount);
        out = put(out, std::string_view(count, countSize));
        out = put(out, itemEnd);
    }
    out = put(out, "\n]");
    if (out != end)
        throw std::logic_error("the stored form of the quota events was measured wrong");
    return text;
}

} // namespace pelmora
