/*
 * Assembles font bytes in memory from the inside out: name records, OS/2 fields and character map
 * subtables become tables, faceParts lays tables out as a directory plus padded data, and
 * singleFont or collection joins those parts into a whole file. Offsets are worked out from counts
 * before the bytes they point at are joined on, so the fixed header sizes in the formulas have to
 * match what is written. Values go in as given, unchecked, so a caller can describe a broken font.
 */
#pragma once

// Small sfnt files built byte by byte, for the cases Debian's fonts do not show: odd name records, weight
// classes, character maps of both formats and hostile headers.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace pelmora::test {

// Writes the low 16 bits, high byte first, and drops the rest: 0x12345 comes out as 23 45.
inline void put16(QByteArray& out, quint32 value)
{
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

inline void put32(QByteArray& out, quint32 value)
{
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

struct NameRecord {
    quint16 platform = 3;
    quint16 encoding = 1;
    quint16 language = 0x0409;
    quint16 nameId = 1;
    QByteArray text; // already encoded
};

inline QByteArray utf16be(const QString& text)
{
    QByteArray out;
    for (QChar c : text)
        put16(out, c.unicode());
    return out;
}

inline QByteArray nameTable(const std::vector<NameRecord>& records)
{
    QByteArray table;
    QByteArray strings;
    put16(table, 0);
    put16(table, quint32(records.size()));
    // Start of the string storage: 6 bytes of header and 12 per record, so 30 for two records.
    put16(table, quint32(6 + 12 * records.size()));
    for (const auto& r : records) {
        put16(table, r.platform);
        put16(table, r.encoding);
        put16(table, r.language);
        put16(table, r.nameId);
        put16(table, quint32(r.text.size()));
        // Counted from the start of the string storage and read before the append, so the first
        // text is at 0.
        put16(table, quint32(strings.size()));
        strings.append(r.text);
    }
    return table + strings;
}

inline QByteArray os2Table(quint16 weight, quint16 fsSelection)
{
    QByteArray table(78, '\0');
    // Weight 400 is 0x0190 and is stored as 01 90; fields not set here stay zero.
    table[4] = char(weight >> 8);
    table[5] = char(weight & 0xFF);
    table[62] = char(fsSelection >> 8);
    table[63] = char(fsSelection & 0xFF);
    return table;
}

struct Segment {
    quint16 start;
    quint16 end;
    quint16 delta;
};

// A format 4 subtable of segments with zero range offsets, ending with the 0xFFFF segment.
inline QByteArray format4(std::vector<Segment> segments)
{
    // Added to the by-value copy, so the caller's list is untouched. Delta 1 takes 0xFFFF to glyph
    // 0, modulo 65536.
    segments.push_back({ 0xFFFF, 0xFFFF, 1 });
    const quint32 n = quint32(segments.size());
    QByteArray sub;
    put16(sub, 4);
    // 14 bytes of header, 2 of padding and four 2-byte arrays: one given segment makes n = 2 and a
    // length of 32.
    put16(sub, 16 + 8 * n);
    put16(sub, 0);
    put16(sub, 2 * n);
    put16(sub, 0);
    put16(sub, 0);
    put16(sub, 0);
    for (const auto& s : segments)
        put16(sub, s.end);
    put16(sub, 0);
    for (const auto& s : segments)
        put16(sub, s.start);
    for (const auto& s : segments)
        put16(sub, s.delta);
    for (std::size_t k = 0; k < segments.size(); ++k)
        put16(sub, 0);
    return sub;
}

struct Group {
    quint32 start;
    quint32 end;
    quint32 glyph;
};

inline QByteArray format12(const std::vector<Group>& groups)
{
    QByteArray sub;
    put16(sub, 12);
    put16(sub, 0);
    put32(sub, quint32(16 + 12 * groups.size()));
    put32(sub, 0);
    put32(sub, quint32(groups.size()));
    for (const auto& g : groups) {
        put32(sub, g.start);
        put32(sub, g.end);
        put32(sub, g.glyph);
    }
    return sub;
}

struct CmapEntry {
    quint16 platform;
    quint16 encoding;
    QByteArray subtable;
};

inline QByteArray cmapTable(const std::vector<CmapEntry>& entries)
{
    QByteArray table;
    put16(table, 0);
    put16(table, quint32(entries.size()));
    QByteArray subtables;
    // Subtable offsets count from the start of the cmap table, so with one entry the subtable
    // begins at 12.
    const quint32 base = quint32(4 + 8 * entries.size());
    for (const auto& e : entries) {
        put16(table, e.platform);
        put16(table, e.encoding);
        put32(table, base + quint32(subtables.size()));
        subtables.append(e.subtable);
    }
    return table + subtables;
}

using Table = std::pair<QByteArray, QByteArray>; // tag, bytes

// The offset table and records of a face whose tables start at `dataStart`, and the padded table data.
inline std::pair<QByteArray, QByteArray> faceParts(
    const std::vector<Table>& tables, quint32 dataStart, const QByteArray& version = QByteArray("\0\1\0\0", 4))
{
    QByteArray head = version;
    put16(head, quint32(tables.size()));
    put16(head, 0);
    put16(head, 0);
    put16(head, 0);
    QByteArray data;
    for (const auto& [tag, bytes] : tables) {
        head.append(tag.left(4));
        put32(head, 0);
        // Offsets are absolute in the file, which is why the caller has to say where the data will
        // start.
        put32(head, dataStart + quint32(data.size()));
        put32(head, quint32(bytes.size()));
        data.append(bytes);
        // Pads to a multiple of 4, so 78 bytes gain 2 and 80 gain none. The record above keeps the
        // unpadded length.
        data.append(QByteArray((4 - bytes.size() % 4) % 4, '\0'));
    }
    return { head, data };
}

inline QByteArray singleFont(const std::vector<Table>& tables)
{
    const auto [head, data] = faceParts(tables, quint32(12 + 16 * tables.size()));
    return head + data;
}

inline QByteArray collection(const std::vector<std::vector<Table>>& faces)
{
    QByteArray header("ttcf\0\1\0\0", 8);
    put32(header, quint32(faces.size()));
    // After the loop this is the end of all directories. Two faces of three tables start at 20 and
    // 80, and the data at 140.
    quint32 at = quint32(12 + 4 * faces.size());
    std::vector<quint32> starts;
    for (const auto& tables : faces) {
        starts.push_back(at);
        at += quint32(12 + 16 * tables.size());
    }
    QByteArray heads;
    QByteArray data;
    for (const auto& tables : faces) {
        const auto [head, bytes] = faceParts(tables, at + quint32(data.size()));
        heads.append(head);
        data.append(bytes);
    }
    for (quint32 start : starts)
        put32(header, start);
    return header + heads + data;
}

// A plain face: Windows English family and style names, a weight and a map of "A" to "Z".
inline std::vector<Table> plainFace(const QString& family, const QString& style = QStringLiteral("Regular"),
    quint16 weight = 400, quint16 fsSelection = 0)
{
    // The delta wraps to 65472, so "A" (65) becomes glyph 1 and "Z" glyph 26.
    return { { "cmap", cmapTable({ { 3, 1, format4({ { 'A', 'Z', quint16(1 - 'A') } }) } }) },
        { "name", nameTable({ { 3, 1, 0x409, 1, utf16be(family) }, { 3, 1, 0x409, 2, utf16be(style) } }) },
        { "OS/2", os2Table(weight, fsSelection) } };
}

} // namespace pelmora::test
