#pragma once

#include "model/platform_descriptor.h"

#include <QStringList>
#include <QUrl>

namespace pelmora {

// What the video sites reached through their own upload pages declare alike.

/// The video types the sites take, widest first: BitChute takes all nine, Rumble the first six.
const QStringList& videoSiteVideoTypes();

/// The text rules of a video site: UTF-16 counting, a title of up to 100 units that is required, tags in
/// the text and in their own field, no threads, content warning or emphasis.
TextRules videoSiteText(int limit, std::optional<int> maxHashtags, QString notes);

/// The media rules of a video site: one video per post and nothing else (a sound file goes as a video),
/// media required, no byte or duration limits, no alt text.
MediaRules videoSiteMedia(QStringList videoTypes, QString notes);

} // namespace pelmora
