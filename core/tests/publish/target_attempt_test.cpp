#include "engine_fixture.h"

#include "http/http_errors.h"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using Qt::StringLiterals::operator""_s;
using testing::makeError;
using Call = testing::ScriptedAdapter::Call;

class TargetAttemptTest : public testing::EngineTest {
protected:
    void SetUp() override
    {
        mastodon = addAdapter(u"mastodon"_s, u"Mastodon"_s);
        mastodon->desc.text.supportsThreads = true;
        account = addAccount(u"m"_s, u"mastodon"_s);
    }

    Post publish(const QString& postId, bool retryFailed = false)
    {
        return run(service()->publish(postId, false, true, retryFailed));
    }
    PostTarget targetOf(const QString& postId) { return *stored(postId).targetFor(u"m"_s); }
    void setTarget(const QString& postId, const PostTarget& target)
    {
        testing::waitForTask(posts->upsert(std::make_shared<const Post>(stored(postId).withTarget(target))));
    }
    /// A post of five written parts, which the network gets as a thread of five.
    Post threadPost(const QString& id)
    {
        Post post = addPost(id, {u"m"_s}, u"Part one"_s);
        post.additionalParts = {u"Part two"_s, u"Part three"_s, u"Part four"_s, u"Part five"_s};
        testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));
        return post;
    }
    void limitPosts(std::int64_t limit)
    {
        mastodon->desc.quotaRules = {QuotaRule{u"mastodon.posts"_s, limit, std::chrono::hours(24), u"posts per day"_s}};
    }

    std::shared_ptr<testing::ScriptedAdapter> mastodon;
    ConnectedAccount account;
};

TEST_F(TargetAttemptTest, ASwitchedOffAccountIsSkippedUncounted)
{
    ConnectedAccount off = account.copyWith({.enabled = false});
    testing::waitForTask(accounts->upsert(off));
    addPost(u"p1"_s, {u"m"_s});
    EXPECT_EQ(publish(u"p1"_s).status, PostStatus::published); // skipped counts as out
    const PostTarget t = targetOf(u"p1"_s);
    EXPECT_EQ(t.status, TargetStatus::skipped);
    EXPECT_EQ(t.attempts, 0);
    EXPECT_EQ(t.result->error->message, u"Not posted: this account was switched off in Accounts."_s);
    EXPECT_TRUE(mastodon->calls.empty());
}

TEST_F(TargetAttemptTest, ChecksBeforeTheAttemptCountNothing)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        PublishErrorKind kind;
        QString message;
    };
    const Case cases[] = {
        {"removed account", [this] { testing::waitForTask(accounts->delete_(u"m"_s)); }, PublishErrorKind::configuration,
         u"This account was removed"_s},
        {"no adapter",
         [this] { adapters.clear(); },
         PublishErrorKind::unsupported, u"No adapter for platform \"mastodon\""_s},
        {"text over the limit",
         [this] {
             mastodon->desc.text.limit = 5;
             mastodon->desc.text.supportsThreads = false;
         },
         PublishErrorKind::validation, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        addPost(u"p1"_s, {u"m"_s}, u"A text that is longer than five"_s);
        publish(u"p1"_s);
        const PostTarget t = targetOf(u"p1"_s);
        EXPECT_EQ(t.status, TargetStatus::failed);
        EXPECT_EQ(t.attempts, 0); // neither counted nor in back-off
        EXPECT_EQ(t.result->error->kind, c.kind);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(t.result->error->message, c.message);
        }
        EXPECT_TRUE(mastodon->calls.empty());
        // Put things back for the next case.
        adapters = {mastodon};
        mastodon->desc.text.limit = 500;
        mastodon->desc.text.supportsThreads = true;
        testing::waitForTask(accounts->upsert(account));
    }
}

TEST_F(TargetAttemptTest, AThreadResumesAtItsThirdPart)
{
    threadPost(u"p1"_s);
    mastodon->resumes = true;
    PostTarget t = targetOf(u"p1"_s);
    t.status = TargetStatus::failed;
    t.attempts = 1;
    t.lastAttemptAt = time.now().add(-1h);
    t.result = PublishResult::partialFailure(
        makeError(PublishErrorKind::network, u"Part 3 of 5 failed: timeout. The first 2 part(s) are live; Retry posts the rest of the thread."_s),
        u"t1"_s, u"https://mastodon.example/@m/t1"_s, {.threadRemoteIds = {u"t1"_s, u"t2"_s}, .resumable = true});
    setTarget(u"p1"_s, t);

    // Three posts are still to make: a day's limit of 2 is too little, 3 is enough.
    limitPosts(2);
    publish(u"p1"_s, true);
    EXPECT_TRUE(mastodon->calls.empty());
    EXPECT_EQ(targetOf(u"p1"_s).result->error->kind, PublishErrorKind::quota);
    EXPECT_EQ(targetOf(u"p1"_s).result->error->message, u"Mastodon quota reached (0/2 posts per day)"_s);
    // The quota refusal kept the live parts.
    EXPECT_EQ(targetOf(u"p1"_s).result->threadRemoteIds, (QStringList{u"t1"_s, u"t2"_s}));

    limitPosts(3);
    PostTarget retry = targetOf(u"p1"_s);
    retry.status = TargetStatus::failed;
    setTarget(u"p1"_s, retry);
    mastodon->answer = [](const Call& call, AdapterContext& context) -> QCoro::Task<PublishResult> {
        QStringList ids = call.variant.postedThreadIds;
        ids << u"t3"_s << u"t4"_s << u"t5"_s;
        co_return PublishResult::ok(context.clock()(), u"t1"_s, {.threadRemoteIds = ids}); // no address
    };
    publish(u"p1"_s, true);
    ASSERT_EQ(mastodon->calls.size(), 1u);
    EXPECT_EQ(mastodon->calls[0].variant.postedThreadIds, (QStringList{u"t1"_s, u"t2"_s}));
    EXPECT_EQ(mastodon->calls[0].variant.threadParts.size(), 5);
    const PostTarget done = targetOf(u"p1"_s);
    EXPECT_EQ(done.status, TargetStatus::published);
    EXPECT_EQ(done.result->remoteUrl, u"https://mastodon.example/@m/t1"_s);
    // Five parts are live now, two of them from before: three more posts were counted.
    const auto status = testing::waitForTask(quota->status(account, mastodon->desc));
    EXPECT_EQ(status[0].used, 3);
}

TEST_F(TargetAttemptTest, AResumableRetryThatPostsNothingKeepsWhatIsLive)
{
    threadPost(u"p1"_s);
    mastodon->resumes = true;
    PostTarget t = targetOf(u"p1"_s);
    t.status = TargetStatus::failed;
    t.attempts = 1;
    t.result = PublishResult::partialFailure(makeError(PublishErrorKind::network, u"cut"_s), u"t1"_s, std::nullopt,
                                             {.threadRemoteIds = {u"t1"_s, u"t2"_s}, .resumable = true});
    setTarget(u"p1"_s, t);
    mastodon->then(PublishResult::failure(makeError(PublishErrorKind::network, u"Mastodon is down"_s)));
    publish(u"p1"_s, true);
    const PostTarget after = targetOf(u"p1"_s);
    EXPECT_EQ(after.status, TargetStatus::failed);
    EXPECT_EQ(after.result->error->message, u"Mastodon is down"_s);
    EXPECT_EQ(after.result->threadRemoteIds, (QStringList{u"t1"_s, u"t2"_s}));
    EXPECT_TRUE(after.canResume());
}

TEST_F(TargetAttemptTest, ASeriesResumesWhereItStopped)
{
    mastodon->desc.media.maxImages = 1;
    mastodon->desc.media.imageTypes = {u"image/jpeg"_s};
    Post post = addPost(u"p1"_s, {u"m"_s}, u"Four photos"_s);
    for (int i = 1; i <= 4; ++i) {
        MediaAttachment photo;
        photo.id = u"ph"_s + QString::number(i);
        photo.path = u"/media/"_s + photo.id + u".jpg"_s;
        photo.mimeType = u"image/jpeg"_s;
        photo.sizeBytes = 1000;
        post.media.push_back(photo);
    }
    testing::waitForTask(posts->upsert(std::make_shared<const Post>(post)));

    // The first attempt: posts 1 and 2 go out, post 3 fails.
    mastodon->answers.clear();
    mastodon->then(PublishResult::ok(time.now(), u"s1"_s, {.remoteUrl = u"https://m.example/s1"_s}));
    mastodon->then(PublishResult::ok(time.now(), u"s2"_s));
    mastodon->then(PublishResult::failure(makeError(PublishErrorKind::network, u"Mastodon timed out"_s, true)));
    publish(u"p1"_s);
    PostTarget t = targetOf(u"p1"_s);
    ASSERT_EQ(mastodon->calls.size(), 3u);
    EXPECT_EQ(t.status, TargetStatus::failed);
    EXPECT_EQ(t.result->error->message,
              u"Post 3 of 4 failed: Mastodon timed out. The first 2 post(s) are live; Retry posts the rest."_s);
    EXPECT_EQ(t.result->seriesRemoteIds, QStringList{u"s2"_s});
    EXPECT_TRUE(t.canResume());

    // The retry starts at post 3 and never calls the network for the first.
    mastodon->calls.clear();
    publish(u"p1"_s, true);
    ASSERT_EQ(mastodon->calls.size(), 2u);
    EXPECT_EQ(mastodon->calls[0].variant.media.first().id, u"ph3"_s);
    t = targetOf(u"p1"_s);
    EXPECT_EQ(t.status, TargetStatus::published);
    EXPECT_EQ(t.result->remoteId, u"s1"_s);
    EXPECT_EQ(t.result->remoteUrl, u"https://m.example/s1"_s);
    EXPECT_EQ(t.result->seriesRemoteIds, (QStringList{u"s2"_s, u"remote-1"_s, u"remote-2"_s}));
}

TEST_F(TargetAttemptTest, ARefusedSignInIsRenewedOnce)
{
    addPost(u"p1"_s, {u"m"_s});
    const PublishError refused = makeError(PublishErrorKind::auth, u"Mastodon refused the sign-in"_s);
    mastodon->then(PublishResult::failure(refused));
    // Nothing to renew until a renewal is forced.
    mastodon->onRefresh = [](const SecretMap& keys, bool forced) -> QCoro::Task<std::optional<SecretMap>> {
        if (!forced)
            co_return std::nullopt;
        SecretMap renewed = keys;
        renewed[u"access_token"_s] = u"renewed"_s;
        renewed[u"expires_at"_s] = u"2027-01-01T00:00:00.000Z"_s;
        co_return renewed;
    };
    publish(u"p1"_s);
    ASSERT_EQ(mastodon->calls.size(), 2u);
    EXPECT_EQ(mastodon->calls[1].keys.value(u"access_token"_s), u"renewed"_s);
    EXPECT_EQ(targetOf(u"p1"_s).status, TargetStatus::published);
    EXPECT_TRUE(messages(LogLevel::info).contains(
        u"Account m: the sign-in was refused; renewed it with the stored keys and trying once more"_s));
}

TEST_F(TargetAttemptTest, ARefusalThatRenewingCannotCureStandsAndWarnsTheAccount)
{
    addPost(u"p1"_s, {u"m"_s});
    mastodon->answer = [](const Call&, AdapterContext&) -> QCoro::Task<PublishResult> {
        co_return PublishResult::failure(makeError(PublishErrorKind::auth, u"Mastodon refused the sign-in"_s));
    };
    // Renewing gives the same keys back.
    mastodon->onRefresh = [](const SecretMap& keys, bool) -> QCoro::Task<std::optional<SecretMap>> {
        SecretMap same = keys;
        same.remove(u"expires_at"_s);
        co_return same;
    };
    publish(u"p1"_s);
    EXPECT_EQ(mastodon->calls.size(), 1u);
    EXPECT_EQ(targetOf(u"p1"_s).status, TargetStatus::failed);
    testing::drainEvents();
    EXPECT_EQ(testing::waitForTask(accounts->get(u"m"_s))->lastError, u"Mastodon refused the sign-in"_s);
    ASSERT_FALSE(signInNotes.empty());
    EXPECT_TRUE(signInNotes.back().refused);
}

// An adapter that returns a server's own words rather than throwing them: the target's error, its kept
// answer and the account's warning are redacted all the same.
TEST_F(TargetAttemptTest, AReturnedRefusalIsKeptAndWarnedRedacted)
{
    addPost(u"p1"_s, {u"m"_s});
    mastodon->answer = [](const Call&, AdapterContext&) -> QCoro::Task<PublishResult> {
        PublishError refused
            = makeError(PublishErrorKind::auth, u"Mastodon refused the sign-in: Bearer sekrit-token-0001"_s);
        refused.raw = uR"({"error":"invalid_token","access_token":"sekrit-token-0001"})"_s;
        co_return PublishResult::failure(refused);
    };
    mastodon->onRefresh = [](const SecretMap& keys, bool) -> QCoro::Task<std::optional<SecretMap>> { co_return keys; };
    publish(u"p1"_s);
    const PostTarget t = targetOf(u"p1"_s);
    EXPECT_EQ(t.status, TargetStatus::failed);
    ASSERT_TRUE(t.result && t.result->error);
    EXPECT_EQ(t.result->error->message, u"Mastodon refused the sign-in: Bearer …"_s);
    EXPECT_EQ(t.result->error->raw, uR"({"error":"invalid_token","access_token":"…"})"_s);
    testing::drainEvents();
    EXPECT_EQ(testing::waitForTask(accounts->get(u"m"_s))->lastError, u"Mastodon refused the sign-in: Bearer …"_s);
    for (const LogRecord& r : logs)
        EXPECT_FALSE(r.message.contains(u"sekrit"_s)) << r.message.toStdString();
}

TEST_F(TargetAttemptTest, ARateLimitedRenewalAfterARefusalTriesAgainLater)
{
    addPost(u"p1"_s, {u"m"_s});
    mastodon->handoffPlan = testing::plainPlan(u"mastodon"_s);
    mastodon->then(PublishResult::failure(makeError(PublishErrorKind::auth, u"Mastodon refused the sign-in"_s)));
    mastodon->onRefresh = [](const SecretMap&, bool forced) -> QCoro::Task<std::optional<SecretMap>> {
        if (!forced)
            co_return std::nullopt;
        PelmoraResponse answer;
        answer.statusCode = 429;
        answer.uri = QUrl(u"https://mastodon.example/oauth/token"_s);
        throw HttpFailure(answer);
        co_return std::nullopt;
    };
    publish(u"p1"_s);
    const PostTarget t = targetOf(u"p1"_s);
    EXPECT_EQ(t.status, TargetStatus::pending); // not a hand-off, and not failed for good
    EXPECT_EQ(t.result->error->kind, PublishErrorKind::network);
    EXPECT_TRUE(t.result->error->retryable);
    EXPECT_TRUE(launcher->shown.empty());
}

TEST_F(TargetAttemptTest, AReachedQuotaWithoutFallbackFailsWithTheQuota)
{
    limitPosts(0);
    options.fallbackToHandoff = false;
    mastodon->handoffPlan = testing::plainPlan(u"mastodon"_s);
    addPost(u"p1"_s, {u"m"_s});
    publish(u"p1"_s);
    const PostTarget t = targetOf(u"p1"_s);
    EXPECT_EQ(t.result->error->kind, PublishErrorKind::quota);
    EXPECT_EQ(t.result->error->message, u"Mastodon quota reached (0/0 posts per day)"_s);
    EXPECT_TRUE(t.result->error->retryable);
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
    gone.uri = QUrl(u"https://mastodon.example/api/v1/statuses"_s);
    const Case cases[] = {
        {"adapter error", std::make_exception_ptr(AdapterException(makeError(PublishErrorKind::validation, u"Too long"_s))),
         PublishErrorKind::validation, u"Too long"_s, false},
        {"HTTP failure", std::make_exception_ptr(HttpFailure(gone)), PublishErrorKind::platform, {}, false},
        {"cancelled", std::make_exception_ptr(OperationCancelledException()), PublishErrorKind::cancelled,
         u"Cancelled before it was posted"_s, false},
        {"missing media", std::make_exception_ptr(PelmoraException(u"PathNotFoundException: /media/x.jpg"_s)),
         PublishErrorKind::configuration, u"A media file for this post is missing or unreadable. Re-attach it and try again."_s,
         false},
        {"malformed answer", std::make_exception_ptr(JsonReadException(u"id is not a string"_s)), PublishErrorKind::platform,
         u"Mastodon sent a response PELMORA did not understand: id is not a string"_s, false},
        {"anything else", std::make_exception_ptr(std::runtime_error("boom")), PublishErrorKind::platform,
         u"Unexpected error: boom"_s, false},
        {"transport", std::make_exception_ptr(ConnectionFailed(u"The connection failed."_s, QUrl(u"https://m.example"_s), u"reset"_s, false)),
         PublishErrorKind::network, u"Could not reach Mastodon: The connection failed."_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addPost(u"p1"_s, {u"m"_s});
        mastodon->thenThrow(c.thrown);
        publish(u"p1"_s);
        const PublishError error = *targetOf(u"p1"_s).result->error;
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
    changes.lastError = u"The sign-in ended."_s;
    testing::waitForTask(accounts->upsert(account.copyWith(changes)));
    addPost(u"p1"_s, {u"m"_s});
    Json learned = Json::object();
    learned["maxChars"] = 1000;
    learned["drop"] = nullptr;
    mastodon->answer = [learned](const Call&, AdapterContext& context) -> QCoro::Task<PublishResult> {
        co_await context.updateAccountConfig(learned);
        co_return PublishResult::ok(context.clock()(), u"r1"_s, {.remoteUrl = u"https://m.example/r1"_s});
    };
    publish(u"p1"_s);
    testing::drainEvents();
    const ConnectedAccount after = *testing::waitForTask(accounts->get(u"m"_s));
    EXPECT_EQ(after.config, (Json{{"keep", 1}, {"maxChars", 1000}}));
    EXPECT_EQ(after.lastError, std::nullopt); // a success clears the warning
    ASSERT_EQ(signInNotes.size(), 1u);
    EXPECT_TRUE(signInNotes[0].succeeded);
    EXPECT_TRUE(messages(LogLevel::info).contains(u"Published to Account m: https://m.example/r1"_s));
}

TEST_F(TargetAttemptTest, SameJsonIgnoresKeyOrder)
{
    EXPECT_TRUE(PublishEngine::sameJson(Json{{"a", 1}, {"b", Json::array({1, Json{{"x", 2}, {"y", 3}}})}},
                                        Json{{"b", Json::array({1, Json{{"y", 3}, {"x", 2}}})}, {"a", 1}}));
    EXPECT_FALSE(PublishEngine::sameJson(Json::array({1, 2}), Json::array({2, 1})));
    EXPECT_FALSE(PublishEngine::sameJson(Json{{"a", 1}}, Json{{"a", 1}, {"b", 2}}));
    EXPECT_TRUE(PublishEngine::sameKeys({{u"a"_s, u"1"_s}}, {{u"a"_s, u"1"_s}}));
    EXPECT_FALSE(PublishEngine::sameKeys({{u"a"_s, u"1"_s}}, {{u"a"_s, u"2"_s}}));
}

} // namespace
} // namespace pelmora
