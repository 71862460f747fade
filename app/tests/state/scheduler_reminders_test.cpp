/*
 * Checks when a post gets a reminder on the device and what that reminder says. Most tests build a
 * post, pass it to planPostReminders and read the requests the notification service recorded as
 * scheduled or cancelled. That function also withdraws a reminder nobody needs any more, while
 * planNextReminders, used after a run, adds one only for targets with a time of their own still
 * ahead. The recorded lists grow with each call, so tests that loop over cases clear them first.
 */
#include "state/scheduler/reminders.h"

#include "platform/debug_console.h"

#include "scheduler_test_support.h"

namespace pelmora::testing {
namespace {

const DateTime reminderAt = DateTime::utc(2026, 3, 1, 15);
// One UTF-16 code unit, built from its number so that the encoding of the source file plays no
// part.
const QString reminderEllipsis = QString(QChar(0x2026));

class Reminders : public SchedulerFixture {
protected:
    void SetUp() override
    {
        SchedulerFixture::SetUp();
        addAccount(QStringLiteral("a1"), QStringLiteral("alpha"));
        addAccount(QStringLiteral("b1"), QStringLiteral("beta"));
        addAccount(QStringLiteral("g1"), QStringLiteral("gamma"));
        addAccount(QStringLiteral("d1"), QStringLiteral("delta"));
        // On the same network as a1 but in the hand-off tier, so a different title for h1 comes
        // from the tier and not from the network.
        addAccount(QStringLiteral("h1"), QStringLiteral("alpha"), PlatformTier::handoff);
    }

    // Waits for planning to finish, so the recorded requests can be read on the next line.
    void plan(PostPtr post) { waitForTask(planPostReminders(services, std::move(post))); }
};

TEST_F(Reminders, AScheduledPostIsRemindedAtItsTimeWithItsPublishButton)
{
    plan(scheduledPost(QStringLiteral("p1"), { target(QStringLiteral("a1")) }, reminderAt));
    ASSERT_EQ(notifications->scheduled.size(), 1);
    const auto& r = notifications->scheduled.first();
    // The key and the payload do different jobs: the key is what a later cancellation names, while
    // the payload comes back with the button press and has to read "publish:" plus the post id for
    // the background handler to act.
    EXPECT_EQ(r.key, QStringLiteral("due:p1"));
    EXPECT_EQ(r.payload, QStringLiteral("publish:p1"));
    EXPECT_EQ(r.title, QStringLiteral("Your scheduled post is ready"));
    EXPECT_EQ(r.body, QStringLiteral("Publish now: Hello"));
    EXPECT_EQ(r.at, reminderAt);
    EXPECT_TRUE(r.options.publishAction);
    // A post of text alone can be published from the button without opening the application.
    EXPECT_FALSE(r.options.publishOpensApp);
    EXPECT_FALSE(r.options.signIn);
    EXPECT_TRUE(notifications->cancelled.isEmpty());
}

TEST_F(Reminders, APostWithMediaOpensTheApplicationToPublish)
{
    // Posts are shared as const, so the photo is added to a copy, which is then wrapped in a new
    // pointer for planning.
    Post post = *scheduledPost(QStringLiteral("p1"), { target(QStringLiteral("a1")) }, reminderAt);
    MediaAttachment photo;
    photo.id = QStringLiteral("m1");
    photo.mimeType = QStringLiteral("image/jpeg");
    post.media.append(photo);
    // The rule is checked directly here, and below through the option that planning sets from it.
    EXPECT_TRUE(reminderOpensApp(post));
    plan(std::make_shared<const Post>(post));
    ASSERT_EQ(notifications->scheduled.size(), 1);
    EXPECT_TRUE(notifications->scheduled.first().options.publishOpensApp);
}

TEST_F(Reminders, TheTitleAsksForTheDeviceOnlyWhenAHandOffIsDueAtThePostsTime)
{
    struct Case {
        const char* name;
        QList<PostTarget> targets;
        QString title;
    };
    // A hand-off counts if it is still pending and due no later than the post: an own time 60
    // seconds earlier changes the title, one 3600 seconds later does not. A target whose account
    // is gone has no tier to go by and leaves the ordinary title.
    const QList<Case> cases = {
        { "hand-off due at the post's time", { target(QStringLiteral("a1")), target(QStringLiteral("h1")) },
            QStringLiteral("Time to post") },
        { "hand-off with an earlier own time",
            { target(QStringLiteral("h1"), TargetStatus::pending, reminderAt + std::chrono::seconds(-60)) },
            QStringLiteral("Time to post") },
        { "hand-off with a later own time",
            { target(QStringLiteral("a1")),
                target(QStringLiteral("h1"), TargetStatus::pending, reminderAt + std::chrono::seconds(3600)) },
            QStringLiteral("Your scheduled post is ready") },
        { "hand-off already handed off",
            { target(QStringLiteral("a1")), target(QStringLiteral("h1"), TargetStatus::handedOff) },
            QStringLiteral("Your scheduled post is ready") },
        { "hand-off account that is gone", { target(QStringLiteral("a1")), target(QStringLiteral("gone")) },
            QStringLiteral("Your scheduled post is ready") },
    };
    for (const auto& c : cases) {
        // The cases share the id p1, so without this the earlier requests would still be in the
        // list and first() would return the wrong one.
        notifications->scheduled.clear();
        plan(scheduledPost(QStringLiteral("p1"), c.targets, reminderAt));
        ASSERT_EQ(notifications->scheduled.size(), 1) << c.name;
        EXPECT_EQ(notifications->scheduled.first().title, c.title) << c.name;
    }
}

TEST_F(Reminders, TheBodyNamesTheNetworksThatHoldThePostAlready)
{
    struct Case {
        QStringList held;
        QString body;
    };
    // One name takes "has", two are joined by "and", and three get a comma after the first only.
    // The verb follows the names shown, not the targets held: b1 with a missing account still
    // reads "Beta already has it". Gamma before Delta shows that the names keep the order of the
    // targets and are not sorted.
    const QList<Case> cases = {
        { {}, QStringLiteral("Publish now: Hello") },
        { { QStringLiteral("b1") }, QStringLiteral("Beta already has it. Publish now: Hello") },
        { { QStringLiteral("b1"), QStringLiteral("g1") },
            QStringLiteral("Beta and Gamma already have it. Publish now: Hello") },
        { { QStringLiteral("b1"), QStringLiteral("g1"), QStringLiteral("d1") },
            QStringLiteral("Beta, Gamma and Delta already have it. Publish now: Hello") },
        // A held target whose account is gone is not named.
        { { QStringLiteral("b1"), QStringLiteral("gone") }, QStringLiteral("Beta already has it. Publish now: Hello") },
    };
    for (const auto& c : cases) {
        notifications->scheduled.clear();
        // The pending a1 keeps the reminder needed; with held targets alone there would be nothing
        // left for the device to publish.
        QList<PostTarget> targets { target(QStringLiteral("a1")) };
        for (const auto& id : c.held)
            targets.append(target(id, TargetStatus::heldByPlatform));
        plan(scheduledPost(QStringLiteral("p1"), targets, reminderAt));
        ASSERT_EQ(notifications->scheduled.size(), 1) << c.body.toStdString();
        EXPECT_EQ(notifications->scheduled.first().body, c.body);
    }
}

TEST_F(Reminders, TheTextIsCutAfterEightyCodeUnits)
{
    const QString eighty(80, QLatin1Char('x'));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two code units
    struct Case {
        QString text;
        QString shown;
    };
    // The limit is 80 UTF-16 code units, and the ellipsis comes on top. 78 letters and the emoji
    // make exactly 80 and stay whole. 79 and the emoji make 81, and a cut at 80 would split the
    // pair, so 79 letters remain. With 80 letters the cut falls just before the emoji.
    const QList<Case> cases = {
        { QString(), QString() },
        { eighty, eighty },
        { eighty + QLatin1Char('y'), eighty + reminderEllipsis },
        // A cut through a surrogate pair drops the whole character rather than send half of it.
        { QString(78, QLatin1Char('x')) + emoji, QString(78, QLatin1Char('x')) + emoji },
        { QString(79, QLatin1Char('x')) + emoji, QString(79, QLatin1Char('x')) + reminderEllipsis },
        { QString(80, QLatin1Char('x')) + emoji, QString(80, QLatin1Char('x')) + reminderEllipsis },
    };
    // With no networks holding the post, the body is the prefix and the text. An empty text leaves
    // the prefix with its trailing space.
    for (const auto& c : cases)
        EXPECT_EQ(reminderBody({}, c.text), QStringLiteral("Publish now: ") + c.shown) << c.text.size();
}

TEST_F(Reminders, APostThatNoLongerNeedsTheDeviceLosesItsReminder)
{
    // Failed, held by the platform and published: none of the three is waiting for the device.
    plan(scheduledPost(QStringLiteral("p1"),
        { target(QStringLiteral("a1"), TargetStatus::failed),
            target(QStringLiteral("b1"), TargetStatus::heldByPlatform),
            target(QStringLiteral("g1"), TargetStatus::published) },
        reminderAt));
    EXPECT_TRUE(notifications->scheduled.isEmpty());
    // The cancellation is sent by key even though no reminder was planned before, so planning need
    // not know whether one exists.
    EXPECT_EQ(notifications->cancelled, QStringList { QStringLiteral("due:p1") });
}

TEST_F(Reminders, PostsThatAreNotScheduledOrHaveNoTimeAreLeftAlone)
{
    // A draft, and below it a scheduled post without a time. Neither is planned, and unlike a post
    // with no pending targets neither is cancelled.
    plan(scheduledPost(QStringLiteral("p1"), { target(QStringLiteral("a1")) }, reminderAt, QStringLiteral("Hello"),
        PostStatus::draft));
    plan(scheduledPost(QStringLiteral("p2"), { target(QStringLiteral("a1")) }, std::nullopt));
    EXPECT_TRUE(notifications->scheduled.isEmpty());
    EXPECT_TRUE(notifications->cancelled.isEmpty());
}

TEST_F(Reminders, ARunPlansTheNextReminderOnlyForOwnTimesStillAhead)
{
    // Read once, so the times in the cases and the expected time start from the same moment and
    // can be compared exactly.
    const DateTime now = time.now();
    struct Case {
        const char* name;
        PostPtr post;
        bool planned;
    };
    // Only p1 has a pending target with its own time ahead. In p2 that time has passed, p3 has a
    // future post time but no own time on its target, and p4 has an own time ahead but is already
    // published.
    const QList<Case> cases = {
        { "own time ahead",
            scheduledPost(QStringLiteral("p1"),
                { target(QStringLiteral("a1"), TargetStatus::published),
                    target(QStringLiteral("b1"), TargetStatus::pending, now + std::chrono::seconds(600)) },
                now + std::chrono::seconds(600)),
            true },
        { "own time passed",
            scheduledPost(QStringLiteral("p2"),
                { target(QStringLiteral("b1"), TargetStatus::pending, now + std::chrono::seconds(-600)) },
                now + std::chrono::seconds(-600)),
            false },
        { "no own times",
            scheduledPost(QStringLiteral("p3"), { target(QStringLiteral("a1")) }, now + std::chrono::seconds(600)),
            false },
        { "published",
            scheduledPost(QStringLiteral("p4"),
                { target(QStringLiteral("b1"), TargetStatus::published, now + std::chrono::seconds(600)) },
                now + std::chrono::seconds(600), QStringLiteral("Hello"), PostStatus::published),
            false },
    };
    for (const auto& c : cases) {
        notifications->scheduled.clear();
        notifications->cancelled.clear();
        waitForTask(planNextReminders(services, c.post));
        EXPECT_EQ(notifications->scheduled.size(), c.planned ? 1 : 0) << c.name;
        // first() needs an entry, so the time is checked only where a reminder is expected.
        if (c.planned) {
            EXPECT_EQ(notifications->scheduled.first().at, now + std::chrono::seconds(600)) << c.name;
        }
        // Holds for the cases that plan nothing too: this function leaves existing reminders
        // alone, where planPostReminders would withdraw one.
        EXPECT_TRUE(notifications->cancelled.isEmpty()) << c.name;
    }
}

} // namespace
} // namespace pelmora::testing
