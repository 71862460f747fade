/*
 * Follows one publish run and turns its progress, window changes, host signals and heartbeat into
 * a single surface state. An event that counts updates a few members and calls publish, which
 * works out the state, hands it to the state callback and the host, and then brings the planned
 * notice into line. On iOS a closing window or a time-out also pauses the work through the pause
 * signal, until the window returns or continueRun is called. After finish or dispose sets m_ended,
 * further events are ignored.
 */
#include "state/run/publish_run_session.h"

#include "platform/debug_console.h"
#include "util/exceptions.h"

namespace pelmora {

namespace {

constexpr auto sessionMicros(std::chrono::seconds s)
{
    return std::chrono::duration_cast<DateTime::Micros>(s);
}

// Like the helpers below, takes its arguments by value and prints failures itself: most callers
// drop the task, and the work may go on after the session is gone.
QCoro::Task<void> sessionDeadManArm(
    std::shared_ptr<PublishDeadMan> deadMan, QString postId, PublishSurfaceNotice notice, DateTime at)
{
    try {
        auto arming = deadMan->arm(std::move(postId), std::move(notice), at);
        co_await std::move(arming);
    } catch (...) {
        debugPrint(QStringLiteral("Could not plan the paused notice: ") + exceptionMessage(std::current_exception()));
    }
}

QCoro::Task<void> sessionDeadManShow(
    std::shared_ptr<PublishDeadMan> deadMan, QString postId, PublishSurfaceNotice notice)
{
    try {
        auto showing = deadMan->show(std::move(postId), std::move(notice));
        co_await std::move(showing);
    } catch (...) {
        debugPrint(QStringLiteral("Could not show the paused notice: ") + exceptionMessage(std::current_exception()));
    }
}

QCoro::Task<void> sessionDeadManDisarm(std::shared_ptr<PublishDeadMan> deadMan, QString postId)
{
    try {
        auto disarming = deadMan->disarm(std::move(postId));
        co_await std::move(disarming);
    } catch (...) {
        debugPrint(
            QStringLiteral("Could not withdraw the paused notice: ") + exceptionMessage(std::current_exception()));
    }
}

QCoro::Task<void> sessionHostUpdate(std::shared_ptr<PublishHost> host, QVariantMap snapshot)
{
    try {
        auto updating = host->update(std::move(snapshot));
        co_await std::move(updating);
    } catch (...) {
        debugPrint(QStringLiteral("publish-host update failed: ") + errorTypeName(std::current_exception()));
    }
}

QCoro::Task<void> sessionHostEnd(std::shared_ptr<PublishHost> host, QString postId, QString summary)
{
    try {
        auto ending = host->end(std::move(postId), std::move(summary));
        co_await std::move(ending);
    } catch (...) {
        debugPrint(QStringLiteral("publish-host end failed: ") + errorTypeName(std::current_exception()));
    }
}

} // namespace

PublishRunSession::PublishRunSession(std::shared_ptr<PublishDeadMan> deadMan, std::shared_ptr<PublishHost> host,
    OnCancel onCancel, OnState onState, PublishSurfacePlatform platform, QString postId, bool visible,
    PublishRunSessionEnvironment environment)
    : m_postId(std::move(postId))
    , m_platform(platform)
    , m_pauseSignal(std::make_shared<PublishPauseSignal>())
    , m_host(std::move(host))
    , m_deadMan(deadMan ? std::move(deadMan) : std::make_shared<NoPublishDeadMan>())
    , m_onCancel(std::move(onCancel))
    , m_onState(std::move(onState))
    , m_clock(environment.clock ? std::move(environment.clock) : Clock(systemClock))
    , m_delay(std::move(environment.delay))
    , m_log(std::move(environment.log))
    , m_visible(visible)
{
    // Set at the start so that the first beat measures its gap from here. The state is worked out
    // but not published; the callback and the host first hear of it with the first event.
    m_lastBeat = m_clock();
    m_state = reduce();
    if (m_host) {
        m_events = QObject::connect(&m_host->signals(), &PublishHostSignals::received,
            [this](const PublishHostSignal& signal) { onSignal(signal); });
    }
}

PublishRunSession::~PublishRunSession()
{
    // The signal connection has no context object and its lambda captures a bare this, so it must
    // be cut by hand before the session goes. Cutting it twice does no harm.
    unsubscribe();
}

void PublishRunSession::unsubscribe()
{
    QObject::disconnect(m_events);
}

// Changes nothing in the session. The count of other runs is passed as 0 because a session knows
// just its own post; the keeper adds the others to the headline.
PublishSurfaceState PublishRunSession::reduce() const
{
    return reducePublishSurface(m_progress, m_lifecycle, PublishWindowState { m_visible, m_graceUntil }, m_clock(),
        m_platform, 0, m_outcomeUnknown, m_retries);
}

void PublishRunSession::publish()
{
    m_state = reduce();
    if (m_onState)
        m_onState(m_state);
    if (m_host) {
        QVariantMap snapshot = m_state.toSnapshot();
        snapshot.insert(QStringLiteral("postId"), m_postId);
        auto sending = sessionHostUpdate(m_host, snapshot);
        Q_UNUSED(sending);
    }
    // Comes after the state was worked out, since it reads the notices from m_state.
    alignDeadMan();
}

// Handles three cases in order: a notice to show now, a notice to plan for later, or neither.
// Showing one clears the record of the planned one, so a later state that wants a planned notice
// arms it anew.
void PublishRunSession::alignDeadMan()
{
    if (const auto& notice = m_state.showNow) {
        m_deadManArmed = false;
        m_armedText.reset();
        const QString text = notice->text();
        // Each publish comes through here, so the text last shown is compared to keep the same
        // notice from appearing again and again.
        if (m_shownText != text) {
            auto showing = sessionDeadManShow(m_deadMan, m_postId, *notice);
            Q_UNUSED(showing);
        }
        m_shownText = text;
        return;
    }
    if (const auto& notice = m_state.deadMan) {
        const QString text = notice->text();
        // The same text already planned keeps its time. Frequent progress therefore does not move
        // the notice; a beat does, by clearing m_deadManArmed first.
        if (m_deadManArmed && m_armedText == text)
            return;
        m_deadManArmed = true;
        m_armedText = text;
        // Each new plan lies deadManAhead from now. While beats go on the time keeps moving
        // forward; when they stop, nothing moves it and the notice falls due.
        const DateTime at = m_clock().add(sessionMicros(deadManAhead));
        auto arming = sessionDeadManArm(m_deadMan, m_postId, *notice, at);
        Q_UNUSED(arming);
        return;
    }
    // Tests the text and not m_deadManArmed, because a beat clears that flag while the notice is
    // still planned.
    if (m_armedText) {
        auto disarming = sessionDeadManDisarm(m_deadMan, m_postId);
        Q_UNUSED(disarming);
    }
    m_deadManArmed = false;
    m_armedText.reset();
}

// Holds the session weakly, so a slow host does not keep it alive; the session may be gone when
// the answer comes.
QCoro::Task<void> PublishRunSession::hostBegin(std::weak_ptr<PublishRunSession> weak, std::shared_ptr<PublishHost> host,
    QList<PublishHostNetwork> networks, QString postId, QString title)
{
    bool took = false;
    try {
        auto beginning = host->begin(std::move(networks), std::move(postId), std::move(title));
        took = co_await std::move(beginning);
    } catch (...) {
        debugPrint(QStringLiteral("publish-host begin failed: ") + errorTypeName(std::current_exception()));
    }
    if (const auto self = weak.lock())
        self->m_keeperTookIt = self->m_keeperTookIt || took;
}

void PublishRunSession::askHostToBegin()
{
    if (!m_host)
        return;
    auto beginning = hostBegin(weak_from_this(), m_host, m_networks, m_postId, m_title);
    Q_UNUSED(beginning);
}

// May be called again with new networks or a new title: the host is asked again, but the heartbeat
// is started once. Both values are stored because continueRun needs them to ask the host once
// more.
void PublishRunSession::begin(QList<PublishHostNetwork> networks, QString title)
{
    if (m_ended)
        return;
    m_networks = std::move(networks);
    m_title = std::move(title);
    m_begun = true;
    if (!m_heartbeatRunning)
        startHeartbeat();
    askHostToBegin();
}

QCoro::Task<void> PublishRunSession::heartbeatLoop(
    std::weak_ptr<PublishRunSession> weak, Delay delay, std::uint64_t generation)
{
    const auto every = std::chrono::duration_cast<std::chrono::milliseconds>(heartbeatEvery);
    while (true) {
        auto waiting = delay(every);
        co_await std::move(waiting);
        // Locked after the wait and let go at the end of each round, so the loop does not keep the
        // session alive while it sleeps. A loop started as generation 1 finds 2 after stopTimers
        // and ends.
        const auto self = weak.lock();
        if (!self || self->m_ended || self->m_heartbeatGeneration != generation)
            co_return;
        self->beat();
    }
}

// Waits once and then beats, so that the state is published again when the grace time is over. A
// newer grace period raises the generation, and the older wait then ends without a beat.
QCoro::Task<void> PublishRunSession::graceLoop(
    std::weak_ptr<PublishRunSession> weak, Delay delay, std::uint64_t generation)
{
    auto waiting = delay(std::chrono::duration_cast<std::chrono::milliseconds>(grace));
    co_await std::move(waiting);
    const auto self = weak.lock();
    if (!self || self->m_ended || self->m_graceGeneration != generation)
        co_return;
    self->beat();
}

void PublishRunSession::startHeartbeat()
{
    m_heartbeatRunning = true;
    // Without a delay function a QTimer owned by the session does the beating, and its lambda may
    // use this because the timer dies with the session. With one, the coroutine loop is used, and
    // it needs the session to be owned by a shared pointer.
    if (!m_delay) {
        m_heartbeatTimer = std::make_unique<QTimer>();
        m_heartbeatTimer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(heartbeatEvery));
        QObject::connect(m_heartbeatTimer.get(), &QTimer::timeout, [this] { beat(); });
        m_heartbeatTimer->start();
        return;
    }
    auto beating = heartbeatLoop(weak_from_this(), m_delay, ++m_heartbeatGeneration);
    Q_UNUSED(beating);
}

void PublishRunSession::startGraceTimer()
{
    if (!m_delay) {
        // Replacing the timer also stops an earlier one, so a new grace period counts from its own
        // start.
        m_graceTimer = std::make_unique<QTimer>();
        m_graceTimer->setSingleShot(true);
        m_graceTimer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(grace));
        QObject::connect(m_graceTimer.get(), &QTimer::timeout, [this] { beat(); });
        m_graceTimer->start();
        return;
    }
    auto waiting = graceLoop(weak_from_this(), m_delay, ++m_graceGeneration);
    Q_UNUSED(waiting);
}

// Covers both kinds of timing: deleting the timers stops those at once, while raised generations
// make sleeping loops end when they wake.
void PublishRunSession::stopTimers()
{
    m_heartbeatRunning = false;
    ++m_heartbeatGeneration;
    ++m_graceGeneration;
    m_heartbeatTimer.reset();
    m_graceTimer.reset();
}

void PublishRunSession::beat()
{
    if (m_ended)
        return;
    const DateTime now = m_clock();
    // A beat that comes later than suspensionGap after the last one means the process did not run
    // in between. m_suspended remembers this for windowChanged.
    if (now.difference(m_lastBeat) > sessionMicros(suspensionGap)) {
        m_suspended = true;
        ++m_freezes;
    }
    m_lastBeat = now;
    // The grace time counts as over at the exact moment it ends, so a timer that fires right on
    // time clears it.
    if (m_graceUntil && !now.isBefore(*m_graceUntil))
        m_graceUntil.reset();
    // Planned again, 45 s from now.
    m_deadManArmed = false;
    publish();
}

void PublishRunSession::windowChanged(bool visible)
{
    if (m_ended || visible == m_visible)
        return;
    m_visible = visible;
    if (visible) {
        const DateTime now = m_clock();
        // A freeze may be noticed first by a beat or first here. If the beat came first,
        // m_suspended is set and the freeze is not counted again.
        if (m_suspended || now.difference(m_lastBeat) > sessionMicros(suspensionGap)) {
            // A beat that found the gap has counted it already.
            if (!m_suspended)
                ++m_freezes;
            if (m_platform == PublishSurfacePlatform::ios) {
                m_graceUntil = now.add(sessionMicros(grace));
                startGraceTimer();
            }
        }
        m_suspended = false;
        // If the gap was found here first, this keeps the next beat from seeing the same gap and
        // counting it twice.
        m_lastBeat = now;
        // The returning window ends a hold but not a stop. A stopped run stays paused until
        // continueRun is called.
        if (m_lifecycle == PublishRunLifecycle::holding)
            m_lifecycle = PublishRunLifecycle::running;
        if (m_lifecycle != PublishRunLifecycle::stopped)
            m_pauseSignal->resume();
    }
    publish();
}

void PublishRunSession::onSignal(const PublishHostSignal& signal)
{
    if (m_ended)
        return;
    const bool ios = m_platform == PublishSurfacePlatform::ios;
    if (std::holds_alternative<PublishHostWindowClosing>(signal)) {
        // A closing counts on iOS with the window out of sight, and it does not turn a stopped run
        // back into a holding one, which a returning window would resume.
        if (!ios || m_visible || m_lifecycle == PublishRunLifecycle::stopped)
            return;
        ++m_closings;
        m_lifecycle = PublishRunLifecycle::holding;
        m_pauseSignal->pause();
        publish();
    } else if (std::holds_alternative<PublishHostTimedOut>(signal)) {
        if (!ios)
            return;
        ++m_stops;
        m_lifecycle = PublishRunLifecycle::stopped;
        m_pauseSignal->pause();
        publish();
    } else if (const auto* cancel = std::get_if<PublishHostCancelRequested>(&signal)) {
        // The host's signals can concern other posts, so the id is compared first.
        if (cancel->postId == m_postId && m_onCancel)
            m_onCancel();
    }
}

void PublishRunSession::progress(const PostProgress& progress)
{
    if (m_ended)
        return;
    m_progress = progress;
    if (progress.finished())
        m_lifecycle = PublishRunLifecycle::finished;
    else if (m_lifecycle == PublishRunLifecycle::preparing)
        m_lifecycle = PublishRunLifecycle::running;
    publish();
}

void PublishRunSession::continueRun()
{
    if (m_ended || m_lifecycle != PublishRunLifecycle::stopped)
        return;
    m_lifecycle = m_progress ? PublishRunLifecycle::running : PublishRunLifecycle::preparing;
    // Forgotten so that a second stop with the same text shows its notice again.
    m_shownText.reset();
    m_pauseSignal->resume();
    // Uses the networks and title stored by begin. When the host is a KeptPublishHost that has
    // begun this post, this becomes a retake and adds no hold.
    askHostToBegin();
    publish();
}

QCoro::Task<PublishSurfaceState> PublishRunSession::finish(std::optional<PostProgress> progress,
    std::optional<QString> error, QSet<QString> unknown, PublishRunRetries retries)
{
    // Keeps the session alive through the waits below, even if its owner lets go of it meanwhile.
    const auto self = shared_from_this();
    if (m_ended) {
        PublishSurfaceState same = m_state;
        co_return same;
    }
    // Set before the first wait, so that beats, signals and progress arriving during the waits
    // cannot publish over the final state. A second finish returns that state at once.
    m_ended = true;
    if (progress)
        m_progress = std::move(progress);
    m_outcomeUnknown = std::move(unknown);
    m_retries = std::move(retries);
    m_lifecycle = PublishRunLifecycle::finished;
    m_state = reduce();
    if (m_onState)
        m_onState(m_state);
    stopTimers();
    // Lets go of work that still waits on a pause, which would otherwise stay there after the run
    // is over.
    m_pauseSignal->resume();

    // The planned notice is withdrawn first, while the host's session still stands, so it does not
    // fall due for a finished run.
    auto disarming = sessionDeadManDisarm(m_deadMan, m_postId);
    co_await std::move(disarming);

    // With an error or without progress the host gets no final snapshot, and the summary is the
    // fixed text even if the state has a result summary.
    const bool clean = !error && m_progress;
    if (clean && m_host) {
        QVariantMap snapshot = m_state.toSnapshot();
        snapshot.insert(QStringLiteral("postId"), m_postId);
        auto sending = sessionHostUpdate(m_host, snapshot);
        co_await std::move(sending);
    }
    const QString summary = clean && m_state.resultSummary ? *m_state.resultSummary : QStringLiteral("Posting stopped");
    if (m_host) {
        auto ending = sessionHostEnd(m_host, m_postId, summary);
        co_await std::move(ending);
    }
    unsubscribe();
    m_log.debug(QStringLiteral("Run ") + m_postId + QStringLiteral(": keeper ")
        + (m_keeperTookIt ? QStringLiteral("took it") : QStringLiteral("not available")) + QStringLiteral(", freezes ")
        + QString::number(m_freezes) + QStringLiteral(", closings ") + QString::number(m_closings)
        + QStringLiteral(", stops ") + QString::number(m_stops) + QStringLiteral(", ended ") + enumName(m_state.phase));
    PublishSurfaceState finalState = m_state;
    co_return finalState;
}

void PublishRunSession::dispose()
{
    // Worked out before m_ended is set. A session that never began, or that finish has already
    // ended, sends the host no end.
    const bool live = m_begun && !m_ended;
    m_ended = true;
    stopTimers();
    m_pauseSignal->resume();
    unsubscribe();
    if (live && m_host) {
        auto ending = sessionHostEnd(m_host, m_postId, QStringLiteral("Posting stopped"));
        Q_UNUSED(ending);
    }
}

} // namespace pelmora
