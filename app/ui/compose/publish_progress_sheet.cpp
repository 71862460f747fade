/*
 * Turns the state of a publish run into what the progress sheet shows, and carries the sheet's
 * buttons back to the run and the post actions. Pure functions derive counts, headline, badge,
 * buttons and rows from a run, its progress snapshot and the saved post. The state object reads
 * its stores through a set of seams: a change in a watched store leads to refresh, which gathers
 * one source per row, and rebuildRows turns those sources into rows. While a row shows moving
 * progress, a ticker calls rebuildRows alone, so time-based text advances without asking the
 * stores again. Actions check the current run first, since there may be none.
 */
#include "publish_progress_sheet.h"

#include "model/target_retry.h"
#include "state/account_store.h"
#include "state/actions/post_actions.h"
#include "state/composer/post_writing.h"
#include "state/post_store.h"
#include "state/results/progress_view.h"
#include "state/results/retry_words.h"
#include "state/run/publish_surface_notifier.h"
#include "state/settings_notifier.h"
#include "state/time_formatting.h"
#include "widgets/periodic.h"
#include "widgets/toast_host.h"

#include <utility>

namespace pelmora {

namespace {

// Counts the rows of the run that stand at exactly this status. It reads the run's own rows, not
// the progress snapshot.
int countOf(const PublishRun& run, TargetStatus status)
{
    int n = 0;
    for (const auto& [id, row] : run.progress) {
        if (row.status == status)
            ++n;
    }
    return n;
}

// Singular for exactly one, so zero reads "0 networks".
QString networks(int n)
{
    return n == 1 ? QStringLiteral("network") : QStringLiteral("networks");
}

} // namespace

// Hand-offs are counted twice on purpose of the sums: once apart and once inside posted. With 3
// published and 1 handed off, posted is 4 and handedOff is 1, so posted - handedOff gives the 3
// back. Skipped rows have no count of their own and show only as a gap between the counts and the
// total.
SheetCounts sheetCounts(const PublishRun& run, const std::optional<PostProgress>& progress)
{
    SheetCounts c;
    c.handedOff = countOf(run, TargetStatus::handedOff);
    c.posted = countOf(run, TargetStatus::published) + c.handedOff;
    c.failed = countOf(run, TargetStatus::failed);
    c.cancelled = countOf(run, TargetStatus::cancelled);
    c.waiting = countOf(run, TargetStatus::awaitingHandoff);
    if (run.done) {
        // A finished run's rows carry the saved targets: pending with an error is a retry to come.
        for (const auto& [id, row] : run.progress) {
            // While the run is still going, a pending row is simply queued, which is why this is
            // counted only once it is done.
            if (row.status == TargetStatus::pending && row.message)
                ++c.retrying;
        }
    }
    // A snapshot with a total of 0 is passed over like a missing one, and the number of rows in
    // the run is used instead.
    c.total = progress && progress->total != 0 ? progress->total : int(run.progress.size());
    return c;
}

// The order of the checks decides the text: an error outranks everything, then a run without a
// post yet, then a finished run, and last one still posting. The third value, set only for an
// error, marks the headline as such.
SheetHeadline sheetHeadline(const PublishRun& run, const SheetCounts& c)
{
    const QString preparing = QStringLiteral("Saving it and preparing the photos each network needs.");
    if (run.error)
        return { QStringLiteral("Could not post"), *run.error, true };
    // Without a post id there is no total worth naming, so the text speaks of preparing, also
    // while cancelling. A run that is done without an id goes on to the finished texts.
    if (!run.postId && !run.done) {
        if (run.cancelling())
            return { QStringLiteral("Cancelling…"), preparing };
        return { QStringLiteral("Getting your post ready…"), preparing };
    }
    if (run.done) {
        // Needs every other count at 0; with even one network posted, the cancelled ones become a
        // part of the mixed result below.
        if (c.cancelled >= 1 && c.posted == 0 && c.failed == 0 && c.waiting == 0 && c.retrying == 0)
            return { QStringLiteral("Posting cancelled"),
                QStringLiteral("Nothing was posted. You can post it later from Activity.") };
        // All counts at 0 in a finished run leaves the skipped networks, which are not counted.
        if (c.posted == 0 && c.failed == 0 && c.waiting == 0 && c.cancelled == 0 && c.retrying == 0)
            return { QStringLiteral("Nothing was posted"),
                QStringLiteral("Every network was skipped. The post stays in Activity.") };
        // What PELMORA published itself; a hand-off went out from the network's own page (by the person, or by the
        // browser extension pressing Post there) and is named apart.
        const int published = c.posted - c.handedOff;
        // Leaves the hand-offs out of the number. Of 5 accounts with 3 published, 1 handed off and
        // 1 skipped, it reads "Posted to 3 of 5", and the line below it names the hand-off.
        const QString postedOf = QStringLiteral("Posted to %1 of %2").arg(published).arg(c.total);
        const QString handedOff = QStringLiteral("%1 handed off").arg(c.handedOff);
        // Here the number includes the hand-offs: 3 published, 1 handed off and 1 failed of 5 give
        // "Posted to 4 of 5" with "1 handed off · 1 failed".
        if (c.failed != 0 || c.waiting != 0 || c.cancelled != 0 || c.retrying != 0) {
            QStringList parts;
            if (c.handedOff)
                parts.append(handedOff);
            if (c.failed)
                parts.append(QStringLiteral("%1 failed").arg(c.failed));
            if (c.cancelled)
                parts.append(QStringLiteral("%1 cancelled").arg(c.cancelled));
            if (c.waiting)
                parts.append(QStringLiteral("%1 waiting for you").arg(c.waiting));
            if (c.retrying)
                parts.append(QStringLiteral("%1 to be tried again on its own").arg(c.retrying));
            // Nothing out yet and only retries to come: not a result to count.
            if (c.posted == 0 && c.failed == 0 && c.waiting == 0 && c.cancelled == 0)
                return { QStringLiteral("Not posted yet"), parts.join(QStringLiteral(" · ")) };
            // Counted as the notification counts them, the parts say which were the person's own.
            return { QStringLiteral("Posted to %1 of %2").arg(c.posted).arg(c.total),
                parts.join(QStringLiteral(" · ")) };
        }
        // From here nothing failed, waits, was cancelled or will be retried, and at least one
        // network was posted to. Only skipped networks can still keep posted below the total.
        if (c.handedOff == 0)
            return { c.posted == c.total ? QStringLiteral("Posted everywhere") : postedOf,
                QStringLiteral("Your post is live on %1 %2.").arg(c.posted).arg(networks(c.posted)) };
        if (published == 0)
            return { QStringLiteral("Handed off"),
                QStringLiteral("Handed off on %1 %2: it went out from the network's own page, not through PELMORA.")
                    .arg(c.handedOff)
                    .arg(networks(c.handedOff)) };
        return { c.posted == c.total ? QStringLiteral("Posted and handed off") : postedOf,
            QStringLiteral("Your post is live on %1 %2; %3 more went out from the network's own page.")
                .arg(published)
                .arg(networks(published))
                .arg(c.handedOff) };
    }
    if (run.cancelling())
        return { QStringLiteral("Cancelling…"),
            QStringLiteral("Stopping after the network being posted to now. Anything already posted stays online.") };
    return { QStringLiteral("Posting to %1 %2…").arg(c.total).arg(networks(c.total)),
        QStringLiteral("You can keep this open. Hand-off networks will ask you to finish in their app.") };
}

// Returns the name of the badge; the first match wins. An unfinished run is "busy" whatever its
// counts, and one failure or coming retry gives "warning" even when the other networks were posted
// to. Cancelled networks beside posted ones do not lower "success".
QString sheetBadge(const PublishRun& run, const SheetCounts& c)
{
    if (!run.done)
        return QStringLiteral("busy");
    if (run.error)
        return QStringLiteral("danger");
    if (c.failed >= 1 || c.retrying >= 1)
        return QStringLiteral("warning");
    // Nothing posted and nothing left to finish: the networks were cancelled or skipped.
    if (c.posted == 0 && c.waiting == 0)
        return QStringLiteral("block");
    // Nothing landed yet: a hand-off left for later is still to do, not a success.
    if (c.posted == 0)
        return QStringLiteral("waiting");
    return QStringLiteral("success");
}

// Label, tone and icon for a status. The switch has no default, so a compiler that warns about
// unhandled enumerators can point out a new status; without its own case it would get an empty
// look.
StatusLook statusLook(TargetStatus status)
{
    switch (status) {
    case TargetStatus::pending:
        return { QStringLiteral("Queued"), QStringLiteral("neutral"), QStringLiteral("more_horiz") };
    case TargetStatus::publishing:
        return { QStringLiteral("Posting"), QStringLiteral("info"), QStringLiteral("sync") };
    case TargetStatus::published:
        return { QStringLiteral("Live"), QStringLiteral("success"), QStringLiteral("check") };
    case TargetStatus::failed:
        return { QStringLiteral("Failed"), QStringLiteral("danger"), QStringLiteral("close") };
    case TargetStatus::awaitingHandoff:
        // A computer clicks where a phone taps.
        return { QStringLiteral("Click to post"), QStringLiteral("warning"), QStringLiteral("tap") };
    case TargetStatus::handedOff:
        return { QStringLiteral("Handed off"), QStringLiteral("success"), QStringLiteral("share") };
    case TargetStatus::skipped:
        return { QStringLiteral("Skipped"), QStringLiteral("neutral"), QStringLiteral("dash") };
    case TargetStatus::heldByPlatform:
        return { QStringLiteral("Held by platform"), QStringLiteral("accent"), QStringLiteral("cloud_done") };
    case TargetStatus::cancelled:
        return { QStringLiteral("Cancelled"), QStringLiteral("neutral"), QStringLiteral("block") };
    }
    return {};
}

// The outcome in the live snapshot outranks the run's row. The saved target only refines two
// outcomes: published can become held by platform, and failed can become pending.
TargetStatus sheetRowStatus(
    const std::optional<TargetOutcome>& outcome, const PublishRunRow* runRow, const PostTarget* target)
{
    // No outcome means the network is not finished in the snapshot, or there is no snapshot row.
    // The run's row then decides, and without one the network counts as queued.
    if (!outcome)
        return runRow ? runRow->status : TargetStatus::pending;
    switch (*outcome) {
    case TargetOutcome::published:
        return target && target->status == TargetStatus::heldByPlatform ? TargetStatus::heldByPlatform
                                                                        : TargetStatus::published;
    case TargetOutcome::handedOff:
        return TargetStatus::handedOff;
    case TargetOutcome::awaitingUser:
        return TargetStatus::awaitingHandoff;
    case TargetOutcome::failed:
        // A failed attempt whose saved target is pending again, with its error kept, is back in
        // the queue, so it is not shown as a final failure.
        if (target && target->status == TargetStatus::pending && target->result && target->result->error)
            return TargetStatus::pending;
        return TargetStatus::failed;
    case TargetOutcome::cancelled:
        return TargetStatus::cancelled;
    case TargetOutcome::skipped:
        return TargetStatus::skipped;
    case TargetOutcome::notThisRun:
        return TargetStatus::pending;
    }
    return TargetStatus::pending;
}

// Builds one row from the data gathered for it, reading no store and no clock. A network still in
// progress returns early with progress fields; the others get a line of text, and a link where one
// applies.
SheetRow sheetRow(const SheetRowInput& in)
{
    SheetRow row;
    row.accountId = in.accountId;
    row.removed = !in.account.has_value();
    if (in.account) {
        // The platform id stands in when no network name is known, which is also the case while no
        // writing object is set.
        row.name = in.networkName.isEmpty() ? in.account->platformId : in.networkName;
        row.platformId = in.account->platformId;
        row.displayName = in.account->displayName;
        row.avatarUrl = in.account->avatarUrl.value_or(QString());
    } else {
        row.name = QStringLiteral("Removed account");
    }
    const std::optional<TargetOutcome> outcome = in.live ? in.live->outcome : std::nullopt;
    // Live means the snapshot has this account and gives it no outcome yet. Once an outcome is
    // there, the row gets a plain line although the run goes on.
    row.live = !in.done && in.live && !outcome;
    const TargetStatus status = sheetRowStatus(outcome, in.runRow, in.target);
    row.look = statusLook(status);
    if (row.live) {
        const TargetRowView view = targetRowView(*in.live, in.now, in.snapshotAt);
        row.progressText = view.text;
        row.progressPercent = view.percentText.value_or(QString());
        // -1 stands for no known fraction, since 0 is a real value at the start.
        row.progressFraction = view.fraction.value_or(-1);
        row.progressBusy = view.indeterminate;
        row.ticking = targetRowTicks(*in.live);
        return row;
    }
    // Covers an active run that has no snapshot row for the account, for instance before the first
    // snapshot arrives.
    row.waiting = !in.done && !in.live && (status == TargetStatus::publishing || status == TargetStatus::pending);
    std::optional<QString> message;
    // Without a snapshot row the run's own message is used. With one, the text comes from the
    // error in the saved target, and only for outcomes that ended without a post; a published or
    // handed-off row falls back to its label.
    if (!in.live) {
        message = in.runRow ? in.runRow->message : std::nullopt;
    } else if (outcome == TargetOutcome::failed || outcome == TargetOutcome::cancelled
        || outcome == TargetOutcome::skipped) {
        if (in.target && in.target->result && in.target->result->error)
            message = in.target->result->error->message;
    }
    if (row.waiting) {
        row.line = message.value_or(QStringLiteral("Waiting"));
        row.spinner = status == TargetStatus::publishing;
    } else if (in.done && status == TargetStatus::pending && in.target && awaitsRetry(*in.target)) {
        // Back in the queue after a failure: why, and when it goes out again.
        row.line = retryWaitLine(*in.target, in.now, in.use24Hour);
        row.look = StatusLook { QStringLiteral("Will retry"), QStringLiteral("warning"), QStringLiteral("refresh") };
    } else if (message) {
        row.line = *message;
    } else {
        row.line = status == TargetStatus::awaitingHandoff ? QStringLiteral("Waiting for you") : row.look.label;
    }
    // A retry to come is coloured as a problem as well, although its status is pending and its
    // look is only a warning.
    row.lineDanger = status == TargetStatus::failed || (in.done && in.target && awaitsRetry(*in.target));
    // Only a published row gets a link; one held by the platform does not, even if its result
    // carries an address.
    if (!row.waiting && status == TargetStatus::published && in.target && in.target->result)
        row.openUrl = openableAddress(in.target->result->remoteUrl);
    return row;
}

// With a snapshot its own order is kept. Without one, as after the run is done, the accounts come
// from the run's rows and the publishing sequence orders them.
QStringList sheetRowOrder(
    const PublishRun& run, const std::optional<PostProgress>& progress, const PublishingSequence& sequence)
{
    QStringList ids;
    if (progress) {
        for (const TargetProgress& t : progress->targets)
            ids.append(t.accountId);
        return ids;
    }
    for (const auto& [id, row] : run.progress)
        ids.append(id);
    return sequence.accountIds(ids);
}

// The accounts a retry would publish to. The retry button's visibility and the retry itself both
// use this set, so they cannot disagree about the same result.
QStringList sheetRetrySet(const PostPtr& result)
{
    QStringList ids;
    if (!result)
        return ids;
    for (const PostTarget& t : result->targets) {
        if (needsRetry(t))
            ids.append(t.accountId);
    }
    return ids;
}

// A finished run offers retry, hand-offs and close, a running one only cancel. Fields that are not
// set here keep the defaults of SheetButtons.
SheetButtons sheetButtons(const PublishRun& run, const SheetCounts& c)
{
    SheetButtons b;
    if (run.done) {
        // Retry and hand-offs both work on the saved result, so a run that ended in an error or
        // without a result offers neither.
        const bool usable = !run.error && run.result;
        b.retry = usable && !sheetRetrySet(run.result).isEmpty();
        b.retryLabel = c.cancelled >= 1 ? QStringLiteral("Retry") : QStringLiteral("Retry failed");
        b.handoffs = usable && c.waiting >= 1;
        // The second placeholder is the plural ending: 1 gives "Finish 1 hand-off", 3 gives
        // "Finish 3 hand-offs".
        b.handoffLabel = QStringLiteral("Finish %1 hand-off%2")
                             .arg(c.waiting)
                             .arg(c.waiting == 1 ? QString() : QStringLiteral("s"));
        b.closeLabel = run.error ? QStringLiteral("Close") : QStringLiteral("Done");
        return b;
    }
    b.cancel = true;
    b.cancelLabel = run.cancelling() ? QStringLiteral("Cancelling…") : QStringLiteral("Cancel");
    // Cancel is enabled while there is no signal yet, and goes off once the signal is cancelled,
    // so it is not pressed twice.
    b.cancelEnabled = !(run.signal && run.signal->isCancelled());
    return b;
}

// Each function captures a QPointer by value, so the seams may outlive the stores: a store that is
// gone gives null, nothing or an empty list instead of a dangling pointer.
PublishSheetSeams applicationPublishSheetSeams(const PublishSheetSources& sources)
{
    const QPointer<PublishRunNotifier> run(sources.run);
    const QPointer<PublishProgressNotifier> progress(sources.progress);
    const QPointer<PublishSurfaceNotifier> surface(sources.surface);
    const QPointer<PostStore> posts(sources.posts);
    const QPointer<AccountStore> accounts(sources.accounts);
    const QPointer<SettingsNotifier> settings(sources.settings);
    PublishSheetSeams s;
    s.run = [run] { return run.data(); };
    s.progressOf = [progress](const QString& postId) -> std::optional<PostProgress> {
        return progress ? progress->progressOf(postId) : std::nullopt;
    };
    s.storedPost = [posts](const QString& postId) { return posts ? posts->postById(postId) : PostPtr(); };
    s.accounts = [accounts] { return accounts ? accounts->accounts() : QList<ConnectedAccount>(); };
    s.publishingOrder = [settings] { return settings ? settings->settings().publishingOrder : QStringList(); };
    s.surfaceLine = [surface](const QString& postId) -> std::optional<std::pair<QString, bool>> {
        if (!surface || !surface->state())
            return std::nullopt;
        const PublishSurfaceState& surfaceState = *surface->state();
        // The surface speaks for one post at a time; a state about another post must not put its
        // line on this sheet.
        if (surfaceState.phase == PublishSurfacePhase::preparing || surfaceState.postId != postId)
            return std::nullopt;
        // While waiting, the warning about leaving is the line; in the other phases left here it
        // is the in-app notice. Either may be absent, and then there is no line.
        const std::optional<QString> text
            = surfaceState.phase == PublishSurfacePhase::waiting ? surfaceState.leaveWarning : surfaceState.inAppNotice;
        if (!text)
            return std::nullopt;
        // The flag tells that publishing has stopped; refresh keeps it beside the text.
        return std::make_pair(*text, surfaceState.phase == PublishSurfacePhase::stopped);
    };
    s.continueRun = [surface](const QString& postId) {
        if (surface)
            surface->continueRun(postId);
    };
    s.openUrl = [](const QUrl& address) { openInBrowser(address); };
    // Components wait on the components' delay, which tests of real windows run on virtual time.
    s.delay = componentDelay();
    return s;
}

namespace {

// For a sheet without stores yet. It gives no run, and refresh asks the other sources only when
// there is a run, so they can stay empty until a setter calls follow.
PublishSheetSeams idlePublishSheetSeams()
{
    PublishSheetSeams s;
    s.delay = componentDelay();
    return s;
}

} // namespace

PublishProgressSheetState::PublishProgressSheetState(QObject* parent)
    : PublishProgressSheetState(idlePublishSheetSeams(), parent)
{ }

PublishRunNotifier* PublishProgressSheetState::run() const
{
    return m_runNotifier;
}

// Setting the same object again returns early, so the watches are not torn down and the sheet is
// not refreshed for nothing. The setters up to setSettings work the same way.
void PublishProgressSheetState::setRun(PublishRunNotifier* run)
{
    if (m_runNotifier == run)
        return;
    m_runNotifier = run;
    follow();
}

PublishProgressNotifier* PublishProgressSheetState::progress() const
{
    return m_progressNotifier;
}

void PublishProgressSheetState::setProgress(PublishProgressNotifier* progress)
{
    if (m_progressNotifier == progress)
        return;
    m_progressNotifier = progress;
    follow();
}

ActivePublishingNotifier* PublishProgressSheetState::active() const
{
    return m_active;
}

void PublishProgressSheetState::setActive(ActivePublishingNotifier* active)
{
    if (m_active == active)
        return;
    m_active = active;
    follow();
}

PublishSurfaceNotifier* PublishProgressSheetState::surface() const
{
    return m_surface;
}

void PublishProgressSheetState::setSurface(PublishSurfaceNotifier* surface)
{
    if (m_surface == surface)
        return;
    m_surface = surface;
    follow();
}

PostStore* PublishProgressSheetState::posts() const
{
    return m_posts;
}

void PublishProgressSheetState::setPosts(PostStore* posts)
{
    if (m_posts == posts)
        return;
    m_posts = posts;
    follow();
}

AccountStore* PublishProgressSheetState::accounts() const
{
    return m_accounts;
}

void PublishProgressSheetState::setAccounts(AccountStore* accounts)
{
    if (m_accounts == accounts)
        return;
    m_accounts = accounts;
    follow();
}

SettingsNotifier* PublishProgressSheetState::settings() const
{
    return m_settings;
}

void PublishProgressSheetState::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    follow();
}

PostWriting* PublishProgressSheetState::writing() const
{
    return m_writing;
}

// The writing object is not one of the seams and has no watch, so follow is not needed; refresh
// runs because the network names come from it.
void PublishProgressSheetState::setWriting(PostWriting* writing)
{
    if (m_writing == writing)
        return;
    m_writing = writing;
    Q_EMIT sourcesChanged();
    refresh();
}

// Rebuilds the seams and watches from the stores held now, replacing every seam but the delay. It
// runs after each setter, so stores not given yet are null at first and get their watch when their
// own setter comes.
void PublishProgressSheetState::follow()
{
    // The old connections go first; otherwise every setter would add another refresh to each
    // signal of the stores kept.
    for (const QMetaObject::Connection& watch : std::as_const(m_sourceWatches))
        disconnect(watch);
    m_sourceWatches.clear();
    const Delay delay = m_seams.delay;
    m_seams = applicationPublishSheetSeams(
        { m_runNotifier, m_progressNotifier, m_surface, m_posts, m_accounts, m_settings });
    // The ticker waits on the delay the sheet was made with.
    m_seams.delay = delay;
    // Takes each source with its own signal type and skips null ones. All lead to the same full
    // refresh.
    const auto watch = [this](auto* source, auto signal) {
        if (source)
            m_sourceWatches.append(connect(source, signal, this, &PublishProgressSheetState::refresh));
    };
    watch(m_runNotifier.data(), &PublishRunNotifier::stateChanged);
    watch(m_progressNotifier.data(), &PublishProgressNotifier::stateChanged);
    watch(m_posts.data(), &PostStore::postsChanged);
    watch(m_accounts.data(), &AccountStore::accountsChanged);
    watch(m_surface.data(), &PublishSurfaceNotifier::stateChanged);
    watch(m_active.data(), &ActivePublishingNotifier::stateChanged);
    watch(m_settings.data(), &SettingsNotifier::settingsChanged);
    refresh();
    Q_EMIT sourcesChanged();
}

// The ticker's initializer reads m_seams.delay, and members are initialized in the order the class
// declares them, so m_seams must be declared before m_ticker.
PublishProgressSheetState::PublishProgressSheetState(PublishSheetSeams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
    // Without an injected delay the ticks come from a timer of its own, which leaves nothing waiting.
    , m_ticker(
          targetRowTickInterval, [this] { rebuildRows(); }, m_seams.delay)
{
    // Filled in only after the ticker was made, so the ticker still sees that no delay was
    // injected, while close can rely on having one.
    if (!m_seams.delay)
        m_seams.delay = defaultDelay();
    refresh();
}

QString PublishProgressSheetState::percentText() const
{
    return m_progress ? percentLabel(m_progress->permille) : QString();
}

QString PublishProgressSheetState::postedText() const
{
    return m_progress ? postedLabel(*m_progress) : QString();
}

// The keys are plain strings that QML looks up by name, so a renamed key is not caught by the C++
// compiler.
QVariantMap PublishProgressSheetState::buttons() const
{
    return { { QStringLiteral("retry"), m_buttons.retry }, { QStringLiteral("retryLabel"), m_buttons.retryLabel },
        { QStringLiteral("handoffs"), m_buttons.handoffs }, { QStringLiteral("handoffLabel"), m_buttons.handoffLabel },
        { QStringLiteral("closeLabel"), m_buttons.closeLabel }, { QStringLiteral("cancel"), m_buttons.cancel },
        { QStringLiteral("cancelLabel"), m_buttons.cancelLabel },
        { QStringLiteral("cancelEnabled"), m_buttons.cancelEnabled } };
}

// Reads everything anew. The order matters: progress feeds the counts, and the counts feed
// headline, badge and buttons. With no run the rows and progress are emptied, but headline, badge
// and buttons keep their last values, so the actions test m_run before them.
void PublishProgressSheetState::refresh()
{
    PublishRunNotifier* notifier = m_seams.run ? m_seams.run() : nullptr;
    m_run = notifier ? notifier->state() : std::nullopt;
    m_progress.reset();
    m_sources.clear();
    if (m_run) {
        // A finished run is shown from its own rows and saved targets, so no snapshot is taken and
        // no row is live any more.
        if (!m_run->done && m_run->postId)
            m_progress = m_seams.progressOf(*m_run->postId);
        m_counts = sheetCounts(*m_run, m_progress);
        m_headline = sheetHeadline(*m_run, m_counts);
        m_badge = sheetBadge(*m_run, m_counts);
        m_buttons = sheetButtons(*m_run, m_counts);
        m_surfaceText.clear();
        m_surfaceStopped = false;
        if (!m_run->done && m_run->postId && m_seams.surfaceLine) {
            if (const auto line = m_seams.surfaceLine(*m_run->postId)) {
                m_surfaceText = line->first;
                m_surfaceStopped = line->second;
            }
        }
        const QList<ConnectedAccount> accounts = m_seams.accounts();
        const PublishingSequence sequence = PublishingSequence::of(accounts, m_seams.publishingOrder());
        const PostPtr stored = m_run->postId ? m_seams.storedPost(*m_run->postId) : PostPtr();
        // The run's result is preferred over the stored post, which serves while the run has no
        // result yet.
        const PostPtr post = m_run->result ? m_run->result : stored;
        for (const QString& id : sheetRowOrder(*m_run, m_progress, sequence)) {
            RowSource source;
            source.accountId = id;
            source.account = accountById(accounts, id);
            source.networkName
                = source.account && m_writing ? m_writing->networkName(source.account->platformId) : QString();
            source.target = post ? post->targetFor(id) : std::nullopt;
            m_sources.append(std::move(source));
        }
    }
    rebuildRows();
    Q_EMIT changed();
}

// Runs on each refresh and each tick. Between refreshes only the clock reading changes; accounts,
// targets and the snapshot are those refresh kept.
void PublishProgressSheetState::rebuildRows()
{
    QList<SheetRow> rows;
    bool ticking = false;
    if (m_run) {
        // Read once, so that all rows of one pass are measured against the same moment.
        const DateTime now = m_seams.clock();
        for (const RowSource& source : std::as_const(m_sources)) {
            SheetRowInput in;
            in.accountId = source.accountId;
            in.account = source.account;
            in.networkName = source.networkName;
            in.runRow = m_run->progress.find(source.accountId);
            if (m_progress) {
                for (const TargetProgress& t : m_progress->targets) {
                    if (t.accountId == source.accountId) {
                        // Points into m_progress, as in.target points into m_sources. Both stay
                        // unchanged until sheetRow has returned, and the row it builds holds
                        // values.
                        in.live = &t;
                        break;
                    }
                }
                in.snapshotAt = m_progress->at;
            }
            in.target = source.target ? &*source.target : nullptr;
            in.done = m_run->done;
            in.now = now;
            in.use24Hour = platformPrefers24HourClock();
            rows.append(sheetRow(in));
            ticking = ticking || rows.constLast().ticking;
        }
    }
    m_rows.setRows(rows);
    // The ticker runs only while at least one row has text that moves with time, so a finished or
    // empty sheet causes no more wake-ups.
    if (ticking)
        m_ticker.start();
    else
        m_ticker.stop();
}

// Publishes the saved post again, limited to the accounts in the retry set. The id and the
// accounts are copied out first, since a refresh may replace m_run while publishing goes on.
void PublishProgressSheetState::retry()
{
    if (!m_run || !m_run->result || !m_buttons.retry)
        return;
    const QString postId = m_run->result->id;
    const QStringList ids = sheetRetrySet(m_run->result);
    std::shared_ptr<PostActions> actions = m_writing ? m_writing->postActions() : nullptr;
    if (!actions)
        return;
    // Its outcome reaches the sheet through the run's state; a failure of its own is not shown here.
    [](std::shared_ptr<PostActions> held, QString id, QStringList accounts) -> QCoro::Task<void> {
        // The lambda object is gone when the call statement ends, so it captures nothing: what is
        // used after a suspension comes in as parameters, which live in the coroutine. The shared
        // pointer keeps the actions alive until publishing ends.
        try {
            PublishExistingOptions options;
            options.accountIds = QSet<QString>(accounts.cbegin(), accounts.cend());
            auto running = held->publishExisting(id, options);
            co_await std::move(running);
        } catch (...) { }
    }(actions, postId, ids);
}

// The returned task is dropped; a QCoro task starts at once and runs on without being held.
void PublishProgressSheetState::finishHandoffs()
{
    finishHandoffsTask();
}

// Goes through the waiting hand-offs one at a time in publishing order, then gives the run the
// post as it stands afterwards. Everything needed after the first suspension is copied to locals
// before it, so the sheet may be gone by then.
QCoro::Task<void> PublishProgressSheetState::finishHandoffsTask()
{
    if (!m_run || !m_run->result || !m_buttons.handoffs)
        co_return;
    const PostPtr result = m_run->result;
    const PublishSheetSeams seams = m_seams;
    const QPointer<PostWriting> writing(m_writing);
    std::shared_ptr<PostActions> actions = writing ? writing->postActions() : nullptr;
    if (!actions)
        co_return;
    const PublishingSequence sequence = PublishingSequence::of(seams.accounts(), seams.publishingOrder());
    std::optional<Post> last;
    try {
        for (const PostTarget& t : sequence.targets(result->targets)) {
            if (t.status != TargetStatus::awaitingHandoff)
                continue;
            // Awaited before the next one starts, so the person is never asked to finish two
            // networks at once.
            auto handing = actions->runHandoff(result->id, t.accountId);
            last = co_await std::move(handing);
        }
    } catch (...) {
        // A hand-off that throws ends the sequence; the rows keep their last state.
    }
    PostPtr fresh;
    // Read again even when a hand-off threw, as earlier ones may already have changed the post. If
    // that gives nothing, the post returned by the last completed hand-off is used.
    if (writing) {
        auto reading = writing->storedPost(result->id);
        fresh = co_await std::move(reading);
    }
    if (!fresh && last)
        fresh = std::make_shared<const Post>(*last);
    if (!fresh)
        co_return;
    // The run is looked up only now, because its notifier may have gone during the hand-offs.
    if (PublishRunNotifier* run = seams.run())
        run->finish(fresh);
}

// Before the post has an id there is nothing the post actions could cancel by, so the foreground
// run itself is told; afterwards the cancel goes to the publishing of that post.
void PublishProgressSheetState::cancel()
{
    if (!m_run || !m_buttons.cancelEnabled)
        return;
    if (!m_run->postId) {
        if (PublishRunNotifier* run = m_seams.run())
            run->cancel();
        return;
    }
    if (std::shared_ptr<PostActions> actions = m_writing ? m_writing->postActions() : nullptr)
        actions->cancelPublishing(*m_run->postId);
}

void PublishProgressSheetState::close()
{
    // The foreground run goes a moment after the sheet, so that reopening at once still shows it.
    [](Delay delay, std::function<PublishRunNotifier*()> run) -> QCoro::Task<void> {
        // The delay and the run seam are passed by value, so the clearing still happens if the
        // sheet is destroyed during these 420 ms. The notifier is fetched after the wait, not
        // before.
        auto waiting = delay(std::chrono::milliseconds(420));
        co_await std::move(waiting);
        if (PublishRunNotifier* notifier = run())
            notifier->clear();
    }(m_seams.delay, m_seams.run);
}

void PublishProgressSheetState::continueRun()
{
    if (m_run && m_run->postId && m_seams.continueRun)
        m_seams.continueRun(*m_run->postId);
}

// Unlike cancel, it does not look at the button's state and does nothing until the post has an id.
void PublishProgressSheetState::cancelRest()
{
    if (!m_run || !m_run->postId)
        return;
    if (std::shared_ptr<PostActions> actions = m_writing ? m_writing->postActions() : nullptr)
        actions->cancelPublishing(*m_run->postId);
}

// An address for which openableAddress gives an empty string is dropped without a word; otherwise
// the string it returned is opened, not the one passed in.
void PublishProgressSheetState::open(const QString& address)
{
    const QString safe = openableAddress(address);
    if (!safe.isEmpty() && m_seams.openUrl)
        m_seams.openUrl(QUrl(safe));
}

} // namespace pelmora

#include "moc_publish_progress_sheet.cpp"
