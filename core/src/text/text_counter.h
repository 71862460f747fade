#pragma once

#include "model/platform_descriptor.h"

#include <QList>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace pelmora {

/// How one network measures a text: its count and its limit (none for no limit). `TextCounter::measure`
/// builds it from a network's text rules; a test or a caller with a plain count may build one directly.
struct TextMeasure {
    std::function<qint64(QStringView)> count;
    std::optional<qint64> limit;

    bool fits(QStringView text) const { return !limit || count(text) <= *limit; }
};

/// Measures a text the way a network measures it. Every count is one pass over the text (two for the
/// weighted rule, which normalises first) and keeps nothing between calls.
class TextCounter {
public:
    /// What one link counts for when the rules name no weight.
    static constexpr qint64 defaultUrlWeight = 23;

    /// The text's length under the rules' counting rule (links at the rules' weight, or 23).
    static qint64 count(QStringView text, const TextRules& rules);
    /// As above; while a `TextMemo` is in use, a string counted before under the same counting (one of the
    /// thread parts networks that count alike share) is not read again.
    static qint64 count(const QString& text, const TextRules& rules);
    /// The count of each text, in order; while a `TextMemo` is in use, a list counted before (the thread
    /// parts networks that count alike share) is not read again.
    static QList<qint64> counts(const QStringList& texts, const TextRules& rules);
    /// True without a limit, else when the count is within it.
    static bool fits(QStringView text, const TextRules& rules);
    /// The rules as a measure for the splitter.
    static TextMeasure measure(const TextRules& rules);

    /// Extended grapheme clusters; 0 for the empty text.
    static qint64 graphemes(QStringView text);
    /// Bytes of the UTF-8 encoding; an unpaired surrogate is written as U+FFFD (3 bytes), as encoders do.
    static qint64 utf8Bytes(QStringView text);
    /// Code points; a surrogate pair counts once, an unpaired surrogate counts once.
    static qint64 codePoints(QStringView text);
    /// Code points with every link at `linkWeight`; remote mentions count as "@user" unless `fullMentions`.
    static qint64 codePointsWithUrlWeight(QStringView text, bool fullMentions, qint64 linkWeight);
    /// The X network's weighted length of the NFC form, links at `linkWeight`, rounded up.
    static qint64 weightedX(QStringView text, qint64 linkWeight);
};

} // namespace pelmora
