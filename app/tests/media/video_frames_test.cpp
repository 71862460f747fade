#include "media/video_frames.h"

#include "wait_for.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace pelmora {
namespace video_frames_test {

using testing::waitForTask;

// PNG is lossless, so the greys painted by the tests arrive unchanged and exact brightness values
// can be expected.
QByteArray pngOf(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QImage filled(int grey)
{
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(QColor(grey, grey, grey));
    return image;
}

/// Stripes of black and white: bright enough and varied.
QImage striped()
{
    QImage image(64, 36, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        // Stripes four pixels wide: columns 0 to 3 are black, 4 to 7 white, and so on. The width
        // of 64 holds eight such pairs, so exactly half the picture is white.
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x / 4) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    return image;
}

/// A compositor whose video shows the picture given for each moment; the frame requests are kept.
class FramesOfVideo final : public VideoCompositor {
public:
    FramesOfVideo()
        : VideoCompositor(nullptr)
    { }
    // The length is 10'000 ms, from which the expected positions below are worked out.
    std::optional<VideoProbe> probed = VideoProbe { 1920, 1080, 0, 10'000, true };
    // Has three outcomes: no value means that the frame cannot be grabbed, a null image gives
    // bytes that do not decode, and any other image becomes a PNG. Set it before a frame is asked
    // for, since calling an empty std::function throws.
    std::function<std::optional<QImage>(qint64)> pictureAt;
    QList<qint64> asked;

    QCoro::Task<std::optional<VideoProbe>> probe(QString) override { co_return probed; }
    QCoro::Task<std::optional<VideoFrame>> frameAt(QString, qint64 positionMs) override
    {
        // Noted before the picture is made, so failed requests count as tries too.
        asked << positionMs;
        const std::optional<QImage> picture = pictureAt(positionMs);
        if (!picture)
            co_return std::nullopt;
        co_return VideoFrame { picture->isNull() ? QByteArray("not a png") : pngOf(*picture), 64, 36, positionMs };
    }
};

/// Random numbers in the order given.
UniformRandom sequence(QList<double> values)
{
    // Starts over when the list runs out, so a short list can serve more tries than it has
    // numbers.
    return [values, i = 0]() mutable { return values[i++ % values.size()]; };
}

TEST(FrameLuminanceTest, MeanAndVarianceOfTheSampledBrightness)
{
    const auto black = frameLuminance(pngOf(filled(0)));
    ASSERT_TRUE(black);
    EXPECT_DOUBLE_EQ(black->mean, 0);
    EXPECT_DOUBLE_EQ(black->variance, 0);
    const auto grey = frameLuminance(pngOf(filled(128)));
    ASSERT_TRUE(grey);
    EXPECT_NEAR(grey->mean, 128, 0.01);
    EXPECT_NEAR(grey->variance, 0, 0.01);
    // Half the sampled columns white, half black: mean 127.5, variance 127.5².
    const auto stripes = frameLuminance(pngOf(striped()));
    ASSERT_TRUE(stripes);
    EXPECT_NEAR(stripes->mean, 127.5, 0.01);
    EXPECT_NEAR(stripes->variance, 127.5 * 127.5, 1);
    // Bytes that cannot be decoded give no value, not a brightness of 0, which would pass for a
    // black frame.
    EXPECT_FALSE(frameLuminance(QByteArray("not a png")));
    EXPECT_FALSE(frameLuminance(QByteArray()));
}

TEST(PreviewFrameTest, ABlackOpeningGivesWayToALaterBrighterFrame)
{
    FramesOfVideo video;
    // The first position falls in the black part and the second in the bright part. Two requests
    // and no more show that the search ends at the first good frame.
    video.pictureAt = [](qint64 at) -> std::optional<QImage> { return at < 5000 ? filled(0) : striped(); };
    const auto frame = waitForTask(readPreviewFrame(video, QStringLiteral("/v.mp4"), sequence({ 0.0, 0.9 })));
    ASSERT_TRUE(frame);
    // 10 s × (0.1 + 0.8 × r): 1000 ms first, then 8200 ms.
    EXPECT_EQ(video.asked, (QList<qint64> { 1000, 8200 }));
    EXPECT_EQ(frame->positionMs, 8200);
}

TEST(PreviewFrameTest, AVideoBlackThroughoutGivesTheMostVariedFrame)
{
    FramesOfVideo video;
    video.pictureAt = [](qint64 at) -> std::optional<QImage> {
        // The four numbers give 1000, 3400, 5000 and 6600 ms; for example, 10000 × (0.1 + 0.8 ×
        // 0.3) is 3400. Just this frame has a few lighter pixels, while the others are one flat
        // grey with no variance. It is still too dark to end the search, so all four are tried and
        // the second wins, not the last.
        if (at == 3400) {
            QImage dim = filled(2);
            dim.setPixel(32, 18, qRgb(12, 12, 12));
            for (int x = 0; x < 64; x += 2)
                dim.setPixel(x, 0, qRgb(14, 14, 14));
            return dim;
        }
        return filled(1);
    };
    const auto frame = waitForTask(readPreviewFrame(video, QStringLiteral("/v.mp4"), sequence({ 0.0, 0.3, 0.5, 0.7 })));
    ASSERT_TRUE(frame);
    EXPECT_EQ(video.asked.size(), 4);
    EXPECT_EQ(frame->positionMs, 3400);
}

TEST(PreviewFrameTest, EdgeCasesOfTheProbeAndTheFrames)
{
    {
        SCOPED_TRACE("no duration: the frame at 0, once");
        FramesOfVideo video;
        // Without a length there is no range to choose from, so position 0 is asked for once and
        // its frame is taken even though it is black.
        video.probed->durationMs = 0;
        video.pictureAt = [](qint64) -> std::optional<QImage> { return filled(0); };
        const auto frame = waitForTask(readPreviewFrame(video, QStringLiteral("/v.mp4"), sequence({ 0.5 })));
        ASSERT_TRUE(frame);
        EXPECT_EQ(video.asked, QList<qint64> { 0 });
    }
    {
        SCOPED_TRACE("no probe: no frame asked for");
        FramesOfVideo video;
        // Here the lack of a probe ends the search before any frame is read, although every frame
        // would have been a good one.
        video.probed.reset();
        video.pictureAt = [](qint64) -> std::optional<QImage> { return striped(); };
        EXPECT_FALSE(waitForTask(readPreviewFrame(video, QStringLiteral("/v.mp4"))));
        EXPECT_TRUE(video.asked.isEmpty());
    }
    {
        SCOPED_TRACE("frames that cannot be grabbed or decoded: none after 4 tries");
        FramesOfVideo video;
        video.pictureAt = [](qint64 at) -> std::optional<QImage> {
            return at % 2 ? std::nullopt : std::optional<QImage>(QImage());
        };
        // The two numbers are used twice, giving 1800, 2600, 1800 and 2600 ms. A frame that does
        // not decode is never handed back as a last resort; the result is empty.
        EXPECT_FALSE(waitForTask(readPreviewFrame(video, QStringLiteral("/v.mp4"), sequence({ 0.1, 0.2 }))));
        EXPECT_EQ(video.asked.size(), 4);
    }
}

} // namespace video_frames_test
} // namespace pelmora
