/*
 * Runs composer previews for an invented network and checks how known facts about the media change
 * what is sent and what the person is told. The fixture hands the post, account, settings and a
 * ComposerMediaFacts to composerPreviews. Those facts say whether the device can make videos and
 * hold GIF animations and video probes, both keyed by the file's path. In the tables here a fact
 * that is not known yet leads to the same outcome as a negative one.
 */
#include "state/composer/composer_media_facts.h"
#include "state/composer/composer_previews.h"

#include "platform/media_library.h"

#include "composer_test_support.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace composer_video_previews_test {

using testing::composerAccount;
using testing::composerMedia;

/// A network whose photo fit covers GIFs of at most 1000 bytes, and videos of at most 10 MB and a minute.
class ClipsAdapter final : public testing::StoryAdapter {
public:
    ClipsAdapter()
        : StoryAdapter(QStringLiteral("clips"), QStringLiteral("Clips"))
    {
        desc.media.maxImages = 4;
        desc.media.maxVideos = 1;
        desc.media.imageTypes = { QStringLiteral("image/jpeg"), QStringLiteral("image/gif") };
        desc.media.videoTypes = { QStringLiteral("video/mp4") };
        // The 50,000,000-byte test video is five times over this, while the 1,000,000-byte one in
        // the length test stays under it.
        desc.media.videoMaxBytes = 10'000'000;
        // The probed length of 120,000 ms is twice this limit; the lengths of 30,000 ms and 5,000
        // ms set directly on a video are within it.
        desc.media.videoMaxSeconds = 60;
    }
    PhotoFit photoFit(const ConnectedAccount& account, const PostVariant& variant) const override
    {
        // Starts from the base adapter's fit, so whatever else that sets stays in force and only
        // the GIF rule and the byte limit change.
        PhotoFit fit = StoryAdapter::photoFit(account, variant);
        fit.includesGifs = true;
        // The test GIF has 5000 bytes, so it is over this limit in each GIF case and can't go out
        // untouched.
        fit.maxBytes = 1000;
        return fit;
    }
};

// Holds everything a preview is made from. Tests change the settings and the state first and call
// preview afterwards, as often as they need.
class VideoPreviews : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_shared<AdapterRegistry>();
        registry->register_(std::make_shared<ClipsAdapter>());
        // The platform id has to equal the id ClipsAdapter passes to its base, because that is how
        // the account finds its adapter in the registry.
        accounts = { composerAccount(QStringLiteral("a"), QStringLiteral("clips")) };
        state.text = QStringLiteral("words");
        state.selected = { QStringLiteral("a") };
    }
    TargetPreview preview(const ComposerMediaFacts& facts)
    {
        // The facts go in by address. They belong to the calling test, which keeps them alive
        // longer than this local input.
        const ComposerPreviewInput input { state, accounts, *registry, settings, DateTime::utc(2026, 3, 1), false, true,
            nullptr, {}, &facts };
        const auto previews = composerPreviews(input);
        // An ASSERT macro can't be used in a function that returns a value, so a wrong count is
        // only recorded here and value(0) below returns a default preview when the list is empty.
        EXPECT_EQ(previews.size(), 1);
        return previews.value(0);
    }
    std::shared_ptr<AdapterRegistry> registry;
    QList<ConnectedAccount> accounts;
    AppSettings settings;
    ComposerState state;
};

// Returns a copy of the first issue with the code, so the result stays valid even when the preview
// passed in was a temporary.
std::optional<ValidationIssue> issueOf(const TargetPreview& p, const QString& code)
{
    for (const auto& i : p.issues) {
        if (i.code == code)
            return i;
    }
    return std::nullopt;
}

MediaAttachment gif()
{
    MediaAttachment m = composerMedia(QStringLiteral("party"), QStringLiteral("image/gif"));
    m.fileName = QStringLiteral("party.gif");
    m.sizeBytes = 5000;
    m.width = 320;
    m.height = 240;
    return m;
}

// The first two differ in the facts: unread has no entry for the file, while unreadable has an
// entry that holds nullopt.
enum class Animation { unread, unreadable, onePicture, twoPictures };

struct GifCase {
    const char* name;
    Animation animation;
    // nullopt means the device has not been asked yet; false means it was asked and makes no
    // videos.
    std::optional<bool> videosSupported;
    // The one note expected of the three that a GIF can get; the test requires the other two to be
    // absent.
    const char* code;
    bool sentAsVideo;
};

// What the device can do matters only in the last three rows, where the GIF is known to move.
// Until then it is treated like any photo that is over the fit.
const GifCase gifCases[] = {
    { "not read yet", Animation::unread, true, "media.photo_fit", false },
    { "could not be read", Animation::unreadable, true, "media.photo_fit", false },
    { "one picture", Animation::onePicture, true, "media.photo_fit", false },
    { "moving, the device makes videos", Animation::twoPictures, true, "media.gif_video", true },
    { "moving, the device makes no videos", Animation::twoPictures, false, "media.gif_still", false },
    { "moving, the device not yet asked", Animation::twoPictures, std::nullopt, "media.gif_still", false },
};

// The fixture already derives from Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in Test a second time.
class GifPreviews : public VideoPreviews, public ::testing::WithParamInterface<GifCase> { };

TEST_P(GifPreviews, AGifOverTheFitGoesAsVideoStillOrFittedPhoto)
{
    const GifCase& c = GetParam();
    state.media = { gif() };
    ComposerMediaFacts facts;
    facts.videosSupported = c.videosSupported;
    const QString path = state.media.first().path;
    switch (c.animation) {
    case Animation::unread:
        break;
    case Animation::unreadable:
        facts.animations.insert(path, std::nullopt);
        break;
    case Animation::onePicture:
        // One entry in the list means one picture, hence no movement; the case below has two.
        facts.animations.insert(path, GifAnimation { 320, 240, { 100 } });
        break;
    case Animation::twoPictures:
        facts.animations.insert(path, GifAnimation { 320, 240, { 100, 100 } });
        break;
    }
    const TargetPreview p = preview(facts);
    const QStringList notes { QStringLiteral("media.photo_fit"), QStringLiteral("media.gif_video"),
        QStringLiteral("media.gif_still") };
    // Walks all three notes, so a GIF that got two of them at once would fail as well.
    for (const QString& note : notes) {
        EXPECT_EQ(issueOf(p, note).has_value(), note == QLatin1String(c.code)) << c.name << ": " << note.toStdString();
    }
    // Guards the first() calls below.
    ASSERT_EQ(p.sentMedia.size(), 1);
    EXPECT_EQ(p.sentMedia.first().kind() == MediaKind::video, c.sentAsVideo) << c.name;
    EXPECT_EQ(p.sentMedia.first().id, QStringLiteral("party")) << "the stand-in keeps the GIF's place";
    // The note is mere info when the movement survives as a video, but a warning further down when
    // only the first frame is sent.
    if (const auto video = issueOf(p, QStringLiteral("media.gif_video"))) {
        EXPECT_EQ(video->severity, IssueSeverity::info);
        EXPECT_EQ(video->message,
            QStringLiteral("party.gif plays as a video on Clips: PELMORA makes an MP4 of it when you save"));
    }
    if (const auto still = issueOf(p, QStringLiteral("media.gif_still"))) {
        EXPECT_EQ(still->severity, IssueSeverity::warning);
        EXPECT_EQ(still->message,
            QStringLiteral("party.gif goes to Clips as a still picture (its first frame): Clips "
                           "takes no GIF, and this device cannot make videos"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GifPreviews, ::testing::ValuesIn(gifCases));

// Far over the network's byte limit by default. Passing nullopt gives a video whose length is not
// known.
MediaAttachment video(std::optional<std::int64_t> durationMs)
{
    MediaAttachment m = composerMedia(QStringLiteral("clip"), QStringLiteral("video/mp4"));
    m.fileName = QStringLiteral("clip.mp4");
    m.sizeBytes = 50'000'000;
    m.durationMs = durationMs;
    m.width = 1920;
    m.height = 1080;
    return m;
}

struct SizeCase {
    const char* name;
    std::optional<bool> videosSupported;
    bool shrinkSetting;
    /// The error kept, and what it ends with; none when it is gone.
    std::optional<QString> tooLargeEnding;
    bool shrinkNote;
};

// With no ability to shrink, or none known yet, the message has to end right after "limit for
// Clips", with no advice to shrink, even though the setting is on. The advice appears only when
// the device could do it and the setting is off. With both in place the error gives way to a note.
const SizeCase sizeCases[] = {
    { "the device cannot shrink", false, true, QStringLiteral("limit for Clips"), false },
    { "the device not yet asked", std::nullopt, true, QStringLiteral("limit for Clips"), false },
    { "shrinking possible but off", true, false,
        QStringLiteral("limit for Clips. Settings > Posting can shrink it for that network."), false },
    { "shrinking on", true, true, std::nullopt, true },
};

class VideoSizePreviews : public VideoPreviews, public ::testing::WithParamInterface<SizeCase> { };

TEST_P(VideoSizePreviews, ABigVideoIsAdvisedByWhatTheDeviceCanShrink)
{
    const SizeCase& c = GetParam();
    settings.shrinkOversizedVideos = c.shrinkSetting;
    // 30 seconds is within the limit of a minute, so size is the only thing wrong with this video.
    state.media = { video(30'000) };
    ComposerMediaFacts facts;
    facts.videosSupported = c.videosSupported;
    const TargetPreview p = preview(facts);
    const auto tooLarge = issueOf(p, QStringLiteral("media.video_too_large"));
    EXPECT_EQ(tooLarge.has_value(), c.tooLargeEnding.has_value()) << c.name;
    // Tests both optionals, because the mismatch recorded above does not end the test and either
    // one could be empty here.
    if (tooLarge && c.tooLargeEnding) {
        EXPECT_TRUE(tooLarge->message.endsWith(*c.tooLargeEnding)) << c.name << ": " << tooLarge->message.toStdString();
    }
    const auto shrink = issueOf(p, QStringLiteral("media.video_shrink"));
    EXPECT_EQ(shrink.has_value(), c.shrinkNote) << c.name;
    if (shrink) {
        // The sizes go through the same formatter as the message, so this checks which two numbers
        // are named and not how they are rounded.
        EXPECT_EQ(shrink->message,
            QStringLiteral("clip.mp4 (%1) will be shrunk to fit %2 for Clips")
                .arg(MediaLibrary::formatBytes(50'000'000), MediaLibrary::formatBytes(10'000'000)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoSizePreviews, ::testing::ValuesIn(sizeCases));

TEST_F(VideoPreviews, AVideoWithoutALengthIsCheckedAtItsProbedLength)
{
    state.media = { video(std::nullopt) };
    // Brings the size under the limit, so that only the length can cause trouble.
    state.media.first().sizeBytes = 1'000'000;
    // With the width and height cleared, the ones checked below can come only from the probe.
    state.media.first().width.reset();
    state.media.first().height.reset();
    ComposerMediaFacts facts;
    facts.videosSupported = true;
    EXPECT_FALSE(issueOf(preview(facts), QStringLiteral("media.video_too_long"))) << "no length known yet";

    // The probe reports 1920 by 1080 with a quarter turn of 90, which is why the sent video is
    // expected as 1080 by 1920. It is filed under the path of the attachment, as the GIF
    // animations are.
    facts.probes.insert(state.media.first().path, VideoProbe { 1920, 1080, 90, 120'000, true });
    const TargetPreview p = preview(facts);
    const auto tooLong = issueOf(p, QStringLiteral("media.video_too_long"));
    // The message is read through this optional next, so the test must stop if it is empty.
    ASSERT_TRUE(tooLong);
    EXPECT_TRUE(
        tooLong->message.endsWith(QStringLiteral(". Shrinking cannot shorten a video: trim it to post it there.")))
        << tooLong->message.toStdString();
    ASSERT_EQ(p.sentMedia.size(), 1);
    EXPECT_EQ(p.sentMedia.first().durationMs, std::optional<std::int64_t>(120'000));
    EXPECT_EQ(p.sentMedia.first().width, std::optional<std::int64_t>(1080)) << "as displayed, turned a quarter";
    EXPECT_EQ(p.sentMedia.first().height, std::optional<std::int64_t>(1920));

    // The probe still says 120 seconds. A length on the attachment itself comes first, and 5
    // seconds is within the limit.
    state.media.first().durationMs = 5000;
    EXPECT_FALSE(issueOf(preview(facts), QStringLiteral("media.video_too_long"))) << "its own length wins";
}

} // namespace composer_video_previews_test
} // namespace pelmora
