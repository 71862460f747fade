#include "ui/root/window_close_guard.h"

#include "platform/desktop_tray.h"
#include "state/app_state.h"
#include "state/publish_run_state.h"
#include "state/settings_notifier.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>

namespace pelmora {

WindowCloseAction windowCloseAction(bool minimizeToTray, bool trayAvailable, bool runGoing)
{
    // A tray that is not there cannot hold the window: closing it then ends the application.
    if (minimizeToTray && trayAvailable)
        return WindowCloseAction::hide;
    return runGoing ? WindowCloseAction::ask : WindowCloseAction::quit;
}

WindowCloseAction trayQuitAction(bool runGoing)
{
    return runGoing ? WindowCloseAction::ask : WindowCloseAction::quit;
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

namespace {

// Without a state nothing holds the window and no post goes out.
WindowCloseGuard::Seams applicationSeams(AppState* state)
{
    WindowCloseGuard::Seams seams;
    seams.minimizeToTray = [state] {
        const SettingsNotifier* settings = state ? state->settings() : nullptr;
        return settings && settings->minimizeToTray();
    };
    seams.trayHolds = desktopTrayHoldsWindow;
    seams.runGoing = [state] {
        const ActivePublishingNotifier* active = state ? state->activePublishing() : nullptr;
        return active && !active->state().isEmpty();
    };
    // Queued: the close event that asked for it is still being delivered.
    seams.quit = [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return seams;
}

} // namespace

WindowCloseGuard::WindowCloseGuard(QObject* parent)
    : WindowCloseGuard(applicationSeams(nullptr), desktopTray(), parent)
{ }

AppState* WindowCloseGuard::state() const
{
    return m_state.get();
}

void WindowCloseGuard::setState(AppState* state)
{
    if (!m_state.set(state, this, nullptr))
        return;
    Seams fromState = applicationSeams(state);
    m_seams.minimizeToTray = std::move(fromState.minimizeToTray);
    m_seams.runGoing = std::move(fromState.runGoing);
    Q_EMIT stateChanged();
}

WindowCloseGuard::WindowCloseGuard(Seams seams, DesktopTray* tray, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
{
    if (tray) {
        connect(tray, &DesktopTray::openRequested, this, &WindowCloseGuard::open);
        connect(tray, &DesktopTray::quitRequested, this, &WindowCloseGuard::requestQuit);
    }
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
    if (!m_asking) {
        const bool runGoing = m_seams.runGoing && m_seams.runGoing();
        const bool minimizeToTray = m_seams.minimizeToTray && m_seams.minimizeToTray();
        const bool trayHolds = m_seams.trayHolds && m_seams.trayHolds();
        act(windowCloseAction(minimizeToTray, trayHolds, runGoing));
    }
    return true;
}

void WindowCloseGuard::act(WindowCloseAction action)
{
    switch (action) {
    case WindowCloseAction::hide:
        if (m_window)
            m_window->hide();
        return;
    case WindowCloseAction::ask:
        // The question needs the window to be seen.
        open();
        setAsking(true);
        return;
    case WindowCloseAction::quit:
        m_quitting = true;
        if (m_seams.quit)
            m_seams.quit();
        return;
    }
}

void WindowCloseGuard::answer(bool quit)
{
    if (!m_asking)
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
    act(trayQuitAction(m_seams.runGoing && m_seams.runGoing()));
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
