#pragma once

#include "model/media_attachment.h"
#include "model/platform_descriptor.h"
#include "model/publish_result.h"
#include "text/resolver_options.h"
#include "text/text_splitter.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

namespace pelmora {

/// The media that go out in one post.
using MediaGroup = MediaList;
/// The media groups of one written part, in post order.
using MediaGroups = QList<MediaGroup>;

/// Media groups laid onto the parts of a thread.
struct ThreadPlacement {
    /// The text of every thread part, in order.
    QStringList parts;
    /// Per part: true when it carries the person's text, false for a part added only to carry media.
    QList<bool> written;
    /// Every medium of the thread, in part order.
    MediaList media;
    /// Per entry of `media`, the index of the part it rides on.
    QList<qsizetype> mediaPartIndexes;
};

/// Fits a thread the person wrote to one network and lays its media onto the thread's parts, adding
/// posts that carry only media where a part has more than one post can take. The resolver's helper:
/// every decision it makes for the person is appended to the issue list it was given.
class ThreadPlacer {
public:
    ThreadPlacer(const ResolverOptions& options, const PlatformDescriptor& descriptor, ValidationIssues& issues);

    /// The thread parts of the written parts (already adapted to the network) and the index of each
    /// written part's first thread part, by the options' overflow strategy.
    SplitParts writtenThread(const QStringList& source);

    /// Lays each written part's groups onto its thread parts. `source` is the written parts the thread
    /// was made from (none when only a text card goes out); it lets a longer number label re-split them.
    ThreadPlacement placeInThread(const QStringList& threadParts, const QList<qsizetype>& starts,
        const QList<MediaGroups>& groups, const std::optional<QStringList>& source);

    /// One written part's media cut into posts: sound files first, then photos and videos. `partNumber`
    /// (from 1) names the part in messages.
    MediaGroups mediaGroups(const MediaList& media, std::optional<qsizetype> partNumber = {});

    /// Photos, GIFs and videos cut into posts; the sound files at the positions in `asVideo` go out as videos.
    MediaGroups visualGroups(
        const MediaList& media, std::optional<qsizetype> partNumber = {}, const QSet<qsizetype>& asVideo = {});

    /// The network's per-post allowance in words: "4 photos or 1 video", "4 photos and videos".
    static QString perPost(const MediaRules& rules);

private:
    using Positions = QList<qsizetype>;

    QList<Positions> visualPositions(const MediaList& all, const Positions& chosen, std::optional<qsizetype> partNumber,
        const QSet<qsizetype>& asVideo);
    ThreadPlacement lay(
        const QStringList& parts, const QList<qsizetype>& starts, const QList<MediaGroups>& groups) const;
    void add(IssueSeverity severity, const QString& code, const QString& message, const QString& field);

    ResolverOptions m_options;
    const PlatformDescriptor& m_descriptor;
    ValidationIssues& m_issues;
};

} // namespace pelmora
