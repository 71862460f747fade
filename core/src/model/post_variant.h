#pragma once

#include "model/article_document.h"
#include "model/media_attachment.h"
#include "model/paragraph_media.h"
#include "model/poll.h"
#include "model/post.h"
#include "model/publish_result.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

/// The changes `PostVariant::copyWith` makes. A title or link cannot be cleared this way.
struct PostVariantChanges {
    std::optional<QString> text {};
    std::optional<QStringList> threadParts {};
    std::optional<QString> title {};
    std::optional<QString> link {};
    std::optional<MediaList> media {};
    std::optional<bool> sensitive {};
    std::optional<Json> extra {};
    std::optional<MediaList> storyMedia {};
    std::optional<QList<int>> mediaPartIndexes {};
    std::optional<QStringList> postedThreadIds {};
};

/// What one target account receives: the post after the target's overrides, the network's rules and the
/// article choice, split into thread parts or series posts where needed, with the media placed on the
/// parts. Made by the variant resolver only; never stored.
struct PostVariant {
    QString text;
    /// Empty for a single post; otherwise every part in order, the first being `text`.
    QStringList threadParts;
    std::optional<QString> title {};
    std::optional<QString> link {};
    MediaList media;
    std::optional<QString> contentWarning {};
    bool sensitive = false;
    Visibility visibility = Visibility::public_;
    std::optional<QString> language {};
    QStringList tags;
    /// The target's option values by option key.
    Json extra = Json::object();
    /// Set only when the network holds the schedule itself, the caller asked for it and this is no series.
    std::optional<DateTime> scheduledAt {};
    ValidationIssues issues;
    QString postId;
    std::optional<PostPoll> poll {};
    std::optional<ArtworkDetails> artwork {};
    MediaList storyMedia;
    /// Parallel to `media`: the part each item goes on; an item beyond the end goes on part 0.
    QList<int> mediaPartIndexes;
    /// The separate posts of a series, each a variant of its own.
    std::vector<PostVariant> seriesParts;
    /// Remote ids of thread parts already live, for a retry that finishes the thread.
    QStringList postedThreadIds;
    ParagraphMediaMap paragraphMedia;
    std::optional<ArticleDocument> article {};

    /// A copy with the changes. New media without new indexes keep the old indexes only when the list
    /// keeps its length.
    PostVariant copyWith(const PostVariantChanges& changes) const;

    bool isThread() const { return threadParts.size() >= 2; }
    bool isSeries() const { return !seriesParts.empty(); }
    bool hasMediaInLaterParts() const;
    /// The media of one part: everything on part 0 when no media are placed on later parts.
    MediaList mediaOfPart(int part) const;
    /// The media per post: one group (possibly empty) when nothing is placed on later parts; otherwise the
    /// parts that get media, in order.
    QList<MediaList> mediaGroups() const;
    bool hasParagraphMedia() const { return !paragraphMedia.empty() && threadParts.size() < 2; }
    /// The paragraph sections with their media; one section of the whole (trimmed) text otherwise.
    QList<ParagraphSection> paragraphSections() const;
    /// A copy without the items the test picks; kept items keep their part indexes.
    PostVariant withoutMedia(const std::function<bool(const MediaAttachment&)>& picks) const;

    /// The option value under the key when it has the wanted type (bool, QString, std::int64_t, double,
    /// or Json for any value); a value of another type counts as absent.
    template<typename T> std::optional<T> extraAs(std::string_view key) const;
};

using PostVariantPtr = std::shared_ptr<const PostVariant>;

/// `PostVariant::withoutMedia` keeping identity: the very same variant when the test picks nothing.
PostVariantPtr withoutMedia(const PostVariantPtr& variant, const std::function<bool(const MediaAttachment&)>& picks);

template<typename T> std::optional<T> PostVariant::extraAs(std::string_view key) const
{
    if (!extra.is_object())
        return std::nullopt;
    const auto it = extra.find(key);
    if (it == extra.end())
        return std::nullopt;
    const Json& v = *it;
    if constexpr (std::is_same_v<T, bool>) {
        if (v.is_boolean())
            return v.get<bool>();
    } else if constexpr (std::is_same_v<T, QString>) {
        if (v.is_string())
            return toQString(v.get_ref<const std::string&>());
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        if (v.is_number_unsigned() ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
                                   : v.is_number_integer())
            return v.get<std::int64_t>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (v.is_number_float())
            return v.get<double>();
    } else {
        static_assert(std::is_same_v<T, Json>, "extraAs takes bool, QString, std::int64_t, double or Json");
        if (!v.is_null())
            return v;
    }
    return std::nullopt;
}

} // namespace pelmora
