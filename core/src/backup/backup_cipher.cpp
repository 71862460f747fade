#include "backup/backup_cipher.h"

#include "backup/aes_gcm.h"
#include "backup/gzip_codec.h"
#include "util/crypto.h"

#include <argon2.h>

#include <QStringConverter>

#include <stdexcept>

namespace pelmora {

namespace {

const QByteArray magic = QByteArrayLiteral("PELMORAB");
constexpr int saltSize = 16;
constexpr int nonceSize = 12;
constexpr int keySize = 32;
constexpr qsizetype minFileSize = backupHeaderSize + backupTagSize;

QString kindMessage(BackupErrorKind kind)
{
    switch (kind) {
    case BackupErrorKind::tooLarge:
        return QStringLiteral("This file is too large to be a PELMORA backup.");
    case BackupErrorKind::notABackup:
        return QStringLiteral("This is not a PELMORA backup file.");
    case BackupErrorKind::tooNew:
        return QStringLiteral("This backup was made by a newer PELMORA. Update PELMORA here first.");
    case BackupErrorKind::wrongPassphraseOrDamaged:
        return QStringLiteral("Wrong passphrase or damaged file.");
    case BackupErrorKind::invalidContent:
        return QStringLiteral("The backup opened but its contents are not readable.");
    case BackupErrorKind::deferred:
        return QStringLiteral("This file needs another key; it is opened on a later pass.");
    }
    return {};
}

struct Envelope {
    BackupKdfParams params;
    QByteArray salt;
};

quint8 byteAt(const QByteArray& bytes, qsizetype at)
{
    return static_cast<quint8>(bytes.at(at));
}

// The checks before any work, in order: the first that fails decides.
Envelope checkEnvelope(const QByteArray& bytes)
{
    if (bytes.size() > maxBackupFileBytes)
        throw BackupException(BackupErrorKind::tooLarge);
    if (!looksLikeBackup(bytes))
        throw BackupException(BackupErrorKind::notABackup);
    if (bytes.size() < minFileSize)
        throw BackupException(BackupErrorKind::wrongPassphraseOrDamaged);
    const quint8 version = byteAt(bytes, 8);
    if (version > 1)
        throw BackupException(BackupErrorKind::tooNew);
    if (version != 1 || byteAt(bytes, 9) != 1 || byteAt(bytes, 32) != 1)
        throw BackupException(BackupErrorKind::wrongPassphraseOrDamaged);
    const quint32 memory = quint32(byteAt(bytes, 10)) | quint32(byteAt(bytes, 11)) << 8
        | quint32(byteAt(bytes, 12)) << 16 | quint32(byteAt(bytes, 13)) << 24;
    if (memory < quint32(minBackupMemoryKiB) || memory > quint32(maxBackupMemoryKiB))
        throw BackupException(BackupErrorKind::wrongPassphraseOrDamaged);
    Envelope envelope { { int(memory), byteAt(bytes, 14), byteAt(bytes, 15) }, bytes.mid(16, saltSize) };
    if (!backupKdfParamsAllowed(envelope.params))
        throw BackupException(BackupErrorKind::wrongPassphraseOrDamaged);
    return envelope;
}

QByteArray header(const BackupKdfParams& params, const QByteArray& salt, const QByteArray& nonce)
{
    QByteArray out = magic;
    out.reserve(backupHeaderSize);
    out.append(char(1)).append(char(1));
    const auto memory = quint32(params.memoryKiB);
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((memory >> shift) & 0xFF));
    out.append(char(params.iterations)).append(char(params.parallelism));
    out.append(salt);
    out.append(char(1));
    out.append(nonce);
    return out;
}

QByteArray sealWithKey(const Json& object, const QByteArray& key, const BackupKdfParams& params, const QByteArray& salt)
{
    const QByteArray nonce = crypto::randomBytes(nonceSize);
    QByteArray out = header(params, salt, nonce);
    const std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    const QByteArray compressed = gzipCompress(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
    const AesGcmSealed sealed = aesGcmEncrypt(key, nonce, compressed, out);
    out.reserve(out.size() + sealed.ciphertext.size() + sealed.tag.size());
    out.append(sealed.ciphertext).append(sealed.tag);
    return out;
}

Json openWithKey(const QByteArray& bytes, const QByteArray& key, qsizetype maxPayloadBytes)
{
    const QByteArray head = bytes.left(backupHeaderSize);
    const QByteArray nonce = bytes.mid(33, nonceSize);
    const qsizetype cipherSize = bytes.size() - minFileSize;
    QByteArray compressed;
    try {
        compressed
            = aesGcmDecrypt(key, nonce, bytes.mid(backupHeaderSize, cipherSize), bytes.right(backupTagSize), head);
    } catch (const AesGcmAuthenticationFailed&) {
        throw BackupException(BackupErrorKind::wrongPassphraseOrDamaged);
    }
    QByteArray text;
    try {
        text = gzipDecompress(compressed, maxPayloadBytes);
    } catch (const GzipException&) {
        throw BackupException(BackupErrorKind::invalidContent);
    }
    compressed.clear();
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)strict.decode(text);
    if (strict.hasError())
        throw BackupException(BackupErrorKind::invalidContent);
    std::optional<Json> value = parseJson(std::string_view(text.constData(), std::size_t(text.size())));
    if (!value || !value->is_object())
        throw BackupException(BackupErrorKind::invalidContent);
    return std::move(*value);
}

} // namespace

bool backupKdfParamsAllowed(const BackupKdfParams& params)
{
    return params.memoryKiB >= minBackupMemoryKiB && params.memoryKiB <= maxBackupMemoryKiB
        && params.iterations >= minBackupIterations && params.iterations <= maxBackupIterations
        && params.parallelism >= minBackupParallelism && params.parallelism <= maxBackupParallelism;
}

QString backupErrorKindName(BackupErrorKind kind)
{
    switch (kind) {
    case BackupErrorKind::tooLarge:
        return QStringLiteral("tooLarge");
    case BackupErrorKind::notABackup:
        return QStringLiteral("notABackup");
    case BackupErrorKind::tooNew:
        return QStringLiteral("tooNew");
    case BackupErrorKind::wrongPassphraseOrDamaged:
        return QStringLiteral("wrongPassphraseOrDamaged");
    case BackupErrorKind::invalidContent:
        return QStringLiteral("invalidContent");
    case BackupErrorKind::deferred:
        return QStringLiteral("deferred");
    }
    return {};
}

BackupException::BackupException(BackupErrorKind kind, QString message)
    : PelmoraException(std::move(message))
    , m_kind(kind)
{ }

BackupException::BackupException(BackupErrorKind kind)
    : BackupException(kind, kindMessage(kind))
{ }

QString BackupException::toString() const
{
    return QStringLiteral("BackupException(") + backupErrorKindName(m_kind) + QStringLiteral("): ") + message();
}

bool looksLikeBackup(const QByteArray& bytes)
{
    return bytes.startsWith(magic);
}

QByteArray deriveBackupKey(const QString& passphrase, const QByteArray& salt, const BackupKdfParams& params)
{
    if (!backupKdfParamsAllowed(params))
        throw std::invalid_argument("Argon2id parameters outside the allowed range");
    if (salt.size() != saltSize)
        throw std::invalid_argument("The salt must be 16 bytes");
    QByteArray password = passphrase.normalized(QString::NormalizationForm_C).toUtf8();
    QByteArray key = argon2id(password, salt, {}, {}, params, keySize);
    password.fill('\0');
    return key;
}

QByteArray argon2id(const QByteArray& password, const QByteArray& salt, const QByteArray& secret,
    const QByteArray& associatedData, const BackupKdfParams& params, int length)
{
    QByteArray out(length, Qt::Uninitialized);
    auto mutableBytes
        = [](const QByteArray& data) { return reinterpret_cast<uint8_t*>(const_cast<char*>(data.constData())); };
    argon2_context context {};
    context.out = reinterpret_cast<uint8_t*>(out.data());
    context.outlen = uint32_t(out.size());
    context.pwd = mutableBytes(password);
    context.pwdlen = uint32_t(password.size());
    context.salt = mutableBytes(salt);
    context.saltlen = uint32_t(salt.size());
    context.secret = secret.isEmpty() ? nullptr : mutableBytes(secret);
    context.secretlen = uint32_t(secret.size());
    context.ad = associatedData.isEmpty() ? nullptr : mutableBytes(associatedData);
    context.adlen = uint32_t(associatedData.size());
    context.t_cost = uint32_t(params.iterations);
    context.m_cost = uint32_t(params.memoryKiB);
    context.lanes = uint32_t(params.parallelism);
    context.threads = uint32_t(params.parallelism);
    context.version = ARGON2_VERSION_13;
    context.flags = ARGON2_DEFAULT_FLAGS;
    const int status = argon2_ctx(&context, Argon2_id);
    if (status != ARGON2_OK)
        throw std::runtime_error(std::string("Argon2id failed: ") + argon2_error_message(status));
    return out;
}

QByteArray encryptBackup(const Json& object, const QString& passphrase)
{
    const QByteArray salt = crypto::randomBytes(saltSize);
    const BackupKdfParams params;
    return sealWithKey(object, deriveBackupKey(passphrase, salt, params), params, salt);
}

Json decryptBackup(const QByteArray& bytes, const QString& passphrase, qsizetype maxPayloadBytes)
{
    const Envelope envelope = checkEnvelope(bytes);
    return openWithKey(bytes, deriveBackupKey(passphrase, envelope.salt, envelope.params), maxPayloadBytes);
}

BackupCipher::BackupCipher(QString passphrase, Derive derive)
    : m_passphrase(std::move(passphrase))
    , m_derive(std::move(derive))
{
    if (!m_derive) {
        m_derive = [](QString phrase, QByteArray salt, BackupKdfParams params) -> QCoro::Task<QByteArray> {
            co_return deriveBackupKey(phrase, salt, params);
        };
    }
}

void BackupCipher::restrict(BackupKdfParams ceiling, int perRound)
{
    m_ceiling = ceiling;
    m_perRound = perRound;
}

QCoro::Task<QByteArray> BackupCipher::keyFor(QByteArray salt, BackupKdfParams params, bool opening)
{
    if (m_cachedKey && m_cachedSalt == salt && m_cachedParams == params) {
        // A copy in a local: GCC 12 moves out of a co_return'ed member expression.
        QByteArray cached = *m_cachedKey;
        co_return cached;
    }
    for (const KnownKey& known : m_known) {
        if (known.salt == salt && known.params == params) {
            QByteArray key = known.key;
            m_cachedSalt = std::move(salt);
            m_cachedParams = params;
            m_cachedKey = key;
            co_return key;
        }
    }
    if (opening && m_ceiling
        && (params.memoryKiB > m_ceiling->memoryKiB || params.iterations > m_ceiling->iterations
            || params.parallelism > m_ceiling->parallelism)) {
        throw BackupException(BackupErrorKind::tooNew,
            QStringLiteral("This file asks for a costlier key (%1 MiB, %2 passes, %3 lanes) than PELMORA writes "
                           "(%4 MiB, %5 passes, %6 lanes), so it was not opened. Update PELMORA here, or "
                           "check who else can write the sync storage.")
                .arg(params.memoryKiB / 1024)
                .arg(params.iterations)
                .arg(params.parallelism)
                .arg(m_ceiling->memoryKiB / 1024)
                .arg(m_ceiling->iterations)
                .arg(m_ceiling->parallelism));
    }
    if (opening && m_perRound && m_derivedThisRound >= *m_perRound)
        throw BackupException(BackupErrorKind::deferred);
    ++m_derivedThisRound;
    QByteArray key = co_await m_derive(m_passphrase, salt, params);
    m_known.push_back(KnownKey { salt, params, key });
    if (m_known.size() > 4)
        m_known.erase(m_known.begin());
    m_cachedSalt = std::move(salt);
    m_cachedParams = params;
    m_cachedKey = key;
    co_return key;
}

QCoro::Task<QByteArray> BackupCipher::seal(Json object)
{
    QByteArray salt = m_cachedSalt ? *m_cachedSalt : crypto::randomBytes(saltSize);
    const BackupKdfParams params = m_cachedParams ? *m_cachedParams : m_newFileParams;
    const QByteArray key = co_await keyFor(salt, params, false);
    co_return sealWithKey(object, key, params, salt);
}

QCoro::Task<Json> BackupCipher::open(QByteArray bytes)
{
    const Envelope envelope = checkEnvelope(bytes);
    const QByteArray key = co_await keyFor(envelope.salt, envelope.params, true);
    co_return openWithKey(bytes, key, maxBackupPayloadBytes);
}

} // namespace pelmora
