#pragma once

#include "model/post.h"
#include "platform/publish_host.h"
#include "publish/publish_service.h"
#include "state/actions/derived_media.h"
#include "state/actions/post_action_collaborators.h"
#include "state/actions/post_action_rules.h"
#include "util/clock.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelmora {

class ActivePublishingNotifier;
class AppServices;
class ComposerDraftKeeper;
class ComposerNotifier;
class Completion;
class PublishProgressNotifier;
class PublishRunNotifier;
struct ComposerState;

/// What the post actions work with; the notifiers belong to the state scope and may go before a late step
/// of an operation, which then leaves them alone.
struct PostActionsSetup {
    std::shared_ptr<AppServices> services;
    QPointer<ComposerNotifier> composer;
    /// None in demo mode.
    QPointer<ComposerDraftKeeper> draftKeeper;
    QPointer<ActivePublishingNotifier> active;
    QPointer<PublishProgressNotifier> progress;
    QPointer<PublishRunNotifier> run;
    /// The clock a new schedule is checked against.
    Clock scheduleClock = systemClock;
    /// Never null.
    PostActionCollaboratorsPtr seams;
};

/// Options of `publishExisting`.
struct PublishExistingOptions {
    /// Only these targets run; none: all of them.
    std::optional<QSet<QString>> accountIds {};
    /// First attempts whose time has not come stay out.
    bool dueTargetsOnly = false;
    bool retryFailed = true;
    /// The post's run, claimed by the caller before it saved the post; none: claimed here.
    PublishClaimPtr claim {};
    /// The post as the caller holds it under `claim`; none: read once claimed.
    PostPtr post {};
    /// `post` is the composer's and not stored yet: it is written first, and the composer becomes blank
    /// once it is.
    bool fresh = false;
    MediaChoices media {};
};

/// What `clearFailed` did.
struct ClearFailedCount {
    int deleted = 0;
    int kept = 0;
    friend bool operator==(const ClearFailedCount&, const ClearFailedCount&) = default;
};

/// The one object through which the screens act on posts: publish, save, schedule, reschedule,
/// unschedule, delete, clear failures, the hand-off actions and confirming a post the network may hold. It keeps no
/// state of its own beyond the schedule hand-overs still running; every operation reads what it needs when it runs.
/// Operations hold the object while they run, so the state scope may drop it at any time.
class PostActions : public std::enable_shared_from_this<PostActions> {
public:
    static std::shared_ptr<PostActions> create(PostActionsSetup setup);

    // Publishing.
    /// Saves the composer as a post being published, resets the composer and runs the post.
    QCoro::Task<Post> publishNow();
    /// Runs a saved post. Refused while a run of that post is going on.
    QCoro::Task<Post> publishExisting(QString postId, PublishExistingOptions options = {});
    void cancelPublishing(const QString& postId);

    // Saving and scheduling.
    QCoro::Task<Post> saveDraft();
    /// Throws SchedulePassedException, EditedPostPublishedException or HeldCopiesException.
    QCoro::Task<Post> schedule();
    QCoro::Task<Post> reschedule(Post post, DateTime time);
    QCoro::Task<Post> unschedule(Post post);
    QCoro::Task<void> delete_(Post post, bool force = false);
    QCoro::Task<ClearFailedCount> clearFailed(QList<PostPtr> posts);
    QCoro::Task<Post> markHandedOff(QString postId, QString accountId, bool done = true);
    QCoro::Task<Post> runHandoff(QString postId, QString accountId);
    /// "It's there": the person found a target whose outcome is unknown on its network, so it is marked
    /// as posted. Refused while a run of that post is going on; any other target is left as it is.
    QCoro::Task<Post> confirmPosted(QString postId, QString accountId);

    /// The composer as a saved post with that status (also used by publishing).
    QCoro::Task<Post> save(PostStatus status, std::optional<QString> id = std::nullopt);
    /// Takes back the copies networks hold for the post, after its hand-over, if one runs.
    QCoro::Task<void> releaseHeld(QString postId, std::optional<QSet<QString>> onlyAccountIds = std::nullopt);
    /// The same for a post already read (`known`, as stored before any hand-over); gives whether the
    /// stored post may have changed since.
    QCoro::Task<bool> releaseHeldOf(QString postId, std::optional<QSet<QString>> onlyAccountIds, PostPtr known);
    /// Starts handing a scheduled post's targets to the networks that hold schedules; returns at once.
    void delegate(const Post& post);

    /// The networks of a run as sent to the host.
    QCoro::Task<QList<PublishHostNetwork>> hostNetworks(
        QString postId, std::optional<QSet<QString>> onlyAccountIds, bool dueTargetsOnly);
    QCoro::Task<QList<PublishHostNetwork>> hostNetworksOf(
        Post post, std::optional<QSet<QString>> onlyAccountIds, bool dueTargetsOnly);
    /// The files the composer still uses, which no discard may delete.
    QList<Json> composerReferences() const;

    const PostActionsSetup& setup() const { return m_setup; }

private:
    friend class InteractiveRunObserver;

    explicit PostActions(PostActionsSetup setup)
        : m_setup(std::move(setup))
    { }

    QCoro::Task<PostPtr> editedPost(std::optional<QString> editingPostId);
    /// The composer as a post with that status, before its media are derived; nothing is written.
    /// `claimedEdit`: the stored post being edited, which the caller's claim holds; it is taken as it is,
    /// since the claim itself marks it publishing.
    QCoro::Task<Post> compose(PostStatus status, std::optional<QString> id, PostPtr claimedEdit = {});
    /// The composer's post is saved for its run: the composer and its draft become blank.
    QCoro::Task<void> composerPublished();
    QCoro::Task<void> announceStoppedRun(PostPtr before);
    QCoro::Task<bool> discardIfComplete(QString postId);
    QCoro::Task<void> handOver(Post post, std::shared_ptr<Completion> done);

    PostActionsSetup m_setup;
    /// Post id → the hand-over running for it, completed when it ends.
    QHash<QString, std::shared_ptr<Completion>> m_pendingHandOvers;
};

using PostActionsPtr = std::shared_ptr<PostActions>;

} // namespace pelmora
