/*
 * Publishes posts through the adapter to a scripted fake server and checks the result, the
 * requests that arrived and the log. A test queues answers for a method and path with fake.on(),
 * publishes, and then reads the recorded requests back. The adapter remembers uploads from a
 * failed attempt, so the order of the publish() calls within a test matters, and a new postId
 * marks a separate post. Time comes from a test clock, which lets time-outs and schedule margins
 * run out without real waiting.
 */
#include "mastodon_fixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::FakeMastodonServer;
using testing::formValue;
using Mode = testing::Behaviour::Mode;

// The id appears both as the id and at the end of the url, so a test can tell from either which
// answer it got. Wrapping the first literal in QByteArray is what makes the + work, as two plain
// literals cannot be added.
Behaviour status(const char* id)
{
    return FakeMastodonServer::json(200,
        QByteArray(R"({"id":")") + id + R"(","url":"https://social.example/@me/)" + id + R"(","visibility":"public"})");
}
// In Mastodon's API a 200 with a url means that the file is already processed, so the id can be
// used in a status at once.
Behaviour uploadedMedia(const char* id)
{
    return FakeMastodonServer::json(
        200, QByteArray(R"({"id":")") + id + R"(","type":"image","url":"https://files.example/)" + id + R"("})");
}

// Both helpers count from the start of the test and are not reset between publishes. That is why
// later checks use last() or compare with a count taken before.
class MastodonPublishTest : public testing::MastodonTest {
protected:
    QList<testing::ReceivedRequest> statusRequests() const { return fake.requestsTo("POST", "/api/v1/statuses"); }
    int uploads() const { return fake.count("POST", "/api/v2/media"); }
};

TEST_F(MastodonPublishTest, AThreadRepliesPartToPartAndResumesFromTheLiveParts)
{
    fake.on("POST", "/api/v2/media", { uploadedMedia("md1"), uploadedMedia("md3") });
    fake.on("POST", "/api/v1/statuses", { status("s1"), status("s2"), status("s3") });
    PostVariant v
        = post(QStringLiteral("one"), { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") });
    v.media = { photo(QStringLiteral("a")), photo(QStringLiteral("c")) };
    // Entry by entry this assigns the files to parts, counted from 0: the first photo goes to part
    // 1, the second to part 3, and part 2 has none.
    v.mediaPartIndexes = { 0, 2 };
    const auto result = publish(v, account());
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    // The thread as a whole is known by the id and address of its first part; the ids of the parts
    // are kept in order in threadRemoteIds.
    EXPECT_EQ(result.remoteId, u"s1");
    EXPECT_EQ(result.remoteUrl, u"https://social.example/@me/s1");
    EXPECT_EQ(result.extras->threadRemoteIds,
        (QStringList { QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3") }));
    const auto sent = statusRequests();
    ASSERT_EQ(sent.size(), 3);
    // An empty value here means that the first part answers nothing; each later part replies to
    // the one directly before it, not to the first.
    EXPECT_EQ(formValue(sent[0], QStringLiteral("in_reply_to_id")), u"");
    EXPECT_EQ(formValue(sent[1], QStringLiteral("in_reply_to_id")), u"s1");
    EXPECT_EQ(formValue(sent[2], QStringLiteral("in_reply_to_id")), u"s2");
    EXPECT_EQ(formValue(sent[0], QStringLiteral("media_ids[]")), u"md1");
    EXPECT_EQ(formValue(sent[2], QStringLiteral("media_ids[]")), u"md3");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
    EXPECT_EQ(sent[0].header("content-type"), "application/x-www-form-urlencoded; charset=utf-8");

    // Part 3 fails; the retry posts only part 3, reusing its upload, replying to the second live part.
    fake.on("POST", "/api/v2/media", { uploadedMedia("nd1"), uploadedMedia("nd3") });
    // The first publish takes t1, t2 and the 500; t3 is left for the retry.
    fake.on("POST", "/api/v1/statuses",
        { status("t1"), status("t2"), FakeMastodonServer::json(500, R"({"error":"Down"})"), status("t3") });
    // The post id is part of what the idempotency key is made from, so under a new id these
    // statuses are not repeats of the first thread.
    v.postId = QStringLiteral("post-2");
    const auto broken = publish(v, account());
    EXPECT_FALSE(broken.success);
    EXPECT_TRUE(broken.resumable);
    EXPECT_EQ(broken.extras->threadRemoteIds, (QStringList { QStringLiteral("t1"), QStringLiteral("t2") }));
    EXPECT_TRUE(broken.error->message.startsWith(u"Part 3 of 3 failed: Down"));
    const int uploadsBefore = uploads();
    // The caller hands back the ids of the parts that are live. The adapter passes over as many
    // parts as there are ids and replies to the last of them; without the list it could not know
    // what is already posted.
    v.postedThreadIds = broken.extras->threadRemoteIds;
    const auto resumed = publish(v, account());
    ASSERT_TRUE(resumed.success);
    // No new upload: the file of part 3 had reached the server before its status failed, and it is
    // used again as nd3.
    EXPECT_EQ(uploads(), uploadsBefore);
    EXPECT_EQ(resumed.remoteId, u"t1");
    EXPECT_EQ(resumed.extras->threadRemoteIds,
        (QStringList { QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3") }));
    EXPECT_EQ(formValue(statusRequests().last(), QStringLiteral("in_reply_to_id")), u"t2");
    EXPECT_EQ(formValue(statusRequests().last(), QStringLiteral("media_ids[]")), u"nd3");
}

TEST_F(MastodonPublishTest, TheIdempotencyKeyFollowsTheContent)
{
    fake.on("POST", "/api/v2/media", { uploadedMedia("x1"), uploadedMedia("x2") });
    // The last answer of a list is repeated once the list runs out, so this single one serves all
    // three publishes.
    fake.on("POST", "/api/v1/statuses", { status("s1") });
    PostVariant v = post(QStringLiteral("Hello"));
    v.media = { photo(QStringLiteral("m1")) };
    ASSERT_TRUE(publish(v, account()).success);
    // The same post again (its media uploaded anew under another server id) sends the same key.
    ASSERT_TRUE(publish(v, account()).success);
    // The visibility is among the hashed fields, so the same text with another visibility counts
    // as a new status and not as a repeat of the first.
    v.visibility = Visibility::unlisted;
    ASSERT_TRUE(publish(v, account()).success);
    const auto sent = statusRequests();
    ASSERT_EQ(sent.size(), 3);
    // sha256("pelmora|acct-1|post-1|0|m1|status=Hello\nvisibility=public"), its first 40 hex digits.
    EXPECT_EQ(sent[0].header("idempotency-key"), "cdbbf7d9f7650994e932004ef8908578bcedcc6f");
    // The second status carries another media id than the first, yet the next check finds the same
    // key. The key names the file by its local id m1, so a new upload does not change it.
    EXPECT_EQ(formValue(sent[1], QStringLiteral("media_ids[]")), u"x2");
    EXPECT_EQ(sent[1].header("idempotency-key"), sent[0].header("idempotency-key"));
    EXPECT_EQ(sent[2].header("idempotency-key"), "c19d9e0b35beb9daa0a0ce244d5237127550a86c");

    // Every field but the media ids in form order, without encoding.
    PostVariant rich = post(QStringLiteral("Héllo 👋"));
    rich.visibility = Visibility::private_;
    rich.contentWarning = QStringLiteral(" cw ");
    rich.sensitive = true;
    rich.language = QStringLiteral("PT_br");
    // Built by hand the way the adapter sends these fields: private_ becomes direct, the warning
    // loses its outer spaces and PT_br is cut to pt. The order counts, since the pairs are hashed
    // in sequence.
    TextPairs form { { QStringLiteral("status"), rich.text },
        { QStringLiteral("visibility"), QStringLiteral("direct") },
        { QStringLiteral("spoiler_text"), QStringLiteral("cw") },
        { QStringLiteral("sensitive"), QStringLiteral("true") }, { QStringLiteral("language"), QStringLiteral("pt") } };
    EXPECT_EQ(
        MastodonAdapter::idempotencyKey(account(), rich, 0, form, false), u"10fcd45ead6c034e23ec2291b2dab6ef46597bbd");
    // With the last argument true the key is no longer derived from the content: two calls with
    // the same input differ, and the result has 36 characters instead of the hash's 40.
    const QString held = MastodonAdapter::idempotencyKey(account(), rich, 0, form, true);
    EXPECT_NE(held, MastodonAdapter::idempotencyKey(account(), rich, 0, form, true));
    EXPECT_EQ(held.size(), 36);
}

TEST_F(MastodonPublishTest, RememberedMediaAreReusedAndUploadedAgainWhenRefused)
{
    fake.on("POST", "/api/v2/media", { uploadedMedia("u1"), uploadedMedia("u2") });
    fake.on("POST", "/api/v1/statuses",
        { FakeMastodonServer::json(500, "<html>Internal error</html>"),
            fake.fixture(QStringLiteral("error_422_media.json"), 422), status("s1") });
    PostVariant v = post(QStringLiteral("with a photo"));
    v.media = { photo(QStringLiteral("m1"), 1000, QStringLiteral("alt")) };
    const auto first = publish(v, account());
    EXPECT_FALSE(first.success);
    // The second publish depends on this failure: it has to count as retryable and leave u1
    // remembered.
    EXPECT_TRUE(first.error->retryable);
    EXPECT_EQ(uploads(), 1);
    // The retry reuses the upload, is refused, uploads once more and posts.
    const auto second = publish(v, account());
    ASSERT_TRUE(second.success) << second.toString().toStdString();
    EXPECT_EQ(uploads(), 2);
    EXPECT_EQ(formValue(statusRequests()[1], QStringLiteral("media_ids[]")), u"u1");
    EXPECT_EQ(formValue(statusRequests()[2], QStringLiteral("media_ids[]")), u"u2");
    EXPECT_TRUE(logLines(LogLevel::info)
                    .contains(QStringLiteral("m1.jpg reached 127.0.0.1 in an earlier attempt; using it as it is")));
    EXPECT_TRUE(
        logLines(LogLevel::warn)
            .contains(QStringLiteral(
                "127.0.0.1 refused a status with media kept from an earlier attempt; uploading the files again")));

    // Refused again after the fresh upload: a validation error, no third upload.
    fake.on("POST", "/api/v2/media", { uploadedMedia("w1"), uploadedMedia("w2") });
    // The 422 ends the list and therefore answers twice, once for the kept w1 and once for the
    // freshly uploaded w2. Together with the two uploads from above, uploads() ends at 4.
    fake.on("POST", "/api/v1/statuses",
        { FakeMastodonServer::json(500, "{}"), fake.fixture(QStringLiteral("error_422_media.json"), 422) });
    v.postId = QStringLiteral("post-2");
    // This attempt gets the 500 and is made only to leave w1 remembered, so its result is not
    // looked at.
    publish(v, account());
    const auto refused = publish(v, account());
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error->kind, PublishErrorKind::validation);
    EXPECT_EQ(refused.error->message, u"Validation failed: Attached media unknown or already used");
    EXPECT_EQ(uploads(), 4);
}

// A large photo is still read through the context, whose reader takes out its location and other
// identifying metadata; only videos and sound files go from disk as they are.
TEST_F(MastodonPublishTest, ALargePhotoGoesThroughTheReaderNotStraightFromDisk)
{
    // The directory is deleted with this object, so it has to live until the publish is over.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("big.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes on disk and those from the reader below differ on purpose: the body of the upload
    // then shows which of the two was sent.
    file.write("as-taken-with-its-location");
    // Closing writes the buffered bytes out, so the size taken below is that of the finished file.
    file.close();
    readMedium = [](const MediaAttachment&) { return QByteArray("cleaned-of-its-metadata"); };
    fake.on("POST", "/api/v2/media", { uploadedMedia("u1") });
    fake.on("POST", "/api/v1/statuses", { status("s1") });
    PostVariant v = post(QStringLiteral("a big photo"));
    MediaAttachment big = photo(QStringLiteral("big"), file.size());
    big.path = file.fileName();
    v.media = { big };
    const auto result = publish(v, account());
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    const QList<testing::ReceivedRequest> sent = fake.requestsTo("POST", "/api/v2/media");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().body.contains("cleaned-of-its-metadata"));
    EXPECT_FALSE(sent.first().body.contains("as-taken-with-its-location"));
}

TEST_F(MastodonPublishTest, ALostAnswerThenRefusedMediaMayBeLive)
{
    fake.on("POST", "/api/v2/media", { uploadedMedia("u1") });
    // The client repeats a create that carries an Idempotency-Key after a time-out, twice.
    const Behaviour lost = Behaviour::of(Mode::neverAnswer);
    // The first publish uses up the three lost answers, one for the original request and two for
    // the client's repeats. The 422 is left for the second publish.
    fake.on(
        "POST", "/api/v1/statuses", { lost, lost, lost, fake.fixture(QStringLiteral("error_422_media.json"), 422) });
    // Sixty-one seconds on the test clock are enough to run out the client's time-out. The bound
    // of three keeps the clock still for the fourth request, which does get an answer.
    server.whenReceived([this](const testing::ReceivedRequest& r) {
        if (r.target == "/api/v1/statuses" && statusRequests().size() <= 3)
            advanceSoon(61s);
    });
    PostVariant v = post(QStringLiteral("hello"));
    v.media = { photo(QStringLiteral("m1")) };
    const auto first = publish(v, account());
    EXPECT_FALSE(first.success);
    // Mastodon honours the key, so the lost answer is a plain retryable failure.
    EXPECT_TRUE(first.error->retryable);
    EXPECT_EQ(first.error->kind, PublishErrorKind::network);
    const auto second = publish(v, account());
    EXPECT_FALSE(second.success);
    // Unlike a plain refusal of remembered media, this one does not lead to a fresh upload. The
    // unanswered try may have created the status and used up the file, so posting again with a new
    // upload could publish it twice.
    EXPECT_FALSE(second.error->retryable);
    EXPECT_EQ(second.error->statusCode, 422);
    EXPECT_EQ(second.error->message,
        u"127.0.0.1 did not answer an earlier try at this post and now refuses its files, "
        "so it may be live already. Check 127.0.0.1 before retrying.");
    // One upload for both attempts, and four status requests: three without an answer and the one
    // that was refused.
    EXPECT_EQ(uploads(), 1);
    EXPECT_EQ(statusRequests().size(), 4);
    // One key on all four requests is what lets the server recognise the later ones as the same
    // status.
    for (const auto& r : statusRequests())
        EXPECT_EQ(r.header("idempotency-key"), statusRequests().first().header("idempotency-key"));
}

TEST_F(MastodonPublishTest, ALostAnswerIsUnknownWhereTheKeyIsNotHonoured)
{
    // This one behaviour goes for both posts in the loop, as the last entry of a list is repeated.
    fake.on("POST", "/api/v1/statuses", { Behaviour::of(Mode::neverAnswer) });
    server.whenReceived([this](const testing::ReceivedRequest& r) {
        if (r.target == "/api/v1/statuses")
            advanceSoon(61s);
    });
    // Akkoma is not known to honour Idempotency-Key; a held status never is.
    auto held = post(QStringLiteral("later"));
    // Ten minutes ahead is beyond the margin the adapter requires, so the post really is sent as a
    // held one and not refused beforehand.
    held.scheduledAt = time.now() + 600s;
    for (const auto& [software, variant] : { std::pair { QStringLiteral("akkoma"), post(QStringLiteral("now")) },
             std::pair { QStringLiteral("mastodon"), held } }) {
        SCOPED_TRACE(software.toStdString());
        const auto result = publish(variant, account(software));
        ASSERT_FALSE(result.success);
        // The status may or may not exist. Marking the failure as retryable would invite a second
        // copy, so the user is asked to look first.
        EXPECT_TRUE(result.error->outcomeUnknown.value_or(false));
        EXPECT_FALSE(result.error->retryable);
        EXPECT_EQ(result.error->message, u"PELMORA could not confirm this. Check Mastodon before retrying.");
    }
    // Each was sent once, without a key that would let the client repeat it.
    ASSERT_EQ(statusRequests().size(), 2);
    for (const auto& r : statusRequests())
        EXPECT_FALSE(r.headers.contains("idempotency-key"));
}

// A server's answer nested 60,000 levels deep (120 KB of brackets) is an answer that cannot be read, for a
// post and for a held one alike; the next answer of sense is read as usual.
TEST_F(MastodonPublishTest, AnAnswerNestedTooDeepIsUnreadable)
{
    const QByteArray deep = QByteArray(60000, '[') + QByteArray(60000, ']');
    // The second answer has a usable id and time ahead of the deep part and must still be
    // rejected: nothing is taken from a document that cannot be read as a whole.
    fake.on("POST", "/api/v1/statuses",
        { FakeMastodonServer::json(200, "{\"a\":" + deep + "}"),
            FakeMastodonServer::json(200, R"({"id":"s1","scheduled_at":"2030-01-01T00:00:00Z","params":)" + deep + "}"),
            status("s2") });
    auto held = post(QStringLiteral("later"));
    held.scheduledAt = time.now() + 600s;
    // The order of the two posts matches the order of the answers above, the immediate post first
    // and the held one second.
    for (const PostVariant& v : { post(QStringLiteral("now")), held }) {
        const auto result = publish(v, account());
        ASSERT_FALSE(result.success);
        EXPECT_EQ(result.error->kind, PublishErrorKind::platform);
        EXPECT_EQ(result.error->message, u"The server answered without a post id");
    }
    const auto next = publish(post(QStringLiteral("again")), account());
    ASSERT_TRUE(next.success) << next.toString().toStdString();
    EXPECT_EQ(next.remoteId, u"s2");
}

TEST_F(MastodonPublishTest, StatusesTheServerHolds)
{
    fake.on("POST", "/api/v1/statuses", { fake.fixture(QStringLiteral("scheduled_status.json")), status("plain") });
    PostVariant v = post(QStringLiteral("test content"));
    // The test clock stands at 12:00 UTC on 1 March 2026, so this asks for 12:10, which is also
    // the value checked in the request below.
    v.scheduledAt = time.now() + 600s;
    const auto held = publish(v, account());
    ASSERT_TRUE(held.success);
    EXPECT_EQ(held.remoteId, u"3221");
    // The time recorded is the one the server answered with, 12:30, and not the 12:10 that was
    // asked for.
    EXPECT_EQ(held.extras->scheduledFor, DateTime::utc(2026, 3, 1, 12, 30));
    EXPECT_EQ(formValue(statusRequests()[0], QStringLiteral("scheduled_at")), u"2026-03-01T12:10:00.000Z");
    // Mastodon ignores the key of a status it holds: none is sent.
    EXPECT_FALSE(statusRequests()[0].headers.contains("idempotency-key"));
    // A server that publishes at once: a warning and an ordinary result.
    const auto plain = publish(v, account());
    ASSERT_TRUE(plain.success);
    EXPECT_EQ(plain.remoteId, u"plain");
    // The answer is an ordinary status, so no scheduled time is recorded; otherwise the post would
    // pass for one still waiting although it is live.
    EXPECT_FALSE(plain.extras->scheduledFor);
    EXPECT_TRUE(
        logLines(LogLevel::warn).contains(QStringLiteral("127.0.0.1 ignored scheduled_at and published immediately")));
    // Mitra's statuses carry their content type; a time in the past goes out now.
    fake.on("POST", "/api/v1/statuses", { status("m") });
    v.scheduledAt = time.now() - 60s;
    ASSERT_TRUE(publish(v, account(QStringLiteral("mitra"))).success);
    EXPECT_EQ(formValue(statusRequests().last(), QStringLiteral("content_type")), u"text/plain");
    // The field is empty because a time in the past is not passed on to the server.
    EXPECT_EQ(formValue(statusRequests().last(), QStringLiteral("scheduled_at")), u"");
    EXPECT_TRUE(logLines(LogLevel::info).contains(QStringLiteral("The scheduled time has passed; publishing now")));
}

TEST_F(MastodonPublishTest, AHeldTimeTooCloseAfterTheUploads)
{
    // Six minutes ahead when checked; the upload takes two minutes.
    auto offset = std::make_shared<std::chrono::microseconds>(0);
    // Only the adapter's clock is shifted; the test clock itself stays where it is. The offset is
    // shared through a pointer because this callback and the one on the server both hold it.
    adapter->setClock([this, offset] { return time.now() + *offset; });
    fake.on("POST", "/api/v2/media", { uploadedMedia("u1") });
    PostVariant v = post(QStringLiteral("soon"));
    v.scheduledAt = time.now() + 360s;
    MediaAttachment slow = photo(QStringLiteral("slow"));
    v.media = { slow };
    // Supplies the content that is read for this path, so no file is needed on disk.
    files[slow.path] = QByteArray(100, 'x');
    // The offset is set and not added to, so it stays at two minutes however many requests arrive.
    // The 360 seconds of lead shrink to 240, which is under the 300 needed.
    server.whenReceived([offset](const testing::ReceivedRequest&) { *offset = 120s; });
    const auto result = publish(v, account());
    ASSERT_FALSE(result.success);
    EXPECT_EQ(result.error->kind, PublishErrorKind::validation);
    EXPECT_EQ(result.error->message,
        u"The scheduled time is now less than 5 minutes away, too close for Mastodon to hold the post");
    // The margin is checked again after the uploads and before the status is sent. With only the
    // check at the start, the server would be asked to hold a post for a time that is too close.
    EXPECT_EQ(statusRequests().size(), 0);
}

TEST_F(MastodonPublishTest, RefusalsBeforeAnyRequest)
{
    auto handoff = account();
    handoff.tier = PlatformTier::handoff;
    auto noServer = account();
    // The key stays in the config with an empty value, which has to count as a missing address.
    noServer.config["instance"] = "";
    auto context = makeContext();
    // Each row spoils one thing and leaves the others in order, so the kind and message can be put
    // down to that one cause.
    const struct {
        ConnectedAccount account;
        SecretMap secrets;
        PublishErrorKind kind;
        QString message;
    } cases[] = {
        { handoff, secrets(), PublishErrorKind::unsupported,
            QStringLiteral("This is a hand-off account; use the hand-off instead") },
        { noServer, secrets(), PublishErrorKind::configuration,
            QStringLiteral("The server address is missing; reconnect the account") },
        { account(), {}, PublishErrorKind::auth,
            QStringLiteral("No access token stored for this account. Reconnect it.") },
    };
    for (const auto& c : cases) {
        // Called directly, because each row brings its own secrets. A failure comes back inside
        // the result and is not thrown.
        const auto result = run(adapter->publishSettled(post(QStringLiteral("x")), c.account, c.secrets, *context));
        EXPECT_EQ(result.error->kind, c.kind);
        EXPECT_EQ(result.error->message, c.message);
    }
    PostVariant thread = post(QStringLiteral("a"), { QStringLiteral("a"), QStringLiteral("b") });
    // An hour ahead leaves plenty of margin, so the refusal can only be about the thread.
    thread.scheduledAt = time.now() + 3600s;
    const auto result = run(adapter->publishSettled(thread, account(), secrets(), *context));
    EXPECT_EQ(result.error->kind, PublishErrorKind::unsupported);
    EXPECT_TRUE(result.error->message.startsWith(u"A thread cannot be scheduled on the server"));
    // Covers every path on the server, so not even a lookup was made before the refusals.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(MastodonPublishTest, ACutOffUploadOverTheServerLimitIsExplained)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("big.mp4")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Gives the file its full length without writing 120 MB of content from the test.
    ASSERT_TRUE(file.resize(120'000'000));
    file.close();
    MediaAttachment video { .id = QStringLiteral("v"),
        .path = file.fileName(),
        .mimeType = QStringLiteral("video/mp4"),
        .sizeBytes = 120'000'000,
        .fileName = QStringLiteral("big.mp4") };
    // The connection is cut off part-way through the upload, so the server gives no reason of its
    // own. The adapter has to find one by asking for the current limits.
    fake.on("POST", "/api/v2/media", { Behaviour::of(Mode::resetMidBody, 1'000'000) });
    // The pauses between attempts end at once; the 15 s limit of the limits' lookup does not.
    time.endWaitsUpTo(10s);
    fake.on("GET", "/api/v2/instance", { fake.fixture(QStringLiteral("instance_v2.json")) });
    PostVariant v = post(QStringLiteral("a film"));
    v.media = { video };
    // The stored limits are out of date: the server now takes less.
    auto stale = account();
    // The stored limit must lie above the 120000000 bytes of the video. Otherwise the file could
    // be refused before the upload that this test is about.
    stale.config["videoSizeLimit"] = 200'000'000;
    const auto result = publish(v, stale);
    ASSERT_FALSE(result.success);
    EXPECT_EQ(result.error->kind, PublishErrorKind::validation) << logLines(LogLevel::info).join(u'\n').toStdString();
    // The figures use 1048576 bytes to the megabyte: 103809024 is exactly 99, and 120000000 comes
    // to 114.44, shown as 114.4.
    EXPECT_EQ(
        result.error->message, u"127.0.0.1 takes videos up to 99 MB, and this one is 114.4 MB. Nothing was posted.");
    EXPECT_TRUE(result.error->raw);
    EXPECT_EQ(statusRequests().size(), 0);
    // A server that does not say its limits within 15 s leaves the cut-off upload as it was.
    fake.on("GET", "/api/v2/instance", { Behaviour::of(Mode::neverAnswer) });
    // Only the lookup moves the clock, and 16 seconds is just past its limit of 15.
    server.whenReceived([this](const testing::ReceivedRequest& r) {
        if (r.target == "/api/v2/instance")
            advanceSoon(16s);
    });
    v.postId = QStringLiteral("post-2");
    const auto unexplained = publish(v, stale);
    // With no limit to compare against, the adapter claims nothing about the size and leaves the
    // failure a network one, marked as an interrupted upload.
    EXPECT_EQ(unexplained.error->kind, PublishErrorKind::network);
    EXPECT_TRUE(unexplained.error->uploadInterrupted.value_or(false));
    EXPECT_TRUE(logLines(LogLevel::info)
                    .last()
                    .startsWith(u"Could not read the size limits of 127.0.0.1 after the upload failed"));
    // One decimal is shown, and dropped when it is 0. A twentieth of a megabyte is 52428.8 bytes,
    // so 52429 extra bytes round up to 1.1 and 52428 round down to 1.
    EXPECT_EQ(MastodonAdapter::megabytes(103'809'024), u"99 MB");
    EXPECT_EQ(MastodonAdapter::megabytes(1'048'576 + 52'429), u"1.1 MB"); // halves up
    EXPECT_EQ(MastodonAdapter::megabytes(1'048'576 + 52'428), u"1 MB");
}

TEST_F(MastodonPublishTest, ASoundFileWithTagsAndACoverThatIsRefused)
{
    // A 1×1 PNG.
    files[QStringLiteral("/media/cover.png")] = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    AudioTags tags;
    tags.artist = QStringLiteral("Nina");
    tags.title = QStringLiteral("Blue");
    tags.coverPath = QStringLiteral("/media/cover.png");
    tags.coverMimeType = QStringLiteral("image/png");
    MediaAttachment song { .id = QStringLiteral("s"),
        .path = QStringLiteral("/media/song.mp3"),
        .mimeType = QStringLiteral("audio/mpeg"),
        .sizeBytes = 2000,
        .fileName = QStringLiteral("song.mp3") };
    song.extras.edit().audioTags = tags;
    // The refusal is meant for the upload with the cover; a1 answers the second try without it.
    fake.on("POST", "/api/v2/media",
        { FakeMastodonServer::json(415, R"({"error":"Unsupported thumbnail"})"), uploadedMedia("a1") });
    fake.on("POST", "/api/v1/statuses", { status("s1") });
    PostVariant v = post(QStringLiteral("listen"));
    v.media = { song };
    const auto result = publish(v, account());
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    const auto sent = fake.requestsTo("POST", "/api/v2/media");
    // Two uploads for a single file: a refused cover costs the post its picture but does not make
    // it fail.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].body.contains("name=\"thumbnail\"; filename=\"cover.png\""));
    EXPECT_FALSE(sent[1].body.contains("name=\"thumbnail\""));
    // Without the cover, artist and title still go along as text. They are joined by an en dash,
    // written here as its three UTF-8 bytes.
    EXPECT_TRUE(sent[1].body.contains("Nina \xE2\x80\x93 Blue"));
    EXPECT_TRUE(
        logLines(LogLevel::warn)
            .contains(QStringLiteral(
                "127.0.0.1 refused the upload of song.mp3 with its cover (HTTP 415); trying without the cover")));
}

TEST_F(MastodonPublishTest, RemovingAHeldStatus)
{
    // One answer for each of the three removals below, in that order: removed, already gone,
    // failed.
    fake.on("DELETE", "/api/v1/scheduled_statuses/3221",
        { FakeMastodonServer::json(200, "{}"), FakeMastodonServer::json(404, "{}"),
            FakeMastodonServer::json(500, R"({"error":"boom"})") });
    auto context = makeContext();
    // Stands in for the result kept from publishing; its remote id becomes the last part of the
    // path that is deleted.
    const auto held = PublishResult::scheduled(QStringLiteral("3221"), DateTime::utc(2026, 3, 1, 13));
    run(adapter->cancelScheduled(held, account(), secrets(), *context));
    // A 404 counts as success, since the post is no longer held either way. Removing twice is
    // therefore harmless and differs only in the log line.
    run(adapter->cancelScheduled(held, account(), secrets(), *context));
    EXPECT_EQ(logLines(LogLevel::info),
        (QStringList { QStringLiteral("Removed scheduled post 3221 from 127.0.0.1"),
            QStringLiteral("Scheduled post 3221 was already gone from 127.0.0.1") }));
    // Any doubt about the removal has to reach the caller, as the post might still go out at its
    // time. The message puts the server's own error text after what was being attempted.
    const auto e = failure<AdapterException>(adapter->cancelScheduled(held, account(), secrets(), *context));
    EXPECT_EQ(e.error().message, u"Removing the scheduled post from 127.0.0.1: boom");
    // An empty result has no id to put into the path, so the user is told to remove the post on
    // the server.
    const auto none
        = failure<AdapterException>(adapter->cancelScheduled(PublishResult {}, account(), secrets(), *context));
    EXPECT_EQ(none.error().message, u"No id was recorded for the scheduled post; remove it on the server itself");
}

} // namespace
} // namespace pelmora
