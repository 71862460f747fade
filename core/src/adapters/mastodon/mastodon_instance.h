#pragma once

#include "adapters/connect_spec.h"
#include "util/json.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <utility>

namespace pelmora {

/// The typed server address could not be read: the connect form's refusal, shown under the server field.
class FormatException : public ConnectException {
public:
    explicit FormatException(QString message)
        : ConnectException(std::move(message), QStringLiteral("instance"))
    { }
};

/// What one Mastodon-API server allows, read from its instance document when the account is connected and
/// kept in the account's configuration under the fields' own names.
struct MastodonInstanceProfile {
    /// Scheme, host and port only; empty when the address is missing.
    QString instance;
    QString domain;
    /// Lower case; "mastodon" when nothing better is known.
    QString software = QStringLiteral("mastodon");
    std::optional<QString> softwareVersion {};
    std::optional<QString> instanceTitle {};
    std::optional<std::int64_t> maxCharacters {};
    std::optional<std::int64_t> maxMediaAttachments {};
    std::optional<std::int64_t> charactersReservedPerUrl {};
    std::optional<std::int64_t> imageSizeLimit {};
    std::optional<std::int64_t> videoSizeLimit {};
    std::optional<std::int64_t> imageMatrixLimit {};
    std::optional<std::int64_t> videoMatrixLimit {};
    std::optional<std::int64_t> descriptionLimit {};
    QStringList supportedMimeTypes;
    std::optional<std::int64_t> apiVersion {};

    /// From "/api/v2/instance" or the older "/api/v1/instance"; `instance` is the address it came from.
    static MastodonInstanceProfile fromInstanceJson(const Json& document, const QString& instance);
    static MastodonInstanceProfile fromConfig(const Json& config);
    Json toConfig() const;
    MastodonInstanceProfile withSoftware(const QString& name, const std::optional<QString>& version) const;

    /// The base address from what the person typed (an address, a host or a handle). Throws FormatException.
    static QUrl normalizeInstance(const QString& input);

    QUrl base() const { return QUrl(instance); }
    /// The base address with its path replaced.
    QUrl endpoint(const QString& path) const;
    /// Whether the stored server may receive the account's sign-in as a typed one may: https, or plain http
    /// on a local or test host, with no user name or password (the config syncs between devices).
    bool takesSignIn() const;
    /// Whether an address kept beside the server (its token or revocation endpoint) may receive the sign-in
    /// as a discovered one may: a server that takes it, and the server's own scheme and host.
    bool isOwnEndpoint(const QUrl& address) const;
    /// "This account's stored server address (<host>) is not https …": the refusal of a server that does not
    /// take the sign-in.
    QString signInRefusal() const;

    bool isMastodon() const { return software == u"mastodon"; }
    bool isPixelfed() const { return software == u"pixelfed"; }
    bool supportsScheduling() const;
    QString schedulingUnsupportedReason() const;
    bool supportsDirectVisibility() const { return !isPixelfed(); }
    /// Mitra wants "content_type" "text/plain" on its statuses.
    bool needsPlainContentType() const { return software == u"mitra"; }
    /// In code points; none when the server sets no limit of its own.
    std::optional<int> spoilerTextMax() const;
    /// "GoToSocial 0.17.3".
    QString softwareLabel() const;
    std::optional<QSet<QString>> imageMimeTypes() const;
    std::optional<QSet<QString>> videoMimeTypes() const;
    std::optional<QSet<QString>> audioMimeTypes() const;

    friend bool operator==(const MastodonInstanceProfile&, const MastodonInstanceProfile&) = default;
};

/// Whether a GoToSocial version holds scheduled posts (0.20 and later).
bool mastodonVersionAtLeast020(const std::optional<QString>& version);

} // namespace pelmora
