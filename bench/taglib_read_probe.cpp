// The baseline of bench/audio_tags.py's reading case: TagLib reading the tags (and the properties it reads
// with them) of every file in a folder, one process. Prints how many files carried tags.

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: taglib_read_probe DIR\n");
        return 2;
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir(argv[1])) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    int tagged = 0;
    for (const std::string& name : names) {
        const std::string path = std::string(argv[1]) + "/" + name;
        TagLib::FileRef file(path.c_str(), false);
        if (!file.isNull() && file.tag() && !file.tag()->isEmpty())
            ++tagged;
    }
    std::printf("%d\n", tagged);
    return 0;
}
