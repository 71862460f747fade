#pragma once

// A bucket of the person's own on any storage that speaks the S3 API: files go in under random names,
// the network gets a public or a signed address, and the object goes again after posting.

#include "media_hosts/media_host_registry.h"
#include "media_hosts/sigv4_signer.h"

#include <QUrl>

namespace pelmora {

struct PelmoraResponse;

enum class S3AddressingStyle { automatic, path, virtualHost };

/// Whether an object of `bucket` at the endpoint's `host` is addressed as "<bucket>.<host>": always for
/// `virtualHost`, never for `path`; with `automatic` on Amazon S3 and Backblaze B2 for a bucket without ".".
bool s3UsesVirtualHost(S3AddressingStyle addressing, const QString& host, const QString& bucket);

class S3CompatibleMediaHost final : public StreamingMediaHost {
public:
    struct Settings {
        QUrl endpoint;
        QString bucket;
        QString accessKeyId;
        QString secretAccessKey;
        std::optional<QString> region {};
        std::optional<QUrl> publicBaseUrl {};
        QString pathPrefix;
        S3AddressingStyle addressing = S3AddressingStyle::automatic;
    };

    S3CompatibleMediaHost(Settings settings, MediaHostDeps deps);

    /// The factory of the kind "s3".
    static std::shared_ptr<S3CompatibleMediaHost> fromConfig(const MediaHostConfig& config, const MediaHostDeps& deps);
    /// The region an endpoint most likely lives in.
    static QString defaultRegionFor(const QUrl& endpoint);

    static constexpr std::chrono::hours defaultLinkLifetime { 24 };
    static constexpr std::chrono::seconds longestLinkLifetime { 604800 };

    QString id() const override { return QStringLiteral("s3"); }
    QString name() const override { return QStringLiteral("S3-compatible bucket"); }
    std::optional<qint64> maxBytes() const override { return 5000000000; }
    QCoro::Task<HostedMedia> upload(MediaAttachment attachment, QByteArray bytes, MediaUploadOptions options) override;
    QCoro::Task<HostedMedia> uploadFile(MediaAttachment attachment, QString path, MediaUploadOptions options) override;
    QCoro::Task<void> delete_(HostedMedia hosted) override;
    QCoro::Task<void> verify() override;
    QString verifiedMessage() const override;

    bool usesVirtualHost() const;
    QUrl objectUri(const QString& key) const;
    std::optional<QUrl> publicUrlFor(const QString& key) const;
    const QString& prefix() const { return m_prefix; }
    const SigV4Signer& signer() const { return m_signer; }
    const QUrl& endpoint() const { return m_endpoint; }

private:
    QCoro::Task<HostedMedia> uploadFrom(
        MediaAttachment attachment, QByteArray bytes, std::optional<QString> sourceFile, MediaUploadOptions options);
    QCoro::Task<void> put(QString key, QByteArray bytes, std::optional<QString> sourceFile, QString mimeType,
        std::shared_ptr<PelmoraHttp> client);
    QCoro::Task<void> deleteKey(QString key);
    MediaHostException error(const PelmoraResponse& response, const QString& what,
        const std::optional<QString>& action = std::nullopt) const;
    QString encodedKey(const QString& key) const;

    std::shared_ptr<PelmoraHttp> m_http;
    QUrl m_endpoint;
    QString m_bucket;
    std::optional<QUrl> m_publicBaseUrl;
    QString m_prefix;
    S3AddressingStyle m_addressing;
    SigV4Signer m_signer;
    Clock m_clock;
    Logger m_log;
    Delay m_delay;
};

} // namespace pelmora
