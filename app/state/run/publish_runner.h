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
/// does around the runner's steps. Every member may stay empty.
struct PublishRunObserver {
    // Presentation, in the order the run reaches it.
    /// The post is claimed; nothing of the run is loaded or written yet.
    std::function<QCoro::Task<void>(QString postId)> claimed;
    /// Takes held copies back from their networks; gives the post when that changed it, else null.
    std::function<QCoro::Task<PostPtr>(PostPtr post)> releaseHeld;
    /// The run's accounts are known; the media are prepared next.
    std::function<QCoro::Task<void>(PostPtr post, QStringList runIds)> started;
    ShrinkProgress preparing;
    /// The post as written for the run; the engine gets it next.
    std::function<QCoro::Task<void>(PostPtr post)> saved;
    /// The run's cancellation and pause, asked once the post is saved; none: a fresh signal, no pause.
    std::function<CancellationSignalPtr()> cancellation;
    std::function<PublishPauseSignalPtr()> pause;
    RunPlanCallback planned;
    RunEventCallback event;
    RunOutcomeCallback outcome;

    // Settling.
    /// What the run does with the engine's result (remembered skips, automatic hand-off); a failure here
    /// fails the run. None: the result as it is.
    std::function<QCoro::Task<Post>(Post published)> settled;
    /// Settles a stopped run; none: the container's settlement.
    std::function<QCoro::Task<void>(QString postId, std::exception_ptr error)> concludeStopped;

    // After a run that ended.
    /// None: the next reminder of a post still scheduled per target.
    std::function<QCoro::Task<void>(PostPtr post)> reminders;
    /// The files that no discard may delete.
    std::function<QList<Json>()> inUse;
    /// None: the container's discard of a complete post that retention lets go.
    std::function<QCoro::Task<bool>(QString postId, QList<Json> inUse)> discardIfComplete;
    /// The discard of a complete post that the run's final save removed, as retention lets it go at once:
    /// only its media files are left. None: the container's, unless `discardIfComplete` is the observer's
    /// own, whose runs then save their outcome and leave the post to that discard.
    std::function<QCoro::Task<void>(PostPtr removed, QList<Json> inUse)> discardRemoved;
    /// None: the result notices of the targets that changed since `before`, delivered by `delivery`.
    std::function<QCoro::Task<void>(PublishRunEnd end)> announce;
    RunEndDelivery delivery = RunEndDelivery::notifyAndRemember;
    std::function<void()> refreshNotificationAccess;
    /// A failed after-run step; none: the error reaches the caller (the run itself ended).
    std::function<void(const QString& postId, std::exception_ptr error)> afterRunFailed;

    /// Last, however the run ended.
    std::function<QCoro::Task<void>(PublishRunEnd end)> finished;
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
    /// `settleFailure`) and its error thrown after the observer heard it.
    QCoro::Task<std::optional<Post>> run(PublishRunRequest request, PublishRunObserver observer) const;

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
