/*
 * Recognises a sound file by its signature and hands the buffer to the reader for that container.
 * probeAudio tests the signatures in a fixed order and measures a leading ID3v2 tag, because FLAC
 * or MP3 data may start behind one. The readers share Bytes for bounded access, and walkChunks or
 * walkBoxes step through the containers that are built from sized records. Each reader starts from
 * found() and fills in a figure only when the headers supply it, so damaged headers can still give
 * a partial result. The MP4 and MP3 readers may also answer none after their signature or name
 * test has passed.
 */
#include "audio/audio_probe.h"

#include "model/audio_tags.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace pelmora {

QString AudioProbe::toString() const
{
    const auto number
        = [](const auto& value) -> QString { return value ? QString::number(*value) : QStringLiteral("null"); };
    // All five strings go into one arg call, which substitutes in a single pass, so a percent sign
    // inside one value is not taken for a place marker.
    return QStringLiteral("AudioProbe(%1, %2, %3ms, %4Hz, %5ch)")
        .arg(mime, codec.value_or(QStringLiteral("null")), number(durationMs), number(sampleRate), number(channels));
}

namespace probing {
namespace {

/// A read-only view of the file: every read outside the buffer gives zeros.
class Bytes {
public:
    explicit Bytes(const QByteArray& data)
        : m_data(data)
    { }

    qint64 size() const { return m_data.size(); }
    // The cast to an unsigned byte comes before widening: where char is signed, 0xFF would
    // otherwise become 0xFFFFFFFF and spoil every shift and mask built on it.
    std::uint32_t u8(qint64 at) const { return at >= 0 && at < size() ? std::uint8_t(m_data[qsizetype(at)]) : 0u; }
    std::uint32_t be16(qint64 at) const { return u8(at) << 8 | u8(at + 1); }
    std::uint32_t le16(qint64 at) const { return u8(at) | u8(at + 1) << 8; }
    std::uint32_t be32(qint64 at) const { return be16(at) << 16 | be16(at + 2); }
    std::uint32_t le32(qint64 at) const { return le16(at) | le16(at + 2) << 16; }
    std::uint64_t be64(qint64 at) const { return std::uint64_t(be32(at)) << 32 | be32(at + 4); }
    std::uint64_t le64(qint64 at) const { return le32(at) | std::uint64_t(le32(at + 4)) << 32; }
    // Maps each byte to the character of the same value. The result always has n characters, with
    // U+0000 for bytes outside the file.
    QString ascii(qint64 at, int n) const
    {
        QString text;
        text.reserve(n);
        for (int i = 0; i < n; ++i)
            text.append(QChar(char16_t(u8(at + i))));
        return text;
    }
    // Text that runs past the end compares against U+0000 and so does not match, which lets
    // callers test a signature without checking the size first.
    bool has(qint64 at, const char* text) const { return ascii(at, int(qstrlen(text))) == QLatin1String(text); }

private:
    // Held by reference, so the byte array must outlive this view.
    const QByteArray& m_data;
};

AudioProbe found(QString mime, std::optional<QString> codec = std::nullopt)
{
    AudioProbe probe;
    probe.mime = std::move(mime);
    probe.codec = std::move(codec);
    return probe;
}

/// A rounded count of milliseconds (or hertz), kept in a range every caller can store.
qint64 rounded(double value)
{
    // Written as a negation so that NaN gives 0 too, not just zero and negative values.
    if (!(value > 0))
        return 0;
    // The cap stays below the qint64 limit of about 9.2e18, so llround cannot overflow.
    return qint64(std::llround(std::min(value, 4.0e18)));
}

// `body` is the file offset just after the 8-byte chunk header; `size` is the declared length,
// which may reach past the end of the file and leaves out the padding byte.
struct Chunk {
    QString id;
    qint64 body = 0;
    qint64 size = 0;
};

/// The RIFF/IFF chunks from byte 12, in order, until fewer than 8 bytes remain or `visit` returns false.
template<typename Visit> void walkChunks(const Bytes& b, bool bigEndian, Visit visit)
{
    qint64 pos = 12;
    while (pos + 8 <= b.size()) {
        const Chunk chunk { b.ascii(pos, 4), pos + 8, qint64(bigEndian ? b.be32(pos + 4) : b.le32(pos + 4)) };
        if (!visit(chunk))
            return;
        // Chunks start on even offsets, so an odd size is followed by one padding byte: body 20
        // with size 5 leads to 26. The size is an unsigned 32-bit value widened to 64 bits, so
        // each step moves at least 8 bytes on and the walk must end.
        pos = chunk.body + chunk.size + (chunk.size & 1);
    }
}

AudioProbe probeWav(const Bytes& b)
{
    AudioProbe probe = found(QStringLiteral("audio/wav"));
    std::optional<std::uint32_t> format;
    std::optional<qint64> byteRate;
    std::optional<qint64> dataSize;
    walkChunks(b, false, [&](const Chunk& chunk) {
        if (chunk.id == QLatin1String("fmt ") && chunk.size >= 16) {
            format = b.le16(chunk.body);
            // 0xFFFE marks the extensible layout, where the actual format code is the first two
            // bytes of the sub-format at offset 24. That field exists only in the 40-byte form of
            // the chunk.
            if (*format == 0xFFFE && chunk.size >= 40)
                format = b.le16(chunk.body + 24);
            probe.channels = int(b.le16(chunk.body + 2));
            probe.sampleRate = b.le32(chunk.body + 4);
            byteRate = b.le32(chunk.body + 8);
        } else if (chunk.id == QLatin1String("data")) {
            // A size of 0, or one that reaches past the file, is replaced by the bytes that are
            // really there: with the body at 44 in a 1044-byte file, a size of 0 counts as 1000.
            const bool pastEnd = chunk.size == 0 || chunk.body + chunk.size > b.size();
            dataSize = pastEnd ? std::max<qint64>(0, b.size() - chunk.body) : chunk.size;
            // Ends the walk, so the format details come only from a "fmt " chunk placed before the
            // data.
            return false;
        }
        return true;
    });
    if (format)
        probe.codec = *format == 1 || *format == 3 ? QStringLiteral("pcm")
            : *format == 0x55                      ? QStringLiteral("mp3")
            : *format == 0xF1AC                    ? QStringLiteral("flac")
                                                   : QStringLiteral("other");
    // The byte rate already covers channels and sample width: 352800 bytes at 176400 bytes per
    // second give 2000 ms. A rate of 0 leaves the duration empty instead of dividing by it.
    if (dataSize && byteRate && *byteRate >= 1)
        probe.durationMs = rounded(double(*dataSize) * 1000.0 / double(*byteRate));
    return probe;
}

/// The 80-bit extended number at `at`, or none when it does not fit in the file.
std::optional<double> extended80(const Bytes& b, qint64 at)
{
    if (at + 10 > b.size())
        return std::nullopt;
    // Masks off the sign bit, leaving the 15-bit exponent.
    const int e = int(b.be16(at) & 0x7FFF);
    const std::uint64_t m = b.be64(at + 2);
    if (e == 0 && m == 0)
        return 0.0;
    // The exponent bias is 16383, and reading the 64-bit mantissa as an integer scales it by 2^63,
    // so 16383 + 63 = 16446 is taken off. For 44100 the exponent is 16398 and the mantissa 44100 *
    // 2^48; 16398 - 16446 = -48 brings back 44100.
    return std::ldexp(double(m), e - 16446);
}

AudioProbe probeAiff(const Bytes& b)
{
    AudioProbe probe = found(QStringLiteral("audio/aiff"), QStringLiteral("pcm"));
    const bool aifc = b.has(8, "AIFC");
    walkChunks(b, true, [&](const Chunk& chunk) {
        // The 18 bytes read below must be both declared and present; the sum counts them with the
        // 8-byte chunk header. A COMM chunk that fails is passed over like any other chunk.
        if (chunk.id != QLatin1String("COMM") || chunk.size < 18 || chunk.body - 8 + 26 > b.size())
            return true;
        probe.channels = int(b.be16(chunk.body));
        // A sample frame holds one sample for every channel, so the channel count plays no part in
        // the duration.
        const std::uint32_t frames = b.be32(chunk.body + 2);
        // Only AIFC carries a compression id, in the four bytes after the 18 common ones. Without
        // it the codec stays "pcm" as set at the start.
        if (aifc && chunk.size >= 22) {
            static const std::array pcm { "NONE", "sowt", "twos", "raw ", "in24", "in32", "fl32", "fl64", "FL32",
                "FL64" };
            const QString compression = b.ascii(chunk.body + 18, 4);
            const bool isPcm
                = std::any_of(pcm.begin(), pcm.end(), [&](const char* id) { return compression == QLatin1String(id); });
            probe.codec = isPcm ? QStringLiteral("pcm") : QStringLiteral("other");
        }
        if (const auto rate = extended80(b, chunk.body + 8)) {
            probe.sampleRate = rounded(*rate);
            if (*rate > 0)
                probe.durationMs = rounded(double(frames) * 1000.0 / *rate);
        }
        return false;
    });
    return probe;
}

// `p` is the offset just after the "fLaC" marker, where the first metadata block header begins.
AudioProbe probeFlac(const Bytes& b, qint64 p)
{
    AudioProbe probe = found(QStringLiteral("audio/flac"), QStringLiteral("flac"));
    // The first block must be STREAMINFO, type 0; the top bit only flags the last block and is
    // masked off. The 22 bytes are the 4-byte block header and the stream info up to the end of
    // the sample total.
    if (p >= b.size() || (b.u8(p) & 0x7F) != 0 || p + 22 > b.size())
        return probe;
    // The rate takes 20 bits, then come 3 bits of channel count less one. Bytes 0A C4 42 give
    // 0xAC44 = 44100 Hz, and (0x42 >> 1 & 7) + 1 = 2 channels.
    const qint64 rate = b.u8(p + 14) << 12 | b.u8(p + 15) << 4 | b.u8(p + 16) >> 4;
    // A 36-bit count per channel: the low half of byte 17 above the next four bytes. Zero means
    // the encoder did not know the total, so no duration is set.
    const std::uint64_t total = std::uint64_t(b.u8(p + 17) & 0x0F) << 32 | b.be32(p + 18);
    probe.sampleRate = rate;
    probe.channels = int((b.u8(p + 16) >> 1 & 7) + 1);
    if (rate >= 1 && total >= 1)
        probe.durationMs = rounded(double(total) * 1000.0 / double(rate));
    return probe;
}

/// The granule position of the last Ogg page within the largest page size of the end, or none.
std::optional<qint64> lastGranule(const Bytes& b)
{
    // The largest page is a 27-byte header, 255 table entries and 255 * 255 bytes of payload,
    // 65307 in all, so the last page of a complete stream starts no earlier than this.
    const qint64 lowest = std::max<qint64>(0, b.size() - 65307);
    // Starts at the last offset where a whole page header fits. In a file under 27 bytes that
    // offset is negative and the loop does not run.
    for (qint64 at = b.size() - 27; at >= lowest; --at) {
        // The single-byte test comes first because has() builds a string, which would be costly at
        // every offset. A page on which no packet ends stores all ones; that becomes -1 and fails
        // the caller's comparison with the pre-skip.
        if (b.u8(at) == 'O' && b.has(at, "OggS"))
            return qint64(b.le64(at + 6));
    }
    return std::nullopt;
}

AudioProbe probeOgg(const Bytes& b)
{
    AudioProbe probe = found(QStringLiteral("audio/ogg"));
    // The first packet follows the 27 fixed header bytes and the segment table, whose length is in
    // byte 26. With one segment it starts at 28.
    const qint64 q = 27 + (b.size() >= 27 ? b.u8(26) : 0);
    qint64 preSkip = 0;
    if (b.has(q, "OpusHead")) {
        probe.codec = QStringLiteral("opus");
        probe.channels = int(b.u8(q + 9));
        preSkip = b.le16(q + 10);
        // Opus granule positions count at 48 kHz whatever rate the source had, so this is the rate
        // the duration needs.
        probe.sampleRate = 48000;
    } else if (q + 16 < b.size() && b.u8(q) == 1 && b.has(q + 1, "vorbis")) {
        probe.codec = QStringLiteral("vorbis");
        probe.channels = int(b.u8(q + 11));
        probe.sampleRate = b.le32(q + 12);
    } else if (b.u8(q) == 0x7F && b.has(q + 1, "FLAC")) {
        probe.codec = QStringLiteral("flac");
        // The packet has 13 bytes up to and including its own "fLaC" marker, so these are the
        // offsets of probeFlac with p = q + 13.
        if (q + 35 <= b.size()) {
            probe.sampleRate = b.u8(q + 27) << 12 | b.u8(q + 28) << 4 | b.u8(q + 29) >> 4;
            probe.channels = int((b.u8(q + 29) >> 1 & 7) + 1);
        }
    }
    const auto granule = lastGranule(b);
    // Opus counts the pre-skip samples in its granules although they are not played: 48312 with a
    // pre-skip of 312 leaves 48000 samples, or 1000 ms.
    if (probe.sampleRate && *probe.sampleRate >= 1 && granule && *granule > preSkip)
        probe.durationMs = rounded(double(*granule - preSkip) * 1000.0 / double(*probe.sampleRate));
    return probe;
}

// File offsets of a box's content: `body` follows the header, and `end` is exclusive and never
// beyond the range that was walked.
struct Box {
    qint64 body = 0;
    qint64 end = 0;
};

/// The boxes from `start` to `end`, by the ISO base media box sizes, until `visit` returns false.
template<typename Visit> void walkBoxes(const Bytes& b, qint64 start, qint64 end, Visit visit)
{
    qint64 pos = start;
    while (pos + 8 <= end) {
        const std::uint64_t size32 = b.be32(pos);
        const QString type = b.ascii(pos + 4, 4);
        qint64 header = 8;
        std::uint64_t size = size32;
        // A 32-bit size of 1 means that the real size follows the type as 64 bits, making the
        // header 16 bytes long. A size of 0 means that the box runs to the end of its parent.
        if (size32 == 1) {
            header = 16;
            size = b.be64(pos + 8);
        } else if (size32 == 0) {
            size = std::uint64_t(end - pos);
        }
        // A size smaller than its own header is malformed, and a size of 0 here would keep the
        // walk on the same box for ever.
        if (size < std::uint64_t(header))
            return;
        // Compared as unsigned before the conversion, so a huge 64-bit size is cut to the parent's
        // end and cannot turn negative.
        const qint64 boxEnd = size > std::uint64_t(end - pos) ? end : pos + qint64(size);
        if (!visit(type, Box { pos + header, boxEnd }))
            return;
        pos = boxEnd;
    }
}

// Looks at direct children only and stops at the first match; deeper boxes take one call per
// level.
std::optional<Box> findBox(const Bytes& b, const Box& parent, const char* type)
{
    std::optional<Box> found;
    walkBoxes(b, parent.body, parent.end, [&](const QString& t, const Box& box) {
        if (t == QLatin1String(type))
            found = box;
        return !found;
    });
    return found;
}

QString mp4Codec(const QString& format)
{
    static const std::array<std::pair<const char*, const char*>, 5> codecs { { { "mp4a", "aac" }, { "alac", "alac" },
        { "fLaC", "flac" }, { "Opus", "opus" }, { ".mp3", "mp3" } } };
    for (const auto& [id, codec] : codecs) {
        if (format == QLatin1String(id))
            return QString::fromLatin1(codec);
    }
    return QStringLiteral("other");
}

void readSoundTrack(const Bytes& b, const Box& mdia, AudioProbe& probe)
{
    // Descends minf, stbl, stsd; once a level is missing, the remaining steps are skipped and the
    // probe stays as it was.
    auto stsd = findBox(b, mdia, "minf");
    for (const char* inner : { "stbl", "stsd" }) {
        if (stsd)
            stsd = findBox(b, *stsd, inner);
    }
    if (!stsd)
        return;
    // The first sample entry follows 4 bytes of version and flags and a 4-byte entry count. Its
    // type sits 4 bytes into the entry, hence the 12 below.
    const qint64 entry = stsd->body + 8;
    probe.codec = mp4Codec(b.ascii(stsd->body + 12, 4));
    if (entry + 36 <= b.size()) {
        probe.channels = int(b.be16(entry + 24));
        // The rate is 16.16 fixed point and only the whole part is read: 0xAC440000 gives 44100.
        probe.sampleRate = b.be16(entry + 32);
    }
}

std::optional<AudioProbe> probeMp4(const Bytes& b)
{
    AudioProbe probe = found(QStringLiteral("audio/mp4"));
    const auto moov = findBox(b, Box { 0, b.size() }, "moov");
    if (!moov)
        return probe;
    if (const auto mvhd = findBox(b, *moov, "mvhd")) {
        // Version 1 stores the two times before the scale, and the duration after it, as 64 bits
        // instead of 32, which moves the scale from offset 12 to 20.
        const bool v1 = b.u8(mvhd->body) == 1;
        const std::uint32_t scale = b.be32(mvhd->body + (v1 ? 20 : 12));
        const std::uint64_t duration = v1 ? b.be64(mvhd->body + 24) : b.be32(mvhd->body + 16);
        if (scale >= 1)
            probe.durationMs = rounded(double(duration) * 1000.0 / double(scale));
    }
    bool video = false;
    bool sound = false;
    walkBoxes(b, moov->body, moov->end, [&](const QString& type, const Box& trak) {
        if (type != QLatin1String("trak"))
            return true;
        const auto mdia = findBox(b, trak, "mdia");
        const auto hdlr = mdia ? findBox(b, *mdia, "hdlr") : std::nullopt;
        const QString handler = hdlr ? b.ascii(hdlr->body + 8, 4) : QString();
        video = video || handler == QLatin1String("vide");
        if (handler == QLatin1String("soun") && !sound) {
            sound = true;
            // A "soun" handler can only come from an hdlr box inside mdia, so mdia holds a value
            // here.
            readSoundTrack(b, *mdia, probe);
        }
        // The walk goes on after the sound track, since a later video track still changes the
        // answer to none.
        return true;
    });
    if (video)
        return std::nullopt;
    return probe;
}

struct Frame {
    int version = 0; ///< 1, 2 or 25 (MPEG-2.5)
    int layer = 0;
    qint64 bitRate = 0; ///< bits per second
    qint64 sampleRate = 0;
    bool mono = false;
    qint64 length = 0; ///< bytes
};

std::optional<Frame> frameAt(const Bytes& b, qint64 i)
{
    if (i < 0 || i + 4 > b.size() || b.u8(i) != 0xFF || (b.u8(i + 1) & 0xE0) != 0xE0)
        return std::nullopt;
    const std::uint32_t versionBits = b.u8(i + 1) >> 3 & 3;
    const std::uint32_t layerBits = b.u8(i + 1) >> 1 & 3;
    const std::uint32_t bitRateIndex = b.u8(i + 2) >> 4;
    const std::uint32_t rateIndex = b.u8(i + 2) >> 2 & 3;
    // Drops reserved versions, layers and rates, the invalid bit rate 15, and free-format frames,
    // whose header gives no length. This also keeps the indices inside the tables below.
    if (versionBits == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    static constexpr int kbits[5][15] = {
        { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 }, // MPEG-1 layer I
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 }, // MPEG-1 layer II
        { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 }, // MPEG-1 layer III
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 }, // MPEG-2/2.5 layer I
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 }, // MPEG-2/2.5 layers II, III
    };
    static constexpr int rates[3] = { 44100, 48000, 32000 };
    Frame frame;
    frame.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    frame.layer = int(4 - layerBits);
    const int table = frame.version == 1 ? frame.layer - 1 : frame.layer == 1 ? 3 : 4;
    const qint64 kbps = kbits[table][bitRateIndex];
    frame.bitRate = kbps * 1000;
    // MPEG-2 halves and MPEG-2.5 quarters the MPEG-1 rates: 44100, 22050, 11025.
    frame.sampleRate = rates[rateIndex] / (frame.version == 1 ? 1 : frame.version == 2 ? 2 : 4);
    const qint64 padding = b.u8(i + 2) >> 1 & 1;
    frame.mono = (b.u8(i + 3) >> 6) == 3;
    if (frame.layer == 1)
        frame.length = (12000 * kbps / frame.sampleRate + padding) * 4;
    else
        frame.length = (frame.layer == 3 && frame.version != 1 ? 72000 : 144000) * kbps / frame.sampleRate + padding;
    return frame;
}

/// The frame count of a Xing/Info or VBRI header in the first frame at `i`, or none.
std::optional<qint64> vbrFrameCount(const Bytes& b, qint64 i, const Frame& frame)
{
    // The Xing header sits behind the side information, whose size depends on version and
    // channels; VBRI sits at a fixed 36 bytes.
    const qint64 side = frame.version == 1 ? (frame.mono ? 17 : 32) : (frame.mono ? 9 : 17);
    const qint64 xing = i + 4 + side;
    // Bit 0 of the flags says whether a frame count is stored at all.
    if ((b.has(xing, "Xing") || b.has(xing, "Info")) && (b.be32(xing + 4) & 1) && b.be32(xing + 8) >= 1)
        return b.be32(xing + 8);
    if (b.has(i + 36, "VBRI") && b.be32(i + 50) >= 1)
        return b.be32(i + 50);
    return std::nullopt;
}

std::optional<AudioProbe> probeMp3(const Bytes& b, qint64 first)
{
    const qint64 last = std::min(first + 65536, b.size());
    for (qint64 i = first; i + 4 <= last; ++i) {
        const auto frame = frameAt(b, i);
        if (!frame || frame->length <= 0)
            continue;
        // Two bytes like a sync word turn up by chance, so another header must follow where this
        // frame ends. A frame too close to the end of the file for that check is accepted alone.
        if (i + frame->length + 4 <= b.size() && !frameAt(b, i + frame->length))
            continue;
        AudioProbe probe = found(QStringLiteral("audio/mpeg"), QStringLiteral("mp3"));
        probe.sampleRate = frame->sampleRate;
        probe.channels = frame->mono ? 1 : 2;
        if (const auto frames = vbrFrameCount(b, i, *frame)) {
            const int samples = frame->layer == 1 ? 384 : frame->layer == 3 && frame->version != 1 ? 576 : 1152;
            probe.durationMs = rounded(double(*frames) * samples * 1000.0 / double(frame->sampleRate));
        } else {
            // Without a frame count, the first frame's bit rate stands for the whole file: 160000
            // bytes at 128 kbit/s give 10000 ms. A closing 128-byte ID3v1 tag is not sound and is
            // left out.
            qint64 audio = b.size() - i;
            if (b.size() >= 128 && b.has(b.size() - 128, "TAG"))
                audio -= 128;
            probe.durationMs = rounded(double(audio) * 8000.0 / double(frame->bitRate));
        }
        return probe;
    }
    return std::nullopt;
}

/// The length of a leading ID3v2 tag, footer included, or 0.
qint64 id3v2Length(const Bytes& b)
{
    if (b.size() < 10 || !b.has(0, "ID3"))
        return 0;
    // Each size byte carries 7 bits: 00 00 02 01 is 2 * 128 + 1 = 257, so the sound starts at 267
    // when there is no footer.
    const qint64 size
        = qint64(b.u8(6) & 0x7F) << 21 | (b.u8(7) & 0x7F) << 14 | (b.u8(8) & 0x7F) << 7 | (b.u8(9) & 0x7F);
    return 10 + size + ((b.u8(5) & 0x10) ? 10 : 0);
}

} // namespace
} // namespace probing

std::optional<AudioProbe> probeAudio(
    const QByteArray& bytes, const QString& fileName, const std::optional<QString>& declaredMimeType)
{
    using namespace probing;
    const Bytes b(bytes);
    // RIFF and FORM are general wrappers, so the type at byte 8 has to match as well.
    if (b.has(0, "RIFF") && b.has(8, "WAVE"))
        return probeWav(b);
    if (b.has(0, "FORM") && (b.has(8, "AIFF") || b.has(8, "AIFC")))
        return probeAiff(b);
    const qint64 tag = id3v2Length(b);
    if (b.has(tag, "fLaC"))
        return probeFlac(b, tag + 4);
    if (b.has(0, "OggS"))
        return probeOgg(b);
    if (b.has(4, "ftyp"))
        return probeMp4(b);
    // Bytes without a tag need an MP3 name, an MP3 type or a frame header right at the start.
    // Otherwise the 64 KiB search in probeMp3 could find a chance match in unrelated data.
    if (tag == 0) {
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
        const bool namedMp3 = extension == QLatin1String("mp3")
            || canonicalAudioMimeType(declaredMimeType) == QStringLiteral("audio/mpeg");
        if (!namedMp3 && !frameAt(b, 0))
            return std::nullopt;
    }
    return probeMp3(b, tag);
}

} // namespace pelmora
