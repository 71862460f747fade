#pragma once

#include "handoff/handoff_plan.h"
#include "model/post_variant.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace pelmora {

/// The title a video site shows: the post's title, else the first line of its text, both trimmed; longer
/// than `max` UTF-16 code units, it is cut to `max` - 1 units, trailing white space removed, and "…" added.
QString videoTitle(const PostVariant& variant, qsizetype max);

/// What a video site's hand-off may add beside the required arguments.
struct VideoSiteExtras {
    /// The site's Android app, which the phone opens instead of the browser.
    std::optional<QString> androidPackage {};
    /// The most tags the site takes: only the first ones are listed; none lists them all.
    std::optional<qsizetype> maxTags {};
};

/// The hand-off of a site that takes videos only through its own upload page: the upload page opens, the
/// description goes on the clipboard, the title and tags are listed to copy and the media can be saved to
/// Downloads. `extraStep` is the site's own step before "Publish on <site>." (none when empty).
HandoffPlan videoSiteHandoff(const PostVariant& variant, const QString& extraStep, const QString& siteName,
    const QString& networkId, qsizetype maxTitle, const QUrl& uploadPage, const VideoSiteExtras& extras = {});

} // namespace pelmora
