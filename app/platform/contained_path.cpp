/*
 * Confines file operations to a folder by working on resolved locations. entryInsideFolder
 * resolves the folder and the entry's parent and compares the two; removeEntryIfPresent then
 * deletes what the resulting location names, and isOwnRealFolder checks a folder's type and owner.
 * The last two use lstat, so a link is judged as a link and not as its target.
 */
#include "platform/contained_path.h"

#include "storage/file_system.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

std::optional<QString> entryInsideFolder(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty())
        return std::nullopt;
    const QFileInfo entry(path);
    const QString name = entry.fileName();
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::nullopt;
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    const QString realParent = QFileInfo(entry.absolutePath()).canonicalFilePath();
    if (realFolder.isEmpty() || realParent.isEmpty())
        return std::nullopt;
    // The closing slash keeps "/data/ab" from passing as inside "/data/a"; the root folder already
    // ends in one.
    const QString prefix = realFolder.endsWith(u'/') ? realFolder : realFolder + u'/';
    if (realParent != realFolder && !realParent.startsWith(prefix))
        return std::nullopt;
    return realParent + u'/' + name;
}

bool isOwnRealFolder(const QString& path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid();
}

void removeEntryIfPresent(const QString& location)
{
    const QByteArray native = QFile::encodeName(location);
    struct stat status { };
    if (::lstat(native.constData(), &status) != 0) {
        // ENOTDIR means that a part of the path is a file, so the entry cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        throw fileSystemError(errno, location, QStringLiteral("look at"));
    }
    if (S_ISDIR(status.st_mode))
        return;
    // unlink removes a link itself and never follows it.
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        throw fileSystemError(errno, location, QStringLiteral("delete"));
}

} // namespace pelmora
