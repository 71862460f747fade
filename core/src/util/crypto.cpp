/*
 * Computes HMACs, SHA-256 digests, random bytes and BIP-340 signatures, handing the arithmetic to
 * OpenSSL and libsecp256k1 and passing results back as raw bytes in a QByteArray. A file digest is
 * first looked up in a process-wide store guarded by a mutex, where an entry counts only while the
 * file's stat data equals what was recorded with it; otherwise the file is read in pieces. The
 * signature functions share one lazily made secp256k1 context, whose seed comes from the random
 * source here. Failures of the hashing setup, the random source or signing are thrown, while an
 * unusable key gives an empty public key and a malformed signature simply fails to verify.
 */
#include "util/crypto.h"

#include <QFile>
#include <QHash>
#include <QList>

// SHA-256 goes through OpenSSL's plain digest functions, not EVP: EVP fetches the digest from a library
// context and keeps error state for each thread that asks, which a worker thread leaves behind when the
// process ends before it. The plain functions hold nothing and run the same machine code.
#include "util/openssl_library.h"

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace pelmora::crypto {

QByteArray hmacSha1(const QByteArray& key, const QByteArray& data)
{
    const openssl::Library& ssl = openssl::library();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ssl.HMAC(ssl.EVP_sha1(), key.constData(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size()), out, &length))
        throw std::runtime_error("HMAC-SHA1 failed");
    // The buffer has room for the longest digest OpenSSL knows, so just the part that was written
    // is copied out: 20 bytes for SHA-1.
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data)
{
    const openssl::Library& ssl = openssl::library();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ssl.HMAC(ssl.EVP_sha256(), key.constData(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size()), out, &length))
        throw std::runtime_error("HMAC-SHA256 failed");
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

QByteArray sha256(const QByteArray& data)
{
    // Not the one-shot SHA256(), which OpenSSL 3 answers through EVP.
    const openssl::Library& ssl = openssl::library();
    SHA256_CTX context;
    if (!ssl.SHA256_Init(&context))
        throw std::runtime_error("SHA-256 failed");
    ssl.SHA256_Update(&context, data.constData(), static_cast<size_t>(data.size()));
    // Left uninitialised because SHA256_Final fills all 32 bytes.
    QByteArray out(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    ssl.SHA256_Final(reinterpret_cast<unsigned char*>(out.data()), &context);
    return out;
}

// Defined here and merely declared in the header, so that users of the class need no OpenSSL
// types.
struct Sha256::State {
    SHA256_CTX context;
};

Sha256::Sha256()
    : m_state(std::make_unique<State>())
{
    // Starting the hash here lets update be called straight away. If this throws, m_state is
    // already built and frees its memory.
    if (!openssl::library().SHA256_Init(&m_state->context))
        throw std::runtime_error("SHA-256 failed");
}

// Has to stand after State is complete: unique_ptr cannot delete a type it knows only by
// declaration.
Sha256::~Sha256() = default;

void Sha256::update(const char* data, std::size_t size)
{
    openssl::library().SHA256_Update(&m_state->context, data, size);
}

// SHA256_Final pads and closes the running context, so neither update nor a second finish may
// follow. Without any update the result is the digest of empty input.
QByteArray Sha256::finish()
{
    QByteArray out(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    openssl::library().SHA256_Final(reinterpret_cast<unsigned char*>(out.data()), &m_state->context);
    return out;
}

namespace {

// What tells one state of a file from another without reading it. The change time moves with every write
// and cannot be set back from outside, so a file rewritten in place no longer matches.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};

    // Times are compared to the nanosecond, and a difference in a single field makes the file
    // count as changed.
    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
            && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// stat follows symbolic links, so the identity is that of the target. Directories, pipes and
// missing paths give none.
std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat facts { };
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return std::nullopt;
    return FileIdentity { facts.st_dev, facts.st_ino, facts.st_size, facts.st_mtim, facts.st_ctim };
}

struct RememberedDigest {
    FileIdentity identity;
    QByteArray digest;
};

// The hash and the order list hold the same paths, each once, and both are touched only under the
// mutex.
class RememberedDigests {
public:
    void remember(const QString& path, FileIdentity identity, QByteArray digest)
    {
        const std::lock_guard lock(m_mutex);
        // A path already held keeps its place in the order and just gets a new identity and
        // digest. For a new path with 256 held, the list grows to 257, the path added first is
        // dropped from both, and the insert below brings the hash back to 256.
        if (!m_digests.contains(path)) {
            m_order.append(path);
            if (m_order.size() > limit)
                m_digests.remove(m_order.takeFirst());
        }
        m_digests.insert(path, RememberedDigest { identity, std::move(digest) });
    }

    // An entry whose identity no longer matches is left in place; it goes when its path is
    // remembered again or pushed out.
    std::optional<QByteArray> find(const QString& path, const FileIdentity& identity) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_digests.constFind(path);
        if (found == m_digests.cend() || !(found->identity == identity))
            return std::nullopt;
        return found->digest;
    }

private:
    static constexpr qsizetype limit = 256;
    mutable std::mutex m_mutex;
    QHash<QString, RememberedDigest> m_digests;
    QList<QString> m_order;
};

// Digests of files this process wrote itself; the same answer as reading the file, sooner.
RememberedDigests& rememberedDigests()
{
    // Built on the first call, which the language makes safe when several threads arrive at once.
    static RememberedDigests digests;
    return digests;
}

} // namespace

void rememberFileSha256(const QString& path, const QByteArray& digest)
{
    if (digest.size() != SHA256_DIGEST_LENGTH)
        throw std::invalid_argument("A SHA-256 digest is 32 bytes");
    // The identity is taken at this moment, so the writer must have finished with the file: a
    // later write moves its times and the entry would no longer match.
    if (const auto identity = identityOf(path))
        rememberedDigests().remember(path, *identity, digest);
}

std::optional<QByteArray> rememberedFileSha256(const QString& path)
{
    const auto identity = identityOf(path);
    if (!identity)
        return std::nullopt;
    return rememberedDigests().find(path, *identity);
}

QByteArray fileSha256(const QString& path)
{
    if (auto remembered = rememberedFileSha256(path))
        return *std::move(remembered);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Could not open the file to hash");
    const openssl::Library& ssl = openssl::library();
    SHA256_CTX context;
    if (!ssl.SHA256_Init(&context))
        throw std::runtime_error("SHA-256 failed");
    // One mebibyte. A file of 2.5 MiB typically comes as two full pieces and one of 524,288 bytes,
    // then a read of 0 ends the loop.
    constexpr qint64 pieceSize = 1 << 20;
    QByteArray piece(pieceSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(piece.data(), pieceSize);
        // Checked before the cast to size_t below, which would turn -1 into an enormous length.
        if (read < 0)
            throw std::runtime_error("Could not read the file to hash");
        if (read == 0)
            break;
        ssl.SHA256_Update(&context, piece.constData(), static_cast<size_t>(read));
    }
    QByteArray out(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    ssl.SHA256_Final(reinterpret_cast<unsigned char*>(out.data()), &context);
    // The digest is not stored, so a file nobody remembered is read again on the next call.
    return out;
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // Compared with 1 because RAND_bytes can also report failure as -1, which a plain truth test
    // would take for success.
    if (openssl::library().RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw std::runtime_error("The secure random source failed");
    return out;
}

namespace {

// The pointer is borrowed: it holds only while the array lives and is not modified.
const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

struct ContextDeleter {
    void operator()(secp256k1_context* context) const { secp256k1_context_destroy(context); }
};

// One context for the process: made once and randomised against side channels, read-only afterwards, so
// it may be used from any thread.
const secp256k1_context* secpContext()
{
    // The lambda runs once, on first use. If it throws, `made` frees the half-prepared context and
    // the next call tries again.
    static const std::unique_ptr<secp256k1_context, ContextDeleter> context = [] {
        std::unique_ptr<secp256k1_context, ContextDeleter> made(secp256k1_context_create(SECP256K1_CONTEXT_NONE));
        const QByteArray seed = randomBytes(32);
        if (!secp256k1_context_randomize(made.get(), bytes(seed)))
            throw std::runtime_error("secp256k1 context randomisation failed");
        return made;
    }();
    return context.get();
}

// Wipes the key pair's secret from the stack when the scope ends.
struct KeypairGuard {
    secp256k1_keypair keypair {};
    ~KeypairGuard() { std::memset(&keypair, 0, sizeof keypair); }
};

} // namespace

QByteArray schnorrPublicKey(const QByteArray& secretKey)
{
    if (secretKey.size() != 32)
        return {};
    KeypairGuard guard;
    // Fails for a secret of zero or one not below the curve's group order.
    if (!secp256k1_keypair_create(secpContext(), &guard.keypair, bytes(secretKey)))
        return {};
    secp256k1_xonly_pubkey xonly;
    // The null pointer declines the parity of the full point, which an x-only key does not carry.
    if (!secp256k1_keypair_xonly_pub(secpContext(), &xonly, nullptr, &guard.keypair))
        return {};
    QByteArray out(32, Qt::Uninitialized);
    secp256k1_xonly_pubkey_serialize(secpContext(), reinterpret_cast<unsigned char*>(out.data()), &xonly);
    return out;
}

QByteArray schnorrSign(const QByteArray& message, const QByteArray& secretKey, const QByteArray& auxRandom)
{
    // The library takes bare pointers and reads 32 bytes from each, so a shorter array would be
    // read past its end.
    if (message.size() != 32 || secretKey.size() != 32 || auxRandom.size() != 32)
        throw std::invalid_argument("BIP-340 signing takes a 32-byte message, key and auxiliary randomness");
    KeypairGuard guard;
    if (!secp256k1_keypair_create(secpContext(), &guard.keypair, bytes(secretKey)))
        throw std::invalid_argument("The secret key is not a valid secp256k1 scalar");
    QByteArray out(64, Qt::Uninitialized);
    if (!secp256k1_schnorrsig_sign32(secpContext(), reinterpret_cast<unsigned char*>(out.data()), bytes(message),
            &guard.keypair, bytes(auxRandom)))
        throw std::runtime_error("BIP-340 signing failed");
    return out;
}

bool schnorrVerify(const QByteArray& message, const QByteArray& publicKey, const QByteArray& signature)
{
    // The message length is not checked, since it is passed on to the verification; key and
    // signature have fixed sizes that the library assumes.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    secp256k1_xonly_pubkey xonly;
    if (!secp256k1_xonly_pubkey_parse(secpContext(), &xonly, bytes(publicKey)))
        return false;
    return secp256k1_schnorrsig_verify(
               secpContext(), bytes(signature), bytes(message), static_cast<size_t>(message.size()), &xonly)
        == 1;
}

} // namespace pelmora::crypto
