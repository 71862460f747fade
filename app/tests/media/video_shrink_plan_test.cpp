/*
 * Pins the figures of the shrink planner: the video rate, audio rate and longest side it picks for
 * a clip and a size limit, and the frame that shrunkFrameSize() derives from a longest side. The
 * tables hold exact values, so a change to a rate step, a rounding or a minimum can show up here
 * as a failed case. Input that allows no plan gives an empty optional.
 */
#include "media/video_shrink_plan.h"

#include <gtest/gtest.h>

#include <optional>

namespace pelmora {
namespace {

TEST(VideoShrinkPlanning, TheWorkedExamplesGiveTheirRatesAndSides)
{
    struct Case {
        const char* name;
        std::int64_t durationMs;
        // Height comes before width, in the order in which planVideoShrink() takes them.
        int height;
        int width;
        std::int64_t limitBytes;
        VideoShrinkOptions options;
        std::optional<VideoShrinkPlan> expected;
    };
    constexpr std::int64_t fiftyMiB = 52'428'800;
    constexpr std::int64_t twentyMiB = 20'971'520; // Lemmy's video limit
    // The expected rates equal 96 % of the limit in bits over the duration, times 0.85 per further
    // attempt, less the sound. One minute under 50 MiB: 52,428,800 * 8 / 60 * 0.96 = 6,710,886,
    // less 128,000 gives 6,582,886. Attempt 2 of two minutes: 1,342,177 * 0.85 * 0.85 = 969,723,
    // less 96,000 gives 873,723. Ten minutes under 8 MiB leave 107,374 before sound, so there is
    // no plan.
    const Case cases[] = {
        { "a minute of full HD under 50 MiB", 60'000, 1080, 1920, fiftyMiB, {},
            VideoShrinkPlan { 6'582'886, 128'000, 1920 } },
        { "two minutes, attempt 0", 120'000, 1080, 1920, twentyMiB, {}, VideoShrinkPlan { 1'214'177, 128'000, 960 } },
        { "two minutes, attempt 1", 120'000, 1080, 1920, twentyMiB, { 1, true },
            VideoShrinkPlan { 1'012'850, 128'000, 960 } },
        { "two minutes, attempt 2", 120'000, 1080, 1920, twentyMiB, { 2, true },
            VideoShrinkPlan { 873'723, 96'000, 960 } },
        { "two minutes, attempt 3", 120'000, 1080, 1920, twentyMiB, { 3, true },
            VideoShrinkPlan { 728'264, 96'000, 720 } },
        { "ten minutes under 8 MiB leaves too little", 600'000, 1080, 1920, 8'388'608, {}, std::nullopt },
        { "half a minute upright without sound", 30'000, 1920, 1080, 10'485'760, { 0, false },
            VideoShrinkPlan { 2'684'354, 0, 1280 } },
        { "a small video never grows", 10'000, 360, 640, fiftyMiB, {}, VideoShrinkPlan { 40'137'318, 128'000, 640 } },
        { "a small video at a low rate goes down the list", 600'000, 360, 640, 8'388'608 * 4, {},
            VideoShrinkPlan { 333'496, 96'000, 480 } },
        { "the smallest side is taken without a test", 3'600'000, 1080, 1920, 30'000'000, { 0, false },
            VideoShrinkPlan { 64'000, 0, 360 } },
        { "no duration", 0, 1080, 1920, fiftyMiB, {}, std::nullopt },
        { "no width", 60'000, 1080, 0, fiftyMiB, {}, std::nullopt },
        { "no height", 60'000, 0, 1920, fiftyMiB, {}, std::nullopt },
        { "no limit", 60'000, 1080, 1920, 0, {}, std::nullopt },
        { "a negative attempt", 60'000, 1080, 1920, fiftyMiB, { -1, true }, std::nullopt },
    };
    for (const Case& c : cases) {
        const auto plan = planVideoShrink(c.durationMs, c.height, c.width, c.limitBytes, c.options);
        EXPECT_EQ(plan, c.expected) << c.name << ": " << (plan ? qPrintable(plan->toString()) : "none");
    }
}

TEST(VideoShrinkPlanning, TextAndHash)
{
    const VideoShrinkPlan plan { 6'582'886, 128'000, 1920 };
    EXPECT_EQ(
        plan.toString(), QStringLiteral("VideoShrinkPlan(video 6582886 bit/s, audio 128000 bit/s, max side 1920)"));
    EXPECT_EQ(qHash(plan), qHash(VideoShrinkPlan { 6'582'886, 128'000, 1920 }));
    EXPECT_NE(plan, (VideoShrinkPlan { 6'582'886, 96'000, 1920 }));
}

TEST(VideoShrinkPlanning, TheCopysFrameIsScaledDownToEvenSides)
{
    struct Case {
        QSize video;
        int maxSide;
        QSize expected;
    };
    // The longer side is capped, and both sides end up even and at least 16. 5000x10 at 1920 gives
    // 1920x3.84, raised to 16; 101x51 is under the cap yet becomes 102x52, so a copy can gain a
    // pixel.
    const Case cases[] = {
        { { 1920, 1080 }, 960, { 960, 540 } },
        { { 1080, 1920 }, 720, { 406, 720 } }, // 202.5 rounds up
        { { 100, 50 }, 1920, { 100, 50 } },
        { { 5000, 10 }, 1920, { 1920, 16 } },
        { { 101, 51 }, 1920, { 102, 52 } },
        { { 0, 0 }, 1920, { 16, 16 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(shrunkFrameSize(c.video.width(), c.video.height(), c.maxSide), c.expected)
            << c.video.width() << "x" << c.video.height() << " at " << c.maxSide;
}

} // namespace
} // namespace pelmora
