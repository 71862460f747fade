#include "storage/file_system.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

FileSystemException::FileSystemException(FileSystemErrorKind kind, QString path, QString message)
    : PelmoraException(std::move(message))
    , m_kind(kind)
    , m_path(std::move(path))
{
}

namespace {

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

class LocalFileSystem final : public FileSystem {
public:
    std::optional<FileStamp> stamp(const QString& path) override
    {
        // One stat for every field, so that they describe the same file.
        struct stat st {};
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
        QByteArray out;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                ::close(fd);
                fail(error, path, QStringLiteral("read"));
            }
            if (n == 0)
                break;
            out.append(buffer, static_cast<qsizetype>(n));
        }
        ::close(fd);
        return out;
    }

    void createFolders(const QString& path) override
    {
        std::error_code ec;
        std::filesystem::create_directories(nativePath(path), ec);
        if (ec)
            fail(ec.value(), path, QStringLiteral("create the folder"));
    }

    void writeDurably(const QString& path, const QByteArray& bytes) override
    {
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            fail(errno, path, QStringLiteral("create"));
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
        if (::fsync(fd) != 0) {
            const int error = errno;
            ::close(fd);
            fail(error, path, QStringLiteral("flush"));
        }
        if (::close(fd) != 0)
            fail(errno, path, QStringLiteral("close"));
    }

    void rename(const QString& from, const QString& to) override
    {
        // POSIX rename replaces the target in one step; QFile::rename would refuse to.
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            fail(errno, to, QStringLiteral("replace"));
        // Make the new directory entry durable too; a failure here leaves the document whole either way.
        const QByteArray folder = QFile::encodeName(QFileInfo(to).absolutePath());
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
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
};

} // namespace

std::shared_ptr<FileSystem> localFileSystem()
{
    static const auto instance = std::make_shared<LocalFileSystem>();
    return instance;
}

} // namespace pelmora
