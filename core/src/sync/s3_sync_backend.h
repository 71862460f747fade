#pragma once

// The sync file as an object in a bucket of an S3-compatible store. The version is the object's entity
// tag; a write sends it in "if-match" (or "if-none-match: *" for the first write), so the store refuses a
// write that crossed another device's. A store that takes no conditional writes is written plainly from
// then on, and the backend says its writes are no longer atomic.

#include "media_hosts/s3_media_host.h"
#include "media_hosts/sigv4_signer.h"
#include "sync/sync_backend.h"
#include "util/date_time.h"
#include "util/form_encoding.h"
#include "util/logger.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace pelmora {

class PelmoraHttp;
struct PelmoraResponse;

class S3SyncBackend final : public SyncBackend {
public:
    /// `endpoint` is the store's address as configured ("https://" is assumed when it names no scheme);
    /// `folder` the folder in the bucket, normalised; `region` none or blank for the endpoint's usual region.
    /// `clock` and `log` default to the system clock and the logger "sync.s3".
    S3SyncBackend(const QString& accessKeyId, S3AddressingStyle addressing, const QString& bucket,
        const QString& endpoint, const QString& folder, std::shared_ptr<PelmoraHttp> http,
        const std::optional<QString>& region, const QString& secretAccessKey, Clock clock = {},
        std::optional<Logger> log = std::nullopt);

    QCoro::Task<std::optional<SyncBlob>> read() override;
    QCoro::Task<std::optional<QString>> write(QByteArray bytes, std::optional<QString> expected) override;
    QCoro::Task<void> check() override;
    /// True while the store refuses stale writes itself; false once it turned out to take no conditions.
    bool atomicWrites() const override { return !m_plainWrites; }

    QUrl objectUri(const QString& key) const;
    /// The sync file's key: the folder prefix and the file name.
    QString fileKey() const { return m_prefix + m_fileName; }
    const QString& prefix() const { return m_prefix; }
    const QUrl& endpoint() const { return m_endpoint; }
    const SigV4Signer& signer() const { return m_signer; }

    /// The folder as a key prefix: segments trimmed, characters other than A–Z, a–z, 0–9, ".", "_" and "-"
    /// made "-", empty, "." and ".." segments dropped, "/" after each.
    static QString normalizeFolder(const QString& folder);
    /// The first "Code" element of an XML error body; none for anything else.
    static std::optional<QString> errorCode(const QByteArray& body);

private:
    QCoro::Task<PelmoraResponse> request(
        QString method, QString key, TextPairs signedHeaders, std::optional<QByteArray> body, QString action);
    QCoro::Task<PelmoraResponse> putFile(const QByteArray& bytes, const std::optional<QString>& expected);
    SyncBackendException error(const PelmoraResponse& answer, const QString& action) const;

    std::shared_ptr<PelmoraHttp> m_http;
    QUrl m_endpoint;
    QString m_bucket;
    QString m_prefix;
    S3AddressingStyle m_addressing;
    QString m_fileName;
    SigV4Signer m_signer;
    Clock m_clock;
    Logger m_log;
    bool m_plainWrites = false;
};

} // namespace pelmora
