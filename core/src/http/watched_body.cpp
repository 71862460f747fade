#include "http/watched_body.h"

#include <cstring>

namespace pelmora {

WatchedBodyDevice::WatchedBodyDevice(QList<QByteArray> segments, Hooks hooks)
    : m_segments(std::move(segments))
    , m_hooks(std::move(hooks))
{
    for (const auto& s : m_segments)
        m_size += s.size();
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

qint64 WatchedBodyDevice::readData(char* data, qint64 maxSize)
{
    // The connection is back for more: the piece handed before has been taken.
    if (m_pieceOut) {
        m_pieceOut = false;
        if (m_hooks.taken)
            m_hooks.taken();
    }
    const qint64 want = std::min({maxSize, pieceSize, m_size - m_position});
    if (want <= 0)
        return m_position >= m_size ? -1 : 0;
    qint64 copied = 0;
    qint64 offset = m_position;
    for (const auto& segment : m_segments) {
        if (copied == want)
            break;
        if (offset >= segment.size()) {
            offset -= segment.size();
            continue;
        }
        const qint64 n = std::min(want - copied, segment.size() - offset);
        std::memcpy(data + copied, segment.constData() + offset, static_cast<size_t>(n));
        copied += n;
        offset = 0;
    }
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
