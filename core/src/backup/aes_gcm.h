#pragma once

// AES-256-GCM through OpenSSL's EVP interface, with a 12-byte nonce and a 16-byte tag.

#include "util/exceptions.h"

#include <QByteArray>

namespace pelmora {

/// The tag did not match: a wrong key, or bytes changed in the ciphertext, the tag or the associated data.
class AesGcmAuthenticationFailed : public PelmoraException {
public:
    AesGcmAuthenticationFailed();
};

struct AesGcmSealed {
    QByteArray ciphertext;
    QByteArray tag;
};

/// Encrypts under a 32-byte key and a 12-byte nonce; throws std::invalid_argument for other sizes.
AesGcmSealed aesGcmEncrypt(
    const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext, const QByteArray& associatedData);

/// Decrypts and checks the 16-byte tag; throws AesGcmAuthenticationFailed when it does not match.
QByteArray aesGcmDecrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& ciphertext,
    const QByteArray& tag, const QByteArray& associatedData);

} // namespace pelmora
