// Pictures of the compose screen for a person to look at: the schedule sheet (its notes, the random time,
// the range, date and time pickers), the publishing order and publish progress sheets, the compact account
// picker and a post with thread parts. Not a test: it asserts only
// that each picture could be taken. tools/compose_pictures/run runs it with the folder the pictures go to.
#include "main_window_fixture.h"

#include "state/account_store.h"
#include "state/composer/composer_notifier.h"
#include "storage/account_repository.h"
#include "theme/pm_theme_state.h"
#include "ui/compose/account_grid_section.h"
#include "ui/compose/schedule_sheet_state.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDate>
#include <QDir>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pelmora {
namespace {

using testing::MainWindowTest;

// Common ground of the picture tests. They open the compose screen, bring it into a state either
// by clicking items found by object name or by calling the state objects directly, wait until the
// result is shown and then save the window.
class ComposePictures : public MainWindowTest {
protected:
    void SetUp() override
    {
        // Checked before the base SetUp, so a run without a folder fails with this message and
        // GoogleTest skips the test body.
        folder = qEnvironmentVariable("PELMORA_SCREENSHOTS");
        ASSERT_FALSE(folder.isEmpty()) << "PELMORA_SCREENSHOTS names no folder (tools/compose_pictures/run sets it)";
        ASSERT_TRUE(QDir().mkpath(folder));
        MainWindowTest::SetUp();
        // The fades end at once, so that each picture shows where a change ends.
        PmThemeState::instance()->setPlatformReduceMotion(true);
    }
    void TearDown() override
    {
        // The theme state is one shared instance, so the setting would otherwise carry over to
        // later tests in the same process.
        PmThemeState::instance()->setPlatformReduceMotion(false);
        MainWindowTest::TearDown();
    }

    // Pending events are handled first, so the grab shows the effect of the calls just made. A
    // failed save is only an EXPECT: it is reported and the remaining pictures are still taken.
    // The suffix in `name` selects the image format.
    void shoot(const QString& name)
    {
        testing::drainEvents();
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(name))) << name.toStdString();
    }
    // Clicks the centre of a shown item, converted from the item's own coordinates to the scene's:
    // an unscaled 100 by 40 item at (20, 300) is hit at (70, 320). A failed ASSERT leaves this
    // method only, and the calling test goes on.
    void click(const QString& name)
    {
        QQuickItem* item = shownItem(window->contentItem(), name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // Waits for the editor because the tests go on to use the opened workspace's composer and the
    // items of this screen.
    void openCompose(int width)
    {
        open(width, 800);
        ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
    }
    /// The compose screen at that width, with the text typed and the first three accounts chosen.
    void writeForThree(int width, const QString& text)
    {
        openCompose(width);
        window->resize(width, 800);
        // A resize may take effect later than the call, so the width is awaited before the post is
        // written.
        ASSERT_TRUE(testing::waitUntil([&] { return window->width() == width; }));
        ComposerNotifier* composer = testing::openedWorkspace().composer;
        composer->setText(text);
        QStringList some;
        for (const ConnectedAccount& a : testing::openedWorkspace().accounts->accounts())
            some.append(a.id);
        // mid() returns what there is when the workspace has fewer than three accounts.
        composer->selectAccounts(some.mid(0, 3));
        testing::drainEvents();
    }
    /// The state of the open schedule sheet, reached through its content (the sheet itself is a popup).
    ScheduleSheetState* openScheduleState() const
    {
        // Gives null while the sheet's content is not there or carries no such state, so callers
        // poll it inside waitUntil() instead of asking once.
        QQuickItem* content = find(QStringLiteral("schedule-content"));
        return content ? qobject_cast<ScheduleSheetState*>(content->property("sheetState").value<QObject*>()) : nullptr;
    }
    // Accepts null and passes it on, so the result of find() can go in unchecked while the section
    // is still being built.
    static AccountGridSectionState* compactGridOf(QQuickItem* section)
    {
        return section ? qobject_cast<AccountGridSectionState*>(section->property("sectionState").value<QObject*>())
                       : nullptr;
    }

    QString folder;
};

// Both pictures come from one open sheet: the window is narrowed from 1280 to 400 while the sheet
// stays up.
TEST_F(ComposePictures, ScheduleNotes)
{
    openCompose(1280);
    ComposerNotifier* composer = testing::openedWorkspace().composer;
    composer->setText(QStringLiteral("Hello"));
    QStringList all;
    for (const ConnectedAccount& a : testing::openedWorkspace().accounts->accounts())
        all.append(a.id);
    composer->selectAccounts(all);
    testing::drainEvents();
    click(QStringLiteral("compose-schedule"));
    ASSERT_TRUE(testing::waitUntil([&] { return shownItem(window->contentItem(), QStringLiteral("schedule-notes")); }));
    QQuickItem* notes = find(QStringLiteral("schedule-notes"));
    // The item can exist before it has been laid out; scrolling to the end makes sense only once
    // it has a height.
    ASSERT_TRUE(testing::waitUntil([&] { return notes->height() > 0; }));
    // The sheet's body scrolled to its end, where the notes stand.
    QQuickItem* flick = notes->parentItem() ? notes->parentItem()->parentItem() : nullptr;
    // The scrolling item is taken to be three parents above the notes. If the nesting in the sheet
    // changes, this climb has to change with it.
    flick = flick ? flick->parentItem() : nullptr;
    ASSERT_NE(flick, nullptr);
    const auto scrollToEnd = [&] {
        testing::drainEvents();
        // The furthest scroll position is the content's height less the visible height: 1200 in a
        // view of 700 gives 500. Content that fits would give a negative number, hence the floor
        // of 0. Events are drained first so that contentHeight is current.
        flick->setProperty("contentY", std::max<qreal>(0, flick->property("contentHeight").toReal() - flick->height()));
    };
    scrollToEnd();
    shoot(QStringLiteral("schedule-notes-wide.png"));
    window->resize(400, 800);
    // The narrower window lays the body out anew, so the earlier scroll position need no longer be
    // its end.
    scrollToEnd();
    shoot(QStringLiteral("schedule-notes-compact.png"));
}

// Runs through one sheet per width: calendar, random mode, a time for each target where offered,
// and finally the custom range.
TEST_F(ComposePictures, RandomSchedule)
{
    for (const int width : { 1280, 400 }) {
        SCOPED_TRACE(width);
        writeForThree(width, QStringLiteral("Hello"));
        click(QStringLiteral("compose-schedule"));
        ScheduleSheetState* st = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] {
            st = openScheduleState();
            return st && shownItem(window->contentItem(), QStringLiteral("schedule-random-card"));
        }));
        // Chooses only the file name here: 1280 gives "wide" and 400 gives "compact".
        const QString tag = width > 720 ? QStringLiteral("wide") : QStringLiteral("compact");
        shoot(QStringLiteral("schedule-calendar-") + tag + QStringLiteral(".png"));
        st->enterRandomMode();
        shoot(QStringLiteral("schedule-random-") + tag + QStringLiteral(".png"));
        // Takes the per-target pictures in random mode and outside it, then restores random mode
        // with one common time. The click on the "Custom" chip therefore starts from the same
        // state whether or not this block ran.
        if (st->eachTargetOffered()) {
            st->setEachTarget(true);
            shoot(QStringLiteral("schedule-random-each-") + tag + QStringLiteral(".png"));
            st->leaveRandomMode();
            shoot(QStringLiteral("schedule-each-") + tag + QStringLiteral(".png"));
            st->enterRandomMode();
            st->setEachTarget(false);
        }
        // The "Custom" chip opens the range picker.
        click(QStringLiteral("random-preset-custom"));
        ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("schedule-range-calendar")); }));
        const QDate today = QDate::currentDate();
        // The two taps set the two ends of the range. addDays() carries over the end of a month,
        // so 30 January leads to 2 February, and year, month and day are passed anew for the
        // second tap. As the range starts today, the picture differs from day to day.
        st->tapRangeDay(today.year(), today.month(), today.day());
        const QDate later = today.addDays(3);
        st->tapRangeDay(later.year(), later.month(), later.day());
        shoot(QStringLiteral("schedule-range-") + tag + QStringLiteral(".png"));
        // The sheet goes with its window, so `st` must not be used past this point. Draining lets
        // work left over from closing finish before the next width opens a window.
        window.reset();
        testing::drainEvents();
    }
}

TEST_F(ComposePictures, CompactPicker)
{
    // Two accounts more on Mastodon and Bluesky, one switched off, one handed off.
    struct Extra {
        const char16_t* id;
        const char16_t* network;
        const char16_t* name;
        const char16_t* handle;
        PlatformTier tier;
        bool enabled;
    };
    // These accounts are stored before the window opens.
    for (const Extra& e :
        { Extra { u"m2", u"mastodon", u"Rowan at work", u"@rowan@work.example", PlatformTier::openApi, true },
            Extra { u"b2", u"bluesky", u"Rowan Shop", u"@rowanshop.bsky.social", PlatformTier::openApi, true },
            Extra { u"k1", u"misskey", u"Rowan", u"@rowan@misskey.example", PlatformTier::openApi, false },
            Extra { u"l1", u"lemmy", u"rowan", u"rowan@lemmy.example", PlatformTier::handoff, true } }) {
        ConnectedAccount account;
        account.id = QString::fromUtf16(e.id);
        account.platformId = QString::fromUtf16(e.network);
        account.displayName = QString::fromUtf16(e.name);
        account.handle = QString::fromUtf16(e.handle);
        account.tier = e.tier;
        account.enabled = e.enabled;
        account.createdAt = DateTime::utc(2026, 1, 2, 12);
        // Each write is waited for, so all four are stored by the time the screen is opened.
        testing::waitForTask(services->accounts()->upsert(account));
    }
    openCompose(400);
    AccountGridSectionState* grid = nullptr;
    // The grid fills after the screen appears. A row for l1, the last account stored above, shows
    // that the additions have arrived.
    ASSERT_TRUE(testing::waitUntil([&] {
        grid = compactGridOf(find(QStringLiteral("target-picker-section")));
        return grid && grid->cells()->rowOf(QStringLiteral("l1")) >= 0;
    }));
    QStringList some;
    // Leaves out the Bluesky accounts and the handed-off l1, so the picker has chosen and unchosen
    // entries side by side. The switched-off k1 is not filtered here.
    for (const ConnectedAccount& a : testing::openedWorkspace().accounts->accounts()) {
        if (a.platformId != QStringLiteral("bluesky") && a.id != QStringLiteral("l1"))
            some.append(a.id);
    }
    testing::openedWorkspace().composer->selectAccounts(some);
    shoot(QStringLiteral("picker-open.png"));
    // Folding goes through the state object, not through a click, so it doesn't depend on where
    // the header stands.
    grid->toggle(false);
    shoot(QStringLiteral("picker-folded.png"));
    grid->toggle(true);
    window->resize(400, 560);
    shoot(QStringLiteral("picker-short.png"));

    // From 25 accounts on the grid offers its search.
    window->resize(400, 800);
    // With the four extras this makes 22 accounts. The wait below succeeds only if those the
    // workspace began with bring the grid up to the number at which it offers its search.
    for (int i = 0; i < 18; ++i) {
        ConnectedAccount account;
        account.id = QStringLiteral("n%1").arg(i);
        account.platformId = QStringLiteral("nostr");
        account.displayName = QStringLiteral("Relay %1").arg(i);
        account.createdAt = DateTime::utc(2026, 1, 3, 12);
        // Here the accounts are added while the window is open, so the grid has to follow the
        // store; the wait after the loop allows for that.
        testing::waitForTask(services->accounts()->upsert(account));
    }
    ASSERT_TRUE(testing::waitUntil([&] { return grid->searchOffered(); }));
    // The text names a network: of the accounts added in this test only m2 is on it, and none has
    // it in its display name.
    grid->setSearchText(QStringLiteral("Mastodon"));
    shoot(QStringLiteral("picker-search.png"));
    window->resize(1280, 800);
    // The chips are awaited as the sign that the wide form has replaced the compact one. `grid`
    // came from the compact section and is not used after the resize.
    ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("target-picker-chips")); }));
    shoot(QStringLiteral("picker-wide.png"));
}

// Each sheet of the compose screen in both of its forms: a bottom sheet on a compact window, else a dialog.
TEST_F(ComposePictures, Sheets)
{
    for (const int width : { 1280, 400 }) {
        SCOPED_TRACE(width);
        const QString tag = width > 720 ? QStringLiteral("wide") : QStringLiteral("compact");
        writeForThree(width, QStringLiteral("Hello from the sheet"));

        // The schedule sheet per network, its date picker and the time picker after it.
        click(QStringLiteral("compose-schedule"));
        ScheduleSheetState* st = nullptr;
        // The assignment inside the condition is intended: each poll fetches the state again, and
        // the wait ends only when there is a state and the time button is shown.
        ASSERT_TRUE(
            testing::waitUntil([&] { return (st = openScheduleState()) && shown(QStringLiteral("schedule-time")); }));
        click(QStringLiteral("schedule-time"));
        ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("schedule-hour-wheel")); }));
        shoot(QStringLiteral("schedule-time-") + tag + QStringLiteral(".png"));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        // Two waits follow the single Escape, first for the wheel to go and then for the sheet.
        // Clicking the schedule button before both are gone could hit the closing sheet instead.
        ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("schedule-hour-wheel")); }));
        // Escape leaves the sheet too; it is opened again.
        ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("schedule-title")); }));
        click(QStringLiteral("compose-schedule"));
        // Fetched anew, because the reopened sheet may carry another state object than the one
        // that was closed.
        ASSERT_TRUE(
            testing::waitUntil([&] { return (st = openScheduleState()) && shown(QStringLiteral("schedule-time")); }));
        // Required here, unlike in the random schedule test: without a time for each target there
        // are no rows and no date picker to photograph.
        ASSERT_TRUE(st->eachTargetOffered());
        st->setEachTarget(true);
        // The first network's time button.
        const std::function<QQuickItem*(QQuickItem*)> rowTime = [&](QQuickItem* item) -> QQuickItem* {
            // A depth-first search that returns the first match in child order. A hidden item ends
            // the search below it, so rows of a page that is not shown are skipped. It is a
            // std::function and not a plain lambda variable because it calls itself.
            if (!item || !item->isVisible())
                return nullptr;
            // Matched by prefix, as the rest of the object name belongs to the particular row; a
            // width of 0 means the button is not laid out yet.
            if (item->objectName().startsWith(QStringLiteral("schedule-row-time-")) && item->width() > 0)
                return item;
            for (QQuickItem* child : item->childItems()) {
                if (QQuickItem* found = rowTime(child))
                    return found;
            }
            return nullptr;
        };
        QQuickItem* firstTime = nullptr;
        // The search is repeated because the rows may appear only some time after setEachTarget().
        ASSERT_TRUE(testing::waitUntil([&] { return (firstTime = rowTime(window->contentItem())) != nullptr; }));
        click(firstTime->objectName());
        ASSERT_TRUE(testing::waitUntil([&] { return shown(QStringLiteral("schedule-target-calendar")); }));
        shoot(QStringLiteral("schedule-date-") + tag + QStringLiteral(".png"));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        ASSERT_TRUE(testing::waitUntil([&] { return !shown(QStringLiteral("schedule-title")); }));

        // The publishing order, from the wide header's button or the compact link.
        const QString opener = width > 720 ? QStringLiteral("target-picker-publishing-order")
                                           : QStringLiteral("composer-publishing-order");
        ASSERT_TRUE(testing::waitUntil([&] { return find(opener) != nullptr; }));
        // Pressed through the accessibility interface, so the button only has to exist and needn't
        // lie in the visible part of the screen, as it must for click(). Either opener must
        // therefore offer a press action.
        QAccessible::queryAccessibleInterface(find(opener))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("publishing-order-title")); }));
        shoot(QStringLiteral("order-") + tag + QStringLiteral(".png"));
        click(QStringLiteral("publishing-order-done"));
        ASSERT_TRUE(testing::waitUntil([this] { return !shown(QStringLiteral("publishing-order-title")); }));

        // The publish progress sheet; posting in the demo workspace ends at once.
        find(QStringLiteral("editor-text"))->forceActiveFocus();
        // The shortcut goes to whatever has the focus, which is why the editor is given it first.
        // Waiting for the "done" button then makes the picture show the finished run.
        QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("publish-progress-done")); }));
        shoot(QStringLiteral("progress-") + tag + QStringLiteral(".png"));
        window.reset();
        testing::drainEvents();
    }
}

TEST_F(ComposePictures, ThreadParts)
{
    for (const int width : { 1280, 400 }) {
        SCOPED_TRACE(width);
        // openCompose() is not used because its height is fixed at 800; three parts get more room
        // at 1400.
        open(width, 1400);
        ASSERT_TRUE(testing::waitUntil([this] { return shown(QStringLiteral("editor-text")); }));
        ComposerNotifier* composer = testing::openedWorkspace().composer;
        composer->fillThread(
            { QStringLiteral("A thread about the harbour at dawn."),
                QStringLiteral("The boats come in one by one, and the gulls follow them all the way to the quay."),
                QStringLiteral("By seven the fish market is loud.") },
            {}, {});
        // fillThread() only changes the composer; the editors for the parts appear later, so one
        // of them is awaited before the picture.
        ASSERT_TRUE(testing::waitUntil([&] { return shownNamed(QStringLiteral("thread-part-editor-2")) != nullptr; }));
        // snapshot() is not defined in this class, unlike shoot(), and takes the name without a
        // suffix.
        snapshot(width > 720 ? QStringLiteral("thread-parts-wide") : QStringLiteral("thread-parts-compact"));
        window.reset();
        testing::drainEvents();
    }
}

} // namespace
} // namespace pelmora
