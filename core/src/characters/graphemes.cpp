#include "characters/graphemes.h"

#include <unicode/brkiter.h>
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

// Characters that neither extend, join nor prepend, nor take part in Hangul jamo or regional indicator
// pairs (checked against GraphemeBreakProperty.txt): Latin up to U+02FF (controls break on both sides),
// Greek and Cyrillic letters, kana, CJK ideographs and Hangul syllables (a syllable never joins another).
constexpr bool isSimple(char16_t c)
{
    return c < 0x300 || (c >= 0x370 && c <= 0x482) || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

} // namespace

GraphemeWalker::GraphemeWalker(QStringView text)
    : m_text(text)
{
}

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
    if (isSimple(c)) {
        if (m_position + 1 == m_text.size())
            return ++m_position;
        const char16_t following = m_text[m_position + 1].unicode();
        if (isSimple(following) && !(c == u'\r' && following == u'\n'))
            return ++m_position;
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
    QList<qsizetype> boundaries{0};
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
