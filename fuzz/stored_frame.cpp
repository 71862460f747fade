// The stored form's frame of a large list of records ("posts.json"), read a piece at a time. The first byte
// picks the pieces' sizes and the nesting allowed: the reader hands on exactly the elements, in order, and the
// same outcome (the frame's end, or another frame), as when it is handed the whole text at once.

#include "support/fuzz_support.h"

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

// Feeds `text` in pieces growing from 1 byte by `step` up to 65, then from 1 again; a step of 0 feeds it whole.
Read readInPieces(const QByteArray& text, int depthLimit, qsizetype step)
{
    StoredFrameReader reader(depthLimit);
    Read out;
    qsizetype at = 0;
    qsizetype piece = step == 0 ? text.size() : 1;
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
            return out;
        }
        check(!atEnd, "asks for more after the end");
        const QByteArray bytes = text.mid(at, piece);
        at += bytes.size();
        atEnd = bytes.isEmpty();
        if (step > 0)
            piece = piece > 64 ? 1 : piece + step;
        reader.feed(bytes);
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
    const Read whole = readInPieces(text, depthLimit, 0);
    const Read pieces = readInPieces(text, depthLimit, step);
    check(pieces.outcome == whole.outcome, "the pieces end as the whole text does");
    check(pieces.elements == whole.elements, "the elements handed on are those of the whole text");
    return 0;
}
