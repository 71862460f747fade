#pragma once

#include "model/connected_account.h"
#include "settings/app_settings.h"
#include "signin/sign_in_status.h"
#include "state/account_store.h"
#include "state/accounts/account_connection.h"
#include "state/accounts/account_operations.h"
#include "state/accounts/connection_section.h"
#include "state/keyed_list_model.h"
#include "state/settings_notifier.h"
#include "state/time_formatting.h"
#include "util/clock.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/settings_notifier.h")
Q_MOC_INCLUDE("state/accounts/account_operations.h")

namespace pelmora {

class AccountStore;
class DesktopActions;
class SettingsNotifier;

/// What the connection views are given beside the stores: the desktop they copy to, and their time.
struct ConnectionSeams {
    /// The clipboard and the device's name; none: nothing is copied.
    std::shared_ptr<DesktopActions> desktop;
    Clock clock = systemClock;
    /// Measures the keychain's time limit of "Copy all setups" (empty: a platform timer).
    Delay delay {};
};

/// The application's seams: the desktop PELMORA runs on, the system clock and platform timers.
ConnectionSeams applicationConnectionSeams();

class ConnectionLinesModel : public KeyedRows<ConnectionLine> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the connection state")

public:
    using KeyedRows::KeyedRows;
    void take(const QList<ConnectionLine>& lines) { setRows(lines); }

protected:
    QString keyOf(const ConnectionLine& row) const override { return row.key; }
    bool sameRow(const ConnectionLine& a, const ConnectionLine& b) const override { return a == b; }
};

/// One account's connection as its folded section shows it. It describes the account while it exists
/// (it is made when the section unfolds and goes when it folds), and describes it again when the
/// account, the workspace, the settings or the sync status change. Reading the keys fails → `failed`.
class AccountConnectionState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The workspace's accounts, settings and account operations, whose account the section describes.
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::AccountOperations* operations READ operations WRITE setOperations NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY accountIdChanged)
    /// The item whose window's toast host shows the toasts.
    Q_PROPERTY(QQuickItem* context READ context WRITE setContext NOTIFY contextChanged)
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(pelmora::ConnectionLinesModel* rows READ rows CONSTANT)
    Q_PROPERTY(pelmora::ConnectionLinesModel* keyLines READ keyLines CONSTANT)
    Q_PROPERTY(QString noKeysText READ noKeysText NOTIFY changed)
    Q_PROPERTY(bool noKeysWarning READ noKeysWarning NOTIFY changed)
    Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
    Q_PROPERTY(QString pillTone READ pillTone NOTIFY changed)
    Q_PROPERTY(QString pillIcon READ pillIcon NOTIFY changed)
    Q_PROPERTY(QString travelExplanation READ travelExplanation NOTIFY changed)
    Q_PROPERTY(QString oneDeviceWarning READ oneDeviceWarning NOTIFY changed)
    Q_PROPERTY(QString connected READ connected NOTIFY changed)

public:
    /// Describes nothing until its state is set.
    explicit AccountConnectionState(QObject* parent = nullptr);
    AccountConnectionState(ConnectionSeams seams, QObject* parent = nullptr);
    ~AccountConnectionState() override;

    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    SettingsNotifier* settings() const { return m_settings; }
    void setSettings(SettingsNotifier* settings);
    AccountOperations* operations() const { return m_operations; }
    void setOperations(AccountOperations* operations);

    static inline const QString failureText = QStringLiteral("Could not read this account's keys on this device.");
    static inline const QString copiedText = QStringLiteral("Setup copied, without keys or passwords");

    const QString& accountId() const { return m_accountId; }
    void setAccountId(const QString& id);
    QQuickItem* context() const { return m_context; }
    void setContext(QQuickItem* context);

    bool exists() const { return m_account.has_value(); }
    bool ready() const { return m_connection.has_value(); }
    bool failed() const { return m_failed; }
    ConnectionLinesModel* rows() const { return m_rows; }
    ConnectionLinesModel* keyLines() const { return m_keyLines; }
    QString noKeysText() const { return m_view.noKeysText; }
    bool noKeysWarning() const { return m_view.noKeysWarning; }
    QString pillText() const { return m_view.pillText; }
    QString pillTone() const { return m_view.pillTone; }
    QString pillIcon() const { return m_view.pillIcon; }
    QString travelExplanation() const { return m_view.travelExplanation; }
    QString oneDeviceWarning() const { return m_view.oneDeviceWarning; }
    QString connected() const { return m_view.connected; }
    const std::optional<AccountConnection>& connection() const { return m_connection; }

    /// The keys' travel as of now, from the settings and the sync status.
    KeysTravel keysTravel() const;

    /// Describes the account anew (the services, the account or its keys changed).
    Q_INVOKABLE void reload();
    QCoro::Task<void> reloadTask();
    /// Shows the description again with the current settings and sync status, without reading the keys.
    Q_INVOKABLE void refreshTravel();
    /// "Copy setup": the header and the account's setup on the clipboard, then a toast.
    Q_INVOKABLE void copySetup();

Q_SIGNALS:
    void storesChanged();
    void accountIdChanged();
    void contextChanged();
    void changed();
    /// After every toast: its message and icon (tests read them here).
    void toasted(const QString& message, const QString& icon);

private:
    /// Follows the stores given again whenever one of them changes.
    void rewire();
    void showView();
    QList<ConnectedAccount> accountList() const;
    void toast(const QString& message, const QString& icon);

    QPointer<AccountStore> m_accounts;
    QPointer<SettingsNotifier> m_settings;
    QPointer<AccountOperations> m_operations;
    ConnectionSeams m_seams;
    QString m_accountId;
    QPointer<QQuickItem> m_context;
    std::optional<ConnectedAccount> m_account;
    std::optional<AccountConnection> m_connection;
    bool m_failed = false;
    ConnectionSectionView m_view;
    ConnectionLinesModel* m_rows = nullptr;
    ConnectionLinesModel* m_keyLines = nullptr;
    // Each description started; an older one that ends late is dropped.
    quint64 m_generation = 0;
    QList<QMetaObject::Connection> m_watches;
};

/// Words of the connection section that QML needs before anything is described.
class ConnectionWords : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    /// The folded row's spoken label: "Connection for <handle, else name> on <network>", the account read from
    /// the state's workspace.
    Q_INVOKABLE QString semanticsLabel(
        pelmora::AccountStore* accounts, const QString& accountId, const QString& networkName) const;
};

/// "Copy all setups" of the accounts screen: every account's setup, in tier order, on the clipboard.
class CopyAllSetupsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The workspace's accounts, settings and account operations, whose accounts are copied.
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::AccountOperations* operations READ operations WRITE setOperations NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(QQuickItem* context READ context WRITE setContext NOTIFY contextChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    /// Copies nothing until its state is set.
    explicit CopyAllSetupsState(QObject* parent = nullptr);
    CopyAllSetupsState(ConnectionSeams seams, QObject* parent = nullptr);

    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    SettingsNotifier* settings() const { return m_settings; }
    void setSettings(SettingsNotifier* settings);
    AccountOperations* operations() const { return m_operations; }
    void setOperations(AccountOperations* operations);

    QQuickItem* context() const { return m_context; }
    void setContext(QQuickItem* context);
    bool busy() const { return m_busy; }

    /// Ignored while a copy runs.
    Q_INVOKABLE void copy();
    QCoro::Task<void> copyTask();

Q_SIGNALS:
    void storesChanged();
    void contextChanged();
    void busyChanged();
    void toasted(const QString& message, const QString& icon);

private:
    void setBusy(bool busy);
    void toast(const QString& message, const QString& icon);
    void rewire();

    QPointer<AccountStore> m_accounts;
    QPointer<SettingsNotifier> m_settings;
    QPointer<AccountOperations> m_operations;
    ConnectionSeams m_seams;
    QPointer<QQuickItem> m_context;
    bool m_busy = false;
};

} // namespace pelmora
