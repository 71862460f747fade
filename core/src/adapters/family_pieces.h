#pragma once

// Values several families declare alike, named once so that each family's declaration names them, and the
// small steps several families take alike.

#include "model/media_attachment.h"

#include <QSet>
#include <QString>

namespace pelmora::family_pieces {

/// JPEG, PNG, GIF and WebP: the pictures every web client shows.
QSet<QString> webImageTypes();
/// The web's pictures and AVIF.
QSet<QString> webAndAvifImageTypes();
/// MP3, AAC/M4A, WAV, FLAC, AIFF and Ogg: the sound files a network plays as uploaded.
QSet<QString> playableAudioTypes();

/// A post's videos and its images, each in the post's order; other files are in neither.
struct VideosAndImages {
    MediaList videos;
    MediaList images;
};
VideosAndImages videosAndImages(const MediaList& media);

} // namespace pelmora::family_pieces
