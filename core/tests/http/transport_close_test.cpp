#include "http_fixture.h"

#include <QNetworkAccessManager>

using namespace pelmora;
using namespace pelmora::testing;
using namespace std::chrono_literals;
using Mode = Behaviour::Mode;

namespace {

/// Runs the loop until `done` holds; a limit that a slow but correct run never reaches.
void turnLoopUntil(const std::function<bool()>& done)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake;
    wake.start(5);
    while (!done() && !elapsed.hasExpired(30000))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(done()) << "the condition did not come true";
}

class ClosingTheClient : public HttpTest { };

TransportRequest plainGet(const QUrl& url)
{
    TransportRequest request;
    request.method = "GET";
    request.url = url;
    return request;
}

} // namespace

// The manager goes with the transport and takes its replies with it: an exchange still waiting must end
// with a clear error, and dropping it afterwards must not touch the deleted reply (ASan watches this).
TEST_F(ClosingTheClient, PendingExchangesFailAndOutliveTheManager)
{
    enum class How { close, deleteManager };
    for (const How how : { How::close, How::deleteManager }) {
        SCOPED_TRACE(how == How::close ? "close" : "the application deletes its manager");
        LoopbackServer silent;
        silent.script({ Behaviour::of(Mode::neverAnswer) });
        auto* manager = how == How::deleteManager ? new QNetworkAccessManager : nullptr;
        auto transport = std::make_shared<NetworkTransport>(manager);
        auto exchange = transport->start(plainGet(silent.url()));
        turnLoopUntil([&] { return silent.requests().size() == 1; });

        if (how == How::close)
            transport->close();
        else
            delete manager;
        try {
            waitForTask(exchange->head(), 10s);
            ADD_FAILURE() << "the head arrived";
        } catch (const TransportException& e) {
            EXPECT_EQ(e.kind(), TransportErrorKind::closed);
            EXPECT_EQ(e.message(), u"The HTTP client was closed");
        }
        exchange->abort(); // harmless once over
        exchange.reset();
        // Requests started afterwards fail at once the same way.
        auto later = transport->start(plainGet(silent.url()));
        EXPECT_THROW(waitForTask(later->head(), 10s), TransportException);
        drainEvents();
    }
}

// Through the client: a pending call, watched or not, ends with a connection failure at once (no retry,
// no waiting for a time-out), and later calls fail the same way.
TEST_F(ClosingTheClient, PendingCallsFailWithAClearError)
{
    server.script({ Behaviour::of(Mode::neverAnswer) });
    auto get = http->get(server.url());
    auto put = http->putBytes(server.url(), QByteArray(100000, 'p'), {});
    // The two go over different connections: either may reach the server first.
    turnLoopUntil([&] {
        const auto requests = server.requests();
        return requests.size() == 2 && (requests[0].bodyLength == 100000 || requests[1].bodyLength == 100000);
    });
    http->close();

    const auto plain = failure<ConnectionFailed>(std::move(get));
    EXPECT_EQ(plain.message(), u"The connection to 127.0.0.1 failed.");
    EXPECT_EQ(plain.details(), u"The HTTP client was closed");
    EXPECT_FALSE(plain.connectFailure());

    const auto upload = failure<UploadInterrupted>(std::move(put));
    EXPECT_EQ(upload.message(), u"The upload to 127.0.0.1 was cut off.");
    EXPECT_EQ(upload.trace().attempt, 1);
    EXPECT_EQ(upload.trace().sent, 100000);
    EXPECT_FALSE(neverReachedServer(std::make_exception_ptr(upload)));

    EXPECT_TRUE(retryWaits().empty());
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(failure<ConnectionFailed>(http->get(server.url())).details(), u"The HTTP client was closed");
    EXPECT_EQ(server.requests().size(), 2);
}
