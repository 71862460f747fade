#include "storage/secret_store.h"

namespace pelmora {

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
