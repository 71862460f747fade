#pragma once

#include "adapters/connect_spec.h"
#include "model/connected_account.h"
#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/accounts/connect_failure.h"
#include "state/keyed_list_model.h"
#include "ui/shell/shell_prompt.h"
#include "util/cancellation.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/accounts/account_operations.h")

namespace pelmora {

class AccountStore;
class AccountOperations;
class AccountOperations;
class DesktopActions;
class PlatformAdapter;

/// One field of the connect form as the screen shows it.
struct ConnectFieldRow {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString kind MEMBER kind CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString hint MEMBER hint CONSTANT)
    Q_PROPERTY(QString help MEMBER help CONSTANT)
    Q_PROPERTY(bool hidden MEMBER hidden CONSTANT)
    Q_PROPERTY(bool canReveal MEMBER canReveal CONSTANT)
    Q_PROPERTY(bool keyIcon MEMBER keyIcon CONSTANT)
    Q_PROPERTY(bool monospace MEMBER monospace CONSTANT)
    Q_PROPERTY(QString keyboard MEMBER keyboard CONSTANT)
    Q_PROPERTY(int minLines MEMBER minLines CONSTANT)
    Q_PROPERTY(int maxLines MEMBER maxLines CONSTANT)
    Q_PROPERTY(QStringList choices MEMBER choices CONSTANT)
    Q_PROPERTY(QString initial MEMBER initial CONSTANT)
    Q_PROPERTY(bool checked MEMBER checked CONSTANT)
    Q_PROPERTY(QString error MEMBER error CONSTANT)

public:
    QString key;
    /// The field kind's name: "text", "url", "password", "number", "multiline", "select" or "boolean".
    QString kind;
    QString label;
    QString hint;
    QString help;
    /// The value is obscured now.
    bool hidden = false;
    /// An eye button follows the input.
    bool canReveal = false;
    bool keyIcon = false;
    bool monospace = false;
    /// "url", "number", "multiline" or "text".
    QString keyboard;
    int minLines = 1;
    int maxLines = 1;
    QStringList choices;
    /// The value the control starts with: its text, or the chosen entry of a select.
    QString initial;
    bool checked = false;
    QString error;

    friend bool operator==(const ConnectFieldRow&, const ConnectFieldRow&) = default;
};

/// The form's fields, keyed by field key.
class ConnectFieldModel : public KeyedRows<ConnectFieldRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;

    void take(const QList<ConnectFieldRow>& rows)
    {
        setRows(rows);
        setLoaded(true);
    }

protected:
    QString keyOf(const ConnectFieldRow& row) const override { return row.key; }
    bool sameRow(const ConnectFieldRow& a, const ConnectFieldRow& b) const override { return a == b; }
};

/// "<label> (optional)" for an optional field whose label does not say so already.
QString connectFieldLabel(const ConnectField& field);
/// The key names a token: a secret field whose key, lower-cased, holds "token".
bool isTokenField(const ConnectField& field);
/// The field is obscured until revealed: a password or secret field that is not multi-line.
bool canHideField(const ConnectField& field);
/// The field's own check of its value; none when it passes.
std::optional<QString> checkConnectField(const ConnectField& field, const QString& value);
/// The fields of `spec` that a person may change on a connected account of `tier`, among those `named` for
/// its network: none for a hand-off account, a spec of another tier or one that signs in through the
/// browser (that is a reconnect); never a key or a password.
QStringList changeableFields(const std::optional<ConnectSpec>& spec, PlatformTier tier, const QStringList& named);
/// The account's connection settings can be changed in its form: it has changeable fields.
bool canEditConnection(const PlatformAdapter& adapter, const ConnectedAccount& account);
/// The stored account with the settings of the same account connected again: the connect's config entries
/// written over its own; its id, name, keys, creation, enabled flag and everything else as they were.
ConnectedAccount withEditedSettings(const ConnectedAccount& stored, const ConnectedAccount& connected);

/// What the form is given beside its account store and operations: the desktop it copies to.
struct ConnectFormSeams {
    /// The clipboard; none: nothing is copied.
    std::shared_ptr<DesktopActions> desktop;
};

/// The application's: the desktop PELMORA runs on.
ConnectFormSeams applicationConnectSeams();

/// The connect step of adding an account: the form one network's adapter describes for one tier, its
/// checks, and the connection that signs in, stores the keys and the account and tells the sign-in tracker.
/// A replaced account keeps its id, so that what refers to it still does.
///
/// Given the id of a connected account (`editingId`), the form changes that account's settings instead:
/// it shows only the fields its network lets a person change, filled in from what the account stored,
/// checks them as a fresh connect does (the adapter connects with the stored keys and the new answers),
/// and saves the new settings to the same account, keys untouched.
///
/// After every wait the form checks that it still exists before it touches itself; a form taken away while
/// connecting still stores the account.
class ConnectFormController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ConnectFormState)
    /// The accounts an account connected again may stand for.
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY accountsChanged REQUIRED)
    /// The workspace's account operations, whose adapters describe the form and connect.
    Q_PROPERTY(
        pelmora::AccountOperations* operations READ operations WRITE setOperations NOTIFY operationsChanged REQUIRED)
    Q_PROPERTY(QString platformId READ platformId WRITE setPlatformId NOTIFY specChanged)
    /// The tier's name ("openApi", "byokApi", "webSession", "handoff").
    Q_PROPERTY(QString tier READ tier WRITE setTier NOTIFY specChanged)
    /// The item whose window shows the toasts.
    Q_PROPERTY(QQuickItem* context READ context WRITE setContext NOTIFY contextChanged)
    /// The connected account whose settings the form changes; empty for a new account.
    Q_PROPERTY(QString editingId READ editingId WRITE setEditingId NOTIFY specChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY specChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY specChanged)
    Q_PROPERTY(QString networkName READ networkName NOTIFY specChanged)
    Q_PROPERTY(QString homePage READ homePage NOTIFY specChanged)
    Q_PROPERTY(QString intro READ intro NOTIFY specChanged)
    Q_PROPERTY(pelmora::ConnectFieldModel* fields READ fields CONSTANT)
    Q_PROPERTY(QString formError READ formError NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    /// The connection is waiting (for the server or for the person in the browser): it can be given up.
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY changed)
    Q_PROPERTY(bool usesBrowser READ usesBrowser NOTIFY changed)
    Q_PROPERTY(bool tokenPasted READ tokenPasted NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(QString actionIcon READ actionIcon NOTIFY changed)
    /// The redirect address the browser sign-in returns to; empty without one.
    Q_PROPERTY(QString redirectUri READ redirectUri NOTIFY changed)
    /// "none", "button" (only the offer to show it) or "block".
    Q_PROPERTY(QString redirectMode READ redirectMode NOTIFY changed)
    Q_PROPERTY(QString redirectNote READ redirectNote NOTIFY specChanged)
    /// The help of plans the network reports by itself; empty otherwise.
    Q_PROPERTY(QString planNote READ planNote NOTIFY specChanged)

public:
    /// A form without a network until its state is set.
    explicit ConnectFormController(QObject* parent = nullptr);
    explicit ConnectFormController(ConnectFormSeams seams, QObject* parent = nullptr);
    ~ConnectFormController() override;

    AccountStore* accounts() const { return m_accounts; }
    void setAccounts(AccountStore* accounts);
    AccountOperations* operations() const { return m_operations; }
    void setOperations(AccountOperations* operations);

    const QString& platformId() const { return m_platformId; }
    void setPlatformId(const QString& id);
    QString tier() const;
    void setTier(const QString& tier);
    QQuickItem* context() const { return m_context; }
    void setContext(QQuickItem* context);

    const QString& editingId() const { return m_editingId; }
    void setEditingId(const QString& id);
    bool editing() const { return !m_editingId.isEmpty(); }
    QString heading() const;
    QString networkName() const;
    QString homePage() const;
    QString intro() const;
    ConnectFieldModel* fields() { return &m_fields; }
    const QString& formError() const { return m_formError; }
    const QString& status() const { return m_status; }
    bool busy() const { return m_busy; }
    bool canCancel() const { return m_busy && m_cancellation && !m_storing; }
    bool usesBrowser() const;
    bool tokenPasted() const;
    QString actionLabel() const;
    QString actionIcon() const;
    QString redirectUri() const;
    QString redirectMode() const;
    QString redirectNote() const;
    QString planNote() const;

    /// The current spec; none before a network is set.
    const std::optional<ConnectSpec>& spec() const { return m_spec; }
    /// The text shown in a text field, and the values of selects and switches.
    Q_INVOKABLE QString textOf(const QString& key) const { return m_texts.value(key); }
    Q_INVOKABLE void setText(const QString& key, const QString& text);
    Q_INVOKABLE void setSelect(const QString& key, const QString& value);
    Q_INVOKABLE void setSwitch(const QString& key, bool value);
    /// The eye button.
    Q_INVOKABLE void toggleReveal(const QString& key);
    /// "Browser sign-in instead?": the redirect address stays shown.
    Q_INVOKABLE void showRedirect();
    /// Copies the redirect address and says so.
    Q_INVOKABLE void copyRedirect();
    Q_INVOKABLE void copyFormError();

    /// What the adapter receives.
    ConnectInput values() const;
    /// The primary action.
    Q_INVOKABLE QCoro::QmlTask connectAccount();
    /// Gives up the connection that is waiting: its requests and the browser sign-in end, nothing is
    /// stored, and the form is editable again with what was typed.
    Q_INVOKABLE void cancelSignIn();
    QCoro::Task<void> connectTask();
    /// The primary action of a form that changes an account's settings; `connectTask` runs it then.
    QCoro::Task<void> saveTask();
    /// What an adapter says while it connects, into the form's status line, for as long as the form waits for
    /// that connection (a connection given up may still report from the background).
    std::function<void(const QString&)> statusReporter(const CancellationSignalPtr& cancellation);

Q_SIGNALS:
    void accountsChanged();
    void operationsChanged();
    void specChanged();
    void changed();
    void contextChanged();
    /// The account is stored under this id.
    void connected(const QString& accountId);
    /// The changed settings are stored on the account of this id.
    void saved(const QString& accountId);
    /// The confirmation before an existing account's sign-in is replaced; a dismissal answers none.
    void promptRequested(pelmora::ShellPrompt* prompt);
    /// Every toast, also when no window shows it.
    void toasted(const QString& message, const QString& icon);

private:
    void rebuildSpec();
    /// The account being changed as the list holds it now; none for a new account or one that is gone.
    std::optional<ConnectedAccount> editedAccount() const;
    /// Takes the network and tier of the account being changed, once the account is known.
    void adoptEditedAccount();
    /// A field the form shows: every field, or only the changeable ones of an account's settings.
    bool shows(const ConnectField& field) const;
    void rebuildRows();
    /// Shows why the connect failed: beside a field, above the form or as a toast.
    void showFailure(const ConnectFailureView& view);
    /// The person's answers about a connected account: whether it replaces an account that stands for it
    /// (the id it takes then), and whether it is kept past a doubt the connect found.
    struct KeepAnswer {
        bool declined = false;
        /// The doubt's message, shown as a refusal of the connect would be.
        std::optional<QString> doubtDeclined;
        std::optional<QString> replacesId;
    };
    static QCoro::Task<KeepAnswer> askToKeep(
        QPointer<ConnectFormController> self, ConnectResult result, std::optional<ConnectedAccount> match);
    void edited(const QString& key);
    /// Runs every field's check; false when one fails.
    bool validate();
    std::shared_ptr<PlatformAdapter> adapter() const;
    void toast(const QString& message, const QString& icon);
    void copy(const QString& text);

    QPointer<AccountStore> m_accounts;
    QPointer<AccountOperations> m_operations;
    ConnectFormSeams m_seams;
    QString m_platformId;
    QString m_editingId;
    /// The fields a person may change on the account being changed.
    QStringList m_editable;
    PlatformTier m_tier = PlatformTier::openApi;
    QPointer<QQuickItem> m_context;
    std::optional<ConnectSpec> m_spec;
    ConnectFieldModel m_fields;
    QHash<QString, QString> m_texts;
    QHash<QString, std::optional<QString>> m_selects;
    QHash<QString, bool> m_switches;
    QSet<QString> m_revealed;
    /// The adapter's messages by field, and the fields' own checks.
    QHash<QString, QString> m_fieldErrors;
    QHash<QString, QString> m_checkErrors;
    QString m_formError;
    QString m_status;
    bool m_busy = false;
    bool m_waitsForBrowser = false;
    /// The account is being stored: too late to give up.
    bool m_storing = false;
    /// The running connection's; none when idle.
    CancellationSignalPtr m_cancellation;
    bool m_redirectShown = false;
    bool m_tokenSeen = false;
    PromptAsker m_prompts { [this](ShellPrompt* prompt) { Q_EMIT promptRequested(prompt); } };
};

} // namespace pelmora
