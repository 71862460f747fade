#include "account_connection_state.h"

#include "adapters/adapter_registry.h"
#include "state/account_store.h"
#include "state/settings_notifier.h"
#include "util/exceptions.h"
#include "widgets/system_desktop.h"
#include "widgets/toast_host.h"

namespace pelmora {

ConnectionSeams applicationConnectionSeams()
{
    ConnectionSeams s;
    s.desktop = systemDesktop();
    return s;
}

namespace {

QList<ConnectedAccount> accountsOf(const AccountStore* store)
{
    return store ? store->accounts() : QList<ConnectedAccount> {};
}

KeysTravel keysTravelIn(const SettingsNotifier* settings, const AccountOperations* operations)
{
    const AppSettings current = settings ? settings->settings() : AppSettings();
    return keysTravelOf(current.syncProviderId, operations && operations->syncFailing());
}

} // namespace

AccountConnectionState::AccountConnectionState(QObject* parent)
    : AccountConnectionState(applicationConnectionSeams(), parent)
{ }

void AccountConnectionState::setAccounts(AccountStore* accounts)
{
    if (accounts == m_accounts)
        return;
    m_accounts = accounts;
    rewire();
}

void AccountConnectionState::setSettings(SettingsNotifier* settings)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    rewire();
}

void AccountConnectionState::setOperations(AccountOperations* operations)
{
    if (operations == m_operations)
        return;
    m_operations = operations;
    rewire();
}

void AccountConnectionState::rewire()
{
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    if (AccountStore* store = m_accounts)
        m_watches.append(connect(store, &AccountStore::accountsChanged, this, [this] {
            const auto now = accountById(accountList(), m_accountId);
            if (now != m_account)
                reload();
        }));
    if (SettingsNotifier* settings = m_settings)
        m_watches.append(
            connect(settings, &SettingsNotifier::settingsChanged, this, &AccountConnectionState::refreshTravel));
    // New stores or a new workspace: the account is described from them.
    if (!m_accountId.isEmpty())
        reload();
    Q_EMIT storesChanged();
}

AccountConnectionState::AccountConnectionState(ConnectionSeams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
    , m_rows(new ConnectionLinesModel(this))
    , m_keyLines(new ConnectionLinesModel(this))
{ }

AccountConnectionState::~AccountConnectionState()
{
    for (const auto& c : m_watches)
        disconnect(c);
}

void AccountConnectionState::setAccountId(const QString& id)
{
    if (id == m_accountId)
        return;
    m_accountId = id;
    Q_EMIT accountIdChanged();
    reload();
}

void AccountConnectionState::setContext(QQuickItem* context)
{
    if (context == m_context)
        return;
    m_context = context;
    Q_EMIT contextChanged();
}

QList<ConnectedAccount> AccountConnectionState::accountList() const
{
    return accountsOf(m_accounts);
}

KeysTravel AccountConnectionState::keysTravel() const
{
    return keysTravelIn(m_settings, m_operations);
}

void AccountConnectionState::reload()
{
    reloadTask();
}

QCoro::Task<void> AccountConnectionState::reloadTask()
{
    const quint64 generation = ++m_generation;
    QPointer<AccountConnectionState> self(this);
    m_account = accountById(accountList(), m_accountId);
    m_connection.reset();
    m_failed = false;
    m_view = {};
    m_rows->take({});
    m_keyLines->take({});
    Q_EMIT changed();
    if (!m_account)
        co_return;

    const ConnectedAccount account = *m_account;
    const std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_operations);
    const auto registry = operations ? operations->registry() : nullptr;
    DescribeConnectionOptions options;
    try {
        if (operations) {
            auto reading = operations->keysOf(account.id);
            SecretMap stored = co_await std::move(reading);
            if (!self || self->m_generation != generation)
                co_return;
            options.secrets = std::move(stored);
            auto asking = operations->signInStatusOf(account.id);
            const SignInStatusPtr status = co_await std::move(asking);
            if (!self || self->m_generation != generation)
                co_return;
            if (status)
                options.serverRead = status->serverRead;
        }
    } catch (...) {
        if (!self || self->m_generation != generation)
            co_return;
        m_failed = true;
        Q_EMIT changed();
        co_return;
    }
    const auto adapter = registry ? registry->byId(account.platformId) : nullptr;
    m_connection = describeAccountConnection(account, adapter.get(), m_seams.clock(), options);
    showView();
}

void AccountConnectionState::refreshTravel()
{
    if (m_connection)
        showView();
}

void AccountConnectionState::showView()
{
    const TimeFormatting formatting = TimeFormatting::from(
        m_settings ? m_settings->settings() : AppSettings(), m_seams.desktop && m_seams.desktop->prefers24HourClock());
    m_view = connectionSectionView(
        *m_connection, keysTravel(), [formatting](DateTime at) { return connectionWhen(at, formatting); },
        m_seams.clock());
    m_rows->take(m_view.rows);
    m_keyLines->take(m_view.keyLines);
    Q_EMIT changed();
}

void AccountConnectionState::copySetup()
{
    if (!m_account || !m_connection)
        return;
    const QString device = m_seams.desktop ? m_seams.desktop->deviceLabel() : connectionDeviceLabel();
    const QString text = connectionCopyText(*m_account, *m_connection, keysTravel(), device, m_seams.clock());
    if (m_seams.desktop)
        m_seams.desktop->copyText(text);
    toast(copiedText, QStringLiteral("check"));
}

void AccountConnectionState::toast(const QString& message, const QString& icon)
{
    Q_EMIT toasted(message, icon);
    if (ToastHost* host = m_context ? ToastHost::of(m_context) : nullptr)
        host->showToast(message, icon, {}, {}, std::nullopt);
}

QString ConnectionWords::semanticsLabel(AccountStore* store, const QString& accountId, const QString& networkName) const
{
    const auto account = store ? store->accountById(accountId) : std::nullopt;
    if (!account)
        return QStringLiteral("Connection on %1").arg(networkName);
    return connectionSemanticsLabel(*account, networkName);
}

CopyAllSetupsState::CopyAllSetupsState(QObject* parent)
    : CopyAllSetupsState(applicationConnectionSeams(), parent)
{ }

void CopyAllSetupsState::setAccounts(AccountStore* accounts)
{
    if (accounts == m_accounts)
        return;
    m_accounts = accounts;
    rewire();
}

void CopyAllSetupsState::setSettings(SettingsNotifier* settings)
{
    if (settings == m_settings)
        return;
    m_settings = settings;
    rewire();
}

void CopyAllSetupsState::setOperations(AccountOperations* operations)
{
    if (operations == m_operations)
        return;
    m_operations = operations;
    rewire();
}

void CopyAllSetupsState::rewire()
{
    Q_EMIT storesChanged();
}

CopyAllSetupsState::CopyAllSetupsState(ConnectionSeams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
{ }

void CopyAllSetupsState::setContext(QQuickItem* context)
{
    if (context == m_context)
        return;
    m_context = context;
    Q_EMIT contextChanged();
}

void CopyAllSetupsState::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void CopyAllSetupsState::copy()
{
    copyTask();
}

QCoro::Task<void> CopyAllSetupsState::copyTask()
{
    if (m_busy)
        co_return;
    setBusy(true);
    QPointer<CopyAllSetupsState> self(this);
    // Everything the copy needs is taken now, so that it can finish after the screen has gone.
    const ConnectionSeams seams = m_seams;
    try {
        const QList<ConnectedAccount> accounts = accountsInCopyOrder(accountsOf(m_accounts));
        const std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_operations);
        const KeysTravel travel = keysTravelIn(m_settings, m_operations);
        const QString device = seams.desktop ? seams.desktop->deviceLabel() : connectionDeviceLabel();
        if (!operations)
            throw PelmoraException(QStringLiteral("The workspace is not ready."));
        // Built before it is awaited: temporaries inside an awaited call would be destroyed twice.
        auto copying
            = operations->connectionSetups(accounts, device, travel, ConnectionCopyTime { seams.clock, seams.delay });
        const AllConnectionSetups result = co_await std::move(copying);
        if (!seams.desktop)
            throw PelmoraException(QStringLiteral("No clipboard."));
        seams.desktop->copyText(result.text);
        if (!self)
            co_return;
        const CopyAllSetupsToast shown = copyAllSetupsToast(static_cast<int>(accounts.size()), result);
        toast(shown.message, shown.icon);
        setBusy(false);
    } catch (...) {
        if (!self)
            co_return;
        toast(copyAllSetupsFailure, QStringLiteral("error"));
        setBusy(false);
    }
}

void CopyAllSetupsState::toast(const QString& message, const QString& icon)
{
    Q_EMIT toasted(message, icon);
    if (ToastHost* host = m_context ? ToastHost::of(m_context) : nullptr)
        host->showToast(message, icon, {}, {}, std::nullopt);
}

} // namespace pelmora

#include "moc_account_connection_state.cpp"
