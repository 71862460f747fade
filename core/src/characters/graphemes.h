#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <utility>

namespace pelmora {

/// Characters that neither extend, join nor prepend, nor take part in Hangul jamo or regional indicator
/// pairs (checked against GraphemeBreakProperty.txt): Latin up to U+02FF (controls break on both sides),
/// Greek and Cyrillic letters, kana, CJK ideographs and Hangul syllables (a syllable never joins another).
/// Between two of them there is always a cluster boundary, except CR LF, whatever text surrounds them: no
/// rule that looks back (emoji joiners, regional indicator pairs, Indic conjuncts) reaches past one.
constexpr bool isSimpleClusterUnit(char16_t c)
{
    return c < 0x300 || (c >= 0x370 && c <= 0x482) || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

/// True when a cluster boundary lies at `index` (0 < index < size) whatever the rest of the text holds, so
/// the text on either side can be walked on its own and gives the same clusters.
inline bool isCertainClusterBoundary(QStringView text, qsizetype index)
{
    const char16_t before = text[index - 1].unicode();
    const char16_t after = text[index].unicode();
    return isSimpleClusterUnit(before) && isSimpleClusterUnit(after) && !(before == u'\r' && after == u'\n');
}

/// Walks the extended grapheme clusters of a UTF-16 text with ICU's character break rules. Each walker
/// borrows a break iterator from a small per-thread pool, so walkers may nest (a count inside a split loop)
/// and no ICU object is built per call.
class GraphemeWalker {
public:
    explicit GraphemeWalker(QStringView text);
    ~GraphemeWalker();
    GraphemeWalker(const GraphemeWalker&) = delete;
    GraphemeWalker& operator=(const GraphemeWalker&) = delete;

    /// The offset just after the next cluster, or -1 when the text is used up.
    qsizetype next();

    struct Slot; // a pooled ICU break iterator

private:
    QStringView m_text;
    Slot* m_slot = nullptr;
    qsizetype m_position = 0;
};

/// Every cluster boundary of the text in UTF-16 offsets: 0, the end of each cluster; {0} for the empty text.
QList<qsizetype> graphemeBoundaries(QStringView text);

/// The clusters themselves, in order.
QStringList graphemeClusters(QStringView text);

/// The number of extended grapheme clusters (0 for the empty text).
qsizetype graphemeCount(QStringView text);

/// The code point at `index` (a lone surrogate stands for itself) and the number of code units it takes.
inline char32_t codePointAt(QStringView text, qsizetype index, qsizetype* units)
{
    const char16_t high = text[index].unicode();
    if (QChar::isHighSurrogate(high) && index + 1 < text.size() && QChar::isLowSurrogate(text[index + 1].unicode())) {
        *units = 2;
        return QChar::surrogateToUcs4(high, text[index + 1].unicode());
    }
    *units = 1;
    return high;
}

/// Every code point of the text, in order (a lone surrogate stands for itself). Unlike QString::toUcs4 this
/// keeps a leading U+FEFF.
inline QList<char32_t> codePointsOf(QStringView text)
{
    QList<char32_t> out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 0;
        out << codePointAt(text, i, &units);
        i += units;
    }
    return out;
}

/// Calls `cluster(start, end)` for every extended grapheme cluster of the text, in order (UTF-16 offsets).
template<typename F> void forEachCluster(QStringView text, F&& cluster)
{
    GraphemeWalker walker(text);
    qsizetype start = 0;
    for (qsizetype end = walker.next(); end >= 0; end = walker.next()) {
        cluster(start, end);
        start = end;
    }
}

} // namespace pelmora
