#pragma once

// Storages on this machine for the network sync backends: rclone serving a temporary folder over WebDAV
// (behind a small front that decides If-Match and If-None-Match, which rclone takes no notice of), s3rver
// serving a bucket, and an in-memory WebDAV server on a loopback socket for the answers no real server
// gives on demand (weak entity tags, refusals, a full storage, revoked credentials).

#include "dav_fake.h"
#include "http/network_transport.h"
#include "http/pelmora_http.h"
#include "loopback_server.h"
#include "peer_process.h"
#include "printing.h"
#include "sync/s3_sync_backend.h"
#include "sync/sync_http_call.h"
#include "sync/webdav_sync_backend.h"
#include "sync_devices.h"
#include "virtual_time.h"
#include "webdav_peer.h"

#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora::testing {

/// A client over the platform's transport whose pauses end at once and whose time limits only pass when
/// its clock moves, which nothing here does: a slow machine changes nothing.
struct LoopbackClients {
    VirtualTime time;
    LoopbackClients() { time.endWaitsUpTo(PelmoraHttp::longestHonouredWait); }
    LoopbackClients(const LoopbackClients&) = delete;
    LoopbackClients& operator=(const LoopbackClients&) = delete;
    /// The time limits of finished calls still wait on the clock: ended here, so that nothing is left.
    ~LoopbackClients()
    {
        time.flush();
        drainEvents();
    }
    std::shared_ptr<PelmoraHttp> make()
    {
        HttpClientSetup setup;
        setup.transport = std::make_shared<NetworkTransport>();
        setup.delay = time.delay();
        setup.clock = time.clock();
        setup.logger = Logger(QStringLiteral("http"), [](const LogRecord&) {});
        return std::make_shared<PelmoraHttp>(std::move(setup));
    }
};

/// The backend failure the task ends with; none when it succeeds.
template<typename T> std::optional<SyncBackendException> backendFailure(QCoro::Task<T>&& task)
{
    try {
        waitForTask(std::move(task));
    } catch (const SyncBackendException& e) {
        return e;
    }
    return std::nullopt;
}

/// Whether the task ends with SyncConflict.
template<typename T> bool conflicts(QCoro::Task<T>&& task)
{
    try {
        waitForTask(std::move(task));
    } catch (const SyncConflict&) {
        return true;
    }
    return false;
}

inline bool nodeAvailable()
{
    const QString node = QStringLiteral(PELMORA_NODE);
    return !node.isEmpty() && !node.endsWith(QStringLiteral("NOTFOUND"));
}

/// rclone over a temporary folder, reached through the conditional front.
class DavPeer {
public:
    static bool available() { return WebDavPeer::available() && nodeAvailable(); }

    /// `weakTags`: the front hands out every entity tag as a weak one.
    bool start(bool weakTags = false)
    {
        if (!m_dir.isValid())
            return false;
        const quint16 davPort = freeLocalPort();
        if (!m_rclone.startListeningOn(QStringLiteral(PELMORA_RCLONE),
                { QStringLiteral("serve"), QStringLiteral("webdav"), m_dir.path(), QStringLiteral("--addr"),
                    QStringLiteral("127.0.0.1:%1").arg(davPort), QStringLiteral("--user"), user(),
                    QStringLiteral("--pass"), password(), QStringLiteral("--dir-cache-time"), QStringLiteral("0s") },
                davPort))
            return false;
        m_rclonePort = davPort;
        QStringList arguments { QStringLiteral(PELMORA_SYNC_TEST_DIR "/dav_conditional_front.js"),
            QString::number(davPort) };
        if (weakTags)
            arguments << QStringLiteral("weak");
        return m_front.startPrintingPort(QStringLiteral(PELMORA_NODE), arguments);
    }

    static QString user() { return QStringLiteral("alice"); }
    static QString password() { return QStringLiteral("app-secret"); }
    /// The address of a folder on the server, through the front.
    QString url(const QString& folder) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_front.port()).arg(folder);
    }
    /// The same folder straight from rclone.
    QString directUrl(const QString& folder) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_rclonePort).arg(folder);
    }
    /// The folder rclone serves.
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    PeerProcess m_rclone;
    PeerProcess m_front;
    quint16 m_rclonePort = 0;
};

/// s3rver with the bucket "sync"; see s3_sync_peer.js for the modes.
class S3Peer {
public:
    static bool available() { return nodeAvailable(); }

    /// `mode`: "conditional", "refusing" or "stock".
    bool start(const QString& mode)
    {
        if (!m_dir.isValid())
            return false;
        return m_process.startPrintingPort(QStringLiteral(PELMORA_NODE),
            { QStringLiteral(PELMORA_SYNC_TEST_DIR "/s3_sync_peer.js"), m_dir.path(), mode });
    }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_process.port()); }
    static QString bucket() { return QStringLiteral("sync"); }
    static QString key() { return QStringLiteral("S3RVER"); }

private:
    QTemporaryDir m_dir;
    PeerProcess m_process;
};

inline std::shared_ptr<S3SyncBackend> s3Backend(const S3Peer& peer, const QString& folder,
    std::shared_ptr<PelmoraHttp> http, std::optional<Logger> log = std::nullopt, const QString& secret = S3Peer::key())
{
    return std::make_shared<S3SyncBackend>(S3Peer::key(), S3AddressingStyle::path, S3Peer::bucket(), peer.endpoint(),
        folder, std::move(http), std::nullopt, secret, Clock {}, std::move(log));
}

} // namespace pelmora::testing
