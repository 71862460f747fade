/*
 * Checks which form of a sound each network gets and how the preview shows it. Small builders make
 * the rules of a network and a sound; the route table then combines them with the chosen quality
 * and what the device can make. The preview tests pass the whole media list and check which item
 * replaces the sound, its estimated size and the note for the user. Two more tests cover the text
 * of a duration and the order in which a track title is looked for.
 */
#include "audio/audio_routes.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// The defaults describe a three-minute sound, so a case states only what matters to it. The id
// "s1" returns in the previews, where items made from this sound are called audio-video-s1 or
// audio-standard-s1.
MediaAttachment routedSound(const char* mimeType, const char* codec = nullptr,
    std::optional<std::int64_t> durationMs = 180'000, const char* fileName = "song.flac")
{
    MediaAttachment m;
    m.id = QStringLiteral("s1");
    m.path = QStringLiteral("/media/s1.bin");
    m.mimeType = QString::fromLatin1(mimeType);
    if (codec)
        m.extras.edit().audioCodec = QString::fromLatin1(codec);
    m.durationMs = durationMs;
    m.sizeBytes = 5'000'000;
    m.fileName = QString::fromUtf8(fileName);
    return m;
}

// The flag for kept files does not change the item in the preview, only its note: "unchanged" when
// set, "makes its own copy to play" when not.
MediaRules takesFiles(std::initializer_list<const char*> types, bool keepsFiles = false)
{
    MediaRules rules;
    rules.maxAudios = 1;
    for (const char* type : types)
        rules.audioTypes.insert(QString::fromLatin1(type));
    rules.playsAudioAsUploaded = keepsFiles;
    return rules;
}

// No file types are listed, so there is no way for the sound to go out as a file.
MediaRules onlyAsVideo()
{
    MediaRules rules;
    rules.audioAsVideo = true;
    return rules;
}

MediaRules asLink()
{
    MediaRules rules;
    rules.audioAsLink = true;
    return rules;
}

// Lemmy: a link, or a video at one frame a second of at most 900 frames.
MediaRules lemmyLike()
{
    // At one frame a second, 900 frames last 900 seconds. A sound up to that length can be a
    // video, and a longer one falls back to the link.
    MediaRules rules = asLink();
    rules.audioAsVideoWhenFits = true;
    rules.audioVideoFps = 1;
    rules.videoMaxFrames = 900;
    return rules;
}

struct RouteCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    MediaRules rules;
    MediaAttachment sound;
    AudioQuality quality;
    // Whether the device can make videos.
    bool videoPossible;
    // The type of the standard copy the device would make; empty when it cannot convert sound.
    std::optional<QString> standardMime;
    AudioRoute route;
};

// These stand before the table because it copies them while it is set up, and globals of one
// source file are initialised in the order of their definition.
const QString mpegType = QStringLiteral("audio/mpeg");
const QString mp4Type = QStringLiteral("audio/mp4");

// The limits show in pairs. For Lemmy, 900,000 ms are exactly 900 frames and still a video, while
// 901,000 ms become the copy behind a link; an unknown duration counts as fitting. A standard copy
// is used only where the network takes its type: a FLAC stays the original where MP3 is not
// accepted. An MP3 is never turned into an M4A. A network that takes sound only as video gets that
// route even when the device cannot make one.
const RouteCase routeCases[] = {
    { "LosslessFlacWhereFlacIsTaken", takesFiles({ "audio/flac", "audio/mpeg" }), routedSound("audio/flac", "flac"),
        AudioQuality::lossless, true, mpegType, AudioRoute::original },
    { "StandardFlacBecomesTheMp3", takesFiles({ "audio/flac", "audio/mpeg" }), routedSound("audio/flac", "flac"),
        AudioQuality::standard, true, mpegType, AudioRoute::standardCopy },
    { "StandardFlacStaysWhereMp3IsNotTaken", takesFiles({ "audio/flac" }), routedSound("audio/flac", "flac"),
        AudioQuality::standard, true, mpegType, AudioRoute::original },
    { "AnMp3IsAlwaysItself", takesFiles({ "audio/mpeg" }), routedSound("audio/mpeg", "mp3"), AudioQuality::standard,
        true, mp4Type, AudioRoute::original },
    { "LosslessAskedOfALossyOggGivesTheCopy", takesFiles({ "audio/ogg", "audio/mp4" }),
        routedSound("audio/ogg", "vorbis"), AudioQuality::lossless, true, mp4Type, AudioRoute::standardCopy },
    { "WavWithoutConverterGoesAsItIs", takesFiles({ "audio/wav" }), routedSound("audio/wav", "pcm"),
        AudioQuality::standard, true, std::nullopt, AudioRoute::original },
    { "OnlyAsVideoWhateverTheSound", onlyAsVideo(), routedSound("audio/mpeg", "mp3"), AudioQuality::standard, false,
        std::nullopt, AudioRoute::video },
    { "LemmyFourteenMinutesIsAVideo", lemmyLike(), routedSound("audio/flac", "flac", 840'000), AudioQuality::standard,
        true, mpegType, AudioRoute::video },
    { "LemmyNineHundredSecondsIsAVideo", lemmyLike(), routedSound("audio/flac", "flac", 900'000),
        AudioQuality::standard, true, mpegType, AudioRoute::video },
    { "LemmyNineHundredAndOneSecondsIsALink", lemmyLike(), routedSound("audio/flac", "flac", 901'000),
        AudioQuality::standard, true, mpegType, AudioRoute::standardCopy },
    { "LemmyTwentyMinutesIsTheCopy", lemmyLike(), routedSound("audio/flac", "flac", 1'200'000), AudioQuality::standard,
        true, mpegType, AudioRoute::standardCopy },
    { "LemmyTwentyMinutesMp3IsItself", lemmyLike(), routedSound("audio/mpeg", "mp3", 1'200'000), AudioQuality::standard,
        true, mpegType, AudioRoute::original },
    { "LemmyTwentyMinutesLosslessIsItself", lemmyLike(), routedSound("audio/flac", "flac", 1'200'000),
        AudioQuality::lossless, true, mpegType, AudioRoute::original },
    { "LemmyWithoutDurationIsAVideo", lemmyLike(), routedSound("audio/flac", "flac", std::nullopt),
        AudioQuality::standard, true, mpegType, AudioRoute::video },
    { "LemmyWithoutVideosIsTheCopy", lemmyLike(), routedSound("audio/flac", "flac", 60'000), AudioQuality::standard,
        false, mpegType, AudioRoute::standardCopy },
    { "LinkWithoutConverterIsItself", asLink(), routedSound("audio/wav", "pcm"), AudioQuality::standard, true,
        std::nullopt, AudioRoute::original },
    { "NothingForSound", MediaRules {}, routedSound("audio/mpeg", "mp3"), AudioQuality::standard, true, mpegType,
        AudioRoute::none },
};

struct AudioRouteTest : ::testing::TestWithParam<RouteCase> { };

// The route is a pure choice from these five values; nothing is converted and no file is opened,
// so the path in the sound need not exist.
TEST_P(AudioRouteTest, TheNetworkGetsTheRouteItsRulesSay)
{
    const RouteCase& c = GetParam();
    EXPECT_EQ(audioRouteFor(c.rules, c.sound, c.quality, c.videoPossible, c.standardMime), c.route);
}

// Without this function the cases would be numbered, and a failure would not say which row of the
// table it belongs to.
std::string routeCaseName(const ::testing::TestParamInfo<RouteCase>& routeCase)
{
    return routeCase.param.name;
}

INSTANTIATE_TEST_SUITE_P(Networks, AudioRouteTest, ::testing::ValuesIn(routeCases), routeCaseName);

TEST(AudioDurationText, MinutesBelowAnHourAndHoursFromOne)
{
    EXPECT_EQ(formatAudioDuration(65'400), u"1:05");
    // Rounding to whole seconds comes before the choice of the form: 3,599.4 s round down to
    // 59:59, while 3,599.5 s round up to 3,600 and must appear as 1:00:00, not as 60:00.
    EXPECT_EQ(formatAudioDuration(3'599'400), u"59:59");
    EXPECT_EQ(formatAudioDuration(3'599'500), u"1:00:00");
    // 3,725 s are one hour, two minutes and five seconds; with an hour in front the minutes are
    // padded to two digits.
    EXPECT_EQ(formatAudioDuration(3'725'000), u"1:02:05");
    EXPECT_EQ(formatAudioDuration(0), u"0:00");
}

TEST(AudioTrackTitle, PostTitleThenTagsThenFileNameThenUntitled)
{
    AudioTags tags;
    tags.artist = QStringLiteral("Kavinsky");
    tags.title = QStringLiteral("Nightcall");
    const MediaAttachment sound = routedSound("audio/mpeg", "mp3", 1000, "song.final.mp3");
    // The title of the post wins over the tags and is trimmed.
    EXPECT_EQ(audioTrackTitle(sound, QStringLiteral("  Live at noon "), tags), u"Live at noon");
    // A title of spaces counts as missing, so the tags come next, joined as artist and title.
    EXPECT_EQ(audioTrackTitle(sound, QStringLiteral("   "), tags), u"Kavinsky – Nightcall");
    // Only the last ending is taken off the file name, so the earlier dot stays.
    EXPECT_EQ(audioTrackTitle(sound, std::nullopt, AudioTags {}), u"song.final");
    // A dot at the very start does not begin an ending; removing it would leave an empty title.
    EXPECT_EQ(audioTrackTitle(routedSound("audio/mpeg", "mp3", 1000, ".hidden")), u".hidden");
    EXPECT_EQ(audioTrackTitle(routedSound("audio/mpeg", "mp3", 1000, "")), u"Untitled track");
    // The space is trimmed as well, and what is left starts with a dot, so it is kept whole like
    // ".hidden".
    EXPECT_EQ(audioTrackTitle(routedSound("audio/mpeg", "mp3", 1000, " .mp3x")), u".mp3x");
}

// The name is the word that opens the notes, so the tests can expect sentences such as "Net gets
// your original FLAC file".
PlatformDescriptor networkNamed(const char* id, const char* name, MediaRules rules)
{
    PlatformDescriptor d;
    d.id = QString::fromLatin1(id);
    d.name = QString::fromLatin1(name);
    d.media = std::move(rules);
    return d;
}

// By default this is a photo of the person's own. With the generated flag and no source it stands
// for a text card, which the preview must not take for a photo.
MediaAttachment photo(const char* id, bool generated = false, std::optional<QString> derivedFrom = std::nullopt)
{
    MediaAttachment m;
    m.id = QString::fromLatin1(id);
    m.path = QStringLiteral("/media/") + m.id + QStringLiteral(".jpg");
    m.mimeType = QStringLiteral("image/jpeg");
    m.extras.edit().generated = generated;
    m.extras.edit().derivedFrom = std::move(derivedFrom);
    return m;
}

// Comparing the ids in order checks in one step which items are left, which were replaced and
// where they stand.
QStringList idsOf(const MediaList& media)
{
    QStringList ids;
    for (const MediaAttachment& m : media)
        ids.append(m.id);
    return ids;
}

TEST(AudioPreview, TikTokShowsATallVideoInTheSoundsPlaceWithoutTheFirstPhoto)
{
    const MediaAttachment sound = routedSound("audio/flac", "flac", 180'000, "Night.flac");
    // A text card (generated, no source) is no photo of the person's; the first own photo is.
    const MediaList media { photo("card", true), sound, photo("p1"), photo("p2") };
    const auto preview = previewAudio(media, sound, networkNamed("tiktok", "TikTok", onlyAsVideo()),
        AudioQuality::standard, true, QStringLiteral("mp3"));
    // The video takes the place of the sound. The photo p1 is gone because it becomes the picture
    // of the video and would otherwise be shown twice; the card and p2 keep their order.
    EXPECT_EQ(idsOf(preview.media),
        (QStringList { QStringLiteral("card"), QStringLiteral("audio-video-s1"), QStringLiteral("p2") }));
    const MediaAttachment& video = preview.media[1];
    // The video is made only on saving, so the preview carries a fixed marker here instead of the
    // location of a file.
    EXPECT_EQ(video.path, u"audio-stand-in:video");
    EXPECT_EQ(video.mimeType, u"video/mp4");
    EXPECT_EQ(video.width, 1080);
    EXPECT_EQ(video.height, 1920);
    // The size is an estimate from the duration: 320,000 bits a second are 40 bytes a millisecond,
    // so three minutes give 7,200,000 bytes.
    EXPECT_EQ(video.sizeBytes, 180'000 * 40); // 320 kbit/s
    EXPECT_EQ(video.durationMs, 180'000);
    EXPECT_EQ(video.fileName, u"Night (video).mp4");
    EXPECT_TRUE(video.extras->generated);
    // The link back to the sound tells this generated item apart from a text card, which has no
    // source.
    EXPECT_EQ(video.extras->derivedFrom, u"s1");
    ASSERT_EQ(preview.notes.size(), 1);
    // The whole issue is compared, so severity, code, text and field are all fixed by this check.
    EXPECT_EQ(preview.notes[0],
        (ValidationIssue { IssueSeverity::info, QStringLiteral("media.audio_video"),
            QStringLiteral("TikTok takes sound only as a video: PELMORA makes one with your first photo when you save"),
            QStringLiteral("media") }));

    // Without a photo the card of the title is drawn; YouTube's frame is wide; Lemmy's words differ.
    const auto wide = previewAudio(MediaList { sound }, sound, networkNamed("youtube", "YouTube", onlyAsVideo()),
        AudioQuality::standard, true, std::nullopt);
    // TikTok got a tall frame above; the same rules under YouTube's name give the same two numbers
    // the other way round.
    EXPECT_EQ(wide.media[0].width, 1920);
    EXPECT_EQ(wide.media[0].height, 1080);
    EXPECT_EQ(wide.notes[0].message,
        u"YouTube takes sound only as a video: PELMORA makes one with a card of the track title when you save");
    // Three minutes are 180 frames at Lemmy's rate, well under 900, so the sound becomes a video
    // although a link would be possible too.
    const auto lemmy = previewAudio(MediaList { sound }, sound, networkNamed("lemmy", "Lemmy", lemmyLike()),
        AudioQuality::standard, true, QStringLiteral("mp3"));
    EXPECT_EQ(lemmy.media[0].width, 1080);
    EXPECT_EQ(lemmy.media[0].height, 1080);
    EXPECT_EQ(lemmy.notes[0].message,
        u"Lemmy gets the track as a video that plays in the post: PELMORA makes one with a card of the track "
        u"title when you save");

    // A device that makes no videos shows the media as they are, without a note.
    const auto noVideo = previewAudio(media, sound, networkNamed("tiktok", "TikTok", onlyAsVideo()),
        AudioQuality::standard, false, QStringLiteral("mp3"));
    // The rules alone still ask for a video, but the preview does not show one the device could
    // not make; the sound stays in its place.
    EXPECT_EQ(idsOf(noVideo.media), idsOf(media));
    EXPECT_TRUE(noVideo.notes.isEmpty());
}

TEST(AudioPreview, TheStandardCopyTakesTheSoundsPlace)
{
    const MediaAttachment sound = routedSound("audio/wav", "pcm", 10'000, "Take 1.wav");
    const MediaList media { photo("p1"), sound };
    // The network would take the WAV as well, but standard quality was chosen and it accepts
    // audio/mp4, so the M4A replaces the original.
    const auto preview = previewAudio(media, sound,
        networkNamed("mastodon", "Mastodon", takesFiles({ "audio/mpeg", "audio/mp4", "audio/wav" })),
        AudioQuality::standard, true, QStringLiteral("m4a"));
    EXPECT_EQ(idsOf(preview.media), (QStringList { QStringLiteral("p1"), QStringLiteral("audio-standard-s1") }));
    const MediaAttachment& copy = preview.media[1];
    EXPECT_EQ(copy.path, u"audio-stand-in:standard");
    EXPECT_EQ(copy.mimeType, u"audio/mp4");
    // Again an estimate: 256 kbit/s are 32,000 bytes a second, and ten seconds make 320,000.
    EXPECT_EQ(copy.sizeBytes, 320'000); // 10 s at 256 kbit/s
    // Only the ending changes, so the person still recognises the file.
    EXPECT_EQ(copy.fileName, u"Take 1.m4a");
    // The codec is set to that of the copy; keeping "pcm" from the WAV would describe the wrong
    // file.
    EXPECT_EQ(copy.extras->audioCodec, u"aac");
    EXPECT_EQ(copy.extras->derivedFrom, u"s1");
    ASSERT_EQ(preview.notes.size(), 1);
    EXPECT_EQ(preview.notes[0].code, u"media.audio_standard");
    EXPECT_EQ(preview.notes[0].message, u"Mastodon gets the M4A PELMORA makes when you save");
    EXPECT_EQ(preview.notes[0].field, u"media");
}

TEST(AudioPreview, TheOriginalFileIsNamedByWhatTheNetworkDoesWithIt)
{
    struct Case {
        MediaAttachment sound;
        AudioQuality quality;
        bool keepsFiles;
        std::optional<QString> standardFormat;
        std::optional<ValidationIssue> note;
    };
    // The result is already optional, so a row can hold either a note or std::nullopt. Field is
    // "media" for these notes.
    const auto note = [](IssueSeverity severity, const char* code, const char* message) {
        return std::optional(ValidationIssue {
            severity, QString::fromLatin1(code), QString::fromUtf8(message), QStringLiteral("media") });
    };
    // The first two rows differ only in whether the network keeps files as uploaded. The third is
    // a warning because the person chose standard and cannot get it on this device. The MP3 goes
    // as it is by nature, so there is nothing to say even without a converter.
    const Case cases[] = {
        { routedSound("audio/flac", "flac"), AudioQuality::lossless, true, QStringLiteral("mp3"),
            note(IssueSeverity::info, "media.audio_original", "Net gets your original FLAC file, unchanged") },
        { routedSound("audio/flac", "flac"), AudioQuality::lossless, false, QStringLiteral("mp3"),
            note(IssueSeverity::info, "media.audio_original",
                "Net gets your original FLAC file and makes its own copy to play") },
        { routedSound("audio/wav", "pcm"), AudioQuality::standard, false, std::nullopt,
            note(IssueSeverity::warning, "media.audio_no_convert",
                "This device cannot convert sound, so Net gets the original WAV file") },
        { routedSound("audio/mpeg", "mp3"), AudioQuality::standard, false, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        // All three types are accepted, so no row ends with the original merely because a type was
        // refused.
        const MediaRules rules = takesFiles({ "audio/flac", "audio/wav", "audio/mpeg" }, c.keepsFiles);
        const auto preview = previewAudio(
            MediaList { c.sound }, c.sound, networkNamed("net", "Net", rules), c.quality, true, c.standardFormat);
        // The id shows that the sound itself is still there and not an item made from it.
        EXPECT_EQ(idsOf(preview.media), QStringList { QStringLiteral("s1") });
        if (c.note) {
            // Comparing the full list also catches a second note that should not be there.
            EXPECT_EQ(preview.notes, ValidationIssues { *c.note });
        } else {
            EXPECT_TRUE(preview.notes.isEmpty());
        }
    }
    // A network that takes no sound at all shows the media unchanged and says nothing.
    const MediaAttachment mp3 = routedSound("audio/mpeg", "mp3");
    // With default rules the route is none, so the preview neither removes the sound nor warns
    // about it.
    const auto none = previewAudio(
        MediaList { mp3 }, mp3, networkNamed("art", "Art", MediaRules {}), AudioQuality::standard, true, std::nullopt);
    EXPECT_EQ(idsOf(none.media), QStringList { QStringLiteral("s1") });
    EXPECT_TRUE(none.notes.isEmpty());
}

} // namespace
} // namespace pelmora
