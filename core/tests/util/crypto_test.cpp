#include "util/crypto.h"
#include "util/openssl_library.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// The published test vectors (RFC 2202 and RFC 4231, case 2; FIPS 180-2's "abc"), through OpenSSL's library
// as this program opens it at its first use.
TEST(Crypto, TheStandardsVectors)
{
    const struct {
        const char* name;
        QByteArray digest;
        const char* expected;
    } cases[] = {
        { "HMAC-SHA1", crypto::hmacSha1("Jefe", "what do ya want for nothing?"),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79" },
        { "HMAC-SHA256", crypto::hmacSha256("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { "SHA-256", crypto::sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.digest.toHex(), QByteArray(c.expected)) << c.name;
    EXPECT_TRUE(openssl::opened());
}

TEST(Crypto, RandomBytesComeFromTheLibrary)
{
    const QByteArray first = crypto::randomBytes(32);
    const QByteArray second = crypto::randomBytes(32);
    EXPECT_EQ(first.size(), 32);
    EXPECT_NE(first, second);
    EXPECT_TRUE(openssl::opened());
    // Every function the program calls was found.
    const openssl::Library& library = openssl::library();
#define PELMORA_OPENSSL_FOUND(name) EXPECT_NE(library.name, nullptr) << #name;
    PELMORA_OPENSSL_FUNCTIONS(PELMORA_OPENSSL_FOUND)
#undef PELMORA_OPENSSL_FOUND
}

} // namespace
} // namespace pelmora
