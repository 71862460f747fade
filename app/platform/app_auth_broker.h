#pragma once

#include "auth/oauth2.h"
#include "platform/sign_in_answer.h"
#include "util/completion.h"
#include "util/delay.h"

#include <QString>
#include <QUrl>
#include <QtCore/qnamespace.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace pelmora {

class LoopbackRelay;

/// The browser step did not end within its time. It counts as a sign-in that was not finished.
class SignInTimedOut : public AuthCancelled {
public:
    SignInTimedOut();
};

/// The application's sign-in broker: picks the redirect a network can use and carries out the browser step
/// over the platform's operations, which are handed in so that tests never open a browser.
class AppAuthBroker final : public AuthBroker {
public:
    using OpenExternalUrl = std::function<QCoro::Task<void>(QUrl address)>;
    using AskForCode = std::function<QCoro::Task<std::optional<QString>>(QUrl authorizationUrl, QUrl redirectUri)>;
    /// Runs the browser step until the browser reaches an address with `callbackScheme`; gives that address.
    using WebAuth = std::function<QCoro::Task<QString>(
        QUrl authorizationUrl, QString callbackScheme, std::chrono::milliseconds timeout)>;
    /// Opens the loopback relay for one sign-in; `key` marks the one answer it accepts, when known.
    using StartRelay = std::function<QCoro::Task<std::shared_ptr<LoopbackRelay>>(
        QUrl redirectUri, QUrl target, std::optional<SignInAnswerKey> key)>;
    /// Runs the operation whenever the application comes back after it went away; gives the stop.
    using WatchAppResume = std::function<std::function<void()>(std::function<void()> onResume)>;

    /// What the platform offers for the browser step.
    struct Platform {
        /// A web-authentication session that catches the application's scheme (the phone platform's).
        bool hasAuthSession = false;
        /// Addresses of the application's scheme can reach this process in some way.
        bool receivesCustomScheme = true;
    };

    static inline const QString customSchemeRedirect = QStringLiteral("pelmora://callback");
    static inline const QString loopbackRedirect = QStringLiteral("http://127.0.0.1:52771/callback");
    static inline const QString outOfBandRedirect = QStringLiteral("urn:ietf:wg:oauth:2.0:oob");

    AppAuthBroker(OpenExternalUrl openExternalUrl, AskForCode askForCode, WebAuth webAuth, StartRelay startRelay,
        WatchAppResume watchAppResume, Platform platform);

    QUrl chooseRedirectUri(
        bool customSchemeOk, bool loopbackOk, const std::optional<QUrl>& fixed = std::nullopt) override;
    /// Fails with AuthCancelled, LoopbackRelayUnavailable or the browser step's own error.
    QCoro::Task<QUrl> authorize(QUrl authorizationUrl, QUrl redirectUri,
        std::chrono::milliseconds timeout = std::chrono::seconds(300)) override;

    /// "http" on "127.0.0.1" or "localhost", whatever the port and path.
    static bool isLoopbackRedirect(const QUrl& address);
    /// A scheme of an application's own: not "http", "https" or "urn".
    static bool isCustomScheme(const QString& scheme);
    /// The redirect with the answer's query and fragment in place of its own (each only when not empty).
    static QUrl withAnswer(const QUrl& redirect, const QUrl& answer);

private:
    QCoro::Task<QUrl> authorizeThroughRelay(QUrl authorizationUrl, QUrl redirectUri, std::chrono::milliseconds timeout);

    OpenExternalUrl m_openExternalUrl;
    AskForCode m_askForCode;
    WebAuth m_webAuth;
    StartRelay m_startRelay;
    WatchAppResume m_watchAppResume;
    Platform m_platform;
};

/// The browser step of a desktop without a web-authentication session: the system browser shows the page,
/// and the step ends when its answer is handed to this process (by the loopback relay, or forwarded by the
/// desktop's scheme handler), when the person cancels, or when its time runs out. Its answer is an address
/// of the awaited scheme that carries the step's key (`answerKeyOf` its page): any other address, whatever
/// it says (an error too), is dropped before anything in it is read, and the step waits on.
class DesktopAuthSession {
public:
    /// `delay` measures the time-out (empty: a platform timer).
    explicit DesktopAuthSession(AppAuthBroker::OpenExternalUrl openExternalUrl, Delay delay = {});
    ~DesktopAuthSession();
    DesktopAuthSession(const DesktopAuthSession&) = delete;
    DesktopAuthSession& operator=(const DesktopAuthSession&) = delete;

    /// The broker's browser step. The time-out counts in whole seconds.
    QCoro::Task<QString> run(QUrl authorizationUrl, QString callbackScheme, std::chrono::milliseconds timeout);
    /// Ends the oldest waiting step that the address answers (its scheme and its key) with it; false when
    /// none waits for it.
    bool deliver(const QUrl& address);
    /// The person gave up: every waiting step ends with AuthCancelled.
    void cancel();
    /// How many steps are waiting.
    std::size_t waiting() const { return m_waiting->size(); }

private:
    struct Waiting;

    AppAuthBroker::OpenExternalUrl m_openExternalUrl;
    Delay m_delay;
    using WaitingList = std::list<std::shared_ptr<Waiting>>;
    // Shared with the running steps, which may end after the session.
    std::shared_ptr<WaitingList> m_waiting = std::make_shared<WaitingList>();
};

/// Tells, for each change of the application's state, whether it came back to the front after it went away
/// (hidden or suspended; inactive alone does not count).
class ResumeDetector {
public:
    bool changed(Qt::ApplicationState state);

private:
    bool m_away = false;
};

/// Runs `onResume` each time the application comes back to the front after it was hidden or suspended;
/// the result removes the watch. Without a GUI application nothing is watched.
std::function<void()> watchAppResume(std::function<void()> onResume);

} // namespace pelmora
