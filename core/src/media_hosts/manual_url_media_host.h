#pragma once

// The person puts every file online by hand; the host only builds each file's address from a pattern.

#include "media_hosts/media_host_registry.h"

namespace pelmora {

class ManualUrlMediaHost final : public StreamingMediaHost {
public:
    explicit ManualUrlMediaHost(QString urlTemplate);
    /// The factory of the kind "manual".
    static std::shared_ptr<ManualUrlMediaHost> fromConfig(const MediaHostConfig& config);

    QString id() const override { return QStringLiteral("manual"); }
    QString name() const override { return QStringLiteral("My own links"); }
    std::optional<qint64> maxBytes() const override { return std::nullopt; }
    QCoro::Task<HostedMedia> upload(MediaAttachment attachment, QByteArray bytes, MediaUploadOptions options) override;
    /// Nothing is read: the person put the file online.
    QCoro::Task<HostedMedia> uploadFile(MediaAttachment attachment, QString path, MediaUploadOptions options) override;
    QCoro::Task<void> delete_(HostedMedia hosted) override;
    QCoro::Task<void> verify() override;
    QString verifiedMessage() const override;

    QString templateUrlFor(const MediaAttachment& attachment) const;

private:
    QString m_template;
};

} // namespace pelmora
