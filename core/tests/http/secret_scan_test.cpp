// A failing publish leaves texts behind: exception texts, the publish error (stored and shown), the log.
// Here servers answer, refuse and break with secrets in every place a network puts them, and every text
// left behind is scanned for them.

#include "http/http_errors.h"
#include "http/network_transport.h"
#include "http/pelmora_http.h"
#include "model/publish_result.h"
#include "util/completion.h"

#include "loopback_server.h"
#include "manual_clock.h"
#include "scripted_transport.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pelmora {
namespace {

using testing::Behaviour;
using testing::LoopbackServer;
using testing::waitForTask;

// Every secret of the placements carries this mark, so that one scan finds any of them, or a piece.
constexpr auto mark = u"sekrit";

/// Pauses between attempts end at once; the time limits never fire (a loopback answer beats them). The
/// limits still pending are ended when the test ends.
class PausesOnly {
public:
    Delay delay() const
    {
        return [pending = m_pending](std::chrono::milliseconds d) -> QCoro::Task<void> {
            if (d <= PelmoraHttp::longestHonouredWait)
                co_return;
            auto done = std::make_shared<Completion>();
            pending->push_back(done);
            co_await done->wait();
        };
    }
    void flush()
    {
        for (auto& c : *m_pending)
            c->complete();
        m_pending->clear();
    }

private:
    std::shared_ptr<std::vector<std::shared_ptr<Completion>>> m_pending
        = std::make_shared<std::vector<std::shared_ptr<Completion>>>();
};

/// Everything a failed call leaves for someone to read or store.
QStringList leftBehind(const std::exception_ptr& error)
{
    QStringList texts { errorText(error), transportMessage(error), transportDetails(error), exceptionMessage(error) };
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure& e) {
        texts << QString::fromUtf8(e.what()) << e.toString();
        const PublishError p = e.toPublishError(QStringLiteral("Mastodon"));
        const AdapterException thrown(p);
        texts << p.message << p.raw.value_or(QString()) << p.toString() << toQString(p.toJson().dump())
              << thrown.message() << QString::fromUtf8(thrown.what()) << thrown.error().message
              << thrown.error().raw.value_or(QString()) << toQString(PublishResult::failure(p).toJson().dump());
    } catch (const ConnectionFailed& e) {
        texts << QString::fromUtf8(e.what()) << e.message() << e.details();
    } catch (const std::exception& e) {
        texts << QString::fromUtf8(e.what());
    }
    return texts;
}

struct SecretScan : ::testing::Test {
    PausesOnly time;
    testing::ManualClock clock { DateTime::utc(2026, 12, 16, 12) };
    std::vector<LogRecord> logs;

    std::shared_ptr<PelmoraHttp> client(std::shared_ptr<HttpTransport> transport = std::make_shared<NetworkTransport>())
    {
        return std::make_shared<PelmoraHttp>(HttpClientSetup { std::move(transport), time.delay(), clock.clock(),
            Logger(QStringLiteral("http"), [this](const LogRecord& r) { logs.push_back(r); }) });
    }

    /// Runs the call, which must fail, and gives the error with every text it left behind.
    std::pair<std::exception_ptr, QStringList> failing(QCoro::Task<PelmoraResponse>&& call)
    {
        std::exception_ptr error;
        try {
            waitForTask(std::move(call));
        } catch (...) {
            error = std::current_exception();
        }
        QStringList texts = error ? leftBehind(error) : QStringList();
        for (const LogRecord& r : logs)
            texts << r.message << r.errorText();
        return { error, texts };
    }

    static void expectClean(const QStringList& texts)
    {
        for (const QString& text : texts)
            EXPECT_FALSE(text.contains(mark, Qt::CaseInsensitive)) << "leaked: " << text.toStdString();
    }

    void TearDown() override
    {
        time.flush();
        testing::drainEvents();
    }
};

TEST_F(SecretScan, ErrorAnswersLeaveNoSecretBehind)
{
    const QByteArray longBody = QByteArray(590, 'x') + R"( "refresh_token":"sekrit-b7-crosses-the-cut")";
    struct Placement {
        const char* what;
        const char* method;
        const char* target; // path and query
        Behaviour answer;
        const char* message; // the publish error's sentence, which stays useful
    };
    const Placement placements[] = {
        { "a rejected field echoed as JSON, token in the query", "POST", "/api/v1/statuses?access_token=sekrit-q1",
            Behaviour::reply(422, R"({"error":"Validation failed","access_token":"sekrit-b1","status":"hi"})"),
            "Mastodon: HTTP 422 from 127.0.0.1/api/v1/statuses" },
        { "an OAuth refusal, token and proof in the query", "GET",
            "/v19.0/me/feed?access_token=sekrit-q2&appsecret_proof=sekrit-q3",
            Behaviour::reply(
                400, R"({"error":{"message":"Invalid OAuth access token","type":"OAuthException","code":190}})"),
            "Mastodon: HTTP 400 from 127.0.0.1/v19.0/me/feed" },
        { "a bot token in the path", "POST", "/bot123456:sekrit-p1/sendMessage",
            Behaviour::reply(401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})"),
            "Mastodon: HTTP 401 from 127.0.0.1/…/sendMessage" },
        { "a webhook token in the path", "POST", "/api/webhooks/123/sekrit-p2-abcdefghijklmnop",
            Behaviour::reply(404, "Unknown Webhook"), "Mastodon: HTTP 404 from 127.0.0.1/api/webhooks/123/…" },
        { "the sent form echoed as text", "POST", "/oauth/token",
            Behaviour::reply(403, "grant_type=client_credentials&client_id=app&client_secret=sekrit-b2"),
            "Mastodon: HTTP 403 from 127.0.0.1/oauth/token" },
        { "the sent headers echoed", "GET", "/debug",
            Behaviour::reply(500, R"({"headers":{"Authorization":"Bearer sekrit-b3","Cookie":"sid=sekrit-b4"}})"),
            "Mastodon: HTTP 500 from 127.0.0.1/debug" },
        { "an error page quoting the address", "GET", "/v1/x?api_key=sekrit-q4",
            Behaviour::reply(404,
                "<html><p>Nothing at https://api.example.com/v1/x?api_key=sekrit-b5</p>\n"
                "<pre>Authorization: Bearer sekrit-b8</pre></html>"),
            "Mastodon: HTTP 404 from 127.0.0.1/v1/x" },
        { "a web token in prose", "POST", "/token",
            Behaviour::reply(401, "invalid id token eyJhbGciOiJub25lIn0.sekrit-b6-payload.c2ln"),
            "Mastodon: HTTP 401 from 127.0.0.1/token" },
        { "a token across the cuts at 200 and 600 characters", "POST", "/v1/media", Behaviour::reply(400, longBody),
            "Mastodon: HTTP 400 from 127.0.0.1/v1/media" },
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.what);
        logs.clear();
        LoopbackServer server;
        server.script({ p.answer });
        auto http = client();
        SendOptions options;
        if (QByteArray(p.method) == "POST")
            options.form = TextPairs { { QStringLiteral("status"), QStringLiteral("hi") } };
        const auto [error, texts]
            = failing(http->send(QString::fromLatin1(p.method), server.url(QString::fromUtf8(p.target)), options));
        ASSERT_TRUE(error);
        expectClean(texts);
        try {
            std::rethrow_exception(error);
        } catch (const HttpFailure& e) {
            // What stays: the status, the host and path, and the server's own words.
            EXPECT_EQ(e.toPublishError(QStringLiteral("Mastodon")).message.toStdString(), std::string(p.message));
            EXPECT_TRUE(e.toString().startsWith(u"HttpFailure(" + QString::number(p.answer.status) + u' '));
        }
    }
}

TEST_F(SecretScan, TheFacebookRefusalKeepsItsCodeAndSentence)
{
    LoopbackServer server;
    server.script({ Behaviour::reply(400,
        R"({"error":{"message":"Invalid OAuth access token","type":"OAuthException","code":190},"access_token":"sekrit-x"})") });
    const auto [error, texts] = failing(client()->get(server.url(QStringLiteral("/me?access_token=sekrit-y"))));
    expectClean(texts);
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure& e) {
        EXPECT_EQ(e.toPublishError().raw,
            QStringLiteral(
                R"({"error":{"message":"Invalid OAuth access token","type":"OAuthException","code":190},"access_token":"…"})"));
    }
}

TEST_F(SecretScan, BrokenConnectionsLeaveNoSecretBehind)
{
    struct Placement {
        const char* what;
        std::optional<Behaviour> behaviour; // none: nothing listens
        const char* method;
    };
    const Placement placements[] = {
        { "a refused connection", std::nullopt, "POST" },
        { "a reset in the middle of the body", Behaviour::of(Behaviour::Mode::resetMidBody, 10), "POST" },
        { "an answer cut short, retried", Behaviour::of(Behaviour::Mode::truncated), "GET" },
    };
    const QString target = QStringLiteral("/v1/media/sekrit-p3-0123456789abcdef?access_token=sekrit-q5#sekrit-f1");
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.what);
        logs.clear();
        LoopbackServer server;
        QUrl url = server.url(target);
        if (p.behaviour) {
            Behaviour b = *p.behaviour;
            b.status = 200;
            b.body = "{\"access_token\":\"sekrit-b9\",\"more\":\"" + QByteArray(200, 'x') + "\"}";
            server.script({ b });
        } else {
            url.setPort(LoopbackServer::closedPort());
        }
        url.setUserInfo(QStringLiteral("ann:sekrit-u1"));
        SendOptions options;
        if (QByteArray(p.method) == "POST")
            options.bytes = QByteArray(4096, 'b');
        const auto [error, texts] = failing(client()->send(QString::fromLatin1(p.method), url, options));
        ASSERT_TRUE(error);
        EXPECT_TRUE(isTransportError(error));
        expectClean(texts);
        EXPECT_EQ(transportMessage(error),
            p.behaviour
                ? QStringLiteral("The connection to 127.0.0.1 failed.")
                : QStringLiteral("Nothing answers at 127.0.0.1:%1: the connection was refused.").arg(url.port()));
    }
}

// The platform's texts quote whole addresses ("Error transferring <address> - server replied: ..."): the
// transport failure holds them redacted from the start, and so does everything made from it.
TEST_F(SecretScan, PlatformTextsQuotingTheAddress)
{
    const char* texts[] = {
        ("Error transferring https://api.example.com/v1/statuses?access_token=sekrit-t1 - server replied: Service "
         "Unavailable"),
        "Connection to https://ann:sekrit-t2@dav.example.org/remote.php/dav/files/ann closed",
        "SSL handshake failed for api.telegram.org/bot42:sekrit-t3/getMe",
        "Proxy denied: Proxy-Authorization: Basic sekrit-t4-cHc6",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        logs.clear();
        const TransportException direct(TransportErrorKind::remoteClosed, QString::fromUtf8(text));
        EXPECT_FALSE(direct.message().contains(mark)) << direct.message().toStdString();
        auto transport = std::make_shared<testing::ScriptedTransport>([text](const TransportRequest&, int) {
            testing::ScriptedTransport::Step step;
            step.failure = TransportErrorKind::remoteClosed;
            step.failureText = QString::fromUtf8(text);
            return step;
        });
        const auto [error, left]
            = failing(client(transport)->get(QUrl(QStringLiteral("https://api.example.com/v1/x?token=sekrit-t5"))));
        ASSERT_TRUE(error);
        expectClean(left);
        expectClean({ direct.message(), QString::fromUtf8(direct.what()) });
        // Retried twice and given up: three warnings, each naming the host.
        int warnings = 0;
        for (const LogRecord& r : logs)
            warnings += r.level == LogLevel::warn && r.message.startsWith(u"Network error calling api.example.com (");
        EXPECT_EQ(warnings, 3);
    }
    // The kept text still says what happened.
    EXPECT_EQ(TransportException(TransportErrorKind::remoteClosed, QString::fromUtf8(texts[0])).message(),
        QStringLiteral(
            "Error transferring https://api.example.com/v1/statuses?… - server replied: Service Unavailable"));
}

} // namespace
} // namespace pelmora
