/*
 * Checks what the audio probe reads out of the bytes of sound files. The main test makes a short
 * stereo file in each format with ffmpeg, asks ffprobe for its figures and expects the probe to
 * agree, so both programs must be installed. The other tests use bytes written by hand for unknown
 * formats, a single MP3 frame and headers that stop too early. The last one makes a real video
 * file, which the probe must refuse.
 */
#include "audio/audio_probe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

std::optional<QByteArray> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waiting also fails when the program could not be started, and it ends after two minutes. The
    // exit status is tested before the exit code because the code means nothing after a crash. The
    // failure is recorded here with the program's own error text, and the empty result lets the
    // caller stop.
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ffprobe's codec name in the probe's words.
QString probeCodecOf(const QString& ffprobeCodec)
{
    // ffprobe puts the sample layout into the name, as in pcm_s16le for WAV and pcm_s16be for
    // AIFF, while the probe says pcm for both.
    return ffprobeCodec.startsWith(u"pcm_") ? QStringLiteral("pcm") : ffprobeCodec;
}

struct Made {
    const char* file;
    const char* options; // ffmpeg output options
    const char* mime;
    qint64 toleranceMs; // how far ffprobe's duration may stand from the header's (see the case)
};

class AudioProbeOracle : public ::testing::TestWithParam<Made> { };

// Files ffmpeg makes, probed by ffprobe: the codec, rate and channels are equal, and the duration too,
// except for Opus, where ffprobe counts the 312 samples (6.5 ms) of pre-skip that the probe takes off.
TEST_P(AudioProbeOracle, FiguresEqualFfprobes)
{
    const Made made = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QString::fromLatin1(made.file));
    // Two mono tones are merged into one stereo stream, so the channel count is not just a default
    // of one. Splitting at spaces works because no single argument contains one.
    QStringList arguments = QStringLiteral("-v error -y -f lavfi -i sine=frequency=440:duration=1.7:sample_rate=44100 "
                                           "-f lavfi -i sine=frequency=660:duration=1.7:sample_rate=44100 "
                                           "-filter_complex [0][1]amerge=inputs=2")
                                .split(u' ');
    // ffmpeg applies output options to the file named after them, so the path has to come last.
    arguments += QString::fromLatin1(made.options).split(u' ', Qt::SkipEmptyParts);
    arguments += path;
    ASSERT_TRUE(run(QStringLiteral("ffmpeg"), arguments));
    const auto json = run(QStringLiteral("ffprobe"),
        QStringLiteral("-v error -show_entries format=duration:stream=codec_name,sample_rate,channels -of json")
                .split(u' ')
            << path);
    ASSERT_TRUE(json);
    const QJsonObject answer = QJsonDocument::fromJson(*json).object();
    const QJsonObject stream = answer[QStringLiteral("streams")].toArray().first().toObject();
    // ffprobe gives seconds as text, for example "1.700000" for 1700 ms. Rounding keeps a product
    // that falls just short of a whole number from losing a millisecond.
    const qint64 oracleMs = qint64(std::llround(
        answer[QStringLiteral("format")].toObject()[QStringLiteral("duration")].toString().toDouble() * 1000));

    // No MIME type is passed, so the probe has only the bytes and the file name to go by.
    const auto probe = probeAudio(readAll(path), QString::fromLatin1(made.file), std::nullopt);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->mime, QString::fromLatin1(made.mime));
    EXPECT_EQ(probe->codec, probeCodecOf(stream[QStringLiteral("codec_name")].toString()));
    // ffprobe writes the sample rate as a JSON string but the channels as a number, so the two are
    // read in different ways.
    EXPECT_EQ(probe->sampleRate, stream[QStringLiteral("sample_rate")].toString().toLongLong());
    EXPECT_EQ(probe->channels, stream[QStringLiteral("channels")].toInt());
    ASSERT_TRUE(probe->durationMs);
    EXPECT_NEAR(double(*probe->durationMs), double(oracleMs), double(made.toleranceMs))
        << probe->toString().toStdString() << " ffprobe " << oracleMs << "ms";
}

// The tolerance is 7 ms for Opus, enough for the 6.5 ms of pre-skip, and zero for the other
// formats. Test names may not contain dots, so "s.wav" becomes "s_wav".
INSTANTIATE_TEST_SUITE_P(Formats, AudioProbeOracle,
    ::testing::Values(Made { "s.wav", "-c:a pcm_s16le", "audio/wav", 0 },
        Made { "s.flac", "-c:a flac", "audio/flac", 0 }, Made { "s.aiff", "-c:a pcm_s16be", "audio/aiff", 0 },
        Made { "s.mp3", "-c:a libmp3lame -b:a 128k", "audio/mpeg", 0 },
        Made { "s.m4a", "-c:a aac -b:a 128k", "audio/mp4", 0 }, Made { "s.ogg", "-c:a libvorbis", "audio/ogg", 0 },
        Made { "s.opus", "-c:a libopus", "audio/ogg", 7 }),
    [](const auto& made) { return QString::fromLatin1(made.param.file).replace(u'.', u'_').toStdString(); });

TEST(AudioProbe, BytesInNoKnownFormatGiveNothingUnlessNamedMp3)
{
    const QByteArray text("plain text, not a sound file at all");
    EXPECT_FALSE(probeAudio(text, QStringLiteral("notes.txt"), std::nullopt));
    EXPECT_FALSE(probeAudio(QByteArray(), QStringLiteral("song.mp3"), std::nullopt));
    EXPECT_FALSE(probeAudio(text, QStringLiteral("song.MP3"), std::nullopt)); // no frame to sync on
    // An MPEG-1 layer III frame header (128 kbit/s, 44.1 kHz, stereo) ahead of zeros.
    QByteArray frame = QByteArray::fromHex("fffb9064") + QByteArray(413, '\0');
    // The name has no ending, so the frame header alone must identify the format. At 128 kbit/s
    // and 44.1 kHz a frame is 144 * 128000 / 44100 = 417 bytes, the 4 of the header and 413 zeros.
    // Its 1152 samples last 26.1 ms, reported as 26.
    const auto probe = probeAudio(frame, QStringLiteral("clip"), std::nullopt);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->toString(), u"AudioProbe(audio/mpeg, mp3, 26ms, 44100Hz, 2ch)");
}

TEST(AudioProbe, TruncatedHeadersKeepTheContainerOnly)
{
    struct Case {
        QByteArray bytes;
        const char* text;
    };
    // Figures the bytes do not give are printed as null instead of being guessed. AIFF and FLAC
    // name their codec from the container alone, while WAV, Ogg and MP4 leave it open. The MP4
    // literal is split after \x10 because the "f" of "ftyp" would otherwise be read as another
    // hexadecimal digit.
    const Case cases[] = {
        { QByteArrayLiteral("RIFF\0\0\0\0WAVE"), "AudioProbe(audio/wav, null, nullms, nullHz, nullch)" },
        { QByteArrayLiteral("FORM\0\0\0\0AIFF"), "AudioProbe(audio/aiff, pcm, nullms, nullHz, nullch)" },
        { QByteArrayLiteral("fLaC"), "AudioProbe(audio/flac, flac, nullms, nullHz, nullch)" },
        { QByteArrayLiteral("OggS"), "AudioProbe(audio/ogg, null, nullms, nullHz, nullch)" },
        { QByteArrayLiteral("\0\0\0\x10"
                            "ftypM4A \0\0\0\0"),
            "AudioProbe(audio/mp4, null, nullms, nullHz, nullch)" },
    };
    for (const auto& c : cases) {
        const auto probe = probeAudio(c.bytes);
        ASSERT_TRUE(probe) << c.text;
        EXPECT_EQ(probe->toString(), QString::fromLatin1(c.text));
    }
}

TEST(AudioProbe, AnMp4WithAVideoTrackIsNoSoundFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("v.mp4"));
    // The file has a real AAC track beside the video, so finding sound in it is not enough to be
    // accepted.
    ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
        QStringLiteral("-v error -y -f lavfi -i color=size=32x32:duration=0.5 -f lavfi -i sine=duration=0.5 "
                       "-c:v mpeg4 -c:a aac -shortest")
                .split(u' ')
            << path));
    // Even a caller that claims audio/mp4 gets nothing: the video track found in the bytes
    // outweighs the given type.
    EXPECT_FALSE(probeAudio(readAll(path), QStringLiteral("v.mp4"), QStringLiteral("audio/mp4")));
}

} // namespace
} // namespace pelmora
