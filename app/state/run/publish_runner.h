#pragma once

#include "model/post.h"
#include "publish/publish_progress.h"
#include "publish/publish_service.h"
#include "state/actions/derived_media.h"
#include "state/results/result_notices.h"
#include "util/cancellation.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class AppServices;

/// How a run ended, as its observer hears it.
struct PublishRunEnd {
    QString postId;
    /// The post as the run loaded it, before any of its work; null when it could not be loaded.
    PostPtr before;
    /// The post as the run left it; null when the run failed.
    PostPtr after;
    /// The accounts the run was asked to work, in publishing order.
    QStringList runIds;
    /// Retention deleted the post after the run.
    bool discarded = false;
    /// Why the run stopped; null when it ended.
    std::exception_ptr failure;
};

/// What one kind of run (Publish now, retry and the reminder's action; the in-app sweep; the background)
/// does around the runner's steps. Every step has a default: nothing, or where it says so, the container's
/// own. A run nobody watches uses this class as it is.
class PublishRunObserver {
public:
    virtual ~PublishRunObserver();

    // Presentation, in the order the run reaches it.
    /// The post is claimed; nothing of the run is loaded or written yet.
    virtual QCoro::Task<void> claimed(QString postId);
    /// Whether the run takes held copies back (`releaseHeld`); the default does not.
    virtual bool takesHeldCopiesBack() const;
    /// Takes held copies back from their networks; gives the post when that changed it, else null.
    virtual QCoro::Task<PostPtr> releaseHeld(PostPtr post);
    /// The run's accounts are known; the media are prepared next.
    virtual QCoro::Task<void> started(PostPtr post, QStringList runIds);
    virtual void preparing(const QString& accountId, const QString& text);
    /// The post as written for the run; the engine gets it next.
    virtual QCoro::Task<void> saved(PostPtr post);
    /// The run's cancellation and pause, asked once the post is saved; the defaults: a fresh signal, no pause.
    virtual CancellationSignalPtr cancellation();
    virtual PublishPauseSignalPtr pause();
    virtual void planned(const PublishRunPlan& plan);
    virtual void event(const QString& accountId, const ProgressEvent& event);
    virtual void outcome(const QString& accountId, TargetOutcome outcome);

    // Settling.
    /// What the run does with the engine's result (remembered skips, automatic hand-off); a failure here
    /// fails the run. The default: the result as it is.
    virtual QCoro::Task<Post> settled(Post published);
    /// Settles a stopped run; the default: the container's settlement.
    virtual QCoro::Task<void> concludeStopped(
        std::shared_ptr<AppServices> services, QString postId, std::exception_ptr error);

    // After a run that ended.
    /// The default: the next reminder of a post still scheduled per target.
    virtual QCoro::Task<void> reminders(std::shared_ptr<AppServices> services, PostPtr post);
    /// The files that no discard may delete; the default: none.
    virtual QList<Json> inUse();
    /// The default: the container's discard of a complete post that retention lets go.
    virtual QCoro::Task<bool> discardIfComplete(
        std::shared_ptr<AppServices> services, QString postId, QList<Json> inUse);
    /// Whether the run's final save itself discards a complete post that retention lets go at once (then
    /// `discardRemoved` follows); the default does. An observer that does not has its runs save their
    /// outcome and leave the post to its own `discardIfComplete`.
    virtual bool discardsOnFinalSave() const;
    /// The discard of a complete post that the run's final save removed, as retention lets it go at once:
    /// only its media files are left. The default: the container's.
    virtual QCoro::Task<void> discardRemoved(std::shared_ptr<AppServices> services, PostPtr removed, QList<Json> inUse);
    /// The default: the result notices of the targets that changed since `before`, notified and remembered.
    virtual QCoro::Task<void> announce(std::shared_ptr<AppServices> services, PublishRunEnd end);
    virtual void refreshNotificationAccess();
    /// A failed after-run step; the default throws it on, so that it reaches the caller (the run itself
    /// ended).
    virtual void afterRunFailed(const QString& postId, std::exception_ptr error);

    /// Last, however the run ended.
    virtual QCoro::Task<void> finished(PublishRunEnd end);
};

using PublishRunObserverPtr = std::shared_ptr<PublishRunObserver>;

/// The run's own steps, and after each the host's presentation of it: the host's `settled` gets the post as
/// the run's own left it and its `pause` is the run's; every other step is the run's own.
class AlongsideHostObserver final : public PublishRunObserver {
public:
    AlongsideHostObserver(PublishRunObserverPtr own, PublishRunObserverPtr host);

    QCoro::Task<void> claimed(QString postId) override;
    bool takesHeldCopiesBack() const override;
    QCoro::Task<PostPtr> releaseHeld(PostPtr post) override;
    QCoro::Task<void> started(PostPtr post, QStringList runIds) override;
    void preparing(const QString& accountId, const QString& text) override;
    QCoro::Task<void> saved(PostPtr post) override;
    CancellationSignalPtr cancellation() override;
    PublishPauseSignalPtr pause() override;
    void planned(const PublishRunPlan& plan) override;
    void event(const QString& accountId, const ProgressEvent& event) override;
    void outcome(const QString& accountId, TargetOutcome outcome) override;
    QCoro::Task<Post> settled(Post published) override;
    QCoro::Task<void> concludeStopped(
        std::shared_ptr<AppServices> services, QString postId, std::exception_ptr error) override;
    QCoro::Task<void> reminders(std::shared_ptr<AppServices> services, PostPtr post) override;
    QList<Json> inUse() override;
    QCoro::Task<bool> discardIfComplete(
        std::shared_ptr<AppServices> services, QString postId, QList<Json> inUse) override;
    bool discardsOnFinalSave() const override;
    QCoro::Task<void> discardRemoved(
        std::shared_ptr<AppServices> services, PostPtr removed, QList<Json> inUse) override;
    QCoro::Task<void> announce(std::shared_ptr<AppServices> services, PublishRunEnd end) override;
    void refreshNotificationAccess() override;
    void afterRunFailed(const QString& postId, std::exception_ptr error) override;
    QCoro::Task<void> finished(PublishRunEnd end) override;

private:
    PublishRunObserverPtr m_own;
    PublishRunObserverPtr m_host;
};

/// One run of one post.
struct PublishRunRequest {
    QString postId;
    /// Taken by the caller before it did anything to the post; none: the runner claims the post.
    PublishClaimPtr claim {};
    /// What the runner's own claim wants of the post as stored; none: any post.
    ClaimTest wanted {};
    /// The post as the caller holds it, read under the claim (or the composer's, with `fresh`); none:
    /// read once after the claim.
    PostPtr post {};
    /// The post is not stored yet: the run writes it, and a failure before that releases the claim
    /// instead of settling a post that is not there.
    bool fresh = false;
    std::optional<QSet<QString>> onlyAccountIds {};
    bool dueOnly = false;
    bool interactive = false;
    bool retryFailed = false;
    /// A run that throws is settled before the error goes on; false: its journal entry waits for the next
    /// recovery.
    bool settleFailure = true;
    MediaChoices media {};
};

/// Builds every run of a post: claims it, loads it once, prepares its media in one pass, writes it once,
/// hands it to the engine, settles and takes the after-run steps (reminders, discard, announcement,
/// notification access). The kinds of run differ only by the observer they pass.
class PublishRunner {
public:
    explicit PublishRunner(std::shared_ptr<AppServices> services, MediaPreparation prepare = prepareMedia);

    /// The post as the run left it; none when the claim was refused. A run that fails is settled (see
    /// `settleFailure`) and its error thrown after the observer heard it. No observer: nobody watches.
    QCoro::Task<std::optional<Post>> run(PublishRunRequest request, PublishRunObserverPtr observer) const;

private:
    std::shared_ptr<AppServices> m_services;
    MediaPreparation m_prepare;
};

using PublishRunnerPtr = std::shared_ptr<const PublishRunner>;

/// The accounts a run works, in publishing order: every target not left out of a due-only run, or the
/// chosen accounts (those the post lacks last, by id).
QStringList runAccountIds(const Post& post, const QList<PostTarget>& ordered,
    const std::optional<QSet<QString>>& onlyAccountIds, bool dueOnly, const DateTime& now);
/// A first attempt whose own time has not come stays out of a due-only run.
bool leftOutOfRun(const Post& post, const PostTarget& target, bool dueOnly, const DateTime& now);

} // namespace pelmora
