#pragma once

// The kinds of media host, their configuration forms, and the registry that builds a host from a kind id
// and the values the person typed; with the small functions every host shares.

#include "media_hosts/media_host.h"
#include "storage/ordered_map.h"
#include "util/clock.h"
#include "util/delay.h"
#include "util/logger.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pelmora {

/// A host's configuration as the form gives it: key to text, in form order.
using MediaHostConfig = OrderedMap<QString>;

/// One entry of a host's configuration form.
struct MediaHostField {
    QString key;
    QString label;
    /// Kept in the secret store, never in the settings.
    bool secret = false;
    bool required = false;
    std::optional<QString> help {};
    std::optional<QString> example {};
};

/// One kind of host as the picker and the form show it.
struct MediaHostDescriptor {
    QString id;
    QString label;
    QString description;
    QList<MediaHostField> fields;
    bool temporary = false;
    bool needsAccount = false;
    bool thirdParty = false;
    bool deletesAfterPosting = false;
    std::optional<qint64> maxBytes {};
    QString guideAnchor;

    QList<MediaHostField> secretFields() const;
};

/// The two configured places of a host.
enum class MediaHostSlot { main, fallback };

/// The secret-store id of a slot's secret fields.
QString secretId(MediaHostSlot slot);
/// "MediaHostSlot.<name>".
QString toString(MediaHostSlot slot);

/// What every host that talks to a server is built with. Tests inject the clock, the delay and the
/// endpoints of fixed services; production leaves them at their defaults.
struct MediaHostDeps {
    std::shared_ptr<PelmoraHttp> http;
    Clock clock = systemClock;
    std::optional<Logger> log {};
    /// The pause between the two attempts of a transfer.
    Delay delay = realDelay;
};

using MediaHostFactory = std::function<MediaHostPtr(const MediaHostConfig& config, const MediaHostDeps& deps)>;

/// The kinds of host by id, in registration order. Immutable once built.
class MediaHostRegistry {
public:
    /// The five built-in kinds: litterbox, s3, webdav, catbox, manual.
    static MediaHostRegistry builtIn();

    /// Adds a kind at the end; a second registration of an id is a programming error.
    void registerKind(MediaHostDescriptor descriptor, MediaHostFactory factory);
    bool contains(const QString& id) const;
    std::optional<MediaHostDescriptor> descriptor(const QString& id) const;
    QList<MediaHostDescriptor> descriptors() const;
    /// Builds a host; an unknown id or a missing required field fails with MediaHostException.
    MediaHostPtr create(const QString& id, const MediaHostConfig& config, std::shared_ptr<PelmoraHttp> http) const;
    /// As create, over injected deps (tests).
    MediaHostPtr create(const QString& id, const MediaHostConfig& config, const MediaHostDeps& deps) const;
    /// The labels of required fields left empty, in form order.
    QStringList missingFields(const QString& id, const MediaHostConfig& config) const;
    /// (plain, secrets), both in input order.
    std::pair<MediaHostConfig, MediaHostConfig> split(const QString& id, const MediaHostConfig& config) const;

private:
    struct Kind {
        MediaHostDescriptor descriptor;
        MediaHostFactory factory;
    };
    OrderedMap<std::shared_ptr<const Kind>> m_kinds;
};

/// The value trimmed; none when missing or empty.
std::optional<QString> configValue(const MediaHostConfig& config, const QString& key);
/// The value, or "Fill in "<label>" in the media host settings".
QString requireConfig(const MediaHostConfig& config, const QString& key, const QString& label, const QString& hostId);
/// A web address the person typed: "https://" added when it has no scheme; http or https with a host.
QUrl parseUserUrl(const QString& text, const QString& label, const QString& hostId);
/// `parseUserUrl` for an address that receives the person's credentials: plain http only to a local
/// host, else MediaHostException with the sentence that says why.
QUrl parseCredentialedUrl(const QString& text, const QString& label, const QString& hostId);

/// "Basic " and the Base64 of "<user>:<password>".
QString basicAuth(const QString& user, const QString& password);
/// A random version-4 UUID as 32 lower-case hex digits.
QString defaultObjectId();
/// A random name with the attachment's extension: the person's file name never reaches a host.
QString randomObjectName(const MediaAttachment& attachment);
/// The extension, with its dot, for the attachment's type; empty when none is known.
QString extensionFor(const MediaAttachment& attachment);
/// Fails before any request when the file is larger than the host takes.
void checkSize(const MediaHost& host, const MediaAttachment& attachment, qint64 byteCount);
/// "200.0 MB", "1.5 GB", "999 bytes".
QString formatBytes(qint64 n);
/// The pause between the two attempts of a transfer.
inline constexpr std::chrono::seconds mediaHostDefaultDelay { 3 };

/// The size of what an upload sends: the source file's when one is given, else the bytes'.
qint64 uploadSize(const QByteArray& bytes, const std::optional<QString>& sourceFile);

/// Uploads the file at `path` through `host`: streamed where the host can, else read into memory first.
QCoro::Task<HostedMedia> uploadFileTo(
    MediaHostPtr host, MediaAttachment attachment, QString path, MediaUploadOptions options);

} // namespace pelmora
