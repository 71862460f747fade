#pragma once

// Our own small reader of sfnt font files (TrueType and OpenType fonts and TrueType collections): the
// faces of a file with their names, weights and styles, one face cut out of a collection, whether bytes
// are a whole usable font, the character map and the sample characters of the draw check. Nothing here
// touches a toolkit object or keeps state, nothing throws, and every offset and count a file names is
// checked against the file's length before it is followed, so any of it may run on a worker.

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QFile;

namespace pelmora {

/// Reads `length` bytes at `offset`, or gives nothing when the offset or the length is negative or the
/// range passes the end of the data (never fewer bytes).
using FontByteReader = std::function<std::optional<QByteArray>(qint64 offset, qint64 length)>;

/// The reader over a byte buffer; what it gives are views into the buffer (no copy), valid while the
/// reader lives.
FontByteReader bytesFontReader(const QByteArray& bytes);

/// The reader over an open file: it seeks and reads, and gives nothing when the range passes the file's
/// length or fewer bytes come back. The file must outlive the reader.
FontByteReader fileFontReader(QFile& file);

/// One face of a font file.
struct FontFace {
    QString family;
    QString subfamily = QStringLiteral("Regular");
    int weight = 400; // the weight class, 10 to 1000
    bool italic = false;
    int index = 0; // 0 for a single font, the position in a collection's offset table otherwise

    bool operator==(const FontFace&) const = default;

    /// {"family", "subfamily", "weight", "italic", "index"}.
    nlohmann::ordered_json toJson() const;
    /// "FontFace(<family> <subfamily> <weight>[ italic] #<index>)".
    QString toString() const;
};

/// Code point to glyph number.
using CharacterMap = std::map<char32_t, quint32>;

/// The largest font file read whole (to cut a face out of it, to check or register it); a larger file is
/// refused by its size before anything of it is read.
inline constexpr qint64 kMaxFontFileBytes = qint64(256) * 1024 * 1024;

/// The faces of a file in file order; unreadable faces are left out, an empty list when nothing reads.
/// Only the headers and the `name` and `OS/2` tables are read.
QList<FontFace> readFontFaces(const FontByteReader& reader);
QList<FontFace> readFontFacesFromBytes(const QByteArray& bytes);

/// The bytes of a standalone font file holding face `index` of the file: a single font's face 0 is the
/// bytes themselves; a collection's face is copied out with its tables. Nothing when it cannot be cut.
std::optional<QByteArray> extractFontFace(const QByteArray& bytes, int index);

/// Whether the bytes are one whole font the application can use: a single font (not a collection) whose
/// tables all lie within the bytes, with a readable face and a character map.
bool isWholeFontFile(const QByteArray& bytes);

/// The character map of a single font (the best Unicode subtable, format 12 or 4); empty for a
/// collection or when there is none. Reading stops at 200,000 entries, and a subtable whose ranges
/// overlap is read no further than one visit per Unicode code point in all.
CharacterMap readCharacterMap(const QByteArray& bytes);

/// The character map of face `index` of a font file or collection, read through the reader: only the
/// headers and the `cmap` table are read, and its subtables must lie within that table. Empty when the
/// face or its map cannot be read.
CharacterMap readFaceCharacterMap(const FontByteReader& reader, int index);

/// Up to 8 code points the font maps and that should draw ink, "A" and "g" first when mapped.
QList<char32_t> fontSampleCodePoints(const QByteArray& bytes);

/// Whether a file name or path names a font file by its extension (ttf, otf, ttc, otc, any case).
bool isFontFilePath(const QString& path);

/// The face nearest to weight 400 and upright (on a tie the earlier); nothing only for an empty list.
std::optional<FontFace> regularFaceOf(const QList<FontFace>& faces);
/// The upright face of weight 600 or more nearest to 700 (on a tie the earlier), or nothing.
std::optional<FontFace> boldFaceOf(const QList<FontFace>& faces);

/// A copy of a single font whose `name` table names the family `family` and the style `subfamily` (the
/// family, full and PostScript names are rewritten; the rest of the file is kept). The text engine then
/// registers its face under exactly that family. Nothing when the bytes are not a whole font file.
std::optional<QByteArray> renameFontFamily(const QByteArray& bytes, const QString& family, const QString& subfamily);

/// The outcome of reading a font file from disk.
struct FontFileRead {
    std::optional<QByteArray> bytes; // the file's bytes when it could be read whole
    QString error; // a finished sentence when not
};

/// Reads a font file whole, refusing it by its size (over `kMaxFontFileBytes`) before reading. Plain
/// function for a worker.
FontFileRead readFontFile(const QString& path);

/// The faces of the font file at `path`, read through the file reader (headers and names only). Plain
/// function for a worker; an empty list when the file cannot be opened or holds no face.
QList<FontFace> readFontFacesOfFile(const QString& path);

} // namespace pelmora
