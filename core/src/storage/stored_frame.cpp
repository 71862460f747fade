#include "storage/stored_frame.h"

#include <cstring>

namespace pelmora {

std::optional<std::vector<std::pair<qsizetype, qsizetype>>> storedElements(const QByteArray& bytes, int depthLimit)
{
    const char* const text = bytes.constData();
    const qsizetype size = bytes.size();
    if (size < 6 || !bytes.startsWith("[\n  {") || !bytes.endsWith("}\n]"))
        return std::nullopt;
    std::vector<std::pair<qsizetype, qsizetype>> out;
    qsizetype at = 4;
    for (;;) {
        if (text[at] != '{')
            return std::nullopt;
        const qsizetype begin = at;
        int depth = 0;
        for (; at < size; ++at) {
            const char c = text[at];
            if (c == '"') {
                for (++at; at < size && text[at] != '"'; ++at) {
                    if (text[at] == '\\')
                        ++at;
                }
            } else if (c == '{' || c == '[') {
                if (++depth > depthLimit)
                    return std::nullopt;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    break;
            }
        }
        if (at >= size)
            return std::nullopt;
        out.emplace_back(begin, at + 1 - begin);
        ++at;
        if (at == size - 2)
            return out; // "\n]"
        if (size - at < 5 || std::memcmp(text + at, ",\n  ", 4) != 0)
            return std::nullopt;
        at += 4;
    }
}

StoredFrameReader::StoredFrameReader(int depthLimit)
    : m_depthLimit(depthLimit)
{ }

void StoredFrameReader::feed(const QByteArray& piece)
{
    // What was handed on goes once it is most of what is held, so each byte is moved about once.
    if (m_from > 0 && m_from >= m_text.size() / 2) {
        m_text.remove(0, m_from);
        m_at -= m_from;
        m_from = 0;
    }
    m_text.append(piece);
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
