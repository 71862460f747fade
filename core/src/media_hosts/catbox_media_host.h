#pragma once

// Catbox (lasting files; deletable with the person's account hash) and Litterbox (files that expire by
// themselves): two free services with one form-upload protocol.

#include "media_hosts/media_host_registry.h"

#include <QUrl>

namespace pelmora {

struct PelmoraResponse;

enum class LitterboxTime { hour1, hours12, hours24, hours72 };

/// "1h", "12h", "24h", "72h".
QString litterboxTimeText(LitterboxTime time);
std::chrono::hours litterboxDuration(LitterboxTime time);
/// The value whose text is the given one, trimmed and lower-cased.
std::optional<LitterboxTime> parseLitterboxTime(const QString& text);
/// The shortest time of at least `duration`; the longest when none is.
LitterboxTime litterboxAtLeast(std::chrono::seconds duration);

/// The services' published addresses; tests point them at loopback.
struct CatboxEndpoints {
    QUrl catboxApi = QUrl(QStringLiteral("https://catbox.moe/user/api.php"));
    QUrl litterboxApi = QUrl(QStringLiteral("https://litterbox.catbox.moe/resources/internals/api.php"));
    QUrl catboxHome = QUrl(QStringLiteral("https://catbox.moe/"));
};

class CatboxMediaHost final : public StreamingMediaHost {
public:
    static std::shared_ptr<CatboxMediaHost> litterbox(
        LitterboxTime time, MediaHostDeps deps, CatboxEndpoints endpoints = {});
    static std::shared_ptr<CatboxMediaHost> catbox(
        std::optional<QString> userhash, MediaHostDeps deps, CatboxEndpoints endpoints = {});
    static std::shared_ptr<CatboxMediaHost> litterboxFromConfig(
        const MediaHostConfig& config, const MediaHostDeps& deps, CatboxEndpoints endpoints = {});
    static std::shared_ptr<CatboxMediaHost> catboxFromConfig(
        const MediaHostConfig& config, const MediaHostDeps& deps, CatboxEndpoints endpoints = {});

    CatboxMediaHost(bool litterbox, std::optional<QString> userhash, LitterboxTime time, MediaHostDeps deps,
        CatboxEndpoints endpoints);

    QString id() const override;
    QString name() const override;
    std::optional<qint64> maxBytes() const override;
    QCoro::Task<HostedMedia> upload(MediaAttachment attachment, QByteArray bytes, MediaUploadOptions options) override;
    QCoro::Task<HostedMedia> uploadFile(MediaAttachment attachment, QString path, MediaUploadOptions options) override;
    QCoro::Task<void> delete_(HostedMedia hosted) override;
    QCoro::Task<void> verify() override;
    QString verifiedMessage() const override;

    /// The retention an upload asks for: the configured time, longer when the ttl needs it.
    LitterboxTime timeFor(std::optional<std::chrono::seconds> ttl) const;
    /// The name the service sees: the file's own, made safe, with the type's extension.
    static QString uploadName(const MediaAttachment& attachment, const QString& extension);

private:
    QCoro::Task<HostedMedia> uploadWith(MediaAttachment attachment, QByteArray bytes, std::optional<QString> sourceFile,
        LitterboxTime time, std::shared_ptr<PelmoraHttp> client);
    QString service() const;
    QUrl api() const;

    std::shared_ptr<PelmoraHttp> m_http;
    bool m_litterbox;
    std::optional<QString> m_userhash;
    LitterboxTime m_time;
    Clock m_clock;
    Logger m_log;
    Delay m_delay;
    CatboxEndpoints m_endpoints;
};

} // namespace pelmora
