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
Q_MOC_INCLUDE("state/workspace_parts.h")

namespace pelmora {

class AccountStore;
class AdapterRegistry;
class AppRouter;
class SignInWatch;
class WorkspaceParts;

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

/// What the strip reads and calls.
struct SignInBannerSeams {
    std::function<QList<ConnectedAccount>()> accounts;
    /// Whose changes rebuild the strip; none in tests that hand in the accounts.
    std::function<AccountStore*()> accountStore;
    std::function<std::shared_ptr<AdapterRegistry>()> registry;
    std::function<SignInWatch*()> watch;
    std::function<std::shared_ptr<SignInWarningStore>()> warnings;
    std::function<void(const QString& location)> go;
};

/// The sign-in strip above every section, rebuilt every minute and whenever the accounts, the statuses or
/// the ledger change.
class SignInBannerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool urgent READ urgent NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    /// The workspace's parts: its adapters and its ledger of the warnings shown.
    Q_PROPERTY(pelmora::WorkspaceParts* parts READ parts WRITE setParts NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY storesChanged)
    /// The sign-in statuses, the ledger and the minute tick.
    Q_PROPERTY(pelmora::SignInWatch* signIn READ signIn WRITE setSignIn NOTIFY storesChanged)
    Q_PROPERTY(pelmora::AppRouter* router READ router WRITE setRouter NOTIFY storesChanged)

public:
    /// Shows nothing until its stores are set.
    explicit SignInBannerState(QObject* parent = nullptr);
    SignInBannerState(SignInBannerSeams seams, QObject* parent = nullptr);
    ~SignInBannerState() override;

    bool shown() const { return m_view.shown; }
    bool urgent() const { return m_view.urgent; }
    const QString& summary() const { return m_view.summary; }
    const SignInBannerView& view() const { return m_view; }
    WorkspaceParts* parts() const;
    void setParts(WorkspaceParts* parts);
    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    SignInWatch* signIn() const;
    void setSignIn(SignInWatch* signIn);
    AppRouter* router() const;
    void setRouter(AppRouter* router);

    Q_INVOKABLE void rebuild();
    /// Follows the watch and the accounts of the seams again (after a workspace switch).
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

    QPointer<WorkspaceParts> m_parts;
    QPointer<AccountStore> m_accounts;
    QPointer<SignInWatch> m_signIn;
    QPointer<AppRouter> m_router;
    SignInBannerSeams m_seams;
    SignInBannerView m_view;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace pelmora
