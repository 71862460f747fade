#include "post_screen_seams.h"

#include "adapters/adapter_registry.h"
#include "platform/url_opener.h"
#include "state/account_store.h"
#include "state/app_router.h"
#include "state/app_services.h"
#include "state/app_state.h"
#include "state/nav_history.h"
#include "state/post_store.h"
#include "state/publish_run_state.h"
#include "state/settings_notifier.h"
#include "state/signin/sign_in_risks.h"
#include "state/signin/sign_in_watch.h"
#include "ui/compose/open_in_composer.h"
#include "widgets/periodic.h"
#include "widgets/toast_host.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pelmora {

PostScreenSeams applicationPostScreenSeams()
{
    PostScreenSeams s;
    s.services = [] { return AppState::instance()->services(); };
    s.actions = [] { return AppState::instance()->postActions(); };
    s.posts = []() -> std::optional<QList<PostPtr>> {
        PostStore* store = AppState::instance()->postStore();
        if (!store || !store->loaded())
            return std::nullopt;
        return store->posts();
    };
    s.postById = [](const QString& id) -> PostPtr {
        PostStore* store = AppState::instance()->postStore();
        return store ? store->postById(id) : nullptr;
    };
    s.accounts = [] {
        AccountStore* store = AppState::instance()->accountStore();
        return store ? store->accounts() : QList<ConnectedAccount>();
    };
    s.registry = []() -> std::shared_ptr<AdapterRegistry> {
        const std::shared_ptr<AppServices>& services = AppState::instance()->services();
        return services ? services->registry() : nullptr;
    };
    s.settings = [] {
        SettingsNotifier* settings = AppState::instance()->settings();
        return settings ? settings->settings() : AppSettings();
    };
    s.formatting = [settings = s.settings] { return TimeFormatting::from(settings(), platformPrefers24HourClock()); };
    s.activeRuns = []() -> QHash<QString, CancellationSignalPtr> {
        ActivePublishingNotifier* active = AppState::instance()->activePublishing();
        return active ? active->state() : QHash<QString, CancellationSignalPtr>();
    };
    s.progressOf = [](const QString& postId) -> std::optional<PostProgress> {
        PublishProgressNotifier* progress = AppState::instance()->publishProgress();
        return progress ? progress->progressOf(postId) : std::nullopt;
    };
    s.signInStatuses = [] {
        SignInWatch* watch = AppState::instance()->signIn();
        return watch ? watch->statuses() : SignInStatusMap();
    };
    s.signInClock = [] {
        SignInWatch* watch = AppState::instance()->signIn();
        return watch ? watch->now() : systemClock();
    };
    s.go = [](const QString& location) {
        if (AppRouter* router = AppState::instance()->router())
            router->go(location);
    };
    s.stepBackTo = [](const QString& location) {
        if (NavHistory* history = AppState::instance()->navHistory())
            history->stepBackTo(location);
    };
    s.openInComposer = [](QQuickItem* context, const Post& post) {
        if (ComposerNotifier* composer = AppState::instance()->composer())
            openPostInComposer(context ? ToastHost::of(context) : nullptr, *composer, post);
    };
    s.duplicateInComposer = [](QQuickItem* context, const Post& post) {
        if (ComposerNotifier* composer = AppState::instance()->composer())
            duplicatePostInComposer(context ? ToastHost::of(context) : nullptr, *composer, post);
    };
    s.startNewPost = [](QQuickItem* context) {
        if (ComposerNotifier* composer = AppState::instance()->composer())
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

QCoro::Task<std::optional<QVariant>> PostScreenController::ask(QString kind, QVariantMap payload)
{
    return m_prompts.ask(
        std::move(kind), std::move(payload), [this](ShellPrompt* prompt) { Q_EMIT promptRequested(prompt); });
}

QCoro::Task<bool> PostScreenController::confirm(
    QString title, QString message, QString confirmLabel, bool destructive, QString cancelLabel)
{
    QVariantMap payload { { QStringLiteral("title"), title }, { QStringLiteral("message"), message },
        { QStringLiteral("confirmLabel"), confirmLabel }, { QStringLiteral("cancelLabel"), cancelLabel },
        { QStringLiteral("destructive"), destructive } };
    auto asking = ask(QStringLiteral("confirm"), std::move(payload));
    const std::optional<QVariant> answer = co_await std::move(asking);
    co_return answer && answer->toBool();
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
