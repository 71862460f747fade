#pragma once

#include "model/post.h"
#include "platform/publish_dead_man.h"
#include "publish/publish_progress.h"
#include "util/date_time.h"
#include "util/enum_names.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>

namespace pelmora {

/// Where a foreground run stands, as its session sees it.
enum class PublishRunLifecycle {
    /// No progress yet.
    preparing,
    running,
    /// The platform is closing the hidden window; the engine is paused.
    holding,
    /// The platform ended the background time; the engine is paused until the person continues.
    stopped,
    /// Only for runs that an earlier process left unfinished.
    closed,
    finished,
};

template<>
inline constexpr std::array enumNames<PublishRunLifecycle> = {
    EnumName<PublishRunLifecycle> { PublishRunLifecycle::preparing, "preparing" },
    EnumName<PublishRunLifecycle> { PublishRunLifecycle::running, "running" },
    EnumName<PublishRunLifecycle> { PublishRunLifecycle::holding, "holding" },
    EnumName<PublishRunLifecycle> { PublishRunLifecycle::stopped, "stopped" },
    EnumName<PublishRunLifecycle> { PublishRunLifecycle::closed, "closed" },
    EnumName<PublishRunLifecycle> { PublishRunLifecycle::finished, "finished" },
};

/// The platform flavour of the run surfaces. Only `ios` closes hidden windows and ends background time,
/// so only there do runs pause, stop and arm a notice; only Android has the background upload limit.
enum class PublishSurfacePlatform { ios, android, desktop };

template<>
inline constexpr std::array enumNames<PublishSurfacePlatform> = {
    EnumName<PublishSurfacePlatform> { PublishSurfacePlatform::ios, "ios" },
    EnumName<PublishSurfacePlatform> { PublishSurfacePlatform::android, "android" },
    EnumName<PublishSurfacePlatform> { PublishSurfacePlatform::desktop, "desktop" },
};

/// The flavour of the platform this build runs on.
PublishSurfacePlatform currentPublishSurfacePlatform();

/// How a running publish is described; sent by name.
enum class PublishSurfacePhase {
    preparing,
    /// A target is being worked.
    posting,
    /// The current target waits for the network's server.
    waiting,
    /// iOS closed the hidden window; the engine waits.
    paused,
    /// The background time ended; the person must continue.
    stopped,
    /// The application was closed before the run finished.
    closed,
    /// Every target posted.
    done,
    /// Finished otherwise.
    partlyDone,
};

template<>
inline constexpr std::array enumNames<PublishSurfacePhase> = {
    EnumName<PublishSurfacePhase> { PublishSurfacePhase::preparing, "preparing" },
    EnumName<PublishSurfacePhase> { PublishSurfacePhase::posting, "posting" },
    EnumName<PublishSurfacePhase> { PublishSurfacePhase::waiting, "waiting" },
    EnumName<PublishSurfacePhase> { PublishSurfacePhase::paused, "paused" },
    EnumName<PublishSurfacePhase> { PublishSurfacePhase::stopped, "stopped" },
    EnumName<PublishSurfacePhase> { PublishSurfacePhase::closed, "closed" },
    EnumName<PublishSurfacePhase> { PublishSurfacePhase::done, "done" },
    EnumName<PublishSurfacePhase> { PublishSurfacePhase::partlyDone, "partlyDone" },
};

/// The application window as the surface describes it.
struct PublishWindowState {
    bool visible = true;
    /// Until then a run that was just suspended is described as continuing.
    std::optional<DateTime> graceUntil {};
};

/// One target of a run on the surface.
struct PublishSurfaceNetwork {
    /// The account id.
    QString id;
    /// "unconfirmed", "posted", "waitingForYou", "failed", "cancelled", "skipped", "pending", "waiting" or
    /// "working".
    QString state;
    /// 0 to 1000.
    std::optional<int> permille {};

    friend bool operator==(const PublishSurfaceNetwork&, const PublishSurfaceNetwork&) = default;
};

/// The immutable description of a running publish, read by the progress sheet, the closed-run banner, the
/// run session and the host.
struct PublishSurfaceState {
    std::optional<QString> postId {};
    PublishSurfacePhase phase = PublishSurfacePhase::preparing;
    QString headline;
    std::optional<QString> detail {};
    /// The line of the publish progress sheet and the closed-run banner.
    std::optional<QString> inAppNotice {};
    /// Leaving may pause the run (shown instead of `inAppNotice` while waiting).
    std::optional<QString> leaveWarning {};
    std::optional<QString> activityLabel {};
    /// "<posted>/<total>".
    std::optional<QString> activityShortLabel {};
    /// What the live activity shows once its content is stale.
    std::optional<QString> pausedLabel {};
    std::optional<QString> pausedShortLabel {};
    /// "<failed> failed".
    std::optional<QString> activityFailedLabel {};
    bool activityPaused = false;
    /// What the current target is doing.
    std::optional<QString> stageLabel {};
    std::optional<QString> currentNetwork {};
    /// The whole post, 0 to 1000.
    std::optional<int> postPermille {};
    int posted = 0;
    /// Unconfirmed targets not counted.
    int failed = 0;
    int total = 0;
    QList<PublishSurfaceNetwork> networks;
    /// Fine-grained progress: each poll of a long server wait still changes it.
    std::optional<qint64> systemUnits {};
    std::optional<QString> systemSubtitle {};
    /// The window is not visible.
    bool backgrounded = false;
    /// To arm as the dead-man notification.
    std::optional<PublishSurfaceNotice> deadMan {};
    /// To show at once.
    std::optional<PublishSurfaceNotice> showNow {};
    /// The final summary of a finished run.
    std::optional<QString> resultSummary {};

    /// The map sent with "update" to the host: exactly `publishSnapshotKeys`, absent values as null.
    QVariantMap toSnapshot() const;

    friend bool operator==(const PublishSurfaceState&, const PublishSurfaceState&) = default;
};

/// The keys of a snapshot, in the order they are declared.
const QStringList& publishSnapshotKeys();

/// The targets of a run that went back to wait for a retry of their own (the engine reports them as failed),
/// and when the first of them is tried again, in words ("at 14:05", "tomorrow, 9:30 AM"); empty when unsaid.
struct PublishRunRetries {
    QSet<QString> accounts {};
    QString when {};
    friend bool operator==(const PublishRunRetries&, const PublishRunRetries&) = default;
};

/// Time words after "to be tried again": "at" and the words when they are a time alone ("at 14:05"), else
/// the words as they are ("tomorrow, 9:30 AM").
QString retryAtWords(const QString& timeWords);

/// The retries a finished run's saved post waits for: its targets that wait for one, and when the first is
/// tried again: "any moment" once the time has come, else `timeWords` of it, after "at" when those are a
/// time alone. Empty when no target waits for a retry.
PublishRunRetries publishRunRetriesOf(
    const Post& post, DateTime now, const std::function<QString(const DateTime&)>& timeWords);

/// Describes a run from its progress, lifecycle and window. Pure: the time comes in, nothing goes out.
PublishSurfaceState reducePublishSurface(const std::optional<PostProgress>& progress, PublishRunLifecycle lifecycle,
    const PublishWindowState& window, DateTime now, PublishSurfacePlatform platform, int otherRuns = 0,
    const QSet<QString>& outcomeUnknown = {}, const PublishRunRetries& retries = {});

/// The one-line summary of a run; targets in `unknown` count as not confirmed, those in `retries` as to be
/// tried again.
QString publishRunSummary(
    const PostProgress& progress, const QSet<QString>& unknown = {}, const PublishRunRetries& retries = {});

/// The headline, or "Posting <n> posts" while other runs go on too.
QString publishRunsHeadline(const QString& headline, int otherRuns);

/// The title of the host's begin.
QString publishSurfaceTitle(int networks);

/// The lifecycle of a run that no session describes.
PublishRunLifecycle publishLifecycleOf(const std::optional<PostProgress>& progress);

/// The surface of a post whose run an earlier process left unfinished, from the saved post alone.
PublishSurfaceState closedRunSurface(const Post& post, DateTime now);

/// The accounts whose targets failed because the application closed or was stopped during the run.
QStringList closedRunAccounts(const Post& post);

} // namespace pelmora
