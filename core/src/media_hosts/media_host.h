#pragma once

// What every media host offers: a place on the web for a file that a network fetches by address. The hosts
// themselves live beside this file; the publishing engine and the adapters see only this contract, through
// the adapter context.

#include "model/media_attachment.h"
#include "model/publish_result.h"
#include "util/date_time.h"
#include "util/exceptions.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace pelmora {

class PelmoraHttp;

/// A file a host put online. Without `expiresAt` the address lasts; with it the link is temporary.
struct HostedMedia {
    /// The host that stored it; a file kept by the fallback of a pair carries that host's id and "@fallback".
    QString hostId;
    QUrl url;
    /// What `delete_` needs to take the file down, in the host's own form; none when the host cannot.
    std::optional<QString> deleteHandle {};
    std::optional<DateTime> expiresAt {};

    friend bool operator==(const HostedMedia&, const HostedMedia&) = default;
};

/// A host failed; the message is a finished sentence the person may read.
class MediaHostException : public PelmoraException {
public:
    MediaHostException(
        QString message, QString hostId, std::optional<QString> detail = std::nullopt, bool transient = false)
        : PelmoraException(std::move(message))
        , m_hostId(std::move(hostId))
        , m_detail(std::move(detail))
        , m_transient(transient)
    { }

    const QString& hostId() const noexcept { return m_hostId; }
    /// Technical detail of a transport failure.
    const std::optional<QString>& detail() const noexcept { return m_detail; }
    /// The same request may work later.
    bool transient() const noexcept { return m_transient; }

    /// "MediaHostException(<hostId>: <message>)".
    QString toString() const
    {
        return QStringLiteral("MediaHostException(") + m_hostId + QStringLiteral(": ") + message() + u')';
    }

    /// A transient failure is a retryable network error keeping the detail; any other is a configuration
    /// error the person must fix, without detail.
    PublishError toPublishError() const
    {
        PublishError error;
        error.message = message();
        if (m_transient) {
            error.kind = PublishErrorKind::network;
            error.retryable = true;
            error.raw = m_detail;
        } else {
            error.kind = PublishErrorKind::configuration;
            error.retryable = false;
        }
        return error;
    }

private:
    QString m_hostId;
    std::optional<QString> m_detail;
    bool m_transient;
};

/// The named options of an upload.
struct MediaUploadOptions {
    /// How long the file must stay online; none for the host's own default.
    std::optional<std::chrono::seconds> ttl {};
    /// The client to send through: the run's, so that cancelling the run ends the transfer. None: the
    /// host's own.
    std::shared_ptr<PelmoraHttp> via {};
};

/// One configured media host. Hosts are immutable once built and keep nothing between calls.
class MediaHost {
public:
    virtual ~MediaHost() = default;

    /// The kind: "litterbox", "catbox", "s3", "webdav" or "manual".
    virtual QString id() const = 0;
    /// The display name every message about the host uses.
    virtual QString name() const = 0;
    /// The largest file the host takes, in bytes; none when no limit is known.
    virtual std::optional<qint64> maxBytes() const = 0;
    /// Puts one attachment's bytes online. Fails with MediaHostException.
    virtual QCoro::Task<HostedMedia> upload(
        MediaAttachment attachment, QByteArray bytes, MediaUploadOptions options = {})
        = 0;
    /// Takes down what an earlier upload put online, as far as the host can.
    virtual QCoro::Task<void> delete_(HostedMedia hosted) = 0;
    /// Proves that the configuration works; fails with MediaHostException.
    virtual QCoro::Task<void> verify() = 0;
    /// The sentence shown after `verify` succeeded.
    virtual QString verifiedMessage() const = 0;
};

/// A host that can send a file's bytes straight from disk, read as they are sent: a large video never
/// sits whole in memory. Every built-in host is one.
class StreamingMediaHost : public MediaHost {
public:
    /// As `upload`, with the bytes read from the file at `path`.
    virtual QCoro::Task<HostedMedia> uploadFile(MediaAttachment attachment, QString path, MediaUploadOptions options)
        = 0;
};

using MediaHostPtr = std::shared_ptr<MediaHost>;

} // namespace pelmora
