#pragma once

// The desktop host's real video compositor handed to the application, and ffprobe's reading of what it made.

#include "platform/host_channels.h"
#include "video_channel.h"

#include "wait_for.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace pelmora::testing {

/// Hands this process's host, with the FFmpeg compositor as "pelmora/video", to the application, once and
/// before anything reaches `VideoCompositor::instance()`. The host stays for the whole process, as the
/// desktop's does.
inline void offerVideoHost()
{
    class VideoHost final : public HostChannels {
    public:
        HostChannel* channel(const QString& name) override { return name == channel_names::video ? &video : nullptr; }
        host::VideoChannel video { QStringLiteral(PELMORA_VIDEO_MODULE) };
    };
    static VideoHost* const host = [] {
        auto* made = new VideoHost;
        setHostChannels(HostChannelSet(made));
        return made;
    }();
    Q_UNUSED(host);
}

/// Runs ffmpeg or ffprobe and gives what it printed; a failure fails the test.
inline QByteArray runTool(const char* program, const QStringList& arguments)
{
    QProcess process;
    process.start(QString::fromUtf8(program), arguments);
    EXPECT_TRUE(process.waitForFinished(processHangLimitMs));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

/// Makes a file with ffmpeg from its lavfi sources and output options.
inline void makeWithFfmpeg(const QStringList& arguments)
{
    runTool(PELMORA_FFMPEG,
        QStringList { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y") } + arguments);
}

/// What ffprobe reads of a file: its first video and sound streams and the container.
struct Probed {
    QJsonObject video;
    QJsonObject audio;
    QJsonObject format;
    double duration() const { return format.value(QStringLiteral("duration")).toString().toDouble(); }
    QString videoCodec() const { return video.value(QStringLiteral("codec_name")).toString(); }
    QString audioCodec() const { return audio.value(QStringLiteral("codec_name")).toString(); }
    int frames() const { return video.value(QStringLiteral("nb_read_frames")).toString().toInt(); }
};

inline Probed probedByFfprobe(const QString& path)
{
    const QByteArray json = runTool(PELMORA_FFPROBE,
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"), QStringLiteral("-of"),
            QStringLiteral("json"), QStringLiteral("-show_streams"), QStringLiteral("-show_format"), path });
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    Probed result;
    for (const QJsonValue& stream : root.value(QStringLiteral("streams")).toArray()) {
        const QString kind = stream.toObject().value(QStringLiteral("codec_type")).toString();
        if (kind == u"video" && result.video.isEmpty())
            result.video = stream.toObject();
        else if (kind == u"audio" && result.audio.isEmpty())
            result.audio = stream.toObject();
    }
    result.format = root.value(QStringLiteral("format")).toObject();
    return result;
}

/// The mean loudness of a file's decoded sound in dB, as ffmpeg's volumedetect measures it.
inline double meanVolume(const QString& path)
{
    QProcess process;
    process.start(QString::fromUtf8(PELMORA_FFMPEG),
        { QStringLiteral("-hide_banner"), QStringLiteral("-i"), path, QStringLiteral("-vn"), QStringLiteral("-af"),
            QStringLiteral("volumedetect"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-") });
    EXPECT_TRUE(process.waitForFinished(processHangLimitMs));
    const QString log = QString::fromUtf8(process.readAllStandardError());
    const qsizetype at = log.indexOf(QStringLiteral("mean_volume: "));
    EXPECT_GE(at, 0) << log.toStdString();
    return at < 0 ? 0 : log.mid(at + 13).section(QLatin1Char(' '), 0, 0).toDouble();
}

/// The colour each frame of a video mostly shows: 'r', 'g' or 'b', by ffmpeg's average of the frame.
inline QByteArray colourPerFrame(const QString& path)
{
    const QByteArray rgb = runTool(PELMORA_FFMPEG,
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-vf"),
            QStringLiteral("scale=1:1:flags=area"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
            QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-") });
    QByteArray colours;
    for (qsizetype i = 0; i + 2 < rgb.size(); i += 3) {
        const int r = quint8(rgb[i]), g = quint8(rgb[i + 1]), b = quint8(rgb[i + 2]);
        colours += r >= g && r >= b ? 'r' : g >= b ? 'g' : 'b';
    }
    return colours;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace pelmora::testing
