#include "storage/file_system.h"

#include "storage/storage_worker.h"
#include "util/work_counts.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace pelmora {

FileSystemException::FileSystemException(FileSystemErrorKind kind, QString path, QString message)
    : PelmoraException(std::move(message))
    , m_kind(kind)
    , m_path(std::move(path))
{ }

namespace {

// Every wait for the disk goes through these two, so that the process can count them.
int syncFile(int fd)
{
    counting::durableSync();
    return ::fsync(fd);
}

int syncFileData(int fd)
{
    counting::durableSync();
    return ::fdatasync(fd);
}

FileSystemErrorKind kindOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FileSystemErrorKind::notFound;
    case EEXIST:
    case ENOTEMPTY:
        return FileSystemErrorKind::alreadyExists;
    case EACCES:
    case EPERM:
    case EROFS:
        return FileSystemErrorKind::accessDenied;
    default:
        return FileSystemErrorKind::generic;
    }
}

[[noreturn]] void fail(int error, const QString& path, const QString& doing)
{
    throw fileSystemError(error, path, doing);
}

} // namespace

FileSystemException fileSystemError(int error, const QString& path, const QString& doing)
{
    return FileSystemException(kindOf(error), path,
        QStringLiteral("Could not %1 \"%2\": %3.")
            .arg(doing, QFileInfo(path).fileName(),
                // std::strerror may share one buffer between threads; this does not.
                QString::fromStdString(std::generic_category().message(error))));
}

namespace {

std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

constexpr mode_t permissionBits = 07777;
constexpr mode_t ownerFolder = 0700;
constexpr mode_t ownerFile = 0600;

// The modes new folders and files are made with (the umask still takes its rights away).
struct CreationModes {
    mode_t folder;
    mode_t file;
};

CreationModes creationModesOf(FileModes modes)
{
    switch (modes) {
    case FileModes::ownerOnly:
        return { ownerFolder, ownerFile };
    case FileModes::usual:
        return { 0777, 0644 };
    }
    return { ownerFolder, ownerFile };
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Makes the folder and its missing parents, each with `mode`; 0, or the errno of the step that failed.
int makeFolders(const std::string& path, mode_t mode)
{
    // Up to the nearest folder that is there, then down again making each missing one.
    std::vector<std::string> missing;
    std::string at = withoutTrailingSlashes(path);
    while (!at.empty()) {
        struct stat st { };
        if (::stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
            break;
        }
        if (errno != ENOENT)
            return errno;
        missing.push_back(at);
        const std::size_t slash = at.find_last_of('/');
        if (slash == std::string::npos)
            break;
        at = withoutTrailingSlashes(at.substr(0, slash));
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), mode) == 0)
            continue;
        const int error = errno;
        // Another writer may have made it in the meantime.
        struct stat st { };
        if (error == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return error == EEXIST ? ENOTDIR : error;
    }
    return 0;
}

// Changes the mode of the entry `name` of the open folder without following a link: an entry that was
// swapped for a link since it was looked at is left alone.
bool changeModeHere(int folder, const char* name, mode_t mode)
{
    if (::fchmodat(folder, name, mode, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno != EOPNOTSUPP)
        return false;
    // Refused for a link, or the C library cannot change a mode without following one (it needs /proc
    // for that): the entry is looked at once more and changed where it is still no link.
    struct stat st { };
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return true;
    return ::fchmodat(folder, name, mode, 0) == 0;
}

// The first failure of a walk that goes on past each one.
using FirstFailure = std::optional<FileSystemException>;

void note(FirstFailure& first, int error, const QString& path)
{
    if (!first)
        first.emplace(fileSystemError(error, path, QStringLiteral("protect")));
}

// Narrows everything inside the open folder (the walk takes over `folder` and closes it). Links are
// neither followed nor changed; each folder is entered through a descriptor opened without following a
// link, so nothing swapped in during the walk leads it outside.
void narrowInside(int folder, const QString& folderPath, FirstFailure& first)
{
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        note(first, errno, folderPath);
        ::close(folder);
        return;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0)
                note(first, errno, folderPath);
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const QString path = folderPath + u'/' + QFile::decodeName(name);
        struct stat st { };
        if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) // gone in the meantime: nothing left to narrow
                note(first, errno, path);
            continue;
        }
        const bool isFolder = S_ISDIR(st.st_mode);
        if (!isFolder && !S_ISREG(st.st_mode))
            continue;
        const mode_t wanted = isFolder ? ownerFolder : ownerFile;
        // A folder is narrowed before it is entered, which also lets its owner into one they could not read.
        if ((st.st_mode & permissionBits) != wanted && !changeModeHere(folder, name, wanted))
            note(first, errno, path);
        if (!isFolder)
            continue;
        const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) {
            // ELOOP or ENOTDIR: no longer a folder but a link or a file, which the walk leaves alone.
            if (errno != ELOOP && errno != ENOTDIR && errno != ENOENT)
                note(first, errno, path);
            continue;
        }
        narrowInside(inner, path, first);
    }
    ::closedir(listing);
}

/// Writes all of `bytes` to the open file, syncs it with `sync` and closes it; closes it on a failure too.
void writeSyncAndClose(int fd, const QString& path, const QByteArray& bytes, int (*sync)(int))
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            fail(error, path, QStringLiteral("write"));
        }
        data += n;
        left -= n;
    }
    counting::fileWritten(bytes.size());
    if (sync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error, path, QStringLiteral("flush"));
    }
    if (::close(fd) != 0)
        fail(errno, path, QStringLiteral("close"));
}

// File systems of a local disk (or memory), where a file removed while it is open simply goes once the last
// descriptor is closed.
bool isLocalDiskFileSystem(decltype(statfs::f_type) type)
{
    switch (static_cast<unsigned long>(type)) {
    case 0xEF53UL: // ext2, ext3, ext4
    case 0x58465342UL: // XFS
    case 0x9123683EUL: // Btrfs
    case 0xF2F52010UL: // F2FS
    case 0x01021994UL: // tmpfs
        return true;
    default:
        return false;
    }
}

// A regular file about to be replaced by a rename, opened for reading; -1 when there is none, it is not a
// regular file, or it lies on a file system where a file removed while open is kept under another name
// (NFS and other network or user-space file systems): only local disk file systems are held.
int openReplacedFile(const QByteArray& path)
{
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct statfs where { };
    if (::fstatfs(fd, &where) != 0 || !isLocalDiskFileSystem(where.f_type)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Lets go of a replaced file off the caller's way: the last close frees the file's blocks.
void closeOnReleaseThread(int fd)
{
    storageReleasePool()->start([fd] { ::close(fd); });
}

// The file's next bytes, at most `size`, read into `to`; none at its end.
qsizetype readSome(int fd, const QString& path, char* to, qsizetype size)
{
    for (;;) {
        const ssize_t n = ::read(fd, to, static_cast<std::size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, path, QStringLiteral("read"));
        }
        counting::fileRead(n);
        return static_cast<qsizetype>(n);
    }
}

// The pieces of a file read whole.
class PiecesOfWhole final : public FileReading {
public:
    PiecesOfWhole(QByteArray bytes, qsizetype pieceSize)
        : m_bytes(std::move(bytes))
        , m_pieceSize(std::max<qsizetype>(pieceSize, 1))
    { }

    QByteArray next() override
    {
        const qsizetype size = std::min(m_pieceSize, m_bytes.size() - m_at);
        QByteArray piece = m_bytes.mid(m_at, size);
        m_at += size;
        return piece;
    }

private:
    QByteArray m_bytes;
    qsizetype m_pieceSize;
    qsizetype m_at = 0;
};

// The pieces of an open file, read as they are asked for; the file closes with the reading.
class PiecesOfFile final : public FileReading {
public:
    PiecesOfFile(int fd, QString path, qsizetype pieceSize)
        : m_fd(fd)
        , m_path(std::move(path))
        , m_pieceSize(std::max<qsizetype>(pieceSize, 1))
    { }
    ~PiecesOfFile() override { ::close(m_fd); }
    PiecesOfFile(const PiecesOfFile&) = delete;
    PiecesOfFile& operator=(const PiecesOfFile&) = delete;

    // Reads into the same buffer each time the last piece has been let go of, so that a long read does
    // not leave a trail of freed pieces among what its reader keeps. The buffer is the piece's size: growing
    // it by resizing would give it twice that.
    QByteArray next() override
    {
        m_piece.reserve(m_pieceSize);
        m_piece.resize(m_pieceSize);
        m_piece.truncate(readSome(m_fd, m_path, m_piece.data(), m_pieceSize));
        return m_piece;
    }

    qsizetype appendNext(QByteArray& text) override
    {
        // A piece `next` read is the caller's now: this reading no longer holds its buffer beside the text.
        m_piece = QByteArray();
        const qsizetype had = text.size();
        text.reserve(had + m_pieceSize);
        text.resize(had + m_pieceSize);
        const qsizetype added = readSome(m_fd, m_path, text.data() + had, m_pieceSize);
        text.truncate(had + added);
        return added;
    }

private:
    int m_fd;
    QString m_path;
    qsizetype m_pieceSize;
    QByteArray m_piece;
};

class LocalFileSystem final : public FileSystem {
public:
    explicit LocalFileSystem(FileModes modes)
        : m_modes(modes)
        , m_creation(creationModesOf(modes))
    { }

    std::optional<FileStamp> stamp(const QString& path) override
    {
        // One stat for every field, so that they describe the same file.
        struct stat st { };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return std::nullopt;
            fail(errno, path, QStringLiteral("look at"));
        }
        // Only a regular file has a stamp, as only a regular file has a size.
        if (!S_ISREG(st.st_mode))
            fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path, QStringLiteral("look at"));
        FileStamp stamp;
        stamp.modifiedNanoseconds = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        stamp.size = static_cast<std::int64_t>(st.st_size);
        stamp.file = static_cast<std::uint64_t>(st.st_ino);
        stamp.device = static_cast<std::uint64_t>(st.st_dev);
        return stamp;
    }

    std::optional<QByteArray> readAll(const QString& path) override
    {
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                return std::nullopt;
            fail(errno, path, QStringLiteral("open"));
        }
        // Read straight into a buffer of the file's size and a byte more, so a file read whole takes one
        // read and no copy; one that grows meanwhile doubles the buffer.
        struct stat st { };
        qsizetype expected = 0;
        if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size < (std::int64_t(1) << 40))
            expected = static_cast<qsizetype>(st.st_size);
        QByteArray out(std::max<qsizetype>(expected + 1, 65536), Qt::Uninitialized);
        qsizetype size = 0;
        for (;;) {
            if (size == out.size())
                out.resize(out.size() * 2);
            const ssize_t n = ::read(fd, out.data() + size, static_cast<std::size_t>(out.size() - size));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                ::close(fd);
                fail(error, path, QStringLiteral("read"));
            }
            if (n == 0)
                break;
            size += static_cast<qsizetype>(n);
        }
        ::close(fd);
        counting::fileRead(size);
        out.truncate(size);
        if (out.capacity() - size > 65536)
            out.squeeze();
        return out;
    }

    std::unique_ptr<FileReading> readInPieces(const QString& path, qsizetype pieceSize) override
    {
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                return nullptr;
            fail(errno, path, QStringLiteral("open"));
        }
        return std::make_unique<PiecesOfFile>(fd, path, pieceSize);
    }

    void createFolders(const QString& path) override
    {
        if (const int error = makeFolders(QFile::encodeName(path).toStdString(), m_creation.folder))
            fail(error, path, QStringLiteral("create the folder"));
    }

    void writeDurably(const QString& path, const QByteArray& bytes) override { replace(path, bytes, syncFile); }

    void writeUnsynced(const QString& path, const QByteArray& bytes) override
    {
        replace(path, bytes, [](int) { return 0; });
    }

private:
    // The file's content replaced, then waited for with `sync`.
    void replace(const QString& path, const QByteArray& bytes, int (*sync)(int))
    {
        const QByteArray native = QFile::encodeName(path);
        // A new file has its mode from the moment it exists, so no byte is ever readable by others.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, m_creation.file);
        if (fd < 0)
            fail(errno, path, QStringLiteral("create"));
        if (m_modes == FileModes::ownerOnly) {
            // A file that was there keeps its mode through O_CREAT (and a strict umask may have taken the
            // owner's own rights): it is given the owner's mode before anything is written.
            struct stat st { };
            if (::fstat(fd, &st) != 0 || ((st.st_mode & permissionBits) != ownerFile && ::fchmod(fd, ownerFile) != 0)) {
                const int error = errno;
                ::close(fd);
                fail(error, path, QStringLiteral("protect"));
            }
        }
        writeSyncAndClose(fd, path, bytes, sync);
    }

public:
    void appendDurably(const QString& path, const QByteArray& bytes) override
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            fail(errno, path, QStringLiteral("open"));
        // The file is not new, so its name is durable already: the data and the size are all to sync.
        writeSyncAndClose(fd, path, bytes, syncFileData);
    }

    void appendUnsynced(const QString& path, const QByteArray& bytes) override
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            fail(errno, path, QStringLiteral("open"));
        writeSyncAndClose(fd, path, bytes, [](int) { return 0; });
    }

    void syncData(const QString& path) override
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fail(errno, path, QStringLiteral("open"));
        if (syncFileData(fd) != 0) {
            const int error = errno;
            ::close(fd);
            fail(error, path, QStringLiteral("sync"));
        }
        ::close(fd);
    }

    void rename(const QString& from, const QString& to) override
    {
        const QByteArray target = QFile::encodeName(to);
        // The file replaced is held open over the rename, so that freeing its blocks waits for the last
        // close, made on the storage's release thread once the rename is durable, instead of being part of
        // the rename and of the folder's sync that this caller waits for.
        const int replaced = openReplacedFile(target);
        // POSIX rename replaces the target in one step; QFile::rename would refuse to.
        if (::rename(QFile::encodeName(from).constData(), target.constData()) != 0) {
            const int error = errno;
            if (replaced >= 0)
                ::close(replaced);
            fail(error, to, QStringLiteral("replace"));
        }
        // Make the new directory entry durable too; a failure here leaves the document whole either way.
        const QByteArray folder = QFile::encodeName(QFileInfo(to).absolutePath());
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            syncFile(fd);
            ::close(fd);
        }
        if (replaced >= 0)
            closeOnReleaseThread(replaced);
    }

    void remove(const QString& path) override
    {
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            fail(errno, path, QStringLiteral("remove"));
    }

    QStringList fileNames(const QString& folder) override
    {
        QStringList out;
        std::error_code ec;
        std::filesystem::directory_iterator it(nativePath(folder), ec);
        if (ec) {
            if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
                return out;
            fail(ec.value(), folder, QStringLiteral("list"));
        }
        for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
            std::error_code typeError;
            if (it->is_regular_file(typeError))
                out.push_back(QFile::decodeName(QByteArray::fromStdString(it->path().filename().native())));
        }
        if (ec)
            fail(ec.value(), folder, QStringLiteral("list"));
        return out;
    }

    void restrictToOwner(const QString& path) override
    {
        const QByteArray native = QFile::encodeName(path);
        struct stat st { };
        if (::stat(native.constData(), &st) != 0)
            fail(errno, path, QStringLiteral("protect"));
        if (S_ISREG(st.st_mode)) {
            if ((st.st_mode & permissionBits) != ownerFile && ::chmod(native.constData(), ownerFile) != 0)
                fail(errno, path, QStringLiteral("protect"));
            return;
        }
        if (!S_ISDIR(st.st_mode))
            return;
        FirstFailure first;
        if ((st.st_mode & permissionBits) != ownerFolder && ::chmod(native.constData(), ownerFolder) != 0)
            note(first, errno, path);
        const int folder = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            note(first, errno, path);
        else
            narrowInside(folder, path, first);
        if (first)
            throw *first;
    }

private:
    FileModes m_modes;
    CreationModes m_creation;
};

} // namespace

qsizetype FileReading::appendNext(QByteArray& text)
{
    const QByteArray piece = next();
    if (piece.isEmpty())
        return 0;
    // Room for exactly what comes: appending alone would grow the text to twice its size.
    text.reserve(text.size() + piece.size());
    text.append(piece);
    return piece.size();
}

std::unique_ptr<FileReading> FileSystem::readInPieces(const QString& path, qsizetype pieceSize)
{
    std::optional<QByteArray> bytes = readAll(path);
    if (!bytes)
        return nullptr;
    return std::make_unique<PiecesOfWhole>(std::move(*bytes), pieceSize);
}

void writeOwnerOnlyFile(const QString& path, const QByteArray& bytes)
{
    // mkostemp makes a file that was not there (O_EXCL) with mode 0600: no one else can open it, ever.
    QByteArray scratch = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(scratch.data(), O_CLOEXEC);
    if (fd < 0)
        fail(errno, path, QStringLiteral("create"));
    try {
        writeSyncAndClose(fd, path, bytes, syncFile);
    } catch (const FileSystemException&) {
        ::unlink(scratch.constData());
        throw;
    }
    if (::rename(scratch.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(scratch.constData());
        fail(error, path, QStringLiteral("replace"));
    }
    const int folder
        = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        syncFile(folder);
        ::close(folder);
    }
}

std::shared_ptr<FileSystem> localFileSystem(FileModes modes)
{
    static const auto ownerOnly = std::make_shared<LocalFileSystem>(FileModes::ownerOnly);
    static const auto usual = std::make_shared<LocalFileSystem>(FileModes::usual);
    return modes == FileModes::usual ? usual : ownerOnly;
}

} // namespace pelmora
