#pragma once

#include "loopback_server.h"
#include "sync/webdav_sync_backend.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pelmora::testing {

/// An in-memory WebDAV server after RFC 4918 and RFC 7232: GET, PUT, MKCOL and DELETE of files in folders,
/// Basic authentication (any of `users`, with the one password), If-Match by strong comparison and
/// If-None-Match "*". `before` may answer a request in the server's place (a refusal, a full storage),
/// leaving the stored files as they are.
class DavFake {
public:
    enum class Tags { strong, weak, none };

    DavFake()
    {
        m_folders.insert(QByteArrayLiteral("/"));
        m_server.handlerOfWholeRequests([this](const ReceivedRequest& r) { return answer(r); });
    }

    QString url(const QString& folder) const { return m_server.url(u'/' + folder).toString(); }
    static QString user() { return QStringLiteral("alice"); }
    static QString password() { return QStringLiteral("app-secret"); }
    std::shared_ptr<WebDavSyncBackend> backend(
        const QString& folder, std::shared_ptr<PelmoraHttp> http, std::optional<Logger> log = std::nullopt) const
    {
        return std::make_shared<WebDavSyncBackend>(url(folder), std::move(http), password(), user(), std::move(log));
    }

    Tags tags = Tags::strong;
    QStringList users { user() };
    std::function<std::optional<Behaviour>(const ReceivedRequest&)> before;

    void addFolder(const QByteArray& path) { m_folders.insert(path); }
    std::optional<QByteArray> file(const QByteArray& path) const
    {
        const auto it = m_files.constFind(path);
        return it == m_files.cend() ? std::nullopt : std::optional<QByteArray>(it->bytes);
    }
    QList<QByteArray> filePaths() const { return m_files.keys(); }
    const QList<ReceivedRequest>& requests() const { return m_server.requests(); }
    LoopbackServer& server() { return m_server; }

private:
    struct Stored {
        QByteArray bytes;
        int serial = 0;
    };

    QByteArray tagOf(const Stored& s) const
    {
        const QByteArray strong = "\"v" + QByteArray::number(s.serial) + '"';
        return tags == Tags::weak ? "W/" + strong : strong;
    }

    QList<std::pair<QByteArray, QByteArray>> tagHeaders(const Stored& s) const
    {
        if (tags == Tags::none)
            return {};
        return { { QByteArrayLiteral("ETag"), tagOf(s) } };
    }

    static QByteArray parentOf(const QByteArray& path)
    {
        QByteArray p = path;
        if (p.endsWith('/'))
            p.chop(1);
        return p.left(p.lastIndexOf('/') + 1);
    }

    Behaviour answer(const ReceivedRequest& r)
    {
        if (before) {
            if (auto b = before(r))
                return *b;
        }
        const auto admitted = [&] {
            for (const QString& name : users) {
                if (r.header("authorization") == "Basic " + (name + u':' + password()).toUtf8().toBase64())
                    return true;
            }
            return false;
        };
        if (!admitted())
            return Behaviour::reply(401, "Unauthorized", { { "WWW-Authenticate", "Basic realm=\"files\"" } });
        const QByteArray path = QByteArray::fromPercentEncoding(r.target.split('?').first());
        if (r.method == "GET") {
            const auto it = m_files.constFind(path);
            if (it == m_files.cend())
                return Behaviour::reply(404, "Not Found");
            return Behaviour::reply(200, it->bytes, tagHeaders(*it));
        }
        if (r.method == "MKCOL") {
            const QByteArray folder = path.endsWith('/') ? path : path + '/';
            if (m_folders.contains(folder) || m_files.contains(path))
                return Behaviour::reply(405, "Method Not Allowed");
            if (!m_folders.contains(parentOf(folder)))
                return Behaviour::reply(409, "Conflict");
            m_folders.insert(folder);
            return Behaviour::reply(201, "Created");
        }
        if (r.method == "DELETE") {
            return Behaviour::reply(m_files.remove(path) > 0 ? 204 : 404);
        }
        if (r.method == "PUT") {
            if (!m_folders.contains(parentOf(path)))
                return Behaviour::reply(409, "Conflict");
            const auto it = m_files.constFind(path);
            const bool exists = it != m_files.cend();
            const QByteArray ifMatch = r.header("if-match");
            const QByteArray ifNoneMatch = r.header("if-none-match");
            bool holds = true;
            if (!ifMatch.isEmpty()) {
                const bool strong = tags == Tags::strong;
                holds = exists && (ifMatch == "*" || (strong && ifMatch == tagOf(*it)));
            }
            if (holds && ifNoneMatch == "*")
                holds = !exists;
            if (!holds)
                return Behaviour::reply(412, "Precondition Failed");
            Stored s { r.body, ++m_serial };
            m_files.insert(path, s);
            return Behaviour::reply(exists ? 204 : 201, {}, tagHeaders(s));
        }
        return Behaviour::reply(405, "Method Not Allowed");
    }

    LoopbackServer m_server;
    QMap<QByteArray, Stored> m_files;
    QSet<QByteArray> m_folders;
    int m_serial = 0;
};

} // namespace pelmora::testing
