#pragma once

// A fake Google Drive (REST API version 3) on 127.0.0.1, shaped after Drive's reference pages: files.list
// with its query language (the terms this system sends: application properties, mimeType, name, trashed),
// files.get (metadata and alt=media), files.create (metadata and multipart upload), files.update (metadata and
// media upload), revisions.list with pages, revisions.get (alt=media) and revisions.update (keepForever).
// Bearer tokens are checked; the error bodies are those of Drive's "Resolve errors" page.

#include "loopback_server.h"
#include "util/date_time.h"
#include "util/form_encoding.h"
#include "util/json.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace pelmora::testing {

class FakeGoogleDrive {
public:
    struct Revision {
        QString id;
        QByteArray content;
        bool keepForever = false;
        /// Drive has let go of the content: empty answers until the revision is kept (a stand-in for content
        /// Drive is about to drop), or, when `purged`, gone for good.
        bool contentHeld = true;
        bool purged = false;
    };
    struct File {
        QString id;
        QString name;
        QString mimeType;
        QStringList parents;
        QMap<QString, QString> appProperties;
        bool trashed = false;
        qint64 version = 1;
        DateTime createdTime;
        QList<Revision> revisions;
        /// The size the listing gives instead of the content's, for a file too large to hold in a test.
        std::optional<qint64> listedSize;
        bool isFolder() const { return mimeType == QStringLiteral("application/vnd.google-apps.folder"); }
    };

    // Error bodies as Drive's "Resolve errors" page shows them.
    static QByteArray errorBody(
        int code, const QString& reason, const QString& message, const QString& domain = QStringLiteral("global"))
    {
        Json error = Json::object();
        error["errors"] = Json::array({ Json::object(
            { { "domain", toStd(domain) }, { "reason", toStd(reason) }, { "message", toStd(message) } }) });
        error["code"] = code;
        error["message"] = toStd(message);
        return QByteArray::fromStdString(Json::object({ { "error", error } }).dump());
    }
    static Behaviour invalidCredentials()
    {
        return Behaviour::reply(401, errorBody(401, QStringLiteral("authError"), QStringLiteral("Invalid Credentials")),
            { { "Content-Type", "application/json; charset=UTF-8" },
                { "WWW-Authenticate", "Bearer realm=\"https://accounts.google.com/\"" } });
    }
    static Behaviour rateLimitExceeded()
    {
        return json(403,
            errorBody(403, QStringLiteral("rateLimitExceeded"), QStringLiteral("Rate Limit Exceeded"),
                QStringLiteral("usageLimits")));
    }
    static Behaviour storageQuotaExceeded()
    {
        return json(403,
            errorBody(403, QStringLiteral("storageQuotaExceeded"),
                QStringLiteral("The user's Drive storage quota has been exceeded.")));
    }
    static Behaviour notFound(const QString& id)
    {
        return json(404, errorBody(404, QStringLiteral("notFound"), QStringLiteral("File not found: %1.").arg(id)));
    }
    static Behaviour invalidQuery(const QString& what)
    {
        return json(400, errorBody(400, QStringLiteral("invalid"), QStringLiteral("Invalid Value: ") + what));
    }
    static Behaviour json(int status, QByteArray body)
    {
        return Behaviour::reply(status, std::move(body), { { "Content-Type", "application/json; charset=UTF-8" } });
    }
    static Behaviour json(int status, const Json& body) { return json(status, QByteArray::fromStdString(body.dump())); }

    FakeGoogleDrive()
    {
        server.handlerOfWholeRequests([this](const ReceivedRequest& r) { return answer(r); });
    }

    QUrl url() const { return server.url(QStringLiteral("/")); }

    /// Adds a file as if another client had made it, with one revision holding `content`.
    File& addFile(const QString& name, const QByteArray& content, QMap<QString, QString> properties,
        const QString& mimeType = QStringLiteral("application/octet-stream"),
        QStringList parents = { QStringLiteral("root") })
    {
        File f;
        f.id = nextId();
        f.name = name;
        f.mimeType = mimeType;
        f.parents = std::move(parents);
        f.appProperties = std::move(properties);
        f.createdTime = nextTime();
        if (!f.isFolder())
            f.revisions.push_back(Revision { nextRevisionId(), content });
        order.push_back(f.id);
        return files[f.id] = f;
    }
    File* file(const QString& id) { return files.contains(id) ? &files[id] : nullptr; }
    /// The sync files (marked, not trashed) in the order they were made.
    QList<File*> marked(const QString& value)
    {
        QList<File*> out;
        for (const QString& id : order) {
            File& f = files[id];
            if (f.appProperties.value(QStringLiteral("pelmora")) == value && !f.trashed)
                out.push_back(&f);
        }
        return out;
    }

    /// Takes the head revision of the file back out, as if that write had not arrived yet; it lands just
    /// before the next write to the file, so that the next writer crosses it.
    void holdBackLastWrite(const QString& id)
    {
        File& f = files[id];
        held = f.revisions.takeLast();
        heldFor = id;
        f.version -= 1;
    }

    LoopbackServer server;
    QMap<QString, File> files;
    QStringList order;
    /// Tokens Drive refuses with 401 (an expired or revoked token); every other token is accepted.
    QSet<QString> refusedTokens;
    /// Every bearer token the server saw, in order.
    QStringList tokensSeen;
    /// Revisions per page of revisions.list (Drive's own default is far larger).
    int revisionPageSize = 200;
    /// Asked first for every request; an answer given here is sent instead of Drive's own.
    std::function<std::optional<Behaviour>(const ReceivedRequest&)> intercept;

private:
    QString nextId() { return QStringLiteral("1Fk%1dRvQ").arg(++m_ids, 4, 10, QLatin1Char('0')); }
    QString nextRevisionId() { return QStringLiteral("0B7rev%1").arg(++m_revisions); }
    DateTime nextTime() { return DateTime::utc(2026, 12, 1, 9, 0, 0).add(std::chrono::seconds(++m_clock)); }

    static QString paramOf(const TextPairs& query, const QString& name)
    {
        for (const auto& [k, v] : query) {
            if (k == name)
                return v;
        }
        return {};
    }
    static bool hasParam(const TextPairs& query, const QString& name)
    {
        for (const auto& pair : query) {
            if (pair.first == name)
                return true;
        }
        return false;
    }

    Json describe(const File& f, const QString& fields) const
    {
        QString list = fields;
        if (list.startsWith(QStringLiteral("files(")) && list.endsWith(u')'))
            list = list.mid(6, list.size() - 7);
        Json full = Json::object();
        full["kind"] = "drive#file";
        full["id"] = toStd(f.id);
        full["name"] = toStd(f.name);
        full["mimeType"] = toStd(f.mimeType);
        full["trashed"] = f.trashed;
        full["version"] = std::to_string(f.version);
        full["createdTime"] = toStd(f.createdTime.toTimestamp());
        if (!f.isFolder()) {
            full["headRevisionId"] = toStd(f.revisions.last().id);
            full["size"] = std::to_string(f.listedSize.value_or(f.revisions.last().content.size()));
        }
        if (list.isEmpty())
            return full;
        Json out = Json::object();
        for (const QString& field : list.split(u',')) {
            if (full.contains(toStd(field)))
                out[toStd(field)] = full[toStd(field)];
        }
        return out;
    }

    // The terms this system sends, joined by "and"; anything else is refused as Drive refuses a bad query.
    std::optional<std::function<bool(const File&)>> parseQuery(QString q) const
    {
        QList<std::function<bool(const File&)>> terms;
        static const QRegularExpression property(
            QStringLiteral(R"(appProperties has \{ key='([^']*)' and value='([^']*)' \})"));
        for (auto m = property.match(q); m.hasMatch(); m = property.match(q)) {
            const QString key = m.captured(1), value = m.captured(2);
            terms.push_back([key, value](const File& f) {
                return f.appProperties.value(key) == value && f.appProperties.contains(key);
            });
            q.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("TRUE"));
        }
        static const QRegularExpression text(QStringLiteral(R"(^(mimeType|name)\s*=\s*'((?:[^'\\]|\\.)*)'$)"));
        for (const QString& raw : q.split(QStringLiteral(" and "))) {
            const QString term = raw.trimmed();
            if (term == u"TRUE")
                continue;
            if (term == u"trashed=false" || term == u"trashed = false") {
                terms.push_back([](const File& f) { return !f.trashed; });
                continue;
            }
            const auto m = text.match(term);
            if (!m.hasMatch())
                return std::nullopt;
            QString value = m.captured(2);
            value.replace(QStringLiteral("\\'"), QStringLiteral("'"));
            value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            const bool isName = m.captured(1) == u"name";
            terms.push_back([isName, value](const File& f) { return (isName ? f.name : f.mimeType) == value; });
        }
        return [terms](const File& f) {
            for (const auto& t : terms) {
                if (!t(f))
                    return false;
            }
            return true;
        };
    }

    Behaviour answer(const ReceivedRequest& r)
    {
        if (intercept) {
            if (auto own = intercept(r))
                return *own;
        }
        const QByteArray auth = r.header("authorization");
        if (!auth.startsWith("Bearer "))
            return invalidCredentials();
        const QString token = QString::fromUtf8(auth.mid(7));
        tokensSeen.push_back(token);
        if (refusedTokens.contains(token))
            return invalidCredentials();

        const QByteArray target = r.target;
        const qsizetype q = target.indexOf('?');
        const QString path = QString::fromUtf8(q < 0 ? target : target.left(q));
        const TextPairs query = q < 0 ? TextPairs {} : decodeForm(QString::fromUtf8(target.mid(q + 1)));
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);

        if (r.method == "POST" && path == u"/upload/drive/v3/files")
            return createByUpload(r, query);
        if (r.method == "PATCH" && parts.size() == 5 && parts.mid(0, 4).join(u'/') == u"upload/drive/v3/files")
            return updateMedia(r, query, parts[4]);
        if (parts.size() < 3 || parts.mid(0, 3).join(u'/') != u"drive/v3/files")
            return notFound(path);
        if (parts.size() == 3 && r.method == "GET")
            return list(query);
        if (parts.size() == 3 && r.method == "POST")
            return createMetadata(r, query);
        File* f = file(parts[3]);
        if (!f)
            return notFound(parts.value(3));
        if (parts.size() == 4 && r.method == "GET") {
            if (paramOf(query, QStringLiteral("alt")) == u"media")
                return Behaviour::reply(200, f->revisions.isEmpty() ? QByteArray() : f->revisions.last().content,
                    { { "Content-Type", "application/octet-stream" } });
            return json(200, describe(*f, paramOf(query, QStringLiteral("fields"))));
        }
        if (parts.size() == 4 && r.method == "PATCH") {
            const Json body = Json::parse(r.body.toStdString(), nullptr, false);
            if (!body.is_object())
                return invalidQuery(QStringLiteral("body"));
            if (body.contains("trashed"))
                f->trashed = body["trashed"].get<bool>();
            f->version += 1;
            return json(200, describe(*f, paramOf(query, QStringLiteral("fields"))));
        }
        if (parts.size() == 5 && parts[4] == u"revisions" && r.method == "GET")
            return revisions(*f, query);
        if (parts.size() == 6 && parts[4] == u"revisions") {
            Revision* rev = nullptr;
            for (Revision& candidate : f->revisions) {
                if (candidate.id == parts[5])
                    rev = &candidate;
            }
            if (!rev || rev->purged)
                return notFound(parts[5]);
            if (r.method == "GET" && paramOf(query, QStringLiteral("alt")) == u"media")
                return Behaviour::reply(200, rev->contentHeld || rev->keepForever ? rev->content : QByteArray(),
                    { { "Content-Type", "application/octet-stream" } });
            if (r.method == "PATCH") {
                const Json body = Json::parse(r.body.toStdString(), nullptr, false);
                if (body.is_object() && body.contains("keepForever"))
                    rev->keepForever = body["keepForever"].get<bool>();
                return json(200,
                    Json::object({ { "kind", "drive#revision" }, { "id", toStd(rev->id) },
                        { "keepForever", rev->keepForever } }));
            }
        }
        return notFound(path);
    }

    Behaviour list(const TextPairs& query)
    {
        const auto matches = parseQuery(paramOf(query, QStringLiteral("q")));
        if (!matches)
            return invalidQuery(QStringLiteral("q"));
        if (hasParam(query, QStringLiteral("orderBy")) && paramOf(query, QStringLiteral("orderBy")) != u"createdTime")
            return invalidQuery(QStringLiteral("orderBy"));
        const int pageSize
            = hasParam(query, QStringLiteral("pageSize")) ? paramOf(query, QStringLiteral("pageSize")).toInt() : 100;
        Json out = Json::array();
        for (const QString& id : order) {
            if ((*matches)(files[id]) && int(out.size()) < pageSize)
                out.push_back(describe(files[id], paramOf(query, QStringLiteral("fields"))));
        }
        return json(200, Json::object({ { "files", out } }));
    }

    Behaviour revisions(const File& f, const TextPairs& query)
    {
        const int from = paramOf(query, QStringLiteral("pageToken")).toInt();
        const int size = std::min(revisionPageSize, paramOf(query, QStringLiteral("pageSize")).toInt());
        Json list = Json::array();
        for (int i = from; i < f.revisions.size() && i < from + size; ++i)
            list.push_back(Json::object({ { "id", toStd(f.revisions[i].id) } }));
        Json out = Json::object({ { "revisions", list } });
        if (from + size < f.revisions.size())
            out["nextPageToken"] = std::to_string(from + size);
        return json(200, out);
    }

    Behaviour createMetadata(const ReceivedRequest& r, const TextPairs& query)
    {
        const Json body = Json::parse(r.body.toStdString(), nullptr, false);
        if (!body.is_object() || !r.header("content-type").startsWith("application/json"))
            return invalidQuery(QStringLiteral("body"));
        File& f = addFromMetadata(body, {});
        return json(200, describe(f, paramOf(query, QStringLiteral("fields"))));
    }

    File& addFromMetadata(const Json& body, const QByteArray& content)
    {
        QMap<QString, QString> properties;
        if (body.contains("appProperties")) {
            for (auto it = body["appProperties"].begin(); it != body["appProperties"].end(); ++it)
                properties.insert(toQString(it.key()), toQString(it.value().get<std::string>()));
        }
        QStringList parents;
        if (body.contains("parents")) {
            for (const Json& p : body["parents"])
                parents.push_back(toQString(p.get<std::string>()));
        }
        return addFile(toQString(body.value("name", std::string())), content, properties,
            toQString(body.value("mimeType", std::string("application/octet-stream"))), parents);
    }

    // multipart/related: the metadata part (JSON) first, the media part second, nothing else.
    Behaviour createByUpload(const ReceivedRequest& r, const TextPairs& query)
    {
        if (paramOf(query, QStringLiteral("uploadType")) != u"multipart")
            return invalidQuery(QStringLiteral("uploadType"));
        const QByteArray type = r.header("content-type");
        const QByteArray prefix = "multipart/related; boundary=";
        if (!type.startsWith(prefix))
            return invalidQuery(QStringLiteral("Content-Type"));
        const QByteArray boundary = type.mid(prefix.size());
        const QByteArray open = "--" + boundary + "\r\n";
        const QByteArray between = "\r\n--" + boundary + "\r\n";
        const QByteArray close = "\r\n--" + boundary + "--\r\n";
        if (!r.body.startsWith(open) || !r.body.endsWith(close))
            return invalidQuery(QStringLiteral("multipart body"));
        const QByteArray inner = r.body.mid(open.size(), r.body.size() - open.size() - close.size());
        const qsizetype split = inner.indexOf(between);
        if (split < 0)
            return invalidQuery(QStringLiteral("multipart body"));
        const QByteArray first = inner.left(split), second = inner.mid(split + between.size());
        const QByteArray jsonHead = "Content-Type: application/json; charset=UTF-8\r\n\r\n";
        const QByteArray mediaHead = "Content-Type: application/octet-stream\r\n\r\n";
        if (!first.startsWith(jsonHead) || !second.startsWith(mediaHead))
            return invalidQuery(QStringLiteral("multipart part"));
        const Json metadata = Json::parse(first.mid(jsonHead.size()).toStdString(), nullptr, false);
        if (!metadata.is_object())
            return invalidQuery(QStringLiteral("metadata"));
        for (const Json& p : metadata.value("parents", Json::array())) {
            const QString parentId = toQString(p.get<std::string>());
            if (parentId != u"root" && !files.contains(parentId))
                return notFound(parentId);
        }
        if (intoFullDrive)
            return storageQuotaExceeded();
        File& f = addFromMetadata(metadata, second.mid(mediaHead.size()));
        return json(200, describe(f, paramOf(query, QStringLiteral("fields"))));
    }

    Behaviour updateMedia(const ReceivedRequest& r, const TextPairs& query, const QString& id)
    {
        if (paramOf(query, QStringLiteral("uploadType")) != u"media")
            return invalidQuery(QStringLiteral("uploadType"));
        File* f = file(id);
        if (!f)
            return notFound(id);
        if (intoFullDrive)
            return storageQuotaExceeded();
        if (held && heldFor == id) {
            f->revisions.push_back(*held);
            f->version += 1;
            held.reset();
        }
        f->revisions.push_back(Revision { nextRevisionId(), r.body });
        f->version += 1;
        return json(200, describe(*f, paramOf(query, QStringLiteral("fields"))));
    }

public:
    /// Every upload is refused as Drive refuses one when the person's storage is full.
    bool intoFullDrive = false;

private:
    std::optional<Revision> held;
    QString heldFor;
    int m_ids = 0;
    int m_revisions = 0;
    int m_clock = 0;
};

} // namespace pelmora::testing
