/*
 * Publishes posts through the X adapter against the scripted X API and checks what was sent, what
 * came back and what was learned about the account. A test scripts answers per path, builds a
 * PostVariant, calls publish and reads the recorded requests in order. Scripted answers are used
 * in turn, so their order is the order of outcomes. Two flows feed a result back in: a broken
 * thread is retried with the ids already live, and a refused large post is planned again as a
 * thread. The hand-off test at the end needs no server and only inspects the plan the adapter
 * builds.
 */
#include "x_fixture.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::Behaviour;
using testing::FakeXServer;

class XPublishTest : public testing::XTest {
protected:
    /// The reply target of each post created, "-" for none.
    QStringList replies() const
    {
        // Refused attempts are listed too, because the bodies come from the requests received: a
        // refused post followed by a thread of two gives "-", "-", "1001".
        QStringList out;
        for (const Json& p : fake.posts())
            out << (p.contains("reply") ? toQString(p["reply"]["in_reply_to_tweet_id"].get<std::string>())
                                        : QStringLiteral("-"));
        return out;
    }
    // A post without media gives an empty list, so callers need not test for the key first.
    static QStringList mediaOf(const Json& post)
    {
        QStringList out;
        if (post.contains("media"))
            for (const Json& id : post["media"]["media_ids"])
                out << toQString(id.get<std::string>());
        return out;
    }
    // One post with attachments p1, p2 and so on. No thread parts or part indexes are set, so the
    // variant asks for all the photos in a single post.
    static PostVariant photos(int count)
    {
        PostVariant v = post(QStringLiteral("photos"));
        for (int i = 0; i < count; ++i)
            v.media << media(QStringLiteral("p") + QString::number(i + 1));
        return v;
    }
    // Ids count up from 901 in upload order: for five photos they run from 901 to 905, so "905" in
    // a later check means the fifth photo. A further upload would get the last id again.
    void uploadsAnswer(int count)
    {
        QList<Behaviour> answers;
        for (int i = 0; i < count; ++i)
            answers << fake.uploaded(QByteArray::number(900 + i + 1));
        fake.on("/2/media/upload", answers);
    }
};

TEST_F(XPublishTest, ASinglePostWithALinkIsOneCreate)
{
    fake.on("/2/tweets", { fake.post("1001") });
    PostVariant v = post(QStringLiteral("read http://127.0.0.1:9/page"));
    // "everyone" has to leave no trace in the request. The exact comparison of the body below
    // would fail on an added reply_settings, reply or media key.
    v.extra = { { "replySettings", "everyone" } };
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(fake.posts(), QList<Json> { Json::parse(R"({"text":"read http://127.0.0.1:9/page"})") });
    EXPECT_EQ(result.remoteId, u"1001");
    EXPECT_EQ(result.remoteUrl, QStringLiteral("http://127.0.0.1:1/pelmora_test/status/1001"));
    // A single post reports its id in remoteId alone; the thread list is filled only when there
    // are several parts.
    EXPECT_TRUE(result.extras->threadRemoteIds.isEmpty());
    EXPECT_TRUE(statuses.contains(QStringLiteral("Posting to X")));
}

TEST_F(XPublishTest, AThreadRepliesPartByPartWithItsPicture)
{
    fake.on("/2/media/upload", { fake.uploaded("901") });
    fake.on("/2/tweets", { fake.post("1001"), fake.post("1002"), fake.post("1003") });
    PostVariant v
        = post(QStringLiteral("one"), { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") });
    v.media = { media(QStringLiteral("cat")) };
    // One index per attachment, counted from 0: the picture belongs to the first part.
    v.mediaPartIndexes = { 0 };
    v.extra = { { "replySettings", "following" } };
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    // The parts form a chain: the third replies to 1002, the part just before it, and not to the
    // opening post 1001.
    EXPECT_EQ(replies(), (QStringList { QStringLiteral("-"), QStringLiteral("1001"), QStringLiteral("1002") }));
    EXPECT_EQ(mediaOf(fake.posts()[0]), QStringList { QStringLiteral("901") });
    // Looked up on the second part, which shows that the setting is sent with a reply as well.
    EXPECT_EQ(fake.posts()[1]["reply_settings"], "following");
    EXPECT_EQ(result.extras->threadRemoteIds,
        (QStringList { QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003") }));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Posting part 3 of 3")));
    // Every upload comes before the first create.
    EXPECT_EQ(FakeXServer::pathOf(server.requests().first()), "/2/media/upload");
}

TEST_F(XPublishTest, AThreadWhoseThirdPartFailsKeepsTheFirstTwoAndARetryPostsOnlyTheRest)
{
    // Parts one and two succeed and the third gets a 503. Part four must not be tried, since it
    // would have nothing to reply to.
    fake.on(
        "/2/tweets", { fake.post("1001"), fake.post("1002"), fake.error(QStringLiteral("service-unavailable"), 503) });
    const QStringList parts
        = { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four") };
    PostVariant v = post(QStringLiteral("one"), parts);
    const PublishResult broken = publish(v);
    ASSERT_FALSE(broken.success);
    // The ids of the live parts come back although the publish failed; the retry below depends on
    // them.
    EXPECT_EQ(broken.extras->threadRemoteIds, (QStringList { QStringLiteral("1001"), QStringLiteral("1002") }));
    EXPECT_EQ(broken.remoteId, u"1001");
    ASSERT_TRUE(broken.error);
    // A 503 is a passing fault, yet the result is not marked retryable, because two parts are
    // already live. Sending the same variant again without their ids would post "one" and "two"
    // twice.
    EXPECT_FALSE(broken.error->retryable);
    EXPECT_TRUE(broken.error->message.startsWith(QStringLiteral("Part 3 of 4 failed: X is having trouble (HTTP 503)")))
        << broken.error->message.toStdString();
    EXPECT_TRUE(broken.error->message.endsWith(QStringLiteral("Retry posts the rest of the thread.")))
        << broken.error->message.toStdString();

    // The retry carries the live ids: only parts 3 and 4 go out, the third replying to the second.
    fake.on("/2/tweets", { fake.post("1003"), fake.post("1004") });
    // The number of ids tells how many parts to skip and the last id is the next reply target:
    // with 1001 and 1002 the retry starts at "three" and replies to 1002.
    v.postedThreadIds = broken.extras->threadRemoteIds;
    // Requests from both publishes pile up in one list, the refused create included, so
    // mid(before) leaves just those of the retry.
    const int before = fake.count("/2/tweets");
    const PublishResult resumed = publish(v);
    ASSERT_TRUE(resumed.success) << resumed.toString().toStdString();
    EXPECT_EQ(fake.count("/2/tweets") - before, 2);
    EXPECT_EQ(replies().mid(before), (QStringList { QStringLiteral("1002"), QStringLiteral("1003") }));
    EXPECT_EQ(fake.posts().mid(before).first()["text"], "three");
    // The result describes the whole thread again: it still opens at 1001 and holds four ids, not
    // just the two new ones.
    EXPECT_EQ(resumed.remoteId, u"1001");
    EXPECT_EQ(resumed.extras->threadRemoteIds.size(), 4);
}

TEST_F(XPublishTest, FailuresBeforeAnythingIsLiveAreClearErrors)
{
    using K = PublishErrorKind;
    // The header holds seconds since the epoch, taken from the virtual clock that the adapter
    // reads too. Ten minutes ahead therefore gives a wait of exactly 600'000ms.
    const qint64 reset = time.now().microsecondsSinceEpoch() / 1'000'000 + 600;
    // Here path is the request that gets the failing answer and start is the beginning of the
    // expected message. When wait is left empty, retryAfter is not checked.
    struct Case {
        const char* name;
        QByteArray path;
        Behaviour answer;
        K kind;
        bool retryable;
        QString start;
        std::optional<std::chrono::milliseconds> wait {};
    };
    // The HTTP status decides the kind in part only: 429 and 402 are both quota errors and
    // retryable, while the 403 for a duplicate is a validation error that trying again cannot
    // cure.
    const Case cases[] = {
        { "revoked token", "/2/tweets", fake.error(QStringLiteral("unauthorized"), 401), K::auth, false,
            QStringLiteral("X rejected the sign-in (token expired or revoked)") },
        { "rate limit with its reset", "/2/tweets",
            fake.error(
                QStringLiteral("too-many-requests"), 429, { { "x-rate-limit-reset", QByteArray::number(reset) } }),
            K::quota, true, QStringLiteral("X rate limit reached: Too Many Requests"), 600'000ms },
        { "daily post cap of the plan", "/2/tweets", fake.error(QStringLiteral("daily-post-cap"), 429), K::quota, true,
            QStringLiteral("X rate limit reached: You have reached the daily post limit of your plan.") },
        { "usage cap", "/2/tweets", fake.error(QStringLiteral("usage-capped"), 429), K::quota, true,
            QStringLiteral("X rate limit reached: Usage cap exceeded") },
        { "credits", "/2/tweets", fake.error(QStringLiteral("credits-depleted"), 402), K::quota, true,
            QStringLiteral("Your X developer account has no API credits left.") },
        { "duplicate", "/2/tweets", fake.error(QStringLiteral("duplicate-content"), 403), K::validation, false,
            QStringLiteral("X refused this as a duplicate of a recent post") },
        { "a 413 on a media chunk", "/2/media/upload/77/append", fake.error(QStringLiteral("payload-too-large"), 413),
            K::validation, false, QStringLiteral("X rejected the post: Request Entity Too Large") },
        { "a 415 on a media chunk", "/2/media/upload/77/append",
            fake.error(QStringLiteral("unsupported-media-type"), 415), K::validation, false,
            QStringLiteral("X rejected the post: Unsupported media type") },
    };
    // Scripted once for the whole loop, because the last answer repeats. The id 77 is what makes
    // the append path in the table known in advance.
    fake.on("/2/media/upload/initialize",
        { fake.fixture(QStringLiteral("media_initialize-media-upload.json"), 200, { { "id", "77" } }) });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("/2/tweets", { c.answer });
        // The good answer goes in first and is then replaced when the case is about a chunk. In
        // the other order the refusal would be lost.
        fake.on("/2/media/upload/77/append", { fake.fixture(QStringLiteral("media_append-media-upload.json")) });
        if (c.path != "/2/tweets")
            fake.on(c.path, { c.answer });
        PostVariant v = post(QStringLiteral("hello"));
        // A video takes the chunked route of initialize and append; a photo is sent to
        // /2/media/upload in one request and would never reach the refused path.
        if (c.path != "/2/tweets")
            v.media = { media(QStringLiteral("clip"), QStringLiteral("video/mp4")) };
        // The count keeps growing from case to case, so it is compared with its value just before
        // this publish.
        const int before = fake.count("/2/tweets");
        const PublishResult result = publish(v);
        ASSERT_FALSE(result.success);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->kind, c.kind);
        EXPECT_EQ(result.error->retryable, c.retryable);
        EXPECT_TRUE(result.error->message.startsWith(c.start)) << result.error->message.toStdString();
        if (c.wait) {
            EXPECT_EQ(result.error->retryAfter, c.wait);
        }
        if (c.path != "/2/tweets") {
            EXPECT_EQ(fake.count("/2/tweets"), before) << "nothing is posted after a refused chunk";
        }
    }
}

TEST_F(XPublishTest, AVideoStillProcessingAfterThePollLimitIsRetryableAndPostsNothing)
{
    fake.on("/2/media/upload/initialize",
        { fake.fixture(QStringLiteral("media_initialize-media-upload.json"), 200, { { "id", "88" } }) });
    fake.on("/2/media/upload/88/append", { fake.fixture(QStringLiteral("media_append-media-upload.json")) });
    fake.on("/2/media/upload/88/finalize",
        { fake.fixture(
            QStringLiteral("media_finalize-media-upload.json"), 200, { { "id", "88" }, { "after", "5" } }) });
    // The method is given because this path also receives photo uploads. The single answer
    // repeats, so the state never leaves in_progress.
    fake.on("/2/media/upload",
        { fake.fixture(QStringLiteral("media_get-media-upload-status.json"), 200,
            { { "id", "88" }, { "state", "in_progress" }, { "after", "5" }, { "percent", "10" } }) },
        "GET");
    PostVariant v = post(QStringLiteral("clip"));
    v.media = { media(QStringLiteral("clip"), QStringLiteral("video/mp4")) };
    const PublishResult result = publish(v);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message, QStringLiteral("X is still processing the media; try again later"));
    // Nothing is live yet, so a later attempt can start over without posting twice; compare the
    // thread that broke after two parts.
    EXPECT_TRUE(result.error->retryable);
    // The adapter stops by itself after 180 status calls. The waits between them run on virtual
    // time, so the test does not sit through them.
    EXPECT_EQ(fake.count("/2/media/upload", "GET"), 180);
    EXPECT_EQ(fake.count("/2/tweets"), 0);
}

TEST_F(XPublishTest, ManyPhotosGoInOnePostAndTheAcceptanceIsLearned)
{
    uploadsAnswer(5);
    fake.on("/2/tweets", { fake.post("1001") });
    const PublishResult result = publish(photos(5));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    EXPECT_EQ(mediaOf(fake.posts()[0]).size(), 5);
    // What the adapter learns arrives through the onAccountConfig callback set in
    // XTest::makeContext. One accepted post gives one record.
    ASSERT_EQ(learned.size(), 1u);
    EXPECT_EQ(learned[0]["largeMediaPosts"]["result"], "accepted");
}

TEST_F(XPublishTest, ARefusedLargePostIsLearnedAndReplannedWithoutUploadingAgain)
{
    uploadsAnswer(5);
    // The first answer is for the post with five photos, the other two are for the parts of the
    // new plan.
    fake.on("/2/tweets",
        { fake.error(QStringLiteral("invalid-request-media"), 400), fake.post("1001"), fake.post("1002") });
    const PostVariant five = photos(5);
    std::optional<ConnectedAccount> asked;
    // Takes the place of the planner. It gets the account as updated by the refusal and returns
    // the same photos as two parts, the second with no text.
    ReplanCallback replan = [&](ConnectedAccount a) -> QCoro::Task<std::optional<PostVariant>> {
        asked = a;
        PostVariant again = post(QStringLiteral("photos"), { QStringLiteral("photos"), QString() });
        again.media = five.media;
        // The first four photos go on part 0 and the fifth on part 1.
        again.mediaPartIndexes = { 0, 0, 0, 0, 1 };
        co_return again;
    };
    const PublishResult result = publish(five, account(), secrets(), replan);
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    ASSERT_TRUE(asked);
    // The refusal must be in the config before the new plan is requested, or the planner could
    // choose a single post again.
    EXPECT_EQ(XLargeMediaRecord::fromConfig(*asked)->accepted, false);
    // Still five after the second round: the ids 901 to 905 from the first attempt are used again.
    EXPECT_EQ(fake.count("/2/media/upload"), 5);
    EXPECT_EQ(mediaOf(fake.posts()[1]).size(), 4);
    EXPECT_EQ(mediaOf(fake.posts()[2]), QStringList { QStringLiteral("905") });
    // The first "-" is the refused post, the second opens the thread, and the last part replies to
    // it.
    EXPECT_EQ(replies(), (QStringList { QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("1001") }));
    EXPECT_EQ(learned.front()["largeMediaPosts"]["result"], "refused");
    EXPECT_EQ(logLines(LogLevel::warn),
        QStringList {
            QStringLiteral("X refused 5 photos and videos in one post (HTTP 400: One or more parameters to your "
                           "request was invalid.); posting them as a thread") });
}

TEST_F(XPublishTest, ARefusedLargePostWithoutAReplanIsSplitOnTheSpot)
{
    uploadsAnswer(5);
    fake.on("/2/tweets",
        { fake.error(QStringLiteral("invalid-request-media"), 400), fake.post("1001"), fake.post("1002") });
    // No replan callback is passed, so the adapter has to divide the photos itself.
    const PublishResult result = publish(photos(5));
    ASSERT_TRUE(result.success) << result.toString().toStdString();
    const QList<Json> posts = fake.posts();
    ASSERT_EQ(posts.size(), 3);
    // Index 0 is the refused attempt; the posts that went live are at 1 and 2, with four photos
    // and one.
    EXPECT_EQ(posts[1]["text"], "photos");
    EXPECT_EQ(mediaOf(posts[1]).size(), 4);
    // A part without text leaves the key out instead of sending an empty string.
    EXPECT_FALSE(posts[2].contains("text"));
    EXPECT_EQ(mediaOf(posts[2]), QStringList { QStringLiteral("905") });
    EXPECT_EQ(replies().last(), u"1001");
    EXPECT_EQ(result.extras->threadRemoteIds, (QStringList { QStringLiteral("1001"), QStringLiteral("1002") }));
}

TEST_F(XPublishTest, ADuplicateRefusalOfALargePostIsNotTakenForAMediaRefusal)
{
    uploadsAnswer(5);
    // This refusal also hits a post with five photos, but its cause is the content. Taking it for
    // a media refusal would post the photos as a thread and record a limit that X never reported.
    fake.on("/2/tweets", { fake.error(QStringLiteral("duplicate-content"), 403) });
    const PublishResult result = publish(photos(5));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, PublishErrorKind::validation);
    EXPECT_EQ(fake.count("/2/tweets"), 1);
    EXPECT_TRUE(learned.empty());
}

TEST_F(XPublishTest, HandOffAccountsAndMissingSignInsAreRefusedWithoutACall)
{
    // The tier is checked before the secrets: the secrets are empty here too, yet the error is
    // unsupported and not a lost sign-in.
    ConnectedAccount handoff = testing::atTier(account(), PlatformTier::handoff);
    EXPECT_EQ(publish(post(QStringLiteral("hi")), handoff, {}).error->kind, PublishErrorKind::unsupported);
    // The default account uses OAuth 2. Changing authMode leads to the message about the four
    // keys, so the advice matches the way the account signed in.
    ConnectedAccount keys = account({ { "authMode", "oauth1" } });
    EXPECT_EQ(publish(post(QStringLiteral("hi")), keys, {}).error->message,
        QStringLiteral("The X keys of this account are missing; reconnect it and paste the four keys again"));
    EXPECT_EQ(publish(post(QStringLiteral("hi")), account(), {}).error->message,
        QStringLiteral("No X sign-in stored for this account; reconnect it"));
    EXPECT_TRUE(server.requests().isEmpty());
}

// A plain test without the fixture: the plan is built from the variant and the account alone, with
// no hosts, clock or secrets set.
TEST(XHandoffTest, BuildsTheComposerAddressAndTheSteps)
{
    XAdapter adapter;
    ConnectedAccount a;
    a.platformId = QStringLiteral("x");
    a.tier = PlatformTier::handoff;

    PostVariant covered;
    covered.text = QStringLiteral("read https://pelmora.test/a");
    covered.link = QStringLiteral("https://pelmora.test/a");
    auto plan = adapter.buildHandoff(covered, a);
    ASSERT_TRUE(plan);
    // The text already contains the link, so passing it again as url= would show it twice in the
    // composer.
    EXPECT_FALSE(plan->composeUri->query().contains(QStringLiteral("url=")));
    EXPECT_EQ(plan->shareText, covered.text);
    EXPECT_EQ(plan->method, HandoffMethod::webIntent);
    EXPECT_FALSE(plan->note);

    PostVariant linkOnly;
    linkOnly.link = QStringLiteral("https://pelmora.test/a");
    plan = adapter.buildHandoff(linkOnly, a);
    EXPECT_EQ(plan->composeUri->query(QUrl::FullyDecoded), QStringLiteral("url=https://pelmora.test/a"));
    // With no text of its own, the post shares the link as its text.
    EXPECT_EQ(plan->shareText, QStringLiteral("https://pelmora.test/a"));

    PostVariant thread;
    thread.text = QStringLiteral("one");
    // The first part repeats the text. The copied text further down has "one" just once, so it is
    // joined from the parts and not from the text plus the parts.
    thread.threadParts = { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") };
    MediaAttachment m;
    m.id = QStringLiteral("p1");
    m.mimeType = QStringLiteral("image/jpeg");
    // The same attachment twice is enough here, since the checks do not look at single files.
    thread.media = { m, m };
    plan = adapter.buildHandoff(thread, a);
    EXPECT_TRUE(plan->instructions.split(u'\n').last().startsWith(QStringLiteral("4. For the rest of the thread")));
    // The composer opens with the first part, so of three parts the extension has 2 left to add.
    EXPECT_EQ(plan->extensionInstructions,
        QStringLiteral(
            "1. PELMORA opens the X composer with your text filled in, and the PELMORA browser extension adds "
            "your photos or video and the other 2 parts of the thread.\n2. Read it over and press **Post all**."));
    EXPECT_EQ(plan->copyText, QStringLiteral("one\n\ntwo\n\nthree"));
    // With media and further parts the method is the share sheet, where the text-only post above
    // used the web intent.
    EXPECT_EQ(plan->method, HandoffMethod::shareSheet);
    EXPECT_EQ(plan->androidPackage, u"com.twitter.android");
}

} // namespace
} // namespace pelmora
