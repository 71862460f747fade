#pragma once

#include "model/article_document.h"
#include "model/audio_tags.h"
#include "model/media_attachment.h"
#include "model/paragraph_media.h"
#include "model/poll.h"
#include "model/publish_result.h"
#include "model/text_keyed_map.h"
#include "util/date_time.h"
#include "util/default_box.h"
#include "util/exceptions.h"
#include "util/json.h"
#include "util/optional_box.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace pelmora {

/// The state of a post: the roll-up of its targets. Strict when read.
enum class PostStatus { draft, scheduled, publishing, published, partial, failed, cancelled };

/// Where one target stands in its publish run. Strict when read.
enum class TargetStatus {
    pending, ///< waits for its first attempt or a retry
    publishing, ///< an attempt is under way
    published, ///< on the network
    failed, ///< ended with an error
    awaitingHandoff, ///< waits for the person to post it by hand-off
    handedOff, ///< went out by hand-off
    skipped, ///< left out of the run
    heldByPlatform, ///< accepted by the network, which publishes it at the result's `scheduledFor`
    cancelled, ///< stopped before it went out
};

/// Who may see a post. Strict when read.
enum class Visibility { public_, unlisted, followers, private_ };

/// Which sound file networks get. Falls back to `standard` when read.
enum class AudioQuality {
    standard, ///< one converted sound file for every network
    lossless, ///< the person's own file, unconverted, where a network takes it
};

/// How long a post stays stored once every network has it (an application setting).
enum class PublishedPostRetention { discardOnCompletion, retainSevenDays, retainThirtyDays, retainIndefinitely };

template<>
inline constexpr std::array enumNames<PostStatus> = {
    EnumName<PostStatus> { PostStatus::draft, "draft" },
    EnumName<PostStatus> { PostStatus::scheduled, "scheduled" },
    EnumName<PostStatus> { PostStatus::publishing, "publishing" },
    EnumName<PostStatus> { PostStatus::published, "published" },
    EnumName<PostStatus> { PostStatus::partial, "partial" },
    EnumName<PostStatus> { PostStatus::failed, "failed" },
    EnumName<PostStatus> { PostStatus::cancelled, "cancelled" },
};
template<>
inline constexpr std::array enumNames<TargetStatus> = {
    EnumName<TargetStatus> { TargetStatus::pending, "pending" },
    EnumName<TargetStatus> { TargetStatus::publishing, "publishing" },
    EnumName<TargetStatus> { TargetStatus::published, "published" },
    EnumName<TargetStatus> { TargetStatus::failed, "failed" },
    EnumName<TargetStatus> { TargetStatus::awaitingHandoff, "awaitingHandoff" },
    EnumName<TargetStatus> { TargetStatus::handedOff, "handedOff" },
    EnumName<TargetStatus> { TargetStatus::skipped, "skipped" },
    EnumName<TargetStatus> { TargetStatus::heldByPlatform, "heldByPlatform" },
    EnumName<TargetStatus> { TargetStatus::cancelled, "cancelled" },
};
template<>
inline constexpr std::array enumNames<Visibility> = {
    EnumName<Visibility> { Visibility::public_, "public" },
    EnumName<Visibility> { Visibility::unlisted, "unlisted" },
    EnumName<Visibility> { Visibility::followers, "followers" },
    EnumName<Visibility> { Visibility::private_, "private" },
};
template<>
inline constexpr std::array enumNames<AudioQuality> = {
    EnumName<AudioQuality> { AudioQuality::standard, "standard" },
    EnumName<AudioQuality> { AudioQuality::lossless, "lossless" },
};
template<>
inline constexpr std::array enumNames<PublishedPostRetention> = {
    EnumName<PublishedPostRetention> { PublishedPostRetention::discardOnCompletion, "discardOnCompletion" },
    EnumName<PublishedPostRetention> { PublishedPostRetention::retainSevenDays, "retainSevenDays" },
    EnumName<PublishedPostRetention> { PublishedPostRetention::retainThirtyDays, "retainThirtyDays" },
    EnumName<PublishedPostRetention> { PublishedPostRetention::retainIndefinitely, "retainIndefinitely" },
};

/// The changes `PostOverrides::copyWith` makes; each clear flag wins over a value given beside it.
struct PostOverridesChanges {
    std::optional<QString> text {};
    bool clearText = false;
    std::optional<QStringList> mediaIds {};
    bool clearMediaIds = false;
    std::optional<DateTime> scheduledAt {};
    bool clearScheduledAt = false;
    std::optional<QStringList> storyMediaIds {};
    bool clearStoryMediaIds = false;
    std::optional<Json> extra {};
    std::optional<QStringList> excludedBlockIds {};
};

/// One account's own edits of a post; a field left empty means the post's own value applies.
struct PostOverrides {
    std::optional<QString> text {};
    std::optional<QString> title {};
    std::optional<QString> link {};
    /// The post's media this account gets, in order; none: all of them; an empty list: none at all.
    std::optional<QStringList> mediaIds {};
    std::optional<QString> contentWarning {};
    std::optional<bool> sensitive {};
    std::optional<Visibility> visibility {};
    /// The account's post option values by option key, placement entries and resolver flags included.
    Json extra = Json::object();
    std::optional<DateTime> scheduledAt {};
    std::optional<QStringList> storyMediaIds {};
    QStringList excludedBlockIds;

    PostOverrides copyWith(const PostOverridesChanges& changes) const;
    /// Nothing overridden. An empty `mediaIds` list is an override (no media), so it is not empty.
    bool isEmpty() const;

    Json toJson() const;
    /// The stored form of toJson(), written straight into the text without building the JSON.
    void writeStored(StoredObjectWriter& writer) const;
    static PostOverrides fromJson(const Json& json, const QString& what = QStringLiteral("the overrides of a target"));

    friend bool operator==(const PostOverrides&, const PostOverrides&) = default;
};

/// The changes `PostTarget::copyWith` makes; each clear flag wins over a value given beside it.
struct PostTargetChanges {
    std::optional<PostOverrides> overrides {};
    std::optional<TargetStatus> status {};
    std::optional<PublishResult> result {};
    bool clearResult = false;
    std::optional<std::int64_t> attempts {};
    std::optional<DateTime> lastAttemptAt {};
    std::optional<QString> handoffNote {};
    bool clearHandoffNote = false;
};

/// One account a post goes to, with its own edits, its state in the run and its last outcome.
struct PostTarget {
    QString accountId;
    /// Held apart, read through `->` and changed through `edit()`: most targets have no edits of their own.
    DefaultBox<PostOverrides> overrides;
    TargetStatus status = TargetStatus::pending;
    std::optional<PublishResult> result {};
    std::int64_t attempts = 0;
    std::optional<DateTime> lastAttemptAt {};
    std::optional<QString> handoffNote {};

    PostTarget copyWith(const PostTargetChanges& changes) const;
    /// A failed result with something already live (ids, or a thread broken part-way).
    bool isPartlyLive() const;
    /// Partly live and marked resumable: a retry can post only the rest.
    bool canResume() const;
    /// Failed or cancelled with an error whose create may have reached the network unconfirmed: the post
    /// may be live there.
    bool isOutcomeUnknown() const;

    Json toJson() const;
    /// The stored form of toJson(), written straight into the text without building the JSON.
    void writeStored(StoredObjectWriter& writer) const;
    static PostTarget fromJson(const Json& json, const QString& what = QStringLiteral("a target of a post"));
};

/// The changes `Post::copyWith` makes; `clearScheduledAt` wins over a `scheduledAt` given beside it.
struct PostChanges {
    std::optional<QString> text {};
    std::optional<DateTime> updatedAt {};
    std::optional<MediaList> media {};
    std::optional<DateTime> scheduledAt {};
    bool clearScheduledAt = false;
    std::optional<QList<PostTarget>> targets {};
    std::optional<PostStatus> status {};
    std::optional<QStringList> additionalParts {};
};

/// One post as the person composed it, with the accounts it goes to. Stored in "posts.json", transfer
/// files and the sync file; its times (and those of its targets and overrides) read as local time.
struct Post {
    QString id;
    QString text;
    DateTime createdAt;
    DateTime updatedAt;
    std::optional<QString> title {};
    std::optional<QString> link {};
    MediaList media;
    std::optional<QString> contentWarning {};
    bool sensitive = false;
    Visibility visibility = Visibility::public_;
    std::optional<QString> language {};
    std::optional<DateTime> scheduledAt {};
    /// At most one target per account id, in the order chosen.
    QList<PostTarget> targets;
    PostStatus status = PostStatus::draft;
    QStringList tags;
    OptionalBox<PostPoll> poll {};
    QStringList additionalParts;
    std::optional<ArtworkDetails> artwork {};
    AudioQuality audioQuality = AudioQuality::standard;
    /// Post-level tag edits per sound attachment, by media id.
    TextKeyedMap<AudioTags> audioDetails;
    /// The written part (0 is `text`) a media item goes on, by media id; unlisted media go with part 0.
    TextKeyedMap<std::int64_t> mediaParts;
    ParagraphMediaMap paragraphMedia;
    /// Held apart, as are the poll's: most posts have neither.
    OptionalBox<ArticleDocument> article {};

    Post copyWith(const PostChanges& changes) const;
    /// The first target of the account, or none.
    std::optional<PostTarget> targetFor(const QString& accountId) const;
    /// A copy with every target of the same account replaced; a target of another account is not added.
    Post withTarget(const PostTarget& target) const;
    /// The target's own time, else the post's.
    std::optional<DateTime> dueAtFor(const PostTarget& target) const;
    /// A retried target is always due; otherwise when it has no time or its time is not after `now`.
    bool isTargetDue(const PostTarget& target, const DateTime& now) const;
    bool schedulesEachTarget() const;
    /// The pending targets, in order.
    QList<PostTarget> upcomingTargets() const;
    /// The earliest due time of the pending targets (a retried one's is its last attempt).
    std::optional<DateTime> nextDueAt() const;
    /// The earliest time a network holding the post will publish it.
    std::optional<DateTime> nextHeldAt() const;
    bool hasHeldTargets() const;
    /// Whether this device still has work at the scheduled time.
    bool needsDeviceAtSchedule() const;
    /// The post's time taken from its targets' own times; the very same post when nothing changes
    /// (see the shared-pointer overload below for identity).
    Post withScheduleFromTargets() const;
    /// A copy without the post's time and without any target's own time.
    Post withoutSchedule() const;
    bool hasParagraphMedia() const { return !paragraphMedia.empty() && additionalParts.isEmpty(); }

    Json toJson() const;
    /// The stored form of toJson(), written straight into the text without building the JSON.
    void writeStored(StoredObjectWriter& writer) const;
    /// Throws JsonReadException naming the post (and target, media item, ...) and the key; nothing is
    /// half-built.
    static Post fromJson(const Json& json);

private:
    std::optional<Post> scheduleFromTargets() const;
    friend std::shared_ptr<const Post> withScheduleFromTargets(const std::shared_ptr<const Post>& post);
};

using PostPtr = std::shared_ptr<const Post>;

/// `Post::withScheduleFromTargets` keeping identity: gives the very same pointer when nothing changes.
PostPtr withScheduleFromTargets(const PostPtr& post);

/// Saving over a post that went out (or was deleted) while the person was editing it.
class EditedPostPublishedException : public PelmoraException {
public:
    EditedPostPublishedException();
};

} // namespace pelmora
