#pragma once

#include "model/connected_account.h"
#include "model/post.h"
#include "publish/publish_progress.h"
#include "settings/app_settings.h"
#include "signin/sign_in_status.h"
#include "state/nav_router.h"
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
class NavRouter;
class PostStore;
class PublishProgressNotifier;
class RefreshTick;
class SettingsNotifier;
class SignInWatch;
class PostReading;

class AdapterRegistry;
class DesktopActions;
class PostActions;
class PublishTimerWatch;
struct SignInRisk;

/// What the post screens are given beside the stores: the desktop they act on and their own time.
struct PostScreenSeams {
    /// The browser, the clipboard, the tray and the publishing timer; none: nothing is opened or copied.
    std::shared_ptr<DesktopActions> desktop;
    /// The present moment of the screens; the sign-in views read the sign-in watch's, else this one.
    Clock clock = systemClock;
    /// What the screens' own timers wait on; without one they run on a platform timer.
    Delay delay;
};

/// The stores of one workspace that the post screens read and watch; any may be none.
struct PostScreenStores {
    QPointer<PostStore> posts;
    QPointer<AccountStore> accounts;
    QPointer<SettingsNotifier> settings;
    QPointer<ComposerNotifier> composer;
    /// Where the screens go: the application's router, or any other.
    QPointer<NavRouter> router;
    QPointer<NavHistory> navHistory;
    QPointer<SignInWatch> signIn;
    QPointer<ActivePublishingNotifier> activePublishing;
    QPointer<PublishProgressNotifier> publishProgress;
    QPointer<RefreshTick> refreshTick;
    /// The media folder, the adapters and the post actions.
    QPointer<PostReading> reading;
};

/// The application's seams: the desktop PELMORA runs on, the system clock and the components' delay.
PostScreenSeams applicationPostScreenSeams();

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
    /// Reads and watches these stores from now on.
    void setStores(const PostScreenStores& stores);

    // What the screens read of the stores at this moment: empty, or none, while a store is missing.
    /// The stored posts, newest change first; none while they are still loading.
    std::optional<QList<PostPtr>> loadedPosts() const;
    PostPtr postById(const QString& postId) const;
    QList<ConnectedAccount> accountList() const;
    std::optional<ConnectedAccount> accountById(const QString& accountId) const;
    AppSettings currentSettings() const;
    TimeFormatting formatting() const;
    /// The runs under way in this process: post id → the run's cancellation signal.
    QHash<QString, CancellationSignalPtr> activeRuns() const;
    /// The live progress of a post's run, or none.
    std::optional<PostProgress> progressOf(const QString& postId) const;
    /// The sign-in statuses; empty while they load.
    SignInStatusMap signInStatuses() const;
    /// The present moment of the sign-in views.
    DateTime signInNow() const;
    DateTime now() const;
    /// The workspace's adapters; none while no workspace is open.
    std::shared_ptr<const AdapterRegistry> registry() const;
    /// The workspace's post actions; none while no workspace is open.
    std::shared_ptr<PostActions> postActions() const;
    /// The name of the network an account posts to: the registered descriptor's name, else the account's
    /// display name; none when the account is gone.
    std::optional<QString> networkNameOf(const QString& accountId) const;

    // What the screens do.
    void goTo(const QString& location);
    /// Back one step when the previous entry is `location`, else straight there.
    void stepBackTo(const QString& location);
    /// Loads a saved post into the composer (in place, or as a new post), or a blank one; the caller goes
    /// to "/compose". The context's window shows the "put it back" toast.
    void loadIntoComposer(const Post& post);
    void duplicateIntoComposer(const Post& post);
    void blankComposer();
    /// Opens an address from a network's answer outside the application (http and https only).
    bool openOutside(const std::optional<QString>& address);
    void copyToClipboard(const QString& text);
    /// Closing the window leaves PELMORA running in the desktop's tray.
    bool keepsRunningInTray() const;
    /// The desktop's publishing timer; none where nothing can ask.
    PublishTimerWatch* publishTimer() const;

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
    /// The stores changed: a screen watches them afresh here.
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
