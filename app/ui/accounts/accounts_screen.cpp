#include "accounts_screen.h"

#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/app_router.h"
#include "util/enum_names.h"

#include <algorithm>

namespace pelmora {

QString accountSectionTitle(PlatformTier tier)
{
    switch (tier) {
    case PlatformTier::openApi:
        return QStringLiteral("Posts automatically");
    case PlatformTier::byokApi:
        return QStringLiteral("Uses your own API keys");
    case PlatformTier::webSession:
        return QStringLiteral("Web session (experimental)");
    case PlatformTier::handoff:
        return QStringLiteral("Hand-off (you click Post)");
    }
    return {};
}

QString accountSectionDescription(PlatformTier tier)
{
    switch (tier) {
    case PlatformTier::openApi:
        // Some open networks sign with a key of the person's own (Nostr) or an app password: only developer
        // keys are never asked for.
        return QStringLiteral("Open networks: no developer keys, no fees, no review.");
    case PlatformTier::byokApi:
        return QStringLiteral("Official APIs through a developer app you created. Quotas shown below each account.");
    case PlatformTier::webSession:
        return QStringLiteral("Drives the website you are signed into.");
    case PlatformTier::handoff:
        return QStringLiteral(
            "PELMORA prepares the post and gives you a button that opens the app; works with any personal "
            "account.");
    }
    return {};
}

QString accountsSubtitle(const QList<ConnectedAccount>& accounts)
{
    if (accounts.isEmpty())
        return QStringLiteral("Connect the places you post to.");
    const auto automatic = std::count_if(
        accounts.cbegin(), accounts.cend(), [](const ConnectedAccount& a) { return a.tier != PlatformTier::handoff; });
    return QStringLiteral("%1 connected · %2 post automatically").arg(accounts.size()).arg(automatic);
}

QList<ConnectedAccount> accountsByTier(const QList<ConnectedAccount>& accounts)
{
    QList<ConnectedAccount> ordered;
    ordered.reserve(accounts.size());
    for (PlatformTier tier : accountSectionTiers) {
        for (const ConnectedAccount& account : accounts) {
            if (account.tier == tier)
                ordered.append(account);
        }
    }
    return ordered;
}

AccountsBody accountsBodyOf(bool loading, qsizetype count)
{
    if (count > 0)
        return AccountsBody::sections;
    return loading ? AccountsBody::progress : AccountsBody::welcome;
}

QVariant TierAccountsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ConnectedAccount& account = rows().at(index.row());
    switch (role) {
    case AccountIdRole:
        return account.id;
    case DisplayNameRole:
    case Qt::DisplayRole:
        return account.displayName;
    default:
        return {};
    }
}

QHash<int, QByteArray> TierAccountsModel::roleNames() const
{
    return { { AccountIdRole, "accountId" }, { DisplayNameRole, "displayName" } };
}

AccountSectionsModel::AccountSectionsModel(QObject* parent)
    : KeyedRows(parent)
{
    for (auto& model : m_tiers)
        model = new TierAccountsModel(this);
}

TierAccountsModel* AccountSectionsModel::accountsOf(PlatformTier tier) const
{
    for (std::size_t i = 0; i < accountSectionTiers.size(); ++i) {
        if (accountSectionTiers[i] == tier)
            return m_tiers[i];
    }
    return nullptr;
}

void AccountSectionsModel::take(const QList<ConnectedAccount>& accounts)
{
    QList<AccountSection> sections;
    for (std::size_t i = 0; i < accountSectionTiers.size(); ++i) {
        QList<ConnectedAccount> ofTier;
        for (const ConnectedAccount& account : accounts) {
            if (account.tier == accountSectionTiers[i])
                ofTier.append(account);
        }
        // The cards of a tier change before its section comes or goes, so a new section starts full.
        m_tiers[i]->take(ofTier);
        if (!ofTier.isEmpty())
            sections.append(AccountSection { accountSectionTiers[i], m_tiers[i] });
    }
    setRows(sections);
    setLoaded(true);
}

QString AccountSectionsModel::keyOf(const AccountSection& row) const
{
    return enumName(row.tier);
}

AccountsScreenController::AccountsScreenController(QObject* parent)
    : QObject(parent)
    , m_sections(new AccountSectionsModel(this))
{
    refresh();
}

void AccountsScreenController::setAccounts(AccountStore* accounts)
{
    if (accounts == m_sources.accounts)
        return;
    m_sources.accounts = accounts;
    rewire();
}

void AccountsScreenController::setRouter(AppRouter* router)
{
    if (router == m_sources.router)
        return;
    m_sources.router = router;
    rewire();
}

void AccountsScreenController::setOperations(AccountOperations* operations)
{
    if (operations == m_sources.operations)
        return;
    m_sources.operations = operations;
    rewire();
}

AccountsScreenController::~AccountsScreenController()
{
    for (const auto& c : m_watches)
        disconnect(c);
}

void AccountsScreenController::rewire()
{
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    if (AccountStore* store = m_sources.accounts) {
        m_watches.append(connect(store, &AccountStore::accountsChanged, this, &AccountsScreenController::refresh));
        m_watches.append(connect(store, &AccountStore::loadedChanged, this, &AccountsScreenController::refresh));
    }
    refresh();
    Q_EMIT storesChanged();
}

void AccountsScreenController::refresh()
{
    m_accounts = accountsIn(m_sources);
    m_loading = accountsLoading(m_sources);
    m_demo = m_sources.operations && m_sources.operations->demo();
    m_sections->take(m_accounts);
    Q_EMIT changed();
}

QString AccountsScreenController::subtitle() const
{
    return accountsSubtitle(m_accounts);
}

QString AccountsScreenController::body() const
{
    switch (accountsBodyOf(m_loading, m_accounts.size())) {
    case AccountsBody::progress:
        return QStringLiteral("progress");
    case AccountsBody::welcome:
        return QStringLiteral("welcome");
    case AccountsBody::sections:
        break;
    }
    return QStringLiteral("sections");
}

bool AccountsScreenController::demoOffered() const
{
    return !m_demo;
}

void AccountsScreenController::addAccount()
{
    if (m_sources.router)
        m_sources.router->go(QStringLiteral("/accounts/add"));
}

void AccountsScreenController::reviewSignIns()
{
    if (m_sources.router)
        m_sources.router->go(QStringLiteral("/accounts/sign-ins"));
}

void AccountsScreenController::exploreDemo()
{
    // The switch itself is the application's: the page only asks for it.
    if (!m_demo)
        Q_EMIT demoAsked();
}

QString AccountSection::tierName() const
{
    return enumName(tier);
}

QString AccountSection::title() const
{
    return accountSectionTitle(tier);
}

QString AccountSection::description() const
{
    return accountSectionDescription(tier);
}

AccountOperations* AccountsScreenController::operations() const
{
    return m_sources.operations;
}

} // namespace pelmora

#include "moc_accounts_screen.cpp"
