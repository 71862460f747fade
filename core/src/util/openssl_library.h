#pragma once

// OpenSSL's crypto library, opened at its first use rather than with the program: a start that hashes,
// signs or encrypts nothing neither maps the library nor relocates its tables. The functions keep OpenSSL's
// own declarations; a caller writes `openssl::library().SHA256_Init(...)` where it wrote `SHA256_Init(...)`.

// The plain SHA-256 functions are deprecated in OpenSSL 3 (see crypto.cpp for why they are used).
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace pelmora::openssl {

// Each function this program calls, under its own name.
#define PELMORA_OPENSSL_FUNCTIONS(FUNCTION)                                                                            \
    FUNCTION(SHA256_Init)                                                                                              \
    FUNCTION(SHA256_Update)                                                                                            \
    FUNCTION(SHA256_Final)                                                                                             \
    FUNCTION(HMAC)                                                                                                     \
    FUNCTION(EVP_sha1)                                                                                                 \
    FUNCTION(EVP_sha256)                                                                                               \
    FUNCTION(RAND_bytes)                                                                                               \
    FUNCTION(EVP_aes_256_gcm)                                                                                          \
    FUNCTION(EVP_CIPHER_CTX_new)                                                                                       \
    FUNCTION(EVP_CIPHER_CTX_free)                                                                                      \
    FUNCTION(EVP_CIPHER_CTX_ctrl)                                                                                      \
    FUNCTION(EVP_CipherInit_ex)                                                                                        \
    FUNCTION(EVP_CipherUpdate)                                                                                         \
    FUNCTION(EVP_EncryptFinal_ex)                                                                                      \
    FUNCTION(EVP_DecryptFinal_ex)                                                                                      \
    FUNCTION(OPENSSL_thread_stop)

struct Library {
#define PELMORA_OPENSSL_MEMBER(name) decltype(&::name) name = nullptr;
    PELMORA_OPENSSL_FUNCTIONS(PELMORA_OPENSSL_MEMBER)
#undef PELMORA_OPENSSL_MEMBER
};

/// The library's functions, the library opened on the first call from any thread and kept for the process.
/// Throws std::runtime_error naming what is missing when the library or one of its functions cannot be found.
const Library& library();

/// Whether this process has opened the library (a thread that never used it has no state of it to release).
bool opened();

} // namespace pelmora::openssl
