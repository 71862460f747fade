#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

namespace pelmora::crypto {

/// HMAC-SHA1 of `data` under `key`.
QByteArray hmacSha1(const QByteArray& key, const QByteArray& data);
/// HMAC-SHA256 of `data` under `key`.
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
/// SHA-256 digest.
QByteArray sha256(const QByteArray& data);
/// A SHA-256 digest taken piece by piece: the same digest as `sha256` of the pieces joined.
class Sha256 {
public:
    Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();
    void update(const char* data, std::size_t size);
    /// The digest of everything given; the hasher is spent afterwards.
    QByteArray finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
/// SHA-256 digest of the file at `path`, read in pieces so that a large video is never held whole.
/// A file remembered with `rememberFileSha256` and unchanged since is answered without reading it.
/// Throws std::runtime_error when the file cannot be opened or read to its end.
QByteArray fileSha256(const QString& path);
/// Remembers `digest` as the SHA-256 of the file at `path` as it stands now, for the writer of a file that
/// hashed the very bytes it wrote (a media file is hashed while it is stored, so that its upload, which must
/// sign the digest before its first byte, need not read the whole file first). The file counts as unchanged
/// while its device, inode, size, modification and change times stay the same; the latest 256 files are
/// remembered. Nothing is remembered for a file that cannot be looked at.
void rememberFileSha256(const QString& path, const QByteArray& digest);
/// The digest remembered for the file at `path` as it stands now; none when there is none or the file changed.
std::optional<QByteArray> rememberedFileSha256(const QString& path);
/// Bytes from the operating system's secure random source.
QByteArray randomBytes(int count);

/// BIP-340 (Schnorr signatures on secp256k1, x-only keys). Keys, messages and signatures are raw bytes.
/// The x-only public key of a 32-byte secret key; empty when the secret is not a valid scalar.
QByteArray schnorrPublicKey(const QByteArray& secretKey);
/// The 64-byte signature of the 32-byte `message` with `auxRandom` (32 bytes) as the auxiliary randomness.
/// Throws std::invalid_argument for sizes other than those, or a secret that is not a valid scalar.
QByteArray schnorrSign(const QByteArray& message, const QByteArray& secretKey, const QByteArray& auxRandom);
/// Whether `signature` is a valid BIP-340 signature of `message` (any length) under the x-only `publicKey`.
/// False for a public key that is not on the curve or for wrong sizes; never throws.
bool schnorrVerify(const QByteArray& message, const QByteArray& publicKey, const QByteArray& signature);

} // namespace pelmora::crypto
