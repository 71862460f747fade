#pragma once

#include "http/network_transport.h"
#include "http/pelmora_http.h"
#include "loopback_server.h"
#include "observed_transport.h"
#include "virtual_time.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

namespace pelmora::testing {

inline std::ostream& operator<<(std::ostream& out, const QString& text)
{
    return out << text.toStdString();
}

/// A client over the real platform transport, talking to loopback servers, on virtual time: the pauses
/// between attempts end at once and no time limit passes unless the test moves the clock, so a slow
/// machine changes nothing. Waits are told apart by length (a pause is at most the longest honoured wait,
/// every time limit here is longer): a test that sets a shorter time limit lowers the bound. Every log
/// record is kept.
class HttpTest : public ::testing::Test {
protected:
    HttpTest() { time.endWaitsUpTo(PelmoraHttp::longestHonouredWait); }

    void SetUp() override { http = makeClient(); }

    void TearDown() override
    {
        stopAdvancing();
        http.reset();
        // The losers of races end on their own once their request is aborted; wait for them, so that
        // nothing of this test is left running into the next. The waits still pending end on each pass
        // (without the clock moving, so no time limit passes): a watch that wakes before its attempt has
        // ended looks again.
        EXPECT_TRUE(waitUntil([this] {
            time.flush();
            return hooks->allEnded();
        })) << "a request was still running after the test";
        time.flush();
        drainEvents();
    }

    std::shared_ptr<PelmoraHttp> makeClient()
    {
        HttpClientSetup setup;
        setup.transport = std::make_shared<ObservedTransport>(std::make_shared<NetworkTransport>(), hooks);
        setup.delay = time.delay();
        setup.clock = time.clock();
        setup.logger = Logger(QStringLiteral("http"), [this](const LogRecord& r) {
            logs.push_back(r);
            if (onLog)
                onLog(r);
        });
        return std::make_shared<PelmoraHttp>(std::move(setup));
    }

    /// Moves the clock on by `d` once the loop has finished what it is doing now: the client has then
    /// reached its next wait (a step that starts a wait arms it before it returns to the loop).
    void advanceSoon(VirtualTime::Duration d)
    {
        QTimer::singleShot(0, QCoreApplication::instance(), [this, d] { time.advance(d); });
    }

    /// Moves the clock on by `step` on every turn of the loop until `stopAdvancing`: for a peer that stops
    /// taking bytes, where the test cannot see when the client has filled the socket's buffers. A take
    /// after a step arms the stall limit again, so the limit ends the attempt only once nothing moves.
    void keepAdvancing(VirtualTime::Duration step)
    {
        stopAdvancing();
        advancing = std::make_unique<QTimer>();
        QObject::connect(advancing.get(), &QTimer::timeout, [this, step] { time.advance(step); });
        advancing->start(0);
    }
    void stopAdvancing() { advancing.reset(); }

    /// The pauses between attempts: every wait up to the longest honoured one (the time limits and the
    /// upload watch wait far longer).
    std::vector<std::chrono::milliseconds> retryWaits() const
    {
        std::vector<std::chrono::milliseconds> out;
        for (auto w : time.waits())
            if (w <= PelmoraHttp::longestHonouredWait)
                out.push_back(w);
        return out;
    }

    QStringList warnings() const
    {
        QStringList out;
        for (const auto& r : logs)
            if (r.level == LogLevel::warn)
                out << r.message;
        return out;
    }

    template<typename T> T run(QCoro::Task<T>&& task) { return waitForTask(std::move(task)); }

    /// Runs the task and gives the exception it ended with (fails the test when it succeeded).
    template<typename E, typename T> E failure(QCoro::Task<T>&& task)
    {
        try {
            run(std::move(task));
        } catch (const E& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected exception: " << e.what() << " (" << typeid(e).name() << ")";
            throw;
        }
        ADD_FAILURE() << "the call succeeded";
        throw std::runtime_error("no failure");
    }

    VirtualTime time;
    std::shared_ptr<ObservedTransport::Hooks> hooks = std::make_shared<ObservedTransport::Hooks>();
    std::unique_ptr<QTimer> advancing;
    std::vector<LogRecord> logs;
    std::function<void(const LogRecord&)> onLog;
    LoopbackServer server;
    std::shared_ptr<PelmoraHttp> http;
};

/// Whether `message` is what an upload to the loopback server cut off by a reset in its body says (`tried` is
/// the "(tried N times)" part, if any). Where the kernel reports the reset, a failed write or a closed read,
/// decides whether Qt names it a closed connection or an unknown error: either way the upload was cut off, and
/// a cause is told only when it is known.
inline bool isCutOffByReset(const QString& message, const QString& tried = QString())
{
    const QString cutOff = QStringLiteral("The upload to 127.0.0.1 was cut off") + tried + QLatin1Char('.');
    return message == cutOff || message == cutOff + QStringLiteral(" The server at 127.0.0.1 closed the connection.");
}

} // namespace pelmora::testing
