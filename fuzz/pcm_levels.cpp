// The samples of a sound file (WAV, AIFF, AIFC), measured for its waveform: any bytes either measure as
// nothing or as 256 finite levels from 0 to 1 whose loudest is 1 (or all 0), every read asks for bytes
// inside the file, and a file costs at most 16 windows per level however large it claims to be.

#include "support/fuzz_support.h"

#include "audio/waveform_levels.h"

#include <algorithm>
#include <cmath>

using namespace pelmora;
using fuzz::check;

namespace {

/// The fuzz input as a source that counts its reads and checks that each is a sound one.
class CountedSource final : public PcmSource {
public:
    explicit CountedSource(QByteArray bytes)
        : m_bytes(std::move(bytes))
    { }
    std::int64_t length() const override { return m_bytes.size(); }
    QByteArray read(std::int64_t offset, std::int64_t count) override
    {
        ++reads;
        // A window holds at least one frame, and a frame at most 65535 channels of 8 bytes.
        check(count <= 16 * 8 * 65535, "no read asks for more than sixteen frames or 2 KiB windows");
        if (offset < 0 || offset >= m_bytes.size() || count <= 0)
            return {};
        return m_bytes.mid(qsizetype(offset), qsizetype(std::min<std::int64_t>(count, m_bytes.size() - offset)));
    }
    std::int64_t reads = 0;

private:
    QByteArray m_bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CountedSource source(bytes);
    const auto layout = readPcmLayout(source);
    if (layout) {
        check(layout->frames >= 0, "a layout has no negative frames");
        check(layout->channels > 0, "a layout has channels");
        check(layout->bytesPerSample >= 1 && layout->bytesPerSample <= 8, "a sample has 1 to 8 bytes");
        check(!layout->isFloat || layout->bytesPerSample == 4 || layout->bytesPerSample == 8, "a float has 4 or 8");
    }
    CountedSource measured(bytes);
    const auto levels = measurePcmSource(measured);
    check(levels.has_value() == (layout && layout->frames > 0), "only a layout with frames measures");
    if (!levels)
        return 0;
    check(levels->levels.size() == waveformLevelCount, "256 levels");
    double loudest = 0;
    for (const double level : levels->levels) {
        check(std::isfinite(level) && level >= 0 && level <= 1, "a level is from 0 to 1");
        loudest = std::max(loudest, level);
    }
    check(loudest == 1 || loudest == 0, "the loudest level is 1, or all are 0");
    // The header's reads (one per chunk) plus at most 16 windows for each of the 256 levels.
    check(measured.reads <= source.reads + 16 * waveformLevelCount, "a file costs at most 16 windows per level");
    return 0;
}
