#pragma once

#include "platform/publish_timer.h"
#include "util/date_time.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/post_store.h")
Q_MOC_INCLUDE("state/run/publish_run_state.h")
Q_MOC_INCLUDE("state/settings_notifier.h")
Q_MOC_INCLUDE("state/settings_operations/settings_operations.h")

namespace pelmora {

class ActivePublishingNotifier;
class DesktopTray;
class PostStore;
class SettingsNotifier;
class SettingsOperations;

/// What closing the window, or the tray's "Quit", does.
enum class WindowCloseAction {
    /// The window goes into the tray; the application keeps running, publishing and sweeping.
    hide,
    /// A post is still going out: the person is asked first.
    ask,
    /// Scheduled posts wait and nothing would publish them once PELMORA ends: the person is asked first.
    askScheduled,
    quit,
};

/// Closing the window: into the tray when the setting asks for it and the desktop has a tray to hold it;
/// otherwise a run still going asks first, and an idle application quits.
WindowCloseAction windowCloseAction(bool minimizeToTray, bool trayAvailable, bool runGoing);
/// The same, where quitting would also leave scheduled posts that nothing publishes while PELMORA is closed
/// (`postsLeftBehind`): those ask first too.
WindowCloseAction windowCloseAction(bool minimizeToTray, bool trayAvailable, bool runGoing, bool postsLeftBehind);
/// The tray's "Quit": a run still going asks first.
WindowCloseAction trayQuitAction(bool runGoing);
/// The tray's "Quit" (or the keyboard's), where quitting would leave scheduled posts behind.
WindowCloseAction trayQuitAction(bool runGoing, bool postsLeftBehind);

/// Whether ending PELMORA leaves scheduled posts that nothing publishes: some wait for this device and the
/// publishing timer does not run (or nobody knows whether it does).
bool postsLeftBehind(int waitingPosts, const std::optional<PublishTimerStatus>& timer);

/// The question asked before quitting while a post goes out.
QString quitWhilePostingTitle();
QString quitWhilePostingBody();
QString quitWhilePostingConfirm();

/// The scheduled posts that wait for this device to publish them.
struct WaitingPosts {
    int count = 0;
    /// When the first of them is due.
    std::optional<DateTime> next;
};

/// When a waiting post is due, to stand in a sentence: "now", "at 14:05 today", "at 9:30 AM tomorrow",
/// "on Friday at 14:05", "on Fri 8 Jan at 14:05".
QString waitingDueWords(DateTime due, DateTime now, bool use24Hour);
/// The question asked before quitting while scheduled posts wait: what waits and when, that it goes out
/// only once PELMORA runs again, and what the publishing timer can do about it here.
QString quitWithPostsWaitingBody(int count, const QString& dueWords, const PublishTimerStatus& timer);
/// The button that turns the publishing timer on and quits.
QString turnOnTimerAndQuitLabel();
/// The line shown when turning the timer on failed, with systemd's reason.
QString timerNotTurnedOnLine(const QString& reason);

/// What the window close guard reads of the open workspace and asks of the desktop. The application's own
/// reads the application's state and the process's tray, systemd timer and quit; tests hand in their own.
class WindowCloseHost {
public:
    virtual ~WindowCloseHost() = default;

    /// The setting "minimizeToTray" of the open workspace.
    virtual bool minimizeToTray() const = 0;
    /// The tray icon shows and the desktop has a tray for it.
    virtual bool trayHolds() const = 0;
    /// A post is being published.
    virtual bool runGoing() const = 0;
    /// The scheduled posts of the open workspace that wait for this device.
    virtual WaitingPosts waitingPosts() const = 0;
    /// How a waiting post's time reads in the question.
    virtual QString dueWords(DateTime due) const = 0;
    /// There is a publishing timer to ask about (and to turn on); without one, waiting posts are left
    /// behind without asking it.
    virtual bool hasTimer() const = 0;
    /// Whether the publishing timer publishes them while PELMORA is closed. The task must not need the
    /// host once it started: the guard may go meanwhile.
    virtual QCoro::Task<PublishTimerStatus> timerStatus() = 0;
    /// Turns the timer on: none once it runs, else why not; the same holds as for `timerStatus`.
    virtual QCoro::Task<std::optional<QString>> turnOnTimer() = 0;
    /// Ends the application.
    virtual void quit() = 0;
};

class ApplicationCloseHost;

/// Stands between the root window's close and the end of the application, and answers the tray's
/// "Open" and "Quit". The question while a post goes out, or while scheduled posts wait that nothing
/// would publish, is shown by the QML through `asking` and answered with `answer` (or, where the
/// publishing timer can be turned on, `turnOnTimerAndQuit`).
class WindowCloseGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The open workspace's settings, which say whether to keep the window in the tray.
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged REQUIRED)
    /// Whether a post goes out.
    Q_PROPERTY(pelmora::ActivePublishingNotifier* activePublishing READ activePublishing WRITE setActivePublishing
            NOTIFY storesChanged)
    /// The scheduled posts that wait for this device.
    Q_PROPERTY(pelmora::PostStore* postStore READ postStore WRITE setPostStore NOTIFY storesChanged)
    /// Whether the workspace is the demo one.
    Q_PROPERTY(pelmora::SettingsOperations* operations READ operations WRITE setOperations NOTIFY storesChanged)
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    /// The question is waiting for the person.
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
    Q_PROPERTY(QString questionTitle READ questionTitle CONSTANT)
    Q_PROPERTY(QString questionBody READ questionBody NOTIFY questionChanged)
    Q_PROPERTY(QString quitLabel READ quitLabel CONSTANT)
    /// The button that turns the publishing timer on and quits; empty when the question offers none.
    Q_PROPERTY(QString turnOnLabel READ turnOnLabel NOTIFY questionChanged)
    /// The timer is being turned on.
    Q_PROPERTY(bool turningOn READ turningOn NOTIFY questionChanged)
    /// Why turning the timer on failed; empty otherwise.
    Q_PROPERTY(QString turnOnError READ turnOnError NOTIFY questionChanged)

public:
    /// Over the process's tray and the application's quit; the open workspace once its stores are set.
    explicit WindowCloseGuard(QObject* parent = nullptr);
    /// Over `host`, which outlives the guard; the stores then change nothing.
    WindowCloseGuard(WindowCloseHost& host, DesktopTray* tray, QObject* parent = nullptr);
    ~WindowCloseGuard() override;

    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    ActivePublishingNotifier* activePublishing() const;
    void setActivePublishing(ActivePublishingNotifier* active);
    PostStore* postStore() const;
    void setPostStore(PostStore* posts);
    SettingsOperations* operations() const;
    void setOperations(SettingsOperations* operations);

    QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);
    bool asking() const { return m_asking; }
    QString questionTitle() const { return quitWhilePostingTitle(); }
    QString questionBody() const;
    QString quitLabel() const { return quitWhilePostingConfirm(); }
    QString turnOnLabel() const;
    bool turningOn() const { return m_turningOn; }
    QString turnOnError() const { return m_turnOnError; }
    /// Systemd is being asked about the timer before the window closes.
    bool checking() const { return m_checking; }

    /// The person's answer to the question: quit, or keep the application as it is.
    Q_INVOKABLE void answer(bool quit);
    /// The other answer to the question about waiting posts: turn the publishing timer on, then quit; a
    /// failure keeps the question open and says why.
    Q_INVOKABLE void turnOnTimerAndQuit();
    /// Shows the window, out of the tray or from behind others.
    void open();
    /// The tray's "Quit", and the keyboard's.
    Q_INVOKABLE void requestQuit();

Q_SIGNALS:
    void storesChanged();
    void windowChanged();
    void askingChanged();
    void questionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Closing the window (`fromTray` false) or quitting.
    void decide(bool fromTray);
    QCoro::Task<void> decideWithTimer(bool fromTray, bool runGoing, WaitingPosts waiting);
    QCoro::Task<void> turnOnThenQuit();
    void act(WindowCloseAction action);
    void setAsking(bool asking);

    WindowCloseGuard(std::unique_ptr<ApplicationCloseHost> own, QObject* parent);

    QPointer<SettingsNotifier> m_settings;
    QPointer<ActivePublishingNotifier> m_activePublishing;
    QPointer<PostStore> m_posts;
    QPointer<SettingsOperations> m_operations;
    /// The application's own host, when the guard made it.
    std::unique_ptr<ApplicationCloseHost> m_ownHost;
    WindowCloseHost* m_host = nullptr;
    QPointer<QWindow> m_window;
    bool m_asking = false;
    bool m_quitting = false;
    bool m_checking = false;
    bool m_turningOn = false;
    /// What the open question is about.
    WindowCloseAction m_question = WindowCloseAction::ask;
    WaitingPosts m_waiting;
    PublishTimerStatus m_timer;
    QString m_turnOnError;
};

} // namespace pelmora
