#include "audio/video_sound.h"

#include <algorithm>
#include <cstdint>

namespace pelmora {

namespace {

using Offset = qsizetype;

std::uint8_t byteAt(QByteArrayView bytes, Offset at)
{
    return std::uint8_t(bytes[at]);
}

std::uint32_t bigEndian32(QByteArrayView bytes, Offset at)
{
    return std::uint32_t(byteAt(bytes, at)) << 24 | std::uint32_t(byteAt(bytes, at + 1)) << 16
        | std::uint32_t(byteAt(bytes, at + 2)) << 8 | std::uint32_t(byteAt(bytes, at + 3));
}

// The characters of a byte range; empty when the range runs past the end.
QByteArrayView ascii(QByteArrayView bytes, Offset at, Offset length)
{
    if (at < 0 || length > bytes.size() - at)
        return {};
    return bytes.sliced(at, length);
}

// --- MP4 -----------------------------------------------------------------------------------------------

struct Box {
    QByteArrayView type;
    Offset contentStart = 0;
    Offset end = 0;
};

// Walks the boxes of [start, end) in order, calling `visit` with each until it returns true. A malformed
// box ends the walk: it gives no place to go on from.
template<typename Visit> bool forEachBox(QByteArrayView bytes, Offset start, Offset end, Visit visit)
{
    Offset at = start;
    while (end - at >= 8) {
        std::uint64_t size = bigEndian32(bytes, at);
        Offset header = 8;
        if (size == 1) {
            if (end - at < 16)
                return false;
            // Sizes of 4 GiB and more are not followed: the walk ends there.
            if (bigEndian32(bytes, at + 8) != 0)
                return false;
            size = bigEndian32(bytes, at + 12);
            header = 16;
        } else if (size == 0) {
            size = std::uint64_t(end - at);
        }
        if (size < std::uint64_t(header) || size > std::uint64_t(end - at))
            return false;
        const Box box { bytes.sliced(at + 4, 4), at + header, at + Offset(size) };
        if (visit(box))
            return true;
        at = box.end;
    }
    return false;
}

std::optional<bool> mp4HasSound(QByteArrayView bytes)
{
    std::optional<Box> moov;
    forEachBox(bytes, 0, bytes.size(), [&](const Box& box) {
        if (box.type != "moov")
            return false;
        moov = box;
        return true;
    });
    if (!moov)
        return std::nullopt;

    const auto isSoundHandler = [&](const Box& hdlr) {
        // After version and flags (4 bytes) and the pre-defined word (4 bytes) comes the handler type.
        return hdlr.type == "hdlr" && hdlr.end - hdlr.contentStart >= 12
            && ascii(bytes, hdlr.contentStart + 8, 4) == "soun";
    };
    return forEachBox(bytes, moov->contentStart, moov->end, [&](const Box& trak) {
        return trak.type == "trak" && forEachBox(bytes, trak.contentStart, trak.end, [&](const Box& mdia) {
            return mdia.type == "mdia" && forEachBox(bytes, mdia.contentStart, mdia.end, isSoundHandler);
        });
    });
}

// --- Matroska / WebM -----------------------------------------------------------------------------------

struct VarInt {
    std::uint64_t value = 0;
    Offset length = 0;
};

// An EBML variable-length integer: the leading zero bits of the first byte give its length (1 to 8
// bytes); its value is the rest of that byte and the bytes after it.
std::optional<VarInt> varInt(QByteArrayView bytes, Offset at)
{
    if (at < 0 || at >= bytes.size())
        return std::nullopt;
    const std::uint8_t first = byteAt(bytes, at);
    if (first == 0)
        return std::nullopt;
    Offset length = 1;
    while (!(first & (0x80 >> (length - 1))))
        ++length;
    if (length > bytes.size() - at)
        return std::nullopt;
    std::uint64_t value = first & (0xffu >> length);
    for (Offset i = 1; i < length; ++i)
        value = value << 8 | byteAt(bytes, at + i);
    return VarInt { value, length };
}

bool isUnknownSize(const VarInt& size)
{
    return size.value == (std::uint64_t(1) << (7 * size.length)) - 1;
}

// An element's header: its id and where its data begins and ends (none for an element of unknown size,
// as live recordings write their Segment and Clusters).
struct Element {
    QByteArrayView id;
    Offset dataStart = 0;
    std::optional<Offset> end;
};

// The element whose header starts at `at`; none when the header is malformed or not wholly before `limit`.
std::optional<Element> elementAt(QByteArrayView bytes, Offset at, Offset limit)
{
    // An id is a variable-length integer of 1 to 4 bytes, compared with its length marker.
    const std::optional<VarInt> id = varInt(bytes, at);
    if (!id || id->length > 4 || id->length > limit - at)
        return std::nullopt;
    const std::optional<VarInt> size = varInt(bytes, at + id->length);
    if (!size)
        return std::nullopt;
    const Offset dataStart = at + id->length + size->length;
    if (dataStart > limit)
        return std::nullopt;
    Element element { bytes.sliced(at, id->length), dataStart, std::nullopt };
    if (!isUnknownSize(*size)) {
        if (size->value > std::uint64_t(bytes.size() - dataStart))
            element.end = bytes.size() + 1; // runs past the end of the data
        else
            element.end = dataStart + Offset(size->value);
    }
    return element;
}

// Whether the data of a Tracks element names an audio track.
bool tracksHaveSound(QByteArrayView bytes, Offset start, Offset end)
{
    for (Offset at = start; end - at >= 3; ++at) {
        const std::uint8_t b = byteAt(bytes, at);
        // TrackType (83), one byte long (81), audio (2).
        if (b == 0x83 && byteAt(bytes, at + 1) == 0x81 && byteAt(bytes, at + 2) == 0x02)
            return true;
        // CodecID (86): audio codecs are named "A_OPUS", "A_AAC" and so on.
        if (b == 0x86 && end - at >= 4) {
            if (const std::optional<VarInt> idSize = varInt(bytes, at + 1);
                idSize && ascii(bytes, at + 1 + idSize->length, 2) == "A_")
                return true;
        }
    }
    return false;
}

std::optional<bool> webmHasSound(QByteArrayView bytes)
{
    static constexpr QByteArrayView segmentId("\x18\x53\x80\x67", 4);
    static constexpr QByteArrayView tracksId("\x16\x54\xae\x6b", 4);

    // The Tracks element is found by walking the Segment's children rather than by its id's first
    // occurrence: the SeekHead in front of it names that id as data, and a size read from there points
    // anywhere.
    const Offset size = bytes.size();
    std::optional<Element> segment;
    for (Offset at = 0; at < size && !segment;) {
        const std::optional<Element> element = elementAt(bytes, at, size);
        if (!element)
            return std::nullopt;
        if (element->id == segmentId) {
            segment = element;
        } else {
            if (!element->end || *element->end > size)
                return std::nullopt;
            at = *element->end;
        }
    }
    if (!segment)
        return std::nullopt;
    // A Segment of unknown size runs to the end; so does the rest of one cut short, whose Tracks may be whole.
    const Offset segmentEnd = segment->end ? std::min(*segment->end, size) : size;

    for (Offset at = segment->dataStart; at < segmentEnd;) {
        const std::optional<Element> element = elementAt(bytes, at, segmentEnd);
        if (!element)
            return std::nullopt;
        if (element->id == tracksId) {
            if (!element->end || *element->end > size)
                return std::nullopt;
            return tracksHaveSound(bytes, element->dataStart, *element->end);
        }
        if (!element->end || *element->end > segmentEnd)
            return std::nullopt;
        at = *element->end;
    }
    return std::nullopt;
}

} // namespace

std::optional<bool> videoHasSound(QByteArrayView bytes)
{
    if (bytes.size() >= 8 && bytes.sliced(4, 4) == "ftyp")
        return mp4HasSound(bytes);
    if (bytes.size() >= 4 && bytes.first(4) == QByteArrayView("\x1a\x45\xdf\xa3", 4))
        return webmHasSound(bytes);
    return std::nullopt;
}

} // namespace pelmora
