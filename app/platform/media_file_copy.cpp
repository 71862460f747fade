#include "platform/media_file_copy.h"

#include "storage/file_system.h"
#include "util/crypto.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

bool diskFull(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// A file descriptor closed when it goes.
class OpenFile {
public:
    explicit OpenFile(int fd)
        : m_fd(fd)
    { }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() { close(); }

    int fd() const { return m_fd; }
    // Closes it and gives close(2)'s errno, 0 when it closed cleanly.
    int close()
    {
        if (m_fd < 0)
            return 0;
        const int result = ::close(std::exchange(m_fd, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// The copy being written: removed unless it was renamed onto its name.
class PartFile {
public:
    explicit PartFile(QString path)
        : m_path(std::move(path))
    { }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile()
    {
        if (!m_kept)
            ::unlink(QFile::encodeName(m_path).constData());
    }
    const QString& path() const { return m_path; }
    void kept() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

ssize_t systemWrite(int fd, const char* data, std::size_t size)
{
    return ::write(fd, data, size);
}

int systemWriteBack(int fd, std::int64_t offset, std::int64_t size, unsigned int flags)
{
    return ::sync_file_range(fd, offset, size, flags);
}

struct Copying {
    const QString& source;
    const QString& target;
    const MediaCopyOptions& options;
    std::int64_t total = 0;
    std::int64_t reported = 0;

    bool cancelled() const { return options.cancelled && options.cancelled->load(std::memory_order_relaxed); }
    void throwIfCancelled() const
    {
        if (cancelled())
            throw CopyCancelledException(QFileInfo(source).fileName());
    }
    void report(std::int64_t done)
    {
        if (!options.progress)
            return;
        const std::int64_t step = std::max<std::int64_t>(1, options.progressStep);
        if (done - reported >= step || (done == total && reported != total)) {
            reported = done;
            options.progress(done, total);
        }
    }
    [[noreturn]] void writeFailed(int error) const
    {
        if (diskFull(error))
            throw DiskFullException(QFileInfo(source).fileName());
        throw fileSystemError(error, target, QStringLiteral("write"));
    }
};

// Reads up to `size` bytes; gives the count read (0 at the end). Throws on a read error.
std::size_t readPiece(int fd, char* data, std::size_t size, const QString& source)
{
    for (;;) {
        const ssize_t got = ::read(fd, data, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw fileSystemError(errno, source, QStringLiteral("read"));
    }
}

void writeAll(int fd, const char* data, std::size_t size, const PieceWriter& write, const Copying& copying)
{
    while (size > 0) {
        const ssize_t wrote = write(fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            copying.writeFailed(errno);
        }
        if (wrote == 0)
            copying.writeFailed(ENOSPC); // a writer that takes nothing has no room left
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

// Hashes what the copier hands over on a thread of its own, so that hashing and the disk's writing overlap.
// The copier reads and writes a piece at a time into a slot of several pieces and hands over whole slots, so
// that the hashing thread wakes once a slot rather than once a piece; a few slots are in flight at a time,
// and the copier waits for a free one.
class SlotHasher {
public:
    static constexpr std::size_t slots = 4;
    static constexpr std::size_t slotSize = 16 * mediaCopyPieceSize;

    SlotHasher()
        : m_thread([this] { run(); })
    { }
    SlotHasher(const SlotHasher&) = delete;
    SlotHasher& operator=(const SlotHasher&) = delete;
    ~SlotHasher()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // The next free slot to fill; waits while every slot is still being hashed.
    char* freeSlot()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_filled - m_hashed < slots; });
        return m_slots[m_filled % slots].data();
    }
    // Hands the slot `freeSlot` gave over, holding `size` bytes.
    void filled(std::size_t size)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_sizes[m_filled % slots] = size;
            ++m_filled;
        }
        m_changed.notify_all();
    }
    // The digest, once every slot handed over is hashed.
    QByteArray finish()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_hashed == m_filled; });
        return m_hash.finish();
    }

private:
    void run()
    {
        for (;;) {
            std::size_t index = 0;
            std::size_t size = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stopping || m_hashed < m_filled; });
                if (m_hashed == m_filled)
                    return;
                index = m_hashed % slots;
                size = m_sizes[index];
            }
            m_hash.update(m_slots[index].data(), size);
            {
                const std::lock_guard lock(m_mutex);
                ++m_hashed;
            }
            m_changed.notify_all();
        }
    }

    std::array<std::vector<char>, slots> m_slots { std::vector<char>(slotSize), std::vector<char>(slotSize),
        std::vector<char>(slotSize), std::vector<char>(slotSize) };
    std::array<std::size_t, slots> m_sizes {};
    crypto::Sha256 m_hash;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_filled = 0;
    std::size_t m_hashed = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

// Keeps the disk writing the copy back as it is written: every `writeBackStep` bytes it starts the write-back
// of what was written since, and it waits for what lies more than `writeBackLimit` behind the copy's end. A
// failure the disk reports here is the copy's, as a wait takes the error away from the final sync.
class WriteBack {
public:
    WriteBack(int fd, const Copying& copying)
        : m_fd(fd)
        , m_copying(copying)
        , m_request(copying.options.writeBack ? copying.options.writeBack : WriteBackRequest(systemWriteBack))
        , m_step(std::max<std::int64_t>(1, copying.options.writeBackStep))
        , m_limit(std::max<std::int64_t>(0, copying.options.writeBackLimit))
    { }

    // Told that the copy holds `written` bytes.
    void written(std::int64_t written)
    {
        if (!m_asking || written - m_started < m_step)
            return;
        request(m_started, written - m_started, SYNC_FILE_RANGE_WRITE);
        m_started = written;
        const std::int64_t settle = m_started - m_limit;
        if (m_asking && settle > m_settled) {
            request(m_settled, settle - m_settled,
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            m_settled = settle;
        }
    }

private:
    void request(std::int64_t offset, std::int64_t size, unsigned int flags)
    {
        for (;;) {
            if (m_request(m_fd, offset, size, flags) == 0)
                return;
            const int error = errno;
            if (error == EINTR)
                continue;
            // A file that takes no such request is written back by the final sync alone.
            if (error == EINVAL || error == ESPIPE || error == ENOSYS || error == EOPNOTSUPP) {
                m_asking = false;
                return;
            }
            m_copying.writeFailed(error);
        }
    }

    int m_fd;
    const Copying& m_copying;
    WriteBackRequest m_request;
    std::int64_t m_step;
    std::int64_t m_limit;
    std::int64_t m_started = 0;
    std::int64_t m_settled = 0;
    bool m_asking = true;
};

// Copies piece by piece, the hashing beside it and the disk writing the copy back behind it. Gives the digest.
QByteArray copyPieces(int from, int to, Copying& copying)
{
    const PieceWriter& write = copying.options.write ? copying.options.write : PieceWriter(systemWrite);
    SlotHasher hasher;
    WriteBack writeBack(to, copying);
    std::int64_t done = 0;
    for (bool ended = false; !ended;) {
        char* slot = hasher.freeSlot();
        std::size_t inSlot = 0;
        while (inSlot < SlotHasher::slotSize) {
            copying.throwIfCancelled();
            char* piece = slot + inSlot;
            const std::size_t want = std::min(mediaCopyPieceSize, SlotHasher::slotSize - inSlot);
            const std::size_t got = readPiece(from, piece, want, copying.source);
            if (got == 0) {
                ended = true;
                break;
            }
            writeAll(to, piece, got, write, copying);
            inSlot += got;
            done += static_cast<std::int64_t>(got);
            copying.report(done);
            writeBack.written(done);
        }
        if (inSlot > 0)
            hasher.filled(inSlot);
    }
    copying.total = done;
    copying.report(done);
    return hasher.finish();
}

// Hashes the file from its start, for a copy whose blocks the file system shared.
QByteArray hashFile(int fd, Copying& copying)
{
    crypto::Sha256 hash;
    std::vector<char> piece(mediaCopyPieceSize);
    std::int64_t done = 0;
    for (;;) {
        copying.throwIfCancelled();
        const ssize_t got = ::pread(fd, piece.data(), piece.size(), done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw fileSystemError(errno, copying.target, QStringLiteral("read"));
        }
        if (got == 0)
            break;
        hash.update(piece.data(), static_cast<std::size_t>(got));
        done += got;
        copying.report(done);
    }
    copying.total = done;
    copying.report(done);
    return hash.finish();
}

} // namespace

DiskFullException::DiskFullException(const QString& fileName)
    : PelmoraException(
        QStringLiteral("%1 could not be attached: the disk is full. Free some space and try again.").arg(fileName))
{ }

CopyCancelledException::CopyCancelledException(const QString& fileName)
    : PelmoraException(QStringLiteral("Attaching %1 was cancelled.").arg(fileName))
{ }

MediaCopyResult copyMediaFile(const QString& source, const QString& target, const MediaCopyOptions& options)
{
    Copying copying { source, target, options };
    OpenFile from(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (from.fd() < 0)
        throw fileSystemError(errno, source, QStringLiteral("open"));
    struct stat facts { };
    if (::fstat(from.fd(), &facts) != 0)
        throw fileSystemError(errno, source, QStringLiteral("read"));
    if (!S_ISREG(facts.st_mode))
        throw fileSystemError(EINVAL, source, QStringLiteral("read"));
    copying.total = facts.st_size;
    ::posix_fadvise(from.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);

    PartFile part(target + QStringLiteral(".part"));
    OpenFile to(::open(QFile::encodeName(part.path()).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (to.fd() < 0) {
        const int error = errno;
        if (diskFull(error))
            throw DiskFullException(QFileInfo(source).fileName());
        throw fileSystemError(error, part.path(), QStringLiteral("create"));
    }

    MediaCopyResult result;
    result.cloned = options.clone && ::ioctl(to.fd(), FICLONE, from.fd()) == 0;
    if (result.cloned) {
        result.sha256 = hashFile(to.fd(), copying);
    } else {
        result.sha256 = copyPieces(from.fd(), to.fd(), copying);
    }
    copying.throwIfCancelled();
    result.size = copying.total;
    // Whole on the disk before it takes its name: a post never points at a file a power cut left short.
    if (::fsync(to.fd()) != 0)
        copying.writeFailed(errno);
    if (const int error = to.close(); error != 0)
        copying.writeFailed(error);
    if (::rename(QFile::encodeName(part.path()).constData(), QFile::encodeName(target).constData()) != 0)
        throw fileSystemError(errno, target, QStringLiteral("rename"));
    part.kept();
    return result;
}

} // namespace pelmora
