// The media library with the application's own sound tools, over files ffmpeg makes: an attached sound
// file shows its title, artist, duration and cover as ffmpeg wrote them.

#include "platform/media_library.h"

#include "platform_test_files.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::encodedPicture;
using testing::fileBytes;
using testing::waitForTask;

// Runs ffmpeg from the search path and waits for it up to two minutes. A failure is recorded with
// ffmpeg's own error text but does not end the test by itself, so the caller has to assert the
// result.
bool makeWithFfmpeg(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList { QStringLiteral("-v"), QStringLiteral("error") } + arguments);
    // waitForFinished is false after a timeout and also when the program could not be started. The
    // exit code means something only after a normal exit, so the status is checked before it.
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << arguments.join(u' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// The extension in name does three jobs: ffmpeg picks the container by it, the import sees it as
// the file's name, and it becomes the name of the test case.
struct AttachedSoundCase {
    const char* name; // the attached file's name
    // Split at single spaces without regard to quotes, so no option here may contain a space.
    const char* options; // ffmpeg's output options
    const char* mimeType;
    const char* codec;
    bool withCover; // the container carries the cover ffmpeg embeds
};

const AttachedSoundCase attachedSoundCases[] = {
    { "Night Drive.mp3", "-c:a libmp3lame -id3v2_version 3", "audio/mpeg", "mp3", true },
    { "Night Drive.flac", "-c:a flac", "audio/flac", "flac", true },
    { "Night Drive.m4a", "-c:a aac", "audio/mp4", "aac", true },
    { "Night Drive.ogg", "-c:a libvorbis", "audio/ogg", "vorbis", false },
    { "Night Drive.opus", "-c:a libopus", "audio/ogg", "opus", false },
    { "Night Drive.wav", "-c:a pcm_s16le", "audio/wav", "pcm", false },
};

struct MediaLibrarySoundTest : ::testing::TestWithParam<AttachedSoundCase> {
    QTemporaryDir dir;
    std::shared_ptr<AppStorage> storage = waitForTask(openAppStorage(dir.filePath(QStringLiteral("data"))));
};

TEST_P(MediaLibrarySoundTest, AnAttachedSoundFileShowsItsTagsDurationAndCover)
{
    const AttachedSoundCase& sound = GetParam();
    const QString cover = dir.filePath(QStringLiteral("cover.png"));
    const QByteArray coverBytes = encodedPicture(16, 16, "PNG");
    {
        // The inner scope closes the file, which flushes it, before ffmpeg opens it as an input.
        QFile file(cover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(coverBytes);
    }
    const QString output = dir.filePath(QString::fromUtf8(sound.name));
    // Input 0 is a generated tone of two seconds. The cover, where there is one, becomes input 1;
    // both are then mapped by hand, because one explicit map turns off ffmpeg's own choice of
    // streams.
    QStringList arguments { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:duration=2") };
    if (sound.withCover)
        arguments << QStringLiteral("-i") << cover << QStringLiteral("-map") << QStringLiteral("0:a")
                  << QStringLiteral("-map") << QStringLiteral("1:v") << QStringLiteral("-c:v") << QStringLiteral("png")
                  << QStringLiteral("-disposition:v") << QStringLiteral("attached_pic");
    // These options follow the inputs and precede the output name, which is the place where ffmpeg
    // applies them to the output.
    arguments << QString::fromUtf8(sound.options).split(u' ') << QStringLiteral("-metadata")
              << QStringLiteral("title=Night Drive") << QStringLiteral("-metadata") << QStringLiteral("artist=Kavinsky")
              << QStringLiteral("-y") << output;
    ASSERT_TRUE(makeWithFfmpeg(arguments));

    // The real prober and tag reader are passed in here, so type, codec, duration and tags are
    // read from the encoded file and not supplied by the test.
    MediaLibrary library(storage, MediaLibrary::soundFileProber(), MediaLibrary::soundFileTagReader());
    const MediaAttachment attached = waitForTask(library.importBytes(fileBytes(output), QString::fromUtf8(sound.name)));
    EXPECT_EQ(attached.mimeType, QString::fromUtf8(sound.mimeType));
    EXPECT_EQ(attached.extras->audioCodec, QString::fromUtf8(sound.codec));
    ASSERT_TRUE(attached.durationMs);
    // Allows 1920 to 2080 ms: lossy encoders work in whole frames and may pad the sound, so the
    // length is not exactly two seconds.
    EXPECT_NEAR(double(*attached.durationMs), 2000.0, 80.0);
    ASSERT_TRUE(attached.extras->audioTags);
    EXPECT_EQ(attached.extras->audioTags->title, QStringLiteral("Night Drive"));
    EXPECT_EQ(attached.extras->audioTags->artist, QStringLiteral("Kavinsky"));
    if (sound.withCover) {
        ASSERT_TRUE(attached.extras->audioTags->coverPath);
        // ffmpeg writes the picture anew: the pixels are the judge, not the bytes.
        EXPECT_EQ(
            QImage::fromData(fileBytes(*attached.extras->audioTags->coverPath)).convertToFormat(QImage::Format_RGB32),
            QImage::fromData(coverBytes).convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(attached.extras->audioTags->coverMimeType, QStringLiteral("image/png"));
    }
}

// Takes what follows the last dot, so Night Drive.mp3 gives mp3. GoogleTest wants unique names
// without spaces or dots; a second case with the same extension would clash.
std::string attachedSoundCaseName(const ::testing::TestParamInfo<AttachedSoundCase>& soundCase)
{
    return QString::fromUtf8(soundCase.param.name).section(u'.', -1).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MediaLibrarySoundTest, ::testing::ValuesIn(attachedSoundCases), attachedSoundCaseName);

} // namespace
} // namespace pelmora
