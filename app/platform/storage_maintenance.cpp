#include "platform/storage_maintenance.h"

#include "platform/contained_path.h"
#include "storage/storage_worker.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace {

std::filesystem::path osPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString qtPath(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// The entry's own modification time (a link is not followed), or none when it cannot be read.
std::optional<std::int64_t> modifiedMicros(const std::filesystem::path& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000 + status.st_mtim.tv_nsec / 1000;
}

QList<MediaFileEntry> listPlainFiles(const QString& folder)
{
    QList<MediaFileEntry> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(osPath(folder), ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory)
            return out;
        throw fileSystemError(ec.value(), folder, QStringLiteral("list"));
    }
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        std::error_code entryError;
        if (!std::filesystem::is_regular_file(it->symlink_status(entryError)))
            continue;
        if (const auto micros = modifiedMicros(it->path()))
            out.push_back({ DateTime::fromMicrosecondsSinceEpoch(*micros), qtPath(it->path()) });
    }
    if (ec)
        throw fileSystemError(ec.value(), folder, QStringLiteral("list"));
    return out;
}

int sweepShareFolder(const QString& shareFolder, DateTime cutOff)
{
    // The temporary folder is shared with other users: a share folder someone else made, or a link, is
    // not ours to clear.
    if (!isOwnRealFolder(shareFolder))
        return 0;
    // The whole tree is listed before anything goes, so deleting never disturbs the walk.
    std::vector<std::filesystem::path> files;
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(osPath(shareFolder), ec);
    if (ec)
        throw fileSystemError(ec.value(), shareFolder, QStringLiteral("list"));
    for (const auto end = std::filesystem::recursive_directory_iterator(); it != end; it.increment(ec)) {
        std::error_code entryError;
        const auto status = it->symlink_status(entryError);
        if (std::filesystem::is_regular_file(status))
            files.push_back(it->path());
        else if (std::filesystem::is_directory(status))
            folders.push_back(it->path());
    }
    if (ec)
        throw fileSystemError(ec.value(), shareFolder, QStringLiteral("list"));

    int deleted = 0;
    for (const auto& file : files) {
        const auto micros = modifiedMicros(file);
        if (!micros || *micros >= cutOff.microsecondsSinceEpoch())
            continue;
        // unlink never follows a link, should the file have been replaced by one meanwhile.
        if (::unlink(file.c_str()) == 0)
            ++deleted;
    }
    std::sort(folders.begin(), folders.end(),
        [](const auto& a, const auto& b) { return a.native().size() > b.native().size(); });
    for (const auto& folder : folders)
        ::rmdir(folder.c_str()); // only an empty folder goes; any failure leaves it for the next sweep
    return deleted;
}

} // namespace

QCoro::Task<QList<MediaFileEntry>> listMediaFiles(QString dataFolder)
{
    return onStorageThread(
        [folder = QString(dataFolder + QStringLiteral("/media"))] { return listPlainFiles(folder); });
}

QString shareFolderIn(const QString& temporaryDir)
{
    return temporaryDir + QStringLiteral("/pelmora-share");
}

QString defaultTemporaryDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

QCoro::Task<int> deleteExpiredShareExports(ShareSweepOptions options)
{
    const QString shareFolder = shareFolderIn(options.temporaryDir.value_or(defaultTemporaryDir()));
    const DateTime now = options.now ? *options.now : systemClock();
    const DateTime cutOff = now.subtract(options.maxAge);
    return onStorageThread([shareFolder, cutOff] { return sweepShareFolder(shareFolder, cutOff); });
}

QCoro::Task<QString> saveBackgroundImage(QString dataFolder, QByteArray bytes, QString extension, Clock clock)
{
    if (extension.startsWith(u'.'))
        extension.remove(0, 1);
    const QString folder = dataFolder + QStringLiteral("/appearance");
    QString path = folder + QStringLiteral("/background-") + QString::number(clock().microsecondsSinceEpoch()) + u'.'
        + extension.toLower();
    auto job = [folder, path, bytes = std::move(bytes)] {
        const std::shared_ptr<FileSystem> fs = localFileSystem();
        fs->createFolders(folder);
        fs->writeDurably(path, bytes);
    };
    co_await onStorageThread(std::move(job));
    co_return path;
}

QCoro::Task<std::optional<QByteArray>> readBackgroundImage(QString path)
{
    return onStorageThread([path]() -> std::optional<QByteArray> {
        if (!QFileInfo(path).isFile())
            return std::nullopt;
        return localFileSystem()->readAll(path);
    });
}

QCoro::Task<void> deleteBackgroundImage(QString dataFolder, QString path)
{
    return onStorageThread([folder = QString(dataFolder + QStringLiteral("/appearance")), path] {
        if (const std::optional<QString> location = entryInsideFolder(folder, path))
            removeEntryIfPresent(*location);
    });
}

QCoro::Task<bool> filesExist(QStringList paths, std::shared_ptr<FileSystem> fileSystem)
{
    return onStorageThread([paths = std::move(paths), fs = std::move(fileSystem)] {
        for (const QString& path : paths) {
            try {
                if (!fs->stamp(path))
                    return false;
            } catch (const FileSystemException&) {
                return false; // a folder, or a place the file system cannot look into
            }
        }
        return true;
    });
}

} // namespace pelmora
