/*
 * Reads what a server says about itself into a MastodonInstanceProfile, stores that profile as
 * JSON and answers questions from it. A profile comes from the server's instance document or from
 * a saved config, and withSoftware can then replace the software name. Values the server did not
 * give stay empty, so the defaults are left to whoever reads the profile. The address helpers
 * reduce typed input to a bare server address and decide whether a sign-in may go to a given URL.
 */
#include "adapters/mastodon/mastodon_instance.h"

#include "adapters/answer_reader.h"
#include "http/local_host.h"
#include "model/audio_tags.h"

#include <QRegularExpression>

#include <cmath>

namespace pelmora {

namespace {

using answer::integer;
using answer::member;

// Returns a copy, and an empty object for anything that is not one, so that lookups in a missing
// section simply find nothing.
Json mapOf(const Json* value)
{
    return value && value->is_object() ? *value : Json::object();
}

QStringList strings(const Json* value)
{
    QStringList out;
    if (!value || !value->is_array())
        return out;
    for (const auto& entry : *value)
        if (entry.is_string())
            out << toQString(entry.get<std::string>());
    return out;
}

// The sources stand in order of preference and the first integer wins. A reported 0 counts as an
// answer and ends the search.
std::optional<std::int64_t> firstInt(std::initializer_list<const Json*> sources)
{
    for (const Json* s : sources)
        if (auto v = integer(s))
            return v;
    return std::nullopt;
}

// Text without a scheme, such as "example.social", parses as a path with no host and is therefore
// returned as it is.
QString hostOr(const QString& text)
{
    const QUrl url(text);
    return url.isValid() && !url.host().isEmpty() ? url.host() : text;
}

// An empty result becomes nullopt, so "none listed" reads as "unknown" and the caller applies its
// defaults.
std::optional<QSet<QString>> withPrefix(const QStringList& types, QStringView prefix)
{
    QSet<QString> out;
    for (const auto& t : types)
        if (t.startsWith(prefix))
            out.insert(t);
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

} // namespace

// Accepts both layouts of the instance document: limits nested under `configuration`, and older or
// server-specific ones at the top level. The nested value is preferred.
MastodonInstanceProfile MastodonInstanceProfile::fromInstanceJson(const Json& document, const QString& instance)
{
    MastodonInstanceProfile p;
    p.instance = instance;
    // These copies must outlive the lookups below, since member() gives pointers into them.
    const Json configuration = mapOf(member(document, "configuration"));
    const Json statuses = mapOf(member(configuration, "statuses"));
    const Json media = mapOf(member(configuration, "media_attachments"));

    if (auto domain = answer::nonEmptyText(member(document, "domain")))
        p.domain = *domain;
    else if (auto uri = answer::nonEmptyText(member(document, "uri")))
        p.domain = uri->contains(QStringLiteral("://")) ? hostOr(*uri) : *uri;
    else
        p.domain = hostOr(instance);

    const QString version = answer::nonEmptyText(member(document, "version")).value_or(QString());
    // Compatible servers put their real name behind a Mastodon version: "2.7.2 (compatible;
    // Pleroma 2.5.0)" gives the software "pleroma" and the version "2.5.0". The version part is
    // optional.
    static const QRegularExpression compatible(
        QStringLiteral(R"(\(compatible;[ \t\n\r\f\v]*([A-Za-z][A-Za-z0-9_.]*)(?:[ /]([^)\s]+))?)"));
    const auto match = compatible.match(version);
    std::optional<QString> matchedVersion;
    if (match.hasMatch()) {
        p.software = match.captured(1).toLower();
        if (match.capturedLength(2) > 0)
            matchedVersion = match.captured(2);
    } else {
        // Without the "compatible" mark only the source address can tell GoToSocial apart;
        // anything else is taken for Mastodon.
        const QString source = answer::nonEmptyText(member(document, "source_url")).value_or(QString()).toLower();
        p.software
            = source.contains(QStringLiteral("gotosocial")) ? QStringLiteral("gotosocial") : QStringLiteral("mastodon");
    }
    // With no version inside the brackets, the whole version string is kept.
    if (matchedVersion)
        p.softwareVersion = matchedVersion;
    else if (const Json* v = member(document, "version"); v && v->is_string())
        p.softwareVersion = toQString(v->get<std::string>());

    if (const Json* t = member(document, "title"); t && t->is_string())
        p.instanceTitle = toQString(t->get<std::string>());
    p.maxCharacters = firstInt(
        { member(statuses, "max_characters"), member(document, "max_toot_chars"), member(document, "max_characters") });
    p.maxMediaAttachments
        = firstInt({ member(statuses, "max_media_attachments"), member(document, "max_media_attachments") });
    p.charactersReservedPerUrl = integer(member(statuses, "characters_reserved_per_url"));
    // A top-level upload_limit stands in for both the image and the video limit.
    p.imageSizeLimit = firstInt({ member(media, "image_size_limit"), member(document, "upload_limit") });
    p.videoSizeLimit = firstInt({ member(media, "video_size_limit"), member(document, "upload_limit") });
    p.imageMatrixLimit = integer(member(media, "image_matrix_limit"));
    p.videoMatrixLimit = integer(member(media, "video_matrix_limit"));
    p.descriptionLimit = firstInt({ member(media, "description_limit"), member(document, "description_limit") });
    p.supportedMimeTypes = strings(member(media, "supported_mime_types"));
    // The temporary object lives until the end of this statement, long enough for the integer to
    // be read out of it.
    p.apiVersion = integer(member(mapOf(member(document, "api_versions")), "mastodon"));
    return p;
}

// The counterpart of toConfig. Missing keys are no error: the software becomes "mastodon", the
// domain is taken from the instance address and the limits stay empty.
MastodonInstanceProfile MastodonInstanceProfile::fromConfig(const Json& config)
{
    MastodonInstanceProfile p;
    auto str = [&](const char* key) -> std::optional<QString> {
        const Json* v = member(config, key);
        if (v && v->is_string())
            return toQString(v->get<std::string>());
        return std::nullopt;
    };
    p.instance = str("instance").value_or(QString());
    if (auto d = str("domain"))
        p.domain = *d;
    else {
        const QUrl url(p.instance);
        p.domain = url.isValid() ? url.host() : QString();
    }
    p.software = str("software").value_or(QStringLiteral("mastodon"));
    p.softwareVersion = str("softwareVersion");
    p.instanceTitle = str("instanceTitle");
    p.maxCharacters = integer(member(config, "maxCharacters"));
    p.maxMediaAttachments = integer(member(config, "maxMediaAttachments"));
    p.charactersReservedPerUrl = integer(member(config, "charactersReservedPerUrl"));
    p.imageSizeLimit = integer(member(config, "imageSizeLimit"));
    p.videoSizeLimit = integer(member(config, "videoSizeLimit"));
    p.imageMatrixLimit = integer(member(config, "imageMatrixLimit"));
    p.videoMatrixLimit = integer(member(config, "videoMatrixLimit"));
    p.descriptionLimit = integer(member(config, "descriptionLimit"));
    p.supportedMimeTypes = strings(member(config, "supportedMimeTypes"));
    p.apiVersion = integer(member(config, "apiVersion"));
    return p;
}

// Absent values are left out rather than written as null, so fromConfig reads them back as absent.
// The keys must stay the same in both methods.
Json MastodonInstanceProfile::toConfig() const
{
    Json out = Json::object();
    out["instance"] = toStd(instance);
    out["domain"] = toStd(domain);
    out["software"] = toStd(software);
    if (softwareVersion)
        out["softwareVersion"] = toStd(*softwareVersion);
    if (instanceTitle)
        out["instanceTitle"] = toStd(*instanceTitle);
    auto put = [&](const char* key, const std::optional<std::int64_t>& v) {
        if (v)
            out[key] = *v;
    };
    put("maxCharacters", maxCharacters);
    put("maxMediaAttachments", maxMediaAttachments);
    put("charactersReservedPerUrl", charactersReservedPerUrl);
    put("imageSizeLimit", imageSizeLimit);
    put("videoSizeLimit", videoSizeLimit);
    put("imageMatrixLimit", imageMatrixLimit);
    put("videoMatrixLimit", videoMatrixLimit);
    put("descriptionLimit", descriptionLimit);
    if (!supportedMimeTypes.isEmpty())
        out["supportedMimeTypes"] = toJson(supportedMimeTypes);
    put("apiVersion", apiVersion);
    return out;
}

// Works on a copy. Without a version the earlier one stays. The name is stored as given, and the
// comparisons in this class expect lower case.
MastodonInstanceProfile MastodonInstanceProfile::withSoftware(
    const QString& name, const std::optional<QString>& version) const
{
    MastodonInstanceProfile p = *this;
    p.software = name;
    if (version)
        p.softwareVersion = version;
    return p;
}

// Reduces typed input to scheme, host and port; a path, query or user name is dropped. Throws
// FormatException with a sentence for the user when the input is empty or has no usable host.
QUrl MastodonInstanceProfile::normalizeInstance(const QString& input)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        throw FormatException(QStringLiteral("Enter the address of your server, e.g. https://mastodon.social"));
    if (!text.contains(QStringLiteral("://"))) {
        static const QRegularExpression handle(QStringLiteral(R"(^@?[^@\s/]+@([^@\s/]+)\z)"));
        const auto m = handle.match(text);
        if (m.hasMatch())
            text = m.captured(1);
        text = QStringLiteral("https://") + text;
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        throw FormatException(u'"' + input + QStringLiteral("\" does not look like a server address"));
    const QString host = url.host().toLower();
    QUrl out;
    out.setScheme(scheme == u"http" && isLocalHost(host) ? QStringLiteral("http") : QStringLiteral("https"));
    out.setHost(host);
    if (url.port() != -1)
        out.setPort(url.port());
    return out;
}

// Parses strictly and also refuses an address that carries a user name or password.
bool MastodonInstanceProfile::takesSignIn() const
{
    const QUrl url(instance, QUrl::StrictMode);
    return carriesCredentialsSafely(url) && url.userInfo().isEmpty();
}

// Used for addresses a server names itself: host and scheme must equal those of the stored
// address, regardless of case, and that address must itself take a sign-in.
bool MastodonInstanceProfile::isOwnEndpoint(const QUrl& address) const
{
    const QUrl own = base();
    return takesSignIn() && address.isValid() && address.userInfo().isEmpty()
        && address.host().compare(own.host(), Qt::CaseInsensitive) == 0
        && address.scheme().compare(own.scheme(), Qt::CaseInsensitive) == 0;
}

QString MastodonInstanceProfile::signInRefusal() const
{
    const QString host = QUrl(instance).host();
    // The host is cut to 80 characters to keep the message readable.
    return QStringLiteral("This account's stored server address (%1) is not https, so PELMORA did not send your "
                          "sign-in there. Reconnect the account.")
        .arg(host.isEmpty() ? QStringLiteral("no host") : host.left(80));
}

// Replaces the whole path of the base address instead of appending to it.
QUrl MastodonInstanceProfile::endpoint(const QString& path) const
{
    QUrl url = base();
    url.setPath(path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Compares the leading numbers only, so "v0.20.0-rc1" passes. A missing or unreadable version
// counts as too old.
bool mastodonVersionAtLeast020(const std::optional<QString>& version)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^v?(\d+(?:\.\d+)*))"));
    const auto m = pattern.match(version.value_or(QString()).trimmed());
    if (!m.hasMatch())
        return false;
    const QStringList parts = m.captured(1).split(u'.');
    const int wanted[2] = { 0, 20 };
    // The first differing part decides: 0.19.3 fails at 19 against 20, while 1.0 passes at the
    // first part. Missing parts count as 0.
    for (int i = 0; i < 2; ++i) {
        const long long have = i < parts.size() ? parts[i].toLongLong() : 0;
        if (have != wanted[i])
            return have > wanted[i];
    }
    return true;
}

// An allow list: software not named here is taken to be unable to hold posts.
bool MastodonInstanceProfile::supportsScheduling() const
{
    if (software == u"mastodon" || software == u"pleroma" || software == u"akkoma" || software == u"friendica")
        return true;
    if (software == u"gotosocial")
        return mastodonVersionAtLeast020(softwareVersion);
    return false;
}

// Meant for when supportsScheduling() is false; it does not check that itself.
QString MastodonInstanceProfile::schedulingUnsupportedReason() const
{
    if (software == u"gotosocial")
        return QStringLiteral("GoToSocial before 0.20 cannot hold scheduled posts");
    if (software == u"pixelfed" || software == u"mitra")
        return softwareLabel() + QStringLiteral(" cannot hold scheduled posts");
    return softwareLabel() + QStringLiteral(" is not known to hold scheduled posts");
}

// An empty result means that no separate limit for the content warning is known.
std::optional<int> MastodonInstanceProfile::spoilerTextMax() const
{
    if (isPixelfed())
        return 140;
    return std::nullopt;
}

// Unknown software keeps its stored name, and a known version follows it, as in "Pleroma 2.5.0".
QString MastodonInstanceProfile::softwareLabel() const
{
    static const QList<std::pair<QString, QString>> labels = {
        { QStringLiteral("mastodon"), QStringLiteral("Mastodon") },
        { QStringLiteral("pleroma"), QStringLiteral("Pleroma") },
        { QStringLiteral("akkoma"), QStringLiteral("Akkoma") },
        { QStringLiteral("gotosocial"), QStringLiteral("GoToSocial") },
        { QStringLiteral("friendica"), QStringLiteral("Friendica") },
        { QStringLiteral("pixelfed"), QStringLiteral("Pixelfed") },
        { QStringLiteral("mitra"), QStringLiteral("Mitra") },
    };
    QString label = software;
    for (const auto& [name, shown] : labels)
        if (name == software)
            label = shown;
    if (softwareVersion)
        label += u' ' + *softwareVersion;
    return label;
}

std::optional<QSet<QString>> MastodonInstanceProfile::imageMimeTypes() const
{
    return withPrefix(supportedMimeTypes, u"image/");
}

std::optional<QSet<QString>> MastodonInstanceProfile::videoMimeTypes() const
{
    return withPrefix(supportedMimeTypes, u"video/");
}

// Unlike the image and video lists, this one tells "the server listed nothing" (nullopt) from
// "listed, but no audio" (an empty set). Types go in under their canonical name, so two spellings
// of one type give one entry.
std::optional<QSet<QString>> MastodonInstanceProfile::audioMimeTypes() const
{
    if (supportedMimeTypes.isEmpty())
        return std::nullopt;
    QSet<QString> out;
    for (const auto& t : supportedMimeTypes)
        if (auto c = canonicalAudioMimeType(t))
            out.insert(*c);
    return out;
}

} // namespace pelmora
