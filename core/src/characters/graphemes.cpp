#include "characters/graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <vector>

namespace pelmora {

struct GraphemeWalker::Slot {
    std::unique_ptr<icu::BreakIterator> iterator;
    UText text = UTEXT_INITIALIZER;
    ~Slot() { utext_close(&text); }
};

namespace {

// Building a break iterator loads the rules; cloning the first one is far cheaper, and the pool keeps the
// clones so a walker costs only a setText.
struct SlotPool {
    std::unique_ptr<icu::BreakIterator> prototype;
    std::vector<std::unique_ptr<GraphemeWalker::Slot>> free;
};

SlotPool& pool()
{
    thread_local SlotPool slots;
    return slots;
}

// The grapheme cluster break property, from ICU's data; below U+0300 every character is a control, CR,
// LF or other, which spares the lookup for the text between emoji. A lone surrogate gives -1.
int clusterBreakKind(char32_t cp)
{
    if (cp < 0x300) {
        if (cp == u'\r')
            return U_GCB_CR;
        if (cp == u'\n')
            return U_GCB_LF;
        return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD ? U_GCB_CONTROL : U_GCB_OTHER;
    }
    if (QChar::isSurrogate(cp))
        return -1;
    return u_getIntPropertyValue(UChar32(cp), UCHAR_GRAPHEME_CLUSTER_BREAK);
}

bool isPictograph(char32_t cp)
{
    // none lies below U+00A9
    return cp >= 0xA9 && u_hasBinaryProperty(UChar32(cp), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// A ZWJ at `zwj` follows a pictograph and extending marks only, back to `start` at most (GB11's left side).
bool followsPictograph(QStringView text, qsizetype start, qsizetype zwj)
{
    for (qsizetype at = zwj; at > start;) {
        qsizetype before = at - 1;
        if (before > start && QChar::isLowSurrogate(text[before].unicode())
            && QChar::isHighSurrogate(text[before - 1].unicode()))
            --before;
        qsizetype units = 1;
        const char32_t cp = codePointAt(text, before, &units);
        if (isPictograph(cp))
            return true;
        if (clusterBreakKind(cp) != U_GCB_EXTEND)
            return false;
        at = before;
    }
    return false;
}

// The end of the cluster that starts at `start` (a boundary), from ICU's character properties alone, or -1
// where a rule left to the break iterator may apply. Covered: CR LF, controls, extending marks, joiners
// and spacing marks (GB3-GB5, GB9, GB9a), emoji joined by ZWJ (GB11) and regional indicator pairs
// (GB12/13), which is all an emoji sequence needs. Left to the iterator: Hangul jamo, prepended marks,
// Indic conjuncts and lone surrogates. Each rule that looks back stays inside the cluster, since `start`
// is a boundary: an emoji chain's joiner and marks always cling to its pictograph, and a pair of
// indicators counts from the cluster's first one.
qsizetype quickClusterEnd(QStringView text, qsizetype start)
{
    // ICU joins the consonants of Indic scripts around a virama (a conjunct), so a cluster with a mark of
    // those scripts is the iterator's, wherever the rule reaches: the Brahmic blocks of the BMP and beyond.
    const auto leftToIterator = [](int kind, char32_t cp) {
        if (kind == U_GCB_EXTEND || kind == U_GCB_ZWJ)
            return (cp >= 0x900 && cp <= 0x1DFF) || (cp >= 0xA800 && cp <= 0xABFF) || (cp >= 0x10A00 && cp <= 0x11FFF);
        return kind < 0 || kind == U_GCB_PREPEND || kind == U_GCB_L || kind == U_GCB_V || kind == U_GCB_T;
    };
    qsizetype units = 1;
    const char32_t first = codePointAt(text, start, &units);
    int kind = clusterBreakKind(first);
    if (leftToIterator(kind, first))
        return -1;
    qsizetype end = start + units;
    if (kind == U_GCB_CR)
        return end < text.size() && text[end] == u'\n' ? end + 1 : end;
    if (kind == U_GCB_LF || kind == U_GCB_CONTROL)
        return end;
    const bool startsWithIndicator = kind == U_GCB_REGIONAL_INDICATOR;
    bool afterZwj = false;
    while (end < text.size()) {
        const qsizetype at = end;
        const char32_t cp = codePointAt(text, at, &units);
        kind = clusterBreakKind(cp);
        if (leftToIterator(kind, cp))
            return -1;
        const bool joins = kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK
            || (afterZwj && isPictograph(cp) && followsPictograph(text, start, at - 1))
            || (kind == U_GCB_REGIONAL_INDICATOR && startsWithIndicator && at == start + 2);
        if (!joins)
            break;
        afterZwj = kind == U_GCB_ZWJ;
        end = at + units;
    }
    return end;
}

} // namespace

GraphemeWalker::GraphemeWalker(QStringView text)
    : m_text(text)
{ }

// The break iterator is only needed where the text leaves the simple characters, so it is set up then.
static GraphemeWalker::Slot* acquireSlot(QStringView text)
{
    SlotPool& slots = pool();
    GraphemeWalker::Slot* slot = nullptr;
    if (!slots.free.empty()) {
        slot = slots.free.back().release();
        slots.free.pop_back();
    } else {
        UErrorCode status = U_ZERO_ERROR;
        if (!slots.prototype)
            slots.prototype.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        slot = new GraphemeWalker::Slot;
        if (slots.prototype)
            slot->iterator.reset(slots.prototype->clone());
    }
    if (slot->iterator) {
        UErrorCode status = U_ZERO_ERROR;
        utext_openUChars(&slot->text, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
        slot->iterator->setText(&slot->text, status);
    }
    return slot;
}

GraphemeWalker::~GraphemeWalker()
{
    if (m_slot)
        pool().free.emplace_back(m_slot);
}

qsizetype GraphemeWalker::next()
{
    if (m_position >= m_text.size())
        return -1;
    // Between two simple characters there is always a boundary, except CR LF. This spares the break
    // iterator most text of the common scripts.
    const char16_t c = m_text[m_position].unicode();
    if (isSimpleClusterUnit(c)) {
        if (m_position + 1 == m_text.size())
            return ++m_position;
        const char16_t following = m_text[m_position + 1].unicode();
        if (isSimpleClusterUnit(following) && !(c == u'\r' && following == u'\n'))
            return ++m_position;
    }
    // Emoji, marks and the other common clusters need no break iterator either.
    if (const qsizetype end = quickClusterEnd(m_text, m_position); end > m_position) {
        m_position = end;
        return end;
    }
    if (!m_slot)
        m_slot = acquireSlot(m_text);
    qsizetype end = -1;
    if (m_slot->iterator) {
        const int32_t boundary = m_slot->iterator->following(int32_t(m_position));
        if (boundary != icu::BreakIterator::DONE)
            end = boundary;
    }
    if (end <= m_position) // without ICU every code unit stands alone rather than failing
        end = m_position + 1;
    m_position = end;
    return end;
}

QList<qsizetype> graphemeBoundaries(QStringView text)
{
    QList<qsizetype> boundaries { 0 };
    GraphemeWalker walker(text);
    for (qsizetype end = walker.next(); end >= 0; end = walker.next())
        boundaries.append(end);
    return boundaries;
}

QStringList graphemeClusters(QStringView text)
{
    QStringList clusters;
    GraphemeWalker walker(text);
    qsizetype start = 0;
    for (qsizetype end = walker.next(); end >= 0; end = walker.next()) {
        clusters.append(text.mid(start, end - start).toString());
        start = end;
    }
    return clusters;
}

qsizetype graphemeCount(QStringView text)
{
    qsizetype count = 0;
    GraphemeWalker walker(text);
    while (walker.next() >= 0)
        ++count;
    return count;
}

} // namespace pelmora
