// The bridge's local server against a real HTTP client on 127.0.0.1: pairing, the job, reports, and every
// refusal an extension or another program can meet.

#include "loopback_browser.h"
#include "wait_for.h"

#include "platform/browser_bridge_protocol.h"
#include "platform/debug_console.h"
#include "platform/io_browser_bridge.h"
#include "storage/secret_store.h"
#include "util/completion.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// Drives an IoBrowserBridge over loopback HTTP and checks statuses, error texts, signals and what
// lands in the secret store. The fixture owns the store, a hand-set clock, the limits and, after
// start(), the bridge with a client aimed at its port. A typical test adjusts m_limits, calls
// start(), gets a token from pairOne(), opens a job with makeJob() and sends requests carrying
// that token and an Origin. Requests that need hand-written bytes go through a bare QTcpSocket.
// Some later tests build their own bridge on a store that holds writes back, or call the protocol
// functions directly.
const QByteArray extensionOrigin = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";
// Must differ from extensionOrigin, so that a token paired under one origin can be presented under
// the other.
const QByteArray otherExtension = "chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba";

// One answer, read out in full so that it outlives the QNetworkReply it came from. The status
// stays 0 when no HTTP answer arrived.
struct Reply {
    int status = 0;
    QByteArray body;

    // Parsing throws on a body that is not JSON, an empty one included, so this suits answers that
    // carry an object and not a 204.
    nlohmann::json json() const { return nlohmann::json::parse(body.toStdString()); }
    // Yields an empty text when the object has no "error" key, which then fails a comparison with
    // an expected message instead of throwing.
    std::string error() const { return json().value("error", std::string()); }
};

// Plays the extension's side: each call is one request whose Origin and token the test chooses
// freely, so that wrong pairs can be sent as easily as right ones.
class BridgeClient {
public:
    explicit BridgeClient(quint16 port)
        : m_port(port)
    {
        // A proxy set up on the machine must not come between the test and 127.0.0.1.
        m_manager.setProxy(QNetworkProxy::NoProxy);
    }

    // Sends one request and waits until it is finished. An empty origin or token leaves its header
    // out altogether, which is a different case from sending the header with an empty value.
    Reply call(const QByteArray& method, const QString& path, const QByteArray& body = {},
        const QByteArray& origin = extensionOrigin, const QByteArray& token = {})
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
        if (!origin.isEmpty())
            request.setRawHeader("Origin", origin);
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // The method goes out as given, so one helper serves GET and POST, with or without a body.
        QNetworkReply* reply = m_manager.sendCustomRequest(request, method, body);
        // A plain expectation, not an assertion: the helper returns a value, so it carries on and
        // a request without an answer shows up as status 0 in the caller.
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); })) << "no answer";
        Reply answer { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll() };
        // The body has been read by now; the reply itself is removed by the event loop, as Qt asks
        // for replies that may still have events under way.
        reply->deleteLater();
        return answer;
    }

    // Trades the shown code for a token. Any status but 200 fails the test here and gives an empty
    // token, which callers can assert on before going further.
    QByteArray pair(const QString& code, const QByteArray& origin = extensionOrigin)
    {
        const std::string body = nlohmann::json { { "code", code.toStdString() }, { "label", "Chromium" } }.dump();
        const Reply reply = call("POST", QStringLiteral("/v1/pair"), QByteArray::fromStdString(body), origin);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        // The body is parsed only after a 200, so a refusal without JSON cannot throw on top of
        // the failed expectation.
        return reply.status == 200 ? QByteArray::fromStdString(reply.json().value("token", std::string()))
                                   : QByteArray();
    }

private:
    quint16 m_port;
    QNetworkAccessManager m_manager;
};

// Nothing listens until a test calls start(), which leaves each test room to change m_limits or
// fill m_secrets first.
class BrowserBridgeServerTest : public ::testing::Test {
protected:
    BrowserBridgeServerTest()
    {
        // A single port found free at run time keeps the tests from depending on fixed port
        // numbers being unused on the machine.
        m_limits.ports = { static_cast<quint16>(freeLoopbackPort()) };
        // Short enough that the test of an unfinished request ends quickly; a test that holds
        // connections open raises it again.
        m_limits.requestWait = std::chrono::milliseconds(500);
    }

    // Builds the bridge from the limits as they stand now and waits until it listens. The client
    // comes last because the port is known only then.
    void start()
    {
        // The clock reads m_now at the moment it is asked, so a test moves the bridge's time by
        // assigning m_now, without sleeping.
        m_bridge = std::make_unique<IoBrowserBridge>(
            m_secrets, [this] { return m_now; }, m_limits);
        ASSERT_TRUE(waitForTask(m_bridge->start()));
        m_client = std::make_unique<BridgeClient>(m_bridge->port());
    }

    // Runs a full pairing for extensionOrigin with a fresh code. Calling it again replaces that
    // extension's earlier token.
    QByteArray pairOne()
    {
        const QString code = m_bridge->startPairing();
        return m_client->pair(code);
    }

    // Opens a job with one four-byte file, text beyond ASCII and two hosts. The bridge keeps the
    // job and this hands back a reference, so tests copy the id when they need it after the job
    // may be gone.
    const BrowserJob& makeJob()
    {
        BrowserJobInput input;
        input.platformId = QStringLiteral("tumblr");
        input.platformName = QStringLiteral("Tumblr");
        input.url = QStringLiteral("https://www.tumblr.com/new/text");
        input.hosts = { QStringLiteral("www.tumblr.com"), QStringLiteral("tumblr.com") };
        // The line break, double space, quotes and emoji show whether the text survives the trip
        // through JSON unchanged.
        input.text = QStringLiteral("Line one\n  «quoted» 🙂 text");
        input.title = QStringLiteral("A title");
        input.details.tags = { QStringLiteral("art") };
        input.program = QStringLiteral("/usr/bin/chromium");
        // The file's bytes come from a coroutine, not from the job itself. The length is stated as
        // 4 both here and in the array, in step with each other.
        input.media.append({ QStringLiteral("card.png"), QStringLiteral("image/png"), 4, false,
            []() -> QCoro::Task<QByteArray> { co_return QByteArray("\x89PNG", 4); } });
        return m_bridge->createJob(std::move(input));
    }

    // A valid "filled" report for makeJob(): the one file it counts is the one the job has.
    // Passing another id or host spoils just that part.
    QByteArray reportFor(const QString& jobId, const QString& host = QStringLiteral("www.tumblr.com")) const
    {
        return QByteArray::fromStdString(nlohmann::json { { "jobId", jobId.toStdString() },
            { "host", host.toStdString() }, { "status", "filled" }, { "textFilled", true }, { "mediaFilled", 1 },
            { "post", "user" } }.dump());
    }

    std::shared_ptr<InMemorySecretStore> m_secrets = std::make_shared<InMemorySecretStore>();
    // The 123 milliseconds are there on purpose: the job's JSON is expected to give its times in
    // whole seconds.
    DateTime m_now = DateTime::utc(2026, 5, 1, 8, 15, 0, 123);
    BrowserBridgeLimits m_limits;
    // Declared after the store, clock and limits, so it is destroyed before them; its clock
    // function reads m_now. The client follows it and goes first of all.
    std::unique_ptr<IoBrowserBridge> m_bridge;
    std::unique_ptr<BridgeClient> m_client;
};

} // namespace

TEST_F(BrowserBridgeServerTest, PairsServesTheJobAndTakesItsReport)
{
    start();
    // Listening alone is not enough to fill a page; a paired browser is needed too, as the change
    // after pairOne() shows.
    EXPECT_FALSE(m_bridge->canFill());
    const QByteArray token = pairOne();
    ASSERT_FALSE(token.isEmpty());
    EXPECT_TRUE(m_bridge->canFill());
    // The code is used up by the successful pairing, so there is none left to show.
    EXPECT_FALSE(m_bridge->pairingCode());

    // The token is kept in the keychain entry, with the extension it belongs to.
    const auto stored = waitForTask(m_secrets->read(pairedBrowsersSecretId));
    // Asserted, since the next line reads through the optional.
    ASSERT_TRUE(stored);
    const auto list = nlohmann::json::parse(stored->value(QStringLiteral("browsers")).toStdString());
    ASSERT_EQ(list.size(), 1U);
    // The stored token is the very text the extension received, so a bridge started later can
    // recognise it.
    EXPECT_EQ(list[0]["token"], token.toStdString());
    EXPECT_EQ(list[0]["label"], "Chromium");
    EXPECT_EQ(list[0]["origin"], extensionOrigin.toStdString());

    // With a valid token but no job the answer is 204, an empty success, and not an error: an
    // extension that polls early has done nothing wrong.
    EXPECT_EQ(m_client->call("GET", QStringLiteral("/v1/job"), {}, extensionOrigin, token).status, 204);
    const BrowserJob& job = makeJob();
    const QString jobId = job.id;
    EXPECT_TRUE(jobId.startsWith(QStringLiteral("j_")));
    // Two characters of prefix and 32 more: 2 + 32 = 34.
    EXPECT_EQ(jobId.size(), 34);
    QStringList served;
    // Connected after the 204 above and before the fetch below, so the count covers exactly the
    // one request that hands the job out.
    QObject::connect(m_bridge.get(), &IoBrowserBridge::served, [&served](const QString& id) { served.append(id); });
    const Reply fetched = m_client->call("GET", QStringLiteral("/v1/job"), {}, extensionOrigin, token);
    ASSERT_EQ(fetched.status, 200);
    const auto json = fetched.json();
    EXPECT_EQ(json["id"], jobId.toStdString());
    EXPECT_EQ(
        QString::fromStdString(json["text"].get<std::string>()), QStringLiteral("Line one\n  «quoted» 🙂 text"));
    EXPECT_EQ(json["tags"], nlohmann::json::array({ "art" }));
    EXPECT_EQ(json["media"][0]["kind"], "image");
    // The clock stands at 08:15:00.123; the fraction is dropped. The expiry below is ten minutes
    // on, 08:25:00.
    EXPECT_EQ(json["createdAt"], "2026-05-01T08:15:00Z");
    EXPECT_EQ(json["expiresAt"], "2026-05-01T08:25:00Z");
    // The program to start is the app's own business and stays out of what the extension gets.
    EXPECT_FALSE(json.contains("program"));
    ASSERT_EQ(served.count(), 1);
    EXPECT_EQ(served[0], jobId);

    // Files are fetched apart from the job, by its id and their place in the list, counted from 0.
    const Reply media
        = m_client->call("GET", QStringLiteral("/v1/job/%1/media/0").arg(jobId), {}, extensionOrigin, token);
    EXPECT_EQ(media.status, 200);
    EXPECT_EQ(media.body, QByteArray("\x89PNG", 4));
    // The job has one file, so index 1 is the first one past the end.
    EXPECT_EQ(
        m_client->call("GET", QStringLiteral("/v1/job/%1/media/1").arg(jobId), {}, extensionOrigin, token).status, 404);

    QList<BrowserFillResult> reported;
    QObject::connect(m_bridge.get(), &IoBrowserBridge::reported,
        [&reported](const BrowserFillResult& result) { reported.append(result); });
    // The report passes because its job is open, its host is in the job's list and it comes with
    // the token's own Origin.
    const Reply taken = m_client->call("POST", QStringLiteral("/v1/report"), reportFor(jobId), extensionOrigin, token);
    EXPECT_EQ(taken.status, 200) << taken.body.toStdString();
    // One report gives one signal, already emitted when the HTTP answer has arrived.
    ASSERT_EQ(reported.count(), 1);
    const BrowserFillResult& result = reported[0];
    EXPECT_EQ(result.jobId, jobId);
    EXPECT_EQ(result.status, BrowserFillStatus::filled);
    EXPECT_EQ(result.mediaFilled, 1);
    EXPECT_EQ(result.post, BrowserPostState::user);
}

TEST_F(BrowserBridgeServerTest, RefusesRequestsWithoutTheTokenOfTheirOwnExtensionAndLogsNoToken)
{
    start();
    const QByteArray token = pairOne();
    ASSERT_FALSE(token.isEmpty());
    makeJob();
    // Changes the first letter only, choosing "B" when it is already "A", so the result always
    // differs from the token while keeping its length.
    const QByteArray wrong = QByteArray(token).replace(0, 1, token.startsWith('A') ? "B" : "A");
    struct Case {
        const char* name;
        QByteArray origin;
        QByteArray token;
        int status;
    };
    // The statuses draw a line: 401 where no known token came, 403 where the token is known but
    // the Origin is not the one it was paired with. In the last case the token is real and still
    // does not work for another extension.
    const Case cases[] = {
        { "no token", extensionOrigin, {}, 401 },
        { "a token one letter off", extensionOrigin, wrong, 401 },
        { "a web page", "https://example.com", token, 403 },
        { "no origin and no token", {}, {}, 401 },
        { "a second, unpaired extension", otherExtension, {}, 401 },
        { "a second extension with the first one's token", otherExtension, token, 403 },
    };
    QStringList served;
    // Counts across all refused cases: none of them may tell the app that the job was handed out.
    QObject::connect(m_bridge.get(), &IoBrowserBridge::served, [&served](const QString& id) { served.append(id); });
    for (const Case& c : cases) {
        // A new capture for each case, so the line found below was printed by this request and not
        // by an earlier one.
        const DebugConsoleCapture console;
        const Reply reply = m_client->call("GET", QStringLiteral("/v1/job"), {}, c.origin, c.token);
        EXPECT_EQ(reply.status, c.status) << c.name;
        // The job's platform, address and hosts all contain this word, so its absence shows that
        // no part of them slipped into the refusal.
        EXPECT_FALSE(reply.body.contains("tumblr")) << c.name;
        EXPECT_TRUE(console.printed(QStringLiteral("Browser bridge: refused GET /v1/job"))) << c.name;
        // Looks for the first 12 characters, which catches a shortened token in the output as well
        // as the whole one.
        for (const QString& line : console.lines())
            EXPECT_FALSE(line.contains(QString::fromLatin1(token.left(12)))) << c.name << ": " << line.toStdString();
    }
    EXPECT_EQ(served.count(), 0);

    // Chromium names no Origin on an extension's GET: the token alone lets it fetch, never report.
    EXPECT_EQ(m_client->call("GET", QStringLiteral("/v1/job"), {}, {}, token).status, 200);
    EXPECT_EQ(served.count(), 1);
    // The report is otherwise complete and names the open job, so the missing Origin is what gets
    // it refused.
    const Reply originlessReport
        = m_client->call("POST", QStringLiteral("/v1/report"), reportFor(m_bridge->currentJob()->id), {}, token);
    EXPECT_EQ(originlessReport.status, 403);

    // Another program's request to a host name that merely resolves here (a rebinding page) is refused too.
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, m_bridge->port());
    ASSERT_TRUE(raw.waitForConnected(30000));
    // The address, Origin and token are all right here and only the Host header is foreign.
    // Writing the bytes by hand gives full control over that header.
    raw.write("GET /v1/job HTTP/1.1\r\nHost: attacker.example:80\r\nOrigin: " + extensionOrigin
        + "\r\nAuthorization: Bearer " + token + "\r\n\r\n");
    QByteArray answer;
    // Stops at the end of the head as well as on a disconnect, since the status line is all that
    // is checked.
    EXPECT_TRUE(waitUntil([&] {
        answer += raw.readAll();
        return raw.state() == QAbstractSocket::UnconnectedState || answer.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 403")) << answer.toStdString();
}

TEST_F(BrowserBridgeServerTest, PairingCodesExpireAreSingleUseAndLimitTries)
{
    start();
    // Leaves the label out: the pairings refused here are decided by the code, not by the
    // browser's name.
    const auto pairBody = [](const QString& code) {
        return QByteArray::fromStdString(nlohmann::json { { "code", code.toStdString() } }.dump());
    };
    // No code shown.
    EXPECT_EQ(m_client->call("POST", QStringLiteral("/v1/pair"), pairBody(QStringLiteral("123456"))).status, 410);

    // Expired on the bridge's clock.
    QString code = m_bridge->startPairing();
    EXPECT_EQ(code.size(), 6);
    // Exactly 120 seconds after the code was shown it is already gone, so the limit itself counts
    // as expired.
    m_now = m_now.add(std::chrono::seconds(120));
    EXPECT_FALSE(m_bridge->pairingCode());
    EXPECT_EQ(m_client->call("POST", QStringLiteral("/v1/pair"), pairBody(code)).status, 410);

    // Single use: a second extension with the same code gets nothing.
    code = m_bridge->startPairing();
    EXPECT_FALSE(m_client->pair(code).isEmpty());
    // Answered 410 like the expired code and the one never shown: in each case no pairing is open.
    EXPECT_EQ(m_client->call("POST", QStringLiteral("/v1/pair"), pairBody(code), otherExtension).status, 410);

    // Five wrong codes end the pairing; the right one comes too late.
    code = m_bridge->startPairing();
    // Codes are six digits, so the fixed guess could be the real one by chance; the second value
    // covers that.
    const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    // While the pairing is open a wrong code gets 403, the last permitted try included. After it
    // the code is withdrawn, and even the right one gets 410.
    for (int i = 0; i < m_limits.pairingTries; ++i)
        EXPECT_EQ(m_client->call("POST", QStringLiteral("/v1/pair"), pairBody(wrong), otherExtension).status, 403);
    EXPECT_FALSE(m_bridge->pairingCode());
    EXPECT_EQ(m_client->call("POST", QStringLiteral("/v1/pair"), pairBody(code), otherExtension).status, 410);
    // Of the attempts so far only the single-use case succeeded, so one browser is paired and the
    // failed ones left no trace.
    EXPECT_EQ(m_bridge->pairedBrowsers().size(), 1);

    // The same extension pairing again gets a new token; its old one stops working.
    const QByteArray before = pairOne();
    const QByteArray after = pairOne();
    EXPECT_NE(before, after);
    EXPECT_EQ(m_bridge->pairedBrowsers().size(), 1);
    EXPECT_EQ(m_client->call("GET", QStringLiteral("/v1/job"), {}, extensionOrigin, before).status, 401);
    EXPECT_EQ(m_client->call("GET", QStringLiteral("/v1/job"), {}, extensionOrigin, after).status, 204);

    // A malformed pairing request is told what is wrong.
    m_bridge->startPairing();
    // The code is a number, not a text. The type is checked and reported as 400, before any
    // question of whether the code matches.
    const Reply malformed = m_client->call("POST", QStringLiteral("/v1/pair"), "{\"code\": 5}");
    EXPECT_EQ(malformed.status, 400);
    EXPECT_EQ(malformed.error(), "The pairing request's code and label must be texts.");
}

TEST_F(BrowserBridgeServerTest, ReportsForAnotherJobAClosedSheetOrMalformedGetAClearError)
{
    start();
    const QByteArray token = pairOne();
    // The id is copied at once, because the job is cleared further down.
    const QString jobId = makeJob().id;
    QList<BrowserFillResult> reported;
    QObject::connect(m_bridge.get(), &IoBrowserBridge::reported,
        [&reported](const BrowserFillResult& result) { reported.append(result); });
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        std::string error;
    };
    // Each body breaks one rule, so the expected message shows which check refused it. A
    // well-formed report for a different job is a conflict, 409; the malformed ones and the
    // foreign host are 400.
    const Case cases[] = {
        { "another job", reportFor(QStringLiteral("j_00000000000000000000000000000000")), 409,
            "The report is for another job than the open hand-off." },
        { "a host outside the job's list", reportFor(jobId, QStringLiteral("evil.example")), 400,
            "The report names a page host outside the job's list." },
        { "not JSON", "{\"jobId\":", 400, "The report is not a JSON object." },
        { "a list", "[]", 400, "The report is not a JSON object." },
        { "no job", "{\"host\":\"tumblr.com\",\"status\":\"filled\"}", 400, "The report names no job." },
        { "an unknown status",
            QByteArray("{\"jobId\":\"") + jobId.toLatin1() + "\",\"host\":\"tumblr.com\",\"status\":\"done\"}", 400,
            "The report's status must be \"filled\", \"partial\" or \"failed\"." },
        { "a negative count",
            QByteArray("{\"jobId\":\"") + jobId.toLatin1()
                + "\",\"host\":\"tumblr.com\",\"status\":\"filled\",\"mediaFilled\":-1}",
            400, "The report's mediaFilled must be a count of files." },
    };
    for (const Case& c : cases) {
        const Reply reply = m_client->call("POST", QStringLiteral("/v1/report"), c.body, extensionOrigin, token);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.error(), c.error) << c.name;
    }
    // None of the refused reports reached the app, and the job stays open for a correct one.
    EXPECT_EQ(reported.count(), 0);

    // The sheet closed: the job is gone, its report and its files are refused.
    m_bridge->clearJob(QStringLiteral("j_other"));
    EXPECT_TRUE(m_bridge->currentJob());
    m_bridge->clearJob(jobId);
    EXPECT_FALSE(m_bridge->currentJob());
    EXPECT_EQ(m_client->call("GET", QStringLiteral("/v1/job"), {}, extensionOrigin, token).status, 204);
    EXPECT_EQ(
        m_client->call("GET", QStringLiteral("/v1/job/%1/media/0").arg(jobId), {}, extensionOrigin, token).status, 404);
    // The same body would have been taken before the job was cleared. The status equals that for
    // another job, so the text is what tells the two apart.
    const Reply late = m_client->call("POST", QStringLiteral("/v1/report"), reportFor(jobId), extensionOrigin, token);
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.error(), "No hand-off is open any more; the report was not taken.");
    EXPECT_EQ(reported.count(), 0);
}

TEST_F(BrowserBridgeServerTest, TakesTheNextFreePortAndStaysOffWhenEveryOneIsTaken)
{
    // Both servers stay in scope until the end of the test and hold their ports throughout, for
    // the second bridge as well.
    QTcpServer first;
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, 0));
    QTcpServer second;
    ASSERT_TRUE(second.listen(QHostAddress::LocalHost, 0));
    const quint16 free = static_cast<quint16>(freeLoopbackPort());
    // The ports are tried in the order given: two are occupied, so the bridge ends up on the
    // third.
    m_limits.ports = { first.serverPort(), second.serverPort(), free };
    start();
    EXPECT_EQ(m_bridge->port(), free);
    EXPECT_EQ(m_bridge->state(), BrowserBridgeState::listening);

    m_limits.ports = { first.serverPort(), second.serverPort() };
    // Starts capturing before the second bridge is made, so its message about the taken ports is
    // seen.
    const DebugConsoleCapture console;
    IoBrowserBridge taken(
        m_secrets, [this] { return m_now; }, m_limits);
    // Running out of ports is reported through the result and the state, not by an exception, and
    // leaves port() at 0.
    EXPECT_FALSE(waitForTask(taken.start()));
    EXPECT_EQ(taken.state(), BrowserBridgeState::portsTaken);
    EXPECT_EQ(taken.port(), 0);
    EXPECT_FALSE(taken.canFill());
    EXPECT_TRUE(console.printed(QStringLiteral("Browser bridge: every port from")));
}

TEST_F(BrowserBridgeServerTest, CapsRequestSizesAndWaits)
{
    start();
    // Sends raw bytes on a new connection and collects everything up to the server's disconnect. A
    // fresh socket is needed each time because the server closes after answering.
    const auto rawAnswer = [this](const QByteArray& request) {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, m_bridge->port());
        EXPECT_TRUE(raw.waitForConnected(30000));
        raw.write(request);
        QByteArray answer;
        // The server answers and closes; only a server that never does reaches the limit.
        EXPECT_TRUE(waitUntil([&] {
            answer += raw.readAll();
            return raw.state() == QAbstractSocket::UnconnectedState;
        }));
        // Reads once more, for bytes that arrived together with the disconnect.
        return QByteArray(answer + raw.readAll());
    };
    // Ends after a complete header line but without the blank line, so each request below adds the
    // header under test and closes the head itself.
    const QByteArray head = "POST /v1/pair HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + extensionOrigin + "\r\n";
    // The one value is as long as the whole head may be; the lines before it push the total over
    // the limit.
    EXPECT_TRUE(rawAnswer(head + "X-Long: " + QByteArray(browserRequestHeadLimit, 'a') + "\r\n\r\n")
                    .startsWith("HTTP/1.1 431"));
    // One byte over the limit, and only announced: no body follows, so the refusal has to come
    // from the header alone.
    EXPECT_TRUE(rawAnswer(head + "Content-Length: " + QByteArray::number(browserRequestBodyLimit + 1) + "\r\n\r\n")
                    .startsWith("HTTP/1.1 413"));
    // A chunked body states no length in advance, and the server answers 400 instead of reading
    // it.
    EXPECT_TRUE(rawAnswer(head + "Transfer-Encoding: chunked\r\n\r\n").startsWith("HTTP/1.1 400"));
    // A request that never arrives whole is answered once the wait is over.
    EXPECT_TRUE(rawAnswer(head + "Content-Length: 10\r\n\r\n{\"co").startsWith("HTTP/1.1 408"));
}

TEST_F(BrowserBridgeServerTest, ForgettingAllBrowsersDeletesTheKeychainEntry)
{
    start();
    const QByteArray token = pairOne();
    ASSERT_TRUE(waitForTask(m_secrets->read(pairedBrowsersSecretId)));
    // Waited for, so the keychain has been dealt with before the entry is looked up again.
    waitForTask(m_bridge->forgetAll());
    EXPECT_FALSE(waitForTask(m_secrets->read(pairedBrowsersSecretId)));
    EXPECT_FALSE(m_bridge->canFill());
    // The token was valid a moment ago; forgetting takes effect at once on the running server,
    // without a restart.
    EXPECT_EQ(m_client->call("GET", QStringLiteral("/v1/job"), {}, extensionOrigin, token).status, 401);
}

TEST_F(BrowserBridgeServerTest, PairedBrowsersOutliveTheBridgeAndStoppingDropsTheJob)
{
    {
        SecretMap map;
        // The second entry has no token and is dropped while loading, so two stored entries give
        // one browser. The empty "app" of the first is read as no program.
        map.insert(QStringLiteral("browsers"),
            QStringLiteral(
                "[{\"label\":\"Old\",\"token\":\"tok-1\",\"origin\":\"%1\",\"app\":\"\"},{\"label\":\"No token\"}]")
                .arg(QString::fromLatin1(extensionOrigin)));
        waitForTask(m_secrets->write(pairedBrowsersSecretId, map));
    }
    start();
    ASSERT_EQ(m_bridge->pairedBrowsers().size(), 1);
    EXPECT_FALSE(m_bridge->pairedBrowsers()[0].app);
    EXPECT_TRUE(m_bridge->canFill());
    makeJob();
    // No pairing took place in this run; the token read from the store is enough.
    EXPECT_EQ(m_client->call("GET", QStringLiteral("/v1/job"), {}, extensionOrigin, "tok-1").status, 200);
    // Stopping ends the open job too, and canFill() turns false because nothing is listening any
    // more.
    m_bridge->stop();
    EXPECT_FALSE(m_bridge->currentJob());
    EXPECT_FALSE(m_bridge->canFill());
    EXPECT_EQ(m_bridge->state(), BrowserBridgeState::off);
}

namespace {

/// A keychain whose writes wait until the test lets them through, as a locked keychain's do.
class HeldWritesSecretStore final : public SecretStore {
public:
    // Reads at once and sees only writes that have already landed, so an entry still waiting at
    // the gate looks absent.
    QCoro::Task<std::optional<SecretMap>> read(const QString& id) override
    {
        if (!m_inner.contains(id))
            co_return std::nullopt;
        co_return m_inner.value(id);
    }
    // Waits at the gate before touching the map. The values are copied on entry, so what lands
    // later is what was passed at the time of the call.
    QCoro::Task<void> write(const QString& id, const SecretMap& secrets) override
    {
        const auto gate = m_gate;
        const SecretMap copy = secrets;
        co_await gate->wait();
        m_inner.insert(id, copy);
    }
    // Does not wait at the gate, so a delete can overtake a write that started earlier. That is
    // the order which would leave a forgotten browser behind.
    QCoro::Task<void> delete_(const QString& id) override
    {
        m_inner.remove(id);
        co_return;
    }
    // Opens the gate for the writes waiting at it.
    void release() { m_gate->complete(); }

private:
    std::shared_ptr<Completion> m_gate = std::make_shared<Completion>();
    QHash<QString, SecretMap> m_inner;
};

} // namespace

// Provokes the awkward order: the save begins, forgetting begins, and only then may the save
// finish. The bridge has to bring the delete out last.
TEST(BrowserBridgeSaves, ForgettingRightAfterAPairingLeavesNoEntry)
{
    const auto secrets = std::make_shared<HeldWritesSecretStore>();
    BrowserBridgeLimits limits;
    limits.ports = { static_cast<quint16>(freeLoopbackPort()) };
    IoBrowserBridge bridge(
        secrets, [] { return DateTime::utc(2026, 5, 1); }, limits);
    ASSERT_TRUE(waitForTask(bridge.start()));
    BridgeClient client(bridge.port());
    // The pairing's save waits in the keychain while the person forgets every browser.
    EXPECT_FALSE(client.pair(bridge.startPairing()).isEmpty());
    // Kept as a task instead of waited for on the spot: the gate opens on the next line, and
    // anything in here that depends on the held write could not finish before that.
    auto forgetting = bridge.forgetAll();
    secrets->release();
    waitForTask(std::move(forgetting));
    // Disposing comes before the lookup, so that work the bridge still had pending is not mistaken
    // for a clean result.
    waitForTask(bridge.dispose());
    // Whatever write the keychain still held has landed by now.
    drainEvents();
    EXPECT_FALSE(waitForTask(secrets->read(pairedBrowsersSecretId)));
    EXPECT_TRUE(bridge.pairedBrowsers().isEmpty());
}

// Equality needs the same length and the same bytes: a prefix such as "ab" does not pass for
// "abc". Two empty values count as equal, so a caller has to rule out a missing secret on its own.
TEST(BrowserBridgeSecrets, ComparesWholeSecrets)
{
    struct Case {
        QByteArray a;
        QByteArray b;
        bool equal;
    };
    const Case cases[] = {
        { "abc", "abc", true },
        { "abc", "abd", false },
        { "abc", "ab", false },
        { "", "", true },
        { "", "a", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(secretsEqual(c.a, c.b), c.equal) << c.a.toStdString() << " / " << c.b.toStdString();
}

TEST_F(BrowserBridgeServerTest, RefusesConnectionsBeyondItsLimit)
{
    m_limits.maxConnections = 2;
    // Held connections wait far longer than the test runs, so that none of them frees its place meanwhile.
    m_limits.requestWait = std::chrono::minutes(10);
    start();
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // These sockets connect and send nothing; an idle connection takes up a place just like a busy
    // one.
    for (int i = 0; i < m_limits.maxConnections; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, m_bridge->port());
        ASSERT_TRUE(held.back()->waitForConnected(30000));
    }
    QTcpSocket extra;
    extra.connectToHost(QHostAddress::LocalHost, m_bridge->port());
    ASSERT_TRUE(extra.waitForConnected(30000));
    QByteArray answer;
    // The socket over the limit sends no request either, yet is answered with 503 and closed, so
    // the refusal happens on connecting.
    EXPECT_TRUE(waitUntil([&] {
        answer += extra.readAll();
        return extra.state() == QAbstractSocket::UnconnectedState;
    }));
    answer += extra.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 503")) << answer.toStdString();
}

TEST_F(BrowserBridgeServerTest, KeepsWhenEachBrowserWasLastSeenWithoutSavingEveryPoll)
{
    start();
    const QByteArray token = pairOne();
    ASSERT_FALSE(token.isEmpty());
    // Reads the time from the keychain itself, not from the bridge's list, because the two are
    // meant to differ between saves.
    const auto storedLastSeen = [this] {
        const auto stored = waitForTask(m_secrets->read(pairedBrowsersSecretId));
        EXPECT_TRUE(stored);
        const auto list = nlohmann::json::parse(stored->value(QStringLiteral("browsers")).toStdString());
        return QString::fromStdString(list.at(0).at("lastSeen").get<std::string>());
    };
    const QString pairedAt = storedLastSeen();
    EXPECT_EQ(pairedAt, m_now.toTimestamp());

    // Polls within a minute of the stored time leave the keychain alone.
    m_now = m_now.add(std::chrono::seconds(30));
    EXPECT_EQ(m_client->call("GET", QStringLiteral("/v1/job"), {}, extensionOrigin, token).status, 204);
    // The list in memory follows each accepted request at once, even when nothing is saved.
    EXPECT_EQ(m_bridge->pairedBrowsers()[0].lastSeen, m_now);
    // Gives a save that was wrongly started the chance to land before the stored time is compared.
    drainEvents();
    EXPECT_EQ(storedLastSeen(), pairedAt);

    // 30 + 45 = 75 seconds after the stored time, which is past the minute, so this poll is saved.
    m_now = m_now.add(std::chrono::seconds(45));
    EXPECT_EQ(m_client->call("GET", QStringLiteral("/v1/job"), {}, extensionOrigin, token).status, 204);
    // The answer does not wait for the save, so the stored value is polled until it catches up.
    EXPECT_TRUE(waitUntil([&] { return storedLastSeen() == m_now.toTimestamp(); }, std::chrono::seconds(20)));

    // A refused request is not a sighting.
    const DateTime seen = m_now;
    m_now = m_now.add(std::chrono::minutes(5));
    // The token is a known one but comes from another extension, so its owner's time must not
    // move.
    EXPECT_EQ(m_client->call("GET", QStringLiteral("/v1/job"), {}, otherExtension, token).status, 403);
    EXPECT_EQ(m_bridge->pairedBrowsers()[0].lastSeen, seen);
    // Disposing must not write the moved clock either: the stored time is still that of the last
    // accepted poll.
    waitForTask(m_bridge->dispose());
    EXPECT_EQ(storedLastSeen(), seen.toTimestamp());
}

TEST(BrowserFillReports, ReadTheAutomaticPostingStates)
{
    // A missing key means notSupported. Values are matched exactly: "Countdown" with a capital and
    // the empty text are refused, and so is "posted", which is not among the states a report may
    // name.
    const std::pair<const char*, std::optional<BrowserAutomaticState>> cases[] = {
        { nullptr, BrowserAutomaticState::notSupported },
        { "notSupported", BrowserAutomaticState::notSupported },
        { "countdown", BrowserAutomaticState::countdown },
        { "stopped", BrowserAutomaticState::stopped },
        { "notPosted", BrowserAutomaticState::notPosted },
        { "otherPage", BrowserAutomaticState::otherPage },
        { "posted", std::nullopt },
        { "Countdown", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [automatic, state] : cases) {
        nlohmann::json report { { "jobId", "j_1" }, { "host", "x.com" }, { "status", "filled" } };
        // The null case leaves the key out entirely, which is not the same as sending JSON null.
        if (automatic)
            report["automatic"] = automatic;
        const auto read = readBrowserFillReport(QByteArray::fromStdString(report.dump()));
        const char* name = automatic ? automatic : "(none)";
        // Asserted first, because the expected state is read through its optional below.
        ASSERT_EQ(read.value.has_value(), state.has_value()) << name;
        if (read.value) {
            EXPECT_EQ(read.value->automatic, *state) << name;
        } else {
            // An unknown state refuses the whole report, and the message lists the accepted
            // values; "countdown" stands for that list here.
            EXPECT_TRUE(read.error.contains(QStringLiteral("\"countdown\""))) << name;
        }
    }
}
