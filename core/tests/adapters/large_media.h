#pragma once

// What the tests of a large file share: a sparse video on disk, the reader that takes a file whole as the
// media library does, and the heap's highest count while the file goes out.

#include "model/media_attachment.h"
#include "util/exceptions.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdint>
#include <optional>

#include <malloc.h>

// Present when the address sanitizer runs the program.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace pelmora::testing {

/// The bytes the heap holds for the program now: the address sanitizer's count when it runs (its quarantine
/// of freed blocks is not held), else glibc's.
inline std::int64_t heapInUse()
{
    if (&__sanitizer_get_current_allocated_bytes)
        return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
    return static_cast<std::int64_t>(mallinfo2().uordblks);
}

/// Samples the heap on every turn of the event loop while it lives; the highest count above the start.
class HeapPeak {
public:
    HeapPeak()
        : m_start(heapInUse())
        , m_peak(m_start)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start(0);
    }
    void sample() { m_peak = std::max(m_peak, heapInUse()); }
    std::int64_t rise()
    {
        sample();
        return m_peak - m_start;
    }

private:
    QTimer m_timer;
    std::int64_t m_start;
    std::int64_t m_peak;
};

/// A video of `size` bytes, "long.mp4" in `dir`, sparse: cheap on disk, that many bytes to whoever reads
/// it; none when it cannot be made.
inline std::optional<MediaAttachment> sparseVideo(const QTemporaryDir& dir, qint64 size)
{
    MediaAttachment video;
    video.id = QStringLiteral("v1");
    video.path = dir.filePath(QStringLiteral("long.mp4"));
    video.fileName = QStringLiteral("long.mp4");
    video.mimeType = QStringLiteral("video/mp4");
    video.sizeBytes = size;
    QFile file(video.path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return std::nullopt;
    return video;
}

/// Reads as the media library does: the whole file.
inline QCoro::Task<QByteArray> readWholeFile(MediaAttachment m)
{
    QFile file(m.path);
    if (!file.open(QIODevice::ReadOnly))
        throw PelmoraException(QStringLiteral("cannot open"));
    co_return file.readAll();
}

} // namespace pelmora::testing
