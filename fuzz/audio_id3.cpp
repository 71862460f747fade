// ID3v2 tags (versions 2.2 to 2.4) and ID3v1 tags at the start and end of an MP3: the reading keeps its
// properties, and the tags read write into a new ID3v2.4 tag that reads back to the same tags (the genre
// aside, whose all-digit names read as genre references).

#include "support/fuzz_audio_tags.h"

using namespace pelmora;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const AudioTagExtraction read = fuzz::readChecked(bytes);
    AudioTags expected = read.tags;
    expected.genre.reset();
    const QByteArray tag = buildId3v24Tag(expected, read.coverBytes, read.coverMimeType);
    const AudioTagExtraction again = fuzz::readChecked(tag);
    check(again.tags == expected, "tags read write into an ID3v2.4 tag that reads back the same",
        QString::fromStdString(encodeJson(again.tags.toJson())) + u" vs "
            + QString::fromStdString(encodeJson(expected.toJson())));
    check(again.coverBytes == read.coverBytes, "the cover reads back the same");
    return 0;
}
