/*
 * Keeps one record per held post and stands between several holders and the shared publish host.
 * Calls such as hold, progress and sessionUpdate change a record; send then builds snapshots from
 * the records and passes on those that changed or are due again. Host signals come back through
 * onSignal, which turns them into callbacks. The release of the sole post left may wait while the
 * application is out of sight, and a new hold calls that release off. KeptPublishHost lets a run
 * session use the keeper as its host.
 */
#include "state/run/publish_run_keeper.h"

#include "platform/debug_console.h"
#include "util/exceptions.h"
#include "util/race.h"

#include <QJsonDocument>

#include <algorithm>

namespace pelmora {

QString PublishKeepAliveRefused::message()
{
    return QStringLiteral(
        "Android would not let this post go on in the background. Keep PELMORA open until it finishes.");
}

namespace {

// Lower bound for the bytes announced for one network: a target planned at 0 bytes is announced
// with 1048576, one planned at 5000000 keeps its figure.
constexpr qint64 leastNetworkBytes = 1048576;

// Text form of a snapshot, used to tell whether it changed. Map keys are kept sorted, so equal
// snapshots give equal text.
QString snapshotContent(const QVariantMap& snapshot)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(snapshot).toJson(QJsonDocument::Compact));
}

// Callers drop the returned task, so a failure has to be caught and printed here. The parameters
// are taken by value because the coroutine may outlive the caller's variables, and its own pointer
// keeps the host alive until the update is done.
QCoro::Task<void> keeperQuietUpdate(std::shared_ptr<PublishHost> host, QVariantMap snapshot)
{
    try {
        auto updating = host->update(std::move(snapshot));
        co_await std::move(updating);
    } catch (...) {
        debugPrint(QStringLiteral("publish-host update failed: ") + errorTypeName(std::current_exception()));
    }
}

QCoro::Task<void> keeperQuietEnd(std::shared_ptr<PublishHost> host, QString postId, QString summary)
{
    try {
        auto ending = host->end(std::move(postId), std::move(summary));
        co_await std::move(ending);
    } catch (...) {
        debugPrint(QStringLiteral("publish-host end failed: ") + errorTypeName(std::current_exception()));
    }
}

// Used when no beforeRelease is set, so that end has a task to race in either case.
QCoro::Task<void> keeperNothingBefore()
{
    co_return;
}

} // namespace

// Held by shared pointer, so a record stays valid for a waiting release or a running loop after it
// has left m_runs. The count starts at 1 because hold creates the record for its first holder.
struct PublishRunKeeper::KeptRun {
    QString postId;
    int holds = 1;
    std::optional<PostProgress> progress {};
    std::optional<QVariantMap> sessionSnapshot {};
    std::optional<QString> title {};
    std::optional<QString> summary {};
    std::optional<QString> lastSent {};
    std::optional<DateTime> lastSentAt {};
    /// Completed by a hold that comes while the last release waits for cloud sync.
    std::shared_ptr<Completion> heldAgain {};
};

PublishRunKeeper::PublishRunKeeper(Options options)
    : m_options(std::move(options))
    , m_listener(std::make_unique<QObject>())
{
    if (!m_options.clock)
        m_options.clock = systemClock;
    if (m_options.host) {
        // The lambda captures a bare this. m_listener is the context object of the connection, so
        // it must be gone before the keeper is.
        QObject::connect(&m_options.host->signals(), &PublishHostSignals::received, m_listener.get(),
            [this](const PublishHostSignal& signal) { onSignal(signal); });
    }
}

PublishRunKeeper::~PublishRunKeeper()
{
    dispose();
}

void PublishRunKeeper::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    // Dropped before the host is disposed, so signals the host sends while shutting down no longer
    // reach the keeper.
    m_listener.reset();
    if (m_options.host)
        m_options.host->dispose();
}

// The plain pointer holds good while the run stays in m_runs. After a co_await the post has to be
// looked up again, as beginHost does, or the record kept by shared pointer, as end does.
PublishRunKeeper::KeptRun* PublishRunKeeper::find(const QString& postId) const
{
    const auto it = std::find_if(m_runs.begin(), m_runs.end(), [&](const auto& run) { return run->postId == postId; });
    return it == m_runs.end() ? nullptr : it->get();
}

QStringList PublishRunKeeper::heldPosts() const
{
    QStringList ids;
    for (const auto& run : m_runs)
        ids.append(run->postId);
    return ids;
}

int PublishRunKeeper::holdsOf(const QString& postId) const
{
    const KeptRun* run = find(postId);
    return run ? run->holds : 0;
}

// A closing signal sets the presence to gone, and it stays so until the life cycle reports a shown
// state; this query is what sets it back to open.
PublishWindowPresence PublishRunKeeper::windowState()
{
    const auto state = m_options.lifecycleState ? m_options.lifecycleState() : std::nullopt;
    if (state && isShownLifecycle(*state))
        m_presence = PublishWindowPresence::open;
    return m_presence;
}

// Not the opposite of visible: with an unknown life-cycle state this is false, and after a closing
// signal visible is false as well.
bool PublishRunKeeper::hidden() const
{
    const auto state = m_options.lifecycleState ? m_options.lifecycleState() : std::nullopt;
    return state && !isShownLifecycle(*state);
}

bool PublishRunKeeper::visible()
{
    if (windowState() != PublishWindowPresence::open)
        return false;
    const auto state = m_options.lifecycleState ? m_options.lifecycleState() : std::nullopt;
    return !state || isShownLifecycle(*state);
}

QCoro::Task<bool> PublishRunKeeper::beginHost(QString postId, QList<PublishHostNetwork> networks, bool first)
{
    const auto self = shared_from_this();
    QString title;
    if (const KeptRun* run = find(postId)) {
        // The title a holder gave wins. Otherwise the headline is taken with 0 other runs, so that
        // the count of other posts does not end up in the title.
        if (run->title)
            title = *run->title;
        else
            title = snapshotOf(*run, 0).value(QStringLiteral("headline")).toString();
    }
    bool took = false;
    if (const auto host = m_options.host) {
        try {
            auto beginning = host->begin(networks, postId, title);
            took = co_await std::move(beginning);
        } catch (...) {
            debugPrint(QStringLiteral("publish-host begin failed: ") + errorTypeName(std::current_exception()));
            took = false;
        }
    }
    // The wait may have changed everything, so the post must still be held and the application not
    // hidden before a refusal is reported. Without a host the answer is false too, and a first
    // hold then reports it in the same way.
    if (!took && first && !m_disposed && find(postId) && !hidden() && m_options.onRefused)
        m_options.onRefused();
    co_return took;
}

QCoro::Task<bool> PublishRunKeeper::hold(
    QString postId, QList<PublishHostNetwork> networks, std::optional<QString> title)
{
    // Keeps the keeper alive across the waits below. It throws if the keeper is not owned by a
    // shared pointer.
    const auto self = shared_from_this();
    if (KeptRun* run = find(postId)) {
        ++run->holds;
        // A release waiting for cloud sync is called off: the post stays held.
        if (run->heldAgain)
            run->heldAgain->complete();
        // A further hold asks the host again just when it brings a title or networks; otherwise
        // the answer is true at once.
        if (title || !networks.isEmpty()) {
            auto retaking = retake(postId, networks, title);
            const bool took = co_await std::move(retaking);
            co_return took;
        }
        co_return true;
    }
    auto run = std::make_shared<KeptRun>();
    run->postId = postId;
    run->title = title;
    m_runs.push_back(run);
    // The host hears the preparing snapshot before it has answered the begin.
    auto beginning = beginHost(postId, networks, true);
    send(true);
    const bool took = co_await std::move(beginning);
    co_return took;
}

void PublishRunKeeper::begin(const QString& postId)
{
    auto holding = hold(postId);
    Q_UNUSED(holding);
}

QCoro::Task<bool> PublishRunKeeper::retake(
    QString postId, QList<PublishHostNetwork> networks, std::optional<QString> title)
{
    const auto self = shared_from_this();
    KeptRun* run = find(postId);
    if (!run)
        co_return false;
    if (title)
        run->title = title;
    // Passing false for first keeps a refusal from being reported to the person again.
    auto beginning = beginHost(postId, networks, false);
    const bool took = co_await std::move(beginning);
    co_return took;
}

// The answer is dropped, and a plan for a post that is no longer held is ignored.
void PublishRunKeeper::planned(const QString& postId, const PublishRunPlan& plan)
{
    if (!find(postId))
        return;
    QList<PublishHostNetwork> networks;
    for (const auto& target : plan.targets)
        networks.append(PublishHostNetwork {
            target.accountId, target.networkName, std::max(target.shape.plannedBytes(), leastNetworkBytes) });
    auto beginning = beginHost(postId, networks, false);
    Q_UNUSED(beginning);
}

void PublishRunKeeper::progress(const QString& postId, const PostProgress& progress)
{
    KeptRun* run = find(postId);
    if (!run)
        return;
    run->progress = progress;
    send();
}

void PublishRunKeeper::sessionUpdate(const QString& postId, const QVariantMap& snapshot)
{
    KeptRun* run = find(postId);
    if (!run)
        return;
    run->sessionSnapshot = snapshot;
    send();
}

void PublishRunKeeper::alive(const QString& postId)
{
    if (find(postId))
        send();
}

// A snapshot from the run session takes precedence over the keeper's own progress. It is copied
// before the headline is changed, so the count of other runs is not added a second time at the
// next send.
QVariantMap PublishRunKeeper::snapshotOf(const KeptRun& run, int otherRuns)
{
    const QString headlineKey = QStringLiteral("headline");
    if (run.sessionSnapshot) {
        if (otherRuns == 0)
            return *run.sessionSnapshot;
        QVariantMap copy = *run.sessionSnapshot;
        copy.insert(headlineKey, publishRunsHeadline(copy.value(headlineKey).toString(), otherRuns));
        return copy;
    }
    const PublishWindowState window { visible(), std::nullopt };
    const auto state = reducePublishSurface(
        run.progress, publishLifecycleOf(run.progress), window, m_options.clock(), m_options.platform, otherRuns);
    QVariantMap snapshot = state.toSnapshot();
    snapshot.insert(QStringLiteral("postId"), run.postId);
    return snapshot;
}

// Goes through all runs, since each headline depends on how many others there are: with three
// posts held, each is told of 2 others. With force set, unchanged snapshots are sent as well.
void PublishRunKeeper::send(bool force)
{
    if (m_disposed || !m_options.host)
        return;
    const int others = int(m_runs.size()) - 1;
    const DateTime now = m_options.clock();
    // A copy: a host call may come back into the keeper.
    const auto runs = m_runs;
    for (const auto& run : runs) {
        const QVariantMap snapshot = snapshotOf(*run, others);
        const QString content = snapshotContent(snapshot);
        // An unchanged snapshot sent 59 s ago is skipped; at exactly 60 s it goes out again.
        if (!force && run->lastSent == content && run->lastSentAt
            && now.difference(*run->lastSentAt) < std::chrono::duration_cast<DateTime::Micros>(resendAfter))
            continue;
        // Noted before the host is called, so a call that comes back into send finds this content
        // already sent. A failed update is therefore not repeated until the content changes or the
        // 60 s are over.
        run->lastSent = content;
        run->lastSentAt = now;
        auto sending = keeperQuietUpdate(m_options.host, snapshot);
        Q_UNUSED(sending);
    }
}

QCoro::Task<void> PublishRunKeeper::end(QString postId, std::optional<QString> summary)
{
    const auto self = shared_from_this();
    const auto it = std::find_if(m_runs.begin(), m_runs.end(), [&](const auto& r) { return r->postId == postId; });
    if (it == m_runs.end())
        co_return;
    const std::shared_ptr<KeptRun> run = *it;
    // The first summary that is not empty is kept, even from a release that is not the last. If
    // the first of two holders gives a summary and the second gives none, the first one's text
    // reaches the host.
    if (!run->summary || run->summary->isEmpty())
        run->summary = summary;
    if (--run->holds > 0)
        co_return;
    QString finalSummary;
    if (run->summary && !run->summary->isEmpty())
        finalSummary = *run->summary;
    else if (run->progress)
        finalSummary = publishRunSummary(*run->progress);
    else
        finalSummary = QStringLiteral("Posting stopped");

    // The count is already 0 here but the run is still listed, so a hold during the wait finds
    // this record and raises it to 1 instead of beginning a new run. With other posts held, or the
    // window in front, there is no wait.
    if (m_runs.size() == 1 && (hidden() || windowState() != PublishWindowPresence::open)) {
        const auto heldAgain = std::make_shared<Completion>();
        run->heldAgain = heldAgain;
        auto syncing = m_options.beforeRelease ? m_options.beforeRelease() : keeperNothingBefore();
        const RaceTimeout limit { m_options.delay, std::chrono::duration_cast<std::chrono::milliseconds>(releaseWait) };
        try {
            // Ends at whichever comes first: the sync task, a new hold or the 30 s limit. A
            // time-out or a failed sync is printed and the release goes on.
            auto waiting = race<void>(std::move(syncing), heldAgain.get(), limit);
            const auto outcome = co_await std::move(waiting);
            if (outcome.end == RaceEnd::timedOut)
                debugPrint(QStringLiteral("Before releasing the run: TimeoutException"));
        } catch (...) {
            debugPrint(QStringLiteral("Before releasing the run: ") + errorTypeName(std::current_exception()));
        }
        // A later release may have put its own completion here, so just the one made by this call
        // is cleared.
        if (run->heldAgain == heldAgain)
            run->heldAgain.reset();
        // Held again meanwhile: the host's session stays.
        if (run->holds > 0 || find(postId) != run.get())
            co_return;
    }

    // Removed before the host is asked to end, so a hold that arrives during that call starts a
    // fresh run.
    m_runs.erase(std::remove(m_runs.begin(), m_runs.end(), run), m_runs.end());
    if (const auto host = m_options.host; host && !m_disposed) {
        auto ending = keeperQuietEnd(host, postId, finalSummary);
        co_await std::move(ending);
    }
    // The remaining headlines count one run fewer now, so they are sent without waiting for the
    // refresh.
    if (!m_runs.empty())
        send(true);
}

void PublishRunKeeper::onSignal(const PublishHostSignal& signal)
{
    if (m_disposed)
        return;
    if (const auto* cancel = std::get_if<PublishHostCancelRequested>(&signal)) {
        if (find(cancel->postId) && m_options.onCancel)
            m_options.onCancel(cancel->postId);
    } else if (std::holds_alternative<PublishHostWindowClosing>(signal)) {
        m_presence = PublishWindowPresence::gone;
    } else if (std::holds_alternative<PublishHostTimedOut>(signal)) {
        if (!m_options.cancelOnTimeout)
            return;
        // heldPosts returns a copy of the ids, so onCancel may release posts, and thereby change
        // m_runs, while the loop runs.
        for (const QString& postId : heldPosts()) {
            if (m_options.onCancel)
                m_options.onCancel(postId);
            if (m_options.notify)
                m_options.notify(QStringLiteral("Posting stopped"),
                    QStringLiteral("Android's limit for background uploads was reached. Open PELMORA and retry."),
                    postId);
        }
    } else if (const auto* open = std::get_if<PublishHostOpenPost>(&signal)) {
        if (m_options.openPost)
            m_options.openPost(open->postId);
    }
}

// ---- the keeper as a session's host ----

KeptPublishHost::KeptPublishHost(std::shared_ptr<PublishRunKeeper> keeper)
    : m_keeper(std::move(keeper))
{
    if (m_keeper && m_keeper->host()) {
        // m_signals is the context object, so the connection cannot outlive the member that the
        // lambda sends to.
        m_forward = QObject::connect(&m_keeper->host()->signals(), &PublishHostSignals::received, &m_signals,
            [this](const PublishHostSignal& signal) {
                if (std::holds_alternative<PublishHostTimedOut>(signal)
                    || std::holds_alternative<PublishHostWindowClosing>(signal))
                    m_signals.send(signal);
            });
    }
}

KeptPublishHost::~KeptPublishHost()
{
    dispose();
}

QCoro::Task<bool> KeptPublishHost::begin(QList<PublishHostNetwork> networks, QString postId, QString title)
{
    const auto keeper = m_keeper;
    if (!keeper)
        co_return false;
    // One session takes at most one hold per post, matching its single release; a repeated begin
    // becomes a retake. The id is entered before the wait, so a second begin arriving meanwhile
    // does not hold twice.
    if (!m_begun.contains(postId)) {
        m_begun.insert(postId);
        auto holding = keeper->hold(postId, networks, title);
        const bool took = co_await std::move(holding);
        co_return took;
    }
    auto retaking = keeper->retake(postId, networks, title);
    const bool took = co_await std::move(retaking);
    co_return took;
}

// Drops a snapshot whose postId is missing, is not a string or was not begun here. An update that
// arrives after end is dropped as well, because end removes the id.
QCoro::Task<void> KeptPublishHost::update(QVariantMap snapshot)
{
    const QVariant postId = snapshot.value(QStringLiteral("postId"));
    if (m_keeper && postId.typeId() == QMetaType::QString && m_begun.contains(postId.toString()))
        m_keeper->sessionUpdate(postId.toString(), snapshot);
    co_return;
}

QCoro::Task<void> KeptPublishHost::end(QString postId, QString summary)
{
    // Removing the id makes a second end do nothing. The keeper's release is not awaited, so the
    // session does not sit through the wait of up to 30 s.
    if (m_begun.remove(postId) && m_keeper) {
        auto ending = m_keeper->end(postId, summary);
        Q_UNUSED(ending);
    }
    co_return;
}

// Cuts the signals alone. The keeper and its host are shared with other holders and are left
// running, and holds are given back through end.
void KeptPublishHost::dispose()
{
    QObject::disconnect(m_forward);
    m_signals.close();
}

} // namespace pelmora

#include "moc_publish_run_keeper.cpp"
