/*
 * Reads and rewrites TrueType and OpenType files by walking their table directory, through a
 * FontByteReader that hands out byte ranges of a buffer or an open file and gives nothing for a
 * range it cannot supply. faceOffsets finds the faces, tableRecords reads the directory of one
 * face, and the name, weight and character map readers start from the records it returns. A
 * malformed structure gives an empty result or skips the face, not an error. The writing side,
 * extractFontFace and renameFontFamily, gathers tables and checksums and lets assembleFont lay
 * them out with new offsets.
 */
#include "font_files.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

namespace pelmora {

namespace {

// Packs the letters big-endian, the order in which u32 reads a tag from a file, so the two compare
// directly: 'name' becomes 0x6E616D65.
constexpr quint32 tag(char a, char b, char c, char d)
{
    return (quint32(quint8(a)) << 24) | (quint32(quint8(b)) << 16) | (quint32(quint8(c)) << 8) | quint32(quint8(d));
}

constexpr quint32 kTrueTypeVersion = 0x00010000;
constexpr quint32 kOtto = tag('O', 'T', 'T', 'O');
constexpr quint32 kTrue = tag('t', 'r', 'u', 'e');
constexpr quint32 kTyp1 = tag('t', 'y', 'p', '1');
constexpr quint32 kTtcf = tag('t', 't', 'c', 'f');
constexpr quint32 kName = tag('n', 'a', 'm', 'e');
constexpr quint32 kOs2 = tag('O', 'S', '/', '2');
constexpr quint32 kCmap = tag('c', 'm', 'a', 'p');

// Counts in a file are checked against these limits before they size a read or an allocation: the
// list of collection offsets stays within 1024 bytes, a table directory within 8192.
constexpr qint64 kMaxFaces = 256;
constexpr qint64 kMaxTables = 512;
constexpr qint64 kMaxNameTableBytes = qint64(4) * 1024 * 1024;
constexpr std::size_t kMaxCharacterMapEntries = 200'000;
// A character map visits each code point once; overlapping ranges of a hostile file would otherwise cost
// billions of steps before the entry limit is reached.
constexpr qint64 kMaxCodePointVisits = 0x110000;

// Font numbers are big-endian. The cast to quint8 keeps a signed char from spreading its sign bit:
// the bytes 0x01 0xF4 give 500. There is no bounds check here, so the caller must have made sure
// of the two bytes.
quint16 u16(const char* p)
{
    return quint16((quint16(quint8(p[0])) << 8) | quint8(p[1]));
}

quint32 u32(const char* p)
{
    return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8)
        | quint32(quint8(p[3]));
}

bool isSingleFontTag(quint32 value)
{
    return value == kTrueTypeVersion || value == kOtto || value == kTrue || value == kTyp1;
}

// Bounds-checked reads over a whole buffer.
struct Bytes {
    const char* data = nullptr;
    qint64 size = 0;

    bool has(qint64 offset, qint64 length) const
    {
        // Comparing with size - offset avoids the sum offset + length, which could overflow. With
        // size 100, offset 90 and length 10 pass and length 11 fails; a length of 0 at the very
        // end passes.
        return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
    }
    std::optional<quint16> u16At(qint64 offset) const
    {
        if (!has(offset, 2))
            return std::nullopt;
        return u16(data + offset);
    }
    std::optional<quint32> u32At(qint64 offset) const
    {
        if (!has(offset, 4))
            return std::nullopt;
        return u32(data + offset);
    }
};

Bytes bytesOf(const QByteArray& bytes)
{
    return Bytes { bytes.constData(), bytes.size() };
}

// Offset and length are 32-bit in the file and widened here, so that sums such as the running
// total in extractFontFace do not wrap.
struct TableRecord {
    quint32 tag = 0;
    qint64 offset = 0;
    qint64 length = 0;
};

// The offsets of the faces' offset tables; empty when the file has no faces.
std::vector<qint64> faceOffsets(const FontByteReader& reader)
{
    const auto head = reader(0, 12);
    if (!head)
        return {};
    const quint32 first = u32(head->constData());
    if (isSingleFontTag(first))
        return { 0 };
    // A file is either a single font, whose only face starts at 0, or a collection with a face
    // count at byte 8 and a list of 32-bit offsets from byte 12. The listed offsets are passed on
    // unchecked; tableRecords turns down one that does not lead to a font.
    if (first != kTtcf)
        return {};
    const qint64 count = u32(head->constData() + 8);
    if (count < 1 || count > kMaxFaces)
        return {};
    const auto list = reader(12, 4 * count);
    if (!list)
        return {};
    std::vector<qint64> offsets;
    offsets.reserve(std::size_t(count));
    for (qint64 k = 0; k < count; ++k)
        offsets.push_back(u32(list->constData() + 4 * k));
    return offsets;
}

// The table records of the face whose offset table is at `at`, in file order.
std::optional<std::vector<TableRecord>> tableRecords(const FontByteReader& reader, qint64 at)
{
    const auto head = reader(at, 12);
    if (!head || !isSingleFontTag(u32(head->constData())))
        return std::nullopt;
    const qint64 count = u16(head->constData() + 4);
    if (count < 1 || count > kMaxTables)
        return std::nullopt;
    const auto records = reader(at + 12, 16 * count);
    if (!records)
        return std::nullopt;
    std::vector<TableRecord> result;
    result.reserve(std::size_t(count));
    for (qint64 k = 0; k < count; ++k) {
        const char* r = records->constData() + 16 * k;
        // A directory record is tag, checksum, offset and length of four bytes each; the checksum
        // at byte 4 is left out here and fetched separately by the functions that copy tables.
        // Offsets count from the start of the file, also inside a collection. Whether the range
        // lies within the file is not tested at this point.
        result.push_back({ u32(r), qint64(u32(r + 8)), qint64(u32(r + 12)) });
    }
    return result;
}

// Tag to (offset, length); a tag named twice takes its later record.
std::optional<std::map<quint32, TableRecord>> tables(const FontByteReader& reader, qint64 at)
{
    const auto records = tableRecords(reader, at);
    if (!records)
        return std::nullopt;
    std::map<quint32, TableRecord> byTag;
    for (const auto& record : *records)
        byTag[record.tag] = record;
    return byTag;
}

// Ranks a name record by how likely it is to be a readable English name: US English on Windows 5,
// other English there 4, any other Windows language or the Unicode platform 3, Macintosh Roman 2
// in English and 1 otherwise. Rank 0 is never chosen, because bestName starts from 0 and wants
// more.
int nameRank(quint16 platform, quint16 encoding, quint16 language)
{
    switch (platform) {
    case 3:
        if (language == 0x0409)
            return 5;
        return (language & 0xFF) == 0x09 ? 4 : 3;
    case 0:
        return 3;
    case 1:
        if (encoding != 0)
            return 0;
        return language == 0 ? 2 : 1;
    default:
        return 0;
    }
}

// Macintosh text has one byte per character, the other platforms big-endian UTF-16, where an odd
// last byte is ignored. Control characters, replacement characters and byte order marks are
// removed before trimming, so a name made up of nothing else comes out empty and bestName passes
// over it.
QString decodeName(quint16 platform, const char* p, qint64 length)
{
    QString text;
    text.reserve(int(platform == 1 ? length : length / 2));
    if (platform == 1) {
        for (qint64 k = 0; k < length; ++k)
            text.append(QChar(char16_t(quint8(p[k]))));
    } else {
        for (qint64 k = 0; k + 1 < length; k += 2)
            text.append(QChar(u16(p + k)));
    }
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return u <= 0x1F || u == 0x7F || u == 0xFFFD || u == 0xFEFF;
    });
    return text.trimmed();
}

// The best-ranked readable record of one name ID, or nothing.
std::optional<QString> bestName(const QByteArray& table, quint16 nameId)
{
    // The table must hold at least its 6-byte header, which is read without a check; readFace sees
    // to that.
    const Bytes t = bytesOf(table);
    const qint64 count = u16(t.data + 2);
    const qint64 storage = u16(t.data + 4);
    int bestRank = 0;
    std::optional<QString> best;
    for (qint64 k = 0; k < count; ++k) {
        const qint64 at = 6 + 12 * k;
        if (!t.has(at, 12))
            break;
        const char* r = t.data + at;
        const quint16 platform = u16(r);
        const qint64 length = u16(r + 8);
        // String positions are relative to the storage area, not to the table. A record whose
        // string runs past the table is skipped, whereas a record that itself lies past the end
        // stops the loop.
        const qint64 start = storage + u16(r + 10);
        if (u16(r + 6) != nameId || length == 0 || !t.has(start, length))
            continue;
        const int rank = nameRank(platform, u16(r + 2), u16(r + 4));
        // On equal rank the earlier record stays. The rank is raised only after the text has
        // proved non-empty, so an empty US English name does not block a lower-ranked usable one.
        if (rank <= bestRank)
            continue;
        QString text = decodeName(platform, t.data + start, length);
        if (text.isEmpty())
            continue;
        bestRank = rank;
        best = std::move(text);
    }
    return best;
}

std::optional<FontFace> readFace(const FontByteReader& reader, qint64 at, int index)
{
    const auto byTag = tables(reader, at);
    if (!byTag)
        return std::nullopt;
    const auto name = byTag->find(kName);
    if (name == byTag->end() || name->second.length < 6 || name->second.length > kMaxNameTableBytes)
        return std::nullopt;
    const auto nameTable = reader(name->second.offset, name->second.length);
    if (!nameTable || nameTable->size() < 6)
        return std::nullopt;

    FontFace face;
    face.index = index;
    // Names 16 and 17 are the typographic family and style, 1 and 2 the older pair limited to four
    // styles per family. A light weight may be "Foo Light" and "Regular" in the old pair but "Foo"
    // and "Light" in the new one, which groups all weights under one family.
    auto family = bestName(*nameTable, 16);
    if (!family)
        family = bestName(*nameTable, 1);
    // A face without a family name, or with one starting with a dot, is left out of the result.
    if (!family || family->startsWith(u'.'))
        return std::nullopt;
    face.family = *family;
    auto style = bestName(*nameTable, 17);
    if (!style)
        style = bestName(*nameTable, 2);
    face.subfamily = style.value_or(QStringLiteral("Regular"));

    const auto os2 = byTag->find(kOs2);
    // Weight is at byte 4 and the style flags at byte 62, so 64 bytes are enough. Without a
    // readable OS/2 table the face keeps the defaults of FontFace.
    if (os2 != byTag->end() && os2->second.length >= 64) {
        if (const auto head = reader(os2->second.offset, 64)) {
            int weight = u16(head->constData() + 4);
            // Some fonts give the weight on a scale of 1 to 9, so 7 becomes 700. Zero and values
            // above 1000 become 400, which keeps each weight set here within 10 to 1000.
            if (weight >= 1 && weight <= 9)
                weight *= 100;
            else if (weight < 1 || weight > 1000)
                weight = 400;
            face.weight = weight;
            face.italic = (u16(head->constData() + 62) & 1) != 0;
        }
    }
    // The style name can only add the italic mark, never take away one that the flags have set.
    const QString lower = face.subfamily.toLower();
    if (lower.contains(u"italic") || lower.contains(u"oblique"))
        face.italic = true;
    return face;
}

// Adds an entry unless the glyph is 0; false once the map is full.
bool enter(CharacterMap& map, char32_t code, quint32 glyph)
{
    if (glyph != 0) {
        // Subtables list their ranges in ascending order: appending at the end costs no search.
        if (map.empty() || code > map.rbegin()->first)
            map.emplace_hint(map.end(), code, glyph);
        else
            map[code] = glyph;
    }
    // The entry that reaches the limit is still stored. Callers stop at false and keep what the
    // map holds by then, so a huge font gives a partial map, not an empty one.
    return map.size() < kMaxCharacterMapEntries;
}

// Format 4 keeps four parallel arrays of n entries: segment ends from byte 14, then two bytes of
// padding, starts, deltas and range offsets. That padding is why the later arrays count from 16. A
// read past the data ends the work, and the entries found so far remain.
void readFormat4(const Bytes& b, qint64 at, CharacterMap& map)
{
    const auto segCountX2 = b.u16At(at + 6);
    if (!segCountX2)
        return;
    const qint64 n = *segCountX2 / 2;
    qint64 visits = 0;
    for (qint64 i = 0; i < n; ++i) {
        const qint64 rangeAt = at + 16 + 6 * n + 2 * i;
        const auto end = b.u16At(at + 14 + 2 * i);
        const auto start = b.u16At(at + 16 + 2 * n + 2 * i);
        const auto delta = b.u16At(at + 16 + 4 * n + 2 * i);
        const auto range = b.u16At(rangeAt);
        if (!end || !start || !delta || !range)
            return;
        // 0xFFFF is left out because the closing segment that the format requires ends there and
        // stands for no character.
        for (qint64 c = *start; c <= *end && c < 0xFFFF; ++c) {
            if (++visits > kMaxCodePointVisits)
                return;
            quint32 glyph = 0;
            if (*range == 0) {
                // The delta works modulo 65536, which lets it act as a negative number: code 65
                // with delta 65507 gives 65572, hence glyph 36.
                glyph = quint32((c + *delta) % 65536);
            } else {
                // A range offset counts in bytes from its own place in the array, so the glyph for
                // the third code of a segment lies 4 bytes beyond rangeAt + *range.
                const auto g = b.u16At(rangeAt + *range + 2 * (c - *start));
                if (!g)
                    return;
                // A stored 0 means no glyph and must stay 0; adding the delta would turn it into
                // some unrelated glyph.
                glyph = *g == 0 ? 0 : quint32((*g + *delta) % 65536);
            }
            if (!enter(map, char32_t(c), glyph))
                return;
        }
    }
}

// Format 12 lists groups of first code, last code and first glyph, with glyphs rising alongside
// the codes: a group from 0x1F600 to 0x1F602 with first glyph 500 gives 500, 501 and 502. The
// group count may be any 32-bit number, but the loop ends at the first group beyond the data.
void readFormat12(const Bytes& b, qint64 at, CharacterMap& map)
{
    const auto groups = b.u32At(at + 12);
    if (!groups)
        return;
    qint64 visits = 0;
    for (qint64 k = 0; k < qint64(*groups); ++k) {
        const qint64 groupAt = at + 16 + 12 * k;
        if (!b.has(groupAt, 12))
            return;
        const qint64 start = u32(b.data + groupAt);
        const qint64 end = u32(b.data + groupAt + 4);
        const qint64 firstGlyph = u32(b.data + groupAt + 8);
        // A reversed group or one that leaves the Unicode range is passed over and the groups
        // after it still count.
        if (end < start || end > 0x10FFFF)
            continue;
        for (qint64 c = start; c <= end; ++c) {
            if (++visits > kMaxCodePointVisits)
                return;
            if (!enter(map, char32_t(c), quint32(firstGlyph + (c - start))))
                return;
        }
    }
}

// Format 12 comes first because it reaches beyond 0xFFFF, where most emoji lie; format 4 holds
// 16-bit codes only. Among format 4 subtables the Windows Unicode one wins, then the Unicode
// platform, then the Windows symbol encoding. Rank 0 marks subtables that characterMapAt ignores.
int cmapRank(quint16 format, quint16 platform, quint16 encoding)
{
    if (format == 12)
        return (platform == 3 && encoding == 10) || platform == 0 ? 4 : 0;
    if (format == 4) {
        if (platform == 3 && encoding == 1)
            return 3;
        if (platform == 0)
            return 2;
        if (platform == 3 && encoding == 0)
            return 1;
    }
    return 0;
}

// Code points that are not expected to put ink on the page.
bool isBlankByDesign(char32_t c)
{
    static constexpr std::array<char32_t, 9> singles { 0xAD, 0x34F, 0x61C, 0x1680, 0x2800, 0x3000, 0x3164, 0xFEFF,
        0xFFA0 };
    static constexpr std::array<std::pair<char32_t, char32_t>, 11> ranges { { { 0x7F, 0xA0 }, { 0x115F, 0x1160 },
        { 0x17B4, 0x17B5 }, { 0x180B, 0x180F }, { 0x2000, 0x200F }, { 0x2028, 0x202F }, { 0x205F, 0x206F },
        { 0xD800, 0xF8FF }, { 0xFE00, 0xFE0F }, { 0xFFF0, 0xFFFF }, { 0xE0000, 0x7FFFFFFF } } };
    if (c <= 0x20)
        return true;
    if (std::find(singles.begin(), singles.end(), c) != singles.end())
        return true;
    return std::any_of(ranges.begin(), ranges.end(), [c](const auto& r) { return c >= r.first && c <= r.second; });
}

void appendU16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

void appendU32(QByteArray& out, quint32 value)
{
    appendU16(out, quint16(value >> 16));
    appendU16(out, quint16(value & 0xFFFF));
}

// A new file of the given offset table and tables, each table padded to a multiple of 4.
QByteArray assembleFont(const QByteArray& offsetTable, const std::vector<std::pair<TableRecord, QByteArray>>& tables,
    const std::vector<quint32>& checksums)
{
    const qint64 n = qint64(tables.size());
    QByteArray out = offsetTable.left(12);
    // Table data begins after the directory. Two tables of 5 and 8 bytes start at 12 + 32 = 44 and
    // at 52, since the first is padded to 8; the directory still records its true length of 5.
    qint64 offset = 12 + 16 * n;
    for (std::size_t k = 0; k < tables.size(); ++k) {
        appendU32(out, tables[k].first.tag);
        appendU32(out, checksums[k]);
        appendU32(out, quint32(offset));
        appendU32(out, quint32(tables[k].second.size()));
        offset += (tables[k].second.size() + 3) / 4 * 4;
    }
    out.reserve(int(offset));
    for (const auto& table : tables) {
        out.append(table.second);
        out.append(QByteArray((4 - table.second.size() % 4) % 4, '\0'));
    }
    return out;
}

} // namespace

FontByteReader bytesFontReader(const QByteArray& bytes)
{
    // The captured QByteArray shares the buffer and keeps it alive for as long as the reader
    // exists. The slices point into that buffer without owning it, so they must not outlive both
    // the reader and the caller's bytes.
    return [bytes](qint64 offset, qint64 length) -> std::optional<QByteArray> {
        if (!bytesOf(bytes).has(offset, length))
            return std::nullopt;
        return QByteArray::fromRawData(bytes.constData() + offset, qsizetype(length));
    };
}

FontByteReader fileFontReader(QFile& file)
{
    // The file is held by reference: it must be open and outlive the reader, and each read moves
    // its position. The length is capped before reading, and a short read counts as a failure, so
    // callers get the full range or nothing.
    return [&file](qint64 offset, qint64 length) -> std::optional<QByteArray> {
        const qint64 size = file.size();
        if (offset < 0 || length < 0 || offset > size || length > size - offset || length > kMaxFontFileBytes)
            return std::nullopt;
        if (!file.seek(offset))
            return std::nullopt;
        QByteArray data = file.read(length);
        if (data.size() != length)
            return std::nullopt;
        return data;
    };
}

nlohmann::ordered_json FontFace::toJson() const
{
    return { { "family", family.toStdString() }, { "subfamily", subfamily.toStdString() }, { "weight", weight },
        { "italic", italic }, { "index", index } };
}

QString FontFace::toString() const
{
    return QStringLiteral("FontFace(%1 %2 %3%4 #%5)")
        .arg(family, subfamily, QString::number(weight), italic ? QStringLiteral(" italic") : QString(),
            QString::number(index));
}

QList<FontFace> readFontFaces(const FontByteReader& reader)
{
    QList<FontFace> faces;
    const auto offsets = faceOffsets(reader);
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        // The index is the position in the file, not in the returned list. If the second of three
        // faces cannot be read, the result has indexes 0 and 2, which still fit extractFontFace
        // and readFaceCharacterMap.
        if (auto face = readFace(reader, offsets[k], int(k)))
            faces.append(std::move(*face));
    }
    return faces;
}

QList<FontFace> readFontFacesFromBytes(const QByteArray& bytes)
{
    return readFontFaces(bytesFontReader(bytes));
}

std::optional<QByteArray> extractFontFace(const QByteArray& bytes, int index)
{
    const auto reader = bytesFontReader(bytes);
    const auto offsets = faceOffsets(reader);
    if (index < 0 || std::size_t(index) >= offsets.size())
        return std::nullopt;
    // The four bytes are known to exist, because faceOffsets returned an offset only after reading
    // 12. A single font is its own extract and is handed back unchanged.
    if (isSingleFontTag(u32(bytes.constData())))
        return bytes;
    const qint64 at = offsets[std::size_t(index)];
    const auto records = tableRecords(reader, at);
    if (!records)
        return std::nullopt;
    // A face's tables do not overlap, so together they fit in the file; records that name one table again
    // and again would otherwise make a copy hundreds of times the file's size.
    qint64 total = 0;
    std::vector<std::pair<TableRecord, QByteArray>> copied;
    std::vector<quint32> checksums;
    for (std::size_t k = 0; k < records->size(); ++k) {
        const auto& record = (*records)[k];
        const auto data = reader(record.offset, record.length);
        total += record.length;
        if (!data || total > bytes.size())
            return std::nullopt;
        // The copied tables still point into `bytes`; assembleFont makes the real copy. Their
        // contents do not change, so the checksums from the source directory remain valid.
        copied.emplace_back(record, *data);
        checksums.push_back(u32(bytes.constData() + at + 12 + 16 * qint64(k) + 4));
    }
    return assembleFont(*reader(at, 12), copied, checksums);
}

// Accepts a single font only, not a collection. Each table must lie within the data, which catches
// a file cut short, and there must be a nameable face and a character map with entries.
// renameFontFamily relies on these checks when it reads records and tables without testing them
// again.
bool isWholeFontFile(const QByteArray& bytes)
{
    if (bytes.size() < 12 || !isSingleFontTag(u32(bytes.constData())))
        return false;
    const auto records = tableRecords(bytesFontReader(bytes), 0);
    if (!records)
        return false;
    const Bytes b = bytesOf(bytes);
    for (const auto& record : *records) {
        if (!b.has(record.offset, record.length))
            return false;
    }
    return !readFontFacesFromBytes(bytes).isEmpty() && !readCharacterMap(bytes).empty();
}

namespace {

// The map of the best subtable of the `cmap` table at offset `c` of the data, every read checked
// against the data's end.
CharacterMap characterMapAt(const Bytes& b, qint64 c)
{
    CharacterMap map;
    // The caller must have checked that 4 bytes exist at `c`, as this read is dereferenced at
    // once.
    const qint64 count = *b.u16At(c + 2);
    int bestRank = 0;
    qint64 bestAt = -1;
    quint16 bestFormat = 0;
    for (qint64 k = 0; k < count; ++k) {
        const qint64 recordAt = c + 4 + 8 * k;
        if (!b.has(recordAt, 8))
            break;
        const qint64 subtable = c + qint64(u32(b.data + recordAt + 4));
        const auto format = b.u16At(subtable);
        if (!format)
            continue;
        const int rank = cmapRank(*format, u16(b.data + recordAt), u16(b.data + recordAt + 2));
        // Subtable offsets count from the start of the cmap table. The first of equally ranked
        // subtables is kept, and if none ranks above 0 the map stays empty.
        if (rank > bestRank) {
            bestRank = rank;
            bestAt = subtable;
            bestFormat = *format;
        }
    }
    if (bestFormat == 4)
        readFormat4(b, bestAt, map);
    else if (bestFormat == 12)
        readFormat12(b, bestAt, map);
    return map;
}

} // namespace

// Looks at offset 0 only, so a collection gives an empty map; readFaceCharacterMap is the one that
// takes a face index.
CharacterMap readCharacterMap(const QByteArray& bytes)
{
    const auto byTag = tables(bytesFontReader(bytes), 0);
    if (!byTag)
        return {};
    const auto cmap = byTag->find(kCmap);
    const Bytes b = bytesOf(bytes);
    if (cmap == byTag->end() || cmap->second.length < 4 || !b.has(cmap->second.offset, cmap->second.length))
        return {};
    return characterMapAt(b, cmap->second.offset);
}

// Fetches just the directories and the one table through the reader, so the map of a face in a
// large collection file can be read without loading the file.
CharacterMap readFaceCharacterMap(const FontByteReader& reader, int index)
{
    const auto offsets = faceOffsets(reader);
    if (index < 0 || std::size_t(index) >= offsets.size())
        return {};
    const auto byTag = tables(reader, offsets[std::size_t(index)]);
    if (!byTag)
        return {};
    const auto cmap = byTag->find(kCmap);
    if (cmap == byTag->end() || cmap->second.length < 4)
        return {};
    const auto table = reader(cmap->second.offset, cmap->second.length);
    if (!table)
        return {};
    return characterMapAt(bytesOf(*table), 0);
}

QList<char32_t> fontSampleCodePoints(const QByteArray& bytes)
{
    std::vector<char32_t> inked;
    // The map is ordered by code point, so `inked` comes out sorted, which the binary search below
    // needs.
    for (const auto& [code, glyph] : readCharacterMap(bytes)) {
        if (!isBlankByDesign(code))
            inked.push_back(code);
    }
    QList<char32_t> result;
    if (inked.empty())
        return result;
    // The letters A and g come first when the font has them.
    for (char32_t first : { char32_t(65), char32_t(103) }) {
        if (std::binary_search(inked.begin(), inked.end(), first))
            result.append(first);
    }
    const qint64 k = 8 - result.size();
    const qint64 n = qint64(inked.size());
    for (qint64 i = 0; i < k; ++i) {
        // Spreads the remaining picks evenly over the font's range: with 60 characters and both
        // letters found, k is 6 and the indexes are 0, 10, 20 up to 50. A font of three characters
        // without those letters gives 0, 0, 0, 1, 1, 1, 2, 2, and the duplicate test reduces that
        // to three samples.
        const char32_t pick = inked[std::size_t(i * n / k)];
        if (!result.contains(pick))
            result.append(pick);
    }
    return result;
}

// Judges by the extension alone, in any letter case; the file is not opened.
bool isFontFilePath(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QString extension = path.mid(dot + 1).toLower();
    return extension == u"ttf" || extension == u"otf" || extension == u"ttc" || extension == u"otc";
}

std::optional<FontFace> regularFaceOf(const QList<FontFace>& faces)
{
    std::optional<FontFace> best;
    int bestScore = 0;
    for (const auto& face : faces) {
        // Weights read from the file differ from 400 by at most 600, so the 10,000 for italics
        // puts every such upright face ahead: an upright 900 scores 500, an italic 400 scores
        // 10,000. An italic is returned only if there is nothing else, and the first face wins a
        // tie.
        const int score = std::abs(face.weight - 400) + (face.italic ? 10'000 : 0);
        if (!best || score < bestScore) {
            best = face;
            bestScore = score;
        }
    }
    return best;
}

std::optional<FontFace> boldFaceOf(const QList<FontFace>& faces)
{
    std::optional<FontFace> best;
    int bestDistance = 0;
    for (const auto& face : faces) {
        // Unlike regularFaceOf this has no fallback: without an upright face of at least 600 the
        // result is empty. Of a 600 and an 800, equally far from 700, the first listed is taken.
        if (face.italic || face.weight < 600)
            continue;
        const int distance = std::abs(face.weight - 700);
        if (!best || distance < bestDistance) {
            best = face;
            bestDistance = distance;
        }
    }
    return best;
}

namespace {

// A PostScript name: printable ASCII without the characters the format reserves, at most 63 long.
QByteArray postScriptName(const QString& family, const QString& subfamily)
{
    QByteArray name;
    for (QChar c : QString(family + u'-' + subfamily)) {
        const char16_t u = c.unicode();
        // The test for u above 0x20 also keeps a null character from strchr, which would match the
        // string's end. Spaces are dropped and characters above 0x7F written in hex, so "Été Sans"
        // and "Bold" give "c9te9Sans-Bold".
        if (u > 0x20 && u < 0x7F && !std::strchr("[](){}<>/%", char(u)))
            name.append(char(u));
        else if (u > 0x7F)
            name.append(QByteArray::number(u, 16));
    }
    return name.left(63);
}

// A `name` table (format 0) of Windows Unicode English records for the family, style, unique, full and
// PostScript names.
QByteArray nameTable(const QString& family, const QString& subfamily)
{
    const QString full = family + u' ' + subfamily;
    const QByteArray postScript = postScriptName(family, subfamily);
    // All records share platform, encoding and language, so listing them by rising ID gives the
    // sorted order the format asks for. Names 16 and 17 are absent, which makes readFace fall back
    // to 1 and 2 and find the new family and style.
    const std::vector<std::pair<quint16, QString>> names { { 1, family }, { 2, subfamily }, { 3, full }, { 4, full },
        { 6, QString::fromLatin1(postScript) } };
    QByteArray strings;
    QByteArray table;
    appendU16(table, 0);
    appendU16(table, quint16(names.size()));
    // Start of the string area: 6 + 12 * 5 = 66.
    appendU16(table, quint16(6 + 12 * names.size()));
    for (const auto& [id, text] : names) {
        QByteArray encoded;
        // Cutting each text to 1000 UTF-16 units, 2000 bytes, keeps all lengths and string offsets
        // within their 16-bit fields.
        for (QChar c : text.left(1000))
            appendU16(encoded, c.unicode());
        appendU16(table, 3);
        appendU16(table, 1);
        appendU16(table, 0x0409);
        appendU16(table, id);
        appendU16(table, quint16(encoded.size()));
        appendU16(table, quint16(strings.size()));
        strings.append(encoded);
    }
    return table + strings;
}

} // namespace

std::optional<QByteArray> renameFontFamily(const QByteArray& bytes, const QString& family, const QString& subfamily)
{
    if (!isWholeFontFile(bytes))
        return std::nullopt;
    const auto reader = bytesFontReader(bytes);
    const auto records = tableRecords(reader, 0);
    std::vector<std::pair<TableRecord, QByteArray>> copied;
    std::vector<quint32> checksums;
    const QByteArray names = nameTable(family, subfamily);
    for (std::size_t k = 0; k < records->size(); ++k) {
        const auto& record = (*records)[k];
        const bool isName = record.tag == kName;
        // The new name table may differ in length from the old one; assembleFont works out every
        // offset and length from the data, so the stale values in the record do no harm.
        copied.emplace_back(record, isName ? names : *reader(record.offset, record.length));
        checksums.push_back(isName ? 0 : u32(bytes.constData() + 12 + 16 * qint64(k) + 4));
    }
    return assembleFont(bytes.left(12), copied, checksums);
}

FontFileRead readFontFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { std::nullopt, QStringLiteral("The font file %1 cannot be opened.").arg(QFileInfo(path).fileName()) };
    // The size is tested before reading so that a huge file is never loaded into memory. On
    // failure the result has no data and a message naming the file without its folder; on success
    // the message is empty.
    if (file.size() > kMaxFontFileBytes)
        return { std::nullopt,
            QStringLiteral("The font file %1 is too large to be a font (over %2 MB).")
                .arg(QFileInfo(path).fileName())
                .arg(kMaxFontFileBytes / (1024 * 1024)) };
    QByteArray data = file.readAll();
    if (data.size() != file.size())
        return { std::nullopt, QStringLiteral("The font file %1 cannot be read.").arg(QFileInfo(path).fileName()) };
    return { std::move(data), {} };
}

// Reads only the parts that readFontFaces asks for. A file that cannot be opened gives an empty
// list, the same as one without usable faces.
QList<FontFace> readFontFacesOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readFontFaces(fileFontReader(file));
}

} // namespace pelmora
