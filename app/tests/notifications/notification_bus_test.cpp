/*
 * Checks the notification code from both ends of a D-Bus session bus: the tests call the service
 * or the host channel, then look at what the fake server recorded, or send a click from that
 * server and look at what came back. Server and client share a process but talk over separate bus
 * connections, so a signal sent by the server takes effect some time later and has to be waited
 * for. The server must be started before anything that looks for it. The environment variable read
 * by onBus() picks the run: most cases need the private bus, one needs it to be absent, and
 * several check both situations.
 */
#include "fake_notification_server.h"
#include "notification_access_channel.h"

#include "platform/debug_console.h"
#include "platform/desktop_notification_facility.h"
#include "platform/freedesktop_notifications.h"
#include "platform/host_channels.h"
#include "platform/notification_access.h"
#include "platform/notification_service.h"
#include "platform/publish_host.h"
#include "publish_host_channel.h"

#include "virtual_time.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeNotificationServer;
using testing::waitForTask;
using testing::waitUntil;

bool onBus()
{
    // An unset variable counts as having a bus. A run without the wrapper script therefore goes on
    // to server.start(), and the fixtures fail there if no bus can be reached, rather than being
    // skipped silently.
    return qEnvironmentVariable("PELMORA_KEYCHAIN_TEST_BUS") != u"nobus";
}

// Builds the flat list in which the bus protocol carries actions, key and label in turn: {
// "default", "Open", "cancel", "Cancel" } is two actions, not four.
QStringList pairs(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// ---- the application's notifications ----

class DesktopNotifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, but TearDown still runs, then with a
        // service that was never initialised.
        if (!onBus())
            GTEST_SKIP() << "needs the private session bus";
        // The server has to own its bus name before init(), which looks for a server and leaves
        // the service not ready when it finds none.
        ASSERT_TRUE(server.start()) << "no private session bus";
        waitForTask(service->init());
        ASSERT_TRUE(service->ready());
        // After the facility's own listener, so that a count seen here was seen there too.
        QObject::connect(client.get(), &FreedesktopNotifications::notificationClosed, [this] { ++closedSeen; });
    }
    void TearDown() override
    {
        // The fixture lets go of the service first, then flushes the virtual time and lets events
        // settle, all while the server, the client and the clock still exist as members.
        service.reset();
        time.flush();
        testing::settle();
    }
    // Waits for at least this many notifications, so it cannot show that there were no more. Where
    // the exact number matters, a test compares the size afterwards.
    bool notifiedTimes(qsizetype count)
    {
        return waitUntil([&] { return server.notified.size() >= count; });
    }

    // Members are destroyed in reverse order, so the server outlives the client and the service
    // that talk to it. The virtual time likewise stands before the service, which is built from
    // its clock and delay.
    FakeNotificationServer server;
    testing::VirtualTime time;
    std::shared_ptr<FreedesktopNotifications> client = std::make_shared<FreedesktopNotifications>();
    std::shared_ptr<NotificationService> service = std::make_shared<NotificationService>(
        std::make_shared<DesktopNotificationFacility>(client), time.clock(), time.delay());
    // Close signals that have come back to the client. dismiss() returns once the signal is sent,
    // so a test waits on this count before relying on the client knowing about it.
    int closedSeen = 0;
};

// With server ids starting at 100, the first show sends replacesId 0 and gets 100, the second has
// the same key and sends 100, and the third has a new key, so it sends 0 again and gets 101.
TEST_F(DesktopNotifications, ShowsAKeyOnceAndReplacesItInPlace)
{
    waitForTask(service->show(QStringLiteral("Posted"), QStringLiteral("On Mastodon"), QStringLiteral("result:p1"),
        QStringLiteral("post:p1")));
    waitForTask(service->show(
        QStringLiteral("Posted again"), QString(), QStringLiteral("result:p1"), QStringLiteral("post:p1")));
    waitForTask(
        service->show(QStringLiteral("Other"), QString(), QStringLiteral("result:p2"), QStringLiteral("post:p2")));

    ASSERT_EQ(server.notified.size(), 3);
    const auto first = server.notified[0];
    EXPECT_EQ(first.appName, QStringLiteral("PELMORA"));
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, QStringLiteral("Posted"));
    EXPECT_EQ(first.body, QStringLiteral("On Mastodon"));
    EXPECT_EQ(first.actions, pairs({ "default", "Open", "open", "Open" }));
    // The urgency hint travels as a byte, where 1 is normal and 2 critical. An ordinary notice
    // goes out as 1, the reminder for a due post as 2.
    EXPECT_EQ(first.hints.value(QStringLiteral("urgency")), QVariant::fromValue<uchar>(1));
    EXPECT_FALSE(first.hints.contains(QStringLiteral("suppress-sound")));
    EXPECT_EQ(server.notified[1].replacesId, first.id);
    EXPECT_EQ(server.notified[1].summary, QStringLiteral("Posted again"));
    EXPECT_EQ(server.notified[2].replacesId, 0u);
}

// Runs on virtual time, so the two hours pass at once. The advance is split at one second before
// the due time to show that the reminder is neither early nor lost.
TEST_F(DesktopNotifications, AReminderReachesTheServerAtItsTimeWithItsButtons)
{
    waitForTask(service->schedule(QStringLiteral("Your scheduled post is ready"), QStringLiteral("Publish now: hi"),
        QStringLiteral("due:p1"), QStringLiteral("publish:p1"), time.now() + 2h,
        ScheduleOptions { .publishAction = true }));
    time.advance(2h - 1s);
    testing::settle();
    EXPECT_TRUE(server.notified.isEmpty());
    // Still counted as pending one second before its time. The count drops to 0 once the reminder
    // has been shown.
    EXPECT_EQ(waitForTask(service->pendingCount()), 1);

    time.advance(1s);
    testing::settle();
    // Advancing the clock only sets the reminder off. The call to the server still has to cross
    // the bus, hence a wait before the list is indexed.
    ASSERT_TRUE(notifiedTimes(1));
    const auto due = server.notified[0];
    EXPECT_EQ(due.summary, QStringLiteral("Your scheduled post is ready"));
    EXPECT_EQ(due.actions, pairs({ "default", "Open", "publish", "Publish now", "open", "Open PELMORA" }));
    EXPECT_EQ(due.hints.value(QStringLiteral("urgency")), QVariant::fromValue<uchar>(2));
    EXPECT_EQ(waitForTask(service->pendingCount()), 0);

    ResultNotice quiet { QStringLiteral("result:p1:a1"), QStringLiteral("Lemmy failed"), QStringLiteral("Rate limit") };
    quiet.payload = QStringLiteral("retry:p1:a1");
    // A notice with alert off is still shown, but carries the suppress-sound hint. The plain
    // notification in the test above has no such hint at all.
    quiet.alert = false;
    quiet.action = ResultNoticeAction::retry;
    waitForTask(service->showResults({ quiet }));
    ASSERT_EQ(server.notified.size(), 2);
    // The retry action takes the place of the "open" button, and a click on the notification
    // itself remains available as "default".
    EXPECT_EQ(server.notified[1].actions, pairs({ "default", "Open", "retry", "Retry" }));
    EXPECT_EQ(server.notified[1].hints.value(QStringLiteral("suppress-sound")), QVariant(true));
}

// Cancelling by post id covers the post's own key and the longer keys below it: "result:p1" and
// "result:p1:gone" are closed, in the order they were shown, while "result:p2" stays.
TEST_F(DesktopNotifications, CancellingClosesTheServersNotification)
{
    waitForTask(
        service->show(QStringLiteral("Posted"), QString(), QStringLiteral("result:p1"), QStringLiteral("post:p1")));
    waitForTask(service->showResults({ ResultNotice {
        QStringLiteral("result:p1:gone"), QStringLiteral("Failed"), QString(), QStringLiteral("retry:p1:gone") } }));
    waitForTask(
        service->show(QStringLiteral("Other"), QString(), QStringLiteral("result:p2"), QStringLiteral("post:p2")));
    ASSERT_EQ(server.notified.size(), 3);

    // A key that was never shown has no server id, so nothing is sent to the server.
    waitForTask(service->cancel(QStringLiteral("never-shown")));
    EXPECT_TRUE(server.closed.isEmpty());
    waitForTask(service->cancelPostNotifications(QStringLiteral("p1"), {}));
    EXPECT_EQ(server.closed, (QList<uint> { server.notified[0].id, server.notified[1].id }));

    // Once closed, showing the key again makes a new notification.
    waitForTask(
        service->show(QStringLiteral("Posted"), QString(), QStringLiteral("result:p1"), QStringLiteral("post:p1")));
    // The fourth notification, at index 3, starts afresh. Had the key kept its old id, this would
    // ask the server to replace a notification that is already closed.
    EXPECT_EQ(server.notified[3].replacesId, 0u);
}

// The action key decides where a click goes. "publish" reaches the background handler with its
// payload, while "default" and "retry" become intents made from the payload's post and account
// ids.
TEST_F(DesktopNotifications, ClicksComeBackAsIntentsOrToTheBackgroundHandler)
{
    QList<NotificationIntent> intents;
    QObject::connect(service.get(), &NotificationService::intents,
        [&](const NotificationIntent& intent) { intents.append(intent); });
    QList<NotificationResponse> background;
    service->setBackgroundHandler([&](const NotificationResponse& r) { background.append(r); });

    waitForTask(service->schedule(QStringLiteral("Due"), QString(), QStringLiteral("due:p1"),
        QStringLiteral("publish:p1"), time.now() + 1min, ScheduleOptions { .publishAction = true }));
    time.advance(1min);
    testing::settle();
    // The reminder must be at the server before the result is shown, because the ids below are
    // taken by position: index 0 is the reminder, index 1 the failed result.
    ASSERT_TRUE(notifiedTimes(1));
    ResultNotice failed { QStringLiteral("result:p2:acct:2"), QStringLiteral("Failed"), QString(),
        QStringLiteral("retry:p2:acct:2") };
    failed.action = ResultNoticeAction::retry;
    waitForTask(service->showResults({ failed }));
    ASSERT_EQ(server.notified.size(), 2);
    const uint due = server.notified[0].id;
    const uint retry = server.notified[1].id;

    server.invokeAction(due, QStringLiteral("publish"));
    // Action signals are broadcast on the bus, so clicks on other programs' notifications arrive
    // here as well. An id this client did not get from the server must lead to neither an intent
    // nor a background call.
    server.invokeAction(424242, QStringLiteral("default")); // another application's
    server.invokeAction(retry, QStringLiteral("default"));
    server.invokeAction(retry, QStringLiteral("retry"));
    // Waiting for the two intents is enough for the publish click too: it was sent before them on
    // the same connection, and signals from one sender arrive in order.
    ASSERT_TRUE(waitUntil([&] { return intents.size() >= 2; }));

    ASSERT_EQ(background.size(), 1);
    EXPECT_EQ(background[0].payload, QStringLiteral("publish:p1"));
    EXPECT_EQ(background[0].actionId, QStringLiteral("publish"));
    // The payload "retry:p2:acct:2" gives post "p2" and account "acct:2". The account id may
    // itself contain a colon, so what follows the post id must not be split further.
    EXPECT_EQ(intents,
        (QList<NotificationIntent> { OpenPostIntent { QStringLiteral("p2") },
            RetryTargetIntent { QStringLiteral("p2"), QStringLiteral("acct:2") } }));
}

TEST_F(DesktopNotifications, ANotificationThePersonPutAwayIsNotClosedAgain)
{
    waitForTask(
        service->show(QStringLiteral("Posted"), QString(), QStringLiteral("result:p1"), QStringLiteral("post:p1")));
    ASSERT_EQ(server.notified.size(), 1);
    server.dismiss(server.notified[0].id);
    // Without this wait the cancel below could run before the close signal has come back, and the
    // client would still take the notification to be on the screen.
    ASSERT_TRUE(waitUntil([&] { return closedSeen == 1; }));

    waitForTask(service->cancelPostNotifications(QStringLiteral("p1"), {}));
    // The close signal made the client forget the id, so the cancel has nothing to close, and the
    // next show of the same key asks for a new notification instead of replacing the old one.
    EXPECT_TRUE(server.closed.isEmpty());
    waitForTask(
        service->show(QStringLiteral("Posted"), QString(), QStringLiteral("result:p1"), QStringLiteral("post:p1")));
    EXPECT_EQ(server.notified[1].replacesId, 0u);
}

// ---- the desktop host's progress display ----

class HostPublishChannel : public ::testing::Test {
protected:
    struct AppCall {
        QString method;
        QVariant arguments;
    };

    void SetUp() override
    {
        if (!onBus())
            GTEST_SKIP() << "needs the private session bus";
        ASSERT_TRUE(server.start()) << "no private session bus";
        // The handler is a plain function that records the call at once and returns the task of a
        // separate coroutine. No coroutine frame then depends on the captures of the lambda, which
        // could be gone by the time it resumes.
        channel.setMethodCallHandler([this](const QString& method, const QVariant& arguments) -> QCoro::Task<QVariant> {
            calls.append({ method, arguments });
            return answer();
        });
    }
    static QCoro::Task<QVariant> answer() { co_return QVariant(); }

    // Waits for the channel's answer. A begin answers with a bool saying whether the host shows
    // the run; an update answers with an empty value.
    QVariant call(const char* method, const QVariantMap& arguments)
    {
        return waitForTask(channel.invokeMethod(QString::fromUtf8(method), arguments));
    }
    // Starts the run "p1" with two networks, whose names make up the first body line, "Posting to
    // Mastodon, Bluesky", and whose number gives the tray its "0/2".
    QVariant begin()
    {
        return call("begin",
            { { QStringLiteral("postId"), QStringLiteral("p1") },
                { QStringLiteral("title"), QStringLiteral("Spring sale") },
                { QStringLiteral("networks"),
                    QVariantList {
                        QVariantMap { { QStringLiteral("id"), QStringLiteral("a1") },
                            { QStringLiteral("name"), QStringLiteral("Mastodon") }, { QStringLiteral("bytes"), 10 } },
                        QVariantMap { { QStringLiteral("id"), QStringLiteral("a2") },
                            { QStringLiteral("name"), QStringLiteral("Bluesky") },
                            { QStringLiteral("bytes"), 0 } } } } });
    }
    // The keys of the publish surface's snapshot that the live activity reads, and some it does not.
    static QVariantMap snapshot(const QString& postId, int permille)
    {
        // A key that is present but null, as the application sends it when there is no such text.
        // With the failed label null, the content state checked below leaves that field out.
        const QVariant null = QVariant::fromValue(nullptr);
        return { { QStringLiteral("postId"), postId }, { QStringLiteral("phase"), QStringLiteral("posting") },
            { QStringLiteral("headline"), QStringLiteral("Posting to Mastodon") },
            { QStringLiteral("detail"), QStringLiteral("Mastodon") },
            { QStringLiteral("activityLabel"), QStringLiteral("Posting 1 of 2") },
            { QStringLiteral("activityShortLabel"), QStringLiteral("0/2") },
            { QStringLiteral("pausedLabel"), QStringLiteral("Paused. 0 of 2 posted. Open PELMORA to finish.") },
            { QStringLiteral("pausedShortLabel"), QStringLiteral("0/2") },
            { QStringLiteral("activityFailedLabel"), null }, { QStringLiteral("activityPaused"), false },
            { QStringLiteral("stageLabel"), QStringLiteral("Uploading the photo") },
            { QStringLiteral("currentNetwork"), QStringLiteral("Mastodon") },
            { QStringLiteral("systemSubtitle"), QStringLiteral("Uploading the photo") },
            { QStringLiteral("postPermille"), permille } };
    }
    // The tray callback keeps a reference to the given list, so the list must outlive the channel
    // built with these options. The long default for staleAfter keeps content from going out of
    // date during tests that are not about that.
    static host::PublishHostOptions options(
        QList<std::optional<host::TrayActivity>>& tray, std::chrono::milliseconds staleAfter = std::chrono::hours(1))
    {
        host::PublishHostOptions options;
        options.showInTray = [&tray](const std::optional<host::TrayActivity>& activity) { tray.append(activity); };
        // 2026-01-01 00:00:00.250 UTC.
        options.now = [] { return qint64(1767225600250); };
        options.staleAfter = staleAfter;
        return options;
    }
    bool appCalled(qsizetype count)
    {
        return waitUntil([&] { return calls.size() >= count; });
    }

    FakeNotificationServer server;
    std::shared_ptr<FreedesktopNotifications> client = std::make_shared<FreedesktopNotifications>();
    /// What the channel showed in the tray, in order; none: the tray without a run.
    QList<std::optional<host::TrayActivity>> tray;
    // Declared after the client and the tray list because its initialiser uses both, and destroyed
    // before them for the same reason.
    host::PublishHostChannel channel { client, options(tray) };
    QList<AppCall> calls;
};

// The server gives the begin an id, and the updates and the end are sent with that id as
// replacesId, so the person sees one notification change rather than a pile of them.
TEST_F(HostPublishChannel, ShowsTheRunAsOneNotificationUpdatedInPlace)
{
    EXPECT_EQ(begin(), QVariant(true));
    EXPECT_TRUE(channel.showsRun());
    ASSERT_EQ(server.notified.size(), 1);
    const auto begun = server.notified[0];
    EXPECT_EQ(begun.summary, QStringLiteral("Spring sale"));
    EXPECT_EQ(begun.body, QStringLiteral("Posting to Mastodon, Bluesky"));
    EXPECT_EQ(begun.actions, pairs({ "default", "Open", "cancel", "Cancel" }));
    // The "value" hint is the progress bar in percent, and an expire timeout of 0 asks the server
    // to keep the notification until it is closed.
    EXPECT_EQ(begun.hints.value(QStringLiteral("value")), QVariant(0));
    EXPECT_EQ(begun.appIcon, QStringLiteral("document-send"));
    EXPECT_EQ(begun.expireTimeout, 0);

    // The notification shows whole percent, cut off and not rounded: 457 permille becomes 45, and
    // so does 459 in the next call, which is why that one sends nothing.
    EXPECT_EQ(call("update", snapshot(QStringLiteral("p1"), 457)), QVariant());
    call("update", snapshot(QStringLiteral("p1"), 459)); // the same percentage: nothing new to show
    // An update for a post other than the running one is ignored: it adds no notification, and its
    // 900 does not show up in the content state below.
    call("update", snapshot(QStringLiteral("other"), 900));
    ASSERT_EQ(server.notified.size(), 2);
    const auto updated = server.notified[1];
    EXPECT_EQ(updated.replacesId, begun.id);
    // The activity's headline and stage line, not the window's own headline.
    EXPECT_EQ(updated.summary, QStringLiteral("Posting 1 of 2"));
    EXPECT_EQ(updated.body, QStringLiteral("Uploading the photo"));
    EXPECT_EQ(updated.hints.value(QStringLiteral("value")), QVariant(45));
    EXPECT_EQ(updated.appIcon, QStringLiteral("document-send"));
    ASSERT_TRUE(channel.contentState());
    // The state holds 459, from the update that sent no notification, so it follows the permille
    // exactly even where the bar does not move. updatedAt counts seconds from the start of 2001:
    // 1767225600.25 in Unix time less 978307200 is 788918400.25. The text is compared as a whole,
    // so the order of the fields matters too.
    EXPECT_EQ(channel.contentState()->toJson(),
        QByteArray(R"({"phase":"posting","label":"Posting 1 of 2","shortLabel":"0/2",)"
                   R"("pausedLabel":"Paused. 0 of 2 posted. Open PELMORA to finish.","pausedShortLabel":"0/2",)"
                   R"("stageLabel":"Uploading the photo","network":"Mastodon","permille":459,"paused":false,)"
                   R"("updatedAt":788918400.25})"));

    call("end",
        { { QStringLiteral("postId"), QStringLiteral("p1") },
            { QStringLiteral("summary"), QStringLiteral("Finished") } });
    EXPECT_FALSE(channel.showsRun());
    ASSERT_EQ(server.notified.size(), 3);
    EXPECT_EQ(server.notified[2].replacesId, begun.id);
    EXPECT_EQ(server.notified[2].body, QStringLiteral("Finished"));
    // The end replaces the same notification but drops the cancel button and the bar, since there
    // is nothing left to cancel or to measure.
    EXPECT_EQ(server.notified[2].actions, pairs({ "default", "Open" }));
    EXPECT_FALSE(server.notified[2].hints.contains(QStringLiteral("value")));
}

// The tray and the notification are separate displays of the same run: putting the notification
// away silences that one alone, and the tray goes on being updated.
TEST_F(HostPublishChannel, TheTrayFollowsTheRunFromBeginToEndEvenWithTheNotificationPutAway)
{
    ASSERT_EQ(begin(), QVariant(true));
    ASSERT_EQ(tray.size(), 1);
    ASSERT_TRUE(tray[0]);
    EXPECT_EQ(tray[0]->toolTip, QStringLiteral("PELMORA · 0/2\nSpring sale"));
    EXPECT_FALSE(tray[0]->overlay.isNull());

    int closedSeen = 0;
    QObject::connect(client.get(), &FreedesktopNotifications::notificationClosed, [&] { ++closedSeen; });
    server.dismiss(server.notified[0].id);
    // The client must have heard of the dismissal before the next update, or that update would
    // still be sent as a replacement and the size check below would fail.
    ASSERT_TRUE(waitUntil([&] { return closedSeen == 1; }));

    QVariantMap failed = snapshot(QStringLiteral("p1"), 600);
    failed.insert(QStringLiteral("activityLabel"), QStringLiteral("Posting 2 of 2"));
    failed.insert(QStringLiteral("activityShortLabel"), QStringLiteral("0/2"));
    failed.insert(QStringLiteral("activityFailedLabel"), QStringLiteral("1 failed"));
    call("update", failed);
    call("update", failed); // the same: the tray is not drawn again
    // The application takes the same run again: the activity goes on as it stands.
    EXPECT_EQ(begin(), QVariant(true));
    EXPECT_EQ(server.notified.size(), 1) << "put away, the notification stays away";
    // Two entries after a begin, two equal updates and a repeated begin: one from the first begin
    // and one from the first update. The tray callback is called when the activity changes, not
    // for every call.
    ASSERT_EQ(tray.size(), 2);
    ASSERT_TRUE(tray[1]);
    EXPECT_EQ(tray[1]->toolTip, QStringLiteral("PELMORA · 0/2\nPosting 2 of 2\nUploading the photo\n1 failed"));
    EXPECT_NE(tray[1]->overlay, tray[0]->overlay);

    call("end",
        { { QStringLiteral("postId"), QStringLiteral("p1") },
            { QStringLiteral("summary"), QStringLiteral("Posted to 1 of 2 networks. 1 failed.") } });
    ASSERT_EQ(tray.size(), 3);
    // An empty entry tells the tray to go back to its look without a run.
    EXPECT_FALSE(tray[2]) << "the activity ended";
    EXPECT_FALSE(channel.contentState());
}

// The calls overlap on purpose. The channel must remember that a begin is under way, so that the
// second begin does not ask for a notification of its own and the update waits for the id it has
// to replace.
TEST_F(HostPublishChannel, CallsThatComeWhileTheServerAnswersTheBeginReachTheOneNotification)
{
    const QVariantMap arguments { { QStringLiteral("postId"), QStringLiteral("p1") },
        { QStringLiteral("title"), QStringLiteral("Spring sale") } };
    // Not awaited: the second begin of the same run and an update come before the server has answered.
    auto first = channel.invokeMethod(QStringLiteral("begin"), arguments);
    auto again = channel.invokeMethod(QStringLiteral("begin"), arguments);
    auto updating = channel.invokeMethod(QStringLiteral("update"), snapshot(QStringLiteral("p1"), 500));
    EXPECT_TRUE(waitForTask(std::move(first)).toBool());
    EXPECT_TRUE(waitForTask(std::move(again)).toBool());
    waitForTask(std::move(updating));
    ASSERT_TRUE(waitUntil([&] { return server.notified.size() >= 2; }));
    // The wait above stops at two or more; this check is what rules out a third notification from
    // the repeated begin.
    EXPECT_EQ(server.notified.size(), 2);
    EXPECT_EQ(server.notified[0].replacesId, 0u);
    EXPECT_EQ(server.notified[1].replacesId, server.notified[0].id) << "the update replaces the one notification";
    EXPECT_EQ(server.notified[1].summary, QStringLiteral("Posting 1 of 2"));
    EXPECT_EQ(server.notified[1].hints.value(QStringLiteral("value")), QVariant(50));

    // A run that ends before its notification is up leaves only its end on the screen.
    const QVariantMap other { { QStringLiteral("postId"), QStringLiteral("p2") } };
    // The first run is ended before the next one begins, so that the second half starts with no
    // run shown.
    call("end",
        { { QStringLiteral("postId"), QStringLiteral("p1") },
            { QStringLiteral("summary"), QStringLiteral("Finished") } });
    auto beginning = channel.invokeMethod(QStringLiteral("begin"), other);
    auto ending = channel.invokeMethod(QStringLiteral("end"),
        QVariantMap { { QStringLiteral("postId"), QStringLiteral("p2") },
            { QStringLiteral("summary"), QStringLiteral("Cancelled") } });
    // The begin still answers true although the run was ended meanwhile. Its notification does
    // come up at the server and is then closed, which the single entry in server.closed shows.
    EXPECT_TRUE(waitForTask(std::move(beginning)).toBool());
    waitForTask(std::move(ending));
    ASSERT_TRUE(waitUntil([&] { return server.closed.size() == 1; }));
    // Found by its content rather than its position, since the end of either run adds
    // notifications as well. A begin without a title or networks has the summary "Posting" and an
    // empty body. The result is an iterator, hence the check against end() before it is used.
    const auto begunId = std::find_if(server.notified.begin(), server.notified.end(),
        [](const auto& n) { return n.body.isEmpty() && n.summary == u"Posting"; });
    ASSERT_NE(begunId, server.notified.end());
    EXPECT_EQ(server.closed, QList<uint> { begunId->id });
    EXPECT_FALSE(channel.showsRun());
    EXPECT_FALSE(tray.last());
}

TEST_F(HostPublishChannel, AnUpdateLeftUnreplacedGoesOutOfDateAndShowsThePausedLabels)
{
    // Every update goes out of date at once: the run's content is stale whenever the event loop turns.
    QList<std::optional<host::TrayActivity>> staleTray;
    // A second channel on the same client, with a list of its own. The fixture's channel takes no
    // run here, so what the server records comes from this one.
    host::PublishHostChannel staling(client, options(staleTray, std::chrono::milliseconds(0)));
    ASSERT_TRUE(waitForTask(staling.invokeMethod(QStringLiteral("begin"),
                                QVariantMap { { QStringLiteral("postId"), QStringLiteral("p1") },
                                    { QStringLiteral("title"), QStringLiteral("Spring sale") } }))
                    .toBool());
    const QString pausedText = QStringLiteral("Paused. 0 of 2 posted. Open PELMORA to finish.");
    // Gives the index of the first notification from the given position on that has this summary,
    // or -1. Searching by summary keeps the test independent of how many notifications are sent in
    // between.
    const auto shownAfter = [&](qsizetype from, const QString& summary) -> qsizetype {
        for (qsizetype i = from; i < server.notified.size(); ++i) {
            if (server.notified[i].summary == summary)
                return i;
        }
        return -1;
    };
    // Skips what was sent before the update, so that the match found below cannot be an earlier
    // one.
    const qsizetype before = server.notified.size();
    waitForTask(staling.invokeMethod(QStringLiteral("update"), snapshot(QStringLiteral("p1"), 457)));
    // The update shows first, current, and then goes out of date.
    const qsizetype current = shownAfter(before, QStringLiteral("Posting 1 of 2"));
    ASSERT_GE(current, before);
    qsizetype staleAt = -1;
    // The search result is kept in staleAt by the condition itself. Index 0 is the begin's
    // notification, so a match is at least 1, and -1 means it has not been sent yet.
    ASSERT_TRUE(waitUntil([&] { return (staleAt = shownAfter(current, pausedText)) > 0; }));
    const auto stale = server.notified[staleAt];
    EXPECT_EQ(stale.replacesId, server.notified[0].id);
    // Out of date, the run shows its paused label as the summary and gives up the stage line, the
    // bar and the sending icon, because none of these can be vouched for without fresh updates.
    EXPECT_EQ(stale.body, QString()) << "no stage line while out of date";
    EXPECT_FALSE(stale.hints.contains(QStringLiteral("value"))) << "no bar while out of date";
    EXPECT_EQ(stale.appIcon, QStringLiteral("media-playback-pause"));
    ASSERT_TRUE(waitUntil([&] { return !staleTray.isEmpty() && staleTray.last(); }));
    EXPECT_EQ(staleTray.last()->toolTip, QStringLiteral("PELMORA · 0/2\n") + pausedText);

    // A new update is current again.
    const qsizetype again = server.notified.size();
    waitForTask(staling.invokeMethod(QStringLiteral("update"), snapshot(QStringLiteral("p1"), 800)));
    ASSERT_GT(server.notified.size(), again);
    // Read at exactly the next index: the first thing sent after the update must be the current
    // content, even though it goes out of date again right away.
    EXPECT_EQ(server.notified[again].summary, QStringLiteral("Posting 1 of 2"));
    EXPECT_EQ(server.notified[again].hints.value(QStringLiteral("value")), QVariant(80));
    waitForTask(staling.invokeMethod(QStringLiteral("end"),
        QVariantMap { { QStringLiteral("postId"), QStringLiteral("p1") },
            { QStringLiteral("summary"), QStringLiteral("Finished") } }));
    // The run had gone out of date before it ended, and the end must still clear the tray rather
    // than leave the paused activity there.
    EXPECT_FALSE(staleTray.last()) << "the activity ended";
}

// Clicks arrive as signals and are waited for, whereas windowClosing() is a direct call whose
// message is recorded by the time it returns. This is why the third call is checked without a
// wait.
TEST_F(HostPublishChannel, CallsTheApplicationBackForCancelOpenAndAClosingWindow)
{
    channel.windowClosing(); // no run shown: the application hears nothing
    ASSERT_EQ(begin(), QVariant(true));
    const uint id = server.notified[0].id;
    server.invokeAction(id, QStringLiteral("cancel"));
    server.invokeAction(id, QStringLiteral("default"));
    ASSERT_TRUE(appCalled(2));
    channel.windowClosing();
    ASSERT_EQ(calls.size(), 3);

    const QVariant p1 = QVariantMap { { QStringLiteral("postId"), QStringLiteral("p1") } };
    EXPECT_EQ(calls[0].method, QStringLiteral("cancelRequested"));
    EXPECT_EQ(calls[0].arguments, p1);
    EXPECT_EQ(calls[1].method, QStringLiteral("openPost"));
    EXPECT_EQ(calls[1].arguments, p1);
    EXPECT_EQ(calls[2].method, QStringLiteral("windowClosing"));

    call("end",
        { { QStringLiteral("postId"), QStringLiteral("p1") },
            { QStringLiteral("summary"), QStringLiteral("Finished") } });
    channel.windowClosing();
    // The end replaced the notification in place, so the id from the begin is still the one on the
    // screen.
    server.invokeAction(id, QStringLiteral("default")); // the finished run's notification still opens the post
    ASSERT_TRUE(appCalled(4));
    // This also proves that the windowClosing() after the end was not passed on: it came before
    // the click, so it would have been the fourth call.
    EXPECT_EQ(calls[3].method, QStringLiteral("openPost"));
}

// Once the person has put the progress away, updates must not bring it back. The result is news,
// though, so the end is shown as a new notification with replacesId 0.
TEST_F(HostPublishChannel, AProgressNotificationPutAwayStaysAwayUntilTheEnd)
{
    ASSERT_EQ(begin(), QVariant(true));
    int closedSeen = 0;
    QObject::connect(client.get(), &FreedesktopNotifications::notificationClosed, [&] { ++closedSeen; });
    server.dismiss(server.notified[0].id);
    ASSERT_TRUE(waitUntil([&] { return closedSeen == 1; }));

    call("update", snapshot(QStringLiteral("p1"), 500));
    EXPECT_EQ(server.notified.size(), 1);
    call("end",
        { { QStringLiteral("postId"), QStringLiteral("p1") },
            { QStringLiteral("summary"), QStringLiteral("Finished") } });
    ASSERT_EQ(server.notified.size(), 2);
    EXPECT_EQ(server.notified[1].replacesId, 0u);
    EXPECT_EQ(server.notified[1].body, QStringLiteral("Finished"));
}

// Goes the whole way of a cancel: the button's signal from the server, through the host channel
// and the application's client of it, to a typed signal that names the post.
TEST_F(HostPublishChannel, TheApplicationsPublishHostHearsTheCancelButton)
{
    ChannelPublishHost app(&channel);
    QList<PublishHostSignal> received;
    QObject::connect(&app.signals(), &PublishHostSignals::received,
        [&](const PublishHostSignal& signal) { received.append(signal); });

    EXPECT_TRUE(waitForTask(app.begin({ { QStringLiteral("a1"), QStringLiteral("Mastodon"), 10 } },
        QStringLiteral("p1"), QStringLiteral("Spring sale"))));
    ASSERT_EQ(server.notified.size(), 1);
    server.invokeAction(server.notified[0].id, QStringLiteral("cancel"));
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QList<PublishHostSignal> { PublishHostCancelRequested { QStringLiteral("p1") } });
    // received was declared after app and is destroyed before it, so app is disposed of here,
    // while both still exist.
    app.dispose();
}

// ---- without a session bus ----

TEST(NoSessionBus, NotificationsStayOffAndTheHostTakesNoRun)
{
    // The reverse of the other guards: this case makes sense in the run marked "nobus", since with
    // a bus the reason for being unavailable would be a different one.
    if (onBus())
        GTEST_SKIP() << "runs without a session bus";
    NotificationService service(std::make_shared<DesktopNotificationFacility>());
    {
        // The capture lasts to the end of this block, so it has to stand before init(), which
        // prints the reason. Only the start of the line is checked, as the rest depends on the
        // cause.
        DebugConsoleCapture console;
        waitForTask(service.init());
        EXPECT_TRUE(console.printed(QStringLiteral("Notifications unavailable: ")));
    }
    EXPECT_FALSE(service.ready());

    host::PublishHostChannel channel(std::make_shared<FreedesktopNotifications>());
    // Without a server the begin answers false instead of failing, which tells the caller that
    // this host does not show the run.
    EXPECT_EQ(waitForTask(channel.invokeMethod(
                  QStringLiteral("begin"), QVariantMap { { QStringLiteral("postId"), QStringLiteral("p1") } })),
        QVariant(false));
    EXPECT_FALSE(channel.showsRun());
}

// ---- a session without a notification server ----

// A desktop without a notification server (or without a bus) is an ordinary case: asking for the server is
// answered with why there is none, not failed, and the application's notifications stay off on that answer.
TEST(NoNotificationServer, IsAnAnswerAndTheServerIsFoundOnceItRuns)
{
    const auto client = std::make_shared<FreedesktopNotifications>();
    const NotificationServerAnswer none = waitForTask(client->reachServer());
    EXPECT_FALSE(none.answered());
    EXPECT_TRUE(none.name.isEmpty());
    // With a bus the text ends with the bus's own error, so only its beginning can be compared.
    // Without one the whole sentence is fixed.
    EXPECT_TRUE(onBus()
            ? none.problem.startsWith(QStringLiteral("The notification server refused GetServerInformation: "))
            : none.problem == QStringLiteral("There is no session bus to reach the notification server."))
        << qPrintable(none.problem);

    DesktopNotificationFacility facility(client);
    // initialize() answers with the problem as text, and an empty answer means success. It is the
    // same text the client gave, so the reason reaches the caller unchanged.
    EXPECT_EQ(waitForTask(facility.initialize({}, {})), none.problem);
    if (!onBus())
        return;
    FakeNotificationServer server;
    ASSERT_TRUE(server.start());
    // Asked through the same client that was refused before: a failed attempt must not be
    // remembered, or a server started later would not be found.
    const NotificationServerAnswer found = waitForTask(client->reachServer());
    EXPECT_TRUE(found.answered());
    EXPECT_EQ(found.name, QStringLiteral("fake"));
    EXPECT_EQ(waitForTask(facility.initialize({}, {})), QString());
}

// ---- notification access ----

// The desktop needs no permission: the access is readable exactly while a notification server answers.
TEST(DesktopNotificationAccess, ReadableWhileAServerAnswersAndUnreadableWithoutOne)
{
    FreedesktopNotificationAccessPlatform platform;
    {
        DebugConsoleCapture console;
        const NotificationFacts facts = waitForTask(platform.read());
        // The kind of facts is asserted first because std::get throws when the variant holds
        // another one.
        ASSERT_TRUE(std::holds_alternative<NoPromptFacts>(facts));
        EXPECT_TRUE(std::get<NoPromptFacts>(facts).unreadable);
        EXPECT_TRUE(console.printed(QStringLiteral("Could not read notification access: ")));
    }
    EXPECT_FALSE(platform.opensSettings());
    if (!onBus())
        return;
    FakeNotificationServer server;
    ASSERT_TRUE(server.start());
    const NotificationFacts facts = waitForTask(platform.read());
    ASSERT_TRUE(std::holds_alternative<NoPromptFacts>(facts));
    EXPECT_FALSE(std::get<NoPromptFacts>(facts).unreadable);
    NotificationAccessView view;
    view.access = notificationAccessFrom(facts, false);
    view.known = true;
    // With access readable and nothing to permit, the settings row has no button to offer.
    EXPECT_EQ(notificationRowText(view, true, notificationOsName()).action, std::nullopt);
    EXPECT_TRUE(server.notified.isEmpty());
}

// A host channel that answers "read" with what the test gives, or fails.
class ScriptedChannel final : public HostChannel {
public:
    QVariant answer;
    bool fails = false;
    QStringList calls;
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant) override
    {
        calls.append(method);
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // surfaces where the task is awaited, as a failing host call would, not at the call
        // itself.
        if (fails)
            throw PelmoraException(QStringLiteral("MissingPluginException"));
        co_return answer;
    }
    void setMethodCallHandler(Handler) override { }
};

// Separates three outcomes that are easily mixed up: a map without a status is an answer and reads
// as "unknown", while an empty answer and a thrown error both leave the access unreadable.
TEST(HostNotificationAccess, TheHostsStatusIsReadAndAnyFailureReadsAsUnreadable)
{
    struct Case {
        const char* what;
        QVariant answer;
        bool fails;
        std::optional<QString> status; ///< none: unreadable
    };
    const QList<Case> cases = {
        { "a status", QVariantMap { { QStringLiteral("status"), QStringLiteral("provisional") } }, false,
            QStringLiteral("provisional") },
        { "a map without a status", QVariantMap {}, false, QStringLiteral("unknown") },
        { "no answer", QVariant(), false, std::nullopt },
        { "no such method", QVariant(), true, std::nullopt },
    };
    for (const Case& c : cases) {
        // Names the case in every failure message. An ASSERT that fails inside the loop ends the
        // whole test, so the cases after it are not run.
        SCOPED_TRACE(c.what);
        ScriptedChannel channel;
        channel.answer = c.answer;
        channel.fails = c.fails;
        ChannelNotificationAccessPlatform platform(&channel, nullptr);
        DebugConsoleCapture console;
        const NotificationFacts facts = waitForTask(platform.read());
        EXPECT_EQ(channel.calls, QStringList { QStringLiteral("read") });
        if (c.status) {
            ASSERT_TRUE(std::holds_alternative<DarwinNotificationFacts>(facts));
            EXPECT_EQ(std::get<DarwinNotificationFacts>(facts).status, *c.status);
        } else {
            ASSERT_TRUE(std::holds_alternative<NoPromptFacts>(facts));
            EXPECT_TRUE(std::get<NoPromptFacts>(facts).unreadable);
        }
        // Expected just in the case that throws. The empty answer is unreadable too, but there is
        // no exception whose text could be printed.
        EXPECT_EQ(
            console.printed(QStringLiteral("Could not read notification access: MissingPluginException")), c.fails);
        // Without the notification service nothing can be asked.
        EXPECT_FALSE(waitForTask(platform.request()));
    }
}

// The desktop host's own channel, read through the application's client of it: notifications are allowed
// exactly while the session has a notification server.
TEST(HostNotificationAccess, TheDesktopHostAnswersFromTheSessionsNotificationServer)
{
    host::NotificationAccessChannel channel;
    ChannelNotificationAccessPlatform platform(&channel, nullptr);
    // Reads the host again on each call, so the same expression can be compared before, during and
    // after the life of a server.
    const auto accessRead = [&platform] { return notificationAccessFrom(waitForTask(platform.read()), false); };
    EXPECT_EQ(accessRead(), NotificationAccess::blocked) << "no server: nothing could show";
    // The raw answer behind the line above: the host says "denied" when there is no server, and
    // the application turns that into blocked.
    EXPECT_EQ(waitForTask(channel.invokeMethod(QStringLiteral("read"), QVariant())),
        QVariant(QVariantMap { { QStringLiteral("status"), QStringLiteral("denied") } }));
    EXPECT_FALSE(platform.opensSettings()) << "a desktop has no settings page to open";
    if (!onBus())
        return;
    {
        // The inner block ends the server's life: its destructor gives the bus name back, so the
        // read after the block finds no server. The expected change to blocked shows that the
        // earlier "granted" is not kept.
        FakeNotificationServer server;
        ASSERT_TRUE(server.start());
        EXPECT_EQ(accessRead(), NotificationAccess::granted);
        EXPECT_TRUE(server.notified.isEmpty()) << "reading shows nothing";
    }
    EXPECT_EQ(accessRead(), NotificationAccess::blocked) << "the server went away";
}

} // namespace
} // namespace pelmora

#include "moc_fake_notification_server.cpp"
