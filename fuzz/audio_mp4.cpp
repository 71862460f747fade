// MP4 box trees (moov, udta, meta, ilst and its items): the reading keeps its properties, and the file
// either refuses tagging or, tagged, reads back to the tags written.

#include "support/fuzz_audio_tags.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.mid(4, 4) != "ftyp")
        bytes.prepend(QByteArray("\0\0\0\x0C"
                                 "ftypM4A ",
            12));
    fuzz::readChecked(bytes);
    const AudioTags asked = fuzz::writtenTags();
    if (const std::optional<QByteArray> written
        = embedAudioTags(bytes, QStringLiteral("audio/mp4"), asked, std::nullopt))
        check(fuzz::readChecked(*written).tags == asked, "a tagged MP4 reads back to the tags written");
    return 0;
}
