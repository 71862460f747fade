#pragma once

// gzip (RFC 1952) through zlib, for the payload inside the encrypted container.

#include "util/exceptions.h"

#include <QByteArray>

namespace pelmora {

/// Bytes that are not one whole gzip member, or that inflate beyond the allowed size.
class GzipException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// One gzip member holding `data`.
QByteArray gzipCompress(const QByteArray& data, int level = 6);

/// The bytes inside one gzip member. Stops as soon as the output would pass `maxOutput` bytes, so a
/// small file that inflates without end (a decompression bomb) costs at most that much memory. Throws
/// GzipException for data that is not gzip, is cut short, carries trailing bytes or inflates too far.
QByteArray gzipDecompress(const QByteArray& data, qsizetype maxOutput);

} // namespace pelmora
