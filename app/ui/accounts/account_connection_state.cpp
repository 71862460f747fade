#include "account_connection_state.h"

#include "adapters/adapter_registry.h"
#include "state/account_store.h"
#include "state/settings_notifier.h"
#include "util/exceptions.h"
#include "widgets/toast_host.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pelmora {

ConnectionSeams applicationConnectionSeams(
    AccountStore* accounts, SettingsNotifier* settings, AccountOperations* operations)
{
    ConnectionSeams s;
    s.accounts
        = [store = QPointer<AccountStore>(accounts)] { return store ? store->accounts() : QList<ConnectedAccount> {}; };
    s.operations = operations;
    s.settings
        = [settings = QPointer<SettingsNotifier>(settings)] { return settings ? settings->settings() : AppSettings(); };
    // Sync has no engine in this build, so its status never reaches the error phase.
    s.syncFailing = [] { return false; };
    s.timeFormatting = [settings = QPointer<SettingsNotifier>(settings)] {
        return TimeFormatting::from(settings ? settings->settings() : AppSettings(), platformPrefers24HourClock());
    };
    s.deviceLabel = [] { return connectionDeviceLabel(); };
    s.setClipboard = [](const QString& text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    return s;
}

AccountConnectionState::AccountConnectionState(QObject* parent)
    : AccountConnectionState(ConnectionSeams(), parent)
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
    m_seams = applicationConnectionSeams(m_accounts, m_settings, m_operations);
    if (AccountStore* store = m_accounts)
        m_watches.append(connect(store, &AccountStore::accountsChanged, this, [this] {
            const auto now = accountById(m_seams.accounts(), m_accountId);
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

KeysTravel AccountConnectionState::keysTravel() const
{
    const AppSettings settings = m_seams.settings ? m_seams.settings() : AppSettings();
    return keysTravelOf(settings.syncProviderId, m_seams.syncFailing && m_seams.syncFailing());
}

void AccountConnectionState::reload()
{
    reloadTask();
}

QCoro::Task<void> AccountConnectionState::reloadTask()
{
    const quint64 generation = ++m_generation;
    QPointer<AccountConnectionState> self(this);
    m_account = m_seams.accounts ? accountById(m_seams.accounts(), m_accountId) : std::nullopt;
    m_connection.reset();
    m_failed = false;
    m_view = {};
    m_rows->take({});
    m_keyLines->take({});
    Q_EMIT changed();
    if (!m_account)
        co_return;

    const ConnectedAccount account = *m_account;
    const std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_seams.operations);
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
    const TimeFormatting formatting = m_seams.timeFormatting ? m_seams.timeFormatting() : TimeFormatting {};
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
    const QString device = m_seams.deviceLabel ? m_seams.deviceLabel() : connectionDeviceLabel();
    const QString text = connectionCopyText(*m_account, *m_connection, keysTravel(), device, m_seams.clock());
    if (m_seams.setClipboard)
        m_seams.setClipboard(text);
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
    : CopyAllSetupsState(ConnectionSeams(), parent)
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
    m_seams = applicationConnectionSeams(m_accounts, m_settings, m_operations);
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
        const QList<ConnectedAccount> accounts
            = accountsInCopyOrder(seams.accounts ? seams.accounts() : QList<ConnectedAccount> {});
        const std::shared_ptr<AccountOperations> operations = AccountOperations::held(seams.operations);
        const AppSettings settings = seams.settings ? seams.settings() : AppSettings();
        const KeysTravel travel = keysTravelOf(settings.syncProviderId, seams.syncFailing && seams.syncFailing());
        const QString device = seams.deviceLabel ? seams.deviceLabel() : connectionDeviceLabel();
        if (!operations)
            throw PelmoraException(QStringLiteral("The workspace is not ready."));
        // Built before it is awaited: temporaries inside an awaited call would be destroyed twice.
        auto copying
            = operations->connectionSetups(accounts, device, travel, ConnectionCopyTime { seams.clock, seams.delay });
        const AllConnectionSetups result = co_await std::move(copying);
        if (!seams.setClipboard)
            throw PelmoraException(QStringLiteral("No clipboard."));
        seams.setClipboard(result.text);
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
