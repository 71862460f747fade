#pragma once

// A folder on the person's own WebDAV server. On Nextcloud and ownCloud every file gets a public link
// share that goes again after posting; a plain WebDAV server needs the folder's public address pattern.

#include "media_hosts/media_host_registry.h"
#include "util/form_encoding.h"

#include <QUrl>

namespace pelmora {

struct PelmoraResponse;

enum class NextcloudLinkStyle { download, dav };

class WebDavMediaHost final : public StreamingMediaHost {
public:
    WebDavMediaHost(QUrl folder, QString username, QString password, std::optional<QString> publicUrlTemplate,
        NextcloudLinkStyle linkStyle, MediaHostDeps deps);

    /// The factory of the kind "webdav".
    static std::shared_ptr<WebDavMediaHost> fromConfig(const MediaHostConfig& config, const MediaHostDeps& deps);

    QString id() const override { return QStringLiteral("webdav"); }
    QString name() const override;
    std::optional<qint64> maxBytes() const override { return std::nullopt; }
    QCoro::Task<HostedMedia> upload(MediaAttachment attachment, QByteArray bytes, MediaUploadOptions options) override;
    QCoro::Task<HostedMedia> uploadFile(MediaAttachment attachment, QString path, MediaUploadOptions options) override;
    QCoro::Task<void> delete_(HostedMedia hosted) override;
    QCoro::Task<void> verify() override;
    QString verifiedMessage() const override;

    const QUrl& folder() const { return m_folder; }
    /// The folder address cut before "/remote.php/".
    QUrl serverBase() const;
    /// The folder's path as the sharing API sees it.
    QString userFolderPath() const;
    /// The day a share of `ttl` expires on: a day more than asked, as the server counts whole days.
    QString expireDate(std::chrono::seconds ttl) const;

private:
    struct Share {
        QUrl url;
        QString id;
    };
    QCoro::Task<HostedMedia> uploadFrom(
        MediaAttachment attachment, QByteArray bytes, std::optional<QString> sourceFile, MediaUploadOptions options);
    bool isNextcloud() const;
    QString service() const;
    QUrl ocs(const QString& suffix) const;
    TextPairs ocsHeaders() const;
    QCoro::Task<void> put(QUrl file, QByteArray bytes, std::optional<QString> sourceFile, QString mimeType,
        std::shared_ptr<PelmoraHttp> client);
    QCoro::Task<Share> createShare(QString path, std::optional<std::chrono::seconds> ttl);
    QCoro::Task<void> deleteFile(QUrl file);
    /// A file under the folder (same path prefix, no ".", ".." or empty segment, no encoded slash,
    /// backslash or dot, no query).
    bool isInFolder(const QUrl& file) const;
    MediaHostException davError(const PelmoraResponse& response, const QString& what,
        const std::optional<QString>& action = std::nullopt) const;
    MediaHostException ocsError(const PelmoraResponse& response, const QString& what) const;
    MediaHostException serverError(
        const PelmoraResponse& response, const QString& what, const std::optional<QString>& detail) const;

    std::shared_ptr<PelmoraHttp> m_http;
    QUrl m_folder;
    std::optional<QString> m_template;
    NextcloudLinkStyle m_linkStyle;
    QString m_authorization;
    Clock m_clock;
    Logger m_log;
    Delay m_delay;
};

} // namespace pelmora
