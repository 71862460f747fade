#pragma once

#include <QList>
#include <QStringView>

#include <functional>

namespace pelmora::characters_detail {

/// Calls `cluster(start, end)` for every extended grapheme cluster of the text, in order (UTF-16 offsets),
/// by ICU's character break rules. Calls must not nest on one thread (they share one break iterator).
void forEachCluster(QStringView text, const std::function<void(qsizetype, qsizetype)>& cluster);

/// The code point at `index` (a lone surrogate stands for itself); `units` receives its length.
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

/// Every code point of the text, in order. Unlike QString::toUcs4 this keeps a leading U+FEFF.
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

} // namespace pelmora::characters_detail
