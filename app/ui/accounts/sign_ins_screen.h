#pragma once

#include "adapters/sign_in_renewal.h"
#include "state/keyed_list_model.h"
#include "state/signin/sign_in_views.h"
#include "util/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/accounts/reconnecting_notifier.h")
Q_MOC_INCLUDE("state/app_router.h")
Q_MOC_INCLUDE("state/signin/sign_in_watch.h")
Q_MOC_INCLUDE("state/accounts/account_operations.h")

namespace pelmora {

class AccountStore;
class AppRouter;
class ReconnectingNotifier;
class SignInWatch;
class AccountOperations;
class DesktopActions;

QString signInGroupTitle(SignInGroup group);
QString signInGroupDescription(SignInGroup group);

/// "<a> need you · <b> renew when PELMORA posts · <c> with no end date known", or the explanation when
/// nothing is connected.
QString signInsSubtitle(const SignInRowGroups& groups);

/// How the end line is coloured.
enum class SignInEndTone { muted, ink, danger };

struct SignInEndLine {
    QString text;
    SignInEndTone tone = SignInEndTone::ink;
    friend bool operator==(const SignInEndLine&, const SignInEndLine&) = default;
};
SignInEndLine signInEndLine(const SignInRow& row, DateTime now);

/// A small label after the end line; tone is "danger", "warning", "info" or "neutral", icon may be empty.
struct SignInPill {
    QString label;
    QString tone;
    QString icon;
    friend bool operator==(const SignInPill&, const SignInPill&) = default;
};
QList<SignInPill> signInPills(const SignInRow& row, DateTime now);

struct SignInRowActions {
    bool reconnect = false;
    /// Filled unless the sign-in is calm.
    bool reconnectFilled = false;
    bool renew = false;
    bool check = false;
    bool any() const { return reconnect || renew || check; }
    friend bool operator==(const SignInRowActions&, const SignInRowActions&) = default;
};
SignInRowActions signInRowActions(const SignInRow& row, DateTime now);

/// The muted line under the row's sentence: where the date comes from, when it last worked, and the
/// unconfirmed note; empty when there is none of them.
QString signInDetailsLine(const SignInRow& row);

struct SignInToast {
    QString message;
    QString icon;
    friend bool operator==(const SignInToast&, const SignInToast&) = default;
};
/// What a finished renewal tells the person.
SignInToast signInRenewToast(const QString& networkName, const SignInRenewalOutcome& outcome);

/// One row as the list shows it.
struct SignInRowView {
    Q_GADGET
    Q_PROPERTY(QString accountId READ accountId CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QString identityLine READ identityLine CONSTANT)
    Q_PROPERTY(QString avatarUrl READ avatarUrl CONSTANT)
    Q_PROPERTY(QString platformId READ platformId CONSTANT)
    Q_PROPERTY(bool accountEnabled READ accountEnabled CONSTANT)
    Q_PROPERTY(QString endLine READ endLine CONSTANT)
    Q_PROPERTY(QString endTone READ endTone CONSTANT)
    Q_PROPERTY(QVariantList pills READ pills CONSTANT)
    Q_PROPERTY(bool canReconnect READ canReconnect CONSTANT)
    Q_PROPERTY(bool reconnectFilled READ reconnectFilled CONSTANT)
    Q_PROPERTY(bool canRenew READ canRenew CONSTANT)
    Q_PROPERTY(bool canCheck READ canCheck CONSTANT)
    Q_PROPERTY(bool actionsShown READ actionsShown CONSTANT)
    Q_PROPERTY(bool busy MEMBER busy CONSTANT)
    Q_PROPERTY(QString sentence READ sentence CONSTANT)
    Q_PROPERTY(QString detailsLine READ detailsLine CONSTANT)

public:
    SignInRow row;
    DateTime now;
    bool busy = false;

    QString accountId() const { return row.account.id; }
    QString displayName() const { return row.account.displayName; }
    QString identityLine() const;
    QString avatarUrl() const { return row.account.avatarUrl.value_or(QString()); }
    QString platformId() const { return row.account.platformId; }
    bool accountEnabled() const { return row.account.enabled; }
    QString endLine() const { return signInEndLine(row, now).text; }
    QString endTone() const;
    QVariantList pills() const;
    bool canReconnect() const { return signInRowActions(row, now).reconnect; }
    bool reconnectFilled() const { return signInRowActions(row, now).reconnectFilled; }
    bool canRenew() const { return signInRowActions(row, now).renew; }
    bool canCheck() const { return signInRowActions(row, now).check; }
    bool actionsShown() const { return busy || signInRowActions(row, now).any(); }
    QString sentence() const;
    QString detailsLine() const { return signInDetailsLine(row); }
};

/// The rows of one group, keyed by account id.
class SignInRowsModel : public KeyedRows<SignInRowView> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sign-ins page")

public:
    using KeyedRows::KeyedRows;
    void take(const QList<SignInRowView>& rows) { setRows(rows); }

protected:
    QString keyOf(const SignInRowView& row) const override { return row.row.account.id; }
    bool sameRow(const SignInRowView& a, const SignInRowView& b) const override;
};

struct SignInGroupSection {
    Q_GADGET
    Q_PROPERTY(QString group READ groupName CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(pelmora::SignInRowsModel* rows MEMBER rows CONSTANT)

public:
    SignInGroup group = SignInGroup::mustReconnect;
    SignInRowsModel* rows = nullptr;

    QString groupName() const;
    QString title() const;
    QString description() const;
    friend bool operator==(const SignInGroupSection&, const SignInGroupSection&) = default;
};

/// The groups that have rows, in order. Each group keeps one rows model for as long as the page lives.
class SignInGroupsModel : public KeyedRows<SignInGroupSection> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sign-ins page")

public:
    explicit SignInGroupsModel(QObject* parent = nullptr);

    void take(const SignInRowGroups& groups, DateTime now, const QSet<QString>& busy);
    SignInRowsModel* rowsOf(SignInGroup group) const { return m_rows[static_cast<std::size_t>(group)]; }

protected:
    QString keyOf(const SignInGroupSection& row) const override;
    bool sameRow(const SignInGroupSection& a, const SignInGroupSection& b) const override { return a == b; }

private:
    std::array<SignInRowsModel*, 3> m_rows {};
};

/// What the sign-ins page is given beside the stores: the desktop that shows its toasts, and the present
/// moment when there is no sign-in watch to read it from.
struct SignInsSeams {
    /// Shows the page's toasts; none: nothing is shown.
    std::shared_ptr<DesktopActions> desktop;
    Clock clock = systemClock;
};

/// The workspace's stores and account operations the sign-ins page reads and follows; each is none until it
/// is given.
struct SignInsSources {
    QPointer<AccountStore> accounts;
    QPointer<SignInWatch> signIn;
    QPointer<AppRouter> router;
    QPointer<ReconnectingNotifier> reconnecting;
    QPointer<AccountOperations> operations;
};

/// The application's seams: toasts in its windows and the system clock.
SignInsSeams applicationSignInsSeams();

/// The sign-ins page: its subtitle, the groups with their rows, and the row actions.
///
/// Every action waits; afterwards it touches the page, and toasts, only while the page is still shown.
class SignInsScreenController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SignInsScreenState)
    /// The workspace's stores the page reads and follows (its accounts, sign-ins and minute tick), and its
    /// account operations; QML binds them from AppState.
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::SignInWatch* signIn READ signIn WRITE setSignIn NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::AppRouter* router READ router WRITE setRouter NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::ReconnectingNotifier* reconnecting READ reconnecting WRITE setReconnecting NOTIFY storesChanged
            REQUIRED)
    Q_PROPERTY(pelmora::AccountOperations* operations READ operations WRITE setOperations NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool hasAccounts READ hasAccounts NOTIFY changed)
    Q_PROPERTY(pelmora::SignInGroupsModel* groups READ groups CONSTANT)
    /// The item whose window shows the page's toasts.
    Q_PROPERTY(QQuickItem* context READ context WRITE setContext NOTIFY contextChanged)

public:
    /// An empty page until its stores are set.
    explicit SignInsScreenController(QObject* parent = nullptr);
    SignInsScreenController(SignInsSeams seams, QObject* parent = nullptr);
    ~SignInsScreenController() override;

    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    SignInWatch* signIn() const;
    void setSignIn(SignInWatch* signIn);
    AppRouter* router() const;
    void setRouter(AppRouter* router);
    ReconnectingNotifier* reconnecting() const;
    void setReconnecting(ReconnectingNotifier* reconnecting);
    AccountOperations* operations() const;
    void setOperations(AccountOperations* operations);

    QString subtitle() const { return signInsSubtitle(m_groups); }
    bool hasAccounts() const { return m_hasAccounts; }
    SignInGroupsModel* groups() const { return m_model; }
    QQuickItem* context() const { return m_context; }
    void setContext(QQuickItem* context);
    const QSet<QString>& busy() const { return m_busy; }

    /// Builds the rows again from the accounts, the statuses and the clock.
    Q_INVOKABLE void rebuild();
    /// Once the page is up: refreshes the shown sign-ins, outside the demo.
    Q_INVOKABLE void refreshSignIns();

    Q_INVOKABLE void check(const QString& accountId);
    Q_INVOKABLE void renew(const QString& accountId);
    Q_INVOKABLE void reconnect(const QString& accountId);
    QCoro::Task<void> checkTask(QString accountId);
    QCoro::Task<void> renewTask(QString accountId);
    QCoro::Task<void> reconnectTask(QString accountId);

    Q_INVOKABLE void goAccounts();
    Q_INVOKABLE void addAccount();

Q_SIGNALS:
    void storesChanged();
    void changed();
    void contextChanged();

private:
    void rewire();
    std::optional<SignInRow> rowOf(const QString& accountId) const;
    void setBusy(const QString& accountId, bool busy);
    void toast(const QString& message, const QString& icon);
    QList<ConnectedAccount> accountList() const;
    /// The present moment: the sign-in watch's, else the seams' clock.
    DateTime now() const;

    SignInsSources m_sources;
    SignInsSeams m_seams;
    SignInRowGroups m_groups;
    bool m_hasAccounts = false;
    QSet<QString> m_busy;
    SignInGroupsModel* m_model = nullptr;
    QPointer<QQuickItem> m_context;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace pelmora
