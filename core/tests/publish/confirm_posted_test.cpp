#include "engine_fixture.h"

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::waitForTask;

/// The person says a post whose outcome is unknown is there: the engine takes their word for it.
class ConfirmPostedTest : public testing::EngineTest {
protected:
    ConfirmPostedTest()
    {
        mastodon = addAdapter(u"mastodon"_s, u"Mastodon"_s);
        addAccount(u"a1"_s, u"mastodon"_s);
        addAccount(u"a2"_s, u"mastodon"_s);
        post = addPost(u"p1"_s, { u"a1"_s, u"a2"_s });
    }

    static PublishError unconfirmed(std::optional<CreateAttempt> attempt = std::nullopt,
        PublishErrorKind kind = PublishErrorKind::network)
    {
        PublishError error = PublishError::of(kind, PublishError::unconfirmedMessage(u"Mastodon"_s), false,
            u"The connection closed before the answer came"_s);
        error.outcomeUnknown = true;
        error.attempt = std::move(attempt);
        return error;
    }

    /// Stores the post with a1 as given and a2 published, last changed five minutes ago.
    void storeWith(TargetStatus status, std::optional<PublishResult> result, PostStatus postStatus = PostStatus::partial)
    {
        PostTargetChanges first;
        first.status = status;
        first.result = std::move(result);
        first.attempts = 1;
        first.lastAttemptAt = time.now();
        PostTargetChanges second;
        second.status = TargetStatus::published;
        second.result = PublishResult::ok(time.now(), u"r2"_s);
        PostChanges changes;
        changes.status = postStatus;
        changes.updatedAt = time.now();
        const Post stored = post.withTarget(post.targets[0].copyWith(first))
                                .withTarget(post.targets[1].copyWith(second))
                                .copyWith(changes);
        waitForTask(posts->upsert(std::make_shared<const Post>(stored)));
        time.advance(std::chrono::minutes(5));
    }

    std::shared_ptr<testing::ScriptedAdapter> mastodon;
    Post post;
};

TEST_F(ConfirmPostedTest, AnUnknownOutcomeBecomesPublishedKeepingWhatWasLive)
{
    const DateTime tried = time.now().add(std::chrono::seconds(-30));
    const CreateAttempt attempt { u"0123456789abcdef0123456789abcdef"_s, tried };
    PublishResult thread = PublishResult::partialFailure(unconfirmed(attempt).asPartialThread({ u"t1"_s, u"t2"_s }, 3),
        u"t1"_s, u"https://example.social/@me/t1"_s, { .threadRemoteIds = { u"t1"_s, u"t2"_s } });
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
        { "a thread cut off part-way keeps its parts", TargetStatus::failed, thread, true, u"t1"_s,
            u"https://example.social/@me/t1"_s, { u"t1"_s, u"t2"_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeWith(c.status, c.result);

        const Post saved = run(service()->confirmPosted(u"p1"_s, u"a1"_s));

        const PostTarget target = *saved.targetFor(u"a1"_s);
        EXPECT_EQ(target.status, TargetStatus::published);
        ASSERT_TRUE(target.result);
        EXPECT_TRUE(target.result->success);
        EXPECT_EQ(target.result->error, std::nullopt);
        EXPECT_FALSE(target.result->resumable);
        EXPECT_EQ(target.result->publishedAt, c.atAttempt ? tried : time.now());
        EXPECT_EQ(target.result->notice, u"You marked this as posted on Mastodon."_s);
        EXPECT_EQ(target.result->remoteId, c.remoteId);
        EXPECT_EQ(target.result->remoteUrl, c.remoteUrl);
        EXPECT_EQ(target.result->threadRemoteIds, c.threadIds);
        EXPECT_EQ(target.attempts, 1);
        // Rolled up with the other, published target, and saved.
        EXPECT_EQ(saved.status, PostStatus::published);
        EXPECT_EQ(saved.updatedAt, time.now());
        EXPECT_EQ(stored(u"p1"_s).targetFor(u"a1"_s)->result, target.result);
        EXPECT_EQ(stored(u"p1"_s).status, PostStatus::published);
    }
}

TEST_F(ConfirmPostedTest, AnyOtherTargetIsLeftAlone)
{
    PublishError plain = unconfirmed();
    plain.outcomeUnknown.reset();
    struct Case {
        const char* name;
        TargetStatus status;
        std::optional<PublishResult> result;
        PostStatus postStatus;
        QString accountId;
    };
    const Case cases[] = {
        { "a failure known not to have reached the network", TargetStatus::failed, PublishResult::failure(plain),
            PostStatus::partial, u"a1"_s },
        { "outcome unknown but pending again", TargetStatus::pending, PublishResult::failure(unconfirmed()),
            PostStatus::partial, u"a1"_s },
        { "a run is working on the post", TargetStatus::failed, PublishResult::failure(unconfirmed()),
            PostStatus::publishing, u"a1"_s },
        { "already published", TargetStatus::failed, PublishResult::failure(unconfirmed()), PostStatus::partial,
            u"a2"_s },
        { "no such target", TargetStatus::failed, PublishResult::failure(unconfirmed()), PostStatus::partial,
            u"a9"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeWith(c.status, c.result, c.postStatus);
        const PostPtr before = waitForTask(posts->get(u"p1"_s));

        const Post answer = run(service()->confirmPosted(u"p1"_s, c.accountId));

        EXPECT_EQ(answer.updatedAt, before->updatedAt);
        EXPECT_EQ(answer.toJson(), before->toJson());
        EXPECT_EQ(waitForTask(posts->get(u"p1"_s)), before);
    }
}

TEST_F(ConfirmPostedTest, AConfirmedTargetIsNotPostedAgainByARetry)
{
    storeWith(TargetStatus::failed, PublishResult::failure(unconfirmed()), PostStatus::failed);
    run(service()->confirmPosted(u"p1"_s, u"a1"_s));

    const Post after = run(service()->publish(u"p1"_s, false, true, true));

    EXPECT_TRUE(mastodon->calls.empty());
    EXPECT_EQ(after.targetFor(u"a1"_s)->status, TargetStatus::published);
    EXPECT_EQ(after.status, PostStatus::published);
}

TEST_F(ConfirmPostedTest, WithItsAccountGoneTheNoticeNamesTheNetworkPlainly)
{
    storeWith(TargetStatus::failed, PublishResult::failure(unconfirmed()));
    waitForTask(accounts->delete_(u"a1"_s));

    const Post saved = run(service()->confirmPosted(u"p1"_s, u"a1"_s));

    EXPECT_EQ(saved.targetFor(u"a1"_s)->result->notice, u"You marked this as posted on the network."_s);
}

TEST_F(ConfirmPostedTest, AnUnknownPostIsAnArgumentError)
{
    EXPECT_THROW(run(service()->confirmPosted(u"nope"_s, u"a1"_s)), std::invalid_argument);
}

} // namespace
} // namespace pelmora
