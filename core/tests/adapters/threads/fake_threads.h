#pragma once

// A fake Threads API on 127.0.0.1 shaped after its documentation, answering from the fixtures in
// tests/fixtures/threads (PELMORA_THREADS_FIXTURES). It keeps containers and posts as Threads does: a
// container is made, read until it is ready, then published; a media container's address is fetched from
// the media host as Meta would fetch it.

#include "../adapter_fixture.h"
#include "util/form_encoding.h"

#include <QStringList>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace pelmora::testing {

/// The fields of a form body.
inline std::map<QString, QString> formOf(const QByteArray& body)
{
    std::map<QString, QString> out;
    for (const auto& [key, value] : decodeForm(QString::fromLatin1(body)))
        out[key] = value;
    return out;
}

/// An HTTP/1.0 GET over a blocking socket, as Meta's servers fetch a media address: the status and the body.
/// The peer is another process, so blocking here does not stall it.
inline std::pair<int, QByteArray> fetchBlocking(const QUrl& url)
{
    QTcpSocket socket;
    socket.connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    if (!socket.waitForConnected(10000))
        return { 0, {} };
    socket.write(
        "GET " + url.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.0\r\nHost: " + url.host().toLatin1() + "\r\n\r\n");
    QByteArray data;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        data += socket.readAll();
    data += socket.readAll();
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return { 0, {} };
    const QList<QByteArray> statusLine = data.left(data.indexOf("\r\n")).split(' ');
    return { statusLine.size() >= 2 ? statusLine[1].toInt() : 0, data.mid(headEnd + 4) };
}

class FakeThreads : public FakeNetwork<FakeThreads> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_THREADS_FIXTURES, jsonUtf8, "", methodThenPath };

    struct Container {
        QString id;
        std::map<QString, QString> params;
        /// The statuses its reads answer in turn (the last repeats).
        QStringList statuses { QStringLiteral("FINISHED") };
        std::optional<QString> error;
        int reads = 0;
        bool published = false;
    };
    struct Post {
        QString id;
        QString container;
    };

    explicit FakeThreads(LoopbackServer& server)
        : FakeNetwork(server)
    {
        m_server.handlerOfWholeRequests([this](const ReceivedRequest& r) { return answer(r); });
    }

    QString userId = QStringLiteral("17841400000000001");
    QString validToken = QStringLiteral("threads-long-1");
    /// What debug_token says, in Unix seconds: issued a day before the tests' clock starts (2026-03-01 12:00),
    /// ending 59 days after it, data access 89 days after.
    qint64 tokenIssued = 1772280000;
    qint64 tokenEnds = 1777464000;
    qint64 dataAccessEnds = 1780056000;
    /// How a new container's reads go, by its media type; none: FINISHED at once.
    std::map<QString, QStringList> statusesFor;
    /// The answer of the publish with this number (1 for the first), instead of publishing.
    std::map<int, Behaviour> publishFaults;
    /// Media fetched from the host, by address.
    std::map<QString, QByteArray> fetched;
    std::vector<Container> containers;
    std::vector<Post> posts;
    int publishCalls = 0;

    Behaviour error(const QString& name, int status, Headers headers = {}) const
    {
        return fixture(QStringLiteral("errors_") + name + QStringLiteral(".json"), status, {}, std::move(headers));
    }

    const Container* container(const QString& id) const
    {
        for (const auto& c : containers)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    /// The parameters of the container behind each published post, in order.
    std::vector<std::map<QString, QString>> published() const
    {
        std::vector<std::map<QString, QString>> out;
        for (const auto& p : posts)
            out.push_back(container(p.container)->params);
        return out;
    }

private:
    static QString query(const ReceivedRequest& r, const char* key)
    {
        const qsizetype q = r.target.indexOf('?');
        if (q < 0)
            return {};
        return formOf(r.target.mid(q + 1))[QString::fromLatin1(key)];
    }

    Behaviour answer(const ReceivedRequest& r)
    {
        if (auto scriptedAnswer = scripted(r))
            return *scriptedAnswer;
        const QByteArray path = pathOf(r);
        const auto form = formOf(r.body);
        const QString token = r.method == "POST"
            ? form.count(QStringLiteral("access_token")) ? form.at(QStringLiteral("access_token")) : QString()
            : query(r, "access_token");
        if (path == "/access_token" || path == "/refresh_access_token")
            return tokenAnswer(r, path, token);
        if (token != validToken)
            return error(QStringLiteral("invalid-oauth-access-token"), 400);
        const QByteArray prefix = "/v1.0/";
        if (!path.startsWith(prefix))
            return Behaviour::reply(404);
        const QString rest = QString::fromUtf8(path.mid(prefix.size()));
        if (rest == u"me")
            return fixture(QStringLiteral("profiles_retrieve-a-profile.json"), 200, { { "id", userId.toUtf8() } });
        if (rest == u"debug_token")
            return fixture(QStringLiteral("debug-token_inspect-a-token.json"), 200,
                { { "data_access", QByteArray::number(dataAccessEnds) }, { "expires", QByteArray::number(tokenEnds) },
                    { "issued", QByteArray::number(tokenIssued) }, { "user", userId.toUtf8() } });
        if (r.method == "POST" && rest == userId + QStringLiteral("/threads"))
            return createContainer(form);
        if (r.method == "POST" && rest == userId + QStringLiteral("/threads_publish"))
            return publish(form);
        if (r.method == "GET") {
            for (auto& c : containers)
                if (c.id == rest) {
                    const QString status = c.statuses[std::min<qsizetype>(c.reads++, c.statuses.size() - 1)];
                    if (c.published)
                        return fixture(QStringLiteral("troubleshooting_publishing-status.json"), 200,
                            { { "status", "PUBLISHED" }, { "id", c.id.toUtf8() } });
                    if (status == u"ERROR")
                        return fixture(QStringLiteral("troubleshooting_publishing-status_error.json"), 200,
                            { { "id", c.id.toUtf8() },
                                { "error", c.error.value_or(QStringLiteral("UNKNOWN")).toUtf8() } });
                    return fixture(QStringLiteral("troubleshooting_publishing-status.json"), 200,
                        { { "status", status.toUtf8() }, { "id", c.id.toUtf8() } });
                }
            for (const auto& p : posts)
                if (p.id == rest)
                    return fixture(QStringLiteral("media_retrieve-a-media-object.json"), 200,
                        { { "code", "C" + p.id.toUtf8() }, { "id", p.id.toUtf8() } });
        }
        return error(QStringLiteral("media-not-found"), 400);
    }

    Behaviour tokenAnswer(const ReceivedRequest& r, const QByteArray& path, const QString& token)
    {
        if (path == "/access_token" && query(r, "grant_type") == u"th_exchange_token"
            && query(r, "client_secret") == u"app-secret-1" && !token.isEmpty())
            return fixture(QStringLiteral("long-lived-tokens_get-a-long-lived-token.json"), 200,
                { { "token", validToken.toUtf8() } });
        if (path == "/refresh_access_token" && query(r, "grant_type") == u"th_refresh_token" && token == validToken) {
            validToken = QStringLiteral("threads-long-2");
            return fixture(QStringLiteral("long-lived-tokens_refresh-a-long-lived-token.json"), 200,
                { { "token", validToken.toUtf8() } });
        }
        return error(QStringLiteral("invalid-oauth-access-token"), 400);
    }

    Behaviour createContainer(const std::map<QString, QString>& form)
    {
        Container c;
        c.id = QString::number(18000000000000000LL + static_cast<qint64>(containers.size()) + 1);
        c.params = form;
        c.params.erase(QStringLiteral("access_token"));
        const QString type
            = form.count(QStringLiteral("media_type")) ? form.at(QStringLiteral("media_type")) : QString();
        if (auto it = statusesFor.find(type); it != statusesFor.end())
            c.statuses = it->second;
        for (const char* key : { "image_url", "video_url" }) {
            const auto found = form.find(QString::fromLatin1(key));
            if (found == form.end())
                continue;
            // Meta fetches the file from the public address; a host that does not serve it fails the container.
            // Only loopback addresses are fetched: a test host's made-up names count as served.
            const QUrl address(found->second);
            if (address.host() != u"127.0.0.1") {
                fetched[found->second] = QByteArray();
                continue;
            }
            const auto [status, bytes] = fetchBlocking(address);
            if (status == 200 && !bytes.isEmpty()) {
                fetched[found->second] = bytes;
            } else {
                c.statuses = { QStringLiteral("IN_PROGRESS"), QStringLiteral("ERROR") };
                c.error = type == u"VIDEO" ? QStringLiteral("FAILED_DOWNLOADING_VIDEO")
                                           : QStringLiteral("FAILED_DOWNLOADING_IMAGE");
            }
        }
        containers.push_back(c);
        return fixture(QStringLiteral("posts_create-a-media-container.json"), 200, { { "id", c.id.toUtf8() } });
    }

    Behaviour publish(const std::map<QString, QString>& form)
    {
        ++publishCalls;
        if (auto fault = publishFaults.find(publishCalls); fault != publishFaults.end())
            return fault->second;
        const auto creation = form.find(QStringLiteral("creation_id"));
        for (auto& c : containers)
            if (creation != form.end() && c.id == creation->second && !c.published) {
                c.published = true;
                const QString id = QString::number(17900000000000000LL + static_cast<qint64>(posts.size()) + 1);
                posts.push_back({ id, c.id });
                return fixture(QStringLiteral("posts_publish-a-media-container.json"), 200, { { "id", id.toUtf8() } });
            }
        return error(QStringLiteral("media-not-found"), 400);
    }
};

} // namespace pelmora::testing
