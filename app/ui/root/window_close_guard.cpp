#include "ui/root/window_close_guard.h"

#include "platform/desktop_tray.h"
#include "state/post_store.h"
#include "state/run/publish_run_state.h"
#include "state/settings_notifier.h"
#include "state/settings_operations/settings_operations.h"
#include "state/store_watch.h"
#include "state/time_formatting.h"

#include "util/clock.h"
#include "util/exceptions.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <utility>

namespace pelmora {

WindowCloseAction windowCloseAction(bool minimizeToTray, bool trayAvailable, bool runGoing)
{
    // A tray that is not there cannot hold the window: closing it then ends the application.
    if (minimizeToTray && trayAvailable)
        return WindowCloseAction::hide;
    return runGoing ? WindowCloseAction::ask : WindowCloseAction::quit;
}

WindowCloseAction windowCloseAction(bool minimizeToTray, bool trayAvailable, bool runGoing, bool postsLeftBehind)
{
    const WindowCloseAction action = windowCloseAction(minimizeToTray, trayAvailable, runGoing);
    // Hidden in the tray, the application goes on publishing them itself.
    return action == WindowCloseAction::quit && postsLeftBehind ? WindowCloseAction::askScheduled : action;
}

WindowCloseAction trayQuitAction(bool runGoing)
{
    return runGoing ? WindowCloseAction::ask : WindowCloseAction::quit;
}

WindowCloseAction trayQuitAction(bool runGoing, bool postsLeftBehind)
{
    const WindowCloseAction action = trayQuitAction(runGoing);
    return action == WindowCloseAction::quit && postsLeftBehind ? WindowCloseAction::askScheduled : action;
}

bool postsLeftBehind(int waitingPosts, const std::optional<PublishTimerStatus>& timer)
{
    return waitingPosts > 0 && !(timer && timer->publishes());
}

QString quitWhilePostingTitle()
{
    return QStringLiteral("Quit PELMORA?");
}

QString quitWhilePostingBody()
{
    return QStringLiteral("A post is still going out. If you quit now, it stops where it is, and you can retry it "
                          "when you open PELMORA again.");
}

QString quitWhilePostingConfirm()
{
    return QStringLiteral("Quit anyway");
}

QString waitingDueWords(DateTime due, DateTime now, bool use24Hour)
{
    if (due <= now)
        return QStringLiteral("now");
    const QString clock = clockFormat(use24Hour).format(due);
    const QString day = dayLabel(due, now);
    if (day == u"Today")
        return QStringLiteral("at %1 today").arg(clock);
    if (day == u"Tomorrow")
        return QStringLiteral("at %1 tomorrow").arg(clock);
    return QStringLiteral("on %1 at %2").arg(day, clock);
}

QString quitWithPostsWaitingBody(int count, const QString& dueWords, const PublishTimerStatus& timer)
{
    QString body = count == 1
        ? QStringLiteral("A scheduled post is due %1, and nothing publishes it while PELMORA is closed. If you quit "
                         "now, it goes out when you open PELMORA again.")
              .arg(dueWords)
        : QStringLiteral("%1 scheduled posts are waiting, the first due %2, and nothing publishes them while PELMORA "
                         "is closed. If you quit now, they go out when you open PELMORA again.")
              .arg(count)
              .arg(dueWords);
    switch (timer.state) {
    case PublishTimerState::off:
        return body
            + QStringLiteral(" Turn on PELMORA's publishing timer, and your desktop sends what is due every 15 "
                             "minutes while PELMORA is closed.");
    case PublishTimerState::notInstalled:
    case PublishTimerState::unavailable:
        return timer.reason.isEmpty() ? body : body + u' ' + timer.reason;
    case PublishTimerState::publishing:
        break;
    }
    return body;
}

QString turnOnTimerAndQuitLabel()
{
    return QStringLiteral("Turn on timer and quit");
}

QString timerNotTurnedOnLine(const QString& reason)
{
    return QStringLiteral("The timer is still off. %1").arg(reason);
}

namespace {

QCoro::Task<PublishTimerStatus> askPublishTimer()
{
    PublishTimerWatch* watch = publishTimerWatch();
    if (!watch)
        co_return PublishTimerStatus {};
    co_return co_await watch->refresh();
}

QCoro::Task<std::optional<QString>> enablePublishTimer()
{
    PublishTimerWatch* watch = publishTimerWatch();
    if (!watch)
        co_return QStringLiteral("PELMORA cannot reach systemd from here.");
    co_return co_await watch->enable();
}

} // namespace

/// The application's own: the open workspace's stores as the guard was handed them (without them nothing
/// holds the window and no post goes out), the process's tray and systemd timer, and the application's quit.
class ApplicationCloseHost final : public WindowCloseHost {
public:
    QPointer<SettingsNotifier> settings;
    QPointer<ActivePublishingNotifier> activePublishing;
    QPointer<PostStore> posts;
    QPointer<SettingsOperations> operations;

    bool minimizeToTray() const override { return settings && settings->minimizeToTray(); }
    bool trayHolds() const override { return desktopTrayHoldsWindow(); }
    bool runGoing() const override { return activePublishing && !activePublishing->state().isEmpty(); }
    // The demo's posts live in memory and go with it; the timer works on the person's own workspace only.
    WaitingPosts waitingPosts() const override
    {
        WaitingPosts waiting;
        const PostStore* store = operations && !operations->demo() ? posts.data() : nullptr;
        if (!store)
            return waiting;
        for (const PostPtr& post : store->posts()) {
            if (!post || post->status != PostStatus::scheduled || !post->scheduledAt || !post->needsDeviceAtSchedule())
                continue;
            ++waiting.count;
            waiting.next = waiting.next ? std::min(*waiting.next, *post->scheduledAt) : *post->scheduledAt;
        }
        return waiting;
    }
    QString dueWords(DateTime due) const override
    {
        const TimeFormatting formatting
            = TimeFormatting::from(settings ? settings->settings() : AppSettings(), platformPrefers24HourClock());
        return waitingDueWords(due, systemClock(), formatting.use24Hour);
    }
    bool hasTimer() const override { return true; }
    QCoro::Task<PublishTimerStatus> timerStatus() override { return askPublishTimer(); }
    QCoro::Task<std::optional<QString>> turnOnTimer() override { return enablePublishTimer(); }
    // Queued: the close event that asked for it is still being delivered.
    void quit() override
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }
};

WindowCloseGuard::WindowCloseGuard(QObject* parent)
    : WindowCloseGuard(std::make_unique<ApplicationCloseHost>(), parent)
{ }

WindowCloseGuard::WindowCloseGuard(std::unique_ptr<ApplicationCloseHost> own, QObject* parent)
    : WindowCloseGuard(*own, desktopTray(), parent)
{
    m_ownHost = std::move(own);
}

WindowCloseGuard::WindowCloseGuard(WindowCloseHost& host, DesktopTray* tray, QObject* parent)
    : QObject(parent)
    , m_host(&host)
{
    if (tray) {
        connect(tray, &DesktopTray::openRequested, this, &WindowCloseGuard::open);
        connect(tray, &DesktopTray::quitRequested, this, &WindowCloseGuard::requestQuit);
    }
}

WindowCloseGuard::~WindowCloseGuard() = default;

SettingsNotifier* WindowCloseGuard::settings() const
{
    return m_settings;
}

void WindowCloseGuard::setSettings(SettingsNotifier* settings)
{
    if (!holdStore(m_settings, settings))
        return;
    if (m_ownHost)
        m_ownHost->settings = settings;
    Q_EMIT storesChanged();
}

ActivePublishingNotifier* WindowCloseGuard::activePublishing() const
{
    return m_activePublishing;
}

void WindowCloseGuard::setActivePublishing(ActivePublishingNotifier* active)
{
    if (!holdStore(m_activePublishing, active))
        return;
    if (m_ownHost)
        m_ownHost->activePublishing = active;
    Q_EMIT storesChanged();
}

PostStore* WindowCloseGuard::postStore() const
{
    return m_posts;
}

void WindowCloseGuard::setPostStore(PostStore* posts)
{
    if (!holdStore(m_posts, posts))
        return;
    if (m_ownHost)
        m_ownHost->posts = posts;
    Q_EMIT storesChanged();
}

SettingsOperations* WindowCloseGuard::operations() const
{
    return m_operations;
}

void WindowCloseGuard::setOperations(SettingsOperations* operations)
{
    if (!holdStore(m_operations, operations))
        return;
    if (m_ownHost)
        m_ownHost->operations = operations;
    Q_EMIT storesChanged();
}

void WindowCloseGuard::setWindow(QWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    Q_EMIT windowChanged();
}

bool WindowCloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->type() != QEvent::Close || m_quitting)
        return QObject::eventFilter(watched, event);
    // The guard decides; the window itself never closes under the application.
    event->ignore();
    if (!m_asking && !m_checking)
        decide(false);
    return true;
}

void WindowCloseGuard::decide(bool fromTray)
{
    const bool runGoing = m_host->runGoing();
    const bool minimizeToTray = m_host->minimizeToTray();
    const bool trayHolds = m_host->trayHolds();
    const WaitingPosts waiting = m_host->waitingPosts();
    // Whatever systemd says, the answer is the same unless waiting posts would be left behind.
    const bool mayLeaveBehind = waiting.count > 0;
    const WindowCloseAction withoutTimer = fromTray
        ? trayQuitAction(runGoing, mayLeaveBehind)
        : windowCloseAction(minimizeToTray, trayHolds, runGoing, mayLeaveBehind);
    if (withoutTimer != WindowCloseAction::askScheduled || !m_host->hasTimer()) {
        m_waiting = waiting;
        act(withoutTimer);
        return;
    }
    auto deciding = decideWithTimer(fromTray, runGoing, waiting);
    Q_UNUSED(deciding);
}

QCoro::Task<void> WindowCloseGuard::decideWithTimer(bool fromTray, bool runGoing, WaitingPosts waiting)
{
    QPointer<WindowCloseGuard> self(this);
    m_checking = true;
    PublishTimerStatus timer;
    try {
        timer = co_await m_host->timerStatus();
    } catch (...) {
        // Not knowing counts as a timer that does not run: the person is asked rather than left out.
        timer = { PublishTimerState::unavailable, exceptionMessage(std::current_exception()) };
    }
    if (!self)
        co_return;
    m_checking = false;
    m_waiting = waiting;
    m_timer = timer;
    m_turnOnError.clear();
    // The window's state may have moved meanwhile; the tray's and the run's are read again.
    const bool leftBehind = postsLeftBehind(waiting.count, timer);
    const bool running = runGoing || m_host->runGoing();
    const bool minimizeToTray = m_host->minimizeToTray();
    const bool trayHolds = m_host->trayHolds();
    act(fromTray ? trayQuitAction(running, leftBehind)
                 : windowCloseAction(minimizeToTray, trayHolds, running, leftBehind));
}

QString WindowCloseGuard::questionBody() const
{
    if (m_question != WindowCloseAction::askScheduled)
        return quitWhilePostingBody();
    const QString due = m_waiting.next ? m_host->dueWords(*m_waiting.next) : QStringLiteral("soon");
    // Once turning the timer on failed, the error line says why and the body offers it no more.
    const PublishTimerStatus timer = m_turnOnError.isEmpty() ? m_timer : PublishTimerStatus {};
    return quitWithPostsWaitingBody(m_waiting.count, due, timer);
}

QString WindowCloseGuard::turnOnLabel() const
{
    // Offered only where it can work, and not again once it failed.
    if (m_question != WindowCloseAction::askScheduled || !m_timer.canEnable() || !m_turnOnError.isEmpty()
        || !m_host->hasTimer())
        return {};
    return turnOnTimerAndQuitLabel();
}

void WindowCloseGuard::turnOnTimerAndQuit()
{
    if (!m_asking || m_turningOn || turnOnLabel().isEmpty())
        return;
    auto turning = turnOnThenQuit();
    Q_UNUSED(turning);
}

QCoro::Task<void> WindowCloseGuard::turnOnThenQuit()
{
    QPointer<WindowCloseGuard> self(this);
    m_turningOn = true;
    Q_EMIT questionChanged();
    std::optional<QString> failure;
    try {
        failure = co_await m_host->turnOnTimer();
    } catch (...) {
        failure = exceptionMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_turningOn = false;
    if (failure) {
        m_turnOnError = timerNotTurnedOnLine(*failure);
        Q_EMIT questionChanged();
        co_return;
    }
    Q_EMIT questionChanged();
    if (!m_asking)
        co_return;
    setAsking(false);
    act(WindowCloseAction::quit);
}

void WindowCloseGuard::act(WindowCloseAction action)
{
    switch (action) {
    case WindowCloseAction::hide:
        if (m_window)
            m_window->hide();
        return;
    case WindowCloseAction::ask:
    case WindowCloseAction::askScheduled:
        m_question = action;
        Q_EMIT questionChanged();
        // The question needs the window to be seen.
        open();
        setAsking(true);
        return;
    case WindowCloseAction::quit:
        m_quitting = true;
        m_host->quit();
        return;
    }
}

void WindowCloseGuard::answer(bool quit)
{
    // The timer being turned on answers for itself.
    if (!m_asking || m_turningOn)
        return;
    setAsking(false);
    if (quit)
        act(WindowCloseAction::quit);
}

void WindowCloseGuard::open()
{
    if (!m_window)
        return;
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void WindowCloseGuard::requestQuit()
{
    if (m_asking) {
        open();
        return;
    }
    if (!m_checking)
        decide(true);
}

void WindowCloseGuard::setAsking(bool asking)
{
    if (m_asking == asking)
        return;
    m_asking = asking;
    Q_EMIT askingChanged();
}

} // namespace pelmora

#include "moc_window_close_guard.cpp"
