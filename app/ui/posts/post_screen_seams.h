#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "publish/publish_progress.h"
#include "settings/app_settings.h"
#include "signin/sign_in_status.h"
#include "state/store_watch.h"
#include "state/time_formatting.h"
#include "ui/shell/shell_prompt.h"
#include "util/cancellation.h"
#include "util/clock.h"
#include "util/delay.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/app_router.h")
Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/nav_history.h")
Q_MOC_INCLUDE("state/post_store.h")
Q_MOC_INCLUDE("state/refresh_tick.h")
Q_MOC_INCLUDE("state/run/publish_run_state.h")
Q_MOC_INCLUDE("state/settings_notifier.h")
Q_MOC_INCLUDE("state/signin/sign_in_watch.h")
Q_MOC_INCLUDE("state/posts/post_reading.h")

namespace pelmora {

class AccountStore;
class ActivePublishingNotifier;
class AppRouter;
class ComposerNotifier;
class NavHistory;
class PostStore;
class PublishProgressNotifier;
class RefreshTick;
class SettingsNotifier;
class SignInWatch;
class PostReading;

class AdapterRegistry;
class PostActions;
class PublishTimerWatch;
struct SignInRisk;

/// What the post screens read and call, each at the moment they need it. The application's seams read
/// the current workspace; tests give their own.
struct PostScreenSeams {
    /// What the screens read of the open workspace: the media folder that holds the posts' pictures, its
    /// adapters, and the one object through which posts change; none while no workspace is open.
    QPointer<PostReading> reading;
    /// The stored posts, newest change first; none while they are still loading.
    std::function<std::optional<QList<PostPtr>>()> posts;
    std::function<PostPtr(const QString& postId)> postById;
    std::function<QList<ConnectedAccount>()> accounts;
    std::function<AppSettings()> settings;
    std::function<TimeFormatting()> formatting;
    /// The runs under way in this process: post id → the run's cancellation signal.
    std::function<QHash<QString, CancellationSignalPtr>()> activeRuns;
    /// The live progress of a post's run, or none.
    std::function<std::optional<PostProgress>(const QString& postId)> progressOf;
    /// The sign-in statuses; empty while they load.
    std::function<SignInStatusMap()> signInStatuses;
    /// The present moment of the sign-in views.
    Clock signInClock = systemClock;
    std::function<void(const QString& location)> go;
    /// Back one step when the previous entry is `location`, else straight there.
    std::function<void(const QString& location)> stepBackTo;
    /// Load a saved post into the composer (in place, or as a new post), or a blank one; the caller goes to
    /// "/compose". The context is the screen's item, whose window shows the "put it back" toast.
    std::function<void(QQuickItem* context, const Post& post)> openInComposer;
    std::function<void(QQuickItem* context, const Post& post)> duplicateInComposer;
    std::function<void(QQuickItem* context)> startNewPost;
    /// Opens an address from a network's answer outside the application (http and https only).
    std::function<bool(const std::optional<QString>& address)> openAddress;
    std::function<void(const QString& text)> copyText;
    Clock clock = systemClock;
    /// Closing the window leaves PELMORA running in the desktop's tray (the setting asks for it and there
    /// is a tray to hold it).
    std::function<bool()> keepsRunningInTray;
    /// The desktop's publishing timer, which publishes while PELMORA is closed; none where nothing can ask.
    std::function<PublishTimerWatch*()> publishTimer;
    /// What the screens' own timers wait on; without one they run on a platform timer.
    Delay delay;
};

/// The stores of one workspace that the post screens read and watch; any may be none.
struct PostScreenStores {
    QPointer<PostStore> posts;
    QPointer<AccountStore> accounts;
    QPointer<SettingsNotifier> settings;
    QPointer<ComposerNotifier> composer;
    QPointer<AppRouter> router;
    QPointer<NavHistory> navHistory;
    QPointer<SignInWatch> signIn;
    QPointer<ActivePublishingNotifier> activePublishing;
    QPointer<PublishProgressNotifier> publishProgress;
    QPointer<RefreshTick> refreshTick;
    /// The media folder, the adapters and the post actions.
    QPointer<PostReading> reading;
};

/// The seams over a workspace's stores: its post store, accounts, runs, settings, composer and router, the
/// system clipboard and the desktop's opener.
PostScreenSeams applicationPostScreenSeams(const PostScreenStores& stores);
/// The seams of a screen whose state has not arrived: nothing to read yet, the components' delay.
PostScreenSeams idlePostScreenSeams();

/// The name of the network an account posts to: the registered descriptor's name, else the account's
/// display name; none when the account is gone.
std::optional<QString> networkNameOf(const PostScreenSeams& seams, const QString& accountId);
/// The workspace's adapters as the seams read them; none while no workspace is open.
std::shared_ptr<const AdapterRegistry> registryOf(const PostScreenSeams& seams);
/// The workspace's post actions as the seams read them; none while no workspace is open.
std::shared_ptr<PostActions> postActionsOf(const PostScreenSeams& seams);

/// The base of the post screens' controllers: it shows their toasts in the window of `context` and puts
/// their questions to the screen's dialogs, which stay unanswered once the controller is gone.
class PostScreenController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    QML_UNCREATABLE("A base of the post screens' controllers")
    Q_PROPERTY(QQuickItem* context READ context WRITE setContext NOTIFY contextChanged)
    /// What the screen reads of the workspace: once set, the screen reads the stores it was handed.
    Q_PROPERTY(pelmora::PostReading* reading READ reading WRITE setReading NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::PostStore* postStore READ postStore WRITE setPostStore NOTIFY storesChanged)
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY storesChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged)
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY storesChanged)
    Q_PROPERTY(pelmora::AppRouter* router READ router WRITE setRouter NOTIFY storesChanged)
    Q_PROPERTY(pelmora::NavHistory* navHistory READ navHistory WRITE setNavHistory NOTIFY storesChanged)
    Q_PROPERTY(pelmora::SignInWatch* signIn READ signIn WRITE setSignIn NOTIFY storesChanged)
    Q_PROPERTY(pelmora::ActivePublishingNotifier* activePublishing READ activePublishing WRITE setActivePublishing
            NOTIFY storesChanged)
    Q_PROPERTY(pelmora::PublishProgressNotifier* publishProgress READ publishProgress WRITE setPublishProgress NOTIFY
            storesChanged)
    Q_PROPERTY(pelmora::RefreshTick* refreshTick READ refreshTick WRITE setRefreshTick NOTIFY storesChanged)

public:
    explicit PostScreenController(PostScreenSeams seams, QObject* parent = nullptr);
    ~PostScreenController() override;

    const PostScreenStores& stores() const { return m_stores; }
    /// Reads these stores from now on, in place of the seams it was made with.
    void setStores(const PostScreenStores& stores);

    PostReading* reading() const;
    void setReading(PostReading* reading);
    PostStore* postStore() const;
    void setPostStore(PostStore* posts);
    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    AppRouter* router() const;
    void setRouter(AppRouter* router);
    NavHistory* navHistory() const;
    void setNavHistory(NavHistory* history);
    SignInWatch* signIn() const;
    void setSignIn(SignInWatch* signIn);
    ActivePublishingNotifier* activePublishing() const;
    void setActivePublishing(ActivePublishingNotifier* active);
    PublishProgressNotifier* publishProgress() const;
    void setPublishProgress(PublishProgressNotifier* progress);
    RefreshTick* refreshTick() const;
    void setRefreshTick(RefreshTick* tick);

    QQuickItem* context() const { return m_context; }
    void setContext(QQuickItem* context);
    const PostScreenSeams& seams() const { return m_seams; }

    /// Shows a toast in the context's window; nothing when there is none.
    void toast(const QString& message, const QString& icon);
    /// Opens a question and waits for its answer; none when dismissed or left unanswered.
    template<typename T> QCoro::Task<std::optional<T>> ask(PromptKind kind, QVariantMap payload)
    {
        return m_prompts.ask<T>(kind, std::move(payload));
    }
    /// The confirmation dialog: true only when the person confirmed.
    QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel, bool destructive,
        QString cancelLabel = QStringLiteral("Cancel"));
    /// Asked before a post is scheduled or rescheduled: true when no risk needs an answer, else only when
    /// the person chose "Schedule anyway".
    QCoro::Task<bool> confirmSignInRisks(QList<SignInRisk> risks);

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void contextChanged();
    void storesChanged();
    void promptRequested(pelmora::ShellPrompt* prompt);
    /// Every toast, also when no window shows it.
    void toasted(const QString& message, const QString& icon);

protected:
    /// The stores changed and the seams read them: a screen watches them afresh here.
    virtual void followStores();

private:
    template<typename Store> void hold(QPointer<Store>& held, Store* store);
    void storesArrived();

    PostScreenStores m_stores;
    /// Made in QML and not complete yet: the stores are followed once, when it is.
    bool m_building = false;
    bool m_pending = false;
    PostScreenSeams m_seams;
    QPointer<QQuickItem> m_context;
    PromptAsker m_prompts { [this](ShellPrompt* prompt) { Q_EMIT promptRequested(prompt); } };
};

} // namespace pelmora
