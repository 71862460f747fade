#pragma once

// The encrypted container: one JSON object as compact UTF-8 JSON, gzip compressed, sealed with
// AES-256-GCM under a key Argon2id derives from a pass phrase. The 45-byte header in the clear is the
// associated data, so a changed header byte fails like a wrong pass phrase.

#include "util/exceptions.h"
#include "util/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace pelmora {

/// Argon2id's cost: memory in KiB, passes and lanes.
struct BackupKdfParams {
    int memoryKiB = 19456;
    int iterations = 2;
    int parallelism = 1;

    bool operator==(const BackupKdfParams&) const = default;
};

/// The range a file may ask for. Anything outside is refused before any key is derived, so a hostile
/// header cannot make the device spend gigabytes or hours.
inline constexpr int minBackupMemoryKiB = 19456;
inline constexpr int maxBackupMemoryKiB = 1048576;
inline constexpr int minBackupIterations = 2;
inline constexpr int maxBackupIterations = 20;
inline constexpr int minBackupParallelism = 1;
inline constexpr int maxBackupParallelism = 8;
bool backupKdfParamsAllowed(const BackupKdfParams& params);

/// The largest file opened at all, tested before any other work.
inline constexpr qsizetype maxBackupFileBytes = 209715200;
/// The largest payload a file may inflate to: a compressed payload that inflates further is refused
/// as unreadable instead of filling memory.
inline constexpr qsizetype maxBackupPayloadBytes = qsizetype(256) << 20;

inline constexpr int backupHeaderSize = 45;
inline constexpr int backupTagSize = 16;

enum class BackupErrorKind { tooLarge, notABackup, tooNew, wrongPassphraseOrDamaged, invalidContent, deferred };
QString backupErrorKindName(BackupErrorKind kind);

/// Why a file could not be opened, with the sentence shown to the person.
class BackupException : public PelmoraException {
public:
    BackupException(BackupErrorKind kind, QString message);
    /// The kind's own sentence.
    explicit BackupException(BackupErrorKind kind);

    BackupErrorKind kind() const { return m_kind; }
    /// "BackupException(<kind>): <message>".
    QString toString() const;

private:
    BackupErrorKind m_kind;
};

/// Seals with a new salt, a new nonce and the default parameters.
QByteArray encryptBackup(const Json& object, const QString& passphrase);
/// Checks and opens a file, deriving its key. Throws BackupException. `maxPayloadBytes` caps the
/// inflated payload.
Json decryptBackup(
    const QByteArray& bytes, const QString& passphrase, qsizetype maxPayloadBytes = maxBackupPayloadBytes);
/// 32 bytes of Argon2id (version 0x13) over the NFC form of the pass phrase. Throws std::invalid_argument
/// for parameters outside the allowed range or a salt that is not 16 bytes, without deriving.
QByteArray deriveBackupKey(const QString& passphrase, const QByteArray& salt, const BackupKdfParams& params);
/// Argon2id, version 0x13, with Argon2's optional secret and associated data (the container uses neither).
/// Checks no cost limits: callers decide what they allow.
QByteArray argon2id(const QByteArray& password, const QByteArray& salt, const QByteArray& secret,
    const QByteArray& associatedData, const BackupKdfParams& params, int length = 32);
/// Whether the bytes begin with the container's magic: recognises a transfer file before its pass phrase
/// is asked.
bool looksLikeBackup(const QByteArray& bytes);

/// One pass phrase with the salt, parameters and key of the last file it opened or sealed, so that
/// opening a file and writing it back derives the key once. Belongs to one owner at a time.
class BackupCipher {
public:
    using Derive = std::function<QCoro::Task<QByteArray>(QString passphrase, QByteArray salt, BackupKdfParams params)>;

    explicit BackupCipher(QString passphrase, Derive derive = {});

    QCoro::Task<QByteArray> seal(Json object);
    /// Throws BackupException.
    QCoro::Task<Json> open(QByteArray bytes);

    const QString& passphrase() const { return m_passphrase; }
    const std::optional<QByteArray>& cachedSalt() const { return m_cachedSalt; }

    /// Narrows what files this cipher opens: none asking for more than `ceiling` in any of its costs, and
    /// at most `perRound` new keys derived between two calls of `newRound` (a file that would need another
    /// is refused as deferred, to be opened in a later round). Keys of recent salts stay known.
    void restrict(BackupKdfParams ceiling, int perRound);
    void newRound() { m_derivedThisRound = 0; }

private:
    QCoro::Task<QByteArray> keyFor(QByteArray salt, BackupKdfParams params, bool opening);

    QString m_passphrase;
    BackupKdfParams m_newFileParams;
    Derive m_derive;
    std::optional<QByteArray> m_cachedSalt;
    std::optional<BackupKdfParams> m_cachedParams;
    std::optional<QByteArray> m_cachedKey;
    struct KnownKey {
        QByteArray salt;
        BackupKdfParams params;
        QByteArray key;
    };
    std::vector<KnownKey> m_known; ///< the last few keys, newest last
    std::optional<BackupKdfParams> m_ceiling;
    std::optional<int> m_perRound;
    int m_derivedThisRound = 0;
};

} // namespace pelmora
