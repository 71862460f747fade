#pragma once

// The sync engine's only way to the storage that keeps the sync file: read with a version, write only
// over the version read, list and remove the copies a storage set aside when two devices wrote at once.

#include "util/exceptions.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pelmora {

/// The sync file as read, with the storage's version of exactly those bytes.
struct SyncBlob {
    QByteArray bytes;
    std::optional<QString> version;
};

/// One conflict copy; the name identifies it to the backend that listed it.
struct SyncSideCopy {
    QString name;
    QByteArray bytes;
};

/// A failure of the storage, with a finished sentence for the person.
class SyncBackendException : public PelmoraException {
public:
    SyncBackendException(QString message, bool retryable);
    bool retryable() const { return m_retryable; }
    /// "SyncBackendException: <message>".
    QString toString() const;

private:
    bool m_retryable;
};

/// The file's version was not the expected one when writing.
class SyncConflict : public PelmoraException {
public:
    SyncConflict();
    /// "SyncConflict: the sync file changed while PELMORA was writing it".
    QString toString() const;
};

/// The largest sync file or conflict copy read at all, tested on the storage's size before reading: a
/// sync file holds records, never media.
inline constexpr qint64 maxSyncFileBytes = qint64(64) << 20;
/// How many conflict copies one pass reads; the rest wait for the next passes.
inline constexpr int maxConflictCopiesPerPass = 8;
/// The refusal of a sync file larger than `maxSyncFileBytes`.
SyncBackendException syncFileTooLarge(qint64 size);

enum class SyncBackendKind { folder, googleDrive, webdav, s3 };
/// "SyncBackendKind.<name>".
QString syncBackendKindText(SyncBackendKind kind);

/// Names of copies of the sync file a storage set aside: not the file itself, not hidden, the file's
/// stem first and its extension last ("PELMORA (conflict 2).pelmorasync").
bool isSyncConflictCopyName(const QString& name);

class SyncBackend {
public:
    virtual ~SyncBackend() = default;

    /// None when there is no sync file yet (missing or empty).
    virtual QCoro::Task<std::optional<SyncBlob>> read() = 0;
    /// Writes only when the file still has `expected` (none: only when there is no file); throws
    /// SyncConflict otherwise. Gives the new version.
    virtual QCoro::Task<std::optional<QString>> write(QByteArray bytes, std::optional<QString> expected) = 0;
    virtual QCoro::Task<QList<SyncSideCopy>> conflictCopies();
    virtual QCoro::Task<void> removeConflictCopy(SyncSideCopy copy);
    /// Tests that the storage can be read and written; throws SyncBackendException saying what is wrong.
    virtual QCoro::Task<void> check() = 0;
    /// Whether the storage itself refuses a stale write in one step.
    virtual bool atomicWrites() const { return false; }
};

/// The sync file in a folder of the local file system, typically one a cloud application mirrors. The
/// version is "<modification time in microseconds>:<size>". A folder mirrored by another program cannot
/// refuse a stale write by itself, so its writes are not atomic.
class FolderSyncBackend final : public SyncBackend {
public:
    /// `random` gives the numbers of temporary names (0 to 4,294,967,295).
    FolderSyncBackend(QString folder, QString fileName = syncFileName(), std::function<quint32()> random = {});

    QCoro::Task<std::optional<SyncBlob>> read() override;
    QCoro::Task<std::optional<QString>> write(QByteArray bytes, std::optional<QString> expected) override;
    QCoro::Task<QList<SyncSideCopy>> conflictCopies() override;
    QCoro::Task<void> removeConflictCopy(SyncSideCopy copy) override;
    QCoro::Task<void> check() override;

    const QString& folder() const { return m_folder; }
    QString filePath() const;

    static QString syncFileName();

private:
    QString m_folder;
    QString m_fileName;
    std::function<quint32()> m_random;
};

} // namespace pelmora
