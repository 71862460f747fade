/*
 * Turns the progress of a publishing run into the words, counts and phase that its surfaces show.
 * The reducer picks one path: a preparing state while there is no progress, otherwise a pass that
 * counts the targets, then an ended state or a running one. The later paths first set their own
 * wording and then go through one shared completion step, which depends on the headline and
 * activity label already being there. A run read back from a stored post is first rebuilt as
 * progress and then takes the same route. Nothing is kept between calls, so equal arguments give
 * equal states.
 */
#include "state/run/publish_surface.h"

#include "model/target_retry.h"
#include "publish/publish_options.h"
#include "publish/retry_wait.h"

#include <algorithm>

namespace pelmora {

namespace {

// Has no full stop, because it serves as a headline as it is and the in-app notices add their own
// punctuation.
const QString closedRunHeadline = QStringLiteral("PELMORA was closed before this finished");

QString surfaceNumber(qint64 value)
{
    return QString::number(value);
}

// An empty optional becomes a QVariant that holds nullptr, not an invalid QVariant, so the key
// stays in the snapshot with an explicit null. The overloads below do the same for numbers.
QVariant surfaceNullable(const std::optional<QString>& value)
{
    return value ? QVariant(*value) : QVariant::fromValue(nullptr);
}

QVariant surfaceNullable(const std::optional<int>& value)
{
    return value ? QVariant(*value) : QVariant::fromValue(nullptr);
}

QVariant surfaceNullable(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant::fromValue(nullptr);
}

// Checks in order of precedence: an unknown outcome beats a recorded one, and a recorded one beats
// the stage. A target listed in `unknown` therefore reads "unconfirmed" even when its outcome says
// published.
QString surfaceNetworkState(const TargetProgress& target, const QSet<QString>& unknown)
{
    if (unknown.contains(target.accountId))
        return QStringLiteral("unconfirmed");
    if (target.outcome) {
        switch (*target.outcome) {
        case TargetOutcome::published:
        // A hand-off that is done counts as posted here; one that still needs the user is
        // `awaitingUser` below.
        case TargetOutcome::handedOff:
            return QStringLiteral("posted");
        case TargetOutcome::awaitingUser:
            return QStringLiteral("waitingForYou");
        case TargetOutcome::failed:
            return QStringLiteral("failed");
        case TargetOutcome::cancelled:
            return QStringLiteral("cancelled");
        case TargetOutcome::skipped:
        case TargetOutcome::notThisRun:
            return QStringLiteral("skipped");
        }
    }
    // From here on the target has no outcome; without a stage either, its work has not begun.
    if (!target.stage)
        return QStringLiteral("pending");
    switch (*target.stage) {
    case ProgressStage::serverProcessing:
        return QStringLiteral("waiting");
    case ProgressStage::handingOff:
        return QStringLiteral("waitingForYou");
    // Signing in, reading, uploading and posting all read as "working"; only the two stages above
    // have a state of their own.
    default:
        return QStringLiteral("working");
    }
}

PublishSurfaceNetwork surfaceNetworkOf(const TargetProgress& target, const QSet<QString>& unknown)
{
    PublishSurfaceNetwork network { target.accountId, surfaceNetworkState(target, unknown), target.permille };
    // A server wait without a reported percentage has no honest value to show.
    if (!target.outcome && target.stage == ProgressStage::serverProcessing && !target.serverPercent)
        network.permille.reset();
    // The permille is empty here only if the target had none or the server wait above cleared it;
    // a target with an outcome keeps its value.
    return network;
}

// Gives nothing without a current target or without a stage, so callers need their own fallback
// text.
std::optional<QString> surfaceStageLabel(const std::optional<TargetProgress>& current)
{
    if (!current || !current->stage)
        return std::nullopt;
    const QString& name = current->name;
    switch (*current->stage) {
    case ProgressStage::renewingSignIn:
        return QStringLiteral("Checking the ") + name + QStringLiteral(" sign-in");
    case ProgressStage::reading:
        return QStringLiteral("Reading the file for ") + name;
    case ProgressStage::uploading:
        return QStringLiteral("Sending to ") + name;
    case ProgressStage::serverProcessing:
        return QStringLiteral("Waiting for ") + name;
    case ProgressStage::posting:
        return QStringLiteral("Posting to ") + name;
    case ProgressStage::handingOff:
        return QStringLiteral("Waiting for you");
    }
    return std::nullopt;
}

// What steps 3 to 10 have in common: the counts, the networks and the completed fields.
void completeSurface(PublishSurfaceState& state, const PostProgress& progress, const PublishWindowState& window,
    int otherRuns, int failed, QList<PublishSurfaceNetwork> networks)
{
    // Call this last. It rewrites the headline and looks at the activity label, so both must
    // already hold the run's own words; a headline set afterwards would lose the wording for
    // several runs.
    state.postId = progress.postId;
    state.headline = publishRunsHeadline(state.headline, otherRuns);
    // The failed label only accompanies an activity label. The closed and stopped states set none,
    // so they carry their failures in `failed` alone.
    if (state.activityLabel && failed >= 1)
        state.activityFailedLabel = surfaceNumber(failed) + QStringLiteral(" failed");
    state.posted = progress.posted;
    // Takes the reducer's own count, not `progress.failed`, because that count leaves out
    // unconfirmed targets and those waiting for a retry.
    state.failed = failed;
    state.total = progress.total;
    state.networks = std::move(networks);
    state.backgrounded = !window.visible;
}

} // namespace

// Decided at build time. The reducer only asks whether the platform is iOS; Android and desktop
// get the same wording.
PublishSurfacePlatform currentPublishSurfacePlatform()
{
#if defined(Q_OS_IOS)
    return PublishSurfacePlatform::ios;
#elif defined(Q_OS_ANDROID)
    return PublishSurfacePlatform::android;
#else
    return PublishSurfacePlatform::desktop;
#endif
}

// The list has to name the same keys that `toSnapshot` writes; a key added to or dropped from one
// must be changed in the other as well.
const QStringList& publishSnapshotKeys()
{
    static const QStringList keys { QStringLiteral("postId"), QStringLiteral("phase"), QStringLiteral("headline"),
        QStringLiteral("detail"), QStringLiteral("postPermille"), QStringLiteral("posted"), QStringLiteral("failed"),
        QStringLiteral("total"), QStringLiteral("currentNetwork"), QStringLiteral("stageLabel"),
        QStringLiteral("networks"), QStringLiteral("activityLabel"), QStringLiteral("activityShortLabel"),
        QStringLiteral("pausedLabel"), QStringLiteral("pausedShortLabel"), QStringLiteral("activityFailedLabel"),
        QStringLiteral("activityPaused"), QStringLiteral("systemUnits"), QStringLiteral("systemSubtitle"),
        QStringLiteral("backgrounded") };
    return keys;
}

// Every key is written on each call, with null for what is empty, so a reader can tell a cleared
// value from a missing key. The in-app notice, leave warning, result summary and the two system
// notices are not part of the snapshot.
QVariantMap PublishSurfaceState::toSnapshot() const
{
    QVariantList networkList;
    // The networks keep the order of the run's targets, as the counting pass appended them.
    for (const auto& network : networks) {
        networkList.append(
            QVariantMap { { QStringLiteral("id"), network.id }, { QStringLiteral("state"), network.state },
                { QStringLiteral("permille"), surfaceNullable(network.permille) } });
    }
    return QVariantMap {
        { QStringLiteral("postId"), surfaceNullable(postId) },
        { QStringLiteral("phase"), enumName(phase) },
        { QStringLiteral("headline"), headline },
        { QStringLiteral("detail"), surfaceNullable(detail) },
        { QStringLiteral("postPermille"), surfaceNullable(postPermille) },
        { QStringLiteral("posted"), posted },
        { QStringLiteral("failed"), failed },
        { QStringLiteral("total"), total },
        { QStringLiteral("currentNetwork"), surfaceNullable(currentNetwork) },
        { QStringLiteral("stageLabel"), surfaceNullable(stageLabel) },
        { QStringLiteral("networks"), networkList },
        { QStringLiteral("activityLabel"), surfaceNullable(activityLabel) },
        { QStringLiteral("activityShortLabel"), surfaceNullable(activityShortLabel) },
        { QStringLiteral("pausedLabel"), surfaceNullable(pausedLabel) },
        { QStringLiteral("pausedShortLabel"), surfaceNullable(pausedShortLabel) },
        { QStringLiteral("activityFailedLabel"), surfaceNullable(activityFailedLabel) },
        { QStringLiteral("activityPaused"), activityPaused },
        { QStringLiteral("systemUnits"), surfaceNullable(systemUnits) },
        { QStringLiteral("systemSubtitle"), surfaceNullable(systemSubtitle) },
        { QStringLiteral("backgrounded"), backgrounded },
    };
}

// `otherRuns` leaves out the run being shown, hence the added one: with 2 others the headline is
// "Posting 3 posts". With none, the run's own headline passes through unchanged.
QString publishRunsHeadline(const QString& headline, int otherRuns)
{
    if (otherRuns >= 1)
        return QStringLiteral("Posting ") + surfaceNumber(otherRuns + 1) + QStringLiteral(" posts");
    return headline;
}

QString publishSurfaceTitle(int networks)
{
    // Only exactly 1 takes the singular, so 0 reads "Posting to 0 networks".
    return QStringLiteral("Posting to ") + surfaceNumber(networks)
        + (networks == 1 ? QStringLiteral(" network") : QStringLiteral(" networks"));
}

// Derives only preparing, running and finished. Holding, closed and stopped cannot be read from
// progress, so a caller must supply those itself.
PublishRunLifecycle publishLifecycleOf(const std::optional<PostProgress>& progress)
{
    if (!progress)
        return PublishRunLifecycle::preparing;
    return progress->finished() ? PublishRunLifecycle::finished : PublishRunLifecycle::running;
}

// Puts each target into at most one group and then joins the groups that are not empty. With 3
// targets, 1 posted, 1 failed and 1 unknown, it gives "Posted to 1 of 3, 1 failed, 1 not
// confirmed".
QString publishRunSummary(const PostProgress& progress, const QSet<QString>& unknown, const PublishRunRetries& retries)
{
    if (progress.total == 0)
        return QStringLiteral("Nothing was posted");
    int failed = 0;
    int notConfirmed = 0;
    int cancelled = 0;
    int waiting = 0;
    int retrying = 0;
    for (const auto& target : progress.targets) {
        // Comes first, and `continue` keeps the target out of the other groups, so an unknown
        // result is not also reported as a failure or a retry.
        if (unknown.contains(target.accountId)) {
            ++notConfirmed;
            continue;
        }
        // A failed target that will be tried again counts as a retry, not as a failure. One that
        // this run did publish is left out, even if its account is still in the set.
        if (retries.accounts.contains(target.accountId) && target.outcome != TargetOutcome::published) {
            ++retrying;
            continue;
        }
        // Published, handed off, skipped and not-this-run targets add to no group; they show only
        // through the posted and total counts.
        if (target.outcome == TargetOutcome::failed)
            ++failed;
        else if (target.outcome == TargetOutcome::cancelled)
            ++cancelled;
        else if (target.outcome == TargetOutcome::awaitingUser)
            ++waiting;
    }
    QStringList parts;
    if (failed > 0)
        parts.append(surfaceNumber(failed) + QStringLiteral(" failed"));
    if (notConfirmed > 0)
        parts.append(surfaceNumber(notConfirmed) + QStringLiteral(" not confirmed"));
    if (cancelled > 0)
        parts.append(surfaceNumber(cancelled) + QStringLiteral(" cancelled"));
    if (waiting > 0)
        parts.append(surfaceNumber(waiting) + QStringLiteral(" waiting for you"));
    if (retrying > 0) {
        QString retry = surfaceNumber(retrying) + QStringLiteral(" to be tried again");
        // `when` is empty if no time is known; the phrase then ends at "again" without a stray
        // space.
        if (!retries.when.isEmpty())
            retry += u' ' + retries.when;
        parts.append(retry);
    }
    // Nothing out yet and only retries to come: not a result to count.
    if (progress.posted == 0 && retrying > 0 && parts.size() == 1)
        return QStringLiteral("Not posted yet, ") + parts.first();
    // The second test catches runs with nothing to list but targets left over, such as a skipped
    // one: 2 posted of 3 gives "Posted to 2 of 3" instead of claiming all networks.
    if (!parts.isEmpty() || progress.posted != progress.total) {
        parts.prepend(QStringLiteral("Posted to ") + surfaceNumber(progress.posted) + QStringLiteral(" of ")
            + surfaceNumber(progress.total));
        return parts.join(QStringLiteral(", "));
    }
    return QStringLiteral("Posted to ") + surfaceNumber(progress.total)
        + (progress.total == 1 ? QStringLiteral(" network") : QStringLiteral(" networks"));
}

// Collects the accounts that await a retry and words for the next attempt. `when` stays empty if
// no account waits, no time is known or no `timeWords` is given.
PublishRunRetries publishRunRetriesOf(
    const Post& post, DateTime now, const std::function<QString(const DateTime&)>& timeWords)
{
    PublishRunRetries retries;
    for (const auto& target : post.targets) {
        if (awaitsRetry(target))
            retries.accounts.insert(target.accountId);
    }
    // Computed with the backoff of default `PublishOptions`; a run that used a different backoff
    // would be described with the wrong time.
    const std::optional<DateTime> at = nextRetryAt(post, PublishOptions {}.retryBackoff);
    if (retries.accounts.isEmpty() || !at)
        return retries;
    // A time equal to `now` already counts as due, so the words never announce a moment that has
    // arrived or passed.
    if (!now.isBefore(*at)) {
        retries.when = QStringLiteral("any moment");
    } else if (timeWords) {
        retries.when = retryAtWords(timeWords(*at));
    }
    return retries;
}

// Adds "at" only before a leading digit: "14:30" becomes "at 14:30", while "tomorrow" stays as it
// is. The empty check must come first, since `front()` needs at least one character.
QString retryAtWords(const QString& timeWords)
{
    return !timeWords.isEmpty() && timeWords.front().isDigit() ? QStringLiteral("at ") + timeWords : timeWords;
}

namespace {

// A run that has its progress, with what the reducer counted of its targets.
struct SurfaceRun {
    // The reference members point at the reducer's arguments, so a `SurfaceRun` must not outlive
    // that call.
    const PostProgress& progress;
    const PublishWindowState& window;
    const DateTime now;
    const bool ios;
    const int otherRuns;
    const QSet<QString>& outcomeUnknown;
    const PublishRunRetries& retries;
    // The members from here on are filled by `countSurfaceTargets`; until it has run they describe
    // a run without targets.
    int failed = 0;
    int settled = 0;
    int doneCount = 0;
    bool anyPermille = false;
    QList<PublishSurfaceNetwork> networks {};
    QString countText {};
    QString shortCount {};
};

// Before the run has its progress, or while it gets the post ready.
PublishSurfaceState preparingSurface(
    const std::optional<PostProgress>& progress, PublishRunLifecycle lifecycle, bool visible, int otherRuns)
{
    PublishSurfaceState state;
    // Without progress every lifecycle comes here, and only closed has wording of its own; the
    // others read as preparing.
    const bool closed = lifecycle == PublishRunLifecycle::closed;
    if (progress)
        state.postId = progress->postId;
    state.phase = closed ? PublishSurfacePhase::closed : PublishSurfacePhase::preparing;
    // This path does not go through `completeSurface`, so it has to apply the wording for several
    // runs itself.
    state.headline
        = publishRunsHeadline(closed ? closedRunHeadline : QStringLiteral("Getting your post ready"), otherRuns);
    state.inAppNotice = closed ? closedRunHeadline + QStringLiteral(".") : QStringLiteral("Getting your post ready…");
    state.backgrounded = !visible;
    return state;
}

// Keeps three counts that differ on purpose. Take one published target, one failed that awaits a
// retry and one with an outcome that is unconfirmed: `doneCount` is 3, `settled` is 2 and `failed`
// is 0.
void countSurfaceTargets(SurfaceRun& run)
{
    const PostProgress& p = run.progress;
    for (const auto& target : p.targets) {
        const bool unconfirmed = run.outcomeUnknown.contains(target.accountId);
        if (target.outcome) {
            ++run.doneCount;
            if (!unconfirmed)
                ++run.settled;
            if (!unconfirmed && *target.outcome == TargetOutcome::failed
                && !run.retries.accounts.contains(target.accountId))
                ++run.failed;
        }
        // One target with a value is enough for the post's permille to be shown while it runs;
        // with none, the running state leaves it empty.
        if (target.permille)
            run.anyPermille = true;
        run.networks.append(surfaceNetworkOf(target, run.outcomeUnknown));
    }
    run.countText
        = surfaceNumber(p.posted) + QStringLiteral(" of ") + surfaceNumber(p.total) + QStringLiteral(" posted");
    run.shortCount = surfaceNumber(p.posted) + QStringLiteral("/") + surfaceNumber(p.total);
}

// A run that ended: finished, closed or stopped. None while it runs or holds.
std::optional<PublishSurfaceState> endedSurface(const SurfaceRun& run, PublishRunLifecycle lifecycle)
{
    // An empty result tells the reducer to go on to the running state.
    const PostProgress& p = run.progress;
    const PublishWindowState& window = run.window;
    const bool visible = window.visible;
    const int failed = run.failed;
    const int otherRuns = run.otherRuns;
    const QList<PublishSurfaceNetwork>& networks = run.networks;
    const QString& countText = run.countText;
    const QString& shortCount = run.shortCount;
    const QSet<QString>& outcomeUnknown = run.outcomeUnknown;
    PublishSurfaceState state;
    switch (lifecycle) {
    case PublishRunLifecycle::finished: {
        const QString summary = publishRunSummary(p, outcomeUnknown, run.retries);
        // A run without targets has posted equal to total at 0, so the first test keeps it from
        // being shown as done.
        state.phase = p.total > 0 && p.posted == p.total ? PublishSurfacePhase::done : PublishSurfacePhase::partlyDone;
        state.headline = summary;
        state.inAppNotice = summary;
        state.activityLabel = summary;
        state.pausedLabel = summary;
        // Holds the summary even when other runs make `completeSurface` replace the headline with
        // the number of posts.
        state.resultSummary = summary;
        state.activityShortLabel = shortCount;
        state.pausedShortLabel = shortCount;
        state.postPermille = p.permille;
        completeSurface(state, p, window, otherRuns, failed, networks);
        return state;
    }
    case PublishRunLifecycle::closed:
        state.phase = PublishSurfacePhase::closed;
        state.headline = closedRunHeadline;
        state.inAppNotice = closedRunHeadline + QStringLiteral(". ") + countText + QStringLiteral(".");
        completeSurface(state, p, window, otherRuns, failed, networks);
        return state;
    case PublishRunLifecycle::stopped:
        state.phase = PublishSurfacePhase::stopped;
        state.headline = QStringLiteral("Stopped");
        state.detail = countText + QStringLiteral(".");
        state.inAppNotice = QStringLiteral("Stopped. ") + countText + QStringLiteral(".");
        state.postPermille = p.permille;
        // The system notice is only for a window that is away; with the window visible, the in-app
        // notice says the same.
        if (!visible)
            state.showNow
                = PublishSurfaceNotice { QStringLiteral("Stopped"), QStringLiteral("Open PELMORA to continue.") };
        completeSurface(state, p, window, otherRuns, failed, networks);
        return state;
    case PublishRunLifecycle::preparing:
    case PublishRunLifecycle::running:
    case PublishRunLifecycle::holding:
        break;
    }
    return std::nullopt;
}

// On iOS, with the window away: the notice iOS shows should it stop the app.
std::optional<PublishSurfaceNotice> deadManNotice(const SurfaceRun& run)
{
    const PostProgress& p = run.progress;
    if (!run.ios || run.window.visible)
        return std::nullopt;
    // Unconfirmed targets still count as to go, and failed ones do not, so the two numbers need
    // not add up to the total: 5 targets with 2 posted and 1 failed give "2 of 5 posted, 2 to go".
    // The lower bound keeps the number from going negative.
    const int toGo = std::max(0, p.total - run.settled);
    return PublishSurfaceNotice { QStringLiteral("Posting paused by iOS"),
        surfaceNumber(p.posted) + QStringLiteral(" of ") + surfaceNumber(p.total) + QStringLiteral(" posted, ")
            + surfaceNumber(toGo) + QStringLiteral(" to go. Open PELMORA to finish.") };
}

// Uses the same words as `surfaceStageLabel` for waiting, hand-off and posting; `runningSurface`
// compares the two texts to avoid saying the same thing twice.
QString runningHeadline(const std::optional<TargetProgress>& current)
{
    if (!current)
        return QStringLiteral("Posting");
    if (current->stage == ProgressStage::serverProcessing)
        return QStringLiteral("Waiting for ") + current->name;
    if (current->stage == ProgressStage::handingOff)
        return QStringLiteral("Waiting for you");
    return QStringLiteral("Posting to ") + current->name;
}

// A running or holding run: what it is doing now, or that it is paused while the window is away.
PublishSurfaceState runningSurface(const SurfaceRun& run, PublishRunLifecycle lifecycle)
{
    const PostProgress& p = run.progress;
    const PublishWindowState& window = run.window;
    const bool visible = window.visible;
    const int failed = run.failed;
    const int otherRuns = run.otherRuns;
    const QList<PublishSurfaceNetwork>& networks = run.networks;
    const bool ios = run.ios;
    const DateTime now = run.now;
    const QString& countText = run.countText;
    const QString& shortCount = run.shortCount;
    const int doneCount = run.doneCount;
    const bool anyPermille = run.anyPermille;
    PublishSurfaceState state;
    const QString pausedText = (ios ? QStringLiteral("Paused by iOS. ") : QStringLiteral("Paused. ")) + countText
        + QStringLiteral(". Open PELMORA to finish.");
    const std::optional<PublishSurfaceNotice> deadMan = deadManNotice(run);
    const auto current = p.current();
    const std::optional<QString> currentName = current ? std::optional<QString>(current->name) : std::nullopt;
    const bool waitingOnServer = current && current->stage == ProgressStage::serverProcessing;
    const int polls = waitingOnServer ? current->waitPolls : 0;
    const std::optional<int> postPermille = anyPermille ? std::optional<int>(p.permille) : std::nullopt;
    // The poll count fills the space below one permille, so the value can still rise while a
    // server wait leaves the permille unchanged. At 420 permille, 7 polls give 420007; the cap
    // holds 1500 polls at 420999, below the 421000 of the next permille.
    const qint64 systemUnits = qint64(p.permille) * 1000 + std::min(polls, 999);

    // A holding run whose window is visible skips this branch and is described like a running one.
    if (lifecycle == PublishRunLifecycle::holding && !visible) {
        state.phase = PublishSurfacePhase::paused;
        state.headline = QStringLiteral("Paused");
        state.detail = pausedText;
        state.activityLabel = pausedText;
        state.pausedLabel = pausedText;
        // The paused text replaces the stage wording too, so no surface goes on naming a stage
        // that is at rest.
        state.stageLabel = pausedText;
        state.systemSubtitle = pausedText;
        state.activityShortLabel = shortCount;
        state.pausedShortLabel = shortCount;
        state.activityPaused = true;
        state.currentNetwork = currentName;
        state.postPermille = postPermille;
        state.systemUnits = systemUnits;
        state.deadMan = deadMan;
        completeSurface(state, p, window, otherRuns, failed, networks);
        return state;
    }

    // Needs a visible window and a grace end still ahead; at the exact end time the grace is over.
    // While it lasts, the notice about continuing takes the place of the leave warning.
    const bool inGrace = visible && window.graceUntil && now.isBefore(*window.graceUntil);
    const std::optional<QString> leaveWarning
        = ios && visible ? std::optional<QString>(QStringLiteral("If you leave, iOS may pause this.")) : std::nullopt;
    const std::optional<QString> stageLabel = surfaceStageLabel(current);
    const QString headlineBase = runningHeadline(current);
    QStringList detailParts;
    // Drops a stage label that would repeat the headline. Uploading to A keeps "Sending to A"
    // under "Posting to A", but posting to A gives the same text twice and loses the label.
    if (stageLabel && *stageLabel != headlineBase)
        detailParts.append(*stageLabel);
    // A single target needs no count. With several, the detail can read "Sending to A · Posted to
    // 1 of 3".
    if (p.total > 1)
        detailParts.append(
            QStringLiteral("Posted to ") + surfaceNumber(p.posted) + QStringLiteral(" of ") + surfaceNumber(p.total));
    const QString graceNotice = QStringLiteral("iOS paused PELMORA. Continuing.");

    state.headline = headlineBase;
    if (!detailParts.isEmpty())
        state.detail = detailParts.join(QStringLiteral(" · "));
    state.leaveWarning = inGrace ? std::nullopt : leaveWarning;
    state.activityShortLabel = shortCount;
    state.pausedShortLabel = shortCount;
    // The paused words travel with a running state as well; `activityPaused` is what marks a run
    // as paused.
    state.pausedLabel = pausedText;
    state.stageLabel = stageLabel;
    state.currentNetwork = currentName;
    state.postPermille = postPermille;
    state.systemUnits = systemUnits;
    state.deadMan = deadMan;
    if (waitingOnServer) {
        const QString& name = current->name;
        state.phase = PublishSurfacePhase::waiting;
        // The grace notice comes first, then the target's own label if it has text, then a
        // sentence built from its name.
        if (inGrace)
            state.inAppNotice = graceNotice;
        else if (current->label && !current->label->isEmpty())
            state.inAppNotice = *current->label;
        else
            state.inAppNotice = name + QStringLiteral(" is processing.");
        state.activityLabel = name + QStringLiteral(" is processing");
        state.systemSubtitle = QStringLiteral("Waiting for ") + name;
    } else {
        // Counts the target in work, so 1 done of 3 gives "Posting 2 of 3". The cap matters when
        // all 3 are done but the run is not yet marked finished: it stays at 3 of 3.
        const int position = std::min(doneCount + 1, p.total);
        const QString positionText
            = QStringLiteral("Posting ") + surfaceNumber(position) + QStringLiteral(" of ") + surfaceNumber(p.total);
        state.phase = PublishSurfacePhase::posting;
        state.inAppNotice = inGrace ? std::optional<QString>(graceNotice) : leaveWarning;
        state.activityLabel = positionText;
        state.systemSubtitle = stageLabel ? *stageLabel : positionText;
    }
    completeSurface(state, p, window, otherRuns, failed, networks);
    return state;
}

} // namespace

PublishSurfaceState reducePublishSurface(const std::optional<PostProgress>& progress, PublishRunLifecycle lifecycle,
    const PublishWindowState& window, DateTime now, PublishSurfacePlatform platform, int otherRuns,
    const QSet<QString>& outcomeUnknown, const PublishRunRetries& retries)
{
    // This test must come before `*progress` is read below.
    if (!progress || lifecycle == PublishRunLifecycle::preparing)
        return preparingSurface(progress, lifecycle, window.visible, otherRuns);
    SurfaceRun run { *progress, window, now, platform == PublishSurfacePlatform::ios, otherRuns, outcomeUnknown,
        retries };
    // Has to run before either state is built, since both take their counts, network rows and
    // count texts from it.
    countSurfaceTargets(run);
    if (std::optional<PublishSurfaceState> ended = endedSurface(run, lifecycle))
        return *ended;
    return runningSurface(run, lifecycle);
}

// Rebuilds progress from the stored target statuses. One published, one failed and one still
// publishing target give a total of 3, 1 posted and the notice "PELMORA was closed before this
// finished. 1 of 3 posted."
PublishSurfaceState closedRunSurface(const Post& post, DateTime now)
{
    PostProgress progress;
    progress.postId = post.id;
    progress.permille = 0;
    progress.total = int(post.targets.size());
    progress.at = now;
    for (const auto& target : post.targets) {
        TargetProgress row;
        row.accountId = target.accountId;
        row.family = ProgressFamily::opaque;
        row.confirmed = false;
        row.steps = 0;
        row.waitPolls = 0;
        row.attempt = 1;
        row.resending = false;
        switch (target.status) {
        case TargetStatus::published:
        case TargetStatus::handedOff:
            // Both statuses become published, and both add to `posted`, so the count matches the
            // rows shown as posted.
            row.outcome = TargetOutcome::published;
            ++progress.posted;
            break;
        case TargetStatus::failed:
            row.outcome = TargetOutcome::failed;
            ++progress.failed;
            break;
        case TargetStatus::cancelled:
            row.outcome = TargetOutcome::cancelled;
            break;
        case TargetStatus::skipped:
            row.outcome = TargetOutcome::skipped;
            break;
        case TargetStatus::awaitingHandoff:
            row.outcome = TargetOutcome::awaitingUser;
            break;
        case TargetStatus::pending:
        case TargetStatus::publishing:
        // These get no outcome and no stage, so their rows read "pending" and they count only
        // towards the total.
        case TargetStatus::heldByPlatform:
            break;
        }
        progress.targets.append(row);
    }
    // The platform has no effect here: the closed state uses no platform wording, and the default
    // window only decides `backgrounded`.
    return reducePublishSurface(
        progress, PublishRunLifecycle::closed, PublishWindowState {}, now, PublishSurfacePlatform::ios);
}

// Finds the accounts whose failure came from the app being closed or stopped, in target order. It
// recognises them only by the exact message text, so both texts must match the stored ones letter
// for letter; rewording one side alone would leave those accounts out.
QStringList closedRunAccounts(const Post& post)
{
    static const QString closedMessage = QStringLiteral("PELMORA was closed before this was posted. Retry it.");
    static const QString stoppedMessage = QStringLiteral("You stopped PELMORA while it was posting. Retry it.");
    QStringList accounts;
    for (const auto& target : post.targets) {
        // The order of the tests matters: the result must be there before its error is looked at,
        // and the error before its message is read below.
        if (target.status != TargetStatus::failed || !target.result || !target.result->error)
            continue;
        const QString& message = target.result->error->message;
        if (message == closedMessage || message == stoppedMessage)
            accounts.append(target.accountId);
    }
    return accounts;
}

} // namespace pelmora
