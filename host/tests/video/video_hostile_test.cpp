// The compositor against files made to hurt it, and against children that die or hang: every call runs in a
// child process under limits, and only local files in real containers are read.
#include "video/job_process.h"

#include "video_channel.h"

#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace pelmora::host::hostile_input {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;

// Runs ffmpeg to encode a 640x480 test picture at 25 frames a second with a tone beside it, so 20
// seconds give 500 frames. The checks in here do not stop the caller: the path comes back even
// when the encoding failed.
QString makeVideo(const QDir& dir, const QString& name, int seconds)
{
    QProcess process;
    process.start(QString::fromUtf8(PELMORA_FFMPEG),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc=size=640x480:rate=25:duration=%1").arg(seconds), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
            QStringLiteral("-shortest"), dir.filePath(name) });
    // The exit code below means something only once the process has ended, so the wait comes
    // first.
    EXPECT_TRUE(process.waitForFinished(testing::processHangLimitMs));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return dir.filePath(name);
}

// The content is on disk when the caller gets the path, because the file is closed as it leaves
// scope. An existing file of that name is replaced.
QString writeFile(const QDir& dir, const QString& name, const QByteArray& content)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName();
}

struct Failure {
    QString code;
    QString message;
};

// Waits for the call to end and turns a thrown HostChannelError into a value; an empty result
// means success. An error without a host message gives an empty text, and any other exception
// passes through to the test.
std::optional<Failure> failureOf(HostChannel& channel, const QString& method, const QVariantMap& arguments)
{
    try {
        waitForTask(channel.invokeMethod(method, arguments));
        return std::nullopt;
    } catch (const HostChannelError& error) {
        return Failure { error.code(), error.hostMessage().value_or(QString()) };
    }
}

// Names are sorted and include hidden files, so two lists are equal only if no file was added or
// removed between them, not even a dot-named temporary one. Contents are not compared.
QStringList filesIn(const QDir& dir)
{
    return dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QVariantMap transcodeOf(const QString& input, const QString& output)
{
    return { { QStringLiteral("id"), 7 }, { QStringLiteral("inputPath"), input },
        { QStringLiteral("outputPath"), output }, { QStringLiteral("videoBitrate"), 400000 },
        { QStringLiteral("audioBitrate"), 96000 }, { QStringLiteral("maxSide"), 640 } };
}

/// The compositor's child running for this process now, or 0.
pid_t runningChild()
{
    const QString parent = QString::number(getpid());
    // Entries without a readable stat file are passed over, which also covers a process that ends
    // between the listing and the open.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "PID (NAME) STATE PPID ...": the name may hold spaces, so the fields are read after its ")".
        const QByteArray line = stat.readAll();
        // The last ")" ends the name even if the name holds one itself. From "41 (a) b) S 7 1",
        // the name is "a) b" and the fields start at "S", so fields[1] is the parent, 7.
        const qsizetype close = line.lastIndexOf(')');
        const QByteArray name = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // Linux keeps only the first 15 bytes of a process name, and this text is exactly 15 long.
        // Checking the parent keeps out children of other test processes running at the same time.
        if (name == "pelmora_video_j" && fields.size() > 1 && fields[1] == parent.toLatin1())
            return pid_t(entry.toInt());
    }
    return 0;
}

/// Whether this process runs under the address sanitizer, whose children are limited by resident size.
bool underAddressSanitizer()
{
    // The symbol is looked up among everything loaded into the process, so no build flag has to be
    // passed to the test.
    return dlsym(RTLD_DEFAULT, "__asan_init") != nullptr;
}

class VideoHostileInput : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Built from dir, so dir must stay declared before it.
    QDir folder { dir.path() };
    VideoChannel channel { QStringLiteral(PELMORA_VIDEO_MODULE) };
    // Filled by the handlers of both the fixture's channel and the limited ones; it starts empty
    // because each test gets a fresh fixture.
    QList<double> progress;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The body never awaits, so the arguments it takes by reference are read before the caller
        // can let go of them.
        channel.setMethodCallHandler([this](const QString& method, const QVariant& arguments) -> QCoro::Task<QVariant> {
            if (method == u"progress")
                progress << arguments.toMap().value(QStringLiteral("progress")).toDouble();
            co_return QVariant();
        });
    }

    /// The compositor with other limits for its children, loaded from the same module.
    std::unique_ptr<HostChannel> limitedChannel(const video::JobLimits& reading, const video::JobLimits& making)
    {
        // A QLibrary going out of scope does not unload its module, so the code behind the
        // returned channel stays in place.
        QLibrary module(QStringLiteral(PELMORA_VIDEO_MODULE));
        using Make = HostChannel* (*)(const video::JobLimits*, const video::JobLimits*);
        // The function is found by name and cast, so the compiler cannot check the signature: it
        // must be changed together with the module's.
        const auto make = reinterpret_cast<Make>(module.resolve("pelmora_make_limited_video_channel"));
        EXPECT_TRUE(make) << module.errorString().toStdString();
        // The caller owns the channel and must test it for null, which is what a missing function
        // gives. The handler set below holds this fixture, so the channel must not outlive it.
        std::unique_ptr<HostChannel> made(make ? make(&reading, &making) : nullptr);
        if (made) {
            made->setMethodCallHandler(
                [this](const QString& method, const QVariant& arguments) -> QCoro::Task<QVariant> {
                    if (method == u"progress")
                        progress << arguments.toMap().value(QStringLiteral("progress")).toDouble();
                    co_return QVariant();
                });
        }
        return made;
    }
};

TEST_F(VideoHostileInput, FilesThatNameOtherInputsAreRefusedAsUnreadable)
{
    // A refusal takes a fraction of a second of processor time however busy the computer is; a file read
    // again and again takes all it is given.
    const video::JobLimits limits { 1024LL * 1024 * 1024, 10s, 120s };
    const auto limited = limitedChannel(limits, limits);
    ASSERT_TRUE(limited);
    // Hides the fixture's channel of the same name, so that every call below runs under the tight
    // limits.
    HostChannel& channel = *limited;
    // A real, readable video: if either of the last two cases were followed to it, the call would
    // succeed and the test would fail.
    const QString other = makeVideo(folder, QStringLiteral("other.mp4"), 2);
    struct Case {
        const char* name;
        QByteArray content;
    };
    // The playlists are live (no end tag): FFmpeg's HLS reader reads them again and again.
    const QList<Case> cases {
        // A playlist that names itself: memory grows without end.
        { "x.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nx.mp4\n" },
        { "fd.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n/proc/self/fd/3\n" },
        // Files that would make the shrink publish another video of the person's.
        { "holiday.mp4",
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + QFile::encodeName(other) + "\n#EXT-X-ENDLIST\n" },
        { "clip.mp4", "ffconcat version 1.0\nfile other.mp4\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = writeFile(folder, QString::fromUtf8(c.name), c.content);
        // Taken after the input is written, so the list holds it and the inputs of earlier cases,
        // and only an output or leftover would change it.
        const QStringList before = filesIn(folder);
        for (const QString& method : { QStringLiteral("probe"), QStringLiteral("frame") }) {
            const auto failure = failureOf(channel, method, { { QStringLiteral("path"), input } });
            ASSERT_TRUE(failure) << method.toStdString();
            EXPECT_EQ(failure->code, QStringLiteral("probe"));
            EXPECT_EQ(failure->message, QStringLiteral("PELMORA could not read this video."));
        }
        const auto shrink = failureOf(
            channel, QStringLiteral("transcode"), transcodeOf(input, folder.filePath(QStringLiteral("out.mp4"))));
        ASSERT_TRUE(shrink);
        // The shrink fails with the code of reading, not the "failed" that the later tests expect
        // of a child cut short.
        EXPECT_EQ(shrink->code, QStringLiteral("probe"));
        EXPECT_EQ(filesIn(folder), before);
    }
}

TEST_F(VideoHostileInput, AChildThatDiesFailsItsJobClearlyAndTheNextCallRuns)
{
    const QString input = makeVideo(folder, QStringLiteral("long.mp4"), 20);
    const QStringList before = filesIn(folder);
    // The task is kept rather than waited for, so the test can act on the child while the job
    // runs.
    auto job = channel.invokeMethod(
        QStringLiteral("transcode"), transcodeOf(input, folder.filePath(QStringLiteral("out.mp4"))));
    // Reported progress shows the child is in the middle of its work, so the kill does not land
    // before the job has begun.
    ASSERT_TRUE(testing::waitUntil([&] { return !progress.isEmpty(); }));
    const pid_t child = runningChild();
    // This must stop the test when no child is found: kill with 0 would signal the test's own
    // process group.
    ASSERT_GT(child, 0);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    try {
        waitForTask(std::move(job));
        ADD_FAILURE() << "the job was reported as made";
    } catch (const HostChannelError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("failed"));
        EXPECT_EQ(
            error.hostMessage(), QStringLiteral("PELMORA stopped working on this video: the work ended unexpectedly."));
    }
    // Nothing of the new file is left, and the compositor goes on.
    EXPECT_EQ(filesIn(folder), before);
    // The same channel and input are used again, which shows that both survived the child's death.
    EXPECT_FALSE(failureOf(channel, QStringLiteral("probe"), { { QStringLiteral("path"), input } }));
}

TEST_F(VideoHostileInput, AChildThatOutlivesItsTimeIsEndedAndRanUnderItsLimits)
{
    const video::JobLimits reading = video::JobLimits::reading();
    // Only the 3 seconds of running time can run out here: a stopped child uses no processor time
    // and its memory does not grow.
    const video::JobLimits making { 3072LL * 1024 * 1024, 3600s, 3s };
    const auto limited = limitedChannel(reading, making);
    ASSERT_TRUE(limited);
    const QString input = makeVideo(folder, QStringLiteral("long.mp4"), 20);
    const QStringList before = filesIn(folder);
    auto job = limited->invokeMethod(
        QStringLiteral("transcode"), transcodeOf(input, folder.filePath(QStringLiteral("out.mp4"))));
    ASSERT_TRUE(testing::waitUntil([&] { return !progress.isEmpty() || runningChild() > 0; }));
    const pid_t child = runningChild();
    ASSERT_GT(child, 0);
    // Stopped, the child never ends by itself: only its time limit can end it.
    ASSERT_EQ(kill(child, SIGSTOP), 0);
    // The entries under /proc last only while the child exists, so they have to be read before its
    // 3 seconds are over.
    QFile limits(QStringLiteral("/proc/%1/limits").arg(child));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    // Runs of spaces and line ends become single spaces, so the padded columns can be matched as
    // plain text.
    const QByteArray table = limits.readAll().simplified();
    // The soft limit is the 3600 seconds asked for; the hard one lies 5 seconds above it.
    EXPECT_TRUE(table.contains("Max cpu time 3600 3605 seconds")) << table.toStdString();
    // The sanitizer reserves far more address space than any such limit would allow, so its own
    // option in the child's environment is checked instead, in megabytes.
    if (underAddressSanitizer()) {
        QFile environment(QStringLiteral("/proc/%1/environ").arg(child));
        ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
        EXPECT_TRUE(environment.readAll().contains("hard_rss_limit_mb=3072"));
    } else {
        // 3072 * 1024 * 1024 is 3221225472, set as both soft and hard limit.
        EXPECT_TRUE(table.contains("Max address space 3221225472 3221225472 bytes")) << table.toStdString();
    }
    try {
        waitForTask(std::move(job));
        ADD_FAILURE() << "the job was reported as made";
    } catch (const HostChannelError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("failed"));
        EXPECT_EQ(error.hostMessage(),
            QStringLiteral("PELMORA stopped working on this video: it took far longer than a video should."));
    }
    EXPECT_EQ(filesIn(folder), before);
    // An ended child that nobody collected would still be listed under /proc, so 0 means it was
    // reaped as well.
    EXPECT_EQ(runningChild(), 0);
}

TEST_F(VideoHostileInput, AChildThatOutgrowsItsMemoryIsEnded)
{
    if (!underAddressSanitizer())
        GTEST_SKIP() << "the address-space limit is read back by the test of the time limit";
    const video::JobLimits reading = video::JobLimits::reading();
    // With 64 MiB and an hour for each time limit, memory is the limit that a shrink of this video
    // reaches first.
    const video::JobLimits making { 64LL * 1024 * 1024, 3600s, 3600s };
    const auto limited = limitedChannel(reading, making);
    ASSERT_TRUE(limited);
    const QString input = makeVideo(folder, QStringLiteral("long.mp4"), 20);
    const QStringList before = filesIn(folder);
    const auto failure = failureOf(
        *limited, QStringLiteral("transcode"), transcodeOf(input, folder.filePath(QStringLiteral("out.mp4"))));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, QStringLiteral("failed"));
    EXPECT_EQ(failure->message,
        QStringLiteral("PELMORA stopped working on this video: it needed far more memory than a video should."));
    EXPECT_EQ(filesIn(folder), before);
}

} // namespace
} // namespace pelmora::host::hostile_input
