#include "sync/sync_backend.h"

#include "sync/sync_document.h"
#include "util/crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pelmora {

namespace {

const QString stem = QStringLiteral("PELMORA");
const QString extension = QStringLiteral(".pelmorasync");

struct FileStatus {
    bool exists = false;
    bool regular = false;
    qint64 size = 0;
    qint64 mtimeMicros = 0;
};

// Throws std::system_error for a failure other than a missing file.
FileStatus statusOf(const QString& path)
{
    struct stat st { };
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        throw std::system_error(errno, std::generic_category());
    }
    FileStatus s;
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.size = st.st_size;
    s.mtimeMicros = qint64(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000;
    return s;
}

QString versionOf(const FileStatus& s)
{
    return QStringLiteral("%1:%2").arg(s.mtimeMicros).arg(s.size);
}

class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& reason)
        : std::runtime_error(reason.toStdString())
        , reason(reason)
    { }
    QString reason;
};

QString reasonOf(const std::exception& e)
{
    if (const auto* f = dynamic_cast<const FileError*>(&e))
        return f->reason;
    if (const auto* s = dynamic_cast<const std::system_error*>(&e))
        return QString::fromLocal8Bit(std::strerror(s->code().value()));
    return QString::fromUtf8(e.what());
}

QString fileErrorText(const QFile& file)
{
    const QString text = file.errorString();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(fileErrorText(file));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(fileErrorText(file));
    return bytes;
}

// Writes and flushes to the disk.
void writeFlushed(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileError(fileErrorText(file));
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw FileError(fileErrorText(file));
    if (::fsync(file.handle()) != 0)
        throw std::system_error(errno, std::generic_category());
    file.close();
}

void renameOver(const QString& from, const QString& to)
{
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), ec);
    if (!ec)
        return;
    // Some mounted drives refuse a rename over an existing file.
    std::error_code ignored;
    std::filesystem::remove(QFile::encodeName(to).toStdString(), ignored);
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), ec);
    if (ec)
        throw std::system_error(ec);
}

} // namespace

SyncBackendException::SyncBackendException(QString message, bool retryable)
    : PelmoraException(std::move(message))
    , m_retryable(retryable)
{ }

QString SyncBackendException::toString() const
{
    return QStringLiteral("SyncBackendException: ") + message();
}

SyncConflict::SyncConflict()
    : PelmoraException(QStringLiteral("the sync file changed while PELMORA was writing it"))
{ }

QString SyncConflict::toString() const
{
    return QStringLiteral("SyncConflict: ") + message();
}

QString syncBackendKindText(SyncBackendKind kind)
{
    switch (kind) {
    case SyncBackendKind::folder:
        return QStringLiteral("SyncBackendKind.folder");
    case SyncBackendKind::googleDrive:
        return QStringLiteral("SyncBackendKind.googleDrive");
    case SyncBackendKind::webdav:
        return QStringLiteral("SyncBackendKind.webdav");
    case SyncBackendKind::s3:
        return QStringLiteral("SyncBackendKind.s3");
    }
    return {};
}

bool isSyncConflictCopyName(const QString& name)
{
    return name != syncFileName && !name.startsWith(u'.') && name.startsWith(stem) && name.endsWith(extension);
}

SyncBackendException syncFileTooLarge(qint64 size)
{
    return SyncBackendException(QStringLiteral("The sync file is %1 MB, more than the %2 MB PELMORA reads, so it was "
                                               "not read. Check who else writes to the sync storage.")
                                    .arg((size + (1 << 20) - 1) >> 20)
                                    .arg(maxSyncFileBytes >> 20),
        false);
}

QCoro::Task<QList<SyncSideCopy>> SyncBackend::conflictCopies()
{
    co_return QList<SyncSideCopy> {};
}

QCoro::Task<void> SyncBackend::removeConflictCopy(SyncSideCopy)
{
    co_return;
}

FolderSyncBackend::FolderSyncBackend(QString folder, QString fileName, std::function<quint32()> random)
    : m_folder(std::move(folder))
    , m_fileName(std::move(fileName))
    , m_random(std::move(random))
{
    if (!m_random) {
        m_random = [] {
            const QByteArray b = crypto::randomBytes(4);
            quint32 n = 0;
            std::memcpy(&n, b.constData(), 4);
            return n;
        };
    }
}

QString FolderSyncBackend::syncFileName()
{
    return pelmora::syncFileName;
}

QString FolderSyncBackend::filePath() const
{
    return QDir(m_folder).filePath(m_fileName);
}

QCoro::Task<std::optional<SyncBlob>> FolderSyncBackend::read()
{
    const QString path = filePath();
    try {
        if (const QFileInfo info(path); info.exists()) {
            if (info.size() > maxSyncFileBytes)
                throw syncFileTooLarge(info.size());
            QByteArray bytes = readAll(path);
            if (bytes.isEmpty())
                co_return std::nullopt;
            const FileStatus status = statusOf(path);
            co_return SyncBlob { std::move(bytes), versionOf(status) };
        }
    } catch (const SyncBackendException&) {
        throw;
    } catch (const std::exception& e) {
        throw SyncBackendException(QStringLiteral("Could not read %1: %2").arg(path, reasonOf(e)), true);
    }
    if (!QFileInfo(m_folder).isDir())
        throw SyncBackendException(
            QStringLiteral("The folder %1 is not there. Is the cloud app running and the drive connected?")
                .arg(m_folder),
            true);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> FolderSyncBackend::write(QByteArray bytes, std::optional<QString> expected)
{
    const QString path = filePath();
    try {
        const FileStatus status = statusOf(path);
        std::optional<QString> current;
        if (status.exists && status.regular && status.size > 0)
            current = versionOf(status);
        if (current != expected)
            throw SyncConflict();
        const QString temp
            = QDir(m_folder).filePath(QStringLiteral(".%1.%2.tmp").arg(m_fileName, QString::number(m_random(), 16)));
        try {
            writeFlushed(temp, bytes);
            renameOver(temp, path);
        } catch (...) {
            QFile::remove(temp);
            throw;
        }
        co_return versionOf(statusOf(path));
    } catch (const SyncConflict&) {
        throw;
    } catch (const std::exception& e) {
        throw SyncBackendException(QStringLiteral("Could not write %1: %2").arg(path, reasonOf(e)), true);
    }
}

QCoro::Task<QList<SyncSideCopy>> FolderSyncBackend::conflictCopies()
{
    QList<SyncSideCopy> copies;
    const QDir dir(m_folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || entry.isSymLink() || !isSyncConflictCopyName(entry.fileName()))
            continue;
        // Too large to be a sync file: left where it is, never read.
        if (entry.size() > maxSyncFileBytes)
            continue;
        if (copies.size() >= maxConflictCopiesPerPass)
            break;
        try {
            copies.push_back(SyncSideCopy { entry.fileName(), readAll(entry.filePath()) });
        } catch (const std::exception&) {
            // Tried again at the next pass.
        }
    }
    co_return copies;
}

QCoro::Task<void> FolderSyncBackend::removeConflictCopy(SyncSideCopy copy)
{
    if (!isSyncConflictCopyName(copy.name) || copy.name.contains(u'/'))
        co_return;
    QFile::remove(QDir(m_folder).filePath(copy.name));
}

QCoro::Task<void> FolderSyncBackend::check()
{
    if (!QFileInfo(m_folder).isDir())
        throw SyncBackendException(QStringLiteral("The folder %1 does not exist.").arg(m_folder), false);
    const QString probe = QDir(m_folder).filePath(QStringLiteral(".%1.check").arg(m_fileName));
    try {
        writeFlushed(probe, QByteArray(1, '\0'));
    } catch (const std::exception& e) {
        QFile::remove(probe);
        throw SyncBackendException(QStringLiteral("PELMORA may not write in %1: %2").arg(m_folder, reasonOf(e)), false);
    }
    if (!QFile::remove(probe) && QFileInfo::exists(probe))
        throw SyncBackendException(QStringLiteral("PELMORA may not write in %1: %2")
                                       .arg(m_folder, QStringLiteral("the test file could not be removed")),
            false);
    co_return;
}

} // namespace pelmora
