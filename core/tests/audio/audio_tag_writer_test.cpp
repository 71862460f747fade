/*
 * Tests that tags written into MP3 and MP4 audio can be read back and that the sound stays where
 * players look for it. Some tests make real files with ffmpeg, write tags into them and ask
 * mutagen, TagLib, ffprobe and the project's own reader what they find. The others build tiny MP4
 * or ID3 byte strings by hand, so that sizes, offsets and single bytes can be checked exactly. The
 * tests share helpers but no state, and files are made in a temporary directory belonging to the
 * test. The tests on real files need ffmpeg, and some also need ffprobe, Python with mutagen and
 * the TagLib dump program.
 */
#include "audio/audio_tag_reader.h"
#include "audio/audio_tag_writer.h"
#include "util/json.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace tag_writer_test {

// Runs a tool with a limit a slow but correct run cannot reach; its standard output, or none on failure.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is also false when the program could not be started, so a missing tool fails
    // here as well as a slow one. The exit code means something only after a normal exit, hence
    // the order of the checks. The failure is recorded here, so callers may go on with a fallback
    // value and the test still fails.
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in void
    // functions. After a failed open the result is empty.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper, not the test that called it. On the normal path the
    // QFile destructor flushes and closes the file, so the bytes are on disk before another
    // program opens it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A short sine tone made by ffmpeg in the given container, with extra output options.
QString makeSound(const QTemporaryDir& dir, const QString& name, const QStringList& options)
{
    const QString path = dir.filePath(name);
    // The options stand after the input and before the path, which makes ffmpeg apply them to the
    // output. The result of the run is not looked at: the path is returned even if ffmpeg failed,
    // with the failure already recorded.
    run(QStringLiteral("ffmpeg"),
        QStringList { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1") }
            + options + QStringList { path });
    return path;
}

QByteArray soundMd5(const QString& path)
{
    // Hashes the decoded audio, not the file, so changed tags do not change the sum. Mapping only
    // 0:a matters once a cover is embedded, since ffmpeg presents the picture as a video stream
    // that would otherwise join the hash.
    return run(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
            QStringLiteral("0:a"), QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-") })
        .value_or(QByteArray());
}

// Mutagen's reading of the file's tags (its "easy" names), one text per key.
QJsonObject mutagenTags(const QString& path)
{
    // The file is opened twice: the easy names give the same keys for MP3 and MP4, but pictures
    // show only in the raw tags. There they are APIC frames in ID3 and the covr key in MP4, which
    // counts once however many images it holds.
    const char* script = R"(
import json, sys, mutagen
f = mutagen.File(sys.argv[1], easy=True)
out = {k: '; '.join(v) if isinstance(v, list) else str(v) for k, v in (f.tags or {}).items()}
raw = mutagen.File(sys.argv[1])
out['_pictures'] = len(getattr(raw, 'pictures', []) or []) + sum(1 for k in (raw.tags or {}).keys() if str(k).startswith('APIC') or k == 'covr')
print(json.dumps(out))
)";
    const std::optional<QByteArray> output
        = run(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QString::fromUtf8(script), path });
    return QJsonDocument::fromJson(output.value_or("{}")).object();
}

AudioTags sampleTags()
{
    // The texts are chosen for their encodings: ë exists in Latin-1, 東京 does not. The year has to
    // agree with the start of the date, because whole tag sets are compared after a round trip.
    AudioTags tags;
    tags.title = QStringLiteral("Zoë's Song");
    tags.artist = QStringLiteral("Ensemble 東京");
    tags.album = QStringLiteral("Album");
    tags.albumArtist = QStringLiteral("Various");
    tags.date = QStringLiteral("2001-05-03");
    tags.year = 2001;
    tags.genre = QStringLiteral("Jazz");
    tags.trackNumber = 3;
    tags.trackTotal = 12;
    tags.discNumber = 2;
    tags.composer = QStringLiteral("Composer");
    tags.comment = QStringLiteral("A comment");
    tags.lyrics = QStringLiteral("La la");
    return tags;
}

QByteArray pngCover()
{
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==");
}

TEST(AudioTagWriter, Mp3AndM4aReadBackByMutagenTaglibFfprobeAndOurReaderWithTheSoundUnchanged)
{
    QTemporaryDir dir;
    struct SoundCase {
        const char* name;
        QString mime;
        QStringList options;
    };
    // The two MP4 cases differ in layout. With faststart the moov box comes before the audio, so a
    // larger moov moves the audio and its chunk offsets must follow; in late.m4a ffmpeg leaves
    // moov at the end. The old titles check that an existing tag is replaced.
    const QList<SoundCase> cases = {
        { "in.mp3", QStringLiteral("audio/mpeg"),
            { QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-metadata"),
                QStringLiteral("title=Old"), QStringLiteral("-id3v2_version"), QStringLiteral("3") } },
        { "in.m4a", QStringLiteral("audio/mp4"),
            { QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-metadata"), QStringLiteral("title=Old"),
                QStringLiteral("-movflags"), QStringLiteral("+faststart") } },
        { "late.m4a", QStringLiteral("audio/mp4"), { QStringLiteral("-c:a"), QStringLiteral("aac") } },
    };
    const AudioTags tags = sampleTags();
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = makeSound(dir, QString::fromUtf8(c.name), c.options);
        const std::optional<QByteArray> written = embedAudioTags(readFile(in), c.mime, tags, pngCover());
        // ASSERT, since the optional is dereferenced below.
        ASSERT_TRUE(written);
        const QString out = dir.filePath(QStringLiteral("out-") + QString::fromUtf8(c.name));
        writeFile(out, *written);

        EXPECT_EQ(soundMd5(in), soundMd5(out));
        const QJsonObject mutagen = mutagenTags(out);
        EXPECT_EQ(mutagen[u"title"].toString(), *tags.title);
        EXPECT_EQ(mutagen[u"artist"].toString(), *tags.artist);
        EXPECT_EQ(mutagen[u"album"].toString(), *tags.album);
        EXPECT_EQ(mutagen[u"albumartist"].toString(), *tags.albumArtist);
        EXPECT_EQ(mutagen[u"date"].toString(), *tags.date);
        EXPECT_EQ(mutagen[u"genre"].toString(), *tags.genre);
        EXPECT_EQ(mutagen[u"tracknumber"].toString(), u"3/12");
        // Exactly one picture: the cover arrived and was not added twice.
        EXPECT_EQ(mutagen[u"_pictures"].toInt(), 1);

        const QJsonObject probe = QJsonDocument::fromJson(
            run(QStringLiteral("ffprobe"),
                { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                    QStringLiteral("format_tags"), QStringLiteral("-of"), QStringLiteral("json"), out })
                .value_or("{}"))
                                      .object()[u"format"]
                                      .toObject()[u"tags"]
                                      .toObject();
        EXPECT_EQ(probe[u"title"].toString(), *tags.title);
        EXPECT_EQ(probe[u"artist"].toString(), *tags.artist);

        // PELMORA_TAGLIB_DUMP has to expand to a string literal, as QStringLiteral accepts nothing
        // else. The program takes the file's path and prints a JSON object.
        const QJsonObject taglib
            = QJsonDocument::fromJson(run(QStringLiteral(PELMORA_TAGLIB_DUMP), { out }).value_or("{}")).object();
        EXPECT_EQ(taglib[u"title"].toString(), *tags.title);
        EXPECT_EQ(taglib[u"artist"].toString(), *tags.artist);
        EXPECT_EQ(taglib[u"album"].toString(), *tags.album);
        EXPECT_EQ(taglib[u"genre"].toString(), *tags.genre);
        EXPECT_EQ(taglib[u"year"].toInt(), 2001);
        EXPECT_EQ(taglib[u"track"].toInt(), 3);

        const AudioTagExtraction ours = readAudioTags(*written);
        // Comparing the JSON forms covers the whole tag set at once, including fields the outside
        // tools were not asked about, such as the composer, comment and lyrics.
        EXPECT_EQ(ours.tags.toJson(), tags.toJson());
        EXPECT_EQ(ours.coverBytes, pngCover());
    }
}

QByteArray be32(std::uint32_t v)
{
    // Highest byte first: for i = 0 the shift is 24, for i = 3 it is 0. So 18 becomes 00 00 00 12
    // in hex.
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(v >> (24 - 8 * i));
    return out;
}
QByteArray box(const char* type, const QByteArray& content)
{
    // The size counts its own 4 bytes and the 4 of the type. Ten bytes of content give a box of
    // 18. The type must have at least four characters, as exactly four are copied.
    return be32(std::uint32_t(8 + content.size())) + QByteArray(type, 4) + content;
}

// ftyp, moov (one track with an stco pointing into mdat) and mdat, in the order asked.
QByteArray smallMp4(bool moovFirst, const QByteArray& extraMoovChild = {})
{
    const QByteArray ftyp = box("ftyp",
        "M4A \0\0\0\0"
        "M4A ");
    const QByteArray audio = "SOUNDBYTES";
    // The stco content is version and flags, a count of 1 and one 32-bit offset. The offset takes
    // 4 bytes whatever its value, so the length of moov does not depend on it: 168 bytes when
    // there is no extra child.
    const auto moovWith = [&](std::uint32_t offset) {
        const QByteArray stco = box("stco", be32(0) + be32(1) + be32(offset));
        return box("moov",
            box("mvhd", QByteArray(100, '\0')) + box("trak", box("mdia", box("minf", box("stbl", stco))))
                + extraMoovChild);
    };
    const QByteArray mdat = box("mdat", audio);
    if (moovFirst) {
        // The offset depends on the length of the moov that contains it. A first build with offset
        // 0 gives that length, and the second build has the real offset. The last 8 bytes step
        // over the mdat header to the first byte of sound.
        const qsizetype moovLength = moovWith(0).size();
        return ftyp + moovWith(std::uint32_t(ftyp.size() + moovLength + 8)) + mdat;
    }
    // With the audio in front, nothing in moov can move it, so one build is enough.
    return ftyp + mdat + moovWith(std::uint32_t(ftyp.size() + 8));
}

std::uint32_t stcoEntry(const QByteArray& file)
{
    // Steps over the type (4 bytes), then version, flags and count (8 bytes) to the first entry.
    // It takes the first "stco" in the file and relies on there being one. The casts to uint8_t
    // keep bytes of 0x80 and above from being sign-extended into the higher bits.
    const qsizetype at = file.indexOf("stco") + 4 + 8;
    return std::uint32_t(std::uint8_t(file[at])) << 24 | std::uint32_t(std::uint8_t(file[at + 1])) << 16
        | std::uint32_t(std::uint8_t(file[at + 2])) << 8 | std::uint32_t(std::uint8_t(file[at + 3]));
}

TEST(AudioTagWriter, ChunkOffsetsFollowTheMovedAudio)
{
    AudioTags tags;
    tags.title = QStringLiteral("T");
    for (const bool moovFirst : { true, false }) {
        const QByteArray in = smallMp4(moovFirst);
        const QByteArray out = embedMp4Metadata(in, tags, std::nullopt, std::nullopt);
        // Follows the offset as a player would: the ten bytes it points at must be the sound
        // itself.
        EXPECT_EQ(out.mid(qsizetype(stcoEntry(out)), 10), "SOUNDBYTES") << moovFirst;
        // With moov first the new metadata pushes the audio back, so the entry must change. With
        // moov last the audio stays in place and the entry must stay too.
        EXPECT_EQ(stcoEntry(out) == stcoEntry(in), !moovFirst);
        EXPECT_EQ(readAudioTags(out).tags.title, u"T");
    }
}

TEST(AudioTagWriter, UdtaKeepsItsOtherBoxesAndLosesTheOldMeta)
{
    // The meta box has 4 bytes of version and flags before its children, unlike udta, whose
    // children start at once.
    const QByteArray udta = box("udta", box("chpl", "chapters") + box("meta", QByteArray(4, '\0') + box("ilst", {})));
    AudioTags tags;
    tags.artist = QStringLiteral("New");
    const QByteArray out = embedMp4Metadata(smallMp4(true, udta), tags, std::nullopt, std::nullopt);
    EXPECT_TRUE(out.contains("chapters"));
    // One meta means the new one took the place of the old instead of being put beside it. A
    // reader that stops at the first would otherwise find the empty ilst.
    EXPECT_EQ(out.count("meta"), 1);
    EXPECT_EQ(readAudioTags(out).tags.artist, u"New");
}

TEST(AudioTagWriter, BoxesRunningToTheEndOfTheirParentKeepTheNewMetadataOutside)
{
    // A size of 0 means "to the end of the enclosing box": copied as it is, such a box took in the udta or
    // meta put after it, and the tags written could not be read back.
    const QByteArray toEnd = QByteArray(4, '\0');
    // The cases put the open-ended box at each level where something new may follow it: a plain
    // box at the end of moov, udta itself, and a box at the end of udta. smallMp4 puts the extra
    // child last in moov, which a box of size 0 requires.
    const struct {
        const char* name;
        QByteArray moovChild;
        QByteArray kept;
    } cases[] = {
        { "a free box last in moov", toEnd + "free" + "padding", "padding" },
        { "a udta last in moov", toEnd + "udta" + box("chpl", "chapters"), "chapters" },
        { "a box last in udta", box("udta", toEnd + "chpl" + "chapters"), "chapters" },
    };
    AudioTags tags;
    tags.title = QStringLiteral("T");
    tags.artist = QStringLiteral("A");
    for (const auto& c : cases) {
        const QByteArray out = embedMp4Metadata(smallMp4(true, c.moovChild), tags, std::nullopt, std::nullopt);
        EXPECT_EQ(readAudioTags(out).tags, tags) << c.name;
        EXPECT_TRUE(out.contains(c.kept)) << c.name;
        // The offset is checked here too, because writing out a real size or adding a box changes
        // the length of moov.
        EXPECT_EQ(out.mid(qsizetype(stcoEntry(out)), 10), "SOUNDBYTES") << c.name;
    }
}

TEST(AudioTagWriter, RefusedFilesGiveNone)
{
    AudioTags tags;
    tags.title = QStringLiteral("T");
    // A moof box marks a fragmented file, which is refused even though the moov before it is the
    // same one that other tests write to successfully.
    const QByteArray fragmented = smallMp4(true) + box("moof", QByteArray(8, '\0')) + box("mdat", "x");
    EXPECT_EQ(embedAudioTags(fragmented, QStringLiteral("audio/mp4"), tags, std::nullopt), std::nullopt);
    // The same bytes are accepted as audio/mp4 elsewhere, so here it is the MIME type alone that
    // leads to the refusal.
    EXPECT_EQ(embedAudioTags(smallMp4(true), QStringLiteral("audio/x-m4a"), tags, std::nullopt), std::nullopt);
    EXPECT_EQ(embedAudioTags(QByteArray("fLaC"), QStringLiteral("audio/flac"), tags, std::nullopt), std::nullopt);
    QByteArray badSize = smallMp4(true);
    badSize[3] = char(0x7F); // ftyp claims more than the file
    EXPECT_EQ(embedAudioTags(badSize, QStringLiteral("audio/mp4"), tags, std::nullopt), std::nullopt);
    // An MP4 with no moov has nowhere to put the metadata.
    EXPECT_EQ(embedAudioTags(box("ftyp", "M4A "), QStringLiteral("audio/mp4"), tags, std::nullopt), std::nullopt);
}

TEST(AudioTagWriter, StcoPointingPastTheFileStaysInRange)
{
    // An entry past the file is kept shifted like any other, as long as it fits in 32 bits.
    QByteArray in = smallMp4(true);
    const qsizetype at = in.indexOf("stco") + 4 + 8;
    // This entry leaves room for a shift of at most 15: 0xFFFFFFF0 + 16 no longer fits in 32 bits.
    // The title alone is longer than that, and moov comes first, so the audio does move and the
    // writer must give up rather than wrap around to a small offset.
    in.replace(at, 4, be32(0xFFFFFFF0u));
    AudioTags tags;
    tags.title = QStringLiteral("A long enough title to move the audio by more than sixteen bytes");
    EXPECT_EQ(embedAudioTags(in, QStringLiteral("audio/mp4"), tags, std::nullopt), std::nullopt);
}

TEST(AudioTagWriter, NumbersBeyondSixteenBitsAreLeftOutOfMp4)
{
    AudioTags tags;
    // 65537 is 0x10001, so cutting it to 16 bits would silently give track 1. The disc number
    // beside it must still be written.
    tags.trackNumber = 65537;
    tags.discNumber = 2;
    AudioTags total;
    total.trackNumber = 3;
    total.trackTotal = 70000;
    const AudioTags readTrack = readAudioTags(embedMp4Metadata(smallMp4(true), tags, std::nullopt, std::nullopt)).tags;
    EXPECT_EQ(readTrack.trackNumber, std::nullopt);
    EXPECT_EQ(readTrack.discNumber, 2);
    const AudioTags readTotal = readAudioTags(embedMp4Metadata(smallMp4(true), total, std::nullopt, std::nullopt)).tags;
    EXPECT_EQ(readTotal.trackNumber, 3);
    // A total that is too large costs only the total; track 3 stays.
    EXPECT_EQ(readTotal.trackTotal, std::nullopt);
    // ID3 writes numbers as text, so they keep their value.
    EXPECT_EQ(readAudioTags(buildId3v24Tag(tags, std::nullopt, std::nullopt)).tags.trackNumber, 65537);
}

TEST(AudioTagWriter, Id3TagBytes)
{
    AudioTags tags;
    tags.title = QStringLiteral("A");
    // The tag size 0x0C is 12: a 10-byte frame header and a body of 2, the encoding byte 0 for
    // Latin-1 and the letter. With the 10-byte tag header that makes 22, given explicitly because
    // the literal contains zero bytes.
    EXPECT_EQ(buildId3v24Tag(tags, std::nullopt, std::nullopt),
        QByteArray("ID3\x04\0\0\0\0\0\x0C"
                   "TIT2\0\0\0\x02\0\0\0A",
            22));
    tags.title = QStringLiteral("Ā");
    // Ā is U+0100 and has no place in Latin-1, so the body turns to encoding 1: UTF-16 with the
    // byte order mark FF FE, then 00 01 with the low byte first. The first 20 bytes skipped are
    // the tag header and the frame header.
    EXPECT_EQ(buildId3v24Tag(tags, std::nullopt, std::nullopt).mid(20), QByteArray("\x01\xFF\xFE\x00\x01", 5));
    AudioTags year;
    year.year = 1999;
    EXPECT_EQ(buildId3v24Tag(year, std::nullopt, std::nullopt).mid(10, 4), "TDRC");
    EXPECT_EQ(readAudioTags(buildId3v24Tag(year, std::nullopt, std::nullopt)).tags.year, 1999);
}

// One text frame of the given ID3v2 version (2.2 takes three-letter ids) with a Latin-1 body.
QByteArray id3TextFrame(int version, const char* id, const QByteArray& text)
{
    // The leading 0 is the encoding byte for Latin-1 and counts in the size, so "0500" has size 5.
    // Version 2.2 has a 3-byte size, made by dropping the top byte, and no flags; the later
    // versions have 4 bytes of size and 2 of flags.
    const QByteArray body = QByteArray(1, '\0') + text;
    const auto n = std::uint32_t(body.size());
    if (version == 2)
        return QByteArray(id, 3) + be32(n).mid(1) + body;
    return QByteArray(id, 4) + be32(n) + QByteArray(2, '\0') + body; // below 128 bytes, syncsafe too
}

// An ID3v2 tag of the given version around frames of below 128 bytes (whose size is then syncsafe too).
QByteArray id3TagOf(int version, const QByteArray& frames)
{
    // The size in the header leaves out the 10 bytes of the header itself. The two zero bytes
    // after the version are the revision and the flags.
    const auto n = std::uint32_t(frames.size());
    return QByteArrayLiteral("ID3") + char(version) + QByteArray(2, '\0') + be32(n) + frames;
}

// A 128-byte ID3v1 tag whose only field is its year.
QByteArray id3v1WithYear(const char* year)
{
    QByteArray tag = QByteArrayLiteral("TAG") + QByteArray(125, '\0');
    // The year follows "TAG" and the title, artist and album of 30 bytes each: 3 + 90 = 93.
    tag.replace(93, 4, QByteArray(year, 4));
    // The last byte is the genre. 0 would be a real one, Blues, and would show up in the tags
    // read; 0xFF stands for none.
    tag[127] = char(0xFF);
    return tag;
}

TEST(AudioTagWriter, TagsReadFromAFileRewriteIntoTagsThatReadTheSame)
{
    // A person's tags survive a rewrite: what the reader took from a file, written again, reads back whole.
    const struct {
        const char* name;
        QByteArray file;
        const char* read; // the tags read, in their JSON form
    } cases[] = {
        // Years are read from four digits, so a year before 1000 needs its leading zeros when written.
        { "TYER 0500", id3TagOf(3, id3TextFrame(3, "TYER", "0500")), R"({"year":500})" },
        { "TDRC 0005", id3TagOf(4, id3TextFrame(4, "TDRC", "0005")), R"({"year":5})" },
        { "TORY 0999", id3TagOf(3, id3TextFrame(3, "TORY", "0999")), R"({"year":999})" },
        { "ID3v1 year 0021", QByteArray(16, '\x55') + id3v1WithYear("0021"), R"({"year":21})" },
        // A track number 0 reads as none, but the total beside it is kept.
        { "TRCK 0/12", id3TagOf(3, id3TextFrame(3, "TIT2", "T") + id3TextFrame(3, "TRCK", "0/12")),
            R"({"title":"T","trackTotal":12})" },
        { "TRK 00 / 7", id3TagOf(2, id3TextFrame(2, "TRK", "00 / 7")), R"({"trackTotal":7})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AudioTags read = readAudioTags(c.file).tags;
        // Checks the starting point first. Without it, a reader that found nothing would let the
        // comparisons below pass with empty tags on both sides.
        ASSERT_EQ(read.toJson(), decodeJson(c.read, QStringLiteral("the case")));
        EXPECT_EQ(readAudioTags(buildId3v24Tag(read, std::nullopt, std::nullopt)).tags.toJson(), read.toJson());
        EXPECT_EQ(readAudioTags(embedMp4Metadata(smallMp4(true), read, std::nullopt, std::nullopt)).tags.toJson(),
            read.toJson());
    }
}

TEST(AudioTagWriter, EarlyYearsAndTotalsWithoutANumberAsWritten)
{
    AudioTags tags;
    tags.year = 500;
    tags.trackTotal = 12;
    const QByteArray id3 = buildId3v24Tag(tags, std::nullopt, std::nullopt);
    // Each frame is 15 bytes: a 10-byte header and a body of 5, the encoding byte and four
    // characters. The literals are split before "0500" and "0/12" because a digit right after \0
    // would be read as part of an octal escape.
    EXPECT_EQ(id3.mid(10),
        QByteArray("TDRC\0\0\0\x05\0\0\0"
                   "0500"
                   "TRCK\0\0\0\x05\0\0\0"
                   "0/12",
            30));
    const QByteArray mp4 = embedMp4Metadata(smallMp4(true), tags, std::nullopt, std::nullopt);
    // The data box is 0x14 = 20 bytes: 8 of header, 4 of type (1 for UTF-8 text), 4 of locale and
    // 4 of text. The splits after \xA9 and \x14 are needed, since the letters d and a would count
    // as further hex digits.
    EXPECT_TRUE(mp4.contains(QByteArray("\xA9"
                                        "day\0\0\0\x14"
                                        "data\0\0\0\x01\0\0\0\0"
                                        "0500",
        24)));
    // The 8 bytes of value are two unused, the track number, the total and two unused. The number
    // is 0 and the total 0x0C, which says "of 12" without a track.
    EXPECT_TRUE(mp4.contains(QByteArray("trkn\0\0\0\x18"
                                        "data\0\0\0\0\0\0\0\0"
                                        "\0\0\0\0\0\x0C\0\0",
        28)));
    // A number that cannot be written in 16 bits is not written as 0 when only its total could be.
    tags.trackNumber = 70000;
    EXPECT_FALSE(embedMp4Metadata(smallMp4(true), tags, std::nullopt, std::nullopt).contains("trkn"));
}

TEST(AudioTagWriter, EarlyYearsAndTotalsWithoutANumberReadByMutagenAndTaglib)
{
    QTemporaryDir dir;
    AudioTags tags;
    tags.title = QStringLiteral("T");
    tags.year = 500;
    tags.trackTotal = 12;
    const QList<std::pair<QString, QString>> made = {
        { makeSound(dir, QStringLiteral("early.mp3"), { QStringLiteral("-c:a"), QStringLiteral("libmp3lame") }),
            QStringLiteral("audio/mpeg") },
        { makeSound(dir, QStringLiteral("early.m4a"), { QStringLiteral("-c:a"), QStringLiteral("aac") }),
            QStringLiteral("audio/mp4") },
    };
    for (const auto& [path, mime] : made) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<QByteArray> written = embedAudioTags(readFile(path), mime, tags, std::nullopt);
        ASSERT_TRUE(written);
        // The name ends in .tagged, so mutagen has to recognise the format from the content and
        // not from an .mp3 or .m4a ending.
        const QString out = path + QStringLiteral(".tagged");
        writeFile(out, *written);
        const QJsonObject mutagen = mutagenTags(out);
        EXPECT_EQ(mutagen[u"date"].toString(), u"0500");
        EXPECT_EQ(mutagen[u"tracknumber"].toString(), u"0/12");
        const QJsonObject taglib
            = QJsonDocument::fromJson(run(QStringLiteral(PELMORA_TAGLIB_DUMP), { out }).value_or("{}")).object();
        EXPECT_EQ(taglib[u"year"].toInt(), 500);
        // TagLib reports a missing track number as 0, so a total without a number must not look
        // like a track.
        EXPECT_EQ(taglib[u"track"].toInt(), 0);
    }
}

TEST(AudioTagWriter, Mp3LeadingTagsAreAllReplaced)
{
    AudioTags old;
    old.title = QStringLiteral("Old");
    // The length is given because the fourth byte is zero and would end the string there. FF FB
    // opens an MPEG audio frame, which is how the end of the tags can be told from the sound.
    const QByteArray audio("\xFF\xFB\x90\x00soundsound", 14);
    const QByteArray in
        = buildId3v24Tag(old, std::nullopt, std::nullopt) + buildId3v24Tag(old, std::nullopt, std::nullopt) + audio;
    AudioTags tags;
    tags.title = QStringLiteral("New");
    const QByteArray out = embedId3v24Tag(in, tags, std::nullopt, std::nullopt);
    EXPECT_TRUE(out.endsWith(audio));
    // Two tags stand in front of the audio. Replacing only the first would leave a second "ID3"
    // between the new tag and the sound.
    EXPECT_EQ(out.count("ID3"), 1);
    EXPECT_EQ(readAudioTags(out).tags.title, u"New");
}

TEST(AudioTagWriter, FileToFileGivesTheBytesOfTheInMemoryWriterOrNoTarget)
{
    QTemporaryDir dir;
    const AudioTags tags = sampleTags();
    const QList<std::pair<QString, QString>> made = {
        { makeSound(dir, QStringLiteral("a.mp3"), { QStringLiteral("-c:a"), QStringLiteral("libmp3lame") }),
            QStringLiteral("audio/mpeg") },
        { makeSound(dir, QStringLiteral("a.m4a"),
              { QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-movflags"),
                  QStringLiteral("+faststart") }),
            QStringLiteral("audio/mp4") },
    };
    for (const auto& [path, mime] : made) {
        const QString target = path + QStringLiteral(".tagged");
        ASSERT_TRUE(embedAudioTagsInFile(path, target, mime, tags, pngCover()));
        EXPECT_EQ(readFile(target), embedAudioTags(readFile(path), mime, tags, pngCover()));
        // Writing onto the source itself is refused.
        EXPECT_FALSE(embedAudioTagsInFile(path, path, mime, tags, std::nullopt));
    }
    const QString fragmented = makeSound(dir, QStringLiteral("f.m4a"),
        { QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-movflags"),
            QStringLiteral("frag_keyframe+empty_moov") });
    const QByteArray before = readFile(fragmented);
    EXPECT_FALSE(embedAudioTagsInFile(
        fragmented, dir.filePath(QStringLiteral("f.out")), QStringLiteral("audio/mp4"), tags, std::nullopt));
    // A refusal must leave nothing behind: no empty or half-written target, and the source byte
    // for byte as it was.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("f.out"))));
    EXPECT_EQ(readFile(fragmented), before);
}

} // namespace tag_writer_test
} // namespace pelmora
