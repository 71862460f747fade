#include "backup/aes_gcm.h"

#include "util/openssl_library.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace pelmora {

namespace {

constexpr int gcmKeySize = 32;
constexpr int gcmNonceSize = 12;
constexpr int gcmTagSize = 16;
// EVP takes int lengths: large inputs go through in pieces.
constexpr qsizetype piece = qsizetype(1) << 30;

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Opened on the first use (util/openssl_library.h).
const openssl::Library& ssl()
{
    return openssl::library();
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

Context start(const QByteArray& key, const QByteArray& nonce, bool encrypt)
{
    if (key.size() != gcmKeySize || nonce.size() != gcmNonceSize)
        throw std::invalid_argument("AES-256-GCM needs a 32-byte key and a 12-byte nonce");
    Context context(ssl().EVP_CIPHER_CTX_new(), ssl().EVP_CIPHER_CTX_free);
    if (!context)
        throw std::runtime_error("Could not set up AES-256-GCM");
    if (ssl().EVP_CipherInit_ex(context.get(), ssl().EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1
        || ssl().EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, gcmNonceSize, nullptr) != 1
        || ssl().EVP_CipherInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce), -1) != 1)
        throw std::runtime_error("Could not set up AES-256-GCM");
    return context;
}

void feedAssociated(EVP_CIPHER_CTX* context, const QByteArray& associatedData)
{
    for (qsizetype at = 0; at < associatedData.size(); at += piece) {
        int ignored = 0;
        const int n = int(std::min(piece, associatedData.size() - at));
        if (ssl().EVP_CipherUpdate(context, nullptr, &ignored, bytes(associatedData) + at, n) != 1)
            throw std::runtime_error("AES-256-GCM failed");
    }
}

QByteArray run(EVP_CIPHER_CTX* context, const QByteArray& input)
{
    QByteArray out(input.size(), Qt::Uninitialized);
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    for (qsizetype at = 0; at < input.size(); at += piece) {
        int written = 0;
        const int n = int(std::min(piece, input.size() - at));
        if (ssl().EVP_CipherUpdate(context, target + at, &written, bytes(input) + at, n) != 1)
            throw std::runtime_error("AES-256-GCM failed");
    }
    return out;
}

} // namespace

AesGcmAuthenticationFailed::AesGcmAuthenticationFailed()
    : PelmoraException(QStringLiteral("The data does not match its authentication tag."))
{ }

AesGcmSealed aesGcmEncrypt(
    const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext, const QByteArray& associatedData)
{
    Context context = start(key, nonce, true);
    feedAssociated(context.get(), associatedData);
    AesGcmSealed sealed { run(context.get(), plaintext), QByteArray(gcmTagSize, Qt::Uninitialized) };
    int ignored = 0;
    unsigned char rest[16];
    if (ssl().EVP_EncryptFinal_ex(context.get(), rest, &ignored) != 1
        || ssl().EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, gcmTagSize, sealed.tag.data()) != 1)
        throw std::runtime_error("AES-256-GCM failed");
    return sealed;
}

QByteArray aesGcmDecrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& ciphertext,
    const QByteArray& tag, const QByteArray& associatedData)
{
    if (tag.size() != gcmTagSize)
        throw AesGcmAuthenticationFailed();
    Context context = start(key, nonce, false);
    feedAssociated(context.get(), associatedData);
    QByteArray plaintext = run(context.get(), ciphertext);
    QByteArray tagCopy = tag;
    if (ssl().EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, gcmTagSize, tagCopy.data()) != 1)
        throw std::runtime_error("AES-256-GCM failed");
    int ignored = 0;
    unsigned char rest[16];
    if (ssl().EVP_DecryptFinal_ex(context.get(), rest, &ignored) != 1) {
        plaintext.fill('\0');
        throw AesGcmAuthenticationFailed();
    }
    return plaintext;
}

} // namespace pelmora
