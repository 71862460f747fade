#include "sync/google_drive_sync_backend.h"

#include "http/http_errors.h"
#include "sync/sync_backend.h"
#include "util/crypto.h"
#include "util/date_time.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include <QSet>

#include <algorithm>
#include <exception>

namespace pelmora {

const QString GoogleDriveSyncBackend::defaultApiBase = QStringLiteral("https://www.googleapis.com");
const QString GoogleDriveSyncBackend::folderName = QStringLiteral("PELMORA Sync");

namespace {

const QString folderMimeType = QStringLiteral("application/vnd.google-apps.folder");
const QString syncFileQuery = QStringLiteral("appProperties has { key='pelmora' and value='sync' } and trashed=false");
const QString syncFileFields = QStringLiteral("files(id,version,headRevisionId,createdTime,size)");
const QString folderFields = QStringLiteral("files(id,createdTime)");
const QString writeFields = QStringLiteral("id,version,headRevisionId");
const QString copyPrefix = QStringLiteral("gdrive:");
const QString revisionPrefix = QStringLiteral("gdrive-rev:");
// Revision pages followed at most: far more than Drive keeps of one file, and an end to a server that
// hands out page tokens for ever.
constexpr int revisionPageLimit = 100;

QString findFolderAction()
{
    return QStringLiteral("find the folder \"%1\"").arg(GoogleDriveSyncBackend::folderName);
}

QString escapeQueryText(QString text)
{
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\'', QStringLiteral("\\'"));
    return text;
}

QString pathSegment(const QString& text)
{
    return percentEncodeComponent(text, false);
}

std::optional<QString> textOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get<std::string>());
}

// Drive writes its 64-bit numbers as texts; a plain number is taken in the same form.
std::optional<QString> numberTextOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_string())
        return toQString(it->get<std::string>());
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    if (it->is_number_unsigned())
        return QString::number(it->get<quint64>());
    return std::nullopt;
}

bool isSuccess(const PelmoraResponse& answer)
{
    return answer.statusCode >= 200 && answer.statusCode < 300;
}

} // namespace

struct GoogleDriveSyncBackend::DriveFile {
    QString id;
    std::optional<QString> version;
    std::optional<QString> headRevisionId;
    std::optional<qint64> size;
    std::optional<DateTime> createdTime;

    std::optional<QString> tag() const
    {
        if (!version)
            return std::nullopt;
        return id + u':' + *version;
    }
    /// A missing size does not count as empty.
    bool empty() const { return size && *size == 0; }
};

struct GoogleDriveSyncBackend::Request {
    QString method;
    QString path;
    TextPairs query;
    QString action;
    TextPairs headers {};
    std::optional<QByteArray> bytes {};
    std::optional<Json> json {};
    std::optional<qint64> answerLimit {};
};

GoogleDriveSyncBackend::GoogleDriveSyncBackend(
    std::shared_ptr<PelmoraHttp> http, AccessToken accessToken, QUrl apiBase, Logger logger)
    : m_http(std::move(http))
    , m_accessToken(std::move(accessToken))
    , m_apiBase(std::move(apiBase))
    , m_log(std::move(logger))
    , m_fileName(FolderSyncBackend::syncFileName())
{ }

QString GoogleDriveSyncBackend::multipartBoundary()
{
    return QStringLiteral("pelmora-") + QString::fromLatin1(crypto::randomBytes(6).toHex());
}

QByteArray GoogleDriveSyncBackend::multipartBody(
    const QString& boundary, const QString& folderId, const QByteArray& bytes)
{
    Json metadata = Json::object();
    metadata["name"] = toStd(FolderSyncBackend::syncFileName());
    metadata["parents"] = Json::array({ toStd(folderId) });
    metadata["mimeType"] = "application/octet-stream";
    metadata["appProperties"] = Json::object({ { "pelmora", "sync" } });
    const QByteArray b = boundary.toUtf8();
    QByteArray body;
    body.reserve(bytes.size() + 400);
    body += "--" + b + "\r\n";
    body += "Content-Type: application/json; charset=UTF-8\r\n\r\n";
    body += QByteArray::fromStdString(metadata.dump());
    body += "\r\n--" + b + "\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += bytes;
    body += "\r\n--" + b + "--\r\n";
    return body;
}

SyncBackendException googleDriveError(const PelmoraResponse& answer, const QString& action)
{
    const int status = answer.statusCode;
    const Json body = answer.jsonMap();
    const Json error = body.contains("error") ? body["error"] : Json();
    QSet<QString> reasons;
    for (const char* list : { "errors", "details" }) {
        if (!error.is_object() || !error.contains(list) || !error[list].is_array())
            continue;
        for (const Json& entry : error[list]) {
            if (const auto reason = textOf(entry, "reason"))
                reasons.insert(*reason);
        }
    }
    const std::optional<QString> message = textOf(error, "message");
    const bool rateLimited = status == 429
        || (status == 403
            && (reasons.contains(QStringLiteral("rateLimitExceeded"))
                || reasons.contains(QStringLiteral("userRateLimitExceeded"))));
    QString detail;
    if (rateLimited)
        detail = QStringLiteral("Google Drive is rate limiting PELMORA; it tries again shortly");
    else if (reasons.contains(QStringLiteral("accessNotConfigured"))
        || reasons.contains(QStringLiteral("SERVICE_DISABLED")))
        detail = QStringLiteral("the Google Drive API is not enabled in your Google Cloud project. Enable the Google "
                                "Drive API there (APIs & Services > Library), wait a few minutes and try again");
    else if (reasons.contains(QStringLiteral("insufficientPermissions"))
        || reasons.contains(QStringLiteral("ACCESS_TOKEN_SCOPE_INSUFFICIENT")))
        detail = QStringLiteral("the Google sign-in does not let PELMORA use its files in Google Drive: sign in again "
                                "in Settings > Sync and allow access");
    else if (reasons.contains(QStringLiteral("storageQuotaExceeded")))
        detail = QStringLiteral("your Google Drive storage is full");
    else if (reasons.contains(QStringLiteral("domainPolicy")))
        detail = QStringLiteral("your Google Workspace administrator does not allow this app to use Google Drive");
    else if (status == 401)
        detail = QStringLiteral("Google did not accept the sign-in: sign in again in Settings > Sync");
    else if (status == 404)
        detail = QStringLiteral("the folder or the file is gone from Google Drive");
    else
        detail = message.value_or(QString());
    QString text = QStringLiteral("Could not %1 on Google Drive (HTTP %2)").arg(action).arg(status);
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    const bool retryable
        = rateLimited || (status >= 500 && status <= 599 && status != 501 && status != 505 && status != 507);
    return SyncBackendException(text, retryable);
}

// ---- requests ----

QCoro::Task<PelmoraResponse> GoogleDriveSyncBackend::sendOnce(const Request& request, const QString& token)
{
    QString address = m_apiBase.toString(QUrl::FullyEncoded);
    while (address.endsWith(u'/'))
        address.chop(1);
    address += request.path;
    for (qsizetype i = 0; i < request.query.size(); ++i) {
        address += i == 0 ? u'?' : u'&';
        address += percentEncodeComponent(request.query[i].first, false) + u'='
            + percentEncodeComponent(request.query[i].second, false);
    }
    SendOptions options;
    TextPairs headers { { QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token } };
    headers += request.headers;
    options.headers = headers;
    options.bytes = request.bytes;
    options.jsonBody = request.json;
    options.answerLimit = request.answerLimit;
    options.throwOnError = false;
    const QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    co_return co_await m_http->send(request.method, url, options);
}

QCoro::Task<PelmoraResponse> GoogleDriveSyncBackend::send(Request request)
{
    std::exception_ptr failure;
    try {
        const QString token = co_await m_accessToken(false);
        PelmoraResponse answer = co_await sendOnce(request, token);
        if (answer.statusCode != 401)
            co_return answer;
        m_log.info(QStringLiteral("Google Drive refused the access token; renewing it"));
        const QString renewed = co_await m_accessToken(true);
        co_return co_await sendOnce(request, renewed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (isTransportError(failure))
        throw SyncBackendException(
            QStringLiteral("Could not reach Google Drive to %1: %2").arg(request.action, transportMessage(failure)),
            true);
    std::rethrow_exception(failure);
}

QCoro::Task<QList<GoogleDriveSyncBackend::DriveFile>> GoogleDriveSyncBackend::query(
    QString q, QString fields, QString action)
{
    Request request { QStringLiteral("GET"), QStringLiteral("/drive/v3/files"),
        { { QStringLiteral("q"), q }, { QStringLiteral("fields"), fields },
            { QStringLiteral("orderBy"), QStringLiteral("createdTime") },
            { QStringLiteral("pageSize"), QStringLiteral("100") } },
        action };
    const PelmoraResponse answer = co_await send(std::move(request));
    if (!isSuccess(answer))
        throw googleDriveError(answer, action);
    const Json body = answer.jsonMap();
    QList<DriveFile> files;
    if (body.contains("files") && body["files"].is_array()) {
        for (const Json& entry : body["files"]) {
            const std::optional<QString> id = textOf(entry, "id");
            if (!id)
                continue;
            DriveFile f;
            f.id = *id;
            f.version = numberTextOf(entry, "version");
            f.headRevisionId = textOf(entry, "headRevisionId");
            if (const auto size = numberTextOf(entry, "size")) {
                bool ok = false;
                const qint64 n = size->toLongLong(&ok);
                if (ok)
                    f.size = n;
            }
            if (const auto created = textOf(entry, "createdTime"))
                f.createdTime = DateTime::tryParse(*created);
            files.push_back(std::move(f));
        }
    }
    std::stable_sort(files.begin(), files.end(), [](const DriveFile& a, const DriveFile& b) {
        if (a.createdTime.has_value() != b.createdTime.has_value())
            return a.createdTime.has_value();
        if (a.createdTime && !a.createdTime->isAtSameMomentAs(*b.createdTime))
            return a.createdTime->isBefore(*b.createdTime);
        return a.id < b.id;
    });
    co_return files;
}

QCoro::Task<QList<GoogleDriveSyncBackend::DriveFile>> GoogleDriveSyncBackend::syncFiles()
{
    return query(syncFileQuery, syncFileFields, QStringLiteral("look for the sync file"));
}

QCoro::Task<QList<GoogleDriveSyncBackend::DriveFile>> GoogleDriveSyncBackend::markedFolders()
{
    return query(QStringLiteral("mimeType='%1' and appProperties has { key='pelmora' and value='syncFolder' } and "
                                "trashed=false")
                     .arg(folderMimeType),
        folderFields, findFolderAction());
}

// ---- the folder ----

QCoro::Task<QString> GoogleDriveSyncBackend::parent()
{
    if (m_folderId) {
        const QString id = *m_folderId;
        Request request { QStringLiteral("GET"), QStringLiteral("/drive/v3/files/") + pathSegment(id),
            { { QStringLiteral("fields"), QStringLiteral("id,trashed") } },
            QStringLiteral("look for the sync folder") };
        const PelmoraResponse answer = co_await send(std::move(request));
        if (isSuccess(answer)) {
            const Json body = answer.jsonMap();
            const bool trashed
                = body.contains("trashed") && body["trashed"].is_boolean() && body["trashed"].get<bool>();
            if (!trashed)
                co_return id;
        } else if (answer.statusCode != 404) {
            throw googleDriveError(answer, QStringLiteral("look for the sync folder"));
        }
    }
    co_return co_await findFolder();
}

QCoro::Task<QString> GoogleDriveSyncBackend::findFolder()
{
    m_folderId.reset();
    QList<DriveFile> found = co_await markedFolders();
    if (found.isEmpty()) {
        const QString byName = QStringLiteral("mimeType='%1' and name='%2' and trashed=false")
                                   .arg(folderMimeType, escapeQueryText(folderName));
        found = co_await query(byName, folderFields, findFolderAction());
    }
    if (!found.isEmpty()) {
        m_folderId = found.front().id;
        co_return found.front().id;
    }
    m_log.info(QStringLiteral("Creating the folder \"%1\" in Google Drive").arg(folderName));
    const QString action = QStringLiteral("create the folder \"%1\"").arg(folderName);
    Json metadata = Json::object();
    metadata["name"] = toStd(folderName);
    metadata["mimeType"] = toStd(folderMimeType);
    metadata["parents"] = Json::array({ "root" });
    metadata["appProperties"] = Json::object({ { "pelmora", "syncFolder" } });
    Request request { QStringLiteral("POST"), QStringLiteral("/drive/v3/files"),
        { { QStringLiteral("fields"), QStringLiteral("id") } }, action };
    request.json = metadata;
    const PelmoraResponse answer = co_await send(std::move(request));
    if (!isSuccess(answer))
        throw googleDriveError(answer, action);
    const std::optional<QString> created = textOf(answer.jsonMap(), "id");
    if (!created || created->isEmpty())
        throw SyncBackendException(
            QStringLiteral("Google Drive did not say which folder it created for \"%1\"; try again").arg(folderName),
            true);
    // Another device may have created one at the same moment: every device settles on the oldest.
    const QList<DriveFile> again = co_await markedFolders();
    const QString id = again.isEmpty() ? *created : again.front().id;
    m_folderId = id;
    co_return id;
}

// ---- the file ----

QCoro::Task<std::optional<QByteArray>> GoogleDriveSyncBackend::download(QString fileId, QString action)
{
    Request request { QStringLiteral("GET"), QStringLiteral("/drive/v3/files/") + pathSegment(fileId),
        { { QStringLiteral("alt"), QStringLiteral("media") } }, action,
        { { QStringLiteral("Cache-Control"), QStringLiteral("no-cache") } } };
    // A file whose listing gave no size is still cut off at the sync file's limit.
    request.answerLimit = maxSyncFileBytes;
    const PelmoraResponse answer = co_await send(std::move(request));
    if (isSuccess(answer))
        co_return answer.bodyBytes;
    if (answer.statusCode == 404)
        co_return std::nullopt;
    throw googleDriveError(answer, action);
}

QCoro::Task<std::optional<SyncBlob>> GoogleDriveSyncBackend::read()
{
    const QList<DriveFile> files = co_await syncFiles();
    if (files.isEmpty() || files.front().empty())
        co_return std::nullopt;
    const DriveFile file = files.front();
    if (file.size && *file.size > maxSyncFileBytes)
        throw syncFileTooLarge(*file.size);
    const std::optional<QByteArray> bytes = co_await download(file.id, QStringLiteral("read the sync file"));
    if (!bytes || bytes->isEmpty())
        co_return std::nullopt;
    co_return SyncBlob { *bytes, file.tag() };
}

QCoro::Task<std::optional<QString>> GoogleDriveSyncBackend::write(QByteArray bytes, std::optional<QString> expected)
{
    const QList<DriveFile> files = co_await syncFiles();
    std::optional<DriveFile> file;
    if (!files.isEmpty())
        file = files.front();
    const std::optional<QString> current = file && !file->empty() ? file->tag() : std::nullopt;
    if (current != expected)
        throw SyncConflict();

    const QString action = QStringLiteral("write the sync file");
    PelmoraResponse answer;
    if (!file) {
        const QString folder = co_await parent();
        m_log.info(QStringLiteral("Creating %1 in Google Drive").arg(m_fileName));
        const QString boundary = multipartBoundary();
        Request request { QStringLiteral("POST"), QStringLiteral("/upload/drive/v3/files"),
            { { QStringLiteral("uploadType"), QStringLiteral("multipart") },
                { QStringLiteral("fields"), writeFields } },
            QStringLiteral("create the sync file"),
            { { QStringLiteral("Content-Type"), QStringLiteral("multipart/related; boundary=") + boundary } } };
        request.bytes = multipartBody(boundary, folder, bytes);
        answer = co_await send(std::move(request));
    } else {
        Request request { QStringLiteral("PATCH"), QStringLiteral("/upload/drive/v3/files/") + pathSegment(file->id),
            { { QStringLiteral("uploadType"), QStringLiteral("media") }, { QStringLiteral("fields"), writeFields } },
            action, { { QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream") } } };
        request.bytes = bytes;
        answer = co_await send(std::move(request));
    }
    if (!isSuccess(answer))
        throw googleDriveError(answer, action);

    const Json body = answer.jsonMap();
    std::optional<QString> id = textOf(body, "id");
    if (!id && file)
        id = file->id;
    const std::optional<QString> version = numberTextOf(body, "version");
    const std::optional<QString> newHead = textOf(body, "headRevisionId");
    if (file && file->headRevisionId && newHead && *newHead != *file->headRevisionId)
        co_await recoverReplaced(file->id, *file->headRevisionId, *newHead);
    if (!id || !version)
        co_return std::nullopt;
    co_return *id + u':' + *version;
}

// ---- writes of other devices that a write replaced ----

QCoro::Task<void> GoogleDriveSyncBackend::recoverReplaced(QString fileId, QString oldHead, QString newHead)
{
    const QString action = QStringLiteral("list the revisions of the sync file");
    QStringList revisions;
    std::optional<QString> pageToken;
    for (int page = 0; page < revisionPageLimit; ++page) {
        TextPairs q { { QStringLiteral("fields"), QStringLiteral("revisions(id),nextPageToken") },
            { QStringLiteral("pageSize"), QStringLiteral("1000") } };
        if (pageToken)
            q.push_back({ QStringLiteral("pageToken"), *pageToken });
        Request request { QStringLiteral("GET"),
            QStringLiteral("/drive/v3/files/") + pathSegment(fileId) + QStringLiteral("/revisions"), q, action };
        const PelmoraResponse answer = co_await send(std::move(request));
        if (answer.statusCode == 404)
            throw SyncConflict();
        if (!isSuccess(answer))
            throw SyncBackendException(googleDriveError(answer, action).message(), true);
        const Json body = answer.jsonMap();
        if (body.contains("revisions") && body["revisions"].is_array()) {
            for (const Json& entry : body["revisions"]) {
                if (const auto id = textOf(entry, "id"))
                    revisions.push_back(*id);
            }
        }
        const std::optional<QString> next = textOf(body, "nextPageToken");
        if (!next || next->isEmpty() || next == pageToken)
            break;
        pageToken = next;
    }

    const qsizetype newAt = revisions.lastIndexOf(newHead);
    if (newAt < 0) {
        m_log.warn(
            QStringLiteral("Google Drive did not list the revision of %1 PELMORA just wrote; cannot tell whether "
                           "it replaced another device's write")
                .arg(m_fileName));
        co_return;
    }
    if (newAt == 0 || revisions[newAt - 1] == oldHead)
        co_return;
    const qsizetype oldAt = revisions.lastIndexOf(oldHead);
    const QStringList replaced = oldAt >= 0 && oldAt < newAt ? revisions.mid(oldAt + 1, newAt - oldAt - 1)
                                                             : QStringList { revisions[newAt - 1] };
    const QString what
        = replaced.size() == 1 ? QStringLiteral("the write") : QStringLiteral("%1 writes").arg(replaced.size());
    m_log.info(
        QStringLiteral("Another device wrote %1 on Google Drive at the same moment; merging in %2 this one replaced")
            .arg(m_fileName, what));
    for (const QString& revision : replaced) {
        const std::optional<QByteArray> content = co_await revisionContent(fileId, revision);
        if (!content || content->isEmpty())
            continue;
        const QString name = revisionPrefix + fileId + u':' + revision;
        m_rescued.removeIf([&](const SyncSideCopy& c) { return c.name == name; });
        m_rescued.push_back(SyncSideCopy { name, *content });
    }
    throw SyncConflict();
}

QCoro::Task<std::optional<QByteArray>> GoogleDriveSyncBackend::revisionContent(QString fileId, QString revisionId)
{
    const QString path = QStringLiteral("/drive/v3/files/") + pathSegment(fileId) + QStringLiteral("/revisions/")
        + pathSegment(revisionId);
    QString message;
    auto fetch = [this, path, &message]() -> QCoro::Task<std::optional<QByteArray>> {
        const QString action = QStringLiteral("read another device's write of the sync file");
        Request request { QStringLiteral("GET"), path, { { QStringLiteral("alt"), QStringLiteral("media") } }, action,
            { { QStringLiteral("Cache-Control"), QStringLiteral("no-cache") } } };
        request.answerLimit = maxSyncFileBytes;
        std::optional<PelmoraResponse> answer;
        try {
            answer = co_await send(std::move(request));
        } catch (const SyncBackendException& e) {
            message = e.message();
        }
        if (!answer)
            co_return std::nullopt;
        if (!isSuccess(*answer)) {
            message = googleDriveError(*answer, action).message();
            co_return std::nullopt;
        }
        if (answer->bodyBytes.isEmpty()) {
            message = QStringLiteral("Google Drive sent no content");
            co_return std::nullopt;
        }
        co_return answer->bodyBytes;
    };

    std::optional<QByteArray> bytes = co_await fetch();
    if (bytes)
        co_return bytes;
    // Drive may have dropped the content of an older revision already; ask it to keep this one and look again.
    Request keep { QStringLiteral("PATCH"), path, {}, QStringLiteral("keep another device's write of the sync file") };
    keep.json = Json::object({ { "keepForever", true } });
    try {
        const PelmoraResponse kept = co_await send(std::move(keep));
        Q_UNUSED(kept);
    } catch (const SyncBackendException&) { }
    bytes = co_await fetch();
    if (bytes)
        co_return bytes;
    m_log.warn(
        QStringLiteral("Could not read revision %1 of %2, which another device wrote; its changes may be lost: %3")
            .arg(revisionId, m_fileName, message));
    co_return std::nullopt;
}

// ---- conflict copies and the check ----

QCoro::Task<QList<SyncSideCopy>> GoogleDriveSyncBackend::conflictCopies()
{
    QList<SyncSideCopy> copies = m_rescued;
    const QList<DriveFile> files = co_await syncFiles();
    for (qsizetype i = 1; i < files.size(); ++i) {
        // Too large to be a sync file: left where it is, never read.
        if (files[i].empty() || (files[i].size && *files[i].size > maxSyncFileBytes))
            continue;
        if (copies.size() >= maxConflictCopiesPerPass)
            break;
        const std::optional<QByteArray> bytes
            = co_await download(files[i].id, QStringLiteral("read a copy of the sync file"));
        if (bytes && !bytes->isEmpty())
            copies.push_back(SyncSideCopy { copyPrefix + files[i].id, *bytes });
    }
    co_return copies;
}

QCoro::Task<void> GoogleDriveSyncBackend::removeConflictCopy(SyncSideCopy copy)
{
    if (copy.name.startsWith(revisionPrefix)) {
        m_rescued.removeIf([&](const SyncSideCopy& c) { return c.name == copy.name; });
        co_return;
    }
    if (!copy.name.startsWith(copyPrefix))
        co_return;
    const QString id = copy.name.mid(copyPrefix.size());
    if (id.isEmpty())
        co_return;
    const QString action = QStringLiteral("move a merged copy of the sync file to the trash");
    Request request { QStringLiteral("PATCH"), QStringLiteral("/drive/v3/files/") + pathSegment(id),
        { { QStringLiteral("fields"), QStringLiteral("id") } }, action };
    request.json = Json::object({ { "trashed", true } });
    const PelmoraResponse answer = co_await send(std::move(request));
    if (!isSuccess(answer) && answer.statusCode != 404)
        throw googleDriveError(answer, action);
    m_log.info(QStringLiteral("Moved a merged duplicate of %1 to the Google Drive trash").arg(m_fileName));
}

QCoro::Task<void> GoogleDriveSyncBackend::check()
{
    const QList<DriveFile> files = co_await syncFiles();
    if (files.isEmpty())
        co_await parent();
}

} // namespace pelmora
