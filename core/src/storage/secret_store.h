#pragma once

#include "auth/secret_map.h"
#include "util/delay.h"
#include "util/exceptions.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <memory>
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

/// How long one keychain read may take. A locked keychain answers only once the person unlocks it, and
/// its prompt may wait for ever when nobody is there.
inline constexpr std::chrono::milliseconds keychainReadLimit { 15000 };
/// How long a read may take in a sweep where the keychain already let one read pass its limit.
inline constexpr std::chrono::milliseconds lockedKeychainReadLimit { 1000 };

/// What the person reads when an account's keys could not be read from the keychain on this device.
inline const QString keysUnreadableText
    = QStringLiteral("Could not read this account's keys on this device. Unlock the keychain and try again.");

/// The keychain did not answer a read within its time limit.
class KeychainReadTimedOut : public PelmoraException {
public:
    explicit KeychainReadTimedOut(std::chrono::milliseconds limit);
};

/// Reads the map of `id`, racing the read against `limit`, measured by `delay` (empty: a platform timer that
/// stops with the read). Throws KeychainReadTimedOut when the limit passes first; the read itself goes on
/// until the store answers, and holds the store until then.
QCoro::Task<std::optional<SecretMap>> readWithinLimit(
    std::shared_ptr<SecretStore> store, QString id, Delay delay, std::chrono::milliseconds limit = keychainReadLimit);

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
