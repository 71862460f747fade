#include "text/text_splitter.h"

#include "characters/graphemes.h"
#include "text/abbreviations.h"
#include "text/text_entities.h"
#include "text/text_memo.h"
#include "text/white_space.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <optional>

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

TextSpan trimmed(QStringView text, TextSpan span)
{
    while (span.start < span.end && isWhiteSpace(text[span.start].unicode()))
        ++span.start;
    while (span.end > span.start && isWhiteSpace(text[span.end - 1].unicode()))
        --span.end;
    return span;
}

// Paragraphs: the text cut at every run of two or more line feeds, each trimmed, blank ones left out.
QList<TextSpan> paragraphsOf(QStringView text)
{
    QList<TextSpan> paragraphs;
    const auto add = [&](qsizetype start, qsizetype end) {
        if (const TextSpan p = trimmed(text, { start, end }); p.end > p.start)
            paragraphs.append(p);
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'\n' && i + 1 < text.size() && text[i + 1] == u'\n') {
            add(start, i);
            while (i < text.size() && text[i] == u'\n')
                ++i;
            start = i;
        } else {
            ++i;
        }
    }
    add(start, text.size());
    return paragraphs;
}

// The word that ends at `end` (exclusive), back to the white space before it or `from`.
TextSpan wordBefore(QStringView text, qsizetype from, qsizetype end)
{
    qsizetype start = end;
    while (start > from && !isWhiteSpace(text[start - 1].unicode()))
        --start;
    return { start, end };
}

// Whether the text up to `end` ends in a known abbreviation ("e.g.", "Mr."), looking back no further than
// `from`; after one a lone full stop does not end a sentence.
bool endsInAbbreviation(QStringView text, qsizetype from, qsizetype end)
{
    if (end - from < 2 || text[end - 1] != u'.' || endsSentence(text[end - 2]))
        return false;
    const TextSpan w = wordBefore(text, from, end);
    return isKnownAbbreviation(text.mid(w.start, w.end - w.start));
}

// Sentences of a paragraph, trimmed. A run of terminators (with its closing quotes and parentheses) ends a
// sentence only where white space or the paragraph's end follows it, so "2.5", "e.g.x" and the dots of a
// link stay inside their sentence, and not after a known abbreviation. Every character belongs to some
// sentence.
QList<TextSpan> sentencesOf(QStringView text, TextSpan paragraph)
{
    QList<TextSpan> sentences;
    qsizetype i = paragraph.start;
    while (i < paragraph.end) {
        const qsizetype start = i;
        qsizetype end = paragraph.end;
        while (i < paragraph.end) {
            if (!endsSentence(text[i])) {
                ++i;
                continue;
            }
            const qsizetype run = i;
            while (i < paragraph.end && endsSentence(text[i]))
                ++i;
            const qsizetype stop = i;
            while (i < paragraph.end && closesSentence(text[i]))
                ++i;
            if (i == paragraph.end)
                end = i;
            else if (!isWhiteSpace(text[i].unicode())
                || (stop == run + 1 && i == stop && endsInAbbreviation(text, paragraph.start, stop)))
                continue;
            end = i;
            break;
        }
        if (const TextSpan s = trimmed(text, { start, end }); s.end > s.start)
            sentences.append(s);
        i = end;
    }
    return sentences;
}

// Words: the sentence cut at runs of white space.
QList<TextSpan> wordsOf(QStringView text, TextSpan sentence)
{
    QList<TextSpan> words;
    qsizetype start = -1;
    for (qsizetype i = sentence.start; i <= sentence.end; ++i) {
        const bool space = i == sentence.end || isWhiteSpace(text[i].unicode());
        if (space && start >= 0) {
            words.append({ start, i });
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

// The core of every split: parts of at most `budget` by the measure's count, preferring the largest unit.
// The buffer is a stretch of the text itself, so a part is always a slice of what the person wrote, with
// the spacing and line breaks inside it as written; only the white space where a part ends is dropped.
class PartBuilder {
public:
    PartBuilder(QStringView text, const TextMeasure& measure, qint64 budget)
        : m_text(text)
        , m_measure(measure)
        , m_budget(budget)
    { }

    QStringList run()
    {
        for (const TextSpan paragraph : paragraphsOf(m_text))
            addUnit(paragraph, [this](TextSpan p) { addSentences(p); });
        emitTrimmed();
        return m_parts;
    }

    // The same parts as `run`, taking over from the run before (over another text) what the change
    // between the two texts cannot have touched: the parts before the paragraph where the texts first
    // differ, and those after the place where both runs stand alike again in the text they share at the
    // end. The run is then made the record of this one.
    QStringList runAfter(SplitRun& before)
    {
        const QStringView old = before.text;
        const qsizetype shorter = std::min(old.size(), m_text.size());
        const qsizetype same = TextMemo::sharedStart(old, m_text);
        // the length of the end both share, apart from that start
        const qsizetype sameEnd = TextMemo::sharedEnd(old, m_text, shorter - same);
        const qsizetype shift = m_text.size() - old.size();

        // The last point before the first difference; the first point (the text's start) always serves.
        QList<SplitRun::Checkpoint> points;
        qsizetype scan = 0;
        if (!before.checkpoints.isEmpty()) {
            auto resume = std::lower_bound(before.checkpoints.cbegin(), before.checkpoints.cend(), same,
                [](const SplitRun::Checkpoint& c, qsizetype at) { return c.scanFrom < at; });
            if (resume != before.checkpoints.cbegin())
                --resume;
            points = before.checkpoints.mid(0, resume - before.checkpoints.cbegin());
            m_parts = before.parts.mid(0, resume->parts);
            m_buffer = { resume->bufferStart, resume->bufferEnd };
            scan = resume->scanFrom;
        }
        const qsizetype sharedEndFrom = m_text.size() - sameEnd;
        bool first = true;
        while (true) {
            const SplitRun::Checkpoint here { scan, m_buffer.start, m_buffer.end, m_parts.size() };
            if (!first && scan >= sharedEndFrom) {
                if (const auto met = meeting(before, here, shift, sharedEndFrom)) {
                    const qsizetype moved = m_parts.size() - met->parts;
                    const qsizetype at = met - before.checkpoints.constData();
                    m_parts.append(before.parts.mid(met->parts));
                    for (qsizetype k = at; k < before.checkpoints.size(); ++k) {
                        SplitRun::Checkpoint c = before.checkpoints[k];
                        c.scanFrom += shift;
                        if (c.bufferEnd > c.bufferStart) {
                            c.bufferStart += shift;
                            c.bufferEnd += shift;
                        }
                        c.parts += moved;
                        points.append(c);
                    }
                    break;
                }
            }
            first = false;
            points.append(here);
            const qsizetype breakAt = m_text.indexOf(QStringView(u"\n\n"), scan);
            const qsizetype end = breakAt < 0 ? m_text.size() : breakAt;
            if (const TextSpan p = trimmed(m_text, { scan, end }); p.end > p.start)
                addUnit(p, [this](TextSpan paragraph) { addSentences(paragraph); });
            if (breakAt < 0) {
                emitTrimmed();
                break;
            }
            scan = breakAt;
            while (scan < m_text.size() && m_text[scan] == u'\n')
                ++scan;
        }
        before.text = m_text.toString();
        before.checkpoints = std::move(points);
        before.parts = m_parts;
        return m_parts;
    }

private:
    // The point of the run before that stands where this run stands now, in the text both share at the
    // end: the same place and the same words waiting in the buffer, so that all that follows is the same.
    static const SplitRun::Checkpoint* meeting(
        const SplitRun& before, const SplitRun::Checkpoint& here, qsizetype shift, qsizetype sharedEndFrom)
    {
        const auto it = std::lower_bound(before.checkpoints.cbegin(), before.checkpoints.cend(), here.scanFrom - shift,
            [](const SplitRun::Checkpoint& c, qsizetype at) { return c.scanFrom < at; });
        if (it == before.checkpoints.cend() || it->scanFrom != here.scanFrom - shift)
            return nullptr;
        const bool buffered = here.bufferEnd > here.bufferStart;
        if (buffered != (it->bufferEnd > it->bufferStart))
            return nullptr;
        if (buffered
            && (here.bufferStart < sharedEndFrom || it->bufferStart != here.bufferStart - shift
                || it->bufferEnd != here.bufferEnd - shift))
            return nullptr;
        return &*it;
    }

    QStringView slice(TextSpan span) const { return m_text.mid(span.start, span.end - span.start); }
    bool within(TextSpan span) const { return m_measure.count(slice(span)) <= m_budget; }
    bool buffered() const { return m_buffer.end > m_buffer.start; }

    // The same rule at each level: extend the buffer over the unit (and the white space before it) when
    // the result fits; otherwise emit the buffer, then keep the unit when it fits alone, or cut it into
    // smaller units.
    template<typename Smaller> void addUnit(TextSpan unit, Smaller&& smaller)
    {
        if (buffered() && within({ m_buffer.start, unit.end })) {
            m_buffer.end = unit.end;
            return;
        }
        emitTrimmed();
        if (within(unit))
            m_buffer = unit;
        else
            smaller(unit);
    }

    void addSentences(TextSpan paragraph)
    {
        for (const TextSpan sentence : sentencesOf(m_text, paragraph))
            addUnit(sentence, [this](TextSpan s) { addWords(s); });
    }

    void addWords(TextSpan sentence)
    {
        for (const TextSpan word : wordsOf(m_text, sentence)) {
            if (buffered() && !within({ m_buffer.start, word.end }))
                keepAbbreviationWithNext();
            addUnit(word, [this](TextSpan w) { addClusters(w); });
        }
    }

    // The part is about to end after the buffer's last word: when that word is an abbreviation and an
    // earlier word can end the part instead, the abbreviation moves on with the words after it.
    void keepAbbreviationWithNext()
    {
        const TextSpan last = wordBefore(m_text, m_buffer.start, m_buffer.end);
        if (last.start <= m_buffer.start || !endsInAbbreviation(m_text, m_buffer.start, last.end))
            return;
        m_buffer.end = last.start;
        emitTrimmed();
        m_buffer = last;
    }

    // A word longer than a whole part: cut between clusters, the pieces emitted as they are. The buffer is
    // empty here; the word's tail stays in it for the next word.
    void addClusters(TextSpan word)
    {
        m_buffer = { word.start, word.start };
        for (const qsizetype end : cutsOf(word)) {
            // A unit that alone exceeds the budget still makes a part rather than an empty one.
            if (buffered() && !within({ m_buffer.start, end })) {
                m_parts.append(slice(m_buffer).toString());
                m_buffer.start = m_buffer.end;
            }
            m_buffer.end = end;
        }
    }

    // Where a word may be cut: after each grapheme cluster, except inside a link, mention or hashtag that
    // fits a part on its own; one longer than a whole part is cut between its clusters like any word, still
    // sparing what it holds that fits. The word's end is always among the cuts.
    QList<qsizetype> cutsOf(TextSpan word)
    {
        const QList<qsizetype> boundaries = graphemeBoundaries(slice(word));
        const QList<TextSpan> whole = keptWhole(word, boundaries);
        QList<qsizetype> cuts;
        auto kept = whole.cbegin();
        for (qsizetype k = 1; k + 1 < boundaries.size(); ++k) {
            const qsizetype cut = word.start + boundaries[k];
            while (kept != whole.cend() && kept->end <= cut)
                ++kept;
            if (kept == whole.cend() || cut <= kept->start)
                cuts.append(cut);
        }
        cuts.append(word.end);
        return cuts;
    }

    // The stretches of the word that are not cut: each entity in it, widened to the clusters it touches,
    // that fits the budget; overlapping ones merged. Entities that overlap and do not fit together (a
    // hashtag reaching past the end of a link) are cut like any word.
    QList<TextSpan> keptWhole(TextSpan word, const QList<qsizetype>& boundaries)
    {
        if (!m_entities)
            m_entities = TextEntities::find(m_text);
        // An entity holds no white space, so those of this word start inside it.
        auto entity = std::lower_bound(m_entities->cbegin(), m_entities->cend(), word.start,
            [](const TextSpan& e, qsizetype at) { return e.start < at; });
        QList<TextSpan> kept;
        for (; entity != m_entities->cend() && entity->start < word.end; ++entity) {
            const qsizetype from = entity->start - word.start;
            const qsizetype to = std::min(entity->end, word.end) - word.start;
            const TextSpan unit { word.start + *(std::upper_bound(boundaries.cbegin(), boundaries.cend(), from) - 1),
                word.start + *std::lower_bound(boundaries.cbegin(), boundaries.cend(), to) };
            if (!within(unit))
                continue;
            if (!kept.isEmpty() && unit.start < kept.back().end)
                kept.back().end = std::max(kept.back().end, unit.end);
            else
                kept.append(unit);
        }
        kept.removeIf([this](const TextSpan& k) { return !within(k); });
        return kept;
    }

    void emitTrimmed()
    {
        if (const TextSpan kept = trimmed(m_text, m_buffer); kept.end > kept.start)
            m_parts.append(slice(kept).toString());
        m_buffer = {};
    }

    QStringView m_text;
    const TextMeasure& m_measure;
    qint64 m_budget;
    TextSpan m_buffer;
    std::optional<QList<TextSpan>> m_entities;
    QStringList m_parts;
};

QStringList splitTo(QStringView text, const TextMeasure& measure, qint64 budget)
{
    return PartBuilder(text, measure, budget).run();
}

// Where the runs of one counting are kept, by budget; none without a memo.
using RunsOf = std::function<SplitRun*(qint64 budget)>;

QStringList splitTo(QStringView text, const TextMeasure& measure, qint64 budget, const RunsOf& runs)
{
    if (SplitRun* before = runs ? runs(budget) : nullptr)
        return PartBuilder(text, measure, budget).runAfter(*before);
    return splitTo(text, measure, budget);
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
    QStringList found;
    for (const TextSpan sentence : sentencesOf(paragraph, { 0, paragraph.size() }))
        found.append(paragraph.mid(sentence.start, sentence.end - sentence.start).toString());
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

namespace {

QStringList splitWith(const QString& text, const TextMeasure& measure, bool numbered, const RunsOf& runs)
{
    if (!measure.limit || measure.fits(text))
        return { text };
    const qint64 limit = *measure.limit;
    if (!numbered)
        return splitTo(text, measure, limit, runs);
    qint64 budget = limit - 8;
    QStringList parts = splitTo(text, measure, budget, runs);
    if (const qsizetype longest = TextSplitter::suffixLength(parts.size()); longest > 7) {
        budget = limit - longest;
        parts = splitTo(text, measure, budget, runs);
    }
    // A part taken over from the run before keeps the numbered copy made of it then, while the thread
    // keeps its length (and so every label).
    SplitRun* run = runs ? runs(budget) : nullptr;
    const bool same = run && run->numbered.size() == parts.size() && run->numberedFrom.size() == parts.size();
    QStringList labelled;
    labelled.reserve(parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (same && part.constData() == run->numberedFrom[i].constData() && part.size() == run->numberedFrom[i].size())
            labelled.append(run->numbered[i]);
        else
            labelled.append(part + TextSplitter::label(i, parts.size()));
    }
    if (run) {
        run->numberedFrom = parts;
        run->numbered = labelled;
    }
    return labelled;
}

} // namespace

QStringList TextSplitter::split(const QString& text, const TextMeasure& measure, bool numbered)
{
    return splitWith(text, measure, numbered, {});
}

namespace {

// What a rules-based split depends on besides the text: the counting and the limit.
struct SplitKey {
    QString text;
    CountingRule rule = CountingRule::graphemes;
    int urlWeight = 0;
    bool fullMentions = false;
    int limit = 0;
    bool numbered = false;

    friend bool operator==(const SplitKey& a, const SplitKey& b)
    {
        return a.rule == b.rule && a.urlWeight == b.urlWeight && a.fullMentions == b.fullMentions && a.limit == b.limit
            && a.numbered == b.numbered && TextEqual()(a.text, b.text);
    }
};

size_t qHash(const SplitKey& key, size_t seed = 0)
{
    // The memo holds a few long texts: a sample of each tells them apart about as well as all of it.
    return qHashMulti(
        seed, SampledTextHash()(key.text), int(key.rule), key.urlWeight, key.fullMentions, key.limit, key.numbered);
}

thread_local SplitMemo* activeMemo = nullptr;

// Shorter texts are split anew: taking over a run costs about as much.
constexpr qsizetype runsFrom = 2000;

} // namespace

struct SplitMemo::Entries {
    QHash<SplitKey, QStringList> parts;
};

SplitMemo::SplitMemo()
    : m_entries(std::make_unique<Entries>())
{ }

SplitMemo::~SplitMemo() = default;

SplitMemo::Scope::Scope(SplitMemo& memo)
    : m_previous(activeMemo)
{
    activeMemo = &memo;
}

SplitMemo::Scope::~Scope()
{
    activeMemo = m_previous;
}

qsizetype SplitMemo::size() const
{
    return m_entries->parts.size();
}

QStringList TextSplitter::split(const QString& text, const TextRules& rules, bool numbered)
{
    RunsOf runs;
    // A run over a text with a lone surrogate would take over what a pattern finds in no such text.
    if (TextMemo* memo = TextMemo::active(); memo && rules.limit && text.size() >= runsFrom)
        runs = [memo, rule = CountRule::of(rules), &text, formed = std::optional<bool>()](
                   qint64 budget) mutable -> SplitRun* {
            if (!formed)
                formed = TextMemo::wellFormed(text);
            return *formed ? &memo->splitRun(rule, budget) : nullptr;
        };
    if (!activeMemo || !rules.limit)
        return splitWith(text, TextCounter::measure(rules), numbered, runs);
    SplitKey key { text, rules.countingRule, rules.effectiveUrlWeight(), rules.countsFullMentions, *rules.limit,
        numbered };
    auto& parts = activeMemo->m_entries->parts;
    if (const auto found = parts.constFind(key); found != parts.cend())
        return *found;
    QStringList made = splitWith(text, TextCounter::measure(rules), numbered, runs);
    parts.insert(std::move(key), made);
    return made;
}

SplitParts TextSplitter::splitPartsWithStarts(
    const QStringList& parts, const TextMeasure& measure, bool numbered, qint64 room)
{
    if (numbered || room < 1 || !measure.limit) {
        if (parts.size() == 1)
            return { split(parts.front(), measure, numbered), { 0 } };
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
