#include "post_screen_seams.h"

#include "adapters/adapter_registry.h"
#include "platform/desktop_tray.h"
#include "platform/publish_timer.h"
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
#include "widgets/toast_host.h"

#include <QClipboard>
#include <QGuiApplication>

#include <utility>

namespace pelmora {

PostScreenSeams applicationPostScreenSeams(const PostScreenStores& stores)
{
    PostScreenSeams s;
    s.reading = stores.reading;
    const QPointer<PostStore> posts = stores.posts;
    s.posts = [posts]() -> std::optional<QList<PostPtr>> {
        if (!posts || !posts->loaded())
            return std::nullopt;
        return posts->posts();
    };
    s.postById = [posts](const QString& id) -> PostPtr { return posts ? posts->postById(id) : nullptr; };
    const QPointer<AccountStore> accounts = stores.accounts;
    s.accounts = [accounts] { return accounts ? accounts->accounts() : QList<ConnectedAccount>(); };
    const QPointer<SettingsNotifier> settings = stores.settings;
    s.settings = [settings] { return settings ? settings->settings() : AppSettings(); };
    s.formatting = [settings = s.settings] { return TimeFormatting::from(settings(), platformPrefers24HourClock()); };
    s.keepsRunningInTray = desktopTrayHoldsWindow;
    s.publishTimer = publishTimerWatch;
    const QPointer<ActivePublishingNotifier> active = stores.activePublishing;
    s.activeRuns = [active]() -> QHash<QString, CancellationSignalPtr> {
        return active ? active->state() : QHash<QString, CancellationSignalPtr>();
    };
    const QPointer<PublishProgressNotifier> progress = stores.publishProgress;
    s.progressOf = [progress](const QString& postId) -> std::optional<PostProgress> {
        return progress ? progress->progressOf(postId) : std::nullopt;
    };
    const QPointer<SignInWatch> signIn = stores.signIn;
    s.signInStatuses = [signIn] { return signIn ? signIn->statuses() : SignInStatusMap(); };
    s.signInClock = [signIn] { return signIn ? signIn->now() : systemClock(); };
    const QPointer<AppRouter> router = stores.router;
    s.go = [router](const QString& location) {
        if (router)
            router->go(location);
    };
    const QPointer<NavHistory> history = stores.navHistory;
    s.stepBackTo = [history](const QString& location) {
        if (history)
            history->stepBackTo(location);
    };
    const QPointer<ComposerNotifier> composer = stores.composer;
    s.openInComposer = [composer](QQuickItem* context, const Post& post) {
        if (composer)
            openPostInComposer(context ? ToastHost::of(context) : nullptr, *composer, post);
    };
    s.duplicateInComposer = [composer](QQuickItem* context, const Post& post) {
        if (composer)
            duplicatePostInComposer(context ? ToastHost::of(context) : nullptr, *composer, post);
    };
    s.startNewPost = [composer](QQuickItem* context) {
        if (composer)
            startNewPostInComposer(context ? ToastHost::of(context) : nullptr, *composer);
    };
    s.openAddress = [](const std::optional<QString>& remoteUrl) {
        const QString address = openableAddress(remoteUrl);
        return !address.isEmpty() && openInBrowser(QUrl(address));
    };
    s.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    // Components wait on the components' delay, which tests of real windows run on virtual time.
    s.delay = componentDelay();
    return s;
}

PostScreenSeams idlePostScreenSeams()
{
    PostScreenSeams s;
    s.delay = componentDelay();
    return s;
}

std::optional<QString> networkNameOf(const PostScreenSeams& seams, const QString& accountId)
{
    const QList<ConnectedAccount> accounts = seams.accounts ? seams.accounts() : QList<ConnectedAccount>();
    for (const ConnectedAccount& account : accounts) {
        if (account.id != accountId)
            continue;
        const std::shared_ptr<const AdapterRegistry> registry = registryOf(seams);
        if (registry) {
            if (const std::optional<PlatformDescriptor> descriptor = registry->descriptor(account.platformId))
                return descriptor->name;
        }
        return account.displayName;
    }
    return std::nullopt;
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

std::shared_ptr<const AdapterRegistry> registryOf(const PostScreenSeams& seams)
{
    return seams.reading ? seams.reading->registry() : nullptr;
}

std::shared_ptr<PostActions> postActionsOf(const PostScreenSeams& seams)
{
    return seams.reading ? seams.reading->actions() : nullptr;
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
    return m_stores.router;
}

void PostScreenController::setRouter(AppRouter* router)
{
    hold(m_stores.router, router);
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
    m_seams = applicationPostScreenSeams(m_stores);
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
