#pragma once

// The sync file in a folder of a WebDAV server (Nextcloud, ownCloud and other file services). The version
// is the file's strong entity tag; a write sends it in "If-Match" (or "If-None-Match: *" for the first
// write), so the server refuses a write that crossed another device's with 412.

#include "sync/sync_backend.h"
#include "util/form_encoding.h"
#include "util/logger.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace pelmora {

class PelmoraHttp;
struct PelmoraResponse;

class WebDavSyncBackend final : public SyncBackend {
public:
    /// `folderAddress` is the folder's address as configured; query, fragment and any user name in it are
    /// dropped. `log` defaults to the logger "sync.webdav".
    WebDavSyncBackend(const QString& folderAddress, std::shared_ptr<PelmoraHttp> http, const QString& password,
        const QString& userName, std::optional<Logger> log = std::nullopt);

    QCoro::Task<std::optional<SyncBlob>> read() override;
    QCoro::Task<std::optional<QString>> write(QByteArray bytes, std::optional<QString> expected) override;
    QCoro::Task<void> check() override;
    /// The server itself refuses a stale conditional write.
    bool atomicWrites() const override { return true; }

    /// The folder's address, ending in "/".
    const QUrl& baseUrl() const { return m_baseUrl; }
    QUrl fileUrl() const;
    /// Where the check writes its one-byte file.
    QUrl testFileUrl() const;

    /// The entity tag when it is a strong one; none when missing or weak ("W/...").
    static std::optional<QString> strongTag(const std::optional<QString>& etag);

private:
    QCoro::Task<PelmoraResponse> request(QString method, QUrl url, TextPairs headers, std::optional<QByteArray> body,
        QString action, std::optional<qint64> answerLimit = std::nullopt);
    QCoro::Task<PelmoraResponse> putFile(const QByteArray& bytes, const std::optional<QString>& expected);
    QCoro::Task<PelmoraResponse> putTestFile();
    QCoro::Task<PelmoraResponse> createFolder();
    SyncBackendException error(const PelmoraResponse& answer, const QString& action) const;
    QUrl resolved(const QString& name) const;

    std::shared_ptr<PelmoraHttp> m_http;
    QUrl m_baseUrl;
    QString m_fileName;
    QString m_authorization;
    Logger m_log;
};

} // namespace pelmora
