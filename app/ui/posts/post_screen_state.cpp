#include "post_screen_state.h"

#include "adapters/adapter_registry.h"
#include "post_detail_rules.h"
#include "state/account_store.h"
#include "state/actions/post_actions.h"
#include "state/post_store.h"
#include "state/refresh_tick.h"
#include "state/run/publish_run_state.h"
#include "state/settings_notifier.h"
#include "state/signin/sign_in_watch.h"
#include "target_chip_rules.h"
#include "ui/accounts/reconnect_action.h"
#include "ui/posts/post_menu.h"

namespace pelmora {

PostViewContext postViewContext(const PostScreenController& screen)
{
    PostViewContext context;
    const QList<ConnectedAccount> accounts = screen.accountList();
    for (const ConnectedAccount& account : accounts)
        context.accounts.insert(account.id, account);
    const std::shared_ptr<const AdapterRegistry> registry = screen.registry();
    context.networkName = [registry](const QString& platformId) -> std::optional<QString> {
        if (!registry)
            return std::nullopt;
        if (const auto descriptor = registry->descriptor(platformId))
            return descriptor->name;
        return std::nullopt;
    };
    context.activeRuns = screen.activeRuns();
    context.progressOf = [progress = QPointer<PublishProgressNotifier>(screen.publishProgress())](
                             const QString& postId) -> std::optional<PostProgress> {
        return progress ? progress->progressOf(postId) : std::nullopt;
    };
    const AppSettings settings = screen.currentSettings();
    context.sequence = PublishingSequence::of(accounts, settings.publishingOrder);
    context.formatting = screen.formatting();
    context.now = screen.now();
    return context;
}

void watchApplicationPosts(
    const PostScreenStores& stores, StoreWatch& watch, QObject* receiver, std::function<void()> changed)
{
    watch.drop();
    if (PostStore* posts = stores.posts) {
        watch.add(QObject::connect(posts, &PostStore::postsChanged, receiver, changed));
        watch.add(QObject::connect(posts, &PostStore::loadedChanged, receiver, changed));
    }
    if (AccountStore* accounts = stores.accounts)
        watch.add(QObject::connect(accounts, &AccountStore::accountsChanged, receiver, changed));
    if (ActivePublishingNotifier* active = stores.activePublishing)
        watch.add(QObject::connect(active, &ActivePublishingNotifier::stateChanged, receiver, changed));
    if (PublishProgressNotifier* progress = stores.publishProgress)
        watch.add(QObject::connect(progress, &PublishProgressNotifier::stateChanged, receiver, changed));
    if (SettingsNotifier* settings = stores.settings)
        watch.add(QObject::connect(settings, &SettingsNotifier::settingsChanged, receiver, changed));
    if (RefreshTick* tick = stores.refreshTick)
        watch.add(QObject::connect(tick, &RefreshTick::valueChanged, receiver, changed));
    // Relative times move on every minute.
    if (SignInWatch* signIn = stores.signIn)
        watch.add(QObject::connect(signIn, &SignInWatch::minuteChanged, receiver, changed));
}

ReconnectStep applicationReconnectStep(const ReconnectSources& from)
{
    if (from.operations.isNull() && from.reconnecting.isNull() && from.router.isNull())
        return {};
    return [from](QPointer<QObject> screen, ConnectedAccount account) -> QCoro::Task<bool> {
        auto reconnecting = reconnectAccount(applicationReconnectSeams(from), screen, std::move(account));
        const bool done = co_await std::move(reconnecting);
        co_return done;
    };
}

QString couldNotDoThat(const QString& error)
{
    return QStringLiteral("Could not do that: ") + error;
}

namespace {

std::optional<ConnectedAccount> accountOf(const PostScreenController& screen, const QString& accountId)
{
    for (const ConnectedAccount& account : screen.accountList()) {
        if (account.id == accountId)
            return account;
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<void> showTargetError(
    QPointer<PostScreenController> screen, ReconnectStep reconnect, Post post, PostTarget target, QString networkName)
{
    if (!screen)
        co_return;
    const std::optional<PublishError> error = targetErrorOf(target);
    const std::optional<ConnectedAccount> account = accountOf(*screen, target.accountId);
    const bool offerReconnect = targetErrorOffersReconnect(error, account);
    const bool running = screen->activeRuns().contains(post.id);
    const bool offerItsThere = offersItsThere(post, target, running);
    QVariantMap payload {
        { QStringLiteral("title"), targetErrorTitle(target, networkName) },
        { QStringLiteral("message"), error ? error->message : QStringLiteral("Unknown error") },
        { QStringLiteral("advice"), targetErrorAdvice(error) },
        { QStringLiteral("raw"), error && error->raw ? *error->raw : QString() },
        { QStringLiteral("reconnect"), offerReconnect },
        { QStringLiteral("itsThere"), offerItsThere },
    };
    auto asking = screen->ask<QString>(PromptKind::TargetError, std::move(payload));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!screen || !answer)
        co_return;
    const QString choice = *answer;
    if (choice == QStringLiteral("itsThere") && offerItsThere) {
        auto confirming = confirmPostedFrom(screen, post.id, target.accountId, networkName);
        co_await std::move(confirming);
        co_return;
    }
    if (choice == QStringLiteral("reconnect") && offerReconnect && reconnect) {
        bool renewed = false;
        try {
            auto reconnecting = reconnect(QPointer<QObject>(screen.data()), *account);
            renewed = co_await std::move(reconnecting);
        } catch (const std::exception&) {
            // The reconnect reports its own outcome.
            renewed = false;
        }
        if (!screen || !renewed)
            co_return;
    } else if (choice != QStringLiteral("retry")) {
        co_return;
    }
    // Named, not a temporary in the awaited call: GCC 12 destroys those twice.
    auto retrying = retryTargetFrom(screen, post.id, target.accountId, networkName);
    co_await std::move(retrying);
}

QCoro::Task<void> tapTargetChip(
    QPointer<PostScreenController> screen, ReconnectStep reconnect, QString postId, QString accountId)
{
    if (!screen)
        co_return;
    const PostPtr post = screen->postById(postId);
    const std::optional<PostTarget> target = post ? post->targetFor(accountId) : std::nullopt;
    const std::optional<ConnectedAccount> account = accountOf(*screen, accountId);
    if (!target || !account)
        co_return;
    const QString name = postViewContext(*screen).networkOf(*account);
    switch (targetChipTapOf(*target)) {
    case TargetChipTap::none:
        co_return;
    case TargetChipTap::openAddress:
        screen->openOutside(target->result->remoteUrl);
        co_return;
    case TargetChipTap::handoff: {
        const std::shared_ptr<PostActions> actions = screen->postActions();
        if (!actions)
            co_return;
        QString failure;
        try {
            auto handing = actions->runHandoff(postId, accountId);
            co_await std::move(handing);
        } catch (const std::exception&) {
            failure = exceptionMessage(std::current_exception());
        }
        if (screen && !failure.isEmpty())
            screen->toast(couldNotDoThat(failure), QStringLiteral("error"));
        co_return;
    }
    case TargetChipTap::errorDialog:
        auto dialog = showTargetError(screen, std::move(reconnect), *post, *target, name);
        co_await std::move(dialog);
        co_return;
    }
}

QCoro::Task<void> retryTargetFrom(
    QPointer<PostScreenController> screen, QString postId, QString accountId, QString name)
{
    if (!screen)
        co_return;
    const std::shared_ptr<PostActions> actions = screen->postActions();
    if (!actions)
        co_return;
    std::optional<Post> returned;
    QString failure;
    try {
        PublishExistingOptions options;
        options.accountIds = QSet<QString> { accountId };
        auto publishing = actions->publishExisting(postId, options);
        returned = co_await std::move(publishing);
    } catch (const std::exception&) {
        failure = exceptionMessage(std::current_exception());
    }
    if (!screen)
        co_return;
    if (!returned) {
        const PostToast toast = couldNotPublishToast(failure);
        screen->toast(toast.text, toast.icon);
        co_return;
    }
    const PostToast toast = targetRetryToast(*returned, accountId, name);
    screen->toast(toast.text, toast.icon);
}

QCoro::Task<void> confirmPostedFrom(
    QPointer<PostScreenController> screen, QString postId, QString accountId, QString name)
{
    if (!screen)
        co_return;
    const std::shared_ptr<PostActions> actions = screen->postActions();
    if (!actions)
        co_return;
    std::optional<Post> returned;
    QString failure;
    try {
        auto confirming = actions->confirmPosted(postId, accountId);
        returned = co_await std::move(confirming);
    } catch (const std::exception&) {
        failure = exceptionMessage(std::current_exception());
    }
    if (!screen)
        co_return;
    if (!returned) {
        screen->toast(couldNotDoThat(failure), QStringLiteral("error"));
        co_return;
    }
    if (const std::optional<PostToast> toast = markedPostedToast(*returned, accountId, name))
        screen->toast(toast->text, toast->icon);
}

QCoro::Task<std::optional<QString>> runHandoffsInOrder(
    QStringList accountIds, std::function<QCoro::Task<Post>(QString accountId)> run)
{
    for (const QString& accountId : accountIds) {
        try {
            auto handing = run(accountId);
            co_await std::move(handing);
        } catch (const std::exception&) {
            co_return exceptionMessage(std::current_exception());
        }
    }
    co_return std::nullopt;
}

} // namespace pelmora
