/*
 * Keeps the current list of connected accounts in memory and offers it to screens as a list model.
 * A loader and the repository's change source feed a LiveList, which hands each loaded list to the
 * store through take(). The store then signals, and the model copies the store's accounts and
 * loaded flag into its own state. The state changes before the signals go out, so a slot that
 * reads the store sees the new values.
 */
#include "state/account_store.h"

#include "storage/account_repository.h"
#include "util/enum_names.h"

namespace pelmora {

std::optional<ConnectedAccount> accountById(const QList<ConnectedAccount>& accounts, const QString& id)
{
    for (const auto& account : accounts) {
        if (account.id == id)
            return account;
    }
    return std::nullopt;
}

AccountStore::AccountStore(std::shared_ptr<AccountRepository> repository, Delay delay, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
{
    // The loader holds its own share of the repository instead of reaching through `this`, so a
    // load can still use the repository whatever happens to the store.
    auto loader = [repository = m_repository] { return repository->all(); };
    m_live = std::make_unique<LiveList<ConnectedAccount>>(
        std::move(loader), m_repository->changes(),
        [this](QList<ConnectedAccount> accounts) { take(std::move(accounts)); }, std::move(delay));
}

AccountStore::~AccountStore() = default;

std::optional<ConnectedAccount> AccountStore::accountById(const QString& id) const
{
    return pelmora::accountById(m_accounts, id);
}

void AccountStore::take(QList<ConnectedAccount> accounts)
{
    m_accounts = std::move(accounts);
    // Read before the flag is set, so loadedChanged goes out just once, on the first load, and
    // after accountsChanged: rows are in place when loading is reported as done.
    const bool first = !m_loaded;
    m_loaded = true;
    Q_EMIT accountsChanged();
    if (first)
        Q_EMIT loadedChanged();
}

AccountListModel::AccountListModel(AccountStore* store, QObject* parent)
    : KeyedRows(parent)
    , m_store(store)
{
    connect(store, &AccountStore::accountsChanged, this, &AccountListModel::refresh);
    // The store may have loaded before this model was made; without this call the rows would stay
    // empty until the next change.
    refresh();
}

void AccountListModel::refresh()
{
    // The QPointer turns null when the store is destroyed first; the model then keeps its last
    // rows.
    if (!m_store)
        return;
    setRows(m_store->accounts());
    setLoaded(m_store->loaded());
}

QVariant AccountListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ConnectedAccount& a = rows()[index.row()];
    // An absent text becomes an invalid QVariant, which differs from an empty string.
    const auto optional = [](const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); };
    switch (role) {
    case Qt::DisplayRole:
    case DisplayNameRole:
        return a.displayName;
    case IdRole:
        return a.id;
    case PlatformIdRole:
        return a.platformId;
    case TierRole:
        return enumName(a.tier);
    case HandleRole:
        return optional(a.handle);
    case AvatarUrlRole:
        return optional(a.avatarUrl);
    case EnabledRole:
        return a.enabled;
    case LastErrorRole:
        return optional(a.lastError);
    default:
        return {};
    }
}

QHash<int, QByteArray> AccountListModel::roleNames() const
{
    return {
        { IdRole, "accountId" },
        { PlatformIdRole, "platformId" },
        { TierRole, "tier" },
        { DisplayNameRole, "displayName" },
        { HandleRole, "handle" },
        { AvatarUrlRole, "avatarUrl" },
        { EnabledRole, "enabled" },
        { LastErrorRole, "lastError" },
    };
}

} // namespace pelmora

#include "moc_account_store.cpp"
