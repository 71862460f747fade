/*
 * Finds where the samples of a WAV, AIFF or AIFC file lie and turns them into loudness levels; it
 * also makes up a shape from a seed and fits levels to a number of bars. Control runs from
 * measurePcmSource to readPcmLayout, which picks a chunk walker by the file's first bytes, and the
 * resulting PcmLayout then steers all sample decoding. Bytes arrive through PcmSource::read, which
 * may return fewer than asked, so sizes are checked before anything is decoded. The free functions
 * keep no state between calls.
 */
#include "audio/waveform_levels.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace pelmora {

namespace {

// The four readers check no bounds, so callers test the array's size first. The position needs no
// alignment.
std::uint16_t pcmLe16(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

std::uint32_t pcmLe32(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

std::uint16_t pcmBe16(const QByteArray& b, qsizetype at)
{
    return qFromBigEndian<quint16>(b.constData() + at);
}

std::uint32_t pcmBe32(const QByteArray& b, qsizetype at)
{
    return qFromBigEndian<quint32>(b.constData() + at);
}

// The size test comes first, so a short read simply fails to match. The comparison is exact,
// including the blank in "fmt ".
bool pcmIdIs(const QByteArray& b, qsizetype at, const char* id)
{
    return b.size() >= at + 4 && std::memcmp(b.constData() + at, id, 4) == 0;
}

/// The bytes per sample of a bit depth, or none outside 1 to 8.
std::optional<int> pcmBytesPerSample(int bits)
{
    // Rounds up to whole bytes: 12 bits take 2 and 24 take 3. A depth of 0 gives 0 and one of 65
    // gives 9, and both are refused.
    const int bytes = (bits + 7) / 8;
    if (bytes < 1 || bytes > 8)
        return std::nullopt;
    return bytes;
}

std::optional<PcmLayout> wavLayout(PcmSource& source)
{
    const std::int64_t length = source.length();
    std::optional<int> formatTag;
    std::optional<int> channels;
    std::optional<int> bits;
    std::int64_t offset = 12;
    std::int64_t dataStart = 0;
    std::int64_t dataSize = 0;
    for (;;) {
        // Each pass moves on by at least 8 bytes, so even chunks of size 0 end here, at the end of
        // the source, when no "data" chunk turns up.
        if (length < offset + 8)
            return std::nullopt;
        const QByteArray header = source.read(offset, 8);
        if (header.size() < 8)
            return std::nullopt;
        const std::int64_t size = pcmLe32(header, 4);
        if (pcmIdIs(header, 0, "fmt ")) {
            // The cap keeps a huge declared size from causing a huge read; the fields used below
            // end at byte 26.
            const QByteArray body = source.read(offset + 8, std::min<std::int64_t>(size, 40));
            if (body.size() >= 16) {
                formatTag = pcmLe16(body, 0);
                channels = pcmLe16(body, 2);
                bits = pcmLe16(body, 14);
                // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes are the real format tag.
                if (*formatTag == 0xFFFE && size >= 26 && body.size() >= 26)
                    formatTag = pcmLe16(body, 24);
            }
        } else if (pcmIdIs(header, 0, "data")) {
            dataStart = offset + 8;
            dataSize = size;
            break;
        }
        // Chunks are padded to an even length and the size leaves the padding out: a chunk of 5
        // bytes moves the offset by 8 + 5 + 1 = 14.
        offset += 8 + size + (size % 2);
    }
    // The walk stops at "data", so a format chunk that comes after it was never seen and the file
    // is refused here. The channel test also prevents a division by zero below.
    if (!formatTag || !channels || !bits || *channels == 0)
        return std::nullopt;
    if (*formatTag != 1 && *formatTag != 3)
        return std::nullopt;
    const auto bytes = pcmBytesPerSample(*bits);
    if (!bytes)
        return std::nullopt;
    const bool isFloat = *formatTag == 3;
    if (isFloat && *bytes != 4 && *bytes != 8)
        return std::nullopt;
    PcmLayout out;
    out.dataStart = dataStart;
    out.channels = *channels;
    out.bytesPerSample = *bytes;
    out.isFloat = isFloat;
    out.bigEndian = false;
    // The declared size may exceed what the file holds, so the smaller of the two counts. With
    // 1002 bytes of 16-bit stereo, 1002 / 4 gives 250 frames and the last 2 bytes are dropped.
    out.frames = std::min(length - dataStart, dataSize) / (std::int64_t(*bytes) * *channels);
    return out;
}

/// What an AIFC compression type says of the samples; none for a compressed one.
struct AifcCoding {
    bool bigEndian = true;
    bool isFloat = false;
    // Set only where the type itself fixes the depth; it then replaces the one read from COMM.
    std::optional<int> bits {};
};

std::optional<AifcCoding> aifcCoding(const QByteArray& type)
{
    if (type == "NONE" || type == "twos")
        return AifcCoding {};
    if (type == "sowt")
        return AifcCoding { .bigEndian = false, .isFloat = false, .bits = std::nullopt };
    if (type == "fl32" || type == "FL32")
        return AifcCoding { .isFloat = true, .bits = 32 };
    if (type == "fl64" || type == "FL64")
        return AifcCoding { .isFloat = true, .bits = 64 };
    return std::nullopt;
}

std::optional<PcmLayout> aiffLayout(PcmSource& source, bool isAifc)
{
    const std::int64_t length = source.length();
    std::optional<int> channels;
    std::optional<int> bits;
    AifcCoding coding;
    std::int64_t offset = 12;
    while (length >= offset + 8) {
        const QByteArray header = source.read(offset, 8);
        if (header.size() < 8)
            break;
        const std::int64_t size = pcmBe32(header, 4);
        const bool isComm = pcmIdIs(header, 0, "COMM");
        const bool isSsnd = pcmIdIs(header, 0, "SSND");
        // 22 bytes reach the end of the compression type in an AIFC "COMM" chunk and more than
        // cover the two 4-byte fields that open "SSND". Other chunks are skipped unread.
        const QByteArray body = isComm || isSsnd ? source.read(offset + 8, 22) : QByteArray();
        if (isComm && body.size() >= 18) {
            channels = pcmBe16(body, 0);
            bits = pcmBe16(body, 6);
            if (isAifc && body.size() >= 22) {
                const auto type = aifcCoding(body.mid(18, 4));
                if (!type)
                    return std::nullopt;
                coding = *type;
                if (coding.bits)
                    bits = coding.bits;
            }
        } else if (isSsnd && body.size() >= 8) {
            if (!channels || !bits || *channels == 0)
                return std::nullopt;
            const auto bytes = pcmBytesPerSample(*bits);
            if (!bytes)
                return std::nullopt;
            const std::int64_t dataOffset = pcmBe32(body, 0);
            // The samples follow the 8-byte chunk header, the 8 bytes of SSND fields and the
            // declared offset. For a chunk at 54 with size 1008 and offset 0, they start at 70 and
            // fill 1000 bytes. An offset beyond the chunk or the file makes the difference
            // negative, which is raised to 0 and so gives no frames.
            const std::int64_t start = offset + 16 + dataOffset;
            const std::int64_t usable = std::max<std::int64_t>(0, std::min(length - start, size - dataOffset - 8));
            PcmLayout out;
            out.dataStart = start;
            out.channels = *channels;
            out.bytesPerSample = *bytes;
            out.isFloat = coding.isFloat;
            out.bigEndian = coding.bigEndian;
            out.frames = usable / (std::int64_t(*bytes) * *channels);
            return out;
        }
        offset += 8 + size + (size % 2);
    }
    return std::nullopt;
}

/// The sample at `at` as a number from −1 to 1. A float outside that range (or not a number at all, which
/// a damaged file can hold) is brought into it, so that a level is always a finite number.
double pcmSample(const PcmLayout& layout, const char* at)
{
    const bool be = layout.bigEndian;
    if (layout.isFloat) {
        double value = 0;
        if (layout.bytesPerSample == 8) {
            const quint64 raw = be ? qFromBigEndian<quint64>(at) : qFromLittleEndian<quint64>(at);
            value = std::bit_cast<double>(raw);
        } else {
            const quint32 raw = be ? qFromBigEndian<quint32>(at) : qFromLittleEndian<quint32>(at);
            value = std::bit_cast<float>(raw);
        }
        // Infinities become 0 just as NaN does; only finite values are clamped. One NaN in a sum
        // would otherwise spoil the whole level.
        return std::isfinite(value) ? std::clamp(value, -1.0, 1.0) : 0.0;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(at);
    switch (layout.bytesPerSample) {
    case 1:
        // Big-endian bytes are signed, while little-endian ones are unsigned around 128, as in
        // WAV: there 0 gives −1 and 128 gives 0.
        return be ? static_cast<signed char>(u[0]) / 128.0 : (int(u[0]) - 128) / 128.0;
    case 2:
        return static_cast<qint16>(be ? qFromBigEndian<quint16>(at) : qFromLittleEndian<quint16>(at)) / 32768.0;
    case 3: {
        const std::uint32_t raw = be ? (std::uint32_t(u[0]) << 16) | (std::uint32_t(u[1]) << 8) | u[2]
                                     : (std::uint32_t(u[2]) << 16) | (std::uint32_t(u[1]) << 8) | u[0];
        // Sign-extends the 24 bits.
        const std::int32_t value = static_cast<std::int32_t>(raw << 8) >> 8;
        // The divisor is 2 to the power 23: bytes FF FF FF, extended to −1, give a value just
        // below 0, and 80 00 00 in big-endian order gives exactly −1.
        return value / 8388608.0;
    }
    default:
        return static_cast<qint32>(be ? qFromBigEndian<quint32>(at) : qFromLittleEndian<quint32>(at)) / 2147483648.0;
    }
}

// Counts single samples, not frames, so all channels weigh equally in the mean.
struct PcmBucket {
    double sum = 0;
    std::int64_t count = 0;
};

void pcmAddFrames(PcmSource& source, const PcmLayout& layout, std::int64_t frame, std::int64_t count, PcmBucket& bucket)
{
    const std::int64_t frameSize = std::int64_t(layout.channels) * layout.bytesPerSample;
    const QByteArray bytes = source.read(layout.dataStart + frameSize * frame, frameSize * count);
    // A short read may end inside a frame; only whole frames are decoded, which keeps every access
    // within the bytes returned.
    const std::int64_t whole = bytes.size() / frameSize;
    const char* data = bytes.constData();
    for (std::int64_t f = 0; f < whole; ++f) {
        for (int c = 0; c < layout.channels; ++c) {
            const double s = pcmSample(layout, data + f * frameSize + std::int64_t(c) * layout.bytesPerSample);
            bucket.sum += s * s;
            ++bucket.count;
        }
    }
}

/// The next value of the decorative shape's generator: xorshift32 with shifts 13, 17 and 5.
std::uint32_t waveformStep(std::uint32_t& x)
{
    // The state must not be 0, since 0 only ever yields 0. From any other start it never becomes
    // 0.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

} // namespace

PcmBytes::PcmBytes(QByteArray bytes)
    : m_bytes(std::move(bytes))
{ }

std::int64_t PcmBytes::length() const
{
    return m_bytes.size();
}

QByteArray PcmBytes::read(std::int64_t offset, std::int64_t count)
{
    if (offset < 0 || offset >= m_bytes.size() || count <= 0)
        return {};
    // Comparing the count with what remains avoids adding it to the offset, which could overflow.
    return m_bytes.mid(qsizetype(offset), qsizetype(std::min<std::int64_t>(count, m_bytes.size() - offset)));
}

std::optional<PcmLayout> readPcmLayout(PcmSource& source)
{
    const QByteArray head = source.read(0, 12);
    if (head.size() < 12)
        return std::nullopt;
    if (pcmIdIs(head, 0, "RIFF") && pcmIdIs(head, 8, "WAVE"))
        return wavLayout(source);
    if (pcmIdIs(head, 0, "FORM") && (pcmIdIs(head, 8, "AIFF") || pcmIdIs(head, 8, "AIFC")))
        return aiffLayout(source, pcmIdIs(head, 8, "AIFC"));
    return std::nullopt;
}

std::optional<WaveformLevels> measurePcmSource(PcmSource& source)
{
    const auto layout = readPcmLayout(source);
    if (!layout || layout->frames <= 0)
        return std::nullopt;
    const std::int64_t frames = layout->frames;
    const std::int64_t frameSize = std::int64_t(layout->channels) * layout->bytesPerSample;
    // Aims at 2048 bytes but takes no more than 256 frames: 18-byte frames give 113, 4-byte frames
    // give 256. Frames larger than 2048 bytes still give 1, so a window is never empty.
    const std::int64_t window = std::clamp<std::int64_t>(2048 / frameSize, 1, 256);
    constexpr std::int64_t buckets = waveformLevelCount;
    QList<double> levels(buckets, 0.0);
    for (std::int64_t i = 0; i < buckets; ++i) {
        const std::int64_t first = i * frames / buckets;
        const std::int64_t end = std::min((i + 1) * frames / buckets, frames);
        const std::int64_t n = end - first;
        // With fewer than 256 frames some buckets cover none and keep level 0.
        if (n <= 0)
            continue;
        PcmBucket bucket;
        // Short buckets are read whole. Beyond 16 windows the reads are spread without overlap:
        // for 10000 frames and a window of 256 they start at 0, 649 and so on up to 9744, which
        // ends exactly at 10000.
        if (n <= 16 * window) {
            pcmAddFrames(source, *layout, first, n, bucket);
        } else {
            // Sixteen windows spread so that the first starts at the bucket's start and the last ends at its end.
            for (std::int64_t j = 0; j < 16; ++j)
                pcmAddFrames(source, *layout, first + j * (n - window) / 15, window, bucket);
        }
        levels[i] = bucket.count > 0 ? std::sqrt(bucket.sum / double(bucket.count)) : 0.0;
    }
    const double loudest = *std::max_element(levels.cbegin(), levels.cend());
    // Silence leaves here, before the division by the loudest level.
    if (!(loudest > 0))
        return WaveformLevels { QList<double>(buckets, 0.0) };
    for (double& level : levels)
        level = std::clamp(level / loudest, 0.0, 1.0);
    return WaveformLevels { std::move(levels) };
}

WaveformLevels decorativeWaveform(std::int64_t seed)
{
    // Seeds such as 0 or 2 to the power 31 have no low bits left, and the generator cannot start
    // from 0, so a fixed number stands in.
    std::uint32_t x = static_cast<std::uint32_t>(seed) & 0x7FFFFFFFu;
    if (x == 0)
        x = 625341585u;
    constexpr double top = 4294967295.0;
    constexpr double twoPi = 2 * std::numbers::pi;
    const double phase0 = waveformStep(x) / top * twoPi;
    const double phase1 = waveformStep(x) / top * twoPi;
    // These two draws are discarded, yet they advance the generator: removing them would change
    // the shape every seed gives.
    waveformStep(x);
    waveformStep(x);
    QList<double> levels;
    levels.reserve(waveformLevelCount);
    for (int i = 0; i < waveformLevelCount; ++i) {
        const double along = double(i) / waveformLevelCount;
        const double t = along * std::numbers::pi;
        const double base = 0.55 + 0.25 * std::sin(3 * t + phase0) + 0.15 * std::sin(7 * t + phase1);
        const double noise = waveformStep(x) / top * 0.4 + 0.6;
        // Starts at 0.15 on the left edge and reaches 1 from level 16 on, where 0.0625 * 14 + 0.15
        // exceeds 1; it falls again after level 240.
        const double taper = std::min(1.0, std::min(along, 1 - along) * 14 + 0.15);
        levels.append(std::clamp(base * noise * taper, 0.05, 1.0));
    }
    // The floor of 0.05 above keeps this greater than 0, so the division is defined.
    const double largest = *std::max_element(levels.cbegin(), levels.cend());
    for (double& level : levels)
        level /= largest;
    return WaveformLevels { std::move(levels) };
}

QList<double> resampleLevels(const QList<double>& levels, int bars)
{
    if (bars <= 0)
        return {};
    const std::int64_t n = levels.size();
    if (n == 0)
        return QList<double>(bars, 0.0);
    QList<double> out;
    out.reserve(bars);
    for (std::int64_t k = 0; k < bars; ++k) {
        // With 256 levels and 100 bars, bar 0 covers levels 0 and 1, and bar 1 covers 2 to 4. With
        // 2 levels and 4 bars the range would be empty for some bars, so the end is at least start
        // + 1 and the bars show levels 0, 0, 1, 1.
        const std::int64_t start = std::min(k * n / bars, n - 1);
        const std::int64_t end = std::min(std::max((k + 1) * n / bars, start + 1), n);
        double peak = 0;
        for (std::int64_t i = start; i < end; ++i)
            peak = std::max(peak, levels[qsizetype(i)]);
        out.append(peak);
    }
    return out;
}

} // namespace pelmora
