// Sound file headers (WAV, AIFF, FLAC, Ogg, MP4, MP3): the probe reads every byte within the buffer and
// always names a known container when it answers.

#include "audio/audio_probe.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace pelmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto probe = probeAudio(bytes, QStringLiteral("sound.mp3"), std::nullopt);
    if (probe && !probe->mime.startsWith(u"audio/"))
        std::abort();
    if (probe && probe->durationMs && *probe->durationMs < 0)
        std::abort();
    (void)probeAudio(bytes, QStringLiteral("sound"), QStringLiteral("audio/ogg"));
    return 0;
}
