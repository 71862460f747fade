// Sign-in warnings as local notifications: through the real notification service over a fake platform.
#include "state/signin/sign_in_notification_sink.h"

#include "adapters/adapter_registry.h"
#include "platform/notification_service.h"
#include "storage/account_repository.h"
#include "util/exceptions.h"

#include "state_fakes.h"
#include "test_adapter.h"
#include "virtual_time.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::VirtualTime;

// What the platform was asked to show and withdraw.
class SinkFacility final : public NotificationFacility {
public:
    // Requests and cancelled ids are kept in call order, so a test can count them and look at
    // their contents.
    QList<NotificationRequest> shownRequests;
    QList<int> cancelled;

    // The response handler is dropped, so no tap on a notification is ever reported back in these
    // tests.
    QCoro::Task<QString> initialize(QList<NotificationCategory>, ResponseHandler) override { co_return QString(); }
    QCoro::Task<void> show(NotificationRequest request) override
    {
        shownRequests.append(request);
        co_return;
    }
    QCoro::Task<void> cancel(int id) override
    {
        cancelled.append(id);
        co_return;
    }
    QCoro::Task<QList<ShownNotification>> shown() override { co_return QList<ShownNotification> {}; }
    QCoro::Task<std::optional<NotificationResponse>> launchResponse() override { co_return std::nullopt; }
    QCoro::Task<bool> requestPermission() override { co_return true; }
    QCoro::Task<void> openSettings() override { co_return; }
};

// A service whose count of waiting notifications breaks.
class BrokenCountNotifications final : public NotificationService {
public:
    // Only pendingCount() is replaced. The null facility is enough because the test asks this
    // service for nothing but the count.
    BrokenCountNotifications()
        : NotificationService(nullptr)
    { }
    QCoro::Task<int> pendingCount() override
    {
        // The co_return after the throw is never reached but makes this a coroutine. Without it
        // the exception would leave the plain call itself instead of surfacing when the task is
        // awaited.
        throw PelmoraException(QStringLiteral("The count broke."));
        co_return 0;
    }
};

struct SinkWorld {
    SinkWorld()
    {
        // Titles and bodies are compared word for word, and a date such as "9 Mar 2026" must not
        // follow the machine's language.
        QLocale::setDefault(QLocale::c());
        registry->register_(
            std::make_shared<testing::TestAdapter>(QStringLiteral("mastodon"), QStringLiteral("Mastodon")));
        ConnectedAccount known
            = testing::makeAccount(QStringLiteral("m1"), QStringLiteral("mastodon"), QStringLiteral("Ana"));
        known.handle = QStringLiteral("@ana@ex.social");
        // This network id is not registered, so the warning has to use the display name "Old
        // place". An id that is never stored, such as "removed", has no name at all.
        ConnectedAccount unlisted
            = testing::makeAccount(QStringLiteral("u1"), QStringLiteral("gone-network"), QStringLiteral("Old place"));
        time.run(accounts->upsert(known));
        time.run(accounts->upsert(unlisted));
        // The service must be initialised before anything is shown or scheduled. The last test
        // leaves this step out and gets a count of zero.
        time.run(notifications->init());
    }

    // A ladderDay of -1 marks a refusal and sets the time of the last failure; other values leave
    // it empty. The key depends on the account id alone, so two notices for one account share it.
    SignInWarningNotice notice(const QString& accountId, std::optional<DateTime> end, int ladderDay, DateTime at) const
    {
        auto status = std::make_shared<SignInStatus>();
        status->accountId = accountId;
        status->expiresAt = end;
        status->hasConnection = true;
        if (ladderDay == -1)
            status->lastAuthFailure = time.now();
        return SignInWarningNotice { status, at, ladderDay, QStringLiteral("signin:") + accountId };
    }

    // Members are built in this order: the time before the service that takes its clock and delay,
    // and the sink last because it is handed the service, the accounts and the registry.
    ScopedLocalZone zone { QTimeZone("Europe/Berlin") };
    VirtualTime time { DateTime::utc(2026, 3, 2, 9) };
    std::shared_ptr<SinkFacility> facility = std::make_shared<SinkFacility>();
    std::shared_ptr<NotificationService> notifications
        = std::make_shared<NotificationService>(facility, time.clock(), time.delay());
    std::shared_ptr<InMemoryAccountRepository> accounts = std::make_shared<InMemoryAccountRepository>();
    std::shared_ptr<AdapterRegistry> registry = std::make_shared<AdapterRegistry>();
    SignInNotificationSink sink { notifications, accounts, registry, time.clock() };
};

TEST(SignInNotificationSink, ShowsTheWarningOnTheSignInChannelNamedByNetworkThenAccountThenNeither)
{
    struct Case {
        const char* accountId;
        const char* title;
        const char* body;
    };
    const Case cases[] = {
        { "m1", "Mastodon refused the sign-in",
            "Mastodon (@ana@ex.social): reconnect it. Posts to it fail until you do." },
        // A network the registry does not know: the account's own name.
        { "u1", "Old place refused the sign-in", "Old place: reconnect it. Posts to it fail until you do." },
        { "removed", "A network refused the sign-in", "A network: reconnect it. Posts to it fail until you do." },
    };
    // Each case gets a world of its own, so exactly one request is expected every time.
    for (const Case& c : cases) {
        SinkWorld w;
        const SignInWarningNotice notice = w.notice(QString::fromUtf8(c.accountId), std::nullopt, -1, w.time.now());
        w.time.run(w.sink.show(notice));
        ASSERT_EQ(w.facility->shownRequests.size(), 1) << c.accountId;
        const NotificationRequest& shown = w.facility->shownRequests.first();
        EXPECT_EQ(shown.title, QString::fromUtf8(c.title)) << c.accountId;
        EXPECT_EQ(shown.body, QString::fromUtf8(c.body)) << c.accountId;
        EXPECT_EQ(shown.payload, QStringLiteral("signins")) << c.accountId;
        EXPECT_EQ(shown.channel, QStringLiteral("pelmora.signins")) << c.accountId;
        // The platform id comes from the notice's key, so a later cancel that knows only the key
        // can find the same notification.
        EXPECT_EQ(shown.id, notificationId(notice.key)) << c.accountId;
    }
}

TEST(SignInNotificationSink, ChannelIsNamedForThePerson)
{
    const SignInNotificationChannel channel = signInNotificationChannel();
    // This must equal the channel put on the requests, which the other tests compare with the same
    // text.
    EXPECT_EQ(channel.id, QStringLiteral("pelmora.signins"));
    EXPECT_EQ(channel.name, QStringLiteral("Sign-ins"));
    EXPECT_EQ(channel.description, QStringLiteral("When a sign-in is about to end and needs you"));
}

TEST(SignInNotificationSink, SchedulesAtTheNoticeTimeAndShowsAPastOneAtOnce)
{
    SinkWorld w;
    const DateTime end = DateTime::utc(2026, 3, 9, 11);
    // Due on 6 March for an end on 9 March, hence "in 3 days" in the title. The body gives the end
    // date instead.
    const SignInWarningNotice later = w.notice(QStringLiteral("m1"), end, 3, DateTime::utc(2026, 3, 6, 8));
    w.time.run(w.sink.schedule(later));
    EXPECT_TRUE(w.facility->shownRequests.isEmpty());

    // Due on 6 March, 08:00 UTC: not a second before.
    w.time.advance(std::chrono::hours(24 * 4 - 1) - 1s);
    testing::settle();
    EXPECT_TRUE(w.facility->shownRequests.isEmpty());
    w.time.advance(1s);
    testing::settle();
    ASSERT_EQ(w.facility->shownRequests.size(), 1);
    EXPECT_EQ(w.facility->shownRequests[0].title, QStringLiteral("Mastodon sign-in ends in 3 days"));
    EXPECT_EQ(w.facility->shownRequests[0].body,
        QStringLiteral("Mastodon (@ana@ex.social): it ends on 9 Mar 2026. Reconnect it before then."));
    EXPECT_EQ(w.facility->shownRequests[0].channel, QStringLiteral("pelmora.signins"));
    EXPECT_EQ(w.facility->shownRequests[0].payload, QStringLiteral("signins"));

    // One hour in the past, so schedule() must show it without any advance of the time. It is the
    // second request, after the one checked above.
    const SignInWarningNotice overdue
        = w.notice(QStringLiteral("m1"), end + std::chrono::hours(24 * 30), 14, w.time.now() - 1h);
    w.time.run(w.sink.schedule(overdue));
    EXPECT_EQ(w.facility->shownRequests.size(), 2);
    w.time.flush();
}

TEST(SignInNotificationSink, CancelWithdrawsAWaitingWarning)
{
    SinkWorld w;
    const SignInWarningNotice notice
        = w.notice(QStringLiteral("m1"), DateTime::utc(2026, 3, 9, 11), 1, DateTime::utc(2026, 3, 8, 8));
    w.time.run(w.sink.schedule(notice));
    // Cancelling before the due time must both reach the platform with the id made from the key
    // and stop the waiting show.
    w.time.run(w.sink.cancel(notice.key));
    EXPECT_EQ(w.facility->cancelled, QList<int> { notificationId(notice.key) });
    // Runs time past the due moment on 8 March; a wait that survived the cancel would show its
    // warning here.
    w.time.runOut();
    EXPECT_TRUE(w.facility->shownRequests.isEmpty());
}

TEST(SignInNotificationSink, OthersPendingCountsPostRemindersButNotSignInWarnings)
{
    SinkWorld w;
    const DateTime tomorrow = w.time.now() + std::chrono::hours(24);
    // The key starts with "due:" while the sink's own notices start with "signin:". All three
    // notifications fall due at the same moment, so only their kind can separate them in the
    // count.
    w.time.run(w.notifications->schedule(QStringLiteral("Due"), QStringLiteral("A post"), QStringLiteral("due:p1"),
        QStringLiteral("post:p1"), tomorrow, ScheduleOptions { .publishAction = true }));
    w.time.run(w.sink.schedule(w.notice(QStringLiteral("m1"), tomorrow + std::chrono::hours(24 * 3), 3, tomorrow)));
    w.time.run(w.sink.schedule(w.notice(QStringLiteral("u1"), tomorrow + std::chrono::hours(24 * 3), 3, tomorrow)));
    // Three are waiting and two of them are sign-in warnings, which leaves one.
    EXPECT_EQ(w.time.run(w.sink.othersPending()), 1);
    // Let the reminders come due, so that no wait outlives the test.
    w.time.runOut();
    EXPECT_EQ(w.facility->shownRequests.size(), 3);
    EXPECT_EQ(w.time.run(w.sink.othersPending()), 0);
}

TEST(SignInNotificationSink, OthersPendingIsZeroWithoutNotificationsOrWhenTheCountFails)
{
    VirtualTime time;
    const auto accounts = std::make_shared<InMemoryAccountRepository>();
    const auto registry = std::make_shared<AdapterRegistry>();
    // Never initialised: a device without local notifications.
    auto off = std::make_shared<NotificationService>(std::make_shared<SinkFacility>(), time.clock(), time.delay());
    // A reminder is scheduled all the same, so that the zero below comes from the service being
    // off and not from having had nothing to count.
    time.run(off->schedule(QStringLiteral("Due"), QStringLiteral("A post"), QStringLiteral("due:p1"),
        QStringLiteral("post:p1"), time.now() + 1h));
    SignInNotificationSink unavailable(off, accounts, registry, time.clock());
    EXPECT_EQ(time.run(unavailable.othersPending()), 0);

    SignInNotificationSink broken(std::make_shared<BrokenCountNotifications>(), accounts, registry, time.clock());
    // The exception from the count must not leave othersPending(); the caller gets zero, as it
    // does for a service that is off.
    EXPECT_EQ(time.run(broken.othersPending()), 0);
}

} // namespace
} // namespace pelmora
