#pragma once

#include "accounts_seams.h"

#include "model/connected_account.h"
#include "state/account_store.h"
#include "state/app_router.h"
#include "state/keyed_list_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <array>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/app_router.h")
Q_MOC_INCLUDE("state/accounts/account_operations.h")

namespace pelmora {

/// The tiers in the order the page lists them (not the order of the enumeration).
inline constexpr std::array<PlatformTier, 4> accountSectionTiers { PlatformTier::openApi, PlatformTier::byokApi,
    PlatformTier::webSession, PlatformTier::handoff };

QString accountSectionTitle(PlatformTier tier);
QString accountSectionDescription(PlatformTier tier);

/// "Connect the places you post to." without accounts, else "<n> connected · <m> post automatically";
/// every account but a hand-off one posts automatically, disabled ones included.
QString accountsSubtitle(const QList<ConnectedAccount>& accounts);

/// Every account, by tier in the page's order, each tier's in list order.
QList<ConnectedAccount> accountsByTier(const QList<ConnectedAccount>& accounts);

/// What the page's body shows.
enum class AccountsBody { progress, welcome, sections };
AccountsBody accountsBodyOf(bool loading, qsizetype count);

/// The accounts of one tier, keyed by account id.
class TierAccountsModel : public KeyedRows<ConnectedAccount> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the accounts page")

public:
    enum Role { AccountIdRole = Qt::UserRole + 1, DisplayNameRole };
    Q_ENUM(Role)

    using KeyedRows::KeyedRows;
    void take(const QList<ConnectedAccount>& accounts) { setRows(accounts); }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const ConnectedAccount& row) const override { return row.id; }
    bool sameRow(const ConnectedAccount& a, const ConnectedAccount& b) const override { return a == b; }
};

/// One tier's section of the page.
struct AccountSection {
    Q_GADGET
    Q_PROPERTY(QString tier READ tierName CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(pelmora::TierAccountsModel* accounts MEMBER accounts CONSTANT)

public:
    PlatformTier tier = PlatformTier::openApi;
    TierAccountsModel* accounts = nullptr;

    QString tierName() const;
    QString title() const;
    QString description() const;
    friend bool operator==(const AccountSection&, const AccountSection&) = default;
};

/// The sections of the tiers that have accounts, in the page's order. Each tier keeps one accounts model
/// for as long as the page lives, so a section that goes and comes back, and every card in it, keeps its
/// identity.
class AccountSectionsModel : public KeyedRows<AccountSection> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the accounts page")

public:
    explicit AccountSectionsModel(QObject* parent = nullptr);

    void take(const QList<ConnectedAccount>& accounts);
    TierAccountsModel* accountsOf(PlatformTier tier) const;

protected:
    QString keyOf(const AccountSection& row) const override;
    bool sameRow(const AccountSection& a, const AccountSection& b) const override { return a == b; }

private:
    std::array<TierAccountsModel*, accountSectionTiers.size()> m_tiers {};
};

/// The accounts page: its header's subtitle and actions, which body it shows and the sections.
class AccountsScreenController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AccountsScreenState)
    /// The accounts the page lists.
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY storesChanged REQUIRED)
    /// Where the page's actions go.
    Q_PROPERTY(pelmora::AppRouter* router READ router WRITE setRouter NOTIFY storesChanged REQUIRED)
    /// The workspace's account operations: whether it is the demo.
    Q_PROPERTY(pelmora::AccountOperations* operations READ operations WRITE setOperations NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool hasAccounts READ hasAccounts NOTIFY changed)
    /// "progress", "welcome" or "sections".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    /// The welcome block offers the demo workspace only outside it.
    Q_PROPERTY(bool demoOffered READ demoOffered NOTIFY changed)
    Q_PROPERTY(pelmora::AccountSectionsModel* sections READ sections CONSTANT)

public:
    /// An empty page until its stores are set.
    explicit AccountsScreenController(QObject* parent = nullptr);
    ~AccountsScreenController() override;

    AccountStore* accounts() const { return m_sources.accounts; }
    void setAccounts(AccountStore* accounts);
    AppRouter* router() const { return m_sources.router; }
    void setRouter(AppRouter* router);
    AccountOperations* operations() const;
    void setOperations(AccountOperations* operations);

    QString subtitle() const;
    bool hasAccounts() const { return !m_accounts.isEmpty(); }
    QString body() const;
    bool demoOffered() const;
    AccountSectionsModel* sections() const { return m_sections; }

    /// Reads the account list and the workspace again.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void addAccount();
    Q_INVOKABLE void reviewSignIns();
    Q_INVOKABLE void exploreDemo();

Q_SIGNALS:
    void storesChanged();
    void changed();
    /// "Explore the demo" outside the demo: the application is to switch to the demo workspace.
    void demoAsked();

private:
    /// Follows the stores given again whenever one of them changes.
    void rewire();

    AccountsSources m_sources;
    QList<ConnectedAccount> m_accounts;
    bool m_loading = false;
    bool m_demo = false;
    AccountSectionsModel* m_sections = nullptr;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace pelmora
