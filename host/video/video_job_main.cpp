// The child process of the video compositor, and a way to run one of its jobs from the command line:
//   pelmora_video_job --worker
//   pelmora_video_job transcode IN OUT VIDEO_BITRATE AUDIO_BITRATE MAX_SIDE
//   pelmora_video_job gif IN.gif OUT.mp4 WIDTH HEIGHT
// The first is how the compositor runs each probe, frame and job: the call comes on standard input, its
// progress and answer go to standard output (the compositor's module, beside this program, does the work).
// The others go through the channel as the application would ask: the second splits an animated GIF into its
// pictures first, as the application does (its 30 frames-per-second timeline, the frames it uses written as
// PNG files by the application's own frame writer), then makes the video of them.

#include "video_channel.h"

#include "media/gif_video.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QTemporaryDir>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

QCoro::Task<int> runJob(pelmora::host::VideoChannel& channel, QString method, QVariantMap arguments)
{
    try {
        co_await channel.invokeMethod(method, arguments);
        co_return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        co_return 1;
    }
}

QVariantMap gifFrames(const QString& gif, const QDir& folder, int width, int height)
{
    QFile file(gif);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const std::optional<pelmora::GifAnimation> animation = pelmora::readGifAnimation(bytes);
    if (!animation)
        return {};
    const pelmora::GifVideoTimeline timeline = pelmora::gifVideoTimeline(animation->delaysMs);
    QList<int> used = timeline.framesUsed();
    std::sort(used.begin(), used.end());
    QStringList written;
    QHash<int, QString> pathOf;
    for (const int frame : std::as_const(used)) {
        written << folder.filePath(QStringLiteral("%1.png").arg(frame));
        pathOf.insert(frame, written.last());
    }
    if (!pelmora::renderGifFramesJob({ bytes, width, height, pelmora::PhotoFitMode::pad, used, written }))
        return {};
    QVariantList paths;
    QVariantList counts;
    for (const pelmora::GifVideoRun& run : timeline.runs) {
        paths << pathOf.value(run.frame);
        counts << run.count;
    }
    return { { QStringLiteral("framePaths"), paths }, { QStringLiteral("frameCounts"), counts } };
}

QCoro::Task<void> runAndQuit(
    pelmora::host::VideoChannel& channel, QString method, QVariantMap arguments, int& status, QEventLoop& loop)
{
    status = co_await runJob(channel, std::move(method), std::move(arguments));
    loop.quit();
}

// The compositor's side of one call, in its module beside this program.
int serveOneCall()
{
    const QString here = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    QLibrary module(QDir(here).filePath(QStringLiteral("libpelmora_video.so")));
    using Serve = int (*)();
    const auto serve = module.load() ? reinterpret_cast<Serve>(module.resolve("pelmora_serve_video_job")) : nullptr;
    if (!serve) {
        std::fprintf(stderr, "%s\n", qPrintable(module.errorString()));
        return 2;
    }
    return serve();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--worker") == 0)
        return serveOneCall();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QVariantMap arguments { { QStringLiteral("id"), 1 } };
    QString method;
    QTemporaryDir frames;
    if (args.size() == 7 && args[1] == u"transcode") {
        method = QStringLiteral("transcode");
        arguments[QStringLiteral("inputPath")] = args[2];
        arguments[QStringLiteral("outputPath")] = args[3];
        arguments[QStringLiteral("videoBitrate")] = args[4].toLongLong();
        arguments[QStringLiteral("audioBitrate")] = args[5].toLongLong();
        arguments[QStringLiteral("maxSide")] = args[6].toInt();
    } else if (args.size() == 6 && args[1] == u"gif") {
        method = QStringLiteral("framesVideo");
        arguments.insert(gifFrames(args[2], QDir(frames.path()), args[4].toInt(), args[5].toInt()));
        arguments[QStringLiteral("outputPath")] = args[3];
        arguments[QStringLiteral("frameWidth")] = args[4].toInt();
        arguments[QStringLiteral("frameHeight")] = args[5].toInt();
    } else {
        std::fprintf(stderr, "usage: pelmora_video_job transcode IN OUT VBR ABR MAXSIDE | gif IN OUT W H\n");
        return 2;
    }
    pelmora::host::VideoChannel channel;
    int status = -1;
    QEventLoop loop;
    auto task = runAndQuit(channel, method, arguments, status, loop);
    if (status < 0)
        loop.exec();
    return status;
}
