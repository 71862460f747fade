// What the shell's update and notifications banners show, decided without a window.
#include "state/update_check_notifier.h"
#include "ui/shell/notifications_banner.h"
#include "ui/shell/update_banner.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace Qt::StringLiterals;

// Sets just the three fields the banner cases vary; the defaults give an ordinary release without
// notes, so a case names only what matters to it.
LatestRelease release(const QString& version, bool critical = false, const QString& notes = {})
{
    LatestRelease found;
    found.version = version;
    found.critical = critical;
    found.notes = notes;
    return found;
}

// One row of the banner table. The title doubles as the expected visibility, so a hidden banner
// must also come back with an empty title.
struct UpdateCase {
    const char* name;
    std::optional<LatestRelease> release;
    std::optional<QString> dismissed;
    bool hiddenThisRun;
    bool demo;
    /// The title; empty: no banner.
    QString title;
};

TEST(UpdateBanner, ShowsANewerReleaseUnlessHiddenOrInTheDemo)
{
    // There are two ways to hide a release, and they differ in strength. With 1.5.0 dismissed, an
    // ordinary 1.5.0 stays hidden and 1.6.0 shows again, while a critical 1.5.0 shows all the
    // same. Hiding for this run silences even a critical one.
    const UpdateCase cases[] = {
        { "nothing known", std::nullopt, std::nullopt, false, false, {} },
        { "this very version", release(u"1.4.4"_s), std::nullopt, false, false, {} },
        { "a missing part counts as 0", release(u"1.4.4.0"_s), std::nullopt, false, false, {} },
        { "an older one", release(u"1.3.9"_s), std::nullopt, false, false, {} },
        { "a build suffix is newer", release(u"1.5.0+7"_s), std::nullopt, false, false,
            u"PELMORA 1.5.0+7 is available"_s },
        { "dismissed for its version", release(u"1.5.0"_s), u"1.5.0"_s, false, false, {} },
        { "an older version was dismissed", release(u"1.6.0"_s), u"1.5.0"_s, false, false,
            u"PELMORA 1.6.0 is available"_s },
        { "critical despite its dismissed version", release(u"1.5.0"_s, true), u"1.5.0"_s, false, false,
            u"Important update: PELMORA 1.5.0 fixes a serious problem"_s },
        { "critical hidden for this run", release(u"1.5.0"_s, true), std::nullopt, true, false, {} },
        { "demo", release(u"1.5.0"_s, true), std::nullopt, false, true, {} },
    };
    for (const UpdateCase& c : cases) {
        // Status and settings are made anew for each row, so a dismissal or a hidden flag cannot
        // leak into the next case.
        UpdateCheckStatus status;
        status.release = c.release;
        status.hiddenThisRun = c.hiddenThisRun;
        AppSettings settings;
        settings.updateDismissedVersion = c.dismissed;
        const UpdateBannerView view = updateBannerView(status, settings, c.demo);
        EXPECT_EQ(view.shown, !c.title.isEmpty()) << c.name;
        EXPECT_EQ(view.title, c.title) << c.name;
    }
}

// The tooltip has to match what closing does: an ordinary release is remembered by its version in
// the settings, a critical one is hidden only for the current run and so returns at the next
// start.
TEST(UpdateBanner, CriticalReleasesSayWhenTheyComeBackAndNotesAreOptional)
{
    UpdateCheckStatus status;
    status.release = release(u"1.5.0"_s, false, u"Faster uploads"_s);
    UpdateBannerView view = updateBannerView(status, AppSettings(), false);
    EXPECT_FALSE(view.critical);
    EXPECT_EQ(view.closeTooltip, u"Hide for this version"_s);
    EXPECT_EQ(view.notes, u"Faster uploads"_s);
    EXPECT_EQ(view.notesTitle, u"PELMORA 1.5.0"_s);

    // Notes of two spaces and a line break count as no notes. The comparison with QString() below
    // also accepts an empty string that is not null, since Qt treats the two as equal.
    status.release = release(u"1.5.0"_s, true, u"  \n"_s);
    view = updateBannerView(status, AppSettings(), false);
    EXPECT_TRUE(view.critical);
    EXPECT_EQ(view.closeTooltip, u"Hide until the next start"_s);
    EXPECT_EQ(view.notes, QString()) << "blank notes bring no notes line and no Notes button";
}

TEST(UpdateBanner, TheFirstStartQuestionNamesTheFeedsHostTwice)
{
    const QStringList paragraphs = updateQuestionParagraphs(u"updates.example"_s);
    // Must be an ASSERT: the lines below index the list up to 2 and would read past its end if a
    // paragraph were missing.
    ASSERT_EQ(paragraphs.size(), 3);
    EXPECT_EQ(paragraphs[0], u"PELMORA can look for a newer version once a day, at a random time while it runs."_s);
    EXPECT_TRUE(paragraphs[1].startsWith(u"PELMORA downloads one small file from updates.example (latest.json)"_s));
    EXPECT_TRUE(paragraphs[1].contains(u"it shows updates.example your IP address."_s));
    EXPECT_EQ(paragraphs[2], u"You can change this any time in Settings > Updates."_s);
}

// Builds a scheduled post with one target per status. Account ids come from the list's size before
// each append, so two statuses give the accounts a0 and a1, and no two targets of a post share an
// id. The post's own status is always scheduled, which leaves the targets as the thing under test.
PostPtr scheduledWith(std::initializer_list<TargetStatus> statuses, DateTime updatedAt)
{
    Post post;
    post.id = u"p"_s;
    post.status = PostStatus::scheduled;
    post.updatedAt = updatedAt;
    for (const TargetStatus status : statuses) {
        PostTarget target;
        target.accountId = u"a"_s + QString::number(post.targets.size());
        target.status = status;
        post.targets.append(target);
    }
    return std::make_shared<const Post>(post);
}

// Pins down which target statuses still need this device. Cancelled counts as waiting, failed does
// not. A new TargetStatus needs a row here, as nothing makes the table complete by itself.
TEST(NotificationsBanner, ScheduledPostsDependOnThisDeviceWhileATargetStillWaits)
{
    const DateTime early = DateTime::utc(2026, 12, 1);
    const DateTime late = DateTime::utc(2026, 12, 5);
    const struct {
        TargetStatus status;
        bool dependent;
    } cases[] = {
        { TargetStatus::pending, true },
        { TargetStatus::publishing, true },
        { TargetStatus::awaitingHandoff, true },
        { TargetStatus::cancelled, true },
        { TargetStatus::published, false },
        { TargetStatus::handedOff, false },
        { TargetStatus::skipped, false },
        { TargetStatus::heldByPlatform, false },
        { TargetStatus::failed, false },
    };
    for (const auto& c : cases) {
        // A single post with a single target, so the result can come from no other status than the
        // one in the row.
        const DeviceDependentSchedules found = deviceDependentSchedules({ scheduledWith({ c.status }, early) });
        EXPECT_EQ(found.any, c.dependent) << static_cast<int>(c.status);
        EXPECT_EQ(found.newestChange.has_value(), c.dependent) << static_cast<int>(c.status);
    }
    // Only the posts that depend on this device give the newest change.
    const DeviceDependentSchedules mixed = deviceDependentSchedules({ scheduledWith({ TargetStatus::pending }, early),
        scheduledWith({ TargetStatus::heldByPlatform, TargetStatus::published }, late),
        scheduledWith({ TargetStatus::heldByPlatform, TargetStatus::pending }, early + std::chrono::hours(1)) });
    // The second post has the latest change, 5 December, but both its targets are out of this
    // device's hands, so it is passed over. The third counts although one of its two targets is
    // held by the platform: one waiting target is enough. The newest change is therefore 1
    // December, 01:00.
    EXPECT_TRUE(mixed.any);
    EXPECT_EQ(mixed.newestChange, early + std::chrono::hours(1));
}

// Marks the access as known, because the banner stays hidden until the access has been read; a
// view left unknown would make the rows that expect a banner fail for the wrong reason.
NotificationAccessView accessOf(NotificationAccess access, bool resultsChannelOff = false)
{
    NotificationAccessView view;
    view.access = access;
    view.known = true;
    view.resultsChannelOff = resultsChannelOff;
    return view;
}

// A waiting post changes the wording to the reminder text and raises the danger flag, but only
// when the access itself is the trouble. In the last row a post waits too, yet the switched-off
// results channel decides the text and the flag stays false.
TEST(NotificationsBanner, TextAndButtonFollowTheAccessAndWhatThePlatformCanOpen)
{
    const QString away = u"Notifications are off, so PELMORA cannot tell you how a post went while you are away."_s;
    const QString reminders = u"Scheduled posts will not remind you. Turn on notifications."_s;
    const struct {
        const char* name;
        NotificationAccessView access;
        bool opensSettings;
        bool dependentSchedule;
        bool shown;
        QString text;
        // Empty when pressing could achieve nothing, as for blocked notifications on a platform
        // that has no settings page to open.
        QString action;
        bool danger;
    } cases[] = {
        { "no permission needed", accessOf(NotificationAccess::notRequired), false, true, false, {}, {}, false },
        { "granted", accessOf(NotificationAccess::granted), true, true, false, {}, {}, false },
        { "not asked", accessOf(NotificationAccess::notAsked), false, false, true, away, u"Turn on"_s, false },
        { "not asked, a post waits", accessOf(NotificationAccess::notAsked), false, true, true, reminders, u"Turn on"_s,
            true },
        { "quiet", accessOf(NotificationAccess::quiet), true, false, true, away, u"Turn on"_s, false },
        { "blocked with a settings page", accessOf(NotificationAccess::blocked), true, false, true, away,
            u"Open settings"_s, false },
        { "blocked without a settings page", accessOf(NotificationAccess::blocked), false, false, true, away, {},
            false },
        { "results channel off", accessOf(NotificationAccess::granted, true), true, true, true,
            u"Publish results notifications are off in Android settings."_s, u"Open settings"_s, false },
    };
    for (const auto& c : cases) {
        // The newest change can stay unset here: these rows pass no closing time, so there is
        // nothing to compare it with.
        DeviceDependentSchedules schedules;
        schedules.any = c.dependentSchedule;
        const NotificationsBannerView view
            = notificationsBannerView(c.access, c.opensSettings, std::nullopt, false, schedules);
        EXPECT_EQ(view.shown, c.shown) << c.name;
        EXPECT_EQ(view.text, c.text) << c.name;
        EXPECT_EQ(view.action, c.action) << c.name;
        EXPECT_EQ(view.danger, c.danger) << c.name;
    }
}

// The comparison is strict. With the banner closed at 12:00, a result or a schedule change at
// 12:01 brings it back, one at 11:59 does not, and neither does one at exactly 12:00.
TEST(NotificationsBanner, AClosedBannerWaitsForSomethingNewerThanItsClosing)
{
    const DateTime closed = DateTime::utc(2026, 12, 3, 12, 0, 0);
    const DateTime before = closed - std::chrono::minutes(1);
    const DateTime after = closed + std::chrono::minutes(1);
    const struct {
        const char* name;
        std::optional<DateTime> closedAt;
        std::optional<DateTime> lastResult;
        std::optional<DateTime> newestSchedule;
        bool demo;
        bool known;
        bool shown;
    } cases[] = {
        { "never closed", std::nullopt, std::nullopt, std::nullopt, false, true, true },
        { "closed, nothing since", closed, before, before, false, true, false },
        { "a result came after", closed, after, before, false, true, true },
        { "a scheduled post changed after", closed, before, after, false, true, true },
        { "at the very time of closing", closed, closed, closed, false, true, false },
        { "demo", std::nullopt, std::nullopt, std::nullopt, true, true, false },
        { "access not read yet", std::nullopt, std::nullopt, std::nullopt, false, false, false },
    };
    for (const auto& c : cases) {
        NotificationAccessView access = accessOf(NotificationAccess::notAsked);
        // Overrides the true that accessOf sets, for the row where the access has not been read
        // yet.
        access.known = c.known;
        access.lastResultAt = c.lastResult;
        DeviceDependentSchedules schedules;
        // Keeps the pair consistent, as deviceDependentSchedules does: a newest change exists
        // exactly when some post depends on this device.
        schedules.any = c.newestSchedule.has_value();
        schedules.newestChange = c.newestSchedule;
        // The access is notAsked in each row, which by itself would show the banner, so a hidden
        // one is due to the closing time, the demo or the unread access.
        EXPECT_EQ(notificationsBannerView(access, true, c.closedAt, c.demo, schedules).shown, c.shown) << c.name;
    }
}

// Where the app can still ask, pressing acts without a settings page. Blocked access and a
// switched-off results channel can only be changed in the system's settings, so they act only if
// that page opens. Where no permission is required there is nothing to turn on, settings page or
// not.
TEST(NotificationsOffPill, PressingDoesSomethingOnlyWhereThePlatformCanAct)
{
    const struct {
        NotificationAccessView access;
        bool opensSettings;
        bool acts;
    } cases[] = {
        { accessOf(NotificationAccess::notAsked), false, true },
        { accessOf(NotificationAccess::canAskAgain), false, true },
        { accessOf(NotificationAccess::askedUnclear), false, true },
        { accessOf(NotificationAccess::blocked), false, false },
        { accessOf(NotificationAccess::blocked), true, true },
        { accessOf(NotificationAccess::granted, true), false, false },
        { accessOf(NotificationAccess::granted, true), true, true },
        { accessOf(NotificationAccess::notRequired), true, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(notificationsCanBeTurnedOnHere(c.access, c.opensSettings), c.acts)
            << notificationAccessName(c.access.access).toStdString() << " " << c.opensSettings;
}

} // namespace
} // namespace pelmora
