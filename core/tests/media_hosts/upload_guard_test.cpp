#include "media_hosts/upload_guard.h"
#include "util/html_entities.h"
#include "util/redaction.h"

#include "http_fixture.h"
#include "printing.h"

#include <QTimer>

using namespace pelmora;
using namespace pelmora::testing;
using namespace Qt::StringLiterals;

namespace {

PelmoraResponse answer(int status, QByteArray body)
{
    PelmoraResponse r;
    r.statusCode = status;
    r.bodyBytes = std::move(body);
    return r;
}

class UploadGuard : public HttpTest {
protected:
    HostCall postTo(QUrl url)
    {
        auto client = http;
        return [client, url]() -> QCoro::Task<PelmoraResponse> {
            SendOptions o;
            o.throwOnError = false;
            o.bytes = QByteArrayLiteral("file");
            co_return co_await client->send(QStringLiteral("POST"), url, o);
        };
    }
    Logger log()
    {
        return Logger(QStringLiteral("media.test"), [this](const LogRecord& r) { hostLogs.push_back(r); });
    }
    QStringList hostWarnings() const
    {
        QStringList out;
        for (const auto& r : hostLogs)
            if (r.level == LogLevel::warn)
                out << r.message;
        return out;
    }
    std::vector<LogRecord> hostLogs;
};

} // namespace

TEST_F(UploadGuard, ATransientAnswerGetsOneMoreAttemptAfterThreeSeconds)
{
    LoopbackServer server;
    server.script({ Behaviour::reply(500, "busy"), Behaviour::reply(200, "https://files.test/a.jpg") });
    const auto response = waitForTask(guardedUpload(QStringLiteral("catbox"), QStringLiteral("reach 127.0.0.1"),
        postTo(server.url(QStringLiteral("/api"))), http->cancellation(), log(), time.delay()));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(hostWarnings(), QStringList { u"HTTP 500 from 127.0.0.1; trying once more in 3s"_s });
    EXPECT_NE(std::find(time.waits().begin(), time.waits().end(), std::chrono::milliseconds(3000)), time.waits().end());
}

TEST_F(UploadGuard, StatusesThatWillNotHealComeBackAtOnce)
{
    for (const int status : { 501, 505, 507, 413 }) {
        LoopbackServer server;
        server.script({ Behaviour::reply(status), Behaviour::reply(200) });
        const auto response = waitForTask(guardedUpload(QStringLiteral("catbox"), QStringLiteral("reach 127.0.0.1"),
            postTo(server.url()), http->cancellation(), log(), time.delay()));
        EXPECT_EQ(response.statusCode, status);
        EXPECT_EQ(server.requests().size(), 1) << status;
    }
    EXPECT_TRUE(hostWarnings().isEmpty());
}

TEST_F(UploadGuard, TwoLostConnectionsSayTriedTwice)
{
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/api").arg(LoopbackServer::closedPort()));
    try {
        waitForTask(guardedUpload(QStringLiteral("catbox"), QStringLiteral("reach 127.0.0.1"), postTo(closed),
            http->cancellation(), log(), time.delay()));
        FAIL() << "no failure";
    } catch (const MediaHostException& e) {
        EXPECT_TRUE(e.transient());
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not reach 127.0.0.1: "))) << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith(QStringLiteral(" (tried twice). Check your internet connection, then try "
                                                        "again later or choose another media host in Settings.")))
            << e.message().toStdString();
        EXPECT_TRUE(e.detail().has_value());
    }
    EXPECT_EQ(hostWarnings().size(), 1);
}

TEST_F(UploadGuard, ACancelledRunEndsTheWaitAndSendsNothingMore)
{
    time.endWaitsUpTo(std::chrono::milliseconds(0));
    LoopbackServer server;
    server.script({ Behaviour::reply(500), Behaviour::reply(200) });
    auto signal = std::make_shared<CancellationSignal>();
    server.whenReceived([signal](const ReceivedRequest&) {
        QTimer::singleShot(50, QCoreApplication::instance(), [signal] { signal->cancel(); });
    });
    EXPECT_THROW(waitForTask(guardedUpload(QStringLiteral("catbox"), QStringLiteral("reach 127.0.0.1"),
                     postTo(server.url()), signal, log(), time.delay())),
        OperationCancelledException);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(UploadGuard, AnErrorAnswerThrownByTheClientIsJudgedLikeAnAnswer)
{
    LoopbackServer server;
    server.script({ Behaviour::reply(404, "gone") });
    auto client = http;
    const QUrl url = server.url();
    const auto response = waitForTask(guardedCall(QStringLiteral("s3"), QStringLiteral("reach 127.0.0.1"),
        [client, url]() -> QCoro::Task<PelmoraResponse> { co_return co_await client->get(url); }));
    EXPECT_EQ(response.statusCode, 404);
}

TEST(HostHttpFailure, SentencesNameTheServiceTheStepAndWhetherRetryingHelps)
{
    struct Case {
        int status;
        QByteArray body;
        QString sentence;
    };
    const QList<Case> cases {
        { 503, "<!DOCTYPE html><html><head><title>503 Service Temporarily Unavailable</title></head></html>",
            u"Catbox couldn't store the file: its server answered HTTP 503 (Service Temporarily Unavailable). This is "
            u"a "
            u"problem on Catbox's side; try again later or choose another media host in Settings."_s },
        { 404, "<html><body>nothing here</body></html>",
            u"Catbox refused to store the file: it answered HTTP 404 (Not Found). Trying again unchanged won't help; "
            u"check the file's type and size and the media host settings."_s },
        { 404, "<html><head><title>Error 404 - Not Found</title></head></html>",
            u"Catbox refused to store the file: it answered HTTP 404 (Not Found). Trying again unchanged won't help; "
            u"check the file's type and size and the media host settings."_s },
        { 413, "File too big.",
            u"Catbox refused to store the file: it answered HTTP 413 (Content Too Large): File too big. "
            u"The file is too large for Catbox."_s },
        { 429, "",
            u"Catbox refused to store the file: it answered HTTP 429 (Too Many Requests). Catbox is limiting "
            u"uploads right now; wait a few minutes before trying again."_s },
        { 302, "", u"Catbox couldn't store the file: it answered HTTP 302."_s },
        { 418, "<!doctype html><p>teapot",
            u"Catbox refused to store the file: it answered HTTP 418 with an error page. "
            u"Trying again unchanged won't help; check the file's type and size and the "
            u"media host settings."_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hostHttpFailure(QStringLiteral("Catbox"), answer(c.status, c.body)), c.sentence) << c.status;
}

TEST(HostHttpFailure, ASentenceAroundAQuotedAddressIsAlreadyRedacted)
{
    // The quoted address ends where the sentence goes on: redacting the whole sentence again changes nothing.
    for (const char* body : { "Files https://cloud.example#part", "see https://cloud.example/a?token=abc", "x#" }) {
        const QString sentence = hostHttpFailure(QStringLiteral("Catbox"), answer(412, body));
        EXPECT_EQ(redactSecrets(sentence), sentence) << body;
        EXPECT_FALSE(sentence.contains(u"token=abc"_s)) << body;
    }
}

TEST(HostHttpFailure, TextHelpersReadErrorPagesCarefully)
{
    EXPECT_EQ(bodySnippet(answer(500, QByteArray(250, 'x'))), QString(200, u'x') + QChar(0x2026));
    EXPECT_EQ(bodySnippet(answer(500, "<html><p>no title")), u"an error page"_s);
    EXPECT_EQ(decodeHtmlEntities(QStringLiteral("a&#x1F600;b&#xD800;c&nbsp;d&amp;&unknown;&#65;"), u' '),
        QStringLiteral("a\U0001F600b&#xD800;c d&&unknown;A"));
    EXPECT_EQ(htmlTitle(QStringLiteral("<TITLE lang=en>\n Bad\n  &laquo;Gateway&raquo; </title>")),
        QStringLiteral("Bad \u00ABGateway\u00BB"));
    EXPECT_FALSE(looksLikeHtml(QStringLiteral("<?xml version=\"1.0\"?><Error><Code>SlowDown</Code></Error>")));
    EXPECT_TRUE(looksLikeHtml(QStringLiteral("  <?xml version=\"1.0\"?>\n<!DOCTYPE  html><html>")));
    EXPECT_TRUE(isTransientStatus(500));
    EXPECT_FALSE(isTransientStatus(507));
    EXPECT_FALSE(isTransientStatus(429));
}
