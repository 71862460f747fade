/*
 * Extracts tags and a cover picture from an audio file held in memory. `readAudioTags` wraps the
 * buffer in a `Bytes` view, and `readContainer` picks a parser by the magic at the start. The
 * parsers write into a `Tags` accumulator where the first value wins, so the order of calls is the
 * order of priority; sources that must rank lower go into a second `Tags` and are merged with
 * `fillFrom`. Views do not own memory, so the buffer behind a view, or a cover's owner, must live
 * until `build` copies the cover out. Malformed parts are mostly skipped, keeping what was already
 * read.
 */
#include "audio/audio_tag_reader.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>

#include <zlib.h>

#include <array>
#include <exception>
#include <functional>
#include <limits>
#include <utility>

namespace pelmora {

// A named namespace rather than an anonymous one: the unity build joins this file with its neighbours.
namespace tag_reading {

using i64 = std::int64_t;

// The position in this array is the genre number stored in ID3v1, ID3v2 and MP4 tags, so entries
// must not be sorted, removed or inserted in the middle. Number 0 is "Blues" and 17 is "Rock".
constexpr std::array<const char*, 192> genreNames = { "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk",
    "Grunge", "Hip-Hop", "Jazz", "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise", "Alternative Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance",
    "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock",
    "National Folk", "Swing", "Fast Fusion", "Bebop", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde",
    "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A Cappella", "Euro-House",
    "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore Techno", "Terror", "Indie", "BritPop", "Afro-Punk",
    "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "Jpop", "Synthpop", "Abstract", "Art Rock",
    "Baroque", "Bhangra", "Big Beat", "Breakbeat", "Chillout", "Downtempo", "Dub", "EBM", "Eclectic", "Electro",
    "Electroclash", "Emo", "Experimental", "Garage", "Global", "IDM", "Illbient", "Industro-Goth", "Jam Band",
    "Krautrock", "Leftfield", "Lounge", "Math Rock", "New Romantic", "Nu-Breakz", "Post-Punk", "Post-Rock", "Psytrance",
    "Shoegaze", "Space Rock", "Trop Rock", "World Music", "Neoclassical", "Audiobook", "Audio Theatre",
    "Neue Deutsche Welle", "Podcast", "Indie Rock", "G-Funk", "Dubstep", "Garage Rock", "Psybient" };

// A bounds-safe view over one byte buffer: reading outside it gives 0 bytes, slices clamp.
class Bytes {
public:
    Bytes() = default;
    // A negative length counts as empty, so the other members may rely on `length_` being at least
    // 0.
    Bytes(const char* data, i64 length)
        : data_(data)
        , length_(length < 0 ? 0 : length)
    { }
    // Points into the array's own storage, so the array must outlive the view and must not be
    // modified while the view is in use. The constructor is explicit to keep that borrowing
    // visible at the call.
    explicit Bytes(const QByteArray& bytes)
        : data_(bytes.constData())
        , length_(bytes.size())
    { }

    i64 length() const { return length_; }
    bool isEmpty() const { return length_ == 0; }
    const char* data() const { return data_; }
    // The cast to an unsigned byte comes first so that bytes from 0x80 up are not sign-extended:
    // 0xFF reads as 255, not as a huge unsigned number. The wider readers are built on this one
    // and inherit its zero for positions outside the view, so a truncated number reads as if zeros
    // followed.
    std::uint32_t operator[](i64 i) const { return i < 0 || i >= length_ ? 0u : static_cast<std::uint8_t>(data_[i]); }
    std::uint32_t u16be(i64 i) const { return (*this)[i] << 8 | (*this)[i + 1]; }
    std::uint32_t u32be(i64 i) const { return u16be(i) << 16 | u16be(i + 2); }
    std::uint32_t u16le(i64 i) const { return (*this)[i] | (*this)[i + 1] << 8; }
    std::uint32_t u32le(i64 i) const { return u16le(i) | u16le(i + 2) << 16; }
    std::uint64_t u64be(i64 i) const { return std::uint64_t(u32be(i)) << 32 | u32be(i + 4); }
    QString ascii(i64 offset, int count) const
    {
        QString text(count, QChar(0));
        for (int k = 0; k < count; ++k)
            text[k] = QChar(char16_t((*this)[offset + k]));
        return text;
    }
    // Unlike the index operator, this fails outside the buffer instead of reading zeros. `magic`
    // ends at its first NUL, so a signature with a zero byte in it cannot be tested here.
    bool startsWith(i64 offset, const char* magic) const
    {
        for (i64 k = 0; magic[k]; ++k)
            if (offset + k >= length_ || offset + k < 0 || data_[offset + k] != magic[k])
                return false;
        return true;
    }
    Bytes slice(i64 start, i64 end) const
    {
        // `start` is clamped first because it is the lower bound for `end`: a reversed range such
        // as 8 to 5 becomes empty instead of getting a negative length.
        start = std::clamp<i64>(start, 0, length_);
        end = std::clamp<i64>(end, start, length_);
        return Bytes(data_ + start, end - start);
    }
    // Makes a deep copy, which stays valid after the viewed buffer is gone.
    QByteArray copy() const { return QByteArray(data_, static_cast<qsizetype>(length_)); }

private:
    // An empty literal rather than null, so a default view can be handed on as a pointer with
    // length 0.
    const char* data_ = "";
    i64 length_ = 0;
};

// Runs one parsing step and swallows whatever it throws. Values the step wrote before throwing
// stay, and the caller goes on with the next frame, block or item. Nothing reports the failure, so
// a step that needs a result must check for it itself.
template<typename Action> void guard(Action&& action)
{
    try {
        action();
    } catch (const std::exception&) {
    } catch (...) { }
}

// U+FEFF, the byte order mark, is not white space to Qt, so it is listed separately; otherwise a
// stray mark would stay at the edge of a title.
bool isTrimmable(QChar c)
{
    return c.isSpace() || c == QChar(0xFEFF);
}

QString trimmedText(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmable(text[start]))
        ++start;
    while (end > start && isTrimmable(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Turns raw tag text into a value worth storing. NULs are removed before trimming, because a NUL
// after a trailing space would otherwise shield the space. Text with nothing left gives none,
// which keeps a blank field from claiming its place under the first-value-wins rule.
std::optional<QString> clean(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString withoutNul = *text;
    withoutNul.remove(QChar(0));
    QString result = trimmedText(withoutNul);
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

// Only the leading four digits count, so "2004-03-25" and "20040325" both give 2004. Fewer than
// four digits give none, and so does "0000", which the check below refuses.
std::optional<i64> yearOf(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9]{4})"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const i64 year = match.captured(1).toLongLong();
    if (year < 1)
        return std::nullopt;
    return year;
}

// None for empty text, zero and a number too large for 64 bits. The empty case is a normal one:
// `numberPair` passes an empty capture when there is no second number.
std::optional<i64> positiveNumber(const QString& digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    bool ok = false;
    const i64 value = digits.toLongLong(&ok);
    if (!ok || value < 1)
        return std::nullopt;
    return value;
}

// Splits "number/total" text: "3/12" gives 3 and 12, "7" gives 7 and none, "0/12" gives none and
// 12. The two halves are judged separately, and anything after them is ignored.
std::pair<std::optional<i64>, std::optional<i64>> numberPair(const std::optional<QString>& text)
{
    if (!text)
        return {};
    static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9]+)\\s*(?:/\\s*([0-9]+))?"));
    const QRegularExpressionMatch match = pattern.match(*text);
    if (!match.hasMatch())
        return {};
    return { positiveNumber(match.captured(1)), positiveNumber(match.captured(2)) };
}

// The picture's own first bytes win over the declared type, so JPEG data labelled as PNG is
// reported as image/jpeg. The declared type only counts when no signature matches, and then it
// must start with "image/". None makes the callers refuse the picture.
std::optional<QString> pictureMime(Bytes bytes, const QString& declared)
{
    const i64 n = bytes.length();
    if (n >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return QStringLiteral("image/jpeg");
    if (n >= 8 && bytes.startsWith(0, "\x89PNG"))
        return QStringLiteral("image/png");
    if (n >= 6 && bytes.startsWith(0, "GIF8"))
        return QStringLiteral("image/gif");
    if (n >= 12 && bytes.startsWith(0, "RIFF") && bytes.startsWith(8, "WEBP"))
        return QStringLiteral("image/webp");
    if (n >= 2 && bytes.startsWith(0, "BM"))
        return QStringLiteral("image/bmp");
    const QString type = trimmedText(declared).toLower();
    // Some taggers write the unregistered name image/jpg; it is mapped to the registered one so
    // that both give the same result.
    if (type == u"image/jpg")
        return QStringLiteral("image/jpeg");
    if (type.startsWith(u"image/"))
        return type;
    return std::nullopt;
}

// Appends code units as they come, so surrogate pairs stay intact. An odd last byte is dropped. No
// byte order mark is looked for here; `readTerminated` skips it and passes the position after it
// as `start`.
QString utf16(Bytes bytes, i64 start, bool bigEndian)
{
    QString text;
    for (i64 i = std::max<i64>(start, 0); i + 1 < bytes.length(); i += 2)
        text.append(QChar(char16_t(bigEndian ? bytes.u16be(i) : bytes.u16le(i))));
    return text;
}

QString utf8(Bytes bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.length()));
}
QString latin1(Bytes bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.length()));
}

// The tag accumulator: every field is written once (the first value wins); only the cover can be replaced,
// by a picture of strictly better rank.
struct Tags {
    AudioTags tags;
    // Only a view: it points into the file's buffer, or into `coverOwner` when the picture came
    // from a temporary copy.
    Bytes coverBytes;
    /// Keeps the cover's bytes alive when they are not part of the file (a decoded or assembled copy).
    QByteArray coverOwner;
    bool hasCover = false;
    QString coverMimeType;
    // The lower the better: 0 is a front cover, 1 a picture of unspecified kind, 2 any other kind.
    // The initial 99 is above them all, so the first acceptable picture is taken.
    int coverRank = 99;

    static void setText(std::optional<QString>& field, const std::optional<QString>& value)
    {
        if (!field && value)
            field = value;
    }
    static void setNumber(std::optional<i64>& field, const std::optional<i64>& value)
    {
        if (!field && value)
            field = value;
    }

    // Replaces the cover without checks; callers compare ranks and sizes first. `owner` must be
    // the array that `bytes` points into whenever that array would otherwise be destroyed. Copying
    // it shares the storage, so the pointer in `bytes` stays valid.
    void holdCover(Bytes bytes, const QString& mime, int rank, const QByteArray& owner = {})
    {
        coverBytes = bytes;
        coverOwner = owner;
        coverMimeType = mime;
        coverRank = rank;
        hasCover = true;
    }

    // Type 3 is the front cover in both ID3 and FLAC pictures, and 0 means "other". With a back
    // cover (type 4, rank 2) first and a front cover (rank 0) second, the second replaces the
    // first; of two front covers the first stays. Empty pictures, those above the size cap and
    // those without a recognisable image type are refused.
    void offerCover(Bytes bytes, const QString& declared, i64 pictureType, const QByteArray& owner = {})
    {
        const int rank = pictureType == 3 ? 0 : pictureType == 0 ? 1 : 2;
        if (bytes.isEmpty() || rank >= coverRank || bytes.length() > audioTagCoverMaxBytes)
            return;
        const std::optional<QString> mime = pictureMime(bytes, declared);
        if (mime)
            holdCover(bytes, *mime, rank, owner);
    }

    // Stores the year and, when the text holds at least a month, the date. "2004-03-25T10:00"
    // gives year 2004 and date "2004-03-25", while "2004" gives the year only. If another year is
    // already set, the date is dropped, so `date` cannot contradict `year`.
    void setDate(const QString& text)
    {
        const std::optional<i64> y = yearOf(text);
        if (!y)
            return;
        if (!tags.year)
            tags.year = y;
        const QString trimmed = trimmedText(text);
        if (tags.date || tags.year != y || trimmed.size() <= 4)
            return;
        static const QRegularExpression pattern(QStringLiteral("^[0-9]{4}-[0-9]{2}(?:-[0-9]{2})?"));
        const QRegularExpressionMatch match = pattern.match(trimmed);
        if (match.hasMatch())
            tags.date = match.captured(0);
    }

    // Merges a source of lower priority: its values only go into fields that are still empty. The
    // cover follows its rank instead, so a better picture from `other` does replace the present
    // one, together with its owner.
    void fillFrom(const Tags& other)
    {
        const AudioTags& o = other.tags;
        setText(tags.title, o.title);
        setText(tags.artist, o.artist);
        setText(tags.album, o.album);
        setText(tags.albumArtist, o.albumArtist);
        setText(tags.genre, o.genre);
        setText(tags.composer, o.composer);
        setText(tags.comment, o.comment);
        setText(tags.lyrics, o.lyrics);
        setNumber(tags.trackNumber, o.trackNumber);
        setNumber(tags.trackTotal, o.trackTotal);
        setNumber(tags.discNumber, o.discNumber);
        // The date travels only with its year. Taking a date alone could pair the year of one
        // source with the day of another.
        if (!tags.year && o.year) {
            tags.year = o.year;
            setText(tags.date, o.date);
        }
        if (other.hasCover && other.coverRank < coverRank)
            holdCover(other.coverBytes, other.coverMimeType, other.coverRank, other.coverOwner);
    }

    // Copies the cover's bytes out of the view, so the result does not depend on the file buffer
    // or on this object. The two cover fields inside the tags are cleared; the picture is handed
    // over only through the result's own cover members.
    AudioTagExtraction build() const
    {
        AudioTagExtraction result;
        result.tags = tags;
        result.tags.coverPath.reset();
        result.tags.coverMimeType.reset();
        if (hasCover) {
            result.coverBytes = coverBytes.copy();
            result.coverMimeType = coverMimeType;
        }
        return result;
    }
};

// ---------------------------------------------------------------------------------------------------
// ID3v2 and ID3v1

i64 syncsafe(Bytes view, i64 i)
{
    return i64(view[i] & 0x7F) << 21 | i64(view[i + 1] & 0x7F) << 14 | i64(view[i + 2] & 0x7F) << 7
        | i64(view[i + 3] & 0x7F);
}

// The whole length of the tag at the start of `view`, used to find what follows it. The stored
// size excludes the 10-byte header and, from version 2.4 on, an optional 10-byte footer announced
// by flag 0x10. A stored size of 257 therefore means 267 bytes, or 277 with a footer.
i64 id3TagLength(Bytes view)
{
    if (view.length() < 10 || !view.startsWith(0, "ID3"))
        return 0;
    return 10 + syncsafe(view, 6) + (view[3] > 3 && (view[5] & 0x10) ? 10 : 0);
}

// Frame ids consist of capital letters and digits. Padding is made of zero bytes and fails this
// test, which is how `id3v2` notices the end of the frames.
bool isFrameId(const QString& id)
{
    if (id.isEmpty())
        return false;
    for (QChar c : id)
        if (!((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
            return false;
    return true;
}

// Undoes the scheme that puts a zero after each 0xFF. The test looks at the input, not the output,
// so FF 00 00 becomes FF 00: the second zero follows a zero and is real data.
QByteArray deunsynchronise(Bytes data)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(data.length()));
    for (i64 i = 0; i < data.length(); ++i) {
        if (data[i] == 0 && i > 0 && data[i - 1] == 0xFF)
            continue;
        out.append(char(data[i]));
    }
    return out;
}

// zlib data inflated, or none when it is broken or would grow beyond the cap.
std::optional<QByteArray> inflateCapped(Bytes data, i64 cap)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    QByteArray out;
    std::array<char, 65536> chunk {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    // zlib counts input in a narrower type than the view does, so the length is capped instead of
    // being allowed to wrap round.
    stream.avail_in = static_cast<uInt>(std::min<i64>(data.length(), std::numeric_limits<uInt>::max()));
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        const i64 produced = i64(chunk.size()) - stream.avail_out;
        // Checked before appending, so `out` does not grow past the cap however strongly the data
        // is compressed.
        if (out.size() + produced > cap) {
            status = Z_BUF_ERROR;
            break;
        }
        out.append(chunk.data(), static_cast<qsizetype>(produced));
        // Without output and without input left, another round could not make progress. This ends
        // the loop for truncated data, which then counts as broken.
        if (status == Z_OK && produced == 0 && stream.avail_in == 0) {
            status = Z_BUF_ERROR;
            break;
        }
    }
    // Reached from each exit of the loop, because the stream's internal memory must be released on
    // failure too.
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

struct Id3Frame {
    QString id;
    QByteArray data;
};

// The usable body of a frame after its format flags are applied, or none for a refused frame.
std::optional<QByteArray> frameData(Bytes data, int version, std::uint32_t format, bool tagUnsync)
{
    if (version == 2)
        return data.copy();
    bool compressed = false;
    i64 start = 0;
    i64 declared = -1;
    if (version == 3) {
        compressed = format & 0x80;
        if (format & 0x40)
            return std::nullopt;
        if (compressed) {
            if (data.length() < 4)
                return std::nullopt;
            // A compressed 2.3 frame begins with its inflated size as a plain 32-bit number; 2.4
            // stores a syncsafe number in a field with a flag of its own.
            declared = data.u32be(0);
            start = 4;
        }
        // A grouped frame has one extra byte, the group's id, before the body.
        if (format & 0x20)
            start += 1;
    } else {
        if (format & 0x04)
            return std::nullopt;
        if (format & 0x40)
            start += 1;
        if (format & 0x01) {
            if (data.length() < start + 4)
                return std::nullopt;
            declared = syncsafe(data, start);
            start += 4;
        }
        compressed = format & 0x08;
    }
    QByteArray body = data.slice(start, data.length()).copy();
    // In 2.4 the scheme is applied frame by frame, so it is undone here. For older versions
    // `id3v2` has already undone it for the whole tag, and a second pass would remove real zeros.
    if (version == 4 && ((format & 0x02) || tagUnsync))
        body = deunsynchronise(Bytes(body));
    if (!compressed)
        return body;
    // A cheap early refusal. The declared size is only a claim, so `inflateCapped` still enforces
    // the cap on the real output.
    if (declared > audioTagInflateMaxBytes)
        return std::nullopt;
    return inflateCapped(Bytes(body), audioTagInflateMaxBytes);
}

// Version 2.4 frame sizes are meant to be syncsafe, but some writers store plain numbers: take the reading
// whose frame end lands on the body end, padding or another frame.
i64 v4FrameSize(Bytes body, i64 sizeAt, i64 headerEnd)
{
    const i64 s = syncsafe(body, sizeAt);
    const i64 r = body.u32be(sizeAt);
    const auto fits = [&](i64 size) {
        const i64 end = headerEnd + size;
        if (end == body.length())
            return true;
        if (end > body.length())
            return false;
        return body[end] == 0 || (end + 4 <= body.length() && isFrameId(body.ascii(end, 4)));
    };
    if (s == r || fits(s))
        return s;
    if (fits(r))
        return r;
    return s;
}

// One string from a frame, the position just after its terminator, and the byte order in force,
// which the next string of the same frame may depend on.
struct Terminated {
    QString text;
    i64 next;
    bool bigEndian;
};

// Encoding 1 is UTF-16 with a byte order mark, 2 is big-endian UTF-16 without one, 3 is UTF-8, and
// all else is read as Latin-1. `untilEnd` ignores terminators, for a last field that runs to the
// end of the frame. With no terminator the string also reaches the end.
Terminated readTerminated(Bytes data, i64 start, std::uint32_t encoding, bool bigEndian, bool untilEnd)
{
    const i64 end = data.length();
    if (start >= end)
        return { QString(), end, bigEndian };
    const bool wide = encoding == 1 || encoding == 2;
    i64 stringEnd = end;
    i64 next = end;
    if (!untilEnd) {
        if (wide) {
            // Steps in whole code units from the string's start. In little-endian bytes 41 00 00
            // 01 the two middle zeros belong to different characters, and a byte-wise search would
            // cut the text there.
            for (i64 i = start; i + 1 < end; i += 2)
                if (data[i] == 0 && data[i + 1] == 0) {
                    stringEnd = i;
                    next = i + 2;
                    break;
                }
        } else {
            for (i64 i = start; i < end; ++i)
                if (data[i] == 0) {
                    stringEnd = i;
                    next = i + 1;
                    break;
                }
        }
    }
    const Bytes string = data.slice(start, stringEnd);
    QString text;
    if (encoding == 1) {
        i64 from = 0;
        // A mark changes the byte order and is skipped; without one the caller's order stays. This
        // lets a second string rely on the mark of the first.
        if (string[0] == 0xFE && string[1] == 0xFF && string.length() >= 2) {
            bigEndian = true;
            from = 2;
        } else if (string[0] == 0xFF && string[1] == 0xFE && string.length() >= 2) {
            bigEndian = false;
            from = 2;
        }
        text = utf16(string, from, bigEndian);
    } else if (encoding == 2) {
        bigEndian = true;
        text = utf16(string, 0, true);
    } else if (encoding == 3) {
        text = utf8(string);
    } else {
        text = latin1(string);
    }
    return { text, next, bigEndian };
}

// The first byte is the encoding, and the rest is one or more strings separated by terminators.
// Blank strings are dropped. The byte order is carried from one string to the next, as only the
// first may have a mark.
QStringList id3Values(Bytes data)
{
    QStringList values;
    if (data.isEmpty())
        return values;
    const std::uint32_t encoding = data[0];
    i64 offset = 1;
    bool bigEndian = false;
    while (offset < data.length()) {
        const Terminated read = readTerminated(data, offset, encoding, bigEndian, false);
        bigEndian = read.bigEndian;
        if (const std::optional<QString> value = clean(read.text))
            values.append(*value);
        if (read.next <= offset)
            break;
        offset = read.next;
    }
    return values;
}

std::optional<QString> id3Text(Bytes data)
{
    const QStringList values = id3Values(data);
    if (values.isEmpty())
        return std::nullopt;
    return values.join(QStringLiteral("; "));
}

struct Id3Comment {
    QString description;
    QString text;
};

// The description and the text after it (COMM and USLT share the layout), none without text.
std::optional<Id3Comment> id3Comment(Bytes data)
{
    if (data.length() < 4)
        return std::nullopt;
    const std::uint32_t encoding = data[0];
    const Terminated description = readTerminated(data, 4, encoding, false, false);
    const Terminated text = readTerminated(data, description.next, encoding, description.bigEndian, true);
    const std::optional<QString> cleaned = clean(text.text);
    if (!cleaned)
        return std::nullopt;
    return Id3Comment { trimmedText(description.text), *cleaned };
}

// Resolves what stands between the parentheses of a genre: the two letter codes or a list number.
// The digit test is needed as well as the conversion, because `toInt` would also accept a sign, as
// in "+17".
std::optional<QString> genreReference(const QString& reference)
{
    if (reference == u"RX")
        return QStringLiteral("Remix");
    if (reference == u"CR")
        return QStringLiteral("Cover");
    bool ok = false;
    const int index = reference.toInt(&ok);
    if (!ok || reference.isEmpty() || !std::all_of(reference.begin(), reference.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        return std::nullopt;
    return audioGenreName(index);
}

bool allDigits(const QString& text)
{
    return std::all_of(
        text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Accepts the old and new ways to write a genre: "(17)" and "17" both give "Rock". "(4)Eurodisco"
// gives only "Eurodisco", since text after a reference refines it and the reference is then
// ignored. "((Live)" gives "(Live)". Unknown numbers add nothing, and a name that comes up twice
// is listed once.
std::optional<QString> id3Genre(const QStringList& values)
{
    const QString escaped = QStringLiteral("(("); // an escaped parenthesis, not a reference
    QStringList names;
    const auto add = [&](const std::optional<QString>& name) {
        if (name && !names.contains(*name))
            names.append(*name);
    };
    for (const QString& value : values) {
        QStringList references;
        QString rest = value;
        while (rest.startsWith(QLatin1Char('(')) && !rest.startsWith(escaped)) {
            const qsizetype close = rest.indexOf(QLatin1Char(')'));
            if (close < 0)
                break;
            references.append(rest.mid(1, close - 1));
            rest = rest.mid(close + 1);
        }
        // Drops one of the two parentheses, since the doubled one stands for a single literal
        // character.
        if (rest.startsWith(escaped))
            rest = rest.mid(1);
        rest = trimmedText(rest);
        if (!rest.isEmpty() && !allDigits(rest)) {
            add(rest);
            continue;
        }
        if (!rest.isEmpty())
            references.append(rest);
        for (const QString& reference : references)
            add(genreReference(reference));
    }
    if (names.isEmpty())
        return std::nullopt;
    return names.join(QStringLiteral("; "));
}

// Version 2.2 has a three-letter format at 1 and the picture type at 4. Later versions have a
// terminated MIME type instead: "image/jpeg" fills bytes 1 to 10, its terminator is at 11 and the
// picture type at 12. A terminated description and the image follow in both.
void id3Picture(const QByteArray& frameBytes, bool v22, Tags& into)
{
    const Bytes data(frameBytes);
    if (data.length() < 4)
        return;
    const std::uint32_t encoding = data[0];
    QString mime;
    i64 typeAt = 0;
    if (v22) {
        const QString format = data.ascii(1, 3).toUpper();
        mime = format == u"JPG" ? QStringLiteral("image/jpeg")
            : format == u"PNG"  ? QStringLiteral("image/png")
            : format == u"GIF"  ? QStringLiteral("image/gif")
            : format == u"BMP"  ? QStringLiteral("image/bmp")
                                : QString();
        typeAt = 4;
    } else {
        i64 zero = 1;
        while (zero < data.length() && data[zero] != 0)
            ++zero;
        mime = trimmedText(latin1(data.slice(1, zero))).toLower();
        typeAt = zero + 1;
    }
    if (typeAt >= data.length())
        return;
    const Terminated description = readTerminated(data, typeAt + 1, encoding, false, false);
    const Bytes picture = data.slice(description.next, data.length());
    // The type "-->" marks a link in place of image data, so it is skipped. The frame's bytes are
    // passed as owner because the frame list is gone before `build` copies the cover.
    if (!picture.isEmpty() && mime != u"-->")
        into.offerCover(picture, mime, data[typeAt], frameBytes);
}

// Translates the three-letter ids of version 2.2, so that one set of branches in `id3Frame` serves
// all versions. PIC stays as it is because its layout differs from APIC and `id3Picture` must know
// which one it gets. Unknown ids are returned unchanged.
QString laterFrameId(const QString& id)
{
    static const QHash<QString, QString> names = {
        { QStringLiteral("TT2"), QStringLiteral("TIT2") },
        { QStringLiteral("TP1"), QStringLiteral("TPE1") },
        { QStringLiteral("TAL"), QStringLiteral("TALB") },
        { QStringLiteral("TP2"), QStringLiteral("TPE2") },
        { QStringLiteral("TCM"), QStringLiteral("TCOM") },
        { QStringLiteral("TCO"), QStringLiteral("TCON") },
        { QStringLiteral("TRK"), QStringLiteral("TRCK") },
        { QStringLiteral("TPA"), QStringLiteral("TPOS") },
        { QStringLiteral("TYE"), QStringLiteral("TYER") },
        { QStringLiteral("TDA"), QStringLiteral("TDAT") },
        { QStringLiteral("TOR"), QStringLiteral("TORY") },
        { QStringLiteral("COM"), QStringLiteral("COMM") },
        { QStringLiteral("ULT"), QStringLiteral("USLT") },
        { QStringLiteral("PIC"), QStringLiteral("PIC") },
    };
    return names.value(id, id);
}

// Dates are gathered first and combined only after the last frame, because a year and its day may
// come in either order.
struct Id3Dates {
    std::optional<QString> recorded, year, dayMonth, original;
};

// Sorts one frame into the tags. Text fields are found through a table of member pointers, so a
// new plain text field needs an entry there and no branch. Dates and comments are only collected,
// as choosing among them takes all frames.
void id3Frame(const Id3Frame& frame, Tags& into, Id3Dates& dates, QList<Id3Comment>& comments)
{
    const Bytes data(frame.data);
    const QString id = laterFrameId(frame.id);
    AudioTags& t = into.tags;
    static const QHash<QString, std::optional<QString> AudioTags::*> texts = {
        { QStringLiteral("TIT2"), &AudioTags::title },
        { QStringLiteral("TPE1"), &AudioTags::artist },
        { QStringLiteral("TALB"), &AudioTags::album },
        { QStringLiteral("TPE2"), &AudioTags::albumArtist },
        { QStringLiteral("TCOM"), &AudioTags::composer },
    };
    if (const auto field = texts.find(id); field != texts.end()) {
        if (!(t.*field.value()))
            Tags::setText(t.*field.value(), id3Text(data));
    } else if (id == u"TCON") {
        if (!t.genre)
            Tags::setText(t.genre, id3Genre(id3Values(data)));
    } else if (id == u"TRCK") {
        const auto [number, total] = numberPair(id3Text(data));
        Tags::setNumber(t.trackNumber, number);
        Tags::setNumber(t.trackTotal, total);
    } else if (id == u"TPOS") {
        Tags::setNumber(t.discNumber, numberPair(id3Text(data)).first);
    } else if (id == u"TYER") {
        Tags::setText(dates.year, id3Text(data));
    } else if (id == u"TDAT") {
        Tags::setText(dates.dayMonth, id3Text(data));
    } else if (id == u"TDRC") {
        Tags::setText(dates.recorded, id3Text(data));
    } else if (id == u"TDOR" || id == u"TORY") {
        Tags::setText(dates.original, id3Text(data));
    } else if (id == u"COMM") {
        if (std::optional<Id3Comment> comment = id3Comment(data))
            comments.append(*comment);
    } else if (id == u"USLT") {
        if (!t.lyrics)
            if (std::optional<Id3Comment> lyrics = id3Comment(data))
                t.lyrics = lyrics->text;
    } else if (id == u"APIC" || id == u"PIC") {
        id3Picture(frame.data, id == u"PIC", into);
    }
}

// Reads each frame under its own guard, then settles what needs the complete set. The preferred
// comment is the first without a description; failing that, the first whose description does not
// begin with the prefixes players use for their own data. If only those exist, there is no
// comment.
void id3Frames(const QList<Id3Frame>& frames, Tags& into)
{
    Id3Dates dates;
    QList<Id3Comment> comments;
    for (const Id3Frame& frame : frames)
        guard([&] { id3Frame(frame, into, dates, comments); });
    if (!into.tags.comment) {
        const auto chosen = std::find_if(
            comments.begin(), comments.end(), [](const Id3Comment& c) { return c.description.isEmpty(); });
        const auto other = std::find_if(comments.begin(), comments.end(), [](const Id3Comment& c) {
            return !c.description.startsWith(u"iTun") && !c.description.startsWith(u"Songs-DB");
        });
        if (chosen != comments.end())
            into.tags.comment = chosen->text;
        else if (other != comments.end())
            into.tags.comment = other->text;
    }
    // The 2.4 recording time is preferred over the older year frame, as it can hold the full date.
    const std::optional<QString> date = dates.recorded ? dates.recorded : dates.year;
    if (date)
        into.setDate(*date);
    // The older day frame holds the day before the month: year 2004 with "2503" gives
    // "2004-03-25". It belongs to the older year frame, so it is not combined with a recording
    // time.
    if (!dates.recorded && dates.dayMonth && dates.dayMonth->size() == 4 && allDigits(*dates.dayMonth) && into.tags.year
        && !into.tags.date)
        into.tags.date = QStringLiteral("%1-%2-%3")
                             .arg(*into.tags.year, 4, 10, QChar(QLatin1Char('0')))
                             .arg(dates.dayMonth->mid(2, 2), dates.dayMonth->left(2));
    // The original release is a last resort, and only its year is used, so `date` does not show
    // the day of another release.
    if (!into.tags.year && dates.original)
        Tags::setNumber(into.tags.year, yearOf(*dates.original));
}

// Parses the tag at `offset`, which may be the start of the file or the inside of a WAV or AIFF
// chunk. The order matters: the whole-tag unsynchronisation of versions before 2.4 is undone
// first, because the extended header and the frame sizes are counted in the restored bytes.
void id3v2(Bytes view, i64 offset, Tags& into)
{
    const std::uint32_t version = view[offset + 3];
    if (!view.startsWith(offset, "ID3") || version < 2 || version > 4)
        return;
    const std::uint32_t flags = view[offset + 5];
    Bytes body = view.slice(offset + 10, offset + 10 + syncsafe(view, offset + 6));
    // In version 2.2 flag 0x40 means a compressed tag, for which the frames cannot be read; in
    // later versions the same bit announces an extended header.
    if (body.isEmpty() || (version == 2 && (flags & 0x40)))
        return;
    QByteArray deunsynced;
    if ((flags & 0x80) && version < 4) {
        deunsynced = deunsynchronise(body);
        body = Bytes(deunsynced);
    }
    i64 pos = 0;
    // The 2.3 size leaves out its own four bytes, so they are added. The 2.4 size includes them.
    if ((flags & 0x40) && version == 3)
        pos = i64(body.u32be(0)) + 4;
    else if ((flags & 0x40) && version == 4)
        pos = syncsafe(body, 0);
    const i64 headerLength = version == 2 ? 6 : 10;
    QList<Id3Frame> frames;
    while (pos + headerLength <= body.length()) {
        const QString id = body.ascii(pos, version == 2 ? 3 : 4);
        if (!isFrameId(id))
            break;
        const i64 headerEnd = pos + headerLength;
        // Version 2.2 has three size bytes, 2.3 a plain 32-bit number, and 2.4 a number that may
        // have been written in either way.
        const i64 size = version == 2 ? i64(body[pos + 3] << 16 | body.u16be(pos + 4))
            : version == 3            ? i64(body.u32be(pos + 4))
                                      : v4FrameSize(body, pos + 4, headerEnd);
        const std::uint32_t format = version == 2 ? 0 : body[pos + 9];
        // An empty frame is skipped without ending the loop. A size that goes past the body is
        // clamped by `slice`, so a cut-off last frame is still tried.
        if (size > 0)
            if (std::optional<QByteArray> data
                = frameData(body.slice(headerEnd, headerEnd + size), int(version), format, flags & 0x80))
                frames.append(Id3Frame { id, std::move(*data) });
        pos = headerEnd + size;
    }
    id3Frames(frames, into);
}

// Reads the fixed 128-byte block at the very end of the file. Fields end at the first NUL or are
// padded with spaces, which `clean` trims. It is called after ID3v2 has been merged, so its
// shorter values, at most 30 characters, only fill gaps.
void id3v1(Bytes view, Tags& into)
{
    const i64 at = view.length() - 128;
    if (view.length() < 128 || !view.startsWith(at, "TAG"))
        return;
    const auto field = [&](i64 offset, i64 length) {
        const Bytes bytes = view.slice(at + offset, at + offset + length);
        i64 zero = 0;
        while (zero < bytes.length() && bytes[zero] != 0)
            ++zero;
        return clean(latin1(bytes.slice(0, zero)));
    };
    // Version 1.1 took the last two comment bytes for a zero and a track number, hence the comment
    // of 28 bytes instead of 30. A zero in the second byte means there is no track number.
    const bool v11 = view[at + 125] == 0 && view[at + 126] != 0;
    AudioTags& t = into.tags;
    Tags::setText(t.title, field(3, 30));
    Tags::setText(t.artist, field(33, 30));
    Tags::setText(t.album, field(63, 30));
    if (const std::optional<QString> year = field(93, 4))
        Tags::setNumber(t.year, yearOf(*year));
    Tags::setText(t.comment, field(97, v11 ? 28 : 30));
    if (v11)
        Tags::setNumber(t.trackNumber, i64(view[at + 126]));
    // Numbers outside the list, such as the usual 255 for "not set", give none and leave the genre
    // empty.
    Tags::setText(t.genre, audioGenreName(view[at + 127]));
}

// ---------------------------------------------------------------------------------------------------
// Vorbis comments, FLAC and Ogg

// Standard or URL-safe base64, white space, percent-escapes and missing padding allowed; none when invalid.
std::optional<QByteArray> base64(const QString& text)
{
    QString compact;
    for (QChar c : text)
        if (!c.isSpace())
            compact.append(c);
    // Percent-escapes go first, because they may hide the padding or a plus sign. After that the
    // URL-safe letters are mapped and the length is filled up to a multiple of four: "QUI" becomes
    // "QUI=".
    QByteArray ascii = QByteArray::fromPercentEncoding(compact.toLatin1());
    ascii.replace('-', '+').replace('_', '/');
    while (ascii.size() % 4 != 0)
        ascii.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// The fields are the picture type, the MIME type and the description, each text with its length in
// front, then 16 bytes of dimensions and colours, the data length and the data. Lengths are 32-bit
// values held in 64 bits, so adding them up cannot overflow. Both texts must lie before `end`; the
// image is clamped to the view.
void flacPicture(Bytes view, i64 start, i64 end, Tags& into)
{
    end = std::min(end, view.length());
    const std::uint32_t pictureType = view.u32be(start);
    const i64 mimeLength = view.u32be(start + 4);
    const i64 mimeStart = start + 8;
    if (mimeStart + mimeLength > end)
        return;
    const QString mime = latin1(view.slice(mimeStart, mimeStart + mimeLength));
    const i64 descriptionLength = view.u32be(mimeStart + mimeLength);
    const i64 descriptionEnd = mimeStart + mimeLength + 4 + descriptionLength;
    if (descriptionEnd > end)
        return;
    const i64 dataLength = view.u32be(descriptionEnd + 16);
    const i64 dataStart = descriptionEnd + 20;
    if (dataLength == 0 || dataStart >= view.length())
        return;
    into.offerCover(view.slice(dataStart, dataStart + dataLength), mime, pictureType);
}

using VorbisValues = QHash<QString, QStringList>;

// Looks the keys up in order and returns the first that has values, joined: two ARTIST entries "A"
// and "B" become "A; B". Values under later keys are not mixed in.
std::optional<QString> firstJoined(const VorbisValues& values, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (const auto found = values.find(QLatin1String(key)); found != values.end() && !found->isEmpty())
            return found->join(QStringLiteral("; "));
    return std::nullopt;
}

// Each value is a FLAC picture block in base64. It is parsed into a side accumulator because the
// view points into `decoded`, which dies with the step; moving a better cover over by hand
// attaches that array as its owner.
void vorbisCovers(const VorbisValues& values, Tags& into)
{
    for (const QString& value : values.value(QStringLiteral("METADATA_BLOCK_PICTURE")))
        guard([&] {
            if (const std::optional<QByteArray> decoded = base64(value)) {
                const Bytes picture(*decoded);
                Tags side;
                flacPicture(picture, 0, picture.length(), side);
                if (side.hasCover && side.coverRank < into.coverRank)
                    into.holdCover(side.coverBytes, side.coverMimeType, side.coverRank, *decoded);
            }
        });
}

// Moves the collected values into the tags; keys are in capitals here because `vorbisComments`
// stores them so. Where several spellings are listed, the earlier one wins.
void vorbisFields(const VorbisValues& values, Tags& into)
{
    AudioTags& t = into.tags;
    Tags::setText(t.title, firstJoined(values, { "TITLE" }));
    Tags::setText(t.artist, firstJoined(values, { "ARTIST" }));
    Tags::setText(t.album, firstJoined(values, { "ALBUM" }));
    Tags::setText(t.albumArtist, firstJoined(values, { "ALBUMARTIST", "ALBUM ARTIST", "ALBUM_ARTIST" }));
    Tags::setText(t.genre, firstJoined(values, { "GENRE" }));
    Tags::setText(t.composer, firstJoined(values, { "COMPOSER" }));
    Tags::setText(t.comment, firstJoined(values, { "COMMENT", "DESCRIPTION" }));
    Tags::setText(t.lyrics, firstJoined(values, { "LYRICS", "UNSYNCEDLYRICS", "UNSYNCED LYRICS" }));
    // A DATE entry settles the matter when it is present, and the alternatives are not consulted
    // then.
    if (const QStringList date = values.value(QStringLiteral("DATE")); !date.isEmpty())
        into.setDate(date.first());
    else if (const std::optional<QString> year = firstJoined(values, { "YEAR", "ORIGINALDATE", "ORIGINALYEAR" }))
        into.setDate(*year);
    // A total inside the track number comes first: "3/12" gives 12 even if a separate total entry
    // says otherwise.
    const auto [number, total] = numberPair(firstJoined(values, { "TRACKNUMBER" }));
    Tags::setNumber(t.trackNumber, number);
    Tags::setNumber(
        t.trackTotal, total ? total : numberPair(firstJoined(values, { "TRACKTOTAL", "TOTALTRACKS" })).first);
    Tags::setNumber(t.discNumber, numberPair(firstJoined(values, { "DISCNUMBER" })).first);
    vorbisCovers(values, into);
    if (const QStringList art = values.value(QStringLiteral("COVERART")); !art.isEmpty())
        if (const std::optional<QByteArray> decoded = base64(art.first())) {
            Tags side;
            // The older cover field has no picture type. Passing 0 gives it rank 1, so it loses to
            // a declared front cover but beats pictures of other kinds.
            side.offerCover(Bytes(*decoded), values.value(QStringLiteral("COVERARTMIME")).value(0), 0);
            if (side.hasCover && side.coverRank < into.coverRank)
                into.holdCover(side.coverBytes, side.coverMimeType, side.coverRank, *decoded);
        }
}

// Lengths are little-endian here, unlike in the FLAC blocks around them. The stored count is not
// trusted to fit: each round either uses at least four bytes or stops at `end`, so an inflated
// count costs nothing. Entries without a key or an equals sign are skipped.
void vorbisComments(Bytes view, i64 start, i64 end, Tags& into)
{
    end = std::min(end, view.length());
    const i64 vendorLength = view.u32le(start);
    const i64 countAt = start + 4 + vendorLength;
    const i64 count = view.u32le(countAt);
    i64 pos = countAt + 4;
    VorbisValues values;
    for (i64 k = 0; k < count; ++k) {
        if (pos + 4 > end)
            break;
        const i64 length = view.u32le(pos);
        if (pos + 4 + length > end)
            break;
        const QString comment = utf8(view.slice(pos + 4, pos + 4 + length));
        pos += 4 + length;
        const qsizetype equals = comment.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = comment.left(equals).toUpper();
        QString value = comment.mid(equals + 1);
        // Picture values are left as they are: `base64` drops white space itself, and they can be
        // large.
        if (key != u"METADATA_BLOCK_PICTURE" && key != u"COVERART") {
            value.remove(QChar(0));
            value = trimmedText(value);
            if (value.isEmpty())
                continue;
        }
        values[key].append(value);
    }
    vorbisFields(values, into);
}

// Walks the metadata blocks after the "fLaC" marker. Each header has one byte with the last-block
// flag and a 7-bit type, then a 24-bit length. Type 4 holds comments, 6 a picture, and 127 is
// invalid and ends the walk. The limit of 1024 blocks bounds the work on odd files.
void flac(Bytes view, i64 offset, Tags& into)
{
    i64 pos = offset;
    for (int block = 0; block < 1024 && pos + 4 <= view.length(); ++block) {
        const std::uint32_t header = view[pos];
        const std::uint32_t type = header & 0x7F;
        const i64 length = view[pos + 1] << 16 | view.u16be(pos + 2);
        const i64 dataStart = pos + 4;
        const i64 dataEnd = dataStart + length;
        if (type == 127)
            break;
        if (type == 4)
            guard([&] { vorbisComments(view, dataStart, dataEnd, into); });
        else if (type == 6)
            guard([&] { flacPicture(view, dataStart, dataEnd, into); });
        if (header & 0x80)
            break;
        pos = dataEnd;
    }
}

// The first two packets of the first logical stream: the identification and comment headers.
QList<QByteArray> oggPackets(Bytes view)
{
    QList<QByteArray> packets;
    QByteArray building;
    bool partial = false;
    i64 pos = 0;
    std::optional<std::uint32_t> serial;
    while (pos + 27 <= view.length() && packets.size() < 2) {
        if (!view.startsWith(pos, "OggS"))
            break;
        const std::uint32_t pageSerial = view.u32le(pos + 14);
        const std::uint32_t segments = view[pos + 26];
        // The page's body begins after the 27 fixed bytes and the table with one length byte per
        // segment.
        i64 bodyAt = pos + 27 + segments;
        i64 bodyLength = 0;
        for (std::uint32_t s = 0; s < segments; ++s)
            bodyLength += view[pos + 27 + s];
        if (!serial)
            serial = pageSerial;
        // Pages of other streams, such as a video track, may lie in between. They are stepped over
        // so that their segments do not get into the packets.
        if (pageSerial == *serial) {
            i64 at = bodyAt;
            for (std::uint32_t s = 0; s < segments && packets.size() < 2; ++s) {
                const std::uint32_t lacing = view[pos + 27 + s];
                building.append(view.slice(at, at + lacing).copy());
                partial = true;
                at += lacing;
                // A segment of 255 bytes means the packet goes on, and a shorter one ends it. A
                // packet of 600 bytes is stored as 255, 255, 90, and one of 510 as 255, 255, 0.
                // `building` lives outside the page loop because a packet may continue on the next
                // page.
                if (lacing < 255) {
                    packets.append(building);
                    building.clear();
                    partial = false;
                }
            }
        }
        pos = bodyAt + bodyLength;
    }
    // When the data ends inside a packet, the part read so far is still returned, so that the
    // comments before the cut can be used.
    if (packets.size() < 2 && partial)
        packets.append(building);
    return packets;
}

void ogg(Bytes view, Tags& into)
{
    const QList<QByteArray> packets = oggPackets(view);
    if (packets.size() < 2)
        return;
    const Bytes first(packets[0]);
    const Bytes second(packets[1]);
    // The offset is where the comment data starts in the second packet: after 8 bytes of magic for
    // Opus, after 7 for Vorbis, and after the 4-byte block header for FLAC, whose second packet
    // must be a comment block. Other codecs are left without tags.
    i64 offset = -1;
    if (first.startsWith(0, "OpusHead") && second.startsWith(0, "OpusTags"))
        offset = 8;
    else if (first.startsWith(0, "\x01vorbis") && second.startsWith(0, "\x03vorbis"))
        offset = 7;
    else if (first.startsWith(0,
                 "\x7F"
                 "FLAC")
        && (second[0] & 0x7F) == 4)
        offset = 4;
    if (offset < 0)
        return;
    Tags side;
    vorbisComments(second, offset, second.length(), side);
    // The packet is assembled here: the cover found in it keeps the packet alive.
    if (side.hasCover && side.coverOwner.isNull())
        side.coverOwner = packets[1];
    into.fillFrom(side);
}

// ---------------------------------------------------------------------------------------------------
// MP4

struct Box {
    QString type;
    i64 contentStart;
    i64 end;
};

// Size 1 means that a 64-bit size follows the type, and size 0 that the box fills the rest of its
// parent. A box at 100 with size 24 has its content from 108 to 124. An end beyond the parent is
// cut to it. A size smaller than the header gives none, as stepping by it could keep a loop from
// advancing.
std::optional<Box> boxAt(Bytes view, i64 at, i64 enclosingEnd)
{
    const std::uint64_t size32 = view.u32be(at);
    const QString type = view.ascii(at + 4, 4);
    std::uint64_t size = size32;
    i64 header = 8;
    if (size32 == 1) {
        size = view.u64be(at + 8);
        header = 16;
    } else if (size32 == 0) {
        size = std::uint64_t(enclosingEnd - at);
    }
    if (size < std::uint64_t(header))
        return std::nullopt;
    const i64 room = enclosingEnd - at;
    const i64 end = size > std::uint64_t(room) ? enclosingEnd : at + i64(size);
    return Box { type, at + header, end };
}

// Searches only the direct children in the range, without going into them. A malformed box ends
// the search, because the start of the next one is then unknown.
std::optional<Box> findBox(Bytes view, i64 start, i64 end, const char* type)
{
    end = std::min(end, view.length());
    for (i64 pos = start; pos + 8 <= end;) {
        const std::optional<Box> box = boxAt(view, pos, end);
        if (!box)
            return std::nullopt;
        if (box->type == QLatin1String(type))
            return box;
        pos = box->end;
    }
    return std::nullopt;
}

// Type code 2 marks big-endian UTF-16; all other codes are read as UTF-8.
QString mp4Text(Bytes payload, std::uint32_t typeCode)
{
    return typeCode == 2 ? utf16(payload, 0, true) : utf8(payload);
}

// An item's value sits in a child box named "data", which has a type code and a locale, 4 bytes
// each, before the payload. Other children are stepped over. The first data box decides the value
// and ends the loop, except for covers, where the search goes on until a usable picture is found.
void mp4Item(Bytes view, const QString& itemType, i64 start, i64 end, Tags& into)
{
    AudioTags& t = into.tags;
    static const QHash<QString, std::optional<QString> AudioTags::*> texts = {
        { QStringLiteral("\u00A9nam"), &AudioTags::title },
        { QStringLiteral("\u00A9ART"), &AudioTags::artist },
        { QStringLiteral("\u00A9alb"), &AudioTags::album },
        { QStringLiteral("aART"), &AudioTags::albumArtist },
        { QStringLiteral("\u00A9gen"), &AudioTags::genre },
        { QStringLiteral("\u00A9wrt"), &AudioTags::composer },
        { QStringLiteral("\u00A9cmt"), &AudioTags::comment },
        { QStringLiteral("\u00A9lyr"), &AudioTags::lyrics },
    };
    for (i64 pos = start; pos + 16 <= end;) {
        const std::optional<Box> box = boxAt(view, pos, end);
        if (!box)
            return;
        pos = box->end;
        if (box->type != u"data")
            continue;
        const i64 payloadStart = box->contentStart + 8;
        if (box->end < payloadStart)
            return;
        // Only the low 24 bits are the type code, so the byte in front of them is left out.
        const std::uint32_t typeCode = view[box->contentStart + 1] << 16 | view.u16be(box->contentStart + 2);
        const Bytes payload = view.slice(payloadStart, box->end);
        if (const auto field = texts.find(itemType); field != texts.end()) {
            Tags::setText(t.*field.value(), clean(mp4Text(payload, typeCode)));
        } else if (itemType == u"\u00A9day") {
            if (!t.year)
                if (const std::optional<QString> text = clean(mp4Text(payload, typeCode)))
                    into.setDate(*text);
        } else if (itemType == u"gnre") {
            // Stored one higher than the list index, with 0 for none: 18 means entry 17, "Rock".
            if (payload.length() >= 2 && payload.u16be(0) >= 1)
                Tags::setText(t.genre, audioGenreName(i64(payload.u16be(0)) - 1));
        } else if (itemType == u"trkn") {
            // The payload has two unused bytes, then the number and the total: 00 00 00 03 00 0C
            // means track 3 of 12. Zeros mean "not set" and are not stored.
            if (payload.length() >= 6) {
                if (payload.u16be(2) != 0)
                    Tags::setNumber(t.trackNumber, i64(payload.u16be(2)));
                if (payload.u16be(4) != 0)
                    Tags::setNumber(t.trackTotal, i64(payload.u16be(4)));
            }
        } else if (itemType == u"disk") {
            if (payload.length() >= 4 && payload.u16be(2) != 0)
                Tags::setNumber(t.discNumber, i64(payload.u16be(2)));
        } else if (itemType == u"covr") {
            const QString declared = typeCode == 13 ? QStringLiteral("image/jpeg")
                : typeCode == 14                    ? QStringLiteral("image/png")
                : typeCode == 27                    ? QStringLiteral("image/bmp")
                                                    : QString();
            // MP4 covers have no kind, so the first usable one is taken as a front cover. Rank 0
            // then makes this test fail for the pictures that follow.
            if (into.coverRank > 0 && !payload.isEmpty() && payload.length() <= audioTagCoverMaxBytes)
                if (const std::optional<QString> mime = pictureMime(payload, declared))
                    into.holdCover(payload, *mime, 0);
            continue;
        }
        return;
    }
}

// The item list is looked for under moov/udta/meta first and under moov/meta after that. Each item
// has its own guard, so one that fails does not cost the others.
void mp4(Bytes view, Tags& into)
{
    const std::optional<Box> moov = findBox(view, 0, view.length(), "moov");
    if (!moov)
        return;
    std::optional<Box> meta;
    if (const std::optional<Box> udta = findBox(view, moov->contentStart, moov->end, "udta"))
        meta = findBox(view, udta->contentStart, udta->end, "meta");
    if (!meta)
        meta = findBox(view, moov->contentStart, moov->end, "meta");
    if (!meta)
        return;
    // A meta box normally has four bytes of version and flags before its children, but some files
    // leave them out. If the name "hdlr" appears where the first child's type would be without
    // those bytes, the children start at once.
    const i64 children = view.startsWith(meta->contentStart + 4, "hdlr") ? meta->contentStart : meta->contentStart + 4;
    const std::optional<Box> ilst = findBox(view, children, meta->end, "ilst");
    if (!ilst)
        return;
    for (i64 pos = ilst->contentStart; pos + 8 <= ilst->end;) {
        const std::optional<Box> item = boxAt(view, pos, ilst->end);
        if (!item)
            return;
        guard([&] { mp4Item(view, item->type, item->contentStart, item->end, into); });
        pos = item->end;
    }
}

// ---------------------------------------------------------------------------------------------------
// WAV and AIFF

QString riffText(Bytes bytes)
{
    i64 zero = 0;
    while (zero < bytes.length() && bytes[zero] != 0)
        ++zero;
    const Bytes text = bytes.slice(0, zero);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.length())));
    if (decoder.hasError())
        return latin1(text);
    return decoded;
}

void riffInfo(Bytes view, i64 start, i64 end, Tags& into)
{
    AudioTags& t = into.tags;
    end = std::min(end, view.length());
    for (i64 pos = start; pos + 8 <= end;) {
        const QString id = view.ascii(pos, 4);
        const i64 size = view.u32le(pos + 4);
        const i64 dataStart = pos + 8;
        const std::optional<QString> value = clean(riffText(view.slice(dataStart, std::min(dataStart + size, end))));
        // Chunks are padded to an even length, and the padding is not part of the size: after a
        // chunk of 5 bytes the next begins 8 + 5 + 1 = 14 bytes on.
        pos = dataStart + size + (size & 1);
        if (id == u"INAM")
            Tags::setText(t.title, value);
        else if (id == u"IART")
            Tags::setText(t.artist, value);
        else if (id == u"IPRD")
            Tags::setText(t.album, value);
        else if (id == u"ICRD" && value && !t.year)
            into.setDate(*value);
        else if (id == u"IGNR")
            Tags::setText(t.genre, value);
        else if (id == u"ICMT")
            Tags::setText(t.comment, value);
        else if (id == u"IMUS")
            Tags::setText(t.composer, value);
        else if (id == u"ITRK" || id == u"IPRT")
            Tags::setNumber(t.trackNumber, numberPair(value).first);
    }
}

// Steps through the top-level chunks, starting at 12, after the group id, size and form type. The
// two formats differ in byte order and in their native text chunks. ID3 values go to `into` and
// native ones to `side`, so their rank does not depend on which chunk comes first in the file.
void chunks(Bytes view, bool bigEndian, Tags& into, Tags& side)
{
    for (i64 pos = 12; pos + 8 <= view.length();) {
        const QString id = view.ascii(pos, 4);
        const i64 size = bigEndian ? view.u32be(pos + 4) : view.u32le(pos + 4);
        const i64 dataStart = pos + 8;
        const i64 dataEnd = std::min(dataStart + size, view.length());
        if (id == u"id3 " || id == u"ID3 ") {
            guard([&] { id3v2(view, dataStart, into); });
        } else if (!bigEndian && id == u"LIST" && view.startsWith(dataStart, "INFO")) {
            // Skips the four letters "INFO" that name the list's type before its first entry.
            guard([&] { riffInfo(view, dataStart + 4, dataEnd, side); });
        } else if (bigEndian && (id == u"NAME" || id == u"AUTH" || id == u"ANNO")) {
            const std::optional<QString> value = clean(latin1(view.slice(dataStart, dataEnd)));
            Tags::setText(id == u"NAME" ? side.tags.title
                    : id == u"AUTH"     ? side.tags.artist
                                        : side.tags.comment,
                value);
        }
        pos = dataStart + size + (size & 1);
    }
}

// Merges the native values only after all chunks are read, so an ID3 tag wins even when it is the
// last chunk.
void riffOrAiff(Bytes view, bool bigEndian, Tags& into)
{
    Tags side;
    chunks(view, bigEndian, into, side);
    into.fillFrom(side);
}

// Formats with a signature of their own are handled first and return. What remains is FLAC,
// possibly behind an ID3v2 tag, or a plain stream such as MP3 with ID3v2 in front and ID3v1 at the
// end. A file of unknown type goes the last way and simply yields no tags if neither is there.
void readContainer(Bytes view, Tags& into)
{
    if (view.startsWith(0, "RIFF") && view.startsWith(8, "WAVE"))
        return riffOrAiff(view, false, into);
    if (view.startsWith(0, "FORM") && (view.startsWith(8, "AIFF") || view.startsWith(8, "AIFC")))
        return riffOrAiff(view, true, into);
    if (view.startsWith(4, "ftyp"))
        return mp4(view, into);
    if (view.startsWith(0, "OggS"))
        return ogg(view, into);
    // Held back until it is known what follows the tag, because FLAC's own comments rank above ID3
    // while ID3v2 ranks above ID3v1.
    Tags id3;
    i64 skip = 0;
    if (view.startsWith(0, "ID3")) {
        skip = id3TagLength(view);
        guard([&] { id3v2(view, 0, id3); });
    }
    if (view.startsWith(skip, "fLaC")) {
        guard([&] { flac(view, skip + 4, into); });
        into.fillFrom(id3);
        return;
    }
    into.fillFrom(id3);
    guard([&] { id3v1(view, into); });
}

} // namespace tag_reading

using namespace tag_reading;

// Takes the number as stored in the tags. Anything outside the list gives none, so callers can
// pass unchecked values, including a negative one.
std::optional<QString> audioGenreName(std::int64_t index)
{
    if (index < 0 || index >= std::int64_t(genreNames.size()))
        return std::nullopt;
    return QString::fromLatin1(genreNames[static_cast<size_t>(index)]);
}

// Returns an extraction for any input: empty or unrecognised bytes give one without tags or cover.
// The outer guard covers errors in the parts of the parsers that have none of their own, and what
// was stored before such an error is still returned. `bytes` outlives `tags` here, which its cover
// view needs until `build` has run.
AudioTagExtraction readAudioTags(const QByteArray& bytes)
{
    Tags tags;
    guard([&] { readContainer(Bytes(bytes), tags); });
    return tags.build();
}

} // namespace pelmora
