#include "post_screen_seams.h"

#include "adapters/adapter_registry.h"
#include "platform/desktop_tray.h"
#include "platform/publish_timer.h"
#include "platform/url_opener.h"
#include "state/account_store.h"
#include "state/app_router.h"
#include "state/app_state.h"
#include "state/nav_history.h"
#include "state/post_store.h"
#include "state/run/publish_run_state.h"
#include "state/settings_notifier.h"
#include "state/signin/sign_in_risks.h"
#include "state/signin/sign_in_watch.h"
#include "ui/compose/open_in_composer.h"
#include "widgets/periodic.h"
#include "widgets/toast_host.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pelmora {

PostScreenSeams applicationPostScreenSeams(AppState* state)
{
    PostScreenSeams s;
    s.storage = [state] { return state->storage(); };
    s.actions = [state] { return state->postActions(); };
    s.posts = [state]() -> std::optional<QList<PostPtr>> {
        PostStore* store = state->postStore();
        if (!store || !store->loaded())
            return std::nullopt;
        return store->posts();
    };
    s.postById = [state](const QString& id) -> PostPtr {
        PostStore* store = state->postStore();
        return store ? store->postById(id) : nullptr;
    };
    s.accounts = [state] {
        AccountStore* store = state->accountStore();
        return store ? store->accounts() : QList<ConnectedAccount>();
    };
    s.registry = [state]() -> std::shared_ptr<AdapterRegistry> { return state->registry(); };
    s.settings = [state] {
        SettingsNotifier* settings = state->settings();
        return settings ? settings->settings() : AppSettings();
    };
    s.formatting = [settings = s.settings] { return TimeFormatting::from(settings(), platformPrefers24HourClock()); };
    s.keepsRunningInTray = desktopTrayHoldsWindow;
    s.publishTimer = publishTimerWatch;
    s.activeRuns = [state]() -> QHash<QString, CancellationSignalPtr> {
        ActivePublishingNotifier* active = state->activePublishing();
        return active ? active->state() : QHash<QString, CancellationSignalPtr>();
    };
    s.progressOf = [state](const QString& postId) -> std::optional<PostProgress> {
        PublishProgressNotifier* progress = state->publishProgress();
        return progress ? progress->progressOf(postId) : std::nullopt;
    };
    s.signInStatuses = [state] {
        SignInWatch* watch = state->signIn();
        return watch ? watch->statuses() : SignInStatusMap();
    };
    s.signInClock = [state] {
        SignInWatch* watch = state->signIn();
        return watch ? watch->now() : systemClock();
    };
    s.go = [state](const QString& location) {
        if (AppRouter* router = state->router())
            router->go(location);
    };
    s.stepBackTo = [state](const QString& location) {
        if (NavHistory* history = state->navHistory())
            history->stepBackTo(location);
    };
    s.openInComposer = [state](QQuickItem* context, const Post& post) {
        if (ComposerNotifier* composer = state->composer())
            openPostInComposer(context ? ToastHost::of(context) : nullptr, *composer, post);
    };
    s.duplicateInComposer = [state](QQuickItem* context, const Post& post) {
        if (ComposerNotifier* composer = state->composer())
            duplicatePostInComposer(context ? ToastHost::of(context) : nullptr, *composer, post);
    };
    s.startNewPost = [state](QQuickItem* context) {
        if (ComposerNotifier* composer = state->composer())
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
        const std::shared_ptr<AdapterRegistry> registry = seams.registry ? seams.registry() : nullptr;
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

AppState* PostScreenController::state() const
{
    return m_state.get();
}

void PostScreenController::setState(AppState* state)
{
    if (!m_state.set(state, this, nullptr))
        return;
    m_seams = state ? applicationPostScreenSeams(state) : idlePostScreenSeams();
    if (state)
        followState(state);
    Q_EMIT stateChanged();
}

void PostScreenController::followState(AppState*)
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
