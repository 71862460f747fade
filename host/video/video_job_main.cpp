// Runs one job of the video compositor through its channel, as the application would ask for it:
//   pelmora_video_job transcode IN OUT VIDEO_BITRATE AUDIO_BITRATE MAX_SIDE
//   pelmora_video_job gif IN.gif OUT.mp4 WIDTH HEIGHT
// The second splits an animated GIF into its pictures first, as the application does (PNG files, written
// without compression), then makes the video of them at 30 frames a second.

#include "video_channel.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QImageReader>
#include <QTemporaryDir>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>
#include <cstdio>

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

QVariantMap gifFrames(const QString& gif, const QDir& folder)
{
    QImageReader reader(gif);
    QVariantList paths;
    QVariantList counts;
    double carried = 0;
    for (int index = 0; reader.canRead(); ++index) {
        const QImage picture = reader.read();
        if (picture.isNull())
            break;
        const QString path = folder.filePath(QStringLiteral("%1.png").arg(index));
        // Frames that live only until the video is made are written fast, not small.
        picture.save(path, "PNG", 100);
        carried += std::max(reader.nextImageDelay(), 20) * 30.0 / 1000.0;
        const int frames = std::max(1, static_cast<int>(std::lround(carried)));
        carried -= frames;
        paths << path;
        counts << frames;
    }
    return { { QStringLiteral("framePaths"), paths }, { QStringLiteral("frameCounts"), counts } };
}

QCoro::Task<void> runAndQuit(
    pelmora::host::VideoChannel& channel, QString method, QVariantMap arguments, int& status, QEventLoop& loop)
{
    status = co_await runJob(channel, std::move(method), std::move(arguments));
    loop.quit();
}

} // namespace

int main(int argc, char** argv)
{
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
        arguments.insert(gifFrames(args[2], QDir(frames.path())));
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
