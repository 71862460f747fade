#pragma once

#include "first_start.h"
#include "platform/notification_intent.h"
#include "shell_prompt.h"
#include "state/app_router.h"
#include "state/app_state_link.h"
#include "state/composer/composer_notifier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/app_state.h")

namespace pelmora {

class AppState;
class NotificationService;

/// The work of the shell around the five sections: section changes and "New post", the counts of the
/// navigation badges, notification taps and actions turned into navigation and post actions, the
/// interface side of the user-interface bridge, and the first-start questions. Its questions reach QML as
/// `ShellPrompt`s through `promptRequested`; the shell's prompt host answers them.
class AppShellController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The application's state: the workspace whose posts and accounts the badges count, whose router and
    /// composer the shell drives.
    Q_PROPERTY(pelmora::AppState* state READ state WRITE setState NOTIFY stateChanged REQUIRED)
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    /// The shell's dialogs are there to answer prompts (the root navigator has a context).
    Q_PROPERTY(bool promptsReady READ promptsReady WRITE setPromptsReady NOTIFY promptsReadyChanged)
    Q_PROPERTY(int queueCount READ queueCount NOTIFY countsChanged)
    Q_PROPERTY(int activityCount READ activityCount NOTIFY countsChanged)
    Q_PROPERTY(int accountCount READ accountCount NOTIFY countsChanged)
    Q_PROPERTY(int automaticCount READ automaticCount NOTIFY countsChanged)
    Q_PROPERTY(int handoffCount READ handoffCount NOTIFY countsChanged)
    Q_PROPERTY(QStringList accountNetworks READ accountNetworks NOTIFY countsChanged)
    /// The keys of "New post" anywhere in the window: Control+N.
    Q_PROPERTY(QStringList newPostKeys READ newPostKeys CONSTANT)

public:
    /// Counts nothing until its state is set.
    explicit AppShellController(QObject* parent = nullptr);
    ~AppShellController() override;

    AppState* state() const;
    void setState(AppState* state);

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    bool promptsReady() const { return m_promptsReady; }
    void setPromptsReady(bool ready);

    int queueCount() const { return m_queueCount; }
    int activityCount() const { return m_activityCount; }
    int accountCount() const { return m_accountCount; }
    int automaticCount() const { return m_accountCount - m_handoffCount; }
    int handoffCount() const { return m_handoffCount; }
    const QStringList& accountNetworks() const { return m_accountNetworks; }

    /// Installs the shell's user-interface bridge and, after the window's first frame, starts the rest:
    /// notification intents (the launching one first), the desktop integration and the first-start
    /// questions. Once per shell.
    Q_INVOKABLE void start();

    /// The section in sight has made its page: the frame that draws it is the first page, and the services
    /// the start held for it start then (or, with no such frame, as when the window went to the tray,
    /// `firstPageWait` after the first frame). Once per shell.
    Q_INVOKABLE void pageMade();
    /// How long after the first frame the held services start at the latest.
    static constexpr int firstPageWait = 2000;

    /// Changes to the section's branch; the section already showing goes back to its first page.
    Q_INVOKABLE void goSection(int section);
    /// Clears the composer for a new post and goes to the compose section. True when the composer held
    /// something, which `undoNewPost` can give back while nothing else changed it.
    Q_INVOKABLE bool newPost();
    static QStringList newPostKeys() { return { QStringLiteral("Ctrl+N") }; }
    Q_INVOKABLE bool undoNewPost();

    /// Acts on a notification's tap or button.
    QCoro::Task<void> handleIntent(NotificationIntent intent);
    /// Asks the person through the shell's dialogs; none when no dialog can show or it was dismissed.
    template<typename T> QCoro::Task<std::optional<T>> ask(PromptKind kind, QVariant payload)
    {
        return m_prompts.ask<T>(kind, std::move(payload));
    }
    /// Whether a person can answer now.
    bool interactive() const;

    /// Tests hand in their own notification service and link opener before `start`.
    void setNotificationService(std::shared_ptr<NotificationService> notifications);
    void setLinkOpener(std::function<void(const QUrl&)> opener) { m_openLink = std::move(opener); }
    /// Runs the first-start questions when the shell starts; tests turn it off.
    void setAskOnStart(bool ask) { m_askOnStart = ask; }

Q_SIGNALS:
    void stateChanged();
    void windowChanged();
    void promptsReadyChanged();
    void countsChanged();
    /// A question for the shell's dialogs; the prompt lives until it is answered or dismissed.
    void promptRequested(pelmora::ShellPrompt* prompt);

private:
    void afterFirstFrame();
    void afterFirstPage();
    void followWorkspace();
    void recount();
    AppRouter* router() const;
    ComposerNotifier* composerNow() const;

    std::shared_ptr<bool> m_alive;
    AppStateLink m_state;
    QPointer<QQuickWindow> m_window;
    bool m_promptsReady = false;
    bool m_started = false;
    bool m_pageMade = false;
    bool m_pageShown = false;
    bool m_askOnStart = true;
    std::shared_ptr<PromptTurn> m_promptTurn = std::make_shared<PromptTurn>();
    int m_queueCount = 0;
    int m_activityCount = 0;
    int m_accountCount = 0;
    int m_handoffCount = 0;
    QStringList m_accountNetworks;
    std::shared_ptr<NotificationService> m_notifications;
    std::function<void(const QUrl&)> m_openLink;
    PromptAsker m_prompts;
    std::optional<ClearedPost> m_cleared;
    QList<QMetaObject::Connection> m_workspaceConnections;
};

} // namespace pelmora
