#include "text/url_detector.h"

#include "characters/graphemes.h"
#include "text/text_memo.h"
#include "text/word_character.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace pelmora {
namespace {

// The patterns come from JavaScript regular expressions run with the "i" flag and without Unicode mode.
// PCRE2 differs, so every class is spelled out:
// - JavaScript's \s (also U+00A0, U+1680, U+2000-U+200A, U+2028/9, U+202F, U+205F, U+3000, U+FEFF);
// - \w and letters are ASCII, written as explicit ranges;
// - no CaseInsensitiveOption: in UTF mode PCRE2 folds "s" with U+017F and "k" with U+212A, which
//   JavaScript's non-Unicode "i" does not, so each letter of a literal is written as [xX].
constexpr auto kJsSpace = u"\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
                          u"\\x{205F}\\x{3000}\\x{FEFF}";

constexpr std::array kTopLevelDomains { u"com", u"org", u"net", u"edu", u"gov", u"mil", u"int", u"io", u"co", u"ai",
    u"app", u"dev", u"me", u"info", u"biz", u"xyz", u"tv", u"fm", u"gg", u"social", u"blog", u"news", u"art", u"design",
    u"page", u"site", u"online", u"store", u"shop", u"tech", u"cloud", u"live", u"video", u"studio", u"world", u"zone",
    u"club", u"us", u"uk", u"ca", u"au", u"nz", u"de", u"fr", u"es", u"it", u"nl", u"be", u"ch", u"at", u"se", u"no",
    u"dk", u"fi", u"pl", u"cz", u"ie", u"pt", u"br", u"mx", u"ar", u"cl", u"jp", u"kr", u"cn", u"tw", u"hk", u"sg",
    u"in", u"id", u"ph", u"th", u"vn", u"my", u"ru", u"ua", u"tr", u"il", u"za", u"ng", u"ke", u"eg", u"eu", u"asia",
    u"ly", u"to", u"sh", u"is", u"be", u"cc", u"ws", u"st", u"link", u"click", u"lol", u"wtf", u"fyi", u"pub", u"bsky",
    u"moe", u"cafe", u"space", u"network", u"systems", u"tools", u"codes", u"run", u"town", u"city", u"one", u"two",
    u"red", u"blue", u"pink", u"black", u"rocks", u"wiki", u"science", u"pro", u"name", u"mobi" };

// "com" -> "[cC][oO][mM]": ASCII-only case folding.
QString asciiCaseless(QStringView word)
{
    QString out;
    for (QChar c : word) {
        if (c.isLetter() && c.unicode() < 128)
            out += u'[' + c.toLower() + c.toUpper() + u']';
        else
            out += c;
    }
    return out;
}

// What the link patterns ask of an ASCII character, from one table: the patterns run over every character
// of every count, and anything past ASCII is none of these.
enum AsciiClass : quint8 {
    letter = 1,
    digit = 2,
    domainCharacter = 4, // [A-Za-z0-9.-]: what a bare domain is made of
    noBareStartAfter = 8, // [A-Za-z0-9_@./-]: the bare-domain look-behind
    noSchemeStartAfter = 16, // [A-Za-z0-9_@/]: the scheme look-behind
};

constexpr std::array<quint8, 128> kAsciiClasses = [] {
    std::array<quint8, 128> classes {};
    for (char16_t c = 0; c < 128; ++c) {
        const bool isLetter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool isDigit = c >= u'0' && c <= u'9';
        const bool isWord = isAsciiWordCharacter(c);
        quint8 flags = (isLetter ? letter : 0) | (isDigit ? digit : 0);
        if (isLetter || isDigit || c == u'.' || c == u'-')
            flags |= domainCharacter;
        if (isWord || c == u'@' || c == u'.' || c == u'/' || c == u'-')
            flags |= noBareStartAfter;
        if (isWord || c == u'@' || c == u'/')
            flags |= noSchemeStartAfter;
        classes[c] = flags;
    }
    return classes;
}();

bool isAscii(char16_t c, quint8 classes)
{
    return c < 128 && (kAsciiClasses[c] & classes) != 0;
}

bool isAsciiLetter(char16_t c)
{
    return isAscii(c, letter);
}

// The characters that end a link with a scheme: JavaScript's \s, <>"'` and the bidirectional controls.
bool endsSchemeLink(char16_t c)
{
    if (c > u' ' && c < 0xA0) // the usual case: printable ASCII
        return c == u'<' || c == u'>' || c == u'"' || c == u'\'' || c == u'`';
    switch (c) {
    case u'\t':
    case u'\n':
    case 0x0B:
    case u'\f':
    case u'\r':
    case u' ':
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
    case u'<':
    case u'>':
    case u'"':
    case u'\'':
    case u'`':
    case 0x200E:
    case 0x200F:
        return true;
    default:
        return (c >= 0x2000 && c <= 0x200A) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    }
}

// JavaScript: /(?<![\w@/])https?:\/\/[^\s<>"'`\u200E\u200F\u202A-\u202E\u2066-\u2069]+/gi
// Matched by hand: every match holds "://" right after "http" or "https" and runs to the first character
// that ends it, so searching for "://" finds each candidate once and in order, without a regular
// expression per text. Calls `found(start, end)` for each match, as a global match does: the search goes
// on after the end of each. A lone surrogate is one more character of the link, as in JavaScript.
template<typename F> void forEachSchemeMatch(QStringView text, F&& found)
{
    qsizetype from = 0;
    for (qsizetype colon = text.indexOf(u':', from); colon >= 0; colon = text.indexOf(u':', from)) {
        from = colon + 1;
        if (text.sliced(colon + 1).left(2) != u"//")
            continue;
        qsizetype start = -1;
        // ASCII letters only: Qt's caseless comparison would take U+017F for "s", JavaScript does not
        const auto spells = [&](qsizetype at, QStringView word) {
            if (at < 0)
                return false;
            for (qsizetype i = 0; i < word.size(); ++i) {
                const char16_t c = text[at + i].unicode();
                if (!isAsciiLetter(c) || (c | 0x20) != word[i].unicode())
                    return false;
            }
            return true;
        };
        if (spells(colon - 5, u"https"))
            start = colon - 5;
        else if (spells(colon - 4, u"http"))
            start = colon - 4;
        if (start < 0)
            continue;
        if (start > 0 && isAscii(text[start - 1].unicode(), noSchemeStartAfter))
            continue;
        const char16_t* const units = text.utf16();
        const qsizetype size = text.size();
        qsizetype end = colon + 3;
        while (end < size && !endsSchemeLink(units[end]))
            ++end;
        if (end == colon + 3)
            continue;
        found(start, end);
        from = end;
    }
}

const QRegularExpression& barePattern()
{
    // JavaScript: /(?<![\w@.\/-])(?:www\.)?(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+(?:com|org|…)
    //              (?::\d{2,5})?(?:\/[^\s<>"'`]*)?(?![\w.-]*@)/gi
    static const QRegularExpression pattern = [] {
        QStringList domains;
        for (const char16_t* domain : kTopLevelDomains)
            domains.append(asciiCaseless(QStringView(domain)));
        return QRegularExpression(QStringLiteral("(?<![A-Za-z0-9_@./-])(?:[wW][wW][wW]\\.)?"
                                                 "(?:[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?\\.)+(?:")
            + domains.join(u'|') + QStringLiteral(")(?::[0-9]{2,5})?(?:/[^") + QString::fromUtf16(kJsSpace)
            + QStringLiteral("<>\"'`]*)?(?![A-Za-z0-9_.-]*@)"));
    }();
    return pattern;
}

// PCRE2 never matches an unpaired surrogate, where JavaScript takes it as one more code unit of a link.
// U+FFFD takes its place in a copy of the same length, so offsets stay valid and no class differs.
QString withoutLoneSurrogates(QStringView text, bool* changed)
{
    *changed = false;
    QString copy;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype units = 1;
        const char32_t cp = codePointAt(text, i, &units);
        if (units == 1 && QChar::isSurrogate(cp)) {
            if (!*changed) {
                copy = text.toString();
                *changed = true;
            }
            copy[i] = QChar(0xFFFD);
        }
        i += units - 1;
    }
    return copy;
}

// One run of the bare-domain pattern, anchored at `start` of the well-formed `subject`: the end of its
// match, or -1.
qsizetype bareMatchEnd(QStringView subject, qsizetype start)
{
    // checking the whole subject again for every start would make a long text quadratic
    const QRegularExpressionMatch match = barePattern().match(subject, start, QRegularExpression::NormalMatch,
        QRegularExpression::AnchorAtOffsetMatchOption | QRegularExpression::DontCheckSubjectStringMatchOption);
    return match.hasMatch() ? match.capturedEnd() : -1;
}

// Calls `found(start, end)` for each match of the bare-domain pattern, exactly as its global match over
// the whole text would: leftmost first, the search going on after the end of each. The pattern runs only
// where a match can start, which spares the long alternation of top-level domains nearly every position:
// - the look-behind lets a match start only at a letter or digit after none of [A-Za-z0-9_@./-], which is
//   the start of a run of [A-Za-z0-9.-] (every such character is one the look-behind refuses);
// - the domain, up to and with its top-level domain, lies inside that run and holds a dot before a letter
//   (every top-level domain begins with one).
// So the search goes from dot to dot, and the pattern is anchored at the start of each run holding a dot
// before a letter. It sees the text before that start, so its look-behind still holds.
template<typename F> void forEachBareMatch(QStringView text, F&& found)
{
    // what the pattern reads: made the first time it runs, as most texts give it no start at all
    QString sanitized;
    QStringView subject;
    bool prepared = false;
    const char16_t* const units = text.utf16();
    const qsizetype size = text.size();
    qsizetype searchFrom = 0; // where the global match goes on: after the last match
    qsizetype dotFrom = 0;
    for (qsizetype dot = text.indexOf(u'.', dotFrom); dot >= 0; dot = text.indexOf(u'.', dotFrom)) {
        dotFrom = dot + 1;
        if (dotFrom == size || !isAscii(units[dotFrom], letter))
            continue;
        qsizetype start = dot;
        while (start > searchFrom && isAscii(units[start - 1], domainCharacter))
            --start;
        while (dotFrom < size && isAscii(units[dotFrom], domainCharacter))
            ++dotFrom;
        // the run from `start` to `dotFrom` offers one start at most, its first character
        if (!isAscii(units[start], letter | digit) || (start > 0 && isAscii(units[start - 1], noBareStartAfter)))
            continue;
        if (!prepared) {
            bool replaced = false;
            sanitized = withoutLoneSurrogates(text, &replaced);
            subject = replaced ? QStringView(sanitized) : text;
            prepared = true;
        }
        if (const qsizetype end = bareMatchEnd(subject, start); end > 0) {
            found(start, end);
            searchFrom = end;
            dotFrom = end;
        }
    }
}

bool isTrailingPunctuation(QChar c)
{
    switch (c.unicode()) {
    case u')':
    case u'.':
    case u',':
    case u';':
    case u':':
    case u'!':
    case u'?':
    case u'"':
    case u'\'':
    case u']':
    case u'}':
    case u'>':
    case u'*':
    case u'_':
        return true;
    default:
        return false;
    }
}

// Drops the punctuation that ends the sentence around a link; a ")" stays when the link opened it.
qsizetype trimmedEnd(QStringView text, qsizetype start, qsizetype end)
{
    while (end > start) {
        const QChar last = text[end - 1];
        if (!isTrailingPunctuation(last))
            break;
        if (last == u')') {
            const QStringView range = text.mid(start, end - start);
            if (range.count(u'(') >= range.count(u')'))
                break;
        }
        --end;
    }
    return end;
}

qint64 asciiLength(QStringView label)
{
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i].unicode() >= 128)
            return 4 + UrlDetector::punycodeLength(label.toString().toLower());
    }
    return label.size();
}

bool hostFits(QStringView link)
{
    const qsizetype schemeEnd = link.indexOf(u"://");
    QStringView host = link.mid(schemeEnd + 3);
    for (qsizetype i = 0; i < host.size(); ++i) {
        if (host[i] == u'/' || host[i] == u'?' || host[i] == u'#') {
            host = host.left(i);
            break;
        }
    }
    if (const qsizetype at = host.lastIndexOf(u'@'); at >= 0)
        host = host.mid(at + 1);
    if (const qsizetype colon = host.lastIndexOf(u':'); colon >= 0)
        host = host.left(colon);
    for (QStringView label : host.tokenize(u'.')) {
        if (asciiLength(label) >= 64)
            return false;
    }
    return true;
}

} // namespace

UrlSpans UrlDetector::findSpans(QStringView text)
{
    UrlSpans found;
    forEachSchemeMatch(text, [&](qsizetype start, qsizetype rawEnd) {
        const qsizetype end = trimmedEnd(text, start, rawEnd);
        if (hostFits(text.mid(start, end - start)))
            found.append({ start, end, true });
    });
    const qsizetype schemeLinks = found.size();
    if (text.contains(u'.')) {
        forEachBareMatch(text, [&](qsizetype start, qsizetype rawEnd) {
            // A bare domain inside a link already reported (with its scheme) is that link.
            for (qsizetype i = 0; i < schemeLinks; ++i) {
                if (start < found[i].end && rawEnd > found[i].start)
                    return;
            }
            const qsizetype end = trimmedEnd(text, start, rawEnd);
            if (text.mid(start, end - start).contains(u'.'))
                found.append({ start, end, false });
        });
    }
    // each kind comes in order; they need sorting only when a bare domain comes before a scheme link
    const auto byStart = [](const UrlSpan& a, const UrlSpan& b) { return a.start < b.start; };
    if (!std::is_sorted(found.begin(), found.end(), byStart))
        std::stable_sort(found.begin(), found.end(), byStart);
    return found;
}

namespace {

// Texts shorter than this are searched at once: looking a line up costs about as much.
constexpr qsizetype linksMemoFrom = 256;
// Texts from this long are kept whole for the round as well.
constexpr qsizetype wholeLinksMemoFrom = 4096;

QList<UrlMatch> findInLine(QStringView text)
{
    QList<UrlMatch> found;
    for (const UrlSpan& span : UrlDetector::findSpans(text))
        found.append({ span.start, span.end, text.mid(span.start, span.end - span.start).toString(), span.hasScheme });
    return found;
}

} // namespace

QList<UrlMatch> UrlDetector::find(QStringView text)
{
    // A link holds no white space, and what a line holds does not depend on the lines around it, so the
    // links of a long text are those of its lines, each found once.
    // Only well-formed lines are kept (a pattern finds nothing in a text with a lone surrogate), so a
    // line found is one.
    if (TextMemo* memo = TextMemo::active(); memo && text.size() >= linksMemoFrom) {
        // A long text is searched for every account of networks that write it alike: once a round.
        const bool whole = text.size() >= wholeLinksMemoFrom;
        if (const QList<UrlMatch>* known = whole ? memo->wholeLinks(text) : nullptr)
            return *known;
        QList<UrlMatch> found;
        qsizetype offset = 0;
        bool byLine = true;
        TextMemo::forEachLine(text, [&](QStringView line) {
            if (!byLine)
                return;
            const QList<UrlMatch>* known = memo->links(line);
            if (!known) {
                if (!TextMemo::wellFormed(line)) {
                    byLine = false;
                    return;
                }
                memo->putLinks(line, findInLine(line));
                known = memo->links(line);
            }
            for (UrlMatch m : *known) {
                m.start += offset;
                m.end += offset;
                found.append(std::move(m));
            }
            offset += line.size();
        });
        if (byLine && whole)
            memo->putWholeLinks(text, found);
        if (byLine)
            return found;
    }
    return findInLine(text);
}

QList<UrlMatch> UrlDetector::find(const QString& text)
{
    TextMemo* memo = TextMemo::active();
    if (!memo || text.size() < wholeLinksMemoFrom)
        return find(QStringView(text));
    if (const QList<UrlMatch>* known = memo->stringLinks(text))
        return *known;
    QList<UrlMatch> found = find(QStringView(text));
    memo->putStringLinks(text, found);
    return found;
}

qint64 UrlDetector::punycodeLength(QStringView label)
{
    // RFC 3492 section 6.3, counting the output instead of writing it.
    constexpr qint64 base = 36, tMin = 1, tMax = 26, skew = 38, damp = 700;
    QList<char32_t> input;
    for (qsizetype i = 0; i < label.size(); ++i) {
        qsizetype units = 1;
        input.append(codePointAt(label, i, &units));
        i += units - 1;
    }
    const auto adapt = [&](qint64 delta, qint64 points, bool first) {
        delta = first ? delta / damp : delta / 2;
        delta += delta / points;
        qint64 k = 0;
        while (delta > ((base - tMin) * tMax) / 2) {
            delta /= base - tMin;
            k += base;
        }
        return k + (base - tMin + 1) * delta / (delta + skew);
    };
    qint64 basic = 0;
    for (char32_t c : input)
        basic += c < 128 ? 1 : 0;
    qint64 length = basic + (basic > 0 ? 1 : 0);
    qint64 n = 128, delta = 0, bias = 72, handled = basic;
    const qint64 total = input.size();
    while (handled < total) {
        qint64 m = INT64_MAX;
        for (char32_t c : input) {
            if (qint64(c) >= n && qint64(c) < m)
                m = c;
        }
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (qint64(c) < n)
                ++delta;
            if (qint64(c) == n) {
                qint64 q = delta;
                for (qint64 k = base;; k += base) {
                    const qint64 t = k <= bias ? tMin : (k >= bias + tMax ? tMax : k - bias);
                    if (q < t)
                        break;
                    ++length;
                    q = (q - t) / (base - t);
                }
                ++length;
                bias = adapt(delta, handled + 1, handled == basic);
                delta = 0;
                ++handled;
            }
        }
        ++delta;
        ++n;
    }
    return length;
}

} // namespace pelmora
