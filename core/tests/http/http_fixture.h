#pragma once

#include "http/network_transport.h"
#include "http/pelmora_http.h"
#include "loopback_server.h"
#include "scaled_time.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace pelmora::testing {

inline std::ostream& operator<<(std::ostream& out, const QString& text)
{
    return out << text.toStdString();
}

/// A client over the real platform transport, talking to loopback servers, with time running `scale`
/// times faster and every log record kept.
class HttpTest : public ::testing::Test {
protected:
    explicit HttpTest(double scale = 100)
        : time(scale)
    {
    }

    void SetUp() override { http = makeClient(); }

    void TearDown() override
    {
        http.reset();
        time.flush();
        drainEvents();
        runLoopFor(std::chrono::milliseconds(20));
        time.flush();
        drainEvents();
    }

    std::shared_ptr<PelmoraHttp> makeClient()
    {
        HttpClientSetup setup;
        setup.transport = std::make_shared<NetworkTransport>();
        setup.delay = time.delay();
        setup.clock = time.clock();
        setup.logger = Logger(QStringLiteral("http"), [this](const LogRecord& r) {
            logs.push_back(r);
            if (onLog)
                onLog(r);
        });
        return std::make_shared<PelmoraHttp>(std::move(setup));
    }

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

    template <typename T>
    T run(QCoro::Task<T>&& task)
    {
        return waitForTask(std::move(task), std::chrono::seconds(60));
    }

    /// Runs the task and gives the exception it ended with (fails the test when it succeeded).
    template <typename E, typename T>
    E failure(QCoro::Task<T>&& task)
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

    ScaledTime time;
    std::vector<LogRecord> logs;
    std::function<void(const LogRecord&)> onLog;
    LoopbackServer server;
    std::shared_ptr<PelmoraHttp> http;
};

} // namespace pelmora::testing
