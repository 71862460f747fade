// Notification access: reducing what the platform reports, the texts of the settings row, the banner and
// the hint line, the state holder over a platform of the test's own, and "Turn on".
#include "state/notification_access_notifier.h"

#include "wait_for.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;
using testing::drainEvents;
using testing::waitForTask;

// A platform that answers what the test sets and records what it was asked.
class ScriptedPlatform final : public NotificationAccessPlatform {
public:
    NotificationFacts facts = NoPromptFacts {};
    /// What the platform reports once the person answered the request.
    std::optional<NotificationFacts> afterRequest;
    bool grants = false;
    bool settingsPage = true;
    int reads = 0;
    int requests = 0;
    int settingsOpened = 0;
    int channelSettingsOpened = 0;

    QCoro::Task<NotificationFacts> read() override
    {
        ++reads;
        const NotificationFacts answer = facts;
        co_return answer;
    }
    QCoro::Task<bool> request() override
    {
        ++requests;
        if (afterRequest)
            facts = *afterRequest;
        co_return grants;
    }
    QCoro::Task<void> openSettings() override
    {
        ++settingsOpened;
        co_return;
    }
    QCoro::Task<void> openResultsChannelSettings() override
    {
        ++channelSettingsOpened;
        co_return;
    }
    bool opensSettings() const override { return settingsPage; }
};

const DateTime t0 = DateTime::utc(2026, 12, 1, 9, 0);

TEST(NotificationAccessTest, FactsReduceToOneState)
{
    struct Case {
        NotificationFacts facts;
        bool askedBefore;
        NotificationAccess access;
    };
    const QList<Case> cases = {
        { NoPromptFacts {}, false, NotificationAccess::notRequired },
        { NoPromptFacts { true }, true, NotificationAccess::notRequired },
        { DarwinNotificationFacts { u"notDetermined"_s }, false, NotificationAccess::notAsked },
        { DarwinNotificationFacts { u"authorized"_s }, false, NotificationAccess::granted },
        { DarwinNotificationFacts { u"ephemeral"_s }, false, NotificationAccess::granted },
        { DarwinNotificationFacts { u"provisional"_s }, false, NotificationAccess::quiet },
        { DarwinNotificationFacts { u"denied"_s }, false, NotificationAccess::blocked },
        { DarwinNotificationFacts { u"somethingNew"_s }, false, NotificationAccess::blocked },
        { DarwinNotificationFacts { u"unknown"_s }, false, NotificationAccess::blocked },
        { ChannelledPermissionFacts { 34, true, false, true }, false, NotificationAccess::granted },
        { ChannelledPermissionFacts { 32, false, true, false }, false, NotificationAccess::blocked },
        { ChannelledPermissionFacts { 33, false, true, false }, true, NotificationAccess::canAskAgain },
        { ChannelledPermissionFacts { 33, false, false, false }, true, NotificationAccess::askedUnclear },
        { ChannelledPermissionFacts { 33, false, false, false }, false, NotificationAccess::notAsked },
    };
    for (const Case& c : cases)
        EXPECT_EQ(notificationAccessFrom(c.facts, c.askedBefore), c.access)
            << notificationAccessName(c.access).toStdString() << " asked " << c.askedBefore;
}

TEST(NotificationAccessTest, EachStateHasItsActionAndSettingsRow)
{
    struct Case {
        NotificationAccess access;
        bool unreadable;
        bool resultsChannelOff;
        bool off;
        NotificationAccessAction action;
        QString title;
        QString text;
        std::optional<QString> button;
    };
    const QString later = u"Scheduled posts will not remind you at their time."_s;
    const QList<Case> cases = {
        { NotificationAccess::notRequired, true, false, false, NotificationAccessAction::none, u"Notifications"_s,
            u"PELMORA could not read this setting from Linux."_s, u"Open settings"_s },
        { NotificationAccess::notRequired, false, false, false, NotificationAccessAction::none, u"Notifications"_s,
            u"This computer shows them without asking. Hand-off networks always get a reminder when it is time to "
            "post."_s,
            std::nullopt },
        { NotificationAccess::granted, false, true, false, NotificationAccessAction::none, u"Publish results are off"_s,
            u"Notifications are on, but the Publish results channel is off in Linux settings."_s, u"Open settings"_s },
        { NotificationAccess::granted, false, false, false, NotificationAccessAction::none, u"Notifications are on"_s,
            u"A notification at the scheduled time lets you publish with one click."_s, u"Manage"_s },
        { NotificationAccess::quiet, false, false, true, NotificationAccessAction::explainThenAsk,
            u"Notifications are quiet"_s, u"They go to Notification Center without a sound or a banner. "_s + later,
            u"Turn on"_s },
        { NotificationAccess::notAsked, false, false, true, NotificationAccessAction::explainThenAsk,
            u"Notifications are off"_s, later, u"Turn on"_s },
        { NotificationAccess::canAskAgain, false, false, true, NotificationAccessAction::explainThenAsk,
            u"Notifications are off"_s, later, u"Turn on"_s },
        { NotificationAccess::askedUnclear, false, false, true, NotificationAccessAction::tryAsk,
            u"Notifications are off"_s, later, u"Turn on"_s },
        { NotificationAccess::blocked, false, false, true, NotificationAccessAction::openSettings,
            u"Linux is blocking notifications"_s, later, u"Open settings"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(notificationAccessName(c.access).toStdString());
        NotificationAccessView view;
        view.access = c.access;
        view.known = true;
        view.unreadable = c.unreadable;
        view.resultsChannelOff = c.resultsChannelOff;
        EXPECT_EQ(view.isOff(), c.off);
        EXPECT_EQ(view.needsAttention(), c.off || c.resultsChannelOff);
        EXPECT_EQ(primaryActionFor(c.access), c.action);
        const NotificationRowText row = notificationRowText(view, true, u"Linux"_s);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.text, c.text);
        EXPECT_EQ(row.action, c.button);
    }
    // Without the reminder wording the consequence speaks of results.
    NotificationAccessView off;
    off.access = NotificationAccess::notAsked;
    EXPECT_EQ(notificationRowText(off, false, u"iOS"_s).text,
        u"PELMORA cannot tell you how a post went while you are away."_s);
    off.access = NotificationAccess::granted;
    EXPECT_EQ(notificationRowText(off, false, u"iOS"_s).text, u"PELMORA tells you how each post went."_s);
}

TEST(NotificationAccessTest, TheBannerShowsWhileOffUntilClosedAndAgainAfterANewerResultOrChange)
{
    NotificationAccessView off;
    off.access = NotificationAccess::blocked;
    off.known = true;
    const DateTime closed = t0;
    const DateTime before = DateTime::utc(2026, 11, 30, 9, 0);
    const DateTime after = DateTime::utc(2026, 12, 1, 12, 0);
    struct Case {
        const char* what;
        NotificationAccessView view;
        std::optional<DateTime> closedAt;
        bool demo;
        std::optional<DateTime> newestChange;
        bool shown;
    };
    NotificationAccessView unknown = off;
    unknown.known = false;
    NotificationAccessView fine = off;
    fine.access = NotificationAccess::notRequired;
    fine.unreadable = true;
    NotificationAccessView channelOff = fine;
    channelOff.access = NotificationAccess::granted;
    channelOff.unreadable = false;
    channelOff.resultsChannelOff = true;
    NotificationAccessView resultLater = off;
    resultLater.lastResultAt = after;
    NotificationAccessView resultEarlier = off;
    resultEarlier.lastResultAt = before;
    const QList<Case> cases = {
        { "never closed", off, std::nullopt, false, std::nullopt, true },
        { "demo", off, std::nullopt, true, std::nullopt, false },
        { "not read yet", unknown, std::nullopt, false, std::nullopt, false },
        { "no permission needed, even unreadable", fine, std::nullopt, false, std::nullopt, false },
        { "results channel off", channelOff, std::nullopt, false, std::nullopt, true },
        { "closed, nothing since", resultEarlier, closed, false, before, false },
        { "closed, a result since", resultLater, closed, false, std::nullopt, true },
        { "closed, a scheduled post changed since", off, closed, false, after, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(notificationBannerVisible(c.view, c.closedAt, c.demo, c.newestChange), c.shown) << c.what;

    const NotificationBannerText warning = notificationBannerText(off, true);
    EXPECT_EQ(warning.action, u"Open settings"_s);
    EXPECT_EQ(warning.text, u"Scheduled posts will not remind you. Turn on notifications."_s);
    EXPECT_TRUE(warning.warning);
    NotificationAccessView notAsked = off;
    notAsked.access = NotificationAccess::notAsked;
    const NotificationBannerText plain = notificationBannerText(notAsked, false);
    EXPECT_EQ(plain.action, u"Turn on"_s);
    EXPECT_FALSE(plain.warning);
    EXPECT_EQ(
        notificationBannerText(channelOff, true).text, u"Publish results notifications are off in Android settings."_s);
}

TEST(NotificationAccessTest, TheHintLineShowsOnceWhereItClaimedTheHintAndAlwaysWhenBlocked)
{
    AppSettings settings;
    NotificationAccessView notAsked;
    notAsked.access = NotificationAccess::notAsked;
    notAsked.known = true;
    EXPECT_TRUE(notificationHintClaims(notAsked, false, settings));
    EXPECT_FALSE(notificationHintClaims(notAsked, true, settings));
    AppSettings shownOnce = settings;
    shownOnce.notificationHintShownAt = t0;
    EXPECT_FALSE(notificationHintClaims(notAsked, false, shownOnce));
    NotificationAccessView blocked = notAsked;
    blocked.access = NotificationAccess::blocked;
    EXPECT_FALSE(notificationHintClaims(blocked, false, settings));

    struct Case {
        NotificationAccessView view;
        bool forSchedule;
        bool claimed;
        std::optional<QString> text;
        QString action;
    };
    NotificationAccessView desktop;
    desktop.known = true;
    const QList<Case> cases = {
        { notAsked, true, true, u"A notification lets you post at this time."_s, u"Turn on"_s },
        { notAsked, false, true, u"A notification can tell you how this goes."_s, u"Turn on"_s },
        { notAsked, true, false, std::nullopt, {} },
        { blocked, true, false, u"No reminder will appear at this time."_s, u"Open settings"_s },
        { blocked, false, false, std::nullopt, {} },
        { blocked, false, true, u"A notification can tell you how this goes."_s, u"Turn on"_s },
        { desktop, true, true, std::nullopt, {} },
    };
    for (const Case& c : cases) {
        const std::optional<NotificationHint> hint = notificationHintFor(c.view, c.forSchedule, c.claimed);
        SCOPED_TRACE(notificationAccessName(c.view.access).toStdString());
        ASSERT_EQ(hint.has_value(), c.text.has_value()) << c.forSchedule << c.claimed;
        if (hint) {
            EXPECT_EQ(hint->text, *c.text);
            EXPECT_EQ(hint->action, c.action);
        }
    }
}

// The holder over a scripted platform, with the settings in a variable of the test.
class NotificationHolderTest : public ::testing::Test {
protected:
    std::unique_ptr<NotificationAccessNotifier> make(bool demo = false)
    {
        NotificationAccessSetup setup;
        setup.platform = platform;
        setup.demo = demo;
        setup.settings = [this] { return settings; };
        setup.update = [this](std::function<AppSettings(const AppSettings&)> change) -> QCoro::Task<void> {
            settings = change(settings);
            co_return;
        };
        setup.clock = [this] { return now; };
        setup.lastResultAt = [this]() -> QCoro::Task<std::optional<DateTime>> { co_return lastResult; };
        return std::make_unique<NotificationAccessNotifier>(std::move(setup));
    }

    std::shared_ptr<ScriptedPlatform> platform = std::make_shared<ScriptedPlatform>();
    AppSettings settings;
    DateTime now = t0;
    std::optional<DateTime> lastResult;
};

TEST_F(NotificationHolderTest, ItReadsThePlatformOnceMadeButNeverInTheDemo)
{
    platform->facts = DarwinNotificationFacts { u"provisional"_s };
    lastResult = DateTime::utc(2026, 11, 30);
    auto holder = make();
    EXPECT_FALSE(holder->view().known);
    EXPECT_EQ(holder->view().access, NotificationAccess::notRequired);
    ASSERT_TRUE(testing::waitUntil([&] { return holder->view().known; }));
    EXPECT_EQ(holder->view().access, NotificationAccess::quiet);
    EXPECT_EQ(holder->view().lastResultAt, lastResult);

    auto demo = make(true);
    const int reads = platform->reads;
    EXPECT_TRUE(demo->view().known);
    drainEvents();
    waitForTask(demo->refresh());
    EXPECT_EQ(platform->reads, reads);
    EXPECT_EQ(demo->view().access, NotificationAccess::notRequired);
}

TEST_F(NotificationHolderTest, AskingRecordsTheTimeEvenWhenDeclinedSoALaterReadIsUnclear)
{
    platform->facts = ChannelledPermissionFacts { 34, false, false, false };
    auto holder = make();
    waitForTask(holder->refresh());
    EXPECT_EQ(holder->view().access, NotificationAccess::notAsked);
    EXPECT_FALSE(waitForTask(holder->ask()));
    EXPECT_EQ(settings.notificationOsAskedAt, t0);
    EXPECT_EQ(platform->requests, 1);
    EXPECT_EQ(holder->view().access, NotificationAccess::askedUnclear);
}

TEST_F(NotificationHolderTest, TurningOnOpensSettingsWhereTheyAreTheWayAndElseAsks)
{
    struct Case {
        const char* what;
        NotificationFacts before;
        std::optional<NotificationFacts> after;
        bool grants;
        bool askedBefore;
        int requests;
        int settingsOpened;
        int channelSettingsOpened;
        std::optional<QString> toast;
        bool toastOpensSettings;
    };
    const QString stillOff = u"Notifications are still off. If Linux did not ask, turn them on in its settings."_s;
    const QList<Case> cases = {
        { "no permission needed", NoPromptFacts {}, std::nullopt, true, false, 0, 0, 0, std::nullopt, false },
        { "unreadable", NoPromptFacts { true }, std::nullopt, true, false, 0, 1, 0, std::nullopt, false },
        { "granted", DarwinNotificationFacts { u"authorized"_s }, std::nullopt, true, false, 0, 1, 0, std::nullopt,
            false },
        { "blocked", DarwinNotificationFacts { u"denied"_s }, std::nullopt, true, false, 0, 1, 0, std::nullopt, false },
        { "results channel off", ChannelledPermissionFacts { 34, true, false, true }, std::nullopt, true, false, 0, 0,
            1, std::nullopt, false },
        { "allowed", DarwinNotificationFacts { u"notDetermined"_s }, DarwinNotificationFacts { u"authorized"_s }, true,
            false, 1, 0, 0, u"Notifications are on"_s, false },
        { "declined, may ask again", ChannelledPermissionFacts { 34, false, false, false },
            ChannelledPermissionFacts { 34, false, true, false }, false, false, 1, 0, 0,
            u"Posting still works. Open Activity to see how it went."_s, false },
        { "declined, now blocked", DarwinNotificationFacts { u"notDetermined"_s },
            DarwinNotificationFacts { u"denied"_s }, false, false, 1, 0, 0, stillOff, true },
        { "asked before, still unclear", ChannelledPermissionFacts { 34, false, false, false }, std::nullopt, false,
            true, 1, 0, 0, stillOff, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform = std::make_shared<ScriptedPlatform>();
        platform->facts = c.before;
        platform->afterRequest = c.after;
        platform->grants = c.grants;
        settings = AppSettings();
        if (c.askedBefore)
            settings.notificationOsAskedAt = DateTime::utc(2026, 11, 1);
        auto holder = make();
        waitForTask(holder->refresh());
        const std::optional<TurnOnNotice> notice = waitForTask(turnOnNotifications(holder.get()));
        EXPECT_EQ(platform->requests, c.requests);
        EXPECT_EQ(platform->settingsOpened, c.settingsOpened);
        EXPECT_EQ(platform->channelSettingsOpened, c.channelSettingsOpened);
        ASSERT_EQ(notice.has_value(), c.toast.has_value());
        if (notice) {
            EXPECT_EQ(notice->message, *c.toast);
            EXPECT_EQ(notice->openSettingsAction, c.toastOpensSettings);
        }
    }
}

} // namespace
} // namespace pelmora
