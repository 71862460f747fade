#pragma once

#include "model/media_attachment.h"
#include "model/post.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pelmora {

/// The standard copy's format on a device that writes `outputFormats`: "mp3" when it can, else "m4a", else
/// none (the device cannot convert sound).
std::optional<QString> standardAudioFormat(const QStringList& outputFormats);
/// Whether the standard route needs a converted copy: true unless the sound is already an MP3.
bool standardNeedsCopy(const MediaAttachment& sound);
/// The quality a post's sound really goes out in: lossless only when lossless was chosen and the file is
/// lossless, standard otherwise.
AudioQuality effectiveAudioQuality(AudioQuality chosen, const MediaAttachment& sound);

/// One part of the audio quality choice, as the compose screen offers it.
struct AudioQualityChoice {
    AudioQuality value = AudioQuality::standard;
    QString label;
    QString tooltip;
    bool enabled = true;

    bool operator==(const AudioQualityChoice&) const = default;
};

/// The two choices for `sound`, standard first; lossless is enabled only for a lossless file.
std::vector<AudioQualityChoice> audioQualityChoices(const MediaAttachment& sound);

/// The sentence that says what happens to `sound` on this device with the `effective` quality.
/// `outputFormats` is none while the device's formats are still being asked for.
QString audioQualityExplanation(
    const MediaAttachment& sound, AudioQuality effective, const std::optional<QStringList>& outputFormats);

} // namespace pelmora
