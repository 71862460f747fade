#pragma once

#include "model/media_attachment.h"

#include <QString>

#include <optional>

namespace pelmora {

/// What an attachment's own tags give the adapters: a caption, an upload file name and the cover picture.
class AudioTagsOfAttachment {
public:
    /// "Artist – Title" from the attachment's tags, or whichever of the two is there; none without tags
    /// or when both are empty.
    static std::optional<QString> audioCaption(const MediaAttachment& attachment);

    /// The cover stored with the tags as an attachment of its own ("<id>-cover", named "cover.png" or
    /// "cover.jpg" by its type, "image/jpeg" when no type is stored), read through the media store like
    /// any attachment; none without a cover.
    static std::optional<MediaAttachment> audioCover(const MediaAttachment& attachment);

    /// "Artist - Title.mp3" (or whichever of the two is there) for uploading a sound file, safe as a file
    /// name, with the extension of its sound type ("bin" for an unknown one); none for anything but a
    /// sound file with tags, or when the tags leave no usable name.
    static std::optional<QString> audioTaggedFileName(const MediaAttachment& attachment);
};

/// A file-name stem that common file systems accept: no \ / : * ? " < > | or control characters, white
/// space collapsed, no leading or trailing dots or spaces, at most 120 UTF-16 code units. May be empty.
QString safeAudioFileStem(const QString& name);

} // namespace pelmora
