// An animated GIF becomes a video on the desktop host's FFmpeg compositor and goes out as one: its frames are
// drawn for a fit that takes GIFs as videos, the compositor strings them together, the Mastodon adapter uploads
// the MP4 to the fake server, and what the server received is read back by ffprobe and ffmpeg. The video
// shows the GIF's pictures in turn, each for as long as the GIF's own delays (read by ImageMagick's identify)
// say, at 30 frames per second.
#include "media/gif_videos.h"
#include "platform/video_compositor.h"

#include "mastodon_fixture.h"
#include "video_host.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace pelmora {
namespace {

using testing::FakeMastodonServer;

/// The multipart part named "file" of an upload: its headers and its bytes.
std::pair<QByteArray, QByteArray> uploadedPart(const testing::ReceivedRequest& request)
{
    const qsizetype part = request.body.indexOf("name=\"file\"");
    const qsizetype start = part < 0 ? -1 : request.body.indexOf("\r\n\r\n", part);
    const qsizetype end = start < 0 ? -1 : request.body.indexOf("\r\n--", start + 4);
    if (end < 0)
        return {};
    // The part's headers run from the boundary line before its name to the blank line.
    const qsizetype headers = request.body.lastIndexOf("--", part);
    return { request.body.mid(headers, start - headers), request.body.mid(start + 4, end - start - 4) };
}

class GifVideoMastodonTest : public testing::MastodonTest { };

TEST_F(GifVideoMastodonTest, AGifArrivesAsAVideoThatKeepsItsTiming)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString gifPath = work.filePath(QStringLiteral("wave.gif"));
    QProcess convert;
    convert.start(QStandardPaths::findExecutable(QStringLiteral("convert")),
        { QStringLiteral("-size"), QStringLiteral("64x48"), QStringLiteral("-delay"), QStringLiteral("50"),
            QStringLiteral("xc:red"), QStringLiteral("-delay"), QStringLiteral("20"), QStringLiteral("xc:lime"),
            QStringLiteral("-delay"), QStringLiteral("130"), QStringLiteral("xc:blue"), QStringLiteral("-loop"),
            QStringLiteral("0"), gifPath });
    ASSERT_TRUE(convert.waitForFinished(testing::processHangLimitMs));
    QProcess identify;
    identify.start(QStandardPaths::findExecutable(QStringLiteral("identify")),
        { QStringLiteral("-format"), QStringLiteral("%T "), gifPath });
    ASSERT_TRUE(identify.waitForFinished(testing::processHangLimitMs));
    QList<int> delaysMs;
    for (const QByteArray& hundredths : identify.readAllStandardOutput().simplified().split(' '))
        delaysMs << hundredths.toInt() * 10;
    ASSERT_EQ(delaysMs, (QList<int> { 500, 200, 1300 }));

    testing::offerVideoHost();
    MediaAttachment gif = media(QStringLiteral("wave"), QStringLiteral("image/gif"));
    gif.fileName = QStringLiteral("wave.gif");
    gif.altText = QStringLiteral("A wave of colours");
    PhotoFit fit;
    fit.includesGifs = true;
    const std::optional<MediaAttachment> video = testing::waitForTask(makeGifVideo(
        work.path(), gif, testing::fileBytes(gifPath), fit, PhotoFitMode::pad, VideoCompositor::instance()));
    ASSERT_TRUE(video);
    files[video->path] = testing::fileBytes(video->path);

    fake.on("POST", "/api/v2/media",
        { FakeMastodonServer::json(200, R"({"id":"md1","type":"video","url":"https://files.example/md1"})") });
    fake.on("POST", "/api/v1/statuses",
        { FakeMastodonServer::json(
            200, R"({"id":"s1","url":"https://social.example/@me/s1","visibility":"public"})") });
    PostVariant variant = post(QStringLiteral("Colours"));
    variant.media = { *video };
    const PublishResult result = publish(variant, account());
    ASSERT_TRUE(result.success) << result.toString().toStdString();

    const auto uploads = fake.requestsTo("POST", "/api/v2/media");
    ASSERT_EQ(uploads.size(), 1);
    const auto [headers, sent] = uploadedPart(uploads[0]);
    EXPECT_TRUE(headers.toLower().contains("content-type: video/mp4")) << headers.toStdString();
    const QString received = work.filePath(QStringLiteral("received.mp4"));
    testing::writeFile(received, sent);
    const testing::Probed out = testing::probedByFfprobe(received);
    EXPECT_EQ(out.videoCodec(), QStringLiteral("h264"));
    EXPECT_EQ(out.video.value(QStringLiteral("r_frame_rate")).toString(), QStringLiteral("30/1"));
    // The GIF plays whole loops for at least five seconds: three loops of its two seconds.
    EXPECT_EQ(out.frames(), 180);
    EXPECT_NEAR(out.duration(), 6.0, 0.05);

    // Each picture stays for its delay at 30 frames per second, within the one frame that rounding moves.
    const QByteArray colours = testing::colourPerFrame(received);
    ASSERT_EQ(colours.size(), 180);
    QList<std::pair<char, int>> runs;
    for (const char colour : colours) {
        if (!runs.isEmpty() && runs.last().first == colour)
            ++runs.last().second;
        else
            runs.append({ colour, 1 });
    }
    ASSERT_EQ(runs.size(), 9) << colours.toStdString();
    const char shown[] = { 'r', 'g', 'b' };
    for (qsizetype i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].first, shown[i % 3]);
        EXPECT_LE(std::abs(runs[i].second - delaysMs[i % 3] * 30 / 1000), 1);
    }
}

} // namespace
} // namespace pelmora
