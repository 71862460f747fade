/*
 * Strips identifying metadata from picture bytes without decoding the picture.
 * cleanedOfPrivateMetadata chooses the format by its leading bytes; for JPEG, PNG, WebP and GIF a
 * walker then copies the parts worth keeping into a new array, and gives none when a declared
 * length runs past the input. withoutPrivateMetadataOnRead wraps an upload reader with this:
 * readBare reads the file, cleans pictures on a worker thread and throws when the result is none.
 * No state is kept between calls.
 */
#include "media/photo_metadata.h"

#include "model/publish_result.h"

#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cstdint>
#include <cstring>
#include <optional>

namespace pelmora {

namespace {

// A plain char may be signed, so 0xFF would read as -1, fail the marker comparisons and smear its
// sign through shifts. Callers check the index first.
std::uint8_t at(const QByteArray& b, qsizetype i)
{
    return static_cast<std::uint8_t>(b.at(i));
}

// The bytes 01 12 give 0x0112. Both i and i + 1 must lie inside the array.
std::uint32_t bigEndian16(const QByteArray& b, qsizetype i)
{
    return static_cast<std::uint32_t>(at(b, i)) << 8 | at(b, i + 1);
}

std::uint32_t bigEndian32(const QByteArray& b, qsizetype i)
{
    return bigEndian16(b, i) << 16 | bigEndian16(b, i + 2);
}

// Each byte is widened before its shift: a uint8_t promotes to int, where a high byte of 0x80 or
// more shifted by 24 would reach the sign bit.
std::uint32_t littleEndian32(const QByteArray& b, qsizetype i)
{
    return static_cast<std::uint32_t>(at(b, i)) | static_cast<std::uint32_t>(at(b, i + 1)) << 8
        | static_cast<std::uint32_t>(at(b, i + 2)) << 16 | static_cast<std::uint32_t>(at(b, i + 3)) << 24;
}

/// The orientation tag of IFD0 in a TIFF block (the body of an EXIF segment), bounds-checked.
std::optional<std::uint16_t> exifOrientation(const QByteArray& tiff)
{
    if (tiff.size() < 8)
        return std::nullopt;
    // The TIFF block names its own byte order, "II" for little-endian and "MM" for big-endian, and
    // every later number must be read through u16 or u32 to honour it.
    const bool little = tiff.startsWith("II");
    if (!little && !tiff.startsWith("MM"))
        return std::nullopt;
    const auto u16 = [&](qsizetype i) -> std::uint32_t {
        return little ? (static_cast<std::uint32_t>(at(tiff, i)) | static_cast<std::uint32_t>(at(tiff, i + 1)) << 8)
                      : bigEndian16(tiff, i);
    };
    const auto u32
        = [&](qsizetype i) -> std::uint32_t { return little ? littleEndian32(tiff, i) : bigEndian32(tiff, i); };
    const std::uint32_t ifd = u32(4);
    // The size is at least 8 here, so the subtraction cannot wrap. It leaves room for the two-byte
    // entry count read next.
    if (ifd > static_cast<std::uint32_t>(tiff.size()) - 2)
        return std::nullopt;
    const std::uint32_t count = u16(ifd);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each and follow the two-byte count: with the directory at 8, the
        // second entry (i = 1) starts at 8 + 2 + 12 = 22.
        const qsizetype entry = static_cast<qsizetype>(ifd) + 2 + static_cast<qsizetype>(i) * 12;
        // Also bounds the loop when the count claims more entries than the block holds.
        if (entry + 12 > tiff.size())
            return std::nullopt;
        // Tag 0x0112 is the orientation and type 3 a 16-bit value, which sits in the first two
        // bytes of the entry's value field, at offset 8.
        if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
            const std::uint32_t value = u16(entry + 8);
            if (value >= 1 && value <= 8)
                return static_cast<std::uint16_t>(value);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

/// An APP1 segment holding only the orientation.
QByteArray orientationSegment(std::uint16_t orientation)
{
    // Explicit lengths are needed throughout because the literals contain zero bytes, at which a
    // length-less QByteArray would stop. The block is big-endian, whatever order the source used.
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    tiff.append("\x00\x01", 2); // one entry
    tiff.append("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // Orientation, SHORT, count 1
    tiff.append(static_cast<char>(0));
    tiff.append(static_cast<char>(orientation));
    tiff.append("\x00\x00", 2);
    tiff.append("\x00\x00\x00\x00", 4); // no next IFD
    QByteArray body("Exif\x00\x00", 6);
    body.append(tiff);
    QByteArray segment("\xFF\xE1", 2);
    // The length field counts itself but not the marker: 6 bytes of "Exif" header and 26 of TIFF
    // make 32, so 34 is written.
    const auto length = static_cast<std::uint16_t>(body.size() + 2);
    segment.append(static_cast<char>(length >> 8));
    segment.append(static_cast<char>(length & 0xFF));
    segment.append(body);
    return segment;
}

// Decides by marker for each segment that is not an EXIF block. XMP shares the EXIF marker 0xE1
// and is dropped here; the tables, frame and scan headers that decoding needs fall through to the
// last line and stay.
bool keepsJpegSegment(std::uint8_t marker, const QByteArray& bytes, qsizetype body, qsizetype bodyLength)
{
    if (marker == 0xE0 || marker == 0xEE)
        return true; // JFIF, Adobe (its transform flag decides the colours)
    if (marker == 0xE2) {
        // The colour profile stays; MPF indexes secondary pictures, which go with the rest past the end.
        return bodyLength >= 12 && std::memcmp(bytes.constData() + body, "ICC_PROFILE\0", 12) == 0;
    }
    if (marker >= 0xE1 && marker <= 0xEF)
        return false;
    return marker != 0xFE; // comments
}

// Walks segments made of 0xFF, a marker byte and a big-endian length that counts its own two
// bytes, so a whole segment takes 2 + length bytes: length 16 means 14 bytes of body and 18
// copied. Input that ends outside the picture data gives none.
std::optional<QByteArray> strippedJpeg(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    out.append("\xFF\xD8", 2);
    qsizetype i = 2;
    bool wroteOrientation = false;
    while (i + 2 <= bytes.size()) {
        if (at(bytes, i) != 0xFF) {
            ++i; // stray bytes between segments, which decoders skip as well
            continue;
        }
        const std::uint8_t marker = at(bytes, i + 1);
        if (marker == 0xFF) {
            ++i; // fill byte
            continue;
        }
        if (marker == 0xD9) {
            out.append("\xFF\xD9", 2);
            return out; // anything after the end (secondary pictures, trailers) stays behind
        }
        if (i + 4 > bytes.size())
            return std::nullopt;
        const qsizetype length = static_cast<qsizetype>(bigEndian16(bytes, i + 2));
        if (length < 2 || i + 2 + length > bytes.size())
            return std::nullopt;
        const qsizetype body = i + 4;
        const qsizetype bodyLength = length - 2;
        // The EXIF segment is replaced where it stood by one holding the orientation alone, since
        // losing that would show the picture turned. Orientation 1 is the default and needs no
        // segment, and a second EXIF block cannot add another.
        if (marker == 0xE1 && bodyLength >= 6 && std::memcmp(bytes.constData() + body, "Exif\0\0", 6) == 0) {
            const auto orientation = exifOrientation(bytes.mid(body + 6, bodyLength - 6));
            if (orientation && *orientation != 1 && !wroteOrientation) {
                out.append(orientationSegment(*orientation));
                wroteOrientation = true;
            }
        } else if (keepsJpegSegment(marker, bytes, body, bodyLength)) {
            out.append(bytes.constData() + i, 2 + length);
        }
        i += 2 + length;
        // A scan's data has no length of its own, so its end must be searched for. A progressive
        // JPEG has several scans, with tables between them, so the outer loop carries on from the
        // marker found here.
        if (marker == 0xDA) {
            // Entropy-coded data up to the next marker that is neither stuffing nor a restart.
            qsizetype j = i;
            while (j + 1 < bytes.size()) {
                if (at(bytes, j) == 0xFF) {
                    const std::uint8_t next = at(bytes, j + 1);
                    if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF)
                        break;
                }
                ++j;
            }
            out.append(bytes.constData() + i, j - i);
            i = j;
            if (i + 1 >= bytes.size()) {
                // Cut off before its end: the picture data is kept, the metadata is already out.
                out.append(bytes.mid(i));
                out.append("\xFF\xD9", 2);
                return out;
            }
        }
    }
    return std::nullopt;
}

// A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence 12 + length.
// Kept chunks are copied whole, so their checksums stay valid. The copy ends with IEND; input
// without one gives none.
std::optional<QByteArray> strippedPng(const QByteArray& bytes)
{
    static const char* const dropped[] = { "eXIf", "tEXt", "zTXt", "iTXt", "tIME" };
    QByteArray out = bytes.left(8);
    qsizetype i = 8;
    while (i + 12 <= bytes.size()) {
        const qsizetype length = static_cast<qsizetype>(bigEndian32(bytes, i));
        // Comparing with what remains, rather than adding length to i, avoids overflow. The loop
        // condition keeps the right side from going negative.
        if (length < 0 || length > bytes.size() - i - 12)
            return std::nullopt;
        const QByteArray type = bytes.mid(i + 4, 4);
        bool drop = false;
        for (const char* name : dropped)
            drop = drop || type == name;
        if (!drop)
            out.append(bytes.constData() + i, 12 + length);
        i += 12 + length;
        if (type == "IEND")
            return out;
    }
    return std::nullopt;
}

std::optional<QByteArray> strippedWebp(const QByteArray& bytes)
{
    QByteArray chunks;
    qsizetype i = 12;
    qsizetype vp8x = -1;
    while (i + 8 <= bytes.size()) {
        const QByteArray type = bytes.mid(i, 4);
        const qsizetype length = static_cast<qsizetype>(littleEndian32(bytes, i + 4));
        // RIFF pads odd payloads to an even size without counting the pad: length 5 occupies 6
        // bytes, 14 with the chunk header.
        const qsizetype padded = length + (length & 1);
        if (length < 0 || padded > bytes.size() - i - 8)
            return std::nullopt;
        if (type != "EXIF" && type != "XMP ") {
            // The position is taken in the output, because dropped chunks shift everything after
            // them.
            if (type == "VP8X")
                vp8x = chunks.size();
            chunks.append(bytes.constData() + i, 8 + padded);
        }
        i += 8 + padded;
    }
    // The flags are the first payload byte, just past the 8-byte chunk header. They must agree
    // with the chunks that are left.
    if (vp8x >= 0 && vp8x + 9 <= chunks.size())
        chunks[vp8x + 8] = static_cast<char>(at(chunks, vp8x + 8) & ~0x0C); // EXIF and XMP flags off
    QByteArray out("RIFF", 4);
    // The RIFF size covers "WEBP" and the chunks but not the first 8 bytes. It is rebuilt,
    // little-endian, because chunks may have gone.
    const auto size = static_cast<std::uint32_t>(chunks.size() + 4);
    for (int k = 0; k < 4; ++k)
        out.append(static_cast<char>((size >> (8 * k)) & 0xFF));
    out.append("WEBP", 4);
    out.append(chunks);
    return out;
}

/// GIF keeps its pictures, their timing and colour profile; comments, XMP and every other application
/// block go.
std::optional<QByteArray> strippedGif(const QByteArray& bytes)
{
    if (bytes.size() < 13)
        return std::nullopt;
    // The top bit says a table follows, and the low three bits n give 2^(n+1) colours of 3 bytes:
    // 0xF7 has n = 7, so 256 colours and 768 bytes.
    const auto colourTable = [](std::uint8_t packed) -> qsizetype {
        return (packed & 0x80) ? 3 * (qsizetype(1) << ((packed & 0x07) + 1)) : 0;
    };
    qsizetype i = 13 + colourTable(at(bytes, 10));
    if (i > bytes.size())
        return std::nullopt;
    QByteArray out = bytes.left(i);
    // The data sub-blocks from `from`: the offset just past their terminator, or none when cut off.
    const auto subBlocksEnd = [&](qsizetype from) -> std::optional<qsizetype> {
        while (from < bytes.size()) {
            const std::uint8_t size = at(bytes, from);
            if (size == 0)
                return from + 1;
            from += 1 + size;
        }
        return std::nullopt;
    };
    while (i < bytes.size()) {
        const std::uint8_t introducer = at(bytes, i);
        if (introducer == 0x3B) {
            out.append(static_cast<char>(0x3B));
            return out; // anything after the trailer stays behind
        }
        if (introducer == 0x2C) {
            if (i + 10 > bytes.size())
                return std::nullopt;
            // The image descriptor takes 10 bytes with its introducer, its last byte describing an
            // optional local colour table.
            const qsizetype data = i + 10 + colourTable(at(bytes, i + 9)) + 1; // past the LZW code size
            const auto end = data <= bytes.size() ? subBlocksEnd(data) : std::nullopt;
            if (!end)
                return std::nullopt;
            out.append(bytes.constData() + i, *end - i);
            i = *end;
            continue;
        }
        if (introducer != 0x21 || i + 2 > bytes.size())
            return std::nullopt;
        const std::uint8_t label = at(bytes, i + 1);
        const auto end = subBlocksEnd(i + 2);
        if (!end)
            return std::nullopt;
        bool keep = label == 0xF9 || label == 0x01; // frame timing and transparency; plain text is picture
        // An application block opens with an 11-byte sub-block holding its name, so the name is
        // read only when the size byte says 11.
        if (label == 0xFF && i + 14 <= bytes.size() && at(bytes, i + 2) == 11) {
            const QByteArray application = bytes.mid(i + 3, 11);
            keep = application == "NETSCAPE2.0" || application == "ANIMEXTS1.0" || application == "ICCRGBG1012";
        }
        if (keep)
            out.append(bytes.constData() + i, *end - i);
        i = *end;
    }
    return std::nullopt;
}

} // namespace

// Goes by content, not by a declared type or file name, so a mislabelled picture still reaches the
// right walker.
std::optional<QByteArray> cleanedOfPrivateMetadata(const QByteArray& bytes)
{
    if (bytes.size() >= 4 && at(bytes, 0) == 0xFF && at(bytes, 1) == 0xD8 && at(bytes, 2) == 0xFF)
        return strippedJpeg(bytes);
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return strippedPng(bytes);
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return strippedWebp(bytes);
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return strippedGif(bytes);
    if (bytes.size() >= 26 && bytes.startsWith("BM"))
        return bytes; // pixels, and at most a colour profile
    return std::nullopt;
}

// The result does not tell whether cleaning worked; a caller that must know uses
// cleanedOfPrivateMetadata.
QByteArray withoutPrivateMetadata(const QByteArray& bytes)
{
    return cleanedOfPrivateMetadata(bytes).value_or(bytes);
}

// Keep this list in step with the formats cleanedOfPrivateMetadata recognises and with the text of
// uncleanablePhotoMessage. The comparison is exact.
bool cleansPhotoType(const QString& mimeType)
{
    static const QStringList cleaned { QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
        QStringLiteral("image/webp"), QStringLiteral("image/gif"), QStringLiteral("image/bmp") };
    return cleaned.contains(mimeType);
}

QString uncleanablePhotoMessage(const MediaAttachment& media)
{
    return media.fileName.value_or(QStringLiteral("A picture"))
        + QStringLiteral(" could not be cleaned of its location and other camera details, so it was not sent. "
                         "PELMORA cleans JPEG, PNG, WebP, GIF and BMP pictures; save this one as a JPEG and "
                         "attach it again.");
}

namespace {

// Both parameters are taken by value so that they live in the coroutine's frame: the caller's
// reference to media may be gone once the read suspends.
QCoro::Task<QByteArray> readBare(UploadReader read, MediaAttachment media)
{
    QByteArray bytes = co_await read(media);
    if (media.kind() != MediaKind::image && media.kind() != MediaKind::gif)
        co_return bytes;
    QFuture<std::optional<QByteArray>> work
        = QtConcurrent::run([bytes = std::move(bytes)] { return cleanedOfPrivateMetadata(bytes); });
    std::optional<QByteArray> cleaned = co_await work;
    // A picture that cannot be cleaned stays home rather than telling where it was taken.
    if (!cleaned)
        throw AdapterException(PublishError::of(PublishErrorKind::validation, uncleanablePhotoMessage(media)));
    co_return std::move(*cleaned);
}

} // namespace

// The lambda is not a coroutine itself; it copies the reader into readBare, so a running read does
// not depend on the lambda staying alive and the reader can serve many uploads.
UploadReader withoutPrivateMetadataOnRead(UploadReader read)
{
    return [read = std::move(read)](const MediaAttachment& media) { return readBare(read, media); };
}

} // namespace pelmora
