// Publishing to TikTok against the fake Content Posting API: the creator's settings shaping the request,
// videos streamed from their file in chunks with Content-Range (the upload address getting bytes only),
// photos pulled from the media host and kept there while TikTok may still pull them, the status polling on
// the virtual clock, and a cut-off attempt reconciled through its publish id without a second video.

#include "adapters/tiktok/tiktok_adapter.h"

#include "test_media_host.h"
#include "tiktok_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelmora::testing {
namespace {

using namespace std::chrono_literals;
using K = PublishErrorKind;

// Each test scripts the fake's answers, calls publish or findPublished, then checks both the
// result and the requests the fake recorded. The state carried between calls is `account.config`:
// settings the adapter learns, the publish id of a post under way among them, are merged back into
// it, so a second call in the same test starts from what the first one left. The attempt is shared
// as well, which makes a second publish in a test run under the same pending key.
class TikTokPublishTest : public AdapterTest {
protected:
    void SetUp() override
    {
        // The base set-up runs before anything here. If the temporary directory could not be made,
        // the fatal assertion keeps the test body from running, so `videoFile` never works with a
        // bad path.
        AdapterTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        configure();
        account.id = QStringLiteral("tt-1");
        account.platformId = QStringLiteral("tiktok");
        account.tier = PlatformTier::byokApi;
        account.displayName = QStringLiteral("Tik Toker");
        account.config = Json { { "clientKey", "awx3k9c2m1p7q8z4" } };
        // The access token must equal the fake's own: a POST to the API with another bearer token
        // gets a 401 before any scripted answer is looked at.
        secrets = { { QStringLiteral("access_token"), QString::fromLatin1(fake.token) },
            { QStringLiteral("client_secret"), QStringLiteral("s3cr3t") } };
        // These defaults let a plain video publish succeed: public posting allowed, an upload
        // address at the fake, and a status that is complete at the first check. A test that needs
        // other answers calls `on` again for the same path.
        fake.on("POST", FakeTikTok::creatorPath, { fake.creatorInfo() });
        fake.on("POST", FakeTikTok::videoInitPath, { fake.videoInit() });
        fake.on("POST", FakeTikTok::statusPath, { fake.status("PUBLISH_COMPLETE", "[7212345678901234567]") });
    }

    /// The adapter at the fake's hosts, on the virtual clock and delay.
    void configure()
    {
        // This is separate from the set-up because a test that builds a new adapter has to call it
        // again; without it the new adapter would lack the fake's hosts and the virtual clock. The
        // web host is the fake too, so expected post links begin with `fake.base()`.
        TikTokSites sites;
        sites.hosts = TikTokHosts { .api = QUrl(fake.base()), .web = QUrl(fake.base()) };
        adapter->setHosts(sites);
        adapter->setClock(time.clock());
        adapter->setDelay(time.delay());
    }

    /// A video file of `size` bytes on disk whose bytes tell their position.
    MediaAttachment videoFile(qint64 size, std::optional<qint64> durationMs = 10000)
    {
        // The size is part of the file name, so clips of different sizes live side by side. Two
        // clips of one size share a file, which is rewritten with the same bytes. Messages show
        // `fileName`, which is clip.mp4 for every size.
        const QString path = dir.filePath(QStringLiteral("clip-%1.mp4").arg(size));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, '\0');
        for (qint64 at = 0; at < size; at += block.size()) {
            // Each four-byte word holds its own offset in the file: the word at 16777216 holds
            // 16777216. A chunk read from the wrong place therefore differs from the expected
            // slice, which a file of equal bytes would not reveal.
            for (int i = 0; i < block.size(); i += 4)
                *reinterpret_cast<quint32*>(block.data() + i) = static_cast<quint32>(at + i);
            // The last block is cut to what is left: 300000 bytes are written as one part of a
            // block, and 70000000 bytes as 66 full blocks and a shorter one. With size 0 the loop
            // does not run and the file stays empty.
            file.write(block.constData(), std::min<qint64>(block.size(), size - at));
        }
        file.close();
        MediaAttachment m;
        m.id = QStringLiteral("clip");
        m.path = path;
        m.fileName = QStringLiteral("clip.mp4");
        m.mimeType = QStringLiteral("video/mp4");
        m.sizeBytes = size;
        m.width = 1080;
        m.height = 1920;
        // The duration is only stated here, not derived from the bytes, so a 1000-byte file can
        // stand for a video of any length.
        m.durationMs = durationMs;
        return m;
    }
    QByteArray slice(const MediaAttachment& m, qint64 from, qint64 length)
    {
        // The expected bytes are read from disk again, independent of how the adapter streams
        // them. Near the end of the file the result may be shorter than `length`.
        QFile file(m.path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        file.seek(from);
        return file.read(length);
    }

    /// A context of one attempt whose learned account settings land in `account`.
    std::shared_ptr<AdapterContext> attemptContext(MediaHostPtr host = nullptr, CancellationSignalPtr cancel = nullptr)
    {
        AdapterContextOptions options;
        // The attempt's key names the pending entry in the account settings, so a new context for
        // the same attempt finds the publish id that an earlier one kept.
        options.attempt = attempt;
        options.cancellation = std::move(cancel);
        // This takes the place of the stored account: whatever the adapter reports during a
        // publish or a lookup is merged at once, even when the call later ends in an error.
        // `pending` and the next call read it from there.
        options.onAccountConfig = [this](Json learned) -> QCoro::Task<void> {
            mergeConfig(account.config, learned);
            co_return;
        };
        return contextFor(QStringLiteral("TikTok"), std::move(options), nullptr, std::move(host));
    }
    PublishResult publish(const PostVariant& v, MediaHostPtr host = nullptr, CancellationSignalPtr cancel = nullptr)
    {
        // Every call gets a fresh context but the same account, secrets and attempt, so calls in
        // one test are told apart only by the post, the host, the signal and the fake's answers.
        return publishThrough(*adapter, v, account, secrets, attemptContext(std::move(host), std::move(cancel)));
    }
    PostVariant videoPost(const MediaAttachment& m, Json extra = Json::object())
    {
        PostVariant v = post(QStringLiteral("My clip #fyp"));
        v.media = { m };
        v.extra = std::move(extra);
        return v;
    }
    // True while a publish id is kept under this attempt's key. The entry has to outlive a success
    // or an unknown outcome, and has to go once it is certain that nothing can be posted from it.
    bool pending() const { return account.config.contains(toStd(TikTokAdapter::pendingKey(attempt.key))); }

    QTemporaryDir dir;
    // It is built on the loopback server of the base class, which exists before the members of
    // this class are initialised.
    FakeTikTok fake { server };
    // Tests that need fewer status checks replace this with an adapter built from an interval and
    // a number of checks, then call `configure`.
    std::shared_ptr<TikTokAdapter> adapter = std::make_shared<TikTokAdapter>();
    ConnectedAccount account;
    SecretMap secrets;
    // The start time is fixed, so the attempt does not depend on the real date.
    CreateAttempt attempt = CreateAttempt::fresh(DateTime::utc(2026, 3, 1, 12));
};

TEST_F(TikTokPublishTest, PostsAVideoStreamedFromItsFile)
{
    // The first two states are still in progress and the third ends the polling, so exactly three
    // checks are expected below.
    fake.on("POST", FakeTikTok::statusPath,
        { fake.status("PROCESSING_UPLOAD"), fake.status("PROCESSING_DOWNLOAD"),
            fake.status("PUBLISH_COMPLETE", "[7212345678901234567]") });
    const MediaAttachment clip = videoFile(300'000);
    const PublishResult result = publish(videoPost(clip,
        Json { { "privacyLevel", "PUBLIC_TO_EVERYONE" }, { "allowComments", true }, { "coverTimestampMs", 1000 } }));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(result.remoteId, QStringLiteral("7212345678901234567"));
    // The name in the link is the username from the creator settings answer, not the account's
    // display name.
    EXPECT_EQ(result.remoteUrl, fake.base() + QStringLiteral("/@tiktoker/video/7212345678901234567"));

    const auto init = fake.bodiesOf(FakeTikTok::videoInitPath);
    ASSERT_EQ(init.size(), 1);
    // The whole text is compared, so a missing, extra or reordered field fails the test. Comments
    // are on because the post allows them and the creator does too; duet and stitch, which the
    // post does not mention, go out disabled. A file of 300000 bytes is one chunk of its full
    // size.
    EXPECT_EQ(init[0].dump(),
        R"({"post_info":{"title":"My clip #fyp","privacy_level":"PUBLIC_TO_EVERYONE","disable_duet":true,)"
        R"("disable_comment":false,"disable_stitch":true,"video_cover_timestamp_ms":1000,"brand_content_toggle":false,)"
        R"("brand_organic_toggle":false},"source_info":{"source":"FILE_UPLOAD","video_size":300000,)"
        R"("chunk_size":300000,"total_chunk_count":1}})");
    const auto puts = fake.uploads();
    ASSERT_EQ(puts.size(), 1);
    // The last position is inclusive, hence 299999 for 300000 bytes. The fake compares last + 1
    // with the total to choose between 201 and 206.
    EXPECT_EQ(puts[0].header("Content-Range"), "bytes 0-299999/300000");
    EXPECT_EQ(puts[0].header("Content-Type"), "video/mp4");
    EXPECT_TRUE(puts[0].header("Authorization").isEmpty()) << "the upload address gets no token";
    EXPECT_EQ(puts[0].body, slice(clip, 0, 300'000));
    EXPECT_EQ(fake.count(FakeTikTok::statusPath), 3);
    // Every status check waited the poll interval on the adapter's delay.
    EXPECT_EQ(std::count(time.waits().begin(), time.waits().end(), 5000ms), 3);
    // The progress texts are checked by presence alone, not by order.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Checking TikTok creator settings")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading video to TikTok")));
    EXPECT_TRUE(pending()) << "the publish id stays for a repeat of the attempt";
}

// The process ends after TikTok published the video and before the engine stored the result: the repeat of the
// attempt asks TikTok about the publish it kept and sends nothing. Publish ids of other attempts kept longer
// than TikTok is asked about go when the next post begins; one kept before they had a time stays.
TEST_F(TikTokPublishTest, ARepeatAfterAPublishWhoseResultWasNotStoredAsksAndSendsNothing)
{
    const QString now = time.now().toTimestamp();
    const QString old = time.now().add(-std::chrono::duration_cast<DateTime::Micros>(8 * 24h)).toTimestamp();
    // Three entries of other attempts are planted: one eight days old, one from now and one
    // without a time. Only the first may be removed when the next publish begins.
    account.config[toStd(TikTokAdapter::pendingKey(QStringLiteral("old")))]
        = Json { { "publishId", "v_pub_file~old" }, { "at", toStd(old) } };
    account.config[toStd(TikTokAdapter::pendingKey(QStringLiteral("recent")))]
        = Json { { "publishId", "v_pub_file~recent" }, { "at", toStd(now) } };
    account.config[toStd(TikTokAdapter::pendingKey(QStringLiteral("untimed")))]
        = Json { { "publishId", "v_pub_file~untimed" } };
    const MediaAttachment clip = videoFile(1000);
    const PublishResult first = publish(videoPost(clip));
    ASSERT_TRUE(first.success) << first.toString().toStdString();
    EXPECT_FALSE(account.config.contains(toStd(TikTokAdapter::pendingKey(QStringLiteral("old")))));
    EXPECT_TRUE(account.config.contains(toStd(TikTokAdapter::pendingKey(QStringLiteral("recent")))));
    EXPECT_TRUE(account.config.contains(toStd(TikTokAdapter::pendingKey(QStringLiteral("untimed")))));
    ASSERT_TRUE(pending());
    // The time kept with the id comes from the adapter's virtual clock, so it can be compared with
    // the `now` taken before the publish.
    EXPECT_EQ(account.config[toStd(TikTokAdapter::pendingKey(attempt.key))].value("at", ""), toStd(now));

    fake.on("POST", FakeTikTok::statusPath, { fake.status("PUBLISH_COMPLETE", "[7212345678901234567]") });
    // A new context for the same attempt plays the part of the restarted process; the kept id
    // reaches it through `account.config` alone.
    auto again = attemptContext();
    const auto found = run(adapter->findPublished(videoPost(clip), account, secrets, attempt, *again));
    ASSERT_TRUE(found && found->success);
    EXPECT_EQ(found->remoteId, first.remoteId);
    // The counts cover both calls, so one start and one upload mean that the lookup added none.
    EXPECT_EQ(fake.count(FakeTikTok::videoInitPath), 1);
    EXPECT_EQ(fake.uploads().size(), 1) << "the video is never sent a second time";
    EXPECT_TRUE(pending()) << "kept until the repeat's own result is stored";
}

TEST_F(TikTokPublishTest, SendsALargeVideoInSixteenMebibyteChunksInOrder)
{
    // 70000000 / 16777216 is about 4.17, and the count is rounded down to 4. The remainder joins
    // the last chunk, 70000000 - 3 * 16777216 = 19668352 bytes, instead of becoming a small fifth
    // one.
    const MediaAttachment clip = videoFile(70'000'000);
    ASSERT_TRUE(publish(videoPost(clip)).success);
    const auto puts = fake.uploads();
    ASSERT_EQ(puts.size(), 4);
    const QList<QByteArray> ranges { "bytes 0-16777215/70000000", "bytes 16777216-33554431/70000000",
        "bytes 33554432-50331647/70000000", "bytes 50331648-69999999/70000000" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(puts[i].header("Content-Range"), ranges[i]);
    EXPECT_EQ(puts[3].body.size(), 19'668'352);
    // The last and the second chunk are compared with the file itself, because correct ranges
    // alone would not show that the right bytes were sent under them.
    EXPECT_EQ(puts[3].body, slice(clip, 50'331'648, 19'668'352));
    EXPECT_EQ(puts[1].body, slice(clip, 16'777'216, 16'777'216));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading video chunk 4 of 4")));
    const auto init = fake.bodiesOf(FakeTikTok::videoInitPath);
    EXPECT_EQ(init[0]["source_info"]["total_chunk_count"], 4);
    EXPECT_EQ(init[0]["source_info"]["chunk_size"], 16777216);
}

TEST_F(TikTokPublishTest, TheCreatorsSettingsShapeTheRequest)
{
    // The three answers serve the three publishes below in turn, which shows that the settings are
    // asked for anew for each post and not remembered from the one before.
    fake.on("POST", FakeTikTok::creatorPath,
        { fake.creatorInfo(R"(["PUBLIC_TO_EVERYONE","SELF_ONLY"])", 600, true), fake.creatorInfo(R"(["SELF_ONLY"])"),
            fake.creatorInfo(R"(["SELF_ONLY"])", 60) });
    const MediaAttachment clip = videoFile(1000);
    ASSERT_TRUE(publish(videoPost(clip, Json { { "allowComments", true }, { "isAigc", true } })).success);
    const Json sent = fake.bodiesOf(FakeTikTok::videoInitPath).last()["post_info"];
    EXPECT_EQ(sent["disable_comment"], true) << "the creator switched comments off";
    // The post names no privacy level, so it goes out as SELF_ONLY although the creator may also
    // post publicly. Nothing becomes public without being asked for.
    EXPECT_EQ(sent["privacy_level"], "SELF_ONLY");
    EXPECT_EQ(sent["is_aigc"], true);

    const PublishResult refused = publish(videoPost(clip, Json { { "privacyLevel", "PUBLIC_TO_EVERYONE" } }));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind, K::validation);
    EXPECT_EQ(refused.error->message,
        QStringLiteral("TikTok privacy \"PUBLIC_TO_EVERYONE\" is not available for this account (allowed: SELF_ONLY)"));

    // The limit is compared in milliseconds: 60400 is over 60000 and is refused, even though the
    // message shows both values as 60s.
    const PublishResult tooLong = publish(videoPost(videoFile(1000, 60'400)));
    ASSERT_TRUE(tooLong.error);
    EXPECT_EQ(tooLong.error->message, QStringLiteral("Video is 60s; this TikTok account allows 60s"));
    EXPECT_EQ(fake.count(FakeTikTok::videoInitPath), 1) << "a refused video is never started";
}

TEST_F(TikTokPublishTest, ADraftGoesToTheInboxWithoutCreatorSettings)
{
    fake.on("POST", FakeTikTok::inboxInitPath, { fake.inboxInit() });
    // For a draft this state ends the polling as a success. There is no post yet, so the remote id
    // is the publish id from the inbox answer and there is no link.
    fake.on("POST", FakeTikTok::statusPath, { fake.status("SEND_TO_USER_INBOX") });
    const PublishResult result = publish(videoPost(videoFile(2000), Json { { "postMode", "draft" } }));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(result.remoteId, QStringLiteral("v_inbox_file~v2.7173613931580765432"));
    EXPECT_FALSE(result.remoteUrl);
    EXPECT_EQ(fake.count(FakeTikTok::creatorPath), 0);
    const auto init = fake.bodiesOf(FakeTikTok::inboxInitPath);
    ASSERT_EQ(init.size(), 1);
    EXPECT_FALSE(init[0].contains("post_info"));
}

TEST_F(TikTokPublishTest, RefusesWhatTikTokCannotTakeBeforeAnyRequest)
{
    // Each row is a post that can be judged from the account, the media list and the missing host
    // alone.
    struct Case {
        const char* name;
        MediaList media;
        PlatformTier tier;
        K kind;
        QString message;
    };
    const MediaAttachment clip = media(QStringLiteral("v"), QStringLiteral("video/mp4"));
    const std::vector<Case> cases = {
        { "hand-off", { clip }, PlatformTier::handoff, K::unsupported,
            QStringLiteral(
                "This TikTok account uses hand-off; PELMORA opens TikTok instead of posting through the API") },
        { "two videos", { clip, media(QStringLiteral("w"), QStringLiteral("video/mp4")) }, PlatformTier::byokApi,
            K::validation, QStringLiteral("TikTok takes one video per post") },
        { "a video and a GIF", { clip, media(QStringLiteral("g"), QStringLiteral("image/gif")) }, PlatformTier::byokApi,
            K::validation, QStringLiteral("TikTok cannot mix a video and photos in one post") },
        { "nothing", {}, PlatformTier::byokApi, K::validation, QStringLiteral("TikTok posts need a video or photos") },
        { "photos without a host", { media(QStringLiteral("p")) }, PlatformTier::byokApi, K::unsupported,
            QStringLiteral(
                "TikTok photo posts need a public media host (TikTok cannot receive photo uploads directly); "
                "configure one whose domain is verified in your TikTok developer app, or post a video") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        account.tier = c.tier;
        PostVariant v = post(QStringLiteral("x"));
        v.media = c.media;
        const PublishResult result = publish(v);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->kind, c.kind);
        EXPECT_EQ(result.error->message, c.message);
        EXPECT_FALSE(result.error->retryable);
    }
    // Checked after all rows: not even the creator settings were asked for, so these refusals come
    // before the first network call.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TikTokPublishTest, AnEmptyVideoIsAClearErrorNotACrash)
{
    // The file exists but has no bytes, so there is no valid byte range or chunk count to send.
    // The refusal has to come before the video is started at TikTok.
    const PublishResult result = publish(videoPost(videoFile(0)));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, K::validation);
    EXPECT_EQ(result.error->message, QStringLiteral("clip.mp4 is empty. Attach it again."));
    EXPECT_EQ(fake.count(FakeTikTok::videoInitPath), 0);
}

TEST_F(TikTokPublishTest, ARefusedChunkEndsTheUploadAndAnInsecureAddressGetsNothing)
{
    // The clip has four chunks and the first is refused, so a count of one upload proves that the
    // remaining three were held back.
    fake.onUpload({ Behaviour::reply(403, "expired") });
    const PublishResult expired = publish(videoPost(videoFile(70'000'000)));
    ASSERT_TRUE(expired.error);
    EXPECT_EQ(expired.error->message,
        QStringLiteral("TikTok video upload (chunk 1 of 4): the upload link expired (1 hour limit); try again"));
    EXPECT_TRUE(expired.error->retryable);
    EXPECT_EQ(fake.uploads().size(), 1) << "chunks are never sent after a refusal";
    EXPECT_FALSE(pending()) << "a video TikTok never got whole cannot go out";

    // The upload address in TikTok's answer is checked before use: plain http to a host that is
    // not the fake's loopback address is treated like a missing address. The upload count stays at
    // the one from the first publish.
    fake.on("POST", FakeTikTok::videoInitPath, { fake.videoInit(QStringLiteral("http://upload.example.com/video/")) });
    const PublishResult insecure = publish(videoPost(videoFile(1000)));
    ASSERT_TRUE(insecure.error);
    EXPECT_EQ(insecure.error->message, QStringLiteral("TikTok did not return an upload URL"));
    EXPECT_EQ(fake.uploads().size(), 1);
}

TEST_F(TikTokPublishTest, ARefusedLastChunkIsBelievedOnlyWhenTikTokLacksTheVideo)
{
    // A resent last chunk after a lost answer: TikTok has every byte and says the range is out of step.
    fake.onUpload({ Behaviour::reply(416) });
    // After the 416 the adapter asks for the status. PROCESSING_DOWNLOAD means that TikTok has all
    // the bytes, so the refusal is set aside and polling goes on to the finished post.
    fake.on("POST", FakeTikTok::statusPath,
        { fake.status("PROCESSING_DOWNLOAD"), fake.status("PUBLISH_COMPLETE", "[7212345678901234567]") });
    const PublishResult posted = publish(videoPost(videoFile(1000)));
    ASSERT_TRUE(posted.success) << posted.toString().toStdString();
    EXPECT_EQ(posted.remoteId, QStringLiteral("7212345678901234567"));

    // The 416 still answers the upload, but now TikTok says it is waiting for bytes. The refusal
    // is then real, and the publish id is dropped because nothing can be posted from it.
    fake.on("POST", FakeTikTok::statusPath, { fake.status("PROCESSING_UPLOAD") });
    const PublishResult refused = publish(videoPost(videoFile(1000)));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->message,
        QStringLiteral("TikTok video upload (chunk 1 of 1): byte range out of step with TikTok"));
    EXPECT_FALSE(pending());
}

TEST_F(TikTokPublishTest, PollingEndsInAnErrorOrAsSubmitted)
{
    // The reason text decides the kind of error: too many posts becomes a quota error that may be
    // retried later, since TikTok itself says the post failed.
    fake.on("POST", FakeTikTok::statusPath, { fake.status("FAILED", "[]", "spam_risk_too_many_posts") });
    const PublishResult failed = publish(videoPost(videoFile(1000)));
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->kind, K::quota);
    EXPECT_TRUE(failed.error->retryable);

    fake.on("POST", FakeTikTok::statusPath,
        { fake.refusal(429, "rate_limit_exceeded", "API rate limit exceeded, please retry later.") });
    // The same kind of limit met during polling means something else: the video is already
    // uploaded, so an automatic retry could post it twice. The error is therefore not retryable
    // and its outcome is marked unknown.
    const PublishResult unknown = publish(videoPost(videoFile(1000)));
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(unknown.error->kind, K::network) << "not quota: the post may be out";
    EXPECT_FALSE(unknown.error->retryable);
    EXPECT_TRUE(unknown.error->outcomeUnknown.value_or(false));
    EXPECT_EQ(unknown.error->message, QStringLiteral("PELMORA could not confirm this. Check TikTok before retrying."));
    EXPECT_TRUE(pending()) << "the publish id stays for the retry to ask about";

    // Resetting the settings drops the publish id left by the unconfirmed post, so the next case
    // starts without it.
    account.config = Json { { "clientKey", "awx3k9c2m1p7q8z4" } };
    adapter = std::make_shared<TikTokAdapter>(5s, 3);
    configure();
    // This one answer serves all three checks, so polling runs out without an end state. That
    // counts as success, with the publish id in place of a post id.
    fake.on("POST", FakeTikTok::statusPath, { fake.status("PROCESSING_DOWNLOAD") });
    const PublishResult submitted = publish(videoPost(videoFile(1000)));
    ASSERT_TRUE(submitted.success);
    EXPECT_EQ(submitted.remoteId, QStringLiteral("v_pub_file~v2-1.7173613931580123456"));
    EXPECT_TRUE(logLines(LogLevel::warn)
                    .contains(QStringLiteral("TikTok is still processing v_pub_file~v2-1.7173613931580123456 after 3 "
                                             "checks; reporting it as submitted")));
}

TEST_F(TikTokPublishTest, PhotosArePulledFromTheHostAndKeptWhileTikTokMayNeedThem)
{
    auto host = std::make_shared<TestMediaHost>();
    fake.on("POST", FakeTikTok::contentInitPath, { fake.fixture(QStringLiteral("photo_post_content_init.json")) });
    fake.on("POST", FakeTikTok::statusPath, { fake.status("PUBLISH_COMPLETE", "[7297519393485643777]") });
    PostVariant v = post(QStringLiteral("Three shots"));
    v.title = QStringLiteral("  Holiday ");
    v.media = { media(QStringLiteral("a")), media(QStringLiteral("b")), media(QStringLiteral("c")) };
    // With three photos the valid cover indexes are 0 to 2, so 9 is clamped to 2, and further
    // below -4 is clamped to 0.
    v.extra = Json { { "photoCoverIndex", 9 }, { "autoAddMusic", true }, { "isAigc", true } };
    const PublishResult result = publish(v, host);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(result.remoteUrl, fake.base() + QStringLiteral("/@tiktoker/photo/7297519393485643777"));
    const Json body = fake.bodiesOf(FakeTikTok::contentInitPath).first();
    // The title is sent without its outer spaces and the post text becomes the description. For
    // photos `is_aigc` stands at the top level of the request, while for a video it is inside
    // `post_info`.
    EXPECT_EQ(body.dump(),
        R"({"post_info":{"title":"Holiday","description":"Three shots","privacy_level":"SELF_ONLY",)"
        R"("disable_comment":true,"auto_add_music":true,"brand_content_toggle":false,"brand_organic_toggle":false},)"
        R"("source_info":{"source":"PULL_FROM_URL","photo_cover_index":2,"photo_images":)"
        R"(["https://media.test/1/a","https://media.test/2/b","https://media.test/3/c"]},"post_mode":"DIRECT_POST",)"
        R"("media_type":"PHOTO","is_aigc":true})");
    EXPECT_EQ(host->uploads.size(), 3u);
    // The host is asked to keep the photos for two hours, so copies that are deliberately left
    // behind do not stay for good.
    EXPECT_EQ(host->uploads[0].options.ttl, std::optional<std::chrono::seconds>(7200s));
    EXPECT_EQ(host->deleted.size(), 3u) << "TikTok has them: the host copies go";
    EXPECT_TRUE(statuses.contains(QStringLiteral("Uploading image 2 of 3 to Test host")));

    // Still pulling after every check: the photos stay (they expire by themselves).
    adapter = std::make_shared<TikTokAdapter>(5s, 2);
    // The new adapter has to be pointed at the fake again. With two checks, both answered as still
    // downloading, the post is reported as submitted while TikTok may yet fetch the photos.
    configure();
    auto keeping = std::make_shared<TestMediaHost>();
    fake.on("POST", FakeTikTok::contentInitPath, { fake.fixture(QStringLiteral("photo_post_content_init.json")) });
    fake.on("POST", FakeTikTok::statusPath, { fake.status("PROCESSING_DOWNLOAD") });
    v.extra = Json { { "photoCoverIndex", -4 } };
    ASSERT_TRUE(publish(v, keeping).success);
    EXPECT_EQ(fake.bodiesOf(FakeTikTok::contentInitPath).last()["source_info"]["photo_cover_index"], 0);
    EXPECT_TRUE(keeping->deleted.empty());

    // The outcome unknown: kept. A refusal before TikTok took them: removed.
    auto unknown = std::make_shared<TestMediaHost>();
    fake.on("POST", FakeTikTok::contentInitPath, { fake.fixture(QStringLiteral("photo_post_content_init.json")) });
    fake.on("POST", FakeTikTok::statusPath, { fake.refusal(500, "internal_error", "") });
    EXPECT_TRUE(publish(v, unknown).error->outcomeUnknown.value_or(false));
    EXPECT_TRUE(unknown->deleted.empty());
    auto refused = std::make_shared<TestMediaHost>();
    // TikTok refuses the create call itself, so it will not fetch anything and all three copies
    // can go. The kind is configuration because the remedy lies in the developer app, not in a
    // retry.
    fake.on("POST", FakeTikTok::contentInitPath,
        { fake.refusal(403, "url_ownership_unverified", "The URL prefix is not verified.") });
    const PublishResult unverified = publish(v, refused);
    EXPECT_EQ(unverified.error->kind, K::configuration);
    EXPECT_EQ(refused->deleted.size(), 3u);
    EXPECT_FALSE(pending());
}

TEST_F(TikTokPublishTest, AnAcceptedPhotoPostWithoutAnIdIsUnconfirmedNotRetried)
{
    auto host = std::make_shared<TestMediaHost>();
    // The answer says ok but carries no publish id, so there is nothing to poll. The post may
    // still go out, which is why the photo stays on the host and no retry is offered.
    fake.on("POST", FakeTikTok::contentInitPath, { FakeTikTok::json(200, R"({"data":{},"error":{"code":"ok"}})") });
    PostVariant v = post(QStringLiteral("x"));
    v.media = { media(QStringLiteral("a")) };
    const PublishResult result = publish(v, host);
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->outcomeUnknown.value_or(false));
    EXPECT_FALSE(result.error->retryable);
    EXPECT_TRUE(host->deleted.empty());
}

// ---- exactly once ----

TEST_F(TikTokPublishTest, AnAttemptCutOffInItsLastChunkIsAskedAboutNotSentAgain)
{
    // TikTok takes the last chunk whole, and its answer is cut off.
    Behaviour cutOff = Behaviour::reply(201, QByteArray(200, ' '));
    // The status line says 201, but only 10 of the 200 body bytes are due to arrive, so the
    // adapter cannot take the chunk as confirmed.
    cutOff.mode = Behaviour::Mode::truncated;
    cutOff.cutAfter = 10;
    fake.onUpload({ cutOff });
    const MediaAttachment clip = videoFile(300'000);
    const PublishResult cut = publish(videoPost(clip));
    // The number of uploads is noted here, so the later check measures only what the lookup adds.
    const auto sent = fake.uploads().size();
    ASSERT_TRUE(cut.error);
    EXPECT_TRUE(cut.error->outcomeUnknown.value_or(false)) << cut.toString().toStdString();
    ASSERT_TRUE(pending());

    // The retry after the cut-off asks TikTok about the publish id first: TikTok got the bytes.
    fake.on("POST", FakeTikTok::statusPath,
        { fake.status("PROCESSING_DOWNLOAD"), fake.status("PUBLISH_COMPLETE", "[7212345678901234567]") });
    auto context = attemptContext();
    // The lookup does not stop at the first state in progress; it polls on until TikTok reports
    // the finished post.
    const auto found = run(adapter->findPublished(videoPost(clip), account, secrets, attempt, *context));
    ASSERT_TRUE(found && found->success);
    EXPECT_EQ(found->remoteId, QStringLiteral("7212345678901234567"));
    EXPECT_EQ(fake.count(FakeTikTok::videoInitPath), 1);
    EXPECT_EQ(fake.uploads().size(), sent) << "the video is never sent a second time";
    EXPECT_TRUE(pending());
}

TEST_F(TikTokPublishTest, AnAttemptCancelledWhilePollingIsFoundAfterwards)
{
    auto cancel = std::make_shared<CancellationSignal>();
    const Delay delay = time.delay();
    int waits = 0;
    adapter->setDelay([&waits, cancel, delay](std::chrono::milliseconds d) -> QCoro::Task<void> {
        // The adapter waits before each check, so the second wait falls after the first status
        // answer: the video is uploaded and the cancellation lands in the middle of polling.
        if (++waits == 2)
            cancel->cancel();
        return delay(d);
    });
    fake.on("POST", FakeTikTok::statusPath, { fake.status("PROCESSING_DOWNLOAD") });
    const MediaAttachment clip = videoFile(1000);
    const auto context = attemptContext(nullptr, cancel);
    std::exception_ptr stopped;
    std::optional<PublishResult> cut;
    try {
        // The adapter is called directly here, so that a cancellation escaping as an exception
        // would be caught and leave `cut` empty, which the assertion below reports.
        cut = run(adapter->publish(videoPost(clip), account, secrets, *context));
    } catch (...) {
        stopped = std::current_exception();
    }
    ASSERT_TRUE(cut && cut->error) << "the cancellation is worded, not thrown";
    EXPECT_EQ(cut->error->kind, K::cancelled);
    EXPECT_TRUE(cut->error->outcomeUnknown.value_or(false));
    ASSERT_TRUE(pending());

    adapter->setDelay(time.delay());
    fake.on("POST", FakeTikTok::statusPath, { fake.status("PUBLISH_COMPLETE", "[7212345678901234567]") });
    // The lookup needs a context of its own, since the signal in the first one stays cancelled.
    auto again = attemptContext();
    const auto found = run(adapter->findPublished(videoPost(clip), account, secrets, attempt, *again));
    ASSERT_TRUE(found && found->success);
    EXPECT_EQ(fake.count(FakeTikTok::videoInitPath), 1);
    EXPECT_EQ(fake.uploads().size(), 1);
}

TEST_F(TikTokPublishTest, TheLookupTellsWhenTheAttemptMayBeMadeAgain)
{
    const MediaAttachment clip = videoFile(1000);
    auto context = attemptContext();
    // No publish id: the video never reached TikTok whole.
    EXPECT_FALSE(run(adapter->findPublished(videoPost(clip), account, secrets, attempt, *context)));
    // TikTok still waits for the bytes, or failed it: nothing of it can go out.
    for (const Behaviour& answer :
        { fake.status("PROCESSING_UPLOAD"), fake.status("FAILED", "[]", "file_format_check_failed") }) {
        // The entry is planted again in each round because the lookup removes it once it knows
        // that nothing can go out. An empty result tells the caller that the attempt may be made
        // again.
        account.config[toStd(TikTokAdapter::pendingKey(attempt.key))] = Json { { "publishId", "v_pub_file~1" } };
        fake.on("POST", FakeTikTok::statusPath, { answer });
        EXPECT_FALSE(run(adapter->findPublished(videoPost(clip), account, secrets, attempt, *context)));
        EXPECT_FALSE(pending());
    }
    // Photos are sent whole by the create itself: without an id there is no telling.
    PostVariant photos = post(QStringLiteral("x"));
    photos.media = { media(QStringLiteral("a")) };
    // A photo post without an id cannot be answered with an empty result, since that would permit
    // a second post. The lookup throws instead and leaves the decision to the user.
    const auto e
        = failure<AdapterException>(adapter->findPublished(photos, account, secrets, attempt, *context)).error();
    EXPECT_TRUE(e.message.contains(QStringLiteral("Check your TikTok profile and inbox before retrying")))
        << e.message.toStdString();
    // A status call that fails cannot tell either.
    account.config[toStd(TikTokAdapter::pendingKey(attempt.key))] = Json { { "publishId", "v_pub_file~1" } };
    // With an id but a failing status call the outcome is just as open, even for a video, so this
    // is also an error and not an empty result.
    fake.on("POST", FakeTikTok::statusPath, { fake.refusal(500, "internal_error", "") });
    EXPECT_TRUE(failure<AdapterException>(adapter->findPublished(videoPost(clip), account, secrets, attempt, *context))
                    .error()
                    .outcomeUnknown.value_or(false));
    EXPECT_EQ(fake.uploads().size(), 0);
}

TEST_F(TikTokPublishTest, TheProgressShapeFollowsTheMedia)
{
    PostVariant v = post(QStringLiteral("x"));
    v.media = { media(QStringLiteral("v"), QStringLiteral("video/mp4")) };
    EXPECT_EQ(adapter->progressShape(v), ProgressShape::forVariant(v, ProgressFamily::waitNoNumber, false, 1));
    v.media = { media(QStringLiteral("p")) };
    EXPECT_EQ(adapter->progressShape(v), ProgressShape::forVariant(v, ProgressFamily::pullFromUrl, false, 1));
    // The adapter declares that a repeat has to look first, which is the rule the lookups above
    // depend on: findPublished is asked before anything is sent again.
    EXPECT_EQ(adapter->retrySafety(), RetrySafety::looksFirst);
}

} // namespace
} // namespace pelmora::testing
