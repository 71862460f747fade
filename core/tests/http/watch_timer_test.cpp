#include "http/pelmora_http.h"

#include "util/completion.h"

#include "manual_clock.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <stdexcept>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

/// A server that takes the request and never answers; abandoning the request ends its waits.
class SilentTransport final : public HttpTransport {
    struct Exchange : TransportExchange, std::enable_shared_from_this<Exchange> {
        ExchangeState state;
        QCoro::Task<TransportHead> head() override { return state.head(shared_from_this()); }
        QCoro::Task<QByteArray> body() override { return state.body(shared_from_this()); }
        void abort() override
        {
            state.fail(
                std::make_exception_ptr(TransportException(TransportErrorKind::aborted, QStringLiteral("aborted"))));
        }
    };

public:
    std::shared_ptr<TransportExchange> start(TransportRequest) override
    {
        ++started;
        return std::make_shared<Exchange>();
    }
    int started = 0;
};

// The watch of an upload runs on its own, awaited by nobody. When its wait fails, the upload must fail
// with that error: before, the error vanished with the task and the upload waited unwatched for an
// answer that never came.
TEST(UploadWatch, ATimerThatCannotWaitFailsTheUploadInsteadOfLeavingItUnwatched)
{
    auto transport = std::make_shared<SilentTransport>();
    testing::ManualClock clock(DateTime::utc(2026, 12, 16, 12));
    // Pauses between attempts pass at once; the watch's long waits break.
    Delay breaking = [](std::chrono::milliseconds d) -> QCoro::Task<void> {
        if (d >= 60s)
            throw std::runtime_error("the timer broke");
        co_return;
    };
    auto http = std::make_shared<PelmoraHttp>(HttpClientSetup { transport, breaking, clock.clock(), std::nullopt });
    try {
        testing::waitForTask(
            http->putBytes(QUrl(QStringLiteral("https://upload.example/v1/media")), QByteArray(70000, 'x'), {}), 20s);
        FAIL() << "the upload succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the timer broke");
    }
    // Nothing went out unwatched, and the error, not being a transport failure, was not retried.
    EXPECT_EQ(transport->started, 0);

    // The same when the watch breaks while the request is out: the request is abandoned.
    int longWaits = 0;
    Delay breakingLater = [&longWaits](std::chrono::milliseconds d) -> QCoro::Task<void> {
        if (d < 60s)
            co_return;
        if (++longWaits >= 2)
            throw std::runtime_error("the timer broke later");
        auto turn = std::make_shared<Completion>(); // the first wait wakes early, one loop turn on
        QTimer::singleShot(0, [turn] { turn->complete(); });
        co_await turn->wait();
    };
    auto later
        = std::make_shared<PelmoraHttp>(HttpClientSetup { transport, breakingLater, clock.clock(), std::nullopt });
    try {
        testing::waitForTask(
            later->putBytes(QUrl(QStringLiteral("https://upload.example/v1/media")), QByteArray(70000, 'x'), {}), 20s);
        FAIL() << "the upload succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the timer broke later");
    }
    EXPECT_EQ(transport->started, 1);
}

} // namespace
} // namespace pelmora
