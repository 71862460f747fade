#include "quota/quota_file.h"

#include "util/exceptions.h"
#include "util/json.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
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

    // The events, per rule and account the times and counts of theirs, and what was left out.
    struct Read {
        QList<QuotaEvent> events;
        HeldQuotaEvents::Index index;
        QuotaCuts leftOut;
    };

    std::optional<Read> read()
    {
        QList<QuotaEvent>& out = m_events;
        // About the size of one stored event; a read that leaves events out does not know how many stay.
        if (m_cuts.isEmpty())
            out.reserve(static_cast<qsizetype>(m_expectedBytes / 120));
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
        Read done;
        for (auto& [key, times] : m_times) {
            const QString& rule = m_names[static_cast<std::size_t>(key >> 32)];
            const QString& account = m_names[static_cast<std::size_t>(key & 0xffffffffu)];
            done.index[rule][account] = std::move(times);
        }
        done.events = std::move(m_events);
        done.leftOut = std::move(m_leftOut);
        return done;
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

    // The cut of the rule by its name's place in m_names, or none.
    const std::optional<DateTime>& cutOf(std::uint32_t ruleIndex)
    {
        if (m_ruleCuts.size() <= ruleIndex)
            m_ruleCuts.resize(ruleIndex + 1);
        auto& [known, cut] = m_ruleCuts[ruleIndex];
        if (!known) {
            known = true;
            const auto found = m_cuts.constFind(m_names[ruleIndex]);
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
            m_leftOut.insert(m_names[ruleIndex], *cut);
            return true;
        }
        QuotaEvent event { m_names[accountIndex], m_names[ruleIndex], *time, count.value_or(1) };
        m_times[(std::uint64_t(ruleIndex) << 32) | accountIndex].append({ event.at, event.count });
        m_events.push_back(std::move(event));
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

    // One QString for every event that names the same account or rule, by its place in m_names. A file
    // names a handful of each, so the names seen first are looked for among before any hashing.
    std::uint32_t nameIndex(std::string_view text)
    {
        for (const auto& [name, index] : m_firstNames) {
            if (name == text)
                return index;
        }
        auto it = m_nameIndex.find(text);
        if (it == m_nameIndex.end()) {
            m_names.push_back(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
            it = m_nameIndex.emplace(std::string(text), static_cast<std::uint32_t>(m_names.size() - 1)).first;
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
    std::vector<QString> m_names;
    // Per name's place, whether its cut was looked for and what it is.
    std::vector<std::pair<bool, std::optional<DateTime>>> m_ruleCuts;
    QList<QuotaEvent> m_events;
    QuotaCuts m_leftOut;
    std::unordered_map<std::uint64_t, HeldQuotaEvents::TimedCounts> m_times;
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
            return HeldQuotaEvents(std::move(plain->events), std::move(plain->index), std::move(plain->leftOut));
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
        return HeldQuotaEvents(std::move(plain->events), std::move(plain->index), std::move(plain->leftOut));
    HeldQuotaEvents held(readQuotaDocument(text, fileName));
    held.leaveOut(cuts);
    return held;
}

namespace {

// The stored form of one event as an item of the list: its object, one level deep.
QByteArray storedPiece(const QuotaEvent& e)
{
    std::string text;
    {
        StoredText out(text);
        StoredObjectWriter writer(out, 1);
        writer.set("accountId", e.accountId).set("ruleId", e.ruleId).set("at", e.at).set("count", Json(e.count));
        writer.finish();
    }
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray joinedPieces(const QList<QByteArray>& pieces)
{
    if (pieces.isEmpty())
        return QByteArrayLiteral("[]");
    qsizetype size = 2;
    for (const QByteArray& piece : pieces)
        size += piece.size() + 4;
    QByteArray text;
    text.reserve(size);
    text.append('[');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        text.append(i == 0 ? "\n  " : ",\n  ");
        text.append(pieces[i]);
    }
    text.append("\n]");
    return text;
}

} // namespace

QByteArray writeQuotaText(const QList<QuotaEvent>& events)
{
    QList<QByteArray> pieces;
    pieces.reserve(events.size());
    for (const QuotaEvent& e : events)
        pieces.append(storedPiece(e));
    return joinedPieces(pieces);
}

HeldQuotaEvents::HeldQuotaEvents(QList<QuotaEvent> events)
{
    append(events);
}

HeldQuotaEvents::HeldQuotaEvents(QList<QuotaEvent> events, Index index, QuotaCuts leftOut)
    : m_events(std::move(events))
    , m_byRule(std::move(index))
    , m_leftOut(std::move(leftOut))
{
    m_pieces.resize(m_events.size());
}

const HeldQuotaEvents::TimedCounts* HeldQuotaEvents::find(const QString& accountId, const QString& ruleId) const
{
    const auto rule = m_byRule.constFind(ruleId);
    if (rule == m_byRule.cend())
        return nullptr;
    const auto account = rule->constFind(accountId);
    return account == rule->cend() ? nullptr : &*account;
}

std::int64_t HeldQuotaEvents::countSince(const QString& accountId, const QString& ruleId, const DateTime& since) const
{
    std::int64_t sum = 0;
    if (const TimedCounts* times = find(accountId, ruleId)) {
        for (const auto& [at, count] : *times) {
            if (at >= since)
                sum += count;
        }
    }
    return sum;
}

std::optional<DateTime> HeldQuotaEvents::oldestSince(
    const QString& accountId, const QString& ruleId, const DateTime& since) const
{
    std::optional<DateTime> oldest;
    if (const TimedCounts* times = find(accountId, ruleId)) {
        for (const auto& entry : *times) {
            if (entry.first >= since && (!oldest || entry.first < *oldest))
                oldest = entry.first;
        }
    }
    return oldest;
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
    QList<QuotaEvent> kept;
    for (const QuotaEvent& e : std::as_const(m_events)) {
        const auto cut = cuts.constFind(e.ruleId);
        if (cut != cuts.cend() && e.at < *cut)
            m_leftOut.insert(e.ruleId, *cut);
        else
            kept.append(e);
    }
    if (kept.size() == m_events.size())
        return;
    QuotaCuts leftOut = std::move(m_leftOut);
    *this = HeldQuotaEvents(std::move(kept));
    m_leftOut = std::move(leftOut);
}

void HeldQuotaEvents::append(const QList<QuotaEvent>& added)
{
    // Consecutive events mostly name the same rule and account: look each up only when it changes.
    QHash<QString, TimedCounts>* rule = nullptr;
    const QString* ruleName = nullptr;
    TimedCounts* times = nullptr;
    const QString* accountName = nullptr;
    for (const QuotaEvent& e : added) {
        if (!ruleName || *ruleName != e.ruleId) {
            rule = &m_byRule[e.ruleId];
            ruleName = &e.ruleId;
            accountName = nullptr;
        }
        if (!accountName || *accountName != e.accountId) {
            times = &(*rule)[e.accountId];
            accountName = &e.accountId;
        }
        times->append({ e.at, e.count });
    }
    m_events.append(added);
    m_pieces.resize(m_events.size());
}

// Reads the index alone: its times lie side by side, where the events would each be reached through
// their names.
bool HeldQuotaEvents::forgetsAny(const QuotaWindows& windows, const DateTime& newest) const
{
    for (auto rule = m_byRule.cbegin(); rule != m_byRule.cend(); ++rule) {
        const auto window = windows.constFind(rule.key());
        if (window == windows.cend())
            continue;
        const DateTime cut = newest - *window;
        for (const TimedCounts& times : *rule) {
            for (const auto& entry : times) {
                if (entry.first < cut)
                    return true;
            }
        }
    }
    return false;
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
    if (windows.isEmpty() || !forgetsAny(windows, newest))
        return;
    const auto cutOf = [&](const QString& ruleId) -> std::optional<DateTime> {
        const auto window = windows.constFind(ruleId);
        if (window == windows.cend())
            return std::nullopt;
        return newest - *window;
    };
    // Into new lists: the held ones may be shared with the list the store holds until this one is saved,
    // and compacting them in place would copy every event first.
    QList<QuotaEvent> events;
    QList<QByteArray> pieces;
    // The cut of each rule by the text of its name: names read from one file share their text, and the
    // events of a few rules interleave, so most events find theirs by a pointer among a handful.
    struct RuleCut {
        const QChar* name;
        qsizetype size;
        std::optional<DateTime> cut;
    };
    constexpr std::size_t knownNames = 32;
    std::vector<RuleCut> cuts;
    const auto cutFor = [&](const QString& ruleId) -> std::optional<DateTime> {
        for (const RuleCut& known : cuts) {
            if (known.name == ruleId.constData() && known.size == ruleId.size())
                return known.cut;
        }
        const std::optional<DateTime> cut = cutOf(ruleId);
        // m_events holds every name until the loop ends, so the pointers stay valid.
        if (cuts.size() < knownNames)
            cuts.push_back({ ruleId.constData(), ruleId.size(), cut });
        return cut;
    };
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        const QuotaEvent& e = m_events.at(i);
        const std::optional<DateTime> cut = cutFor(e.ruleId);
        if (cut && e.at < *cut)
            continue;
        events.append(e);
        pieces.append(m_pieces.at(i));
    }
    if (events.size() == m_events.size())
        return;
    m_events = std::move(events);
    m_pieces = std::move(pieces);
    m_text = QByteArray();
    m_written = 0;
    Index index;
    for (auto rule = m_byRule.cbegin(); rule != m_byRule.cend(); ++rule) {
        const std::optional<DateTime> ruleCut = cutOf(rule.key());
        for (auto account = rule->cbegin(); account != rule->cend(); ++account) {
            if (!ruleCut) {
                index[rule.key()][account.key()] = *account;
                continue;
            }
            TimedCounts times;
            for (const auto& entry : *account) {
                if (entry.first >= *ruleCut)
                    times.append(entry);
            }
            if (!times.isEmpty())
                index[rule.key()][account.key()] = std::move(times);
        }
    }
    m_byRule = std::move(index);
}

QByteArray HeldQuotaEvents::text()
{
    if (m_text.isNull())
        m_written = 0;
    for (qsizetype i = m_written; i < m_events.size(); ++i) {
        if (m_pieces.at(i).isEmpty())
            m_pieces[i] = storedPiece(m_events.at(i));
    }
    if (m_written == 0) {
        m_text = joinedPieces(m_pieces);
    } else if (m_written < m_events.size()) {
        // The list so far without its closing "\n]", then the events added since.
        qsizetype size = m_text.size();
        for (qsizetype i = m_written; i < m_events.size(); ++i)
            size += m_pieces.at(i).size() + 4;
        QByteArray text;
        text.reserve(size);
        text.append(m_text.constData(), m_text.size() - 2);
        for (qsizetype i = m_written; i < m_events.size(); ++i) {
            text.append(",\n  ");
            text.append(m_pieces.at(i));
        }
        text.append("\n]");
        m_text = std::move(text);
    }
    m_written = m_events.size();
    return m_text;
}

} // namespace pelmora
