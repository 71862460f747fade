/*
 * Checks the path from an animated GIF to a video: reading its size and delays, planning which
 * picture is shown for how many video frames, choosing the frame size, and writing the pictures as
 * PNG files. The sample GIFs are made by ImageMagick and gifsicle, and the same tools read the
 * delays and count the frames, so the reader is measured against independent programs. The planner
 * takes the delays the reader gives, and the compositor's own check shows why the timeline has to
 * be cut.
 */
#include "media/gif_video.h"

#include "platform/video_compositor.h"
#include "test_photos.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace pelmora {
namespace {

// Runs ImageMagick's convert or gifsicle in a temporary folder; `{dir}` in an argument names that folder.
// Gives the bytes the tool wrote to "{dir}/out.gif".
QByteArray madeGif(const QString& tool, QStringList arguments, const QByteArray& input = {})
{
    // The checks in this function are EXPECT, since a fatal ASSERT cannot be used in a function
    // that returns a value. After a failure the function runs on and may give back empty bytes.
    const QString program = QStandardPaths::findExecutable(tool);
    EXPECT_FALSE(program.isEmpty()) << qPrintable(tool) << " is installed by tools/setup";
    QTemporaryDir dir;
    if (!input.isEmpty()) {
        // The file lives in this inner scope so that it is flushed and closed before the tool
        // starts to read it.
        QFile in(dir.filePath(QStringLiteral("in.gif")));
        EXPECT_TRUE(in.open(QIODevice::WriteOnly));
        in.write(input);
    }
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("{dir}"), dir.path());
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(testing::processHangLimitMs)) << qPrintable(tool);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    QFile out(dir.filePath(QStringLiteral("out.gif")));
    // The bytes are read before the temporary folder is deleted on return. If the tool wrote
    // nothing, the result is empty.
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

// Four 4 x 4 frames in red, blue, green and white, shown for 7, 1, 0 and 250 hundredths of a second.
QByteArray fourFrames()
{
    return madeGif(QStringLiteral("convert"),
        { QStringLiteral("-size"), QStringLiteral("4x4"), QStringLiteral("-delay"), QStringLiteral("7"),
            QStringLiteral("xc:red"), QStringLiteral("-delay"), QStringLiteral("1"), QStringLiteral("xc:blue"),
            QStringLiteral("-delay"), QStringLiteral("0"), QStringLiteral("xc:green"), QStringLiteral("-delay"),
            QStringLiteral("250"), QStringLiteral("xc:white"), QStringLiteral("{dir}/out.gif") });
}

// The delays, in hundredths, as ImageMagick reads them (one line per frame).
QList<int> identifiedDelays(const QByteArray& gif)
{
    // The backslash and the n reach identify as two characters, and it turns them into a line
    // break itself. Without that, the delays of all frames would run together into one number.
    const auto out = testing::toolOutput(QStringLiteral("identify"),
        { QStringLiteral("-format"), QStringLiteral("%T\\n"), QStringLiteral("{file}") }, gif, QStringLiteral(".gif"));
    QList<int> delays;
    if (out) {
        for (const QString& line : out->split(u'\n', Qt::SkipEmptyParts))
            delays.append(line.toInt());
    }
    return delays;
}

// The number of images gifsicle counts.
int gifsicleFrames(const QByteArray& gif)
{
    const auto out = testing::toolOutput(QStringLiteral("gifsicle"),
        { QStringLiteral("--info"), QStringLiteral("{file}") }, gif, QStringLiteral(".gif"));
    // Without output the result is -1, which no list size can equal, so a tool that failed to run
    // cannot pass for a GIF without frames.
    return out ? static_cast<int>(out->count(QStringLiteral("+ image #"))) : -1;
}

// Restates the reader's rule for delays: 0 and 1 hundredths count as 100 ms, and larger ones are
// multiplied by ten. So 7, 1, 0 and 250 become 70, 100, 100 and 2500.
QList<int> asMs(const QList<int>& hundredths)
{
    QList<int> ms;
    for (const int delay : hundredths)
        ms.append(delay > 1 ? delay * 10 : 100);
    return ms;
}

// ---- reading ----

TEST(GifAnimationReading, TheDelaysAreTheOnesImageMagickAndGifsicleRead)
{
    const QByteArray four = fourFrames();
    // Takes the first two pictures of the sample and gives each a new delay. 65535 is the largest
    // value the format's 16-bit field holds, and it must come out as 655350 ms without overflow.
    const QByteArray sped = madeGif(QStringLiteral("gifsicle"),
        { QStringLiteral("-d"), QStringLiteral("3"), QStringLiteral("{dir}/in.gif"), QStringLiteral("#0"),
            QStringLiteral("-d"), QStringLiteral("65535"), QStringLiteral("{dir}/in.gif"), QStringLiteral("#1"),
            QStringLiteral("-o"), QStringLiteral("{dir}/out.gif") },
        four);
    const QByteArray still = madeGif(QStringLiteral("convert"),
        { QStringLiteral("-size"), QStringLiteral("3x2"), QStringLiteral("xc:red"), QStringLiteral("{dir}/out.gif") });
    struct Case {
        const char* name;
        QByteArray gif;
        QSize screen;
        QList<int> expectedMs;
    };
    const Case cases[] = {
        { "7, 1, 0 and 250 hundredths", four, { 4, 4 }, { 70, 100, 100, 2500 } },
        { "delays set by gifsicle, one the largest there is", sped, { 4, 4 }, { 30, 655350 } },
        { "a still GIF without a control extension", still, { 3, 2 }, { 100 } },
    };
    for (const Case& c : cases) {
        const auto animation = readGifAnimation(c.gif);
        ASSERT_TRUE(animation) << c.name;
        EXPECT_EQ(QSize(animation->width, animation->height), c.screen) << c.name;
        EXPECT_EQ(animation->delaysMs, c.expectedMs) << c.name;
        // The expected list is written out and also derived from what ImageMagick reads, so a
        // mistake in the table or in the reader shows up on its own.
        EXPECT_EQ(animation->delaysMs, asMs(identifiedDelays(c.gif))) << c.name;
        EXPECT_EQ(animation->delaysMs.size(), gifsicleFrames(c.gif)) << c.name;
    }
}

// A long GIF of very short frames: 3601 pictures of 20 ms last 72,020 ms. All of them must be
// read, while the video made from them is cut to 60 s.
TEST(GifAnimationReading, AGifOf3601FramesIsReadWholeAndItsVideoStaysWithinWhatTheCompositorTakes)
{
    QStringList arguments { QStringLiteral("-d"), QStringLiteral("2"), QStringLiteral("{dir}/in.gif") };
    // The sample has four pictures, so the selection goes round them: #0, #1, #2, #3, #0 and so
    // on.
    for (int i = 0; i < 3601; ++i)
        arguments.append(QStringLiteral("#%1").arg(i % 4));
    arguments << QStringLiteral("-o") << QStringLiteral("{dir}/out.gif");
    const QByteArray gif = madeGif(QStringLiteral("gifsicle"), arguments, fourFrames());
    const auto animation = readGifAnimation(gif);
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->delaysMs.size(), 3601);
    EXPECT_EQ(animation->delaysMs, asMs(identifiedDelays(gif)));
    EXPECT_EQ(gifsicleFrames(gif), 3601);

    // One video frame per GIF frame would be refused (3601 frames); the timeline cuts at 60 s.
    FramesVideoJob oneEach { {}, {}, QStringLiteral("/f/out.mp4"), 1280, 1280 };
    for (int i = 0; i < 3601; ++i) {
        oneEach.framePaths.append(QStringLiteral("/f/%1.png").arg(i));
        oneEach.frameCounts.append(1);
    }
    EXPECT_EQ(VideoCompositor::framesVideoProblem(oneEach), QStringLiteral("The video would be too long."));
    // At 30 frames a second, 60 s are 1800 video frames, about half of what the job above asks
    // for.
    const GifVideoTimeline timeline = gifVideoTimeline(animation->delaysMs);
    EXPECT_EQ(timeline.frameCount(), 1800);
    EXPECT_EQ(timeline.durationMs(), 60000);
}

// The damaged inputs are made from a good GIF by changing a byte or two, so each case fails for
// the one reason it names.
TEST(GifAnimationReading, WhatIsNoWholeGifGivesNothing)
{
    const QByteArray four = fourFrames();
    // The screen width is stored in bytes 6 and 7, right after the six-byte signature. Clearing
    // both makes it 0.
    QByteArray noScreen = four;
    noScreen[6] = 0;
    noScreen[7] = 0;
    // The last byte is the trailer, so the stray byte lands where the next block would begin,
    // after four complete pictures. Even so the whole file is refused.
    QByteArray strayBlock = four;
    strayBlock.insert(four.size() - 1, '\x99');
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "nothing", QByteArray() },
        { "a PNG", testing::jpegPhoto(4, 4) },
        { "only the signature", QByteArray("GIF89a") },
        { "a screen of width 0", noScreen },
        { "an unknown block", strayBlock },
        { "the header alone", four.left(13) },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(readGifAnimation(c.bytes)) << c.name;

    // Cut anywhere: either nothing, or the frames that were complete before the cut (never more).
    for (qsizetype length = 0; length < four.size(); ++length) {
        const auto cut = readGifAnimation(four.left(length));
        if (cut) {
            EXPECT_LE(cut->delaysMs.size(), 4) << length;
        }
    }
    EXPECT_FALSE(readGifAnimation(four.left(four.size() - 4))) << "cut inside the last picture's data";
    // The trailer alone may be absent: all four pictures are complete without it.
    EXPECT_TRUE(readGifAnimation(four.left(four.size() - 1))) << "without its trailer";
}

// ---- the timeline ----

QList<GifVideoRun> repeated(const QList<GifVideoRun>& pattern, int times)
{
    QList<GifVideoRun> runs;
    for (int i = 0; i < times; ++i)
        runs.append(pattern);
    return runs;
}

// The GIF is repeated until the video lasts at least 5 s. Three frames of 100 ms make 300 ms a
// loop: 16 loops give 4800 ms, so 17 are needed, which is 5100 ms or 153 video frames. A GIF
// longer than 60 s plays once and is cut.
TEST(GifVideoTimelinePlanning, TheWorkedExamples)
{
    struct Case {
        const char* name;
        QList<int> delays;
        int loops;
        QList<GifVideoRun> runs;
        int frames;
        std::int64_t durationMs;
    };
    QList<int> seventySeconds(70, 1000);
    // A run is a count of video frames and the index of the picture they show. A single picture
    // gives one run of 150 rather than 50 runs of 3, since neighbouring runs of the same picture
    // are joined. With 70 and 30 ms, the first ends at 2.1 video frames, so it gets 2 and the
    // other 1.
    const Case cases[] = {
        { "three frames of 100 ms", { 100, 100, 100 }, 17, repeated({ { 3, 0 }, { 3, 1 }, { 3, 2 } }, 17), 153, 5100 },
        { "one frame of 100 ms", { 100 }, 50, { { 150, 0 } }, 150, 5000 },
        { "70 and 30 ms", { 70, 30 }, 50, repeated({ { 2, 0 }, { 1, 1 } }, 50), 150, 5000 },
        { "seventy seconds cut at sixty", seventySeconds, 1,
            [] {
                QList<GifVideoRun> runs;
                for (int j = 0; j < 60; ++j)
                    runs.append({ 30, j });
                return runs;
            }(),
            1800, 60000 },
    };
    for (const Case& c : cases) {
        const GifVideoTimeline timeline = gifVideoTimeline(c.delays);
        EXPECT_EQ(timeline.loops, c.loops) << c.name;
        EXPECT_EQ(timeline.runs, c.runs) << c.name;
        EXPECT_EQ(timeline.frameCount(), c.frames) << c.name;
        EXPECT_EQ(timeline.durationMs(), c.durationMs) << c.name;
        EXPECT_EQ(GifVideoTimeline::fps, 30);
    }
}

// A picture of 20 ms lasts 0.6 of a video frame, so some get none in a given loop. The expected
// runs match picture ends rounded to whole frames: 0.6, 1.2, 1.8 and 2.4 become 1, 1, 2 and 2,
// which leaves only pictures 0 and 2 in the first loop.
TEST(GifVideoTimelinePlanning, VeryShortFramesAreSkippedAndTheFramesUsedComeInOrderOfFirstUse)
{
    const GifVideoTimeline timeline = gifVideoTimeline({ 20, 20, 20, 20 });
    ASSERT_GE(timeline.runs.size(), 5);
    const QList<int> firstFrames { timeline.runs[0].frame, timeline.runs[1].frame, timeline.runs[2].frame,
        timeline.runs[3].frame, timeline.runs[4].frame };
    EXPECT_EQ(firstFrames, (QList<int> { 0, 2, 0, 1, 3 }));
    // A loop lasts 80 ms, so 63 loops are needed to reach 5 s. They last 5040 ms, which is 151.2
    // video frames.
    EXPECT_EQ(timeline.frameCount(), 151);
    // Pictures are listed once each, in the order the runs first show them, so 2 comes before 1.
    EXPECT_EQ(timeline.framesUsed(), (QList<int> { 0, 2, 1, 3 }));
    // Two neighbouring runs of the same picture would mean that they had not been joined.
    for (qsizetype i = 1; i < timeline.runs.size(); ++i)
        EXPECT_NE(timeline.runs[i - 1].frame, timeline.runs[i].frame) << i;

    try {
        gifVideoTimeline({});
        ADD_FAILURE() << "an empty list is refused";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "A GIF has at least one picture");
    }
}

// The frame keeps the GIF's shape unless the network's limits force another one, and small GIFs
// are scaled up.
TEST(GifVideoSizing, TheFrameSizeFollowsTheNetworksAspectAndTheEstimateItsDuration)
{
    PhotoFit tall;
    // Equal lower and upper limits leave one allowed shape, 9:16, so a square has to be cropped.
    tall.minAspect = 0.5625;
    tall.maxAspect = 0.5625;
    struct Case {
        const char* name;
        QSize gif;
        PhotoFit fit;
        PhotoFitMode mode;
        QSize expected;
    };
    // The source's size decides how large the result is: both squares become 9:16, but the
    // 2000-pixel one gives 1080 x 1920 and the 500-pixel one 720 x 1280. A missing size gives a
    // square. The sliver's height would scale to about 0.19 of a pixel and is raised to 16.
    const Case cases[] = {
        { "square, no limits", { 500, 500 }, {}, PhotoFitMode::pad, { 1280, 1280 } },
        { "4:3, no limits", { 320, 240 }, {}, PhotoFitMode::pad, { 1280, 960 } },
        { "3:1, no limits", { 3000, 1000 }, {}, PhotoFitMode::pad, { 1920, 640 } },
        { "large square cropped to 9:16", { 2000, 2000 }, tall, PhotoFitMode::crop, { 1080, 1920 } },
        { "small square cropped to 9:16", { 500, 500 }, tall, PhotoFitMode::crop, { 720, 1280 } },
        { "no size at all", { 0, 0 }, {}, PhotoFitMode::pad, { 1280, 1280 } },
        { "a sliver", { 10000, 1 }, {}, PhotoFitMode::pad, { 1920, 16 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(gifVideoFrameSize(c.gif.width(), c.gif.height(), c.fit, c.mode), c.expected) << c.name;
    // Five seconds come to 1,602,500, which is 320,500 for each second. No duration gives no size.
    EXPECT_EQ(gifVideoSizeEstimate(5000), 1'602'500);
    EXPECT_EQ(gifVideoSizeEstimate(0), 0);
}

// The filter byte of every row of an RGB PNG (its IDAT chunks inflated).
QList<int> pngRowFilters(const QByteArray& png, int width, int height)
{
    QByteArray stream;
    // Chunks begin after the 8-byte PNG signature. Each has a 4-byte length, a 4-byte type, the
    // data and a 4-byte checksum, so the next one starts 12 bytes plus the length further on. The
    // picture data may be split over several IDAT chunks, which form one compressed stream when
    // joined.
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const quint32 length
            = (quint8(png[at]) << 24) | (quint8(png[at + 1]) << 16) | (quint8(png[at + 2]) << 8) | quint8(png[at + 3]);
        if (png.mid(at + 4, 4) == "IDAT")
            stream += png.mid(at + 8, length);
        at += 12 + length;
    }
    // Each row is one filter byte and three bytes per pixel. For 32 x 16 that is 16 rows of 97
    // bytes, 1552 in all.
    const quint32 expected = quint32(height) * (1 + 3 * quint32(width));
    QByteArray sized;
    // qUncompress wants the unpacked size in front of the stream, as four bytes with the highest
    // first. PNG data does not carry it, so it is added here.
    for (const int shift : { 24, 16, 8, 0 })
        sized.append(char((expected >> shift) & 0xff));
    const QByteArray rows = qUncompress(sized + stream);
    QList<int> filters;
    for (qsizetype row = 0; row * (1 + 3 * width) < rows.size(); ++row)
        filters.append(quint8(rows[row * (1 + 3 * width)]));
    return filters;
}

// ---- rendering ----

TEST(GifFrameRendering, TheListedFramesAreWrittenOpaqueAtTheVideoSize)
{
    QTemporaryDir dir;
    const QString blue = dir.filePath(QStringLiteral("frames/1.png"));
    const QString white = dir.filePath(QStringLiteral("frames/3.png"));
    // The two lists run in parallel: picture 3 goes to the white file and picture 1 to the blue
    // one. The order is deliberately not ascending, so a renderer that decodes from the start must
    // still match each picture to its own path.
    GifFramesJob job { fourFrames(), 32, 16, PhotoFitMode::pad, { 3, 1 }, { white, blue } };
    EXPECT_TRUE(pelmora::testing::waitForTask(renderGifFrames(job)));
    const QImage first(blue);
    const QImage last(white);
    ASSERT_EQ(first.size(), QSize(32, 16));
    ASSERT_EQ(last.size(), QSize(32, 16));
    EXPECT_FALSE(first.hasAlphaChannel());
    // The middle is checked because a square GIF padded into a 2:1 frame fills only the centre, 16
    // of the 32 columns.
    EXPECT_EQ(first.pixelColor(16, 8), QColor(Qt::blue));
    EXPECT_EQ(last.pixelColor(16, 8), QColor(Qt::white));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("frames/0.png"))));
    QFile written(blue);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Filter type 4 is Paeth in the PNG standard, and the list holds one entry for each of the 16
    // rows.
    EXPECT_EQ(pngRowFilters(written.readAll(), 32, 16), QList<int>(16, 4)) << "every row Paeth-filtered";

    const QString kept = dir.filePath(QStringLiteral("again/0.png"));
    const QString never = dir.filePath(QStringLiteral("again/9.png"));
    // The sample has pictures 0 to 3, so index 9 does not exist. The job reports failure, but the
    // picture it could find is still written.
    GifFramesJob outside { job.bytes, 32, 16, PhotoFitMode::pad, { 0, 9 }, { kept, never } };
    EXPECT_FALSE(renderGifFramesJob(outside));
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(never));
    GifFramesJob negative { job.bytes, 32, 16, PhotoFitMode::pad, { -1 }, { never } };
    EXPECT_FALSE(renderGifFramesJob(negative));
    GifFramesJob notGif { testing::jpegPhoto(4, 4), 32, 16, PhotoFitMode::pad, { 0 }, { never } };
    EXPECT_FALSE(renderGifFramesJob(notGif));
    EXPECT_FALSE(QFile::exists(never));

    // A picture that cannot be written fails the job; the others are written all the same.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString fine = dir.filePath(QStringLiteral("fine/0.png"));
    const QString blocked = dir.filePath(QStringLiteral("blocker/1.png"));
    const QString after = dir.filePath(QStringLiteral("fine/2.png"));
    GifFramesJob unwritable { job.bytes, 32, 16, PhotoFitMode::pad, { 0, 1, 2 }, { fine, blocked, after } };
    EXPECT_FALSE(renderGifFramesJob(unwritable));
    EXPECT_TRUE(QFile::exists(fine));
    EXPECT_FALSE(QFile::exists(blocked));
}

} // namespace
} // namespace pelmora
