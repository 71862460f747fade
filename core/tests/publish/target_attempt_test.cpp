/*
 * Publishes posts to one account and checks what its target holds afterwards: status, counted
 * attempts, error and the ids already live. The scripted adapter plays the network; `answer`,
 * `then` and `thenThrow` set its replies, and `calls` records what reached it, so empty `calls`
 * means the target was stopped before the network. Tests change limits, quota, accounts or keys
 * first and then publish. Tests of a resumed thread write the failed target into the store
 * themselves and publish with `retryFailed`.
 */
#include "engine_fixture.h"

#include "http/http_errors.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::makeError;
using Call = testing::ScriptedAdapter::Call;

// One account, `m`, on a network that takes threads. The helpers go through the store, so a test
// sees what was saved and not what a run still had in memory.
class TargetAttemptTest : public testing::EngineTest {
protected:
    void SetUp() override
    {
        mastodon = addAdapter(QStringLiteral("mastodon"), QStringLiteral("Mastodon"));
        mastodon->desc.text.supportsThreads = true;
        account = addAccount(QStringLiteral("m"), QStringLiteral("mastodon"));
    }

    // `retryFailed` asks for targets that have already failed to be taken up again, which the
    // tests of resumed threads and series need.
    Post publish(const QString& postId, bool retryFailed = false)
    {
        return run(service()->publish(postId, false, true, retryFailed));
    }
    // Reads the post from the store again at each call. The result of `targetFor` is used
    // unchecked, so the post must have a target for `m`.
    PostTarget targetOf(const QString& postId) { return *stored(postId).targetFor(QStringLiteral("m")); }
    // Puts the target into the post as it is stored now, so the rest of the post stays as the last
    // run left it.
    void setTarget(const QString& postId, const PostTarget& target)
    {
        testing::waitForTask(posts->upsert(std::make_shared<const Post>(stored(postId).withTarget(target))));
    }
    /// A post of five written parts, which the network gets as a thread of five.
    Post threadPost(const QString& id)
    {
        Post post = addPost(id, { QStringLiteral("m") }, QStringLiteral("Part one"));
        post.additionalParts = { QStringLiteral("Part two"), QStringLiteral("Part three"), QStringLiteral("Part four"),
            QStringLiteral("Part five") };
        // `post` is a local copy, so the four added parts do not reach the store until this second
        // write.
        testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));
        return post;
    }
    // Replaces the network's quota rules with a single one, counted in posts over 24 hours. A
    // second call in the same test changes the limit.
    void limitPosts(std::int64_t limit)
    {
        mastodon->desc.quotaRules = { QuotaRule {
            QStringLiteral("mastodon.posts"), limit, std::chrono::hours(24), QStringLiteral("posts per day") } };
    }

    std::shared_ptr<testing::ScriptedAdapter> mastodon;
    ConnectedAccount account;
};

TEST_F(TargetAttemptTest, ASwitchedOffAccountIsSkippedUncounted)
{
    ConnectedAccount off = account.copyWith({ .enabled = false });
    testing::waitForTask(accounts->upsert(off));
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    EXPECT_EQ(publish(QStringLiteral("p1")).status, PostStatus::published); // skipped counts as out
    const PostTarget t = targetOf(QStringLiteral("p1"));
    EXPECT_EQ(t.status, TargetStatus::skipped);
    EXPECT_EQ(t.attempts, 0);
    EXPECT_EQ(t.result->error->message, QStringLiteral("Not posted: this account was switched off in Accounts."));
    EXPECT_TRUE(mastodon->calls.empty());
}

TEST_F(TargetAttemptTest, ChecksBeforeTheAttemptCountNothing)
{
    // An empty `message` means that the text is not compared, just the kind of error.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        PublishErrorKind kind;
        QString message;
    };
    const Case cases[] = {
        { "removed account", [this] { testing::waitForTask(accounts->delete_(QStringLiteral("m"))); },
            PublishErrorKind::configuration, QStringLiteral("This account was removed") },
        { "no adapter", [this] { adapters.clear(); }, PublishErrorKind::unsupported,
            QStringLiteral("No adapter for platform \"mastodon\"") },
        { "text over the limit",
            [this] {
                // The text of 31 characters is far over a limit of 5. Threads are switched off as
                // well, so that it cannot be spread over several posts.
                mastodon->desc.text.limit = 5;
                mastodon->desc.text.supportsThreads = false;
            },
            PublishErrorKind::validation, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the post is added and published, so the run meets the changed account,
        // adapter list or limit from its start.
        c.arrange();
        addPost(QStringLiteral("p1"), { QStringLiteral("m") }, QStringLiteral("A text that is longer than five"));
        publish(QStringLiteral("p1"));
        const PostTarget t = targetOf(QStringLiteral("p1"));
        EXPECT_EQ(t.status, TargetStatus::failed);
        EXPECT_EQ(t.attempts, 0); // neither counted nor in back-off
        EXPECT_EQ(t.result->error->kind, c.kind);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(t.result->error->message, c.message);
        }
        EXPECT_TRUE(mastodon->calls.empty());
        // Put things back for the next case.
        adapters = { mastodon };
        mastodon->desc.text.limit = 500;
        mastodon->desc.text.supportsThreads = true;
        testing::waitForTask(accounts->upsert(account));
    }
}

// A video that could not be made small enough for the network is not uploaded only to be refused: the target
// fails before the attempt, naming the size and the limit.
TEST_F(TargetAttemptTest, AVideoOverTheNetworksByteLimitIsNotSent)
{
    // One video and its type are allowed explicitly, so that the size is what stops the post and
    // not the number or kind of files.
    mastodon->desc.media.maxVideos = 1;
    mastodon->desc.media.videoTypes = { QStringLiteral("video/mp4") };
    mastodon->desc.media.videoMaxBytes = 100'000'000;
    Post post = addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    MediaAttachment video;
    video.id = QStringLiteral("v1");
    // There is no file at this path. The verdict has to come from the recorded `sizeBytes`,
    // without opening the video.
    video.path = QStringLiteral("/nowhere/trip.mp4");
    video.fileName = QStringLiteral("trip.mp4");
    video.mimeType = QStringLiteral("video/mp4");
    video.sizeBytes = 2'534'827'212; // 2.36 GiB: past what 32 bits hold
    post.media = { video };
    testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));

    publish(QStringLiteral("p1"));
    const PostTarget t = targetOf(QStringLiteral("p1"));
    EXPECT_EQ(t.status, TargetStatus::failed);
    EXPECT_EQ(t.attempts, 0);
    ASSERT_TRUE(t.result && t.result->error);
    EXPECT_EQ(t.result->error->kind, PublishErrorKind::validation);
    // A MB here is 1,048,576 bytes. 2,534,827,212 bytes give 2417.4, the limit of 100,000,000
    // gives 95.4, and the difference of 2,434,827,212 gives 2322.0.
    EXPECT_EQ(t.result->error->message,
        QStringLiteral("trip.mp4 is 2417.4 MB, 2322.0 MB over the 95.4 MB limit for Mastodon"));
    EXPECT_TRUE(mastodon->calls.empty());
}

TEST_F(TargetAttemptTest, AThreadResumesAtItsThirdPart)
{
    threadPost(QStringLiteral("p1"));
    // Resuming takes both sides: the adapter has to be able to do it, and the stored result has to
    // be marked `resumable` with the ids of the parts that are live.
    mastodon->resumes = true;
    PostTarget t = targetOf(QStringLiteral("p1"));
    t.status = TargetStatus::failed;
    t.attempts = 1;
    t.lastAttemptAt = time.now().add(-1h);
    // The state that an attempt leaves behind when it breaks off at part 3: `t1` and `t2` are
    // live, and the address is that of the first part.
    t.result = PublishResult::partialFailure(
        makeError(PublishErrorKind::network,
            QStringLiteral(
                "Part 3 of 5 failed: timeout. The first 2 part(s) are live; Retry posts the rest of the thread.")),
        QStringLiteral("t1"), QStringLiteral("https://mastodon.example/@m/t1"),
        { .threadRemoteIds = { QStringLiteral("t1"), QStringLiteral("t2") }, .resumable = true });
    setTarget(QStringLiteral("p1"), t);

    // Three posts are still to make: a day's limit of 2 is too little, 3 is enough.
    limitPosts(2);
    publish(QStringLiteral("p1"), true);
    EXPECT_TRUE(mastodon->calls.empty());
    EXPECT_EQ(targetOf(QStringLiteral("p1")).result->error->kind, PublishErrorKind::quota);
    // The message gives what has been used, 0, not the 3 that are needed. The two live parts were
    // written into the target by this test and never counted against the quota.
    EXPECT_EQ(targetOf(QStringLiteral("p1")).result->error->message,
        QStringLiteral("Mastodon quota reached (0/2 posts per day)"));
    // The quota refusal kept the live parts.
    EXPECT_EQ(targetOf(QStringLiteral("p1")).result->extras->threadRemoteIds,
        (QStringList { QStringLiteral("t1"), QStringLiteral("t2") }));

    limitPosts(3);
    PostTarget retry = targetOf(QStringLiteral("p1"));
    // Set to failed by hand, so that the next publish is once more the retry of a failed target,
    // whatever status the quota refusal left.
    retry.status = TargetStatus::failed;
    setTarget(QStringLiteral("p1"), retry);
    mastodon->answer = [](const Call& call, AdapterContext& context) -> QCoro::Task<PublishResult> {
        QStringList ids = call.variant.postedThreadIds;
        // The adapter reports the whole thread: the two ids it was given, followed by the three it
        // has just made.
        ids << QStringLiteral("t3") << QStringLiteral("t4") << QStringLiteral("t5");
        co_return PublishResult::ok(context.clock()(), QStringLiteral("t1"), { .threadRemoteIds = ids }); // no address
    };
    publish(QStringLiteral("p1"), true);
    ASSERT_EQ(mastodon->calls.size(), 1u);
    EXPECT_EQ(mastodon->calls[0].variant.postedThreadIds, (QStringList { QStringLiteral("t1"), QStringLiteral("t2") }));
    // The adapter gets all five parts together with the ids of the two that are live, and skips
    // those itself. The parts are not cut down for it.
    EXPECT_EQ(mastodon->calls[0].variant.threadParts.size(), 5);
    const PostTarget done = targetOf(QStringLiteral("p1"));
    EXPECT_EQ(done.status, TargetStatus::published);
    // The retry's result had no address, so the one kept from the first attempt still stands.
    EXPECT_EQ(done.result->remoteUrl, QStringLiteral("https://mastodon.example/@m/t1"));
    // Five parts are live now, two of them from before: three more posts were counted.
    const auto status = testing::waitForTask(quota->status(account, mastodon->desc));
    EXPECT_EQ(status[0].used, 3);
}

// The retry fails before posting anything, and its plain failure carries no ids. The new error
// replaces the old one, but the ids of the live parts are carried over; without them the next
// retry would post parts one and two a second time.
TEST_F(TargetAttemptTest, AResumableRetryThatPostsNothingKeepsWhatIsLive)
{
    threadPost(QStringLiteral("p1"));
    mastodon->resumes = true;
    PostTarget t = targetOf(QStringLiteral("p1"));
    t.status = TargetStatus::failed;
    t.attempts = 1;
    t.result = PublishResult::partialFailure(makeError(PublishErrorKind::network, QStringLiteral("cut")),
        QStringLiteral("t1"), std::nullopt,
        { .threadRemoteIds = { QStringLiteral("t1"), QStringLiteral("t2") }, .resumable = true });
    setTarget(QStringLiteral("p1"), t);
    mastodon->then(PublishResult::failure(makeError(PublishErrorKind::network, QStringLiteral("Mastodon is down"))));
    publish(QStringLiteral("p1"), true);
    const PostTarget after = targetOf(QStringLiteral("p1"));
    EXPECT_EQ(after.status, TargetStatus::failed);
    EXPECT_EQ(after.result->error->message, QStringLiteral("Mastodon is down"));
    EXPECT_EQ(after.result->extras->threadRemoteIds, (QStringList { QStringLiteral("t1"), QStringLiteral("t2") }));
    EXPECT_TRUE(after.canResume());
}

TEST_F(TargetAttemptTest, ASeriesResumesWhereItStopped)
{
    // With one image allowed per post, four photos become a series of four posts, each made by its
    // own call to the adapter.
    mastodon->desc.media.maxImages = 1;
    mastodon->desc.media.imageTypes = { QStringLiteral("image/jpeg") };
    Post post = addPost(QStringLiteral("p1"), { QStringLiteral("m") }, QStringLiteral("Four photos"));
    for (int i = 1; i <= 4; ++i) {
        MediaAttachment photo;
        photo.id = QStringLiteral("ph") + QString::number(i);
        photo.path = QStringLiteral("/media/") + photo.id + QStringLiteral(".jpg");
        photo.mimeType = QStringLiteral("image/jpeg");
        photo.sizeBytes = 1000;
        post.media.push_back(photo);
    }
    testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));

    // The first attempt: posts 1 and 2 go out, post 3 fails.
    mastodon->answers.clear();
    // The answers are used in order: the first two posts succeed and the third fails. The fourth
    // has none, because it must not be tried once the third has failed, hence the 3 calls below.
    mastodon->then(
        PublishResult::ok(time.now(), QStringLiteral("s1"), { .remoteUrl = QStringLiteral("https://m.example/s1") }));
    mastodon->then(PublishResult::ok(time.now(), QStringLiteral("s2")));
    mastodon->then(
        PublishResult::failure(makeError(PublishErrorKind::network, QStringLiteral("Mastodon timed out"), true)));
    publish(QStringLiteral("p1"));
    PostTarget t = targetOf(QStringLiteral("p1"));
    ASSERT_EQ(mastodon->calls.size(), 3u);
    // The error of post 3 is marked retryable, yet the target ends as failed and not as pending:
    // two posts are live, and the message leaves the rest to Retry.
    EXPECT_EQ(t.status, TargetStatus::failed);
    EXPECT_EQ(t.result->error->message,
        QStringLiteral("Post 3 of 4 failed: Mastodon timed out. The first 2 post(s) are live; Retry posts the rest."));
    // The first post's id is not in this list but is the result's `remoteId`. The list holds the
    // posts after it, so here just `s2`.
    EXPECT_EQ(t.result->extras->seriesRemoteIds, QStringList { QStringLiteral("s2") });
    EXPECT_TRUE(t.canResume());

    // The retry starts at post 3 and never calls the network for the first.
    mastodon->calls.clear();
    publish(QStringLiteral("p1"), true);
    ASSERT_EQ(mastodon->calls.size(), 2u);
    // No answers are queued any more, so the adapter makes up its own ids: photo 3 goes out as
    // `remote-1` and photo 4 as `remote-2`. Both are added after `s2`, while id and address stay
    // those of the first post.
    EXPECT_EQ(mastodon->calls[0].variant.media.first().id, QStringLiteral("ph3"));
    t = targetOf(QStringLiteral("p1"));
    EXPECT_EQ(t.status, TargetStatus::published);
    EXPECT_EQ(t.result->remoteId, QStringLiteral("s1"));
    EXPECT_EQ(t.result->remoteUrl, QStringLiteral("https://m.example/s1"));
    EXPECT_EQ(t.result->extras->seriesRemoteIds,
        (QStringList { QStringLiteral("s2"), QStringLiteral("remote-1"), QStringLiteral("remote-2") }));
}

// The first call is refused, the forced renewal brings a new access token, and the second call is
// made with it. Since that one succeeds, the refusal leaves no trace in the target's status.
TEST_F(TargetAttemptTest, ARefusedSignInIsRenewedOnce)
{
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    const PublishError refused = makeError(PublishErrorKind::auth, QStringLiteral("Mastodon refused the sign-in"));
    mastodon->then(PublishResult::failure(refused));
    // Nothing to renew until a renewal is forced.
    mastodon->onRefresh = [](const SecretMap& keys, bool forced) -> QCoro::Task<std::optional<SecretMap>> {
        // Keeps the ordinary look at the keys before the attempt from renewing anything, so the
        // new token can only come from the renewal that the refusal forced.
        if (!forced)
            co_return std::nullopt;
        SecretMap renewed = keys;
        renewed[QStringLiteral("access_token")] = QStringLiteral("renewed");
        renewed[QStringLiteral("expires_at")] = QStringLiteral("2027-01-01T00:00:00.000Z");
        co_return renewed;
    };
    publish(QStringLiteral("p1"));
    ASSERT_EQ(mastodon->calls.size(), 2u);
    EXPECT_EQ(mastodon->calls[1].keys.value(QStringLiteral("access_token")), QStringLiteral("renewed"));
    EXPECT_EQ(targetOf(QStringLiteral("p1")).status, TargetStatus::published);
    EXPECT_TRUE(messages(LogLevel::info)
                    .contains(QStringLiteral(
                        "Account m: the sign-in was refused; renewed it with the stored keys and trying once more")));
}

TEST_F(TargetAttemptTest, ARefusalThatRenewingCannotCureStandsAndWarnsTheAccount)
{
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    mastodon->answer = [](const Call&, AdapterContext&) -> QCoro::Task<PublishResult> {
        co_return PublishResult::failure(
            makeError(PublishErrorKind::auth, QStringLiteral("Mastodon refused the sign-in")));
    };
    // Renewing gives the same keys back.
    mastodon->onRefresh = [](const SecretMap& keys, bool) -> QCoro::Task<std::optional<SecretMap>> {
        SecretMap same = keys;
        same.remove(QStringLiteral("expires_at"));
        co_return same;
    };
    publish(QStringLiteral("p1"));
    // The access token is still the same, so another call would meet the same refusal; the post is
    // therefore not sent a second time.
    EXPECT_EQ(mastodon->calls.size(), 1u);
    EXPECT_EQ(targetOf(QStringLiteral("p1")).status, TargetStatus::failed);
    // The warning on the account may still be on its way when `publish` returns, so pending events
    // are worked off before the account is read.
    testing::drainEvents();
    EXPECT_EQ(testing::waitForTask(accounts->get(QStringLiteral("m")))->lastError,
        QStringLiteral("Mastodon refused the sign-in"));
    ASSERT_FALSE(signInNotes.empty());
    EXPECT_TRUE(signInNotes.back().refused);
}

// An adapter that returns a server's own words rather than throwing them: the target's error, its kept
// answer and the account's warning are redacted all the same.
TEST_F(TargetAttemptTest, AReturnedRefusalIsKeptAndWarnedRedacted)
{
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    mastodon->answer = [](const Call&, AdapterContext&) -> QCoro::Task<PublishResult> {
        // The token appears in two shapes, after `Bearer` in the message and as a field of the
        // JSON answer. Both have to be recognised, and the text around them has to survive.
        PublishError refused = makeError(
            PublishErrorKind::auth, QStringLiteral("Mastodon refused the sign-in: Bearer sekrit-token-0001"));
        refused.raw = QStringLiteral(R"({"error":"invalid_token","access_token":"sekrit-token-0001"})");
        co_return PublishResult::failure(refused);
    };
    // The renewal changes nothing, so the refusal stands and goes on to the account's warning, the
    // third place that is checked.
    mastodon->onRefresh = [](const SecretMap& keys, bool) -> QCoro::Task<std::optional<SecretMap>> { co_return keys; };
    publish(QStringLiteral("p1"));
    const PostTarget t = targetOf(QStringLiteral("p1"));
    EXPECT_EQ(t.status, TargetStatus::failed);
    ASSERT_TRUE(t.result && t.result->error);
    EXPECT_EQ(t.result->error->message, QStringLiteral("Mastodon refused the sign-in: Bearer …"));
    EXPECT_EQ(t.result->error->raw, QStringLiteral(R"({"error":"invalid_token","access_token":"…"})"));
    testing::drainEvents();
    EXPECT_EQ(testing::waitForTask(accounts->get(QStringLiteral("m")))->lastError,
        QStringLiteral("Mastodon refused the sign-in: Bearer …"));
    // The log is searched as well, since the run may write the error there before or after it
    // reaches the target.
    for (const LogRecord& r : logs)
        EXPECT_FALSE(r.message.contains(QStringLiteral("sekrit"))) << r.message.toStdString();
}

// A server that quotes back the credential it was sent, in no shape the redaction knows: the account's own
// secret is taken out by its value.
TEST_F(TargetAttemptTest, AnEchoedCredentialIsTakenOutByItsValue)
{
    // Stored before publishing, because this value is what the redaction has to look for: neither
    // of the texts below has a `Bearer` or a field name that would give it away.
    testing::waitForTask(
        secrets->write(QStringLiteral("m"), { { QStringLiteral("access_token"), QStringLiteral("plainword7x9q2k") } }));
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    mastodon->answer = [](const Call& call, AdapterContext&) -> QCoro::Task<PublishResult> {
        const QString token = call.keys.value(QStringLiteral("access_token"));
        PublishError refused = makeError(PublishErrorKind::platform,
            QStringLiteral("Mastodon said: the credential plainword7x9q2k is not known here"));
        // Built from the keys that the call received, so this also shows that the adapter was sent
        // the stored token. The message above contains the same value as plain text.
        refused.raw = QStringLiteral("unknown credential ") + token;
        co_return PublishResult::failure(refused);
    };
    publish(QStringLiteral("p1"));
    const PostTarget t = targetOf(QStringLiteral("p1"));
    ASSERT_TRUE(t.result && t.result->error);
    EXPECT_EQ(t.result->error->message, QStringLiteral("Mastodon said: the credential … is not known here"));
    EXPECT_EQ(t.result->error->raw, QStringLiteral("unknown credential …"));
}

TEST_F(TargetAttemptTest, ARateLimitedRenewalAfterARefusalTriesAgainLater)
{
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    // Gives the adapter a hand-off plan, so that the empty `launcher->shown` below means
    // something: a hand-off was possible and was not used.
    mastodon->handoffPlan = testing::plainPlan(QStringLiteral("mastodon"));
    mastodon->then(
        PublishResult::failure(makeError(PublishErrorKind::auth, QStringLiteral("Mastodon refused the sign-in"))));
    mastodon->onRefresh = [](const SecretMap&, bool forced) -> QCoro::Task<std::optional<SecretMap>> {
        if (!forced)
            co_return std::nullopt;
        PelmoraResponse answer;
        answer.statusCode = 429;
        answer.uri = QUrl(QStringLiteral("https://mastodon.example/oauth/token"));
        throw HttpFailure(answer);
        co_return std::nullopt;
    };
    publish(QStringLiteral("p1"));
    const PostTarget t = targetOf(QStringLiteral("p1"));
    EXPECT_EQ(t.status, TargetStatus::pending); // not a hand-off, and not failed for good
    // The target does not keep the `auth` of the first refusal, nor the `quota` that a 429 gives
    // when a renewal is asked for by itself. It becomes a retryable `network` error, so the post
    // waits for a later run.
    EXPECT_EQ(t.result->error->kind, PublishErrorKind::network);
    EXPECT_TRUE(t.result->error->retryable);
    EXPECT_TRUE(launcher->shown.empty());
}

TEST_F(TargetAttemptTest, AReachedQuotaWithoutFallbackFailsWithTheQuota)
{
    // With a limit of 0 the quota is reached before the first post, which the message shows as
    // 0/0.
    limitPosts(0);
    options.fallbackToHandoff = false;
    mastodon->handoffPlan = testing::plainPlan(QStringLiteral("mastodon"));
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    publish(QStringLiteral("p1"));
    const PostTarget t = targetOf(QStringLiteral("p1"));
    EXPECT_EQ(t.result->error->kind, PublishErrorKind::quota);
    EXPECT_EQ(t.result->error->message, QStringLiteral("Mastodon quota reached (0/0 posts per day)"));
    EXPECT_TRUE(t.result->error->retryable);
    // A reached quota is not final: the error is retryable and the target waits as pending,
    // although a hand-off plan exists and was passed over because the fallback is switched off.
    EXPECT_EQ(t.status, TargetStatus::pending);
    EXPECT_TRUE(mastodon->calls.empty());
}

TEST_F(TargetAttemptTest, WhatAnAdapterThrowsBecomesAnError)
{
    struct Case {
        const char* name;
        std::exception_ptr thrown;
        PublishErrorKind kind;
        QString message;
        bool retryable;
    };
    PelmoraResponse gone;
    gone.statusCode = 404;
    gone.uri = QUrl(QStringLiteral("https://mastodon.example/api/v1/statuses"));
    // The type of the exception decides the kind of error, and the transport failure is the only
    // retryable one here. The message for missing media leaves out the path, while an unexpected
    // error shows its own text, `boom`. The 404 has no message to compare.
    const Case cases[] = {
        { "adapter error",
            std::make_exception_ptr(
                AdapterException(makeError(PublishErrorKind::validation, QStringLiteral("Too long")))),
            PublishErrorKind::validation, QStringLiteral("Too long"), false },
        { "HTTP failure", std::make_exception_ptr(HttpFailure(gone)), PublishErrorKind::platform, {}, false },
        { "cancelled", std::make_exception_ptr(OperationCancelledException()), PublishErrorKind::cancelled,
            QStringLiteral("Cancelled before it was posted"), false },
        { "missing media",
            std::make_exception_ptr(PelmoraException(QStringLiteral("PathNotFoundException: /media/x.jpg"))),
            PublishErrorKind::configuration,
            QStringLiteral("A media file for this post is missing or unreadable. Re-attach it and try again."), false },
        { "malformed answer", std::make_exception_ptr(JsonReadException(QStringLiteral("id is not a string"))),
            PublishErrorKind::platform,
            QStringLiteral("Mastodon sent a response PELMORA did not understand: id is not a string"), false },
        { "anything else", std::make_exception_ptr(std::runtime_error("boom")), PublishErrorKind::platform,
            QStringLiteral("Unexpected error: boom"), false },
        { "transport",
            std::make_exception_ptr(ConnectionFailed(QStringLiteral("The connection failed."),
                QUrl(QStringLiteral("https://m.example")), QStringLiteral("reset"), false)),
            PublishErrorKind::network, QStringLiteral("Could not reach Mastodon: The connection failed."), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Adds `p1` anew for each case, so that a run does not start from the target that the case
        // before it left failed.
        addPost(QStringLiteral("p1"), { QStringLiteral("m") });
        mastodon->thenThrow(c.thrown);
        publish(QStringLiteral("p1"));
        const PublishError error = *targetOf(QStringLiteral("p1")).result->error;
        EXPECT_EQ(error.kind, c.kind);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(error.message, c.message);
        }
        EXPECT_EQ(error.retryable, c.retryable);
    }
}

TEST_F(TargetAttemptTest, LearnedSettingsAndTheSignInNote)
{
    Json config = Json::object();
    config["keep"] = 1;
    config["drop"] = 2;
    ConnectedAccountChanges changes;
    changes.config = config;
    changes.lastError = QStringLiteral("The sign-in ended.");
    testing::waitForTask(accounts->upsert(account.copyWith(changes)));
    addPost(QStringLiteral("p1"), { QStringLiteral("m") });
    Json learned = Json::object();
    learned["maxChars"] = 1000;
    // In learned settings a null takes the key out. `drop` therefore disappears, `maxChars` is
    // added, and `keep`, which is not mentioned, stays.
    learned["drop"] = nullptr;
    mastodon->answer = [learned](const Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
        co_await context.updateAccountConfig(learned);
        co_return PublishResult::ok(
            context.clock()(), QStringLiteral("r1"), { .remoteUrl = QStringLiteral("https://m.example/r1") });
    };
    publish(QStringLiteral("p1"));
    // The account is read after the pending events, because its warning may be cleared after
    // `publish` has returned.
    testing::drainEvents();
    const ConnectedAccount after = *testing::waitForTask(accounts->get(QStringLiteral("m")));
    EXPECT_EQ(after.config, (Json { { "keep", 1 }, { "maxChars", 1000 } }));
    EXPECT_EQ(after.lastError, std::nullopt); // a success clears the warning
    ASSERT_EQ(signInNotes.size(), 1u);
    EXPECT_TRUE(signInNotes[0].succeeded);
    EXPECT_TRUE(messages(LogLevel::info).contains(QStringLiteral("Published to Account m: https://m.example/r1")));
}

TEST_F(TargetAttemptTest, SameJsonIgnoresKeyOrder)
{
    // The objects differ in key order at the top and also inside an array, so the comparison has
    // to go down through both. The order of array elements does count, as the next check shows.
    EXPECT_TRUE(
        PublishEngine::sameJson(Json { { "a", 1 }, { "b", Json::array({ 1, Json { { "x", 2 }, { "y", 3 } } }) } },
            Json { { "b", Json::array({ 1, Json { { "y", 3 }, { "x", 2 } } }) }, { "a", 1 } }));
    EXPECT_FALSE(PublishEngine::sameJson(Json::array({ 1, 2 }), Json::array({ 2, 1 })));
    // An extra key makes the objects differ, even though the key they share has the same value.
    EXPECT_FALSE(PublishEngine::sameJson(Json { { "a", 1 } }, Json { { "a", 1 }, { "b", 2 } }));
    EXPECT_TRUE(PublishEngine::sameKeys(
        { { QStringLiteral("a"), QStringLiteral("1") } }, { { QStringLiteral("a"), QStringLiteral("1") } }));
    EXPECT_FALSE(PublishEngine::sameKeys(
        { { QStringLiteral("a"), QStringLiteral("1") } }, { { QStringLiteral("a"), QStringLiteral("2") } }));
}

} // namespace
} // namespace pelmora
