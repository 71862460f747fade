// FLAC metadata blocks (Vorbis comments, pictures, base64 pictures in comments) after "fLaC", and the same
// bytes as an Ogg stream's packets: the readings keep their properties.

#include "support/fuzz_audio_tags.h"

using namespace pelmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    fuzz::readChecked(bytes.startsWith("fLaC") || bytes.startsWith("OggS") ? bytes : QByteArrayLiteral("fLaC") + bytes);
    return 0;
}
