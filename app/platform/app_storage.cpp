#include "platform/app_storage.h"

#include "platform/contained_path.h"
#include "platform/debug_console.h"
#include "storage/storage_worker.h"
#include "util/exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace pelmora {

namespace {

QString withDot(const QString& extension)
{
    return extension.startsWith(u'.') ? extension : u'.' + extension;
}

std::filesystem::path localPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The document, or none when it is missing, is no JSON or is not an object. On a storage thread.
std::optional<Json> readDocument(FileSystem& fs, const QString& path)
{
    const std::optional<QByteArray> bytes = fs.readAll(path);
    if (!bytes)
        return std::nullopt;
    try {
        Json value = decodeJson(
            std::string_view(bytes->constData(), static_cast<size_t>(bytes->size())), QFileInfo(path).fileName());
        if (value.is_object())
            return value;
    } catch (const JsonReadException&) {
        // Text that is not JSON (or not UTF-8) reads as no document: the callers fall back to defaults.
    }
    return std::nullopt;
}

std::int64_t plainFileBytes(const QString& folder)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(localPath(folder), ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory)
            return 0;
        throw fileSystemError(ec.value(), folder, QStringLiteral("list"));
    }
    std::int64_t total = 0;
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        // Links are not followed: only the folder's own plain files count.
        std::error_code entryError;
        if (!std::filesystem::is_regular_file(it->symlink_status(entryError)))
            continue;
        const auto size = it->file_size(entryError);
        if (entryError)
            throw fileSystemError(entryError.value(), QFile::decodeName(it->path().c_str()), QStringLiteral("measure"));
        total += static_cast<std::int64_t>(size);
    }
    if (ec)
        throw fileSystemError(ec.value(), folder, QStringLiteral("list"));
    return total;
}

} // namespace

IoStorage::IoStorage(QString root, JsonFileOptions options)
    : m_root(std::move(root))
    , m_options(std::move(options))
{ }

IoStorage::~IoStorage() = default;

QString IoStorage::mediaFolder() const
{
    return m_root + QStringLiteral("/media");
}

QCoro::Task<std::optional<Json>> IoStorage::readJson(QString name)
{
    auto job = [fs = m_options.fileSystem, path = QString(m_root + u'/' + name)] { return readDocument(*fs, path); };
    return onStorageThread(std::move(job));
}

QCoro::Task<void> IoStorage::writeJson(QString name, Json document)
{
    if (!document.is_object())
        throw std::invalid_argument("The data folder's documents are JSON objects.");
    auto& file = m_documents[name];
    if (!file)
        file = std::make_shared<JsonFile>(m_root + u'/' + name, writeAttempts, m_options);
    return file->write(std::move(document));
}

QCoro::Task<QString> IoStorage::saveMedia(QString id, QString extension, QByteArray bytes)
{
    QString path = newMediaFilePath(m_root, id, extension);
    auto job = [fs = m_options.fileSystem, path, bytes = std::move(bytes)] { fs->writeDurably(path, bytes); };
    co_await onStorageThread(std::move(job));
    co_return path;
}

QCoro::Task<QByteArray> IoStorage::readMedia(QString path)
{
    auto job = [fs = m_options.fileSystem, path] {
        std::optional<QByteArray> bytes = fs->readAll(path);
        if (!bytes)
            throw fileSystemError(ENOENT, path, QStringLiteral("open"));
        return std::move(*bytes);
    };
    return onStorageThread(std::move(job));
}

QCoro::Task<void> IoStorage::deleteMedia(QString path)
{
    auto job = [folder = mediaFolder(), path] {
        if (const std::optional<QString> location = entryInsideFolder(folder, path))
            removeEntryIfPresent(*location);
    };
    return onStorageThread(std::move(job));
}

QCoro::Task<std::int64_t> IoStorage::mediaBytes()
{
    return onStorageThread([folder = mediaFolder()] { return plainFileBytes(folder); });
}

QCoro::Task<std::shared_ptr<AppStorage>> openAppStorage(std::optional<QString> root, JsonFileOptions options)
{
    QString folder = root ? *root : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        throw FileSystemException(FileSystemErrorKind::notFound, folder,
            QStringLiteral("The system names no folder for the application's data."));
    folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // What went wrong narrowing the folder, if anything.
    auto job = [fs = options.fileSystem, folder]() -> std::optional<QString> {
        fs->createFolders(folder + QStringLiteral("/media"));
        // What an earlier version made, or another program put there, is narrowed at every opening; the
        // window and the background task both open the folder here.
        try {
            fs->restrictToOwner(folder);
        } catch (...) {
            return exceptionMessage(std::current_exception());
        }
        return std::nullopt;
    };
    const std::optional<QString> narrowing = co_await onStorageThread(std::move(job));
    if (narrowing)
        debugPrint(QStringLiteral("Making the data folder private failed: ") + *narrowing);
    co_return std::make_shared<IoStorage>(std::move(folder), std::move(options));
}

QString newMediaFilePath(const QString& dataFolder, const QString& id, const QString& extension)
{
    return dataFolder + QStringLiteral("/media/") + id + withDot(extension);
}

QUrl mediaFolderAddress(const AppStorage* storage)
{
    const QString root = storage ? storage->root() : QString();
    return root.isEmpty() ? QUrl() : QUrl::fromLocalFile(root + QStringLiteral("/media/"));
}

QUrl mediaFileAddress(const QString& path, const QUrl& mediaFolder)
{
    if (path.isEmpty())
        return {};
    if (QDir::isAbsolutePath(path))
        return QUrl::fromLocalFile(path);
    if (mediaFolder.isEmpty())
        return {};
    QUrl relative;
    relative.setPath(path, QUrl::DecodedMode);
    return mediaFolder.resolved(relative);
}

QCoro::Task<void> deleteMediaFile(QString path)
{
    return onStorageThread([path] {
        try {
            localFileSystem()->remove(path);
        } catch (const FileSystemException&) {
            // The file may be gone already or never have been made: nothing to do either way.
        }
    });
}

QCoro::Task<std::int64_t> mediaFileLength(QString path)
{
    return onStorageThread([path]() -> std::int64_t {
        try {
            const std::optional<FileStamp> stamp = localFileSystem()->stamp(path);
            return stamp ? stamp->size : 0;
        } catch (const FileSystemException&) {
            return 0;
        }
    });
}

void writeMediaFileSync(const QString& path, const QByteArray& bytes)
{
    const std::shared_ptr<FileSystem> fs = localFileSystem();
    fs->createFolders(QFileInfo(path).absolutePath());
    // Its files (a GIF video's frames) are read once and deleted: waiting for the disk would only slow them.
    fs->writeUnsynced(path, bytes);
}

} // namespace pelmora
