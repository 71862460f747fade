#include "backup/gzip_codec.h"

#include <zlib.h>

#include <algorithm>

namespace pelmora {

namespace {

// windowBits 15 with 16 added: gzip header and trailer instead of zlib's.
constexpr int gzipWindowBits = 15 + 16;
// zlib counts in unsigned int: feed and drain in pieces well below that.
constexpr qsizetype chunk = qsizetype(1) << 20;

Bytef* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
}

} // namespace

QByteArray gzipCompress(const QByteArray& data, int level)
{
    z_stream stream {};
    if (deflateInit2(&stream, level, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw GzipException(QStringLiteral("Could not start gzip compression."));
    QByteArray out;
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))));
    qsizetype fed = 0;
    int status = Z_OK;
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0 && fed < data.size()) {
            const qsizetype piece = std::min(chunk, data.size() - fed);
            stream.next_in = bytesOf(data) + fed;
            stream.avail_in = uInt(piece);
            fed += piece;
        }
        const qsizetype written = qsizetype(stream.total_out);
        if (out.size() - written < chunk / 4) {
            out.resize(out.size() + chunk);
            stream.next_out = reinterpret_cast<Bytef*>(out.data()) + written;
        }
        stream.avail_out = uInt(std::min(chunk, out.size() - written));
        status = deflate(&stream, fed == data.size() ? Z_FINISH : Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            deflateEnd(&stream);
            throw GzipException(QStringLiteral("gzip compression failed."));
        }
    }
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray gzipDecompress(const QByteArray& data, qsizetype maxOutput)
{
    z_stream stream {};
    if (inflateInit2(&stream, gzipWindowBits) != Z_OK)
        throw GzipException(QStringLiteral("Could not start gzip decompression."));
    QByteArray out;
    qsizetype fed = 0;
    int status = Z_OK;
    auto fail = [&](const QString& message) {
        inflateEnd(&stream);
        throw GzipException(message);
    };
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0 && fed < data.size()) {
            const qsizetype piece = std::min(chunk, data.size() - fed);
            stream.next_in = bytesOf(data) + fed;
            stream.avail_in = uInt(piece);
            fed += piece;
        }
        const qsizetype written = qsizetype(stream.total_out);
        if (written == out.size()) {
            // One byte past the cap is room enough to notice that the data goes on.
            if (written > maxOutput)
                fail(QStringLiteral("The gzip data inflates beyond %1 bytes.").arg(maxOutput));
            const qsizetype grown = std::min(std::max(out.size() * 2, chunk), maxOutput + 1);
            out.resize(grown);
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data()) + written;
        stream.avail_out = uInt(std::min(chunk, out.size() - written));
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR)
            fail(QStringLiteral("This is not gzip data."));
        // No progress with all input given and room left: the member ends before its trailer.
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && fed == data.size() && stream.avail_out != 0)
            fail(QStringLiteral("The gzip data is cut short."));
    }
    if (qsizetype(stream.total_out) > maxOutput)
        fail(QStringLiteral("The gzip data inflates beyond %1 bytes.").arg(maxOutput));
    if (stream.avail_in != 0 || fed != data.size())
        fail(QStringLiteral("The gzip data is followed by other bytes."));
    out.resize(qsizetype(stream.total_out));
    inflateEnd(&stream);
    return out;
}

} // namespace pelmora
