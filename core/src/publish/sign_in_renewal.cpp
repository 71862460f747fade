#include "publish/publish_engine.h"

#include "auth/oauth2.h"
#include "auth/sign_in_lifetime.h"
#include "http/http_errors.h"
#include "util/cancellation.h"
#include "util/enum_names.h"
#include "util/redaction.h"
#include "util/serial_queue.h"

#include <QHash>

#include <stdexcept>

namespace pelmora {

namespace {

// One renewal pass per account at a time in the whole process. Engines are built per use and the
// background task may run beside the application, so two passes could otherwise start from the same stored
// keys; where the refresh token rotates, the second would spend a token the first already replaced and lose
// the sign-in. A pass that waits here reads the stored keys only once the one before it is done. Everything
// runs on the one event loop, so the table needs no lock; it keeps one small queue per account ever renewed.
SerialQueue renewalQueueFor(const QString& accountId)
{
    static QHash<QString, SerialQueue> queues;
    auto it = queues.find(accountId);
    if (it == queues.end())
        it = queues.insert(accountId, SerialQueue());
    return *it; // copies share the queue
}

/// One pass's answer, or the account to start over with when another renewal replaced the keys.
struct RenewalPass {
    FreshKeys keys {};
    std::optional<ConnectedAccount> startOver {};
};

/// The adapter's renewal of the given keys, stamped; none when it renewed nothing.
QCoro::Task<std::optional<SecretMap>> renewedKeys(std::shared_ptr<PublishEngine> engine,
    std::shared_ptr<PlatformAdapter> adapter, AdapterContextPtr context, bool now, ConnectedAccount account,
    SecretMap keys)
{
    std::optional<SecretMap> renewed;
    if (now)
        renewed = co_await adapter->renewSignInNow(account, keys, *context);
    else
        renewed = co_await adapter->refreshSecrets(account, keys, *context);
    if (renewed)
        renewed = stampSignInRenewal(keys, *renewed, engine->now());
    co_return renewed;
}

/// The renewal the sync engine runs with the keys it hands over, for the account as it is now.
QCoro::Task<std::optional<SecretMap>> renewedThroughSync(std::shared_ptr<PublishEngine> engine,
    std::shared_ptr<PlatformAdapter> adapter, AdapterContextPtr context, bool now, ConnectedAccount account,
    SecretMap handedOver)
{
    const std::optional<ConnectedAccount> current = co_await engine->setup().accounts->get(account.id);
    const ConnectedAccount renewing = current.value_or(account);
    std::optional<SecretMap> renewed = co_await renewedKeys(engine, adapter, context, now, renewing, handedOver);
    co_return renewed;
}

/// Steps 2 to 7 of a pass: renew the stored keys and store the renewal, unless the keys changed meanwhile.
QCoro::Task<RenewalPass> renewStoredKeys(std::shared_ptr<PublishEngine> engine, ConnectedAccount account,
    std::shared_ptr<PlatformAdapter> adapter, AdapterContextPtr context, SecretMap stored, bool again, bool now)
{
    const PublishServiceSetup& setup = engine->setup();
    const QString network = adapter->descriptor().name;

    std::optional<SecretMap> renewed;
    if (setup.sync && adapter->rotatesRefreshTokensFor(account)) {
        RenewalSync::Renewal renewal = [engine, adapter, context, now, account](SecretMap keys) {
            return renewedThroughSync(engine, adapter, context, now, account, std::move(keys));
        };
        RenewalSync::DueTest due = [engine, adapter, account, now](const SecretMap& keys) {
            return now || adapter->renewsEarly(account, keys, engine->now());
        };
        renewed = co_await setup.sync->renew(account, stored, renewal, due);
    } else {
        renewed = co_await renewedKeys(engine, adapter, context, now, account, stored);
    }
    RenewalPass pass;
    if (!renewed) {
        pass.keys.keys = stored;
        co_return pass;
    }

    std::optional<SecretMap> nowStored;
    try {
        auto reading = engine->readKeys(account.id);
        nowStored = co_await std::move(reading);
        if (!nowStored)
            nowStored.emplace();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        engine->logger().warn(QStringLiteral("Could not re-read the ") + network
                + QStringLiteral(" keys before storing the renewal: ") + errorText(error),
            error);
    }
    if (nowStored && !PublishEngine::sameKeys(*nowStored, stored)) {
        // Another renewal (another process, or another device through the sync file) stored keys meanwhile:
        // they win. When they have ended already, renew those once more.
        if (again) {
            const std::optional<OAuthTokens> tokens = OAuthTokens::fromSecrets(*nowStored);
            if (tokens && tokens->isExpired(engine->now())) {
                pass.startOver = co_await setup.accounts->get(account.id);
                if (pass.startOver)
                    co_return pass;
            }
        }
        pass.keys.keys = nowStored;
        co_return pass;
    }
    const SecretMap keeping = *renewed;
    co_await setup.secrets->write(account.id, keeping);
    pass.keys.keys = keeping;
    co_return pass;
}

/// What a failed renewal gives; `adapterRefusal` when the adapter refused the sign-in itself.
FreshKeys renewalFailureOf(const PublishEngine& engine, const PlatformAdapter& adapter,
    const std::exception_ptr& failure, bool& adapterRefusal)
{
    const QString network = adapter.descriptor().name;
    FreshKeys out;
    adapterRefusal = false;
    try {
        std::rethrow_exception(failure);
    } catch (const AdapterException& e) {
        out.error = e.error();
        adapterRefusal = e.error().kind == PublishErrorKind::auth;
    } catch (const AuthCancelled&) {
        out.error = PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Sign-in cancelled"), false);
    } catch (const OperationCancelledException&) {
        out.error
            = PublishError::of(PublishErrorKind::cancelled, QStringLiteral("Cancelled before it was posted"), false);
    } catch (const HttpFailure& e) {
        const int status = e.response().statusCode;
        if (status < 500 && status != 408 && status != 425 && status != 429) {
            out.error = PublishError::of(PublishErrorKind::auth,
                QStringLiteral("Could not renew the ") + network + QStringLiteral(" sign-in (HTTP ")
                    + QString::number(status) + QStringLiteral("); reconnect the account"),
                false);
            out.error->statusCode = status;
            // A token endpoint may echo what it was sent: the raw text never carries a credential.
            out.error->raw = redactSecrets(e.body());
        } else {
            out.error = engine.passingRenewalError(
                e.toPublishError(network + QStringLiteral(" sign-in renewal"), engine.now()), adapter);
        }
    } catch (const std::logic_error&) {
        throw; // a bug, not a failed renewal
    } catch (...) {
        if (isTransportError(failure)) {
            out.error = PublishError::of(PublishErrorKind::network,
                QStringLiteral("Could not reach ") + network + QStringLiteral(" to renew the sign-in: ")
                    + transportMessage(failure),
                true);
            out.error->raw = transportDetails(failure);
        } else {
            out.error = PublishError::of(PublishErrorKind::network,
                QStringLiteral("Could not renew the ") + network + QStringLiteral(" sign-in (") + errorTypeName(failure)
                    + QStringLiteral("); will retry"),
                true);
        }
    }
    return out;
}

/// A refused renewal of keys that have not ended may leave them in use.
QCoro::Task<FreshKeys> renewalFailure(std::shared_ptr<PublishEngine> engine, ConnectedAccount account,
    std::shared_ptr<PlatformAdapter> adapter, SecretMap stored, std::exception_ptr failure)
{
    bool refusal = false;
    FreshKeys out = renewalFailureOf(*engine, *adapter, failure, refusal);
    if (!refusal)
        co_return out;
    std::optional<SecretMap> working = co_await engine->keysThatStillWork(account, adapter, stored);
    if (working) {
        engine->logger().warn(QStringLiteral("The ") + adapter->descriptor().name
            + QStringLiteral(" early renewal was refused; posting on the token that has not ended"));
        out.keys = std::move(working);
        out.error.reset();
    }
    co_return out;
}

/// One pass, run while no other pass of the account runs.
QCoro::Task<RenewalPass> renewalPass(std::shared_ptr<PublishEngine> engine, ConnectedAccount account,
    std::shared_ptr<PlatformAdapter> adapter, AdapterContextPtr context, bool again, bool now)
{
    // A failure to read the keys is not a failed renewal: it reaches the caller. A keychain that does not
    // answer in time fails this target alone.
    std::optional<SecretMap> read;
    bool timedOut = false;
    try {
        auto reading = engine->readKeys(account.id);
        read = co_await std::move(reading);
    } catch (const KeychainReadTimedOut& e) {
        engine->logger().warn(QStringLiteral("The ") + adapter->descriptor().name + QStringLiteral(" keys of ")
            + account.id + QStringLiteral(" were not read: ") + e.message());
        timedOut = true;
    }
    RenewalPass pass;
    if (timedOut) {
        pass.keys.error = PublishEngine::keychainLockedError();
        co_return pass;
    }
    const SecretMap stored = read.value_or(SecretMap {});
    std::exception_ptr failure;
    try {
        pass = co_await renewStoredKeys(engine, account, adapter, context, stored, again, now);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        pass.keys = co_await renewalFailure(engine, account, adapter, stored, failure);
    co_return pass;
}

/// The pass, once no other pass of the account runs. (Not a coroutine, so that no temporary lives across
/// the wait.)
QCoro::Task<RenewalPass> renewalPassAlone(std::shared_ptr<PublishEngine> engine, ConnectedAccount account,
    std::shared_ptr<PlatformAdapter> adapter, AdapterContextPtr context, bool again, bool now)
{
    SerialQueue queue = renewalQueueFor(account.id);
    return queue.run([engine, account, adapter, context, again, now]() {
        return renewalPass(engine, account, adapter, context, again, now);
    });
}

QString secondsText(std::chrono::milliseconds wait)
{
    return QString::number(static_cast<double>(wait.count()) / 1000.0);
}

} // namespace

namespace {

QCoro::Task<std::optional<SecretMap>> readRemembering(
    std::shared_ptr<SecretStore> store, QString accountId, Delay delay, std::shared_ptr<KeychainSweepMemo> sweep)
{
    // Once the keychain kept one read of the sweep waiting its whole limit, it gets only a moment: an
    // unlocked keychain answers in that, a locked one costs the moment instead of the limit again. Only
    // an answer for an account it held back ends that: the others' answers do not unlock its entry.
    const std::chrono::milliseconds limit
        = sweep->sweeps > 0 && !sweep->held.isEmpty() ? lockedKeychainReadLimit : keychainReadLimit;
    const QString id = accountId;
    std::optional<SecretMap> read;
    try {
        read = co_await readWithinLimit(std::move(store), std::move(accountId), std::move(delay), limit);
    } catch (const KeychainReadTimedOut&) {
        if (sweep->sweeps > 0)
            sweep->held.insert(id);
        throw;
    }
    sweep->held.remove(id);
    co_return read;
}

} // namespace

QCoro::Task<std::optional<SecretMap>> PublishEngine::readKeys(QString accountId) const
{
    return readRemembering(m_setup.secrets, std::move(accountId), m_setup.delay, m_keychainSweep);
}

void PublishEngine::beginKeychainSweep()
{
    ++m_keychainSweep->sweeps;
}

void PublishEngine::endKeychainSweep()
{
    if (--m_keychainSweep->sweeps <= 0) {
        m_keychainSweep->sweeps = 0;
        m_keychainSweep->held.clear();
    }
}

PublishError PublishEngine::keychainLockedError()
{
    return PublishError::of(PublishErrorKind::configuration, keysUnreadableText, false);
}

QCoro::Task<FreshKeys> PublishEngine::freshSecrets(
    ConnectedAccount account, std::shared_ptr<PlatformAdapter> adapter, AdapterContextPtr context, bool again, bool now)
{
    const auto self = shared_from_this();
    // A refresh token that rotates is spent by a renewal that may have reached the network: never again here.
    const std::vector<std::chrono::milliseconds> delays = adapter->rotatesRefreshTokensFor(account)
        ? std::vector<std::chrono::milliseconds> {}
        : m_setup.options.renewalRetryDelays;
    for (std::size_t pass = 0;; ++pass) {
        FreshKeys keys = co_await self->freshSecretsOnce(account, adapter, context, again, now);
        if (!keys.error || !keys.error->retryable || keys.error->kind == PublishErrorKind::quota
            || keys.error->kind == PublishErrorKind::auth || pass >= delays.size())
            co_return keys;
        logger().info(QStringLiteral("Renewing the ") + adapter->descriptor().name + QStringLiteral(" sign-in failed (")
            + enumName(keys.error->kind) + QStringLiteral("); trying again in ") + secondsText(delays[pass])
            + QStringLiteral("s"));
        const std::chrono::milliseconds wait = delays[pass];
        const Delay pause = self->delay();
        co_await pause(wait);
    }
}

QCoro::Task<FreshKeys> PublishEngine::freshSecretsOnce(
    ConnectedAccount account, std::shared_ptr<PlatformAdapter> adapter, AdapterContextPtr context, bool again, bool now)
{
    const auto self = shared_from_this();
    RenewalPass pass = co_await renewalPassAlone(self, account, adapter, context, again, now);
    // Outside the queue: the fresh start makes passes of its own.
    if (pass.startOver) {
        const ConnectedAccount current = *pass.startOver;
        pass.keys = co_await self->freshSecrets(current, adapter, context, false, false);
    }
    co_return pass.keys;
}

PublishError PublishEngine::passingRenewalError(const PublishError& error, const PlatformAdapter& adapter) const
{
    if (error.retryable)
        return error;
    PublishError passing;
    passing.kind = PublishErrorKind::network;
    passing.retryable = true;
    passing.message = adapter.descriptor().name + QStringLiteral(" could not renew the sign-in right now (")
        + error.message + QStringLiteral("); will retry");
    passing.statusCode = error.statusCode;
    passing.raw = error.raw;
    return passing;
}

QCoro::Task<std::optional<SecretMap>> PublishEngine::keysThatStillWork(
    ConnectedAccount account, std::shared_ptr<PlatformAdapter> adapter, SecretMap used)
{
    const auto self = shared_from_this();
    SecretMap keys = std::move(used);
    try {
        auto reading = self->readKeys(account.id);
        const std::optional<SecretMap> stored = co_await std::move(reading);
        if (stored && !stored->isEmpty())
            keys = *stored;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        self->logger().warn(QStringLiteral("Could not re-read the ") + adapter->descriptor().name
                + QStringLiteral(" keys after the refused renewal (") + errorTypeName(error) + QStringLiteral(")"),
            error);
    }
    if (adapter->renewsEarly(account, keys, self->now()))
        co_return keys;
    co_return std::nullopt;
}

QCoro::Task<SignInRenewalOutcome> PublishEngine::renewSignIn(QString accountId)
{
    const auto self = shared_from_this();
    const PublishServiceSetup& setup = self->m_setup;
    const std::optional<ConnectedAccount> account = co_await setup.accounts->get(accountId);
    if (!account)
        co_return SignInRenewalOutcome {};
    const std::shared_ptr<PlatformAdapter> adapter = setup.registry->byId(account->platformId);
    if (!adapter)
        co_return SignInRenewalOutcome {};

    auto reading = self->readKeys(accountId);
    const std::optional<SecretMap> read = co_await std::move(reading);
    const SecretMap stored = read.value_or(SecretMap {});
    AdapterContextOptions named;
    named.clock = setup.clock;
    const AdapterContextPtr context = self->context(self->networkLogger(adapter->id()), std::move(named));
    const ConnectedAccount renewing = *account;
    const FreshKeys keys = co_await self->freshSecrets(renewing, adapter, context, true, true);
    if (!keys.error)
        co_return SignInRenewalOutcome { keys.keys && !sameKeys(*keys.keys, stored), std::nullopt };

    if (keys.error->kind == PublishErrorKind::auth && keys.error->notAllowed != true && setup.signInNoter) {
        const SignInNoter noter = setup.signInNoter;
        const Logger logger = self->logger();
        const QString phrase = QStringLiteral("note the refused renewal");
        const std::function<QCoro::Task<void>()> note
            = [noter, renewing, context]() { return noter(renewing, context, true, false); };
        co_await bestEffort(logger, phrase, note);
    }
    co_return SignInRenewalOutcome { false, keys.error };
}

} // namespace pelmora
