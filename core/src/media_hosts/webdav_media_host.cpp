/*
 * Stores media files by PUT in a folder of a WebDAV server and gives each one a public address,
 * taken from the configured template or from a share link made through the OCS sharing API. Both
 * upload entries meet in uploadFrom, which runs put and then, without a template, createShare;
 * when the share fails, the file is removed again. The result carries a JSON delete handle, which
 * delete_ reads later to remove first the share and then the file. Requests go out with
 * throwOnError off through guardedCall or guardedUpload, so statuses are judged here and put into
 * words by davError and ocsError. The folder address, normalised once in the constructor, is what
 * the server addresses are derived from.
 */
#include "media_hosts/webdav_media_host.h"

#include "http/local_host.h"
#include "http/pelmora_http.h"
#include "media_hosts/upload_guard.h"
#include "util/json.h"
#include "util/redaction.h"

namespace pelmora {

namespace {

// Cuts a Nextcloud or ownCloud folder address in two: the server base stands before it, the
// endpoint, user and folder after it. Without it in the path, the constructor insists on a
// template.
const QString marker = QStringLiteral("/remote.php/");

// Encodes a slash too, so the text stays a single path segment: "a b/c" becomes "a%20b%2Fc".
QString componentEncoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// With throwing off, an error status comes back as an ordinary answer. The callers need that: put
// reacts to 404, 409 and 405, and the deletes take 404 as done.
SendOptions unthrown(TextPairs headers)
{
    SendOptions o;
    o.throwOnError = false;
    o.headers = std::move(headers);
    return o;
}

// Gives the "meta" object of an OCS answer, {"ocs": {"meta": …, "data": …}}, or nothing when a
// level is missing or is not an object. ocsData takes the status code from it, ocsError the
// message.
std::optional<Json> ocsMeta(const PelmoraResponse& response)
{
    const Json body = response.jsonMap();
    if (!body.contains("ocs") || !body["ocs"].is_object())
        return std::nullopt;
    const Json& ocs = body["ocs"];
    if (!ocs.contains("meta") || !ocs["meta"].is_object())
        return std::nullopt;
    return ocs["meta"];
}

// The share of an answer: OCS's own status decides, not the HTTP one alone.
std::optional<Json> ocsData(const PelmoraResponse& response)
{
    if (!isSuccessStatus(response.statusCode))
        return std::nullopt;
    const auto meta = ocsMeta(response);
    if (!meta || !meta->contains("statuscode"))
        return std::nullopt;
    // The code may arrive as a number or as text, 200 or "200". Text that is no number becomes 0
    // through toInt and so counts as a refusal, like any code but 100 and 200.
    const Json& code = (*meta)["statuscode"];
    int value = 0;
    if (code.is_number_integer())
        value = code.get<int>();
    else if (code.is_string())
        value = toQString(code.get<std::string>()).trimmed().toInt();
    if (value != 100 && value != 200)
        return std::nullopt;
    // Kept in a local because `ocs` below refers into it. The key needs no second test: ocsMeta
    // has already found "ocs" to be an object.
    const Json body = response.jsonMap();
    const Json& ocs = body["ocs"];
    if (!ocs.contains("data") || !ocs["data"].is_object())
        return std::nullopt;
    return ocs["data"];
}

// Reads a field as text whether the server sent 42 or "42". A missing field, null or any other
// kind gives an empty string, so callers test isEmpty and need not expect a type error.
QString jsonText(const Json& object, const char* key)
{
    if (!object.contains(key))
        return {};
    const Json& v = object[key];
    if (v.is_string())
        return toQString(v.get<std::string>());
    if (v.is_number_integer())
        return QString::number(v.get<qint64>());
    return {};
}

/// "<sentence>: <detail>", or the sentence ended at its status when the server said nothing.
QString sentenceWithDetail(const QString& sentence, const QString& detail)
{
    // Trimmed before the test, so that a detail of blanks alone ends the sentence with a full stop
    // and leaves no dangling colon.
    const QString said = redactSecrets(detail.trimmed());
    return said.isEmpty() ? QString(sentence + u'.') : QString(sentence + QStringLiteral(": ") + said);
}

} // namespace

// Brings the folder into the one form the other methods rely on: no query, no fragment, and a path
// that ends in a slash. Throws when there is neither a template nor the Nextcloud path, since no
// public address could then be formed for a file. Clock, log and delay fall back to real ones when
// `deps` has none.
WebDavMediaHost::WebDavMediaHost(QUrl folder, QString username, QString password,
    std::optional<QString> publicUrlTemplate, NextcloudLinkStyle linkStyle, MediaHostDeps deps)
    : m_http(std::move(deps.http))
    , m_template(std::move(publicUrlTemplate))
    , m_linkStyle(linkStyle)
    , m_authorization(basicAuth(username, password))
    , m_clock(deps.clock ? deps.clock : Clock(systemClock))
    , m_log(deps.log.value_or(Logger(QStringLiteral("media.webdav"))))
    , m_delay(deps.delay ? deps.delay : Delay(realDelay))
{
    folder.setQuery(QString());
    folder.setFragment(QString());
    // resolved() in uploadFrom replaces whatever follows the last slash: without this, "/dav/Pics"
    // and "a.jpg" would give "/dav/a.jpg", beside the folder. The prefix test in isInFolder needs
    // the slash as well, or "/dav/Pics2/a.jpg" would seem to lie inside "/dav/Pics".
    if (!folder.path().endsWith(u'/'))
        folder.setPath(folder.path(QUrl::FullyEncoded) + u'/', QUrl::StrictMode);
    m_folder = folder;
    if (!m_template && !m_folder.path().contains(marker))
        throw MediaHostException(
            QStringLiteral("This WebDAV server is not Nextcloud/ownCloud, so PELMORA cannot create public links on it: "
                           "fill in \"Public URL template\" (for example https://files.example.org/pelmora/{name})"),
            id());
}

std::shared_ptr<WebDavMediaHost> WebDavMediaHost::fromConfig(const MediaHostConfig& config, const MediaHostDeps& deps)
{
    const QString host = QStringLiteral("webdav");
    const QUrl folder = parseCredentialedUrl(
        requireConfig(config, QStringLiteral("webdavUrl"), QStringLiteral("WebDAV folder URL"), host),
        QStringLiteral("WebDAV folder URL"), host);
    const QString username = requireConfig(config, QStringLiteral("username"), QStringLiteral("Username"), host);
    const QString password = requireConfig(config, QStringLiteral("password"), QStringLiteral("App password"), host);
    const auto publicTemplate = configValue(config, QStringLiteral("publicUrlTemplate"));
    // Case does not matter, and any value but "dav", a missing one included, means the download
    // style.
    const QString style = configValue(config, QStringLiteral("linkStyle")).value_or(QString()).toLower();
    return std::make_shared<WebDavMediaHost>(folder, username, password, publicTemplate,
        style == u"dav" ? NextcloudLinkStyle::dav : NextcloudLinkStyle::download, deps);
}

// A template wins: a Nextcloud folder with a template counts as plain WebDAV here, because
// uploadFrom then makes no shares. The answer only steers the wording in name() and service().
bool WebDavMediaHost::isNextcloud() const
{
    return m_folder.path().contains(marker) && !m_template;
}

QString WebDavMediaHost::name() const
{
    return isNextcloud() ? QStringLiteral("Nextcloud") : QStringLiteral("WebDAV server");
}

QString WebDavMediaHost::service() const
{
    return isNextcloud() ? QStringLiteral("Nextcloud") : QStringLiteral("Your WebDAV host");
}

// Works on the encoded path, so that escapes in it survive setPath unchanged. The path
// "/cloud/remote.php/dav/files/user/Pics/" leaves "/cloud", which keeps an installation in a
// subdirectory working; without the marker the path becomes empty.
QUrl WebDavMediaHost::serverBase() const
{
    QUrl base = m_folder;
    const QString path = m_folder.path(QUrl::FullyEncoded);
    const qsizetype at = path.indexOf(marker);
    base.setPath(at < 0 ? QString() : path.left(at), QUrl::StrictMode);
    return base;
}

// Drops the endpoint and the user from the decoded path: "/remote.php/dav/files/user/Pics/Post/"
// gives "/Pics/Post", and "/remote.php/webdav/Pics/" gives "/Pics". The user's root folder gives
// "/", as does a path without remote.php.
QString WebDavMediaHost::userFolderPath() const
{
    const QStringList segments = m_folder.path().split(u'/', Qt::SkipEmptyParts);
    const qsizetype at = segments.indexOf(QStringLiteral("remote.php"));
    if (at < 0)
        return QStringLiteral("/");
    QStringList after = segments.mid(at + 1);
    // All three segments must be there before the cut, since the third is the user name and is
    // dropped unread.
    if (after.size() >= 3 && after.at(0) == u"dav" && after.at(1) == u"files")
        after = after.mid(3);
    else if (!after.isEmpty() && after.at(0) == u"webdav")
        after = after.mid(1);
    return u'/' + after.join(u'/');
}

// The suffix is empty for creating a share, or a slash and the encoded share id for removing one.
// It must arrive encoded, as the path is set in strict mode.
QUrl WebDavMediaHost::ocs(const QString& suffix) const
{
    QUrl url = serverBase();
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral("/ocs/v2.php/apps/files_sharing/api/v1/shares") + suffix,
        QUrl::StrictMode);
    // OCS answers in XML unless asked otherwise, and ocsMeta can only read JSON.
    url.setQuery(QStringLiteral("format=json"));
    return url;
}

TextPairs WebDavMediaHost::ocsHeaders() const
{
    // Nextcloud turns down OCS calls that lack the OCS-APIRequest header, even when the login is
    // right.
    return { { QStringLiteral("Authorization"), m_authorization },
        { QStringLiteral("OCS-APIRequest"), QStringLiteral("true") },
        { QStringLiteral("Accept"), QStringLiteral("application/json") } };
}

QString WebDavMediaHost::expireDate(std::chrono::seconds ttl) const
{
    // The server gets a day without a time, so the extra 24 hours keep the link from ending too
    // early. One hour asked for at 23:30 UTC reaches 00:30 of the next day, and the result is the
    // day after that.
    const DateTime at = m_clock().toUtc() + ttl + std::chrono::hours(24);
    // Month and day are padded to two digits with zeros, so March is written "03".
    return QStringLiteral("%1-%2-%3")
        .arg(at.year())
        .arg(at.month(), 2, 10, QChar(u'0'))
        .arg(at.day(), 2, 10, QChar(u'0'));
}

QCoro::Task<HostedMedia> WebDavMediaHost::upload(
    MediaAttachment attachment, QByteArray bytes, MediaUploadOptions options)
{
    co_return co_await uploadFrom(std::move(attachment), std::move(bytes), std::nullopt, std::move(options));
}

// The content is not read here: put opens the file for each attempt, so the path must stay
// readable until the upload has ended.
QCoro::Task<HostedMedia> WebDavMediaHost::uploadFile(
    MediaAttachment attachment, QString path, MediaUploadOptions options)
{
    co_return co_await uploadFrom(std::move(attachment), {}, std::move(path), std::move(options));
}

// The content is either `bytes` or, when set, `sourceFile`. The size is checked before any
// traffic, and the file is stored before the share is made, because the share names a path that
// must already exist on the server.
QCoro::Task<HostedMedia> WebDavMediaHost::uploadFrom(
    MediaAttachment attachment, QByteArray bytes, std::optional<QString> sourceFile, MediaUploadOptions options)
{
    checkSize(*this, attachment, uploadSize(bytes, sourceFile));
    // One name serves the PUT address, the template address and the share path. It is encoded in
    // the first two and plain in the third, which travels as a form field.
    const QString stored = randomObjectName(attachment);
    const QUrl file = m_folder.resolved(QUrl(componentEncoded(stored), QUrl::StrictMode));
    // Chosen before the call: a conditional inside a co_await argument list is released twice by GCC 12.
    auto client = options.via ? options.via : m_http;
    // Only this transfer uses the client from `options.via`; making the folder, sharing and
    // deleting go through m_http.
    co_await put(file, std::move(bytes), sourceFile, attachment.mimeType, std::move(client));
    // With a template there is no share: the ttl is not used, the result has no expiry, and the
    // handle names the file alone, so delete_ skips its share step.
    if (m_template) {
        QString address = *m_template;
        address.replace(QStringLiteral("{name}"), componentEncoded(stored));
        Json handle = Json::object();
        handle["file"] = toStd(file.toString(QUrl::FullyEncoded));
        co_return HostedMedia { id(), QUrl(address), QString::fromStdString(handle.dump()), std::nullopt };
    }
    const QString folderPath = userFolderPath();
    // A root folder "/" is taken as empty first, or the path would begin with two slashes. "/Pics"
    // gives "/Pics/x.jpg", and "/" gives "/x.jpg".
    const QString sharePath = (folderPath == u"/" ? QString() : folderPath) + u'/' + stored;
    // co_await is not allowed inside a catch handler, so the exception is kept here and the
    // clean-up runs after the try block.
    std::exception_ptr failure;
    try {
        const Share share = co_await createShare(sharePath, options.ttl);
        Json handle = Json::object();
        handle["file"] = toStd(file.toString(QUrl::FullyEncoded));
        handle["share"] = toStd(share.id);
        // The caller is told the time it asked for, not the later day that expireDate sends to the
        // server.
        std::optional<DateTime> expires;
        if (options.ttl)
            expires = m_clock() + *options.ttl;
        co_return HostedMedia { id(), share.url, QString::fromStdString(handle.dump()), expires };
    } catch (...) {
        failure = std::current_exception();
    }
    // No orphan stays in the folder when the upload as a whole fails.
    try {
        co_await deleteFile(file);
    } catch (...) {
        // A failed clean-up is logged and goes no further, so that the caller learns why the share
        // failed.
        m_log.warn(QStringLiteral("Could not remove %1 after the share failed").arg(file.toString()),
            std::current_exception());
    }
    std::rethrow_exception(failure);
}

// Sends the file and, when the folder turns out to be missing, makes it and sends once more. The
// folder is not checked beforehand, so an upload into an existing one costs no extra request.
QCoro::Task<void> WebDavMediaHost::put(QUrl file, QByteArray bytes, std::optional<QString> sourceFile, QString mimeType,
    std::shared_ptr<PelmoraHttp> client)
{
    const TextPairs headers { { QStringLiteral("Authorization"), m_authorization },
        { QStringLiteral("Content-Type"), mimeType } };
    const QString action = QStringLiteral("reach ") + m_folder.host();
    // May run twice, so it copies the content into the call and does not move it. It lives in this
    // coroutine's frame and is awaited here, which keeps its reference captures valid.
    auto send = [&]() -> QCoro::Task<PelmoraResponse> {
        HostCall call = [client, file, bytes, sourceFile, headers]() -> QCoro::Task<PelmoraResponse> {
            // Opens the file anew on each attempt: a stream that was partly read could not be sent
            // from its beginning again.
            if (sourceFile)
                co_return co_await client->putStream(
                    file, HttpBodyStream::openFile(*sourceFile), headers, unthrown({}));
            co_return co_await client->putBytes(file, bytes, headers, unthrown({}));
        };
        // The wait before a second attempt follows the cancellation of the client that carries the
        // file, which need not be m_http.
        co_return co_await guardedUpload(id(), action, std::move(call), client->cancellation(), m_log, m_delay);
    };
    // Makes the folder; whether it was missing (a 405 says it is there already).
    auto makeFolder = [&]() -> QCoro::Task<bool> {
        m_log.info(QStringLiteral("Creating WebDAV folder %1").arg(m_folder.toString()));
        auto own = m_http;
        const QUrl folder = m_folder;
        const TextPairs auth { { QStringLiteral("Authorization"), m_authorization } };
        const QString makeAction = QStringLiteral("create the folder");
        const QString mkcol = QStringLiteral("MKCOL");
        HostCall call = [own, folder, auth, mkcol]() -> QCoro::Task<PelmoraResponse> {
            co_return co_await own->send(mkcol, folder, unthrown(auth));
        };
        // MKCOL makes a single level. When the parent is missing too, the server answers 409, and
        // davError reports a folder that does not exist.
        const PelmoraResponse made = co_await guardedCall(id(), makeAction, std::move(call));
        if (!isSuccessStatus(made.statusCode) && made.statusCode != 405)
            throw davError(made, QStringLiteral("create the folder ") + m_folder.toString());
        co_return made.statusCode != 405;
    };
    std::optional<PelmoraResponse> first;
    std::exception_ptr cutOff;
    try {
        first = co_await send();
    } catch (const MediaHostException& e) {
        // A server may refuse a PUT into a missing folder before it has read a large body, and close the
        // connection: the client then sees a transfer cut off, not the refusal. Making the folder tells
        // the two apart.
        if (!sourceFile || !e.transient())
            throw;
        // Kept for two reasons: makeFolder cannot be awaited inside the handler, and this is the
        // failure to report if the folder was there all along.
        cutOff = std::current_exception();
    }
    if (cutOff) {
        // An existing folder means the transfer broke for some other reason, so the first failure
        // goes out unchanged. Otherwise the folder has just been made and the file is sent again.
        const bool wasMissing = co_await makeFolder();
        if (!wasMissing)
            std::rethrow_exception(cutOff);
        first = co_await send();
    } else if (first->statusCode == 404 || first->statusCode == 409) {
        // 409 is the WebDAV answer to a PUT whose parent folder is missing, and some servers say
        // 404. Whether the folder was really missing does not matter here: the file is sent again
        // either way and that answer is judged below.
        co_await makeFolder();
        first = co_await send();
    }
    // `first` is filled on every way to this point; the other ways have thrown.
    const PelmoraResponse response = *first;
    if (!isSuccessStatus(response.statusCode))
        throw davError(response, QStringLiteral("upload the file"), QStringLiteral("store the file"));
}

// Asks for a public link to a path counted from the user's root folder. Gives the address for the
// networks and the share id, without which delete_ could not remove the link.
QCoro::Task<WebDavMediaHost::Share> WebDavMediaHost::createShare(QString path, std::optional<std::chrono::seconds> ttl)
{
    TextPairs form { { QStringLiteral("path"), path }, { QStringLiteral("shareType"), QStringLiteral("3") },
        { QStringLiteral("permissions"), QStringLiteral("1") } };
    if (ttl)
        form.push_back({ QStringLiteral("expireDate"), expireDate(*ttl) });
    auto client = m_http;
    const QUrl address = ocs({});
    const TextPairs headers = ocsHeaders();
    const QString action = QStringLiteral("create a public link");
    HostCall request = [client, address, form, headers]() -> QCoro::Task<PelmoraResponse> {
        co_return co_await client->postForm(address, form, unthrown(headers));
    };
    const PelmoraResponse response = co_await guardedCall(id(), action, std::move(request));
    // The HTTP status is not enough: a 200 answer whose OCS status is a refusal gives nothing here
    // and becomes an error.
    const auto share = ocsData(response);
    if (!share)
        throw ocsError(response, QStringLiteral("create a public link"));
    const QString shareId = jsonText(*share, "id");
    QString shareUrl = jsonText(*share, "url");
    if (shareId.isEmpty() || shareUrl.isEmpty())
        throw MediaHostException(
            QStringLiteral("Nextcloud created the share but returned no link: ") + bodySnippet(response), id());
    // Dropped so that "/s/abc/" becomes "/s/abc/download" and not "/s/abc//download".
    if (shareUrl.endsWith(u'/'))
        shareUrl.chop(1);
    // The link goes to the networks as the medium's address: only a web address will do.
    const QUrl shareLink(shareUrl, QUrl::StrictMode);
    const QString linkScheme = shareLink.scheme().toLower();
    // A relative link such as "/s/abc" has neither scheme nor host and is turned away here.
    if (!shareLink.isValid() || (linkScheme != u"https" && linkScheme != u"http") || shareLink.host().isEmpty())
        throw MediaHostException(
            QStringLiteral("Nextcloud created the share but returned no web link: ") + bodySnippet(response), id());
    const QString token = jsonText(*share, "token");
    QUrl publicUrl;
    // The dav style is built from the token, and without one the download address is used instead.
    // Under the base "/cloud", the token "abc" gives "/cloud/public.php/dav/files/abc".
    if (m_linkStyle == NextcloudLinkStyle::dav && !token.isEmpty()) {
        publicUrl = serverBase();
        publicUrl.setPath(
            publicUrl.path(QUrl::FullyEncoded) + QStringLiteral("/public.php/dav/files/") + componentEncoded(token),
            QUrl::StrictMode);
    } else {
        publicUrl = QUrl(shareUrl);
        publicUrl.setPath(publicUrl.path(QUrl::FullyEncoded) + QStringLiteral("/download"), QUrl::StrictMode);
    }
    co_return Share { publicUrl, shareId };
}

// Does nothing without a handle. A 404 counts as removed in both steps, so a delete that stopped
// halfway can be run again with the same handle.
QCoro::Task<void> WebDavMediaHost::delete_(HostedMedia hosted)
{
    if (!hosted.deleteHandle)
        co_return;
    const auto handle = parseJson(toStd(*hosted.deleteHandle));
    if (!handle || !handle->is_object())
        throw MediaHostException(QStringLiteral("Unrecognised delete handle: ") + *hosted.deleteHandle, id());
    const QString share = jsonText(*handle, "share");
    // Handles of uploads with a template hold no share. The share goes before the file, and when
    // its removal fails the file is left in place.
    if (!share.isEmpty()) {
        auto client = m_http;
        const QUrl address = ocs(u'/' + componentEncoded(share));
        const TextPairs headers = ocsHeaders();
        const QString action = QStringLiteral("remove the public link");
        HostCall request = [client, address, headers]() -> QCoro::Task<PelmoraResponse> {
            co_return co_await client->deleteRequest(address, unthrown(headers));
        };
        const PelmoraResponse response = co_await guardedCall(id(), action, std::move(request));
        if (!isSuccessStatus(response.statusCode) && response.statusCode != 404)
            throw ocsError(response, QStringLiteral("remove the public link"));
    }
    if (handle->contains("file") && (*handle)["file"].is_string())
        co_await deleteFile(QUrl(toQString((*handle)["file"].get<std::string>()), QUrl::StrictMode));
}

// Judges the encoded path, the form the request would send. For the folder "/dav/Pics/",
// "/dav/Pics/a.jpg" passes, while "/dav/Pics/a%2Fb.jpg" and the folder itself do not.
bool WebDavMediaHost::isInFolder(const QUrl& file) const
{
    if (file.hasQuery() || file.hasFragment())
        return false;
    // Both paths must be in the same encoding, or a folder "My Pics" would never match a handle
    // that says "My%20Pics".
    const QString folder = m_folder.path(QUrl::FullyEncoded);
    const QString path = file.path(QUrl::FullyEncoded);
    // Equal lengths mean the folder itself, and a WebDAV DELETE on a folder takes everything in it
    // along.
    if (!path.startsWith(folder) || path.size() == folder.size())
        return false;
    // The server decodes the path before it resolves it: an encoded slash, backslash or dot could climb out
    // of the folder as well as a plain "..".
    const QString rest = path.mid(folder.size());
    for (const QLatin1StringView encoded : { QLatin1StringView("%2f"), QLatin1StringView("%5c"),
             QLatin1StringView("%2e"), QLatin1StringView("%00"), QLatin1StringView("\\") })
        if (rest.contains(encoded, Qt::CaseInsensitive))
            return false;
    // Subfolders are allowed, so "sub/a.jpg" passes. The test for an empty segment also catches a
    // trailing slash, which would name a folder and not a file.
    for (const QString& segment : rest.split(u'/'))
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            return false;
    return true;
}

QCoro::Task<void> WebDavMediaHost::deleteFile(QUrl file)
{
    // A stored handle may come from another device: the password goes only to the folder's own server, and
    // a delete only to a file inside the folder.
    if (!isNetworksOwnAddress(file, m_folder))
        throw MediaHostException(QStringLiteral("Not deleting ") + file.toString(QUrl::RemoveUserInfo).left(200)
                + QStringLiteral(": it is not on ") + m_folder.host()
                + QStringLiteral(" over https, and the WebDAV password goes only there."),
            id());
    if (!isInFolder(file))
        throw MediaHostException(QStringLiteral("Not deleting ")
                + file.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded).left(200)
                + QStringLiteral(": it is not a file inside the folder ") + m_folder.toString(QUrl::RemoveUserInfo)
                + QStringLiteral(", and PELMORA deletes only what it put there."),
            id());
    auto client = m_http;
    const TextPairs auth { { QStringLiteral("Authorization"), m_authorization } };
    const QString action = QStringLiteral("reach ") + m_folder.host();
    HostCall request = [client, file, auth]() -> QCoro::Task<PelmoraResponse> {
        co_return co_await client->deleteRequest(file, unthrown(auth));
    };
    const PelmoraResponse response = co_await guardedCall(id(), action, std::move(request));
    // 404 means the file is already gone, which is the state wanted.
    if (!isSuccessStatus(response.statusCode) && response.statusCode != 404)
        throw davError(response, QStringLiteral("delete the file"));
}

// `what` is the step in the plain sentence; `action`, when given, replaces it in the wording for
// server errors. A 403 on upload reads "Could not upload the file (HTTP 403): this account may not
// write to" and the folder.
MediaHostException WebDavMediaHost::davError(
    const PelmoraResponse& response, const QString& what, const std::optional<QString>& action) const
{
    const int status = response.statusCode;
    const QString folder = m_folder.toString();
    QString explanation;
    if (status == 401)
        explanation = QStringLiteral("username or app password is wrong");
    else if (status == 403)
        explanation = QStringLiteral("this account may not write to ") + folder;
    else if (status == 404 || status == 409)
        explanation = QStringLiteral("the folder ") + folder + QStringLiteral(" does not exist");
    else if (status == 413)
        explanation = QStringLiteral("the server refused a file this large");
    else if (status == 507)
        explanation = QStringLiteral("the account is out of storage space");
    // Statuses with an explanation of their own stay out of this: 507 keeps its sentence about
    // storage space, while a 502 goes to serverError.
    if (explanation.isEmpty() && status >= 500)
        return serverError(response, action.value_or(what), std::nullopt);
    return MediaHostException(sentenceWithDetail(QStringLiteral("Could not %1 (HTTP %2)").arg(what).arg(status),
                                  explanation.isEmpty() ? bodySnippet(response) : explanation),
        id());
}

// Prefers the message in the OCS answer and falls back on a snippet of the body. It can also be
// called with a success status, when the refusal stands only in the OCS part; the sentence then
// says "HTTP 200" and gives that message.
MediaHostException WebDavMediaHost::ocsError(const PelmoraResponse& response, const QString& what) const
{
    std::optional<QString> message;
    if (const auto meta = ocsMeta(response)) {
        const QString text = jsonText(*meta, "message");
        if (!text.isEmpty())
            message = text;
    }
    const int status = response.statusCode;
    if (status == 401)
        return MediaHostException(
            QStringLiteral("Could not ") + what + QStringLiteral(": username or app password is wrong"), id());
    if (status >= 500)
        return serverError(response, what, message);
    return MediaHostException(sentenceWithDetail(QStringLiteral("Could not %1 (HTTP %2)").arg(what).arg(status),
                                  message.value_or(bodySnippet(response))),
        id());
}

MediaHostException WebDavMediaHost::serverError(
    const PelmoraResponse& response, const QString& what, const std::optional<QString>& detail) const
{
    HostFailureOptions o;
    o.action = what;
    o.side = QStringLiteral("your server's");
    o.detail = detail;
    // The last argument marks the failure as transient where trying again may help: true for 503,
    // false for 501.
    return MediaHostException(
        hostHttpFailure(service(), response, o), id(), std::nullopt, isTransientStatus(response.statusCode));
}

// Takes the same way as a real upload, then opens the link as a stranger would and deletes the
// file again. A failed link check is held back until after the delete, so that it does not leave
// the test file behind.
QCoro::Task<void> WebDavMediaHost::verify()
{
    MediaUploadOptions options;
    // Gives the share an end of its own in case the delete below does not get through.
    options.ttl = std::chrono::seconds(3600);
    const HostedMedia hosted = co_await upload(probeAttachment(), probeBytes(), options);
    std::exception_ptr checkFailure;
    try {
        auto client = m_http;
        const QUrl link = hosted.url;
        const QString action = QStringLiteral("open the public link ") + link.toString();
        // Sent without the Authorization header: with it, a link that asks for a login could seem
        // to be public.
        HostCall request
            = [client, link]() -> QCoro::Task<PelmoraResponse> { co_return co_await client->get(link, unthrown({})); };
        const PelmoraResponse response = co_await guardedCall(id(), action, std::move(request));
        if (!isSuccessStatus(response.statusCode))
            throw MediaHostException(QStringLiteral("Upload works, but the public link %1 answered HTTP %2. ")
                                         .arg(link.toString())
                                         .arg(response.statusCode)
                    + (m_template ? QStringLiteral("Check the public URL template.")
                                  : QStringLiteral("Check that public link sharing is allowed without a password.")),
                id());
    } catch (...) {
        checkFailure = std::current_exception();
    }
    // Runs whether or not the link opened, and is part of the check itself: when it throws, verify
    // fails with that error.
    co_await delete_(hosted);
    if (checkFailure)
        std::rethrow_exception(checkFailure);
}

QString WebDavMediaHost::verifiedMessage() const
{
    return QStringLiteral("Upload works: a tiny test file was uploaded, opened through its public link without a login "
                          "and deleted again.");
}

} // namespace pelmora
