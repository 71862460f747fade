#pragma once

#include "adapters/adapter_context.h"
#include "adapters/nostr/nostr_event.h"
#include "adapters/upload_body.h"
#include "http/http_errors.h"

#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace pelmora {

/// The default NIP-96 media server (its free plan takes files up to 20 MB) and its name in texts.
inline const QString kNostrDefaultMediaServer = QStringLiteral("https://nostr.build");
inline const QString kNostrDefaultMediaServerName = QStringLiteral("nostr.build");

/// Whether a NIP-96 address may be sent requests, and with them a NIP-98 authorisation: https, or plain http
/// on a local host (isLocalHost), as for every server. An address a server named (`namedBy`
/// is where that document or answer came from) may use plain http only when that server is itself such a
/// host, so that a local test server keeps working and no server elsewhere can turn the requests to http.
bool nip96AddressAllowed(const QUrl& address, const std::optional<QUrl>& namedBy = std::nullopt);

/// One uploaded file: its public URL and its NIP-92 "imeta" tag.
struct NostrUploadedMedia {
    QString url;
    QStringList imeta;
};

/// Uploads the media of one note before any relay is contacted: to the account's NIP-96 server (found
/// through its well-known document, every request authorised by a NIP-98 event), or, without one, to the
/// media host of the settings when that host gives lasting links.
class NostrMediaUploader {
public:
    NostrMediaUploader(AdapterContext& context, NostrKeys keys, QString server, std::function<std::int64_t()> clock,
        std::chrono::milliseconds pollInterval = std::chrono::milliseconds(2000), int maxPolls = 15,
        Delay waitVia = {});

    /// One result per attachment, in order; failures are AdapterExceptions.
    QCoro::Task<QList<NostrUploadedMedia>> uploadAll(MediaList media);

    /// The "Authorization" value of one request: "Nostr " and the Base64 of a signed kind 27235 event.
    QString nip98Header(const QString& url, const QString& method) const;

    static QStringList buildImeta(
        const QString& url, const MediaAttachment& attachment, const std::map<QString, QString>& serverTags);
    static PublishError mapNip96Failure(const HttpFailure& failure, const QString& label, const DateTime& now);

private:
    QString base() const;
    QCoro::Task<QUrl> discoverApiUrl();
    QCoro::Task<Json> getJson(QUrl url, QString label, TextPairs headers = {});
    QCoro::Task<NostrUploadedMedia> viaNip96(QUrl api, MediaAttachment attachment, UploadBody body);
    QCoro::Task<Json> poll(QString processingUrl, QUrl namedBy);
    NostrUploadedMedia fromNip94(const Json& answer, const MediaAttachment& attachment, const QUrl& api) const;
    QCoro::Task<NostrUploadedMedia> viaHost(MediaAttachment attachment);

    AdapterContext& m_context;
    NostrKeys m_keys;
    QString m_server;
    std::function<std::int64_t()> m_clock;
    std::chrono::milliseconds m_pollInterval;
    int m_maxPolls;
    Delay m_waitVia;
};

} // namespace pelmora
