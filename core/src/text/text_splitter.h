#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "text/text_counter.h"

#include <memory>

namespace pelmora {

/// Thread parts made from texts the person wrote, and for each written text the index of its first part.
struct SplitParts {
    QStringList parts;
    QList<qsizetype> starts;
};

/// Splits already made, for a caller that splits one text under the same counting many times over (the
/// previews of networks that count alike). Splitting is pure, so a split taken from the memo is the split.
/// A memo is used by `TextSplitter::split` with rules while a `Scope` of it lives on the same thread.
class SplitMemo {
public:
    SplitMemo();
    ~SplitMemo();
    SplitMemo(const SplitMemo&) = delete;
    SplitMemo& operator=(const SplitMemo&) = delete;

    /// Puts the memo in use on this thread until the scope ends; scopes nest.
    class Scope {
    public:
        explicit Scope(SplitMemo& memo);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SplitMemo* m_previous;
    };

    /// Splits made so far.
    qsizetype size() const;

private:
    friend class TextSplitter;
    struct Entries;
    std::unique_ptr<Entries> m_entries;
};

/// Cuts text that is too long for one post into thread parts (whole paragraphs, then sentences, then words,
/// then grapheme clusters), numbers them, and cuts a text to a limit with an ellipsis. Pure.
///
/// A part (without its label) is a slice of the text as written: the parts in order, with the white space
/// between them, give the text back. A sentence ends at ".", "!", "?" or "…" only where white space or the
/// paragraph's end follows, and not after a known abbreviation ("e.g.", "Mr."), after which a part ends only
/// when no other cut fits; no part ends inside a link, a remote mention or a hashtag that fits a part on its
/// own.
class TextSplitter {
public:
    static constexpr QChar ellipsis = QChar(0x2026);

    /// One part holding the text when there is no limit or it fits; otherwise the thread parts, each
    /// ending with its number label when `numbered`.
    static QStringList split(const QString& text, const TextMeasure& measure, bool numbered);
    /// As above under the rules' counting; while a `SplitMemo` is in use on this thread, a text already split
    /// under the same counting and limit comes back from it.
    static QStringList split(const QString& text, const TextRules& rules, bool numbered);

    /// Splits each written part that is too long, keeping the boundaries between them. With `room` (and
    /// unnumbered) every part keeps that many units free for a label added later.
    static SplitParts splitPartsWithStarts(
        const QStringList& parts, const TextMeasure& measure, bool numbered, qint64 room = 0);
    static SplitParts splitPartsWithStarts(
        const QStringList& parts, const TextRules& rules, bool numbered, qint64 room = 0)
    {
        return splitPartsWithStarts(parts, TextCounter::measure(rules), numbered, room);
    }

    /// The parts, each followed by its number label; fewer than two parts come back unchanged.
    static QStringList number(const QStringList& parts);

    /// The text without the number label of part i + 1 of n at its end, when it ends with exactly that.
    static QString withoutNumber(const QString& text, qsizetype i, qsizetype n);

    /// " (i+1/n)": the number label of the zero-based part i of n.
    static QString label(qsizetype i, qsizetype n);

    /// The length in UTF-16 units of the label of part n of n (6 for 1-9 parts, 8 for 10-99, ...).
    static qsizetype suffixLength(qsizetype n);

    /// The text cut to fit within limit - reserve, ending in "…"; unchanged without a limit or when it fits.
    static QString truncate(const QString& text, const TextMeasure& measure, qint64 reserve = 0);
    static QString truncate(const QString& text, const TextRules& rules, qint64 reserve = 0)
    {
        return truncate(text, TextCounter::measure(rules), reserve);
    }

    /// The sentences of one paragraph, trimmed, as the splitter cuts them.
    static QStringList sentences(QStringView paragraph);
};

} // namespace pelmora
