#include "text/url_detector.h"

#include "characters/graphemes.h"

#include <QRegularExpression>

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

constexpr std::array kTopLevelDomains{
    u"com", u"org", u"net", u"edu", u"gov", u"mil", u"int", u"io", u"co", u"ai", u"app", u"dev", u"me",
    u"info", u"biz", u"xyz", u"tv", u"fm", u"gg", u"social", u"blog", u"news", u"art", u"design", u"page",
    u"site", u"online", u"store", u"shop", u"tech", u"cloud", u"live", u"video", u"studio", u"world",
    u"zone", u"club", u"us", u"uk", u"ca", u"au", u"nz", u"de", u"fr", u"es", u"it", u"nl", u"be", u"ch",
    u"at", u"se", u"no", u"dk", u"fi", u"pl", u"cz", u"ie", u"pt", u"br", u"mx", u"ar", u"cl", u"jp",
    u"kr", u"cn", u"tw", u"hk", u"sg", u"in", u"id", u"ph", u"th", u"vn", u"my", u"ru", u"ua", u"tr",
    u"il", u"za", u"ng", u"ke", u"eg", u"eu", u"asia", u"ly", u"to", u"sh", u"is", u"be", u"cc", u"ws",
    u"st", u"link", u"click", u"lol", u"wtf", u"fyi", u"pub", u"bsky", u"moe", u"cafe", u"space",
    u"network", u"systems", u"tools", u"codes", u"run", u"town", u"city", u"one", u"two", u"red", u"blue",
    u"pink", u"black", u"rocks", u"wiki", u"science", u"pro", u"name", u"mobi"};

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

const QRegularExpression& schemePattern()
{
    // JavaScript: /(?<![\w@/])https?:\/\/[^\s<>"'`\u200E\u200F\u202A-\u202E\u2066-\u2069]+/gi
    static const QRegularExpression pattern(
        QStringLiteral("(?<![A-Za-z0-9_@/])[hH][tT][tT][pP][sS]?://[^") + QString::fromUtf16(kJsSpace)
        + QStringLiteral("<>\"'`\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]+"));
    return pattern;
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
                                  + domains.join(u'|')
                                  + QStringLiteral(")(?::[0-9]{2,5})?(?:/[^") + QString::fromUtf16(kJsSpace)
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

bool isTrailingPunctuation(QChar c)
{
    switch (c.unicode()) {
    case u')': case u'.': case u',': case u';': case u':': case u'!': case u'?': case u'"': case u'\'':
    case u']': case u'}': case u'>': case u'*': case u'_':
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

QList<UrlMatch> UrlDetector::find(QStringView original)
{
    QList<UrlMatch> found;
    bool replaced = false;
    const QString sanitized = withoutLoneSurrogates(original, &replaced);
    const QStringView text = replaced ? QStringView(sanitized) : original;

    if (text.contains(u"://")) {
        auto it = schemePattern().globalMatch(text);
        while (it.hasNext()) {
            const auto match = it.next();
            const qsizetype start = match.capturedStart();
            const qsizetype end = trimmedEnd(text, start, match.capturedEnd());
            const QStringView link = original.mid(start, end - start);
            if (!hostFits(link))
                continue;
            found.append({start, end, link.toString(), true});
        }
    }
    if (text.contains(u'.')) {
        auto it = barePattern().globalMatch(text);
        while (it.hasNext()) {
            const auto match = it.next();
            const qsizetype start = match.capturedStart();
            const qsizetype rawEnd = match.capturedEnd();
            // A bare domain inside a link already reported (with its scheme) is that link.
            bool overlaps = false;
            for (const UrlMatch& other : found)
                overlaps = overlaps || (start < other.end && rawEnd > other.start);
            if (overlaps)
                continue;
            const qsizetype end = trimmedEnd(text, start, rawEnd);
            const QStringView link = original.mid(start, end - start);
            if (link.contains(u'.'))
                found.append({start, end, link.toString(), false});
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const UrlMatch& a, const UrlMatch& b) { return a.start < b.start; });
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
