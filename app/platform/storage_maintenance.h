#pragma once

#include "data_folder/data_folder_host.h"
#include "storage/file_system.h"
#include "util/clock.h"
#include "util/date_time.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace pelmora {

/// The plain files directly in "<dataFolder>/media" with their modification times; links and sub-folders
/// are left out, and so is a file whose time cannot be read (deleted meanwhile). Empty when there is no
/// media folder.
QCoro::Task<QList<MediaFileEntry>> listMediaFiles(QString dataFolder);

/// The folder "pelmora-share" inside a temporary folder, where file exports put their copies.
QString shareFolderIn(const QString& temporaryDir);
/// The platform's temporary folder.
QString defaultTemporaryDir();

struct ShareSweepOptions {
    std::chrono::microseconds maxAge = std::chrono::hours(24);
    /// Default: the current time.
    std::optional<DateTime> now {};
    /// Default: the platform's temporary folder.
    std::optional<QString> temporaryDir {};
};

/// Deletes the files of the share folder older than `maxAge`, then the sub-folders left empty (deepest
/// first; the share folder itself stays), and gives the number of files deleted. Links are never
/// followed or deleted, and a share folder that is itself a link is not entered. An error on one file or
/// folder skips it.
QCoro::Task<int> deleteExpiredShareExports(ShareSweepOptions options = {});

/// Writes the picture as "<dataFolder>/appearance/background-<micros>.<extension>" (one leading dot of the
/// extension dropped, the rest lower-cased; micros: the clock's time since the epoch) and gives its path.
QCoro::Task<QString> saveBackgroundImage(
    QString dataFolder, QByteArray bytes, QString extension, Clock clock = systemClock);
/// The picture's bytes, or none when no file exists at the path.
QCoro::Task<std::optional<QByteArray>> readBackgroundImage(QString path);
/// Deletes the picture when it really lies inside "<dataFolder>/appearance" and exists; other paths are
/// ignored.
QCoro::Task<void> deleteBackgroundImage(QString dataFolder, QString path);

/// Whether a file exists at every path, looked at in order up to the first missing one (a folder counts
/// as missing, and so does a path the file system cannot tell about). True for no paths.
QCoro::Task<bool> filesExist(QStringList paths, std::shared_ptr<FileSystem> fileSystem = localFileSystem());

} // namespace pelmora
