#pragma once

// The configured main and fallback host working as one host.

#include "media_hosts/media_host_registry.h"

namespace pelmora {

/// The main and the fallback host as one: a file goes to the main host when it fits and works there, else
/// to the fallback, and every switch is reported.
class FallbackMediaHost final : public StreamingMediaHost {
public:
    FallbackMediaHost(MediaHostPtr main, MediaHostPtr fallback, std::function<void(QString)> report,
        std::optional<Logger> log = std::nullopt);

    QString id() const override;
    QString name() const override;
    std::optional<qint64> maxBytes() const override;
    QCoro::Task<HostedMedia> upload(MediaAttachment attachment, QByteArray bytes, MediaUploadOptions options) override;
    QCoro::Task<HostedMedia> uploadFile(MediaAttachment attachment, QString path, MediaUploadOptions options) override;
    QCoro::Task<void> delete_(HostedMedia hosted) override;
    QCoro::Task<void> verify() override;
    QString verifiedMessage() const override;

    const MediaHostPtr& main() const { return m_main; }
    const MediaHostPtr& fallback() const { return m_fallback; }

private:
    QCoro::Task<HostedMedia> uploadFrom(
        MediaAttachment attachment, QByteArray bytes, std::optional<QString> sourceFile, MediaUploadOptions options);
    void tell(const QString& sentence) const;

    MediaHostPtr m_main;
    MediaHostPtr m_fallback;
    std::function<void(QString)> m_report;
    Logger m_log;
};

} // namespace pelmora
