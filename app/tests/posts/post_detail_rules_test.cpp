// The post detail's status line, time lines, outcome and advice lines, buttons and technical details.
#include "ui/posts/post_detail_rules.h"

#include "state_fakes.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using testing::makePost;
using testing::makeTarget;

PostTarget tried(PostTarget target, std::int64_t attempts, DateTime at)
{
    target.attempts = attempts;
    target.lastAttemptAt = at;
    return target;
}

TEST(PostDetailRules, TimeLineByStatus)
{
    const DateTime due = DateTime::utc(2026, 3, 5, 9);
    const DateTime tryAt = DateTime::utc(2026, 3, 4, 8);
    const DateTime postedAt = DateTime::utc(2026, 3, 4, 8, 5);
    const PostTarget pending = makeTarget(QStringLiteral("a"), TargetStatus::pending);
    const PostPtr scheduled = makePost(QStringLiteral("p"), PostStatus::scheduled, { pending }, due);
    EXPECT_EQ(targetTimeLine(*scheduled, pending), (TargetTimeLine { QStringLiteral("Goes out"), due }));
    // Tried before: no "Goes out".
    EXPECT_EQ(targetTimeLine(*scheduled, tried(pending, 1, tryAt)), std::nullopt);
    EXPECT_EQ(targetTimeLine(*makePost(QStringLiteral("p"), PostStatus::partial, { pending }), pending), std::nullopt);

    const PostPtr any = makePost(QStringLiteral("p"), PostStatus::partial);
    EXPECT_EQ(targetTimeLine(*any,
                  tried(makeTarget(QStringLiteral("a"), TargetStatus::published,
                            PublishResult::ok(postedAt, QStringLiteral("r"))),
                      1, tryAt)),
        (TargetTimeLine { QStringLiteral("Posted"), postedAt }));
    PublishResult noTime = PublishResult::handOff();
    EXPECT_EQ(targetTimeLine(*any, tried(makeTarget(QStringLiteral("a"), TargetStatus::published, noTime), 1, tryAt)),
        (TargetTimeLine { QStringLiteral("Posted"), tryAt }));
    EXPECT_EQ(targetTimeLine(*any, tried(makeTarget(QStringLiteral("a"), TargetStatus::handedOff), 1, tryAt)),
        (TargetTimeLine { QStringLiteral("Handed off"), tryAt }));
    EXPECT_EQ(targetTimeLine(*any, tried(makeTarget(QStringLiteral("a"), TargetStatus::failed), 1, tryAt)),
        (TargetTimeLine { QStringLiteral("Last tried"), tryAt }));
    EXPECT_EQ(targetTimeLine(*any, tried(makeTarget(QStringLiteral("a"), TargetStatus::cancelled), 1, tryAt)),
        (TargetTimeLine { QStringLiteral("Last tried"), tryAt }));
    EXPECT_EQ(
        targetTimeLine(*any, tried(makeTarget(QStringLiteral("a"), TargetStatus::skipped), 1, tryAt)), std::nullopt);
}

TEST(PostDetailRules, StatusLine)
{
    const TimeFormatting exact { .exact = true, .use24Hour = true };
    const DateTime now = DateTime::utc(2026, 3, 4, 12);
    const AccountNameOf names = [](const QString&) { return std::optional<QString>(QStringLiteral("Mastodon")); };
    const auto line = [&](PostStatus status, std::optional<DateTime> at = std::nullopt) {
        Post post
            = *makePost(QStringLiteral("p"), status, { makeTarget(QStringLiteral("a"), TargetStatus::pending) }, at);
        post.updatedAt = DateTime::utc(2026, 3, 4, 10);
        return postStatusLine(post, exact, names, now);
    };
    const QString updated = exact.moment(DateTime::utc(2026, 3, 4, 10), now);
    EXPECT_EQ(line(PostStatus::draft), QStringLiteral("Draft · edited ") + updated);
    EXPECT_EQ(line(PostStatus::publishing), QStringLiteral("Started ") + updated);
    EXPECT_EQ(line(PostStatus::failed), QStringLiteral("Last tried ") + updated);
    EXPECT_EQ(line(PostStatus::cancelled), QStringLiteral("Cancelled ") + updated);
    EXPECT_EQ(line(PostStatus::published), QStringLiteral("Posted ") + updated);
    EXPECT_EQ(line(PostStatus::partial), QStringLiteral("Posted ") + updated);
    EXPECT_EQ(line(PostStatus::scheduled), QStringLiteral("Posted ") + updated);
    const DateTime due = DateTime::utc(2026, 3, 6, 9);
    EXPECT_EQ(line(PostStatus::scheduled, due), QStringLiteral("Scheduled for ") + exact.scheduled(due, now));
    // Back in the queue after a failure: not "Scheduled for" its old time, but why and when it goes again.
    PostTarget retried = makeTarget(QStringLiteral("a"), TargetStatus::pending,
        PublishResult::failure(PublishError::of(PublishErrorKind::network, QStringLiteral("The relay went away"))));
    retried.attempts = 1;
    retried.lastAttemptAt = now.subtract(std::chrono::seconds(30));
    const Post back = *makePost(QStringLiteral("p"), PostStatus::scheduled, { retried }, now);
    const QString retryClock = clockFormat(true).format(now.add(std::chrono::seconds(90)));
    EXPECT_EQ(postStatusLine(back, exact, names, now),
        QStringLiteral("Mastodon: The relay went away. Trying again at ") + retryClock + u'.');
    EXPECT_EQ(destinationsLabel(1), QStringLiteral("1 destination"));
    EXPECT_EQ(destinationsLabel(3), QStringLiteral("3 destinations"));
}

TEST(PostDetailRules, CopiesAndLiveCount)
{
    EXPECT_EQ(copiesLabel(PostPlacement::story, 2), QStringLiteral("Posted as a story of 3 frames"));
    EXPECT_EQ(copiesLabel(PostPlacement::feed, 1), QStringLiteral("Posted with a story of 1 frame"));
    EXPECT_EQ(copiesLabel(PostPlacement::feedAndStory, 2), QStringLiteral("Posted with a story of 2 frames"));

    const PublishError error = PublishError::of(PublishErrorKind::network, QStringLiteral("Broke."));
    const auto partial = [&](std::optional<QString> remoteId, PublishPartialDetails details) {
        details.resumable = true;
        return makeTarget(QStringLiteral("a"), TargetStatus::failed,
            PublishResult::partialFailure(error, remoteId, std::nullopt, std::move(details)));
    };
    const QString r1 = QStringLiteral("r1");
    EXPECT_EQ(liveCountLabel(partial(r1, {})), QStringLiteral("The first post is"));
    EXPECT_EQ(liveCountLabel(partial(r1, { .seriesRemoteIds = { QStringLiteral("s1"), QStringLiteral("s2") } })),
        QStringLiteral("The first 3 posts are"));
    EXPECT_EQ(
        liveCountLabel(partial(r1, { .threadRemoteIds = { r1 } })), QStringLiteral("The first part of the thread is"));
    const PostTarget thread = partial(r1, { .threadRemoteIds = { r1, QStringLiteral("r2"), QStringLiteral("r3") } });
    EXPECT_EQ(liveCountLabel(thread), QStringLiteral("The first 3 parts of the thread are"));
    EXPECT_EQ(targetLiveAdvice(thread, QStringLiteral("Bluesky")),
        QStringLiteral("The first 3 parts of the thread are already live on Bluesky. Retry posts only the rest."));

    // A draft saved on the network is not a live post: the advice says what a retry does with it.
    const QString draft = PublishResult::savedDraftMark() + QStringLiteral("xArticle:k:77");
    EXPECT_EQ(targetLiveAdvice(partial(std::nullopt, { .threadRemoteIds = { draft } }), QStringLiteral("X")),
        QStringLiteral("A draft of this is saved on X, not published yet. Retry publishes that draft."));

    PostTarget stuck = thread;
    stuck.result->resumable = false;
    EXPECT_EQ(targetLiveAdvice(stuck, {}),
        QStringLiteral("Part of this is already live on the network, so PELMORA does not post it again. Post what is "
                       "missing again as a new post."));
    EXPECT_EQ(targetLiveAdvice(makeTarget(QStringLiteral("a"), TargetStatus::failed, PublishResult::failure(error)),
                  QStringLiteral("Bluesky")),
        QString());
}

TEST(PostDetailRules, OutcomeLines)
{
    const TimeFormatting formatting { .exact = true, .use24Hour = true };
    const DateTime at = DateTime::utc(2026, 3, 4, 12);
    const DateTime held = DateTime::utc(2026, 3, 9, 18);
    const auto line = [&](TargetStatus status, PublishResult result, const QString& name = QStringLiteral("YouTube")) {
        return targetOutcomeLine(makeTarget(QStringLiteral("a"), status, std::move(result)), name, formatting);
    };
    EXPECT_EQ(line(TargetStatus::heldByPlatform, PublishResult::scheduled(QStringLiteral("r"), held)),
        QStringLiteral("YouTube holds this post and publishes it itself on ") + formatting.exactTime(held)
            + QStringLiteral(", even if this device is off. Editing or deleting the post here takes it back."));
    EXPECT_TRUE(line(TargetStatus::heldByPlatform, PublishResult::scheduled(QStringLiteral("r"), held), {})
                    .startsWith(QStringLiteral("The platform holds")));
    EXPECT_EQ(line(TargetStatus::published,
                  PublishResult::ok(at, QStringLiteral("r"), { .seriesRemoteIds = { QStringLiteral("s") } })),
        QStringLiteral("Posted as 2 posts, one after the other"));
    EXPECT_EQ(line(TargetStatus::published,
                  PublishResult::ok(
                      at, QStringLiteral("r"), { .threadRemoteIds = { QStringLiteral("r"), QStringLiteral("t") } })),
        QStringLiteral("Posted as a 2-part thread"));
    PostTarget story = makeTarget(QStringLiteral("a"), TargetStatus::published,
        PublishResult::ok(
            at, QStringLiteral("r"), { .additionalRemoteIds = { QStringLiteral("x"), QStringLiteral("y") } }));
    story.overrides.edit().extra = extraWithPlacement(Json::object(), PostPlacement::story);
    EXPECT_EQ(targetOutcomeLine(story, QStringLiteral("Instagram"), formatting),
        QStringLiteral("Posted as a story of 3 frames"));
    EXPECT_EQ(line(TargetStatus::published, PublishResult::ok(at, QStringLiteral("r"))), QString());
    EXPECT_EQ(line(TargetStatus::failed,
                  PublishResult::failure(PublishError::of(PublishErrorKind::network, QStringLiteral("x")))),
        QString());
    EXPECT_EQ(attemptsLabel(1), QString());
    EXPECT_EQ(attemptsLabel(3), QStringLiteral("3 attempts"));
}

TEST(PostDetailRules, ButtonsByStatus)
{
    const DateTime at = DateTime::utc(2026, 3, 4, 12);
    const auto buttons = [](TargetStatus status, std::optional<PublishResult> result = {}, bool running = false) {
        const PostTarget target = makeTarget(QStringLiteral("a"), status, std::move(result));
        return targetRowButtons(*makePost(QStringLiteral("p"), PostStatus::partial, { target }), target, running);
    };
    EXPECT_EQ(buttons(TargetStatus::published,
                  PublishResult::ok(at, QStringLiteral("r"), { .remoteUrl = QStringLiteral("https://x/r") })),
        (TargetRowButtons { .open = true }));
    EXPECT_EQ(buttons(TargetStatus::published, PublishResult::ok(at, QStringLiteral("r"))), TargetRowButtons {});
    EXPECT_EQ(buttons(TargetStatus::awaitingHandoff), (TargetRowButtons { .handoff = true, .markPosted = true }));
    EXPECT_EQ(buttons(TargetStatus::handedOff), (TargetRowButtons { .markNotPosted = true }));
    EXPECT_EQ(buttons(TargetStatus::failed), (TargetRowButtons { .retry = true }));
    EXPECT_EQ(buttons(TargetStatus::failed, std::nullopt, true), TargetRowButtons {});
    EXPECT_EQ(buttons(TargetStatus::cancelled), (TargetRowButtons { .retry = true }));
}

// "It's there" stands beside Retry for a target that may be live already, and only when no run would
// save over it.
TEST(PostDetailRules, ItsThereIsOfferedForAnUnknownOutcomeOnly)
{
    PublishError unknown
        = PublishError::of(PublishErrorKind::network, PublishError::unconfirmedMessage(QStringLiteral("Mastodon")));
    unknown.outcomeUnknown = true;
    PublishError known = unknown;
    known.outcomeUnknown = false;
    PublishError cancelled = unknown;
    cancelled.kind = PublishErrorKind::cancelled;
    const PublishResult thread = PublishResult::partialFailure(unknown.asPartialThread({ QStringLiteral("t1") }, 2),
        QStringLiteral("t1"), std::nullopt, { .threadRemoteIds = { QStringLiteral("t1") } });
    struct Case {
        const char* name;
        TargetStatus status;
        std::optional<PublishResult> result;
        PostStatus postStatus;
        bool running;
        TargetRowButtons expected;
    };
    const Case cases[] = {
        { "failed, outcome unknown", TargetStatus::failed, PublishResult::failure(unknown), PostStatus::failed, false,
            { .itsThere = true, .retry = true } },
        { "cancelled, outcome unknown", TargetStatus::cancelled, PublishResult::failure(cancelled),
            PostStatus::cancelled, false, { .itsThere = true, .retry = true } },
        // A thread that broke part-way is not posted again, but may still be all there.
        { "part of a thread live, the rest unknown", TargetStatus::failed, thread, PostStatus::partial, false,
            { .itsThere = true } },
        { "the network said no", TargetStatus::failed, PublishResult::failure(known), PostStatus::failed, false,
            { .retry = true } },
        { "a run here", TargetStatus::failed, PublishResult::failure(unknown), PostStatus::failed, true, {} },
        { "a run in the background", TargetStatus::failed, PublishResult::failure(unknown), PostStatus::publishing,
            false, { .retry = true } },
        { "pending again", TargetStatus::pending, PublishResult::failure(unknown), PostStatus::failed, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PostTarget target = makeTarget(QStringLiteral("a"), c.status, c.result);
        const PostPtr post = makePost(QStringLiteral("p"), c.postStatus, { target });
        EXPECT_EQ(targetRowButtons(*post, target, c.running), c.expected);
        EXPECT_EQ(offersItsThere(*post, target, c.running), c.expected.itsThere);
    }
}

TEST(PostDetailRules, LiveEntryIsTheLastOfTheAccountWithoutAnOutcome)
{
    PostProgress progress;
    TargetProgress done;
    done.accountId = QStringLiteral("a");
    done.outcome = TargetOutcome::failed;
    TargetProgress first = done;
    first.outcome.reset();
    first.label = QStringLiteral("first");
    TargetProgress second = first;
    second.label = QStringLiteral("second");
    TargetProgress other = first;
    other.accountId = QStringLiteral("b");
    progress.targets = { first, second, done, other };
    EXPECT_EQ(liveTargetEntry(progress, QStringLiteral("a"))->label, QStringLiteral("second"));
    EXPECT_EQ(liveTargetEntry(std::nullopt, QStringLiteral("a")), std::nullopt);
    progress.targets = { done };
    EXPECT_EQ(liveTargetEntry(progress, QStringLiteral("a")), std::nullopt);
}

TEST(PostDetailRules, TechnicalDetails)
{
    PublishError error
        = PublishError::of(PublishErrorKind::quota, QStringLiteral("Too many."), true, QStringLiteral("{\"e\":1}"));
    error.statusCode = 429;
    EXPECT_EQ(technicalDetailsText(error), QStringLiteral("kind: quota\nretryable: true\nHTTP 429\n\n{\"e\":1}"));
    EXPECT_EQ(technicalDetailsCopy(error), QStringLiteral("Too many.\nquota 429\n{\"e\":1}"));
    const PublishError bare = PublishError::of(PublishErrorKind::platform, QStringLiteral("No."));
    EXPECT_EQ(technicalDetailsText(bare), QStringLiteral("kind: platform\nretryable: false"));
    EXPECT_EQ(technicalDetailsCopy(bare), QStringLiteral("No.\nplatform \n"));
}

// Beside a Retry button, "retryable: false" says why the button is there; an unknown outcome says so.
TEST(PostDetailRules, TechnicalDetailsBesideRetry)
{
    const QString why = QStringLiteral(" (PELMORA does not retry this by itself; Retry is yours to press)");
    const PublishError bare = PublishError::of(PublishErrorKind::platform, QStringLiteral("No."));
    EXPECT_EQ(technicalDetailsText(bare, true), QStringLiteral("kind: platform\nretryable: false") + why);
    PublishError retryable = bare;
    retryable.retryable = true;
    EXPECT_EQ(technicalDetailsText(retryable, true), QStringLiteral("kind: platform\nretryable: true"));

    PublishError unknown = PublishError::of(PublishErrorKind::network,
        PublishError::unconfirmedMessage(QStringLiteral("Mastodon")), false, QStringLiteral("timed out"));
    unknown.outcomeUnknown = true;
    EXPECT_EQ(technicalDetailsText(unknown, true),
        QStringLiteral("kind: network\nretryable: false") + why
            + QStringLiteral("\noutcome unknown: the network may already show this post\n\ntimed out"));
    unknown.attempt
        = CreateAttempt { QStringLiteral("0123456789abcdef0123456789abcdef"), DateTime::utc(2026, 3, 4, 12, 30) };
    unknown.statusCode = 504;
    EXPECT_EQ(technicalDetailsText(unknown, false),
        QStringLiteral(
            "kind: network\nretryable: false\noutcome unknown: the network may already show this post"
            "\nattempt: 0123456789abcdef0123456789abcdef at 2026-03-04T12:30:00.000Z\nHTTP 504\n\ntimed out"));
}

} // namespace
} // namespace pelmora
