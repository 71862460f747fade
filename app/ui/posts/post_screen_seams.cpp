#include "post_screen_seams.h"

#include "adapters/adapter_registry.h"
#include "platform/url_opener.h"
#include "state/account_store.h"
#include "state/app_router.h"
#include "state/nav_history.h"
#include "state/post_store.h"
#include "state/posts/post_reading.h"
#include "state/refresh_tick.h"
#include "state/run/publish_run_state.h"
#include "state/settings_notifier.h"
#include "state/signin/sign_in_risks.h"
#include "state/signin/sign_in_watch.h"
#include "ui/compose/open_in_composer.h"
#include "widgets/periodic.h"
#include "widgets/system_desktop.h"
#include "widgets/toast_host.h"

#include <utility>

namespace pelmora {

PostScreenSeams applicationPostScreenSeams()
{
    PostScreenSeams s;
    s.desktop = systemDesktop();
    // Components wait on the components' delay, which tests of real windows run on virtual time.
    s.delay = componentDelay();
    return s;
}

PostScreenController::PostScreenController(PostScreenSeams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
{ }

PostScreenController::~PostScreenController() = default;

template<typename Store> void PostScreenController::hold(QPointer<Store>& held, Store* store)
{
    if (holdStore(held, store))
        storesArrived();
}

std::optional<QList<PostPtr>> PostScreenController::loadedPosts() const
{
    if (!m_stores.posts || !m_stores.posts->loaded())
        return std::nullopt;
    return m_stores.posts->posts();
}

PostPtr PostScreenController::postById(const QString& postId) const
{
    return m_stores.posts ? m_stores.posts->postById(postId) : nullptr;
}

QList<ConnectedAccount> PostScreenController::accountList() const
{
    return m_stores.accounts ? m_stores.accounts->accounts() : QList<ConnectedAccount>();
}

std::optional<ConnectedAccount> PostScreenController::accountById(const QString& accountId) const
{
    return m_stores.accounts ? m_stores.accounts->accountById(accountId) : std::nullopt;
}

AppSettings PostScreenController::currentSettings() const
{
    return m_stores.settings ? m_stores.settings->settings() : AppSettings();
}

TimeFormatting PostScreenController::formatting() const
{
    return TimeFormatting::from(currentSettings(), m_seams.desktop && m_seams.desktop->prefers24HourClock());
}

QHash<QString, CancellationSignalPtr> PostScreenController::activeRuns() const
{
    return m_stores.activePublishing ? m_stores.activePublishing->state() : QHash<QString, CancellationSignalPtr>();
}

std::optional<PostProgress> PostScreenController::progressOf(const QString& postId) const
{
    return m_stores.publishProgress ? m_stores.publishProgress->progressOf(postId) : std::nullopt;
}

SignInStatusMap PostScreenController::signInStatuses() const
{
    return m_stores.signIn ? m_stores.signIn->statuses() : SignInStatusMap();
}

DateTime PostScreenController::signInNow() const
{
    return m_stores.signIn ? m_stores.signIn->now() : now();
}

DateTime PostScreenController::now() const
{
    return m_seams.clock ? m_seams.clock() : systemClock();
}

std::shared_ptr<const AdapterRegistry> PostScreenController::registry() const
{
    return m_stores.reading ? m_stores.reading->registry() : nullptr;
}

std::shared_ptr<PostActions> PostScreenController::postActions() const
{
    return m_stores.reading ? m_stores.reading->actions() : nullptr;
}

std::optional<QString> PostScreenController::networkNameOf(const QString& accountId) const
{
    const std::optional<ConnectedAccount> account = accountById(accountId);
    if (!account)
        return std::nullopt;
    if (const std::shared_ptr<const AdapterRegistry> adapters = registry()) {
        if (const std::optional<PlatformDescriptor> descriptor = adapters->descriptor(account->platformId))
            return descriptor->name;
    }
    return account->displayName;
}

void PostScreenController::goTo(const QString& location)
{
    if (m_stores.router)
        m_stores.router->go(location);
}

void PostScreenController::stepBackTo(const QString& location)
{
    if (m_stores.navHistory)
        m_stores.navHistory->stepBackTo(location);
}

void PostScreenController::loadIntoComposer(const Post& post)
{
    if (m_stores.composer)
        openPostInComposer(m_context ? ToastHost::of(m_context) : nullptr, *m_stores.composer, post);
}

void PostScreenController::duplicateIntoComposer(const Post& post)
{
    if (m_stores.composer)
        duplicatePostInComposer(m_context ? ToastHost::of(m_context) : nullptr, *m_stores.composer, post);
}

void PostScreenController::blankComposer()
{
    if (m_stores.composer)
        startNewPostInComposer(m_context ? ToastHost::of(m_context) : nullptr, *m_stores.composer);
}

bool PostScreenController::openOutside(const std::optional<QString>& address)
{
    const QString openable = openableAddress(address);
    return !openable.isEmpty() && m_seams.desktop && m_seams.desktop->openAddress(QUrl(openable));
}

void PostScreenController::copyToClipboard(const QString& text)
{
    if (m_seams.desktop)
        m_seams.desktop->copyText(text);
}

bool PostScreenController::keepsRunningInTray() const
{
    return m_seams.desktop && m_seams.desktop->keepsRunningInTray();
}

PublishTimerWatch* PostScreenController::publishTimer() const
{
    return m_seams.desktop ? m_seams.desktop->publishTimer() : nullptr;
}

PostReading* PostScreenController::reading() const
{
    return m_stores.reading;
}

void PostScreenController::setReading(PostReading* reading)
{
    hold(m_stores.reading, reading);
}

PostStore* PostScreenController::postStore() const
{
    return m_stores.posts;
}

void PostScreenController::setPostStore(PostStore* posts)
{
    hold(m_stores.posts, posts);
}

AccountStore* PostScreenController::accounts() const
{
    return m_stores.accounts;
}

void PostScreenController::setAccounts(AccountStore* accounts)
{
    hold(m_stores.accounts, accounts);
}

SettingsNotifier* PostScreenController::settings() const
{
    return m_stores.settings;
}

void PostScreenController::setSettings(SettingsNotifier* settings)
{
    hold(m_stores.settings, settings);
}

ComposerNotifier* PostScreenController::composer() const
{
    return m_stores.composer;
}

void PostScreenController::setComposer(ComposerNotifier* composer)
{
    hold(m_stores.composer, composer);
}

AppRouter* PostScreenController::router() const
{
    return qobject_cast<AppRouter*>(m_stores.router.data());
}

void PostScreenController::setRouter(AppRouter* router)
{
    if (holdStore(m_stores.router, static_cast<NavRouter*>(router)))
        storesArrived();
}

NavHistory* PostScreenController::navHistory() const
{
    return m_stores.navHistory;
}

void PostScreenController::setNavHistory(NavHistory* navHistory)
{
    hold(m_stores.navHistory, navHistory);
}

SignInWatch* PostScreenController::signIn() const
{
    return m_stores.signIn;
}

void PostScreenController::setSignIn(SignInWatch* signIn)
{
    hold(m_stores.signIn, signIn);
}

ActivePublishingNotifier* PostScreenController::activePublishing() const
{
    return m_stores.activePublishing;
}

void PostScreenController::setActivePublishing(ActivePublishingNotifier* activePublishing)
{
    hold(m_stores.activePublishing, activePublishing);
}

PublishProgressNotifier* PostScreenController::publishProgress() const
{
    return m_stores.publishProgress;
}

void PostScreenController::setPublishProgress(PublishProgressNotifier* publishProgress)
{
    hold(m_stores.publishProgress, publishProgress);
}

RefreshTick* PostScreenController::refreshTick() const
{
    return m_stores.refreshTick;
}

void PostScreenController::setRefreshTick(RefreshTick* refreshTick)
{
    hold(m_stores.refreshTick, refreshTick);
}

void PostScreenController::setStores(const PostScreenStores& stores)
{
    m_stores = stores;
    storesArrived();
}

void PostScreenController::storesArrived()
{
    if (m_building)
        m_pending = true;
    else
        followStores();
    Q_EMIT storesChanged();
}

void PostScreenController::classBegin()
{
    m_building = true;
}

void PostScreenController::componentComplete()
{
    if (!m_building)
        return;
    m_building = false;
    if (std::exchange(m_pending, false))
        followStores();
}

void PostScreenController::followStores()
{ }

void PostScreenController::setContext(QQuickItem* context)
{
    if (context == m_context)
        return;
    m_context = context;
    Q_EMIT contextChanged();
}

void PostScreenController::toast(const QString& message, const QString& icon)
{
    Q_EMIT toasted(message, icon);
    if (ToastHost* host = m_context ? ToastHost::of(m_context) : nullptr)
        host->showToast(message, icon, {}, {}, std::nullopt);
}

QCoro::Task<bool> PostScreenController::confirm(
    QString title, QString message, QString confirmLabel, bool destructive, QString cancelLabel)
{
    auto asking = m_prompts.confirm({ .title = std::move(title),
        .message = std::move(message),
        .confirmLabel = std::move(confirmLabel),
        .cancelLabel = std::move(cancelLabel),
        .destructive = destructive });
    co_return co_await std::move(asking);
}

QCoro::Task<bool> PostScreenController::confirmSignInRisks(QList<SignInRisk> risks)
{
    const std::optional<SignInRiskQuestion> question = signInRiskQuestion(risks);
    if (!question)
        co_return true;
    auto asking = confirm(
        question->title, question->message, QStringLiteral("Schedule anyway"), false, QStringLiteral("Go back"));
    const bool accepted = co_await std::move(asking);
    co_return accepted;
}

} // namespace pelmora

#include "moc_post_screen_seams.cpp"
