#include "media_hosts/catbox_media_host.h"

#include "http/pelmora_http.h"
#include "media_hosts/upload_guard.h"
#include "util/redaction.h"

#include <QRegularExpression>

namespace pelmora {

namespace {

constexpr LitterboxTime allTimes[]
    = { LitterboxTime::hour1, LitterboxTime::hours12, LitterboxTime::hours24, LitterboxTime::hours72 };

// The whole answer must be one https address: anything else (an error page, a sentence) is no link.
std::optional<QUrl> answerLink(const QString& body)
{
    static const QRegularExpression space(QStringLiteral("\\s"));
    if (body.contains(space))
        return std::nullopt;
    const QUrl url(body, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

QString litterboxTimeText(LitterboxTime time)
{
    switch (time) {
    case LitterboxTime::hour1:
        return QStringLiteral("1h");
    case LitterboxTime::hours12:
        return QStringLiteral("12h");
    case LitterboxTime::hours24:
        return QStringLiteral("24h");
    case LitterboxTime::hours72:
        return QStringLiteral("72h");
    }
    return QStringLiteral("1h");
}

std::chrono::hours litterboxDuration(LitterboxTime time)
{
    switch (time) {
    case LitterboxTime::hour1:
        return std::chrono::hours(1);
    case LitterboxTime::hours12:
        return std::chrono::hours(12);
    case LitterboxTime::hours24:
        return std::chrono::hours(24);
    case LitterboxTime::hours72:
        return std::chrono::hours(72);
    }
    return std::chrono::hours(1);
}

std::optional<LitterboxTime> parseLitterboxTime(const QString& text)
{
    const QString wanted = text.trimmed().toLower();
    for (const auto t : allTimes)
        if (litterboxTimeText(t) == wanted)
            return t;
    return std::nullopt;
}

LitterboxTime litterboxAtLeast(std::chrono::seconds duration)
{
    for (const auto t : allTimes)
        if (litterboxDuration(t) >= duration)
            return t;
    return LitterboxTime::hours72;
}

CatboxMediaHost::CatboxMediaHost(
    bool litterbox, std::optional<QString> userhash, LitterboxTime time, MediaHostDeps deps, CatboxEndpoints endpoints)
    : m_http(std::move(deps.http))
    , m_litterbox(litterbox)
    , m_userhash(litterbox ? std::nullopt : std::move(userhash))
    , m_time(litterbox ? time : LitterboxTime::hour1)
    , m_clock(deps.clock ? deps.clock : Clock(systemClock))
    , m_log(deps.log.value_or(Logger(litterbox ? QStringLiteral("media.litterbox") : QStringLiteral("media.catbox"))))
    , m_delay(deps.delay ? deps.delay : Delay(realDelay))
    , m_endpoints(std::move(endpoints))
{
    if (m_userhash) {
        *m_userhash = m_userhash->trimmed();
        if (m_userhash->isEmpty())
            m_userhash.reset();
    }
}

std::shared_ptr<CatboxMediaHost> CatboxMediaHost::litterbox(
    LitterboxTime time, MediaHostDeps deps, CatboxEndpoints endpoints)
{
    return std::make_shared<CatboxMediaHost>(true, std::nullopt, time, std::move(deps), std::move(endpoints));
}

std::shared_ptr<CatboxMediaHost> CatboxMediaHost::catbox(
    std::optional<QString> userhash, MediaHostDeps deps, CatboxEndpoints endpoints)
{
    // Catbox keeps no retention time and takes no injected clock.
    deps.clock = systemClock;
    return std::make_shared<CatboxMediaHost>(
        false, std::move(userhash), LitterboxTime::hour1, std::move(deps), std::move(endpoints));
}

std::shared_ptr<CatboxMediaHost> CatboxMediaHost::litterboxFromConfig(
    const MediaHostConfig& config, const MediaHostDeps& deps, CatboxEndpoints endpoints)
{
    LitterboxTime time = LitterboxTime::hour1;
    if (const auto value = configValue(config, QStringLiteral("time"))) {
        const auto parsed = parseLitterboxTime(*value);
        if (!parsed)
            throw MediaHostException(
                QStringLiteral("\"Keep files for\" must be 1h, 12h, 24h or 72h (got \"%1\")").arg(*value),
                QStringLiteral("litterbox"));
        time = *parsed;
    }
    return litterbox(time, deps, std::move(endpoints));
}

std::shared_ptr<CatboxMediaHost> CatboxMediaHost::catboxFromConfig(
    const MediaHostConfig& config, const MediaHostDeps& deps, CatboxEndpoints endpoints)
{
    return catbox(configValue(config, QStringLiteral("userhash")), deps, std::move(endpoints));
}

QString CatboxMediaHost::id() const
{
    return m_litterbox ? QStringLiteral("litterbox") : QStringLiteral("catbox");
}

QString CatboxMediaHost::name() const
{
    return m_litterbox ? QStringLiteral("Litterbox (temporary)") : QStringLiteral("Catbox");
}

std::optional<qint64> CatboxMediaHost::maxBytes() const
{
    return m_litterbox ? 1000000000 : 200000000;
}

QString CatboxMediaHost::service() const
{
    return m_litterbox ? QStringLiteral("Litterbox") : QStringLiteral("Catbox");
}

QUrl CatboxMediaHost::api() const
{
    return m_litterbox ? m_endpoints.litterboxApi : m_endpoints.catboxApi;
}

LitterboxTime CatboxMediaHost::timeFor(std::optional<std::chrono::seconds> ttl) const
{
    if (!ttl)
        return m_time;
    const LitterboxTime needed = litterboxAtLeast(*ttl);
    return litterboxDuration(needed) > litterboxDuration(m_time) ? needed : m_time;
}

QString CatboxMediaHost::uploadName(const MediaAttachment& attachment, const QString& extension)
{
    QString name = attachment.fileName.value_or(attachment.id);
    name = name.section(u'/', -1).section(u'\\', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    name.replace(unsafe, QStringLiteral("_"));
    if (name.isEmpty())
        name = QStringLiteral("upload");
    return name + extension;
}

QCoro::Task<HostedMedia> CatboxMediaHost::upload(
    MediaAttachment attachment, QByteArray bytes, MediaUploadOptions options)
{
    // Chosen before the call: a conditional inside a co_await argument list is released twice by GCC 12.
    auto client = options.via ? options.via : m_http;
    co_return co_await uploadWith(
        std::move(attachment), std::move(bytes), std::nullopt, timeFor(options.ttl), std::move(client));
}

QCoro::Task<HostedMedia> CatboxMediaHost::uploadFile(
    MediaAttachment attachment, QString path, MediaUploadOptions options)
{
    auto client = options.via ? options.via : m_http;
    co_return co_await uploadWith(std::move(attachment), {}, std::move(path), timeFor(options.ttl), std::move(client));
}

QCoro::Task<HostedMedia> CatboxMediaHost::uploadWith(MediaAttachment attachment, QByteArray bytes,
    std::optional<QString> sourceFile, LitterboxTime time, std::shared_ptr<PelmoraHttp> client)
{
    const qint64 size = uploadSize(bytes, sourceFile);
    checkSize(*this, attachment, size);
    const QString extension = extensionFor(attachment);
    if (!m_litterbox) {
        static const QRegularExpression banned(QStringLiteral("\\A\\.(?:exe|scr|cpl|jar|doc.*)\\z"));
        if (banned.match(extension).hasMatch())
            throw MediaHostException(QStringLiteral("Catbox does not accept %1 files").arg(extension), id());
        if (attachment.mimeType == u"image/gif" && size > 20000000)
            throw MediaHostException(
                QStringLiteral("Catbox rejects GIFs over 20 MB; convert it to a video (MP4/WebM)"), id());
    }
    TextPairs fields { { QStringLiteral("reqtype"), QStringLiteral("fileupload") } };
    if (m_litterbox)
        fields.push_back({ QStringLiteral("time"), litterboxTimeText(time) });
    else if (m_userhash)
        fields.push_back({ QStringLiteral("userhash"), *m_userhash });
    const QString fileName = uploadName(attachment, extension);
    const QString mimeType = attachment.mimeType;
    const QUrl endpoint = api();
    const HttpFilePart filePart { QStringLiteral("fileToUpload"), bytes, fileName, mimeType };
    HostCall call = [client, endpoint, fields, filePart, sourceFile]() -> QCoro::Task<PelmoraResponse> {
        HttpFilePart part = filePart;
        if (sourceFile)
            part.stream = HttpBodyStream::openFile(*sourceFile);
        const QList<HttpFilePart> parts { part };
        SendOptions options;
        options.throwOnError = false;
        co_return co_await client->multipart(endpoint, fields, parts, options);
    };
    const QString action = QStringLiteral("reach ") + endpoint.host();
    const PelmoraResponse response
        = co_await guardedUpload(id(), action, std::move(call), client->cancellation(), m_log, m_delay);
    const QString body = response.body().trimmed();
    if (!isSuccessStatus(response.statusCode))
        throw MediaHostException(
            hostHttpFailure(service(), response), id(), std::nullopt, isTransientStatus(response.statusCode));
    const auto link = answerLink(body);
    if (!link) {
        const QString snippet = bodySnippet(response);
        // Redacted whole as well: the closing quote may complete a credential-looking pair of the snippet.
        throw MediaHostException(redactSecrets(service() + QStringLiteral(" couldn't store the file: it answered ")
                                     + (snippet.isEmpty() ? QStringLiteral("with nothing") : u'"' + snippet + u'"')
                                     + QStringLiteral(" instead of a link to the file.")),
            id());
    }
    if (m_litterbox)
        co_return HostedMedia { id(), *link, std::nullopt, m_clock() + litterboxDuration(time) };
    std::optional<QString> handle;
    const QString last = link->path().section(u'/', -1);
    if (m_userhash && !last.isEmpty())
        handle = last;
    co_return HostedMedia { id(), *link, handle, std::nullopt };
}

QCoro::Task<void> CatboxMediaHost::delete_(HostedMedia hosted)
{
    if (m_litterbox || !hosted.deleteHandle || !m_userhash) {
        m_log.debug(QStringLiteral("%1 cannot be deleted on %2; it %3")
                        .arg(hosted.url.toString(), name(),
                            m_litterbox ? QStringLiteral("expires on its own") : QStringLiteral("stays online")));
        co_return;
    }
    const TextPairs fields { { QStringLiteral("reqtype"), QStringLiteral("deletefiles") },
        { QStringLiteral("userhash"), *m_userhash }, { QStringLiteral("files"), *hosted.deleteHandle } };
    auto client = m_http;
    const QUrl endpoint = m_endpoints.catboxApi;
    const QString hostId = QStringLiteral("catbox");
    const QString action = QStringLiteral("reach ") + endpoint.host();
    HostCall request = [client, endpoint, fields]() -> QCoro::Task<PelmoraResponse> {
        SendOptions options;
        options.throwOnError = false;
        co_return co_await client->multipart(endpoint, fields, {}, options);
    };
    const PelmoraResponse response = co_await guardedCall(hostId, action, std::move(request));
    if (!isSuccessStatus(response.statusCode)) {
        HostFailureOptions o;
        o.action = QStringLiteral("delete ") + *hosted.deleteHandle;
        throw MediaHostException(hostHttpFailure(QStringLiteral("Catbox"), response, o), QStringLiteral("catbox"),
            std::nullopt, isTransientStatus(response.statusCode));
    }
}

QCoro::Task<void> CatboxMediaHost::verify()
{
    if (m_litterbox) {
        co_await uploadWith(probeAttachment(), probeBytes(), std::nullopt, LitterboxTime::hour1, m_http);
        co_return;
    }
    if (m_userhash) {
        const HostedMedia probe
            = co_await uploadWith(probeAttachment(), probeBytes(), std::nullopt, LitterboxTime::hour1, m_http);
        try {
            co_await delete_(probe);
        } catch (const MediaHostException& e) {
            throw MediaHostException(
                QStringLiteral("Uploading works, but deleting the test file failed, so PELMORA could not delete files "
                               "after posting either. Check the account hash (userhash). ")
                    + e.message() + QStringLiteral(" The test file stays at ") + probe.url.toString() + u'.',
                QStringLiteral("catbox"), std::nullopt, e.transient());
        }
        co_return;
    }
    auto client = m_http;
    const QUrl home = m_endpoints.catboxHome;
    const QString action = QStringLiteral("reach ") + home.host();
    HostCall request = [client, home]() -> QCoro::Task<PelmoraResponse> {
        SendOptions options;
        options.throwOnError = false;
        co_return co_await client->get(home, options);
    };
    const PelmoraResponse response = co_await guardedCall(id(), action, std::move(request));
    if (!isSuccessStatus(response.statusCode)) {
        HostFailureOptions o;
        o.action = QStringLiteral("show its home page");
        throw MediaHostException(hostHttpFailure(QStringLiteral("Catbox"), response, o), id(), std::nullopt,
            isTransientStatus(response.statusCode));
    }
}

QString CatboxMediaHost::verifiedMessage() const
{
    if (m_litterbox)
        return QStringLiteral("Upload works: Litterbox stored a tiny test file, which deletes itself after 1 hour.");
    if (m_userhash)
        return QStringLiteral("Upload works: Catbox stored a tiny test file and PELMORA deleted it again with your "
                              "account hash.");
    return m_endpoints.catboxHome.host()
        + QStringLiteral(" is reachable, but uploads were not tested: an anonymous test file could never be deleted. "
                         "Add your account hash to test uploads too.");
}

} // namespace pelmora
