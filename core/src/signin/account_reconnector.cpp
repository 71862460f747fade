#include "signin/account_reconnector.h"

#include "auth/oauth2.h"
#include "auth/sign_in_lifetime.h"
#include "http/http_errors.h"
#include "signin/sign_in_warning_service.h"
#include "util/exceptions.h"

namespace pelmora {

struct AccountReconnector::State {
    std::shared_ptr<AdapterRegistry> registry;
    std::shared_ptr<AccountRepository> accounts;
    std::shared_ptr<SecretStore> secrets;
    Renew renew;
    OnReconnected onReconnected;
    Clock clock;
    Logger logger { QStringLiteral("reconnect") };
};

AccountReconnector::AccountReconnector(std::shared_ptr<AdapterRegistry> registry,
    std::shared_ptr<AccountRepository> accounts, std::shared_ptr<SecretStore> secrets, Renew renew,
    OnReconnected onReconnected, Clock clock, Logger logger)
    : m_state(std::make_shared<State>())
{
    m_state->registry = std::move(registry);
    m_state->accounts = std::move(accounts);
    m_state->secrets = std::move(secrets);
    m_state->renew = std::move(renew);
    m_state->onReconnected = std::move(onReconnected);
    m_state->clock = std::move(clock);
    m_state->logger = std::move(logger);
}

bool AccountReconnector::sameAccount(const ConnectedAccount& a, const ConnectedAccount& b)
{
    if (a.id == b.id)
        return true;
    const QString ha = a.handle.value_or(QString()).trimmed().toLower();
    const QString hb = b.handle.value_or(QString()).trimmed().toLower();
    // Two missing handles say nothing about who signed in.
    return !ha.isEmpty() && ha == hb;
}

namespace {

ReconnectOutcome outcome(ReconnectResult result, std::optional<QString> message = std::nullopt,
    std::optional<ConnectedAccount> account = std::nullopt)
{
    return ReconnectOutcome { result, std::move(message), std::move(account) };
}

QString unreachable(const QString& n)
{
    return QStringLiteral("Could not reach %1 right now. Nothing was changed. Try again in a moment.").arg(n);
}

QString nameOf(const ConnectedAccount& a)
{
    return a.handle && !a.handle->isEmpty() ? *a.handle : a.displayName;
}

// A reconnect with the stored keys first: a renewal that works ends it, one that cannot reach the network
// says so; none when the browser sign-in has to follow.
QCoro::Task<std::optional<ReconnectOutcome>> renewStored(
    std::shared_ptr<AccountReconnector::State> state, QString id, ConnectedAccount account, QString n)
{
    SignInRenewalOutcome renewal;
    std::exception_ptr renewError;
    try {
        renewal = co_await state->renew(id);
    } catch (...) {
        renewError = std::current_exception();
    }
    if (renewError) {
        state->logger.warn(
            QStringLiteral("Renewing %1 before a reconnect failed (%2)").arg(id, errorTypeName(renewError)),
            renewError);
        co_return outcome(ReconnectResult::failed, QStringLiteral("Could not renew the %1 sign-in.").arg(n));
    }
    if (renewal.renewed) {
        std::optional<ConnectedAccount> again = co_await state->accounts->get(id);
        if (again && again->lastError) {
            const ConnectedAccount cleared = again->copyWith({ .clearLastError = true });
            co_await state->accounts->upsert(cleared);
            again = cleared;
        }
        state->logger.info(QStringLiteral("reconnected %1 with its stored keys").arg(id));
        co_return outcome(ReconnectResult::renewed, std::nullopt, again.value_or(account));
    }
    if (renewal.error && renewal.error->retryable
        && !(renewal.error->kind == PublishErrorKind::auth && renewal.error->notAllowed != true))
        co_return outcome(ReconnectResult::unreachable, unreachable(n));
    co_return std::nullopt;
}

// What a browser sign-in that did not finish tells the person.
ReconnectOutcome connectFailure(const std::shared_ptr<AccountReconnector::State>& state,
    const std::exception_ptr& connectError, const QString& id, const QString& n)
{
    try {
        std::rethrow_exception(connectError);
    } catch (const AuthCancelled&) {
        return outcome(ReconnectResult::cancelled);
    } catch (const ConnectException& e) {
        return outcome(ReconnectResult::needsForm, e.message());
    } catch (const OAuthException& e) {
        const QString detail = e.description().value_or(e.error().value_or(e.message()));
        return outcome(ReconnectResult::failed, QStringLiteral("The %1 sign-in failed: %2").arg(n, detail));
    } catch (const ConnectionFailed&) {
        return outcome(ReconnectResult::unreachable, unreachable(n));
    } catch (const TimeoutException&) {
        return outcome(ReconnectResult::unreachable, unreachable(n));
    } catch (...) {
        const QString type = errorTypeName(connectError);
        state->logger.warn(QStringLiteral("The %1 sign-in for %2 did not finish (%3)").arg(n, id, type), connectError);
        return outcome(ReconnectResult::failed, QStringLiteral("The %1 sign-in did not finish (%2).").arg(n, type));
    }
}

// The person signed in as someone else: that sign-in is revoked and nothing changes.
QCoro::Task<ReconnectOutcome> refuseOtherAccount(std::shared_ptr<AccountReconnector::State> state,
    std::shared_ptr<PlatformAdapter> adapter, AdapterContextPtr context, ConnectedAccount account,
    ConnectResult connected, QString n)
{
    std::exception_ptr revokeError;
    try {
        co_await adapter->disconnect(connected.account, connected.secrets, *context);
    } catch (...) {
        revokeError = std::current_exception();
    }
    if (revokeError)
        state->logger.debug(
            QStringLiteral("Could not revoke the sign-in for the other account (%1)").arg(errorTypeName(revokeError)));
    co_return outcome(ReconnectResult::otherAccount,
        QStringLiteral("You signed in to %1 as %2. Sign in as %3 to reconnect this account. Nothing was changed.")
            .arg(n, nameOf(connected.account), nameOf(account)));
}

// The new sign-in kept: its keys, the account as the network now shows it, and the note of it.
QCoro::Task<ReconnectOutcome> keepNewSignIn(
    std::shared_ptr<AccountReconnector::State> state, QString id, ConnectedAccount account, ConnectResult connected)
{
    const SecretMap stamped = stampNewSignIn(connected.secrets, state->clock());
    Json config = account.config;
    for (auto it = connected.account.config.begin(); it != connected.account.config.end(); ++it)
        config[it.key()] = it.value();
    ConnectedAccountChanges changes;
    changes.displayName = connected.account.displayName;
    changes.handle = connected.account.handle;
    changes.avatarUrl = connected.account.avatarUrl;
    changes.profileUrl = connected.account.profileUrl;
    changes.config = config;
    changes.clearLastError = true;
    const ConnectedAccount updated = account.copyWith(changes);
    co_await state->secrets->write(id, stamped);
    co_await state->accounts->upsert(updated);
    std::exception_ptr noteError;
    try {
        co_await state->onReconnected(updated, stamped);
    } catch (...) {
        noteError = std::current_exception();
    }
    if (noteError)
        state->logger.warn(
            QStringLiteral("Could not note the new sign-in of %1 (%2)").arg(id, errorTypeName(noteError)), noteError);
    state->logger.info(QStringLiteral("reconnected %1 through the browser with its saved app keys").arg(id));
    co_return outcome(ReconnectResult::reconnected, std::nullopt, updated);
}

QCoro::Task<ReconnectOutcome> run(
    std::shared_ptr<AccountReconnector::State> state, QString id, AdapterContextPtr context)
{
    const std::optional<ConnectedAccount> found = co_await state->accounts->get(id);
    const auto adapter = found ? state->registry->byId(found->platformId) : nullptr;
    if (!found || !adapter)
        co_return outcome(ReconnectResult::failed, QStringLiteral("This account is no longer in PELMORA."));
    const ConnectedAccount account = *found;
    const QString n = adapter->descriptor().name;
    if (account.tier == PlatformTier::handoff)
        co_return outcome(ReconnectResult::needsForm);

    SecretMap keys;
    std::exception_ptr readError;
    try {
        keys = (co_await state->secrets->read(id)).value_or(SecretMap());
    } catch (...) {
        readError = std::current_exception();
    }
    if (readError) {
        state->logger.warn(
            QStringLiteral("Could not read the keys of %1 to reconnect it (%2)").arg(id, errorTypeName(readError)),
            readError);
        co_return outcome(ReconnectResult::failed, keysUnreadableText);
    }
    if (!keys.isEmpty()) {
        if (std::optional<ReconnectOutcome> renewed = co_await renewStored(state, id, account, n))
            co_return *renewed;
    }

    std::optional<ConnectSpec> spec;
    for (const auto& s : adapter->connectSpecs()) {
        if (s.tier == account.tier) {
            spec = s;
            break;
        }
    }
    if (!spec || !spec->usesBrowser || !context || !context->authBroker())
        co_return outcome(ReconnectResult::needsForm);
    const QUrl redirect
        = context->authBroker()->chooseRedirectUri(spec->allowsCustomScheme, spec->allowsLoopback, spec->fixedRedirect);
    const std::optional<ConnectInput> input = adapter->reconnectInput(account, keys, redirect);
    if (!input)
        co_return outcome(ReconnectResult::needsForm);

    ConnectResult connected;
    std::exception_ptr connectError;
    try {
        connected = co_await adapter->connect(account.tier, *input, *context);
    } catch (...) {
        connectError = std::current_exception();
    }
    if (connectError)
        co_return connectFailure(state, connectError, id, n);
    if (!AccountReconnector::sameAccount(account, connected.account))
        co_return co_await refuseOtherAccount(state, adapter, context, account, connected, n);
    co_return co_await keepNewSignIn(state, id, account, connected);
}

} // namespace

QCoro::Task<ReconnectOutcome> AccountReconnector::reconnect(const QString& accountId, AdapterContextPtr context)
{
    return run(m_state, accountId, context);
}

} // namespace pelmora
