#pragma once

#include "storage/secret_store.h"
#include "util/exceptions.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace pelmora {

/// A failure of the system keychain itself. Its sentence names the step and the keychain's own reason,
/// never a secret.
class KeychainException : public PelmoraException {
public:
    /// `unreachable`: no keychain service answered at all (none on the session bus, or no bus).
    KeychainException(QString message, bool unreachable);

    bool unreachable() const noexcept { return m_unreachable; }

private:
    bool m_unreachable;
};

/// The entries of one keychain, by key. Every failure is a KeychainException.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    /// The entry's text; nothing when there is no such entry.
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    /// Replaces the entry's text, creating the entry when there is none.
    virtual QCoro::Task<void> write(const QString& key, const QString& text) = 0;
    /// Removes the entry; one that does not exist is no failure.
    virtual QCoro::Task<void> remove(const QString& key) = 0;
};

/// The service name the application's entries are grouped under in the system keychain.
QString keychainServiceName();

/// The system keychain (the Secret Service on Linux), never falling back to a file in the clear.
std::shared_ptr<KeychainBackend> makeSystemKeychain();

/// Whether the system keychain can be used, as one process-wide observable text: empty while it is
/// usable, otherwise the sentence the shell's keychain banner shows. Main thread only.
class KeychainAvailability : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString unavailableReason READ unavailableReason NOTIFY unavailableReasonChanged)

public:
    const QString& unavailableReason() const { return m_reason; }
    /// An empty text clears the reason.
    void setUnavailableReason(const QString& reason);

Q_SIGNALS:
    void unavailableReasonChanged();

private:
    QString m_reason;
};

/// The secret store over the system keychain: one entry per id under the key "pelmora.acct.<id>", holding
/// the compact JSON object of the id's map. Maps read or written are cached for the life of the store.
class SecureSecretStore final : public SecretStore {
public:
    explicit SecureSecretStore(std::shared_ptr<KeychainBackend> keychain = makeSystemKeychain());

    /// Nothing for an id never written and for an entry that is not a JSON object of texts.
    QCoro::Task<std::optional<SecretMap>> read(const QString& id) override;
    /// Reads made while the keychain writes already see the new map; a failed write drops it again.
    QCoro::Task<void> write(const QString& id, const SecretMap& secrets) override;
    /// The cached map is gone even when the keychain fails to delete the entry.
    QCoro::Task<void> delete_(const QString& id) override;

    /// The keychain key of a secret-store id, fixed ids included.
    static QString key(const QString& id);

    /// Probes the keychain (the system one unless `storage` is given) with a read, and sets or clears the
    /// process's unavailable reason by what it found.
    static QCoro::Task<bool> verifyAvailable(std::shared_ptr<KeychainBackend> storage = {});

    /// The process's one availability object.
    static KeychainAvailability& availability();

private:
    std::shared_ptr<KeychainBackend> m_keychain;
    QHash<QString, SecretMap> m_cache;
    // Counts the writes and deletes per id, so that a keychain read that a later call overtook does not
    // put its older map into the cache.
    QHash<QString, quint64> m_changes;
};

} // namespace pelmora
