#include "text/text_splitter.h"

#include "characters/graphemes.h"
#include "text/white_space.h"

namespace pelmora {
namespace {

bool endsSentence(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?' || c == QChar(0x2026);
}

bool closesSentence(QChar c)
{
    return c == u'"' || c == QChar(0x201D) || c == QChar(0x2019) || c == u')';
}

// Paragraphs: the text cut at every run of two or more line feeds.
QList<QStringView> paragraphsOf(QStringView text)
{
    QList<QStringView> paragraphs;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'\n' && i + 1 < text.size() && text[i + 1] == u'\n') {
            paragraphs.append(text.mid(start, i - start));
            while (i < text.size() && text[i] == u'\n')
                ++i;
            start = i;
        } else {
            ++i;
        }
    }
    paragraphs.append(text.mid(start));
    return paragraphs;
}

// Words: the sentence cut at runs of white space.
QList<QStringView> wordsOf(QStringView sentence)
{
    QList<QStringView> words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= sentence.size(); ++i) {
        const bool space = i == sentence.size() || isWhiteSpace(sentence[i].unicode());
        if (space && start >= 0) {
            words.append(sentence.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

// The core of every split: parts of at most `budget` by the measure's count, preferring the largest unit.
class PartBuilder {
public:
    PartBuilder(const TextMeasure& measure, qint64 budget)
        : m_measure(measure)
        , m_budget(budget)
    {
    }

    QStringList run(QStringView text)
    {
        for (QStringView paragraph : paragraphsOf(text))
            addUnit(paragraph, u"\n\n", [this](QStringView p) { addSentences(p); });
        emitTrimmed();
        return m_parts;
    }

private:
    bool within(QStringView candidate) const { return m_measure.count(candidate) <= m_budget; }

    // The same rule at each level: join the unit to the buffer when the result fits; otherwise emit the
    // buffer, then keep the unit when it fits alone, or cut it into smaller units.
    template <typename Smaller>
    void addUnit(QStringView unit, QStringView joint, Smaller&& smaller)
    {
        const QString candidate = m_buffer.isEmpty() ? unit.toString() : m_buffer + joint + unit;
        if (within(candidate)) {
            m_buffer = candidate;
            return;
        }
        emitTrimmed();
        if (within(unit))
            m_buffer = unit.toString();
        else
            smaller(unit);
    }

    void addSentences(QStringView paragraph)
    {
        for (const QString& sentence : TextSplitter::sentences(paragraph))
            addUnit(sentence, u" ", [this](QStringView s) { addWords(s); });
    }

    void addWords(QStringView sentence)
    {
        for (QStringView word : wordsOf(sentence))
            addUnit(word, u" ", [this](QStringView w) { addClusters(w); });
    }

    // A word longer than a whole part: cut between clusters, the pieces emitted as they are.
    void addClusters(QStringView word)
    {
        GraphemeWalker walker(word);
        qsizetype start = 0;
        for (qsizetype end = walker.next(); end >= 0; end = walker.next()) {
            const QStringView cluster = word.mid(start, end - start);
            // A cluster that alone exceeds the budget still makes a part rather than an empty one.
            if (!m_buffer.isEmpty() && !within(QString(m_buffer + cluster))) {
                m_parts.append(m_buffer);
                m_buffer.clear();
            }
            m_buffer += cluster;
            start = end;
        }
    }

    void emitTrimmed()
    {
        const QStringView kept = trimmedView(m_buffer);
        if (!kept.isEmpty())
            m_parts.append(kept.toString());
        m_buffer.clear();
    }

    const TextMeasure& m_measure;
    qint64 m_budget;
    QString m_buffer;
    QStringList m_parts;
};

QStringList splitTo(QStringView text, const TextMeasure& measure, qint64 budget)
{
    return PartBuilder(measure, budget).run(text);
}

// The unnumbered pass of splitPartsWithStarts: parts longer than `cut` are split to `budget`.
SplitParts splitEach(const QStringList& parts, const TextMeasure& measure, qint64 budget)
{
    SplitParts out;
    for (const QString& part : parts) {
        out.starts.append(out.parts.size());
        if (measure.limit && measure.count(part) > budget)
            out.parts.append(splitTo(part, measure, budget));
        else
            out.parts.append(part);
    }
    return out;
}

} // namespace

QStringList TextSplitter::sentences(QStringView paragraph)
{
    // The pattern: one or more characters other than . ! ? …, then a run of them and any closing quotes
    // or parentheses, or the end. A terminator where a match would have to start belongs to no sentence.
    QStringList found;
    qsizetype i = 0;
    const qsizetype n = paragraph.size();
    while (i < n) {
        if (endsSentence(paragraph[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && !endsSentence(paragraph[i]))
            ++i;
        if (i < n) {
            while (i < n && endsSentence(paragraph[i]))
                ++i;
            while (i < n && closesSentence(paragraph[i]))
                ++i;
        }
        const QStringView sentence = trimmedView(paragraph.mid(start, i - start));
        if (!sentence.isEmpty())
            found.append(sentence.toString());
    }
    if (found.isEmpty())
        found.append(paragraph.toString());
    return found;
}

QString TextSplitter::label(qsizetype i, qsizetype n)
{
    return QStringLiteral(" (%1/%2)").arg(i + 1).arg(n);
}

qsizetype TextSplitter::suffixLength(qsizetype n)
{
    return label(n - 1, n).size();
}

QStringList TextSplitter::split(const QString& text, const TextMeasure& measure, bool numbered)
{
    if (!measure.limit || measure.fits(text))
        return {text};
    const qint64 limit = *measure.limit;
    if (!numbered)
        return splitTo(text, measure, limit);
    QStringList parts = splitTo(text, measure, limit - 8);
    if (const qsizetype longest = suffixLength(parts.size()); longest > 7)
        parts = splitTo(text, measure, limit - longest);
    for (qsizetype i = 0; i < parts.size(); ++i)
        parts[i] += label(i, parts.size());
    return parts;
}

SplitParts TextSplitter::splitPartsWithStarts(const QStringList& parts, const TextMeasure& measure, bool numbered,
                                              qint64 room)
{
    if (numbered || room < 1 || !measure.limit) {
        if (parts.size() == 1)
            return {split(parts.front(), measure, numbered), {0}};
        if (!numbered)
            return splitEach(parts, measure, measure.limit.value_or(0));
        SplitParts out;
        qsizetype reserved = suffixLength(parts.size());
        // Each pass may add parts and so lengthen the label; the label only grows, so this ends.
        for (int pass = 0; pass < 16; ++pass) {
            out = splitEach(parts, measure, measure.limit.value_or(0) - reserved);
            const qsizetype needed = suffixLength(out.parts.size());
            if (needed <= reserved)
                break;
            reserved = needed;
        }
        out.parts = number(out.parts);
        return out;
    }
    return splitEach(parts, measure, *measure.limit - room);
}

QStringList TextSplitter::number(const QStringList& parts)
{
    if (parts.size() < 2)
        return parts;
    QStringList out;
    out.reserve(parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i)
        out.append(parts[i] + label(i, parts.size()));
    return out;
}

QString TextSplitter::withoutNumber(const QString& text, qsizetype i, qsizetype n)
{
    if (n <= 1)
        return text;
    const QString suffix = label(i, n);
    return text.endsWith(suffix) ? text.left(text.size() - suffix.size()) : text;
}

QString TextSplitter::truncate(const QString& text, const TextMeasure& measure, qint64 reserve)
{
    if (!measure.limit)
        return text;
    const qint64 budget = *measure.limit - reserve;
    if (measure.count(text) <= budget)
        return text;
    const QList<qsizetype> boundaries = graphemeBoundaries(text);
    qsizetype low = 0, high = boundaries.size() - 1;
    while (low < high) {
        const qsizetype k = (low + high + 1) / 2;
        if (measure.count(QString(text.left(boundaries[k]) + ellipsis)) > budget)
            high = k - 1;
        else
            low = k;
    }
    QStringView kept = QStringView(text).left(boundaries[low]);
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        if (isWhiteSpace(kept[i].unicode())) {
            if (double(i) > 0.6 * double(kept.size()))
                kept = kept.left(i);
            break;
        }
    }
    return trimmedEndView(kept) + ellipsis;
}

} // namespace pelmora
