/*
 * Checks the choice between the standard and the lossless form of a sound, and the sentences that
 * explain it. Each test describes a sound by its MIME type and codec and asks for the quality that
 * takes effect, the choices offered or the explanation. The explanation also depends on the
 * formats the device can write, which are passed in as a list. The texts are compared in full, so
 * a change of wording has to be made here too.
 */
#include "audio/audio_quality.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Without a codec only the MIME type is left to judge by, which is enough for a WAV.
MediaAttachment soundOf(const char* mimeType, std::optional<QString> codec = std::nullopt)
{
    MediaAttachment m;
    m.id = QStringLiteral("sound");
    m.mimeType = QString::fromLatin1(mimeType);
    m.extras.edit().audioCodec = std::move(codec);
    return m;
}

// The text begins with a space because it is appended directly to the sentence before it.
QString lossyTail(const char* format)
{
    return QStringLiteral(" Lossless needs a WAV, FLAC, AIFF or Apple Lossless file; this %1 file is already "
                          "compressed.")
        .arg(QString::fromLatin1(format));
}

TEST(AudioQualityOption, AWavWithLosslessChosenSelectsAndOffersLossless)
{
    const MediaAttachment wav = soundOf("audio/wav");
    EXPECT_EQ(effectiveAudioQuality(AudioQuality::lossless, wav), AudioQuality::lossless);
    const auto choices = audioQualityChoices(wav);
    // The size is asserted first because the checks below index into the list.
    ASSERT_EQ(choices.size(), 2u);
    // The extra parentheses are needed: the preprocessor would take the commas inside the braces
    // as separators of macro arguments.
    EXPECT_EQ(choices[0],
        (AudioQualityChoice { AudioQuality::standard, QStringLiteral("Standard (MP3)"),
            QStringLiteral("One compressed file that every network plays"), true }));
    EXPECT_EQ(choices[1],
        (AudioQualityChoice { AudioQuality::lossless, QStringLiteral("Lossless (original file)"),
            QStringLiteral("Your WAV file as it is"), true }));
    EXPECT_EQ(audioQualityExplanation(wav, AudioQuality::lossless, QStringList { QStringLiteral("mp3") }),
        u"Networks that take WAV files get your original. Telegram, Discord, Matrix, Misskey, WordPress, Ghost "
        u"and Odysee keep it byte for byte; Mastodon makes its own copy to play. The others get the Standard copy.");
}

TEST(AudioQualityOption, AnMp3StaysStandardEvenWhenLosslessWasStored)
{
    const MediaAttachment mp3 = soundOf("audio/mpeg", QStringLiteral("mp3"));
    // A stored choice of lossless does not bind a file that is already compressed; it falls back
    // to standard instead of failing.
    EXPECT_EQ(effectiveAudioQuality(AudioQuality::lossless, mp3), AudioQuality::standard);
    const auto choices = audioQualityChoices(mp3);
    // The lossless choice stays in the list at the same place but is disabled, and its tooltip
    // gives the reason.
    EXPECT_FALSE(choices[1].enabled);
    EXPECT_EQ(choices[1].tooltip, u"Needs a WAV, FLAC, AIFF or Apple Lossless file");
    // The formats of the device are not given here, and the sentence needs none: an MP3 is not
    // converted.
    EXPECT_EQ(audioQualityExplanation(mp3, AudioQuality::standard, std::nullopt),
        QStringLiteral("Your MP3 goes as it is to every network that takes sound.") + lossyTail("MP3"));
}

TEST(AudioQualityOption, StandardSentenceFollowsWhatTheDeviceWrites)
{
    struct Case {
        std::optional<QStringList> formats;
        const char* sentence;
    };
    // An absent list and an empty one mean different things. Without a list the sentence still
    // promises a conversion but names no format; an empty list says that the device cannot
    // convert, so the original goes out. With both formats present MP3 is named, although M4A
    // stands first.
    const Case cases[] = {
        { std::nullopt, "PELMORA converts your FLAC file once when you save." },
        { QStringList { QStringLiteral("m4a"), QStringLiteral("mp3") },
            "PELMORA makes one MP3 (256 kbit/s) from your FLAC file when you save, for every network." },
        { QStringList { QStringLiteral("m4a") },
            "PELMORA makes one M4A (AAC, 256 kbit/s) from your FLAC file when you save. Phones and Macs have no MP3 "
            "encoder, so they make M4A, which the networks that take sound play just the same." },
        { QStringList {}, "This device cannot convert sound, so networks that take FLAC files get the original." },
    };
    const MediaAttachment flac = soundOf("audio/flac", QStringLiteral("flac"));
    for (const auto& c : cases)
        EXPECT_EQ(audioQualityExplanation(flac, AudioQuality::standard, c.formats), QString::fromLatin1(c.sentence));
    // A compressed file that is not an MP3 gets the tail after the sentence.
    EXPECT_EQ(audioQualityExplanation(soundOf("audio/ogg", QStringLiteral("opus")), AudioQuality::standard,
                  QStringList { QStringLiteral("mp3") }),
        QStringLiteral("PELMORA makes one MP3 (256 kbit/s) from your Opus file when you save, for every network.")
            + lossyTail("Opus"));
}

TEST(AudioQualityOption, StandardFormatPrefersMp3ThenM4a)
{
    // The preference does not follow the order of the list: mp3 wins from the last place. A device
    // that writes only WAV has no standard format.
    EXPECT_EQ(standardAudioFormat({ QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("mp3") }), u"mp3");
    EXPECT_EQ(standardAudioFormat({ QStringLiteral("m4a") }), u"m4a");
    EXPECT_EQ(standardAudioFormat({ QStringLiteral("wav") }), std::nullopt);
}

} // namespace
} // namespace pelmora
