#include "reconnect_action.h"

#include "adapters/adapter_registry.h"
#include "platform/debug_console.h"
#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/accounts/reconnecting_notifier.h"
#include "state/app_router.h"
#include "state/desktop/desktop_actions.h"
#include "util/enum_names.h"
#include "util/exceptions.h"
#include "widgets/system_desktop.h"

#include <QUrl>

namespace pelmora {

std::optional<QString> reconnectWords(const QString& networkName, const ReconnectOutcome& outcome)
{
    const QString& n = networkName;
    const auto messageOr = [&outcome](QString fallback) {
        return outcome.message && !outcome.message->isEmpty() ? *outcome.message : fallback;
    };
    switch (outcome.result) {
    case ReconnectResult::renewed:
        return n + QStringLiteral(" reconnected with the keys it already had.");
    case ReconnectResult::reconnected:
        return n + QStringLiteral(" reconnected.");
    case ReconnectResult::needsForm:
        return messageOr(QStringLiteral("Enter the ") + n + QStringLiteral(" keys again to reconnect it."));
    case ReconnectResult::cancelled:
        return QStringLiteral("Sign-in cancelled. Nothing changed.");
    case ReconnectResult::otherAccount:
    case ReconnectResult::unreachable:
    case ReconnectResult::failed:
        return messageOr(QStringLiteral("Could not reconnect ") + n + QStringLiteral(". Nothing changed."));
    }
    return std::nullopt;
}

QString reconnectFormLocation(const ConnectedAccount& account, bool withTier)
{
    const auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    QString location = QStringLiteral("/accounts/add?platform=") + encoded(account.platformId);
    if (withTier)
        location += QStringLiteral("&tier=") + encoded(enumName(account.tier));
    return location;
}

namespace {

// The toast icon of each result.
QString reconnectIcon(ReconnectResult result)
{
    switch (result) {
    case ReconnectResult::renewed:
    case ReconnectResult::reconnected:
        return QStringLiteral("check");
    case ReconnectResult::needsForm:
        return QStringLiteral("edit_note");
    case ReconnectResult::cancelled:
        return QStringLiteral("info");
    case ReconnectResult::unreachable:
        return QStringLiteral("cloud_off");
    case ReconnectResult::otherAccount:
    case ReconnectResult::failed:
        return QStringLiteral("error");
    }
    return QStringLiteral("info");
}

bool worked(ReconnectResult result)
{
    return result == ReconnectResult::renewed || result == ReconnectResult::reconnected;
}

} // namespace

QCoro::Task<bool> reconnectAccount(ReconnectSeams seams, QPointer<QObject> context, ConnectedAccount account)
{
    const std::shared_ptr<AccountOperations> operations = AccountOperations::held(seams.operations);
    const std::shared_ptr<AdapterRegistry> registry = operations ? operations->registry() : nullptr;
    const std::optional<PlatformDescriptor> descriptor
        = registry ? registry->descriptor(account.platformId) : std::nullopt;
    const QString name = descriptor ? descriptor->name : account.platformId;
    const QPointer<AppRouter> router = seams.router;
    const auto go = [router](const QString& location) {
        if (router)
            router->go(location);
    };
    if (operations && operations->demo()) {
        go(reconnectFormLocation(account, false));
        co_return false;
    }
    const QPointer<ReconnectingNotifier> reconnecting = seams.reconnecting;
    if (!reconnecting || !reconnecting->start(account.id))
        co_return false;
    ReconnectOutcome outcome;
    try {
        if (!operations)
            throw PelmoraException(QStringLiteral("No workspace is open"));
        auto running = operations->reconnect(account.id);
        outcome = co_await std::move(running);
    } catch (...) {
        if (reconnecting)
            reconnecting->finish(account.id);
        throw;
    }
    if (reconnecting)
        reconnecting->finish(account.id);
    if (!context)
        co_return worked(outcome.result);

    const std::shared_ptr<DesktopActions> desktop = seams.desktop;
    const auto toast = [desktop](QObject* on, const QString& message, const QString& icon, const QString& label,
                           std::function<void()> action) {
        if (desktop)
            desktop->toast(on, message, icon, label, std::move(action));
    };
    const QString words = reconnectWords(name, outcome).value_or(QString());
    const QString form = reconnectFormLocation(account, true);
    switch (outcome.result) {
    case ReconnectResult::needsForm:
        toast(context, words, reconnectIcon(outcome.result), {}, {});
        go(form);
        break;
    case ReconnectResult::otherAccount:
    case ReconnectResult::failed:
        toast(context, words, reconnectIcon(outcome.result), QStringLiteral("Use the form"), [context, go, form] {
            if (context)
                go(form);
        });
        break;
    case ReconnectResult::renewed:
    case ReconnectResult::reconnected:
    case ReconnectResult::cancelled:
    case ReconnectResult::unreachable:
        toast(context, words, reconnectIcon(outcome.result), {}, {});
        break;
    }
    co_return worked(outcome.result);
}

namespace {

QCoro::Task<void> reconnectFromQml(ReconnectSeams seams, QPointer<QObject> context, ConnectedAccount account)
{
    try {
        auto running = reconnectAccount(std::move(seams), std::move(context), std::move(account));
        co_await std::move(running);
    } catch (...) {
        // The button is the last caller: nothing above it could show more than the console does.
        debugPrint(QStringLiteral("Reconnect failed: ") + exceptionMessage(std::current_exception()));
    }
}

} // namespace

ReconnectSeams applicationReconnectSeams(const ReconnectSources& from)
{
    ReconnectSeams seams;
    seams.operations = from.operations;
    seams.reconnecting = from.reconnecting;
    seams.router = from.router;
    seams.desktop = systemDesktop();
    return seams;
}

void Reconnect::account(AccountOperations* operations, AccountStore* accounts, ReconnectingNotifier* reconnecting,
    AppRouter* router, const QString& accountId, QObject* context)
{
    if (!operations || !accounts)
        return;
    const std::optional<ConnectedAccount> account = accounts->accountById(accountId);
    if (!account)
        return;
    auto running = reconnectFromQml(applicationReconnectSeams(ReconnectSources { operations, reconnecting, router }),
        QPointer<QObject>(context), *account);
    Q_UNUSED(running);
}

} // namespace pelmora

#include "moc_reconnect_action.cpp"
