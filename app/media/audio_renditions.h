#pragma once

// The family of sound renditions: for every target whose network takes a post's sound file only in
// another form, a standard copy (MP3, else AAC in M4A, with the post's tags written in) or a video of the
// sound over a still picture (its MP4 carrying the tags' words too); for every network that takes the file
// itself, a tagged copy when the person edited its tags. Each is made once per key, shared by every target that needs
// it, found again by the next pass, and its file deleted once no target needs it any more.

#include "media/renditions.h"
#include "model/audio_tags.h"
#include "model/post.h"
#include "settings/app_settings.h"
#include "util/cancellation.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <optional>

namespace pelmora {

/// What one pass of `attachAudioRenditions` may do.
struct AudioRenditionOptions {
    /// Saving and publishing make what is missing; false: only what exists is reused (and re-tagged).
    bool render = true;
    CancellationSignalPtr cancellation {};
    /// Only these accounts' targets cause a new file; every target reuses a file whose key still applies.
    std::optional<QSet<QString>> onlyAccountIds {};
};

/// The post with current sound renditions in its media list and its targets' lists. Only targets still to
/// be published cause a new file. Renditions no longer used lose their files (after the save when the
/// folder gathers them). A rendition that cannot be made leaves the sound file in that target's list and a
/// line on the debug console. Stops with the cancellation error when the signal is cancelled before a new
/// file is made; the files this pass made are then deleted again.
QCoro::Task<Post> attachAudioRenditions(
    RenditionInputs inputs, Post post, AppSettings settings, AudioRenditionOptions options = {});

/// Every target's lists as they were before the renditions; without `keepFiles` the renditions also leave
/// the post's media list. Touches no file.
Post withoutAudioRenditions(const Post& post, bool keepFiles = false);

/// The hash of the tags' stored form, by which a copy knows which tags it carries.
QString audioTagsStamp(const AudioTags& tags);

/// What `embedAudioTagsJob` writes into a sound file.
struct AudioTagsEmbedding {
    QByteArray bytes;
    QString mimeType;
    Json tags;
    std::optional<QByteArray> coverBytes {};
    std::optional<QString> coverMimeType {};
};

/// The sound file with the tags and cover written in, on a worker thread; none for a type that takes no
/// tags or a file that cannot be rewritten safely.
QCoro::Task<std::optional<QByteArray>> embedAudioTagsJob(AudioTagsEmbedding job);

/// The first non-empty line of the words, trimmed, for the card of a sound; none when there is none or
/// it is the title. A line over 160 characters keeps its first 159 and "…".
std::optional<QString> audioCardWords(const QString& text, const QString& title);

} // namespace pelmora
