#include "storage/secret_store.h"

#include "util/race.h"

namespace pelmora {

namespace {

// Owns the store for as long as the read runs, which may be longer than the race that waits for it.
QCoro::Task<std::optional<SecretMap>> readHolding(std::shared_ptr<SecretStore> store, QString id)
{
    co_return co_await store->read(id);
}

} // namespace

KeychainReadTimedOut::KeychainReadTimedOut(std::chrono::milliseconds limit)
    : PelmoraException(QStringLiteral("The keychain did not answer within %1 s").arg(limit.count() / 1000.0))
{ }

QCoro::Task<std::optional<SecretMap>> readWithinLimit(
    std::shared_ptr<SecretStore> store, QString id, Delay delay, std::chrono::milliseconds limit)
{
    // Named first: a temporary inside the awaited call would be destroyed twice by this compiler.
    auto reading = readHolding(std::move(store), std::move(id));
    const std::optional<RaceTimeout> timeout = RaceTimeout { std::move(delay), limit };
    RaceOutcome<std::optional<SecretMap>> outcome = co_await race(std::move(reading), nullptr, timeout);
    if (outcome.end == RaceEnd::timedOut)
        throw KeychainReadTimedOut(limit);
    co_return std::move(*outcome.value);
}

QCoro::Task<std::optional<SecretMap>> InMemorySecretStore::read(const QString& id)
{
    auto it = m_secrets.constFind(id);
    if (it == m_secrets.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> InMemorySecretStore::write(const QString& id, const SecretMap& secrets)
{
    m_secrets.insert(id, secrets);
    co_return;
}

QCoro::Task<void> InMemorySecretStore::delete_(const QString& id)
{
    m_secrets.remove(id);
    co_return;
}

} // namespace pelmora
