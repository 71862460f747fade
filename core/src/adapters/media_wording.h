#pragma once

// How the sentences of every family (progress lines, refusals, hand-off steps) name an attachment.

#include "model/media_attachment.h"

#include <QString>

namespace pelmora {

/// The attachment's own file name when it has a non-empty one, else its id.
QString mediaName(const MediaAttachment& media);
/// The word for the attachment's kind: "video", "sound file" or "image".
QString mediaNoun(const MediaAttachment& media);

} // namespace pelmora
