/*
 * Works out each account's sign-in status from its policy, its keys and the server's answer, and
 * stores it. record() turns keys and an optional answer into a new status; readServer() decides
 * whether to ask the server, claims the read and passes the answer to record(). The tracker's
 * methods lead into these two, apart from secretsDeleted(), and the secret store at the end calls
 * the tracker once keys are written or deleted. The tracker's coroutines share one State by
 * shared_ptr, so work in flight can outlive the tracker.
 */
#include "signin/sign_in_status_tracker.h"

#include "auth/sign_in_policies.h"
#include "signin/sign_in_warning_service.h"
#include "util/exceptions.h"

namespace pelmora {

struct SignInStatusTracker::State {
    std::shared_ptr<SignInStatusStore> statuses;
    std::shared_ptr<AccountRepository> accounts;
    std::shared_ptr<AdapterRegistry> registry;
    std::shared_ptr<SecretStore> keychain;
    Clock clock;
    Logger logger { QStringLiteral("sign-in") };
    Delay delay;
};

namespace {

using TrackerState = SignInStatusTracker::State;

// The base for copyWith() when an account has no status yet, derived from the policy without keys.
// An unregistered platform counts as policy none() here, whereas record() gives null for it.
SignInStatusPtr emptyStatus(const TrackerState& state, const ConnectedAccount& account, DateTime now)
{
    const auto adapter = state.registry->byId(account.platformId);
    const SignInPolicy policy = adapter ? adapter->signInPolicyFor(account) : SignInPolicies::none();
    return std::make_shared<const SignInStatus>(
        SignInStatus::fromLifetime(account.id, deriveSignInLifetime(policy, {}, now), policy.hasConnection));
}

// Due when forced, when there is no status or no earlier read, or after 24 hours: asked at 10:00
// on Monday, it is not due at 09:59 on Tuesday but is at 10:00. serverReadAt marks the attempt, so
// a failed read waits as long as a good one.
bool isDue(const SignInStatusPtr& s, DateTime now, bool force)
{
    return force || !s || !s->serverReadAt || now - *s->serverReadAt >= DateTime::Micros(std::chrono::hours(24));
}

// Rebuilds the status from the keys and, if given, a server answer, keeping from the stored status
// what neither supplies. Without an adapter it gives null and stores nothing.
QCoro::Task<SignInStatusPtr> record(std::shared_ptr<TrackerState> state, ConnectedAccount account, SecretMap keys,
    std::optional<SignInServerRead> read = std::nullopt, std::optional<DateTime> readAt = std::nullopt)
{
    const auto adapter = state->registry->byId(account.platformId);
    if (!adapter)
        co_return SignInStatusPtr();
    const SignInPolicy policy = adapter->signInPolicyFor(account);
    const DateTime now = state->clock();
    const std::optional<DateTime> renewedAt = DateTime::tryParse(keys.value(QStringLiteral("last_renewed_at")));
    // The callback leaves the status it replaced here, for the comparison below. A separate get()
    // beforehand could see one that another change replaces in between.
    auto old = std::make_shared<SignInStatusPtr>();
    SignInStatusStore::Update update = [=](const SignInStatusPtr& o) {
        *old = o;
        const std::optional<SignInServerRead> serverRead = read ? read : (o ? o->serverRead : std::nullopt);
        const SignInLifetime lifetime = deriveSignInLifetime(policy, keys, now, serverRead);
        // A renewal time that differs from the stored one means newer keys, so an earlier failure
        // no longer applies. A failure on Wednesday is kept while the keys say they were renewed
        // on Monday, and dropped once they say Thursday. An invalid answer in this read sets the
        // failure to now either way; a valid one alone does not clear it.
        const bool renewed = renewedAt && (!o || o->lastRenewedAt != renewedAt);
        std::optional<DateTime> failure;
        if (read && !read->isValid)
            failure = now;
        else if (o && !renewed)
            failure = o->lastAuthFailure;
        SignInStatusObserved observed;
        observed.lastConfirmedAt = o ? o->lastConfirmedAt : std::nullopt;
        observed.lastAuthFailure = failure;
        observed.lastRenewedAt = renewedAt;
        observed.serverRead = serverRead;
        observed.serverReadAt = readAt ? readAt : (o ? o->serverReadAt : std::nullopt);
        return std::make_shared<const SignInStatus>(
            SignInStatus::fromLifetime(account.id, lifetime, policy.hasConnection, observed));
    };
    const SignInStatusPtr next = co_await state->statuses->change(account.id, std::move(update));
    const SignInStatusPtr before = *old;
    // Logs only a first status or a changed end or source, so reads that find the same date stay
    // quiet.
    if (before && before->expiresAt == next->expiresAt && before->source == next->source)
        co_return next;
    if (!next->expiresAt)
        state->logger.info(QStringLiteral("sign-in %1 has no date (%2)").arg(account.id, enumName(next->limit)));
    else
        state->logger.info(QStringLiteral("sign-in %1 ends %2 (%3)")
                               .arg(account.id, next->expiresAt->toTimestamp(), enumName(next->source)));
    co_return next;
}

// Gives the stored status, possibly null, when no read is due, the platform has no adapter or
// connection, or there are no keys. A failed server read is only logged, but errors of the status
// store and the keychain reach the caller.
QCoro::Task<SignInStatusPtr> readServer(std::shared_ptr<TrackerState> state, ConnectedAccount account,
    AdapterContextPtr context, bool force, std::optional<SecretMap> given)
{
    const DateTime now = state->clock();
    const SignInStatusPtr stored = co_await state->statuses->get(account.id);
    if (!isDue(stored, now, force))
        co_return stored;
    const auto adapter = state->registry->byId(account.platformId);
    if (!adapter || !adapter->signInPolicyFor(account).hasConnection)
        co_return stored;
    std::optional<SecretMap> keys = given;
    if (!keys)
        keys = co_await state->keychain->read(account.id);
    // Checked before the claim, so that missing keys do not use up the 24 hours.
    if (!keys || keys->isEmpty())
        co_return stored;
    // Claim the read, so that two reads started together ask the server once.
    auto claimed = std::make_shared<bool>(false);
    SignInStatusStore::Update claim
        = [state, account, now, force, claimed](const SignInStatusPtr& current) -> SignInStatusPtr {
        // Decides again under the lock, as the status may have changed since the first check. If
        // another read has claimed meanwhile, its serverReadAt makes this one not due, and
        // returning the same object changes nothing. Forced reads are due regardless, so two of
        // them both ask.
        if (!isDue(current, now, force))
            return current;
        *claimed = true;
        const SignInStatusPtr base = current ? current : emptyStatus(*state, account, now);
        return std::make_shared<const SignInStatus>(base->copyWith({ .serverReadAt = now }));
    };
    const SignInStatusPtr afterClaim = co_await state->statuses->change(account.id, std::move(claim));
    if (!*claimed)
        co_return afterClaim;
    std::optional<SignInServerRead> answer;
    std::exception_ptr error;
    try {
        answer = co_await adapter->readSignIn(account, *keys, *context);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        state->logger.debug(QStringLiteral("Could not read the %1 sign-in from the server (%2)")
                                .arg(account.platformId, errorTypeName(error)));
    // After a failure the answer is empty: record() then keeps the previous server read but stores
    // now as the time of asking, which puts off the next unforced read by 24 hours.
    co_return co_await record(state, account, *keys, answer, now);
}

} // namespace

SignInStatusTracker::SignInStatusTracker(std::shared_ptr<SignInStatusStore> statuses,
    std::shared_ptr<AccountRepository> accounts, std::shared_ptr<AdapterRegistry> registry,
    std::shared_ptr<SecretStore> keychain, Clock clock, Logger logger, Delay delay)
    : m_state(std::make_shared<State>())
{
    m_state->statuses = std::move(statuses);
    m_state->accounts = std::move(accounts);
    m_state->registry = std::move(registry);
    m_state->keychain = std::move(keychain);
    m_state->clock = std::move(clock);
    m_state->logger = std::move(logger);
    m_state->delay = std::move(delay);
}

// Success sets the confirmation time and clears the failure, a refusal sets the failure time, and
// success wins if both flags are set. With neither set nothing is stored and no read is started.
QCoro::Task<void> SignInStatusTracker::publishFinished(
    const ConnectedAccount& account, AdapterContextPtr context, bool refused, bool succeeded)
{
    if (!refused && !succeeded)
        co_return;
    auto state = m_state;
    // Reference parameters are not copied into a coroutine's frame, so this is done before the
    // first co_await; the caller's objects may be gone afterwards.
    const ConnectedAccount a = account;
    const AdapterContextPtr ctx = context;
    const DateTime now = state->clock();
    SignInStatusStore::Update update = [state, a, now, succeeded](const SignInStatusPtr& current) -> SignInStatusPtr {
        const SignInStatusPtr base = current ? current : emptyStatus(*state, a, now);
        if (succeeded)
            return std::make_shared<const SignInStatus>(
                base->copyWith({ .lastConfirmedAt = now, .clearLastAuthFailure = true }));
        return std::make_shared<const SignInStatus>(base->copyWith({ .lastAuthFailure = now }));
    };
    co_await state->statuses->change(a.id, std::move(update));
    co_await readServer(state, a, ctx, false, std::nullopt);
}

QCoro::Task<SignInStatusPtr> SignInStatusTracker::readFromServer(
    const ConnectedAccount& account, AdapterContextPtr context, bool force, std::optional<SecretMap> secrets)
{
    return readServer(m_state, account, context, force, std::move(secrets));
}

// Starts the status afresh: with the old one removed, record() finds no past failure or server
// answer to carry over. The status from the keys alone is stored before the server is asked, so a
// failed read still leaves one. The forced read uses the keys given here instead of the keychain.
QCoro::Task<SignInStatusPtr> SignInStatusTracker::accountConnected(
    const ConnectedAccount& account, const SecretMap& secrets, AdapterContextPtr context)
{
    auto state = m_state;
    const ConnectedAccount a = account;
    const SecretMap keys = secrets;
    const AdapterContextPtr ctx = context;
    co_await state->statuses->remove(a.id);
    co_await record(state, a, keys);
    co_return co_await readServer(state, a, ctx, true, keys);
}

QCoro::Task<SignInStatusPtr> SignInStatusTracker::secretsWritten(const QString& accountId, const SecretMap& secrets)
{
    auto state = m_state;
    const SecretMap keys = secrets;
    const std::optional<ConnectedAccount> account = co_await state->accounts->get(accountId);
    if (!account)
        co_return SignInStatusPtr();
    co_return co_await record(state, *account, keys);
}

QCoro::Task<void> SignInStatusTracker::secretsDeleted(const QString& accountId)
{
    return m_state->statuses->remove(accountId);
}

// Gives a status to accounts that have none, without asking the server. Only presence counts: a
// stored status with no date is not redone.
QCoro::Task<void> SignInStatusTracker::seedMissing(std::chrono::milliseconds timeout)
{
    auto state = m_state;
    const SignInStatusMap existing = co_await state->statuses->all();
    const QList<ConnectedAccount> accounts = co_await state->accounts->all();
    for (const ConnectedAccount& account : accounts) {
        const auto adapter = state->registry->byId(account.platformId);
        if (existing.contains(account.id) || !adapter || !adapter->signInPolicyFor(account).hasConnection)
            continue;
        std::exception_ptr error;
        bool timedOut = false;
        try {
            // Named, not a temporary inside the co_await: GCC 12 destroys such temporaries twice.
            auto read = readWithinLimit(state->keychain, account.id, state->delay, timeout);
            const std::optional<SecretMap> keys = co_await std::move(read);
            // Absent keys count as an empty map, so the account still gets a status and is passed
            // over next time.
            co_await record(state, account, keys.value_or(SecretMap()));
        } catch (const KeychainReadTimedOut&) {
            timedOut = true;
        } catch (...) {
            error = std::current_exception();
        }
        // A silent keychain ends the whole pass, since each account left could wait out the limit
        // again. Any other error costs only the account it struck, and the loop goes on.
        if (timedOut) {
            state->logger.warn(QStringLiteral("The keychain did not answer; sign-in dates are filled in next time"));
            co_return;
        }
        if (error)
            state->logger.warn(QStringLiteral("Could not read the keys of %1 for their sign-in date (%2)")
                                   .arg(account.id, errorTypeName(error)),
                error);
    }
}

QCoro::Task<void> SignInStatusTracker::refreshForPage(const QList<ConnectedAccount>& shown, AdapterContextPtr context)
{
    auto state = m_state;
    const QList<ConnectedAccount> accounts = shown;
    const AdapterContextPtr ctx = context;
    std::exception_ptr seedError;
    try {
        co_await seedMissing();
    } catch (...) {
        seedError = std::current_exception();
    }
    if (seedError)
        state->logger.warn(
            QStringLiteral("Could not fill in the sign-in dates (%1)").arg(errorTypeName(seedError)), seedError);
    std::vector<QCoro::Task<void>> reads;
    for (const ConnectedAccount& account : accounts) {
        const auto adapter = state->registry->byId(account.platformId);
        if (!adapter || !adapter->canReadSignIn(account))
            continue;
        // QCoro tasks start running when called, so the reads overlap and the last loop only
        // collects them. The lambda takes parameters instead of captures because the lambda object
        // is gone after this statement, while its coroutine may still be running.
        reads.push_back(
            [](std::shared_ptr<TrackerState> s, ConnectedAccount a, AdapterContextPtr c) -> QCoro::Task<void> {
                // Errors stay inside each task; one that escaped would end the collecting loop
                // before the later tasks were awaited.
                std::exception_ptr error;
                try {
                    co_await readServer(s, a, c, false, std::nullopt);
                } catch (...) {
                    error = std::current_exception();
                }
                if (error)
                    s->logger.debug(
                        QStringLiteral("Could not read the %1 sign-in (%2)").arg(a.platformId, errorTypeName(error)));
            }(state, account, ctx));
    }
    for (auto& r : reads)
        co_await std::move(r);
}

SignInStatusSecretStore::SignInStatusSecretStore(
    std::shared_ptr<SecretStore> wrapped, std::shared_ptr<SignInStatusTracker> tracker, Logger logger)
    : m_wrapped(std::move(wrapped))
    , m_tracker(std::move(tracker))
    , m_logger(std::move(logger))
{ }

QCoro::Task<std::optional<SecretMap>> SignInStatusSecretStore::read(const QString& id)
{
    return m_wrapped->read(id);
}

// If the wrapped store fails, its error reaches the caller and the tracker is not told. Once the
// keys are stored, a tracker error is only logged, so the caller does not take the write for
// failed.
QCoro::Task<void> SignInStatusSecretStore::write(const QString& id, const SecretMap& secrets)
{
    // Copies first: the store may be gone when the write completes.
    const QString key = id;
    const SecretMap keys = secrets;
    const auto wrapped = m_wrapped;
    const auto tracker = m_tracker;
    const Logger logger = m_logger;
    co_await wrapped->write(key, keys);
    std::exception_ptr error;
    try {
        co_await tracker->secretsWritten(key, keys);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        logger.warn(QStringLiteral("Could not note the sign-in date of %1 (%2)").arg(key, errorTypeName(error)), error);
}

// Same order as write(): the status is removed only after the keys, so a failed deletion leaves it
// in place.
QCoro::Task<void> SignInStatusSecretStore::delete_(const QString& id)
{
    const QString key = id;
    const auto wrapped = m_wrapped;
    const auto tracker = m_tracker;
    const Logger logger = m_logger;
    co_await wrapped->delete_(key);
    std::exception_ptr error;
    try {
        co_await tracker->secretsDeleted(key);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        logger.warn(
            QStringLiteral("Could not remove the sign-in date of %1 (%2)").arg(key, errorTypeName(error)), error);
}

} // namespace pelmora
