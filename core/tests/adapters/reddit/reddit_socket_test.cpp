// The media status socket against a real WebSocket server (ws) on 127.0.0.1: the first text message, a
// binary frame passed over, silence past the limit, an early close, a refused connection, a message too big.

#include "adapters/reddit/reddit_media.h"
#include "adapters/reddit/reddit_socket.h"
#include "http/http_errors.h"

#include "../../media_hosts/peer_process.h"
#include "adapters/failure_funnel.h"
#include "http_fixture.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;

class RedditSocketTest : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        // Every wait here lasts until the test moves the clock past it.
        time.endWaitsUpTo(0ms);
        ASSERT_TRUE(peer.startPrintingPort(
            QStringLiteral(PELMORA_NODE), { QStringLiteral(PELMORA_REDDIT_TEST_DIR "/reddit_socket_peer.js") }));
    }
    QUrl at(const QString& path) const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(peer.port()) + path); }

    PeerProcess peer;
};

TEST_F(RedditSocketTest, GivesTheFirstTextMessageAndPassesOverBinary)
{
    const QString text = run(redditSocketFirstMessage(at(QStringLiteral("/success?m=1")), 90s, time.delay()));
    const auto status = RedditMediaStatus::parse(text);
    ASSERT_TRUE(status.has_value()) << text.toStdString();
    EXPECT_EQ(status->postId(), QStringLiteral("1abc2d"));
    EXPECT_FALSE(status->failed);

    const auto failed = RedditMediaStatus::parse(run(redditSocketFirstMessage(at(QStringLiteral("/failed")), 90s)));
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->failed);
    EXPECT_EQ(failed->message, QStringLiteral("video too long"));
}

/// Runs the wait on the virtual clock, moving it on by 100 ms after each turn of the event loop: the
/// connection (on loopback, within a few turns) comes long before the 20 s limit of its phase, however slow
/// the machine, and the silent phase after it then ends at its own limit.
std::exception_ptr stepped(VirtualTime& time, QCoro::Task<QString> wait)
{
    struct Outcome {
        bool done = false;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto body = [](QCoro::Task<QString> w, std::shared_ptr<Outcome> o) -> QCoro::Task<void> {
        try {
            co_await std::move(w);
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    };
    auto running = body(std::move(wait), outcome);
    for (int turn = 0; turn < 2000 && !outcome->done; ++turn) {
        QEventLoop loop;
        QTimer::singleShot(5ms, &loop, &QEventLoop::quit);
        loop.exec();
        time.advance(100ms);
    }
    EXPECT_TRUE(outcome->done);
    return outcome->error;
}

TEST_F(RedditSocketTest, SilenceAndOnlyBinaryEndAtTheLimit)
{
    for (const QString& path : { QStringLiteral("/silent"), QStringLiteral("/binary") }) {
        SCOPED_TRACE(path.toStdString());
        const DateTime start = time.now();
        const auto error = stepped(time, redditSocketFirstMessage(at(path), 20s, time.delay()));
        const auto e = failureOf<TimeoutException>(error);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->duration(), 20s);
        // Both phases ran: the connection, then the whole silent wait.
        EXPECT_EQ(e->message(), QStringLiteral("Reddit's media status socket stayed silent"));
        EXPECT_GE(time.now() - start, std::chrono::microseconds(20s));
    }
}

TEST_F(RedditSocketTest, AnEarlyCloseARefusalAndAnOversizedMessageFail)
{
    const auto closed = failure<ConnectionFailed>(redditSocketFirstMessage(at(QStringLiteral("/close")), 90s));
    EXPECT_FALSE(closed.connectFailure());
    const auto huge = failure<ConnectionFailed>(redditSocketFirstMessage(at(QStringLiteral("/huge")), 90s));
    EXPECT_FALSE(huge.connectFailure());
    const QUrl nowhere(QStringLiteral("ws://127.0.0.1:%1/x").arg(LoopbackServer::closedPort()));
    const auto refused = failure<ConnectionFailed>(redditSocketFirstMessage(nowhere, 90s));
    EXPECT_TRUE(refused.connectFailure());
}

} // namespace
} // namespace pelmora::testing
