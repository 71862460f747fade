/*
 * Settles which quality a sound goes out in and words that choice for the user.
 * effectiveAudioQuality narrows the person's wish to what the file allows, and
 * audioQualityExplanation expects that narrowed value, not the raw choice. The explanation
 * combines it with the file's format and the formats the device can write. The functions keep no
 * state and convert nothing themselves.
 */
#include "audio/audio_quality.h"

#include "model/audio_tags.h"

namespace pelmora {

std::optional<QString> standardAudioFormat(const QStringList& outputFormats)
{
    // The order is the preference, whatever order the device lists: "m4a", "mp3" still gives
    // "mp3". The match is case-sensitive.
    for (const char* format : { "mp3", "m4a" }) {
        if (outputFormats.contains(QLatin1String(format)))
            return QString::fromLatin1(format);
    }
    return std::nullopt;
}

bool standardNeedsCopy(const MediaAttachment& sound)
{
    return !isMp3(sound);
}

AudioQuality effectiveAudioQuality(AudioQuality chosen, const MediaAttachment& sound)
{
    return chosen == AudioQuality::lossless && isLosslessAudio(sound) ? AudioQuality::lossless : AudioQuality::standard;
}

std::vector<AudioQualityChoice> audioQualityChoices(const MediaAttachment& sound)
{
    // Both choices are returned for every sound; a file that is not lossless gets the second one
    // disabled, with a tooltip that says why.
    const bool lossless = isLosslessAudio(sound);
    return {
        { AudioQuality::standard, QStringLiteral("Standard (MP3)"),
            QStringLiteral("One compressed file that every network plays"), true },
        { AudioQuality::lossless, QStringLiteral("Lossless (original file)"),
            lossless ? QStringLiteral("Your %1 file as it is").arg(audioFormatLabel(sound))
                     : QStringLiteral("Needs a WAV, FLAC, AIFF or Apple Lossless file"),
            lossless },
    };
}

QString audioQualityExplanation(
    const MediaAttachment& sound, AudioQuality effective, const std::optional<QStringList>& outputFormats)
{
    const QString format = audioFormatLabel(sound);
    // Returns before the device formats are looked at, since the original needs no conversion.
    if (effective == AudioQuality::lossless)
        return QStringLiteral("Networks that take %1 files get your original. Telegram, Discord, Matrix, Misskey, "
                              "WordPress, Ghost and Odysee keep it byte for byte; Mastodon makes its own copy to "
                              "play. The others get the Standard copy.")
            .arg(format);
    // Begins with a space because it is joined to whichever sentence is chosen below; it is empty
    // for a lossless file sent as standard.
    const QString tail = isLosslessAudio(sound)
        ? QString()
        : QStringLiteral(" Lossless needs a WAV, FLAC, AIFF or Apple Lossless file; this %1 file is already "
                         "compressed.")
              .arg(format);
    QString sentence;
    // None has two causes here: the formats are not known yet, or the device writes neither. The
    // branches below test `outputFormats` first to tell them apart, and an MP3 before that because
    // it needs no conversion.
    const auto standard = outputFormats ? standardAudioFormat(*outputFormats) : std::nullopt;
    if (!standardNeedsCopy(sound))
        sentence = QStringLiteral("Your MP3 goes as it is to every network that takes sound.");
    else if (!outputFormats)
        sentence = QStringLiteral("PELMORA converts your %1 file once when you save.").arg(format);
    else if (standard == QStringLiteral("mp3"))
        sentence = QStringLiteral("PELMORA makes one MP3 (256 kbit/s) from your %1 file when you save, for every "
                                  "network.")
                       .arg(format);
    else if (standard == QStringLiteral("m4a"))
        sentence = QStringLiteral("PELMORA makes one M4A (AAC, 256 kbit/s) from your %1 file when you save. Phones "
                                  "and Macs have no MP3 encoder, so they make M4A, which the networks that take "
                                  "sound play just the same.")
                       .arg(format);
    else
        sentence = QStringLiteral("This device cannot convert sound, so networks that take %1 files get the "
                                  "original.")
                       .arg(format);
    return sentence + tail;
}

} // namespace pelmora
