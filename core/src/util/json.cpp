/*
 * Writes JSON text and reads it back with errors worded for people. Writing goes through a
 * StoredText over a caller's string: appendValue recurses through a whole Json value, while
 * StoredObjectWriter puts out one object member by member without building a Json first. Reading
 * measures the nesting of the text before parsing it, and a JsonObjectReader then takes typed
 * fields out of one object. There a missing or null key counts as absent, while a present value of
 * the wrong type throws a JsonReadException.
 */
#include "util/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace pelmora {

namespace {

// The bytes below 0x80 that a string can hold as they are.
constexpr auto plainAscii = [] {
    // Control characters stay false; 0x7f counts as plain. Both string writers use this table, so
    // they agree on what is escaped.
    std::array<bool, 128> t {};
    for (int c = 0x20; c < 0x80; ++c)
        t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}();

// Whether any of eight bytes may need more than a copy: one below 0x20, a quote, a backslash, or one of
// 0x80 and above (which is then checked as UTF-8).
bool needsALook(std::uint64_t x)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t high = 0x8080808080808080ull;
    // Subtracting one borrows into the high bit of a zero byte. The borrow can also mark the byte
    // above, but only when a real zero sits below it, so the answer for the whole word is right
    // even though the marked place may not be.
    auto hasZeroByte = [](std::uint64_t v) { return (v - ones) & ~v & high; };
    // The same trick with 0x20: 0x1f - 0x20 wraps to 0xff and sets the high bit, while 0x20 - 0x20
    // leaves it clear. ~x drops bytes that had the high bit from the start; they are caught by x &
    // high.
    const std::uint64_t below20 = (x - ones * 0x20) & ~x & high;
    // The exclusive or turns each byte equal to the quote or the backslash into zero, which is
    // what hasZeroByte finds.
    return (below20 | hasZeroByte(x ^ (ones * '"')) | hasZeroByte(x ^ (ones * '\\')) | (x & high)) != 0;
}

// The length of the well-formed UTF-8 sequence that starts at p (a byte of 0x80 or more), or 0 when it
// is not one: a cut or overlong sequence, an encoded surrogate, a code point past U+10FFFF.
std::size_t utf8SequenceLength(const unsigned char* p, std::size_t available)
{
    const unsigned char c = p[0];
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if ((c & 0xe0) == 0xc0) {
        len = 2;
        cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
        len = 3;
        cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
        len = 4;
        cp = c & 0x07;
    } else {
        // A continuation byte (0x80 to 0xbf) or a byte of 0xf8 and above cannot start a sequence.
        return 0;
    }
    // Must come before the loop, which reads p[1] to p[len - 1].
    if (len > available)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[k] & 0x3f);
    }
    // A longer form than the code point needs is refused: C0 AF would decode to 0x2f, which one
    // byte can hold.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return len;
}

// Copies runs of bytes that need nothing in one go; only escapes and broken UTF-8 (written as U+FFFD,
// one per bad byte) interrupt a run.
void appendEscapedString(StoredText& out, std::string_view s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.put('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    // The bytes from run up to i are accepted but not yet copied; the loop moves i forward and
    // copies them only when a byte has to be replaced.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t eight;
            // Copied rather than read through a cast pointer, as p + i may not be aligned. The
            // byte order does not matter, since the test asks the same of all eight bytes.
            std::memcpy(&eight, p + i, 8);
            if (!needsALook(eight)) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (plainAscii[c]) {
                ++i;
                continue;
            }
        } else if (const std::size_t len = utf8SequenceLength(p + i, n - i)) {
            i += len;
            continue;
        }
        // Byte i needs replacing, so the pending run before it goes out first to keep the order.
        out.put(s.substr(run, i - run));
        switch (c) {
        case '"':
            out.put("\\\"");
            break;
        case '\\':
            out.put("\\\\");
            break;
        case '\b':
            out.put("\\b");
            break;
        case '\f':
            out.put("\\f");
            break;
        case '\n':
            out.put("\\n");
            break;
        case '\r':
            out.put("\\r");
            break;
        case '\t':
            out.put("\\t");
            break;
        default:
            // Plain bytes have already continued the loop, so what reaches the else branch is a
            // byte of broken UTF-8.
            if (c < 0x20) {
                const char escape[] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf] };
                out.put(std::string_view(escape, sizeof escape));
            } else {
                out.put("\xef\xbf\xbd");
            }
        }
        // Only one byte is passed over, and the next is judged afresh: C0 AF gives two U+FFFD, as
        // AF cannot start a sequence either.
        ++i;
        run = i;
    }
    out.put(s.substr(run));
    out.put('"');
}

template<typename Integer> void appendInteger(StoredText& out, Integer value)
{
    // The longest 64-bit integers, signed or unsigned, take 20 characters, so to_chars cannot run
    // out of room and its error code needs no check.
    char* at = out.room(24);
    const auto res = std::to_chars(at, at + 24, value);
    out.advance(static_cast<std::size_t>(res.ptr - at));
}

// Python's repr of a float: shortest round-trip digits, fixed notation while the decimal point sits
// within -4 < point <= 16, a ".0" on whole values, else d.ddde±XX.
void appendDouble(std::string& out, double d)
{
    if (!std::isfinite(d)) {
        // Not representable in JSON; written as null so that the document stays readable.
        out += "null";
        return;
    }
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double. The
    // text is then taken apart into sign, digits and exponent, and laid out again below.
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    bool negative = false;
    if (!sci.empty() && sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    const auto ePos = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, ePos)) {
        if (ch != '.')
            digits += ch;
    }
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so the plus of "e+03" is stepped over.
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // 1234.5 arrives as "1.2345e+03": digits "12345", exponent 3, point 4, which gives "1234" +
    // "." + "5".
    const int point = exponent + 1; // digits before the decimal point
    if (negative)
        out += '-';
    const int nd = static_cast<int>(digits.size());
    if (point > -4 && point <= 16) {
        // 0.00012 has the digits "12" and point -3, so three zeros go in between: "0." + "000" +
        // "12".
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (point >= nd) {
            // A whole value is filled up with zeros: 1200 has the digits "12" and point 4, giving
            // "1200.0". Zero itself keeps its one digit and becomes "0.0".
            out += digits;
            out.append(static_cast<std::size_t>(point - nd), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out += '.';
            out.append(digits, static_cast<std::size_t>(point));
        }
        return;
    }
    // Reached outside the fixed range: 1e16 has point 17 and is written "1e+16", and 0.00001 has
    // point -4 and is written "1e-05", the exponent padded to two digits.
    out += digits[0];
    if (nd > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int ae = std::abs(exponent);
    if (ae < 10)
        out += '0';
    out += std::to_string(ae);
}

// depth is the level of the value's own closing bracket; its elements go one level further in. The
// function calls itself once per level of nesting, so the stack used grows with the depth of the
// value.
void appendValue(StoredText& out, const Json& v, int depth)
{
    switch (v.type()) {
    // Binary and discarded values have no JSON form, so null takes their place and the document
    // can still be parsed.
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
        out.put("null");
        return;
    case Json::value_t::boolean:
        out.put(v.get<bool>() ? std::string_view("true") : std::string_view("false"));
        return;
    case Json::value_t::number_integer:
        appendInteger(out, v.get<std::int64_t>());
        return;
    // Kept apart from the signed case so that numbers above INT64_MAX are written unchanged.
    case Json::value_t::number_unsigned:
        appendInteger(out, v.get<std::uint64_t>());
        return;
    case Json::value_t::number_float: {
        std::string number;
        appendDouble(number, v.get<double>());
        out.put(number);
        return;
    }
    case Json::value_t::string:
        appendEscapedString(out, v.get_ref<const std::string&>());
        return;
    case Json::value_t::array: {
        const auto& elements = v.get_ref<const Json::array_t&>();
        // An empty list or object stays on one line; without this case a line break would fall
        // between its brackets.
        if (elements.empty()) {
            out.put("[]");
            return;
        }
        out.put('[');
        bool first = true;
        for (const Json& element : elements) {
            if (!first)
                out.put(',');
            first = false;
            out.breakLine(depth + 1);
            appendValue(out, element, depth + 1);
        }
        out.breakLine(depth);
        out.put(']');
        return;
    }
    case Json::value_t::object: {
        const auto& members = v.get_ref<const Json::object_t&>();
        if (members.empty()) {
            out.put("{}");
            return;
        }
        out.put('{');
        bool first = true;
        for (const auto& [key, value] : members) {
            if (!first)
                out.put(',');
            first = false;
            out.breakLine(depth + 1);
            // Keys go through the same escaping as string values, so a quote or broken UTF-8 in a
            // key cannot spoil the text.
            appendEscapedString(out, key);
            out.put(": ");
            appendValue(out, value, depth + 1);
        }
        out.breakLine(depth);
        out.put('}');
        return;
    }
    }
}

QString quotedKey(std::string_view key)
{
    return u'"' + toQString(key) + u'"';
}

} // namespace

std::string encodeJson(const Json& value)
{
    std::string out;
    appendEncodedJson(out, value, 0);
    return out;
}

// The level lets a value be written inside a larger text: the opening bracket goes where the text
// stands, and the lines that follow are laid out from that level.
void appendEncodedJson(std::string& out, const Json& value, int level)
{
    StoredText text(out);
    appendValue(text, value, level);
}

void appendEncodedJson(StoredText& out, const Json& value, int level)
{
    appendValue(out, value, level);
}

void StoredText::grow(std::size_t n)
{
    // Growing the size zeroes the new bytes, so it goes a stretch at a time: the bytes zeroed are the ones
    // about to be written, while they are in the cache, and room made up front (a reused text keeps its
    // capacity) is not all zeroed, and its pages touched, before a byte of it is needed. Past the room, the
    // room doubles, moving only what was written.
    constexpr std::size_t stretch = 64 * 1024;
    // m_used marks the end of the written text; the bytes of m_text past it are only filler.
    const std::size_t needed = m_used + n;
    if (needed > m_text.capacity()) {
        // Dropping the filler first keeps reserve from moving it to the new allocation.
        m_text.resize(m_used);
        m_text.reserve(std::max(m_text.capacity() * 2, needed + 256));
    }
    // Never less than needed, as the capacity covers that by now. With 100,000 bytes used, 10
    // wanted and a capacity of 1,000,000, the size becomes 165,536: one stretch past the used
    // part.
    m_text.resize(std::min(m_text.capacity(), std::max(needed + 256, m_used + stretch)));
}

void StoredText::putString(std::string_view utf8)
{
    appendEscapedString(*this, utf8);
}

// Skips the detour through a UTF-8 string. Its cases must stay in step with toStd() and
// appendEscapedString(), or the same text would be stored differently depending on which way it
// came.
void StoredText::putString(QStringView text)
{
    // Straight from UTF-16, byte for byte what escaping toStd(text) gives: its UTF-8 is well formed, a
    // lone surrogate having become "?".
    static constexpr char hex[] = "0123456789abcdef";
    const char16_t* p = text.utf16();
    const std::size_t n = static_cast<std::size_t>(text.size());
    // Each unit takes at most 6 bytes (an escape); the quotes 2.
    char* const start = room(n * 6 + 2);
    // Written through a bare pointer without further checks, since the room asked for covers the
    // worst case. advance() then reports what was really written: ten plain letters ask for 62
    // bytes and use 12.
    char* o = start;
    *o++ = '"';
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = p[i];
        if (c < 0x80) {
            if (plainAscii[c]) {
                *o++ = static_cast<char>(c);
                continue;
            }
            *o++ = '\\';
            switch (c) {
            case '"':
                *o++ = '"';
                break;
            case '\\':
                *o++ = '\\';
                break;
            case '\b':
                *o++ = 'b';
                break;
            case '\f':
                *o++ = 'f';
                break;
            case '\n':
                *o++ = 'n';
                break;
            case '\r':
                *o++ = 'r';
                break;
            case '\t':
                *o++ = 't';
                break;
            default:
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = hex[c >> 4];
                *o++ = hex[c & 0xf];
            }
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xc0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3f));
        } else if (c >= 0xd800 && c <= 0xdbff && i + 1 < n && p[i + 1] >= 0xdc00 && p[i + 1] <= 0xdfff) {
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xf400 + 0x200 =
            // 0x1f600, written as F0 9F 98 80.
            const std::uint32_t cp = 0x10000 + ((c - 0xd800) << 10) + (p[i + 1] - 0xdc00u);
            *o++ = static_cast<char>(0xf0 | (cp >> 18));
            *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            *o++ = static_cast<char>(0x80 | (cp & 0x3f));
            // The low half is used up; left in place, it would be taken for a lone surrogate and
            // add a "?".
            ++i;
        } else if (c >= 0xd800 && c <= 0xdfff) {
            *o++ = '?';
        } else {
            *o++ = static_cast<char>(0xe0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            *o++ = static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    *o++ = '"';
    advance(static_cast<std::size_t>(o - start));
}

void StoredObjectWriter::member(std::string_view key)
{
    // The first member opens the object, so nothing is written for an object until it has a
    // member; finish() relies on m_empty to tell the two cases apart.
    m_out.put(m_empty ? '{' : ',');
    m_empty = false;
    m_out.breakLine(m_level + 1);
    m_out.putString(key);
    m_out.put(": ");
}

void StoredObjectWriter::beginList(bool empty)
{
    m_out.put(empty ? std::string_view("[]") : std::string_view("["));
    // One flag serves the list being written, so a list must be ended before another is begun on
    // the same writer.
    m_firstItem = true;
}

void StoredObjectWriter::listItem()
{
    if (!m_firstItem)
        m_out.put(',');
    m_firstItem = false;
    // The object's members stand at m_level + 1, so the items of a member's list go one further
    // in.
    m_out.breakLine(m_level + 2);
}

void StoredObjectWriter::endList(bool empty)
{
    // beginList() has already written both brackets of an empty list, so both calls must be given
    // the same value of empty.
    if (empty)
        return;
    m_out.breakLine(m_level + 1);
    m_out.put(']');
}

StoredObjectWriter& StoredObjectWriter::set(std::string_view key, const DateTime& value)
{
    member(key);
    // The room includes the two quotes, which leaves 40 bytes for the time stamp. It is written in
    // place between them and does not pass through the escaping.
    char* at = m_out.room(42);
    at[0] = '"';
    const std::size_t n = value.writeTimestamp(at + 1);
    at[n + 1] = '"';
    m_out.advance(n + 2);
    return *this;
}

StoredObjectWriter& StoredObjectWriter::setTexts(std::string_view key, const QStringList& texts)
{
    member(key);
    beginList(texts.isEmpty());
    for (const QString& text : texts) {
        listItem();
        m_out.putString(QStringView(text));
    }
    endList(texts.isEmpty());
    return *this;
}

void StoredObjectWriter::finish()
{
    // With no member the opening brace was never written, so both braces go out here.
    if (m_empty) {
        m_out.put("{}");
        return;
    }
    m_out.breakLine(m_level);
    m_out.put('}');
}

std::string toStd(QStringView text)
{
    const char16_t* p = text.utf16();
    const std::size_t n = static_cast<std::size_t>(text.size());
    std::size_t ascii = 0;
    while (ascii < n && p[ascii] < 0x80)
        ++ascii;
    // Text that is wholly ASCII, the empty one included, needs no measuring: each unit becomes one
    // byte.
    if (ascii == n)
        return std::string(p, p + n);
    auto isHigh = [](char16_t c) { return c >= 0xd800 && c <= 0xdbff; };
    auto isLow = [](char16_t c) { return c >= 0xdc00 && c <= 0xdfff; };
    // First pass: counts the bytes, so that the string is allocated once at its exact size. "aé"
    // followed by U+1F600 is four units and 1 + 2 + 4 = 7 bytes. A lone surrogate counts one, for
    // its "?".
    std::size_t length = ascii;
    for (std::size_t i = ascii; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80)
            length += 1;
        else if (c < 0x800)
            length += 2;
        else if (isHigh(c) && i + 1 < n && isLow(p[i + 1]))
            length += 4, ++i;
        else if (isHigh(c) || isLow(c))
            length += 1;
        else
            length += 3;
    }
    std::string out(length, '\0');
    char* o = out.data();
    for (std::size_t i = 0; i < ascii; ++i)
        *o++ = static_cast<char>(p[i]);
    // Second pass: the cases must match the counting ones exactly, since it writes through a bare
    // pointer into a string of the counted length.
    for (std::size_t i = ascii; i < n; ++i) {
        const std::uint32_t c = p[i];
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xc0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3f));
        } else if (isHigh(p[i]) && i + 1 < n && isLow(p[i + 1])) {
            const std::uint32_t cp = 0x10000 + ((c - 0xd800) << 10) + (p[i + 1] - 0xdc00u);
            *o++ = static_cast<char>(0xf0 | (cp >> 18));
            *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            *o++ = static_cast<char>(0x80 | (cp & 0x3f));
            ++i;
        } else if (isHigh(p[i]) || isLow(p[i])) {
            *o++ = '?'; // as QString::toUtf8 writes a lone surrogate
        } else {
            *o++ = static_cast<char>(0xe0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            *o++ = static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// Gives the text that the JSON writer uses for the same number, so 2 reads "2.0" and a value that
// is not finite reads "null".
QString doubleText(double value)
{
    std::string out;
    appendDouble(out, value);
    return toQString(out);
}

QByteArray encodeJsonBytes(const Json& value)
{
    const std::string text = encodeJson(value);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// Whether the text opens more than `limit` lists and objects inside one another, counting only brackets
// outside strings. Checked before parsing, so that a value too deep is never built: the parser would
// build it, but copying, comparing or writing it recurses once per level. The scan agrees with the parser
// on every text the parser accepts (and on every prefix of one), which is all that can be built; where it
// goes wrong first, the parser refuses the text anyway.
bool nestsDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '"') {
            // To the closing quote; an escape takes the next byte with it. UTF-8 continuation bytes
            // are never a quote or a backslash.
            for (++i; i < n && text[i] != '"'; ++i) {
                // In "a\"[" the escaped quote does not end the string, so the bracket after it is
                // not counted.
                if (text[i] == '\\')
                    ++i;
            }
        } else if (c == '[' || c == '{') {
            // Exactly limit levels still pass: with a limit of 1, "[1]" is accepted and "[[1]]" is
            // refused at its second bracket.
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            if (--depth < 0)
                return false; // not JSON: the parser says where
        }
    }
    return false;
}

} // namespace

std::optional<Json> parseJson(std::string_view text)
{
    if (nestsDeeperThan(text, maxJsonNesting))
        return std::nullopt;
    try {
        // With exceptions turned off, the parser answers text it refuses with a discarded value.
        // The text "null" is valid and gives a Json null, not an empty optional.
        Json value = Json::parse(text.begin(), text.end(), nullptr, false);
        if (value.is_discarded())
            return std::nullopt;
        return value;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

Json decodeJson(std::string_view text, const QString& what)
{
    if (nestsDeeperThan(text, maxJsonNesting)) {
        throw JsonReadException(
            QStringLiteral("Could not read %1: it nests lists and objects more than %2 levels deep.")
                .arg(what)
                .arg(maxJsonNesting));
    }
    try {
        // Parses with exceptions on, unlike parseJson(), because the error carries the byte
        // position that the message reports. The general Json::exception has to be caught last,
        // being the base of the other two.
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        throw JsonReadException(
            QStringLiteral("Could not read %1: it is not valid JSON (the text breaks off or goes wrong at byte %2).")
                .arg(what)
                .arg(e.byte));
    } catch (const Json::out_of_range&) {
        // A number beyond what a double holds ("1e400").
        throw JsonReadException(QStringLiteral("Could not read %1: it holds a number too large to read.").arg(what));
    } catch (const Json::exception&) {
        throw JsonReadException(QStringLiteral("Could not read %1: it is not valid JSON.").arg(what));
    }
}

// The phrases are worded to follow "but it is" in the messages of JsonObjectReader.
QString jsonTypeWords(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return QStringLiteral("true or false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("a whole number");
    case Json::value_t::number_float:
        return QStringLiteral("a number with a fraction");
    case Json::value_t::string:
        return QStringLiteral("text");
    case Json::value_t::array:
        return QStringLiteral("a list");
    case Json::value_t::object:
        return QStringLiteral("an object");
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return QStringLiteral("an unknown value");
}

// Keeps a pointer to the value and no copy, so the value must outlive the reader.
JsonObjectReader::JsonObjectReader(const Json& value, QString what)
    : m_value(&value)
    , m_what(std::move(what))
{
    if (!value.is_object()) {
        throw JsonReadException(
            QStringLiteral("Could not read %1: it must be an object, but it is %2.").arg(m_what, jsonTypeWords(value)));
    }
}

// Does not return. The problem must be a phrase that follows the key, such as "is missing".
void JsonObjectReader::fail(std::string_view key, const QString& problem) const
{
    throw JsonReadException(QStringLiteral("Could not read %1: the key %2 %3.").arg(m_what, quotedKey(key), problem));
}

void JsonObjectReader::failType(std::string_view key, const Json& value, const QString& expected) const
{
    fail(key, QStringLiteral("must be %1, but it is %2").arg(expected, jsonTypeWords(value)));
}

const Json* JsonObjectReader::find(std::string_view key) const
{
    const auto it = m_value->find(key);
    // Treating null as absent here gives every reader built on find() the same rule. The pointer
    // returned leads into the value being read.
    if (it == m_value->end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json* JsonObjectReader::findOfType(std::string_view key, Json::value_t type) const
{
    const Json* v = find(key);
    // Meant for arrays and objects only: any other type asked for would be called "an object" in
    // the message.
    if (v && v->type() != type)
        failType(key, *v, type == Json::value_t::array ? QStringLiteral("a list") : QStringLiteral("an object"));
    return v;
}

namespace {

// How a present value of each type is read; a value of another type fails the record.
template<typename T> T readPresentField(const JsonObjectReader& r, std::string_view key, const Json& v)
{
    if constexpr (std::is_same_v<T, QString>) {
        if (!v.is_string())
            r.failType(key, v, QStringLiteral("text"));
        return toQString(v.get_ref<const std::string&>());
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        // The parser stores whole numbers without a minus as unsigned, so these are the usual
        // case. 9223372036854775808, one past INT64_MAX, is refused rather than wrapped to a
        // negative number.
        if (v.is_number_unsigned()) {
            if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
                r.fail(key, QStringLiteral("holds a number that is too large"));
            return static_cast<std::int64_t>(v.get<std::uint64_t>());
        }
        // Goes by how the number was stored, not by its value: "2.0" is parsed as a float and
        // fails here.
        if (!v.is_number_integer())
            r.failType(key, v, QStringLiteral("a whole number"));
        return v.get<std::int64_t>();
    } else if constexpr (std::is_same_v<T, double>) {
        // Whole numbers pass as well, so "2" is read as 2.0.
        if (!v.is_number())
            r.failType(key, v, QStringLiteral("a number"));
        return v.get<double>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean())
            r.failType(key, v, QStringLiteral("true or false"));
        return v.get<bool>();
    } else {
        static_assert(std::is_same_v<T, DateTime>);
        // Read as text first, so a number in place of a time stamp fails as not being text, and
        // the message below is left for text that does not parse.
        const QString text = readPresentField<QString>(r, key, v);
        if (auto t = DateTime::tryParse(text))
            return *t;
        r.fail(key, QStringLiteral("holds \"%1\", which is not a time stamp").arg(text));
    }
}

// A missing or null key gives none.
template<typename T> std::optional<T> readOptionalField(const JsonObjectReader& r, std::string_view key)
{
    if (const Json* v = r.find(key))
        return readPresentField<T>(r, key, *v);
    return std::nullopt;
}

template<typename T> T readRequiredField(const JsonObjectReader& r, std::string_view key)
{
    if (auto v = readOptionalField<T>(r, key))
        return *std::move(v);
    // A null value ends up here too. fail() throws, so no return is needed after it.
    r.fail(key, QStringLiteral("is missing"));
}

} // namespace

std::optional<QString> JsonObjectReader::optionalString(std::string_view key) const
{
    return readOptionalField<QString>(*this, key);
}

QString JsonObjectReader::requiredString(std::string_view key) const
{
    return readRequiredField<QString>(*this, key);
}

// The fallback stands in only for an absent key; a value of the wrong type still throws. The same
// holds for integer(), number() and boolean().
QString JsonObjectReader::string(std::string_view key, const QString& fallback) const
{
    return optionalString(key).value_or(fallback);
}

std::optional<std::int64_t> JsonObjectReader::optionalInteger(std::string_view key) const
{
    return readOptionalField<std::int64_t>(*this, key);
}

std::int64_t JsonObjectReader::requiredInteger(std::string_view key) const
{
    return readRequiredField<std::int64_t>(*this, key);
}

std::int64_t JsonObjectReader::integer(std::string_view key, std::int64_t fallback) const
{
    return optionalInteger(key).value_or(fallback);
}

std::optional<double> JsonObjectReader::optionalNumber(std::string_view key) const
{
    return readOptionalField<double>(*this, key);
}

double JsonObjectReader::requiredNumber(std::string_view key) const
{
    return readRequiredField<double>(*this, key);
}

double JsonObjectReader::number(std::string_view key, double fallback) const
{
    return optionalNumber(key).value_or(fallback);
}

std::optional<bool> JsonObjectReader::optionalBoolean(std::string_view key) const
{
    return readOptionalField<bool>(*this, key);
}

bool JsonObjectReader::requiredBoolean(std::string_view key) const
{
    return readRequiredField<bool>(*this, key);
}

bool JsonObjectReader::boolean(std::string_view key, bool fallback) const
{
    return optionalBoolean(key).value_or(fallback);
}

std::optional<DateTime> JsonObjectReader::optionalTime(std::string_view key) const
{
    return readOptionalField<DateTime>(*this, key);
}

DateTime JsonObjectReader::requiredTime(std::string_view key) const
{
    return readRequiredField<DateTime>(*this, key);
}

QString JsonObjectReader::stringElement(const Json& value, std::string_view key, qsizetype index) const
{
    if (!value.is_string()) {
        // index counts from zero, while the message counts items from one.
        fail(
            key, QStringLiteral("must hold only text, but its item %1 is %2").arg(index + 1).arg(jsonTypeWords(value)));
    }
    return toQString(value.get_ref<const std::string&>());
}

QStringList JsonObjectReader::stringList(std::string_view key) const
{
    return list(key, [&](const Json& v, qsizetype i) { return stringElement(v, key, i); });
}

Json toJson(const QStringList& list)
{
    // Made as an array from the start: a default Json is null, and an empty list would then be
    // written as "null" instead of "[]".
    Json array = Json::array();
    array.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(list.size()));
    for (const auto& s : list)
        array.push_back(toStd(s));
    return array;
}

} // namespace pelmora
