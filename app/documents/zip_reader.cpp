/*
 * Opens a ZIP package held in memory and unpacks single entries on request. The constructor finds
 * the end record, follows it to the central directory and fills m_entries and m_names; after that,
 * read looks an entry up, checks the limits against its announced size and lets unpack do the
 * work. Record fields are read through Cursor, so an offset or length that points outside the
 * bytes ends in a ZipFormatException. The running total in m_unpacked ties the read calls of one
 * archive together.
 */
#include "zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace pelmora {

namespace {

// These are the values as Cursor::u32 returns them: the bytes 50 4b 03 04 in the file read as
// 0x04034b50.
constexpr quint32 endOfDirectorySignature = 0x06054b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 directorySignature = 0x02014b50;
constexpr quint32 localSignature = 0x04034b50;

// Little-endian fields read with bounds checks: a read past the end is a broken package.
class Cursor {
public:
    Cursor(const QByteArray& bytes, quint64 at)
        : m_bytes(bytes)
        , m_at(at)
    { }

    quint64 at() const { return m_at; }
    void skip(quint64 count)
    {
        need(count);
        m_at += count;
    }
    quint16 u16() { return quint16(take(2)); }
    quint32 u32() { return quint32(take(4)); }
    quint64 u64() { return take(8); }
    QByteArray bytes(quint64 count)
    {
        need(count);
        QByteArray out = m_bytes.mid(qsizetype(m_at), qsizetype(count));
        m_at += count;
        return out;
    }

private:
    void need(quint64 count) const
    {
        // The position is tested first because a Cursor may be made at any offset, and the
        // unsigned subtraction would wrap if it lay past the end. With 30 bytes, position 28 and
        // count 4, only 2 are left and this throws.
        if (m_at > quint64(m_bytes.size()) || count > quint64(m_bytes.size()) - m_at)
            throw ZipFormatException(QStringLiteral("the archive ends inside a record"));
    }
    quint64 take(int width)
    {
        need(quint64(width));
        quint64 value = 0;
        // Goes from the highest byte down, so the first byte in the file ends up lowest.
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(m_bytes[qsizetype(m_at) + i]);
        m_at += quint64(width);
        return value;
    }

    // Only a reference: the array must outlive the cursor.
    const QByteArray& m_bytes;
    quint64 m_at;
};

qsizetype endOfDirectoryAt(const QByteArray& bytes)
{
    // The record is 22 bytes plus a comment of at most 65535, at the very end.
    const qsizetype lowest = std::max<qsizetype>(0, bytes.size() - 22 - 65535);
    // Searches backwards, so the match nearest the end wins. With fewer than 22 bytes the start is
    // negative, the loop does not run and the answer is -1.
    for (qsizetype at = bytes.size() - 22; at >= lowest; --at) {
        if (Cursor(bytes, quint64(at)).u32() == endOfDirectorySignature)
            return at;
    }
    return -1;
}

// Whole mebibytes, rounded down: 67108864 gives "64 MiB".
QString sizeText(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
}

} // namespace

ZipArchive::ZipArchive(QByteArray bytes, ZipLimits limits)
    : m_bytes(std::move(bytes))
    , m_limits(limits)
{
    readDirectory();
}

void ZipArchive::readDirectory()
{
    const qsizetype end = endOfDirectoryAt(m_bytes);
    if (end < 0)
        throw ZipFormatException(QStringLiteral("it has no central directory"));
    // Starts behind the four signature bytes that endOfDirectoryAt has matched.
    Cursor record(m_bytes, quint64(end) + 4);
    record.skip(4); // disk numbers
    record.skip(2);
    quint64 count = record.u16();
    quint64 directorySize = record.u32();
    quint64 directoryOffset = record.u32();
    // ZIP64: the real figures are in a record of their own, found through a locator just before.
    if ((count == 0xFFFF || directoryOffset == 0xFFFFFFFF || directorySize == 0xFFFFFFFF) && end >= 20) {
        // The locator is 20 bytes long and ends where the end record starts. If its signature is
        // not there, the figures read above stand.
        Cursor locator(m_bytes, quint64(end) - 20);
        if (locator.u32() == zip64LocatorSignature) {
            locator.skip(4);
            Cursor zip64(m_bytes, locator.u64());
            if (zip64.u32() != zip64EndSignature)
                throw ZipFormatException(QStringLiteral("its ZIP64 directory record is missing"));
            // Passes the record's own size, two versions, two disk numbers and the entry count of
            // this disk, to reach the total count.
            zip64.skip(8 + 2 + 2 + 4 + 4 + 8);
            count = zip64.u64();
            directorySize = zip64.u64();
            directoryOffset = zip64.u64();
        }
    }
    // Checked before the loop, since a ZIP64 count can be any 64-bit number. Directories count
    // towards it too, although they are not kept.
    if (count > quint64(m_limits.maxEntries))
        throw ZipLimitException(QStringLiteral("holds more than %1 entries").arg(m_limits.maxEntries));
    Cursor cursor(m_bytes, directoryOffset);
    for (quint64 i = 0; i < count; ++i) {
        if (cursor.u32() != directorySignature)
            throw ZipFormatException(QStringLiteral("its central directory is broken"));
        Entry entry;
        cursor.skip(4); // versions
        entry.flags = cursor.u16();
        entry.method = cursor.u16();
        cursor.skip(4); // time and date
        entry.crc = cursor.u32();
        entry.compressedSize = cursor.u32();
        entry.size = cursor.u32();
        const quint16 nameLength = cursor.u16();
        const quint16 extraLength = cursor.u16();
        const quint16 commentLength = cursor.u16();
        cursor.skip(2 + 2 + 4); // disk, internal and external attributes
        entry.localOffset = cursor.u32();
        const QString name = QString::fromUtf8(cursor.bytes(nameLength));
        const quint64 extraEnd = cursor.at() + extraLength;
        // The start of the extra field is remembered and the main cursor moved past it, so
        // whatever the fields inside hold, the next record is found from extraLength alone.
        quint64 extraAt = cursor.at();
        cursor.skip(extraLength);
        // The ZIP64 extra field holds, in this order, the figures whose 32-bit field is all ones.
        while (extraAt + 4 <= extraEnd) {
            Cursor extra(m_bytes, extraAt);
            const quint16 id = extra.u16();
            const quint16 length = extra.u16();
            const quint64 next = extra.at() + length;
            // A field that claims to run past the extra area ends the search; the figures read so
            // far are kept.
            if (next > extraEnd)
                break;
            if (id == 0x0001) {
                // Each read moves `extra` on, so these three tests must stay in this order. If
                // only size and localOffset are all ones, the first 8 bytes are the size and the
                // next 8 the offset.
                if (entry.size == 0xFFFFFFFF && extra.at() + 8 <= next)
                    entry.size = extra.u64();
                if (entry.compressedSize == 0xFFFFFFFF && extra.at() + 8 <= next)
                    entry.compressedSize = extra.u64();
                if (entry.localOffset == 0xFFFFFFFF && extra.at() + 8 <= next)
                    entry.localOffset = extra.u64();
            }
            extraAt = next;
        }
        cursor.skip(commentLength);
        // The record has been read to its end by now, so skipping it leaves the cursor on the next
        // one.
        if (name.isEmpty() || name.endsWith(u'/'))
            continue;
        // A name listed twice appears once in m_names, at its first place, while the later entry
        // replaces the earlier one in m_entries.
        if (!m_entries.contains(name))
            m_names.append(name);
        m_entries.insert(name, entry);
    }
    Q_UNUSED(directorySize);
}

std::optional<QByteArray> ZipArchive::read(const QString& name)
{
    const auto found = m_entries.constFind(name);
    if (found == m_entries.constEnd())
        return std::nullopt;
    const Entry& entry = *found;
    // Tested before the sum below: a size within this limit fits qint64, so the cast there cannot
    // turn a huge figure negative.
    if (entry.size > quint64(m_limits.maxEntryBytes))
        throw ZipLimitException(
            QStringLiteral("holds an entry larger than %1 unpacked (%2)").arg(sizeText(m_limits.maxEntryBytes), name));
    // With the default limits, four entries of 64 MiB reach exactly 256 MiB and pass; one more
    // byte after them throws.
    if (m_unpacked + qint64(entry.size) > m_limits.maxTotalBytes)
        throw ZipLimitException(QStringLiteral("unpacks to more than %1 in all").arg(sizeText(m_limits.maxTotalBytes)));
    QByteArray bytes = unpack(name, entry);
    // Counted only when unpacking succeeded. Nothing is cached, so reading the same entry again
    // unpacks and counts it again.
    m_unpacked += bytes.size();
    return bytes;
}

QByteArray ZipArchive::unpack(const QString& name, const Entry& entry) const
{
    const auto broken
        = [&name](const QString& why) { return ZipFormatException(QStringLiteral("the entry %1 %2").arg(name, why)); };
    if (entry.flags & 0x0001)
        throw broken(QStringLiteral("is encrypted"));
    Cursor local(m_bytes, entry.localOffset);
    if (local.u32() != localSignature)
        throw broken(QStringLiteral("has no local header"));
    // From byte 4 to byte 26 of the local header, where its own name and extra lengths stand.
    // These are read again because they may differ from the directory's, and the data starts right
    // after them.
    local.skip(22);
    const quint16 nameLength = local.u16();
    const quint16 extraLength = local.u16();
    local.skip(quint64(nameLength) + extraLength);
    // The central directory's sizes count; the local header's may be zero when a data descriptor follows.
    const QByteArray packed = local.bytes(entry.compressedSize);
    QByteArray out;
    if (entry.method == 0) {
        out = packed;
    } else if (entry.method == 8) {
        // Inflated into exactly the size the directory gives: output past it is a broken entry, never more
        // memory than the limit already allowed.
        out.resize(qsizetype(entry.size));
        z_stream stream {};
        // Negative window bits select raw deflate, the form ZIP stores, without zlib's header and
        // trailer.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            throw broken(QStringLiteral("cannot be unpacked"));
        // The cast only satisfies zlib's field type; inflate reads the input and does not write to
        // it.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
        stream.avail_in = uInt(std::min<quint64>(packed.size(), std::numeric_limits<uInt>::max()));
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        char spare = 0;
        int status = Z_OK;
        // Runs until inflate reports something other than Z_OK. An entry of size 0 goes straight
        // to the spare byte, since there is no room to begin with.
        while (status == Z_OK) {
            if (stream.avail_out == 0) {
                // One byte more than announced would mean the entry lies about its size.
                stream.next_out = reinterpret_cast<Bytef*>(&spare);
                stream.avail_out = 1;
                status = inflate(&stream, Z_NO_FLUSH);
                // The output may be full before inflate has seen the end marker. Reaching the end
                // with the spare byte untouched is therefore a good finish; anything else becomes
                // an error.
                if (status == Z_STREAM_END && stream.avail_out == 1)
                    break;
                status = Z_DATA_ERROR;
                break;
            }
            status = inflate(&stream, Z_NO_FLUSH);
            if (status == Z_BUF_ERROR && stream.avail_in == 0)
                status = Z_DATA_ERROR;
        }
        // Taken before inflateEnd releases the stream, which happens on success and failure alike.
        const uLong produced = stream.total_out;
        inflateEnd(&stream);
        // The stream must end and fill the announced size exactly; a shorter result would leave
        // the tail of `out` unwritten.
        if (status != Z_STREAM_END || produced != uLong(entry.size))
            throw broken(QStringLiteral("is damaged"));
    } else {
        throw broken(QStringLiteral("is packed with a method this reader does not know (%1)").arg(entry.method));
    }
    // This matters for stored entries, whose packed bytes are taken as they are and may differ in
    // number from the announced size.
    if (quint64(out.size()) != entry.size)
        throw broken(QStringLiteral("is damaged"));
    // Covers both methods, over the unpacked bytes and against the directory's checksum.
    if (crc32(0, reinterpret_cast<const Bytef*>(out.constData()), uInt(out.size())) != entry.crc)
        throw broken(QStringLiteral("fails its checksum"));
    return out;
}

} // namespace pelmora
