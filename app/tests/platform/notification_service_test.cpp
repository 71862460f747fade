/*
 * Drives NotificationService against an in-memory facility and a virtual clock, so that reminders,
 * taps and failures can be checked without a real notification server or real waiting. The first
 * tests cover the functions that turn keys into ids and payloads into intents. The fixture tests
 * call the service and then read back what reached the fake. Test and service share the fake
 * through a shared pointer, so a test can still flip a failure switch or send a response after the
 * service has been built. The service delivers nothing until init succeeds, so fixture tests call
 * start() before they expect anything to arrive, and settle() after each clock move before reading
 * results.
 */
#include "platform/debug_console.h"
#include "platform/notification_service.h"
#include "util/exceptions.h"

#include "virtual_time.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::waitForTask;

// The platform's facility, as far as the service can tell: what it was asked, and taps sent back.
class FakeFacility final : public NotificationFacility {
public:
    // Counts attempts, including those that then fail, so a test can tell a retried init from one
    // that was skipped.
    int initializeCalls = 0;
    bool failInitialize = false;
    bool noServer = false;
    QList<NotificationCategory> categories;
    // Filled in only by an initialize that succeeds, so a test has to start the service before it
    // can send a tap through here.
    ResponseHandler respond;
    std::optional<NotificationResponse> launch;
    // The history of successful shows, in order. Cancelling takes nothing out of it, so an index
    // stays valid for the whole test.
    QList<NotificationRequest> shownRequests;
    QList<int> cancelled;
    // What would be visible now, as id to payload. A second show with the same id replaces the
    // first, and cancel removes the entry. Tests may also fill it directly to stand for
    // notifications that were already there.
    std::map<int, QString> onScreen;
    QString failShowingTitle; // a notification with this title fails
    bool grant = true;
    bool failPermission = false;

    QCoro::Task<QString> initialize(QList<NotificationCategory> c, ResponseHandler onResponse) override
    {
        // Counted before either failure check. Both failures leave before categories and respond
        // are stored, so a failed attempt leaves the fake as it was apart from this count.
        ++initializeCalls;
        // Thrown inside a coroutine, so the exception is kept in the task and reaches whoever
        // awaits it, not the plain caller.
        if (failInitialize)
            throw PelmoraException(QStringLiteral("The server broke."));
        if (noServer)
            co_return QStringLiteral("No notification server.");
        categories = c;
        respond = std::move(onResponse);
        co_return QString();
    }
    QCoro::Task<void> show(NotificationRequest request) override
    {
        // An empty title switches the failure off. The throw comes before anything is recorded, so
        // a failed notification shows up in neither onScreen nor shownRequests.
        if (!failShowingTitle.isEmpty() && request.title == failShowingTitle)
            throw PelmoraException(QStringLiteral("The server said no."));
        onScreen[request.id] = request.payload;
        shownRequests.append(request);
        co_return;
    }
    QCoro::Task<void> cancel(int id) override
    {
        // Recorded even when nothing with this id is on screen, so tests can check exactly which
        // ids the service asked to withdraw, and in what order.
        cancelled.append(id);
        onScreen.erase(id);
        co_return;
    }
    QCoro::Task<QList<ShownNotification>> shown() override
    {
        QList<ShownNotification> list;
        // The map is sorted by id, so the list comes out in ascending id order whatever the order
        // of showing. The test that cancels a post relies on this for its expected list.
        for (const auto& [id, payload] : onScreen)
            list.append({ id, payload });
        co_return list;
    }
    QCoro::Task<std::optional<NotificationResponse>> launchResponse() override { co_return launch; }
    QCoro::Task<bool> requestPermission() override
    {
        if (failPermission)
            throw PelmoraException(QStringLiteral("The dialog broke."));
        co_return grant;
    }
    QCoro::Task<void> openSettings() override { co_return; }
};

// ---- ids and payloads ----

TEST(NotificationIds, AreTheLow31BitsOfFnv1aOverTheUtf16Units)
{
    // Exact numbers are pinned because cancelling hashes the key again to find the notification.
    // If the hash changed between two builds, a notification shown by the earlier one could no
    // longer be withdrawn by its key.
    const struct {
        QString key;
        int id;
    } cases[] = {
        { QStringLiteral("abc"), 440920331 },
        { QStringLiteral("due:p1"), 133458642 },
        { QStringLiteral("result:p1"), 1509028189 },
        { QStringLiteral("paused:p1"), 1232907016 },
        // Whole UTF-16 units, a surrogate pair as two of them.
        { QString::fromUtf8("\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80"), 1179122952 },
        // The offset basis itself is wider than 31 bits.
        { QString(), 18652613 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(notificationId(c.key), c.id) << c.key.toStdString();
}

// One row of the parse table. An empty action stands for a tap on the notification itself, and
// nullopt means the response must be ignored.
struct ParseCase {
    const char* payload;
    const char* action;
    std::optional<NotificationIntent> intent;
};

TEST(NotificationIntentParse, ReadsEveryPayloadAndIgnoresTheRest)
{
    const QString link = QStringLiteral("https://ex.social/@me/1?q=~~~");
    // Only the leading fields are split at colons; the last one keeps its own.
    // "handoff:p1:bluesky:handoff:0190-ab" gives post "p1" and the rest whole, and
    // "retry:p1:acct:2" gives account "acct:2". The action matters too: that retry payload retries
    // only with "retry" and otherwise opens the post. A posted payload without a post id has
    // nothing to open on a plain tap, but its link still works. Kinds are case-sensitive.
    const ParseCase cases[] = {
        { "post:p1", "", OpenPostIntent { QStringLiteral("p1") } },
        { "post:p1", "open", OpenPostIntent { QStringLiteral("p1") } },
        { "post:", "", OpenPostIntent { QString() } },
        { "post", "", std::nullopt },
        { "", "", std::nullopt },
        { "handoff:p1:bluesky:handoff:0190-ab", "",
            RunHandoffIntent { QStringLiteral("p1"), QStringLiteral("bluesky:handoff:0190-ab") } },
        { "handoff:p1", "", std::nullopt },
        { "publish:p1", "publish", PublishDueIntent { QStringLiteral("p1") } },
        { "publish", "", std::nullopt },
        { "signins", "", OpenSignInsIntent {} },
        { "retry:p1:acct:2", "", OpenPostIntent { QStringLiteral("p1") } },
        { "retry:p1:acct:2", "retry", RetryTargetIntent { QStringLiteral("p1"), QStringLiteral("acct:2") } },
        { "retry:p1", "retry", std::nullopt },
        { "posted::aHR0cHM6Ly9leC5zb2NpYWwvQG1lLzE_cT1-fn4=", "open_link", OpenLinkIntent { QUrl(link) } },
        { "posted::aHR0cHM6Ly9leC5zb2NpYWwvQG1lLzE_cT1-fn4=", "", std::nullopt },
        { "posted:p1:aHR0cHM6Ly9leC5zb2NpYWwvQG1lLzE_cT1-fn4=", "", OpenPostIntent { QStringLiteral("p1") } },
        { "posted:p1:ZnRwOi8veC5vcmcvZg==", "open_link", std::nullopt }, // ftp://x.org/f
        { "posted:p1:aHR0cHM6Ly8vcGF0aA==", "open_link", std::nullopt }, // https:///path, no authority
        { "posted:p1:__79", "open_link", std::nullopt }, // not UTF-8
        { "posted:p1:not*base64", "open_link", std::nullopt },
        { "posted:p1:", "open_link", std::nullopt },
        { "posted:p1", "", std::nullopt },
        { "unknown:p1", "", std::nullopt },
        { "POST:p1", "", std::nullopt },
    };
    for (const auto& c : cases) {
        const auto intent = NotificationIntent::parse(QString::fromUtf8(c.payload), QString::fromUtf8(c.action));
        EXPECT_EQ(intent, c.intent) << c.payload << " / " << c.action;
    }
}

TEST(NotificationIntentParse, APostedPayloadCarriesItsLinkAsPaddedBase64Url)
{
    // This link is 29 bytes long and its encoding contains "_", "-" and one "=", so the test
    // notices both a switch to the standard base64 alphabet and a loss of the padding.
    const QString link = QStringLiteral("https://ex.social/@me/1?q=~~~");
    const QString payload = postedPayload(QString(), link);
    EXPECT_EQ(payload, QStringLiteral("posted::aHR0cHM6Ly9leC5zb2NpYWwvQG1lLzE_cT1-fn4="));
    EXPECT_EQ(NotificationIntent::parse(payload, QStringLiteral("open_link")),
        NotificationIntent(OpenLinkIntent { QUrl(link) }));
    // A link with a non-ASCII letter has to survive the trip through bytes and back. Both sides
    // are compared as QUrl, so the test does not depend on how the link is spelled in the payload.
    const QString unicode = QString::fromUtf8("https://example.org/caf\xC3\xA9");
    const auto intent
        = NotificationIntent::parse(postedPayload(QStringLiteral("p"), unicode), QStringLiteral("open_link"));
    // Fatal on purpose, since the next line dereferences the intent and the pointer that as
    // returns.
    ASSERT_TRUE(intent && intent->as<OpenLinkIntent>());
    EXPECT_EQ(intent->as<OpenLinkIntent>()->link, QUrl(unicode));
}

// ---- the service ----

class NotificationServiceTest : public ::testing::Test {
protected:
    // Reminders still waiting end with their service.
    void TearDown() override
    {
        // The fixture drops its service before flushing the clock and settling. All of this
        // happens here and not in the destructor, while the clock and the facility are still alive
        // for any task that has yet to finish.
        service.reset();
        time.flush();
        settle();
    }
    void start()
    {
        waitForTask(service->init());
        // A fatal failure leaves only this helper. The calling test carries on, so its later
        // failures may just follow from this one.
        ASSERT_TRUE(service->ready());
    }
    // Finds the first request ever shown under the key's id, even if it was cancelled since. The
    // pointer leads into the fake's list, so use it before anything else is shown.
    const NotificationRequest* shownWithKey(const QString& key) const
    {
        for (const auto& request : facility->shownRequests) {
            if (request.id == notificationId(key))
                return &request;
        }
        return nullptr;
    }
    void settle() { testing::settle(); }

    // Declaration order matters: the service is built from the clock and the facility, so both
    // must come before it. Members are destroyed in reverse, which also lets them outlive the
    // fixture's hold on the service.
    testing::VirtualTime time;
    std::shared_ptr<FakeFacility> facility = std::make_shared<FakeFacility>();
    std::shared_ptr<NotificationService> service
        = std::make_shared<NotificationService>(facility, time.clock(), time.delay());
};

// No server is the facility's answer; a broken one throws. Either way the service stays off, says why once,
// and a later init can still succeed.
TEST_F(NotificationServiceTest, DoesNothingUntilReadyAndATriedAgainInitCanSucceed)
{
    const struct {
        const char* what;
        bool noServer;
        bool fails;
        QString printed;
    } cases[] = {
        { "no server", true, false, QStringLiteral("Notifications unavailable: No notification server.") },
        { "a failure", false, true, QStringLiteral("Notifications unavailable: The server broke.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new fake and a new service; otherwise the successful init at the end of
        // the first case would leave the second one already ready.
        facility = std::make_shared<FakeFacility>();
        service = std::make_shared<NotificationService>(facility, time.clock(), time.delay());
        facility->noServer = c.noServer;
        facility->failInitialize = c.fails;
        {
            DebugConsoleCapture console;
            waitForTask(service->init());
            EXPECT_TRUE(console.printed(c.printed));
        }
        EXPECT_FALSE(service->ready());
        EXPECT_TRUE(facility->categories.isEmpty());

        waitForTask(service->show(
            QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("result:p1"), QStringLiteral("post:p1")));
        // The calls made before the service is ready are dropped, not queued. The pending count
        // stays at 0 here, and nothing shows up later when init succeeds.
        waitForTask(service->schedule(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("due:p1"),
            QStringLiteral("publish:p1"), time.now() + 1h));
        waitForTask(
            service->showResults({ ResultNotice { QStringLiteral("result:p1"), QStringLiteral("t"), QString() } }));
        waitForTask(service->cancel(QStringLiteral("due:p1")));
        waitForTask(service->cancelPostNotifications(QStringLiteral("p1"), { QStringLiteral("a") }));
        EXPECT_EQ(waitForTask(service->pendingCount()), 0);
        // The fake would grant permission, so the false can only come from the service refusing to
        // ask while it is not ready.
        EXPECT_FALSE(waitForTask(service->requestPermission()));
        EXPECT_TRUE(facility->shownRequests.isEmpty());
        EXPECT_TRUE(facility->cancelled.isEmpty());

        facility->noServer = false;
        facility->failInitialize = false;
        start();
        waitForTask(service->init()); // once ready, a second init does nothing
        // Two, not three: the failed attempt and the one in start() reach the facility, while the
        // extra init returns without calling it.
        EXPECT_EQ(facility->initializeCalls, 2);
    }
}

TEST_F(NotificationServiceTest, RegistersTheFiveCategoriesWithTheirButtons)
{
    start();
    // Compared as an ordered list, so moving a category or a button fails the test. The flag that
    // ends each button agrees with the tap test below: "publish" with false goes to the background
    // handler, and "publish" with true becomes an intent.
    const QList<NotificationCategory> expected = {
        { QStringLiteral("pelmora.post"), { { QStringLiteral("open"), QStringLiteral("Open"), true } } },
        { QStringLiteral("pelmora.due"),
            { { QStringLiteral("publish"), QStringLiteral("Publish now"), false },
                { QStringLiteral("open"), QStringLiteral("Open PELMORA"), true } } },
        { QStringLiteral("pelmora.due.open"), { { QStringLiteral("publish"), QStringLiteral("Publish now"), true } } },
        { QStringLiteral("pelmora.result.posted"), { { QStringLiteral("open_link"), QStringLiteral("Open"), true } } },
        { QStringLiteral("pelmora.result.failed"), { { QStringLiteral("retry"), QStringLiteral("Retry"), true } } },
    };
    EXPECT_EQ(facility->categories, expected);
}

TEST_F(NotificationServiceTest, KeepsTheLaunchTapUntilTheShellTakesIt)
{
    // Has to be set before start(), because the launch intent is expected as soon as init has
    // finished.
    facility->launch = NotificationResponse { 1, QStringLiteral("retry:p1:a1"), QStringLiteral("retry"),
        QStringLiteral("pelmora.result.failed") };
    start();
    EXPECT_EQ(
        service->launchIntent(), NotificationIntent(RetryTargetIntent { QStringLiteral("p1"), QStringLiteral("a1") }));
    // launchIntent only looks, while takeLaunchIntent also clears. The second take must come back
    // empty, or the same tap would be acted on twice.
    EXPECT_TRUE(service->takeLaunchIntent().has_value());
    EXPECT_FALSE(service->launchIntent().has_value());
    EXPECT_FALSE(service->takeLaunchIntent().has_value());
}

TEST_F(NotificationServiceTest, ShowsUnderTheKeysIdInTheResultsOrSignInChannel)
{
    start();
    waitForTask(service->show(QStringLiteral("Posted"), QStringLiteral("On Mastodon"), QStringLiteral("result:p1"),
        QStringLiteral("post:p1")));
    // The final true moves the notification to the sign-in channel. The category does not change,
    // which the checks below confirm.
    waitForTask(service->show(QStringLiteral("Sign in again"), QStringLiteral("Bluesky"), QStringLiteral("signin:a1"),
        QStringLiteral("signins"), true));
    ASSERT_EQ(facility->shownRequests.size(), 2);
    NotificationRequest expected { notificationId(QStringLiteral("result:p1")), QStringLiteral("Posted"),
        QStringLiteral("On Mastodon"), QStringLiteral("post:p1"), QStringLiteral("pelmora.post"),
        QStringLiteral("pelmora.results"), QString(), false, false };
    EXPECT_EQ(facility->shownRequests[0], expected);
    EXPECT_EQ(facility->shownRequests[1].channel, QStringLiteral("pelmora.signins"));
    EXPECT_EQ(facility->shownRequests[1].category, QStringLiteral("pelmora.post"));

    facility->failShowingTitle = QStringLiteral("Broken");
    DebugConsoleCapture console;
    // A facility failure is printed and swallowed, so callers of show need no handler of their
    // own.
    EXPECT_NO_THROW(waitForTask(service->show(QStringLiteral("Broken"), QString(), QStringLiteral("k"), QString())));
    EXPECT_TRUE(console.printed(QStringLiteral("Notification failed: The server said no.")));
}

TEST_F(NotificationServiceTest, ShowsResultNoticesInTheirCategoriesAndGoesOnAfterAFailure)
{
    start();
    ResultNotice summary { QStringLiteral("result:p1"), QStringLiteral("2 of 3 posted"),
        QStringLiteral("Mastodon, Bluesky") };
    summary.payload = QStringLiteral("post:p1");
    summary.group = QStringLiteral("pelmora.result.p1");
    summary.threadId = QStringLiteral("p1");
    summary.isSummary = true;
    // The title matches the one the fake rejects, so this second notice of four fails. The other
    // three must still arrive in their order: summary at index 0, retry at 1, posted at 2.
    ResultNotice failed { QStringLiteral("result:p1:a2"), QStringLiteral("Broken"), QStringLiteral("Timed out") };
    ResultNotice retry { QStringLiteral("result:p1:a3"), QStringLiteral("Lemmy failed"), QStringLiteral("Rate limit") };
    retry.payload = QStringLiteral("retry:p1:a3");
    retry.threadId = QStringLiteral("p1");
    // alert is the opposite of the request's silent flag. The summary leaves alert at its default
    // and is expected to make a sound.
    retry.alert = false;
    retry.action = ResultNoticeAction::retry;
    ResultNotice posted { QStringLiteral("result:p1:a1"), QStringLiteral("Posted on Mastodon"), QString() };
    posted.payload = postedPayload(QStringLiteral("p1"), QStringLiteral("https://ex.social/@me/1"));
    posted.action = ResultNoticeAction::openLink;
    posted.alert = false;
    facility->failShowingTitle = QStringLiteral("Broken");

    DebugConsoleCapture console;
    waitForTask(service->showResults({ summary, failed, retry, posted }));

    EXPECT_TRUE(console.printed(QStringLiteral("Notification failed: ")));
    ASSERT_EQ(facility->shownRequests.size(), 3);
    const auto& first = facility->shownRequests[0];
    EXPECT_EQ(first.id, notificationId(QStringLiteral("result:p1")));
    EXPECT_EQ(first.category, QStringLiteral("pelmora.post"));
    EXPECT_EQ(first.threadId, QStringLiteral("p1"));
    EXPECT_FALSE(first.silent);
    EXPECT_EQ(facility->shownRequests[1].category, QStringLiteral("pelmora.result.failed"));
    EXPECT_EQ(facility->shownRequests[1].payload, QStringLiteral("retry:p1:a3"));
    EXPECT_TRUE(facility->shownRequests[1].silent);
    EXPECT_EQ(facility->shownRequests[2].category, QStringLiteral("pelmora.result.posted"));
    EXPECT_EQ(facility->shownRequests[2].channel, QStringLiteral("pelmora.results"));
}

TEST_F(NotificationServiceTest, AReminderInThePastIsShownAtOnceWithTheOpenButtonOnly)
{
    start();
    // A due time equal to now already counts as past. Although publishAction is set, the notice
    // gets the plain post category and the results channel and is not time-sensitive. The payload
    // is still the publish one, so a tap leads to publishing.
    waitForTask(service->schedule(QStringLiteral("Your scheduled post is ready"), QStringLiteral("Publish now: hi"),
        QStringLiteral("due:p1"), QStringLiteral("publish:p1"), time.now(), ScheduleOptions { .publishAction = true }));
    const auto* shown = shownWithKey(QStringLiteral("due:p1"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->category, QStringLiteral("pelmora.post"));
    EXPECT_EQ(shown->channel, QStringLiteral("pelmora.results"));
    EXPECT_EQ(shown->payload, QStringLiteral("publish:p1"));
    EXPECT_FALSE(shown->timeSensitive);
    EXPECT_EQ(waitForTask(service->pendingCount()), 0);
}

TEST_F(NotificationServiceTest, RemindersFireOnTheClockInTheirCategoryAndChannel)
{
    start();
    // publishAction selects the due category, and publishOpensApp only changes which one. Set
    // alone, as for p3, it has no effect. signIn changes the channel and keeps the reminder out of
    // the pending count.
    const struct {
        const char* key;
        ScheduleOptions options;
        const char* category;
        const char* channel;
    } cases[] = {
        { "due:p1", { .publishAction = true }, "pelmora.due", "pelmora.scheduled" },
        { "due:p2", { .publishAction = true, .publishOpensApp = true }, "pelmora.due.open", "pelmora.scheduled" },
        { "due:p3", { .publishOpensApp = true }, "pelmora.post", "pelmora.scheduled" },
        { "signin:a1", { .signIn = true }, "pelmora.post", "pelmora.signins" },
    };
    for (const auto& c : cases) {
        const QString key = QString::fromUtf8(c.key);
        // Skips the four characters of "due:", so key "due:p1" gives payload "publish:p1".
        const QString payload = c.options.signIn ? QStringLiteral("signins") : QStringLiteral("publish:") + key.mid(4);
        waitForTask(service->schedule(
            QStringLiteral("Time to post"), QStringLiteral("body"), key, payload, time.now() + 3h, c.options));
    }
    settle();
    EXPECT_TRUE(facility->shownRequests.isEmpty());
    EXPECT_EQ(waitForTask(service->pendingCount()), 3); // the sign-in warning is not a waiting reminder

    // Stops one second short of the due time, then steps exactly onto it, so a reminder that fires
    // early or late by a second is caught.
    time.advance(3h - 1s);
    settle();
    EXPECT_TRUE(facility->shownRequests.isEmpty());

    time.advance(1s);
    settle();
    ASSERT_EQ(facility->shownRequests.size(), 4);
    // All four fall due at the same moment, so they are looked up by key and no order among them
    // is assumed.
    for (const auto& c : cases) {
        const auto* shown = shownWithKey(QString::fromUtf8(c.key));
        ASSERT_NE(shown, nullptr) << c.key;
        EXPECT_EQ(shown->category, QString::fromUtf8(c.category)) << c.key;
        EXPECT_EQ(shown->channel, QString::fromUtf8(c.channel)) << c.key;
        EXPECT_EQ(shown->timeSensitive, c.options.publishAction) << c.key;
    }
    EXPECT_EQ(waitForTask(service->pendingCount()), 0);
}

TEST_F(NotificationServiceTest, ACancelledOrReplacedReminderDoesNotFire)
{
    start();
    const QString key = QStringLiteral("due:p1");
    waitForTask(
        service->schedule(QStringLiteral("First"), QString(), key, QStringLiteral("publish:p1"), time.now() + 1h));
    waitForTask(
        service->schedule(QStringLiteral("Second"), QString(), key, QStringLiteral("publish:p1"), time.now() + 2h));
    waitForTask(service->schedule(
        QStringLiteral("Other"), QString(), QStringLiteral("due:p2"), QStringLiteral("publish:p2"), time.now() + 2h));
    // Three calls but two reminders, because the second call for due:p1 took the place of the
    // first.
    EXPECT_EQ(waitForTask(service->pendingCount()), 2);

    // 90 minutes is past the replaced plan at 1 hour and short of the others at 2 hours, so
    // anything shown now would be the old plan still running.
    time.advance(90min);
    settle();
    EXPECT_TRUE(facility->shownRequests.isEmpty()); // the first plan was replaced

    waitForTask(service->cancel(QStringLiteral("due:p2")));
    EXPECT_EQ(waitForTask(service->pendingCount()), 1);
    // Holds only due:p2: replacing a plan did not send the facility a cancel for due:p1.
    EXPECT_EQ(facility->cancelled, QList<int> { notificationId(QStringLiteral("due:p2")) });
    // The clock now stands at 2.5 hours, past both remaining due times, yet only "Second" may
    // appear because due:p2 was cancelled.
    time.advance(1h);
    settle();
    ASSERT_EQ(facility->shownRequests.size(), 1);
    EXPECT_EQ(facility->shownRequests[0].title, QStringLiteral("Second"));
}

TEST_F(NotificationServiceTest, TapsBecomeIntentsAndBackgroundActionsGoToTheHandler)
{
    start();
    QList<NotificationResponse> background;
    service->setBackgroundHandler([&](const NotificationResponse& r) { background.append(r); });
    QList<NotificationIntent> received;
    QObject::connect(service.get(), &NotificationService::intents,
        [&](const NotificationIntent& intent) { received.append(intent); });

    const QString due = QStringLiteral("pelmora.due");
    facility->respond({ 1, QStringLiteral("publish:p1"), QString(), due }); // a tap
    facility->respond({ 1, QStringLiteral("publish:p1"), QStringLiteral("publish"), due }); // background
    // "open" on a publish payload gives the same PublishDueIntent as a plain tap. That is why p1
    // is expected twice, once from the tap and once from here, while the background press adds
    // nothing.
    facility->respond({ 1, QStringLiteral("publish:p1"), QStringLiteral("open"), due });
    facility->respond(
        { 2, QStringLiteral("publish:p2"), QStringLiteral("publish"), QStringLiteral("pelmora.due.open") });
    facility->respond({ 3, QStringLiteral("nonsense"), QString(), QStringLiteral("pelmora.post") }); // dropped
    // Sends an intent through the same signal without any response from the facility.
    service->openPost(QStringLiteral("p9"));

    const QList<NotificationIntent> expected
        = { PublishDueIntent { QStringLiteral("p1") }, PublishDueIntent { QStringLiteral("p1") },
              PublishDueIntent { QStringLiteral("p2") }, OpenPostIntent { QStringLiteral("p9") } };
    EXPECT_EQ(received, expected);
    ASSERT_EQ(background.size(), 1);
    EXPECT_EQ(background[0].actionId, QStringLiteral("publish"));
    EXPECT_EQ(background[0].payload, QStringLiteral("publish:p1"));
}

TEST_F(NotificationServiceTest, CancellingAPostWithdrawsItsKeysThenWhatElseOnScreenNamesIt)
{
    start();
    // Ids 11 and 12 name p1 in their payloads and must go, even though "gone-account" is not in
    // the list passed below. "p10" shows that the post id is matched whole and not as a prefix.
    // The entry with id 0 stays although its payload names p1.
    facility->onScreen = { { 11, QStringLiteral("retry:p1:gone-account") }, { 12, QStringLiteral("posted:p1:eA==") },
        { 13, QStringLiteral("post:p10") }, { 14, QStringLiteral("signins") }, { 15, QStringLiteral("posted::eA==") },
        { 0, QStringLiteral("post:p1") } };
    waitForTask(service->cancelPostNotifications(
        QStringLiteral("p1"), { QStringLiteral("a1"), QStringLiteral("x:handoff:1") }));

    // The order is part of the check: four keys for the post, then a result and a handoff key per
    // account, then the leftovers from the screen. With two accounts that is 4 + 4 + 2 = 10
    // cancels. An account id with colons goes into its key unchanged.
    QList<int> expected;
    for (const char* key : { "due:p1", "result:p1", "handoff:p1", "paused:p1", "result:p1:a1", "handoff:p1:a1",
             "result:p1:x:handoff:1", "handoff:p1:x:handoff:1" })
        expected.append(notificationId(QString::fromUtf8(key)));
    expected << 11 << 12;
    EXPECT_EQ(facility->cancelled, expected);

    // The fake keeps adding to this list, so it is emptied before the second check.
    facility->cancelled.clear();
    waitForTask(service->cancelResults(QStringLiteral("p2"), { QStringLiteral("a1") }));
    // Only result keys are withdrawn here; due, paused and handoff ones are left alone. The
    // parentheses keep the macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(facility->cancelled,
        (QList<int> { notificationId(QStringLiteral("result:p2")), notificationId(QStringLiteral("result:p2:a1")) }));
}

TEST_F(NotificationServiceTest, AsksForPermissionWithoutEverThrowing)
{
    start();
    EXPECT_TRUE(waitForTask(service->requestPermission()));
    facility->grant = false;
    EXPECT_FALSE(waitForTask(service->requestPermission()));
    // A dialog that fails counts as a refusal: the caller gets false, and the reason goes to the
    // console.
    facility->failPermission = true;
    DebugConsoleCapture console;
    EXPECT_FALSE(waitForTask(service->requestPermission()));
    EXPECT_TRUE(console.printed(QStringLiteral("Could not ask for notifications: The dialog broke.")));
}

TEST_F(NotificationServiceTest, TheDeadManPlansShowsAndWithdrawsThePausedNotice)
{
    start();
    NotificationPublishDeadMan deadMan(service);
    const PublishSurfaceNotice notice { QStringLiteral("Posting stopped"),
        QStringLiteral("Open PELMORA to continue.") };
    // Arming, disarming and showing all use this one key per post, so a later notice for the same
    // post replaces the earlier one on screen.
    const int id = notificationId(QStringLiteral("paused:p1"));

    // Arming plans an ordinary reminder, which is why it counts as pending and fires on the
    // virtual clock. Its payload opens the post.
    waitForTask(deadMan.arm(QStringLiteral("p1"), notice, time.now() + 10min));
    EXPECT_EQ(waitForTask(service->pendingCount()), 1);
    time.advance(10min);
    settle();
    ASSERT_EQ(facility->shownRequests.size(), 1);
    EXPECT_EQ(facility->shownRequests[0].id, id);
    EXPECT_EQ(facility->shownRequests[0].title, QStringLiteral("Posting stopped"));
    EXPECT_EQ(facility->shownRequests[0].body, QStringLiteral("Open PELMORA to continue."));
    EXPECT_EQ(facility->shownRequests[0].payload, QStringLiteral("post:p1"));

    waitForTask(deadMan.arm(QStringLiteral("p1"), notice, time.now() + 10min));
    waitForTask(deadMan.disarm(QStringLiteral("p1")));
    EXPECT_EQ(waitForTask(service->pendingCount()), 0);
    // One id only: disarm withdraws the notice from the facility as well as dropping the plan, and
    // neither call to arm cancelled anything.
    EXPECT_EQ(facility->cancelled, QList<int> { id });

    // Shown at once, without a plan. It is the second request in the history, since the disarmed
    // reminder never fired.
    waitForTask(deadMan.show(QStringLiteral("p1"), notice));
    EXPECT_EQ(facility->shownRequests.size(), 2);
    EXPECT_EQ(facility->shownRequests[1].channel, QStringLiteral("pelmora.results"));
}

TEST(NoNotificationService, NeverBecomesReady)
{
    NoNotificationService none;
    // init has to complete without throwing even though there is nothing to set up, so callers can
    // treat this service like a real one.
    waitForTask(none.init());
    EXPECT_FALSE(none.ready());
    EXPECT_EQ(waitForTask(none.pendingCount()), 0);
}

} // namespace
} // namespace pelmora
