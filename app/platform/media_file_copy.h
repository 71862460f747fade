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

/// Asks for the write-back of `size` bytes of the open file from `offset`, with sync_file_range(2)'s `flags`
/// (SYNC_FILE_RANGE_WRITE and the waits), and says 0, or -1 with errno set, as sync_file_range(2) does.
using WriteBackRequest = std::function<int(int fd, std::int64_t offset, std::int64_t size, unsigned int flags)>;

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
    /// The asker for write-back as the copy goes; sync_file_range(2) when empty.
    WriteBackRequest writeBack;
    /// How much is written before the disk is asked to start writing it back, so that the disk works while
    /// the copy goes on and the sync at its end has little left to wait for.
    std::int64_t writeBackStep = 16 * 1024 * 1024;
    /// How much may be written and not yet written back: beyond it the copy waits for the disk, so that a
    /// large copy never fills the memory with pages waiting to be written.
    std::int64_t writeBackLimit = 64 * 1024 * 1024;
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
/// on any failure or cancel the part file is removed. The disk writes the copy back as it goes (see
/// `MediaCopyOptions::writeBackStep`). Where the file system can, the copy shares the
/// source's blocks (FICLONE) and is hashed by reading it. Blocks the calling thread: run it on a worker.
/// Throws DiskFullException when the disk is full, CopyCancelledException when cancelled, and
/// FileSystemException for any other failure to read or write.
MediaCopyResult copyMediaFile(const QString& source, const QString& target, const MediaCopyOptions& options = {});

} // namespace pelmora
