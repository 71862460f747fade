// The tag writer over any file given as an MP3: the tagged file reads back to the tags written, and what
// followed the replaced tags is kept byte for byte.

#include "support/fuzz_audio_tags.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const AudioTags asked = fuzz::writtenTags();
    const std::optional<QByteArray> written = embedAudioTags(bytes, QStringLiteral("audio/mpeg"), asked, std::nullopt);
    check(written.has_value(), "an MP3 always takes a tag");
    const QByteArray tag = buildId3v24Tag(asked, std::nullopt, std::nullopt);
    check(written->startsWith(tag), "the new tag comes first");
    check(bytes.endsWith(written->mid(tag.size())), "what follows the new tag is the rest of the file");
    // A FLAC stream behind the tag takes precedence over it when read; only a plain MP3 must read back.
    if (written->mid(tag.size(), 4) != "fLaC")
        check(fuzz::readChecked(*written).tags == asked, "a tagged MP3 reads back to the tags written");
    return 0;
}
