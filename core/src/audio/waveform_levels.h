#pragma once

// The picture of a sound: 256 loudness levels across the file. Uncompressed files (WAV, AIFF, AIFC) are
// measured from their samples; every other file, and one that cannot be measured, gets a decorative shape
// from a seed, so that the same sound always looks the same. The painter reduces the levels to its bars.

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

namespace pelmora {

/// Loudness levels from 0 to 1, normally 256 of them (measured or decorative).
struct WaveformLevels {
    QList<double> levels;

    friend bool operator==(const WaveformLevels&, const WaveformLevels&) = default;
};

/// Random access to the bytes of a sound file. The measuring only reads through it, so a file, a buffer or
/// a test's source all serve.
class PcmSource {
public:
    virtual ~PcmSource() = default;
    /// The length in bytes.
    virtual std::int64_t length() const = 0;
    /// The bytes at the offset: fewer at the end of the source, none when the offset is negative or not
    /// below the length, or the length asked for is not positive.
    virtual QByteArray read(std::int64_t offset, std::int64_t count) = 0;
};

/// A source over bytes held in memory.
class PcmBytes final : public PcmSource {
public:
    explicit PcmBytes(QByteArray bytes);
    std::int64_t length() const override;
    QByteArray read(std::int64_t offset, std::int64_t count) override;

private:
    QByteArray m_bytes;
};

/// Where and how the samples of a PCM file lie.
struct PcmLayout {
    std::int64_t dataStart = 0; ///< the byte offset of the first sample frame
    std::int64_t frames = 0; ///< whole sample frames
    int channels = 0;
    int bytesPerSample = 0; ///< 1 to 8
    bool isFloat = false;
    bool bigEndian = false;

    friend bool operator==(const PcmLayout&, const PcmLayout&) = default;
};

/// The layout of a WAV, AIFF or AIFC file with integer or float PCM samples; none for anything else
/// (another container, a compressed codec, no channels, sound data before its format).
std::optional<PcmLayout> readPcmLayout(PcmSource& source);

/// The number of levels a measured or decorative waveform has.
inline constexpr int waveformLevelCount = 256;

/// 256 levels measured as the root mean square of each 256th of the file, scaled so that the loudest is 1
/// (all zeros for silence); none when the source holds no readable PCM samples. Reads at most 16 windows of
/// 2 KiB per level however long the file is. Synchronous: callers run it on a worker.
std::optional<WaveformLevels> measurePcmSource(PcmSource& source);

/// 256 levels of a decorative shape: two slow waves, bar-to-bar variation and rising ends, the same for the
/// same seed (only its low 31 bits count).
WaveformLevels decorativeWaveform(std::int64_t seed);

/// One value per bar: the peak of the levels each bar covers (neighbouring bars repeat a level when there
/// are more bars than levels); zeros when there are no levels, nothing for no bars.
QList<double> resampleLevels(const QList<double>& levels, int bars);

} // namespace pelmora
