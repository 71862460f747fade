#pragma once

// A fake homeserver on 127.0.0.1 that keeps state the way the client-server API describes it (tokens,
// rooms and their members, uploaded media, events with one event per transaction id and access token),
// answering from the recorded answers in tests/fixtures/matrix, and a fixture that runs the adapter against
// it on virtual time.

#include "adapters/adapter_context.h"
#include "adapters/matrix/matrix_adapter.h"
#include "util/form_encoding.h"

#include "../adapter_fixture.h"
#include "http_fixture.h"
#include "scripted_routes.h"

#include <QSet>

#include <gtest/gtest.h>

#include <map>

// Failures show texts as texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace pelmora::testing {

/// One message the homeserver holds.
struct HeldEvent {
    QString roomId;
    QString transactionId;
    QString eventId;
    Json content;
};

class FakeHomeserver : public FakeNetwork<FakeHomeserver> {
public:
    static constexpr FakeNetworkShape shape { PELMORA_MATRIX_FIXTURES, "application/json", "", methodThenPath };

    explicit FakeHomeserver(LoopbackServer& server)
        : FakeNetwork(server)
    {
        m_server.handler([this](const ReceivedRequest& r) { return decide(r); });
        // A message's content is kept once it has arrived, whatever the answer.
        m_server.whenReceived([this](const ReceivedRequest& r) {
            if (auto it = m_contentOf.find(indexOf(r)); it != m_contentOf.end() && events[it->second].content.empty())
                events[it->second].content = bodyOf(r);
        });
        // A refresh token, and an end to the access token, only for a client that asks for one.
        m_server.reconsiderWhole([this](const ReceivedRequest& r) -> std::optional<Behaviour> {
            if (!m_ownLogins.contains(indexOf(r)))
                return std::nullopt;
            Json answer
                = Json::parse(fill(recorded(QStringLiteral("login_post-matrix-client-v3-login.json"))).toStdString());
            const Json asked = Json::parse(r.body.toStdString(), nullptr, false);
            if (!asked.is_object() || asked.value("refresh_token", Json()) != Json(true)) {
                answer.erase("refresh_token");
                answer.erase("expires_in_ms");
            }
            return json(200, QByteArray::fromStdString(answer.dump()));
        });
    }

    Behaviour fixture(const QString& name, int status = 200, Headers headers = {}) const
    {
        return json(status, fill(recorded(name)), std::move(headers));
    }
    /// In a script: the homeserver's own answer.
    static Behaviour own() { return Behaviour::reply(0); }
    static Behaviour error(int status, const QByteArray& errcode, const QByteArray& message)
    {
        return json(status, "{\"errcode\":\"" + errcode + "\",\"error\":\"" + message + "\"}");
    }

    QList<ReceivedRequest> requests() const { return m_server.requests(); }
    /// The messages of a room, in the order the homeserver took them.
    QList<HeldEvent> eventsIn(const QString& roomId) const
    {
        QList<HeldEvent> out;
        for (const auto& e : events)
            if (e.roomId == roomId)
                out.append(e);
        return out;
    }
    static Json bodyOf(const ReceivedRequest& r) { return Json::parse(r.body.toStdString()); }

    // What the homeserver knows.
    QString userId = QStringLiteral("@bot:localhost");
    QString password = QStringLiteral("correct horse battery staple");
    /// The homeserver takes the password it is sent.
    bool passwordAccepted = true;
    QString pastedToken = QStringLiteral("syt_Ym90_pastedSecretToken_0A1B2C");
    QString issuedToken = QStringLiteral("syt_Ym90_issuedSecretToken_9Z8Y7X");
    QString refreshToken = QStringLiteral("syr_Ym90_refreshSecret_5F6E");
    QSet<QString> validTokens { pastedToken };
    std::map<QString, QString> aliases { { QStringLiteral("#news:localhost"), QStringLiteral("!news:localhost") } };
    std::map<QString, QString> names { { QStringLiteral("!news:localhost"), QStringLiteral("News") } };
    QSet<QString> joined;
    QSet<QString> encrypted;
    /// Rooms the user may not post in.
    QSet<QString> readOnly;
    QList<HeldEvent> events;
    QList<QByteArray> uploads;
    /// The path the homeserver's API lives under, when not the root.
    QString pathPrefix;
    /// Transaction ids whose send the homeserver takes, then loses the connection before answering, as
    /// many times as given.
    QMap<QString, int> cutAfterTaking;

private:
    QByteArray fill(QByteArray body) const
    {
        body.replace("{{user_id}}", userId.toUtf8());
        body.replace("{{access_token}}", issuedToken.toUtf8());
        body.replace("{{refresh_token}}", refreshToken.toUtf8());
        return body;
    }
    QStringList segmentsOf(const ReceivedRequest& r) const
    {
        QStringList out;
        for (const QByteArray& s : pathOf(r).split('/'))
            if (!s.isEmpty())
                out << QUrl::fromPercentEncoding(s);
        if (!pathPrefix.isEmpty() && out.value(0) == pathPrefix)
            out.removeFirst();
        return out;
    }
    /// The Authorization header's token when the server knows it; else the refusal.
    std::optional<Behaviour> refuseToken(const ReceivedRequest& r) const
    {
        const QByteArray header = r.header("authorization");
        if (!header.startsWith("Bearer "))
            return error(401, "M_MISSING_TOKEN", "Missing access token");
        if (!validTokens.contains(QString::fromUtf8(header.mid(7))))
            return fixture(QStringLiteral("standard-error-response_m-unknown-token.json"), 401);
        return std::nullopt;
    }
    static QString tokenOf(const ReceivedRequest& r) { return QString::fromUtf8(r.header("authorization").mid(7)); }

    Behaviour decide(const ReceivedRequest& r)
    {
        if (auto answer = scripted(r); answer && answer->status != 0)
            return *answer;
        const QStringList s = segmentsOf(r);
        const QString path = s.join(u'/');
        const QByteArray& m = r.method;
        const auto notFound = [] { return error(404, "M_UNRECOGNIZED", "Unrecognized request"); };
        if (path == u".well-known/matrix/client")
            return error(404, "M_NOT_FOUND", "No .well-known");
        if (path == u"_matrix/client/versions")
            return fixture(QStringLiteral("api-versions_get-matrix-client-versions.json"));
        if (path == u"_matrix/client/v3/login" && m == "GET")
            return fixture(QStringLiteral("login_get-matrix-client-v3-login.json"));
        // The answer comes before the body is read: whether the password is right is set by the test.
        if (path == u"_matrix/client/v3/login") {
            if (!passwordAccepted)
                return error(403, "M_FORBIDDEN", "Invalid username or password");
            validTokens.insert(issuedToken);
            m_ownLogins.insert(static_cast<int>(m_server.requests().size()) - 1);
            return fixture(QStringLiteral("login_post-matrix-client-v3-login.json"));
        }
        if (path == u"_matrix/client/v3/refresh") {
            validTokens.insert(issuedToken);
            return fixture(QStringLiteral("refreshing-access-tokens_post-matrix-client-v3-refresh.json"));
        }
        if (auto refused = refuseToken(r))
            return *refused;
        if (path == u"_matrix/client/v3/account/whoami")
            return fixture(QStringLiteral("current-account-information_get-matrix-client-v3-account-whoami.json"));
        if (path == u"_matrix/client/v3/logout") {
            validTokens.remove(tokenOf(r));
            return json(200, "{}");
        }
        if (path == u"_matrix/client/v3/joined_rooms") {
            Json rooms = Json::array();
            for (const QString& id : joined)
                rooms.push_back(toStd(id));
            return json(200, QByteArray::fromStdString(Json { { "joined_rooms", rooms } }.dump()));
        }
        if (s.size() == 6 && s.mid(0, 5).join(u'/') == u"_matrix/client/v3/directory/room") {
            const auto it = aliases.find(s[5]);
            if (it == aliases.end())
                return error(404, "M_NOT_FOUND", "Room alias not found");
            return json(200,
                QByteArray::fromStdString(
                    Json { { "room_id", toStd(it->second) }, { "servers", { "localhost" } } }.dump()));
        }
        if (s.size() == 5 && s.mid(0, 4).join(u'/') == u"_matrix/client/v3/join") {
            QString id = s[4];
            if (id.startsWith(u'#')) {
                const auto it = aliases.find(id);
                if (it == aliases.end())
                    return error(404, "M_NOT_FOUND", "No known servers");
                id = it->second;
            }
            joined.insert(id);
            return json(200, QByteArray::fromStdString(Json { { "room_id", toStd(id) } }.dump()));
        }
        if (s.size() == 7 && s[3] == u"rooms" && s[5] == u"state") {
            if (s[6] == u"m.room.encryption" && encrypted.contains(s[4]))
                return json(200, "{\"algorithm\":\"m.megolm.v1.aes-sha2\"}");
            if (s[6] == u"m.room.name" && names.count(s[4]))
                return json(200, QByteArray::fromStdString(Json { { "name", toStd(names.at(s[4])) } }.dump()));
            return error(404, "M_NOT_FOUND", "Event not found.");
        }
        if (path == u"_matrix/client/v1/media/config")
            return fixture(QStringLiteral("content-repository_get-matrix-client-v1-media-config.json"));
        if (path == u"_matrix/media/v3/upload" && m == "POST") {
            uploads.append(r.target);
            return json(200, "{\"content_uri\":\"mxc://localhost/media" + QByteArray::number(uploads.size()) + "\"}");
        }
        if (s.size() == 8 && s[3] == u"rooms" && s[5] == u"send" && m == "PUT") {
            const QString room = s[4];
            if (!joined.contains(room))
                return error(403, "M_FORBIDDEN", "User not in room");
            if (readOnly.contains(room))
                return fixture(QStringLiteral("standard-error-response_m-forbidden.json"), 403);
            // One event per transaction id of one access token, as a homeserver keeps it.
            const QString key = tokenOf(r) + u' ' + s[7];
            auto it = m_byTransaction.find(key);
            if (it == m_byTransaction.end()) {
                const QString eventId = QStringLiteral("$event%1").arg(events.size() + 1);
                events.append(HeldEvent { room, s[7], eventId, Json::object() });
                it = m_byTransaction.emplace(key, eventId).first;
                m_contentOf[static_cast<int>(m_server.requests().size()) - 1] = static_cast<int>(events.size()) - 1;
            }
            if (cutAfterTaking.value(s[7]) > 0) {
                --cutAfterTaking[s[7]];
                Behaviour cut = Behaviour::of(Behaviour::Mode::truncated);
                cut.body = "{\"event_";
                return cut;
            }
            return json(200, QByteArray::fromStdString(Json { { "event_id", toStd(it->second) } }.dump()));
        }
        return notFound();
    }

    int indexOf(const ReceivedRequest& r) const
    {
        const auto all = m_server.requests();
        for (qsizetype i = all.size() - 1; i >= 0; --i)
            if (all[i].target == r.target && all[i].method == r.method)
                return static_cast<int>(i);
        return -1;
    }

    std::map<QString, QString> m_byTransaction;
    std::map<int, int> m_contentOf;
    /// Sign-ins the homeserver answers itself, by the body once it has arrived.
    QSet<int> m_ownLogins;
};

/// The adapter against the fake homeserver, on virtual time, with every log line kept.
class MatrixTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        adapter->setClock(time.clock());
        // The adapter's own waits are told apart from the HTTP client's pauses.
        adapter->setDelay([this](std::chrono::milliseconds d) {
            adapterWaits.push_back(d);
            return time.delay()(d);
        });
        adapter->setTransactionIds([this] { return QStringLiteral("txn%1").arg(++transactions); });
        readMedium = [this](const MediaAttachment& m) {
            if (unreadable.contains(m.id))
                throw std::runtime_error("FileSystemException: Cannot open file");
            // A cover carries no size of its own.
            return m.sizeBytes > 0 ? QByteArray(static_cast<qsizetype>(m.sizeBytes), 'x') : QByteArray("cover");
        };
    }

    std::shared_ptr<AdapterContext> makeContext(AdapterContextOptions options = {})
    {
        return contextFor(QStringLiteral("Matrix"), std::move(options));
    }

    QString base() const { return fake.base(); }

    /// An account connected to the room "!news:localhost" with the pasted token.
    ConnectedAccount account(QString formatting = QStringLiteral("markdown")) const
    {
        ConnectedAccount a = accountOf(QStringLiteral("matrix:@bot:localhost:!news:localhost"),
            QStringLiteral("matrix"), PlatformTier::openApi, QStringLiteral("News (@bot:localhost)"));
        Json config = Json::object();
        config["homeserver"] = toStd(base());
        config["userId"] = "@bot:localhost";
        config["roomId"] = "!news:localhost";
        config["authMethod"] = "token";
        config["formatting"] = toStd(formatting);
        a.config = config;
        return a;
    }
    SecretMap secrets() const
    {
        return { { QStringLiteral("access_token"), fake.pastedToken },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") } };
    }

    static PostVariant post(const QString& text, QStringList parts = {}, MediaList media = {})
    {
        PostVariant v = AdapterTest::post(text, std::move(parts));
        v.media = std::move(media);
        return v;
    }
    /// A file with no name of its own.
    static MediaAttachment file(const QString& id, const QString& mime, std::int64_t size = 1000)
    {
        return unnamed(media(id, mime, size));
    }

    PublishResult publish(const PostVariant& v, const ConnectedAccount& a, AdapterContextOptions options = {})
    {
        return publishThrough(*adapter, v, a, secrets(), makeContext(std::move(options)));
    }
    ConnectResult connect(const ConnectInput& input)
    {
        auto context = makeContext();
        return run(adapter->connect(PlatformTier::openApi, input, *context));
    }
    ConnectException connectFailure(const ConnectInput& input)
    {
        auto context = makeContext();
        return failure<ConnectException>(adapter->connect(PlatformTier::openApi, input, *context));
    }

    QStringList adapterWarnings() const { return logLines(LogLevel::warn); }

    std::shared_ptr<MatrixAdapter> adapter = std::make_shared<MatrixAdapter>();
    FakeHomeserver fake { server };
    int transactions = 0;
    std::vector<std::chrono::milliseconds> adapterWaits;
    QSet<QString> unreadable;
};

} // namespace pelmora::testing
