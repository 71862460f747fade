#pragma once

#include <QStringView>

namespace pelmora {

/// Measures a text the way a network measures it. Every count is one pass over the text (two for the
/// weighted rule, which normalises first) and keeps nothing between calls.
class TextCounter {
public:
    /// What one link counts for when the rules name no weight.
    static constexpr qint64 defaultUrlWeight = 23;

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
