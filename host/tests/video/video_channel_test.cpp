/*
 * Calls the video channel by method name and argument map, as the application would, and judges
 * the results with other tools. Helpers run the ffmpeg and ffprobe programs to make small inputs
 * from generated pictures and tones and to measure the files that the channel wrote. The fixture
 * holds one temporary folder, one channel and the list that its handler fills with progress
 * reports. Most calls are waited for at once, while the tests on cancelling and on job order keep
 * several steps between starting a task and waiting for it. Tests of failing jobs also compare the
 * folder's listing before and after, to see that nothing half-made stays.
 */
#include "video_channel.h"

#include "wait_for.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

namespace pelmora::host {
namespace {

using testing::waitForTask;

// Runs ffmpeg or ffprobe and gives what it printed; a failure fails the test.
QByteArray run(const char* program, const QStringList& arguments)
{
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a
    // failure the caller still goes on, with whatever was printed.
    QProcess process;
    process.start(QString::fromUtf8(program), arguments);
    EXPECT_TRUE(process.waitForFinished(testing::processHangLimitMs));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Makes a test video with ffmpeg's own sources: `video` and `audio` are lavfi source descriptions.
QString makeMedia(
    const QDir& dir, const QString& name, const QString& video, const QString& audio, const QStringList& extra = {})
{
    // "-y" overwrites without asking, since nobody is there to answer a question.
    QStringList arguments { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y") };
    // An empty description leaves that input out, which gives a silent video or a file with sound
    // only.
    if (!video.isEmpty())
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << video;
    if (!audio.isEmpty())
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << audio;
    // ffmpeg applies options to the file named after them, so `extra` follows the inputs and
    // shapes the output. "-shortest" ends the file with its shorter stream.
    arguments << extra << QStringLiteral("-shortest") << dir.filePath(name);
    run(PELMORA_FFMPEG, arguments);
    return dir.filePath(name);
}

// The same file with a display matrix that turns it by `degrees` (the old "rotate" tag, which FFmpeg 5.1
// writes only when it copies the stream).
QString turned(const QDir& dir, const QString& path, int degrees, const QString& name)
{
    // Copying leaves the stored pictures and their size untouched; only the turn is added. `name`
    // must differ from the input's name, because ffmpeg cannot write over the file it reads.
    run(PELMORA_FFMPEG,
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), path,
            QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
            QStringLiteral("rotate=%1").arg(degrees), dir.filePath(name) });
    return dir.filePath(name);
}

// For example testVideo(320, 240, 2) gives "testsrc=size=320x240:rate=25:duration=2", which is 50
// pictures.
QString testVideo(int width, int height, double seconds, int rate = 25)
{
    return QStringLiteral("testsrc=size=%1x%2:rate=%3:duration=%4").arg(width).arg(height).arg(rate).arg(seconds);
}

QString tone(double seconds)
{
    return QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds);
}

// What ffprobe reads of a file: its streams by kind, the format, and the counted video frames.
struct Probed {
    // A stream that the file does not have stays an empty object, and the tests ask isEmpty() to
    // find that out.
    QJsonObject video;
    QJsonObject audio;
    QJsonObject format;
    // ffprobe writes the duration and the frame count as JSON strings, so they go through
    // toString() first; a direct number conversion would give 0.
    double duration() const { return format.value(QStringLiteral("duration")).toString().toDouble(); }
    int frames() const { return video.value(QStringLiteral("nb_read_frames")).toString().toInt(); }
    // Takes the turn from the first side data entry that has one; other kinds of side data are
    // passed over. No entry means not turned.
    int rotation() const
    {
        for (const QJsonValue& data : video.value(QStringLiteral("side_data_list")).toArray()) {
            if (data.toObject().contains(QStringLiteral("rotation")))
                return data.toObject().value(QStringLiteral("rotation")).toInt();
        }
        return 0;
    }
};

// "-count_frames" makes ffprobe decode the whole file, so the count is of pictures that are really
// there and not of what the header says.
Probed probed(const QString& path)
{
    const QByteArray json = run(PELMORA_FFPROBE,
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"), QStringLiteral("-of"),
            QStringLiteral("json"), QStringLiteral("-show_streams"), QStringLiteral("-show_format"), path });
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    Probed result;
    for (const QJsonValue& stream : root.value(QStringLiteral("streams")).toArray()) {
        // Whatever is not video lands in `audio`, and a later stream of the same kind replaces an
        // earlier one. That fits files with at most one stream of each.
        const QString kind = stream.toObject().value(QStringLiteral("codec_type")).toString();
        (kind == u"video" ? result.video : result.audio) = stream.toObject();
    }
    result.format = root.value(QStringLiteral("format")).toObject();
    return result;
}

QString codec(const QJsonObject& stream)
{
    return stream.value(QStringLiteral("codec_name")).toString();
}

// Works for values that ffprobe writes as JSON numbers, such as width and height. For a string
// value such as "bit_rate", or a missing key, it gives 0.
int intOf(const QJsonObject& stream, const char* key)
{
    return stream.value(QLatin1String(key)).toInt();
}

// The mean loudness of a file's decoded sound, as ffmpeg's volumedetect measures it.
double meanVolume(const QString& path)
{
    // volumedetect reports in the log on standard error, so run(), which returns standard output,
    // does not fit here. The log level is left alone too, because "-v error" would hide the
    // report.
    QProcess process;
    process.start(QString::fromUtf8(PELMORA_FFMPEG),
        { QStringLiteral("-hide_banner"), QStringLiteral("-i"), path, QStringLiteral("-vn"), QStringLiteral("-af"),
            QStringLiteral("volumedetect"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-") });
    EXPECT_TRUE(process.waitForFinished(testing::processHangLimitMs));
    const QString log = QString::fromUtf8(process.readAllStandardError());
    const qsizetype at = log.indexOf(QStringLiteral("mean_volume: "));
    EXPECT_GE(at, 0) << log.toStdString();
    // "mean_volume: " is 13 characters long; from "mean_volume: -21.3 dB" the part up to the next
    // space is "-21.3".
    return log.mid(at + 13).section(QLatin1Char(' '), 0, 0).toDouble();
}

// The MD5 of a file's decoded sound (ffmpeg's md5 muxer).
QByteArray soundMd5(const QString& path)
{
    // The sum is over the decoded samples and not over the file. Sound that was copied into
    // another file keeps its sum, while encoding it again changes the samples.
    return run(PELMORA_FFMPEG,
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
            QStringLiteral("0:a"), QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-") })
        .trimmed();
}

// The buffer writes straight into `png`, so the bytes are complete once save returns.
QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray pngFilled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return pngOf(image);
}

// A channel error as a plain value, so a test can look at its code and message after the call has
// ended. An error without a message gives an empty one.
struct Failure {
    QString code;
    QString message;
};

// The failure a call ends with, or none when it succeeded.
std::optional<Failure> failureOf(VideoChannel& channel, const QString& method, const QVariantMap& arguments)
{
    // Only the channel's own error becomes a value; any other exception goes on and fails the
    // test.
    try {
        waitForTask(channel.invokeMethod(method, arguments));
        return std::nullopt;
    } catch (const HostChannelError& error) {
        return Failure { error.code(), error.hostMessage().value_or(QString()) };
    }
}

// For calls that are expected to succeed: an error is not caught here and ends the test.
QVariant call(VideoChannel& channel, const QString& method, const QVariantMap& arguments = {})
{
    return waitForTask(channel.invokeMethod(method, arguments));
}

// Sorted by name, so that two listings of the same files compare equal.
QStringList filesIn(const QDir& dir)
{
    return dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// `folder` is built from `dir`, so `dir` has to come first. Members go in reverse order, so the
// channel is gone before the temporary folder is removed.
class VideoChannelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QDir folder { dir.path() };
    VideoChannel channel { QStringLiteral(PELMORA_VIDEO_MODULE) };
    QList<QVariantMap> progress;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Keeps the reports in the order in which they arrive, which the tests on rising progress
        // and on job order rely on. Other calls from the channel are answered with nothing and not
        // recorded.
        channel.setMethodCallHandler([this](const QString& method, const QVariant& arguments) -> QCoro::Task<QVariant> {
            if (method == u"progress")
                progress << arguments.toMap();
            co_return QVariant();
        });
    }

    // The id 7 is what the tests look for in progress reports and pass to "cancel". `maxSide`
    // bounds the longer side: with 320, a 640x480 video becomes 320x240.
    QVariantMap transcodeArguments(const QString& input, const QString& output, int maxSide = 320)
    {
        return { { QStringLiteral("id"), 7 }, { QStringLiteral("inputPath"), input },
            { QStringLiteral("outputPath"), output }, { QStringLiteral("videoBitrate"), 400000 },
            { QStringLiteral("audioBitrate"), 96000 }, { QStringLiteral("maxSide"), maxSide } };
    }
};

TEST_F(VideoChannelTest, SaysWhatItCanMake)
{
    // QVariants compare by value and the list also by order, so "mp3" has to come first.
    EXPECT_EQ(call(channel, QStringLiteral("isSupported")), QVariant(true));
    EXPECT_EQ(call(channel, QStringLiteral("audioFormats")),
        QVariant(QVariantList { QStringLiteral("mp3"), QStringLiteral("m4a") }));
}

TEST_F(VideoChannelTest, ProbeReadsSizeTurnLengthAndSound)
{
    // Width and height are those of the stored picture, before any turn; a video turned by a
    // quarter still says 320x240 and leaves the turning to `rotation`.
    struct Case {
        const char* name;
        QString video;
        QString audio;
        QStringList extra;
        int turn; // the "rotate" tag written, 0 for none
        int width, height, rotation;
        bool hasAudio;
    };
    const QList<Case> cases {
        { "plain.mp4", testVideo(320, 240, 2), {}, {}, 0, 320, 240, 0, false },
        { "sound.mp4", testVideo(320, 240, 2), tone(2), {}, 0, 320, 240, 0, true },
        // FFmpeg writes the tag's 90 as a quarter turn counter-clockwise, which players undo clockwise.
        { "turned.mp4", testVideo(320, 240, 2), {}, {}, 90, 320, 240, 270, false },
        { "turned-back.mp4", testVideo(320, 240, 2), {}, {}, 270, 320, 240, 90, false },
        { "upside.mov", testVideo(320, 240, 2), tone(2), {}, 180, 320, 240, 180, true },
        { "deep.mp4", testVideo(320, 240, 2), {},
            { QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p10le"), QStringLiteral("-c:v"),
                QStringLiteral("libx264") },
            0, 320, 240, 0, false },
    };
    // The first file gets the "made-" prefix so that turned() can write the case's own name beside
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString path
            = makeMedia(folder, QStringLiteral("made-") + QString::fromUtf8(c.name), c.video, c.audio, c.extra);
        if (c.turn)
            path = turned(folder, path, c.turn, QString::fromUtf8(c.name));
        const Probed oracle = probed(path);
        const QVariantMap facts = call(channel, QStringLiteral("probe"), { { QStringLiteral("path"), path } }).toMap();
        EXPECT_EQ(facts.value(QStringLiteral("width")).toInt(), c.width);
        EXPECT_EQ(facts.value(QStringLiteral("height")).toInt(), c.height);
        EXPECT_EQ(facts.value(QStringLiteral("rotation")).toInt(), c.rotation);
        // ffprobe gives the turn counter-clockwise.
        EXPECT_EQ((360 - oracle.rotation()) % 360, c.rotation);
        // ffprobe gives seconds and the channel milliseconds; one millisecond is left for
        // rounding.
        EXPECT_NEAR(facts.value(QStringLiteral("durationMs")).toDouble(), oracle.duration() * 1000, 1);
        EXPECT_EQ(facts.value(QStringLiteral("hasAudio")).toBool(), c.hasAudio);
    }
}

TEST_F(VideoChannelTest, RefusesWhatIsNotAVideo)
{
    // Made without "faststart", so ffmpeg puts the index at the end of the file; the first third,
    // used below, has none.
    const QString whole = makeMedia(folder, QStringLiteral("whole.mp4"), testVideo(320, 240, 2), tone(2));
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // The file is closed when the lambda returns, so the channel reads all of the content.
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::red);
    photo.save(folder.filePath(QStringLiteral("photo.jpg")), "JPEG");
    // Saved as a JPEG and only then renamed: the ending says video, so the refusal has to come
    // from the content.
    QFile::rename(folder.filePath(QStringLiteral("photo.jpg")), folder.filePath(QStringLiteral("photo.mp4")));
    const QStringList inputs {
        write(QStringLiteral("cut.mp4"), bytes.left(bytes.size() / 3)),
        folder.filePath(QStringLiteral("photo.mp4")),
        makeMedia(folder, QStringLiteral("sound-only.m4a"), {}, tone(1)),
        write(QStringLiteral("empty.mp4"), {}),
        folder.filePath(QStringLiteral("missing.mp4")),
    };
    // The same inputs go to "probe" and to "transcode", which must refuse them with the same code,
    // even for a file that is empty or missing.
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        const auto probe = failureOf(channel, QStringLiteral("probe"), { { QStringLiteral("path"), input } });
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->code, QStringLiteral("probe"));
        // Taken anew for each input, just before the job, so a difference can only come from this
        // transcode.
        const QStringList before = filesIn(folder);
        const auto job = failureOf(channel, QStringLiteral("transcode"),
            transcodeArguments(input, folder.filePath(QStringLiteral("out.mp4"))));
        ASSERT_TRUE(job);
        EXPECT_EQ(job->code, QStringLiteral("probe"));
        EXPECT_EQ(job->message, QStringLiteral("PELMORA could not read this video."));
        // Neither the output nor a temporary file may stay behind.
        EXPECT_EQ(filesIn(folder), before);
    }
}

TEST_F(VideoChannelTest, AVideoCutShortFailsInsteadOfMakingAShorterOne)
{
    // Its index comes first, so the start can still be read and played.
    const QString whole = makeMedia(folder, QStringLiteral("whole.mp4"), testVideo(320, 240, 4), tone(4),
        { QStringLiteral("-movflags"), QStringLiteral("+faststart") });
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    QFile cut(folder.filePath(QStringLiteral("cut.mp4")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The first half keeps the index, which still promises four seconds, but loses the later
    // pictures and sound. A job that took the end of the data for the end of the video would
    // succeed with a shorter copy.
    cut.write(bytes.left(bytes.size() / 2));
    // Closed by hand because `cut` lives on to the end of the test; without this, bytes could
    // still wait in its buffer while the channel reads.
    cut.close();
    const QStringList before = filesIn(folder);
    const auto failure = failureOf(channel, QStringLiteral("transcode"),
        transcodeArguments(cut.fileName(), folder.filePath(QStringLiteral("out.mp4"))));
    ASSERT_TRUE(failure);
    // The fault lies in the input, so the code is the one for an unreadable video, not the one for
    // a failed write.
    EXPECT_EQ(failure->code, QStringLiteral("probe"));
    EXPECT_EQ(filesIn(folder), before);
}

TEST_F(VideoChannelTest, TranscodeShrinksAndKeepsTimingTurnAndSound)
{
    // Here width and height are what the output should have, again as stored before the turn.
    struct Case {
        const char* name;
        QString video;
        QString audio;
        QStringList extra;
        int turn;
        int maxSide, width, height;
        bool soundKept = false; // sound within the bit rate asked for is copied, not encoded again
    };
    // "loud.mp4" is made with 256k sound, over the 96000 asked for, so its sound must be encoded
    // again. "turned.mp4" goes from 480x320 to 240x160, half of each side. In "uneven.mkv" each
    // picture after number 30 comes half a second later: picture 30 is at 1.0 s and picture 31 at
    // 31/30 + 0.5, about 1.53 s. "vfr" keeps ffmpeg from filling that gap with repeated pictures.
    const QList<Case> cases {
        { "sound.mp4", testVideo(640, 480, 2), tone(2), {}, 0, 320, 320, 240, true },
        { "loud.mp4", testVideo(640, 480, 2), tone(2), { QStringLiteral("-b:a"), QStringLiteral("256k") }, 0, 320, 320,
            240 },
        { "deep.mp4", testVideo(640, 480, 2), tone(2),
            { QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p10le"), QStringLiteral("-c:v"),
                QStringLiteral("libx264") },
            0, 320, 320, 240, true },
        { "turned.mp4", testVideo(480, 320, 2), tone(2), {}, 90, 240, 240, 160, true },
        // Already small enough: the size stays.
        { "small.mp4", testVideo(320, 240, 2), {}, {}, 0, 1280, 320, 240 },
        // Pictures at uneven times.
        { "uneven.mkv",
            QStringLiteral("testsrc=size=320x240:rate=30:duration=2,setpts='N/30/TB+if(gt(N,30),0.5/TB,0)'"), {},
            { QStringLiteral("-vsync"), QStringLiteral("vfr") }, 0, 320, 320, 240 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString input
            = makeMedia(folder, QStringLiteral("made-") + QString::fromUtf8(c.name), c.video, c.audio, c.extra);
        if (c.turn)
            input = turned(folder, input, c.turn, QString::fromUtf8(c.name));
        const QString output = folder.filePath(QStringLiteral("out-%1.mp4").arg(QString::fromUtf8(c.name)));
        // The list is shared by all cases; reports left from the case before would break the check
        // that progress only rises.
        progress.clear();
        EXPECT_FALSE(failureOf(channel, QStringLiteral("transcode"), transcodeArguments(input, output, c.maxSide)));
        const Probed in = probed(input);
        const Probed out = probed(output);
        EXPECT_EQ(codec(out.video), QStringLiteral("h264"));
        EXPECT_EQ(intOf(out.video, "width"), c.width);
        EXPECT_EQ(intOf(out.video, "height"), c.height);
        // The pictures keep their stored direction and the turn goes along as data. If they were
        // turned upright as well, players would turn them twice.
        EXPECT_EQ(out.rotation(), in.rotation());
        // No picture is dropped or doubled, not even where the times are uneven.
        EXPECT_EQ(out.frames(), in.frames());
        EXPECT_NEAR(out.duration(), in.duration(), 0.1);
        EXPECT_EQ(out.audio.isEmpty(), in.audio.isEmpty());
        if (!in.audio.isEmpty()) {
            EXPECT_EQ(codec(out.audio), QStringLiteral("aac"));
            EXPECT_NEAR(meanVolume(output), meanVolume(input), 1.0);
            // Checked both ways: copied sound must have the same sum, and sound encoded again a
            // different one.
            EXPECT_EQ(soundMd5(output) == soundMd5(input), c.soundKept);
            // An encoder does not hit a bit rate exactly, so a tenth more is allowed: 96000 * 1.1
            // = 105600.
            EXPECT_LE(out.audio.value(QStringLiteral("bit_rate")).toString().toInt(), 96000 * 1.1);
        }
        // Waits for a first report, since the loop below would pass on an empty list without
        // checking anything.
        ASSERT_TRUE(testing::waitUntil([&] { return !progress.isEmpty(); }));
        // Below zero, so that a first report of 0.0 still counts as rising. Two equal reports in a
        // row fail.
        double last = -1;
        for (const QVariantMap& report : progress) {
            EXPECT_EQ(report.value(QStringLiteral("id")).toInt(), 7);
            const double fraction = report.value(QStringLiteral("progress")).toDouble();
            EXPECT_GT(fraction, last);
            EXPECT_LE(fraction, 1.0);
            last = fraction;
        }
    }
}

TEST_F(VideoChannelTest, AShrinkWithNoSoundToSpendMakesASilentCopy)
{
    struct Case {
        const char* name;
        QString audio;
    };
    // The first input has no sound to begin with, the second has some that must be dropped; both
    // must give a file without a sound stream.
    const Case cases[] = { { "silent.mp4", {} }, { "with-sound.mp4", tone(2) } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = makeMedia(
            folder, QStringLiteral("made-") + QString::fromUtf8(c.name), testVideo(640, 480, 2), c.audio, {});
        const QString output = folder.filePath(QStringLiteral("out-%1.mp4").arg(QString::fromUtf8(c.name)));
        QVariantMap arguments = transcodeArguments(input, output);
        // Zero is a request for no sound and not a bit rate that is too low.
        arguments.insert(QStringLiteral("audioBitrate"), 0);
        EXPECT_FALSE(failureOf(channel, QStringLiteral("transcode"), arguments));
        const Probed out = probed(output);
        EXPECT_EQ(intOf(out.video, "width"), 320);
        EXPECT_TRUE(out.audio.isEmpty());
    }
    // A bitrate too low to carry any sound is still refused.
    const QString input = makeMedia(folder, QStringLiteral("made-low.mp4"), testVideo(640, 480, 2), tone(2), {});
    QVariantMap arguments = transcodeArguments(input, folder.filePath(QStringLiteral("out-low.mp4")));
    // Not zero, so it asks for sound; the job must be refused and may not quietly give a silent
    // copy.
    arguments.insert(QStringLiteral("audioBitrate"), 4000);
    const auto failure = failureOf(channel, QStringLiteral("transcode"), arguments);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, QStringLiteral("The bitrate is too low."));
}

TEST_F(VideoChannelTest, CancelStopsTheJobAndLeavesNoFile)
{
    // Twenty seconds, so that the job is still at work when the cancel reaches it.
    const QString input = makeMedia(folder, QStringLiteral("long.mp4"), testVideo(640, 480, 20), tone(20));
    const QStringList before = filesIn(folder);
    // Started but not waited for, so the test can go on while the job runs.
    auto job = channel.invokeMethod(
        QStringLiteral("transcode"), transcodeArguments(input, folder.filePath(QStringLiteral("out.mp4")), 640));
    // The first report proves that the job has begun. Without this wait, the cancel could meet a
    // job that has not started, which is another case.
    ASSERT_TRUE(testing::waitUntil([&] { return !progress.isEmpty(); }));
    // True says that a job with this id was found.
    EXPECT_EQ(call(channel, QStringLiteral("cancel"), { { QStringLiteral("id"), 7 } }), QVariant(true));
    try {
        // A QCoro task can be moved but not copied, so it is handed over. The job's error comes
        // out of this wait and not out of the cancel call.
        waitForTask(std::move(job));
        ADD_FAILURE() << "the job went on";
    } catch (const HostChannelError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("cancelled"));
    }
    EXPECT_EQ(filesIn(folder), before);
    // Nothing runs now; a job not known is not cancelled.
    EXPECT_EQ(call(channel, QStringLiteral("cancel"), { { QStringLiteral("id"), 7 } }), QVariant(false));
}

TEST_F(VideoChannelTest, JobsRunOneAtATimeInTheirOrder)
{
    const QString input = makeMedia(folder, QStringLiteral("in.mp4"), testVideo(320, 240, 2), tone(2));
    auto first = transcodeArguments(input, folder.filePath(QStringLiteral("first.mp4")));
    auto second = transcodeArguments(input, folder.filePath(QStringLiteral("second.mp4")));
    auto third = transcodeArguments(input, folder.filePath(QStringLiteral("third.mp4")));
    // The argument maps all start with id 7; each job needs its own so that cancel and the reports
    // can tell them apart.
    first[QStringLiteral("id")] = 1;
    second[QStringLiteral("id")] = 2;
    third[QStringLiteral("id")] = 3;
    // All three are started before any is waited for, so the later two have to queue behind the
    // first.
    auto one = channel.invokeMethod(QStringLiteral("transcode"), first);
    auto two = channel.invokeMethod(QStringLiteral("transcode"), second);
    auto three = channel.invokeMethod(QStringLiteral("transcode"), third);
    // The second is still waiting: cancelled, it never starts.
    EXPECT_EQ(call(channel, QStringLiteral("cancel"), { { QStringLiteral("id"), 2 } }), QVariant(true));
    // The waits follow the order of the calls. The second task keeps its error until it is waited
    // for here.
    waitForTask(std::move(one));
    try {
        waitForTask(std::move(two));
        ADD_FAILURE() << "the cancelled job ran";
    } catch (const HostChannelError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("cancelled"));
    }
    waitForTask(std::move(three));
    // The ids of all reports in the order they came. Something like 1, 1, 3, 3 is sorted, while
    // two jobs running at once could give 1, 3, 1.
    QList<int> order;
    for (const QVariantMap& report : progress)
        order << report.value(QStringLiteral("id")).toInt();
    // An empty list also counts as sorted, so there must be at least one report.
    ASSERT_FALSE(order.isEmpty());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_FALSE(order.contains(2));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("first.mp4"))));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("second.mp4"))));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("third.mp4"))));
}

TEST_F(VideoChannelTest, RefusesCallsItCannotUse)
{
    // A good video, so that a refusal comes from the arguments and not from a file that cannot be
    // read.
    const QString input = makeMedia(folder, QStringLiteral("in.mp4"), testVideo(320, 240, 1), {});
    const QString output = folder.filePath(QStringLiteral("out.mp4"));
    auto noId = transcodeArguments(input, output);
    noId.remove(QStringLiteral("id"));
    auto textId = transcodeArguments(input, output);
    // A QVariant would turn the text "7" into a number without complaint, so this shows that the
    // type itself is checked.
    textId[QStringLiteral("id")] = QStringLiteral("7");
    auto noInput = transcodeArguments(input, output);
    noInput.remove(QStringLiteral("inputPath"));
    // Among the cases are an output path equal to the input, which would destroy the source while
    // it is read, a format that "audioFormats" does not offer, and picture bytes that are no
    // picture.
    const QList<std::pair<QString, QVariantMap>> calls {
        { QStringLiteral("transcode"), noId },
        { QStringLiteral("transcode"), textId },
        { QStringLiteral("transcode"), noInput },
        { QStringLiteral("transcode"), transcodeArguments(input, input) },
        { QStringLiteral("probe"), {} },
        { QStringLiteral("transcodeAudio"),
            { { QStringLiteral("id"), 1 }, { QStringLiteral("inputPath"), input },
                { QStringLiteral("outputPath"), folder.filePath(QStringLiteral("out.ogg")) },
                { QStringLiteral("format"), QStringLiteral("ogg") } } },
        { QStringLiteral("audioVideo"),
            { { QStringLiteral("id"), 1 }, { QStringLiteral("audioPath"), input },
                { QStringLiteral("outputPath"), output }, { QStringLiteral("imagePng"), QByteArray("not a picture") },
                { QStringLiteral("frameWidth"), 320 }, { QStringLiteral("frameHeight"), 320 },
                { QStringLiteral("frameRate"), 5 } } },
        { QStringLiteral("framesVideo"),
            { { QStringLiteral("id"), 1 }, { QStringLiteral("framePaths"), QVariantList { input } },
                { QStringLiteral("frameCounts"), QVariantList { 3601 } }, { QStringLiteral("outputPath"), output },
                { QStringLiteral("frameWidth"), 320 }, { QStringLiteral("frameHeight"), 240 } } },
        { QStringLiteral("compose"),
            { { QStringLiteral("id"), 1 }, { QStringLiteral("inputPath"), input },
                { QStringLiteral("outputPath"), output }, { QStringLiteral("overlayPng"), pngFilled(16, 16, Qt::red) },
                { QStringLiteral("frameWidth"), 15 }, { QStringLiteral("frameHeight"), 640 },
                { QStringLiteral("videoLeft"), 0 }, { QStringLiteral("videoTop"), 0 },
                { QStringLiteral("videoWidth"), 15 }, { QStringLiteral("videoHeight"), 640 } } },
    };
    const QStringList before = filesIn(folder);
    for (const auto& [method, arguments] : calls) {
        SCOPED_TRACE(method.toStdString());
        const auto failure = failureOf(channel, method, arguments);
        ASSERT_TRUE(failure);
        // "invalid" marks a call that was wrong in itself, apart from "probe" for an unreadable
        // video and "write" for an output that could not be written.
        EXPECT_EQ(failure->code, QStringLiteral("invalid"));
        EXPECT_FALSE(failure->message.isEmpty());
    }
    // One comparison after all the calls is enough, since none of them may create a file.
    EXPECT_EQ(filesIn(folder), before);
}

TEST_F(VideoChannelTest, AFullDiskFailsTheJobAndLeavesNoFile)
{
    // Made before the limit is set, because child processes inherit it and ffmpeg would run into
    // it as well.
    const QString input = makeMedia(folder, QStringLiteral("in.mp4"), testVideo(640, 480, 4), tone(4));
    const QStringList before = filesIn(folder);
    // Files of this process may grow to 100 kB only, as on a disk that fills up.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A write past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead, and the channel can report it.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, to 102400 bytes. The hard limit stays, so the process may
    // raise the soft one again afterwards.
    small.rlim_cur = 100 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto arguments = transcodeArguments(input, folder.filePath(QStringLiteral("out.mp4")), 640);
    // Four seconds at 4000000 bits per second allow about 2 MB, far more than the limit.
    arguments[QStringLiteral("videoBitrate")] = 4000000;
    const auto failure = failureOf(channel, QStringLiteral("transcode"), arguments);
    // Limit and signal are restored before the first assertion, since ASSERT_TRUE leaves the test
    // on failure and later tests would then run under the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, QStringLiteral("write"));
    EXPECT_EQ(filesIn(folder), before);
}

TEST_F(VideoChannelTest, FrameIsUprightAndFitted)
{
    // Stored as 320x240 and turned by a quarter, the video is 240x320 upright; fitted into 160
    // that gives 120x160.
    const QString input = turned(folder, makeMedia(folder, QStringLiteral("in.mp4"), testVideo(320, 240, 2), {}), 90,
        QStringLiteral("turned.mp4"));
    const QVariantMap still = call(channel, QStringLiteral("frame"),
        { { QStringLiteral("path"), input }, { QStringLiteral("positionMs"), 1000 },
            { QStringLiteral("maxSide"),
                160 } }).toMap();
    const QImage picture = QImage::fromData(still.value(QStringLiteral("png")).toByteArray(), "PNG");
    EXPECT_EQ(picture.size(), QSize(120, 160));
    EXPECT_EQ(still.value(QStringLiteral("width")).toInt(), 120);
    EXPECT_EQ(still.value(QStringLiteral("height")).toInt(), 160);
    EXPECT_EQ(still.value(QStringLiteral("positionMs")).toInt(), 1000);
    // ffmpeg turns the picture upright itself: the two pictures show the same.
    const QString reference = folder.filePath(QStringLiteral("reference.png"));
    // "-ss" before "-i" seeks in the input to the same second that the channel was asked for.
    // ffmpeg turns the picture before it scales it, so the size is given upright.
    run(PELMORA_FFMPEG,
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), QStringLiteral("1"),
            QStringLiteral("-i"), input, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
            QStringLiteral("scale=120:160"), reference });
    // Both are brought to one pixel format, so that only the colours are compared.
    const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
    const QImage actual = picture.convertToFormat(QImage::Format_RGB32);
    // The loop reads both pictures at the same points, so their sizes must match before it starts.
    ASSERT_EQ(expected.size(), actual.size());
    double difference = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            difference += std::abs(qRed(a) - qRed(e)) + std::abs(qGreen(a) - qGreen(e)) + std::abs(qBlue(a) - qBlue(e));
        }
    }
    // The mean difference for each colour value, over 120 * 160 * 3 = 57600 values of 0 to 255.
    // Two scalers never agree exactly, so a small difference is allowed.
    EXPECT_LT(difference / (actual.width() * actual.height() * 3), 12.0);
}

TEST_F(VideoChannelTest, SoundCopiesInBothFormats)
{
    const QString input = makeMedia(folder, QStringLiteral("in.mp4"), testVideo(320, 240, 2), tone(2));
    // Each pair holds the format asked for, which is also the file's ending, and the codec that
    // ffprobe should name: an "m4a" file holds "aac" sound.
    for (const auto& [format, expected] : { std::pair { "mp3", "mp3" }, std::pair { "m4a", "aac" } }) {
        SCOPED_TRACE(format);
        const QString output = folder.filePath(QStringLiteral("out.") + QLatin1String(format));
        EXPECT_FALSE(failureOf(channel, QStringLiteral("transcodeAudio"),
            { { QStringLiteral("id"), 2 }, { QStringLiteral("inputPath"), input },
                { QStringLiteral("outputPath"), output }, { QStringLiteral("format"), QLatin1String(format) },
                { QStringLiteral("bitrate"), 256000 } }));
        const Probed out = probed(output);
        // The input has pictures, and none of them may come along into the sound file.
        EXPECT_TRUE(out.video.isEmpty());
        EXPECT_EQ(codec(out.audio), QLatin1String(expected));
        EXPECT_NEAR(out.duration(), 2.0, 0.1);
        EXPECT_NEAR(meanVolume(output), meanVolume(input), 1.0);
    }
}

TEST_F(VideoChannelTest, PicturesBecomeAVideo)
{
    QVariantList paths;
    for (const QColor colour : { QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue) }) {
        QImage picture(100, 50, QImage::Format_RGB32);
        picture.fill(colour);
        // The name of red is "#ff0000"; without its first character it makes the file name
        // "ff0000.png".
        paths << folder.filePath(colour.name().mid(1) + QStringLiteral(".png"));
        picture.save(paths.last().toString(), "PNG");
    }
    const QString output = folder.filePath(QStringLiteral("frames.mp4"));
    // The pictures are shown for 10, 5 and 15 frames, 30 in all, which at 30 frames per second is
    // one second. The 100x50 pictures also have to be enlarged to fill 200x100.
    EXPECT_FALSE(failureOf(channel, QStringLiteral("framesVideo"),
        { { QStringLiteral("id"), 3 }, { QStringLiteral("framePaths"), paths },
            { QStringLiteral("frameCounts"), QVariantList { 10, 5, 15 } }, { QStringLiteral("outputPath"), output },
            { QStringLiteral("frameWidth"), 200 }, { QStringLiteral("frameHeight"), 100 },
            { QStringLiteral("frameRate"), 30 } }));
    const Probed out = probed(output);
    EXPECT_EQ(codec(out.video), QStringLiteral("h264"));
    EXPECT_EQ(intOf(out.video, "width"), 200);
    EXPECT_EQ(intOf(out.video, "height"), 100);
    EXPECT_EQ(out.frames(), 30);
    EXPECT_NEAR(out.duration(), 1.0, 0.05);
}

// A GIF's loops show its pictures again and again: each showing has its own picture and length.
TEST_F(VideoChannelTest, PicturesShownAgainKeepTheirPlaceAndLength)
{
    // One file for each colour, under the letter that stands for the colour in the strings below.
    QMap<char, QString> pictures;
    for (const auto& [name, colour] : { std::pair { 'r', QColor(Qt::red) }, std::pair { 'g', QColor(Qt::green) },
             std::pair { 'b', QColor(Qt::blue) } }) {
        QImage picture(64, 48, QImage::Format_ARGB32);
        picture.fill(colour);
        pictures[name] = folder.filePath(QLatin1Char(name) + QStringLiteral(".png"));
        picture.save(pictures[name], "PNG");
    }
    // Red is shown three times and green twice, for a different number of frames each time. A
    // mix-up between showings of one file would therefore change the result.
    const QByteArray shown = "rgrbgr";
    const QList<int> counts { 3, 1, 4, 2, 5, 1 };
    QVariantList paths;
    QVariantList frameCounts;
    QByteArray expected;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        paths << pictures[shown[i]];
        frameCounts << counts[i];
        // Adds the letter once for each frame, so the full text is "rrrgrrrrbbgggggr", 16 frames.
        expected += QByteArray(counts[i], shown[i]);
    }
    const QString output = folder.filePath(QStringLiteral("loops.mp4"));
    EXPECT_FALSE(failureOf(channel, QStringLiteral("framesVideo"),
        { { QStringLiteral("id"), 3 }, { QStringLiteral("framePaths"), paths },
            { QStringLiteral("frameCounts"), frameCounts }, { QStringLiteral("outputPath"), output },
            { QStringLiteral("frameWidth"), 64 }, { QStringLiteral("frameHeight"), 48 },
            { QStringLiteral("frameRate"), 30 } }));
    // The colour of each frame, by ffmpeg's average of it.
    const QByteArray rgb = run(PELMORA_FFMPEG,
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), output, QStringLiteral("-vf"),
            QStringLiteral("scale=1:1:flags=area"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
            QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-") });
    QByteArray colours;
    // Each frame was scaled to a single pixel, so three bytes make one frame.
    for (qsizetype i = 0; i + 2 < rgb.size(); i += 3) {
        // The bytes are signed characters; without the cast, a full 255 would read as -1 and lose
        // against 0.
        const int r = quint8(rgb[i]), g = quint8(rgb[i + 1]), b = quint8(rgb[i + 2]);
        // The strongest part names the colour, because encoding does not give back the exact
        // values.
        colours += r >= g && r >= b ? 'r' : g >= b ? 'g' : 'b';
    }
    EXPECT_EQ(colours, expected);
}

TEST_F(VideoChannelTest, SoundAndAPictureBecomeAVideo)
{
    // A file with sound only; the picture comes in separately, as PNG bytes.
    const QString sound = makeMedia(folder, QStringLiteral("tone.m4a"), {}, tone(2));
    const QString output = folder.filePath(QStringLiteral("cover.mp4"));
    EXPECT_FALSE(failureOf(channel, QStringLiteral("audioVideo"),
        { { QStringLiteral("id"), 4 }, { QStringLiteral("audioPath"), sound }, { QStringLiteral("outputPath"), output },
            { QStringLiteral("imagePng"), pngFilled(300, 300, Qt::yellow) }, { QStringLiteral("frameWidth"), 320 },
            { QStringLiteral("frameHeight"), 320 }, { QStringLiteral("audioBitrate"), 256000 },
            { QStringLiteral("frameRate"), 5 } }));
    const Probed out = probed(output);
    EXPECT_EQ(codec(out.video), QStringLiteral("h264"));
    EXPECT_EQ(codec(out.audio), QStringLiteral("aac"));
    EXPECT_EQ(intOf(out.video, "width"), 320);
    // At 5 frames per second one picture lasts 0.2 s, so the length may be off by about one
    // picture.
    EXPECT_NEAR(out.duration(), 2.0, 0.25);
    EXPECT_NEAR(meanVolume(output), meanVolume(sound), 1.0);
}

TEST_F(VideoChannelTest, ComposePlacesTheUprightVideoUnderTheCaption)
{
    // Upright this video is 240x320. The box below is 360x480, 1.5 times as large in both
    // directions, so the picture fits without being stretched.
    const QString input = turned(folder, makeMedia(folder, QStringLiteral("in.mp4"), testVideo(320, 240, 2), tone(2)),
        90, QStringLiteral("turned.mp4"));
    QImage caption(360, 640, QImage::Format_ARGB32);
    caption.fill(Qt::transparent);
    const QString output = folder.filePath(QStringLiteral("framed.mp4"));
    // The box starts 80 down and is 480 high, which leaves another 80 below it in the 640 high
    // frame.
    EXPECT_FALSE(failureOf(channel, QStringLiteral("compose"),
        { { QStringLiteral("id"), 5 }, { QStringLiteral("inputPath"), input }, { QStringLiteral("outputPath"), output },
            { QStringLiteral("overlayPng"), pngOf(caption) }, { QStringLiteral("frameWidth"), 360 },
            { QStringLiteral("frameHeight"), 640 }, { QStringLiteral("videoLeft"), 0 },
            { QStringLiteral("videoTop"), 80 }, { QStringLiteral("videoWidth"), 360 },
            { QStringLiteral("videoHeight"), 480 }, { QStringLiteral("backgroundRgb"), 0x102030 } }));
    const Probed out = probed(output);
    EXPECT_EQ(intOf(out.video, "width"), 360);
    EXPECT_EQ(intOf(out.video, "height"), 640);
    // The turn is now drawn into the pictures themselves; if it stayed in the file as well,
    // players would turn the whole frame again.
    EXPECT_EQ(out.rotation(), 0);
    EXPECT_EQ(codec(out.audio), QStringLiteral("aac"));
    EXPECT_NEAR(out.duration(), 2.0, 0.1);
}

} // namespace
} // namespace pelmora::host
