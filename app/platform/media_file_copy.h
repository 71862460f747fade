#pragma once

#include "util/exceptions.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace pelmora {

/// Copying a file stopped because the disk (or the person's quota on it) is full; nothing of the copy
/// is left behind.
class DiskFullException : public PelmoraException {
public:
    explicit DiskFullException(const QString& fileName);
};

/// Copying a file stopped because it was asked to; nothing of the copy is left behind.
class CopyCancelledException : public PelmoraException {
public:
    explicit CopyCancelledException(const QString& fileName);
};

/// Writes up to `size` bytes to the open file and says how many it wrote, or -1 with errno set, as
/// write(2) does.
using PieceWriter = std::function<ssize_t(int fd, const char* data, std::size_t size)>;

/// How one copy runs. Every member is optional.
struct MediaCopyOptions {
    /// Told how many of the file's bytes are copied (or hashed) so far and how many there are; called on the
    /// copying thread, every `progressStep` bytes and once at the end.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    std::int64_t progressStep = 16 * 1024 * 1024;
    /// Read before every piece: once set, the copy stops and throws CopyCancelledException.
    std::shared_ptr<const std::atomic_bool> cancelled;
    /// The writer of the pieces; write(2) when empty.
    PieceWriter write;
    /// Whether the file system may share the source's blocks with the copy (a reflink) instead of copying them.
    bool clone = true;
};

/// What a copy made.
struct MediaCopyResult {
    std::int64_t size = 0;
    /// The SHA-256 of the bytes the copy holds.
    QByteArray sha256;
    /// Whether the file system shared the source's blocks instead of copying them.
    bool cloned = false;
};

/// The size of a piece read and written at a time.
inline constexpr std::size_t mediaCopyPieceSize = 64 * 1024;

/// Copies the file at `source` to the new file `target` (made with mode 0600; an existing file there is
/// an error) without ever holding more than a piece of it, hashing the bytes as they go. The copy is
/// written to "<target>.part", synced and renamed onto `target`, so `target` appears whole or not at all;
/// on any failure or cancel the part file is removed. Where the file system can, the copy shares the
/// source's blocks (FICLONE) and is hashed by reading it. Blocks the calling thread: run it on a worker.
/// Throws DiskFullException when the disk is full, CopyCancelledException when cancelled, and
/// FileSystemException for any other failure to read or write.
MediaCopyResult copyMediaFile(const QString& source, const QString& target, const MediaCopyOptions& options = {});

} // namespace pelmora
