#include "add_account_wizard.h"

#include "adapters/adapter_registry.h"
#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/accounts/tier_texts.h"
#include "state/app_router.h"
#include "state/composer/composer_notifier.h"
#include "state/nav_history.h"
#include "state/settings_notifier.h"
#include "ui/compose/target_picker.h"
#include "util/enum_names.h"

#include <QUrl>

#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

const QString wizardPath = QStringLiteral("/accounts/add");

/// The tiers a network offers, in the order every list shows them.
QList<PlatformTier> offeredTiers(const PlatformDescriptor& descriptor)
{
    QList<PlatformTier> tiers;
    for (const PlatformTier tier :
        { PlatformTier::openApi, PlatformTier::byokApi, PlatformTier::handoff, PlatformTier::webSession }) {
        if (descriptor.supportsTier(tier))
            tiers.append(tier);
    }
    return tiers;
}

std::optional<PlatformTier> onlyTierOf(const PlatformDescriptor& descriptor)
{
    const QList<PlatformTier> tiers = offeredTiers(descriptor);
    if (tiers.size() == 1)
        return tiers.first();
    return std::nullopt;
}

QString queryText(const QVariantMap& query, const QString& key)
{
    const auto it = query.constFind(key);
    return it == query.cend() ? QString() : it->toString();
}

int stepPosition(WizardStep step)
{
    return static_cast<int>(step);
}

QString stepName(WizardStep step)
{
    switch (step) {
    case WizardStep::platform:
        return QStringLiteral("platform");
    case WizardStep::tier:
        return QStringLiteral("tier");
    case WizardStep::connect:
        return QStringLiteral("connect");
    case WizardStep::done:
        return QStringLiteral("done");
    }
    return {};
}

} // namespace

QString wizardLocation(const WizardQuery& query)
{
    if (query.isEmpty())
        return wizardPath;
    QString location = wizardPath + QLatin1Char('?');
    for (qsizetype i = 0; i < query.size(); ++i) {
        if (i > 0)
            location += QLatin1Char('&');
        location += QString::fromLatin1(QUrl::toPercentEncoding(query[i].first)) + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(query[i].second));
    }
    return location;
}

QString firstStepOf(const AdapterRegistry& registry, const QString& networkId)
{
    const std::optional<PlatformDescriptor> descriptor = registry.descriptor(networkId);
    if (!descriptor)
        throw std::logic_error("No adapter registered for platform \"" + networkId.toStdString() + "\"");
    if (const auto only = onlyTierOf(*descriptor)) {
        return wizardLocation({ { QStringLiteral("step"), QStringLiteral("connect") },
            { QStringLiteral("platform"), networkId }, { QStringLiteral("tier"), enumName(*only) } });
    }
    return wizardLocation(
        { { QStringLiteral("step"), QStringLiteral("tier") }, { QStringLiteral("platform"), networkId } });
}

WizardPlace placeOf(const QVariantMap& query, const AdapterRegistry& registry,
    const std::function<bool(const QString& accountId)>& accountStored,
    const std::optional<QString>& connectedAccountId)
{
    if (queryText(query, QStringLiteral("step")) == QLatin1String("done")) {
        const QString id = queryText(query, QStringLiteral("account"));
        if (id.isEmpty())
            return {};
        if (id != connectedAccountId && !(accountStored && accountStored(id)))
            return {};
        WizardPlace place;
        place.step = WizardStep::done;
        place.accountId = id;
        return place;
    }
    const QString platform = queryText(query, QStringLiteral("platform"));
    if (platform.isEmpty())
        return {};
    const std::optional<PlatformDescriptor> descriptor = registry.descriptor(platform);
    if (!descriptor)
        return {};
    std::optional<PlatformTier> tier = enumFromName<PlatformTier>(queryText(query, QStringLiteral("tier")));
    if (const auto only = onlyTierOf(*descriptor))
        tier = only;
    WizardPlace place;
    place.platform = platform;
    if (tier && descriptor->supportsTier(*tier)) {
        place.step = WizardStep::connect;
        place.tier = tier;
    } else {
        place.step = WizardStep::tier;
    }
    return place;
}

QString backLocationOf(const WizardPlace& place, const AdapterRegistry& registry)
{
    switch (place.step) {
    case WizardStep::platform:
        return QStringLiteral("/accounts");
    case WizardStep::tier:
    case WizardStep::done:
        return wizardPath;
    case WizardStep::connect: {
        const std::optional<PlatformDescriptor> descriptor
            = place.platform ? registry.descriptor(*place.platform) : std::nullopt;
        if (!descriptor || onlyTierOf(*descriptor))
            return wizardPath;
        return firstStepOf(registry, *place.platform);
    }
    }
    return wizardPath;
}

WizardStep shownStepOf(const WizardPlace& place, bool connectedFlag)
{
    if (connectedFlag && place.step == WizardStep::connect)
        return WizardStep::done;
    return place.step;
}

QList<StepperLabel> stepperLabels(WizardStep shown)
{
    static const QStringList keys = { QStringLiteral("platform"), QStringLiteral("tier"), QStringLiteral("connect") };
    static const QStringList texts
        = { QStringLiteral("Platform"), QStringLiteral("How to post"), QStringLiteral("Connect") };
    const bool done = shown == WizardStep::done;
    const int current = std::min(stepPosition(shown), 2);
    QList<StepperLabel> labels;
    for (int i = 0; i < 3; ++i) {
        StepperLabel label;
        label.key = keys[i];
        label.text = texts[i];
        label.highlighted = i == current && !done;
        label.check = i < current || done;
        label.number = i + 1;
        label.numberColor = i == current ? QStringLiteral("accent") : QStringLiteral("inkFaint");
        if (label.check)
            label.numberColor = QStringLiteral("success");
        label.textColor = i > current ? QStringLiteral("inkFaint") : QStringLiteral("ink");
        labels.append(label);
    }
    return labels;
}

bool takeLocationChange(WizardMemory& memory, const WizardPlace& before, const QVariantMap& beforeQuery,
    const WizardPlace& after, const QVariantMap& afterQuery)
{
    if (before.step == after.step && beforeQuery == afterQuery)
        return false;
    memory.connectedFlag = false;
    memory.forward = stepPosition(after.step) >= stepPosition(before.step);
    return true;
}

WizardDonePage donePageOf(const ConnectedAccount& account, const AdapterRegistry& registry)
{
    const std::optional<PlatformDescriptor> descriptor = registry.descriptor(account.platformId);
    WizardDonePage page;
    page.title = (descriptor ? descriptor->name : QStringLiteral("Account")) + QStringLiteral(" is connected");
    page.subtitle = account.handle && !account.handle->isEmpty() ? *account.handle : account.displayName;
    page.tier = account.tier;
    page.tierDescription = tierDescription(account.tier);
    page.anotherLabel = QStringLiteral("Another ") + (descriptor ? descriptor->name : account.platformId)
        + QStringLiteral(" account");
    if (descriptor)
        page.anotherLocation = firstStepOf(registry, account.platformId);
    return page;
}

void writePostWith(ComposerNotifier& composer, const ConnectedAccount& account, const QList<ConnectedAccount>& accounts,
    const AdapterRegistry& registry, const AppSettings& settings)
{
    const std::optional<PlatformDescriptor> descriptor = registry.descriptor(account.platformId);
    if (descriptor && descriptor->isArtPlatform()) {
        setArtworkMode(composer, accounts, registry, settings, true, account.id);
        return;
    }
    if (!composer.selectedIds().contains(account.id))
        composer.toggleAccount(account.id);
}

std::shared_ptr<AdapterRegistry> WorkspaceWizardSource::registry() const
{
    return from.operations ? from.operations->registry() : nullptr;
}

QList<ConnectedAccount> WorkspaceWizardSource::accounts() const
{
    return from.accounts ? from.accounts->accounts() : QList<ConnectedAccount>();
}

void WorkspaceWizardSource::go(const QString& location)
{
    if (from.router)
        from.router->go(location);
}

void WorkspaceWizardSource::stepBackTo(const QString& location)
{
    if (from.navHistory)
        from.navHistory->stepBackTo(location);
}

void WorkspaceWizardSource::replaceNext()
{
    if (from.navHistory)
        from.navHistory->replaceNext();
}

ComposerNotifier* WorkspaceWizardSource::composer() const
{
    return from.composer;
}

AppSettings WorkspaceWizardSource::settings() const
{
    return from.settings ? from.settings->settings() : AppSettings();
}

AddAccountWizardState::AddAccountWizardState(QObject* parent)
    : QObject(parent)
    , m_stepper(new StepperModel(this))
{
    m_place = placeFor(m_parameters);
    rebuild();
    m_waitingForState = true;
}

AccountStore* AddAccountWizardState::accounts() const
{
    return m_sources.accounts;
}

AppRouter* AddAccountWizardState::router() const
{
    return m_sources.router;
}

NavHistory* AddAccountWizardState::navHistory() const
{
    return m_sources.navHistory;
}

ComposerNotifier* AddAccountWizardState::composer() const
{
    return m_sources.composer;
}

SettingsNotifier* AddAccountWizardState::settings() const
{
    return m_sources.settings;
}

AccountOperations* AddAccountWizardState::operations() const
{
    return m_sources.operations;
}

void AddAccountWizardState::setAccounts(AccountStore* accounts)
{
    if (accounts == m_sources.accounts)
        return;
    m_sources.accounts = accounts;
    rewire();
}

void AddAccountWizardState::setRouter(AppRouter* router)
{
    if (router == m_sources.router)
        return;
    m_sources.router = router;
    rewire();
}

void AddAccountWizardState::setNavHistory(NavHistory* navHistory)
{
    if (navHistory == m_sources.navHistory)
        return;
    m_sources.navHistory = navHistory;
    rewire();
}

void AddAccountWizardState::setComposer(ComposerNotifier* composer)
{
    if (composer == m_sources.composer)
        return;
    m_sources.composer = composer;
    rewire();
}

void AddAccountWizardState::setSettings(SettingsNotifier* settings)
{
    if (settings == m_sources.settings)
        return;
    m_sources.settings = settings;
    rewire();
}

void AddAccountWizardState::setOperations(AccountOperations* operations)
{
    if (operations == m_sources.operations)
        return;
    m_sources.operations = operations;
    rewire();
}

void AddAccountWizardState::rewire()
{
    m_workspace.from = m_sources;
    if (!m_waitingForState)
        follow();
    Q_EMIT storesChanged();
}

void AddAccountWizardState::follow()
{
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (AccountStore* store = m_sources.accounts)
        m_connections.append(connect(store, &AccountStore::accountsChanged, this, &AddAccountWizardState::refresh));
    refresh();
}

void AddAccountWizardState::componentComplete()
{
    if (!std::exchange(m_waitingForState, false))
        return;
    // As if the wizard had been made over its stores and handed its parameters afterwards.
    const QVariantMap pending = std::exchange(m_parameters, {});
    m_place = placeFor(m_parameters);
    rebuild();
    follow();
    setParameters(pending);
}

AddAccountWizardState::AddAccountWizardState(AddAccountWizardSource& source, QObject* parent)
    : QObject(parent)
    , m_source(&source)
    , m_stepper(new StepperModel(this))
{
    m_place = placeFor(m_parameters);
    rebuild();
}

AddAccountWizardState::~AddAccountWizardState() = default;

std::shared_ptr<AdapterRegistry> AddAccountWizardState::registry() const
{
    auto registry = m_source->registry();
    if (!registry)
        registry = std::make_shared<AdapterRegistry>();
    return registry;
}

WizardPlace AddAccountWizardState::placeFor(const QVariantMap& query) const
{
    const QList<ConnectedAccount> accounts = m_source->accounts();
    const auto stored = [&accounts](const QString& id) { return accountById(accounts, id).has_value(); };
    const std::optional<QString> connectedId
        = m_memory.connected ? std::optional<QString>(m_memory.connected->id) : std::nullopt;
    return placeOf(query, *registry(), stored, connectedId);
}

void AddAccountWizardState::setParameters(const QVariantMap& parameters)
{
    if (parameters == m_parameters)
        return;
    if (m_waitingForState) {
        m_parameters = parameters;
        Q_EMIT parametersChanged();
        return;
    }
    const WizardPlace before = m_place;
    const QVariantMap beforeQuery = m_parameters;
    m_parameters = parameters;
    m_place = placeFor(m_parameters);
    const bool moved = takeLocationChange(m_memory, before, beforeQuery, m_place, m_parameters);
    rebuild();
    Q_EMIT parametersChanged();
    if (moved)
        Q_EMIT scrollToTop();
}

void AddAccountWizardState::setOnStage(bool onStage)
{
    if (onStage == m_onStage)
        return;
    m_onStage = onStage;
    Q_EMIT onStageChanged();
}

void AddAccountWizardState::refresh()
{
    m_place = placeFor(m_parameters);
    rebuild();
}

void AddAccountWizardState::rebuild()
{
    m_stepper->take(stepperLabels(shownStep()));
    const std::optional<ConnectedAccount> account = shownStep() == WizardStep::done ? doneAccount() : std::nullopt;
    m_done = account ? std::optional<WizardDonePage>(donePageOf(*account, *registry())) : std::nullopt;
    Q_EMIT changed();
}

QString AddAccountWizardState::step() const
{
    return stepName(shownStep());
}

QString AddAccountWizardState::platformName() const
{
    if (!m_place.platform)
        return {};
    const auto descriptor = registry()->descriptor(*m_place.platform);
    return descriptor ? descriptor->name : QString();
}

QString AddAccountWizardState::tier() const
{
    return m_place.tier ? enumName(*m_place.tier) : QString();
}

QString AddAccountWizardState::heading() const
{
    switch (shownStep()) {
    case WizardStep::platform:
        return QStringLiteral("Pick a platform");
    case WizardStep::tier:
        return QStringLiteral("How should PELMORA post to ") + platformName() + QLatin1Char('?');
    default:
        return {};
    }
}

QString AddAccountWizardState::subheading() const
{
    if (shownStep() != WizardStep::platform)
        return {};
    return QStringLiteral("Every platform works: automatically through an API, or through hand-off when the API "
                          "is closed to normal accounts.");
}

QAbstractItemModel* AddAccountWizardState::stepper() const
{
    return m_stepper;
}

std::optional<ConnectedAccount> AddAccountWizardState::doneAccount() const
{
    if (m_place.accountId) {
        const QList<ConnectedAccount> accounts = m_source->accounts();
        if (auto stored = accountById(accounts, *m_place.accountId))
            return stored;
    }
    return m_memory.connected;
}

QString AddAccountWizardState::donePlatformId() const
{
    const auto account = doneAccount();
    return account ? account->platformId : QString();
}

QString AddAccountWizardState::doneDisplayName() const
{
    const auto account = doneAccount();
    return account ? account->displayName : QString();
}

QString AddAccountWizardState::donePicture() const
{
    const auto account = doneAccount();
    return account ? account->avatarUrl.value_or(QString()) : QString();
}

QString AddAccountWizardState::doneTier() const
{
    return m_done ? enumName(m_done->tier) : QString();
}

void AddAccountWizardState::pickPlatform(const QString& networkId)
{
    const auto reg = registry();
    if (!reg->descriptor(networkId))
        return;
    m_source->go(firstStepOf(*reg, networkId));
}

void AddAccountWizardState::chooseTier(const QString& tierName)
{
    if (!m_place.platform || !enumFromName<PlatformTier>(tierName))
        return;
    m_source->go(wizardLocation({ { QStringLiteral("step"), QStringLiteral("connect") },
        { QStringLiteral("platform"), *m_place.platform }, { QStringLiteral("tier"), tierName } }));
}

void AddAccountWizardState::back()
{
    m_source->stepBackTo(backLocationOf(m_place, *registry()));
}

void AddAccountWizardState::connected(const QString& accountId)
{
    const QList<ConnectedAccount> accounts = m_source->accounts();
    std::optional<ConnectedAccount> account = accountById(accounts, accountId);
    if (!account) {
        // The store learns of the new account a moment later; until then the connect step says what it is.
        ConnectedAccount fresh;
        fresh.id = accountId;
        fresh.platformId = m_place.platform.value_or(QString());
        fresh.tier = m_place.tier.value_or(PlatformTier::openApi);
        account = fresh;
    }
    m_memory.connected = account;
    if (m_onStage) {
        m_source->replaceNext();
        m_source->go(wizardLocation(
            { { QStringLiteral("step"), QStringLiteral("done") }, { QStringLiteral("account"), accountId } }));
        return;
    }
    m_memory.connectedFlag = true;
    rebuild();
}

void AddAccountWizardState::writePost()
{
    const auto account = doneAccount();
    ComposerNotifier* composer = m_source->composer();
    if (account && composer) {
        const QList<ConnectedAccount> accounts = m_source->accounts();
        writePostWith(*composer, *account, accounts, *registry(), m_source->settings());
    }
    m_source->go(QStringLiteral("/compose"));
}

void AddAccountWizardState::addAnother()
{
    m_source->go(wizardPath);
}

void AddAccountWizardState::anotherOnNetwork()
{
    if (m_done && !m_done->anotherLocation.isEmpty())
        m_source->go(m_done->anotherLocation);
}

} // namespace pelmora

#include "moc_add_account_wizard.cpp"
