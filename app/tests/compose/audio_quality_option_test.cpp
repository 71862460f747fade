/*
 * Drives the audio quality option against a real composer and checks when it is shown, what can be
 * chosen and which sentence explains it. Sound files are attached through the composer, the option
 * follows it, and a choice is read back from the composer's state.
 */
#include "ui/compose/audio_quality_option.h"

#include "state/composer/composer_notifier.h"

#include "composer_test_support.h"

#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace pelmora {
namespace audio_quality_option_test {

// Each sound gets the id "song", which the MP3 test uses to swap one file for another. The file
// name has no extension, so the format named in the expected sentences cannot come from it.
MediaAttachment soundFile(const char* mimeType, const char* codec)
{
    MediaAttachment m = testing::composerMedia(QStringLiteral("song"), QString::fromLatin1(mimeType));
    m.extras.edit().audioCodec = QString::fromLatin1(codec);
    m.fileName = QStringLiteral("song");
    return m;
}

// The composer is built from the world's sources, so the world has to be declared first.
struct AudioQualityOptionTest : ::testing::Test {
    testing::ComposerWorld world;
    ComposerNotifier composer { world.sources() };
    AudioQualityOption option;

    void attach(const MediaAttachment& sound) { composer.addMedia({ sound }); }
};

TEST_F(AudioQualityOptionTest, AWavWithLosslessChosenShowsLosslessSelected)
{
    option.setComposer(&composer);
    EXPECT_FALSE(option.shown()) << "no sound, no option";
    QSignalSpy changed(&option, &AudioQualityOption::changed);
    attach(soundFile("audio/wav", "pcm"));
    EXPECT_TRUE(option.shown());
    // Asks for at least one signal; how many one attachment causes is left open.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(option.selected(), u"standard");
    option.choose(QStringLiteral("lossless"));
    EXPECT_EQ(composer.state().audioQuality, AudioQuality::lossless);
    EXPECT_EQ(option.selected(), u"lossless");
    const QVariantList choices = option.choices();
    ASSERT_EQ(choices.size(), 2);
    // Index 1 is the lossless choice.
    EXPECT_EQ(choices[1].toMap()[QStringLiteral("tooltip")].toString(), u"Your WAV file as it is");
    EXPECT_TRUE(choices[1].toMap()[QStringLiteral("enabled")].toBool());
    EXPECT_TRUE(option.explanation().startsWith(QStringLiteral("Networks that take WAV files get your original.")));
}

TEST_F(AudioQualityOptionTest, AnMp3StaysStandardAndTheSentenceFollowsTheDevice)
{
    option.setComposer(&composer);
    attach(soundFile("audio/mpeg", "mp3"));
    option.choose(QStringLiteral("lossless"));
    // The choice is refused and not just greyed out: the composer's state stays at standard.
    EXPECT_EQ(composer.state().audioQuality, AudioQuality::standard) << "a compressed file has no lossless choice";
    EXPECT_FALSE(option.choices()[1].toMap()[QStringLiteral("enabled")].toBool());
    EXPECT_TRUE(option.explanation().startsWith(QStringLiteral("Your MP3 goes as it is")));

    composer.removeMedia(QStringLiteral("song"));
    attach(soundFile("audio/flac", "flac"));
    EXPECT_EQ(option.explanation(), u"PELMORA converts your FLAC file once when you save.");
    // Three cases for the same FLAC file: formats never set, a list with m4a, and an empty list.
    // The empty list means that the device cannot convert, so it must not be treated like the
    // unset case.
    option.setOutputFormats(QStringList { QStringLiteral("m4a") });
    EXPECT_TRUE(option.explanation().startsWith(QStringLiteral("PELMORA makes one M4A (AAC, 256 kbit/s)")));
    option.setOutputFormats(QStringList {});
    EXPECT_EQ(
        option.explanation(), u"This device cannot convert sound, so networks that take FLAC files get the original.");
}

} // namespace audio_quality_option_test
} // namespace pelmora
