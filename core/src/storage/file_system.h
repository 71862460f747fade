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

/// What the folders and files a file system makes let others do.
enum class FileModes {
    /// Folders 0700 and files 0600, however open the umask: the data folder holds drafts, scheduled texts,
    /// account handles and the publish journal, which are no other local user's business.
    ownerOnly,
    /// Folders 0777 and files 0644, less the umask: files the person asks for outside the data folder,
    /// made as any other program of theirs would make them.
    usual,
};

/// A file read a piece at a time, from one thread.
class FileReading {
public:
    virtual ~FileReading() = default;
    /// The file's next bytes, at most the piece size it was opened with; an empty array at its end.
    virtual QByteArray next() = 0;
    /// Appends the file's next bytes, the ones `next` would answer, to `text`, which grows by no more room than
    /// they take; answers how many were added, none at its end. A reading of an open file reads them straight
    /// into `text`, so that no piece of its own is held beside it.
    virtual qsizetype appendNext(QByteArray& text);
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
    /// The file to be read a piece of at most `pieceSize` bytes at a time, so that a reader need not hold
    /// all of a large one; none when it does not exist. By default the file is read whole at once (through
    /// readAll) and given out in pieces.
    virtual std::unique_ptr<FileReading> readInPieces(const QString& path, qsizetype pieceSize);
    /// Creates the folder and any missing parents, each with the folder mode; an existing folder is fine
    /// and keeps its mode.
    virtual void createFolders(const QString& path) = 0;
    /// Replaces the file's content and makes it durable (written, flushed and synced to storage). A file
    /// it makes has the file mode from its creation on; an existing one is given it before any byte is
    /// written.
    virtual void writeDurably(const QString& path, const QByteArray& bytes) = 0;
    /// Replaces the file's content as `writeDurably` does, with its mode, but without waiting for the
    /// storage: for a scratch file that is read soon and deleted, which a power cut may leave short. By
    /// default the write is durable.
    virtual void writeUnsynced(const QString& path, const QByteArray& bytes) { writeDurably(path, bytes); }
    /// Adds the bytes at the end of an existing file and makes them durable (data synced, as the size
    /// that reaches them). A missing file is a failure of kind notFound: the caller decides how a file
    /// begins. A failed append may leave a part of the bytes at the end.
    virtual void appendDurably(const QString& path, const QByteArray& bytes) = 0;
    /// Adds the bytes at the end of an existing file as `appendDurably` does, but without waiting for the
    /// storage: a process killed afterwards still leaves them in the file, a power cut may not until
    /// `syncData` has made them durable. By default the append is durable at once.
    virtual void appendUnsynced(const QString& path, const QByteArray& bytes) { appendDurably(path, bytes); }
    /// Makes what was written to the existing file durable (its data and the size that reaches it). By
    /// default nothing is left to do: every write of the default is durable when it returns.
    virtual void syncData(const QString& path) { (void)path; }
    /// Moves `from` onto `to`, replacing `to` in one step.
    virtual void rename(const QString& from, const QString& to) = 0;
    /// Removes the file; a missing file is no error.
    virtual void remove(const QString& path) = 0;
    /// The names of the files in the folder (no folders); none when the folder does not exist.
    virtual QStringList fileNames(const QString& folder) = 0;
    /// Takes every right of group and others away: a file becomes 0600, a folder 0700 together with every
    /// folder (0700) and file (0600) inside it. A link at the path itself is followed (a data folder kept
    /// elsewhere through a link is still the data folder); a link inside is neither followed nor changed,
    /// nor is anything that is neither a file nor a folder. Every entry is tried; the first failure is
    /// thrown once the walk is over.
    virtual void restrictToOwner(const QString& path) = 0;
};

/// The exception for a failed system call (`error` is its errno): its kind from the error and the
/// sentence "Could not <doing> "<file name>": <reason>.".
FileSystemException fileSystemError(int error, const QString& path, const QString& doing);

/// The machine's own file system, making folders and files with `modes`. Every failure comes out as a
/// FileSystemException.
std::shared_ptr<FileSystem> localFileSystem(FileModes modes = FileModes::ownerOnly);

/// Puts `bytes` at `path`, a place the person chose outside the data folder, as a file only its owner may
/// read (0600): made under a name of its own beside the path (never one that was there, nor a link), with
/// that mode from its creation on, synced, then renamed over the path. The file at the path is replaced
/// whole or left as it was, and its old mode goes with it. Throws a FileSystemException; nothing is left
/// beside the path on a failure.
void writeOwnerOnlyFile(const QString& path, const QByteArray& bytes);

} // namespace pelmora
