#pragma once

#include "state/app_state_link.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>

Q_MOC_INCLUDE("state/app_state.h")

namespace pelmora {

class AppState;
class DesktopTray;

/// What closing the window, or the tray's "Quit", does.
enum class WindowCloseAction {
    /// The window goes into the tray; the application keeps running, publishing and sweeping.
    hide,
    /// A post is still going out: the person is asked first.
    ask,
    quit,
};

/// Closing the window: into the tray when the setting asks for it and the desktop has a tray to hold it;
/// otherwise a run still going asks first, and an idle application quits.
WindowCloseAction windowCloseAction(bool minimizeToTray, bool trayAvailable, bool runGoing);
/// The tray's "Quit": a run still going asks first.
WindowCloseAction trayQuitAction(bool runGoing);

/// The question asked before quitting while a post goes out.
QString quitWhilePostingTitle();
QString quitWhilePostingBody();
QString quitWhilePostingConfirm();

/// Stands between the root window's close and the end of the application, and answers the tray's
/// "Open" and "Quit". The question while a post goes out is shown by the QML through `asking` and
/// answered with `answer`.
class WindowCloseGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The application's state, whose open workspace says whether to keep the window in the tray and whether
    /// a post goes out.
    Q_PROPERTY(pelmora::AppState* state READ state WRITE setState NOTIFY stateChanged REQUIRED)
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    /// The question is waiting for the person.
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
    Q_PROPERTY(QString questionTitle READ questionTitle CONSTANT)
    Q_PROPERTY(QString questionBody READ questionBody CONSTANT)
    Q_PROPERTY(QString quitLabel READ quitLabel CONSTANT)

public:
    /// What the guard reads and does; the default of each is the application's own.
    struct Seams {
        /// The setting "minimizeToTray" of the open workspace.
        std::function<bool()> minimizeToTray;
        /// The tray icon shows and the desktop has a tray for it.
        std::function<bool()> trayHolds;
        /// A post is being published.
        std::function<bool()> runGoing;
        std::function<void()> quit;
    };

    /// Over the process's tray and the application's quit; the open workspace once its state is set.
    explicit WindowCloseGuard(QObject* parent = nullptr);
    WindowCloseGuard(Seams seams, DesktopTray* tray, QObject* parent = nullptr);

    AppState* state() const;
    void setState(AppState* state);

    QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);
    bool asking() const { return m_asking; }
    QString questionTitle() const { return quitWhilePostingTitle(); }
    QString questionBody() const { return quitWhilePostingBody(); }
    QString quitLabel() const { return quitWhilePostingConfirm(); }

    /// The person's answer to the question: quit, or keep the application as it is.
    Q_INVOKABLE void answer(bool quit);
    /// Shows the window, out of the tray or from behind others.
    void open();
    /// The tray's "Quit".
    void requestQuit();

Q_SIGNALS:
    void stateChanged();
    void windowChanged();
    void askingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void act(WindowCloseAction action);
    void setAsking(bool asking);

    AppStateLink m_state;
    Seams m_seams;
    QPointer<QWindow> m_window;
    bool m_asking = false;
    bool m_quitting = false;
};

} // namespace pelmora
