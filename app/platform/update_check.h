#pragma once

#include "util/date_time.h"
#include "util/exceptions.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace pelmora {

class PelmoraHttp;

/// This build's version, which releases are compared with.
inline const QString applicationVersion = QStringLiteral("1.4.4");

/// The feed could not be read, or what it gave is no release.
class UpdateFeedException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// One file of a release: an https address and its SHA-256 digest in lower-case hexadecimal.
struct ReleaseDownload {
    QUrl url;
    QString sha256;
    friend bool operator==(const ReleaseDownload&, const ReleaseDownload&) = default;
};

/// The newest release as "latest.json" describes it.
struct LatestRelease {
    QString version;
    std::optional<DateTime> published;
    QString notes;
    bool critical = false;
    /// By platform name, in the order of the document.
    QList<std::pair<QString, ReleaseDownload>> downloads;

    /// Throws UpdateFeedException when the value is no object or has no usable version; malformed
    /// downloads are left out.
    static LatestRelease fromJson(const Json& json);
    Json toJson() const;
    /// Newer than this build (or than `own`).
    bool isNewerThan(const QString& own = applicationVersion) const;

    friend bool operator==(const LatestRelease&, const LatestRelease&) = default;
};

/// -1, 0 or 1: dotted numbers compared part by part, a missing part counting as 0; only the part before
/// a "+" counts, and of each part only its leading digits.
int compareVersions(const QString& a, const QString& b);

/// Installed through Flatpak or Snap: the package manager brings updates, so nothing checks.
bool installedByPackageManager();
bool updateChecksAvailable();

/// The maker's site that serves the feed and the download page: the build's setting, which the
/// environment variable "PELMORA_UPDATE_SITE" may replace. Only https, or http on this computer.
QUrl updateSite();
/// Whether a site may serve the feed: https, or plain http to a loopback address.
bool acceptableUpdateSite(const QUrl& site);
/// "<site>/pelmora/latest.json" and "<site>/pelmora/".
QUrl updateFeedAddress(const QUrl& site);
QUrl downloadPageAddress(const QUrl& site);

/// What the check sends and to whom, naming the feed's host: for the question at first start and the
/// settings.
QString updateRequestText(const QString& feedHost);

/// The largest "latest.json" read.
inline constexpr qint64 latestJsonLimit = 262144;

/// GETs the feed with the update check's own user agent and no cookie and reads the release.
QCoro::Task<LatestRelease> fetchLatestRelease(QUrl url, std::shared_ptr<PelmoraHttp> http = nullptr);

/// The delay before the next automatic check: the time left until 24 hours after the last check (none:
/// no wait), within 0 and 24 hours, plus the spread of 600 s and `randomSeconds` (0 to 6600).
std::chrono::seconds nextUpdateDelay(const std::optional<DateTime>& lastCheck, const DateTime& now, int randomSeconds);

} // namespace pelmora
