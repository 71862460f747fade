#pragma once

// The sync file in the person's Google Drive (REST API version 3, per-file access). Files and the folder
// are found by an application property the backend sets on what it creates, never by path. Versions are
// compared before each write, and the file's revision history is read after it: a write of another device
// that came in between is rescued as a conflict copy and the pass starts again.

#include "http/pelmora_http.h"
#include "sync/sync_backend.h"
#include "util/logger.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class GoogleDriveSyncBackend final : public SyncBackend {
public:
    /// Gives the access token; with `forceRefresh` a renewed one (OAuthTokenSource::accessToken).
    using AccessToken = std::function<QCoro::Task<QString>(bool forceRefresh)>;

    static const QString defaultApiBase;
    static const QString folderName;

    /// `apiBase` is Google's API host; tests point it at a server of their own.
    GoogleDriveSyncBackend(std::shared_ptr<PelmoraHttp> http, AccessToken accessToken,
        QUrl apiBase = QUrl(defaultApiBase), Logger logger = Logger(QStringLiteral("sync.gdrive")));

    QCoro::Task<std::optional<SyncBlob>> read() override;
    QCoro::Task<std::optional<QString>> write(QByteArray bytes, std::optional<QString> expected) override;
    QCoro::Task<QList<SyncSideCopy>> conflictCopies() override;
    QCoro::Task<void> removeConflictCopy(SyncSideCopy copy) override;
    QCoro::Task<void> check() override;
    /// Drive tests the version and writes in two steps; a crossing write is only found afterwards, in the
    /// revision history.
    bool atomicWrites() const override { return false; }

    /// "pelmora-" and 12 lower-case hexadecimal digits from the secure random source.
    static QString multipartBoundary();
    /// The body of the upload that creates the sync file in `folderId`.
    static QByteArray multipartBody(const QString& boundary, const QString& folderId, const QByteArray& bytes);

    const std::optional<QString>& folderId() const { return m_folderId; }

private:
    struct DriveFile;
    struct Request;

    QCoro::Task<PelmoraResponse> send(Request request);
    QCoro::Task<PelmoraResponse> sendOnce(const Request& request, const QString& token);
    QCoro::Task<QList<DriveFile>> query(QString q, QString fields, QString action);
    QCoro::Task<QList<DriveFile>> syncFiles();
    QCoro::Task<QList<DriveFile>> markedFolders();
    QCoro::Task<QString> parent();
    QCoro::Task<QString> findFolder();
    QCoro::Task<std::optional<QByteArray>> download(QString fileId, QString action);
    QCoro::Task<void> recoverReplaced(QString fileId, QString oldHead, QString newHead);
    QCoro::Task<std::optional<QByteArray>> revisionContent(QString fileId, QString revisionId);

    std::shared_ptr<PelmoraHttp> m_http;
    AccessToken m_accessToken;
    QUrl m_apiBase;
    Logger m_log;
    QString m_fileName;
    std::optional<QString> m_folderId;
    QList<SyncSideCopy> m_rescued;
};

/// The failure of a Drive answer outside 2xx while trying to <action>: its sentence, its detail from
/// Drive's error reasons, and whether trying again later may help.
SyncBackendException googleDriveError(const PelmoraResponse& answer, const QString& action);

} // namespace pelmora
