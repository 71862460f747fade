#include "storage/stored_frame.h"

#include "storage/file_system.h"

#include <cstring>

namespace pelmora {

StoredFrameReader::StoredFrameReader(int depthLimit)
    : m_depthLimit(depthLimit)
{ }

void StoredFrameReader::feed(const QByteArray& piece)
{
    dropHandedOn();
    // A whole text is shared, not copied; a piece after another gets room for exactly itself.
    if (!m_text.isNull())
        m_text.reserve(m_text.size() + piece.size());
    m_text.append(piece);
}

std::string_view StoredFrameReader::feedFrom(FileReading& reading)
{
    dropHandedOn();
    const qsizetype had = m_text.size();
    const qsizetype added = reading.appendNext(m_text);
    return { m_text.constData() + had, static_cast<size_t>(added) };
}

// What was handed on goes once it is most of what is held, so each byte is moved about once. What is kept
// moves to the front of the same room, which the next piece then fills: the room stays where it is instead
// of creeping along and being made anew, twice as large, when it runs out.
void StoredFrameReader::dropHandedOn()
{
    if (m_from == 0 || m_from < m_text.size() / 2)
        return;
    const qsizetype kept = m_text.size() - m_from;
    if (m_text.isDetached()) {
        std::memmove(m_text.data(), m_text.constData() + m_from, static_cast<size_t>(kept));
        m_text.truncate(kept);
    } else {
        m_text = QByteArray(m_text.constData() + m_from, kept);
    }
    m_at -= m_from;
    m_from = 0;
}

StoredFrameReader::Found StoredFrameReader::next(std::string_view& element, bool atEnd)
{
    const char* const text = m_text.constData();
    const qsizetype size = m_text.size();
    for (;;) {
        switch (m_phase) {
        case Phase::opening:
            if (size < 5)
                return atEnd ? Found::otherFrame : Found::more;
            if (std::memcmp(text, "[\n  {", 5) != 0)
                return Found::otherFrame;
            m_at = 4;
            startElement();
            break;
        case Phase::element:
            for (; m_at < size; ++m_at) {
                const char c = text[m_at];
                if (m_inString) {
                    if (m_escaped)
                        m_escaped = false;
                    else if (c == '\\')
                        m_escaped = true;
                    else if (c == '"')
                        m_inString = false;
                } else if (c == '"') {
                    m_inString = true;
                } else if (c == '{' || c == '[') {
                    if (++m_depth > m_depthLimit)
                        return Found::otherFrame;
                } else if ((c == '}' || c == ']') && --m_depth == 0) {
                    m_closedObject = c == '}';
                    ++m_at;
                    element = std::string_view(text + m_from, static_cast<size_t>(m_at - m_from));
                    m_from = m_at;
                    m_phase = Phase::separator;
                    return Found::element;
                }
            }
            return atEnd ? Found::otherFrame : Found::more;
        case Phase::separator:
            if (size - m_at >= 5) {
                if (std::memcmp(text + m_at, ",\n  {", 5) != 0)
                    return Found::otherFrame;
                m_at += 4;
                startElement();
                break;
            }
            if (!atEnd)
                return Found::more;
            // The last element is an object: one that closed on a bracket is not this frame.
            return size - m_at == 2 && std::memcmp(text + m_at, "\n]", 2) == 0 && m_closedObject ? Found::end
                                                                                                 : Found::otherFrame;
        }
    }
}

// At the element's opening brace, which the phase before has seen.
void StoredFrameReader::startElement()
{
    m_from = m_at;
    m_depth = 0;
    m_inString = false;
    m_escaped = false;
    m_phase = Phase::element;
}

} // namespace pelmora
