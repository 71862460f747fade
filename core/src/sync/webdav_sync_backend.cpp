/*
 * Keeps the sync file in a WebDAV folder and guards it with conditional requests. A read hands out
 * the file's version, and the caller passes it back to write, which turns a refused precondition
 * into SyncConflict. Each call to the server goes through request, which adds the authorization,
 * while the callers judge the status and turn unwanted ones into exceptions with error. Both write
 * and check try to create a missing folder and then repeat their upload once.
 */
#include "sync/webdav_sync_backend.h"

#include "http/pelmora_http.h"
#include "media_hosts/media_host_registry.h"
#include "sync/sync_http_call.h"

namespace pelmora {

namespace {

// Rebuilds the address from scheme, host, port and path alone, which is how the other parts fall
// away. The closing slash matters to resolved: a name resolved against "/dav/notes" would replace
// "notes", while against "/dav/notes/" it lands inside the folder.
QUrl folderBase(const QString& address)
{
    const QUrl given(address.trimmed());
    QUrl base;
    base.setScheme(given.scheme());
    base.setHost(given.host());
    // QUrl reports -1 when the address names no port.
    if (given.port() != -1)
        base.setPort(given.port());
    QString path = given.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    // The path is still percent-encoded, and tolerant mode reads it so. The default mode takes it
    // as decoded text and would turn "%20" into "%2520".
    base.setPath(path, QUrl::TolerantMode);
    return base;
}

} // namespace

WebDavSyncBackend::WebDavSyncBackend(const QString& folderAddress, std::shared_ptr<PelmoraHttp> http,
    const QString& password, const QString& userName, std::optional<Logger> log)
    : m_http(std::move(http))
    , m_baseUrl(folderBase(folderAddress))
    , m_fileName(FolderSyncBackend::syncFileName())
    , m_authorization(basicAuth(userName, password))
    , m_log(log.value_or(Logger(QStringLiteral("sync.webdav"))))
{ }

// If-Match compares strongly, so a weak tag could never match there. A strong tag is returned with
// its quotes, since it is sent back exactly as received.
std::optional<QString> WebDavSyncBackend::strongTag(const std::optional<QString>& etag)
{
    if (!etag || etag->startsWith(QStringLiteral("W/")))
        return std::nullopt;
    return etag;
}

QUrl WebDavSyncBackend::resolved(const QString& name) const
{
    // Encoding keeps the name a single path segment; a bare "?" or "#" in it would otherwise begin
    // a query or fragment.
    return m_baseUrl.resolved(QUrl(QString::fromLatin1(QUrl::toPercentEncoding(name)), QUrl::StrictMode));
}

QUrl WebDavSyncBackend::fileUrl() const
{
    return resolved(m_fileName);
}

// A name of its own, so that the check never touches the sync file.
QUrl WebDavSyncBackend::testFileUrl() const
{
    return resolved(u'.' + m_fileName + QStringLiteral(".check"));
}

// The parameters are taken by value because the coroutine needs them after it has been suspended.
QCoro::Task<PelmoraResponse> WebDavSyncBackend::request(QString method, QUrl url, TextPairs headers,
    std::optional<QByteArray> body, QString action, std::optional<qint64> answerLimit)
{
    SendOptions options;
    headers.prepend({ QStringLiteral("Authorization"), m_authorization });
    options.headers = std::move(headers);
    options.bytes = std::move(body);
    options.answerLimit = answerLimit;
    co_return co_await sendSyncRequest(
        m_http, std::move(method), std::move(url), std::move(options), m_baseUrl.host(), std::move(action));
}

QCoro::Task<std::optional<SyncBlob>> WebDavSyncBackend::read()
{
    const QString action = QStringLiteral("read the sync file");
    const TextPairs headers { { QStringLiteral("Cache-Control"), QStringLiteral("no-cache") } };
    const QString method = QStringLiteral("GET");
    const QUrl address = fileUrl();
    const PelmoraResponse answer = co_await request(method, address, headers, std::nullopt, action);
    if (isSyncSuccess(answer.statusCode))
        co_return SyncBlob { answer.bodyBytes, strongTag(answerHeader(answer, QStringLiteral("etag"))) };
    // No file yet is a normal state before the first write, so it answers none instead of failing.
    if (answer.statusCode == 404)
        co_return std::nullopt;
    throw error(answer, action);
}

QCoro::Task<PelmoraResponse> WebDavSyncBackend::putFile(const QByteArray& bytes, const std::optional<QString>& expected)
{
    TextPairs headers { { QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream") } };
    // With a version, the server replaces only that version. Without one, "*" lets the upload
    // create the file but never overwrite an existing one.
    if (expected)
        headers.push_back({ QStringLiteral("If-Match"), *expected });
    else
        headers.push_back({ QStringLiteral("If-None-Match"), QStringLiteral("*") });
    const QString method = QStringLiteral("PUT");
    const QString action = QStringLiteral("write the sync file");
    const QUrl address = fileUrl();
    co_return co_await request(method, address, std::move(headers), bytes, action, std::nullopt);
}

// Sent without a condition, so a test file left over from an earlier check is simply overwritten.
QCoro::Task<PelmoraResponse> WebDavSyncBackend::putTestFile()
{
    const QUrl address = testFileUrl();
    const QString method = QStringLiteral("PUT");
    const QString action = QStringLiteral("write a test file");
    const TextPairs none;
    const QByteArray oneByte(1, '1');
    co_return co_await request(method, address, none, oneByte, action, std::nullopt);
}

// MKCOL makes only the last folder of the path; the server refuses it when a parent is missing.
QCoro::Task<PelmoraResponse> WebDavSyncBackend::createFolder()
{
    const QString method = QStringLiteral("MKCOL");
    const QString action = QStringLiteral("create the folder");
    const TextPairs none;
    co_return co_await request(method, m_baseUrl, none, std::nullopt, action, std::nullopt);
}

QCoro::Task<std::optional<QString>> WebDavSyncBackend::write(QByteArray bytes, std::optional<QString> expected)
{
    PelmoraResponse answer = co_await putFile(bytes, expected);
    // Only a first write may create the folder. With an expected version the file has existed
    // before, so a 404 or 409 is reported as an error.
    if ((answer.statusCode == 404 || answer.statusCode == 409) && !expected) {
        // The first write, possibly into a folder that is not there yet.
        m_log.info(QStringLiteral("Creating WebDAV folder ") + m_baseUrl.toString());
        const PelmoraResponse created = co_await createFolder();
        // A server answers 405 to MKCOL when something already exists at the address, for instance
        // because another device has just created the folder, so the upload is tried again.
        if (!isSyncSuccess(created.statusCode) && created.statusCode != 405)
            throw error(created, QStringLiteral("create the folder ") + m_baseUrl.toString());
        answer = co_await putFile(bytes, expected);
    }
    if (isSyncSuccess(answer.statusCode)) {
        const std::optional<QString> etag = answerHeader(answer, QStringLiteral("etag"));
        // The second header is used only when "etag" is absent, not when it is weak. None means
        // that the new version is unknown.
        co_return strongTag(etag ? etag : answerHeader(answer, QStringLiteral("oc-etag")));
    }
    // Either the file has changed since the expected version was read, or a first write found a
    // file already there.
    if (answer.statusCode == 412)
        throw SyncConflict();
    throw error(answer, QStringLiteral("write the sync file"));
}

QCoro::Task<void> WebDavSyncBackend::check()
{
    // Reading first brings out a wrong password or address before anything is written. The content
    // is not used, and a missing file passes.
    co_await read();
    PelmoraResponse answer = co_await putTestFile();
    if (answer.statusCode == 404 || answer.statusCode == 409) {
        const PelmoraResponse created = co_await createFolder();
        if (!isSyncSuccess(created.statusCode) && created.statusCode != 405)
            throw error(created, QStringLiteral("create the folder ") + m_baseUrl.toString());
        answer = co_await putTestFile();
    }
    if (!isSyncSuccess(answer.statusCode))
        throw error(answer, QStringLiteral("write to the folder"));
    const QUrl address = testFileUrl();
    const QString method = QStringLiteral("DELETE");
    const QString action = QStringLiteral("remove the test file");
    const TextPairs none;
    // The status of this answer is not examined: the upload has already shown that the folder can
    // be written to.
    co_await request(method, address, none, std::nullopt, action, std::nullopt);
}

// Builds the message from the action, the status and, for known statuses, a reason: 507 gives
// "Could not write the sync file (HTTP 507): the account is out of storage space". Other statuses
// end after the bracket. The action must therefore read on from "Could not".
SyncBackendException WebDavSyncBackend::error(const PelmoraResponse& answer, const QString& action) const
{
    const int status = answer.statusCode;
    const QString base = m_baseUrl.toString();
    QString detail;
    switch (status) {
    case 401:
        detail = QStringLiteral("the username or app password is wrong");
        break;
    case 403:
        detail = QStringLiteral("this account may not use ") + base;
        break;
    case 404:
    case 409:
        detail = QStringLiteral("the folder ") + base + QStringLiteral(" does not exist");
        break;
    case 405:
        detail = QStringLiteral("this address is not a WebDAV folder");
        break;
    case 423:
        detail = QStringLiteral("the file is locked on the server; try again in a moment");
        break;
    case 507:
        detail = QStringLiteral("the account is out of storage space");
        break;
    default:
        break;
    }
    QString message = QStringLiteral("Could not %1 (HTTP %2)").arg(action).arg(status);
    if (!detail.isEmpty())
        message += QStringLiteral(": ") + detail;
    // A lock (423) is expected to pass, so it counts as retryable whatever the shared rule says of
    // it.
    return SyncBackendException(message, status == 423 || isRetryableSyncStatus(status));
}

} // namespace pelmora
