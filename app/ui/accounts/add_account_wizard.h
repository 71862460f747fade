#pragma once

#include "model/connected_account.h"
#include "model/platform_descriptor.h"
#include "settings/app_settings.h"
#include "state/keyed_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

Q_MOC_INCLUDE("state/account_store.h")
Q_MOC_INCLUDE("state/app_router.h")
Q_MOC_INCLUDE("state/composer/composer_notifier.h")
Q_MOC_INCLUDE("state/nav_history.h")
Q_MOC_INCLUDE("state/settings_notifier.h")
Q_MOC_INCLUDE("state/accounts/account_operations.h")

namespace pelmora {

class AccountStore;
class AppRouter;
class NavHistory;
class SettingsNotifier;
class AccountOperations;
class AdapterRegistry;
class ComposerNotifier;

/// The wizard's steps, in the order the person walks them.
enum class WizardStep { platform, tier, connect, done };

/// The query keys of a wizard location, in the order they were put in.
using WizardQuery = QList<std::pair<QString, QString>>;

/// Where the wizard stands, read from its location's query alone.
struct WizardPlace {
    std::optional<QString> accountId;
    std::optional<QString> platform;
    WizardStep step = WizardStep::platform;
    std::optional<PlatformTier> tier;

    friend bool operator==(const WizardPlace&, const WizardPlace&) = default;
};

/// "/accounts/add" with the keys as its query in their order; without a query when there are none.
QString wizardLocation(const WizardQuery& query);

/// The location right after picking a registered network: its connect step when it offers one tier, else
/// its tier step. Throws std::logic_error for a network that is not registered.
QString firstStepOf(const AdapterRegistry& registry, const QString& networkId);

/// The place a query names. `accountStored` says whether an account with that id is stored now;
/// `connectedAccountId` is the account this screen connected last, if any.
WizardPlace placeOf(const QVariantMap& query, const AdapterRegistry& registry,
    const std::function<bool(const QString& accountId)>& accountStored,
    const std::optional<QString>& connectedAccountId);

/// Where the wizard's Back button leads from a place.
QString backLocationOf(const WizardPlace& place, const AdapterRegistry& registry);

/// The step that shows: done in place of connect once the connection finished off screen.
WizardStep shownStepOf(const WizardPlace& place, bool connectedFlag);

/// One label of the stepper above the wizard.
struct StepperLabel {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(bool highlighted MEMBER highlighted CONSTANT)
    Q_PROPERTY(bool check MEMBER check CONSTANT)
    Q_PROPERTY(int number MEMBER number CONSTANT)
    Q_PROPERTY(QString numberColor MEMBER numberColor CONSTANT)
    Q_PROPERTY(QString textColor MEMBER textColor CONSTANT)

public:
    QString key;
    QString text;
    /// Sits on the accent pill: the current label while the wizard is not done.
    bool highlighted = false;
    bool check = false;
    int number = 0;
    /// Palette tokens of the number and of the text.
    QString numberColor;
    QString textColor;

    friend bool operator==(const StepperLabel&, const StepperLabel&) = default;
};
QList<StepperLabel> stepperLabels(WizardStep shown);

/// What the screen remembers between locations: the account it connected, whether the connect step is to
/// show as done, and the direction of the last step change.
struct WizardMemory {
    std::optional<ConnectedAccount> connected;
    bool connectedFlag = false;
    bool forward = true;
};

/// Takes a change of location; false when the step and the query stayed the same (nothing happens),
/// true when the page is to scroll to its top.
bool takeLocationChange(WizardMemory& memory, const WizardPlace& before, const QVariantMap& beforeQuery,
    const WizardPlace& after, const QVariantMap& afterQuery);

/// The done page of a connected account.
struct WizardDonePage {
    QString title;
    QString subtitle;
    PlatformTier tier = PlatformTier::openApi;
    QString tierDescription;
    QString anotherLabel;
    /// The first step of another account on the same network; empty when it is no longer registered.
    QString anotherLocation;
};
WizardDonePage donePageOf(const ConnectedAccount& account, const AdapterRegistry& registry);

/// "Write a post" for a fresh account: artwork mode with the account for an art site, else the account
/// joins the selection unless it is in it already.
void writePostWith(ComposerNotifier& composer, const ConnectedAccount& account, const QList<ConnectedAccount>& accounts,
    const AdapterRegistry& registry, const AppSettings& settings);

/// What the wizard reads, and the navigation it asks for.
class AddAccountWizardSource {
public:
    virtual ~AddAccountWizardSource() = default;
    /// None while no workspace is open.
    virtual std::shared_ptr<AdapterRegistry> registry() const = 0;
    virtual QList<ConnectedAccount> accounts() const = 0;
    virtual void go(const QString& location) = 0;
    /// Back one step when the previous entry is `location`, else straight there.
    virtual void stepBackTo(const QString& location) = 0;
    /// The next location replaces the present one in the history.
    virtual void replaceNext() = 0;
    virtual ComposerNotifier* composer() const = 0;
    virtual AppSettings settings() const = 0;
};

/// The workspace's stores and account operations the wizard reads and follows; each is none until it is given.
struct AddAccountWizardSources {
    QPointer<AccountStore> accounts;
    QPointer<AppRouter> router;
    QPointer<NavHistory> navHistory;
    QPointer<ComposerNotifier> composer;
    QPointer<SettingsNotifier> settings;
    QPointer<AccountOperations> operations;
};

/// The workspace's, over its stores and account operations.
class WorkspaceWizardSource final : public AddAccountWizardSource {
public:
    AddAccountWizardSources from;

    std::shared_ptr<AdapterRegistry> registry() const override;
    QList<ConnectedAccount> accounts() const override;
    void go(const QString& location) override;
    void stepBackTo(const QString& location) override;
    void replaceNext() override;
    ComposerNotifier* composer() const override;
    AppSettings settings() const override;
};

/// The stepper's three labels.
class StepperModel : public KeyedRows<StepperLabel> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    void take(const QList<StepperLabel>& labels) { setRows(labels); }

protected:
    QString keyOf(const StepperLabel& row) const override { return row.key; }
    bool sameRow(const StepperLabel& a, const StepperLabel& b) const override { return a == b; }
};

/// The add-account wizard's state; the screen's QML makes one, hands it the route's query and binds the rest.
class AddAccountWizardState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    /// The workspace's stores and account operations, whose accounts and registry the wizard reads; QML binds them from
    /// AppState. Made by QML, the wizard takes its route's parameters once they are all bound.
    Q_PROPERTY(pelmora::AccountStore* accounts READ accounts WRITE setAccounts NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::AppRouter* router READ router WRITE setRouter NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::NavHistory* navHistory READ navHistory WRITE setNavHistory NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY storesChanged REQUIRED)
    Q_PROPERTY(pelmora::AccountOperations* operations READ operations WRITE setOperations NOTIFY storesChanged REQUIRED)
    /// The query of the current location.
    Q_PROPERTY(QVariantMap parameters READ parameters WRITE setParameters NOTIFY parametersChanged)
    /// Whether the screen is on stage (a hidden section of the shell is not).
    Q_PROPERTY(bool onStage READ onStage WRITE setOnStage NOTIFY onStageChanged)
    /// "platform", "tier", "connect" or "done".
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(bool forward READ forward NOTIFY changed)
    Q_PROPERTY(QString platformId READ platformId NOTIFY changed)
    Q_PROPERTY(QString platformName READ platformName NOTIFY changed)
    /// The tier of the connect step, by name.
    Q_PROPERTY(QString tier READ tier NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString subheading READ subheading NOTIFY changed)
    Q_PROPERTY(double maxContentWidth READ maxContentWidth NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel* stepper READ stepper CONSTANT)

    // The done page.
    Q_PROPERTY(QString donePlatformId READ donePlatformId NOTIFY changed)
    Q_PROPERTY(QString doneDisplayName READ doneDisplayName NOTIFY changed)
    Q_PROPERTY(QString donePicture READ donePicture NOTIFY changed)
    Q_PROPERTY(QString doneTitle READ doneTitle NOTIFY changed)
    Q_PROPERTY(QString doneSubtitle READ doneSubtitle NOTIFY changed)
    Q_PROPERTY(QString doneTier READ doneTier NOTIFY changed)
    Q_PROPERTY(QString doneTierDescription READ doneTierDescription NOTIFY changed)
    Q_PROPERTY(QString anotherLabel READ anotherLabel NOTIFY changed)

public:
    /// Idle until QML has bound its stores.
    explicit AddAccountWizardState(QObject* parent = nullptr);
    /// Reads `source`, which outlives the wizard, in place of the stores.
    explicit AddAccountWizardState(AddAccountWizardSource& source, QObject* parent = nullptr);
    ~AddAccountWizardState() override;

    AccountStore* accounts() const;
    void setAccounts(AccountStore* accounts);
    AppRouter* router() const;
    void setRouter(AppRouter* router);
    NavHistory* navHistory() const;
    void setNavHistory(NavHistory* navHistory);
    ComposerNotifier* composer() const;
    void setComposer(ComposerNotifier* composer);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    AccountOperations* operations() const;
    void setOperations(AccountOperations* operations);

    void classBegin() override { }
    void componentComplete() override;

    const QVariantMap& parameters() const { return m_parameters; }
    void setParameters(const QVariantMap& parameters);
    bool onStage() const { return m_onStage; }
    void setOnStage(bool onStage);

    const WizardPlace& place() const { return m_place; }
    WizardStep shownStep() const { return shownStepOf(m_place, m_memory.connectedFlag); }
    const WizardMemory& memory() const { return m_memory; }
    QString step() const;
    bool forward() const { return m_memory.forward; }
    QString platformId() const { return m_place.platform.value_or(QString()); }
    QString platformName() const;
    QString tier() const;
    QString heading() const;
    QString subheading() const;
    double maxContentWidth() const { return shownStep() == WizardStep::platform ? 1100 : 760; }
    QAbstractItemModel* stepper() const;
    /// The account of the done page: the stored one when it exists, else the one this screen connected.
    std::optional<ConnectedAccount> doneAccount() const;
    QString donePlatformId() const;
    QString doneDisplayName() const;
    QString donePicture() const;
    QString doneTitle() const { return m_done ? m_done->title : QString(); }
    QString doneSubtitle() const { return m_done ? m_done->subtitle : QString(); }
    QString doneTier() const;
    QString doneTierDescription() const { return m_done ? m_done->tierDescription : QString(); }
    QString anotherLabel() const { return m_done ? m_done->anotherLabel : QString(); }

    /// A network was picked on the first step.
    Q_INVOKABLE void pickPlatform(const QString& networkId);
    /// A tier (by name) was chosen on the tier step.
    Q_INVOKABLE void chooseTier(const QString& tierName);
    /// The Back button.
    Q_INVOKABLE void back();
    /// The connect form stored an account on the network and tier of the connect step.
    Q_INVOKABLE void connected(const QString& accountId);
    /// The done page's actions.
    Q_INVOKABLE void writePost();
    Q_INVOKABLE void addAnother();
    Q_INVOKABLE void anotherOnNetwork();
    /// Reads the accounts and the registry again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void storesChanged();
    void parametersChanged();
    void onStageChanged();
    void changed();
    /// The location changed to another step or query: the page goes back to its top.
    void scrollToTop();

private:
    WizardPlace placeFor(const QVariantMap& query) const;
    std::shared_ptr<AdapterRegistry> registry() const;
    void rebuild();
    void rewire();
    void follow();

    AddAccountWizardSources m_sources;
    // Made by QML and its stores not all bound yet: the route's parameters wait for them.
    bool m_waitingForState = false;
    WorkspaceWizardSource m_workspace;
    AddAccountWizardSource* m_source = &m_workspace;
    QVariantMap m_parameters;
    bool m_onStage = true;
    WizardPlace m_place;
    WizardMemory m_memory;
    std::optional<WizardDonePage> m_done;
    StepperModel* m_stepper;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace pelmora
