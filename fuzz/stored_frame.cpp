// The stored form's frame of a large list of records ("posts.json"), read a piece at a time. The first byte
// picks the pieces' sizes and the nesting allowed: the reader hands on exactly the elements, in order, and the
// same outcome (the frame's end, or another frame), as when it is handed the whole text at once, whether the
// pieces are handed to it or it reads them from a file's reading into its own room.

#include "support/fuzz_support.h"

#include "storage/file_system.h"
#include "storage/stored_frame.h"

#include <string_view>
#include <vector>

using namespace pelmora;
using fuzz::check;

namespace {

struct Read {
    std::vector<QByteArray> elements;
    StoredFrameReader::Found outcome = StoredFrameReader::Found::more;
};

// The pieces of `text`, growing from 1 byte by `step` up to 65, then from 1 again; a step of 0 gives it whole.
class TextPieces final : public FileReading {
public:
    TextPieces(const QByteArray& text, qsizetype step)
        : m_text(text)
        , m_step(step)
        , m_piece(step == 0 ? text.size() : 1)
    { }

    QByteArray next() override
    {
        const QByteArray bytes = m_text.mid(m_at, m_piece);
        m_at += bytes.size();
        if (m_step > 0)
            m_piece = m_piece > 64 ? 1 : m_piece + m_step;
        return bytes;
    }

private:
    QByteArray m_text;
    qsizetype m_step;
    qsizetype m_at = 0;
    qsizetype m_piece;
};

// Reads `text` in the pieces of `step`, handed to the reader (`feed`) or read by it (`feedFrom`).
Read readInPieces(const QByteArray& text, int depthLimit, qsizetype step, bool readByTheReader)
{
    StoredFrameReader reader(depthLimit);
    TextPieces pieces(text, step);
    Read out;
    QByteArray seen;
    bool atEnd = false;
    for (;;) {
        std::string_view element;
        const auto found = reader.next(element, atEnd);
        if (found == StoredFrameReader::Found::element) {
            out.elements.emplace_back(element.data(), static_cast<qsizetype>(element.size()));
            continue;
        }
        if (found != StoredFrameReader::Found::more) {
            out.outcome = found;
            check(!readByTheReader || seen == text.left(seen.size()), "the bytes read are the text's, in order");
            return out;
        }
        check(!atEnd, "asks for more after the end");
        if (readByTheReader) {
            const std::string_view bytes = reader.feedFrom(pieces);
            seen.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
            atEnd = bytes.empty();
        } else {
            const QByteArray bytes = pieces.next();
            atEnd = bytes.isEmpty();
            reader.feed(bytes);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const qsizetype step = (data[0] & 0x1f) + 1;
    const int depthLimit = (data[0] & 0x20) ? 3 : 127;
    const Read whole = readInPieces(text, depthLimit, 0, false);
    for (const bool readByTheReader : { false, true }) {
        const Read pieces = readInPieces(text, depthLimit, step, readByTheReader);
        check(pieces.outcome == whole.outcome, "the pieces end as the whole text does");
        check(pieces.elements == whole.elements, "the elements handed on are those of the whole text");
    }
    return 0;
}
