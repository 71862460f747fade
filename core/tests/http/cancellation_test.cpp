/*
 * Checks that a cancelled call ends with OperationCancelledException, and what its notDelivered()
 * reports for the moment of the cancellation. It is true before the first attempt and in the
 * middle of an upload, and false once a body was handed over or an attempt has failed. The tests
 * fire one signal from a log line, a hook, a progress report or the server's receipt of the
 * request, so the moment is fixed by an event and not by a delay. The last test covers how copies
 * of the client share it and pass on their signal and progress function.
 */
#include "http_fixture.h"

#include <QTimer>

using namespace pelmora;
using namespace pelmora::testing;
using namespace std::chrono_literals;
using Mode = Behaviour::Mode;

namespace {

class Cancelling : public HttpTest {
protected:
    // No wait ends by itself: a pause that ends proves the cancellation ended it.
    Cancelling() { time.endWaitsUpTo(0ms); }

    OperationCancelledException cancelled(QCoro::Task<PelmoraResponse>&& task)
    {
        return failure<OperationCancelledException>(std::move(task));
    }

    // The client copies and the callbacks hold this same object. Each test has its own fixture, so
    // a cancellation does not carry over to the next test.
    std::shared_ptr<CancellationSignal> signal = std::make_shared<CancellationSignal>();
};

TEST_F(Cancelling, BeforeTheFirstAttemptNothingWasDelivered)
{
    signal->cancel();
    const auto e = cancelled(http->withCancellation(signal)->get(server.url()));
    EXPECT_TRUE(e.notDelivered());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Cancelling, DuringARetryWait)
{
    server.script({ Behaviour::reply(503, {}, { { "Retry-After", "20" } }) });
    // The log record marks the start of the pause. The match is on its wording: without "retrying"
    // in the message the signal would not fire.
    onLog = [this](const LogRecord& r) {
        if (r.message.contains(u"retrying"))
            signal->cancel();
    };
    const auto e = cancelled(http->withCancellation(signal)->postJson(server.url(), Json::object()));
    EXPECT_FALSE(e.notDelivered());
    // One request shows that the cancellation ended the wait without a second attempt.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(Cancelling, DuringThePauseAfterATransportFailure)
{
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(LoopbackServer::closedPort()));
    onLog = [this](const LogRecord& r) {
        if (r.message.contains(u"retrying"))
            signal->cancel();
    };
    const auto e = cancelled(http->withCancellation(signal)->get(url));
    // False even though nothing listens on this port: after a failed attempt the exception makes
    // no promise about delivery.
    EXPECT_FALSE(e.notDelivered());
}

TEST_F(Cancelling, WhileReadingTheAnswer)
{
    server.script({ Behaviour { Behaviour::Mode::headThenStall, 200, {}, "partial", 0 } });
    hooks->waitingForBody = [this] { signal->cancel(); };
    const auto e = cancelled(http->withCancellation(signal)->get(server.url()));
    EXPECT_FALSE(e.notDelivered());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(Cancelling, WhileWaitingForAnAnswer)
{
    server.script({ Behaviour::of(Mode::neverAnswer) });
    // Fired once the server has the request, so the exception must not claim that it was not
    // delivered.
    server.whenReceived([this](const ReceivedRequest&) { signal->cancel(); });
    const auto e = cancelled(http->withCancellation(signal)->postJson(server.url(), Json { { "k", "v" } }));
    EXPECT_FALSE(e.notDelivered());
}

// Cancelled while pieces are fed: the body certainly did not arrive whole.
TEST_F(Cancelling, WhileTheBodyIsGoingUp)
{
    // A small receive buffer and a server that stops reading keep the 32 MiB body from going out
    // whole, so the signal at 81920 bytes (5 * 16384) falls in the middle of the upload.
    server.smallReceiveBuffer(true);
    server.script({ Behaviour::of(Mode::stopReading) });
    auto sink = std::make_shared<const BodyProgressFunction>([this](const BodyProgress& p) {
        if (p.sent >= 5 * 16384)
            signal->cancel();
    });
    const auto e = cancelled(http->bound(signal, sink)->putBytes(server.url(), QByteArray(32 * 1024 * 1024, 'c'), {}));
    EXPECT_TRUE(e.notDelivered());
}

// Cancelled after the whole body was handed over: it may have arrived.
TEST_F(Cancelling, AfterTheBodyWasHandedOver)
{
    server.script({ Behaviour::of(Mode::neverAnswer) });
    auto sink = std::make_shared<const BodyProgressFunction>([this](const BodyProgress& p) {
        // The cancellation is put off to the event loop, so it comes after this progress report
        // has returned and not from inside it.
        if (p.sent == p.total)
            QTimer::singleShot(0, QCoreApplication::instance(), [this] { signal->cancel(); });
    });
    const auto e
        = cancelled(http->bound(signal, sink)
                        ->send(QStringLiteral("POST"), server.url(), SendOptions { .bytes = QByteArray(100000, 'c') }));
    EXPECT_FALSE(e.notDelivered());
}

TEST_F(Cancelling, BoundAndWithCancellationShareTheClient)
{
    EXPECT_TRUE(http->ownsClient());
    EXPECT_EQ(http->withCancellation(nullptr), http);
    auto copy = http->withCancellation(signal);
    EXPECT_NE(copy, http);
    EXPECT_FALSE(copy->ownsClient());
    EXPECT_EQ(copy->cancellation(), signal);
    EXPECT_EQ(copy->withCancellation(signal), copy);
    auto sink = std::make_shared<const BodyProgressFunction>([](const BodyProgress&) {});
    auto bound = copy->bound(nullptr, sink);
    EXPECT_EQ(bound->cancellation(), signal); // a missing signal keeps its own
    EXPECT_EQ(bound->onBodyProgress(), sink);
    EXPECT_EQ(bound->bound(signal, sink), bound);
    // Unlike a missing signal, a missing progress function is not kept from the copy: it clears
    // the one that was set.
    EXPECT_EQ(bound->bound(nullptr, nullptr)->onBodyProgress(), nullptr);
    EXPECT_EQ(bound->withCancellation(std::make_shared<CancellationSignal>())->onBodyProgress(), sink);
    copy->close(); // a copy does not close the shared client
    server.script({ Behaviour::reply(200, "still open") });
    EXPECT_EQ(run(http->get(server.url())).body(), u"still open");
}

} // namespace
