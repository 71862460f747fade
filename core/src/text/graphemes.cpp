/*
 * Cuts UTF-16 text into grapheme clusters with ICU's character break iterator. The three free
 * functions each run a GraphemeWalker over the whole text and take one cluster end per call until
 * it gives -1. A walker borrows a slot, an iterator with its text handle, from a pool kept per
 * thread and hands it back on destruction, so walkers alive at the same time hold different slots.
 */
#include "text/graphemes.h"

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

} // namespace

GraphemeWalker::GraphemeWalker(QStringView text)
    : m_text(text)
{
    // An empty text takes no slot, and next() ends at once.
    if (text.isEmpty())
        return;
    SlotPool& slots = pool();
    if (!slots.free.empty()) {
        m_slot = slots.free.back().release();
        slots.free.pop_back();
    } else {
        UErrorCode status = U_ZERO_ERROR;
        if (!slots.prototype)
            slots.prototype.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        m_slot = new Slot;
        if (slots.prototype)
            m_slot->iterator.reset(slots.prototype->clone());
    }
    if (!m_slot->iterator)
        return;
    UErrorCode status = U_ZERO_ERROR;
    // The handle reads the caller's characters in place, so the viewed string must outlive the
    // walker. A handle from an earlier walk is reopened here.
    utext_openUChars(&m_slot->text, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    m_slot->iterator->setText(&m_slot->text, status);
    m_slot->iterator->first();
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
    qsizetype end = -1;
    if (m_slot && m_slot->iterator) {
        const int32_t boundary = m_slot->iterator->next();
        if (boundary != icu::BreakIterator::DONE)
            end = boundary;
    }
    // This also guarantees progress: each call moves on by at least one unit, so the loops below
    // end.
    if (end <= m_position) // without ICU every code unit stands alone rather than failing
        end = m_position + 1;
    m_position = end;
    return end;
}

QList<qsizetype> graphemeBoundaries(QStringView text)
{
    // The leading 0 makes n clusters give n + 1 entries; an empty text gives just 0.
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
