/*
 * Drives the HTTP client into failures below the level of an HTTP status (a refused connection, a
 * reset in mid-upload, a cut-off answer, silence) and checks what the caller gets. The tests aim
 * calls at a closed port or at a scripted loopback server and catch what comes out. They then
 * check the typed exception's fields and the verdicts of isTransportError and neverReachedServer,
 * which say whether the transport failed and whether the request can have arrived whole. Retries
 * are checked through the recorded pauses, the warnings and the number of requests the server saw.
 */
#include "http_fixture.h"

#include "http/is_connect_failure.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

using namespace pelmora;
using namespace pelmora::testing;
using namespace std::chrono_literals;
using Mode = Behaviour::Mode;

namespace {

class TransportFailure : public HttpTest { };

// Keeps the failure as a pointer so that one call can be both rethrown to a typed catch and handed
// to the helpers that take a std::exception_ptr. The result is null when f returns normally.
std::exception_ptr caught(const std::function<void()>& f)
{
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The tests' closed port stays closed while they run: no listener of this process or another can take it in the
// meantime, and a connection to it is refused at once.
TEST(ClosedPort, NoListenerCanTakeItAndAConnectionIsRefused)
{
    const quint16 port = LoopbackServer::closedPort();
    ASSERT_NE(port, 0);
    // Separate calls must name the same port, since the tests below ask for it again each time
    // they build an address.
    EXPECT_EQ(LoopbackServer::closedPort(), port);
    QTcpServer listener;
    EXPECT_FALSE(listener.listen(QHostAddress::LocalHost, port));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // waitForConnected also returns false when its 30 s run out, so the check of the error below
    // is what tells a refusal from silence.
    EXPECT_FALSE(socket.waitForConnected(30000));
    EXPECT_EQ(socket.error(), QAbstractSocket::ConnectionRefusedError);
}

TEST_F(TransportFailure, RefusedPostFailsAtOnce)
{
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/post").arg(LoopbackServer::closedPort()));
    const auto error = caught([&] { run(http->postJson(url, Json { { "a", 1 } })); });
    // The sentence names the address and port the person can check.
    const QString refused
        = QStringLiteral("Nothing answers at 127.0.0.1:%1: the connection was refused.").arg(url.port());
    // Rethrowing never falls through, so the checks run only for ConnectionFailed; another type
    // leaves the test body and fails the test.
    try {
        std::rethrow_exception(error);
    } catch (const ConnectionFailed& e) {
        EXPECT_EQ(e.message(), refused);
        EXPECT_TRUE(e.connectFailure());
        EXPECT_EQ(e.uri(), url);
    }
    EXPECT_TRUE(isTransportError(error));
    EXPECT_TRUE(neverReachedServer(error));
    EXPECT_EQ(transportMessage(error), refused);
    // A POST gets a single attempt here: no pause was recorded, and the only warning says "giving
    // up" at attempt 1.
    EXPECT_TRUE(retryWaits().empty());
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings()[0].startsWith(u"Network error calling 127.0.0.1 ("));
    EXPECT_TRUE(warnings()[0].endsWith(u"; attempt 1); giving up"));
}

TEST_F(TransportFailure, RefusedGetIsRetriedTwice)
{
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(LoopbackServer::closedPort()));
    const auto e = failure<ConnectionFailed>(http->get(url));
    EXPECT_TRUE(e.connectFailure());
    // Two pauses mean three attempts, the second pause twice the first. Each attempt logs one
    // warning, hence three, and the first two name the pause that follows them.
    EXPECT_EQ(retryWaits(), (std::vector<std::chrono::milliseconds> { 500ms, 1000ms }));
    ASSERT_EQ(warnings().size(), 3);
    EXPECT_TRUE(warnings()[0].endsWith(u"; attempt 1); retrying in 500 ms"));
    EXPECT_TRUE(warnings()[1].endsWith(u"; attempt 2); retrying in 1000 ms"));
}

// A connection reset while the body is going up: the upload is cut off, and the trace shows how far it got.
TEST_F(TransportFailure, ResetInMidBody)
{
    server.script({ Behaviour::of(Mode::resetMidBody, 300000) });
    const auto error = caught([&] {
        run(http->send(QStringLiteral("POST"), server.url(QStringLiteral("/up")),
            SendOptions { .bytes = QByteArray(32 * 1024 * 1024, 'b') }));
    });
    try {
        std::rethrow_exception(error);
    } catch (const UploadInterrupted& e) {
        EXPECT_TRUE(isCutOffByReset(e.message())) << e.message().toStdString() << "\n" << e.details().toStdString();
        EXPECT_FALSE(e.connectFailure());
        EXPECT_EQ(e.trace().attempt, 1);
        EXPECT_EQ(e.trace().total, 32 * 1024 * 1024);
        // The 32 MiB are 33,554,432 bytes, enough that the reset comes while part of the body is
        // still unsent; a small body could be handed over whole before the reset was noticed.
        EXPECT_LT(e.trace().sent, e.trace().total);
        EXPECT_TRUE(e.details().endsWith(e.trace().summary())) << e.details().toStdString();
    } catch (const std::exception& e) {
        FAIL() << "unexpected " << typeid(e).name() << ": " << e.what() << " requests " << server.requests().size()
               << " connections " << server.connections();
    }
    // True although the server logged a request: the body was cut short, so the server cannot have
    // it whole. A time-out after the full body went out gives false.
    EXPECT_TRUE(neverReachedServer(error));
    EXPECT_EQ(server.requests().size(), 1);

    // Retry-safe: three tries, and the message says so.
    LoopbackServer again;
    // One scripted behaviour serves all three attempts, so every one of them is reset.
    again.script({ Behaviour::of(Mode::resetMidBody, 300000) });
    const auto e = failure<UploadInterrupted>(
        http->putBytes(again.url(), QByteArray(32 * 1024 * 1024, 'c'), {}, SendOptions { .retrySafe = true }));
    EXPECT_TRUE(isCutOffByReset(e.message(), QStringLiteral(" (tried 3 times)"))) << e.message().toStdString();
    EXPECT_EQ(e.trace().attempt, 3);
    EXPECT_EQ(again.requests().size(), 3);
}

TEST_F(TransportFailure, TruncatedAnswerIsATransportFailureNotASuccess)
{
    // The status is 200 but the JSON lacks its closing brace, so judging by the status alone would
    // pass a broken answer off as a success.
    server.script({ Behaviour { Mode::truncated, 200, {}, R"({"id": 1)", 0 } });
    const auto error = caught([&] { run(http->postJson(server.url(), Json { { "a", 1 } })); });
    EXPECT_TRUE(isTransportError(error));
    // An answer had begun, so the server did get the POST and may have acted on it.
    EXPECT_FALSE(neverReachedServer(error));
}

TEST_F(TransportFailure, UnwatchedAnswerTimeOut)
{
    server.script({ Behaviour::of(Mode::neverAnswer) });
    // The request is there and nothing will come back: the time limit passes.
    server.whenReceived([this](const ReceivedRequest&) { advanceSoon(60s); });
    const auto error = caught([&] { run(http->get(server.url())); });
    try {
        std::rethrow_exception(error);
    } catch (const RequestTimedOut& e) {
        EXPECT_EQ(e.message(), u"127.0.0.1 did not answer within 60 s.");
        EXPECT_EQ(e.duration(), 60s);
        // A GET has no body to watch, so there is no upload trace to attach.
        EXPECT_FALSE(e.trace());
    }
    // The time-out is retried like a refused GET, yet the message does not mention the three
    // tries, unlike that of a retry-safe upload.
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_FALSE(neverReachedServer(error));
    EXPECT_EQ(transportMessage(error), u"127.0.0.1 did not answer within 60 s.");
}

TEST_F(TransportFailure, ErrorsOutsideTheTransportAreNotTransportErrors)
{
    EXPECT_FALSE(isTransportError(std::make_exception_ptr(OperationCancelledException(true))));
    // A status of 500 is an answer: the transport did its work, so this is no transport error.
    EXPECT_FALSE(isTransportError(std::make_exception_ptr(HttpFailure(PelmoraResponse { 500, {}, {}, {} }))));
    EXPECT_FALSE(isTransportError(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_TRUE(isTransportError(std::make_exception_ptr(TimeoutException(QString(), 1s))));
    EXPECT_EQ(transportMessage(std::make_exception_ptr(TimeoutException(QString(), 1s))),
        u"The server did not answer in time.");
    EXPECT_EQ(transportMessage(std::make_exception_ptr(TransportException(TransportErrorKind::remoteClosed, {}))),
        u"The connection failed.");
    EXPECT_EQ(transportMessage(std::make_exception_ptr(std::runtime_error("plain"))), u"plain");
    // Only the scheme and host of an address stay in the details; user name, password, path and
    // query are dropped, so they do not end up wherever the details are shown.
    EXPECT_EQ(transportDetails(std::make_exception_ptr(TransportException(
                  TransportErrorKind::other, QStringLiteral("failed at https://u:p@h.example/x?y=1")))),
        u"failed at https://h.example");
}

} // namespace
