/*
 * Stores attachments as objects in an S3-compatible bucket and hands back a link others can open.
 * An upload checks the size, builds a random key under the configured prefix, sends a signed PUT
 * and then returns either an unsigned URL on the public base or a presigned URL that expires. The
 * object key doubles as the delete handle, so deleting needs nothing but the key and the host's
 * own configuration. PUT, DELETE and presigned links take their address from one function, which
 * keeps them pointing at the same object. Responses outside 2xx end in a single error builder that
 * turns the XML error body into a sentence for the person.
 */
#include "media_hosts/s3_media_host.h"

#include "http/pelmora_http.h"
#include "media_hosts/upload_guard.h"
#include "storage/storage_worker.h"
#include "util/crypto.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace pelmora {

namespace {

const QString awsDomain = QStringLiteral("amazonaws.com");
const QString r2Domain = QStringLiteral("r2.cloudflarestorage.com");
const QString b2Domain = QStringLiteral("backblazeb2.com");

// Reduces the typed folder to key characters that need no escaping, ending in one slash so an
// object name can be appended directly. " My Clips//../a b/" becomes "My-Clips/a-b/"; a folder
// with nothing usable gives an empty prefix, never a lone slash.
QString normalizePrefix(const QString& folder)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QStringList kept;
    for (QString part : folder.split(u'/')) {
        part = part.trimmed().replace(unsafe, QStringLiteral("-"));
        // Dots are allowed characters, so "." and ".." survive the replacement and have to be
        // dropped here, or they could act as path steps in the object's URL.
        if (part.isEmpty() || part == u"." || part == u"..")
            continue;
        kept << part;
    }
    return kept.isEmpty() ? QString() : kept.join(u'/') + u'/';
}

QUrl stripTrailingSlash(QUrl url)
{
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path, QUrl::StrictMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Cuts the port off the signer's own Host header text, so the URL carries a port exactly when the
// signed header does. This relies on that text starting with the encoded host name.
QString portPart(const QUrl& url)
{
    const QString header = SigV4Signer::hostHeader(url);
    const QString host = url.host(QUrl::FullyEncoded);
    return header.mid(host.size());
}

struct S3ErrorDocument {
    std::optional<QString> code;
    std::optional<QString> message;
};

// Reads the first Code and the first Message at any depth of the XML. Both stay empty for a body
// that is not XML, looks like HTML or fails to parse, so callers can treat an empty result as "no
// structured error".
S3ErrorDocument parseError(const QString& body)
{
    S3ErrorDocument out;
    qsizetype start = 0;
    while (start < body.size() && body.at(start).isSpace())
        ++start;
    if (!body.mid(start).startsWith(u'<') || looksLikeHtml(body))
        return out;
    QXmlStreamReader xml(body);
    S3ErrorDocument found;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"Code" && !found.code)
            found.code = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        else if (xml.name() == u"Message" && !found.message)
            found.message = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    // Values found before a parse error are discarded: a truncated document yields nothing rather
    // than half an answer.
    if (xml.hasError())
        return out;
    return found;
}

// Gives "Code: message", whichever of the two is present, or an empty string, which callers test
// to fall back to other text.
QString joinPresent(const std::optional<QString>& a, const std::optional<QString>& b)
{
    QStringList parts;
    if (a)
        parts << *a;
    if (b)
        parts << *b;
    return parts.join(QStringLiteral(": "));
}

// Hashed from the file in pieces, so a large video is never held whole, and off the loop: a 100 MB video
// takes a noticeable part of a second even with OpenSSL's digest.
QCoro::Task<QString> fileSha256Hex(QString path)
{
    // Named locals: GCC 12 destroys a temporary inside a co_await expression twice.
    auto hashing = [path]() -> std::optional<QByteArray> {
        // A read failure leaves the worker as an empty result and becomes a MediaHostException
        // only back in the coroutine, so callers see the host's own error type.
        try {
            return crypto::fileSha256(path);
        } catch (const std::runtime_error&) {
            return std::nullopt;
        }
    };
    QCoro::Task<std::optional<QByteArray>> job = onStorageThread(std::move(hashing));
    const std::optional<QByteArray> digest = co_await std::move(job);
    if (!digest)
        throw MediaHostException(QStringLiteral("Could not read the file to upload"), QStringLiteral("s3"));
    co_return QString::fromLatin1(digest->toHex());
}

} // namespace

// A blank region counts as missing and is derived from the endpoint's host. An empty clock or
// delay in the deps is replaced by the real one, so later calls need no check.
S3CompatibleMediaHost::S3CompatibleMediaHost(Settings settings, MediaHostDeps deps)
    : m_http(std::move(deps.http))
    , m_endpoint(stripTrailingSlash(settings.endpoint))
    , m_bucket(settings.bucket)
    , m_publicBaseUrl(
          settings.publicBaseUrl ? std::optional<QUrl>(stripTrailingSlash(*settings.publicBaseUrl)) : std::nullopt)
    , m_prefix(normalizePrefix(settings.pathPrefix))
    , m_addressing(settings.addressing)
    , m_signer(settings.accessKeyId, settings.secretAccessKey,
          settings.region && !settings.region->trimmed().isEmpty() ? settings.region->trimmed()
                                                                   : defaultRegionFor(settings.endpoint))
    , m_clock(deps.clock ? deps.clock : Clock(systemClock))
    , m_log(deps.log.value_or(Logger(QStringLiteral("media.s3"))))
    , m_delay(deps.delay ? deps.delay : Delay(realDelay))
{ }

// Required fields are checked one after another, so the first missing or invalid one ends the
// build with its own message. The endpoint goes through the credentialed check because signed
// requests are sent there.
std::shared_ptr<S3CompatibleMediaHost> S3CompatibleMediaHost::fromConfig(
    const MediaHostConfig& config, const MediaHostDeps& deps)
{
    const QString host = QStringLiteral("s3");
    Settings s;
    const auto publicBase = configValue(config, QStringLiteral("publicBaseUrl"));
    s.endpoint
        = parseCredentialedUrl(requireConfig(config, QStringLiteral("endpoint"), QStringLiteral("Endpoint"), host),
            QStringLiteral("Endpoint"), host);
    s.bucket = requireConfig(config, QStringLiteral("bucket"), QStringLiteral("Bucket"), host);
    s.accessKeyId = requireConfig(config, QStringLiteral("accessKeyId"), QStringLiteral("Access key ID"), host);
    s.secretAccessKey
        = requireConfig(config, QStringLiteral("secretAccessKey"), QStringLiteral("Secret access key"), host);
    s.region = configValue(config, QStringLiteral("region"));
    // Links on this base carry no signature, so the ordinary address check is enough.
    if (publicBase)
        s.publicBaseUrl = parseUserUrl(*publicBase, QStringLiteral("Public base URL"), host);
    s.pathPrefix = configValue(config, QStringLiteral("pathPrefix")).value_or(QString());
    const QString addressing = configValue(config, QStringLiteral("addressing")).value_or(QString()).toLower();
    // Matching ignores case; an empty or unrecognised value falls back to automatic instead of
    // failing.
    s.addressing = addressing == u"path" ? S3AddressingStyle::path
        : addressing == u"virtual"       ? S3AddressingStyle::virtualHost
                                         : S3AddressingStyle::automatic;
    return std::make_shared<S3CompatibleMediaHost>(std::move(s), deps);
}

// Derives the signing region from the host name: "s3.eu-central-1.amazonaws.com" gives
// "eu-central-1", "s3.us-west-004.backblazeb2.com" gives "us-west-004", an R2 account host gives
// "auto". Hosts that match no pattern, such as "s3.amazonaws.com" or a self-hosted server, get
// "us-east-1".
QString S3CompatibleMediaHost::defaultRegionFor(const QUrl& endpoint)
{
    const QString host = endpoint.host().toLower();
    if (host.endsWith(u'.' + r2Domain))
        return QStringLiteral("auto");
    static const QRegularExpression aws(QStringLiteral("\\As3[.-](?:dualstack\\.)?([a-z0-9-]+)\\.amazonaws\\.com\\z"));
    // "s3-external-1" fits the pattern but names no region, so it falls through to the default.
    if (const auto m = aws.match(host); m.hasMatch() && m.captured(1) != u"external-1")
        return m.captured(1);
    static const QRegularExpression b2(QStringLiteral("\\As3\\.([a-z0-9-]+)\\.backblazeb2\\.com\\z"));
    if (const auto m = b2.match(host); m.hasMatch())
        return m.captured(1);
    return QStringLiteral("us-east-1");
}

// An explicit choice wins. Automatic puts the bucket in the host name for AWS and Backblaze and
// uses the path elsewhere. A bucket such as "my.clips" also stays in the path, because a wildcard
// TLS certificate covers just one label in front of the domain.
bool s3UsesVirtualHost(S3AddressingStyle addressing, const QString& host, const QString& bucket)
{
    switch (addressing) {
    case S3AddressingStyle::virtualHost:
        return true;
    case S3AddressingStyle::path:
        return false;
    case S3AddressingStyle::automatic:
        break;
    }
    const QString lower = host.toLower();
    return (lower.endsWith(awsDomain) || lower.endsWith(b2Domain)) && !bucket.contains(u'.');
}

bool S3CompatibleMediaHost::usesVirtualHost() const
{
    return s3UsesVirtualHost(m_addressing, m_endpoint.host(), m_bucket);
}

// Encodes segment by segment so the slashes between them remain path separators.
QString S3CompatibleMediaHost::encodedKey(const QString& key) const
{
    QStringList parts;
    for (const QString& part : key.split(u'/'))
        parts << SigV4Signer::uriEncode(part);
    return parts.join(u'/');
}

QUrl S3CompatibleMediaHost::objectUri(const QString& key) const
{
    const QString host = m_endpoint.host(QUrl::FullyEncoded);
    const QString path = m_endpoint.path(QUrl::FullyEncoded);
    QString text;
    if (usesVirtualHost())
        text = m_endpoint.scheme() + QStringLiteral("://") + m_bucket + u'.' + host + portPart(m_endpoint) + path + u'/'
            + encodedKey(key);
    else
        text = m_endpoint.scheme() + QStringLiteral("://") + host + portPart(m_endpoint) + path + u'/'
            + SigV4Signer::uriEncode(m_bucket) + u'/' + encodedKey(key);
    return QUrl(text, QUrl::StrictMode);
}

// The bucket name is not added, so the base has to lead to the bucket's root already. None tells
// the upload to presign a link instead.
std::optional<QUrl> S3CompatibleMediaHost::publicUrlFor(const QString& key) const
{
    if (!m_publicBaseUrl)
        return std::nullopt;
    return QUrl(m_publicBaseUrl->toString(QUrl::FullyEncoded) + u'/' + encodedKey(key), QUrl::StrictMode);
}

QCoro::Task<HostedMedia> S3CompatibleMediaHost::upload(
    MediaAttachment attachment, QByteArray bytes, MediaUploadOptions options)
{
    co_return co_await uploadFrom(std::move(attachment), std::move(bytes), std::nullopt, std::move(options));
}

QCoro::Task<HostedMedia> S3CompatibleMediaHost::uploadFile(
    MediaAttachment attachment, QString path, MediaUploadOptions options)
{
    co_return co_await uploadFrom(std::move(attachment), {}, std::move(path), std::move(options));
}

// Shared by both upload forms: with a source file the bytes are empty and unused. With a public
// base the link has no expiry and the requested lifetime is ignored; otherwise the lifetime is
// capped at the longest allowed.
QCoro::Task<HostedMedia> S3CompatibleMediaHost::uploadFrom(
    MediaAttachment attachment, QByteArray bytes, std::optional<QString> sourceFile, MediaUploadOptions options)
{
    checkSize(*this, attachment, uploadSize(bytes, sourceFile));
    const QString key = m_prefix + randomObjectName(attachment);
    // Chosen before the call: a conditional inside a co_await argument list is released twice by GCC 12.
    auto client = options.via ? options.via : m_http;
    co_await put(key, std::move(bytes), sourceFile, attachment.mimeType, std::move(client));
    if (const auto publicUrl = publicUrlFor(key))
        co_return HostedMedia { id(), *publicUrl, key, std::nullopt };
    std::chrono::seconds lifetime = options.ttl.value_or(defaultLinkLifetime);
    lifetime = std::min(lifetime, longestLinkLifetime);
    // Read once, after the transfer, so the upload's duration does not shorten the link's life and
    // the reported expiry matches the signed one.
    const DateTime now = m_clock();
    co_return HostedMedia { id(), m_signer.presign(lifetime, now, objectUri(key)), key, now + lifetime };
}

QCoro::Task<void> S3CompatibleMediaHost::put(QString key, QByteArray bytes, std::optional<QString> sourceFile,
    QString mimeType, std::shared_ptr<PelmoraHttp> client)
{
    const QUrl address = objectUri(key);
    const qint64 size = sourceFile ? QFileInfo(*sourceFile).size() : bytes.size();
    m_log.debug(QStringLiteral("PUT %1 (%2 bytes)").arg(address.toString(QUrl::RemoveQuery)).arg(size));
    QString payloadHash;
    // The hash is computed once and reused by each signing, so the file must not change until the
    // transfer ends: the server would find content that differs from the signed hash.
    if (sourceFile) {
        QCoro::Task<QString> hashing = fileSha256Hex(*sourceFile);
        payloadHash = co_await std::move(hashing);
    } else
        payloadHash = sha256Hex(bytes);
    const SigV4Signer signer = m_signer;
    const Clock clock = m_clock;
    SendOptions options;
    // Failed statuses have to come back as responses, because the error text is built from their
    // body.
    options.throwOnError = false;
    // Each attempt of the client is signed at its own moment.
    options.signHeaders = [signer, clock, address, mimeType, payloadHash] {
        return signer
            .sign(
                QStringLiteral("PUT"), clock(), address, { { QStringLiteral("content-type"), mimeType } }, payloadHash)
            .headers;
    };
    // Content-Type is part of the signature, so this value must stay identical to the one signed
    // above.
    const TextPairs headers { { QStringLiteral("Content-Type"), mimeType } };
    HostCall call = [client, address, bytes, sourceFile, headers, options]() -> QCoro::Task<PelmoraResponse> {
        // The file is opened inside the call, so running the call again starts from the first
        // byte.
        if (sourceFile)
            co_return co_await client->putStream(address, HttpBodyStream::openFile(*sourceFile), headers, options);
        co_return co_await client->putBytes(address, bytes, headers, options);
    };
    const QString action = QStringLiteral("reach ") + m_endpoint.host();
    const PelmoraResponse response
        = co_await guardedUpload(id(), action, std::move(call), client->cancellation(), m_log, m_delay);
    if (response.statusCode < 200 || response.statusCode > 299)
        throw error(response, QStringLiteral("upload the file"), QStringLiteral("store the file"));
}

// Without a delete handle there is nothing to address, and the call succeeds without a request.
QCoro::Task<void> S3CompatibleMediaHost::delete_(HostedMedia hosted)
{
    if (hosted.deleteHandle && !hosted.deleteHandle->isEmpty())
        co_await deleteKey(*hosted.deleteHandle);
}

// Sent through the host's own client, even when the upload went through the one given in its
// options.
QCoro::Task<void> S3CompatibleMediaHost::deleteKey(QString key)
{
    const QUrl address = objectUri(key);
    auto client = m_http;
    const SigV4Signer signer = m_signer;
    const Clock clock = m_clock;
    SendOptions options;
    options.throwOnError = false;
    options.signHeaders
        = [signer, clock, address] { return signer.sign(QStringLiteral("DELETE"), clock(), address).headers; };
    HostCall call = [client, address, options]() -> QCoro::Task<PelmoraResponse> {
        co_return co_await client->deleteRequest(address, options);
    };
    const QString action = QStringLiteral("reach ") + m_endpoint.host();
    const PelmoraResponse response = co_await guardedCall(id(), action, std::move(call));
    // An object that is already gone counts as deleted, so repeating a delete is harmless.
    if ((response.statusCode >= 200 && response.statusCode <= 299) || response.statusCode == 404)
        co_return;
    throw error(response, QStringLiteral("delete ") + encodedKey(key));
}

// Builds the exception without throwing it. A 5xx is worded as the provider's trouble and flagged
// as transient or not by its status; other statuses are explained from the S3 error code. A
// missing bucket reads: Could not upload the file (HTTP 404): bucket "clips" does not exist at
// s3.example.com.
MediaHostException S3CompatibleMediaHost::error(
    const PelmoraResponse& response, const QString& what, const std::optional<QString>& action) const
{
    const QString body = response.body().trimmed();
    const S3ErrorDocument doc = parseError(body);
    const int status = response.statusCode;
    if (status >= 500) {
        const QString detail = joinPresent(doc.code, doc.message);
        HostFailureOptions o;
        o.action = action.value_or(what);
        o.side = QStringLiteral("the storage provider's");
        if (!detail.isEmpty())
            o.detail = detail;
        return MediaHostException(
            hostHttpFailure(QStringLiteral("Your bucket"), response, o), id(), std::nullopt, isTransientStatus(status));
    }
    const QString bucket = u'"' + m_bucket + u'"';
    QString explanation;
    const QString code = doc.code.value_or(QString());
    if (code == u"InvalidAccessKeyId")
        explanation = QStringLiteral("the access key ID is not recognised");
    else if (code == u"SignatureDoesNotMatch")
        explanation = QStringLiteral("the secret access key is wrong (or does not belong to this access key)");
    else if (code == u"RequestTimeTooSkewed")
        explanation = QStringLiteral("this device's clock is off; fix the date and time");
    else if (code == u"AuthorizationHeaderMalformed")
        explanation = QStringLiteral("the region is wrong")
            + (doc.message ? QStringLiteral(" (") + *doc.message + u')' : QString());
    else if (code == u"NoSuchBucket")
        explanation = QStringLiteral("bucket ") + bucket + QStringLiteral(" does not exist at ") + m_endpoint.host();
    else if (code == u"AccessDenied")
        explanation = QStringLiteral("the key is not allowed to write to bucket ") + bucket;
    else if (code == u"EntityTooLarge")
        explanation = QStringLiteral("the file is too large for this bucket");
    else if (code == u"PermanentRedirect")
        explanation = QStringLiteral("the bucket lives in another region; use its regional endpoint");
    else
        explanation = joinPresent(doc.code, doc.message);
    // Used when the XML gave neither code nor message. An HTML page is represented by the status
    // reason where there is one, since its markup would tell the person little.
    if (explanation.isEmpty() && !body.isEmpty())
        explanation
            = looksLikeHtml(body) ? statusReason(response).value_or(bodySnippet(response)) : bodySnippet(response);
    QString message = QStringLiteral("Could not ") + what + QStringLiteral(" (HTTP ") + QString::number(status) + u')';
    if (!explanation.isEmpty())
        message += QStringLiteral(": ") + explanation;
    return MediaHostException(message, id());
}

// Runs the real path end to end: upload a probe, fetch its link, delete it. A failed upload throws
// at once, with no clean-up; a failed fetch is held back until the probe has been deleted.
QCoro::Task<void> S3CompatibleMediaHost::verify()
{
    MediaUploadOptions options;
    // Five minutes suffice for the probe's signed link; with a public base the value has no
    // effect.
    options.ttl = std::chrono::seconds(300);
    const HostedMedia hosted = co_await upload(probeAttachment(), probeBytes(), options);
    // C++ forbids co_await inside a catch handler, so the failure is stored here and the deletion
    // is awaited after the block.
    std::exception_ptr checkFailure;
    try {
        auto client = m_http;
        const QUrl link = hosted.url;
        // A presigned link carries its signature in the query, which is removed before the address
        // enters an error text.
        const QString action = QStringLiteral("open the public link ") + link.toString(QUrl::RemoveQuery);
        // Sent without signed headers, so the link has to work on its own, as it must for an
        // outside reader.
        HostCall request = [client, link]() -> QCoro::Task<PelmoraResponse> {
            SendOptions o;
            o.throwOnError = false;
            co_return co_await client->get(link, o);
        };
        const PelmoraResponse response = co_await guardedCall(id(), action, std::move(request));
        if (response.statusCode < 200 || response.statusCode > 299)
            throw MediaHostException(QStringLiteral("Upload works, but the public link answered HTTP ")
                    + QString::number(response.statusCode) + QStringLiteral(". ")
                    + (m_publicBaseUrl
                            ? QStringLiteral("Make the bucket publicly readable and check the public base URL.")
                            : QStringLiteral("Check the endpoint and region.")),
                id());
    } catch (...) {
        checkFailure = std::current_exception();
    }
    // The clean-up's error wins when both fail.
    co_await delete_(hosted);
    if (checkFailure)
        std::rethrow_exception(checkFailure);
}

// Only picks the wording that fits the configured link type; it checks nothing itself, so it holds
// true only after a successful verify().
QString S3CompatibleMediaHost::verifiedMessage() const
{
    if (m_publicBaseUrl)
        return QStringLiteral("Upload works: a tiny test file was uploaded, opened through its public link and deleted "
                              "again.");
    return QStringLiteral(
        "Upload works: a tiny test file was uploaded, opened through a signed link and deleted again. "
        "(Meta does not document whether Instagram and Threads accept signed links.)");
}

} // namespace pelmora
