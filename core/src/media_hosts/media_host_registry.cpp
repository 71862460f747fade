#include "media_hosts/media_host_registry.h"

#include "http/local_host.h"

#include "media_hosts/catbox_media_host.h"
#include "media_hosts/manual_url_media_host.h"
#include "media_hosts/s3_media_host.h"
#include "media_hosts/webdav_media_host.h"
#include "util/uuid.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <stdexcept>

namespace pelmora {

namespace {

MediaHostField field(
    QString key, QString label, bool secret, bool required, std::optional<QString> example, std::optional<QString> help)
{
    return MediaHostField { std::move(key), std::move(label), secret, required, std::move(help), std::move(example) };
}

const QString guide = QStringLiteral("docs/media-hosts.md#");

MediaHostDescriptor litterboxDescriptor()
{
    return MediaHostDescriptor { QStringLiteral("litterbox"), QStringLiteral("Litterbox (temporary, free)"),
        QStringLiteral("Free, no account. Files are public for 1 hour to 3 days and then deleted automatically, "
                       "which is all Instagram and Threads need. Up to 1 GB per file. Run by a volunteer: no "
                       "guarantees."),
        { field(QStringLiteral("time"), QStringLiteral("Keep files for"), false, false, QStringLiteral("1h"),
            QStringLiteral("1h, 12h, 24h or 72h. PELMORA picks a longer time automatically when a platform needs "
                           "it (videos).")) },
        true, false, true, false, 1000000000, guide + QStringLiteral("litterbox-and-catbox") };
}

MediaHostDescriptor s3Descriptor()
{
    return MediaHostDescriptor { QStringLiteral("s3"), QStringLiteral("S3-compatible bucket (AWS, R2, B2, MinIO)"),
        QStringLiteral("Your own bucket on Amazon S3, Cloudflare R2, Backblaze B2 or MinIO. Files are uploaded "
                       "with your keys and deleted after posting. Most reliable option; Backblaze B2 and R2 have "
                       "free tiers."),
        {
            field(QStringLiteral("endpoint"), QStringLiteral("Endpoint"), false, true,
                QStringLiteral("https://s3.us-west-004.backblazeb2.com"),
                QStringLiteral("The S3 API address. AWS: https://s3.<region>.amazonaws.com; R2: https://<account "
                               "id>.r2.cloudflarestorage.com; B2: https://s3.<region>.backblazeb2.com; MinIO: "
                               "your server address. It must start with https:// (plain http only reaches this "
                               "computer).")),
            field(QStringLiteral("region"), QStringLiteral("Region"), false, false, QStringLiteral("us-east-1"),
                QStringLiteral("Leave empty to guess from the endpoint (R2 uses \"auto\", MinIO \"us-east-1\").")),
            field(QStringLiteral("bucket"), QStringLiteral("Bucket"), false, true, QStringLiteral("my-post-media"),
                std::nullopt),
            field(QStringLiteral("accessKeyId"), QStringLiteral("Access key ID"), false, true, std::nullopt,
                QStringLiteral("B2 calls this the \"keyID\".")),
            field(QStringLiteral("secretAccessKey"), QStringLiteral("Secret access key"), true, true, std::nullopt,
                QStringLiteral("B2 calls this the \"applicationKey\". Only needs permission to write and delete "
                               "in this bucket.")),
            field(QStringLiteral("publicBaseUrl"), QStringLiteral("Public base URL"), false, false,
                QStringLiteral("https://media.example.org"),
                QStringLiteral("Where the bucket is publicly readable, e.g. "
                               "https://<bucket>.s3.<region>.amazonaws.com, an R2 custom domain, or "
                               "https://<bucket>.s3.<region>.backblazeb2.com. Leave empty for a private bucket: "
                               "PELMORA then uses time-limited signed links.")),
            field(QStringLiteral("pathPrefix"), QStringLiteral("Folder in the bucket"), false, false,
                QStringLiteral("pelmora/"),
                QStringLiteral("Optional. Tip: add a lifecycle rule that deletes this folder's files after 1 day "
                               "as a safety net.")),
            field(QStringLiteral("addressing"), QStringLiteral("Addressing style"), false, false,
                QStringLiteral("auto"),
                QStringLiteral("\"auto\" (default), \"path\" (endpoint/bucket/key) or \"virtual\" "
                               "(bucket.endpoint/key).")),
        },
        false, true, false, true, 5000000000, guide + QStringLiteral("s3-compatible-bucket") };
}

MediaHostDescriptor webdavDescriptor()
{
    return MediaHostDescriptor { QStringLiteral("webdav"), QStringLiteral("Nextcloud / WebDAV"),
        QStringLiteral("A folder on your own Nextcloud, ownCloud or other WebDAV server. On Nextcloud PELMORA "
                       "creates a public link for each file and removes it after posting."),
        {
            field(QStringLiteral("webdavUrl"), QStringLiteral("WebDAV folder URL"), false, true,
                QStringLiteral("https://cloud.example.org/remote.php/dav/files/<user>/PELMORA"),
                QStringLiteral("Nextcloud: Files > Settings (bottom left) shows the WebDAV address; add a folder "
                               "name such as /PELMORA. It must start with https:// (plain http only reaches this "
                               "computer).")),
            field(QStringLiteral("username"), QStringLiteral("Username"), false, true, std::nullopt,
                QStringLiteral("Your login name (Nextcloud: the user ID).")),
            field(QStringLiteral("password"), QStringLiteral("App password"), true, true, std::nullopt,
                QStringLiteral("Nextcloud: Settings > Security > Devices & sessions > \"Create new app "
                               "password\". Do not use your main password.")),
            field(QStringLiteral("publicUrlTemplate"), QStringLiteral("Public URL template"), false, false,
                QStringLiteral("https://files.example.org/pelmora/{name}"),
                QStringLiteral("Only for plain WebDAV servers: the public web address of the folder, with {name} "
                               "where the file name goes. Leave empty on Nextcloud/ownCloud.")),
            field(QStringLiteral("linkStyle"), QStringLiteral("Nextcloud link style"), false, false,
                QStringLiteral("download"),
                QStringLiteral("\"download\" (default: <share link>/download) or \"dav\" "
                               "(<server>/public.php/dav/files/<token>, avoids a redirect on Nextcloud 31 and "
                               "newer).")),
        },
        false, true, false, true, std::nullopt, guide + QStringLiteral("nextcloud-owncloud-webdav") };
}

MediaHostDescriptor catboxDescriptor()
{
    return MediaHostDescriptor { QStringLiteral("catbox"), QStringLiteral("Catbox (permanent, free)"),
        QStringLiteral("Free and permanent, up to 200 MB per file. Anonymous files stay online (until 2 years "
                       "without views); add your catbox account hash so PELMORA can delete files after posting. "
                       "No commercial use."),
        { field(QStringLiteral("userhash"), QStringLiteral("Account hash (userhash)"), true, false, std::nullopt,
            QStringLiteral("Optional. Log in at https://catbox.moe and copy the userhash shown on your account "
                           "page. Without it uploads are anonymous and cannot be deleted.")) },
        false, false, true, true, 200000000, guide + QStringLiteral("litterbox-and-catbox") };
}

MediaHostDescriptor manualDescriptor()
{
    return MediaHostDescriptor { QStringLiteral("manual"), QStringLiteral("My own links"),
        QStringLiteral("You put each photo or video online yourself, under its own file name, and tell PELMORA "
                       "the link pattern. The link must open the file directly (no web page, no login, no "
                       "redirect)."),
        { field(QStringLiteral("urlTemplate"), QStringLiteral("Link pattern"), false, true,
            QStringLiteral("https://example.org/media/{name}"),
            QStringLiteral("Where your files are online, with {name} where the file name goes (the name the file "
                           "has on this device, e.g. IMG_1234.jpg).")) },
        false, false, false, false, std::nullopt, guide + QStringLiteral("my-own-links") };
}

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

} // namespace

QList<MediaHostField> MediaHostDescriptor::secretFields() const
{
    QList<MediaHostField> out;
    for (const auto& f : fields)
        if (f.secret)
            out.push_back(f);
    return out;
}

QString secretId(MediaHostSlot slot)
{
    return slot == MediaHostSlot::main ? QStringLiteral("pelmora.mediahost")
                                       : QStringLiteral("pelmora.mediahost.fallback");
}

QString toString(MediaHostSlot slot)
{
    return slot == MediaHostSlot::main ? QStringLiteral("MediaHostSlot.main")
                                       : QStringLiteral("MediaHostSlot.fallback");
}

MediaHostRegistry MediaHostRegistry::builtIn()
{
    MediaHostRegistry r;
    r.registerKind(litterboxDescriptor(), [](const MediaHostConfig& c, const MediaHostDeps& d) -> MediaHostPtr {
        return CatboxMediaHost::litterboxFromConfig(c, d);
    });
    r.registerKind(s3Descriptor(), [](const MediaHostConfig& c, const MediaHostDeps& d) -> MediaHostPtr {
        return S3CompatibleMediaHost::fromConfig(c, d);
    });
    r.registerKind(webdavDescriptor(), [](const MediaHostConfig& c, const MediaHostDeps& d) -> MediaHostPtr {
        return WebDavMediaHost::fromConfig(c, d);
    });
    r.registerKind(catboxDescriptor(), [](const MediaHostConfig& c, const MediaHostDeps& d) -> MediaHostPtr {
        return CatboxMediaHost::catboxFromConfig(c, d);
    });
    r.registerKind(manualDescriptor(), [](const MediaHostConfig& c, const MediaHostDeps&) -> MediaHostPtr {
        return ManualUrlMediaHost::fromConfig(c);
    });
    return r;
}

void MediaHostRegistry::registerKind(MediaHostDescriptor descriptor, MediaHostFactory factory)
{
    if (m_kinds.contains(descriptor.id))
        throw std::logic_error(QStringLiteral("Media host \"%1\" registered twice").arg(descriptor.id).toStdString());
    const QString id = descriptor.id;
    m_kinds.insert(id, std::make_shared<const Kind>(Kind { std::move(descriptor), std::move(factory) }));
}

bool MediaHostRegistry::contains(const QString& id) const
{
    return m_kinds.contains(id);
}

std::optional<MediaHostDescriptor> MediaHostRegistry::descriptor(const QString& id) const
{
    if (auto kind = m_kinds.value(id))
        return (*kind)->descriptor;
    return std::nullopt;
}

QList<MediaHostDescriptor> MediaHostRegistry::descriptors() const
{
    QList<MediaHostDescriptor> out;
    for (const auto& kind : m_kinds.values())
        out.push_back(kind->descriptor);
    return out;
}

MediaHostPtr MediaHostRegistry::create(
    const QString& id, const MediaHostConfig& config, std::shared_ptr<PelmoraHttp> http) const
{
    MediaHostDeps deps;
    deps.http = std::move(http);
    return create(id, config, deps);
}

MediaHostPtr MediaHostRegistry::create(
    const QString& id, const MediaHostConfig& config, const MediaHostDeps& deps) const
{
    const auto kind = m_kinds.value(id);
    if (!kind)
        throw MediaHostException(QStringLiteral("Unknown media host ") + quoted(id), id);
    const QStringList missing = missingFields(id, config);
    if (!missing.isEmpty()) {
        QStringList labels;
        for (const auto& label : missing)
            labels << quoted(label);
        throw MediaHostException(QStringLiteral("Fill in ") + labels.join(QStringLiteral(", "))
                + QStringLiteral(" in the media host settings"),
            id);
    }
    return (*kind)->factory(config, deps);
}

QStringList MediaHostRegistry::missingFields(const QString& id, const MediaHostConfig& config) const
{
    QStringList out;
    const auto kind = m_kinds.value(id);
    if (!kind)
        return out;
    for (const auto& f : (*kind)->descriptor.fields)
        if (f.required && !configValue(config, f.key))
            out << f.label;
    return out;
}

std::pair<MediaHostConfig, MediaHostConfig> MediaHostRegistry::split(
    const QString& id, const MediaHostConfig& config) const
{
    QStringList secretKeys;
    if (const auto kind = m_kinds.value(id))
        for (const auto& f : (*kind)->descriptor.secretFields())
            secretKeys << f.key;
    MediaHostConfig plain;
    MediaHostConfig secrets;
    for (const auto& key : config.keys())
        (secretKeys.contains(key) ? secrets : plain).insert(key, *config.value(key));
    return { plain, secrets };
}

std::optional<QString> configValue(const MediaHostConfig& config, const QString& key)
{
    const auto value = config.value(key);
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString requireConfig(const MediaHostConfig& config, const QString& key, const QString& label, const QString& hostId)
{
    if (auto value = configValue(config, key))
        return *value;
    throw MediaHostException(
        QStringLiteral("Fill in ") + quoted(label) + QStringLiteral(" in the media host settings"), hostId);
}

QUrl parseUserUrl(const QString& text, const QString& label, const QString& hostId)
{
    const QString full = text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text;
    const QUrl url(full, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        throw MediaHostException(quoted(label) + QStringLiteral(" is not a valid web address: ") + text, hostId);
    return url;
}

QUrl parseCredentialedUrl(const QString& text, const QString& label, const QString& hostId)
{
    const QUrl url = parseUserUrl(text, label, hostId);
    if (!carriesCredentialsSafely(url))
        throw MediaHostException(plainHttpRefusal(label, url), hostId);
    return url;
}

QString basicAuth(const QString& user, const QString& password)
{
    return QStringLiteral("Basic ") + QString::fromLatin1((user + u':' + password).toUtf8().toBase64());
}

QString defaultObjectId()
{
    return uuidV4().remove(u'-').toLower();
}

QString randomObjectName(const MediaAttachment& attachment)
{
    return defaultObjectId() + extensionFor(attachment);
}

QString extensionFor(const MediaAttachment& attachment)
{
    static const QList<std::pair<QString, QString>> table {
        { QStringLiteral("image/jpeg"), QStringLiteral(".jpg") },
        { QStringLiteral("image/png"), QStringLiteral(".png") },
        { QStringLiteral("image/gif"), QStringLiteral(".gif") },
        { QStringLiteral("image/webp"), QStringLiteral(".webp") },
        { QStringLiteral("image/heic"), QStringLiteral(".heic") },
        { QStringLiteral("image/avif"), QStringLiteral(".avif") },
        { QStringLiteral("video/mp4"), QStringLiteral(".mp4") },
        { QStringLiteral("video/quicktime"), QStringLiteral(".mov") },
        { QStringLiteral("video/webm"), QStringLiteral(".webm") },
        { QStringLiteral("audio/mpeg"), QStringLiteral(".mp3") },
        { QStringLiteral("audio/mp4"), QStringLiteral(".m4a") },
        { QStringLiteral("audio/wav"), QStringLiteral(".wav") },
        { QStringLiteral("audio/flac"), QStringLiteral(".flac") },
        { QStringLiteral("audio/aiff"), QStringLiteral(".aiff") },
        { QStringLiteral("audio/ogg"), QStringLiteral(".ogg") },
        { QStringLiteral("text/plain"), QStringLiteral(".txt") },
    };
    const QString type = attachment.mimeType.toLower();
    for (const auto& [mime, ext] : table)
        if (mime == type)
            return ext;
    const QString name
        = attachment.fileName && !attachment.fileName->isEmpty() ? *attachment.fileName : attachment.path;
    static const QRegularExpression own(QStringLiteral("\\A\\.[A-Za-z0-9]{1,5}\\z"));
    const QString base = name.section(u'/', -1).section(u'\\', -1);
    const int dot = base.lastIndexOf(u'.');
    if (dot >= 0) {
        const QString ext = base.mid(dot);
        if (own.match(ext).hasMatch())
            return ext.toLower();
    }
    const QString suffix = QMimeDatabase().mimeTypeForName(attachment.mimeType).preferredSuffix();
    if (!suffix.isEmpty())
        return u'.' + suffix;
    return {};
}

void checkSize(const MediaHost& host, const MediaAttachment& attachment, qint64 byteCount)
{
    const auto limit = host.maxBytes();
    if (!limit || byteCount <= *limit)
        return;
    const QString file
        = attachment.fileName && !attachment.fileName->isEmpty() ? *attachment.fileName : QStringLiteral("This file");
    throw MediaHostException(file + QStringLiteral(" is ") + formatBytes(byteCount) + QStringLiteral("; ") + host.name()
            + QStringLiteral(" accepts at most ") + formatBytes(*limit),
        host.id());
}

QString formatBytes(qint64 n)
{
    if (n >= 1000000000)
        return QString::number(double(n) / 1e9, 'f', 1) + QStringLiteral(" GB");
    if (n >= 1000000)
        return QString::number(double(n) / 1e6, 'f', 1) + QStringLiteral(" MB");
    if (n >= 1000)
        return QString::number(double(n) / 1e3, 'f', 1) + QStringLiteral(" kB");
    return QString::number(n) + QStringLiteral(" bytes");
}

qint64 uploadSize(const QByteArray& bytes, const std::optional<QString>& sourceFile)
{
    if (sourceFile)
        return QFileInfo(*sourceFile).size();
    return bytes.size();
}

QCoro::Task<HostedMedia> uploadFileTo(
    MediaHostPtr host, MediaAttachment attachment, QString path, MediaUploadOptions options)
{
    if (const auto streaming = std::dynamic_pointer_cast<StreamingMediaHost>(host))
        co_return co_await streaming->uploadFile(std::move(attachment), std::move(path), std::move(options));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw MediaHostException(QStringLiteral("Could not read the file to upload"), host->id());
    const QByteArray bytes = file.readAll();
    co_return co_await host->upload(std::move(attachment), bytes, std::move(options));
}

} // namespace pelmora
