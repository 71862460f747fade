#include "http/watched_body.h"

#include <cstring>

namespace pelmora {

WatchedBodyDevice::WatchedBodyDevice(QList<BodySegment> segments, Hooks hooks)
    : m_segments(std::move(segments))
    , m_deviceRead(m_segments.size(), 0)
    , m_hooks(std::move(hooks))
{
    for (const auto& s : m_segments) {
        m_size += s.size();
        // A pipe or socket that has nothing yet: the connection waits for this device's readyRead.
        if (s.device && s.device->isSequential())
            QObject::connect(s.device.get(), &QIODevice::readyRead, this, &QIODevice::readyRead);
    }
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool WatchedBodyDevice::seek(qint64 position)
{
    if (position < 0 || position > m_size)
        return false;
    if (position != m_position)
        return false;
    return QIODevice::seek(position);
}

void WatchedBodyDevice::rewind()
{
    if (m_position == 0)
        return;
    m_position = 0;
    m_pieceOut = false;
    m_completed = false;
    QIODevice::seek(0);
    if (m_hooks.restarted)
        m_hooks.restarted();
}

bool WatchedBodyDevice::reset()
{
    return seek(0);
}

qint64 WatchedBodyDevice::fail(const QString& reason)
{
    if (!m_failed) {
        m_failed = true;
        setErrorString(reason);
        if (m_hooks.failed)
            m_hooks.failed(reason);
    }
    return -1;
}

qint64 WatchedBodyDevice::readDevice(qsizetype index, qint64 offset, char* data, qint64 want)
{
    const BodySegment& segment = m_segments[index];
    QIODevice& device = *segment.device;
    const qint64 at = segment.start + offset;
    if (device.isSequential()) {
        if (m_deviceRead[index] != offset)
            return fail(QStringLiteral("its device cannot go back to send it again"));
    } else if (device.pos() != at && !device.seek(at)) {
        return fail(u"its device cannot go to byte " + QString::number(at));
    }
    const qint64 n = device.read(data, want);
    if (n < 0) {
        const QString error = device.errorString();
        return fail(error.isEmpty() ? QStringLiteral("the device reported an error") : error);
    }
    if (n == 0 && !device.isSequential()) {
        return fail(
            u"it ended after " + QString::number(offset) + u" of " + QString::number(segment.length) + u" bytes");
    }
    m_deviceRead[index] = offset + n;
    return n;
}

qint64 WatchedBodyDevice::readData(char* data, qint64 maxSize)
{
    if (m_failed)
        return -1;
    // The connection is back for more: the piece handed before has been taken.
    if (m_pieceOut) {
        m_pieceOut = false;
        if (m_hooks.taken)
            m_hooks.taken();
    }
    const qint64 want = std::min({ maxSize, pieceSize, m_size - m_position });
    if (want <= 0)
        return m_position >= m_size ? -1 : 0;
    qint64 copied = 0;
    qint64 offset = m_position;
    for (qsizetype i = 0; i < m_segments.size() && copied < want; ++i) {
        const BodySegment& segment = m_segments[i];
        const qint64 size = segment.size();
        if (offset >= size) {
            offset -= size;
            continue;
        }
        const qint64 n = std::min(want - copied, size - offset);
        if (segment.device) {
            const qint64 got = readDevice(i, offset, data + copied, n);
            if (got < 0)
                return -1;
            copied += got;
            if (got < n)
                break; // a pipe with nothing more yet
        } else {
            std::memcpy(data + copied, segment.bytes.constData() + offset, static_cast<size_t>(n));
            copied += n;
        }
        offset = 0;
    }
    if (copied == 0)
        return 0;
    m_position += copied;
    m_pieceOut = true;
    if (m_hooks.handedOver)
        m_hooks.handedOver(copied);
    if (m_position >= m_size && !m_completed) {
        m_completed = true;
        if (m_hooks.complete)
            m_hooks.complete();
    }
    return copied;
}

} // namespace pelmora
