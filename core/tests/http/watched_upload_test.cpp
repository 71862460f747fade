/*
 * Checks uploads sent in watched pieces: the progress they report, how a retry restarts them, and
 * the limits that end them when the peer stops reading, stays silent or leaves its answer
 * unfinished. Progress tests send through a client whose sink fills a shared list, then compare it
 * with the expected pieces. Time-out tests move the test's time from hooks that fire once the
 * server or client has reached the state in question. That order matters: time passing too early
 * would trip a different limit and produce another message.
 */
#include "http_fixture.h"

using namespace pelmora;
using namespace pelmora::testing;
using namespace std::chrono_literals;
using Mode = Behaviour::Mode;

namespace {

class WatchedUpload : public HttpTest {
protected:
    // The sink captures the fixture, so the returned client must not send once the test is over.
    std::shared_ptr<PelmoraHttp> withProgress()
    {
        auto sink
            = std::make_shared<const BodyProgressFunction>([this](const BodyProgress& p) { reports.push_back(p); });
        return http->bound(nullptr, sink);
    }

    // Grows across calls and attempts in order of arrival; a test that checks by index clears it
    // before the next call.
    std::vector<BodyProgress> reports;
};

// 65,536 bytes go in one piece; one byte more is watched and fed in pieces of 16 KiB.
TEST_F(WatchedUpload, ThresholdAndPieces)
{
    auto client = withProgress();
    run(client->putBytes(server.url(), QByteArray(65536, 'a'), {}));
    ASSERT_EQ(reports.size(), 1u);
    // The fields are bytes sent, total, offset, size of the whole if known, attempt, answered and
    // status. An unwatched body yields this one report, made when the answer is in.
    EXPECT_EQ(reports[0], (BodyProgress { 65536, 65536, 0, std::nullopt, 1, true, 200 }));

    reports.clear();
    run(client->putBytes(server.url(), QByteArray(65537, 'a'), {}));
    // 65,537 bytes make four pieces of 16,384 and one of a single byte: five reports, and a sixth
    // for the answer.
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports[3].sent, 65536);
    EXPECT_EQ(reports[4].sent, 65537);
    EXPECT_FALSE(reports[4].answered);
    EXPECT_TRUE(reports[5].answered);

    reports.clear();
    run(client->putBytes(server.url(), QByteArray(100000, 'a'), {}));
    std::vector<qint64> sent;
    for (const auto& r : reports)
        sent.push_back(r.sent);
    // Six full pieces reach 98,304 and the last adds 1,696. The repeated 100,000 is the answer's
    // report, which sends nothing more.
    EXPECT_EQ(sent, (std::vector<qint64> { 16384, 32768, 49152, 65536, 81920, 98304, 100000, 100000 }));
    EXPECT_EQ(reports.back(), (BodyProgress { 100000, 100000, 0, std::nullopt, 1, true, 200 }));
    EXPECT_EQ(server.requests().last().body, QByteArray(100000, 'a'));
}

TEST_F(WatchedUpload, SecondAttemptStartsAgainAndPositionsCarryTheOffset)
{
    auto client = withProgress();
    server.script({ Behaviour::reply(503), Behaviour::reply(201) });
    run(client->putBytes(
        server.url(), QByteArray(100000, 'z'), {}, SendOptions { .bodyOffset = 5000000, .bodyWhole = 12000000 }));
    // Eight reports for each attempt: seven pieces and the answer. A 503 is retried here without
    // retrySafe being set.
    ASSERT_EQ(reports.size(), 16u);
    EXPECT_EQ(reports[7], (BodyProgress { 100000, 100000, 5000000, 12000000, 1, true, 503 }));
    // The count of sent bytes starts again while the offset stays apart from it: after this piece
    // the position in the whole is 5,000,000 + 16,384 = 5,016,384.
    EXPECT_EQ(reports[8], (BodyProgress { 16384, 100000, 5000000, 12000000, 2, false, std::nullopt }));
    EXPECT_EQ(reports[15].status, 201);
}

TEST_F(WatchedUpload, MultipartFilesAreWatchedAndArriveWhole)
{
    auto client = withProgress();
    QByteArray photo(200000, Qt::Uninitialized);
    // Fills every uninitialised byte. As 7 is odd, the pattern passes through all 256 values,
    // zero, CR and LF included, so treating the file as text would damage it.
    for (int i = 0; i < photo.size(); ++i)
        photo[i] = static_cast<char>(i * 7);
    run(client->multipart(server.url(), { { QStringLiteral("caption"), QStringLiteral("a \"b\"") } },
        { HttpFilePart { QStringLiteral("file"), photo, QStringLiteral("p.jpg"), QStringLiteral("image/jpeg") },
            HttpFilePart { QStringLiteral("raw"), "xyz", QStringLiteral("r.bin"), QStringLiteral("not a type") } }));
    const auto& got = server.requests().last();
    EXPECT_TRUE(got.header("content-type").startsWith("multipart/form-data; boundary="));
    EXPECT_TRUE(got.body.contains("name=\"caption\"\r\n\r\na \"b\"\r\n"));
    const QByteArray filePart = QByteArray("Content-Type: image/jpeg\r\nContent-Disposition: form-data; name=\"file\"; "
                                           "filename=\"p.jpg\"\r\n\r\n")
        + photo + QByteArray("\r\n");
    EXPECT_TRUE(got.body.contains(filePart));
    // "not a type" is no valid media type, so the part falls back to application/octet-stream.
    EXPECT_TRUE(
        got.body.contains("Content-Type: application/octet-stream\r\nContent-Disposition: form-data; name=\"raw\""));
    // The photo alone fills 12 pieces (196,608 bytes) with 3,392 bytes left over, so fewer reports
    // would mean it was not sent piecewise.
    EXPECT_GT(reports.size(), 12u);
    // The total counts the whole multipart body, with its boundaries and part headers, not just
    // the files.
    EXPECT_EQ(reports.back().total, got.body.size());
}

// A peer that stops taking bytes: after 60 s without a piece taken the attempt ends with the stall message.
// Time moves on once each request has reached its server, and stops when the next attempt starts.
TEST_F(WatchedUpload, StallIsCutOff)
{
    // Without this, time left running by the previous attempt would eat into the next one's 60 s
    // before its server had the request.
    hooks->started = [this](const TransportRequest&) { stopAdvancing(); };
    // A small buffer fills soon after the peer stops reading, so the client's sending really
    // blocks with most of the 32 MiB left.
    server.smallReceiveBuffer(true);
    server.handler([this](const ReceivedRequest&) {
        keepAdvancing(10s);
        return Behaviour::of(Mode::stopReading);
    });
    const QByteArray body(32 * 1024 * 1024, 's');
    const auto e = failure<RequestTimedOut>(http->putBytes(server.url(), body, {}));
    EXPECT_EQ(e.message(), u"Nothing could be sent to 127.0.0.1 for 60 s.");
    EXPECT_EQ(e.duration(), 60s);
    ASSERT_TRUE(e.trace());
    EXPECT_LT(e.trace()->sent, e.trace()->total);
    // A time-out too can count as never having reached the server: what decides is that part of
    // the body was never sent.
    EXPECT_TRUE(neverReachedServer(std::make_exception_ptr(e)));

    LoopbackServer again;
    again.smallReceiveBuffer(true);
    again.handler([this](const ReceivedRequest&) {
        keepAdvancing(10s);
        return Behaviour::of(Mode::stopReading);
    });
    const auto twice
        = failure<RequestTimedOut>(http->putBytes(again.url(), body, {}, SendOptions { .retrySafe = true }));
    EXPECT_EQ(twice.message(), u"Nothing could be sent to 127.0.0.1 for 60 s (tried 3 times).");
    EXPECT_EQ(again.requests().size(), 3);
}

// The whole body has reached the server, which says nothing; then one that sends the head of its answer
// and stalls. Time moves on only once the client is waiting for what never comes.
TEST_F(WatchedUpload, AnswerAndFinishTimeOuts)
{
    server.script({ Behaviour::of(Mode::neverAnswer) });
    server.whenReceived([this](const ReceivedRequest&) { advanceSoon(120s); });
    const auto e = failure<RequestTimedOut>(
        http->send(QStringLiteral("POST"), server.url(), SendOptions { .bytes = QByteArray(100000, 'q') }));
    EXPECT_EQ(e.message(), u"127.0.0.1 did not answer within 120 s of the upload.");
    EXPECT_EQ(e.duration(), 120s);
    EXPECT_EQ(e.trace()->sent, 100000);
    // Here all 100,000 bytes went out, so the server may have acted on them even though it said
    // nothing.
    EXPECT_FALSE(neverReachedServer(std::make_exception_ptr(e)));
    EXPECT_TRUE(e.details().endsWith(u"\n100000 of 100000 bytes handed to the connection, 120 s, attempt 1"))
        << e.details().toStdString();

    // With a timeout of 300 s the limit after an upload is 600 s, twice as long, so time has to
    // move by the full 600 s.
    server.whenReceived([this](const ReceivedRequest&) { advanceSoon(600s); });
    const auto longer = failure<RequestTimedOut>(http->send(
        QStringLiteral("POST"), server.url(), SendOptions { .bytes = QByteArray(100000, 'q'), .timeout = 300s }));
    EXPECT_EQ(longer.message(), u"127.0.0.1 did not answer within 600 s of the upload.");

    LoopbackServer slow;
    slow.script({ Behaviour { Mode::headThenStall, 200, {}, "partial", 0 } });
    // Time moves only when the client waits for the body. Moved on receipt of the request, it
    // could run out before the head arrived and give the "did not answer" message instead.
    hooks->waitingForBody = [this] { advanceSoon(120s); };
    const auto finish = failure<RequestTimedOut>(
        http->send(QStringLiteral("POST"), slow.url(), SendOptions { .bytes = QByteArray(70000, 'q') }));
    EXPECT_EQ(finish.message(), u"127.0.0.1 did not finish its answer within 120 s.");
}

} // namespace
