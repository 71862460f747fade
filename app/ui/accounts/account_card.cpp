#include "account_card.h"

#include "adapters/adapter_registry.h"
#include "adapters/platform_adapter.h"
#include "model/publish_result.h"
#include "signin/sign_in_status.h"
#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/app_router.h"
#include "state/composer/artwork_targets.h"
#include "state/composer/composer_notifier.h"
#include "state/desktop/desktop_actions.h"
#include "state/post_store.h"
#include "state/signin/sign_in_views.h"
#include "state/signin/sign_in_watch.h"
#include "state/signin/subscription_card_line.h"
#include "ui/accounts/connect_form.h"
#include "ui/shell/shell_prompt.h"
#include "util/enum_names.h"
#include "util/exceptions.h"
#include "widgets/toast_host.h"

#include <QUrl>

#include <chrono>

namespace pelmora {

namespace {

QString urgencyName(SignInUrgency urgency)
{
    switch (urgency) {
    case SignInUrgency::calm:
        return QStringLiteral("calm");
    case SignInUrgency::soon:
        return QStringLiteral("soon");
    case SignInUrgency::ended:
        return QStringLiteral("ended");
    }
    return QStringLiteral("calm");
}

QVariantMap menuItem(const QString& value, const QString& label, bool danger = false)
{
    return { { QStringLiteral("value"), value }, { QStringLiteral("label"), label },
        { QStringLiteral("danger"), danger } };
}

} // namespace

QString networkNameOf(const AdapterRegistry& registry, const ConnectedAccount& account)
{
    if (const auto descriptor = registry.descriptor(account.platformId))
        return descriptor->name;
    return account.platformId;
}

QString includeToggleLabel(const AdapterRegistry& registry, const ConnectedAccount& account)
{
    return isArtAccount(registry, account) ? QStringLiteral("Include in new artwork posts")
                                           : QStringLiteral("Include in new posts");
}

DisconnectQuestion disconnectQuestion(const QString& networkName, const ConnectedAccount& account)
{
    const QString who = account.handle && !account.handle->isEmpty() ? *account.handle : account.displayName;
    return { QStringLiteral("Disconnect %1?").arg(networkName),
        QStringLiteral("PELMORA forgets %1 and its keys on this device. Posts already published stay online. "
                       "You can connect it again any time.")
            .arg(who) };
}

QString disconnectedMessage(const QString& networkName, int held)
{
    if (held <= 0)
        return networkName + QStringLiteral(" disconnected");
    const bool one = held == 1;
    return QStringLiteral("%1 disconnected. %2 scheduled %3 still held there; delete %4 on %1.")
        .arg(networkName)
        .arg(held)
        .arg(one ? QStringLiteral("post is") : QStringLiteral("posts are"),
            one ? QStringLiteral("it") : QStringLiteral("them"));
}

QString askPlanValue()
{
    return QChar(u'\0') + QStringLiteral("ask");
}

AccountCardController::AccountCardController(QObject* parent)
    : AccountCardController(applicationAccountsSeams(), parent)
{ }

void AccountCardController::setAccounts(AccountStore* accounts)
{
    if (accounts == m_sources.accounts)
        return;
    m_sources.accounts = accounts;
    rewire();
}

void AccountCardController::setSettings(SettingsNotifier* settings)
{
    if (settings == m_sources.settings)
        return;
    m_sources.settings = settings;
    rewire();
}

void AccountCardController::setPosts(PostStore* posts)
{
    if (posts == m_posts)
        return;
    m_posts = posts;
    rewire();
}

void AccountCardController::setSignIn(SignInWatch* signIn)
{
    if (signIn == m_sources.signIn)
        return;
    m_sources.signIn = signIn;
    rewire();
}

void AccountCardController::setComposer(ComposerNotifier* composer)
{
    if (composer == m_sources.composer)
        return;
    m_sources.composer = composer;
    rewire();
}

void AccountCardController::setRouter(AppRouter* router)
{
    if (router == m_sources.router)
        return;
    m_sources.router = router;
    rewire();
}

void AccountCardController::setOperations(AccountOperations* operations)
{
    if (operations == m_sources.operations)
        return;
    m_sources.operations = operations;
    rewire();
}

void AccountCardController::rewire()
{
    for (const auto& c : m_watches)
        disconnect(c);
    m_watches.clear();
    Q_EMIT storesChanged();
    refresh();
    auto rebuild = [this] { Q_EMIT changed(); };
    if (AccountStore* store = m_sources.accounts)
        m_watches.append(connect(store, &AccountStore::accountsChanged, this, &AccountCardController::refresh));
    if (SettingsNotifier* settings = m_sources.settings)
        m_watches.append(connect(settings, &SettingsNotifier::settingsChanged, this, rebuild));
    if (PostStore* posts = m_posts)
        m_watches.append(connect(posts, &PostStore::postsChanged, this, &AccountCardController::refresh));
    if (SignInWatch* signIn = m_sources.signIn) {
        m_watches.append(connect(signIn, &SignInWatch::statusesChanged, this, &AccountCardController::refresh));
        // The sign-in line's words count down by the minute.
        m_watches.append(connect(signIn, &SignInWatch::minuteChanged, this, rebuild));
    }
}

AccountCardController::AccountCardController(AccountsSeams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
{ }

AccountCardController::~AccountCardController()
{
    for (const auto& c : m_watches)
        disconnect(c);
}

void AccountCardController::setAccountId(const QString& id)
{
    if (id == m_accountId)
        return;
    m_accountId = id;
    m_quota.clear();
    m_signIn.reset();
    Q_EMIT accountIdChanged();
    refresh();
}

void AccountCardController::setContext(QQuickItem* context)
{
    if (context == m_context)
        return;
    m_context = context;
    Q_EMIT contextChanged();
}

std::optional<ConnectedAccount> AccountCardController::account() const
{
    if (m_accountId.isEmpty())
        return std::nullopt;
    return accountById(accountsIn(m_sources), m_accountId);
}

std::shared_ptr<AdapterRegistry> AccountCardController::registry() const
{
    std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_sources.operations);
    return operations ? operations->registry() : nullptr;
}

QString AccountCardController::displayName() const
{
    const auto a = account();
    return a ? a->displayName : QString();
}

QString AccountCardController::handle() const
{
    const auto a = account();
    if (!a || !a->handle)
        return {};
    // Some networks name the account "Name (@handle)" or by the handle alone: the handle shows once.
    if (a->displayName.contains(*a->handle, Qt::CaseInsensitive))
        return {};
    return *a->handle;
}

QString AccountCardController::platformId() const
{
    const auto a = account();
    return a ? a->platformId : QString();
}

QString AccountCardController::avatarUrl() const
{
    const auto a = account();
    return a ? a->avatarUrl.value_or(QString()) : QString();
}

QString AccountCardController::tier() const
{
    const auto a = account();
    return a ? enumName(a->tier) : QString();
}

QString AccountCardController::networkName() const
{
    const auto a = account();
    const auto r = registry();
    if (!a)
        return {};
    return r ? networkNameOf(*r, *a) : a->platformId;
}

bool AccountCardController::accountEnabled() const
{
    const auto a = account();
    return a && a->enabled;
}

QString AccountCardController::lastError() const
{
    const auto a = account();
    return a ? a->lastError.value_or(QString()) : QString();
}

QString AccountCardController::includeLabel() const
{
    const auto a = account();
    const auto r = registry();
    return a && r ? includeToggleLabel(*r, *a) : QStringLiteral("Include in new posts");
}

bool AccountCardController::includeValue() const
{
    const auto a = account();
    const auto r = registry();
    if (!a || !r || !a->enabled)
        return false;
    return includedInNewPosts(accountsIn(m_sources), *r, settingsIn(m_sources), *a);
}

QVariantList AccountCardController::quotaMeters() const
{
    const auto a = account();
    QVariantList meters;
    if (!a || a->tier == PlatformTier::handoff)
        return meters;
    for (const QuotaStatus& status : m_quota.mid(0, 2)) {
        meters.append(QVariantMap { { QStringLiteral("ruleId"), status.rule.id },
            { QStringLiteral("used"), static_cast<qlonglong>(status.used) },
            { QStringLiteral("limit"), static_cast<qlonglong>(status.limit) },
            { QStringLiteral("windowSeconds"),
                static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(status.rule.window).count()) } });
    }
    return meters;
}

QString AccountCardController::signInText() const
{
    const auto a = account();
    const auto r = registry();
    if (!a || !r || !m_signIn)
        return {};
    const auto adapter = r->byId(a->platformId);
    if (!adapter)
        return {};
    return signInCardLine(*m_signIn, adapter->signInPolicyFor(*a), nowIn(m_sources, m_seams)).value_or(QString());
}

QString AccountCardController::signInUrgency() const
{
    if (!m_signIn)
        return QStringLiteral("calm");
    return urgencyName(signInUrgencyOf(*m_signIn, nowIn(m_sources, m_seams)));
}

QVariantList AccountCardController::menuItems() const
{
    const auto a = account();
    QVariantList items { menuItem(QStringLiteral("add"), QStringLiteral("Add another account")),
        menuItem(QStringLiteral("guide"), QStringLiteral("Setup guide")) };
    if (a && a->profileUrl && !a->profileUrl->isEmpty())
        items.append(menuItem(QStringLiteral("copyLink"), QStringLiteral("Copy profile link")));
    const auto r = registry();
    const auto adapter = a && r ? r->byId(a->platformId) : nullptr;
    if (adapter && canEditConnection(*adapter, *a))
        items.append(menuItem(QStringLiteral("edit"), QStringLiteral("Edit connection")));
    items.append(menuItem(QStringLiteral("disconnect"), QStringLiteral("Disconnect"), true));
    return items;
}

bool AccountCardController::planShown() const
{
    const auto a = account();
    const auto r = registry();
    if (!a || !r)
        return false;
    const auto adapter = r->byId(a->platformId);
    return adapter && adapter->subscriptionPlansFor(a->tier) && adapter->subscriptionTierOf(*a);
}

QString AccountCardController::planId() const
{
    if (!planShown())
        return {};
    return registry()->byId(platformId())->subscriptionTierOf(*account())->id;
}

QString AccountCardController::planName() const
{
    if (!planShown())
        return {};
    return registry()->byId(platformId())->subscriptionTierOf(*account())->name;
}

QString AccountCardController::planLine() const
{
    if (!planShown())
        return {};
    return subscriptionCardLine(registry()->byId(platformId()).get(), *account());
}

QString AccountCardController::sourceName() const
{
    const auto a = account();
    const auto r = registry();
    if (!a || !r)
        return {};
    const auto adapter = r->byId(a->platformId);
    const auto plans = adapter ? adapter->subscriptionPlansFor(a->tier) : std::nullopt;
    return plans && plans->detectedBy ? *plans->detectedBy : networkNameOf(*r, *a);
}

QVariantList AccountCardController::planItems() const
{
    QVariantList items;
    if (!planShown())
        return items;
    const ConnectedAccount a = *account();
    const auto adapter = registry()->byId(a.platformId);
    const SubscriptionPlans plans = *adapter->subscriptionPlansFor(a.tier);
    const QString current = adapter->subscriptionTierOf(a)->id;
    for (const SubscriptionTier& plan : plans.tiers) {
        items.append(QVariantMap { { QStringLiteral("value"), plan.id }, { QStringLiteral("label"), plan.name },
            { QStringLiteral("checked"), plan.id == current }, { QStringLiteral("dividerBefore"), false } });
    }
    const bool demo = m_sources.operations && m_sources.operations->demo();
    if (adapter->canReadSubscriptionTier(a) && !demo) {
        items.append(QVariantMap { { QStringLiteral("value"), askPlanValue() },
            { QStringLiteral("label"), QStringLiteral("Ask %1 again (one profile read)").arg(sourceName()) },
            { QStringLiteral("checked"), false }, { QStringLiteral("dividerBefore"), true } });
    }
    return items;
}

void AccountCardController::refresh()
{
    Q_EMIT changed();
    load();
}

QCoro::Task<void> AccountCardController::load()
{
    QPointer<AccountCardController> self(this);
    const int load = ++m_loads;
    const auto a = account();
    if (!a)
        co_return;
    SignInStatusPtr signIn;
    QList<QuotaStatus> quota;
    const AccountsSources sources = m_sources;
    try {
        {
            auto reading = signInStatusesIn(sources);
            const SignInStatusMap statuses = co_await std::move(reading);
            signIn = statuses.value(a->id).value_or(nullptr);
        }
        if (!self)
            co_return;
        const std::shared_ptr<AccountOperations> operations = AccountOperations::held(sources.operations);
        if (a->tier != PlatformTier::handoff && operations) {
            auto reading = operations->quotaStatuses(a->id, accountsIn(sources));
            quota = co_await std::move(reading);
        }
    } catch (const std::exception&) {
        // A store that cannot be read leaves the card without these lines until its next change.
    }
    // A later load, or a card for another account, has the newer answer.
    if (!self || load != m_loads)
        co_return;
    m_signIn = std::move(signIn);
    m_quota = std::move(quota);
    Q_EMIT changed();
}

void AccountCardController::setPlanBusy(bool busy)
{
    if (busy == m_planBusy)
        return;
    m_planBusy = busy;
    Q_EMIT planBusyChanged();
}

void AccountCardController::toast(const QString& message, const QString& icon)
{
    Q_EMIT toasted(message, icon);
    if (ToastHost* host = m_context ? ToastHost::of(m_context) : nullptr)
        host->showToast(message, icon, {}, {}, std::nullopt);
}

QCoro::QmlTask AccountCardController::setIncluded(bool included)
{
    return setIncludedTask(included);
}

QCoro::Task<void> AccountCardController::setIncludedTask(bool included)
{
    QPointer<AccountCardController> self(this);
    const auto a = account();
    const auto r = registry();
    if (!a || !r || !a->enabled || !m_sources.settings)
        co_return;
    const QList<ConnectedAccount> accounts = accountsIn(m_sources);
    try {
        auto saving = updateSettingsIn(m_sources, [=](const AppSettings& current) {
            AppSettings next = current;
            next.defaultTargetIds = defaultTargetIdsWith(accounts, *r, current, *a, included);
            return next;
        });
        co_await std::move(saving);
    } catch (const std::exception&) {
        if (self)
            self->toast(exceptionMessage(std::current_exception()), QStringLiteral("error"));
        co_return;
    }
    if (self)
        Q_EMIT self->changed();
}

QCoro::QmlTask AccountCardController::setAccountEnabled(bool enabled)
{
    return setAccountEnabledTask(enabled);
}

QCoro::Task<void> AccountCardController::setAccountEnabledTask(bool enabled)
{
    QPointer<AccountCardController> self(this);
    const auto a = account();
    std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_sources.operations);
    if (!a || !operations || a->enabled == enabled)
        co_return;
    const AccountsSources sources = m_sources;
    try {
        auto saving = operations->save(a->copyWith({ .enabled = enabled }));
        co_await std::move(saving);
    } catch (const std::exception&) {
        if (self)
            self->toast(exceptionMessage(std::current_exception()), QStringLiteral("error"));
        co_return;
    }
    if (!enabled) {
        if (ComposerNotifier* composer = sources.composer.data()) {
            if (composer->selectedIds().contains(a->id))
                composer->toggleAccount(a->id);
        }
    }
}

void AccountCardController::menuChosen(const QString& value)
{
    const auto a = account();
    if (!a)
        return;
    if (value == QStringLiteral("add")) {
        if (m_sources.router)
            m_sources.router->go(QStringLiteral("/accounts") + QStringLiteral("/add?platform=") + a->platformId);
    } else if (value == QStringLiteral("guide")) {
        Q_EMIT guideRequested(a->platformId);
    } else if (value == QStringLiteral("copyLink")) {
        if (!a->profileUrl || a->profileUrl->isEmpty())
            return;
        if (m_seams.desktop)
            m_seams.desktop->copyText(*a->profileUrl);
        toast(QStringLiteral("Profile link copied"), QStringLiteral("check"));
    } else if (value == QStringLiteral("edit")) {
        if (m_sources.router)
            m_sources.router->go(
                QStringLiteral("/accounts/edit?account=") + QString::fromLatin1(QUrl::toPercentEncoding(a->id)));
    } else if (value == QStringLiteral("disconnect")) {
        disconnectAccount();
    }
}

QCoro::QmlTask AccountCardController::disconnectAccount()
{
    return disconnectAccountTask();
}

QCoro::Task<void> AccountCardController::disconnectAccountTask()
{
    QPointer<AccountCardController> self(this);
    const auto found = account();
    std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_sources.operations);
    if (!found || !operations)
        co_return;
    const ConnectedAccount account = *found;
    const AccountsSources sources = m_sources;
    const QString name = networkNameOf(*operations->registry(), account);

    const DisconnectQuestion question = disconnectQuestion(name, account);
    auto asking = m_prompts.confirm({ .title = question.title,
        .message = question.body,
        .confirmLabel = QStringLiteral("Disconnect"),
        .cancelLabel = QStringLiteral("Cancel"),
        .destructive = true });
    if (!co_await std::move(asking))
        co_return;

    // Copies the network holds for later go first; a failure to list or release them stops here, before
    // anything is deleted.
    int held = 0;
    try {
        auto releasing = operations->releaseHeldCopies(account.id);
        held = co_await std::move(releasing);
    } catch (const std::exception&) {
        if (self)
            self->toast(
                QStringLiteral("Could not disconnect %1: %2").arg(name, exceptionMessage(std::current_exception())),
                QStringLiteral("error"));
        co_return;
    }

    // The network's own sign-out is a courtesy: the account goes whatever it does. A failure the adapter
    // worded for the person (a token it could not revoke) is told beside the disconnect.
    std::optional<QString> signOutFailure;
    try {
        auto signingOut = operations->signOut(account);
        co_await std::move(signingOut);
    } catch (const AdapterException& e) {
        signOutFailure = e.error().message;
    } catch (...) { }

    try {
        auto forgetting = operations->forget(account.id);
        co_await std::move(forgetting);

        const AppSettings settings = settingsIn(sources);
        if (settings.defaultTargetIds.contains(account.id)) {
            auto saving = updateSettingsIn(sources, [id = account.id](const AppSettings& current) {
                AppSettings next = current;
                next.defaultTargetIds.removeAll(id);
                return next;
            });
            co_await std::move(saving);
        }
        if (settingsIn(sources).defaultPlacements.contains(account.id)) {
            auto saving = updateSettingsIn(sources, [id = account.id](const AppSettings& current) {
                AppSettings next = current;
                next.defaultPlacements.take(id);
                return next;
            });
            co_await std::move(saving);
        }
        if (ComposerNotifier* composer = sources.composer.data()) {
            if (composer->selectedIds().contains(account.id))
                composer->toggleAccount(account.id);
        }
    } catch (const std::exception&) {
        if (self)
            self->toast(
                QStringLiteral("Could not disconnect %1: %2").arg(name, exceptionMessage(std::current_exception())),
                QStringLiteral("error"));
        co_return;
    }

    if (!self)
        co_return;
    if (signOutFailure) {
        const QString said = disconnectedMessage(name, held);
        self->toast(said + (said.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) + *signOutFailure,
            QStringLiteral("warning"));
        co_return;
    }
    self->toast(disconnectedMessage(name, held), held == 0 ? QStringLiteral("check") : QStringLiteral("warning"));
}

QCoro::QmlTask AccountCardController::choosePlan(const QString& value)
{
    return choosePlanTask(value);
}

QCoro::Task<void> AccountCardController::choosePlanTask(QString value)
{
    QPointer<AccountCardController> self(this);
    const auto found = account();
    std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_sources.operations);
    if (!found || !operations || m_planBusy)
        co_return;
    const ConnectedAccount account = *found;
    const auto adapter = operations->registry()->byId(account.platformId);
    const auto plans = adapter ? adapter->subscriptionPlansFor(account.tier) : std::nullopt;
    if (!plans)
        co_return;

    if (value != askPlanValue()) {
        if (!plans->tierWithId(value))
            co_return;
        auto saving = operations->save(adapter->withSubscriptionTier(account, value));
        co_await std::move(saving);
        co_return;
    }

    const bool demo = m_sources.operations && m_sources.operations->demo();
    if (!adapter->canReadSubscriptionTier(account) || demo)
        co_return;
    const QString source = sourceName();
    const Clock clock = [sources = m_sources, seams = m_seams] { return nowIn(sources, seams); };
    setPlanBusy(true);
    std::optional<SubscriptionTier> answer;
    try {
        auto asking = operations->askPlan(account);
        answer = co_await std::move(asking);
        if (answer) {
            auto saving = operations->save(
                adapter->withSubscriptionTier(account, answer->id, clock(), SubscriptionSource::detected));
            co_await std::move(saving);
        }
    } catch (const AdapterException& e) {
        if (self) {
            self->setPlanBusy(false);
            self->toast(QStringLiteral("Could not ask %1: %2").arg(source, e.message()), QStringLiteral("error"));
        }
        co_return;
    } catch (...) {
        if (self)
            self->setPlanBusy(false);
        throw;
    }
    if (!self)
        co_return;
    self->setPlanBusy(false);
    if (answer)
        self->toast(QStringLiteral("%1 says this account has %2.").arg(source, answer->name), QStringLiteral("check"));
    else
        self->toast(QStringLiteral("%1 did not say which plan this account has. Nothing changed.").arg(source),
            QStringLiteral("info"));
}

} // namespace pelmora

#include "moc_account_card.cpp"
