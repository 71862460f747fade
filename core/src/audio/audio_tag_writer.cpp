/*
 * Puts new tags and a cover into MP3 and MP4 sound, either on a byte array or by streaming a
 * source file into a target file. Both ways share the same builders: an ID3v2.4 tag takes the
 * place of the ID3v2 tags at the start of an MP3, and the first top-level moov box of an MP4 is
 * rebuilt around a new meta box. A rebuilt moov may change in length, so the chunk offsets stored
 * in it are then moved to match. Helpers throw on a broken or unsupported structure; the entry
 * points that take a MIME type turn this into false or no value.
 */
#include "audio/audio_tag_writer.h"

#include "audio/audio_cover.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include <unistd.h>

namespace pelmora {

// Named rather than anonymous: the unity build joins this file with its neighbours.
namespace tag_writing {

using i64 = std::int64_t;

// The common filter for text fields. What is empty after trimming counts as absent, so no empty
// frame or item gets written.
std::optional<QString> textOf(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    // trimmed() does not take U+FEFF for white space, so a mark can shield spaces behind it; hence
    // the trim after each removal. Mark, space, mark, "A" comes down to "A" in two rounds.
    while (trimmed.startsWith(QChar(0xFEFF)))
        trimmed = trimmed.mid(1).trimmed();
    while (trimmed.endsWith(QChar(0xFEFF)))
        trimmed = trimmed.chopped(1).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The date wins whenever it holds any text; the year is only the fallback.
std::optional<QString> dateOf(const AudioTags& tags)
{
    if (std::optional<QString> date = textOf(tags.date))
        return date;
    // A year is read back from its first four digits, so one before 1000 keeps its leading zeros (0500).
    if (tags.year && *tags.year >= 1 && *tags.year <= 9999)
        return QStringLiteral("%1").arg(*tags.year, 4, 10, QLatin1Char('0'));
    // Years outside 1 to 9999 go out as plain numbers, such as "12000".
    if (tags.year)
        return QString::number(*tags.year);
    return std::nullopt;
}

// The TRCK text: the number, "/" and the total when there is one. A total without a number is kept after a
// number 0 ("0/12"), the form that reads back as no number with that total.
std::optional<QString> trackText(const AudioTags& tags)
{
    if (tags.trackNumber)
        return QString::number(*tags.trackNumber)
            + (tags.trackTotal ? u'/' + QString::number(*tags.trackTotal) : QString());
    if (tags.trackTotal)
        return QStringLiteral("0/") + QString::number(*tags.trackTotal);
    return std::nullopt;
}

// Big-endian, as MP4 wants it: 0x01020304 becomes 01 02 03 04.
QByteArray be32(std::uint32_t v)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(v >> (24 - 8 * i));
    return out;
}

// Keeps only the low 16 bits, so callers bring the value into range first, as in16Bits does.
QByteArray be16(std::uint32_t v)
{
    QByteArray out(2, '\0');
    out[0] = char(v >> 8);
    out[1] = char(v);
    return out;
}

// The size form of ID3v2.4: seven bits to a byte with the top bit clear, so a size never looks
// like an MPEG sync mark. 257 is 2 * 128 + 1 and becomes 00 00 02 01. Four such bytes hold 28
// bits, so n has to stay below 268435456.
QByteArray syncsafeBytes(i64 n)
{
    QByteArray out(4, '\0');
    out[0] = char((n >> 21) & 0x7F);
    out[1] = char((n >> 14) & 0x7F);
    out[2] = char((n >> 7) & 0x7F);
    out[3] = char(n & 0x7F);
    return out;
}

// Text bytes with the ID3 encoding byte that must precede them: 0 for Latin-1, 1 for UTF-16 with a
// byte order mark.
struct Encoded {
    char encoding;
    QByteArray bytes;
};

// Takes the one-byte form when every character fits in it, else little-endian UTF-16 after the
// mark FF FE. "é" becomes E9 under encoding 0, while "Ω" (U+03A9) becomes FF FE A9 03 under
// encoding 1.
Encoded id3Encoded(const QString& text)
{
    const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 256; });
    if (latin1)
        return { 0, text.toLatin1() };
    QByteArray bytes("\xFF\xFE", 2);
    // Characters beyond U+FFFF need no special care: their two surrogate units are written one
    // after the other, as UTF-16 stores them.
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return { 1, bytes };
}

// The size counts the body without the ten-byte frame header, so a body of 200 bytes is given as
// 00 00 01 48. The two zero bytes are the flags: neither compressed nor encrypted.
QByteArray id3Frame(const char* id, const QByteArray& body)
{
    return QByteArray(id, 4) + syncsafeBytes(body.size()) + QByteArray(2, '\0') + body;
}

// The text runs to the end of the frame, so it needs no terminator.
QByteArray textFrame(const char* id, const QString& text)
{
    const Encoded encoded = id3Encoded(text);
    return id3Frame(id, QByteArray(1, encoded.encoding) + encoded.bytes);
}

// COMM and USLT share this layout: encoding, three-letter language, terminated description, text.
// The language is "eng" whatever the text is in.
QByteArray languageFrame(const char* id, const QString& text)
{
    const Encoded encoded = id3Encoded(text);
    // The empty description has to use the text's encoding: one zero byte in Latin-1, but a mark
    // and a two-byte terminator in UTF-16. The explicit length 4 keeps the zero bytes, at which
    // the literal would otherwise end.
    const QByteArray emptyDescription = encoded.encoding == 0 ? QByteArray(1, '\0') : QByteArray("\xFF\xFE\0\0", 4);
    return id3Frame(id, QByteArray(1, encoded.encoding) + "eng" + emptyDescription + encoded.bytes);
}

// What the bytes themselves show beats the given type, which is used only when they are not
// recognised; JPEG is the last resort.
QString coverTypeOf(const QByteArray& cover, const std::optional<QString>& given)
{
    if (std::optional<QString> type = audioCoverMimeTypeOf(cover))
        return *type;
    if (cover.startsWith("BM"))
        return QStringLiteral("image/bmp");
    if (given && !given->isEmpty())
        return *given;
    return QStringLiteral("image/jpeg");
}

// ---------------------------------------------------------------------------------------------------
// MP4

struct Mp4Box {
    QByteArray type;
    // Offsets count from the start of whatever was walked, the whole file or the bytes of a moov
    // alone, so a box from one must not be used on the other.
    i64 start;
    // Eight bytes after the start, or sixteen when the box has a 64-bit size.
    i64 contentStart;
    // One past the last byte.
    i64 end;
};

// Lists the boxes lying side by side in [start, end) without going into them. The boxes returned
// adjoin without gaps; a rest of fewer than eight bytes is ignored.
QList<Mp4Box> children(const QByteArray& bytes, i64 start, i64 end)
{
    QList<Mp4Box> boxes;
    const auto u32 = [&](i64 at) {
        return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16
            | std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint32_t(std::uint8_t(bytes[at + 3]));
    };
    for (i64 pos = start; pos + 8 <= end;) {
        std::uint64_t size = u32(pos);
        i64 header = 8;
        // Size 1 announces a 64-bit size after the type; size 0 means that the box runs to the end
        // of the range.
        if (size == 1) {
            if (pos + 16 > end)
                throw AudioTagFormatException("Cut-off box");
            size = std::uint64_t(u32(pos + 8)) << 32 | u32(pos + 12);
            header = 16;
        } else if (size == 0) {
            size = std::uint64_t(end - pos);
        }
        // The size is held against the bytes left, in unsigned numbers, so a huge 64-bit size is
        // refused before it can overflow the position. The lower bound also ensures that each
        // round moves on.
        if (size < std::uint64_t(header) || size > std::uint64_t(end - pos))
            throw AudioTagFormatException("Bad box size");
        boxes.append(Mp4Box { bytes.mid(qsizetype(pos + 4), 4), pos, pos + header, pos + i64(size) });
        pos += i64(size);
    }
    return boxes;
}

// The size includes the header itself: a payload of 5 bytes gives 13. Only the 32-bit form is
// written.
QByteArray box(const char* type, const QByteArray& payload)
{
    return be32(std::uint32_t(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// A box copied as it is, except that a size of 0 ("to the end of the enclosing box") is written out: a box
// put after it in the rebuilt parent would otherwise read as a part of it.
QByteArray copiedBox(const QByteArray& bytes, const Mp4Box& b)
{
    QByteArray out = bytes.mid(qsizetype(b.start), qsizetype(b.end - b.start));
    // A box with a 64-bit size starts with 00 00 00 01 and so passes unchanged.
    if (out.startsWith(QByteArray(4, '\0'))) {
        if (b.end - b.start > i64(std::numeric_limits<std::uint32_t>::max()))
            throw AudioTagFormatException("Oversized box");
        out.replace(0, 4, be32(std::uint32_t(b.end - b.start)));
    }
    return out;
}

// An ilst item is a box around one data box, which holds a zero byte, a 24-bit type code, four
// zero bytes of locale and the value. "abc" with code 1 (UTF-8) gives a data box of 8 + 8 + 3 = 19
// bytes in an item of 27.
QByteArray item(const char* type, int typeCode, const QByteArray& value)
{
    const QByteArray data = QByteArray(1, '\0') + be32(std::uint32_t(typeCode)).mid(1) + be32(0) + value;
    return box(type, box("data", data));
}

// The track and disc fields are 16 bits wide and use 0 for "none". A number that does not fit is
// dropped rather than cut, since 65537 would turn into 1.
std::optional<std::uint32_t> in16Bits(const std::optional<i64>& number)
{
    if (!number || *number < 1 || *number > 65535)
        return std::nullopt;
    return std::uint32_t(*number);
}

QByteArray mp4Meta(
    const AudioTags& tags, const std::optional<QByteArray>& cover, const std::optional<QString>& coverType)
{
    QByteArray ilst;
    const auto text = [&](const char* type, const std::optional<QString>& value) {
        if (std::optional<QString> t = textOf(value))
            ilst += item(type, 1, t->toUtf8());
    };
    text("\xA9nam", tags.title);
    // The literal is split because a hex escape swallows every hex digit after it, here the A of
    // ART. The same holds for alb, day and cmt, but not for names going on with n, g, w or l.
    text("\xA9"
         "ART",
        tags.artist);
    text("\xA9"
         "alb",
        tags.album);
    text("aART", tags.albumArtist);
    text("\xA9"
         "day",
        dateOf(tags));
    text("\xA9gen", tags.genre);
    // A total without a number is kept with the number 0, which reads back as no number.
    const std::optional<std::uint32_t> track = in16Bits(tags.trackNumber);
    const std::optional<std::uint32_t> trackTotal = in16Bits(tags.trackTotal);
    // A total of 12 without a number is written as 0 and 12, but a number that is present and does
    // not fit drops the whole item. Number 3 with a total of 70000 is written as 3 and 0.
    if (track || (!tags.trackNumber && trackTotal))
        ilst += item("trkn", 0, be16(0) + be16(track.value_or(0)) + be16(trackTotal.value_or(0)) + be16(0));
    // The last 16 bits are the disc total, 0 for none.
    if (const std::optional<std::uint32_t> disc = in16Bits(tags.discNumber))
        ilst += item("disk", 0, be16(0) + be16(*disc) + be16(0));
    text("\xA9wrt", tags.composer);
    text("\xA9"
         "cmt",
        tags.comment);
    text("\xA9lyr", tags.lyrics);
    if (cover && !cover->isEmpty() && coverType) {
        // The type codes for PNG, JPEG and BMP pictures. A cover of another type has no code here
        // and is left out, while the text items stay.
        const int code = *coverType == u"image/png" ? 14
            : *coverType == u"image/jpeg"           ? 13
            : *coverType == u"image/bmp"            ? 27
                                                    : 0;
        if (code != 0)
            ilst += item("covr", code, *cover);
    }
    // The handler type "mdir" marks the meta box as holding an ilst. The nine zero bytes at the
    // end are the remaining reserved fields and an empty name.
    const QByteArray hdlr = box("hdlr", be32(0) + be32(0) + "mdirappl" + QByteArray(9, '\0'));
    return box("meta", be32(0) + hdlr + box("ilst", ilst));
}

// Chunk offsets count from the start of the file, so data behind the moov moves when its length
// changes, while data before it stays put. With a moov at 1000 that grows by 200, an offset of
// 5000 becomes 5200 and one of 40 is kept. The entries are overwritten in place, so no box changes
// its size.
void shiftOffsets(QByteArray& moov, i64 start, i64 end, i64 oldMoovStart, i64 delta, int depth)
{
    const auto u32 = [&](i64 at) {
        return std::uint32_t(std::uint8_t(moov[at])) << 24 | std::uint32_t(std::uint8_t(moov[at + 1])) << 16
            | std::uint32_t(std::uint8_t(moov[at + 2])) << 8 | std::uint32_t(std::uint8_t(moov[at + 3]));
    };
    const auto put32 = [&](i64 at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            moov[at + i] = char(v >> (24 - 8 * i));
    };
    for (const Mp4Box& child : children(moov, start, end)) {
        // The tables sit under trak, mdia, minf and stbl, which is depth 4 when the walk starts at
        // 0 in the moov. The limit bounds the recursion for boxes nested more deeply.
        if (depth < 6
            && (child.type == "trak" || child.type == "mdia" || child.type == "minf" || child.type == "stbl")) {
            shiftOffsets(moov, child.contentStart, child.end, oldMoovStart, delta, depth + 1);
        } else if (child.type == "stco" || child.type == "co64") {
            const bool wide = child.type == "co64";
            const i64 entrySize = wide ? 8 : 4;
            // The entry count follows four bytes of version and flags; a box too short to hold it
            // has no entries.
            const i64 count = child.contentStart + 8 <= child.end ? i64(u32(child.contentStart + 4)) : 0;
            for (i64 k = 0; k < count; ++k) {
                const i64 at = child.contentStart + 8 + k * entrySize;
                // The count may claim more entries than the box has room for, so the box's end
                // decides.
                if (at + entrySize > child.end)
                    break;
                if (wide) {
                    const std::uint64_t value = std::uint64_t(u32(at)) << 32 | u32(at + 4);
                    if (value < std::uint64_t(oldMoovStart))
                        continue;
                    // A negative delta works too, as unsigned addition wraps: 5000 with a delta of
                    // -200 gives 4800.
                    const std::uint64_t shifted = value + std::uint64_t(delta);
                    put32(at, std::uint32_t(shifted >> 32));
                    put32(at + 4, std::uint32_t(shifted));
                } else {
                    const i64 value = u32(at);
                    if (value < oldMoovStart)
                        continue;
                    const i64 shifted = value + delta;
                    // An stco table is not widened to co64, so an offset that outgrows 32 bits
                    // ends the work instead of wrapping to a wrong place.
                    if (shifted < 0 || shifted > i64(std::numeric_limits<std::uint32_t>::max()))
                        throw AudioTagFormatException("Chunk offset out of range");
                    put32(at, std::uint32_t(shifted));
                }
            }
        }
    }
}

// Keeps the other children in their order, drops every old meta box and puts the new one last. Old
// ilst items are not merged, so one that the tags do not carry is gone.
QByteArray rebuiltUdta(const QByteArray& file, const Mp4Box& udta, const QByteArray& meta)
{
    QByteArray payload;
    for (const Mp4Box& child : children(file, udta.contentStart, udta.end))
        if (child.type != "meta")
            payload += copiedBox(file, child);
    return box("udta", payload + meta);
}

} // namespace tag_writing

using namespace tag_writing;

// Gives a complete tag without padding or footer. Absent fields leave no frame; with nothing to
// write, only the ten-byte header remains.
QByteArray buildId3v24Tag(
    const AudioTags& tags, const std::optional<QByteArray>& cover, const std::optional<QString>& coverMimeType)
{
    QByteArray frames;
    const auto text = [&](const char* id, const std::optional<QString>& value) {
        if (std::optional<QString> t = textOf(value))
            frames += textFrame(id, *t);
    };
    text("TIT2", tags.title);
    text("TPE1", tags.artist);
    text("TALB", tags.album);
    text("TPE2", tags.albumArtist);
    text("TDRC", dateOf(tags));
    text("TCON", tags.genre);
    // Track and disc numbers are text here, so the 16-bit limit of the MP4 items does not apply.
    if (std::optional<QString> track = trackText(tags))
        frames += textFrame("TRCK", *track);
    if (tags.discNumber)
        frames += textFrame("TPOS", QString::number(*tags.discNumber));
    text("TCOM", tags.composer);
    if (std::optional<QString> comment = textOf(tags.comment))
        frames += languageFrame("COMM", *comment);
    if (std::optional<QString> lyrics = textOf(tags.lyrics))
        frames += languageFrame("USLT", *lyrics);
    // After the encoding byte come the MIME type with its terminator, picture type 3 (front
    // cover), an empty description and the picture itself.
    if (cover && !cover->isEmpty())
        frames += id3Frame("APIC",
            QByteArray(1, '\0') + coverTypeOf(*cover, coverMimeType).toLatin1() + QByteArray(1, '\0')
                + QByteArray(1, '\3') + QByteArray(1, '\0') + *cover);
    // Version 4, revision 0 and no flags; the size leaves out these ten header bytes.
    return QByteArrayLiteral("ID3\x04") + QByteArray(2, '\0') + syncsafeBytes(frames.size()) + frames;
}

// Replaces all the ID3v2 tags that follow one another at the start and takes nothing over from
// them. The rest of the file is kept byte for byte, including any tag at its end.
QByteArray embedId3v24Tag(const QByteArray& file, const AudioTags& tags, const std::optional<QByteArray>& cover,
    const std::optional<QString>& coverMimeType)
{
    i64 offset = 0;
    while (offset + 10 <= file.size() && file.mid(qsizetype(offset), 3) == "ID3") {
        const auto b = [&](i64 i) { return i64(std::uint8_t(file[qsizetype(offset + i)])); };
        const i64 size = (b(6) & 0x7F) << 21 | (b(7) & 0x7F) << 14 | (b(8) & 0x7F) << 7 | (b(9) & 0x7F);
        // From version 4 on, flag 0x10 announces a ten-byte footer that the size leaves out. Size
        // bytes 00 00 02 01 at offset 0 put the end at 267, or at 277 with a footer.
        const i64 end = offset + 10 + size + (b(3) > 3 && (b(5) & 0x10) ? 10 : 0);
        // A tag claiming more bytes than the file has is not skipped; it stays in the output as
        // content.
        if (end > file.size())
            break;
        offset = end;
    }
    return buildId3v24Tag(tags, cover, coverMimeType) + file.mid(qsizetype(offset));
}

namespace tag_writing {

// The `moov` box (its bytes alone, found at `moovStart` in the file) rebuilt with the new metadata and its
// chunk offsets moved by the change in its length.
QByteArray rebuiltMoov(const QByteArray& moovBytes, i64 moovStart, const AudioTags& tags,
    const std::optional<QByteArray>& cover, const std::optional<QString>& coverMimeType)
{
    // The bytes must be exactly one moov box, because the length difference below is taken over
    // all of them.
    const QList<Mp4Box> self = children(moovBytes, 0, moovBytes.size());
    if (self.size() != 1 || self.first().type != "moov")
        throw AudioTagFormatException("No moov box");
    const Mp4Box& moov = self.first();
    std::optional<QString> coverType;
    if (cover && !cover->isEmpty())
        coverType = coverTypeOf(*cover, coverMimeType);
    const QByteArray meta = mp4Meta(tags, cover, coverType);
    QByteArray payload;
    bool hadUdta = false;
    for (const Mp4Box& child : children(moovBytes, moov.contentStart, moov.end)) {
        if (child.type == "udta") {
            hadUdta = true;
            payload += rebuiltUdta(moovBytes, child, meta);
        } else {
            payload += copiedBox(moovBytes, child);
        }
    }
    // A moov without a udta box gets one at its end.
    if (!hadUdta)
        payload += box("udta", meta);
    QByteArray newMoov = box("moov", payload);
    // The difference is known only once the new box is complete. It also covers a change of
    // header, as the new moov has an eight-byte one even where the old had sixteen; that is why
    // the walk below starts at 8.
    const i64 delta = newMoov.size() - moovBytes.size();
    if (delta != 0)
        shiftOffsets(newMoov, 8, newMoov.size(), moovStart, delta, 0);
    return newMoov;
}

// The first `moov` among the top-level boxes; refuses a fragmented file and a broken box walk.
Mp4Box topLevelMoov(const QList<Mp4Box>& top)
{
    std::optional<Mp4Box> moov;
    for (const Mp4Box& b : top) {
        if (b.type == "moof")
            throw AudioTagFormatException("Fragmented MP4");
        // The loop runs on after the first moov, so that a moof behind it is still noticed.
        if (b.type == "moov" && !moov)
            moov = b;
    }
    if (!moov)
        throw AudioTagFormatException("No moov box");
    return *moov;
}

} // namespace tag_writing

// The box is located by file offsets but rebuilt from its own bytes, so its start is handed on for
// the comparison with the chunk offsets.
QByteArray embedMp4Metadata(const QByteArray& file, const AudioTags& tags, const std::optional<QByteArray>& cover,
    const std::optional<QString>& coverMimeType)
{
    const Mp4Box moov = topLevelMoov(children(file, 0, file.size()));
    const QByteArray moovBytes = file.mid(qsizetype(moov.start), qsizetype(moov.end - moov.start));
    return file.left(qsizetype(moov.start)) + rebuiltMoov(moovBytes, moov.start, tags, cover, coverMimeType)
        + file.mid(qsizetype(moov.end));
}

namespace tag_writing {

// Writes the bytes at the target's current end, through its descriptor like `copyRange`.
void writeAll(QSaveFile& target, const QByteArray& bytes)
{
    const int fd = target.handle();
    for (qsizetype at = 0; at < bytes.size();) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped. A
        // signal that interrupts it is no failure.
        const ssize_t written = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw AudioTagFormatException("Unwritable file");
        at += written;
    }
}

// Copies [from, to) of the source onto the target's end: in the kernel where the file systems allow it,
// else in pieces of 4 MiB.
void copyRange(QFile& source, QSaveFile& target, i64 from, i64 to)
{
    const int in = source.handle();
    const int out = target.handle();
    off_t offset = off_t(from);
    while (offset < to) {
        // The kernel advances the source offset itself, so nothing is added here. The null target
        // offset makes it use and move the descriptor's own position, where the next write then
        // continues.
        const ssize_t copied = ::copy_file_range(in, &offset, out, nullptr, size_t(to - offset), 0);
        if (copied > 0)
            continue;
        if (copied < 0 && errno == EINTR)
            continue;
        // Zero means that the source ended before the range did.
        if (copied == 0)
            throw AudioTagFormatException("Unreadable file");
        break; // not offered here: copy through memory
    }
    // The buffer is no larger than the rest still to be copied, and at least one byte, so it is
    // never empty. The loop below takes over at the offset the kernel reached.
    std::vector<char> piece(std::size_t(std::min<i64>(4 << 20, std::max<i64>(to - offset, 1))));
    while (offset < to) {
        const ssize_t got
            = ::pread(in, piece.data(), std::size_t(std::min<i64>(i64(piece.size()), to - offset)), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw AudioTagFormatException("Unreadable file");
        // The array only borrows the buffer, which stays unchanged until the write has returned.
        writeAll(target, QByteArray::fromRawData(piece.data(), qsizetype(got)));
        offset += got;
    }
}

// Gives exactly the length asked for or throws. It moves the file's position, which copyRange does
// not depend on, as that passes its own offsets.
QByteArray readAt(QFile& source, i64 at, i64 length)
{
    if (!source.seek(at))
        throw AudioTagFormatException("Unreadable file");
    QByteArray bytes = source.read(qsizetype(length));
    if (bytes.size() != length)
        throw AudioTagFormatException("Cut-off box");
    return bytes;
}

// The top-level boxes by their headers alone, with the strict rules of `children`.
QList<Mp4Box> topLevelBoxes(QFile& source)
{
    const i64 size = source.size();
    QList<Mp4Box> boxes;
    for (i64 pos = 0; pos + 8 <= size;) {
        // At most sixteen bytes are read for a box, so large sound data is never loaded. A last
        // box of 12 bytes yields a shorter header, which is enough unless it announces a 64-bit
        // size.
        const QByteArray header = readAt(source, pos, std::min<i64>(16, size - pos));
        const auto byte = [&](int i) { return std::uint64_t(std::uint8_t(header[i])); };
        std::uint64_t boxSize = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        i64 headerLength = 8;
        if (boxSize == 1) {
            if (header.size() < 16)
                throw AudioTagFormatException("Cut-off box");
            boxSize = 0;
            for (int i = 8; i < 16; ++i)
                boxSize = boxSize << 8 | byte(i);
            headerLength = 16;
        } else if (boxSize == 0) {
            boxSize = std::uint64_t(size - pos);
        }
        if (boxSize < std::uint64_t(headerLength) || boxSize > std::uint64_t(size - pos))
            throw AudioTagFormatException("Bad box size");
        boxes.append(Mp4Box { header.mid(4, 4), pos, pos + headerLength, pos + i64(boxSize) });
        pos += i64(boxSize);
    }
    return boxes;
}

// The length of the ID3v2 tags at the start, read header by header.
i64 leadingId3Length(QFile& source)
{
    // Has to follow the same rules as embedId3v24Tag, or the two ways would drop different bytes
    // from the same file. The result is 0 when there is no complete tag.
    const i64 size = source.size();
    i64 offset = 0;
    while (offset + 10 <= size) {
        const QByteArray h = readAt(source, offset, 10);
        if (!h.startsWith("ID3"))
            break;
        const auto b = [&](int i) { return i64(std::uint8_t(h[i])); };
        const i64 end = offset + 10 + ((b(6) & 0x7F) << 21 | (b(7) & 0x7F) << 14 | (b(8) & 0x7F) << 7 | (b(9) & 0x7F))
            + (b(3) > 3 && (b(5) & 0x10) ? 10 : 0);
        if (end > size)
            break;
        offset = end;
    }
    return offset;
}

// The target is only ever appended to, so the parts must be written in file order. Any type other
// than audio/mpeg is handled as MP4, so the caller checks the type first.
void embedInFile(QFile& source, QSaveFile& target, const QString& mimeType, const AudioTags& tags,
    const std::optional<QByteArray>& cover, const std::optional<QString>& coverType)
{
    const i64 size = source.size();
    if (mimeType == u"audio/mpeg") {
        const i64 skip = leadingId3Length(source);
        const QByteArray tag = buildId3v24Tag(tags, cover, coverType);
        writeAll(target, tag);
        copyRange(source, target, skip, size);
        return;
    }
    const Mp4Box moov = topLevelMoov(topLevelBoxes(source));
    // The limit is checked before the box is read into memory.
    if (moov.end - moov.start > audioTagMaxMoovBytes)
        throw AudioTagFormatException("Oversized moov box");
    const QByteArray moovBytes = readAt(source, moov.start, moov.end - moov.start);
    // Built before the first write, so a moov that is refused costs no copying.
    const QByteArray newMoov = rebuiltMoov(moovBytes, moov.start, tags, cover, coverType);
    copyRange(source, target, 0, moov.start);
    writeAll(target, newMoov);
    copyRange(source, target, moov.end, size);
}

} // namespace tag_writing

namespace tag_writing {

// Both members stay empty when there is no usable cover.
struct PreparedCover {
    std::optional<QByteArray> bytes;
    std::optional<QString> mimeType;
};

// The cover made ready for networks, or none (the file is then tagged without one).
PreparedCover preparedCover(const std::optional<QByteArray>& cover)
{
    if (!cover || cover->isEmpty())
        return {};
    std::optional<PreparedAudioCover> prepared = audioCoverForUploadSync(*cover);
    // A picture that cannot be prepared costs only the cover; the tags are still written.
    if (!prepared)
        return {};
    return { std::move(prepared->bytes), std::move(prepared->mimeType) };
}

} // namespace tag_writing

// True only when the finished target has been committed. Other types, a missing source and every
// exception give false.
bool embedAudioTagsInFile(const QString& sourcePath, const QString& targetPath, const QString& mimeType,
    const AudioTags& tags, const std::optional<QByteArray>& cover)
{
    if (mimeType != u"audio/mpeg" && mimeType != u"audio/mp4")
        return false;
    const QFileInfo sourceInfo(sourcePath);
    const QFileInfo targetInfo(targetPath);
    // Canonical paths resolve links, so a target that reaches the source by another path is
    // refused as well. The comparison needs an existing target, since the canonical path of a
    // missing file is empty.
    if (!sourceInfo.isFile()
        || (targetInfo.exists() && sourceInfo.canonicalFilePath() == targetInfo.canonicalFilePath()))
        return false;
    try {
        QFile source(sourcePath);
        if (!source.open(QIODevice::ReadOnly))
            return false;
        const PreparedCover prepared = preparedCover(cover);
        QSaveFile target(targetPath);
        // Unbuffered: every write goes to the descriptor, where the ranges are copied too.
        if (!target.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        embedInFile(source, target, mimeType, tags, prepared.bytes, prepared.mimeType);
        // QSaveFile collects the output apart from the target and puts it in place only here.
        // Leaving earlier, by return or exception, discards it and keeps an existing target as it
        // was.
        return target.commit();
    } catch (const std::exception&) {
        return false;
    } catch (...) {
        return false;
    }
}

// The in-memory counterpart of embedAudioTagsInFile, with the same types and cover preparation.
// The input is not altered; no value means an unsupported type or a failure on the way.
std::optional<QByteArray> embedAudioTags(
    const QByteArray& file, const QString& mimeType, const AudioTags& tags, const std::optional<QByteArray>& cover)
{
    if (mimeType != u"audio/mpeg" && mimeType != u"audio/mp4")
        return std::nullopt;
    try {
        const PreparedCover prepared = preparedCover(cover);
        if (mimeType == u"audio/mpeg")
            return embedId3v24Tag(file, tags, prepared.bytes, prepared.mimeType);
        return embedMp4Metadata(file, tags, prepared.bytes, prepared.mimeType);
    } catch (const std::exception&) {
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace pelmora
