// The audio tests' TagLib oracle: prints the tags TagLib reads from a file as one JSON object (title,
// artist, album, genre, year and track). Test-only; TagLib links nothing else.

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>
#include <string>

namespace {

std::string quoted(const TagLib::String& text)
{
    std::string out = "\"";
    for (const char c : text.to8Bit(true)) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    TagLib::FileRef file(argv[1], false);
    if (file.isNull() || !file.tag())
        return 1;
    const TagLib::Tag* tag = file.tag();
    std::printf("{\"title\":%s,\"artist\":%s,\"album\":%s,\"genre\":%s,\"year\":%u,\"track\":%u}\n",
        quoted(tag->title()).c_str(), quoted(tag->artist()).c_str(), quoted(tag->album()).c_str(),
        quoted(tag->genre()).c_str(), tag->year(), tag->track());
    return 0;
}
