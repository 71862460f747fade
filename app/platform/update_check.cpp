#include "platform/update_check.h"

#include "http/local_host.h"
#include "http/pelmora_http.h"
#include "http/transport.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

#ifndef PELMORA_UPDATE_SITE
#define PELMORA_UPDATE_SITE "https://pelmora.app"
#endif

namespace pelmora {

namespace {

const QRegularExpression versionPattern(QStringLiteral("^\\d+(\\.\\d+)*$"));
const QRegularExpression digestPattern(QStringLiteral("^[0-9a-f]{64}$"));

QList<qint64> versionParts(const QString& version)
{
    QString text = version.trimmed();
    const qsizetype plus = text.indexOf(u'+');
    if (plus >= 0)
        text.truncate(plus);
    QList<qint64> parts;
    for (const QString& part : text.split(u'.')) {
        qint64 value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                break;
            // A part that long is no version of ours; it stays at its largest instead of wrapping.
            value = std::min<qint64>(value * 10 + (c.unicode() - u'0'), 1'000'000'000'000);
        }
        parts.append(value);
    }
    return parts;
}

QString jsonText(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// A value the feed's server wrote, quoted in a message: enough to recognise, never the whole answer.
QString quotedValue(const Json& value)
{
    constexpr qsizetype limit = 40;
    const QString text = jsonText(value);
    return text.size() <= limit ? text : text.left(limit) + u"…";
}

} // namespace

int compareVersions(const QString& a, const QString& b)
{
    const QList<qint64> left = versionParts(a);
    const QList<qint64> right = versionParts(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 l = i < left.size() ? left[i] : 0;
        const qint64 r = i < right.size() ? right[i] : 0;
        if (l != r)
            return l > r ? 1 : -1;
    }
    return 0;
}

LatestRelease LatestRelease::fromJson(const Json& json)
{
    if (!json.is_object())
        throw UpdateFeedException(QStringLiteral("latest.json is not an object"));
    LatestRelease release;
    const Json version = json.contains("version") ? json["version"] : Json();
    const QString trimmed = version.is_string() ? jsonText(version).trimmed() : QString();
    if (!version.is_string() || !versionPattern.match(trimmed).hasMatch())
        throw UpdateFeedException(QStringLiteral("latest.json has no usable version: ") + quotedValue(version));
    release.version = trimmed;
    if (json.contains("downloads") && json["downloads"].is_object()) {
        for (const auto& [platform, entry] : json["downloads"].items()) {
            if (!entry.is_object() || !entry.contains("url") || !entry.contains("sha256") || !entry["url"].is_string()
                || !entry["sha256"].is_string())
                continue;
            const QUrl url(jsonText(entry["url"]), QUrl::StrictMode);
            const QString digest = jsonText(entry["sha256"]).toLower();
            if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()
                || !digestPattern.match(digest).hasMatch())
                continue;
            release.downloads.append({ QString::fromStdString(platform), ReleaseDownload { url, digest } });
        }
    }
    if (json.contains("notes") && json["notes"].is_string())
        release.notes = jsonText(json["notes"]).trimmed();
    if (json.contains("published") && json["published"].is_string())
        release.published = DateTime::tryParse(jsonText(json["published"]));
    release.critical = json.contains("critical") && json["critical"].is_boolean() && json["critical"].get<bool>();
    return release;
}

Json LatestRelease::toJson() const
{
    Json json = Json::object();
    json["version"] = version.toStdString();
    if (published)
        json["published"] = published->toTimestamp().toStdString();
    json["notes"] = notes.toStdString();
    json["critical"] = critical;
    Json files = Json::object();
    for (const auto& [platform, download] : downloads)
        files[platform.toStdString()]
            = Json { { "url", download.url.toString().toStdString() }, { "sha256", download.sha256.toStdString() } };
    json["downloads"] = files;
    return json;
}

bool LatestRelease::isNewerThan(const QString& own) const
{
    return compareVersions(version, own) > 0;
}

bool installedByPackageManager()
{
    return !qEnvironmentVariable("FLATPAK_ID").isEmpty() || !qEnvironmentVariable("SNAP_NAME").isEmpty();
}

bool updateChecksAvailable()
{
    return !installedByPackageManager() && acceptableUpdateSite(updateSite());
}

bool acceptableUpdateSite(const QUrl& site)
{
    if (!site.isValid() || site.host().isEmpty() || !site.userInfo().isEmpty())
        return false;
    if (site.scheme() == QLatin1String("https"))
        return true;
    return site.scheme() == QLatin1String("http") && isLocalHost(site.host());
}

QUrl updateSite()
{
    const QString chosen = qEnvironmentVariable("PELMORA_UPDATE_SITE");
    return QUrl(chosen.isEmpty() ? QStringLiteral(PELMORA_UPDATE_SITE) : chosen, QUrl::StrictMode);
}

QUrl updateFeedAddress(const QUrl& site)
{
    QUrl url = site;
    url.setPath(QStringLiteral("/pelmora/latest.json"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QUrl downloadPageAddress(const QUrl& site)
{
    QUrl url = site;
    url.setPath(QStringLiteral("/pelmora/"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QCoro::Task<LatestRelease> fetchLatestRelease(QUrl url, std::shared_ptr<PelmoraHttp> http)
{
    if (!http)
        http = std::make_shared<PelmoraHttp>();
    SendOptions options;
    options.headers = TextPairs { { QStringLiteral("User-Agent"), QStringLiteral("PELMORA update check") },
        { QStringLiteral("Accept"), QStringLiteral("application/json") } };
    options.throwOnError = false;
    options.timeout = std::chrono::seconds(30);
    options.answerLimit = latestJsonLimit;
    PelmoraResponse response;
    try {
        response = co_await http->get(url, options);
    } catch (const AnswerTooLarge&) {
        throw UpdateFeedException(QStringLiteral("latest.json is too large"));
    }
    if (response.statusCode != 200)
        throw UpdateFeedException(QStringLiteral("latest.json answered ") + QString::number(response.statusCode));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(response.bodyBytes);
    if (decoder.hasError())
        throw UpdateFeedException(QStringLiteral("latest.json is not UTF-8"));
    // The guarded reader: a feed nested thousands of levels deep is refused, not recursed into.
    const std::optional<Json> json = parseJson(text.toStdString());
    if (!json)
        throw UpdateFeedException(QStringLiteral("latest.json is not an object"));
    co_return LatestRelease::fromJson(*json);
}

QString updateRequestText(const QString& host)
{
    return QStringLiteral("PELMORA downloads one small file from ") + host
        + QStringLiteral(" (latest.json) with the newest version number and its notes, and compares it with this "
                         "version on your device. The request carries no version, device, operating system, "
                         "account or identifier, and no cookies; like any web request, it shows ")
        + host + QStringLiteral(" your IP address. Nothing is downloaded or installed by itself.");
}

std::chrono::seconds nextUpdateDelay(const std::optional<DateTime>& lastCheck, const DateTime& now, int randomSeconds)
{
    const std::chrono::seconds spread(600 + std::clamp(randomSeconds, 0, 6600));
    if (!lastCheck)
        return spread;
    const qint64 elapsed = (now.millisecondsSinceEpoch() - lastCheck->millisecondsSinceEpoch()) / 1000;
    const qint64 left = std::clamp<qint64>(86400 - elapsed, 0, 86400);
    return std::chrono::seconds(left) + spread;
}

} // namespace pelmora
