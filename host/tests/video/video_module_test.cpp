// The compositor as the host offers it: a module loaded at the first call that needs it. A start's questions
// map none of FFmpeg's libraries; a module that is missing or cannot be loaded fails the calls that need it
// with an error naming it.
#include "video_channel.h"

#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace pelmora::host::module_loading {
namespace {

using testing::waitForTask;

QByteArray mappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    return maps.readAll();
}

/// The first of FFmpeg's libraries (or of the module) that this process maps, or empty.
QByteArray firstFfmpegLibrary(const QByteArray& maps)
{
    for (const QByteArray& line : maps.split('\n')) {
        const QByteArray file = line.mid(line.lastIndexOf('/') + 1);
        if (file.startsWith("libavcodec") || file.startsWith("libavformat") || file.startsWith("libavfilter")
            || file.startsWith("libavutil") || file.startsWith("libswscale") || file.startsWith("libswresample")
            || file.startsWith("libpelmora_video"))
            return file;
    }
    return {};
}

struct Failure {
    QString code;
    QString message;
};

std::optional<Failure> failureOf(VideoChannel& channel, const QString& method, const QVariantMap& arguments)
{
    try {
        waitForTask(channel.invokeMethod(method, arguments));
        return std::nullopt;
    } catch (const HostChannelError& error) {
        return Failure { error.code(), error.hostMessage().value_or(QString()) };
    }
}

QVariantMap transcodeOf(const QDir& dir)
{
    return { { QStringLiteral("id"), 1 }, { QStringLiteral("inputPath"), dir.filePath(QStringLiteral("in.mp4")) },
        { QStringLiteral("outputPath"), dir.filePath(QStringLiteral("out.mp4")) },
        { QStringLiteral("videoBitrate"), 400000 } };
}

TEST(VideoModuleStart, AStartsQuestionsMapNoFfmpegUntilTheFirstCallThatNeedsIt)
{
    ASSERT_EQ(firstFfmpegLibrary(mappedFiles()), QByteArray()) << "the test's own process maps FFmpeg";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notAVideo = QDir(dir.path()).filePath(QStringLiteral("notes.mp4"));
    QFile file(notAVideo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video");
    file.close();

    VideoChannel channel(QStringLiteral(PELMORA_VIDEO_MODULE));
    channel.setMethodCallHandler([](const QString&, const QVariant&) -> QCoro::Task<QVariant> { co_return {}; });
    // What the application asks at every start, and a stop of a job that never ran.
    EXPECT_EQ(waitForTask(channel.invokeMethod(QStringLiteral("isSupported"), {})), QVariant(true));
    EXPECT_EQ(waitForTask(channel.invokeMethod(QStringLiteral("audioFormats"), {})).toStringList(),
        (QStringList { QStringLiteral("mp3"), QStringLiteral("m4a") }));
    EXPECT_EQ(waitForTask(channel.invokeMethod(QStringLiteral("cancel"), QVariantMap { { QStringLiteral("id"), 4 } })),
        QVariant(false));
    EXPECT_EQ(firstFfmpegLibrary(mappedFiles()), QByteArray()) << "a question loaded the compositor";

    // The first probe loads the module, whose compositor reads the file.
    const std::optional<Failure> failure
        = failureOf(channel, QStringLiteral("probe"), { { QStringLiteral("path"), notAVideo } });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, QStringLiteral("probe"));
    const QByteArray maps = mappedFiles();
    EXPECT_TRUE(maps.contains("/libpelmora_video.so"));
    EXPECT_TRUE(maps.contains("/libavcodec.so"));
    // From now on the compositor answers for itself.
    EXPECT_EQ(waitForTask(channel.invokeMethod(QStringLiteral("isSupported"), {})), QVariant(true));
}

TEST(VideoModule, AModuleThatCannotBeLoadedFailsEachCallThatNeedsItNamingIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    const QString broken = folder.filePath(QStringLiteral("broken/libpelmora_video.so"));
    ASSERT_TRUE(folder.mkpath(QStringLiteral("broken")));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no library at all");
    file.close();
    struct Case {
        const char* name;
        QString path;
        bool offered; // what the start's question answers before any call
    };
    const Case cases[] = {
        { "missing", folder.filePath(QStringLiteral("missing/libpelmora_video.so")), false },
        { "not a library", broken, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoChannel channel(c.path);
        EXPECT_EQ(waitForTask(channel.invokeMethod(QStringLiteral("isSupported"), {})), QVariant(c.offered));
        for (const auto& [method, arguments] : { std::pair { QStringLiteral("transcode"), transcodeOf(folder) },
                 std::pair { QStringLiteral("probe"), QVariantMap { { QStringLiteral("path"), broken } } } }) {
            const std::optional<Failure> failure = failureOf(channel, method, arguments);
            ASSERT_TRUE(failure) << method.toStdString();
            EXPECT_EQ(failure->code, QStringLiteral("unsupported"));
            EXPECT_TRUE(failure->message.contains(c.path)) << failure->message.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("out.mp4"))));
        // Once a load failed, the questions say no.
        EXPECT_EQ(waitForTask(channel.invokeMethod(QStringLiteral("isSupported"), {})), QVariant(false));
        EXPECT_EQ(waitForTask(channel.invokeMethod(QStringLiteral("audioFormats"), {})).toList(), QVariantList());
    }
}

} // namespace
} // namespace pelmora::host::module_loading
