// One process's worth of sound-tag work, for bench/audio_tags.py: "write IN OUT" tags a copy of an M4A or
// MP3 from file to file; "read DIR" reads the tags of every file in the folder, each file read whole as the
// media library hands it over. Prints how many files carried tags, so the work cannot be skipped.

#include "audio/audio_tag_reader.h"
#include "audio/audio_tag_writer.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace pelmora;

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArrayView(argv[1]) == "write") {
        AudioTags tags;
        tags.title = QStringLiteral("Title");
        tags.artist = QStringLiteral("Artist");
        tags.album = QStringLiteral("Album");
        tags.year = 2001;
        tags.trackNumber = 3;
        const QString in = QString::fromLocal8Bit(argv[2]);
        const QString mime = in.endsWith(u".mp3") ? QStringLiteral("audio/mpeg") : QStringLiteral("audio/mp4");
        return embedAudioTagsInFile(in, QString::fromLocal8Bit(argv[3]), mime, tags, std::nullopt) ? 0 : 1;
    }
    if (argc == 3 && QByteArrayView(argv[1]) == "read") {
        const QDir dir(QString::fromLocal8Bit(argv[2]));
        int tagged = 0;
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            if (!readAudioTags(file.readAll()).isEmpty())
                ++tagged;
        }
        std::printf("%d\n", tagged);
        return 0;
    }
    std::fprintf(stderr, "usage: audio_tag_probe write IN OUT | read DIR\n");
    return 2;
}
