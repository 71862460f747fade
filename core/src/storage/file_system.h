#pragma once

#include "util/exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace pelmora {

/// The forms of file-system failure that a document write or read retries.
enum class FileSystemErrorKind { generic, notFound, alreadyExists, accessDenied };

/// A failure of the file system: every kind is worth another attempt, unlike bad content.
class FileSystemException : public PelmoraException {
public:
    FileSystemException(FileSystemErrorKind kind, QString path, QString message);

    FileSystemErrorKind kind() const noexcept { return m_kind; }
    const QString& path() const noexcept { return m_path; }

private:
    FileSystemErrorKind m_kind;
    QString m_path;
};

/// What the file system reports about a file, to tell whether someone else replaced it.
/// What tells one version of a file from another. The modification time alone is too coarse (the
/// kernel's clock ticks in milliseconds, and two writes of equal size can share a tick), but every write
/// replaces the file by renaming a new one over it, and the new file cannot have the old one's number
/// while the old one still exists.
struct FileStamp {
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t size = 0;
    std::uint64_t file = 0;
    std::uint64_t device = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// The few file operations the data folder needs. Documents reach the disk only through one, so that
/// tests can make any single step fail in the ways a real disk does. Called from the storage threads as
/// well as the loop, so an implementation must be safe to call from any thread.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    /// The stamp of the file, or none when there is no such file.
    virtual std::optional<FileStamp> stamp(const QString& path) = 0;
    /// The whole file, or none when it does not exist.
    virtual std::optional<QByteArray> readAll(const QString& path) = 0;
    /// Creates the folder and any missing parents; an existing folder is fine.
    virtual void createFolders(const QString& path) = 0;
    /// Replaces the file's content and makes it durable (written, flushed and synced to storage).
    virtual void writeDurably(const QString& path, const QByteArray& bytes) = 0;
    /// Moves `from` onto `to`, replacing `to` in one step.
    virtual void rename(const QString& from, const QString& to) = 0;
    /// Removes the file; a missing file is no error.
    virtual void remove(const QString& path) = 0;
    /// The names of the files in the folder (no folders); none when the folder does not exist.
    virtual QStringList fileNames(const QString& folder) = 0;
};

/// The exception for a failed system call (`error` is its errno): its kind from the error and the
/// sentence "Could not <doing> "<file name>": <reason>.".
FileSystemException fileSystemError(int error, const QString& path, const QString& doing);

/// The machine's own file system. Every failure comes out as a FileSystemException.
std::shared_ptr<FileSystem> localFileSystem();

} // namespace pelmora
