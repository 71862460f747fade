#pragma once

#include <QByteArray>

namespace pelmora::crypto {

/// HMAC-SHA1 of `data` under `key`.
QByteArray hmacSha1(const QByteArray& key, const QByteArray& data);
/// SHA-256 digest.
QByteArray sha256(const QByteArray& data);
/// Bytes from the operating system's secure random source.
QByteArray randomBytes(int count);

} // namespace pelmora::crypto
