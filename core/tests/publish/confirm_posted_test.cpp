/*
 * Drives the engine's confirmPosted over in-memory stores and virtual time, and checks both the
 * post it returns and the one left in the store. Every test starts from one post with two targets
 * on the same scripted adapter; storeWith overwrites that post with a chosen state for the first
 * target, and the call under test follows. Targets that qualify must become published with their
 * live ids kept, while others must come back unchanged. The last tests cover a later publish run,
 * a deleted account and an unknown post id.
 */
#include "engine_fixture.h"

namespace pelmora {
namespace {

using testing::waitForTask;

/// The person says a post whose outcome is unknown is there: the engine takes their word for it.
class ConfirmPostedTest : public testing::EngineTest {
protected:
    ConfirmPostedTest()
    {
        // Both accounts share this one adapter, so its call list shows a post sent for either of
        // them. service() builds its registry from the fixture's adapters on each call, so adding
        // it once here reaches every engine.
        mastodon = addAdapter(QStringLiteral("mastodon"), QStringLiteral("Mastodon"));
        addAccount(QStringLiteral("a1"), QStringLiteral("mastodon"));
        addAccount(QStringLiteral("a2"), QStringLiteral("mastodon"));
        post = addPost(QStringLiteral("p1"), { QStringLiteral("a1"), QStringLiteral("a2") });
    }

    static PublishError unconfirmed(
        std::optional<CreateAttempt> attempt = std::nullopt, PublishErrorKind kind = PublishErrorKind::network)
    {
        PublishError error = PublishError::of(kind, PublishError::unconfirmedMessage(QStringLiteral("Mastodon")), false,
            QStringLiteral("The connection closed before the answer came"));
        // Set apart from the kind and the message, so a test can clear this flag alone and keep
        // the rest of the error the same.
        error.outcomeUnknown = true;
        error.attempt = std::move(attempt);
        return error;
    }

    /// Stores the post with a1 as given and a2 published, last changed five minutes ago.
    void storeWith(
        TargetStatus status, std::optional<PublishResult> result, PostStatus postStatus = PostStatus::partial)
    {
        PostTargetChanges first;
        first.status = status;
        first.result = std::move(result);
        first.attempts = 1;
        first.lastAttemptAt = time.now();
        PostTargetChanges second;
        second.status = TargetStatus::published;
        second.result = PublishResult::ok(time.now(), QStringLiteral("r2"));
        PostChanges changes;
        changes.status = postStatus;
        changes.updatedAt = time.now();
        // Built from the member post, which is never changed itself, so each table case starts
        // from the same two pending targets and nothing carries over from the case before.
        const Post stored = post.withTarget(post.targets[0].copyWith(first))
                                .withTarget(post.targets[1].copyWith(second))
                                .copyWith(changes);
        waitForTask(posts->upsert(std::make_shared<const Post>(stored)));
        // The clock moves only after the save, so a time written by the call under test differs
        // from the stored ones.
        time.advance(std::chrono::minutes(5));
    }

    std::shared_ptr<testing::ScriptedAdapter> mastodon;
    Post post;
};

TEST_F(ConfirmPostedTest, AnUnknownOutcomeBecomesPublishedKeepingWhatWasLive)
{
    // Taken once, before any storeWith moves the clock, so it stays fixed for all cases.
    const DateTime tried = time.now().add(std::chrono::seconds(-30));
    const CreateAttempt attempt { QStringLiteral("0123456789abcdef0123456789abcdef"), tried };
    // Two of three parts are live: t1 is the post's own id and link, and the list holds both.
    PublishResult thread = PublishResult::partialFailure(
        unconfirmed(attempt).asPartialThread({ QStringLiteral("t1"), QStringLiteral("t2") }, 3), QStringLiteral("t1"),
        QStringLiteral("https://example.social/@me/t1"),
        { .threadRemoteIds = { QStringLiteral("t1"), QStringLiteral("t2") } });
    // Set directly on the finished result, so the case does not depend on what asPartialThread
    // carries over.
    thread.error->outcomeUnknown = true;
    thread.error->attempt = attempt;

    struct Case {
        const char* name;
        TargetStatus status;
        PublishResult result;
        /// Else now.
        bool atAttempt;
        std::optional<QString> remoteId;
        std::optional<QString> remoteUrl;
        QStringList threadIds;
    };
    const Case cases[] = {
        { "failed, with the attempt: posted when it was tried", TargetStatus::failed,
            PublishResult::failure(unconfirmed(attempt)), true, std::nullopt, std::nullopt, {} },
        { "cancelled, without an attempt: posted now", TargetStatus::cancelled,
            PublishResult::failure(unconfirmed(std::nullopt, PublishErrorKind::cancelled)), false, std::nullopt,
            std::nullopt, {} },
        { "a thread cut off part-way keeps its parts", TargetStatus::failed, thread, true, QStringLiteral("t1"),
            QStringLiteral("https://example.social/@me/t1"), { QStringLiteral("t1"), QStringLiteral("t2") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeWith(c.status, c.result);

        const Post saved = run(service()->confirmPosted(QStringLiteral("p1"), QStringLiteral("a1")));

        const PostTarget target = *saved.targetFor(QStringLiteral("a1"));
        EXPECT_EQ(target.status, TargetStatus::published);
        ASSERT_TRUE(target.result);
        EXPECT_TRUE(target.result->success);
        EXPECT_EQ(target.result->error, std::nullopt);
        EXPECT_FALSE(target.result->resumable);
        // In the first case the clock starts at 10:00:00, so tried is 09:59:30, while storeWith
        // has moved the clock to 10:05:00. The earlier time must win when the error holds an
        // attempt.
        EXPECT_EQ(target.result->publishedAt, c.atAttempt ? tried : time.now());
        EXPECT_EQ(target.result->extras->notice, QStringLiteral("You marked this as posted on Mastodon."));
        EXPECT_EQ(target.result->remoteId, c.remoteId);
        EXPECT_EQ(target.result->remoteUrl, c.remoteUrl);
        EXPECT_EQ(target.result->extras->threadRemoteIds, c.threadIds);
        // Still the 1 that storeWith set: confirming does not count as another attempt.
        EXPECT_EQ(target.attempts, 1);
        // Rolled up with the other, published target, and saved.
        EXPECT_EQ(saved.status, PostStatus::published);
        EXPECT_EQ(saved.updatedAt, time.now());
        // Read back from the store, since a right answer that was never saved would pass the
        // checks above.
        EXPECT_EQ(stored(QStringLiteral("p1")).targetFor(QStringLiteral("a1"))->result, target.result);
        EXPECT_EQ(stored(QStringLiteral("p1")).status, PostStatus::published);
    }
}

TEST_F(ConfirmPostedTest, AnyOtherTargetIsLeftAlone)
{
    PublishError plain = unconfirmed();
    // Only the flag goes; kind and message still match the unknown-outcome error, so the flag
    // alone must decide.
    plain.outcomeUnknown.reset();
    struct Case {
        const char* name;
        TargetStatus status;
        std::optional<PublishResult> result;
        PostStatus postStatus;
        QString accountId;
    };
    // In the last two cases a1 could itself be confirmed, but a2 or a9 is asked for, so a1 must
    // stay as it was too.
    const Case cases[] = {
        { "a failure known not to have reached the network", TargetStatus::failed, PublishResult::failure(plain),
            PostStatus::partial, QStringLiteral("a1") },
        { "outcome unknown but pending again", TargetStatus::pending, PublishResult::failure(unconfirmed()),
            PostStatus::partial, QStringLiteral("a1") },
        { "a run is working on the post", TargetStatus::failed, PublishResult::failure(unconfirmed()),
            PostStatus::publishing, QStringLiteral("a1") },
        { "already published", TargetStatus::failed, PublishResult::failure(unconfirmed()), PostStatus::partial,
            QStringLiteral("a2") },
        { "no such target", TargetStatus::failed, PublishResult::failure(unconfirmed()), PostStatus::partial,
            QStringLiteral("a9") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeWith(c.status, c.result, c.postStatus);
        const PostPtr before = waitForTask(posts->get(QStringLiteral("p1")));

        const Post answer = run(service()->confirmPosted(QStringLiteral("p1"), c.accountId));

        EXPECT_EQ(answer.updatedAt, before->updatedAt);
        EXPECT_EQ(answer.toJson(), before->toJson());
        // Compares pointers, not contents: even an equal copy saved again would fail here.
        EXPECT_EQ(waitForTask(posts->get(QStringLiteral("p1"))), before);
    }
}

TEST_F(ConfirmPostedTest, AConfirmedTargetIsNotPostedAgainByARetry)
{
    storeWith(TargetStatus::failed, PublishResult::failure(unconfirmed()), PostStatus::failed);
    run(service()->confirmPosted(QStringLiteral("p1"), QStringLiteral("a1")));

    const Post after = run(service()->publish(QStringLiteral("p1"), false, true, true));

    // This is the check that counts. With no answers queued the adapter reports success, so a
    // second posting would also leave the target published and pass the status checks below.
    EXPECT_TRUE(mastodon->calls.empty());
    EXPECT_EQ(after.targetFor(QStringLiteral("a1"))->status, TargetStatus::published);
    EXPECT_EQ(after.status, PostStatus::published);
}

TEST_F(ConfirmPostedTest, WithItsAccountGoneTheNoticeNamesTheNetworkPlainly)
{
    storeWith(TargetStatus::failed, PublishResult::failure(unconfirmed()));
    // The target stays on the stored post and the adapter stays registered; only the account is
    // gone.
    waitForTask(accounts->delete_(QStringLiteral("a1")));

    const Post saved = run(service()->confirmPosted(QStringLiteral("p1"), QStringLiteral("a1")));

    EXPECT_EQ(saved.targetFor(QStringLiteral("a1"))->result->extras->notice,
        QStringLiteral("You marked this as posted on the network."));
}

TEST_F(ConfirmPostedTest, AnUnknownPostIsAnArgumentError)
{
    // Unlike an account id that is not on the post, which gives the post back unchanged, an
    // unknown post id leaves nothing to return, so the call throws.
    EXPECT_THROW(run(service()->confirmPosted(QStringLiteral("nope"), QStringLiteral("a1"))), std::invalid_argument);
}

} // namespace
} // namespace pelmora
