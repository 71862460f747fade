/*
 * Checks the advice that withVideoLimitAdvice() adds to a post's validation issues, and how
 * withProbedDuration() completes an attachment. video() and network() build the inputs. The first
 * test passes ready-made issues with a post that has no media, the second passes a medium with no
 * issues, so each half of the advice is seen alone. The third test stands apart and covers what a
 * probe may fill in.
 */
#include "media/shrunk_videos.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace video_limit_advice_test {

// Sizes here are binary: 40 * MiB is 41,943,040 bytes, which the expected texts print as 40.0 MB.
constexpr std::int64_t MiB = 1024 * 1024;

// Leaves width and height unset, which the probe test relies on. A null duration stands for a
// video whose length is not known yet.
MediaAttachment video(std::optional<QString> fileName, std::int64_t sizeBytes, std::optional<std::int64_t> durationMs)
{
    MediaAttachment m;
    m.id = QStringLiteral("v");
    m.path = QStringLiteral("media/v.mp4");
    m.mimeType = QStringLiteral("video/mp4");
    m.fileName = std::move(fileName);
    m.sizeBytes = sizeBytes;
    m.durationMs = durationMs;
    return m;
}

// A null limit means that the network states none; with both null the advice must change nothing.
PlatformDescriptor network(std::optional<std::int64_t> maxBytes, std::optional<int> maxSeconds)
{
    PlatformDescriptor d;
    d.id = QStringLiteral("net");
    d.name = QStringLiteral("Net");
    d.media.videoMaxBytes = maxBytes;
    d.media.videoMaxSeconds = maxSeconds;
    return d;
}

ValidationIssue error(const QString& code, const QString& message)
{
    return { IssueSeverity::error, code, message, QStringLiteral("media") };
}

const ValidationIssue tooLarge
    = error(QStringLiteral("media.video_too_large"), QStringLiteral("The video is too large"));
const ValidationIssue tooLong = error(QStringLiteral("media.video_too_long"), QStringLiteral("The video is too long"));
const ValidationIssue other = error(QStringLiteral("text.too_long"), QStringLiteral("The text is too long"));

TEST(VideoLimitAdvice, NetworkIssuesAreToldWhatShrinkingCanDo)
{
    struct Case {
        const char* name;
        PlatformDescriptor descriptor;
        bool supported;
        bool on;
        ValidationIssues expected;
    };
    // The code stays the same and only the message grows, so whatever matches on the code still
    // finds the issue.
    const ValidationIssue longAdvised = error(tooLong.code,
        QStringLiteral("The video is too long. Shrinking cannot shorten a video: trim it to post it there."));
    const ValidationIssue largeAdvised = error(
        tooLarge.code, QStringLiteral("The video is too large. Settings > Posting can shrink it for that network."));
    // Either limit is enough for the advice on length: the third case has only a size limit, the
    // fourth only a time limit. The size issue has three outcomes: dropped when shrinking is on,
    // extended with the settings hint when it is supported but off, and left alone when the device
    // cannot shrink.
    const Case cases[] = {
        { "a network without video limits", network(std::nullopt, std::nullopt), true, true,
            { tooLong, tooLarge, other } },
        { "shrinking on", network(10 * MiB, 60), true, true, { longAdvised, other } },
        { "shrinking supported but off", network(10 * MiB, std::nullopt), true, false,
            { longAdvised, largeAdvised, other } },
        { "a device that cannot shrink", network(std::nullopt, 60), false, false, { longAdvised, tooLarge, other } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withVideoLimitAdvice({ tooLong, tooLarge, other }, PostVariant {}, c.descriptor, c.supported, c.on),
            c.expected);
    }
}

TEST(VideoLimitAdvice, EachVideoOverTheLimitIsToldWhetherItWillBeShrunk)
{
    const PlatformDescriptor net = network(10 * MiB, 600);
    struct Case {
        const char* name;
        MediaAttachment medium;
        bool on;
        ValidationIssues expected;
    };
    const ValidationIssue shrunk { IssueSeverity::info, QStringLiteral("media.video_shrink"),
        QStringLiteral("clip.mp4 (40.0 MB) will be shrunk to fit 10.0 MB for Net"), QStringLiteral("media") };
    // Same size as the large videos, so the size alone must not earn it a notice; the MIME type
    // keeps it out.
    MediaAttachment photo = video(QStringLiteral("big.png"), 40 * MiB, std::nullopt);
    photo.mimeType = QStringLiteral("image/png");
    // 10 MiB spread over 60 s gives about 1.4 Mbit/s, over 590 s only about 142 kbit/s for picture
    // and sound together, hence the error instead of the notice. 601,000 ms passes the 600 s
    // limit, so nothing is said about shrinking. A size of exactly 10 MiB still counts as within
    // the limit.
    const Case cases[] = {
        { "a minute", video(QStringLiteral("clip.mp4"), 40 * MiB, 60'000), true, { shrunk } },
        { "length not known yet", video(QStringLiteral("clip.mp4"), 40 * MiB, std::nullopt), true, { shrunk } },
        { "no file name", video(std::nullopt, 40 * MiB, 60'000), true,
            { { IssueSeverity::info, QStringLiteral("media.video_shrink"),
                QStringLiteral("A video (40.0 MB) will be shrunk to fit 10.0 MB for Net"),
                QStringLiteral("media") } } },
        { "too long to stay watchable", video(QStringLiteral("clip.mp4"), 40 * MiB, 590'000), true,
            { error(QStringLiteral("media.video_too_large"),
                QStringLiteral("clip.mp4 is too long to shrink under 10.0 MB for Net and still be watchable: trim it "
                               "to post it there.")) } },
        { "longer than the network takes", video(QStringLiteral("clip.mp4"), 40 * MiB, 601'000), true, {} },
        { "under the limit", video(QStringLiteral("clip.mp4"), 10 * MiB, 60'000), true, {} },
        { "a photo", photo, true, {} },
        { "shrinking off", video(QStringLiteral("clip.mp4"), 40 * MiB, 60'000), false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostVariant variant;
        variant.media = { c.medium };
        EXPECT_EQ(withVideoLimitAdvice({}, variant, net, true, c.on), c.expected);
    }
}

TEST(VideoLimitAdvice, ProbedDurationFillsOnlyWhatIsMissing)
{
    MediaAttachment unknown = video(QStringLiteral("clip.mp4"), MiB, std::nullopt);
    MediaAttachment sized = unknown;
    sized.width = 640;
    sized.height = 360;
    const VideoProbe upright { 1920, 1080, 0, 5000, true };
    const VideoProbe turned { 1920, 1080, 90, 5000, true };
    struct Case {
        const char* name;
        MediaAttachment medium;
        std::optional<VideoProbe> probe;
        std::optional<std::int64_t> duration, width, height;
    };
    // A quarter turn swaps the sides: 1920x1080 at 90 degrees gives 1080x1920. The size is filled
    // only along with a missing duration: with 7000 ms known, the probe's 1920x1080 is ignored,
    // and a probe with duration 0 fills nothing at all.
    const Case cases[] = {
        { "upright", unknown, upright, 5000, 1920, 1080 },
        { "quarter-turned", unknown, turned, 5000, 1080, 1920 },
        { "its own size kept", sized, turned, 5000, 640, 360 },
        { "no probe", unknown, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "a probe without duration", unknown, VideoProbe { 1920, 1080, 0, 0, true }, std::nullopt, std::nullopt,
            std::nullopt },
        { "a duration already known", video(QStringLiteral("clip.mp4"), MiB, 7000), upright, 7000, std::nullopt,
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaAttachment probed = withProbedDuration(c.medium, c.probe);
        EXPECT_EQ(probed.durationMs, c.duration);
        EXPECT_EQ(probed.width, c.width);
        EXPECT_EQ(probed.height, c.height);
        EXPECT_EQ(probed.fileName, c.medium.fileName);
    }
}

} // namespace video_limit_advice_test
} // namespace pelmora
