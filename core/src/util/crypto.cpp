#include "util/crypto.h"

#include <QFile>

// SHA-256 goes through OpenSSL's plain digest functions, not EVP: EVP fetches the digest from a library
// context and keeps error state for each thread that asks, which a worker thread leaves behind when the
// process ends before it. The plain functions hold nothing and run the same machine code.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace pelmora::crypto {

QByteArray hmacSha1(const QByteArray& key, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), key.constData(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size()), out, &length))
        throw std::runtime_error("HMAC-SHA1 failed");
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.constData()), static_cast<size_t>(data.size()), out, &length))
        throw std::runtime_error("HMAC-SHA256 failed");
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

QByteArray sha256(const QByteArray& data)
{
    // Not the one-shot SHA256(), which OpenSSL 3 answers through EVP.
    SHA256_CTX context;
    if (!SHA256_Init(&context))
        throw std::runtime_error("SHA-256 failed");
    SHA256_Update(&context, data.constData(), static_cast<size_t>(data.size()));
    QByteArray out(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256_Final(reinterpret_cast<unsigned char*>(out.data()), &context);
    return out;
}

QByteArray fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Could not open the file to hash");
    SHA256_CTX context;
    if (!SHA256_Init(&context))
        throw std::runtime_error("SHA-256 failed");
    constexpr qint64 pieceSize = 1 << 20;
    QByteArray piece(pieceSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(piece.data(), pieceSize);
        if (read < 0)
            throw std::runtime_error("Could not read the file to hash");
        if (read == 0)
            break;
        SHA256_Update(&context, piece.constData(), static_cast<size_t>(read));
    }
    QByteArray out(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256_Final(reinterpret_cast<unsigned char*>(out.data()), &context);
    return out;
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw std::runtime_error("The secure random source failed");
    return out;
}

namespace {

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
    if (!secp256k1_keypair_create(secpContext(), &guard.keypair, bytes(secretKey)))
        return {};
    secp256k1_xonly_pubkey xonly;
    if (!secp256k1_keypair_xonly_pub(secpContext(), &xonly, nullptr, &guard.keypair))
        return {};
    QByteArray out(32, Qt::Uninitialized);
    secp256k1_xonly_pubkey_serialize(secpContext(), reinterpret_cast<unsigned char*>(out.data()), &xonly);
    return out;
}

QByteArray schnorrSign(const QByteArray& message, const QByteArray& secretKey, const QByteArray& auxRandom)
{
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
