// The stored form's frame of a large list of records ("posts.json"), read a piece at a time. The first byte
// picks the pieces' sizes and the nesting allowed: the reader hands on exactly the elements that finding them
// in the whole text gives, in order, and says it is another frame exactly where that finds none.

#include "support/fuzz_support.h"

#include "storage/stored_frame.h"

#include <string>
#include <vector>

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const qsizetype step = (data[0] & 0x1f) + 1; // the pieces grow from 1 byte by this much, then start again
    const int depthLimit = (data[0] & 0x20) ? 3 : 127;

    std::vector<QByteArray> expected;
    const auto found = storedElements(text, depthLimit);
    if (found)
        for (const auto& [begin, length] : *found)
            expected.push_back(text.mid(begin, length));

    StoredFrameReader reader(depthLimit);
    std::vector<QByteArray> handed;
    qsizetype at = 0;
    qsizetype piece = 1;
    bool atEnd = false;
    for (;;) {
        std::string_view element;
        const auto next = reader.next(element, atEnd);
        if (next == StoredFrameReader::Found::element) {
            handed.emplace_back(element.data(), static_cast<qsizetype>(element.size()));
            check(handed.size() <= expected.size() || !found, "no more elements than the whole text holds");
            continue;
        }
        if (next == StoredFrameReader::Found::end) {
            check(found.has_value(), "the end of a frame the whole text does not have");
            check(handed == expected, "the elements handed on are those of the whole text");
            return 0;
        }
        if (next == StoredFrameReader::Found::otherFrame) {
            check(!found, "another frame where the whole text has this one", QString::number(handed.size()));
            return 0;
        }
        check(!atEnd, "asks for more after the end");
        const QByteArray bytes = text.mid(at, piece);
        at += bytes.size();
        atEnd = bytes.isEmpty();
        piece = piece > 64 ? 1 : piece + step;
        reader.feed(bytes);
    }
}
