#pragma once

#include "auth/secret_map.h"

#include <QCoro/QCoroTask>
#include <QHash>

#include <optional>

namespace pelmora {

/// One map of secrets per id (an account id or a fixed name).
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual QCoro::Task<std::optional<SecretMap>> read(const QString& id) = 0;
    /// Replaces the map of the id.
    virtual QCoro::Task<void> write(const QString& id, const SecretMap& secrets) = 0;
    virtual QCoro::Task<void> delete_(const QString& id) = 0;
};

/// Secrets kept in memory (the demo mode and tests). Stores and hands out copies; never fails.
class InMemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<SecretMap>> read(const QString& id) override;
    QCoro::Task<void> write(const QString& id, const SecretMap& secrets) override;
    QCoro::Task<void> delete_(const QString& id) override;

private:
    QHash<QString, SecretMap> m_secrets;
};

} // namespace pelmora
