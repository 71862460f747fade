// The YouTube adapter's upload against the fake Data API (youtube_fake.h): the video goes from its file in
// one transfer, later transfers resume from what the session says it holds, a session that is gone or a
// transfer whose end nobody saw are told apart from plain failures, the token never goes to an address
// outside Google's upload host, and a retry of an attempt that was cut off mid-upload resumes or reconciles
// its own session instead of sending a second video.

#include "adapters/youtube/youtube_adapter.h"
#include "adapters/youtube/youtube_api.h"
#include "adapters/youtube/youtube_upload.h"

#include "youtube_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;
using Transfer = FakeYouTube::Transfer;
using namespace youtube_test;

using YouTubeUploadTest = YouTubeTest;

// The expected id is the name the fake gives the first session it opens, so `session1` also shows
// that the video came from that session. The two ASSERTs on counts come before the calls to
// `first()`, which must not run on an empty list.
TEST_F(YouTubeUploadTest, OneTransferSendsTheFileAsItIsOnDiskToTheSessionItOpened)
{
    const PublishResult r = publish(videoPost(), account());
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteId, QStringLiteral("session1"));
    EXPECT_EQ(r.remoteUrl, QStringLiteral("https://youtu.be/session1"));
    ASSERT_EQ(fake.sessionsOpened(), 1);
    // The size and type are announced when the session opens, before any byte of the video
    // travels. The metadata goes in this request as well, which is why the query names both
    // `snippet` and `status` as parts.
    const ReceivedRequest open = fake.requestsTo("POST", "/upload/youtube/v3/videos").first();
    EXPECT_EQ(open.header("x-upload-content-length"), QByteArray::number(bytes.size()));
    EXPECT_EQ(open.header("x-upload-content-type"), "video/mp4");
    EXPECT_EQ(open.target, "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status");
    ASSERT_EQ(fake.transfersSent().size(), 1);
    const ReceivedRequest put = fake.transfersSent().first();
    // A transfer of the whole file carries no Content-Range. That header belongs to a transfer
    // that starts further on, so its absence is how this test and the probe test below recognise a
    // send from byte 0.
    EXPECT_TRUE(put.header("content-range").isEmpty());
    EXPECT_EQ(put.header("content-type"), "video/mp4");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of video into the test
    // output, which EXPECT_EQ would try to do.
    EXPECT_TRUE(put.body == bytes);
    const Json m = metadataSent();
    EXPECT_EQ(m["snippet"]["title"], "My clip");
    EXPECT_EQ(m["snippet"]["description"], "What happened ‹today›");
    EXPECT_EQ(m["status"]["privacyStatus"], "public");
    EXPECT_EQ(m["status"]["selfDeclaredMadeForKids"], false);
    // In the Data API `publishAt` schedules a private video, so a public post that goes out now
    // must leave the key out altogether and not send it empty.
    EXPECT_FALSE(m["status"].contains("publishAt"));
    EXPECT_EQ(statuses.first(), QStringLiteral("Starting YouTube upload"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading video to YouTube (3.0 MB)")));
}

TEST_F(YouTubeUploadTest, A308ResumesFromTheByteAfterTheRangeTheProbeReports)
{
    // The fake keeps the first 1,048,576 bytes and leaves the upload unfinished. The adapter must
    // not assume how much arrived: it waits, asks the session, and continues from the answer.
    fake.transfers({ Transfer { .mode = Transfer::Mode::takePart, .keep = mebibyte } });
    const PublishResult r = publish(videoPost(), account());
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    ASSERT_EQ(fake.transfersSent().size(), 2);
    ASSERT_EQ(fake.probesSent().size(), 1);
    EXPECT_EQ(fake.probesSent().first().header("content-range"), "bytes */" + QByteArray::number(bytes.size()));
    const ReceivedRequest resumed = fake.transfersSent()[1];
    // Ranges count from 0 and include both ends. With 1 MiB kept, the session holds bytes 0 to
    // 1048575, so the next one is 1048576 and the last is size - 1. A file of exactly 3 MiB would
    // give `bytes 1048576-3145727/3145728`.
    EXPECT_EQ(resumed.header("content-range"),
        "bytes 1048576-" + QByteArray::number(bytes.size() - 1) + '/' + QByteArray::number(bytes.size()));
    EXPECT_TRUE(resumed.body == bytes.mid(mebibyte));
    // The resumed body alone could be right and still be joined at the wrong place, so the bytes
    // the session put together from both transfers are compared with the file too.
    EXPECT_TRUE(fake.sessions()["session1"].received == bytes);
    EXPECT_EQ(retryWaits(), std::vector<std::chrono::milliseconds> { 2s });
    EXPECT_TRUE(statuses.contains(QStringLiteral("Resuming YouTube upload (attempt 2)")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading the remaining 2.0 MB to YouTube")));
}

// A session that holds nothing reports no Range at all, because `bytes=0-0` would already mean one
// byte. The missing header must be read as offset 0, and the second transfer then looks just like
// a first one.
TEST_F(YouTubeUploadTest, AProbeWithoutARangeSendsTheWholeFileAgainWithoutAContentRange)
{
    fake.transfers({ Transfer { .mode = Transfer::Mode::takePart, .keep = 0 } });
    const PublishResult r = publish(videoPost(), account());
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    ASSERT_EQ(fake.transfersSent().size(), 2);
    EXPECT_TRUE(fake.transfersSent()[1].header("content-range").isEmpty());
    EXPECT_TRUE(fake.transfersSent()[1].body == bytes);
}

// Every byte arrived but the connection broke before the answer came. Sending again without asking
// could make a second video, so the adapter probes, and the finished session replies with the
// video it made.
TEST_F(YouTubeUploadTest, AResetAfterTheLastByteEndsWithTheVideoTheProbeFinds)
{
    fake.transfers({ Transfer { .mode = Transfer::Mode::resetAfterLastByte } });
    const PublishResult r = publish(videoPost(), account());
    ASSERT_TRUE(r.success) << r.error->message.toStdString();
    EXPECT_EQ(r.remoteId, QStringLiteral("session1"));
    EXPECT_EQ(fake.transfersSent().size(), 1);
    EXPECT_EQ(fake.probesSent().size(), 1);
}

// All the bytes went out, and nothing can now tell whether the video exists. The error is
// therefore not retryable, although its kind is `network`: an automatic retry might publish the
// video twice.
TEST_F(YouTubeUploadTest, AResetAfterTheLastByteWithEveryProbeFailingIsAnOutcomeToCheck)
{
    fake.transfers({ Transfer { .mode = Transfer::Mode::resetAfterLastByte } });
    // The number of scripted answers matches the number of probes the adapter is expected to make.
    // Once they are used up the fake answers from its real session, so a fourth probe would find
    // the video and the publish would succeed.
    fake.probes({ FakeYouTube::json(503, backendError(503)), FakeYouTube::json(503, backendError(503)),
        FakeYouTube::json(503, backendError(503)) });
    const PublishResult r = publish(videoPost(), account());
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, K::network);
    EXPECT_FALSE(r.error->retryable);
    EXPECT_TRUE(r.error->outcomeUnknown.value_or(false));
    EXPECT_EQ(r.error->message, QStringLiteral("PELMORA could not confirm this. Check YouTube before retrying."));
    EXPECT_EQ(fake.transfersSent().size(), 1);
    EXPECT_EQ(fake.probesSent().size(), 3);
}

TEST_F(YouTubeUploadTest, AGoneSessionEndsAtOnceAndIsAnOutcomeToCheckOnlyAfterBytesMayHaveArrived)
{
    {
        SCOPED_TRACE("a 404 to the transfer");
        // This script covers each PUT to the upload path, transfers and probes alike. The count of
        // one below therefore also shows that no probe followed the 404.
        fake.on("PUT", "/upload/youtube/v3/videos", { FakeYouTube::json(404, backendError(404)) });
        const PublishResult r = publish(videoPost(), account());
        ASSERT_FALSE(r.success);
        EXPECT_EQ(r.error->message, QStringLiteral("The YouTube upload session expired; publish again to start over"));
        EXPECT_EQ(fake.requestsTo("PUT", "/upload/youtube/v3/videos").size(), 1);
        // The script is emptied so that the second part gets the fake's normal handling of
        // transfers and probes back.
        fake.on("PUT", "/upload/youtube/v3/videos", {});
    }
    {
        SCOPED_TRACE("a reset after the last byte, then a session gone");
        fake.transfers({ Transfer { .mode = Transfer::Mode::resetAfterLastByte } });
        // Here the 404 answers the probe, after the whole file was sent. The session may have
        // vanished because the upload completed, so the result is unknown. One such answer is
        // enough, while the 503s above are asked again.
        fake.probes({ FakeYouTube::json(404, backendError(404)) });
        const PublishResult r = publish(videoPost(), account());
        ASSERT_FALSE(r.success);
        EXPECT_TRUE(r.error->outcomeUnknown.value_or(false)) << r.error->message.toStdString();
        EXPECT_FALSE(r.error->retryable);
    }
}

// Four transfers have three gaps between them, and each gap holds one wait of 2 seconds and one
// probe. Nothing is asked after the fourth refusal. Since the server answered each transfer with
// an error, the failure stays a plain one that may be retried, with the server's own reason in the
// message.
TEST_F(YouTubeUploadTest, AServerErrorToEveryTransferStopsAfterFourWithTheLastRefusal)
{
    fake.transfers({ Transfer { .mode = Transfer::Mode::fail }, Transfer { .mode = Transfer::Mode::fail },
        Transfer { .mode = Transfer::Mode::fail }, Transfer { .mode = Transfer::Mode::fail } });
    const PublishResult r = publish(videoPost(), account());
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, K::network);
    EXPECT_TRUE(r.error->retryable);
    EXPECT_EQ(r.error->message, QStringLiteral("YouTube video upload failed (backendError: Backend Error)"));
    EXPECT_EQ(fake.transfersSent().size(), 4);
    EXPECT_EQ(fake.probesSent().size(), 3);
    EXPECT_EQ(retryWaits(), (std::vector<std::chrono::milliseconds> { 2s, 2s, 2s }));
}

TEST_F(YouTubeUploadTest, ASessionAddressOutsideGooglesUploadHostNeverReceivesTheToken)
{
    // The cases are another host over https, a loopback address with the wrong scheme, and no
    // usable address. Each one is what the session start returns as the place to send the video,
    // and the token would go along with that transfer.
    for (const QByteArray& location : { QByteArray("https://uploads.example.net/upload?upload_id=x"),
             QByteArray("ftp://127.0.0.1/x"), QByteArray() }) {
        SCOPED_TRACE(location.toStdString());
        // The empty case is scripted as a single space, so the fake is still given a value to send
        // as the location, only a blank one.
        fake.location(location.isEmpty() ? std::optional<QByteArray>(" ") : std::optional(location));
        const PublishResult r = publish(videoPost(), account());
        ASSERT_FALSE(r.success);
        EXPECT_FALSE(r.error->retryable);
        EXPECT_TRUE(fake.transfersSent().isEmpty());
    }
    // The log is read once after the loop and so covers all three refusals. A message that quoted
    // the refused request with its headers would be caught here.
    for (const auto& line : everyLogLine())
        EXPECT_FALSE(line.contains(QString::fromLatin1(fake.token)));
}

// The refusal comes before any session exists, so a later retry cannot duplicate anything. Pacific
// time is still UTC-8 on that date, which puts the next midnight there at 08:00 UTC on 2 March.
TEST_F(YouTubeUploadTest, ARefusedSessionStartIsWordedAndADailyQuotaWaitsForPacificMidnight)
{
    fake.sessionRefusals({ FakeYouTube::json(
        403, R"({"error": {"code": 403, "message": "quota", "errors": [{"reason": "quotaExceeded"}]}})") });
    const PublishResult r = publish(videoPost(), account());
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, K::quota);
    EXPECT_TRUE(r.error->retryable);
    // The virtual clock starts at 2026-03-01 12:00 UTC (04:00 PST): 20 hours to the reset.
    EXPECT_EQ(r.error->retryAfter, 20h);
    EXPECT_TRUE(fake.transfersSent().isEmpty());
}

// The file is checked before the session is opened, so a missing file costs no request to the
// upload endpoint and leaves no unused session behind.
TEST_F(YouTubeUploadTest, AVideoFileThatIsGoneFailsClearlyBeforeAnySession)
{
    PostVariant v = videoPost();
    v.media[0].path = dir.filePath(QStringLiteral("missing.mp4"));
    const PublishResult r = publish(v, account());
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, K::configuration);
    EXPECT_EQ(r.error->message,
        QStringLiteral("The video file for this post is missing or unreadable. Re-attach it and try again."));
    EXPECT_EQ(fake.sessionsOpened(), 0);
}

TEST_F(YouTubeUploadTest, AVideoLongerThanTheChannelTakesIsRefusedBeforeAnySession)
{
    PostVariant v = videoPost();
    // 16 minutes are 960,000 ms, one minute above the 900,000 ms that the error message states for
    // this channel.
    v.media[0].durationMs = 16 * 60'000;
    const ConnectedAccount standard = account(Json { { "subscriptionTier", "free" } });
    const PublishResult r = publish(v, standard);
    ASSERT_FALSE(r.success);
    EXPECT_EQ(r.error->kind, K::validation);
    EXPECT_EQ(
        r.error->message, QStringLiteral("This video is longer than the 15 minutes YouTube takes from this channel"));
    EXPECT_EQ(fake.sessionsOpened(), 0);
    // The same limit must be visible before publishing. `validate()` can return other issues too,
    // so the loop looks for this code among them and does not expect it to stand alone.
    bool told = false;
    for (const auto& i : adapter.validate(v, standard))
        told = told || i.code == u"youtube.long_uploads_off";
    EXPECT_TRUE(told);
}

// ---- a retry after the process ended mid-upload ----

TEST_F(YouTubeUploadTest, ARetryAfterAnUploadCutOffMidwayResumesTheSameSession)
{
    // The transfer stores 1 MiB and then never gets an answer, which leaves the session as a
    // process that stopped mid-upload would leave it.
    fake.transfers({ Transfer { .mode = Transfer::Mode::hang, .keep = mebibyte } });
    auto cancel = std::make_shared<CancellationSignal>();
    // Transfers and probes are both PUTs, so the Content-Range is what tells them apart, and only
    // a transfer triggers the cancel. The zero timer moves the cancel to the next turn of the
    // event loop, so it does not run inside the server's own handler.
    server.whenReceived([cancel](const ReceivedRequest& r) {
        if (r.method == "PUT" && !r.header("content-range").startsWith("bytes */"))
            QTimer::singleShot(0, [cancel] { cancel->cancel(); });
    });
    const PublishResult cut = publish(videoPost(), account(), attemptContext(false, cancel));
    // Without clearing the hook, the transfer of the second publish would set off the cancel
    // signal again.
    server.whenReceived({});
    ASSERT_FALSE(cut.success);
    EXPECT_TRUE(cut.error->outcomeUnknown.value_or(false)) << cut.error->message.toStdString();
    // The first publish was given no stored config, so this entry was written while it ran. It has
    // to be there by the time the attempt is cut off, because a process that ends gets no later
    // chance to save it.
    ASSERT_TRUE(config.contains("youtubeUpload:attempt-1"));

    // Passing `config` back in the account plays the part of a restart: the record is all the
    // retry knows about the earlier session. The `true` marks this context as a retry of the same
    // attempt.
    const PublishResult resumed = publish(videoPost(), account(config), attemptContext(true));
    ASSERT_TRUE(resumed.success) << resumed.error->message.toStdString();
    EXPECT_EQ(resumed.remoteId, QStringLiteral("session1"));
    EXPECT_EQ(fake.sessionsOpened(), 1);
    // The count spans both publishes: the transfer that was cut off and the one that finished it.
    ASSERT_EQ(fake.transfersSent().size(), 2);
    EXPECT_EQ(fake.transfersSent()[1].header("content-range"),
        "bytes 1048576-" + QByteArray::number(bytes.size() - 1) + '/' + QByteArray::number(bytes.size()));
    EXPECT_TRUE(fake.sessions()["session1"].received == bytes);
    EXPECT_TRUE(config.contains("youtubeUpload:attempt-1")) << "kept for a repeat of the attempt";
}

TEST_F(YouTubeUploadTest, ARetryFindsTheVideoTheLostTransferFinishedAndSendsNothingMore)
{
    fake.transfers({ Transfer { .mode = Transfer::Mode::resetAfterLastByte } });
    // The three failed probes use up the first publish, so it ends without knowing the outcome.
    // The retry then meets no scripted answer and hears from the session itself that the video is
    // finished.
    fake.probes({ FakeYouTube::json(503, backendError(503)), FakeYouTube::json(503, backendError(503)),
        FakeYouTube::json(503, backendError(503)) });
    const PublishResult unknown = publish(videoPost(), account(), attemptContext(false));
    // The check for an error stands first in the condition, so a publish that succeeded fails the
    // assertion and does not read an empty optional.
    ASSERT_TRUE(unknown.error && unknown.error->outcomeUnknown.value_or(false));
    ASSERT_TRUE(config.contains("youtubeUpload:attempt-1"));

    const PublishResult found = publish(videoPost(), account(config), attemptContext(true));
    ASSERT_TRUE(found.success) << found.error->message.toStdString();
    EXPECT_EQ(found.remoteId, QStringLiteral("session1"));
    EXPECT_EQ(fake.sessionsOpened(), 1);
    EXPECT_EQ(fake.transfersSent().size(), 1);
    EXPECT_TRUE(config.contains("youtubeUpload:attempt-1"));
}

// The process ends after the upload finished and before the engine stored the result: the repeat of the
// attempt asks the session it kept, which answers the same video, and sends nothing. The sessions of other
// attempts go when an upload begins once YouTube has let them go (a week); a younger one stays.
TEST_F(YouTubeUploadTest, ARepeatAfterAnUploadWhoseResultWasNotStoredGetsTheSameVideo)
{
    // Builds a stored record for another attempt, opened at a chosen time. It is marked as
    // `sending`, so the cleanup is shown to go by age even where bytes may have been sent.
    const auto recordAt = [this](const char* id, DateTime opened) {
        YouTubeUploadRecord record { .session
            = QUrl(fake.base() + QStringLiteral("/upload/youtube/v3/videos?upload_id=") + QString::fromLatin1(id)),
            .total = 10,
            .sending = true,
            .openedAt = opened };
        return record.toJson();
    };
    // Eight days is past the week that a session lasts and one day is well inside it. The third
    // entry cannot be read as a record at all, so it has no age to judge and is removed as well.
    config["youtubeUpload:old"]
        = recordAt("old", time.now().add(-std::chrono::duration_cast<DateTime::Micros>(8 * 24h)));
    config["youtubeUpload:recent"]
        = recordAt("recent", time.now().add(-std::chrono::duration_cast<DateTime::Micros>(24h)));
    config["youtubeUpload:unreadable"] = "not a record";
    const PublishResult first = publish(videoPost(), account(config), attemptContext(false));
    ASSERT_TRUE(first.success) << first.error->message.toStdString();
    EXPECT_FALSE(config.contains("youtubeUpload:old"));
    EXPECT_FALSE(config.contains("youtubeUpload:unreadable"));
    EXPECT_TRUE(config.contains("youtubeUpload:recent"));
    ASSERT_TRUE(config.contains("youtubeUpload:attempt-1"));

    const PublishResult again = publish(videoPost(), account(config), attemptContext(true));
    ASSERT_TRUE(again.success) << again.error->message.toStdString();
    EXPECT_EQ(again.remoteId, first.remoteId);
    EXPECT_EQ(fake.sessionsOpened(), 1);
    EXPECT_EQ(fake.transfersSent().size(), 1);
    // The single probe belongs to the repeat. The first publish got its answer directly from the
    // transfer and had nothing to ask.
    EXPECT_EQ(fake.probesSent().size(), 1);
}

// The kept session comes from the account's config, which other devices write too: one that is not on
// Google's upload host over https (any loopback host in these tests) gets no byte and no token, neither from
// the probe of a retry nor from the API's own calls. The record is refused, not dropped.
TEST_F(YouTubeUploadTest, AKeptSessionOutsideGooglesUploadHostNeverReceivesTheToken)
{
    LoopbackServer foreign;
    // If a probe did reach this server, it would be told that ten bytes are held, which invites a
    // transfer from byte 10. Either request would then show up in `foreign.requests()`.
    foreign.script({ Behaviour::reply(308, {}, { { "Range", "bytes=0-9" } }) });
    const QString plain = QStringLiteral("http://127.0.0.1:%1/upload?upload_id=x").arg(foreign.port());
    // The cases vary one thing or another about the address: the scheme, the host, or both. The
    // last one is https on a loopback host, and what sets it apart is the user name and password
    // inside the URL.
    for (const QString& session : { plain, QStringLiteral("http://uploads.example.net/upload?upload_id=x"),
             QStringLiteral("https://uploads.example.net/upload?upload_id=x"), QStringLiteral("ftp://127.0.0.1/x"),
             QStringLiteral("https://alice:pw@127.0.0.1/x") }) {
        SCOPED_TRACE(session.toStdString());
        YouTubeUploadRecord kept {
            .session = QUrl(session), .total = bytes.size(), .sending = true, .openedAt = time.now()
        };
        // The config is replaced on each round, so the record under test is its only entry, and
        // the copy taken next shows whether the publish changed anything in it.
        config = Json { { "youtubeUpload:attempt-1", kept.toJson() } };
        const Json before = config;
        const PublishResult r = publish(videoPost(), account(config), attemptContext(true));
        ASSERT_FALSE(r.success);
        EXPECT_EQ(r.error->kind, K::configuration);
        EXPECT_FALSE(r.error->retryable);
        // The record says bytes were being sent, yet the outcome is not reported as unknown. The
        // attempt stops on its configuration before it asks the session anything.
        EXPECT_FALSE(r.error->outcomeUnknown.value_or(false)) << "publishing again is a new attempt";
        EXPECT_TRUE(r.error->message.startsWith(
            QStringLiteral("The YouTube upload this post kept from an earlier try is not on Google's upload address")))
            << r.error->message.toStdString();
        EXPECT_EQ(config, before) << "the record stays as it was";
        EXPECT_EQ(fake.sessionsOpened(), 0);
        EXPECT_TRUE(fake.probesSent().isEmpty());
    }
    EXPECT_TRUE(foreign.requests().isEmpty());

    // The adapter turned the address down before any call, so the loop says nothing about the API
    // class. Calling `probe` and `sendFrom` directly shows that each of them checks the address
    // itself, whatever its caller did.
    const auto context = contextFor(QStringLiteral("YouTube"));
    YouTubeApi api(*context, YouTubeHosts { .api = QUrl(fake.base()) }, QString::fromLatin1(fake.token));
    EXPECT_THROW(waitForTask(api.probe(QUrl(plain), bytes.size())), AdapterException);
    EXPECT_THROW(
        waitForTask(api.sendFrom(QUrl(plain), path, 0, bytes.size(), QStringLiteral("video/mp4"))), AdapterException);
    EXPECT_TRUE(foreign.requests().isEmpty());
}

TEST_F(YouTubeUploadTest, AGoneSessionStartsANewOneOnlyWhenNoByteWasEverSent)
{
    const QString key = QStringLiteral("youtubeUpload:attempt-1");
    // The session `old` was never opened on this fake, so asking about it finds it gone. The
    // `sending` flag is the only difference between the records, and it alone decides whether a
    // new session may be opened.
    const auto recordOf = [this](bool sending) {
        YouTubeUploadRecord record { .session
            = QUrl(fake.base() + QStringLiteral("/upload/youtube/v3/videos?upload_id=old")),
            .total = bytes.size(),
            .sending = sending,
            .openedAt = time.now() };
        return Json { { "youtubeUpload:attempt-1", record.toJson() } };
    };
    {
        SCOPED_TRACE("bytes were sent: only the person can tell whether the video exists");
        config = recordOf(true);
        const PublishResult r = publish(videoPost(), account(config), attemptContext(true));
        ASSERT_FALSE(r.success);
        EXPECT_TRUE(r.error->outcomeUnknown.value_or(false));
        EXPECT_EQ(fake.sessionsOpened(), 0);
        // The record is removed because a session that is gone can never answer. In the next part
        // it stays, since a session that is merely unreachable may still answer later.
        EXPECT_FALSE(config.contains(toStd(key)));
    }
    {
        SCOPED_TRACE("the session cannot be asked: the attempt waits until it can, keeping its session");
        config = recordOf(true);
        config["youtubeUpload:attempt-1"]["session"]
            = toStd(fake.base() + QStringLiteral("/upload/youtube/v3/videos?upload_id=session9"));
        // This session exists and is unfinished with nothing received, so the only obstacle is the
        // 503 below. A second probe in the same publish would reach it and the upload could go on,
        // so the retry must stop after one failed question.
        fake.sessions()["session9"] = FakeYouTube::Session {
            .total = bytes.size(), .received = {}, .finished = false, .gone = false, .metadata = {}
        };
        fake.probes({ FakeYouTube::json(503, backendError(503)) });
        const PublishResult r = publish(videoPost(), account(config), attemptContext(true));
        ASSERT_FALSE(r.success);
        EXPECT_TRUE(r.error->outcomeUnknown.value_or(false));
        EXPECT_TRUE(config.contains(toStd(key)));
        EXPECT_EQ(fake.sessionsOpened(), 0);
    }
    {
        SCOPED_TRACE("no byte was sent: a new session is safe");
        config = recordOf(false);
        const PublishResult r = publish(videoPost(), account(config), attemptContext(true));
        ASSERT_TRUE(r.success) << r.error->message.toStdString();
        // The fake counts sessions over the whole test. The two parts above opened none, so the
        // one seen here was opened by this publish.
        EXPECT_EQ(fake.sessionsOpened(), 1);
    }
}

} // namespace
} // namespace pelmora::testing
