/*
 * Turns a body held in memory or a range of a file into the shapes requests take: a raw body, a
 * multipart file, a stream or a digest. A non-empty path marks a file body, and the methods branch
 * on that. File bodies go through openRange, which opens the file for each call and turns a failed
 * open into an AdapterException. Joining asks each piece for its own stream and lays these end to
 * end behind one seekable device, which works out from its position which piece to read.
 */
#include "adapters/upload_body.h"

#include "model/publish_result.h"

#include <QBuffer>
#include <QCryptographicHash>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

/// Ranges of devices read one after another as one device; it can go back to any place, so a call made
/// again reads it from its start.
class JoinedBodyDevice : public QIODevice {
public:
    // A piece without a length counts as zero bytes here and in readData, so the total and the
    // piece boundaries agree.
    explicit JoinedBodyDevice(QList<HttpBodyStream> pieces)
        : m_pieces(std::move(pieces))
    {
        for (const HttpBodyStream& piece : m_pieces)
            m_size += piece.length.value_or(0);
        // The device must be open before its position can be moved or read. Unbuffered keeps
        // QIODevice from holding its own read-ahead copy of the data.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // readData relies on this: pos() stays 0 on a sequential device, so the current piece could
    // not be found from it.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    // Walks the pieces from the first on each call, since no current piece is stored. With pieces
    // of 10, 0 and 5 bytes and a position of 12, the first two are skipped, pieceStart is 10, and
    // reading starts 2 bytes into the third.
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 at = pos();
        qint64 done = 0;
        qint64 pieceStart = 0;
        for (const HttpBodyStream& piece : m_pieces) {
            const qint64 length = piece.length.value_or(0);
            if (done == maxSize)
                break;
            if (at >= pieceStart + length) {
                pieceStart += length;
                continue;
            }
            const qint64 within = at - pieceStart;
            const qint64 want = std::min(maxSize - done, length - within);
            QIODevice& device = *piece.device;
            // The place is set before each read, so nothing depends on where an earlier read left
            // the piece's device.
            if (!device.seek(piece.start.value_or(0) + within))
                return done > 0 ? done : -1;
            const qint64 got = device.read(data + done, want);
            // Bytes already gathered are handed over first. The next call then starts at the
            // failing place and returns -1 if it fails again.
            if (got <= 0)
                return done > 0 ? done : -1;
            done += got;
            at += got;
            // After a short read the rest of this piece is still due, so going on to the next
            // piece would leave a gap.
            if (got < want)
                break;
            pieceStart += length;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QList<HttpBodyStream> m_pieces;
    qint64 m_size = 0;
};

} // namespace

UploadBody UploadBody::fromFile(QString path, qint64 offset, qint64 length, QString name)
{
    // An empty path would make fromFile() false, and the result would pass for an empty body in
    // memory.
    if (path.isEmpty())
        throw std::invalid_argument("a file body needs the file's path");
    UploadBody body;
    body.m_path = std::move(path);
    body.m_offset = std::max<qint64>(offset, 0);
    body.m_length = std::max<qint64>(length, 0);
    body.m_name = std::move(name);
    return body;
}

// Offsets count from the start of this body, not of the file. For a 100-byte body at file offset
// 1000, slice(90, 20) gives 10 bytes at file offset 1090, and an offset of 150 gives an empty
// body.
UploadBody UploadBody::slice(qint64 offset, qint64 length) const
{
    const qint64 whole = size();
    const qint64 from = std::clamp<qint64>(offset, 0, whole);
    const qint64 count = std::clamp<qint64>(length, 0, whole - from);
    if (!fromFile())
        return fromBytes(m_bytes.mid(from, count)); // shares the bytes when it is all of them
    UploadBody part = *this;
    part.m_offset = m_offset + from;
    part.m_length = count;
    return part;
}

const QByteArray& UploadBody::bytes() const
{
    if (fromFile())
        throw std::logic_error("a body sent from its file has no bytes in memory");
    return m_bytes;
}

HttpBodyStream UploadBody::openRange() const
{
    try {
        return HttpBodyStream::openFile(m_path, m_offset, m_length);
    } catch (const BodyReadFailed& failure) {
        throw AdapterException(PublishError::of(PublishErrorKind::configuration,
            QStringLiteral("Could not read ") + m_name + QStringLiteral(". Attach it again and retry."), false,
            failure.message()));
    }
}

void UploadBody::sendAsBody(SendOptions& options) const
{
    if (fromFile()) {
        // The other field is cleared in both branches, so options used before never carry bytes
        // and a stream together.
        options.bytes.reset();
        options.stream = openRange();
    } else {
        options.stream.reset();
        options.bytes = m_bytes;
    }
}

HttpFilePart UploadBody::part(QString field, QString filename, std::optional<QString> contentType) const
{
    HttpFilePart file;
    file.field = std::move(field);
    file.filename = std::move(filename);
    file.contentType = std::move(contentType);
    if (fromFile())
        file.stream = openRange();
    else
        file.bytes = m_bytes;
    return file;
}

HttpBodyStream UploadBody::stream() const
{
    if (fromFile())
        return openRange();
    // The buffer holds its own implicitly shared copy of the bytes, so the stream stays valid
    // after this body is gone.
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(m_bytes);
    buffer->open(QIODevice::ReadOnly);
    return HttpBodyStream { buffer, 0, m_bytes.size() };
}

QByteArray UploadBody::sha256() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!fromFile()) {
        hash.addData(m_bytes);
        return hash.result();
    }
    const HttpBodyStream range = openRange();
    QIODevice& device = *range.device;
    device.seek(m_offset);
    // Read in blocks of 65,536 bytes: a range of 150,000 bytes takes reads of 65,536, 65,536 and
    // 18,928 when none comes back short.
    QByteArray piece(qsizetype(1) << 16, Qt::Uninitialized);
    qint64 left = m_length;
    while (left > 0) {
        const qint64 n = device.read(piece.data(), std::min<qint64>(left, piece.size()));
        // Ending early while bytes are still due is an error, because a digest of part of the
        // range would look like a valid one.
        if (n <= 0)
            throw AdapterException(PublishError::of(PublishErrorKind::configuration,
                QStringLiteral("Could not read ") + m_name + QStringLiteral(". Attach it again and retry."), false,
                device.errorString()));
        hash.addData(QByteArrayView(piece.constData(), n));
        left -= n;
    }
    return hash.result();
}

HttpBodyStream UploadBody::joined(const QList<UploadBody>& pieces)
{
    QList<HttpBodyStream> streams;
    streams.reserve(pieces.size());
    // Each file is opened here, so one that cannot be opened throws before a joined stream exists.
    for (const UploadBody& piece : pieces)
        streams.append(piece.stream());
    auto device = std::make_shared<JoinedBodyDevice>(std::move(streams));
    return HttpBodyStream { device, 0, device->size() };
}

} // namespace pelmora
