#include "sync/s3_sync_backend.h"

#include "http/pelmora_http.h"
#include "sync/sync_http_call.h"

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

namespace pelmora {

namespace {

// An error document is a few hundred bytes; a longer body is not searched for a code.
constexpr qsizetype errorBodyLimit = 65536;

QUrl reducedEndpoint(const QString& text)
{
    QString trimmed = text.trimmed();
    if (!trimmed.contains(QStringLiteral("://")))
        trimmed.prepend(QStringLiteral("https://"));
    const QUrl given(trimmed);
    QUrl out;
    out.setScheme(given.scheme());
    out.setHost(given.host());
    if (given.port() != -1)
        out.setPort(given.port());
    QString path = given.path(QUrl::FullyEncoded);
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    while (path.endsWith(u'/'))
        path.chop(1);
    if (!path.isEmpty())
        out.setPath(u'/' + path, QUrl::TolerantMode);
    return out;
}

QString encodedKey(const QString& key)
{
    QStringList parts;
    for (const QString& part : key.split(u'/'))
        parts << SigV4Signer::uriEncode(part);
    return parts.join(u'/');
}

} // namespace

S3SyncBackend::S3SyncBackend(const QString& accessKeyId, S3AddressingStyle addressing, const QString& bucket,
    const QString& endpoint, const QString& folder, std::shared_ptr<PelmoraHttp> http,
    const std::optional<QString>& region, const QString& secretAccessKey, Clock clock, std::optional<Logger> log)
    : m_http(std::move(http))
    , m_endpoint(reducedEndpoint(endpoint))
    , m_bucket(bucket)
    , m_prefix(normalizeFolder(folder))
    , m_addressing(addressing)
    , m_fileName(FolderSyncBackend::syncFileName())
    , m_signer(accessKeyId, secretAccessKey,
          region && !region->trimmed().isEmpty() ? region->trimmed()
                                                 : S3CompatibleMediaHost::defaultRegionFor(m_endpoint))
    , m_clock(clock ? std::move(clock) : Clock(systemClock))
    , m_log(log.value_or(Logger(QStringLiteral("sync.s3"))))
{ }

QString S3SyncBackend::normalizeFolder(const QString& folder)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QStringList kept;
    for (QString part : folder.split(u'/')) {
        part = part.trimmed().replace(unsafe, QStringLiteral("-"));
        if (part.isEmpty() || part == u"." || part == u"..")
            continue;
        kept << part;
    }
    return kept.isEmpty() ? QString() : kept.join(u'/') + u'/';
}

std::optional<QString> S3SyncBackend::errorCode(const QByteArray& body)
{
    if (body.size() > errorBodyLimit)
        return std::nullopt;
    const QString text = QString::fromUtf8(body);
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    if (start >= text.size() || text.at(start) != u'<')
        return std::nullopt;
    QXmlStreamReader xml(text);
    std::optional<QString> code;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!code && xml.isStartElement() && xml.name() == u"Code")
            code = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    if (xml.hasError())
        return std::nullopt;
    return code;
}

QUrl S3SyncBackend::objectUri(const QString& key) const
{
    const QString host = m_endpoint.host(QUrl::FullyEncoded);
    const QString port = m_endpoint.port() != -1 ? u':' + QString::number(m_endpoint.port()) : QString();
    const QString path = m_endpoint.path(QUrl::FullyEncoded);
    const QString start = m_endpoint.scheme() + QStringLiteral("://");
    QString text;
    if (s3UsesVirtualHost(m_addressing, m_endpoint.host(), m_bucket))
        text = start + m_bucket + u'.' + host + port + path + u'/' + encodedKey(key);
    else
        text = start + host + port + path + u'/' + SigV4Signer::uriEncode(m_bucket) + u'/' + encodedKey(key);
    return QUrl(text, QUrl::StrictMode);
}

QCoro::Task<PelmoraResponse> S3SyncBackend::request(
    QString method, QString key, TextPairs signedHeaders, std::optional<QByteArray> body, QString action)
{
    const QUrl address = objectUri(key);
    const QString payloadHash = sha256Hex(body.value_or(QByteArray()));
    const SigV4Signer signer = m_signer;
    const Clock clock = m_clock;
    SendOptions options;
    options.headers = signedHeaders;
    // Each attempt of the client is signed at its own moment.
    options.signHeaders = [signer, clock, method, address, signedHeaders, payloadHash] {
        return signer.sign(method, clock(), address, signedHeaders, payloadHash).headers;
    };
    options.bytes = std::move(body);
    co_return co_await sendSyncRequest(
        m_http, std::move(method), address, std::move(options), m_endpoint.host(), std::move(action));
}

QCoro::Task<std::optional<SyncBlob>> S3SyncBackend::read()
{
    const QString action = QStringLiteral("read the sync file");
    const QString method = QStringLiteral("GET");
    const QString key = fileKey();
    const TextPairs none;
    const PelmoraResponse answer = co_await request(method, key, none, std::nullopt, action);
    if (isSyncSuccess(answer.statusCode))
        co_return SyncBlob { answer.bodyBytes, answerHeader(answer, QStringLiteral("etag")) };
    if (answer.statusCode == 404)
        co_return std::nullopt;
    throw error(answer, action);
}

QCoro::Task<PelmoraResponse> S3SyncBackend::putFile(const QByteArray& bytes, const std::optional<QString>& expected)
{
    TextPairs headers { { QStringLiteral("content-type"), QStringLiteral("application/octet-stream") } };
    if (!m_plainWrites) {
        if (expected)
            headers.push_back({ QStringLiteral("if-match"), *expected });
        else
            headers.push_back({ QStringLiteral("if-none-match"), QStringLiteral("*") });
    }
    const QString method = QStringLiteral("PUT");
    const QString key = fileKey();
    const QString action = QStringLiteral("write the sync file");
    co_return co_await request(method, key, std::move(headers), bytes, action);
}

QCoro::Task<std::optional<QString>> S3SyncBackend::write(QByteArray bytes, std::optional<QString> expected)
{
    PelmoraResponse answer = co_await putFile(bytes, expected);
    if (answer.statusCode == 412)
        throw SyncConflict();
    if (answer.statusCode == 409 && errorCode(answer.bodyBytes) == QStringLiteral("ConditionalRequestConflict"))
        throw SyncConflict();
    // Only a store that says it lacks the feature is written plainly from then on: any other refusal (a
    // 400 from a proxy, a passing fault) fails this write and keeps the conditions.
    const std::optional<QString> code = errorCode(answer.bodyBytes);
    if (!m_plainWrites && (answer.statusCode == 501 || code == QStringLiteral("NotImplemented"))) {
        m_log.warn(QStringLiteral("This store does not support conditional writes (%1); writing plainly. Two "
                                  "devices writing at the same moment may overwrite each other's change.")
                       .arg(code.value_or(QString::number(answer.statusCode))));
        m_plainWrites = true;
        answer = co_await putFile(bytes, expected);
    }
    if (isSyncSuccess(answer.statusCode))
        co_return answerHeader(answer, QStringLiteral("etag"));
    throw error(answer, QStringLiteral("write the sync file"));
}

QCoro::Task<void> S3SyncBackend::check()
{
    co_await read();
    const QString key = m_prefix + u'.' + m_fileName + QStringLiteral(".check");
    const QString put = QStringLiteral("PUT");
    const QString writeAction = QStringLiteral("write a test file");
    const TextPairs none;
    const QByteArray oneByte(1, '1');
    const PelmoraResponse answer = co_await request(put, key, none, oneByte, writeAction);
    if (!isSyncSuccess(answer.statusCode))
        throw error(answer, QStringLiteral("write to the bucket"));
    const QString remove = QStringLiteral("DELETE");
    const QString removeAction = QStringLiteral("remove the test file");
    co_await request(remove, key, none, std::nullopt, removeAction);
}

SyncBackendException S3SyncBackend::error(const PelmoraResponse& answer, const QString& action) const
{
    const int status = answer.statusCode;
    const std::optional<QString> code = errorCode(answer.bodyBytes);
    const QString bucket = u'"' + m_bucket + u'"';
    QString detail;
    if (code) {
        if (*code == u"InvalidAccessKeyId")
            detail = QStringLiteral("the access key ID is not recognised");
        else if (*code == u"SignatureDoesNotMatch")
            detail = QStringLiteral("the secret access key is wrong");
        else if (*code == u"RequestTimeTooSkewed")
            detail = QStringLiteral("this device's clock is off; fix the date and time");
        else if (*code == u"AuthorizationHeaderMalformed")
            detail = QStringLiteral("the region is wrong");
        else if (*code == u"NoSuchBucket")
            detail = QStringLiteral("bucket ") + bucket + QStringLiteral(" does not exist at ") + m_endpoint.host();
        else if (*code == u"AccessDenied")
            detail = QStringLiteral("the key may not read and write in bucket ") + bucket;
        else if (*code == u"PermanentRedirect")
            detail = QStringLiteral("the bucket lives in another region; use its regional endpoint");
        else
            detail = *code;
    }
    QString message = QStringLiteral("Could not %1 (HTTP %2)").arg(action).arg(status);
    if (!detail.isEmpty())
        message += QStringLiteral(": ") + detail;
    return SyncBackendException(message, isRetryableSyncStatus(status));
}

} // namespace pelmora
