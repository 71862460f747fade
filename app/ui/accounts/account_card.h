#pragma once

#include "accounts_seams.h"

#include "model/connected_account.h"
#include "state/account_store.h"
#include "state/app_router.h"
#include "state/composer/composer_notifier.h"
#include "state/post_store.h"
#include "state/signin/sign_in_watch.h"
#include "ui/shell/shell_prompt.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/app_router.h")
Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/post_store.h")
Q_MOC_INCLUDE("state/signin/sign_in_watch.h")
Q_MOC_INCLUDE("state/accounts/account_operations.h")

namespace pelmora {

class AdapterRegistry;

/// The network's name in its descriptor, else the account's network id.
QString networkNameOf(const AdapterRegistry& registry, const ConnectedAccount& account);
/// "Include in new artwork posts" for an art network, else "Include in new posts".
QString includeToggleLabel(const AdapterRegistry& registry, const ConnectedAccount& account);

/// The question before an account is disconnected.
struct DisconnectQuestion {
    QString title;
    QString body;
};
DisconnectQuestion disconnectQuestion(const QString& networkName, const ConnectedAccount& account);
/// The toast after a disconnect that left `held` scheduled copies on the network.
QString disconnectedMessage(const QString& networkName, int held);

/// The plan menu's value that asks the network; the NUL in front keeps it apart from every plan id.
QString askPlanValue();

/// One account's card on the accounts page: what it shows (who, network, tier, sign-in, reconnecting,
/// quota, inclusion in new posts, enabled, plan, menu) and its actions. Questions go out through
/// `promptRequested`; the card's QML shows them and answers.
///
/// The actions wait for dialogs and the stores; after every wait they test that the card is still there
/// before they touch it or toast. What an action changes in the stores is changed either way.
class AccountCardController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AccountCardState)
    /// The workspace's stores the card reads and follows, and its account operations; QML binds them from
    /// AppState.
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::PostStore* posts READ posts WRITE setPosts NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::SignInWatch* signIn READ signIn WRITE setSignIn NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::AppRouter* router READ router WRITE setRouter NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::AccountOperations* operations READ operations WRITE setOperations NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY accountIdChanged)
    /// The item whose window's toast host shows the card's toasts.
    Q_PROPERTY(QQuickItem* context READ context WRITE setContext NOTIFY contextChanged)

    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString handle READ handle NOTIFY changed)
    Q_PROPERTY(QString platformId READ platformId NOTIFY changed)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
    Q_PROPERTY(QString tier READ tier NOTIFY changed)
    Q_PROPERTY(QString networkName READ networkName NOTIFY changed)
    Q_PROPERTY(bool accountEnabled READ accountEnabled NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(QString includeLabel READ includeLabel NOTIFY changed)
    Q_PROPERTY(bool includeValue READ includeValue NOTIFY changed)
    Q_PROPERTY(bool includeActionable READ includeActionable NOTIFY changed)
    /// The first two quota statuses: [{ruleId, used, limit, windowSeconds}].
    Q_PROPERTY(QVariantList quotaMeters READ quotaMeters NOTIFY changed)
    Q_PROPERTY(QString signInText READ signInText NOTIFY changed)
    /// "calm", "soon" or "ended".
    Q_PROPERTY(QString signInUrgency READ signInUrgency NOTIFY changed)
    /// [{value, label, danger}] in menu order.
    Q_PROPERTY(QVariantList menuItems READ menuItems NOTIFY changed)

    Q_PROPERTY(bool planShown READ planShown NOTIFY changed)
    Q_PROPERTY(QString planId READ planId NOTIFY changed)
    Q_PROPERTY(QString planName READ planName NOTIFY changed)
    Q_PROPERTY(QString planLine READ planLine NOTIFY changed)
    /// [{value, label, checked, dividerBefore}] in menu order.
    Q_PROPERTY(QVariantList planItems READ planItems NOTIFY changed)
    Q_PROPERTY(bool planBusy READ planBusy NOTIFY planBusyChanged)

public:
    /// An empty card until its stores are set.
    explicit AccountCardController(QObject* parent = nullptr);
    AccountCardController(AccountsSeams seams, QObject* parent = nullptr);
    ~AccountCardController() override;

    AccountStore* accounts() const { return m_sources.accounts; }
    void setAccounts(AccountStore* accounts);
    SettingsNotifier* settings() const { return m_sources.settings; }
    void setSettings(SettingsNotifier* settings);
    PostStore* posts() const { return m_posts; }
    void setPosts(PostStore* posts);
    SignInWatch* signIn() const { return m_sources.signIn; }
    void setSignIn(SignInWatch* signIn);
    ComposerNotifier* composer() const { return m_sources.composer; }
    void setComposer(ComposerNotifier* composer);
    AppRouter* router() const { return m_sources.router; }
    void setRouter(AppRouter* router);
    AccountOperations* operations() const { return m_sources.operations; }
    void setOperations(AccountOperations* operations);

    const QString& accountId() const { return m_accountId; }
    void setAccountId(const QString& id);
    QQuickItem* context() const { return m_context; }
    void setContext(QQuickItem* context);

    /// The card's account as the list holds it now.
    std::optional<ConnectedAccount> account() const;

    bool known() const { return account().has_value(); }
    QString displayName() const;
    /// The handle under the name; empty when there is none or the name already shows it.
    QString handle() const;
    QString platformId() const;
    QString avatarUrl() const;
    QString tier() const;
    QString networkName() const;
    bool accountEnabled() const;
    QString lastError() const;
    QString includeLabel() const;
    bool includeValue() const;
    bool includeActionable() const { return accountEnabled(); }
    QVariantList quotaMeters() const;
    QString signInText() const;
    QString signInUrgency() const;
    QVariantList menuItems() const;

    bool planShown() const;
    QString planId() const;
    QString planName() const;
    QString planLine() const;
    QVariantList planItems() const;
    bool planBusy() const { return m_planBusy; }

    /// Reads the account, its sign-in status and its quota again.
    Q_INVOKABLE void refresh();
    /// Reads the sign-in status and the quota again; done when they are shown.
    QCoro::Task<void> load();
    /// The inclusion toggle; ignored while the account is disabled.
    Q_INVOKABLE QCoro::QmlTask setIncluded(bool included);
    QCoro::Task<void> setIncludedTask(bool included);
    /// The "Enabled" toggle.
    Q_INVOKABLE QCoro::QmlTask setAccountEnabled(bool enabled);
    QCoro::Task<void> setAccountEnabledTask(bool enabled);
    /// A menu item by its value: "add", "guide", "copyLink", "disconnect".
    Q_INVOKABLE void menuChosen(const QString& value);
    /// Asks, then removes the account, its keys and its place in the default targets and placements.
    Q_INVOKABLE QCoro::QmlTask disconnectAccount();
    QCoro::Task<void> disconnectAccountTask();
    /// A plan picked in the plan menu, or the ask value.
    Q_INVOKABLE QCoro::QmlTask choosePlan(const QString& value);
    QCoro::Task<void> choosePlanTask(QString value);

Q_SIGNALS:
    void storesChanged();
    void accountIdChanged();
    void contextChanged();
    void changed();
    void planBusyChanged();
    /// The card's questions: the confirmation before disconnecting.
    void promptRequested(pelmora::ShellPrompt* prompt);
    /// The network's setup guide is asked for.
    void guideRequested(const QString& platformId);
    /// Every toast, also when no window shows it.
    void toasted(const QString& message, const QString& icon);

private:
    std::shared_ptr<AdapterRegistry> registry() const;
    QString sourceName() const;
    void setPlanBusy(bool busy);
    void toast(const QString& message, const QString& icon);

    /// Follows the stores given again whenever one of them changes.
    void rewire();

    AccountsSources m_sources;
    QPointer<PostStore> m_posts;
    AccountsSeams m_seams;
    QString m_accountId;
    QPointer<QQuickItem> m_context;
    QList<QuotaStatus> m_quota;
    SignInStatusPtr m_signIn;
    int m_loads = 0;
    bool m_planBusy = false;
    QList<QMetaObject::Connection> m_watches;
    PromptAsker m_prompts { [this](ShellPrompt* prompt) { Q_EMIT promptRequested(prompt); } };
};

} // namespace pelmora
