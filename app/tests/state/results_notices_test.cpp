/*
 * Checks the notices that tell the user how a publish run ended: their titles, bodies, payloads,
 * grouping and whether they alert. Most tests build a post with targets in chosen states and pass
 * it through noticesOf, which supplies fixed network names and a recognisable time format. A
 * single changed target gives one notice that stands alone; several give silent children followed
 * by a summary, which is last in the list. The remaining tests cover the helpers around this:
 * which targets a run changed, how text is shortened, what an interrupted run says, and when a
 * run's end is notified or a retry allowed.
 */
#include "state/results/result_notices.h"

#include "platform/notification_intent.h"
#include "publish/publish_options.h"
#include "publish/retry_wait.h"

#include "state_fakes.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace pelmora {
namespace results_notices_test {

using testing::makePost;
using testing::makeTarget;

const QString postId = QStringLiteral("p1");

// Without a result the target has its status alone, so a failed one carries no error and no
// message.
PostTarget target(const char* accountId, TargetStatus status, std::optional<PublishResult> result = std::nullopt)
{
    return makeTarget(QString::fromUtf8(accountId), status, std::move(result));
}

// Only "b" has a handle, which can then appear as a notice's body. An id that is not in this
// table, such as "zz", is announced as "A removed account".
QHash<QString, ResultNoticeAccount> networks()
{
    return {
        { QStringLiteral("a"), { std::nullopt, QStringLiteral("Mastodon") } },
        { QStringLiteral("b"), { QStringLiteral("@me"), QStringLiteral("Bluesky") } },
        { QStringLiteral("c"), { std::nullopt, QStringLiteral("Lemmy") } },
        { QStringLiteral("d"), { std::nullopt, QStringLiteral("X") } },
    };
}

// Prefixes the timestamp so that a title shows it went through the formatter the caller passed in.
QString timeWords(const DateTime& at)
{
    return QStringLiteral("words of ") + at.toTimestamp();
}

PublishResult postedAt(const QString& url)
{
    return PublishResult::ok(DateTime::utc(2026, 3, 1, 12), QStringLiteral("r1"), { .remoteUrl = url });
}

// With outcomeUnknown set, the network may have taken the post although the attempt failed. Such a
// failure is worded as something to check and gets no retry.
PublishResult failedWith(const QString& message, bool outcomeUnknown = false)
{
    PublishError error = PublishError::of(PublishErrorKind::platform, message);
    if (outcomeUnknown)
        error.outcomeUnknown = true;
    return PublishResult::failure(error);
}

QSet<QString> allOf(const Post& post)
{
    QSet<QString> ids;
    for (const auto& t : post.targets)
        ids.insert(t.accountId);
    return ids;
}

// Counts every target as changed by the run, so nothing is filtered out. The test of that filter
// calls publishResultNotices itself with a smaller set.
QList<ResultNotice> noticesOf(const Post& post, bool notify = true, bool discarded = false)
{
    return publishResultNotices(post, discarded, timeWords, networks(), notify, allOf(post));
}

TEST(ResultNotices, OnePostedTargetGivesOneAlertingThreadedNoticeWithItsLink)
{
    const auto post = makePost(postId, PostStatus::published,
        { makeTarget(QStringLiteral("a"), TargetStatus::published, postedAt(QStringLiteral("https://h/a"))) });
    const auto notices = noticesOf(*post);
    ASSERT_EQ(notices.size(), 1);
    const ResultNotice& n = notices[0];
    EXPECT_EQ(n.id, QStringLiteral("result:p1:a"));
    EXPECT_EQ(n.title, QStringLiteral("Posted to Mastodon"));
    EXPECT_EQ(n.body, QString());
    EXPECT_EQ(n.payload, QStringLiteral("posted:p1:aHR0cHM6Ly9oL2E="));
    EXPECT_EQ(n.action, ResultNoticeAction::openLink);
    EXPECT_FALSE(n.group.has_value());
    EXPECT_EQ(n.threadId, postId);
    EXPECT_TRUE(n.alert);
    EXPECT_FALSE(n.isSummary);
    EXPECT_TRUE(n.lines.isEmpty());
}

// Expected payloads come from node: Buffer.from(url, "utf8").toString("base64url"), padded to a multiple of 4.
TEST(ResultNotices, ThePostedLinkIsPaddedBase64UrlOfItsUtf8Bytes)
{
    const std::pair<const char*, const char*> table[] = {
        { "https://example.social/@me/1", "aHR0cHM6Ly9leGFtcGxlLnNvY2lhbC9AbWUvMQ==" },
        { "http://a.b/?q=ü&x=~~~", "aHR0cDovL2EuYi8_cT3DvCZ4PX5-fg==" },
        { "https://ex.com/é😀/ä", "aHR0cHM6Ly9leC5jb20vw6nwn5iAL8Ok" },
        { "https://h/aa", "aHR0cHM6Ly9oL2Fh" },
    };
    for (const auto& [url, encoded] : table) {
        SCOPED_TRACE(url);
        const auto post = makePost(postId, PostStatus::published,
            { makeTarget(QStringLiteral("a"), TargetStatus::published, postedAt(QString::fromUtf8(url))) });
        const auto notices = noticesOf(*post);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].payload, QStringLiteral("posted:p1:") + QString::fromLatin1(encoded));
        // The shell reads the link back out of the payload.
        const auto intent = NotificationIntent::parse(*notices[0].payload, QStringLiteral("open_link"));
        // Parsing the payload again ties the two sides together: a change to the encoding must be
        // made in the reader as well.
        ASSERT_TRUE(intent.has_value());
        const auto* open = intent->as<OpenLinkIntent>();
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->link, QUrl(QString::fromUtf8(url)));
    }
}

TEST(ResultNotices, AnAddressThatIsNotWebWithAHostOpensThePostInstead)
{
    // The last one is refused by the strict reading the shell uses to open it.
    for (const char* url : { "ftp://h/a", "https:///nohost", "not an address", "mailto:me@h", "https://h/?x=>>" }) {
        SCOPED_TRACE(url);
        const auto post = makePost(postId, PostStatus::published,
            { makeTarget(QStringLiteral("b"), TargetStatus::published, postedAt(QString::fromUtf8(url))) });
        const auto notices = noticesOf(*post);
        ASSERT_EQ(notices.size(), 1);
        // The link is dropped, not the notice: the target still counts as posted, the payload
        // opens the post, and there is no link action.
        EXPECT_EQ(notices[0].payload, QStringLiteral("post:p1"));
        EXPECT_EQ(notices[0].action, ResultNoticeAction::none);
        EXPECT_EQ(notices[0].body, QStringLiteral("@me"));
    }
}

// Once the post is gone its id is left out of the payload, so the posted target gives "posted::"
// and the link. The handed-off target and the summary have no link and therefore no payload at
// all.
TEST(ResultNotices, ADiscardedPostOpensNothingButItsLink)
{
    const auto post = makePost(postId, PostStatus::published,
        { makeTarget(QStringLiteral("a"), TargetStatus::published, postedAt(QStringLiteral("https://h/a"))),
            makeTarget(QStringLiteral("c"), TargetStatus::handedOff) });
    const auto notices = noticesOf(*post, true, true);
    ASSERT_EQ(notices.size(), 3);
    EXPECT_EQ(notices[0].payload, QStringLiteral("posted::aHR0cHM6Ly9oL2E="));
    EXPECT_FALSE(notices[1].payload.has_value());
    EXPECT_FALSE(notices[2].payload.has_value());
}

// Three changed targets give four notices. The summary says 1 of 3 because the failed target and
// the one held by its platform are part of the total but not posted.
TEST(ResultNotices, SeveralChangedTargetsAreSilentChildrenOfAGroupWithASummary)
{
    const auto post = makePost(postId, PostStatus::partial,
        { makeTarget(QStringLiteral("a"), TargetStatus::published),
            makeTarget(QStringLiteral("b"), TargetStatus::failed, failedWith(QStringLiteral("Too long."))),
            makeTarget(QStringLiteral("c"), TargetStatus::heldByPlatform,
                PublishResult::scheduled(QStringLiteral("r"), DateTime::utc(2026, 3, 2, 9))) });
    const auto notices = noticesOf(*post);
    ASSERT_EQ(notices.size(), 4);
    const QStringList titles { QStringLiteral("Posted to Mastodon"), QStringLiteral("Bluesky failed"),
        QStringLiteral("Lemmy has it for words of 2026-03-02T09:00:00.000Z") };
    // The children stay silent and the summary alerts, so one run makes itself heard once. They
    // share a group named after the post.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notices[i].title, titles[i]);
        EXPECT_EQ(notices[i].group, QStringLiteral("pelmora.result.p1"));
        EXPECT_EQ(notices[i].threadId, postId);
        EXPECT_FALSE(notices[i].alert);
        EXPECT_FALSE(notices[i].isSummary);
    }
    // A plain failure names both the post and the account, so the retry concerns that one target.
    EXPECT_EQ(notices[1].payload, QStringLiteral("retry:p1:b"));
    EXPECT_EQ(notices[1].action, ResultNoticeAction::retry);
    EXPECT_EQ(notices[1].body, QStringLiteral("Too long."));
    // The time is already in the title, so the body stays empty.
    EXPECT_EQ(notices[2].body, QString());
    const ResultNotice& summary = notices[3];
    EXPECT_EQ(summary.id, QStringLiteral("result:p1"));
    EXPECT_EQ(summary.title, QStringLiteral("Posted to 1 of 3"));
    EXPECT_EQ(summary.body, titles.join(QStringLiteral(" · ")));
    EXPECT_EQ(summary.lines, titles);
    EXPECT_EQ(summary.payload, QStringLiteral("post:p1"));
    EXPECT_EQ(summary.group, QStringLiteral("pelmora.result.p1"));
    EXPECT_TRUE(summary.isSummary);
    EXPECT_TRUE(summary.alert);
    EXPECT_EQ(summary.action, ResultNoticeAction::none);
}

TEST(ResultNotices, TheSummaryTitleCountsWhatIsSettledAndPosted)
{
    const auto held = PublishResult::scheduled(QStringLiteral("r"), DateTime::utc(2026, 3, 2, 9));
    struct Case {
        const char* name;
        QList<PostTarget> targets;
        bool notify;
        const char* title;
    };
    // A handed-off target counts as posted, so the first row gives 2 networks. A pending target
    // without a result is left out of the total: one posted, one failed and one pending read "1 of
    // 2". Waiting hand-offs name their networks as long as nothing is posted; after that the count
    // takes over.
    const QList<Case> cases {
        { "all posted", { target("a", TargetStatus::published), target("b", TargetStatus::handedOff) }, true,
            "Posted to 2 networks" },
        { "one posted, one still running",
            { target("a", TargetStatus::published), target("b", TargetStatus::failed),
                target("c", TargetStatus::pending) },
            true, "Posted to 1 of 2" },
        { "none posted, one held",
            { target("a", TargetStatus::heldByPlatform, held), target("b", TargetStatus::failed) }, true,
            "Scheduled on its networks" },
        { "none posted", { target("a", TargetStatus::failed), target("b", TargetStatus::failed) }, true, "Not posted" },
        { "hand-offs waiting, nothing posted",
            { target("a", TargetStatus::failed), target("b", TargetStatus::awaitingHandoff),
                target("c", TargetStatus::awaitingHandoff), target("d", TargetStatus::awaitingHandoff) },
            true, "Time to post to Bluesky, Lemmy and X" },
        { "hand-offs waiting, something posted",
            { target("a", TargetStatus::published), target("b", TargetStatus::awaitingHandoff) }, true,
            "Posted to 1 of 2" },
        { "notices off", { target("b", TargetStatus::awaitingHandoff), target("c", TargetStatus::awaitingHandoff) },
            false, "Time to post to Bluesky and Lemmy" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The post's own status is partial in every row, so the different titles can only come
        // from the targets and the notify flag.
        const auto notices = noticesOf(*makePost(postId, PostStatus::partial, c.targets), c.notify);
        ASSERT_GE(notices.size(), 2);
        EXPECT_TRUE(notices.last().isSummary);
        EXPECT_EQ(notices.last().title, QString::fromUtf8(c.title));
    }
}

// A target back in the queue after a failed attempt is neither posted nor failed for good: the summary says
// it is to be tried again, and when.
TEST(ResultNotices, TheSummaryTitleSaysWhatIsToBeTriedAgainAndWhen)
{
    // The failed result and the recorded attempt are what separate this pending target from one
    // that has not run yet.
    PostTarget retrying = target("b", TargetStatus::pending, failedWith(QStringLiteral("The relay went away")));
    retrying.attempts = 1;
    retrying.lastAttemptAt = DateTime::utc(2026, 3, 1, 12);
    const auto probe = makePost(postId, PostStatus::scheduled, { retrying });
    // Takes the expected time from the default backoff instead of writing it out, so a changed
    // delay does not break the titles below.
    const std::optional<DateTime> at = nextRetryAt(*probe, PublishOptions {}.retryBackoff);
    ASSERT_TRUE(at);
    const QString when = QStringLiteral(" to be tried again ") + timeWords(*at);
    struct Case {
        const char* name;
        QList<PostTarget> targets;
        QString title;
    };
    // Unlike a pending target that never ran, one waiting for a retry is part of the total: two
    // posted and one retry read "2 of 3, 1 to be tried again". With nothing posted the total is
    // dropped, and the failures and the retry are counted separately.
    const QList<Case> cases {
        { "posted and a retry",
            { target("a", TargetStatus::published), retrying, target("c", TargetStatus::published) },
            QStringLiteral("Posted to 2 of 3, 1") + when },
        { "posted, a retry and a failure",
            { target("a", TargetStatus::published), retrying, target("c", TargetStatus::failed) },
            QStringLiteral("Posted to 1 of 3, 1 failed, 1") + when },
        { "a retry and failures, nothing posted",
            { retrying, target("c", TargetStatus::failed), target("d", TargetStatus::failed) },
            QStringLiteral("Not posted yet, 2 failed, 1") + when },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto notices = noticesOf(*makePost(postId, PostStatus::scheduled, c.targets));
        ASSERT_GE(notices.size(), 2);
        EXPECT_TRUE(notices.last().isSummary);
        EXPECT_EQ(notices.last().title, c.title);
    }
}

TEST(ResultNotices, ACancelledRunIsNotAnnouncedUnlessAHandoffWaits)
{
    const auto cancelled = makePost(
        postId, PostStatus::cancelled, { target("a", TargetStatus::published), target("b", TargetStatus::cancelled) });
    // Even the target that was posted before the cancellation stays unannounced.
    EXPECT_TRUE(noticesOf(*cancelled).isEmpty());

    auto withHandoff = target("c", TargetStatus::awaitingHandoff);
    withHandoff.handoffNote = QStringLiteral("  Paste the text\nthen press Post ");
    const auto waiting = makePost(postId, PostStatus::cancelled, { target("b", TargetStatus::cancelled), withHandoff });
    const auto notices = noticesOf(*waiting);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].id, QStringLiteral("handoff:p1:c"));
    EXPECT_EQ(notices[0].payload, QStringLiteral("handoff:p1:c"));
    EXPECT_EQ(notices[0].title, QStringLiteral("Time to post to Lemmy"));
    // The note is trimmed at the start and cut at its first line break. As the only notice it
    // comes without a summary.
    EXPECT_EQ(notices[0].body, QStringLiteral("Paste the text"));
}

TEST(ResultNotices, WithNoticesOffOnlyHandoffsAreAnnounced)
{
    const auto post = makePost(postId, PostStatus::partial,
        { target("a", TargetStatus::published), target("b", TargetStatus::failed),
            target("zz", TargetStatus::awaitingHandoff) });
    const auto notices = noticesOf(*post, false);
    // The hand-off is all that is left, so it stands alone and alerts. It has no note, so the body
    // falls back to the standard sentence.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].title, QStringLiteral("Time to post to A removed account"));
    EXPECT_EQ(notices[0].body, QStringLiteral("Click to finish in the app."));
    EXPECT_TRUE(notices[0].alert);
}

TEST(ResultNotices, OnlyTargetsTheRunChangedAreAnnounced)
{
    const auto before = makePost(
        postId, PostStatus::scheduled, { target("a", TargetStatus::published), target("b", TargetStatus::pending) });
    const auto after = makePost(postId, PostStatus::published,
        { target("a", TargetStatus::published), target("b", TargetStatus::published),
            target("c", TargetStatus::published) });
    const auto changed = targetsChangedByRun(*before, *after);
    // "a" is the same before and after and drops out, "b" changed its status, and "c" counts as
    // changed because the earlier post did not have it.
    EXPECT_EQ(changed, (QSet<QString> { QStringLiteral("b"), QStringLiteral("c") }));
    const auto notices = publishResultNotices(*after, false, timeWords, networks(), true, changed);
    // Two children and a summary. The children cover the changed targets, but the summary counts
    // the whole post and so says 3 networks.
    ASSERT_EQ(notices.size(), 3);
    EXPECT_EQ(notices[0].title, QStringLiteral("Posted to Bluesky"));
    EXPECT_EQ(notices[1].title, QStringLiteral("Posted to Lemmy"));
    EXPECT_EQ(notices[2].title, QStringLiteral("Posted to 3 networks"));
    // With nothing changed there is not even a summary.
    EXPECT_TRUE(publishResultNotices(*after, false, timeWords, networks(), true, {}).isEmpty());
}

TEST(ResultNotices, EverySkippedTargetGivesOneNotPostedNotice)
{
    const auto post = makePost(
        postId, PostStatus::published, { target("a", TargetStatus::skipped), target("b", TargetStatus::skipped) });
    // Passed as discarded, yet the payload below still opens the post. The notice speaks for the
    // post as a whole, so its id carries no account.
    const auto notices = noticesOf(*post, true, true);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].id, QStringLiteral("result:p1"));
    EXPECT_EQ(notices[0].title, QStringLiteral("Not posted"));
    EXPECT_EQ(notices[0].body, QStringLiteral("The accounts for this post are switched off. It stays in Activity."));
    EXPECT_EQ(notices[0].payload, QStringLiteral("post:p1"));
    EXPECT_FALSE(notices[0].threadId.has_value());
    EXPECT_TRUE(noticesOf(*post, false).isEmpty());
}

// The payload opens the post where a plain failure would carry "retry:p1:a", because sending again
// could post the same thing twice.
TEST(ResultNotices, FailuresThatMayBeLiveNeverOfferARetry)
{
    const auto post = makePost(postId, PostStatus::failed,
        { target("a", TargetStatus::failed, failedWith(QStringLiteral("No answer."), true)) });
    const auto notices = noticesOf(*post);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].title, QStringLiteral("Mastodon: check before retrying"));
    EXPECT_EQ(notices[0].payload, QStringLiteral("post:p1"));
    EXPECT_EQ(notices[0].action, ResultNoticeAction::none);
    EXPECT_EQ(notices[0].body, QStringLiteral("No answer."));
}

TEST(ResultNotices, APartlyPostedThreadSaysHowManyPartsAreLive)
{
    const PublishError broken = PublishError::of(PublishErrorKind::platform, QStringLiteral("Refused."));
    // Builds a failure with the ids "id1" up to the live count. It takes the first id as the
    // post's own, so live must be at least 1.
    const auto partial = [&](int live, bool resumable) {
        QStringList ids;
        for (int i = 1; i <= live; ++i)
            ids.append(QStringLiteral("id%1").arg(i));
        return PublishResult::partialFailure(
            broken, ids.first(), std::nullopt, { .threadRemoteIds = ids, .resumable = resumable });
    };
    struct Case {
        int live;
        int extraParts;
        bool resumable;
        const char* title;
        const char* body;
    };
    // The total is the main part plus the extra ones: 2 live with 3 extra gives "2 of 4". The
    // count is left out when it would say nothing useful, as with 4 live of 4, or 1 live in a post
    // of one part. The body follows resumable alone.
    const Case cases[] = {
        { 2, 3, true, "Mastodon: 2 of 4 parts posted", "Retry posts the rest." },
        { 4, 3, false, "Mastodon: partly posted", "Check it before posting again." },
        { 1, 0, true, "Mastodon: partly posted", "Retry posts the rest." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Copied out of the shared post so that the parts can be appended.
        Post post = *makePost(
            postId, PostStatus::partial, { target("a", TargetStatus::failed, partial(c.live, c.resumable)) });
        for (int i = 0; i < c.extraParts; ++i)
            post.additionalParts.append(QStringLiteral("part"));
        const auto notices = noticesOf(post);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(notices[0].body, QString::fromUtf8(c.body));
        EXPECT_EQ(notices[0].payload, QStringLiteral("post:p1"));
        EXPECT_EQ(notices[0].action, ResultNoticeAction::none);
    }
    // Only a draft saved on the network: nothing of it is live.
    const auto draftOnly = makePost(postId, PostStatus::partial,
        { target("a", TargetStatus::failed,
            PublishResult::partialFailure(broken, std::nullopt, std::nullopt,
                { .threadRemoteIds = { PublishResult::savedDraftMark() + QStringLiteral("xArticle:k:9") },
                    .resumable = true })) });
    // An id that starts with the saved-draft mark is not taken for a live part, although it stands
    // in the same list as the ids of posted ones.
    EXPECT_EQ(noticesOf(*draftOnly)[0].title, QStringLiteral("Mastodon: saved as a draft, not published"));
    EXPECT_EQ(noticesOf(*draftOnly)[0].body, QStringLiteral("Retry publishes the saved draft."));
    // A thread broken part-way, read from its error alone.
    const auto threadError = broken.asPartialThread({ QStringLiteral("x1") }, 3);
    ASSERT_TRUE(threadError.isPartialThread());
    const auto post = makePost(
        postId, PostStatus::partial, { target("a", TargetStatus::failed, PublishResult::failure(threadError)) });
    EXPECT_EQ(noticesOf(*post)[0].title, QStringLiteral("Mastodon: partly posted"));
}

TEST(ResultNotices, AShortFormIsTheFirstLineCutAtNinetyCodePoints)
{
    const QString astral = QStringLiteral("😀");
    // Each emoji takes two UTF-16 units, so this string has a size of 180. A cut by QString length
    // would shorten it, and could split a pair in half.
    const QString ninety = astral.repeated(90);
    struct Case {
        QString text;
        QString shortForm;
    };
    // Leading spaces go, but the one before the line break stays. Exactly 90 code points pass
    // unchanged, while 91 become 90 and an ellipsis, which comes on top of the limit.
    const Case cases[] = {
        { QStringLiteral("  first line \nsecond line"), QStringLiteral("first line ") },
        { QStringLiteral("one\r\ntwo"), QStringLiteral("one") },
        { ninety, ninety },
        { ninety + QStringLiteral("x"), ninety + QStringLiteral("…") },
        { QStringLiteral("a").repeated(91), QStringLiteral("a").repeated(90) + QStringLiteral("…") },
        { QString(), QString() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(noticeShortForm(c.text), c.shortForm) << c.text.toStdString();

    // A failure's message goes through the same shortening on its way into the body: 100 letters
    // and a second line become 90 letters and the ellipsis.
    const auto post = makePost(postId, PostStatus::failed,
        { target(
            "a", TargetStatus::failed, failedWith(QStringLiteral("b").repeated(100) + QStringLiteral("\nmore"))) });
    EXPECT_EQ(noticesOf(*post)[0].body, QStringLiteral("b").repeated(90) + QStringLiteral("…"));
}

TEST(ResultNotices, AnInterruptedRunGivesOnePostingStoppedNotice)
{
    const auto plain = makePost(postId, PostStatus::failed,
        { target("a", TargetStatus::published), target("b", TargetStatus::failed, failedWith(QString())),
            target("c", TargetStatus::failed, failedWith(QStringLiteral("Stopped.\nDetails"))) });
    const ResultNotice n = publishInterruptedNotice(*plain, QStringLiteral("Fallback"));
    EXPECT_EQ(n.id, QStringLiteral("result:p1"));
    EXPECT_EQ(n.title, QStringLiteral("Posting stopped"));
    // The first failed target with a message supplies the body. The error of "b" is empty, so the
    // search goes on to "c" and takes its first line.
    EXPECT_EQ(n.body, QStringLiteral("Stopped."));
    EXPECT_EQ(n.payload, QStringLiteral("post:p1"));
    EXPECT_TRUE(n.alert);
    EXPECT_FALSE(n.group.has_value());
    EXPECT_FALSE(n.threadId.has_value());

    // A target whose outcome is unknown outranks the others wherever it stands: "c" comes first
    // and has a message, but the warning to check replaces it.
    const auto unknown = makePost(postId, PostStatus::failed,
        { target("c", TargetStatus::failed, failedWith(QStringLiteral("Stopped."))),
            target("b", TargetStatus::failed, failedWith(QStringLiteral("Maybe."), true)) });
    EXPECT_EQ(publishInterruptedNotice(*unknown, QStringLiteral("Fallback")).body,
        QStringLiteral("A network may have it. Check before you retry."));

    // A failed target without a result has no message to offer, so the caller's fallback is used.
    const auto silent = makePost(postId, PostStatus::failed, { target("b", TargetStatus::failed) });
    EXPECT_EQ(publishInterruptedNotice(*silent, QStringLiteral("Fallback")).body, QStringLiteral("Fallback"));
}

TEST(ResultNotices, ATappedRunIsAnnouncedByWhetherTheAppAndTheSheetAreSeen)
{
    struct Case {
        std::optional<Qt::ApplicationState> state;
        bool sheetOpen;
        RunEndDelivery delivery;
    };
    // With the sheet open, an active, inactive or unknown state counts as seen and nothing is
    // sent; hidden and suspended do not. With the sheet closed the end is notified in every state,
    // and it is also remembered when the app is hidden or suspended.
    const Case cases[] = {
        { std::nullopt, true, RunEndDelivery::none },
        { Qt::ApplicationActive, true, RunEndDelivery::none },
        { Qt::ApplicationInactive, true, RunEndDelivery::none },
        { Qt::ApplicationHidden, true, RunEndDelivery::notify },
        { Qt::ApplicationSuspended, true, RunEndDelivery::notify },
        { std::nullopt, false, RunEndDelivery::notify },
        { Qt::ApplicationActive, false, RunEndDelivery::notify },
        { Qt::ApplicationHidden, false, RunEndDelivery::notifyAndRemember },
        { Qt::ApplicationSuspended, false, RunEndDelivery::notifyAndRemember },
    };
    // The failure text prints -1 for a missing state, a value that Qt::ApplicationState does not
    // use.
    for (const Case& c : cases)
        EXPECT_EQ(tappedRunDelivery(c.state, c.sheetOpen), c.delivery) << (c.state ? int(*c.state) : -1) << c.sheetOpen;
}

TEST(ResultNotices, ARetryFromANotificationNeedsAPlainFailure)
{
    // Marked as resumable and still refused from a notification, because part of the post is
    // already out under "r1".
    const auto partlyLive
        = PublishResult::partialFailure(PublishError::of(PublishErrorKind::platform, QStringLiteral("x")),
            QStringLiteral("r1"), std::nullopt, { .resumable = true });
    // Each target isolates one condition. "bare" failed without a result and may still be retried,
    // so a missing error is read as a plain failure; "done" did not fail, and "maybe" may already
    // be live.
    const auto post = makePost(postId, PostStatus::partial,
        { target("ok", TargetStatus::failed, failedWith(QStringLiteral("Refused."))),
            target("bare", TargetStatus::failed), target("done", TargetStatus::published),
            target("live", TargetStatus::failed, partlyLive),
            target("maybe", TargetStatus::failed, failedWith(QStringLiteral("?"), true)) });
    EXPECT_TRUE(notificationRetryAllowed(post, QStringLiteral("ok")));
    EXPECT_TRUE(notificationRetryAllowed(post, QStringLiteral("bare")));
    EXPECT_FALSE(notificationRetryAllowed(post, QStringLiteral("done")));
    EXPECT_FALSE(notificationRetryAllowed(post, QStringLiteral("live")));
    EXPECT_FALSE(notificationRetryAllowed(post, QStringLiteral("maybe")));
    EXPECT_FALSE(notificationRetryAllowed(post, QStringLiteral("absent")));
    // An account the post does not have and a null post both answer false, so a notification that
    // outlived its post is simply refused.
    EXPECT_FALSE(notificationRetryAllowed(nullptr, QStringLiteral("ok")));
}

} // namespace results_notices_test
} // namespace pelmora
