#include "text/emphasis.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

namespace pelmora {

// The markers follow this JavaScript pattern (Unicode mode):
//
//   (?<![\p{L}\p{N}_*])(\*{1,3})(?=[^\s*])((?:(?!\n[ \t]*\n)[\s\S])*?[^\s*])\1(?![\p{L}\p{N}_*])
//
// It is matched by hand rather than through PCRE2, for two reasons: its lazy content loop costs
// quadratic time on long texts with unclosed asterisks (PCRE2 then hits its match limit and silently
// finds nothing), and JavaScript's \s is not PCRE2's. What the pattern means, worked out:
// - an opening can only start a run of asterisks (the look-behind refuses a preceding '*'), and the
//   look-ahead after the delimiter refuses another '*', so the delimiter is the whole run, of 1 to 3;
// - the content ends at the first closing run of exactly the same length whose previous character is
//   not white space and whose next code point is no letter, number, underscore or asterisk;
// - the content holds no blank line (a line feed, spaces or tabs, a line feed).
// The tests run the original pattern in node on a table and on random texts and compare.

namespace {

bool isJsWhitespace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// [\p{L}\p{N}_*] for one code point.
bool isWordOrStar(char32_t cp)
{
    if (cp == u'_' || cp == u'*')
        return true;
    return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

char32_t codePointBefore(QStringView s, qsizetype index)
{
    const char16_t low = s[index - 1].unicode();
    if (QChar::isLowSurrogate(low) && index >= 2 && QChar::isHighSurrogate(s[index - 2].unicode()))
        return QChar::surrogateToUcs4(s[index - 2].unicode(), low);
    return low;
}

char32_t codePointFrom(QStringView s, qsizetype index)
{
    const char16_t high = s[index].unicode();
    if (QChar::isHighSurrogate(high) && index + 1 < s.size() && QChar::isLowSurrogate(s[index + 1].unicode()))
        return QChar::surrogateToUcs4(high, s[index + 1].unicode());
    return high;
}

struct Match {
    qsizetype start; // of the opening delimiter
    qsizetype length; // of the delimiter
    qsizetype content; // start of the content
    qsizetype end; // end of the content (the closing delimiter starts here)
};

std::vector<Match> findMatches(QStringView s)
{
    std::vector<Match> matches;
    const qsizetype size = s.size();
    if (!s.contains(u'*'))
        return matches;

    // Blank lines as (first line feed, second line feed); both positions grow together.
    std::vector<std::pair<qsizetype, qsizetype>> blanks;
    for (qsizetype i = 0; i < size; ++i) {
        if (s[i] != u'\n')
            continue;
        qsizetype j = i + 1;
        while (j < size && (s[j] == u' ' || s[j] == u'\t'))
            ++j;
        if (j < size && s[j] == u'\n')
            blanks.emplace_back(i, j);
    }

    // Closing runs by length: a run of exactly n asterisks after a character that is not white space,
    // followed by no letter, number or underscore.
    std::vector<qsizetype> closers[4];
    for (qsizetype e = 1; e < size; ++e) {
        if (s[e] != u'*' || s[e - 1] == u'*')
            continue;
        qsizetype end = e;
        while (end < size && s[end] == u'*')
            ++end;
        const qsizetype n = end - e;
        if (n <= 3 && !isJsWhitespace(s[e - 1].unicode()) && (end == size || !isWordOrStar(codePointFrom(s, end))))
            closers[n].push_back(e);
        e = end - 1;
    }

    qsizetype p = 0;
    while (p < size) {
        if (s[p] != u'*') {
            ++p;
            continue;
        }
        qsizetype runEnd = p;
        while (runEnd < size && s[runEnd] == u'*')
            ++runEnd;
        const qsizetype n = runEnd - p;
        const qsizetype q = runEnd;
        const bool opens
            = n <= 3 && (p == 0 || !isWordOrStar(codePointBefore(s, p))) && q < size && !isJsWhitespace(s[q].unicode());
        if (opens) {
            const auto& list = closers[n];
            const auto closer = std::lower_bound(list.begin(), list.end(), q + 1);
            if (closer != list.end()) {
                const qsizetype e = *closer;
                const auto blank = std::lower_bound(blanks.begin(), blanks.end(), std::make_pair(q, qsizetype(-1)));
                if (blank == blanks.end() || blank->second >= e) {
                    matches.push_back({ p, n, q, e });
                    p = e + n;
                    continue;
                }
            }
        }
        p = runEnd;
    }
    return matches;
}

void addRun(QList<EmphasisRun>& runs, QStringView piece, bool bold, bool italic)
{
    if (piece.isEmpty())
        return;
    if (!runs.isEmpty() && runs.back().bold == bold && runs.back().italic == italic) {
        runs.back().text += piece;
        return;
    }
    runs.push_back({ piece.toString(), bold, italic });
}

// Nested markers always have different lengths (a closing run of the outer length inside would have
// ended the outer match first), so this recurses at most three levels deep.
void scan(QStringView s, bool bold, bool italic, QList<EmphasisRun>& runs)
{
    qsizetype last = 0;
    for (const Match& m : findMatches(s)) {
        addRun(runs, s.mid(last, m.start - last), bold, italic);
        scan(s.mid(m.content, m.end - m.content), bold || m.length >= 2, italic || m.length != 2, runs);
        last = m.end + m.length;
    }
    addRun(runs, s.mid(last), bold, italic);
}

} // namespace

QString EmphasisRun::toString() const
{
    QString out = QStringLiteral("EmphasisRun(");
    if (bold)
        out += QStringLiteral("bold ");
    if (italic)
        out += QStringLiteral("italic ");
    return out + u'"' + text + QStringLiteral("\")");
}

size_t qHash(const EmphasisRun& run, size_t seed) noexcept
{
    return qHashMulti(seed, run.text, run.bold, run.italic);
}

QList<EmphasisRun> parseEmphasis(const QString& text)
{
    QList<EmphasisRun> runs;
    scan(text, false, false, runs);
    return runs;
}

QString stripEmphasis(const QString& text)
{
    if (!text.contains(u'*'))
        return text;
    QString out;
    out.reserve(text.size());
    for (const EmphasisRun& run : parseEmphasis(text))
        out += run.text;
    return out;
}

bool hasEmphasis(const QString& text)
{
    if (!text.contains(u'*'))
        return false;
    const QList<EmphasisRun> runs = parseEmphasis(text);
    return std::any_of(runs.begin(), runs.end(), [](const EmphasisRun& r) { return r.bold || r.italic; });
}

} // namespace pelmora
