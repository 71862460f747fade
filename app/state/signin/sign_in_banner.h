#pragma once

#include "model/connected_account.h"
#include "signin/sign_in_warning_service.h"
#include "signin/sign_in_warnings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/app_router.h")
Q_MOC_INCLUDE("state/signin/sign_in_watch.h")
Q_MOC_INCLUDE("state/accounts/account_operations.h")

namespace pelmora {

class AccountOperations;
class AccountStore;
class AdapterRegistry;
class AppRouter;
class SignInWatch;

/// The name an entry of the sign-in strip goes by: its network's name, else the account's own, and
/// "A network" once the account is gone.
QString signInBannerName(
    const SignInBannerItem& item, const QList<ConnectedAccount>& accounts, const AdapterRegistry* registry);

/// What the sign-in strip shows.
struct SignInBannerView {
    bool shown = false;
    /// A sign-in was refused or has ended, among all entries, closed ones included.
    bool urgent = false;
    QString summary;
    /// Every entry, open or closed: closing the strip closes them all.
    QList<SignInBannerItem> items;
};

/// Nothing until the statuses and the ledger are read; then the entries of the enabled accounts, shown
/// while at least one of them is not closed at its current key.
SignInBannerView signInBannerView(const QList<ConnectedAccount>& accounts, const SignInStatusMap* statuses,
    const SignInWarningLedger* ledger, const AdapterRegistry* registry, DateTime now);

/// The ledger with every entry closed at its key; other accounts keep theirs.
SignInWarningLedger closeSignInBannerItems(const SignInWarningLedger& ledger, const QList<SignInBannerItem>& items);

/// What the strip reads, and where its button leads.
class SignInBannerSource {
public:
    virtual ~SignInBannerSource() = default;
    virtual QList<ConnectedAccount> accounts() const = 0;
    /// Whose changes rebuild the strip; none where the accounts are handed in.
    virtual AccountStore* accountStore() const { return nullptr; }
    virtual std::shared_ptr<AdapterRegistry> registry() const = 0;
    virtual SignInWatch* watch() const = 0;
    virtual std::shared_ptr<SignInWarningStore> warnings() const = 0;
    virtual void go(const QString& location) = 0;
};

/// The open workspace's: its accounts, adapters, sign-in watch, warning ledger and router, each none until
/// handed.
class WorkspaceBannerSource final : public SignInBannerSource {
public:
    QPointer<AccountOperations> operations;
    QPointer<AccountStore> accountsOf;
    QPointer<SignInWatch> signIn;
    QPointer<AppRouter> router;

    QList<ConnectedAccount> accounts() const override;
    AccountStore* accountStore() const override;
    std::shared_ptr<AdapterRegistry> registry() const override;
    SignInWatch* watch() const override;
    std::shared_ptr<SignInWarningStore> warnings() const override;
    void go(const QString& location) override;
};

/// The sign-in strip above every section, rebuilt every minute and whenever the accounts, the statuses or
/// the ledger change.
class SignInBannerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool urgent READ urgent NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    /// The workspace's account operations: its adapters and its ledger of the warnings shown.
    Q_PROPERTY(pelmora::AccountOperations* operations READ operations WRITE setOperations NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY storesChanged)
    /// The sign-in statuses, the ledger and the minute tick.
    Q_PROPERTY(pelmora::SignInWatch* signIn READ signIn WRITE setSignIn NOTIFY storesChanged)
    Q_PROPERTY(pelmora::AppRouter* router READ router WRITE setRouter NOTIFY storesChanged)

public:
    /// Shows nothing until its stores are set.
    explicit SignInBannerState(QObject* parent = nullptr);
    /// Reads `source`, which outlives the strip, in place of the stores.
    SignInBannerState(SignInBannerSource& source, QObject* parent = nullptr);
    ~SignInBannerState() override;

    bool shown() const { return m_view.shown; }
    bool urgent() const { return m_view.urgent; }
    const QString& summary() const { return m_view.summary; }
    const SignInBannerView& view() const { return m_view; }
    AccountOperations* operations() const;
    void setOperations(AccountOperations* operations);
    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    SignInWatch* signIn() const;
    void setSignIn(SignInWatch* signIn);
    AppRouter* router() const;
    void setRouter(AppRouter* router);

    Q_INVOKABLE void rebuild();
    /// Follows the watch and the accounts of the source again (after a workspace switch).
    Q_INVOKABLE void watch();
    Q_INVOKABLE void review();
    /// Closes the strip until the next warning step of any entry.
    Q_INVOKABLE void close();
    QCoro::Task<void> closeTask();

Q_SIGNALS:
    void changed();
    void storesChanged();

private:
    /// Reads the stores it was handed from now on.
    void storesArrived();

    WorkspaceBannerSource m_workspace;
    SignInBannerSource* m_source = &m_workspace;
    SignInBannerView m_view;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace pelmora
